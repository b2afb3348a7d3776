#!/usr/bin/env bash
# Packed world quads beside LÖVE 11.4: N textured 4 x 4 quads drawn every
# frame in an 800 x 600 window under one Xvfb, vsync off. Ours
# (bench/world_quads_bench.cpp, vh_world_quads_bench) passes the quads as one
# packed text to renderer3d.drawTexturedWorldQuadsPacked, either a different
# text each frame (the full parse, sort and build: "rebuild") or the same text
# (the fast path with its byte comparison: "same"); LÖVE
# (bench/love_world_quads/) refills a Mesh from the same records and draws it.
# The three run as whole processes pinned to one core, their order turning
# from round to round; the figures are each run's median over its frames.
# "call" is the member call or LÖVE's refill alone; "frame" the whole frame
# (our 3D layer shades every pixel it draws, LÖVE's 2D shader does not).
# Before timing, both draw one frame of 10,000 quads and must light the same
# number of pixels. Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love-world-quads.sh [build-dir] [frames]   (default frames 30; ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck source=bench/love_common.sh
. bench/love_common.sh
vh_setup "${1:-}"
frames=${2:-30}
love_setup vh_world_quads_bench
ours=("$vh_build/bench/vh_world_quads_bench")
theirs=(love bench/love_world_quads)

ourLit=$(vh_pinned "${ours[@]}" check 10000 2>/dev/null | field lit)
theirLit=$(vh_pinned "${theirs[@]}" check 10000 2>/dev/null | field lit)
vh_same "lit pixels with 10000 quads" "$ourLit" "$theirLit"
[ -n "$ourLit" ] || { echo "no lit pixel count" >&2; exit 1; }
echo "both scenes light $ourLit pixels with 10000 quads"
vh_meta figures "median ms over $frames frames inside each process: the call (or LÖVE's refill) and the whole frame"
vh_meta checked "both scenes light the same pixels with 10000 quads, before timing"

for n in 10000 100000; do
    vh_ratio "$n quads, call (ms)" rebuild love
    vh_ratio "$n quads, call (ms)" same rebuild
    vh_ratio "$n quads, frame (ms)" rebuild love
    for ((round = 0; round < vh_rounds; round++)); do
        for run in $(vh_order "$round" rebuild love same); do
            # "frame_ms F call_ms C"
            case $run in
                love) out=$(vh_pinned "${theirs[@]}" rebuild "$n" "$frames" 2>/dev/null) ;;
                *) out=$(vh_pinned "${ours[@]}" "$run" "$n" "$frames" 2>/dev/null) ;;
            esac
            read -r _ frame _ call < <(grep '^frame_ms ' <<<"$out") || true
            vh_record "$n quads, call (ms)" "$run" "$call"
            [ "$run" = same ] || vh_record "$n quads, frame (ms)" "$run" "$frame"
        done
    done
done
vh_footer
