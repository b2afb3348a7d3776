#pragma once
// Programs that build a large dictionary or array, read it back and drop it,
// round after round, as a frame's scratch tables are: each round's storage
// is as large as the last one's. Each takes its size as one Int through
// main; the Lua twins in bench/lua/compare/ do the same operations in the
// same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// main(n): 6 rounds, each filling a fresh dictionary with the keys
// (i * 7919 + r) mod 1000003 (distinct while n stays below that prime, and
// scattered over it) for i = 0 .. n-1, each holding i, then summing the
// values looked up under the same keys. Returns the sum over the rounds.
inline void addRebuiltIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 total, 4 r, 5 rounds
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushInt(0).storeLocal(3).pushInt(6).storeLocal(5);
    countedLoop(f, "round", 4, 0, 5, [&] {
        callLibrary(f, "core", "newDict", 0).storeLocal(1);
        countedLoop(f, "fill", 2, 0, 0, [&] {
            f.loadLocal(1).loadLocal(2).pushInt(7919).mulInt().loadLocal(4).addInt().pushInt(1000003).mod();
            f.loadLocal(2);
            callLibrary(f, "core", "dictSet", 3).pop();
        });
        countedLoop(f, "read", 2, 0, 0, [&] {
            f.loadLocal(3).loadLocal(1);
            f.loadLocal(2).pushInt(7919).mulInt().loadLocal(4).addInt().pushInt(1000003).mod();
            callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(3);
        });
    });
    f.loadLocal(3).ret();
}

// main(n): 8 rounds, each pushing the Floats i * 0.5 + r for i = 0 .. n-1
// onto a fresh array, then summing its elements (every one a multiple of
// 0.5 and the sums below 2^53, so both sides sum exactly). Returns the sum
// over the rounds.
inline void addRebuiltRows(ProgramBuilder& b) {
    // locals: 0 n, 1 a, 2 i, 3 total, 4 r, 5 rounds
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushFloat(0.0).storeLocal(3).pushInt(8).storeLocal(5);
    countedLoop(f, "round", 4, 0, 5, [&] {
        filledArray(f, "fill", 1, 2, 0,
                    [&] { f.loadLocal(2).toFloat().pushFloat(0.5).mul().loadLocal(4).toFloat().add(); });
        countedLoop(f, "read", 2, 0, 0,
                    [&] { f.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().add().storeLocal(3); });
    });
    f.loadLocal(3).ret();
}

}  // namespace VantaHollow::Bench
