#!/usr/bin/env bash
# Dictionary inserts and lookups from a script (bench/dict_bench.cpp) beside
# the same work in Lua 5.4 (bench/lua/dict.lua), both as whole processes
# pinned to one core, alternating, five rounds. Prints the median of each side
# and the ratio ours / Lua's (below 1 means faster than Lua), after checking
# that both sides printed the same result. Installs lua5.4 with apt-get when
# missing.
#
#   bench/compare-lua-dict.sh [build-dir]     (default: build; CPU=n picks the core,
#   VH_DICT_BENCH=program runs another build of our side, e.g. an older revision;
#   JOBS=n parallel compile jobs for building vh_dict_bench, 2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cpu=${CPU:-3}
rounds=5

if ! command -v lua5.4 >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq lua5.4
fi

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target vh_dict_bench >/dev/null
ours_bin=${VH_DICT_BENCH:-$build/bench/vh_dict_bench}

# Runs a command pinned, prints "<ms> <output>".
timed() {
    local start out
    start=$(date +%s%N)
    out=$(taskset -c "$cpu" "$@")
    echo "$(( ($(date +%s%N) - start) / 1000000 )) $out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# name, key kind, entries, lookup rounds over every entry (0: inserts only)
# Large tables measure memory as much as the table; small ones, read a
# thousand times over, the cost of each operation.
cases=(
    "int-insert int 1000000 0"
    "int-lookup int 1000000 3"
    "string-insert string 1000000 0"
    "string-lookup string 1000000 3"
    "int-small int 1000 1000"
    "string-small string 1000 1000"
)
printf '%-15s %10s %10s %8s\n' case "ours(ms)" "lua(ms)" ratio
for c in "${cases[@]}"; do
    read -r name kind n r <<<"$c"
    ours_times=()
    lua_times=()
    for ((i = 0; i < rounds; i++)); do
        # Which side runs first alternates from round to round.
        for side in $( ((i % 2)) && echo "lua ours" || echo "ours lua"); do
            if [ "$side" = ours ]; then
                read -r ms ours_out < <(timed "$ours_bin" "$kind" "$n" "$r")
                ours_times+=("$ms")
            else
                read -r ms lua_out < <(timed lua5.4 bench/lua/dict.lua "$kind" "$n" "$r")
                lua_times+=("$ms")
            fi
        done
        if [ "$ours_out" != "$lua_out" ]; then
            echo "$name: results differ: ours $ours_out, lua $lua_out" >&2
            exit 1
        fi
    done
    ours_ms=$(printf '%s\n' "${ours_times[@]}" | median)
    lua_ms=$(printf '%s\n' "${lua_times[@]}" | median)
    ratio=$(awk -v a="$ours_ms" -v b="$lua_ms" 'BEGIN { printf "%.2f", a / b }')
    printf '%-15s %10s %10s %8s\n' "$name" "$ours_ms" "$lua_ms" "$ratio"
done
