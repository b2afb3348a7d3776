#!/usr/bin/env bash
# The interpreter beside Lua 5.4 (and LuaJIT with its JIT off, the next
# target), every program as a whole process on both sides: our side is
# vh_vm_compare (bench/vm_compare.cpp), theirs bench/lua/compare/<name>.lua.
# Each side is pinned to the same core, the order of the sides reverses from
# round to round, and each program runs ROUNDS rounds (at least five); the
# table shows the median CPU time (user + system) of each side and the ratios
# Lua's / ours (above 1: we are faster). Every run's printed result must equal
# the other sides'; a mismatch stops the script.
#
#   bench/compare-lua.sh [build-dir] [program ...]
#   ROUNDS=5 CORE=3 SIZE=<n> bench/compare-lua.sh     (SIZE overrides every size; for a quick check)
#   JOBS=2                                            (parallel compile jobs for building vh_vm_compare)
#   PAIRED=1 bench/compare-lua.sh                     (ours with the JIT off and on instead, see below)
#
# PAIRED=1 times our side only, as pairs: in each round the same binary runs
# the program with the JIT off and with it on (vh_vm_compare --jit), the
# order alternating from round to round, both printing the same result. The
# table shows each mode's median CPU time, the median of the per-round
# differences JIT - interpreter (in percent of the interpreter run beside it)
# and their range: a median above zero with the whole range above zero means
# JIT mode is slower than the interpreter beyond noise.
#
# Installs lua5.4 and luajit with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
rounds=${ROUNDS:-5}
core=${CORE:-3}
[ "$rounds" -ge 5 ] || { echo "ROUNDS must be at least 5" >&2; exit 2; }

peers=(lua5.4 luajit)
[ -n "${PAIRED:-}" ] && peers=()
for tool in "${peers[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        sudo_cmd=""
        [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
        $sudo_cmd apt-get update -qq
        $sudo_cmd apt-get install -y -qq lua5.4 luajit
    fi
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target vh_vm_compare >/dev/null

programs=("$@")
[ ${#programs[@]} -gt 0 ] ||
    programs=(fib sumloop nbody spectralnorm binarytrees stringadd stringconcat append dictstring dictint)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run <side> <program>: CPU seconds on stdout, the program's output in $tmp/out.
run() {
    local side=$1 name=$2 cmd
    case $side in
        ours | interp) cmd=("$build/bench/vh_vm_compare" "$name") ;;
        jit) cmd=("$build/bench/vh_vm_compare" --jit "$name") ;;
        lua) cmd=(lua5.4 "bench/lua/compare/$name.lua") ;;
        luajit) cmd=(luajit -joff "bench/lua/compare/$name.lua") ;;
    esac
    [ -n "${SIZE:-}" ] && cmd+=("$SIZE")
    local TIMEFORMAT='%3U %3S'
    { time taskset -c "$core" "${cmd[@]}" >"$tmp/out"; } 2>"$tmp/time"
    tail -n 1 "$tmp/time" | awk '{ printf "%.3f", $1 + $2 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# check <side> <program>: the output of the last run must equal the first's.
check() {
    local got
    got=$(cat "$tmp/out")
    if [ -z "$expected" ]; then
        expected=$got
    elif [ "$got" != "$expected" ]; then
        echo "$2: $1 printed '$got', expected '$expected'" >&2
        exit 1
    fi
}

if [ -n "${PAIRED:-}" ]; then
    echo "core $core, $rounds pairs, whole-process CPU time; load: $(uptime | sed 's/.*load average: //')"
    printf '%-13s %14s %10s %9s %14s %18s   %s\n' program result "interp(s)" "jit(s)" "median pair" "range" "pairs (jit - interp)"
    for name in "${programs[@]}"; do
        interp=() jit=() pairs=() expected=""
        for ((r = 0; r < rounds; ++r)); do
            order=(interp jit)
            ((r % 2)) && order=(jit interp)
            for side in "${order[@]}"; do
                t=$(run "$side" "$name")
                check "$side" "$name"
                case $side in
                    interp) i=$t ;;
                    jit) j=$t ;;
                esac
            done
            interp+=("$i") jit+=("$j")
            pairs+=("$(awk -v a="$j" -v b="$i" 'BEGIN { printf "%+.1f", (a - b) * 100 / b }')")
        done
        range=$(printf '%s\n' "${pairs[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%+.1f%% .. %+.1f%%", lo, hi }')
        printf '%-13s %14s %10.3f %9.3f %13s%% %18s   %s\n' "$name" "$expected" "$(median "${interp[@]}")" "$(median "${jit[@]}")" \
            "$(printf '%+.1f' "$(median "${pairs[@]}")")" "$range" "${pairs[*]}"
    done
    exit 0
fi

printf '%-13s %14s %9s %9s %10s %9s %11s %14s\n' program result "ours(s)" "lua(s)" "luajit(s)" lua/ours luajit/ours \
    "lua/ours range"
for name in "${programs[@]}"; do
    ours=() lua=() luajit=() expected=""
    for ((r = 0; r < rounds; ++r)); do
        # The order reverses from round to round, so no side always runs
        # first (or always right after a memory-heavy process).
        order=(ours lua luajit)
        ((r % 2)) && order=(luajit lua ours)
        for side in "${order[@]}"; do
            t=$(run "$side" "$name")
            check "$side" "$name"
            case $side in
                ours) ours+=("$t") ;;
                lua) lua+=("$t") ;;
                luajit) luajit+=("$t") ;;
            esac
        done
    done
    o=$(median "${ours[@]}") l=$(median "${lua[@]}") j=$(median "${luajit[@]}")
    # The spread: the lowest and highest of the rounds' own ratios.
    range=$(paste -d' ' <(printf '%s\n' "${lua[@]}") <(printf '%s\n' "${ours[@]}") |
        awk '$2 > 0 { print $1 / $2 }' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f..%.2f", lo, hi }')
    printf '%-13s %14s %9.3f %9.3f %10.3f %9.2f %11.2f %14s\n' "$name" "$expected" "$o" "$l" "$j" \
        "$(awk -v a="$l" -v b="$o" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$(awk -v a="$j" -v b="$o" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
        "$range"
done
