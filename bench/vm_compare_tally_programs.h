#pragma once
// Counters under scattered Int keys rewritten from their own value with
// other work between the read and the write (`d[k] = d[k] + i * 3`,
// `d[k] = (d[k] + 1) % 1000`), beside vm_compare_dict2_programs.h's
// tallyscatter. As in vm_compare_fresh_programs.h, the function named after
// the program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// tallyscale(n): 4001 counters under the keys 5k (k below 4001), all 0; then
// n steps, step i adding 3 i to the counter of 5 * (613 i mod 4001). Returns
// each counter times (k mod 3 + 1), summed.
inline void addTallyScale(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("tallyscale", 1, 6);
    f.pushInt(4001).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(5).mulInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(613).mulInt().loadLocal(3).mod().pushInt(5).mulInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mulInt().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(5).mulInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// tallywrap(n): 30011 counters under the keys 7k + 1 (k below 30011), all 0;
// then n steps, step i setting the counter of 7 * (4099 i mod 30011) + 1 to
// its value plus one, mod 1000. Returns each counter times (k mod 5 + 1),
// summed.
inline void addTallyWrap(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 key, 5 total
    FunctionBuilder& f = b.function("tallywrap", 1, 6);
    f.pushInt(30011).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 2, 0, 3, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(7).mulInt().pushInt(1).addInt().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "bump", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(4099).mulInt().loadLocal(3).mod().pushInt(7).mulInt().pushInt(1).addInt().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).pushInt(1).addInt().pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 2, 0, 3, [&] {
        f.loadLocal(5).loadLocal(1).loadLocal(2).pushInt(7).mulInt().pushInt(1).addInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
