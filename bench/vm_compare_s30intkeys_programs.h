#pragma once
// Entries updated from their own value by more than a sum: the sum's
// remainder of a product (an Int-keyed table small enough for the caches),
// and a text-keyed entry set to the remainder of its sum with another
// entry. As in vm_compare_fresh_programs.h, the function named after the
// program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// rollkeys(n): 4099 entries under the keys 13k (k below 4099), all 0; then n
// steps, step i setting the entry of a = 13 (7 i mod 4099) to (its value
// times 31 plus i) mod 1000003. Returns each entry times (k mod 5 + 1),
// summed.
inline void addRollKeys(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 a, 5 total
    FunctionBuilder& f = b.function("rollkeys", 1, 6);
    f.pushInt(4099).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(13).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7).mulInt().loadLocal(3).mod().pushInt(13).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4).loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).pushInt(31).mulInt().loadLocal(2).addInt().pushInt(1000003).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(13).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// flowlinks(n): 512 entries under the texts "node0" to "node511", all 1;
// then n steps, step i setting the entry of name a = "node(37 i mod 512)" to
// (its value + the entry of "node(101 i mod 512)") mod 10007. Returns each
// entry times (k mod 3 + 1), summed.
inline void addFlowLinks(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 a, 5 names, 6 total
    FunctionBuilder& f = b.function("flowlinks", 1, 7);
    f.pushInt(512).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(5);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(5).pushString("node").loadLocal(2).toString().add();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(1).loadLocal(5).loadLocal(2).arrLoad().pushInt(1);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(5).loadLocal(2).pushInt(37).mulInt().loadLocal(3).mod().arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(4).loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2);
        f.loadLocal(1).loadLocal(5).loadLocal(2).pushInt(101).mulInt().loadLocal(3).mod().arrLoad();
        callLibrary(f, "core", "dictGet", 2).addInt().pushInt(10007).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(6).loadLocal(1).loadLocal(5).loadLocal(2).arrLoad();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(6);
    });
    f.loadLocal(6).ret();
}

}  // namespace VantaHollow::Bench
