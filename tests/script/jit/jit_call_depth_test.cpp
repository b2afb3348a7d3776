// Deep recursion with the JIT off and on: compiled calls reach the machine's
// call depth and locals limits as the interpreter's do, and the one call past
// them fails with the VMError "stack overflow" at the same offset with the
// same call stack, whatever mix of compiled and interpreted frames holds the
// depth.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing {
namespace {

constexpr std::int64_t kLimit = VirtualMachine::kMaxCallDepth;
// Locals of the wide rec: more per frame than the locals limit over the call
// depth limit (about 42), so the locals limit ends its recursion first.
constexpr std::uint16_t kWideLocals = 50;

// rec (AddCountDown) is compiled, its base case taken by its compiled
// callers; main(n) = rec(n) has n + 2 frames at the deepest call.
BytecodeProgram selfRecursion() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("rec").ret();
    AddCountDown(b, "rec");
    return b.load();
}

// isEven and isOdd call each other: a cycle, which stays interpreted.
BytecodeProgram mutualRecursion() {
    ProgramBuilder b;
    AddEvenOdd(b);
    return b.load();
}

// walk recurses interpreted (a String conversion keeps it out of compiled
// code) until n is below 2000, then hands the rest to the compiled rec, so
// the machine enters compiled code under as many interpreted frames as the
// depth leaves.
BytecodeProgram throughInterpreted() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("walk").ret();
    b.function("walk", 1, 1)
        .loadLocal(0)
        .toString()
        .pop()
        .loadLocal(0)
        .pushInt(2000)
        .ltInt()
        .jumpIfFalse("more")
        .loadLocal(0)
        .call("rec")
        .ret()
        .label("more")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("walk")
        .pushInt(1)
        .addInt()
        .ret();
    AddCountDown(b, "rec");
    return b.load();
}

// Compiled code calling another compiled function that recurses: main(n) =
// via(n), via(n) = rec(n - 1) + 1.
BytecodeProgram compiledChain() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("via").ret();
    b.function("via", 1, 1).loadLocal(0).pushInt(1).subInt().call("rec").pushInt(1).addInt().ret();
    AddCountDown(b, "rec");
    return b.load();
}

// main(n) calls the host, which runs inner(n) = rec(n) in a nested
// execution: the depth limit counts the outer execution's frames too. The
// host answers the nested result, or the nested error's text, offset and
// call stack as a String (the host call itself would reword the error).
BytecodeProgram nestedExecution() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).callHost("t", "nested", 1).ret();
    b.function("inner", 1, 1).loadLocal(0).call("rec").ret();
    AddCountDown(b, "rec");
    return b.load();
}

void registerNested(VirtualMachine& vm) {
    vm.registerHostModuleFunctionWithVm("t", "nested", 1, [](VirtualMachine& m, const std::vector<Value>& args) {
        try {
            return m.callFunction(*m.currentProgram, "inner", args);
        } catch (const VMError& e) {
            return Value::fromString("nested error " + e.message + " @" + std::to_string(e.ip) +
                                     callStackText(e.callStack));
        }
    });
}

// rec with kWideLocals locals, so the locals limit ends it first.
BytecodeProgram wideRecursion() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("rec").ret();
    AddCountDown(b, "rec", kWideLocals);
    return b.load();
}

// The deepest recursion of rec (kWideLocals locals, under main's one local)
// that the locals limit lets through.
constexpr std::int64_t deepestWide() {
    return static_cast<std::int64_t>((VirtualMachine::kMaxLocalSlots - 1) / kWideLocals) - 1;
}

