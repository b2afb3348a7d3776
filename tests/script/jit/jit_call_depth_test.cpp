// Runaway recursion with the JIT on: compiled self-recursion stops at the
// native depth limit, functions that stay interpreted at the machine's call
// depth limit, both with the VMError "stack overflow" at the recursive call.

#include "script/vm/jit_interface.h"
#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::VM::kJitMaxNativeDepth;

TEST(JitCallDepth, CompiledSelfRecursionOverflows) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(0).call("f").ret();
    b.function("f", 1, 1).loadLocal(0).pushInt(1).addInt().label("recurse").call("f").pushInt(1).addInt().ret();
    const BytecodeProgram program = b.load();
    const std::string expected = "error stack overflow @" + std::to_string(b.addressOf("f", "recurse"));

    const JitRun on = runProgram(program, {}, true);
    EXPECT_EQ(on.outcome, expected);
    EXPECT_TRUE(hasName(on.compiled, "f"));
    ASSERT_EQ(on.stack.size(), kJitMaxNativeDepth + 2);
    EXPECT_EQ(on.stack.front().functionName, "f");
    EXPECT_EQ(on.stack.back().functionName, "main");

    const JitRun off = runProgram(program, {}, false);
    EXPECT_EQ(off.outcome, expected);
    EXPECT_EQ(off.stack.size(), VirtualMachine::kMaxCallDepth);
}

TEST(JitCallDepth, MutualAndUncompiledRecursionOverflowAlikeBothWays) {
    // isEven and isOdd call each other, a cycle that stays interpreted;
    // "text" converts to a String, which keeps it out of compiled code.
    ProgramBuilder b;
    AddEvenOdd(b);
    b.function("textMain", 0, 0).pushInt(0).call("text").ret();
    b.function("text", 1, 1).loadLocal(0).toString().pop().loadLocal(0).call("text").ret();
    const BytecodeProgram program = b.load();

    const BothRuns even = runBothWays(program, {Value::fromInt(5000)});
    EXPECT_EQ(even.interpreted.outcome, "value 1 true");
    const BothRuns endless = runBothWays(program, {Value::fromInt(1000000)});
    EXPECT_EQ(endless.interpreted.outcome.rfind("error stack overflow @", 0), 0u) << endless.interpreted.outcome;
    EXPECT_EQ(endless.compiled.stack.size(), VirtualMachine::kMaxCallDepth);
    EXPECT_FALSE(hasName(endless.compiled.compiled, "isEven"));

    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "jit" : "interpreted");
        VirtualMachine vm;
        if (jit) vm.enableJit(std::make_unique<JitBackendAsmJit>());
        try {
            vm.callFunction(program, "textMain", {});
            ADD_FAILURE() << "returned";
        } catch (const VMError& e) {
            EXPECT_EQ(e.message, "stack overflow");
            EXPECT_EQ(e.callStack.size(), VirtualMachine::kMaxCallDepth);
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
