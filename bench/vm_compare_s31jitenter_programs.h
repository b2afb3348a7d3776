#pragma once
// An interpreted loop (it runs under a handler, which compiled code does not
// install) calling short functions whose only calls are library ones the run
// loop answers on its operand stack: with the JIT on, each call either enters
// their native code or runs them as the interpreter would. The function named
// after the program takes the size as one Int; vh_vm_compare enters it
// through a main that calls it. The Lua twin in bench/lua/compare/ does the
// same operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// bandleaves(n): xs = [0 .. 5]; step i adds band(i mod 100 - 50, 0, 30) =
// min(max(x, lo), hi) and depth(xs, i) = count(xs) + |i mod 7 - 3| to the
// total, kept below 1000003. Returns the total.
inline void addBandLeaves(ProgramBuilder& b) {
    FunctionBuilder& band = b.function("band", 3, 3);
    callLibrary(band.loadLocal(0).loadLocal(1), "math", "max", 2).loadLocal(2);
    callLibrary(band, "math", "min", 2).ret();
    FunctionBuilder& depth = b.function("depth", 2, 2);
    callLibrary(depth.loadLocal(0), "core", "arrayCount", 1).loadLocal(1).pushInt(7).mod().pushInt(3).subInt();
    callLibrary(depth, "math", "abs", 1).addInt().ret();
    // locals: 0 n, 1 xs, 2 i, 3 total, 4 six
    FunctionBuilder& f = b.function("bandleaves", 1, 5);
    f.pushInt(6).storeLocal(4);
    filledArray(f, "xs", 1, 2, 4, [&] { f.loadLocal(2); });
    f.pushInt(0).storeLocal(3);
    f.pushHandler("failed");
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(3).loadLocal(2).pushInt(100).mod().pushInt(50).subInt().pushInt(0).pushInt(30).call("band");
        f.addInt().loadLocal(1).loadLocal(2).call("depth").addInt().pushInt(1000003).mod().storeLocal(3);
    });
    f.popHandler().loadLocal(3).ret();
    f.label("failed").pop().pushInt(-1).ret();
}

}  // namespace VantaHollow::Bench
