#!/usr/bin/env bash
# Runs the level draw with frustum culling and CPU occlusion on beside off
# (bench/scene_cull_bench.cpp): a synthetic level of 10,000 leaves and 1,000
# props, the same frame with the mode off as the comparator (no 3D peer
# installs here), timed inside one process pinned to one core, the side that
# goes first alternating from round to round; first the CPU side alone (an
# index-copying sink in place of the 3D layer), then whole frames on headless
# llvmpipe. The summary gives on / off (below 1: culling saves time).
#
#   bench/compare-scene-cull.sh [build-dir] [frames] [batches|single]   (default 40 batches; ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_build vh_scene_cull_bench
vh_meta figures "wall time inside the process (one core): ms a frame"
vh_meta checked "every round: culling draws every index in full view, never more than the unculled frame"
SDL_VIDEODRIVER=offscreen vh_pinned "$vh_build/bench/vh_scene_cull_bench" "$vh_rounds" "${2:-40}" gl "${3:-batches}"
vh_footer
