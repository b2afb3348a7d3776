// Failures that start in compiled code report the call stack the interpreter
// reports: every frame, compiled or not, with the same ip and call site.

#include <algorithm>
#include <limits>

#include "script/stdlib/math_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitCallStackTests {
namespace {

using BrackwenScript::Script::VM::CallStackEntry;

// Same outcome and call stack both ways, these functions compiled, and the
// interpreted outcome begins with expected.
void expectSameStack(const BytecodeProgram& program, const std::vector<Value>& args, std::string_view expected,
                     const std::vector<std::string>& mustCompile,
                     const std::function<void(VirtualMachine&)>& prepare = {}) {
    const BothRuns runs = runBothWays(program, args, prepare);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, expected.size()), expected);
    for (const std::string& name : mustCompile) EXPECT_TRUE(hasName(runs.compiled.compiled, name)) << name;
}

// A function that pads its code before the call, so that no two frames of
// the stack share an ip by accident.
FunctionBuilder& padded(FunctionBuilder& f, int pads) {
    for (int i = 0; i < pads; ++i) f.pushInt(i).pop();
    return f;
}

TEST(JitCallStack, ErrorThreeCompiledLevelsDeep) {
    // main and outer stay interpreted (outer takes a reference to its local,
    // which compiled code does not), a, b and c compile; c divides by zero.
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(7).call("outer").ret();
    padded(b.function("outer", 1, 1), 1).refLocal(0).unwrap().pop().loadLocal(0).call("a").ret();
    padded(b.function("a", 1, 1), 2).loadLocal(0).call("b").pushInt(1).addInt().ret();
    padded(b.function("b", 1, 1), 3).loadLocal(0).call("c").ret();
    padded(b.function("c", 1, 1), 4)
        .loadLocal(0)
        .loadLocal(0)
        .subInt()
        .storeLocal(0)
        .pushInt(10)
        .loadLocal(0)
        .div()
        .ret();
    const BytecodeProgram program = b.load();
    expectSameStack(program, {}, "error division by zero", {"a", "b", "c"});
    const JitRun on = runProgram(program, {}, true);
    ASSERT_EQ(on.stack.size(), 5u) << on.outcome << on.callStack;
    EXPECT_EQ(on.stack[0].functionName, "c");
    EXPECT_EQ(on.stack[4].functionName, "main");
    EXPECT_EQ(std::find(on.compiled.begin(), on.compiled.end(), "outer"), on.compiled.end());
}

TEST(JitCallStack, UncaughtThrowFromModTwoLevelsDeep) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("a").ret();
    padded(b.function("a", 1, 1), 1).pushInt(100).loadLocal(0).call("b").addInt().ret();
    padded(b.function("b", 1, 1), 2).pushInt(5).loadLocal(0).mod().ret();
    const BytecodeProgram program = b.load();
    expectSameStack(program, {Value::fromInt(0)}, "throw <struct", {"a", "b"});
}

TEST(JitCallStack, ThrowCaughtByAnInterpretedCaller) {
    // The handler in main catches what b throws two compiled levels down;
    // afterwards a failure of its own must list only its own frames, not
    // those the caught throw collected.
    ProgramBuilder b;
    b.function("main", 0, 1)
        .pushHandler("caught")
        .pushInt(0)
        .call("a")
        .storeLocal(0)
        .popHandler()
        .pushInt(-1)
        .ret()
        .label("caught")
        .pop()
        .pushInt(3)
        .call("a")
        .pop()
        .pushInt(1)
        .call("d")
        .ret();
    padded(b.function("a", 1, 1), 1).loadLocal(0).call("b").ret();
    padded(b.function("b", 1, 1), 2).pushInt(5).loadLocal(0).mod().ret();
    padded(b.function("d", 1, 1), 3).loadLocal(0).pushInt(0).div().ret();
    const BytecodeProgram program = b.load();
    expectSameStack(program, {}, "error division by zero", {"a", "b", "d"});

    // Caught and finished normally.
    ProgramBuilder caught;
    caught.function("main", 0, 1)
        .pushHandler("caught")
        .pushInt(0)
        .call("a")
        .storeLocal(0)
        .popHandler()
        .pushInt(-1)
        .ret()
        .label("caught")
        .pop()
        .pushInt(42)
        .ret();
    padded(caught.function("a", 1, 1), 1).loadLocal(0).call("b").ret();
    padded(caught.function("b", 1, 1), 2).pushInt(5).loadLocal(0).mod().ret();
    expectSameStack(caught.load(), {}, "value 2 42", {"a", "b"});
}

TEST(JitCallStack, FailingIntrinsicInACompiledCallee) {
    // The library's failure names the call instruction; the frame stands past it.
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(std::numeric_limits<std::int64_t>::min()).call("a").ret();
    padded(b.function("a", 1, 1), 1).loadLocal(0).call("b").ret();
    padded(b.function("b", 1, 1), 2).loadLocal(0).callHostId(1, 6, 1).ret();
    expectSameStack(b.load(), {}, "error host module id call failed: moduleId=1, fnId=6", {"a", "b"},
                    [](VirtualMachine& vm) { BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm); });
}

TEST(JitCallStack, DepthLimitCarriesEveryCompiledFrame) {
    // Every level of f that was running, then main: the machine's whole
    // depth, all but main compiled.
    ProgramBuilder b;
    b.function("main", 1, 1).pushInt(0).pop().loadLocal(0).label("call").call("f").ret();
    b.function("f", 1, 1)
        .loadLocal(0)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("deeper")
        .pushInt(0)
        .ret()
        .label("deeper")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .label("recurse")
        .call("f")
        .pushInt(1)
        .addInt()
        .ret();
    const BytecodeProgram program = b.load();
    const std::uint64_t recurse = b.addressOf("f", "recurse");
    const std::uint64_t mainCall = b.addressOf("main", "call");

    const auto deep = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth);
    const JitRun on = runBothWays(program, {Value::fromInt(deep)}).compiled;
    ASSERT_EQ(on.outcome, "error stack overflow @" + std::to_string(recurse));
    ASSERT_EQ(on.stack.size(), VirtualMachine::kMaxCallDepth);
    EXPECT_TRUE(hasName(on.compiled, "f"));
    // The innermost levels: each stands past its recursive call and was
    // entered by the one below it.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(on.stack[i].functionName, "f");
        EXPECT_EQ(on.stack[i].functionIndex, std::optional<std::uint64_t>(1));
        EXPECT_EQ(on.stack[i].ip, recurse + 5);
        EXPECT_EQ(on.stack[i].callSiteIp, std::optional<std::uint64_t>(recurse));
    }
    const CallStackEntry& outermost = on.stack[on.stack.size() - 2];
    EXPECT_EQ(outermost.functionName, "f");
    EXPECT_EQ(outermost.ip, recurse + 5);
    EXPECT_EQ(outermost.callSiteIp, std::optional<std::uint64_t>(mainCall));
    const CallStackEntry& entry = on.stack.back();
    EXPECT_EQ(entry.functionName, "main");
    EXPECT_EQ(entry.ip, mainCall + 5);
    EXPECT_FALSE(entry.callSiteIp.has_value());
}

}  // namespace
}  // namespace VantaHollow::Testing::JitCallStackTests
