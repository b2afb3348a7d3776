#!/usr/bin/env bash
# Asset pack reads beside a plain file read and plain zlib inflate of the same
# bytes (bench/asset_pack_bench.cpp): one process per round pinned to one
# core, the baseline first in even rounds and the pack read first in odd ones.
# Times are the thread's CPU time (user + system) per pass over 64 entries of
# 512 KB, which time spent waiting for the core does not inflate. Before any
# timing every side must read every entry's bytes alike, and every pack read
# checks the entry's CRC-32, so a wrong byte fails the run instead of timing
# it. The plain read followed by one bare pass over its bytes shows what any
# check made after the read leaves of the ratio. The summary gives baseline /
# pack (above 1: the pack read is faster).
#
#   bench/compare-asset-pack.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_build vh_asset_pack_bench
vh_meta figures "CPU ms of the timing thread per pass over 64 entries of 512 KB"
vh_meta checked "every entry's bytes alike through the pack, the plain read and zlib before timing; CRC-32 on every pack read"
for ((round = 0; round < vh_rounds; round++)); do
    reversed=()
    ((round % 2)) && reversed=(VH_PACK_BENCH_REVERSED=1)
    env "${reversed[@]}" taskset -c "$vh_core" "$vh_build/bench/vh_asset_pack_bench" --benchmark_format=json \
        >"$vh_work/round$round.json"
done
python3 - "$VH_BENCH_ROUNDS" "$vh_work"/round*.json <<'PY'
import json, sys
rows = {
    "BM_PlainFileRead": [("stored entry", "plain read"), ("plain read, then one pass over its bytes", "plain read")],
    "BM_PlainFileReadThenOnePass": [("plain read, then one pass over its bytes", "read and pass")],
    "BM_PackStoredEntries": [("stored entry", "pack")],
    "BM_PlainZlibInflate": [("deflated entry", "zlib")],
    "BM_PackDeflatedEntries": [("deflated entry", "pack")],
}
with open(sys.argv[1], "a") as out:
    out.write("Q\tstored entry\tplain read\tpack\n")
    out.write("Q\tplain read, then one pass over its bytes\tplain read\tread and pass\n")
    out.write("Q\tdeflated entry\tzlib\tpack\n")
    for path in sys.argv[2:]:
        for b in json.load(open(path))["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit(f"{b['name']}: {b.get('error_message')}")
            for row, side in rows[b["name"]]:
                out.write(f"R\t{row}\t{side}\t{b['cpu_time']}\n")
PY
vh_footer
