#!/usr/bin/env bash
# Runs the UI frame benchmark (bench/ui_bench.cpp): the toolkit and Dear ImGui
# (libimgui-dev) building the same widgets, timed inside one process pinned to
# one core, the side that goes first alternating from round to round; the
# summary gives ours / ImGui's (below 1 means faster than ImGui). Fails when
# the two sides' widgets or values differ.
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
#   bench/compare-imgui.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_install "pkg-config --exists imgui" libimgui-dev
vh_build vh_ui_bench vh_script_list_bench
vh_meta figures "wall time inside the process (one core), each round the median of 15 frames: ms"
vh_meta checked "both sides draw the same widgets with the same slider sum and checked boxes; list rows alike"
vh_pinned "$vh_build/bench/vh_ui_bench" "$vh_rounds"
# Our side only: a script filling a 10,000-row list box through the host API.
echo
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy vh_pinned "$vh_build/bench/vh_script_list_bench" "$vh_rounds" |
    grep '^script'
vh_footer
