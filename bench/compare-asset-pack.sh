#!/usr/bin/env bash
# Asset pack reads beside a plain file read and plain zlib inflate of the same
# bytes: one core, ROUNDS processes (at least five) whose order of each pair
# alternates (the baseline first in even rounds, the pack read first in odd
# ones), medians over the rounds and the ratios. Times are the thread's CPU
# time (user + system), which time spent waiting for the core does not
# inflate. Every pack read checks the entry's CRC-32, so a wrong byte fails
# the run instead of timing it. The plain read followed by one bare pass over
# its bytes shows what any check made after the read leaves of the ratio.
# Usage: [ROUNDS=n] bench/compare-asset-pack.sh [build dir] [core]
set -euo pipefail
build="${1:-build}"
core="${2:-2}"
rounds="${ROUNDS:-6}"
[ "$rounds" -ge 5 ] || { echo "ROUNDS must be at least 5" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for ((round = 0; round < rounds; round++)); do
  reversed=()
  ((round % 2)) && reversed=(VH_PACK_BENCH_REVERSED=1)
  env "${reversed[@]}" taskset -c "$core" "$build/bench/vh_asset_pack_bench" --benchmark_format=json \
    >"$work/round$round.json"
done
python3 - "$work"/round*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    report = json.load(open(path))
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        times.setdefault(b["name"], []).append(b["cpu_time"])
runs = {name: statistics.median(t) for name, t in times.items()}
for name, t in runs.items():
    print(f"{name:28s} {t:8.2f} ms (median of {len(times[name])}: {min(times[name]):.2f} .. {max(times[name]):.2f})")
def ratio(base, pack):
    per_round = sorted(b / p for b, p in zip(times[base], times[pack]))
    return f"{runs[base] / runs[pack]:.2f}x (per round {per_round[0]:.2f} .. {per_round[-1]:.2f})"
print(f"stored entries / plain file read: {ratio('BM_PlainFileRead', 'BM_PackStoredEntries')}")
print(f"plain file read / plain read and one pass over its bytes: {ratio('BM_PlainFileRead', 'BM_PlainFileReadThenOnePass')}")
print(f"deflated entries / plain zlib inflate: {ratio('BM_PlainZlibInflate', 'BM_PackDeflatedEntries')}")
PY
