// Functions that call each other (a cycle of Calls), compiled as one group,
// with the JIT off and on: the same answers, errors, offsets and call stacks,
// every member compiled where each can be, and none where one cannot.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing::JitCallGroupsTests {
namespace {

// main(n) = female(n) + male(n), female(0) = 1, male(0) = 0,
// female(k) = k - male(female(k - 1)), male(k) = k - female(male(k - 1)).
BytecodeProgram femaleMale() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("female").loadLocal(0).call("male").addInt().ret();
    for (const auto& [name, other, atZero] : {std::tuple{"female", "male", 1}, std::tuple{"male", "female", 0}}) {
        const std::int64_t zero = atZero;
        CountDown(
            b.function(name, 1, 2), [zero](FunctionBuilder& f) { f.pushInt(zero); }, name)
            .call(other)
            .storeLocal(1)
            .loadLocal(0)
            .loadLocal(1)
            .subInt()
            .ret();
    }
    return b.load();
}

// A cycle of three on a Float and an Int: a(x, n) = n <= 0 ? x : b(x * 0.5,
// n - 1) + 1.0, b(x, n) = c(x + 1.0, n - 1), c(x, n) = a(x - 0.25, n - 1) *
// 2.0; main(n) = a(1.5, n).
BytecodeProgram floatsRoundThree() {
    ProgramBuilder b;
    b.function("main", 1, 1).pushFloat(1.5).loadLocal(0).call("a").ret();
    const auto opening = [](FunctionBuilder& f) {
        f.loadLocal(1).pushInt(0).leInt().jumpIfFalse("more").loadLocal(0).ret().label("more");
    };
    FunctionBuilder& a = b.function("a", 2, 2);
    opening(a);
    a.loadLocal(0).pushFloat(0.5).mul().loadLocal(1).pushInt(1).subInt().call("b").pushFloat(1.0).add().ret();
    FunctionBuilder& bf = b.function("b", 2, 2);
    opening(bf);
    bf.loadLocal(0).pushFloat(1.0).add().loadLocal(1).pushInt(1).subInt().call("c").ret();
    FunctionBuilder& c = b.function("c", 2, 2);
    opening(c);
    c.loadLocal(0).pushFloat(0.25).sub().loadLocal(1).pushInt(1).subInt().call("a").pushFloat(2.0).mul().ret();
    return b.load();
}

// Results of two kinds: big(n) = small(n) > 3, small(n) = n <= 0 ? 0 :
// big(n - 1) ? n : 1 + small(n - 2); main(n) = big(n). declared: both
// signatures name their kinds.
BytecodeProgram bigSmall(bool declared) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("big").ret();
    FunctionBuilder& big = b.function("big", 1, 1);
    if (declared) big.signature("Bool", {{"n", "Int", false}});
    big.loadLocal(0).call("small").pushInt(3).gtInt().ret();
    FunctionBuilder& small = b.function("small", 1, 1);
    if (declared) small.signature("Int", {{"n", "Int", false}});
    small.loadLocal(0).pushInt(0).leInt().jumpIfFalse("more").pushInt(0).ret().label("more");
    small.loadLocal(0).pushInt(1).subInt().call("big").jumpIfFalse("else").loadLocal(0).ret();
    small.label("else").pushInt(1).loadLocal(0).pushInt(2).subInt().call("small").addInt().ret();
    return b.load();
}

// isEven and isOdd where isOdd first does what compiled code does not (a
// reference to its local): neither may call the other's code.
BytecodeProgram oneMemberInterpreted() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("isEven").ret();
    CountDown(
        b.function("isEven", 1, 1), [](FunctionBuilder& f) { f.pushBool(true); }, "isOdd")
        .ret();
    FunctionBuilder& odd = b.function("isOdd", 1, 1);
    odd.refLocal(0).unwrap().pop();
    CountDown(
        odd, [](FunctionBuilder& f) { f.pushBool(false); }, "isEven")
        .ret();
    return b.load();
}

// isEven and isOdd where isOdd reads a global main sets: the group stays
// interpreted (its members' callers would have to prove the global's kind).
BytecodeProgram memberReadsAGlobal() {
    ProgramBuilder b;
    b.function("main", 1, 1).pushInt(5).storeGlobal("g").loadLocal(0).call("isEven").ret();
    CountDown(
        b.function("isEven", 1, 1), [](FunctionBuilder& f) { f.pushBool(true); }, "isOdd")
        .ret();
    CountDown(
        b.function("isOdd", 1, 1), [](FunctionBuilder& f) { f.loadGlobal("g").pushInt(5).eqInt(); }, "isEven")
        .ret();
    return b.load();
}

