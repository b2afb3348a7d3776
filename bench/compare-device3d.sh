#!/usr/bin/env bash
# Runs the 3D layer benchmark (bench/device3d_bench.cpp): 10,000 plain draws
# over 50 textures in one pass (batched) beside the same quads as immediate NT
# draws, timed inside one process pinned to one core, the sides alternating
# for ROUNDS rounds; prints medians of time, draw calls and bytes uploaded per
# frame and the time ratio batched / immediate. Fails when the pictures differ.
#
#   bench/compare-device3d.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_device3d_bench >/dev/null
taskset -c "$core" "$build/bench/vh_device3d_bench" "$rounds"
