#!/usr/bin/env bash
# Bunnymark beside LÖVE 11.4: the engine's script-driven scene
# (bench/bunnymark.cpp, vh_bunnymark) and the same scene in LÖVE
# (bench/love_bunnymark/), both in an 800 x 600 window under one Xvfb, vsync
# off. Each side finds the sprite count whose median frame takes 16.7 ms, in
# two modes: "fill" draws every sprite, "clip" clips drawing to a 2 x 2
# rectangle so that the cost of filling pixels drops out (both sides send
# every sprite to the GPU's scissor test). The two programs run as whole
# processes pinned to one core, the side that goes first alternating from
# round to round; the summary gives ours / LÖVE's count (above 1: more
# sprites than LÖVE). Before timing, both move 1000 bunnies for 200 frames
# and must agree on where they end up. The "empty frame" rows are the median
# frame with no sprites (clear and present under Xvfb): when the machine is
# busy that alone can exceed the budget, and both counts drop to 0.
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck source=bench/love_common.sh
. bench/love_common.sh
vh_setup "${1:-}"
love_setup vh_bunnymark
ours=("$vh_build/bench/vh_bunnymark")
theirs=(love bench/love_bunnymark)

ourSum=$(vh_pinned "${ours[@]}" check 1000 200 2>/dev/null | field checksum)
theirSum=$(vh_pinned "${theirs[@]}" check 1000 200 2>/dev/null | field checksum)
vh_same "checksum after 200 frames of 1000 bunnies" "$ourSum" "$theirSum"
[ -n "$ourSum" ] || { echo "no checksum" >&2; exit 1; }
echo "both scenes agree after 200 frames of 1000 bunnies (checksum $ourSum)"
vh_meta figures "sprites drawn at a median frame of 16.7 ms, each process searching its own count; empty frame in ms"
vh_meta checked "both scenes' checksum after 200 frames of 1000 bunnies, before timing"

for mode in fill clip; do
    vh_ratio "$mode: sprites at 16.7 ms" ours love
    for ((round = 0; round < vh_rounds; round++)); do
        for side in $(vh_order "$round" ours love); do
            if [ "$side" = ours ]; then cmd=("${ours[@]}"); else cmd=("${theirs[@]}"); fi
            # "count N ms M empty E"
            read -r _ count _ _ _ empty < <(vh_pinned "${cmd[@]}" search "$mode" 2>/dev/null | grep '^count ') || true
            vh_record "$mode: sprites at 16.7 ms" "$side" "$count"
            vh_record "$mode: empty frame (ms)" "$side" "$empty"
        done
    done
done
vh_footer
