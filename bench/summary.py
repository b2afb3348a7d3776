#!/usr/bin/env python3
"""The summary that ends every comparison in bench/ (see bench/common.sh).

Reads the rounds file: tab-separated lines "R row side value" (one round's
figure of one side; the n-th line of a row and side is round n), "Q row
numerator denominator" (a ratio to show) and "M key text" (what the run was).
Prints, for each ratio, the median of the rounds' own ratios and their
range beside each side's median and range; sides in no ratio stand alone.
A round in which either side has no figure (nan) is left out of the ratio.
The load average is read again now, so the summary shows it before and after.

    python3 bench/summary.py ROUNDS_FILE
"""

import math
import os
import statistics
import sys


def number(value, digits=4):
    """At most `digits` significant digits, never an exponent above 1e-4."""
    if not math.isfinite(value) or abs(value) >= 10**digits:
        return f"{value:.0f}"
    return f"{value:.{digits}g}"


def spread(values, digits=4):
    return f"{number(min(values), digits)}..{number(max(values), digits)}"


def read(path):
    rows, ratios, meta = {}, [], {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "R" and len(fields) == 4:
                rows.setdefault(fields[1], {}).setdefault(fields[2], []).append(float(fields[3]))
            elif fields[0] == "Q" and len(fields) == 4:
                rows.setdefault(fields[1], {})
                if tuple(fields[1:]) not in ratios:
                    ratios.append(tuple(fields[1:]))
            elif fields[0] == "M" and len(fields) == 3:
                meta[fields[1]] = fields[2]
    return rows, ratios, meta


def side_text(name, values):
    kept = [v for v in values if math.isfinite(v)]
    if not kept:
        return f"{name} -"
    return f"{name} {number(statistics.median(kept))} ({spread(kept)})"


def summarize(path):
    """Prints the summary of the rounds file at path (a Python comparison
    writes the same lines and calls this)."""
    rows, ratios, meta = read(path)
    with open("/proc/loadavg", encoding="ascii") as f:
        load_after = " ".join(f.read().split()[:3])

    lines = []  # (row, ratio name, median, range, sides)
    in_ratio = set()
    for row in rows:
        sides = rows[row]
        for r, numerator, denominator in ratios:
            if r != row:
                continue
            a, b = sides.get(numerator, []), sides.get(denominator, [])
            per_round = [x / y for x, y in zip(a, b) if math.isfinite(x) and math.isfinite(y) and y != 0]
            note = "" if len(a) == len(b) else f" (rounds {len(a)} and {len(b)}: paired in order)"
            median = number(statistics.median(per_round), 3) if per_round else "-"
            span = spread(per_round, 3) if per_round else "-"
            lines.append((row, f"{numerator} / {denominator}", median, span + note,
                          ", ".join(side_text(s, sides.get(s, [])) for s in (numerator, denominator))))
            in_ratio.update({(row, numerator), (row, denominator)})
        alone = [s for s in sides if (row, s) not in in_ratio]
        if alone:
            lines.append((row, "-", "", "", ", ".join(side_text(s, sides[s]) for s in alone)))

    print()
    print(f"== {meta.get('script', 'bench')}: {meta.get('rounds', '?')} rounds on core {meta.get('core', '?')}"
          f", {meta.get('build', 'no build')}")
    if "figures" in meta:
        print(f"   figures: {meta['figures']}")
    if "checked" in meta:
        print(f"   checked: {meta['checked']}")
    print(f"   load average (1, 5, 15 min): {meta.get('load_before', '?')} before, {load_after} after"
          f" ({os.cpu_count()} cores)")
    head = ("row", "ratio", "median", "range", "sides: median (range)")
    widths = [max(len(head[k]), *(len(line[k]) for line in lines)) if lines else len(head[k]) for k in range(4)]
    print("   " + f"{head[0]:{widths[0]}}  {head[1]:{widths[1]}}  {head[2]:>{widths[2]}}  "
          f"{head[3]:{widths[3]}}  {head[4]}")
    for line in lines:
        print("   " + f"{line[0]:{widths[0]}}  {line[1]:{widths[1]}}  {line[2]:>{widths[2]}}  "
              f"{line[3]:{widths[3]}}  {line[4]}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: summary.py ROUNDS_FILE")
    summarize(sys.argv[1])
