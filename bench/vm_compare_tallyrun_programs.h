#pragma once
// Counters rewritten from their own value plus an amount computed between
// the read and the write (`h[w] = h[w] + (i mod 3) * 2` by text keys,
// `d[k] = d[k] + cost[k mod 7]` by Int keys), beside
// vm_compare_tally_programs.h's tallies. As in vm_compare_fresh_programs.h,
// the function named after the program takes the size as one Int and is
// entered through a main that calls it; the Lua twin in bench/lua/compare/
// does the same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// tallytext(n): 997 words "w<j>" (j below 997) in an array, each a counter
// at 0; then n steps, step i adding 2 (i mod 3) to the counter of word
// 31 i mod 997. Returns each word's counter times (j mod 5 + 1), summed.
inline void addTallyText(ProgramBuilder& b) {
    // locals: 0 n, 1 h, 2 i, 3 m, 4 w, 5 total, 6 words
    FunctionBuilder& f = b.function("tallytext", 1, 7);
    f.pushInt(997).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(6);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.pushString("w").loadLocal(2).toString().add().storeLocal(4);
        f.loadLocal(6).loadLocal(4);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(1).loadLocal(4).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(6).loadLocal(2).pushInt(31).mulInt().loadLocal(3).mod().arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(2).mulInt().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(6).loadLocal(2).arrLoad();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// tallycost(n): 30011 counters under the keys 2k (k below 30011), all 0, and
// the costs [3, 1, 4, 1, 5, 9, 2]; then n steps, step i adding cost[key mod
// 7] to the counter of key 2 (4099 i mod 30011). Returns each counter times
// (k mod 3 + 1), summed.
inline void addTallyCost(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total, 6 cost
    FunctionBuilder& f = b.function("tallycost", 1, 7);
    f.pushInt(30011).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(6);
    for (const std::int64_t cost : {3, 1, 4, 1, 5, 9, 2}) {
        f.loadLocal(6).pushInt(cost);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(2).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(4099).mulInt().loadLocal(3).mod().pushInt(2).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(6).loadLocal(4).pushInt(7).mod().arrLoad().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(2).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
