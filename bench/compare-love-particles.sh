#!/usr/bin/env bash
# The GPU particles beside LÖVE 11.4's ParticleSystem: N white 8 x 8 pixel
# particles on the same grid in an 800 x 600 window under one Xvfb, vsync
# off. Ours (bench/particles_bench.cpp, vh_particles_bench) simulates and
# draws all 65,536 slots every frame whatever N is; LÖVE updates and draws its
# N particles. Both run as whole processes pinned to one core, the side that
# goes first alternating from round to round. Before timing, both draw one
# frame of 5,000 particles (no two on one cell) and must light the same
# pixels count. Rows: the median frame at 10,000 and 65,536 particles (ours /
# LÖVE below 1: ours is faster); then each side searches, in its own process,
# the largest count whose median frame takes at most 16.7 ms (counts doubling
# from 1,000 up to the ring's 65,536, then six halvings of the bracket; see
# the programs' "search" mode), ours / LÖVE at least 1 meets the goal. Then
# the in-process figures of our side alone (update and draw with no live
# particle and with 65,536, bursts of 65,536 and of 256 with bytes uploaded).
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love-particles.sh [build-dir] [frames]   (default frames 60; ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck source=bench/love_common.sh
. bench/love_common.sh
vh_setup "${1:-}"
frames=${2:-60}
love_setup vh_particles_bench
ours=("$vh_build/bench/vh_particles_bench")
theirs=(love bench/love_particles)

ourLit=$(vh_pinned "${ours[@]}" check 5000 2>/dev/null | field lit)
theirLit=$(vh_pinned "${theirs[@]}" check 5000 2>/dev/null | field lit)
vh_same "lit pixels with 5000 particles" "$ourLit" "$theirLit"
[ -n "$ourLit" ] || { echo "no lit pixel count" >&2; exit 1; }
echo "both scenes light $ourLit pixels with 5000 particles"
vh_meta figures "median frame in ms of $frames frames, inside each process; counts at a median frame of 16.7 ms"
vh_meta checked "both scenes light the same pixels with 5000 particles, before timing"

# run SIDE ARGS...: our program or LÖVE's, pinned, its output on stdout.
run() {
    local side=$1
    shift
    if [ "$side" = ours ]; then vh_pinned "${ours[@]}" "$@" 2>/dev/null; else vh_pinned "${theirs[@]}" "$@" 2>/dev/null; fi
}

for n in 10000 65536; do
    vh_ratio "frame at $n particles (ms)" ours love
    for ((round = 0; round < vh_rounds; round++)); do
        for side in $(vh_order "$round" ours love); do
            vh_record "frame at $n particles (ms)" "$side" "$(run "$side" frame "$n" "$frames" | field frame_ms)"
        done
    done
done
vh_ratio "particles at 16.7 ms" ours love
for ((round = 0; round < vh_rounds; round++)); do
    for side in $(vh_order "$round" ours love); do
        vh_record "particles at 16.7 ms" "$side" "$(run "$side" search | field count)"
    done
done

SDL_VIDEODRIVER=offscreen vh_pinned "${ours[@]}" internal "$vh_rounds"
vh_footer
