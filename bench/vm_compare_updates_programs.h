#pragma once
// Programs whose inner steps update an element of an array in place: a
// tally of a pseudo-random stream into Int bins (`h[k] = h[k] + 1`, `w[k] =
// w[k] + x`), and two Float arrays turned against each other by steps of
// the form `y[i] = y[i] + a * x[i]`. Each function named after its program
// takes the size as one Int and is entered through a main that calls it;
// the Lua twins in bench/lua/compare/ do the same operations in the same
// order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// bintally(n): n values of the stream x -> (75x + 74) mod 65537 from 7, each
// counted into bin x mod 1024 of h and added into the same bin of w. Returns
// the sum over bins of h[k] * k + w[k].
inline void addBinTally(ProgramBuilder& b) {
    // locals: 0 n, 1 h, 2 w, 3 x, 4 k, 5 s, 6 i, 7 total, 8 bins
    FunctionBuilder& f = b.function("bintally", 1, 9);
    f.pushInt(1024).storeLocal(8);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    countedLoop(f, "fill", 6, 0, 8, [&] {
        f.loadLocal(1).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(7).storeLocal(3);
    countedLoop(f, "steps", 5, 0, 0, [&] {
        f.loadLocal(3).pushInt(75).mulInt().pushInt(74).addInt().pushInt(65537).mod().storeLocal(3);
        f.loadLocal(3).pushInt(1024).mod().storeLocal(4);
        f.loadLocal(1).loadLocal(4).loadLocal(1).loadLocal(4).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.loadLocal(2).loadLocal(4).loadLocal(2).loadLocal(4).arrLoad().loadLocal(3).add().arrStore().pop();
    });
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "sum", 6, 0, 8, [&] {
        f.loadLocal(7).loadLocal(1).loadLocal(6).arrLoad().loadLocal(6).mulInt().addInt();
        f.loadLocal(2).loadLocal(6).arrLoad().addInt().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// turnrows(n): x[i] = 1 / (i + 1) and y[i] = 0 over 256 entries, then n
// rounds of y[i] = y[i] + a * x[i] for every i and x[i] = x[i] - a * y[i]
// for every i, a = 0.01 (a slow turn of each pair, which keeps them
// bounded). Returns the sum of every x[i] + y[i].
inline void addTurnRows(ProgramBuilder& b) {
    // locals: 0 n, 1 xs, 2 ys, 3 i, 4 round, 5 a, 6 size, 7 sum
    FunctionBuilder& f = b.function("turnrows", 1, 8);
    f.pushInt(256).storeLocal(6).pushFloat(0.01).storeLocal(5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    countedLoop(f, "fill", 3, 0, 6, [&] {
        f.loadLocal(1).pushFloat(1.0).loadLocal(3).pushInt(1).addInt().toFloat().div();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushFloat(0.0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "forward", 3, 0, 6, [&] {
            f.loadLocal(2).loadLocal(3).loadLocal(2).loadLocal(3).arrLoad();
            f.loadLocal(5).loadLocal(1).loadLocal(3).arrLoad().mul().add().arrStore().pop();
        });
        countedLoop(f, "back", 3, 0, 6, [&] {
            f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3).arrLoad();
            f.loadLocal(5).loadLocal(2).loadLocal(3).arrLoad().mul().sub().arrStore().pop();
        });
    });
    f.pushFloat(0.0).storeLocal(7);
    countedLoop(f, "sum", 3, 0, 6, [&] {
        f.loadLocal(7).loadLocal(1).loadLocal(3).arrLoad().add();
        f.loadLocal(2).loadLocal(3).arrLoad().add().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

}  // namespace VantaHollow::Bench
