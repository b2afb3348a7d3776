#pragma once
// Dictionaries of Int keys that come and go: a batch of ids filled and then
// drained to nothing, round after round, and a cache of ids that evicts the
// oldest once it holds too many. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// batchdrain(n): n steps in rounds of 6000; in round r, step k (k below
// 3000) stores (k + r) mod 1000 under the id (17 r + 7919 k) mod 100003,
// and steps 3000 to 5999 remove those ids again, the newest first, adding
// the values removed to the total, so that every round ends with the
// dictionary empty. Returns the total times 8 plus the count left.
inline void addBatchDrain(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total, 5 r, 6 k
    FunctionBuilder& f = b.function("batchdrain", 1, 7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(6000).mod().storeLocal(6);
        f.loadLocal(6).pushInt(3000).ltInt().jumpIfFalse("drain");
        f.loadLocal(1).loadLocal(5).pushInt(17).mulInt().loadLocal(6).pushInt(7919).mulInt().addInt();
        f.pushInt(100003).mod().loadLocal(6).loadLocal(5).addInt().pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("next");
        f.label("drain").loadLocal(4).loadLocal(1).loadLocal(5).pushInt(17).mulInt();
        f.pushInt(5999).loadLocal(6).subInt().pushInt(7919).mulInt().addInt().pushInt(100003).mod();
        callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4);
        f.loadLocal(6).pushInt(5999).neqInt().jumpIfTrue("next");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// evictids(n): n steps; step i draws s as handleset does (s = (s *
// 1103515245 + 12345) mod 2^31, from s = 1) and looks up the id 4 (s mod
// 30011) in a cache: a hit adds its value to the total; a miss, the m-th,
// stores i mod 1000 under the id and notes the id under m in a second
// dictionary and, from the 4096th miss on, evicts the id noted under
// m - 4096 (both entries removed, the value evicted added to the total).
// Returns the total times 8 plus the count left in the cache.
inline void addEvictIds(ProgramBuilder& b) {
    // locals: 0 n, 1 cache, 2 i, 3 key, 4 total, 5 s, 6 order, 7 m, 8 old
    FunctionBuilder& f = b.function("evictids", 1, 9);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newDict", 0).storeLocal(6);
    f.pushInt(0).storeLocal(4).pushInt(1).storeLocal(5).pushInt(0).storeLocal(7);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(5).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(5);
        f.loadLocal(5).pushInt(30011).mod().pushInt(4).mulInt().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("miss");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4).jump("next");
        f.label("miss").loadLocal(1).loadLocal(3).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(6).loadLocal(7).loadLocal(3);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(7).pushInt(4096).subInt().storeLocal(8);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7);
        f.loadLocal(8).pushInt(0).ltInt().jumpIfTrue("next");
        f.loadLocal(4).loadLocal(1).loadLocal(6).loadLocal(8);
        callLibrary(f, "core", "dictRemove", 2);
        callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4);
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench
