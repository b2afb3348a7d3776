// A parameter no signature names takes a String from the function's first
// Call where the function loops; a later Call with another kind runs the
// function interpreted. Each program runs with the JIT off and on (main
// interpreted, and main as the machine decides), which must answer, fail and
// report call stacks alike.

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitStringParametersTests {
namespace {

void withStrModule(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

FunctionBuilder& callStrLen(FunctionBuilder& f) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId("str", "len");
    return f.callHostId(id->moduleId, id->fnId, 1);
}

// count(s, n): n times str.len(s), summed; with `dividing`, each length is
// divided by n - 1 - i, which is 0 on the last step (the label "fail").
void addCount(ProgramBuilder& b, bool dividing = false) {
    // locals: 0 s, 1 n, 2 i, 3 total
    FunctionBuilder& f = b.function("count", 2, 4);
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
    f.label("top").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("end");
    f.loadLocal(3).loadLocal(0);
    callStrLen(f);
    if (dividing) f.loadLocal(1).pushInt(1).subInt().loadLocal(2).subInt().label("fail").div();
    f.addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top");
    f.label("end").loadLocal(3).ret();
}

struct StringParameterCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    std::vector<std::string> compiled;  // exactly the functions with native code (main interpreted)
    bool failsInCount = false;          // the failure is reported just past count's "fail"
};

TEST(JitStringParameters, TakenFromTheFirstCallWhereTheFunctionLoops) {
    const std::vector<StringParameterCase> cases = {
        {"a looping function compiles for the String its first Call passes",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abcd").pushInt(5).call("count").ret();
             addCount(b);
         },
         "value 2 20",
         {"count"}},
        {"later Calls with other texts, one made by a sum, run native code too",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 0);
             m.pushString("ab").pushInt(3).call("count");
             m.pushString("xyz").pushInt(2).call("count").addInt();
             m.pushString("k").pushInt(10).toString().add().pushInt(4).call("count").addInt().ret();
             addCount(b);
         },
         "value 2 24",
         {"count"}},
        {"a later Call with an Int runs interpreted and fails as the interpreter does",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 0);
             m.pushString("ab").pushInt(3).call("count").pop();
             m.pushInt(7).pushInt(2).call("count").ret();
             addCount(b);
         },
         "error",
         {"count"}},
        {"a later Call with a Float or Nil runs interpreted with no steps to fail on",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 0);
             m.pushString("abc").pushInt(2).call("count");
             m.pushFloat(1.5).pushInt(0).call("count").addInt();
             m.pushNil().pushInt(0).call("count").addInt().ret();
             addCount(b);
         },
         "value 2 6",
         {"count"}},
        {"a failure in the compiled loop keeps the interpreter's offset and call stack",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abcdef").pushInt(3).call("count").ret();
             addCount(b, true);
         },
         "error",
         {"count"},
         true},
        {"the parameter replaced by sums leaves the caller's text as it was",
         [](ProgramBuilder& b) {
             // main: grow(s, 3) + 100 * str.len(s), s = "ab" + ToString(1)
             FunctionBuilder& m = b.function("main", 0, 1);
             m.pushString("ab").pushInt(1).toString().add().storeLocal(0);
             m.loadLocal(0).pushInt(3).call("grow").pushInt(100).loadLocal(0);
             callStrLen(m).mulInt().addInt().ret();
             // grow(s, n): s = s + "x" n times; str.len(s). locals: 0 s, 1 n, 2 i
             FunctionBuilder& g = b.function("grow", 2, 3);
             g.pushInt(0).storeLocal(2);
             g.label("top").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("end");
             g.loadLocal(0).pushString("x").add().storeLocal(0);
             g.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top");
             g.label("end").loadLocal(0);
             callStrLen(g).ret();
         },
         "value 2 306",
         {"grow"}},
        {"a function without a loop stays interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abcd").pushInt(3).call("score").ret();
             FunctionBuilder& g = b.function("score", 2, 2);
             g.loadLocal(0);
             callStrLen(g).loadLocal(1).mulInt().ret();
         },
         "value 2 12",
         {}},
    };
    for (const StringParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, withStrModule);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected) << runs.interpreted.outcome;
        if (c.failsInCount) {
            const std::string at = " @" + std::to_string(b.addressOf("count", "fail") + 1);
            EXPECT_TRUE(runs.interpreted.outcome.ends_with(at)) << runs.interpreted.outcome << " is not reported" << at;
        }
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(c.compiled));
        if (!c.compiled.empty()) {
            EXPECT_GT(runs.compiled.nativeCalls, 0u);
        }
    }
}

// Random programs: main calls one looping callee a few times, each Call
// with a text (a constant, or one made by a sum), an Int, a Float or Nil
// where the callee reads a text, and a step count of 0 to 4. The first Call
// passes a text in most programs, so the callee compiles for a String, and
// the Calls of other kinds must run it interpreted: results, errors, offsets
// and call stacks as the interpreter's.
TEST(JitStringParameters, RandomCallsOfMixedKindsAnswerAlike) {
    constexpr int kPrograms = 200;
    constexpr const char* kTexts[] = {"", "a", "abc", "banana"};
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
        const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 0, 0);
        m.pushInt(0);
        const int calls = 2 + pick(4);
        for (int c = 0; c < calls; ++c) {
            const int kind = c == 0 && pick(5) != 0 ? 0 : pick(6);
            if (kind <= 1) {
                m.pushString(kTexts[pick(4)]);
            } else if (kind == 2) {
                m.pushString("k").pushInt(pick(20)).toString().add();
            } else if (kind == 3) {
                m.pushInt(pick(5));
            } else if (kind == 4) {
                m.pushFloat(0.5);
            } else {
                m.pushNil();
            }
            m.pushInt(pick(5)).call("f").addInt();
        }
        m.ret();
        // f(s, n), locals: 0 s, 1 n, 2 i, 3 total
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
        f.label("top").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("end");
        switch (pick(3)) {
            case 0:  // total += str.len(s)
                f.loadLocal(3).loadLocal(0);
                callStrLen(f).addInt().storeLocal(3);
                break;
            case 1:  // s = s + "x"; total += str.len(s)
                f.loadLocal(0).pushString("x").add().storeLocal(0).loadLocal(3).loadLocal(0);
                callStrLen(f).addInt().storeLocal(3);
                break;
            default: {  // total += i when s contains "a"
                const auto id = BrackwenScript::Script::VM::findHostFunctionId("str", "contains");
                f.loadLocal(0).pushString("a").callHostId(id->moduleId, id->fnId, 2).jumpIfFalse("next");
                f.loadLocal(3).loadLocal(2).addInt().storeLocal(3).label("next");
                break;
            }
        }
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top");
        f.label("end").loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, withStrModule);
        if (hasName(runs.compiled.compiled, "f")) ++compiled;
    }
    // The first Call passes a text in about 9 of 10 programs, and f compiles
    // for it (185 of these 200).
    EXPECT_GE(compiled, kPrograms * 7 / 10) << compiled;
}

}  // namespace
}  // namespace VantaHollow::Testing::JitStringParametersTests
