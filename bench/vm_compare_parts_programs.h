#pragma once
// Programs that read the parts of an array where they stand: the cells of a
// matrix kept as an array of row arrays (`a[i][k]`), and the fields of
// records kept in an array (`items[i].kind`), each read straight through the
// row or record without keeping it in a local. Each function named after its
// program takes the size as one Int; vh_vm_compare enters it through a main
// that calls it. The Lua twins in bench/lua/compare/ do the same operations
// in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// matmuls(n): 40 x 40 Int matrices a (cell (i, k) (3i + k) mod 7) and b
// (cell (k, j) (k + 5j) mod 11) as arrays of rows; each of n rounds writes
// the product a.b into the rows of c, cell by cell as the sum over k of
// a[i][k] * b[k][j], adds every cell to the total, and then adds 1 to
// a[round mod 40][round mod 37]. Returns the total.
inline void addMatMuls(ProgramBuilder& b) {
    // matmuls(n): locals 0 n, 1 size, 2 a, 3 b, 4 c, 5 i, 6 j, 7 k, 8 s, 9 row, 10 total, 11 round, 12 crow,
    // 13 r, 14 col
    FunctionBuilder& f = b.function("matmuls", 1, 15);
    f.pushInt(40).storeLocal(1);
    const auto matrix = [&](std::uint32_t into, const std::function<void()>& cell) {
        callLibrary(f, "core", "newArray", 0).storeLocal(into);
        countedLoop(f, "rows" + std::to_string(into), 5, 0, 1, [&] {
            filledArray(f, "cells" + std::to_string(into), 9, 6, 1, cell);
            f.loadLocal(into).loadLocal(9);
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
    };
    matrix(2, [&] { f.loadLocal(5).pushInt(3).mulInt().loadLocal(6).addInt().pushInt(7).mod(); });
    matrix(3, [&] { f.loadLocal(5).loadLocal(6).pushInt(5).mulInt().addInt().pushInt(11).mod(); });
    matrix(4, [&] { f.pushInt(0); });
    f.pushInt(0).storeLocal(10);
    countedLoop(f, "round", 11, 0, 0, [&] {
        countedLoop(f, "i", 5, 0, 1, [&] {
            f.loadLocal(4).loadLocal(5).arrLoad().storeLocal(12);
            countedLoop(f, "j", 6, 0, 1, [&] {
                f.pushInt(0).storeLocal(8);
                countedLoop(f, "k", 7, 0, 1, [&] {
                    f.loadLocal(8).loadLocal(2).loadLocal(5).arrLoad().loadLocal(7).arrLoad();
                    f.loadLocal(3).loadLocal(7).arrLoad().loadLocal(6).arrLoad().mulInt().addInt().storeLocal(8);
                });
                f.loadLocal(12).loadLocal(6).loadLocal(8).arrStore().pop();
                f.loadLocal(10).loadLocal(8).addInt().storeLocal(10);
            });
        });
        f.loadLocal(11).pushInt(40).mod().storeLocal(13).loadLocal(11).pushInt(37).mod().storeLocal(14);
        f.loadLocal(2).loadLocal(13).arrLoad().loadLocal(14);
        f.loadLocal(2).loadLocal(13).arrLoad().loadLocal(14).arrLoad().pushInt(1).addInt().arrStore().pop();
    });
    f.loadLocal(10).ret();
}

// pickrecords(n): 2000 records Rec{kind: i mod 5, score: 37i mod 101, w: i
// mod 9 + 1} in an array; each of n rounds picks the records whose kind is
// round mod 5, adding up score * w over them and counting them, and then
// raises the score of record (round mod 2000) by 1. Returns the sum * 1000
// plus the count.
inline void addPickRecords(ProgramBuilder& b) {
    // pickrecords(n): locals 0 n, 1 items, 2 i, 3 total, 4 round, 5 count, 6 want, 7 item, 8 hits
    FunctionBuilder& f = b.function("pickrecords", 1, 9);
    f.pushInt(2000).storeLocal(5);
    filledArray(f, "make", 1, 2, 5, [&] {
        f.newStruct("Rec").loadLocal(2).pushInt(5).mod().setField("kind");
        f.loadLocal(2).pushInt(37).mulInt().pushInt(101).mod().setField("score");
        f.loadLocal(2).pushInt(9).mod().pushInt(1).addInt().setField("w");
    });
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(8);
    countedLoop(f, "round", 4, 0, 0, [&] {
        f.loadLocal(4).pushInt(5).mod().storeLocal(6);
        countedLoop(f, "pick", 2, 0, 5, [&] {
            f.loadLocal(1).loadLocal(2).arrLoad().getField("kind").loadLocal(6).eqInt().jumpIfFalse("skip");
            f.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().getField("score");
            f.loadLocal(1).loadLocal(2).arrLoad().getField("w").mulInt().addInt().storeLocal(3);
            f.loadLocal(8).pushInt(1).addInt().storeLocal(8);
            f.label("skip");
        });
        f.loadLocal(1).loadLocal(4).loadLocal(5).mod().arrLoad().storeLocal(7);
        f.loadLocal(7).loadLocal(7).getField("score").pushInt(1).addInt().setField("score").pop();
    });
    f.loadLocal(3).pushInt(1000).mulInt().loadLocal(8).addInt().ret();
}

}  // namespace VantaHollow::Bench
