#!/usr/bin/env bash
# Runs the UI frame benchmark (bench/ui/ui_bench.cpp): the toolkit and Dear ImGui
# (libimgui-dev) building the same widgets, then a 10,000-row list and table
# beside ImGui's clipped list, timed inside one process pinned to one core, the
# sides alternating for ROUNDS rounds; prints the medians and the ratios ours /
# ImGui's (below 1 means faster than ImGui). Fails when the two sides' results
# differ.
#
#   bench/compare-imgui.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

if ! pkg-config --exists imgui; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends libimgui-dev
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_ui_bench >/dev/null
taskset -c "$core" "$build/bench/ui/vh_ui_bench" "$rounds"
