#pragma once
// Text keys made in the loop from a constant front and an Int: a set of
// user names asked about, and counters bumped under sensor names. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twin in bench/lua/compare/ does the same operations in the same order and
// prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// usernames(n): a set of the 20000 names "user:<7919 j mod 50021>"; then n
// asks, ask i of "user:<31 i mod 60000>". Returns the names found.
inline void addUserNames(ProgramBuilder& b) {
    // locals: 0 n, 1 s, 2 i, 3 m, 4 found
    FunctionBuilder& f = b.function("usernames", 1, 5);
    f.pushInt(20000).storeLocal(3);
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).pushString("user:").loadLocal(2).pushInt(7919).mulInt().pushInt(50021).mod().toString().add();
        callLibrary(f, "core", "setInsert", 2).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "ask", 2, 0, 0, [&] {
        f.loadLocal(1).pushString("user:").loadLocal(2).pushInt(31).mulInt().pushInt(60000).mod().toString().add();
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("absent");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4);
        f.label("absent");
    });
    f.loadLocal(4).ret();
}

// sensortally(n): n steps; step i names "sensor-<7 i mod 997>" and adds
// i mod 5 to its counter where it has one, else starts it at 1. Returns
// each counter times (k mod 3 + 1), summed over the names k < 997.
inline void addSensorTally(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total
    FunctionBuilder& f = b.function("sensortally", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.pushString("sensor-").loadLocal(2).pushInt(7).mulInt().pushInt(997).mod().toString().add().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("first");
        f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(5).mod().addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("next");
        f.label("first").loadLocal(1).loadLocal(3).pushInt(1);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("next");
    });
    f.pushInt(0).storeLocal(4);
    f.pushInt(997).storeLocal(0);
    countedLoop(f, "sum", 2, 0, 0, [&] {
        f.loadLocal(4).loadLocal(1).pushString("sensor-").loadLocal(2).toString().add();
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt();
        f.storeLocal(4);
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
