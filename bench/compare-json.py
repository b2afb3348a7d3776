#!/usr/bin/env python3
"""json.parse from a script beside CPython's json.loads on the same 20 MB text.

Both sides run as whole processes pinned to one core, alternating, five rounds,
timed by CPU time (user + system). Each is run with 0, 1 and 2 parses: start-up
plus the file read (0 parses) is subtracted, so "fresh" is the first parse of a
process and "warm" the second. Both sides drop each tree before the next parse
(the time to free it counts).
Peak memory is the maximum resident size of the one-parse process. Before
timing, both sides count the values of each kind they built; the counts must
agree.

Usage: [VH_JSON_BENCH=program] bench/compare-json.py [build dir] [core]
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CORE = sys.argv[2] if len(sys.argv) > 2 else "2"
ROUNDS = 5
# Another build of the same program, e.g. to measure an older revision.
VH_BENCH = os.environ.get("VH_JSON_BENCH", os.path.join(BUILD, "bench", "vh_json_bench"))

PY_PARSE = r"""
import json, sys
data = open(sys.argv[1], 'rb').read()
n = int(sys.argv[2])


def check(tree):
    counts = [0] * 7
    def walk(v):
        if v is None: counts[0] += 1
        elif isinstance(v, bool): counts[1] += 1
        elif isinstance(v, int): counts[2] += 1
        elif isinstance(v, float): counts[3] += 1
        elif isinstance(v, str): counts[4] += 1
        elif isinstance(v, list):
            counts[5] += 1
            for e in v: walk(e)
        else:
            counts[6] += 1
            for e in v.values(): walk(e)
    walk(tree)
    print(" ".join(map(str, counts)) + " ")


# Each tree is dropped before the next parse, as the other side drops its own.
for i in range(n):
    tree = json.loads(data)
    if len(sys.argv) > 3 and i + 1 == n:
        check(tree)
    tree = None
"""


def make_document(path, size=20 * 1024 * 1024):
    rng = random.Random(57)
    words = ["alpha", "beta", "gamma", "delta", "name", "value", "x", "position", "colour", "\u00e9t\u00e9"]

    def value(depth):
        r = rng.random()
        if depth > 3 or r < 0.55:
            k = rng.randrange(6)
            if k == 0:
                return str(rng.randrange(-10**6, 10**6))
            if k == 1:
                return repr(rng.uniform(-1e4, 1e4))
            if k == 2:
                return '"%s %d"' % (rng.choice(words), rng.randrange(1000))
            if k == 3:
                return rng.choice(["true", "false", "null"])
            if k == 4:
                return str(rng.randrange(10**12))
            return '"%s"' % rng.choice(words)
        if r < 0.75:
            return "[" + ",".join(value(depth + 1) for _ in range(rng.randrange(1, 8))) + "]"
        return "{" + ",".join('"%s_%d":%s' % (rng.choice(words), i, value(depth + 1))
                              for i in range(rng.randrange(1, 8))) + "}"

    parts, total = [], 0
    while total < size:
        item = value(0)
        parts.append(item)
        total += len(item) + 1
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"items":[' + ",".join(parts) + '],"meta":{"count":%d}}' % len(parts))


def run(cmd):
    """CPU time (user + system) in seconds and peak resident memory in MB of one
    process. CPU time, not wall clock: time spent waiting for the core while
    other processes run on it is not the parser's."""
    proc = subprocess.Popen(["taskset", "-c", CORE] + cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, "bench.json")
        make_document(doc)
        sides = {
            "vh": lambda n, *extra: [VH_BENCH, doc, str(n), *extra],
            "cpython": lambda n, *extra: ["/usr/bin/python3", "-c", PY_PARSE, doc, str(n), *extra],
        }
        counts = {name: subprocess.run(cmd(1, "--check"), check=True, capture_output=True, text=True).stdout
                  for name, cmd in sides.items()}
        if counts["vh"] != counts["cpython"]:
            sys.exit("the sides disagree: %r" % counts)
        print("document: %.1f MB, value counts by kind: %s" % (os.path.getsize(doc) / 2**20, counts["vh"].strip()))

        fresh = {n: [] for n in sides}
        warm = {n: [] for n in sides}
        peak = {n: [] for n in sides}
        for r in range(ROUNDS):
            order = list(sides) if r % 2 == 0 else list(reversed(sides))
            for name in order:
                t0, _ = run(sides[name](0))
                t1, m1 = run(sides[name](1))
                t2, _ = run(sides[name](2))
                fresh[name].append(t1 - t0)
                warm[name].append(t2 - t1)
                peak[name].append(m1)
        med = {k: {n: statistics.median(v[n]) for n in sides} for k, v in
               (("fresh", fresh), ("warm", warm), ("peak", peak))}
        for name in sides:
            print("%-8s fresh %.3f s  warm %.3f s  peak %.0f MB (medians of %d)" %
                  (name, med["fresh"][name], med["warm"][name], med["peak"][name], ROUNDS))
        print("speed vs cpython: fresh %.2fx, warm %.2fx; memory %.2fx" %
              (med["fresh"]["cpython"] / med["fresh"]["vh"], med["warm"]["cpython"] / med["warm"]["vh"],
               med["peak"]["vh"] / med["peak"]["cpython"]))
        spread = sorted(c / v for c, v in zip(fresh["cpython"], fresh["vh"]))
        print("fresh ratio per round: %.2fx .. %.2fx" % (spread[0], spread[-1]))


if __name__ == "__main__":
    main()
