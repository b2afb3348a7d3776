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

namespace VantaHollow::Testing::JitCallDepthTests {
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

// isEven and isOdd call each other: a cycle, compiled as one group.
BytecodeProgram mutualRecursion() {
    ProgramBuilder b;
    AddEvenOdd(b);
    return b.load();
}

// main(n) = c0(n), ci(n) = n == 0 ? 0 : 1 + c(i + 1 mod count)(n - 1): a
// cycle of count functions, the locals of each from locals in turn.
BytecodeProgram cycleOf(std::size_t count, const std::vector<std::uint16_t>& locals) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("c0").ret();
    for (std::size_t i = 0; i < count; ++i) {
        CountDown(
            b.function("c" + std::to_string(i), 1, locals[i % locals.size()]), [](FunctionBuilder& f) { f.pushInt(0); },
            "c" + std::to_string((i + 1) % count))
            .pushInt(1)
            .addInt()
            .ret();
    }
    return b.load();
}
BytecodeProgram cycleOfThree() { return cycleOf(3, {1}); }
// Every member as wide as the wide rec: the locals limit ends it first.
BytecodeProgram wideCycle() { return cycleOf(3, {kWideLocals}); }
// Members of differing locals: the calls below may run out of locals before
// the frames at a depth no count says, so the machine runs them interpreted
// until the locals left hold as many of the widest frames as the depth
// allows (about 40,000 frames down), and compiled from there.
BytecodeProgram mixedCycle() { return cycleOf(2, {kWideLocals, 10}); }

// walk recurses interpreted (a reference to its local keeps it out of
// compiled code) until n is below 2000, then hands the rest to the compiled rec, so
// the machine enters compiled code under as many interpreted frames as the
// depth leaves.
BytecodeProgram throughInterpreted() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("walk").ret();
    b.function("walk", 1, 1)
        .refLocal(0)
        .unwrap()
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

// Recursion and a helper of another locals count at every level: rec(n) =
// n == 0 ? 0 : helper(rec(n - 1)), helper(x) = x + 1. With the wide rec the
// locals of the calls below it may run out before the frames at an unknown
// depth, so the machine enters rec interpreted; with a narrow rec and a
// wide helper they cannot.
BytecodeProgram withHelper(std::uint16_t recLocals, std::uint16_t helperLocals) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("rec").ret();
    CountDown(
        b.function("rec", 1, recLocals), [](FunctionBuilder& f) { f.pushInt(0); }, "rec")
        .call("helper")
        .ret();
    b.function("helper", 1, helperLocals).loadLocal(0).pushInt(1).addInt().ret();
    return b.load();
}
BytecodeProgram wideWithHelper() { return withHelper(kWideLocals, 1); }
BytecodeProgram narrowWithWideHelper() { return withHelper(10, 45); }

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
        bool native;              // the machine called native code
        void (*prepare)(VirtualMachine&) = nullptr;
    };
    // n + 2 frames at the deepest call (n + 3 through walk or the nested
    // execution): the last cases of each shape are the machine's limit
    // itself and the one call past it.
    const Case cases[] = {
        {"self 1,000", selfRecursion, 1000 - 2, "value 2 998", true},
        {"self 5,000", selfRecursion, 5000 - 2, "value 2 4998", true},
        {"self 99,999", selfRecursion, 99999 - 2, "value 2 99997", true},
        {"self at the limit", selfRecursion, kLimit - 2, "value 2 99998", true},
        {"self past the limit", selfRecursion, kLimit - 1, "error stack overflow @", true},
        {"mutual 1,000", mutualRecursion, 1000 - 2, "value 1 true", true},
        {"mutual 5,000", mutualRecursion, 5000 - 2, "value 1 true", true},
        {"mutual 99,999", mutualRecursion, 99999 - 2, "value 1 false", true},
        {"mutual at the limit", mutualRecursion, kLimit - 2, "value 1 true", true},
        {"mutual past the limit", mutualRecursion, kLimit - 1, "error stack overflow @", true},
        {"cycle of three at the limit", cycleOfThree, kLimit - 2, "value 2 99998", true},
        {"cycle of three past the limit", cycleOfThree, kLimit - 1, "error stack overflow @", true},
        {"locals limit reached, cycle", wideCycle, deepestWide(), "value 2 83885", true},
        {"locals limit passed, cycle", wideCycle, deepestWide() + 1, "error stack overflow @", true},
        {"cycle of differing locals at the limit", mixedCycle, kLimit - 2, "value 2 99998", true},
        {"cycle of differing locals past the limit", mixedCycle, kLimit - 1, "error stack overflow @", true},
        {"through interpreted 1,000", throughInterpreted, 1000 - 3, "value 2 997", true},
        {"through interpreted 5,000", throughInterpreted, 5000 - 3, "value 2 4997", true},
        {"through interpreted 99,999", throughInterpreted, 99999 - 3, "value 2 99996", true},
        {"through interpreted at the limit", throughInterpreted, kLimit - 3, "value 2 99997", true},
        {"through interpreted past the limit", throughInterpreted, kLimit - 2, "error stack overflow @", true},
        // walk's own Call of rec is the one past the limit (the machine does
        // not enter rec), or the one before (rec's first Call fails).
        {"machine's entry past the limit", throughInterpreted, kLimit + 1997, "error stack overflow @", false},
        {"machine's entry at the limit", throughInterpreted, kLimit + 1996, "error stack overflow @", true},
        {"compiled chain at the limit", compiledChain, kLimit - 2, "value 2 99998", true},
        {"compiled chain past the limit", compiledChain, kLimit - 1, "error stack overflow @", true},
        {"nested execution at the limit", nestedExecution, kLimit - 3, "value 2 99997", true, registerNested},
        {"nested execution past the limit", nestedExecution, kLimit - 2, "value 4 nested error stack overflow @", true,
         registerNested},
        {"locals limit reached", wideRecursion, deepestWide(), "value 2 83885", true},
        {"locals limit passed", wideRecursion, deepestWide() + 1, "error stack overflow @", true},
        {"locals limit reached, helper", wideWithHelper, deepestWide(), "value 2 83885", true},
        // rec runs interpreted; the overflow comes before any helper runs.
        {"locals limit passed, helper", wideWithHelper, deepestWide() + 1, "error stack overflow @", false},
        {"wide helper at the limit", narrowWithWideHelper, kLimit - 2, "value 2 99998", true},
        {"wide helper past the limit", narrowWithWideHelper, kLimit - 1, "error stack overflow @", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(c.program(), {Value::fromInt(c.n)}, c.prepare);
        EXPECT_EQ(runs.interpreted.outcome.rfind(c.answer, 0), 0u) << runs.interpreted.outcome.substr(0, 200);
        EXPECT_EQ(runs.compiled.nativeCalls > 0, c.native) << runs.compiled.nativeCalls;
    }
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
    CountDown(
        b.function("thrower", 1, kWideLocals), [](FunctionBuilder& f) { f.pushInt(7).loadLocal(0).mod(); }, "thrower")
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
        EXPECT_GT(runs.compiled.nativeCalls, 0u);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitCallDepthTests
