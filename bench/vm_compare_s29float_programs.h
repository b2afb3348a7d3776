#pragma once
// Float programs of two shapes the JIT's Float code is measured on: the
// escape time of the cubic set z = z^3 + c (each round reads z's squares
// twice and keeps a new real part aside), and power iteration over a matrix
// held as an array of Float rows (a sum of products through a row handle
// and a vector, then the vector scaled). As in vm_compare_fresh_programs.h,
// each function named after its program takes the size as one Int and is
// entered through a main that calls it; the Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>
#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// cubicset(n): z = z^3 + c from 0 for every c of an n by n grid over
// [-1.5, 1.5) x [-1.5, 1.5), at most 100 rounds or until |z| passes 2; the
// rounds of all points.
inline void addCubicSet(ProgramBuilder& b) {
    // locals: 0 n, 1 y, 2 x, 3 cr, 4 ci, 5 zr, 6 zi, 7 k, 8 total, 9 zr2, 10 zi2, 11 size, 12 limit, 13 nzr
    FunctionBuilder& f = b.function("cubicset", 1, 14);
    f.loadLocal(0).toFloat().storeLocal(11).pushInt(0).storeLocal(8).pushInt(100).storeLocal(12);
    countedLoop(f, "y", 1, 0, 0, [&] {
        f.loadLocal(1).toFloat().pushFloat(3.0).mul().loadLocal(11).div().pushFloat(1.5).sub().storeLocal(4);
        countedLoop(f, "x", 2, 0, 0, [&] {
            f.loadLocal(2).toFloat().pushFloat(3.0).mul().loadLocal(11).div().pushFloat(1.5).sub().storeLocal(3);
            f.pushFloat(0.0).storeLocal(5).pushFloat(0.0).storeLocal(6);
            countedLoop(f, "k", 7, 0, 12, [&] {
                f.loadLocal(5).loadLocal(5).mul().storeLocal(9).loadLocal(6).loadLocal(6).mul().storeLocal(10);
                f.loadLocal(9).loadLocal(10).add().pushFloat(4.0).gt().jumpIfTrue("out");
                // nzr = zr * (zr2 - 3 zi2) + cr; zi = zi * (3 zr2 - zi2) + ci
                f.loadLocal(5).loadLocal(9).pushFloat(3.0).loadLocal(10).mul().sub().mul().loadLocal(3).add();
                f.storeLocal(13);
                f.loadLocal(6).pushFloat(3.0).loadLocal(9).mul().loadLocal(10).sub().mul().loadLocal(4).add();
                f.storeLocal(6).loadLocal(13).storeLocal(5);
            });
            f.label("out").loadLocal(8).loadLocal(7).addInt().storeLocal(8);
        });
    });
    f.loadLocal(8).ret();
}

// powerrows(n): the n by n matrix a[i][j] = 1 + ((3i + 5j) mod 7) / 8,
// an array of row arrays, and x all ones; 40 rounds of y = a x, the sum of
// y, and x = y / that sum. Returns the last sum (the matrix's largest
// eigenvalue, by then).
inline void addPowerRows(ProgramBuilder& b) {
    // locals: 0 n, 1 a, 2 x, 3 y, 4 i, 5 j, 6 row, 7 s, 8 total, 9 round, 10 rounds
    FunctionBuilder& f = b.function("powerrows", 1, 11);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    countedLoop(f, "rows", 4, 0, 0, [&] {
        callLibrary(f, "core", "newArray", 0).storeLocal(6);
        countedLoop(f, "cols", 5, 0, 0, [&] {
            f.loadLocal(6).pushInt(3).loadLocal(4).mulInt().pushInt(5).loadLocal(5).mulInt().addInt().pushInt(7).mod();
            f.toFloat().pushFloat(8.0).div().pushFloat(1.0).add();
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
        f.loadLocal(1).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushFloat(1.0);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(0.0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushFloat(0.0).storeLocal(8).pushInt(40).storeLocal(10);
    countedLoop(f, "round", 9, 0, 10, [&] {
        f.pushFloat(0.0).storeLocal(8);
        countedLoop(f, "product", 4, 0, 0, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(6).pushFloat(0.0).storeLocal(7);
            countedLoop(f, "dot", 5, 0, 0, [&] {
                f.loadLocal(7).loadLocal(6).loadLocal(5).arrLoad().loadLocal(2).loadLocal(5).arrLoad().mul().add();
                f.storeLocal(7);
            });
            f.loadLocal(3).loadLocal(4).loadLocal(7).arrStore().pop();
            f.loadLocal(8).loadLocal(7).add().storeLocal(8);
        });
        countedLoop(f, "scale", 4, 0, 0, [&] {
            f.loadLocal(2).loadLocal(4).loadLocal(3).loadLocal(4).arrLoad().loadLocal(8).div().arrStore().pop();
        });
    });
    f.loadLocal(8).ret();
}

}  // namespace VantaHollow::Bench
