// Whole programs as a compiler would emit them: recursion, loops, inout
// parameters, structs, arrays, function values and struct methods.

#include "script/vm/heap_objects.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

// Any n below 2 is returned as it is, which ends the recursion. The result of the first call waits
// on the operand stack while the second runs, and local 0 must still hold this frame's n
// afterwards: fib(3) = fib(2) + fib(1) = 1 + 1 = 2.
void addFib(ProgramBuilder& b) {
    b.function("fib", 1, 1)
        .loadLocal(0)
        .pushInt(2)
        .ltInt()
        .jumpIfFalse("recurse")
        .loadLocal(0)
        .ret()
        .label("recurse")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("fib")
        .loadLocal(0)
        .pushInt(2)
        .subInt()
        .call("fib")
        .addInt()
        .ret();
}

TEST(InterpreterPrograms, RecursiveFibonacci) {
    ProgramBuilder b;
    addFib(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "fib", {Value::fromInt(20)}), 6765);
    EXPECT_EQ(intResult(vm, program, "fib", {Value::fromInt(1)}), 1);
}

// Local 0 is n, local 1 the sum and local 2 the counter. The sum grows through the generic add and
// the counter through addInt, and intResult also checks that the generic add kept the kind Int.
TEST(InterpreterPrograms, LoopSumsWithGenericAndTypedAdds) {
    ProgramBuilder b;
    // sum = 0; i = 1; while i <= n { sum = sum + i; i = i + 1 }
    b.function("sum", 1, 3)
        .pushInt(0)
        .storeLocal(1)
        .pushInt(1)
        .storeLocal(2)
        .label("loop")
        .loadLocal(2)
        .loadLocal(0)
        .leInt()
        .jumpIfFalse("done")
        .loadLocal(1)
        .loadLocal(2)
        .add()
        .storeLocal(1)
        .loadLocal(2)
        .pushInt(1)
        .addInt()
        .storeLocal(2)
        .jump("loop")
        .label("done")
        .loadLocal(1)
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    // 1000 * 1001 / 2 = 500500.
    EXPECT_EQ(intResult(vm, program, "sum", {Value::fromInt(1000)}), 500500);
    // With n = 0 the first test, 1 <= 0, already fails, so the body never runs and the initial 0
    // is returned.
    EXPECT_EQ(intResult(vm, program, "sum", {Value::fromInt(0)}), 0);
}

// When a parameter's local holds a Ref, loadLocal reads through it and storeLocal writes through
// it, so the body of bump looks the same as for a plain local. Each function returns nil, which
// the caller has to pop.
TEST(InterpreterPrograms, InoutParameterWritesCallersLocal) {
    ProgramBuilder b;
    // fn bump(inout x) { x = x + 5 } ; main: a = 1; bump(&a); bump(&a); return a
    b.function("bump", 1, 1).loadLocal(0).pushInt(5).addInt().storeLocal(0).pushNil().ret();
    // Passing a caller's inout parameter on keeps pointing at the original.
    b.function("bumpTwice", 1, 1).refLocal(0).call("bump").pop().refLocal(0).call("bump").pop().pushNil().ret();
    // Local 0 goes from 1 to 6 after bump, then to 11 and 16 inside bumpTwice.
    b.function("main", 0, 1)
        .pushInt(1)
        .storeLocal(0)
        .refLocal(0)
        .call("bump")
        .pop()
        .refLocal(0)
        .call("bumpTwice")
        .pop()
        .loadLocal(0)
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 16);
}

// main loads g again after the call, so 42 shows that the write reached the global; a write to a
// copy would leave 41.
TEST(InterpreterPrograms, RefGlobalWritesTheGlobal) {
    ProgramBuilder b;
    b.function("bump", 1, 1).loadLocal(0).pushInt(1).addInt().storeLocal(0).pushNil().ret();
    b.function("main", 0, 0).pushInt(41).storeGlobal("g").refGlobal("g").call("bump").pop().loadGlobal("g").ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 42);
}

// Copying a struct value copies the handle, not the fields. After the last write x is 30 through
// both p and q, giving 30 + 4 + 30 = 64; separate copies would leave q.x at 3 and give 37.
// setField leaves the struct on the stack, which is why the first result can be stored as p and
// the later ones are popped.
TEST(InterpreterPrograms, StructFieldsAreSharedBetweenCopies) {
    ProgramBuilder b;
    // p = Point(); p.x = 3; q = p; q.y = 4; p.x = p.x * 10; return p.x + q.y + q.x
    b.function("main", 0, 2)
        .newStruct("Point")
        .pushInt(3)
        .setField("x")
        .storeLocal(0)
        .loadLocal(0)
        .storeLocal(1)
        .loadLocal(1)
        .pushInt(4)
        .setField("y")
        .pop()
        .loadLocal(0)
        .loadLocal(0)
        .getField("x")
        .pushInt(10)
        .mulInt()
        .setField("x")
        .pop()
        .loadLocal(0)
        .getField("x")
        .loadLocal(1)
        .getField("y")
        .addInt()
        .loadLocal(1)
        .getField("x")
        .addInt()
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 64);
}

