#pragma once
// Int-keyed dictionaries whose keys were stored in order of a fixed stride
// and are then read and updated in scattered order: counts per minute under
// timestamps a minute apart, and records under ids handed out in tens, asked
// for by ids of which most are absent. As in vm_compare_fresh_programs.h,
// the function named after the program takes the size as one Int and is
// entered through a main that calls it; the Lua twin in bench/lua/compare/
// does the same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// minutebuckets(n): 40009 counters, all 0, under the minutes' timestamps
// 60k (k below 40009); then n events, event i at the second t = 7919 i mod
// (60 * 40009), adding i mod 3 + 1 to the counter of its minute, t - t mod
// 60, read and written back under the one key. Returns each counter times
// (k mod 5 + 1), summed.
inline void addMinuteBuckets(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total, 6 seconds
    FunctionBuilder& f = b.function("minutebuckets", 1, 7);
    f.pushInt(40009).storeLocal(3);
    f.loadLocal(3).pushInt(60).mulInt().storeLocal(6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(60).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "event", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(6).mod().storeLocal(4);
        f.loadLocal(4).loadLocal(4).pushInt(60).mod().subInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(60).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// tenthids(n): 60013 records under the ids 10k (k below 60013), record k
// holding k mod 1000; then n lookups, lookup i of the id 7919 i mod 600130,
// of which one in ten is held, adding the record's value where it is and 1
// where it is not. Returns the total.
inline void addTenthIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total, 6 found
    FunctionBuilder& f = b.function("tenthids", 1, 7);
    f.pushInt(60013).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(10).mulInt().loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "look", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(600130).mod().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).jumpIfNil("absent").storeLocal(6);
        f.loadLocal(5).loadLocal(6).addInt().storeLocal(5).jump("next");
        f.label("absent").loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("next");
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
