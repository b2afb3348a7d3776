#!/usr/bin/env bash
# The first UI call of a game, cold: the three default UI fonts loaded and a
# dialog drawn with them (bench/font_load_bench.cpp), once per process so that
# nothing is warm, one process per round; prints every run and, in the
# summary, the total's median and range. Not pinned: the load may use every
# core, as it does in a game (CORE is not used). With
# GLIBC_TUNABLES=glibc.malloc.hugetlb=1 in front, malloc's large blocks go in
# huge pages, as scripts/run and scripts/test start the process.
#
#   bench/font-load.sh [build-dir]     (ROUNDS, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_build vh_font_load_bench
vh_meta core "none (every core)"
vh_meta figures "wall ms of one cold load per process${GLIBC_TUNABLES:+ (GLIBC_TUNABLES=$GLIBC_TUNABLES)}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
for ((i = 0; i < vh_rounds; ++i)); do
    out=$("$vh_build/bench/vh_font_load_bench")
    echo "$out"
    vh_record "three fonts and the first dialog, cold (ms)" ours "$(sed -n 's/.*total \([0-9.]*\) ms.*/\1/p' <<<"$out")"
done
vh_footer
