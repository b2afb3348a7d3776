#!/usr/bin/env bash
# Dictionary inserts and lookups from a script (bench/dict_bench.cpp) beside
# the same work in Lua 5.4 (bench/lua/dict.lua), both as whole processes
# timed by CPU time (user + system), pinned to one core, the side that goes
# first alternating from round to round. Both sides must print the same
# result (the sum of every value read and the last key) in every round. The
# summary gives each side's median and the ratio ours / Lua's (below 1: ours
# is faster). Installs lua5.4 with apt-get when missing.
#
#   bench/compare-lua-dict.sh [build-dir]       (ROUNDS, CORE, JOBS: bench/common.sh)
#   VH_DICT_BENCH=program runs another build of our side, an older revision say
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_install "command -v lua5.4" lua5.4
vh_program vh_dict_bench "${VH_DICT_BENCH:-}"
ours_bin=$vh_program_path
vh_meta figures "CPU seconds (user + system) of each whole process"
vh_meta checked "both sides print the same sum of values read and the same last key in every round"

# name, key kind, entries, lookup rounds over every entry (0: inserts only).
# Large tables measure memory as much as the table; small ones, read a
# thousand times over, the cost of each operation.
cases=(
    "int-insert int 1000000 0"
    "int-lookup int 1000000 3"
    "int-random-insert int-random 1000000 0"
    "int-random-lookup int-random 1000000 3"
    "string-insert string 1000000 0"
    "string-lookup string 1000000 3"
    "string-long-insert string-long 1000000 0"
    "string-long-lookup string-long 1000000 3"
    "int-small int 1000 1000"
    "string-small string 1000 1000"
)
for c in "${cases[@]}"; do
    read -r name kind n r <<<"$c"
    vh_ratio "$name" ours lua
    for ((i = 0; i < vh_rounds; i++)); do
        for side in $(vh_order "$i" ours lua); do
            case $side in
                ours) vh_time "$name" ours "$vh_work/ours" "$ours_bin" "$kind" "$n" "$r" ;;
                lua) vh_time "$name" lua "$vh_work/lua" lua5.4 bench/lua/dict.lua "$kind" "$n" "$r" ;;
            esac
        done
        vh_same "$name" "$(cat "$vh_work/ours")" "$(cat "$vh_work/lua")"
    done
    echo "$name: $(cat "$vh_work/ours")"
done
vh_footer
