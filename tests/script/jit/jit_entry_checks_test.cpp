// The machine's check of the arguments at an interpreted caller's entry into
// compiled code, and what a compiled Call hands its callee. Code compiled for
// one kind of argument (an array's elements included) is never entered with
// another: that call runs interpreted, and every call answers and fails as
// the interpreter does.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jit_test_support.h"

namespace VantaHollow::Testing::JitEntryChecksTests {
namespace {

// An array of `count` Ints handed to sum, which compiles for arrays of Ints
// at that first call; then element `at` replaced by `other` and the array
// handed over again. sum adds its elements with the generic Add, so an Int
// array's code entered with a Float reads its bits as an Int, and with a
// Bool it answers where the interpreter fails.
TEST(JitEntryChecks, AnElementOfAnotherKindAnywhereKeepsTheCodeOut) {
    struct Case {
        std::string_view name;
        std::int64_t count;
        std::int64_t at;
        std::function<void(FunctionBuilder&)> other;
        std::string expected;
    };
    const auto aFloat = [](FunctionBuilder& f) { f.pushFloat(0.5); };
    const auto aBool = [](FunctionBuilder& f) { f.pushBool(true); };
    // The Ints are 0 .. count - 1; the second sum replaces one of them.
    const std::vector<Case> cases = {
        {"the first of one", 1, 0, aFloat, "value 3 0.5"},
        {"the first of four", 4, 0, aFloat, "value 3 12.5"},
        {"the second of a group of four", 9, 1, aFloat, "value 3 71.5"},
        {"the last of a group of four", 8, 7, aFloat, "value 3 49.5"},
        {"the one past the groups of four", 5, 4, aFloat, "value 3 16.5"},
        {"the last past the groups of four", 11, 10, aFloat, "value 3 100.5"},
        {"a Bool past the groups of four", 7, 5, aBool, "error"},
        {"a Bool in a group of four", 64, 34, aBool, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // sum(a): locals 1 i, 2 s, 3 n
        FunctionBuilder& sum = b.function("sum", 1, 4);
        core(sum.loadLocal(0), "arrayCount", 1).storeLocal(3).pushInt(0).storeLocal(2);
        sum.pushInt(0).storeLocal(1).label("next").loadLocal(1).loadLocal(3).ltInt().jumpIfFalse("done");
        sum.loadLocal(2).loadLocal(0).loadLocal(1).arrLoad().add().storeLocal(2);
        sum.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("next");
        sum.label("done").loadLocal(2).ret();
        // main(): locals 0 a, 1 i, 2 first. The first sum, then the second
        // plus the first.
        FunctionBuilder& f = b.function("main", 0, 3);
        core(f, "newArray", 0).storeLocal(0);
        loop(f, "fill", 1, c.count, [&] { core(f.loadLocal(0).loadLocal(1), "arrayPush", 2).pop(); });
        f.loadLocal(0).call("sum").storeLocal(2);
        f.loadLocal(0).pushInt(c.at);
        c.other(f);
        f.arrStore().pop();
        f.loadLocal(0).call("sum").loadLocal(2).add().ret();
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"sum"}));
        EXPECT_EQ(runs.compiled.nativeCalls, 1u);
    }
}

