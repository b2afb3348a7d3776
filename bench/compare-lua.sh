#!/usr/bin/env bash
# Runs the interpreter benchmarks (bench/vm_bench.cpp) and the same four
# algorithms in Lua 5.4, and prints each time and the ratio ours / Lua's
# (below 1 means faster than Lua). Installs lua5.4 with apt-get when missing.
#
#   bench/compare-lua.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v lua5.4 >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq lua5.4
fi

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vh_vm_bench >/dev/null

# The Lua programs live in bench/lua/. n-body takes the same steps as
# addNBody: Newton square root warm-started from each pair's previous
# distance, bodies as records with named fields.
ours=$("$build/bench/vh_vm_bench" --benchmark_format=csv 2>/dev/null | grep iterations)
printf '%-14s %10s %10s %8s\n' benchmark "ours(ms)" "lua(ms)" ratio
for name in fib sumloop nbody spectralnorm; do
    ms=$(echo "$ours" | awk -F, -v n="\"$name/iterations:1\"" '$1 == n { printf "%.0f", $3 }')
    start=$(date +%s%N)
    lua5.4 "bench/lua/$name.lua"
    lua_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    ratio=$(awk -v a="$ms" -v b="$lua_ms" 'BEGIN { printf "%.2f", a / b }')
    printf '%-14s %10s %10s %8s\n' "$name" "$ms" "$lua_ms" "$ratio"
done
