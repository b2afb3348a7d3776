#pragma once
// Programs whose time was mostly the entry into compiled code from an
// interpreted caller: a loop that also calls a function value, which
// compiled code once never did, calls a small compiled function at every
// turn, so each turn paid the machine's check of the arguments and its way
// into native code about as much as the callee's own work. entryease's main
// now compiles with its call through the value; entrywindows' main compiles
// at its one entry with windowSum, for the array of Ints its Call passes.
// Each takes its size as one Int through main; the Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// main(n): an event loop that eases a value from 1.5 to 4.0 at n points
// t = (i mod 1000) / 1000 by smoothstep (a Float function of three Floats)
// and sums the results, after asking a handler, called through a function
// value, for the sum's start.
inline void addEntryEase(ProgramBuilder& b) {
    // ease(a, b, t): a + (b - a) * (t * t * (3 - 2t))
    b.function("ease", 3, 3)
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(0)
        .sub()
        .loadLocal(2)
        .loadLocal(2)
        .mul()
        .pushFloat(3.0)
        .pushFloat(2.0)
        .loadLocal(2)
        .mul()
        .sub()
        .mul()
        .mul()
        .add()
        .ret();
    // half(x): x * 0.5
    b.function("half", 1, 1).loadLocal(0).pushFloat(0.5).mul().ret();
    // main: locals 0 n, 1 i, 2 acc, 3 t, 4 handler
    FunctionBuilder& f = b.function("main", 1, 5);
    f.makeFunction("half").storeLocal(4);
    f.loadLocal(4).pushFloat(1.0).callValue(1).storeLocal(2);
    countedLoop(f, "events", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(1000).mod().toFloat().pushFloat(0.001).mul().storeLocal(3);
        f.loadLocal(2).pushFloat(1.5).pushFloat(4.0).loadLocal(3).call("ease").add().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// main(n): n sums of a window of 8 Ints (a compiled function looping over an
// array of 64 and given where the window starts), the window moving one step
// each turn and wrapping at 56; the weights (7k mod 13) are set up with a
// scale a handler, called through a function value, gives. Returns the total.
inline void addEntryWindows(ProgramBuilder& b) {
    // windowSum(values, start): locals 2 k, 3 sum, 4 end
    {
        FunctionBuilder& f = b.function("windowSum", 2, 5);
        f.pushInt(0).storeLocal(3).loadLocal(1).storeLocal(2).loadLocal(1).pushInt(8).addInt().storeLocal(4);
        f.label("sum").loadLocal(2).loadLocal(4).ltInt().jumpIfFalse("summed");
        f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(3);
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("sum");
        f.label("summed").loadLocal(3).ret();
    }
    // scale(x): x * 3
    b.function("scale", 1, 1).loadLocal(0).pushInt(3).mulInt().ret();
    // main: locals 0 n, 1 i, 2 total, 3 values, 4 handler, 5 count, 6 factor
    FunctionBuilder& f = b.function("main", 1, 7);
    f.makeFunction("scale").storeLocal(4);
    f.loadLocal(4).pushInt(1).callValue(1).storeLocal(6);
    f.pushInt(64).storeLocal(5);
    filledArray(f, "weights", 3, 1, 5,
                [&] { f.loadLocal(1).pushInt(7).mulInt().pushInt(13).mod().loadLocal(6).mulInt(); });
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "turns", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).loadLocal(1).pushInt(56).mod().call("windowSum").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench
