// Results of the operator instructions: wrap-around, mixed kinds, Strings,
// NaN, Refs, and the edges of Int division.

#include "tests/script/vm/interpreter_operator_cases.h"

namespace VantaHollow::Testing {
namespace {

using namespace InterpreterCases;

// Each row gets its own program and machine, so no stack or global state passes from one row to
// the next.
TEST(InterpreterOperators, BinaryResults) {
    for (const OperatorCase& c : binaryOperatorCases()) {
        // All rows share the same EXPECT lines, so the row's name is what tells a failure apart.
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // Two parameters and two locals in total: parameters fill the first slots, so c.left is
        // local 0 and c.right is local 1.
        FunctionBuilder& main = b.function("main", 2, 2);
        if (c.refOperands) {
            main.refLocal(0).refLocal(1);
        } else {
            main.loadLocal(0).loadLocal(1);
        }
        main.emit(c.op).ret();
        const BytecodeProgram program = b.load();
        VirtualMachine vm;
        const Value result = vm.callFunction(program, "main", {c.left, c.right});
        EXPECT_EQ(result.kind(), c.kind);
        EXPECT_EQ(BrackwenScript::Script::Runtime::valueToString(result), c.text);
    }
}

TEST(InterpreterOperators, UnaryAndStackResults) {
    ProgramBuilder b;
    b.function("notTrue", 0, 0).pushBool(true).logicalNot().ret();
    b.function("bitNot", 0, 0).pushInt(0).bitNot().ret();
    // false is not nil, so the jump is not taken and the value stays on the stack for ret.
    // Treating it as nil would return the Int 1.
    b.function("jumpIfNilKeepsFalse", 0, 0).pushBool(false).jumpIfNil("nil").ret().label("nil").pushInt(1).ret();
    b.function("unwrapKeepsZero", 0, 0).pushInt(0).unwrap().ret();
    // Both operands of the add come from one push: 21 + 21 = 42.
    b.function("dupCopies", 0, 0).pushInt(21).dup().addInt().ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(vm.callFunction(program, "notTrue", {}).asBool(), false);
    EXPECT_EQ(intResult(vm, program, "bitNot"), -1);
    EXPECT_EQ(vm.callFunction(program, "jumpIfNilKeepsFalse", {}).asBool(), false);
    EXPECT_EQ(intResult(vm, program, "unwrapKeepsZero"), 0);
    EXPECT_EQ(intResult(vm, program, "dupCopies"), 42);
}

}  // namespace
}  // namespace VantaHollow::Testing
