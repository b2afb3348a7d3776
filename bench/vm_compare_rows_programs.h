#pragma once
// Programs that read a row of a grid (an array of row arrays) into a local
// and then read and write its cells through that local, row after row. Each
// function named after its program takes the size as one Int; vh_vm_compare
// enters it through a main that calls it. The Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// rowprefix(n): a grid of 100 rows of 60 Ints, cell (i, j) (7i + 3j) mod
// 13; each of n rounds takes each row into a local and replaces its cells
// by running sums mod 1000 started at round mod 5, adding the row's last
// cell to the total. Returns the total.
inline void addRowPrefix(ProgramBuilder& b) {
    // rowprefix(n): locals 0 n, 1 rows, 2 cols, 3 grid, 4 i, 5 j, 6 row, 7 acc, 8 total, 9 round
    FunctionBuilder& f = b.function("rowprefix", 1, 10);
    f.pushInt(100).storeLocal(1).pushInt(60).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    countedLoop(f, "rows", 4, 0, 1, [&] {
        filledArray(f, "cells", 6, 5, 2, [&] {
            f.loadLocal(4).pushInt(7).mulInt().loadLocal(5).pushInt(3).mulInt().addInt().pushInt(13).mod();
        });
        f.loadLocal(3).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(8);
    countedLoop(f, "round", 9, 0, 0, [&] {
        countedLoop(f, "i", 4, 0, 1, [&] {
            f.loadLocal(3).loadLocal(4).arrLoad().storeLocal(6);
            f.loadLocal(9).pushInt(5).mod().storeLocal(7);
            countedLoop(f, "j", 5, 0, 2, [&] {
                f.loadLocal(7).loadLocal(6).loadLocal(5).arrLoad().addInt().pushInt(1000).mod().storeLocal(7);
                f.loadLocal(6).loadLocal(5).loadLocal(7).arrStore().pop();
            });
            f.loadLocal(8).loadLocal(6).pushInt(59).arrLoad().addInt().storeLocal(8);
        });
    });
    f.loadLocal(8).ret();
}

// rowblend(n): a grid of 80 rows of 50 Ints, cell (i, j) (3i + j) mod 17;
// each of n rounds walks rows 1 to 79, the row above and the row itself
// each in a local, setting each cell to (3 * cell + the cell above) mod
// 1009, and adds the row's first cell to the total. Returns the total.
inline void addRowBlend(ProgramBuilder& b) {
    // rowblend(n): locals 0 n, 1 rows, 2 cols, 3 grid, 4 i, 5 j, 6 prev, 7 cur, 8 total, 9 round
    FunctionBuilder& f = b.function("rowblend", 1, 10);
    f.pushInt(80).storeLocal(1).pushInt(50).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    countedLoop(f, "rows", 4, 0, 1, [&] {
        filledArray(f, "cells", 7, 5, 2,
                    [&] { f.loadLocal(4).pushInt(3).mulInt().loadLocal(5).addInt().pushInt(17).mod(); });
        f.loadLocal(3).loadLocal(7);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(8);
    countedLoop(f, "round", 9, 0, 0, [&] {
        countedLoop(f, "i", 4, 1, 1, [&] {
            f.loadLocal(3).loadLocal(4).pushInt(1).subInt().arrLoad().storeLocal(6);
            f.loadLocal(3).loadLocal(4).arrLoad().storeLocal(7);
            countedLoop(f, "j", 5, 0, 2, [&] {
                f.loadLocal(7).loadLocal(5).loadLocal(7).loadLocal(5).arrLoad().pushInt(3).mulInt();
                f.loadLocal(6).loadLocal(5).arrLoad().addInt().pushInt(1009).mod().arrStore().pop();
            });
            f.loadLocal(8).loadLocal(7).pushInt(0).arrLoad().addInt().storeLocal(8);
        });
    });
    f.loadLocal(8).ret();
}

}  // namespace VantaHollow::Bench
