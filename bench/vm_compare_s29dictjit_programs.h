#pragma once
// Int-key dictionary loops of two more shapes: a key asked for before it is
// stored (contains, then a read of the entry found or a store of a new one),
// and a window of keys sliding along, each step storing one key and reading
// and removing the one that leaves. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// firstseen(n): n steps; step i takes the key 7919 i mod 100003 and, where
// the dictionary holds it, adds its value to the total, else stores i mod
// 1000 under it (the keys repeat every 100003 steps). Returns the total.
inline void addFirstSeen(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total
    FunctionBuilder& f = b.function("firstseen", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(100003).mod().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("new");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4).jump("next");
        f.label("new").loadLocal(1).loadLocal(3).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("next");
    });
    f.loadLocal(4).ret();
}

// windowids(n): n steps; step i stores i under the key 3i and, from step 4096
// on, adds the value under 3 (i - 4096) to the total and removes that key, so
// that the dictionary holds the last 4096 keys. Returns the total times 8
// plus the count left.
inline void addWindowIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 old, 4 total
    FunctionBuilder& f = b.function("windowids", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(3).mulInt().loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(2).pushInt(4096).subInt().pushInt(3).mulInt().storeLocal(3);
        f.loadLocal(3).pushInt(0).ltInt().jumpIfTrue("young");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).pop();
        f.label("young");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench
