#pragma once
// Handlers called through a function field of records held in an array,
// beside vm_compare_s29handler_programs.h's lexsteps, in another shape: the
// record is picked by the value the last handler answered, holds other
// fields before its function, and its handler takes the array and one Int.
// As in vm_compare_fresh_programs.h, the function named after the program
// takes the size as one Int and is entered through a main that calls it;
// the Lua twin in bench/lua/compare/ does the same operations in the same
// order and prints the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// rulesteps(n): six rules {id k, cost k + 1, apply}, a pair acc [0, 0] and
// v = 1; for i below n, v = rules[(v + i) mod 6].apply(acc, v), where rule
// 0 answers v + 3, rule 1 2v mod 1000, rule 2 adds v to acc[0] (mod
// 1000003) and answers v + 1, rule 3 adds v^2 to acc[1] (mod 65521) and
// answers v + 5, rule 4 v / 2 (rounded down), rule 5 v - 500 above 500,
// else v + 7. Returns acc[0] + 3 acc[1] + v.
inline void addRuleSteps(ProgramBuilder& b) {
    // Each apply(acc, v).
    b.function("rulePlus", 2, 2).loadLocal(1).pushInt(3).addInt().ret();
    b.function("ruleDouble", 2, 2).loadLocal(1).pushInt(2).mulInt().pushInt(1000).mod().ret();
    FunctionBuilder& sum = b.function("ruleSum", 2, 2);
    sum.loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().loadLocal(1).addInt().pushInt(1000003).mod();
    sum.arrStore().pop().loadLocal(1).pushInt(1).addInt().ret();
    FunctionBuilder& squares = b.function("ruleSquares", 2, 2);
    squares.loadLocal(0).pushInt(1).loadLocal(0).pushInt(1).arrLoad().loadLocal(1).loadLocal(1).mulInt().addInt();
    squares.pushInt(65521).mod().arrStore().pop().loadLocal(1).pushInt(5).addInt().ret();
    b.function("ruleHalve", 2, 2).loadLocal(1).pushInt(1).shr().ret();
    FunctionBuilder& wrap = b.function("ruleWrap", 2, 2);
    wrap.loadLocal(1).pushInt(500).gtInt().jumpIfFalse("low").loadLocal(1).pushInt(500).subInt().ret();
    wrap.label("low").loadLocal(1).pushInt(7).addInt().ret();
    // ruleRun(rules, acc, n): locals 3 i, 4 v
    {
        FunctionBuilder& f = b.function("ruleRun", 3, 5);
        f.pushInt(1).storeLocal(4);
        countedLoop(f, "step", 3, 0, 2, [&] {
            f.loadLocal(0).loadLocal(4).loadLocal(3).addInt().pushInt(6).mod().arrLoad().getField("apply");
            f.loadLocal(1).loadLocal(4).callValue(2).storeLocal(4);
        });
        f.loadLocal(1).pushInt(0).arrLoad().loadLocal(1).pushInt(1).arrLoad().pushInt(3).mulInt().addInt();
        f.loadLocal(4).addInt().ret();
    }
    // rulesteps(n): locals 0 n, 1 rules, 2 acc, 3 k, 4 count
    FunctionBuilder& f = b.function("rulesteps", 1, 5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    const char* applies[] = {"rulePlus", "ruleDouble", "ruleSum", "ruleSquares", "ruleHalve", "ruleWrap"};
    for (std::int64_t k = 0; k < 6; ++k) {
        f.loadLocal(1).newStruct("Rule").pushInt(k).setField("id").pushInt(k + 1).setField("cost");
        f.makeFunction(applies[k]).setField("apply");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushInt(2).storeLocal(4);
    filledArray(f, "acc", 2, 3, 4, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(0).call("ruleRun").ret();
}

}  // namespace VantaHollow::Bench
