#pragma once
// Programs that call through a function value picked at run time among a
// few the caller knows: the value goes into one local on each path, and the
// call reads it there. Each is entered through main(size); the Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>
#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// statesteps(n): a machine of four states whose state is x mod 4, each
// with its step function: s0(x) = (3x + 1) mod 10007, s1(x) = (x^2 + 7)
// mod 10007, s2(x) = (x + 5003) mod 10007, s3(x) = (31x + 5) mod 10007.
// Each of n rounds puts the state's step into a local, calls it with x for
// the next x, and adds x to the sum, from x = 1. Returns the sum.
inline void addStateSteps(ProgramBuilder& b) {
    b.function("s0", 1, 1).loadLocal(0).pushInt(3).mulInt().pushInt(1).addInt().pushInt(10007).mod().ret();
    b.function("s1", 1, 1).loadLocal(0).loadLocal(0).mulInt().pushInt(7).addInt().pushInt(10007).mod().ret();
    b.function("s2", 1, 1).loadLocal(0).pushInt(5003).addInt().pushInt(10007).mod().ret();
    b.function("s3", 1, 1).loadLocal(0).pushInt(31).mulInt().pushInt(5).addInt().pushInt(10007).mod().ret();
    // locals 0 n, 1 i, 2 x, 3 step, 4 sum
    FunctionBuilder& f = b.function("statesteps", 1, 5);
    f.pushInt(1).storeLocal(2).pushInt(0).storeLocal(4);
    countedLoop(f, "round", 1, 0, 0, [&] {
        for (std::int64_t k = 0; k < 3; ++k) {
            const std::string other = "not" + std::to_string(k);
            f.loadLocal(2).pushInt(4).mod().pushInt(k).eqInt().jumpIfFalse(other);
            f.makeFunction("s" + std::to_string(k)).storeLocal(3).jump("picked");
            f.label(other);
        }
        f.makeFunction("s3").storeLocal(3).label("picked");
        f.loadLocal(3).loadLocal(2).callValue(1).storeLocal(2);
        f.loadLocal(4).loadLocal(2).addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