// arrStore takes the array, the index and the new value, so the first two are pushed before the
// element is read and doubled. The loop bound is fixed at 3, so the array passed in needs at least
// three elements. Here 1, 2, 3 becomes 2, 4, 6, and 2 + 6 = 8.
TEST(InterpreterPrograms, ArrayElementsAreReadAndWrittenInPlace) {
    ProgramBuilder b;
    // a[i] = a[i] * 2 for every i; returns a[0] + a[2]
    b.function("double", 1, 2)
        .pushInt(0)
        .storeLocal(1)
        .label("loop")
        .loadLocal(1)
        .pushInt(3)
        .ltInt()
        .jumpIfFalse("done")
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(0)
        .loadLocal(1)
        .arrLoad()
        .pushInt(2)
        .mulInt()
        .arrStore()
        .pop()
        .loadLocal(1)
        .pushInt(1)
        .addInt()
        .storeLocal(1)
        .jump("loop")
        .label("done")
        .loadLocal(0)
        .pushInt(0)
        .arrLoad()
        .loadLocal(0)
        .pushInt(2)
        .arrLoad()
        .addInt()
        .ret();
    // Index 3 is the first one past the end of a three-element array, the nearest miss a bounds
    // check must catch.
    b.function("outOfRange", 1, 1).loadLocal(0).pushInt(3).arrLoad().ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    // The test keeps this handle so that it can look at the elements after the script has changed
    // them.
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values() = {Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)};
    const Value arrayValue = Value::fromArray(array);
    EXPECT_EQ(intResult(vm, program, "double", {arrayValue}), 8);
    EXPECT_EQ(array->values()[1].asInt(), 4);  // the caller's view changed too

    const auto error = vmErrorOf(vm, program, "outOfRange", {arrayValue});
    // ASSERT stops the test here when no error came back, since the next line dereferences the
    // optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "ArrLoad: index out of range");
}

// twice pushes f, f, x. The first callValue(1) uses up x and the upper f and leaves its result
// above the lower f, ready for the second call: 5 becomes 6, then 7.
TEST(InterpreterPrograms, FunctionValueIsCalledIndirectly) {
    ProgramBuilder b;
    b.function("inc", 1, 1).loadLocal(0).pushInt(1).addInt().ret();
    // twice(f, x) = f(f(x))
    b.function("twice", 2, 2).loadLocal(0).loadLocal(0).loadLocal(1).callValue(1).callValue(1).ret();
    b.function("main", 0, 0).makeFunction("inc").pushInt(5).call("twice").ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 7);
}

// A method is a function named "Struct.method" whose local 0 is the receiver, and the count given
// to callMethod includes that receiver, so scaled with one factor passes 2. The sum is 12 + 9 + 30
// = 51.
TEST(InterpreterPrograms, StructMethodResolvesThroughBaseStruct) {
    ProgramBuilder b;
    b.addStruct({.name = "Shape"});
    b.addStruct({.name = "Square", .base = "Shape"});
    b.function("Shape.perimeter", 1, 1).loadLocal(0).getField("side").pushInt(4).mulInt().ret();
    // Returns 0 so that a wrong lookup shows in the total: picking this area for a Square would
    // give 42 instead of 51.
    b.function("Shape.area", 1, 1).pushInt(0).ret();
    b.function("Square.area", 1, 1).loadLocal(0).getField("side").loadLocal(0).getField("side").mulInt().ret();
    b.function("Square.scaled", 2, 2).loadLocal(0).getField("side").loadLocal(1).mulInt().ret();
    b.function("main", 0, 1)
        .newStruct("Square")
        .pushInt(3)
        .setField("side")
        .storeLocal(0)
        .loadLocal(0)
        .callMethod("perimeter", 1)  // 12, from the base
        .loadLocal(0)
        .callMethod("area", 1)
        .addInt()  // 9, the struct's own
        .refLocal(0)
        .pushInt(10)
        .callMethod("scaled", 2)
        .addInt()  // 30, receiver through a Ref
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 51);
}

}  // namespace
}  // namespace VantaHollow::Testing
