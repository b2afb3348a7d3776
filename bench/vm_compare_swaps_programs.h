#pragma once
// Programs over two grids of rows whose locals swap each step: a
// generation is written from one grid into the other, which then takes its
// place. The function named after the program takes the size as one Int;
// vh_vm_compare enters it through a main that calls it. The Lua twin in
// bench/lua/compare/ does the same operations in the same order and prints
// the same result.

#include <cstdint>
#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// heatswap(n): n steps of heat diffusion on a 48 by 48 plate held as two
// grids of Float rows, cell (i, j) ((3i + 5j) mod 11) * 0.1 at first in
// both. Each step writes the inside cells (rows and columns 1 to 46; the
// border stays as it began) of the second grid from the row above, the row
// and the row below of the first, each in a local: mid[j] + 0.2 * (up[j] +
// down[j] + mid[j - 1] + mid[j + 1] - 4 mid[j]); then the grids swap through
// a third local. Returns the sum of the cells at the end.
inline void addHeatSwap(ProgramBuilder& b) {
    // locals: 0 n, 1 size, 2 grid, 3 next, 4 step, 5 i, 6 j, 7 up, 8 mid,
    // 9 down, 10 out, 11 row, 12 t, 13 last, 14 sum
    FunctionBuilder& f = b.function("heatswap", 1, 15);
    f.pushInt(48).storeLocal(1).pushInt(47).storeLocal(13);
    for (const std::uint32_t grid : {2u, 3u}) {
        const std::string name = grid == 2 ? "first" : "second";
        callLibrary(f, "core", "newArray", 0).storeLocal(grid);
        countedLoop(f, name + "Rows", 5, 0, 1, [&] {
            callLibrary(f, "core", "newArray", 0).storeLocal(11);
            countedLoop(f, name + "Cols", 6, 0, 1, [&] {
                f.loadLocal(11).pushInt(3).loadLocal(5).mulInt().pushInt(5).loadLocal(6).mulInt().addInt();
                f.pushInt(11).mod().toFloat().pushFloat(0.1).mul();
                callLibrary(f, "core", "arrayPush", 2).pop();
            });
            f.loadLocal(grid).loadLocal(11);
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
    }
    countedLoop(f, "steps", 4, 0, 0, [&] {
        countedLoop(f, "rows", 5, 1, 13, [&] {
            f.loadLocal(2).loadLocal(5).pushInt(1).subInt().arrLoad().storeLocal(7);
            f.loadLocal(2).loadLocal(5).arrLoad().storeLocal(8);
            f.loadLocal(2).loadLocal(5).pushInt(1).addInt().arrLoad().storeLocal(9);
            f.loadLocal(3).loadLocal(5).arrLoad().storeLocal(10);
            countedLoop(f, "cols", 6, 1, 13, [&] {
                f.loadLocal(10).loadLocal(6).loadLocal(8).loadLocal(6).arrLoad().pushFloat(0.2);
                f.loadLocal(7).loadLocal(6).arrLoad().loadLocal(9).loadLocal(6).arrLoad().add();
                f.loadLocal(8).loadLocal(6).pushInt(1).subInt().arrLoad().add();
                f.loadLocal(8).loadLocal(6).pushInt(1).addInt().arrLoad().add();
                f.pushFloat(4.0).loadLocal(8).loadLocal(6).arrLoad().mul().sub();
                f.mul().add().arrStore().pop();
            });
        });
        f.loadLocal(2).storeLocal(12).loadLocal(3).storeLocal(2).loadLocal(12).storeLocal(3);
    });
    f.pushFloat(0.0).storeLocal(14);
    countedLoop(f, "sumRows", 5, 0, 1, [&] {
        f.loadLocal(2).loadLocal(5).arrLoad().storeLocal(11);
        countedLoop(f, "sumCols", 6, 0, 1,
                    [&] { f.loadLocal(14).loadLocal(11).loadLocal(6).arrLoad().add().storeLocal(14); });
    });
    f.loadLocal(14).ret();
}

}  // namespace VantaHollow::Bench
