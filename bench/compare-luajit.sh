#!/usr/bin/env bash
# Runs the interpreter benchmarks (bench/jit_bench.cpp) with the JIT off and
# on, and the same algorithms in LuaJIT, every run a whole process pinned to
# one core, the order of the three sides turning round by round (each side
# goes first, second and third in turn). Prints the median CPU
# time (user + system) of each side, the ratios JIT / interpreter and
# LuaJIT / JIT (the share of LuaJIT's speed we reach: 1 means as fast, 0.5
# half as fast), and each round's paired difference of the JIT run against
# the interpreter run beside it. Each side checks its own result against the
# same known answer (fib 9227465, sum 5000000050000000, the spectral norm
# 1.274224153 to 1e-8, binary-trees' sum of checks 14985902), n-body's
# energy afterwards is printed by every side and must read the same, and a
# failed check stops the script. Installs
# luajit with apt-get when missing.
#
#   bench/compare-luajit.sh [build-dir] [rounds]    (default: build, 5)
#   CORE=n pins to core n (default: one of 0-3 at random; 4-7 run fuzzers);
#   PROGRAMS="fib nbody" picks programs; BENCH=path times that vh_jit_bench
#   (an older build, say) instead of building the tree's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${CORE:-$((RANDOM % 4))}
programs=${PROGRAMS:-fib sumloop nbody spectralnorm binarytrees}

if ! command -v luajit >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq luajit
fi

bench=${BENCH:-}
if [ -z "$bench" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target vh_jit_bench >/dev/null
    bench=$build/bench/vh_jit_bench
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# CPU milliseconds of one pinned process; its output must not report an error
# and must hold the line $expect, when set.
cpu_ms() {
    local TIMEFORMAT='%3U %3S' times
    if ! times=$({ time taskset -c "$core" "$@" >"$tmp/out" 2>&1; } 2>&1) || grep -q "ERROR OCCURRED" "$tmp/out" ||
        { [ -n "${expect:-}" ] && ! grep -q "$expect" "$tmp/out"; } ||
        { [ -n "${answer:-}" ] && ! grep -q "$answer" "$tmp/out"; }; then
        echo "failed: $*" >&2
        cat "$tmp/out" >&2
        exit 1
    fi
    awk -v t="$times" 'BEGIN { split(t, a, " "); printf "%.0f", (a[1] + a[2]) * 1000 }'
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "core $core, $rounds rounds, whole-process CPU time, medians"
printf '%-14s %10s %10s %10s %10s %12s   %s\n' benchmark "interp(ms)" "jit(ms)" "luajit(ms)" "jit/interp" "luajit/jit" \
    "paired jit vs interp per round"
for name in $programs; do
    # LuaJIT has no integer division operator, so its spectral-norm halves
    # through math.floor (exact for these sizes).
    script=("bench/lua/$name.lua")
    [ "$name" = spectralnorm ] && script=(bench/lua/spectralnorm-luajit.lua)
    # The interpreter comparison's twin, depth 16, prints the sum of checks.
    [ "$name" = binarytrees ] && script=(bench/lua/compare/binarytrees.lua 16)
    interp_all="" jit_all="" lua_all="" diffs=""
    # The line every side prints, where the sides print one.
    answer="" lua_answer=""
    [ "$name" = nbody ] && answer="^energy -0.169086185$"
    [ "$name" = binarytrees ] && lua_answer="^14985902$"
    for ((r = 0; r < rounds; r++)); do
        # The sides in turn: round r starts with side r mod 3.
        sides=(interp jit luajit)
        for ((k = 0; k < 3; k++)); do
            case ${sides[(r + k) % 3]} in
                interp) expect="^$name/interp/" i=$(cpu_ms "$bench" --benchmark_filter="^$name/interp/") ;;
                jit) expect="^$name/jit/" j=$(cpu_ms "$bench" --benchmark_filter="^$name/jit/") ;;
                luajit) expect="${lua_answer:-$answer}" l=$(cpu_ms luajit "${script[@]}") ;;
            esac
        done
        interp_all+=" $i" jit_all+=" $j" lua_all+=" $l"
        diffs+=" $(awk -v a="$j" -v b="$i" 'BEGIN { printf "%+.1f%%", (a - b) * 100 / b }')"
    done
    interp=$(echo "$interp_all" | median)
    jit=$(echo "$jit_all" | median)
    lua=$(echo "$lua_all" | median)
    printf '%-14s %10s %10s %10s %10s %12s  %s\n' "$name" "$interp" "$jit" "$lua" \
        "$(awk -v a="$jit" -v b="$interp" 'BEGIN { printf "%.3f", a / b }')" \
        "$(awk -v a="$lua" -v b="$jit" 'BEGIN { printf "%.2f", a / b }')" "$diffs"
done
