#!/usr/bin/env bash
# Packed world quads beside LÖVE 11.4: N textured 4 x 4 quads drawn every
# frame in an 800 x 600 window under one Xvfb, vsync off. Ours
# (bench/world_quads_bench.cpp, vh_world_quads_bench) passes the quads as one
# packed text to renderer3d.drawTexturedWorldQuadsPacked, either a different
# text each frame (the full parse, sort and build) or the same text (the fast
# path with its byte comparison); LÖVE (bench/love_world_quads/) refills a
# Mesh from the same records and draws it. Both run as whole processes pinned
# to one core, alternating, for ROUNDS rounds (default 5); the figures are
# medians of the per-run medians. "call" is the member call or LÖVE's refill
# alone; "frame" the whole frame (our 3D layer shades every pixel it draws,
# LÖVE's 2D shader does not). Before timing, both draw one frame of 10,000
# quads and must light the same number of pixels.
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love-world-quads.sh [build-dir] [rounds] [frames]   (default: build 5 30)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
frames=${3:-30}
core=${VH_BENCH_CORE:-1}

# shellcheck source=bench/love_common.sh
. bench/love_common.sh
love_setup "$build" vh_world_quads_bench
ours="$build/bench/vh_world_quads_bench"
theirs=(love bench/love_world_quads)

# "frame_ms F call_ms C" as "F C".
times() { awk '$1 == "frame_ms" { print $2, $4 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

ourLit=$(taskset -c "$core" "$ours" check 10000 2>/dev/null | field lit)
theirLit=$(taskset -c "$core" "${theirs[@]}" check 10000 2>/dev/null | field lit)
if [ -z "$ourLit" ] || [ "$ourLit" != "$theirLit" ]; then
    echo "the two scenes disagree: lit pixels ours=$ourLit love=$theirLit" >&2
    exit 1
fi
echo "both scenes light $ourLit pixels with 10000 quads"

printf '%-7s %12s %12s %8s %12s %10s %14s %14s\n' quads "rebuild(ms)" "love(ms)" "ratio" "same(ms)" "same/reb" \
    "frame ours" "frame love"
for n in 10000 100000; do
    : >"$work/rebuild"
    : >"$work/same"
    : >"$work/love"
    for ((round = 0; round < rounds; round++)); do
        # The order of the three runs reverses from round to round.
        runs="rebuild love same"
        ((round % 2)) && runs="same love rebuild"
        for run in $runs; do
            case $run in
                rebuild) taskset -c "$core" "$ours" rebuild "$n" "$frames" 2>/dev/null | times >>"$work/rebuild" ;;
                love) taskset -c "$core" "${theirs[@]}" rebuild "$n" "$frames" 2>/dev/null | times >>"$work/love" ;;
                same) taskset -c "$core" "$ours" same "$n" "$frames" 2>/dev/null | times >>"$work/same" ;;
            esac
        done
    done
    rebuild=$(cut -d' ' -f2 "$work/rebuild" | median)
    love=$(cut -d' ' -f2 "$work/love" | median)
    same=$(cut -d' ' -f2 "$work/same" | median)
    frameOurs=$(cut -d' ' -f1 "$work/rebuild" | median)
    frameLove=$(cut -d' ' -f1 "$work/love" | median)
    printf '%-7s %12s %12s %8s %12s %10s %14s %14s\n' "$n" "$rebuild" "$love" "$(ratio "$rebuild" "$love")" \
        "$same" "$(ratio "$same" "$rebuild")" "$frameOurs" "$frameLove"
done
