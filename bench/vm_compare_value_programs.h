#pragma once
// Programs that call functions through function values: from locals that
// always hold the one function (the caller compiles and calls them as
// Calls), and from an array, chosen as the program runs (the caller
// compiles and picks the Call by the value's index). Each is entered through
// main(size); the Lua twins in bench/lua/compare/ do the same operations in
// the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// valuelocals(n): the sum over i below n of a(i) + b(i) - c(i), each called
// through a function value a local holds, for a(x) = (7x + 3) mod 1009,
// b(x) = x^2 mod 1013 and c(x) = (x + 11) mod 17. Returns the sum.
inline void addValueLocals(ProgramBuilder& b) {
    b.function("va", 1, 1).loadLocal(0).pushInt(7).mulInt().pushInt(3).addInt().pushInt(1009).mod().ret();
    b.function("vb", 1, 1).loadLocal(0).loadLocal(0).mulInt().pushInt(1013).mod().ret();
    b.function("vc", 1, 1).loadLocal(0).pushInt(11).addInt().pushInt(17).mod().ret();
    // locals 0 n, 1 i, 2 s, 3 a, 4 b, 5 c
    FunctionBuilder& f = b.function("valuelocals", 1, 6);
    f.makeFunction("va").storeLocal(3).makeFunction("vb").storeLocal(4).makeFunction("vc").storeLocal(5);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "i", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).loadLocal(1).callValue(1).addInt();
        f.loadLocal(4).loadLocal(1).callValue(1).addInt();
        f.loadLocal(5).loadLocal(1).callValue(1).subInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// valuetable(n): the sum over i below n of p_(i mod 4)(i), each p_k called
// through the function value element i mod 4 of an array holds, for
// p_k(x): acc = (acc * x + k + j) mod 10007 for j below 4, from acc = 0.
// Returns the sum.
inline void addValueTable(ProgramBuilder& b) {
    const char* names[] = {"p0", "p1", "p2", "p3"};
    for (std::int64_t k = 0; k < 4; ++k) {
        // locals 0 x, 1 acc, 2 j, 3 four
        FunctionBuilder& p = b.function(names[k], 1, 4);
        p.pushInt(0).storeLocal(1).pushInt(4).storeLocal(3);
        countedLoop(p, "j", 2, 0, 3, [&] {
            p.loadLocal(1).loadLocal(0).mulInt().pushInt(k).addInt().loadLocal(2).addInt();
            p.pushInt(10007).mod().storeLocal(1);
        });
        p.loadLocal(1).ret();
    }
    // locals 0 n, 1 i, 2 s, 3 table
    FunctionBuilder& f = b.function("valuetable", 1, 4);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    for (const char* name : names) callLibrary(f.loadLocal(3).makeFunction(name), "core", "arrayPush", 2).pop();
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "i", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).loadLocal(1).pushInt(4).mod().arrLoad().loadLocal(1).callValue(1);
        f.addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench
