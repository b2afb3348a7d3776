#pragma once
// Deep plain recursions whose every call hands the same containers on: a
// record of arrays walked as a graph of choices, and two arrays read by a
// loop of calls at each level. Each function named after its program takes
// the size as one Int; vh_vm_compare enters it through a main that calls it.
// The Lua twins in bench/lua/compare/ do the same operations in the same
// order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// chainpaths(n): the heaviest path through n stones, from stone 0 on by
// hops of one or two stones (off the end past the last), stone i weighing
// (31i + 7) mod 19 - 6; the stones travel as one record of a weight array
// and their count, and each call asks again for both hops (no memo), so the
// calls number about the n-th Fibonacci number.
inline void addChainPaths(ProgramBuilder& b) {
    // best(stones, i): locals 2 one, 3 two
    {
        FunctionBuilder& f = b.function("best", 2, 4);
        f.loadLocal(1).loadLocal(0).getField("count").geInt().jumpIfFalse("open").pushInt(0).ret();
        f.label("open").loadLocal(0).loadLocal(1).pushInt(1).addInt().call("best").storeLocal(2);
        f.loadLocal(0).loadLocal(1).pushInt(2).addInt().call("best").storeLocal(3);
        f.loadLocal(2).loadLocal(3).ltInt().jumpIfFalse("first").loadLocal(3).storeLocal(2);
        f.label("first").loadLocal(0).getField("w").loadLocal(1).arrLoad().loadLocal(2).addInt().ret();
    }
    // chainpaths(n): locals 0 n, 1 w, 2 i, 3 stones
    FunctionBuilder& f = b.function("chainpaths", 1, 4);
    filledArray(f, "weights", 1, 2, 0,
                [&] { f.loadLocal(2).pushInt(31).mulInt().pushInt(7).addInt().pushInt(19).mod().pushInt(6).subInt(); });
    f.newStruct("Stones").loadLocal(1).setField("w").loadLocal(0).setField("count").storeLocal(3);
    f.loadLocal(3).pushInt(0).call("best").ret();
}

// stairclimbs(n): the ways to climb n stairs by steps whose sizes an array
// holds (1, 2 and 3), never landing on a stair a second array marks broken
// (every stair i with i mod 7 == 5); each call tries every step size in a
// loop and hands both arrays on.
inline void addStairClimbs(ProgramBuilder& b) {
    // climb(steps, broken, at, n): locals 4 k, 5 ways, 6 next, 7 kinds
    {
        FunctionBuilder& f = b.function("climb", 4, 8);
        f.loadLocal(2).loadLocal(3).eqInt().jumpIfFalse("open").pushInt(1).ret();
        f.label("open").pushInt(0).storeLocal(5).pushInt(3).storeLocal(7);
        countedLoop(f, "step", 4, 0, 7, [&] {
            f.loadLocal(2).loadLocal(0).loadLocal(4).arrLoad().addInt().storeLocal(6);
            f.loadLocal(6).loadLocal(3).gtInt().jumpIfTrue("skip");
            f.loadLocal(1).loadLocal(6).arrLoad().jumpIfTrue("skip");
            f.loadLocal(5).loadLocal(0).loadLocal(1).loadLocal(6).loadLocal(3).call("climb").addInt().storeLocal(5);
            f.label("skip");
        });
        f.loadLocal(5).ret();
    }
    // stairclimbs(n): locals 0 n, 1 steps, 2 broken, 3 i, 4 size, 5 three
    FunctionBuilder& f = b.function("stairclimbs", 1, 6);
    f.pushInt(3).storeLocal(5);
    filledArray(f, "sizes", 1, 3, 5, [&] { f.loadLocal(3).pushInt(1).addInt(); });
    f.loadLocal(0).pushInt(1).addInt().storeLocal(4);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    countedLoop(f, "stairs", 3, 0, 4, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7).mod().pushInt(5).eqInt();
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.loadLocal(1).loadLocal(2).pushInt(0).loadLocal(0).call("climb").ret();
}

}  // namespace VantaHollow::Bench
