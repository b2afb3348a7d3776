#!/usr/bin/env bash
# Runs the 3D layer benchmark (bench/device3d_bench.cpp): 10,000 plain draws
# over 50 textures in one pass (batched) beside the same quads as immediate NT
# draws, timed inside one process pinned to one core, the side that goes first
# alternating from round to round; prints medians of time, draw calls and
# bytes uploaded per frame, and the summary batched / immediate. Fails when
# the pictures differ.
#
#   bench/compare-device3d.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_build vh_device3d_bench
vh_meta figures "wall time inside the process (one core, llvmpipe): ms a frame"
vh_meta checked "every round's two pictures, byte for byte"
vh_pinned "$vh_build/bench/vh_device3d_bench" "$vh_rounds"
vh_footer
