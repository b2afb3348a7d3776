#pragma once
// Calls whose every way out returns a local: a short helper called from a
// loop that answers one of its three arguments, and a recursion whose leaf
// answers its argument and whose other calls name their callee's answer
// before returning it. Each function named after its program takes the size
// as one Int; vh_vm_compare enters it through a main that calls it. The Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// clampsums(n): the sum over i < n of (37i mod 1000) clamped to 100 .. 900
// by a call that returns the low bound, the high bound or the value.
inline void addClampSums(ProgramBuilder& b) {
    // clamp(x, lo, hi)
    {
        FunctionBuilder& f = b.function("clamp", 3, 3);
        f.loadLocal(0).loadLocal(1).ltInt().jumpIfFalse("notLow").loadLocal(1).ret();
        f.label("notLow").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("inside").loadLocal(2).ret();
        f.label("inside").loadLocal(0).ret();
    }
    // clampsums(n): locals 0 n, 1 i, 2 sum
    FunctionBuilder& f = b.function("clampsums", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "i", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(1).pushInt(37).mulInt().pushInt(1000).mod();
        f.pushInt(100).pushInt(900).call("clamp").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// gcdsums(n): the sum over 1 <= i <= n of gcd(7i + 3, 1000 + i mod 89) by
// Euclid's recursion, each level keeping its callee's answer in a local and
// returning that.
inline void addGcdSums(ProgramBuilder& b) {
    // gcd(a, b): local 2 r
    {
        FunctionBuilder& f = b.function("gcd", 2, 3);
        f.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("more").loadLocal(0).ret();
        f.label("more").loadLocal(1).loadLocal(0).loadLocal(1).mod().call("gcd").storeLocal(2);
        f.loadLocal(2).ret();
    }
    // gcdsums(n): locals 0 n, 1 i, 2 sum
    FunctionBuilder& f = b.function("gcdsums", 1, 3);
    f.pushInt(0).storeLocal(2).pushInt(1).storeLocal(1);
    f.label("loop").loadLocal(1).loadLocal(0).leInt().jumpIfFalse("done");
    f.loadLocal(2).loadLocal(1).pushInt(7).mulInt().pushInt(3).addInt();
    f.loadLocal(1).pushInt(89).mod().pushInt(1000).addInt().call("gcd").addInt().storeLocal(2);
    f.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("loop");
    f.label("done").loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench
