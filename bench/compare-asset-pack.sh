#!/usr/bin/env bash
# Asset pack reads beside a plain file read and plain zlib inflate of the same
# bytes: one core, the four benchmarks interleaved at random, medians of five
# rounds and the ratios. Every pack read checks the entry's CRC-32, so a wrong
# byte fails the run instead of timing it.
# Usage: bench/compare-asset-pack.sh [build dir] [core]
set -euo pipefail
build="${1:-build}"
core="${2:-2}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
taskset -c "$core" "$build/bench/vh_asset_pack_bench" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
for name, t in runs.items():
    print(f"{name:28s} {t:8.2f} ms (median)")
print(f"stored entries / plain file read: {runs['BM_PlainFileRead'] / runs['BM_PackStoredEntries']:.2f}x")
print(f"deflated entries / plain zlib inflate: {runs['BM_PlainZlibInflate'] / runs['BM_PackDeflatedEntries']:.2f}x")
PY
