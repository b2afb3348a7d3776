#pragma once
// Recursive programs shared by the interpreter's and the JIT's call-depth
// tests, so both run the very same bytecode.

#include <cstdint>
#include <string>
#include <tuple>

#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing {

// The opening of a function f(n) that counts down: n == 0 returns what
// atZero pushes, otherwise the call of next(n - 1), at the label "recurse",
// whose result is left on the stack.
template <typename AtZero>
FunctionBuilder& CountDown(FunctionBuilder& f, AtZero atZero, const std::string& next) {
    f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more");
    atZero(f);
    return f.ret().label("more").loadLocal(0).pushInt(1).subInt().label("recurse").call(next);
}

// main(n) = isEven(n); isEven(n) = n == 0 or isOdd(n - 1);
// isOdd(n) = n != 0 and isEven(n - 1).
inline void AddEvenOdd(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("isEven").ret();
    for (const auto& [name, other, atZero] :
         {std::tuple{"isEven", "isOdd", true}, std::tuple{"isOdd", "isEven", false}}) {
        const bool zero = atZero;
        CountDown(
            b.function(name, 1, 1), [zero](FunctionBuilder& f) { f.pushBool(zero); }, other)
            .ret();
    }
}

// name(n) = n == 0 ? 0 : 1 + name(n - 1), with locals locals.
inline void AddCountDown(ProgramBuilder& b, const std::string& name, std::uint16_t locals = 1) {
    CountDown(
        b.function(name, 1, locals), [](FunctionBuilder& f) { f.pushInt(0); }, name)
        .pushInt(1)
        .addInt()
        .ret();
}

}  // namespace VantaHollow::Testing
