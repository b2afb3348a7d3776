#pragma once
// Interpreted loops that call short compiled functions millions of times:
// the caller runs its loop under a handler (which compiled code does not
// install), so it stays interpreted and every call enters native code from
// the interpreter; each callee makes a library call. Those whose calls the
// run loop answers in place (math.abs of an Int, math.max) are short enough
// for the interpreter to run them itself; halve's math.absf keeps it
// native. One program passes an Int and a Float, the other an array of
// Ints and a record. Each function named after its program takes the size as
// one Int; vh_vm_compare enters it through a main that calls it. The Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// entrynumbers(n): n steps; step i sets acc to step(i, acc) =
// |7 acc - i| mod 1009 and x to halve(x) = |x| / 2 + 1 (which settles on
// 2.0). Returns 10 acc, plus 1 where x ends above 1.9, plus the digits of n.
inline void addEntryNumbers(ProgramBuilder& b) {
    FunctionBuilder& step = b.function("step", 2, 2);
    step.loadLocal(1).pushInt(7).mulInt().loadLocal(0).subInt();
    callLibrary(step, "math", "abs", 1).pushInt(1009).mod().ret();
    FunctionBuilder& halve = b.function("halve", 1, 1);
    callLibrary(halve.loadLocal(0), "math", "absf", 1).pushFloat(0.5).mul().pushFloat(1.0).add().ret();
    // locals: 0 n, 1 acc, 2 x, 3 i
    FunctionBuilder& f = b.function("entrynumbers", 1, 4);
    f.pushInt(0).storeLocal(1).pushFloat(0.0).storeLocal(2);
    f.pushHandler("failed");
    countedLoop(f, "step", 3, 0, 0, [&] {
        f.loadLocal(3).loadLocal(1).call("step").storeLocal(1);
        f.loadLocal(2).call("halve").storeLocal(2);
    });
    f.popHandler();
    f.loadLocal(1).pushInt(10).mulInt().storeLocal(1);
    f.loadLocal(2).pushFloat(1.9).gt().jumpIfFalse("digits");
    f.loadLocal(1).pushInt(1).addInt().storeLocal(1);
    f.label("digits").loadLocal(1).loadLocal(0);
    callLibrary(f, "str", "fromInt", 1);
    callLibrary(f, "str", "len", 1).addInt().ret();
    f.label("failed").pop().pushInt(-1).ret();
}

// entryrows(n): an array of eight costs (5k + 1) and a record of settings
// (step 7, modulus 1009); step i adds pick(costs, i) = max(costs[i mod 8],
// 9) and weigh(cfg, i) = |i * step| mod modulus to the total, kept below
// 1000003.
// Returns the total plus the digits of n.
inline void addEntryRows(ProgramBuilder& b) {
    FunctionBuilder& pick = b.function("pick", 2, 2);
    pick.loadLocal(0).loadLocal(1).pushInt(8).mod().arrLoad().pushInt(9);
    callLibrary(pick, "math", "max", 2).ret();
    FunctionBuilder& weigh = b.function("weigh", 2, 2);
    weigh.loadLocal(1).loadLocal(0).getField("step").mulInt();
    callLibrary(weigh, "math", "abs", 1).loadLocal(0).getField("modulus").mod().ret();
    // locals: 0 n, 1 costs, 2 cfg, 3 i, 4 total, 5 eight
    FunctionBuilder& f = b.function("entryrows", 1, 6);
    f.pushInt(8).storeLocal(5);
    filledArray(f, "costs", 1, 3, 5, [&] { f.loadLocal(3).pushInt(5).mulInt().pushInt(1).addInt(); });
    f.newStruct("Settings").pushInt(7).setField("step").pushInt(1009).setField("modulus").storeLocal(2);
    f.pushInt(0).storeLocal(4);
    f.pushHandler("failed");
    countedLoop(f, "step", 3, 0, 0, [&] {
        f.loadLocal(4).loadLocal(1).loadLocal(3).call("pick").addInt();
        f.loadLocal(2).loadLocal(3).call("weigh").addInt().pushInt(1000003).mod().storeLocal(4);
    });
    f.popHandler().loadLocal(4).loadLocal(0);
    callLibrary(f, "str", "fromInt", 1);
    callLibrary(f, "str", "len", 1).addInt().ret();
    f.label("failed").pop().pushInt(-1).ret();
}

}  // namespace VantaHollow::Bench
