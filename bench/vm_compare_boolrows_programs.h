#pragma once
// Programs over grids of Bool rows (an array of row arrays of Bools: a
// board, visited cells), read as grid[i][j] and through rows taken into
// locals. Each function named after its program takes the size as one Int;
// vh_vm_compare enters it through a main that calls it. The Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// rowlife(n): n generations of the game of life on a board of 64 rows of 64
// Bools, cell (i, j) alive at first where (3i + 5j + (ij mod 7)) mod 4 is 0.
// Each generation writes the inside cells (rows and columns 1 to 62; the
// border stays as it began) of a second board from the row above, the row
// and the row below, each in a local, then copies them back. Returns the
// cells alive at the end.
inline void addRowLife(ProgramBuilder& b) {
    // rowlife(n): locals 0 n, 1 size, 2 board, 3 next, 4 i, 5 j, 6 up, 7 mid,
    // 8 down, 9 out, 10 count, 11 generation, 12 row, 13 last, 14 total
    FunctionBuilder& f = b.function("rowlife", 1, 15);
    f.pushInt(64).storeLocal(1).pushInt(63).storeLocal(13);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    countedLoop(f, "rows", 4, 0, 1, [&] {
        filledArray(f, "cells", 12, 5, 1, [&] {
            f.loadLocal(4).pushInt(3).mulInt().loadLocal(5).pushInt(5).mulInt().addInt();
            f.loadLocal(4).loadLocal(5).mulInt().pushInt(7).mod().addInt().pushInt(4).mod().pushInt(0).eqInt();
        });
        f.loadLocal(2).loadLocal(12);
        callLibrary(f, "core", "arrayPush", 2).pop();
        filledArray(f, "blank", 12, 5, 1, [&] { f.pushBool(false); });
        f.loadLocal(3).loadLocal(12);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    // count += 1 where row[j + dj]
    int neighbour = 0;
    const auto countIf = [&](std::uint32_t row, std::int64_t dj) {
        const std::string skip = "n" + std::to_string(neighbour++);
        f.loadLocal(row).loadLocal(5).pushInt(dj).addInt().arrLoad().jumpIfFalse(skip);
        f.loadLocal(10).pushInt(1).addInt().storeLocal(10).label(skip);
    };
    countedLoop(f, "generation", 11, 0, 0, [&] {
        countedLoop(f, "i", 4, 1, 13, [&] {
            f.loadLocal(2).loadLocal(4).pushInt(1).subInt().arrLoad().storeLocal(6);
            f.loadLocal(2).loadLocal(4).arrLoad().storeLocal(7);
            f.loadLocal(2).loadLocal(4).pushInt(1).addInt().arrLoad().storeLocal(8);
            f.loadLocal(3).loadLocal(4).arrLoad().storeLocal(9);
            countedLoop(f, "j", 5, 1, 13, [&] {
                f.pushInt(0).storeLocal(10);
                countIf(6, -1);
                countIf(6, 0);
                countIf(6, 1);
                countIf(7, -1);
                countIf(7, 1);
                countIf(8, -1);
                countIf(8, 0);
                countIf(8, 1);
                f.loadLocal(9).loadLocal(5).loadLocal(10).pushInt(3).eqInt().arrStore().pop();
                f.loadLocal(7).loadLocal(5).arrLoad().jumpIfFalse("stays");
                f.loadLocal(10).pushInt(2).eqInt().jumpIfFalse("stays");
                f.loadLocal(9).loadLocal(5).pushBool(true).arrStore().pop();
                f.label("stays");
            });
        });
        countedLoop(f, "copy", 4, 1, 13, [&] {
            countedLoop(f, "copyj", 5, 1, 13, [&] {
                f.loadLocal(2).loadLocal(4).arrLoad().loadLocal(5);
                f.loadLocal(3).loadLocal(4).arrLoad().loadLocal(5).arrLoad().arrStore().pop();
            });
        });
    });
    f.pushInt(0).storeLocal(14);
    countedLoop(f, "counti", 4, 0, 1, [&] {
        countedLoop(f, "countj", 5, 0, 1, [&] {
            f.loadLocal(2).loadLocal(4).arrLoad().loadLocal(5).arrLoad().jumpIfFalse("dead");
            f.loadLocal(14).pushInt(1).addInt().storeLocal(14).label("dead");
        });
    });
    f.loadLocal(14).ret();
}

}  // namespace VantaHollow::Bench
