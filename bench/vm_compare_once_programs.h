#pragma once
// Programs whose main, entered once by the host, builds an array and then
// loops calling a helper that reads that array's elements: main is compiled
// at its one entry together with the helper (for the array its Call passes),
// where it would otherwise run its loop interpreted and enter the helper's
// native code from there at every turn. Each takes its size as one Int
// through main; the Lua twins in bench/lua/compare/ do the same operations in
// the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// main(n): n queries of a binary search (the first position whose key is not
// below the query) over 4096 sorted keys 0, 3, 6, ..., the query moving by
// 7919 each turn modulo 12289. Returns the sum of the positions.
inline void addOnceSearch(ProgramBuilder& b) {
    // lowerBound(keys, x): locals 2 lo, 3 hi, 4 mid
    {
        FunctionBuilder& f = b.function("lowerBound", 2, 5);
        f.pushInt(0).storeLocal(2).loadLocal(0);
        callLibrary(f, "core", "arrayCount", 1).storeLocal(3);
        f.label("search").loadLocal(2).loadLocal(3).ltInt().jumpIfFalse("found");
        f.loadLocal(2).loadLocal(3).addInt().pushInt(1).shr().storeLocal(4);
        f.loadLocal(0).loadLocal(4).arrLoad().loadLocal(1).ltInt().jumpIfFalse("left");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(2).jump("search");
        f.label("left").loadLocal(4).storeLocal(3).jump("search");
        f.label("found").loadLocal(2).ret();
    }
    // main: locals 0 n, 1 i, 2 total, 3 keys, 4 key count, 5 k
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushInt(4096).storeLocal(4);
    filledArray(f, "keys", 3, 5, 4, [&] { f.loadLocal(5).pushInt(3).mulInt(); });
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "queries", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).loadLocal(1).pushInt(7919).mulInt().pushInt(12289).mod();
        f.call("lowerBound").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// main(n): n dot products of a row of 32 Floats, taken in turn from the 16
// rows of a matrix kept row after row in one array ((32r + j) mod 7), with a
// vector (0.25 j), by a helper given the matrix, where the row starts and the
// vector. Returns their sum (every product a multiple of 0.25, so both sides
// sum exactly).
inline void addOnceDots(ProgramBuilder& b) {
    // dot(cells, from, v): locals 3 j, 4 sum, 5 count
    {
        FunctionBuilder& f = b.function("dot", 3, 6);
        f.pushFloat(0.0).storeLocal(4).loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).storeLocal(5);
        countedLoop(f, "terms", 3, 0, 5, [&] {
            f.loadLocal(4).loadLocal(0).loadLocal(1).loadLocal(3).addInt().arrLoad();
            f.loadLocal(2).loadLocal(3).arrLoad().mul().add().storeLocal(4);
        });
        f.loadLocal(4).ret();
    }
    // main: locals 0 n, 1 i, 2 total, 3 cells, 4 vector, 5 k, 6 width,
    // 7 cell count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(32).storeLocal(6).pushInt(512).storeLocal(7);
    filledArray(f, "vector", 4, 5, 6, [&] { f.loadLocal(5).toFloat().pushFloat(0.25).mul(); });
    filledArray(f, "cells", 3, 5, 7, [&] { f.loadLocal(5).pushInt(7).mod().toFloat(); });
    f.pushFloat(0.0).storeLocal(2);
    countedLoop(f, "products", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).loadLocal(1).pushInt(16).mod().pushInt(32).mulInt().loadLocal(4).call("dot");
        f.add().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench
