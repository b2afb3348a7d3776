#pragma once
// A program where a callee makes the Bool array its caller then hands to two
// more callees: the caller keeps what calls return as Values, so every array
// it passes on arrives unpacked. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// madeflags(m): ten rounds, each making an array of m trues in a callee,
// striking the multiples of 2..7 (from flag 0) in another and counting the
// flags left set in a third. Returns the flags counted in all rounds.
inline void addMadeFlags(ProgramBuilder& b) {
    {
        FunctionBuilder& f = b.function("makeFlags", 1, 2);
        callLibrary(f, "core", "newArray", 0).storeLocal(1);
        f.loadLocal(1).loadLocal(0).pushBool(true);
        callLibrary(f, "core", "arrayFill", 3).pop();
        f.loadLocal(1).ret();
    }
    {
        // strikeFlags(flags, from, step, limit)
        FunctionBuilder& f = b.function("strikeFlags", 4, 4);
        f.label("next").loadLocal(1).loadLocal(3).ltInt().jumpIfFalse("done");
        f.loadLocal(0).loadLocal(1).pushBool(false).arrStore().pop();
        f.loadLocal(1).loadLocal(2).addInt().storeLocal(1).jump("next");
        f.label("done").pushNil().ret();
    }
    {
        // countSet(flags, n): locals 2 count, 3 i
        FunctionBuilder& f = b.function("countSet", 2, 4);
        f.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
        f.label("loop").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(0).loadLocal(3).arrLoad().jumpIfFalse("next").loadLocal(2).pushInt(1).addInt().storeLocal(2);
        f.label("next").loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("loop");
        f.label("done").loadLocal(2).ret();
    }
    // locals 0 m, 1 flags, 2 round, 3 step, 4 total, 5 rounds, 6 step limit
    FunctionBuilder& f = b.function("madeflags", 1, 7);
    f.pushInt(10).storeLocal(5).pushInt(8).storeLocal(6).pushInt(0).storeLocal(4);
    countedLoop(f, "round", 2, 0, 5, [&] {
        f.loadLocal(0).call("makeFlags").storeLocal(1);
        countedLoop(f, "step", 3, 2, 6,
                    [&] { f.loadLocal(1).pushInt(0).loadLocal(3).loadLocal(0).call("strikeFlags").pop(); });
        f.loadLocal(4).loadLocal(1).loadLocal(0).call("countSet").addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
