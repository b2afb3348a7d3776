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
maximum resident size of the timed 20 MB process and of one that parses the
20 MB document once (smaller processes would show this script's own size,
which a child's peak starts from). Before timing, both sides count
the values of each kind they built at every size; the counts must agree.
Ends with bench/summary.py: per row each side's median and range, and the
median of the rounds' own ratios with their range (cpython / vh for time,
above 1 we are faster; vh / cpython for memory; for our warm time per byte,
each size's against the 20 MB one's), and the load average before and after.

Our side's program is built as the shell scripts build theirs, by
bench/common.sh's vh_build (a Release build of only that target in the build
folder, JOBS compile jobs), unless VH_JSON_BENCH names one already built.

SHAPE=records gives documents of another shape instead: one array of small
records of six members each (an Int id, a name, two Floats, a Bool, a short
array of tags), as a table exported row by row has them.

Usage: [VH_JSON_BENCH=program] [ROUNDS=n] [JOBS=n] [GLIBC_TUNABLES=...] [SHAPE=records]
       bench/compare-json.py [build dir] [core]
"""
import importlib.util
import os
import random
import subprocess
import sys
import tempfile

# The folder and core bench/common.sh uses for the shell scripts.
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
CORE = sys.argv[2] if len(sys.argv) > 2 else "1"
ROUNDS = int(os.environ.get("ROUNDS", "5"))
# Another build of the same program, e.g. to measure an older revision.
VH_BENCH = os.environ.get("VH_JSON_BENCH", os.path.join(BUILD, "bench", "vh_json_bench"))
TUNABLES = os.environ.get("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
SHAPE = os.environ.get("SHAPE", "mixed")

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


def make_records(path, size):
    rng = random.Random(57)
    tags = ["red", "green", "blue", "large", "small", "new", "sold", "kept"]
    parts, total = [], 0
    while total < size:
        n = len(parts)
        item = '{"id":%d,"name":"item %d","x":%r,"y":%r,"active":%s,"tags":[%s]}' % (
            n, rng.randrange(10**5), round(rng.uniform(-1e3, 1e3), 3), round(rng.uniform(-1e3, 1e3), 3),
            rng.choice(["true", "false"]), ",".join('"%s"' % rng.choice(tags) for _ in range(rng.randrange(4))))
        parts.append(item)
        total += len(item) + 1
    with open(path, "w", encoding="utf-8") as f:
        f.write("[" + ",".join(parts) + "]")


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


def summarize(rounds_file):
    """bench/summary.py, the summary every comparison here ends with."""
    spec = importlib.util.spec_from_file_location(
        "summary", os.path.join(os.path.dirname(os.path.abspath(__file__)), "summary.py"))
    summary = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(summary)
    summary.summarize(rounds_file)


def build():
    """vh_json_bench built by bench/common.sh, run from the repository root."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    script = 'source bench/common.sh && vh_setup "$1" && vh_build vh_json_bench'
    subprocess.run(["bash", "-c", script, "compare-json.py", os.path.abspath(BUILD)], cwd=root, check=True)


def main():
    if "VH_JSON_BENCH" not in os.environ:
        build()
    load_before = " ".join(open("/proc/loadavg", encoding="ascii").read().split()[:3])
    with tempfile.TemporaryDirectory() as tmp:
        docs = {}
        for label, size, _ in SIZES:
            docs[label] = os.path.join(tmp, "bench-%d.json" % size)
            (make_records if SHAPE == "records" else make_document)(docs[label], size)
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

        rounds_file = os.path.join(tmp, "rounds")
        with open(rounds_file, "w", encoding="utf-8") as out:
            def line(*fields):
                out.write("\t".join(str(f) for f in fields) + "\n")

            line("M", "script", "compare-json.py")
            line("M", "rounds", ROUNDS)
            line("M", "core", CORE)
            line("M", "build", VH_BENCH)
            line("M", "figures", "CPU seconds per parse inside each process (first, and the mean of the warm "
                 "ones), peak resident MB; GLIBC_TUNABLES=%s on both sides" % TUNABLES)
            line("M", "documents", SHAPE)
            line("M", "checked", "value counts by kind at every size")
            line("M", "load_before", load_before)
            big = SIZES[-1][0]
            for r in range(ROUNDS):
                order = list(sides) if r % 2 == 0 else list(reversed(sides))
                warm_per_byte = {}
                for label, _, parses in SIZES:
                    for name in order:
                        first, warm, peak = run(sides[name](docs[label], parses))
                        line("R", "%s first" % label, name, first)
                        line("R", "%s warm" % label, name, warm)
                        if label == big:
                            line("R", "%s peak MB, %d parses" % (label, parses), name, peak)
                        if name == "vh":
                            warm_per_byte[label] = warm / os.path.getsize(docs[label])
                for name in order:
                    line("R", "%s peak MB, 1 parse" % big, name, run(sides[name](docs[big], 1))[2])
                # Our warm time per byte at each size, against the largest.
                for label, _, _ in SIZES:
                    line("R", "vh warm per byte", label, warm_per_byte[label])
            for label, _, parses in SIZES:
                line("Q", "%s first" % label, "cpython", "vh")
                line("Q", "%s warm" % label, "cpython", "vh")
                if label == big:
                    line("Q", "%s peak MB, %d parses" % (label, parses), "vh", "cpython")
                if label != big:
                    line("Q", "vh warm per byte", label, big)
            line("Q", "%s peak MB, 1 parse" % big, "vh", "cpython")
        summarize(rounds_file)


if __name__ == "__main__":
    main()
