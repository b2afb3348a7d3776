#pragma once
// Recursive programs shared by the interpreter's and the JIT's call-depth
// tests, so both run the very same bytecode.

#include <tuple>

#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing {

// main(n) = isEven(n); isEven(n) = n == 0 or isOdd(n - 1);
// isOdd(n) = n != 0 and isEven(n - 1). Each recursive call sits at the
// function's label "recurse".
inline void AddEvenOdd(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("isEven").ret();
    for (const auto& [name, other, atZero] :
         {std::tuple{"isEven", "isOdd", true}, std::tuple{"isOdd", "isEven", false}})
        b.function(name, 1, 1)
            .loadLocal(0)
            .pushInt(0)
            .eqInt()
            .jumpIfFalse("more")
            .pushBool(atZero)
            .ret()
            .label("more")
            .loadLocal(0)
            .pushInt(1)
            .subInt()
            .label("recurse")
            .call(other)
            .ret();
}

}  // namespace VantaHollow::Testing
