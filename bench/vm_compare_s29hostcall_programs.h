#pragma once
// Loops whose steps are library calls the run loop makes through the host
// call: a dictionary whose keys come and go (a key found is read by its
// removal, a key missing is stored), and a stack of Ints pushed, popped in
// pairs, compared and counted. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// toggleids(n): n steps; step i takes the key 40503 i mod 65521 and, where
// the dictionary holds it, removes it and adds the value removed to the
// total, else stores i mod 1000 under it. Returns the total times 8 plus the
// count left.
inline void addToggleIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total
    FunctionBuilder& f = b.function("toggleids", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(40503).mulInt().pushInt(65521).mod().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("new");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4).jump("next");
        f.label("new").loadLocal(1).loadLocal(3).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// stackpops(n): n steps; step i pushes i mod 13 and, every second step,
// pops two values (the stack stays short) and adds the larger and the count
// left to the total. Returns the total times 8 plus the count left.
inline void addStackPops(ProgramBuilder& b) {
    // locals: 0 n, 1 a, 2 i, 3 total
    FunctionBuilder& f = b.function("stackpops", 1, 4);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(13).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushInt(2).mod().pushInt(1).neqInt().jumpIfTrue("next");
        f.loadLocal(3).loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1).loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1);
        callLibrary(f, "math", "max", 2).addInt().loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).addInt().storeLocal(3);
        f.label("next");
    });
    f.loadLocal(3).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "arrayCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench
