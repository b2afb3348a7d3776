#!/usr/bin/env python3
"""json.parse from a script beside CPython's json.loads on the same text.

Documents of one shape (objects, arrays, numbers, strings, nesting) at
60 KB, 0.2 MB, 2 MB and 20 MB. Each side reads and decodes the file outside
its clock (CPython gets a str, as the script gets a String) and then parses
it several times in one process, dropping each tree before the next parse
(the time to free it counts). Both time each parse by the process's CPU time
(user + system): "first" is the first parse of the process, "warm" the mean
of the parses after it. Both sides run pinned to one core, alternating which
goes first from round to round, under the C library's malloc settings the
engine's launcher (scripts/run) gives the game: GLIBC_TUNABLES, unless set
(an empty value runs both with the library's defaults). Peak memory is the
maximum resident size of the 20 MB process. Before timing, both sides count
the values of each kind they built at every size; the counts must agree.

Usage: [VH_JSON_BENCH=program] [ROUNDS=n] [GLIBC_TUNABLES=...] bench/compare-json.py [build dir] [core]
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CORE = sys.argv[2] if len(sys.argv) > 2 else "2"
ROUNDS = int(os.environ.get("ROUNDS", "5"))
# Another build of the same program, e.g. to measure an older revision.
VH_BENCH = os.environ.get("VH_JSON_BENCH", os.path.join(BUILD, "bench", "vh_json_bench"))
TUNABLES = os.environ.get("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")

# (label, bytes, parses per process): enough warm parses that each process
# spends a similar time parsing.
SIZES = [
    ("60 KB", 60 * 1024, 301),
    ("0.2 MB", 200 * 1024, 101),
    ("2 MB", 2 * 1024 * 1024, 11),
    ("20 MB", 20 * 1024 * 1024, 3),
]

PY_PARSE = r"""
import json, sys, time
text = open(sys.argv[1], 'rb').read().decode('utf-8')
n = int(sys.argv[2])
checking = len(sys.argv) > 3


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


first = warm = 0.0
for i in range(n):
    start = time.process_time()
    tree = json.loads(text)
    if checking and i + 1 == n:
        check(tree)
        sys.exit(0)
    # Dropped before the next parse, as the other side drops its own.
    tree = None
    spent = time.process_time() - start
    if i == 0:
        first = spent
    else:
        warm += spent
print("%.9f %.9f" % (first, warm / (n - 1) if n > 1 else 0.0))
"""


def make_document(path, size):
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
    """(first, warm) CPU seconds as the process reports them, and its peak
    resident memory in MB."""
    proc = subprocess.Popen(["taskset", "-c", CORE] + cmd, stdout=subprocess.PIPE, text=True,
                            env=dict(os.environ, GLIBC_TUNABLES=TUNABLES))
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    first, warm = map(float, out.split())
    return first, warm, usage.ru_maxrss / 1024.0


def load():
    return "%.1f" % os.getloadavg()[0]


def spread(pairs):
    ratios = sorted(c / v for c, v in pairs)
    return ratios[0], ratios[-1]


def main():
    print("load average before: %s; GLIBC_TUNABLES=%s on both sides" % (load(), TUNABLES))
    with tempfile.TemporaryDirectory() as tmp:
        docs = {}
        for label, size, _ in SIZES:
            docs[label] = os.path.join(tmp, "bench-%d.json" % size)
            make_document(docs[label], size)
        sides = {
            "vh": lambda doc, n, *extra: [VH_BENCH, doc, str(n), *extra],
            "cpython": lambda doc, n, *extra: ["/usr/bin/python3", "-c", PY_PARSE, doc, str(n), *extra],
        }
        for label, _, _ in SIZES:
            counts = {name: subprocess.run(cmd(docs[label], 1, "--check"), check=True, capture_output=True,
                                           text=True).stdout for name, cmd in sides.items()}
            if counts["vh"] != counts["cpython"]:
                sys.exit("the sides disagree at %s: %r" % (label, counts))
            print("document %-6s %8.3f MB, value counts by kind: %s" %
                  (label, os.path.getsize(docs[label]) / 2**20, counts["vh"].strip()))

        # results[label][side] = list of (first, warm, peak) per round
        results = {label: {name: [] for name in sides} for label, _, _ in SIZES}
        for r in range(ROUNDS):
            order = list(sides) if r % 2 == 0 else list(reversed(sides))
            for label, _, parses in SIZES:
                for name in order:
                    results[label][name].append(run(sides[name](docs[label], parses)))

        def med(label, name, i):
            return statistics.median(row[i] for row in results[label][name])

        print("medians of %d rounds, CPU seconds per parse; speed = cpython / vh" % ROUNDS)
        for label, _, _ in SIZES:
            for i, what in ((0, "first"), (1, "warm")):
                vh, py = med(label, "vh", i), med(label, "cpython", i)
                low, high = spread(zip((row[i] for row in results[label]["cpython"]),
                                       (row[i] for row in results[label]["vh"])))
                print("%-6s %-5s vh %9.6f  cpython %9.6f  speed %.2fx (rounds %.2fx .. %.2fx)" %
                      (label, what, vh, py, py / vh, low, high))
        big = SIZES[-1][0]
        per_byte_big = med(big, "vh", 1) / os.path.getsize(docs[big])
        print("vh warm time per byte against the %s warm parse:" % big)
        for label, _, _ in SIZES:
            print("  %-6s %.2fx" % (label, med(label, "vh", 1) / os.path.getsize(docs[label]) / per_byte_big))
        vh_peak, py_peak = med(big, "vh", 2), med(big, "cpython", 2)
        print("peak memory at %s: vh %.0f MB, cpython %.0f MB, vh / cpython %.2fx" %
              (big, vh_peak, py_peak, vh_peak / py_peak))
    print("load average after: %s" % load())


if __name__ == "__main__":
    main()
