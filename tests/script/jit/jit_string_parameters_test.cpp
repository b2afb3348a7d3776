// A parameter no signature names takes a String from the function's first
// Call where the function loops; a later Call with another kind runs the
// function interpreted. Each program runs with the JIT off and on (main
// interpreted, and main as the machine decides), which must answer, fail and
// report call stacks alike.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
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
        if (!c.compiled.empty()) EXPECT_GT(runs.compiled.nativeCalls, 0u);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
