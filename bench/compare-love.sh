#!/usr/bin/env bash
# Bunnymark beside LÖVE 11.4: the engine's script-driven scene
# (bench/bunnymark.cpp, vh_bunnymark) and the same scene in LÖVE
# (bench/love_bunnymark/), both in an 800 x 600 window under one Xvfb, vsync
# off. Each side finds the sprite count whose median frame takes 16.7 ms, in
# two modes: "fill" draws every sprite, "clip" clips drawing to a 2 x 2
# rectangle so that the cost of filling pixels drops out. The two programs
# run as whole processes pinned to one core, alternating, for ROUNDS rounds
# (default 5); the figures are the medians and the ratio ours / LÖVE's
# (above 1: more sprites than LÖVE). Before timing, both move 1000 bunnies
# for 200 frames and must agree on where they end up. The last two columns
# are the median frame with no sprites (clear and present under Xvfb): when
# the machine is busy that alone can exceed the budget, and both counts
# drop to 0.
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

# shellcheck source=bench/love_common.sh
. bench/love_common.sh
love_setup "$build" vh_bunnymark
ours="$build/bench/vh_bunnymark"
theirs=(love bench/love_bunnymark)

# "count N ms M empty E": the count and the empty frame's milliseconds.
counts() { awk '$1 == "count" { print $2, $6 }'; }

ourSum=$(taskset -c "$core" "$ours" check 1000 200 2>/dev/null | field checksum)
theirSum=$(taskset -c "$core" "${theirs[@]}" check 1000 200 2>/dev/null | field checksum)
if [ -z "$ourSum" ] || [ "$ourSum" != "$theirSum" ]; then
    echo "the two scenes disagree: checksum ours=$ourSum love=$theirSum" >&2
    exit 1
fi
echo "both scenes agree after 200 frames of 1000 bunnies (checksum $ourSum)"

printf '%-6s %14s %14s %8s %16s %16s\n' mode "ours(sprites)" "love(sprites)" ratio "ours empty(ms)" "love empty(ms)"
for mode in fill clip; do
    : >"$work/ours"
    : >"$work/love"
    for ((round = 0; round < rounds; round++)); do
        # Which side runs first alternates from round to round.
        for side in $( ((round % 2)) && echo "love ours" || echo "ours love"); do
            case $side in
                ours) taskset -c "$core" "$ours" search "$mode" 2>/dev/null | counts >>"$work/ours" ;;
                love) taskset -c "$core" "${theirs[@]}" search "$mode" 2>/dev/null | counts >>"$work/love" ;;
            esac
        done
    done
    a=$(cut -d' ' -f1 "$work/ours" | median)
    b=$(cut -d' ' -f1 "$work/love" | median)
    ae=$(cut -d' ' -f2 "$work/ours" | median)
    be=$(cut -d' ' -f2 "$work/love" | median)
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
    printf '%-6s %14s %14s %8s %16s %16s\n' "$mode" "$a" "$b" "$ratio" "$ae" "$be"
done