// isEven and isOdd where isOdd at zero divides by its zero, deep down a call
// stack through both; at 4 isEven takes the remainder by n - 4, which throws.
// caught: main's handler catches what isEven throws and answers -1.
BytecodeProgram failingDeepDown(bool caught) {
    ProgramBuilder b;
    if (caught) {
        b.function("main", 1, 1)
            .pushHandler("caught")
            .loadLocal(0)
            .call("isEven")
            .popHandler()
            .ret()
            .label("caught")
            .pop()
            .pushInt(-1)
            .ret();
    } else {
        b.function("main", 1, 1).loadLocal(0).call("isEven").ret();
    }
    FunctionBuilder& even = b.function("isEven", 1, 1);
    even.loadLocal(0).pushInt(4).eqInt().jumpIfFalse("on").pushInt(1).loadLocal(0).pushInt(4).subInt().mod().pop();
    even.label("on");
    CountDown(
        even, [](FunctionBuilder& f) { f.pushBool(true); }, "isOdd")
        .ret();
    CountDown(
        b.function("isOdd", 1, 1), [](FunctionBuilder& f) { f.pushInt(1).loadLocal(0).div().pop().pushBool(false); },
        "isEven")
        .ret();
    return b.load();
}

TEST(JitCallGroups, CyclesAnswerAlikeCompiledTogetherOrNotAtAll) {
    struct Case {
        std::string_view name;
        BytecodeProgram (*program)();
        std::int64_t n;
        std::string_view answer;  // the interpreted outcome's start
        std::vector<std::string> members;
        bool compiled;  // every member has code; else none has
    };
    const Case cases[] = {
        {"two Bool results",
         [] {
             ProgramBuilder b;
             AddEvenOdd(b);
             return b.load();
         },
         7,
         "value 1 false",
         {"isEven", "isOdd"},
         true},
        {"calls nested in arguments", femaleMale, 20, "value 2 25", {"female", "male"}, true},
        {"three members on Floats", floatsRoundThree, 7, "value 3 10", {"a", "b", "c"}, true},
        {"results of two kinds, declared", [] { return bigSmall(true); }, 12, "value 1 true", {"big", "small"}, true},
        {"results of two kinds", [] { return bigSmall(false); }, 12, "value 1 true", {"big", "small"}, true},
        {"a member interpreted", oneMemberInterpreted, 8, "value 1 true", {"isEven", "isOdd"}, false},
        {"a member reading a global", memberReadsAGlobal, 9, "value 1 true", {"isEven", "isOdd"}, false},
        {"failing at the bottom",
         [] { return failingDeepDown(false); },
         3,
         "error division by zero @",
         {"isEven", "isOdd"},
         true},
        {"throwing half way",
         [] { return failingDeepDown(false); },
         40,
         "throw <struct Error> @",
         {"isEven", "isOdd"},
         true},
        {"caught by main", [] { return failingDeepDown(true); }, 40, "value 2 -1", {"isEven", "isOdd"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(c.program(), {Value::fromInt(c.n)});
        EXPECT_EQ(runs.interpreted.outcome.rfind(c.answer, 0), 0u) << runs.interpreted.outcome;
        expectGroupCompiled(runs, c.members, c.compiled);
    }
}

// What is thrown deep down a cycle reports every frame of both members, at
// the offset of the Call each stands at, as the interpreter does.
TEST(JitCallGroups, ThrowDeepDownReportsEveryMembersFrame) {
    const BothRuns runs = runBothWays(failingDeepDown(false), {Value::fromInt(40)});
    // isEven(4), whose remainder by zero fails, innermost; isOdd(5) and
    // isEven(6) by turns up to isEven(40); main last.
    ASSERT_EQ(runs.interpreted.stack.size(), 38u);
    EXPECT_EQ(runs.interpreted.stack.front().functionName, "isEven");
    EXPECT_EQ(runs.interpreted.stack[1].functionName, "isOdd");
    EXPECT_EQ(runs.interpreted.stack.back().functionName, "main");
    EXPECT_GT(runs.compiled.nativeCalls, 0u);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitCallGroupsTests
