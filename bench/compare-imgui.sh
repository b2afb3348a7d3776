#!/usr/bin/env bash
# Runs the UI frame benchmark (bench/ui/ui_bench.cpp): the toolkit and Dear ImGui
# (libimgui-dev) building the same widgets, timed inside one process pinned to
# one core, the sides alternating for ROUNDS rounds; prints the medians and
# the ratios ours / ImGui's (below 1 means faster than ImGui). Fails when the
# two sides' widgets or values differ.
#
# What each side does per frame, both up to the GPU submission and no
# further: ours updates and draws the widget tree through the platform's 2D
# calls into the graphics device's vertex batch (a quad per glyph from a
# 13-pixel atlas), and each flush hands the finished vertices and indices to a
# counting hook on a headless device instead of drawing; ImGui runs NewFrame
# ... Render and leaves its vertex and index lists in ImDrawData. Ours draws
# the root as script windows are drawn: a frame after a change walks the tree
# and records the flushed batches; an idle frame runs the update walk and
# hands the hook the recorded batches again, from the recording's own storage,
# without walking a view (ImGui builds every frame whole). Rows: the
# build, a full frame (every slider, box and label changed) and an idle frame
# (nothing changed, no input) for 100, 1,000 and 10,000 widgets; then list
# views built item by item at 1,000 to 100,000 items, a 10,000-row list and
# table beside ImGui's clipped list, and (ours only) a script filling a
# 10,000-row list box with ui.addItem.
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
cmake --build "$build" --target vh_ui_bench vh_script_list_bench >/dev/null
taskset -c "$core" "$build/bench/ui/vh_ui_bench" "$rounds"
# Our side only: a script filling a 10,000-row list box through the host API.
echo
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy taskset -c "$core" "$build/bench/ui/vh_script_list_bench" "$rounds" |
    grep '^script'

