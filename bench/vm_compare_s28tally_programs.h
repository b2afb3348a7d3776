#pragma once
// Counters under scattered Int keys of other shapes than tallyscatter's
// (vm_compare_dict2_programs.h): keys inserted out of their order, so that
// neighbouring keys hold nodes far apart, and keys a million apart and
// below zero, with a step that may lower a counter. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twin in bench/lua/compare/ does the same operations in the same order and
// prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// tallyshuffle(n): 60013 counters under the keys 11k + 5 (k below 60013),
// all 0, inserted in the order k = 7919 j mod 60013 (j from 0); then n
// steps, step i adding i mod 5 to the counter of 11 (104729 i mod 60013) +
// 5. Returns each counter times (k mod 7 + 1), summed.
inline void addTallyShuffle(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("tallyshuffle", 1, 6);
    f.pushInt(60013).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(7919).mulInt().loadLocal(3).mod().pushInt(11).mulInt().pushInt(5).addInt();
        f.pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(104729).mulInt().loadLocal(3).mod().pushInt(11).mulInt().pushInt(5).addInt();
        f.storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(11).mulInt().pushInt(5).addInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// tallyspread(n): 40009 counters under the keys 1000003 k - 20000000 (k
// below 40009), all 0; then n steps, step i adding (i mod 9) - 3 to the
// counter of 1000003 (12553 i mod 40009) - 20000000. Returns each counter
// times (k mod 5 + 1), summed.
inline void addTallySpread(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("tallyspread", 1, 6);
    f.pushInt(40009).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(1000003).mulInt().pushInt(20000000).subInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(12553).mulInt().loadLocal(3).mod().pushInt(1000003).mulInt().pushInt(20000000).subInt();
        f.storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(9).mod().pushInt(3).subInt().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(1000003).mulInt().pushInt(20000000).subInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
