#pragma once
// What the random program makers of the JIT tests share: the modules their
// programs call, and a base for the classes that write a random function
// (its draws, its labels, counted loops and branches).

#include <cstdint>
#include <random>
#include <string>

#include "script/stdlib/math_module.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {

// The core, math, str and debug modules.
// The Int operation a random program's choice names: 0 AddInt, 1 SubInt,
// anything else MulInt.
inline FunctionBuilder& intOperation(FunctionBuilder& f, int which) {
    return which == 0 ? f.addInt() : which == 1 ? f.subInt() : f.mulInt();
}

inline void registerRandomProgramModules(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_core(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_debug(vm);
}

// Draws from the seed's generator, fresh labels, and counted loops of a few
// rounds (loops_ counts those around the code being made).
class RandomCodeBase {
protected:
    RandomCodeBase(std::mt19937_64& rng, FunctionBuilder& f) : rng_(rng), f_(f) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string newLabel() { return "L" + std::to_string(labels_++); }

    // 1 to rounds rounds of body, counted in the local counter.
    template <class Body>
    void countedLoop(std::uint32_t counter, int rounds, Body body) {
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(counter).label(top);
        f_.loadLocal(counter).pushInt(1 + pick(rounds)).ltInt().jumpIfFalse(done);
        ++loops_;
        body();
        --loops_;
        f_.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(top).label(done);
    }

    // then when the Bool condition leaves is true, otherwise orElse.
    template <class Condition, class Then, class Else>
    void ifElse(Condition condition, Then then, Else orElse) {
        const std::string otherwise = newLabel();
        const std::string done = newLabel();
        condition();
        f_.jumpIfFalse(otherwise);
        then();
        f_.jump(done).label(otherwise);
        orElse();
        f_.label(done);
    }

    std::mt19937_64& rng_;
    FunctionBuilder& f_;
    int labels_ = 0;
    int loops_ = 0;
};

}  // namespace VantaHollow::Testing
