// Runaway recursion ends in the VMError "stack overflow" at the call that
// would go one frame too deep, with the usual offset and call stack, instead
// of growing the frame store until the process dies.

#include <string>

#include <gtest/gtest.h>

#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing {
namespace {

// f(n) = f(n + 1) + 1: never stops. Its call sits at label "recurse".
void addEndless(ProgramBuilder& b, std::uint16_t localCount = 1) {
    b.function("main", 0, 0).pushInt(0).call("f").ret();
    b.function("f", 1, localCount)
        .loadLocal(0)
        .pushInt(1)
        .addInt()
        .label("recurse")
        .call("f")
        .pushInt(1)
        .addInt()
        .ret();
}

TEST(CallDepth, SelfRecursionStopsWithStackOverflowAtTheCall) {
    ProgramBuilder b;
    addEndless(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const std::optional<VMError> error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "stack overflow");
    EXPECT_EQ(error->ip, b.addressOf("f", "recurse"));
    // main and every f frame up to the limit, innermost first, each f frame
    // standing past its own call and called from the one below it.
    ASSERT_EQ(error->callStack.size(), VirtualMachine::kMaxCallDepth);
    EXPECT_EQ(error->callStack.front().functionName, "f");
    EXPECT_EQ(error->callStack.front().callSiteIp, std::optional<std::uint64_t>(b.addressOf("f", "recurse")));
    EXPECT_EQ(error->callStack.back().functionName, "main");
    EXPECT_FALSE(error->callStack.back().callSiteIp);

    // The machine runs the next program normally, and the same one again
    // reaches the same limit.
    ProgramBuilder ok;
    ok.function("main", 0, 0).pushInt(7).ret();
    EXPECT_EQ(intResult(vm, ok.load(), "main"), 7);
    const std::optional<VMError> again = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->callStack.size(), VirtualMachine::kMaxCallDepth);
}

TEST(CallDepth, MutualRecursionIsLimitedAndDeepFiniteRecursionIsNot) {
    ProgramBuilder b;
    AddEvenOdd(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    // Just inside the limit: main plus kMaxCallDepth - 1 frames of the pair.
    const auto deepest = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth) - 2;
    EXPECT_TRUE(vm.callFunction(program, "main", {Value::fromInt(deepest)}).asBool());

    const std::optional<VMError> error = vmErrorOf(vm, program, "main", {Value::fromInt(deepest + 1)});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "stack overflow");
    ASSERT_EQ(error->callStack.size(), VirtualMachine::kMaxCallDepth);
    const std::string& innermost = error->callStack.front().functionName;
    EXPECT_EQ(error->ip, b.addressOf(innermost, "recurse"));
    EXPECT_NE(error->callStack[0].functionName, error->callStack[1].functionName);
}

TEST(CallDepth, ScriptHandlersCannotCatchIt) {
    ProgramBuilder b;
    b.function("main", 0, 1)
        .pushHandler("caught")
        .pushInt(0)
        .call("f")
        .popHandler()
        .ret()
        .label("caught")
        .pushInt(-1)
        .ret();
    b.function("f", 1, 1).loadLocal(0).call("f").ret();
    VirtualMachine vm;
    const std::optional<VMError> error = vmErrorOf(vm, b.load(), "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "stack overflow");
}

TEST(CallDepth, WideFramesOverflowByTheirLocals) {
    // 65535 locals a frame: the slot limit ends this long before the frame
    // count does, with the memory of the locals bounded.
    ProgramBuilder b;
    addEndless(b, 65535);
    VirtualMachine vm;
    const std::optional<VMError> error = vmErrorOf(vm, b.load(), "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "stack overflow");
    EXPECT_EQ(error->callStack.size(), VirtualMachine::kMaxLocalSlots / 65535 + 1);
}

TEST(CallDepth, NestedExecutionsShareTheLimit) {
    // Each level recurses 40000 frames deep, then calls back into the machine
    // through the host: the third level passes the limit of all of them together.
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(40000).call("down").ret();
    b.function("down", 1, 1)
        .loadLocal(0)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("more")
        .callHost("t", "again", 0)
        .ret()
        .label("more")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("down")
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    int entries = 0;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "again", 0, [&](VirtualMachine& m, const std::vector<Value>&) {
        ++entries;
        return m.callFunction(*m.currentProgram, "main", {});
    }));
    const std::optional<VMError> error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("stack overflow"), std::string::npos) << error->message;
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace VantaHollow::Testing