TEST(JitCallDepth, CompiledCallsReachTheMachineLimitsAndFailAlike) {
    struct Case {
        std::string_view name;
        BytecodeProgram (*program)();
        std::int64_t n;
        std::string_view answer;  // the interpreted outcome's start
        void (*prepare)(VirtualMachine&) = nullptr;
    };
    // n + 2 frames at the deepest call (n + 3 through walk or the nested
    // execution): the last cases of each shape are the machine's limit
    // itself and the one call past it.
    const Case cases[] = {
        {"self 1,000", selfRecursion, 1000 - 2, "value 2 998"},
        {"self 5,000", selfRecursion, 5000 - 2, "value 2 4998"},
        {"self 99,999", selfRecursion, 99999 - 2, "value 2 99997"},
        {"self at the limit", selfRecursion, kLimit - 2, "value 2 99998"},
        {"self past the limit", selfRecursion, kLimit - 1, "error stack overflow @"},
        {"mutual 1,000", mutualRecursion, 1000 - 2, "value 1 true"},
        {"mutual 5,000", mutualRecursion, 5000 - 2, "value 1 true"},
        {"mutual 99,999", mutualRecursion, 99999 - 2, "value 1 false"},
        {"mutual at the limit", mutualRecursion, kLimit - 2, "value 1 true"},
        {"mutual past the limit", mutualRecursion, kLimit - 1, "error stack overflow @"},
        {"through interpreted 1,000", throughInterpreted, 1000 - 3, "value 2 997"},
        {"through interpreted 5,000", throughInterpreted, 5000 - 3, "value 2 4997"},
        {"through interpreted 99,999", throughInterpreted, 99999 - 3, "value 2 99996"},
        {"through interpreted at the limit", throughInterpreted, kLimit - 3, "value 2 99997"},
        {"through interpreted past the limit", throughInterpreted, kLimit - 2, "error stack overflow @"},
        // walk's own Call of rec is the one past the limit, or the one before.
        {"machine's entry past the limit", throughInterpreted, kLimit + 1997, "error stack overflow @"},
        {"machine's entry at the limit", throughInterpreted, kLimit + 1996, "error stack overflow @"},
        {"compiled chain at the limit", compiledChain, kLimit - 2, "value 2 99998"},
        {"compiled chain past the limit", compiledChain, kLimit - 1, "error stack overflow @"},
        {"nested execution at the limit", nestedExecution, kLimit - 3, "value 2 99997", registerNested},
        {"nested execution past the limit", nestedExecution, kLimit - 2, "value 4 nested error stack overflow @",
         registerNested},
        {"locals limit reached", wideRecursion, deepestWide(), "value 2 83885"},
        {"locals limit passed", wideRecursion, deepestWide() + 1, "error stack overflow @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(c.program(), {Value::fromInt(c.n)}, c.prepare);
        EXPECT_EQ(runs.interpreted.outcome.rfind(c.answer, 0), 0u) << runs.interpreted.outcome.substr(0, 200);
    }
}

TEST(JitCallDepth, CompiledCodeRunsAtEveryDepthEntered) {
    // The compiled rec of the shapes above really ran natively: its entry
    // and its base case, which compiled callers take themselves.
    for (BytecodeProgram (*make)() : {selfRecursion, throughInterpreted, compiledChain, wideRecursion}) {
        const JitRun run = runProgram(make(), {Value::fromInt(3000)}, true);
        EXPECT_TRUE(hasName(run.compiled, "rec"));
    }
    EXPECT_TRUE(hasName(runProgram(nestedExecution(), {Value::fromInt(3000)}, true, registerNested).compiled, "rec"));
}

TEST(JitCallDepth, LocalsOfCompiledFramesUnwoundByACatchStayCounted) {
    // rec throws (Mod by zero) at its deepest level; main's handler catches
    // it, and the interpreter keeps the unwound frames' locals until main
    // returns. The second recursion then meets the locals limit that much
    // sooner, with the JIT on as off.
    ProgramBuilder b;
    b.function("main", 2, 2)
        .pushHandler("caught")
        .loadLocal(0)
        .call("thrower")
        .popHandler()
        .ret()
        .label("caught")
        .pop()
        .loadLocal(1)
        .call("rec")
        .ret();
    b.function("thrower", 1, kWideLocals)
        .loadLocal(0)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("more")
        .pushInt(7)
        .loadLocal(0)
        .mod()
        .ret()
        .label("more")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("thrower")
        .pushInt(1)
        .addInt()
        .ret();
    AddCountDown(b, "rec", kWideLocals);
    const BytecodeProgram program = b.load();
    constexpr std::int64_t kThrown = 40000;
    // main's two locals, the thrower's frames left behind, then rec's.
    constexpr std::int64_t kDeepest =
        static_cast<std::int64_t>((VirtualMachine::kMaxLocalSlots - 2) / kWideLocals) - (kThrown + 1) - 1;
    struct Case {
        std::string_view name;
        std::int64_t n;
        std::string_view answer;
    };
    const Case cases[] = {
        {"reached", kDeepest, "value 2 "},
        {"passed", kDeepest + 1, "error stack overflow @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(program, {Value::fromInt(kThrown), Value::fromInt(c.n)});
        EXPECT_EQ(runs.interpreted.outcome.rfind(c.answer, 0), 0u) << runs.interpreted.outcome;
        EXPECT_TRUE(hasName(runs.compiled.compiled, "thrower"));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
