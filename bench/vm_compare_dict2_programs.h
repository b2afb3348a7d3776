#pragma once
// Dictionary shapes beside the ones of vm_compare_key_programs.h: counts
// bumped in place under scattered Int keys, and text keys built only to be
// asked for, half of them absent. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// tallyscatter(n): 50021 counters under the keys 3k (k below 50021), all 0;
// then n steps, step i adding i mod 5 to the counter of 3 * (7919 i mod
// 50021), read and written back under the one key. Returns each counter
// times (k mod 7 + 1), summed.
inline void addTallyScatter(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("tallyscatter", 1, 6);
    f.pushInt(50021).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(3).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(3).mod().pushInt(3).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(3).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// itemprobes(n): 20000 entries "item:<2j>" holding j; then n probes, probe i
// building "item:<31 i mod 40000>" and, where the dictionary holds it (the
// even numbers), adding its value. Returns the values found, summed.
inline void addItemProbes(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("itemprobes", 1, 6);
    f.pushInt(20000).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).pushString("item:").loadLocal(2).pushInt(2).mulInt().toString().add().loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "probe", 2, 0, 0, [&] {
        f.pushString("item:").loadLocal(2).pushInt(31).mulInt().pushInt(40000).mod().toString().add().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("absent");
        f.loadLocal(5).loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5);
        f.label("absent");
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
