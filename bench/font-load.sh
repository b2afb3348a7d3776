#!/usr/bin/env bash
# The first UI call of a game, cold: the three default UI fonts loaded and a
# dialog drawn with them (bench/font_load_bench.cpp), once per process so that
# nothing is warm, RUNS times; prints every run and the median total. Not
# pinned: the load may use every core, as it does in a game.
#
#   bench/font-load.sh [build-dir] [runs]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}

cmake --build "$build" --target vh_font_load_bench >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
totals=()
for ((i = 0; i < runs; ++i)); do
    out=$("$build/bench/vh_font_load_bench")
    echo "$out"
    totals+=("$(sed -n 's/.*total \([0-9.]*\) ms.*/\1/p' <<<"$out")")
done
printf '%s\n' "${totals[@]}" | sort -n | awk '{a[NR]=$1} END {printf "median total over %d runs: %.1f ms\n", NR, (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
