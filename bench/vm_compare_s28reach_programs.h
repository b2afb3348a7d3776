#pragma once
// A counter read from a dictionary and taken by typed Int arithmetic after
// an element read, and records linked into fields that held nil then walked
// through their own locals. As in vm_compare_fresh_programs.h, the function
// named after the program takes the size as one Int and is entered through a
// main that calls it; the Lua twin in bench/lua/compare/ does the same
// operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// weightedtally(n): 20011 counters under the keys 3k (k below 20011), all 0,
// and the weights [2, 7, 1, 8, 2, 8, 1, 8, 2]; then n steps, step i adding
// 3 weight[i mod 9] to the counter of key 3 (7919 i mod 20011). Returns each
// counter times (k mod 4 + 1), summed.
inline void addWeightedTally(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total, 6 weights
    FunctionBuilder& f = b.function("weightedtally", 1, 7);
    f.pushInt(20011).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(6);
    for (const std::int64_t weight : {2, 7, 1, 8, 2, 8, 1, 8, 2}) {
        f.loadLocal(6).pushInt(weight);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(3).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(3).mod().pushInt(3).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(6).loadLocal(2).pushInt(9).mod().arrLoad();
        f.pushInt(3).mulInt().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(3).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(4).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// sortedlinks(n): the keys 7919i mod 10007 (i below n) inserted in order into
// a list of records (key, next) kept sorted by key, each insertion walking
// from the head to the last record of a smaller key; a new record's next
// holds nil until it is linked. Returns the keys times (position mod 7 + 1),
// summed from the head.
inline void addSortedLinks(ProgramBuilder& b) {
    // locals: 0 n, 1 head, 2 i, 3 k, 4 node, 5 p, 6 q, 7 total, 8 position
    FunctionBuilder& f = b.function("sortedlinks", 1, 9);
    f.pushNil().storeLocal(1);
    countedLoop(f, "insert", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(10007).mod().storeLocal(3);
        f.newStruct("Link").loadLocal(3).setField("key").pushNil().setField("next").storeLocal(4);
        f.loadLocal(1).jumpIfNil("front").pop();
        f.loadLocal(3).loadLocal(1).getField("key").ltInt().jumpIfTrue("front");
        f.loadLocal(1).storeLocal(5);
        f.label("walk").loadLocal(5).getField("next").storeLocal(6);
        f.loadLocal(6).jumpIfNil("link").pop();
        f.loadLocal(3).loadLocal(6).getField("key").ltInt().jumpIfTrue("link");
        f.loadLocal(6).storeLocal(5).jump("walk");
        f.label("link").loadLocal(4).loadLocal(6).setField("next").pop();
        f.loadLocal(5).loadLocal(4).setField("next").pop().jump("placed");
        f.label("front").loadLocal(4).loadLocal(1).setField("next").pop();
        f.loadLocal(4).storeLocal(1);
        f.label("placed");
    });
    f.pushInt(0).storeLocal(7).pushInt(0).storeLocal(8).loadLocal(1).storeLocal(5);
    f.label("sum").loadLocal(5).jumpIfNil("done").pop();
    f.loadLocal(7).loadLocal(5).getField("key").loadLocal(8).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt();
    f.storeLocal(7).loadLocal(8).pushInt(1).addInt().storeLocal(8);
    f.loadLocal(5).getField("next").storeLocal(5).jump("sum");
    f.label("done").loadLocal(7).ret();
}

}  // namespace VantaHollow::Bench
