#!/usr/bin/env python3
"""Runs scripts/check_layers on copies of the fixture, each with one fault put in.

Usage: check_layers_test.py [CHECKER] [FIXTURE]
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "scripts", "check_layers")
FIXTURE = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "fixture")


def append(path, text):
    def edit(root):
        with open(os.path.join(root, path), "a") as f:
            f.write(text + "\n")
    return edit


def write(path, text):
    def edit(root):
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text + "\n")
    return edit


def replace(path, old, new):
    def edit(root):
        full = os.path.join(root, path)
        with open(full) as f:
            text = f.read()
        assert old in text, f"{path} does not hold {old!r}"
        with open(full, "w") as f:
            f.write(text.replace(old, new))
    return edit


# (what, edits, the one line the checker must print)
FAILING = [
    ("upward include in a library source",
     [append("base/log.cpp", '#include "mid/thing.h"')],
     'base/log.cpp:6: includes "mid/thing.h" of vh_mid, which vh_base does not depend on'),
    ("include of a lower library that is not declared; the longest folder wins",
     [append("mid/thing.cpp", '#include "base/io/file.h"')],
     'mid/thing.cpp:9: includes "base/io/file.h" of vh_io, which vh_mid does not depend on'),
    ("folder include found beside the including file before the root",
     [append("base/log.cpp", '#include "io/file.h"')],
     'base/log.cpp:6: includes "io/file.h" of vh_io, which vh_base does not depend on'),
    ("angle-bracket include of one of our headers",
     [append("base/log.h", "#include <mid/thing.h>")],
     'base/log.h:4: includes "mid/thing.h" of vh_mid, which vh_base does not depend on'),
    ("header in a sub-folder without its own CMakeLists belongs to the library",
     [write("mid/detail/impl.h", '#include "top/app.h"')],
     'mid/detail/impl.h:1: includes "top/app.h" of vh_top, which vh_mid does not depend on'),
    ("library includes the tests",
     [append("top/app.cpp", '#include "tests/mid/helper.h"')],
     'top/app.cpp:8: includes "tests/mid/helper.h", which is in no library folder vh_top may use'),
    ("library includes the folder of an executable nested in it",
     [append("top/app.cpp", '#include "top/main/options.h"')],
     'top/app.cpp:8: includes "top/main/options.h", which is in no library folder vh_top may use'),
    ("test program includes a library beyond its DEPS",
     [append("tests/mid/thing_test.cpp", '#include "top/app.h"')],
     'tests/mid/thing_test.cpp:6: includes "top/app.h" of vh_top, which vh_mid_tests does not depend on'),
    ("a file beside an object library follows the folder's programs, not the object library",
     [append("top/main/CMakeLists.txt", "add_library(vh_fixture_piece OBJECT piece.cpp)"),
      write("top/main/piece.cpp", "#include <cstdio>"),
      write("top/main/tool.cpp", '#include "tests/mid/helper.h"\n#include "top/app.h"')],
     'top/main/tool.cpp:1: includes "tests/mid/helper.h", which is in no library folder vh_fixture_main may use'),
    ("DEPS on a later row, on the line that names it",
     [replace("mid/CMakeLists.txt", "DEPS vh_base)", "DEPS vh_base vh_top)")],
     "mid/CMakeLists.txt:2: vh_mid depends on vh_top, which is not above it in the layer table"),
    ("DEPS on a library that nothing declares",
     [replace("top/CMakeLists.txt", "vh_io)", "vh_io vh_nowhere)")],
     "top/CMakeLists.txt:1: vh_top depends on vh_nowhere, which is not a library in the layer table"),
    ("library missing from the table",
     [write("extra/CMakeLists.txt", "vh_folder_library(vh_extra DEPS vh_base)"),
      append("CMakeLists.txt", "add_subdirectory(extra)")],
     "extra/CMakeLists.txt:1: vh_extra is not in the layer table in README.md"),
    ("table row whose library no CMakeLists declares",
     [replace("README.md", "<!-- /layers -->", "| `ghost/` | `vh_ghost` | `base` |\n<!-- /layers -->")],
     "README.md:10: vh_ghost is declared by no vh_folder_library in ghost/CMakeLists.txt"),
    ("library inside the folder of a library it depends on",
     [replace("base/io/CMakeLists.txt", "vh_folder_library(vh_io DEPS ZLIB::ZLIB)",
              "vh_folder_library(vh_io DEPS vh_base ZLIB::ZLIB)")],
     "README.md:7: vh_io lives in base/io/, inside the folder of vh_base, which it depends on;"
     " give it a folder of its own"),
    ("markers missing",
     [replace("README.md", "<!-- /layers -->\n", "")],
     'README.md: needs exactly one "<!-- layers -->" line followed by one "<!-- /layers -->" line'
     " around the layer table"),
]


def run(root):
    done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    passed, failed = 0, 0

    def report(name, ok, detail):
        nonlocal passed, failed
        if ok:
            passed += 1
            print(f"ok    {name}")
        else:
            failed += 1
            print(f"FAIL  {name}\n{detail}")

    with tempfile.TemporaryDirectory() as tmp:
        code, out, err = run(FIXTURE)
        report("unchanged fixture passes",
               code == 0 and len(out) == 1 and out[0].startswith("layers: 4 libraries, "),
               f"  exit {code}\n  stdout: {out}\n  stderr: {err}")

        for i, (name, edits, expected) in enumerate(FAILING):
            root = os.path.join(tmp, str(i))
            shutil.copytree(FIXTURE, root)
            for edit in edits:
                edit(root)
            code, out, err = run(root)
            # Exactly the one line: a stray second report is a fault too.
            report(name, code == 1 and out == [expected],
                   f"  exit {code} (want 1)\n  stdout: {out}\n  want:   [{expected!r}]\n  stderr: {err}")

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
