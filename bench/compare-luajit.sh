#!/usr/bin/env bash
# Runs the interpreter benchmarks with the JIT off and on (bench/jit_bench.cpp)
# and the same four algorithms in LuaJIT, and prints each time with the
# ratios JIT / interpreter and LuaJIT / JIT (the share of LuaJIT's speed we
# reach: 1 means as fast, 0.5 half as fast). Installs luajit with apt-get
# when missing.
#
#   bench/compare-luajit.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v luajit >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq luajit
fi

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vh_jit_bench >/dev/null

# The programs of compare-lua.sh (bench/lua/); LuaJIT has no integer division
# operator, so its spectral-norm halves through math.floor (exact for these
# sizes).
ours=$("$build/bench/vh_jit_bench" --benchmark_format=csv 2>/dev/null | grep iterations)
printf '%-14s %10s %10s %10s %10s %12s\n' benchmark "interp(ms)" "jit(ms)" "luajit(ms)" "jit/interp" "luajit/jit"
for name in fib sumloop nbody spectralnorm; do
    interp=$(echo "$ours" | awk -F, -v n="\"$name/interp/iterations:1\"" '$1 == n { printf "%.0f", $3 }')
    jit=$(echo "$ours" | awk -F, -v n="\"$name/jit/iterations:1\"" '$1 == n { printf "%.0f", $3 }')
    start=$(date +%s%N)
    script="bench/lua/$name.lua"
    [ "$name" = spectralnorm ] && script="bench/lua/spectralnorm-luajit.lua"
    luajit "$script"
    luajit_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    printf '%-14s %10s %10s %10s %10s %12s\n' "$name" "$interp" "$jit" "$luajit_ms" \
        "$(awk -v a="$jit" -v b="$interp" 'BEGIN { printf "%.3f", a / b }')" \
        "$(awk -v a="$luajit_ms" -v b="$jit" 'BEGIN { printf "%.2f", a / b }')"
done