// Numbers and Bools go in their words: code compiled for an Int, a Float
// and a Bool is entered only with those (a Bool is no Int, nor an Int a
// Bool, and an Int no Float), and the number, Bool or nil it answers reaches
// the caller as the interpreter's would.
TEST(JitEntryChecks, NumbersAndBoolsEnterOnlyCodeOfTheirKinds) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> second;  // stores the second round's n, x and up
        std::string expected;
        std::uint64_t nativeCalls;
    };
    using Push = std::function<void(FunctionBuilder&)>;
    const auto given = [](Push n, Push x, Push up) {
        return [=](FunctionBuilder& f) {
            n(f);
            f.storeLocal(2);
            x(f);
            f.storeLocal(3);
            up(f);
            f.storeLocal(4);
        };
    };
    const Push anInt = [](FunctionBuilder& f) { f.pushInt(5); };
    const Push aFloat = [](FunctionBuilder& f) { f.pushFloat(0.25); };
    const Push aBool = [](FunctionBuilder& f) { f.pushBool(false); };
    // The first round's pick(3, 0.5) is 13.0 and flip(true) false; the
    // second's pick is 20.5 for (5, 0.25), 24.0 for (5, 2), and its flip
    // adds 100 where true. Each round adds 10 more where none() is nil. The
    // machine enters native code three times a round where the kinds fit.
    const std::vector<Case> cases = {
        {"the same kinds again", given(anInt, aFloat, aBool), "value 2 153", 6},
        {"a Bool for the Int", given(aBool, aFloat, aBool), "exception", 3},
        {"an Int for the Float",
         given(
             anInt, [](FunctionBuilder& f) { f.pushInt(2); }, aBool),
         "value 2 157", 5},
        {"a Float for the Int", given([](FunctionBuilder& f) { f.pushFloat(5.0); }, aFloat, aBool), "exception", 3},
        {"an Int for the Bool", given(anInt, aFloat, [](FunctionBuilder& f) { f.pushInt(0); }), "error", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // pick(n, x): n * 4 + x * 2, a Float; flip(up): not up, a Bool (its
        // signature says so; an undeclared one is compiled for an Int);
        // none(): nil.
        b.function("pick", 2, 2)
            .loadLocal(0)
            .pushInt(4)
            .mulInt()
            .toFloat()
            .loadLocal(1)
            .pushFloat(2.0)
            .mul()
            .add()
            .ret();
        b.function("flip", 1, 1).signature("Bool", {{"up", "Bool", false}}).loadLocal(0).logicalNot().ret();
        b.function("none", 0, 0).pushNil().ret();
        // main(): locals 0 s, 1 round, 2 n, 3 x, 4 up. Two rounds of
        // s += pick(n, x), 100 more where flip(up), 10 more where none() is
        // nil; the second round's arguments are the case's.
        FunctionBuilder& f = b.function("main", 0, 5);
        f.pushFloat(0.0).storeLocal(0).pushInt(3).storeLocal(2).pushFloat(0.5).storeLocal(3).pushBool(true).storeLocal(
            4);
        loop(f, "round", 1, 2, [&] {
            f.loadLocal(0).loadLocal(2).loadLocal(3).call("pick").add().storeLocal(0);
            f.loadLocal(4).call("flip").jumpIfFalse("kept");
            f.loadLocal(0).pushFloat(100.0).add().storeLocal(0);
            f.label("kept").call("none").jumpIfNil("nil").ret();
            f.label("nil").loadLocal(0).pushFloat(10.0).add().storeLocal(0);
            c.second(f);
        });
        f.loadLocal(0).toInt().ret();
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"flip", "none", "pick"}));
        EXPECT_EQ(runs.compiled.nativeCalls, c.nativeCalls);
    }
}

// Compiled calls hand two arrays down a recursion (subset sums by choosing
// or skipping each weight), alike where the process runs one thread, when
// the arrays' shares move in line, and on a thread beside another, when
// the helpers move them into the callee's frame.
TEST(JitEntryChecks, ArraysHandedDownARecursionAsTheInterpreterHandsThem) {
    ProgramBuilder b;
    // count(w, rest, n, i, left): locals 5 ways
    FunctionBuilder& c = b.function("count", 5, 6);
    c.loadLocal(4).pushInt(0).eqInt().jumpIfFalse("open").pushInt(1).ret();
    c.label("open").loadLocal(3).loadLocal(2).eqInt().jumpIfFalse("some").pushInt(0).ret();
    c.label("some").loadLocal(1).loadLocal(3).arrLoad().loadLocal(4).ltInt().jumpIfFalse("reach").pushInt(0).ret();
    c.label("reach").pushInt(0).storeLocal(5);
    c.loadLocal(0).loadLocal(3).arrLoad().loadLocal(4).leInt().jumpIfFalse("skip");
    c.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).pushInt(1).addInt();
    c.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad().subInt().call("count").storeLocal(5);
    c.label("skip").loadLocal(5).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).pushInt(1).addInt();
    c.loadLocal(4).call("count").addInt().ret();
    // main(): locals 0 w, 1 rest, 2 i, 3 sum. Weights (7i mod 10) + 1 for
    // i < 12, rest their suffix sums; the subsets summing to 30, then w[0]
    // and rest[0] to show both arrays intact.
    FunctionBuilder& f = b.function("main", 0, 4);
    core(f, "newArray", 0).storeLocal(0);
    core(f, "newArray", 0).storeLocal(1);
    loop(f, "fill", 2, 12, [&] {
        core(f.loadLocal(0).loadLocal(2).pushInt(7).mulInt().pushInt(10).mod().pushInt(1).addInt(), "arrayPush", 2)
            .pop();
        core(f.loadLocal(1).pushInt(0), "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(3).pushInt(11).storeLocal(2);
    f.label("suffix").loadLocal(2).pushInt(0).geInt().jumpIfFalse("summed");
    f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(3);
    f.loadLocal(1).loadLocal(2).loadLocal(3).arrStore().pop();
    f.loadLocal(2).pushInt(1).subInt().storeLocal(2).jump("suffix");
    f.label("summed").loadLocal(0).loadLocal(1).pushInt(12).pushInt(0).pushInt(30).call("count");
    f.pushInt(10000).mulInt().loadLocal(0).pushInt(0).arrLoad().pushInt(100).mulInt().addInt();
    f.loadLocal(1).pushInt(0).arrLoad().addInt().ret();
    const BytecodeProgram program = b.load();
    const auto check = [&] {
        const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
        // 146 subsets; w[0] = 1, rest[0] = 64.
        EXPECT_EQ(runs.interpreted.outcome, "value 2 1460164");
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"count"}));
    };
    {
        SCOPED_TRACE("as the process runs");
        check();
    }
    {
        SCOPED_TRACE("on a thread beside another");
        std::thread([&] { check(); }).join();
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitEntryChecksTests
