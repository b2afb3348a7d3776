#pragma once
// Int-keyed dictionaries of many entries in shapes the tally programs do
// not take: keys a fixed stride apart asked for at random with most of them
// absent, and counters each bumped by another counter read at a second
// random key. As in vm_compare_fresh_programs.h, the function named after
// the program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// strideprobes(n): 40009 entries under the keys 7k (k below 40009), each
// holding k mod 100; then n probes, probe i asking for the key 12553 i mod
// 280063 (one in seven is present): a present key adds its value to the
// total, an absent one adds 1. Returns the total.
inline void addStrideProbes(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("strideprobes", 1, 6);
    f.pushInt(40009).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(7).mulInt().loadLocal(2).pushInt(100).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "probe", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(12553).mulInt().pushInt(280063).mod().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("absent");
        f.loadLocal(5).loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5).jump("next");
        f.label("absent");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("next");
    });
    f.loadLocal(5).ret();
}

// pairtally(n): 30011 counters under the keys 17k (k below 30011), all 1;
// then n steps, step i setting the counter of a = 17 (7919 i mod 30011) to
// (its value + the counter of b = 17 (104729 i mod 30011)) mod 1000003.
// Returns each counter times (k mod 3 + 1), summed.
inline void addPairTally(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 a, 5 total
    FunctionBuilder& f = b.function("pairtally", 1, 6);
    f.pushInt(30011).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(17).mulInt().pushInt(1);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(3).mod().pushInt(17).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2);
        f.loadLocal(1).loadLocal(2).pushInt(104729).mulInt().loadLocal(3).mod().pushInt(17).mulInt();
        callLibrary(f, "core", "dictGet", 2).addInt().pushInt(1000003).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(17).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
