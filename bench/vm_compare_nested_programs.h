#pragma once
// Programs whose loops read arrays one level down: a grid held as an array
// of row arrays, read and written as m[i][j], and a record of arrays handed
// down a recursion that reads its fields by index. Each function named
// after its program takes the size as one Int; vh_vm_compare enters it
// through a main that calls it. The Lua twins in bench/lua/compare/ do the
// same operations in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// Local `grid` made a size x size array of row arrays (the size in local
// sizeLocal), cell (i, j) as cell pushes it with i in local i and j in
// local j; each row is built in local row.
inline void rowsGrid(FunctionBuilder& f, const std::string& name, std::uint32_t grid, std::uint32_t row,
                     std::uint32_t i, std::uint32_t j, std::uint32_t sizeLocal, const std::function<void()>& cell) {
    callLibrary(f, "core", "newArray", 0).storeLocal(grid);
    countedLoop(f, name + "Rows", i, 0, sizeLocal, [&] {
        filledArray(f, name + "Cells", row, j, sizeLocal, cell);
        f.loadLocal(grid).loadLocal(row);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
}

// matrows(n): n rounds of the product c = a b of two 40 x 40 Int matrices
// held as arrays of rows, a[i][k] = (i + 2k) mod 7 and b[k][j] = (3k + j)
// mod 5 to start, each cell c[i][j] summed over k as a[i][k] * b[k][j] and
// written through its row; after each round, c[r][7r mod 40] (r the round
// mod 40) is added to the total and a[r][r mod 3] grows by 1. Returns the
// total.
inline void addMatRows(ProgramBuilder& b) {
    // matrows(n): locals 0 n, 1 size, 2 a, 3 b, 4 c, 5 i, 6 j, 7 k, 8 row,
    // 9 s, 10 total, 11 round, 12 r
    FunctionBuilder& f = b.function("matrows", 1, 13);
    f.pushInt(40).storeLocal(1);
    rowsGrid(f, "a", 2, 8, 5, 6, 1, [&] { f.loadLocal(5).loadLocal(6).pushInt(2).mulInt().addInt().pushInt(7).mod(); });
    rowsGrid(f, "b", 3, 8, 5, 6, 1, [&] { f.loadLocal(5).pushInt(3).mulInt().loadLocal(6).addInt().pushInt(5).mod(); });
    rowsGrid(f, "c", 4, 8, 5, 6, 1, [&] { f.pushInt(0); });
    f.pushInt(0).storeLocal(10);
    countedLoop(f, "round", 11, 0, 0, [&] {
        countedLoop(f, "i", 5, 0, 1, [&] {
            countedLoop(f, "j", 6, 0, 1, [&] {
                f.pushInt(0).storeLocal(9);
                countedLoop(f, "k", 7, 0, 1, [&] {
                    f.loadLocal(9).loadLocal(2).loadLocal(5).arrLoad().loadLocal(7).arrLoad();
                    f.loadLocal(3).loadLocal(7).arrLoad().loadLocal(6).arrLoad().mulInt().addInt().storeLocal(9);
                });
                f.loadLocal(4).loadLocal(5).arrLoad().loadLocal(6).loadLocal(9).arrStore().pop();
            });
        });
        f.loadLocal(11).pushInt(40).mod().storeLocal(12);
        f.loadLocal(10).loadLocal(4).loadLocal(12).arrLoad();
        f.loadLocal(12).pushInt(7).mulInt().pushInt(40).mod().arrLoad().addInt().storeLocal(10);
        f.loadLocal(2).loadLocal(12).arrLoad().loadLocal(12).pushInt(3).mod();
        f.loadLocal(2).loadLocal(12).arrLoad().loadLocal(12).pushInt(3).mod().arrLoad().pushInt(1).addInt();
        f.arrStore().pop();
    });
    f.loadLocal(10).ret();
}

// splitsums(n): a record {vals, weights, bias} of 1000 values (13i + 5) mod
// 100, weights i mod 7 + 1 and a bias; each of n rounds halves [0, 1000)
// down to single elements by part(d, lo, hi), which answers vals[i] *
// weights[i] + bias at an element and the sum of its halves above, handing
// the record down unchanged; then vals[r] (r the round mod 1000) grows by 1
// and the bias becomes the round mod 3. Returns the sum over rounds.
inline void addSplitSums(ProgramBuilder& b) {
    // part(d, lo, hi): locals 3 mid
    {
        FunctionBuilder& f = b.function("part", 3, 4);
        f.loadLocal(2).loadLocal(1).subInt().pushInt(1).eqInt().jumpIfFalse("split");
        f.loadLocal(0).getField("vals").loadLocal(1).arrLoad().loadLocal(0).getField("weights").loadLocal(1).arrLoad();
        f.mulInt().loadLocal(0).getField("bias").addInt().ret();
        f.label("split").loadLocal(1).loadLocal(2).addInt().pushInt(1).shr().storeLocal(3);
        f.loadLocal(0).loadLocal(1).loadLocal(3).call("part").loadLocal(0).loadLocal(3).loadLocal(2).call("part");
        f.addInt().ret();
    }
    // splitsums(n): locals 0 n, 1 vals, 2 weights, 3 i, 4 count, 5 d,
    // 6 total, 7 round, 8 r
    FunctionBuilder& f = b.function("splitsums", 1, 9);
    f.pushInt(1000).storeLocal(4);
    filledArray(f, "vals", 1, 3, 4,
                [&] { f.loadLocal(3).pushInt(13).mulInt().pushInt(5).addInt().pushInt(100).mod(); });
    filledArray(f, "weights", 2, 3, 4, [&] { f.loadLocal(3).pushInt(7).mod().pushInt(1).addInt(); });
    f.newStruct("Data").loadLocal(1).setField("vals").loadLocal(2).setField("weights").pushInt(0).setField("bias");
    f.storeLocal(5);
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "round", 7, 0, 0, [&] {
        f.loadLocal(6).loadLocal(5).pushInt(0).loadLocal(4).call("part").addInt().storeLocal(6);
        f.loadLocal(7).pushInt(1000).mod().storeLocal(8);
        f.loadLocal(1).loadLocal(8).loadLocal(1).loadLocal(8).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.loadLocal(5).loadLocal(7).pushInt(3).mod().setField("bias").pop();
    });
    f.loadLocal(6).ret();
}

}  // namespace VantaHollow::Bench
