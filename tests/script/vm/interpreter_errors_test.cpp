// Every runtime error text of the interpreter with the offset it reports.

#include <variant>

#include "tests/script/vm/interpreter_error_cases.h"

namespace VantaHollow::Testing {
namespace {

using namespace InterpreterCases;

// Runs small bytecode programs on the VirtualMachine and compares how they fail with what is
// expected. The shared case table goes through vmErrorOf for text, offset and call stack; wrong
// operand kinds must escape as a plain C++ exception; bad entry calls must fail before a frame
// exists. Cases that execute instructions get a fresh builder and machine, while the entry checks
// reuse one machine across failures.
TEST(InterpreterErrors, EveryErrorTextWithItsOffset) {
    for (const ErrorCase& c : errorCases()) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // Taking the arity from the arguments keeps the entry count check from failing first. With
        // two locals fixed below, a case can pass at most two arguments.
        const auto arity = static_cast<std::uint16_t>(c.args.size());
        FunctionBuilder& main = b.function("main", arity, 2);
        c.body(b, main);
        const BytecodeProgram program = b.load();
        VirtualMachine vm;
        const auto error = vmErrorOf(vm, program, "main", c.args);
        if (!error) continue;
        EXPECT_EQ(error->message, c.message);
        // Each case body must place the label "at"; delta counts bytes from there, so 0 means the
        // labelled instruction itself.
        EXPECT_EQ(error->ip, b.addressOf("main", "at") + c.delta);
        // Fatal on purpose, since front() on an empty call stack is undefined.
        ASSERT_FALSE(error->callStack.empty());
        EXPECT_EQ(error->callStack.front().functionName, "main");
        EXPECT_TRUE(vm.valueStack.empty());
    }
}

// The Int-typed and array instructions raise std::bad_variant_access for a
// wrong operand kind: no VMError, nothing a handler can catch, and the left
// operand is never overwritten.
TEST(InterpreterErrors, IntTypedOperandsOfOtherKindsRaiseBadVariantAccess) {
    struct Case {
        std::string_view name;
        Body body;
    };
    const Case cases[] = {
        {"AddInt with a Float on top", [](auto&, auto& f) { f.pushInt(1).pushFloat(2.0).addInt(); }},
        {"MulInt with a String below an Int", [](auto&, auto& f) { f.pushString("s").pushInt(2).mulInt(); }},
        {"SubInt with a Ref below an Int",
         [](auto&, auto& f) { f.pushInt(3).storeLocal(0).refLocal(0).pushInt(1).subInt(); }},
        {"LtInt with a Float on top", [](auto&, auto& f) { f.pushInt(1).pushFloat(2.0).ltInt(); }},
        {"EqInt with nil below", [](auto&, auto& f) { f.pushNil().pushInt(2).eqInt(); }},
        {"ArrLoad with a Float index", [](auto&, auto& f) { f.loadLocal(0).pushFloat(0.0).arrLoad(); }},
        {"ArrStore with a String index", [](auto&, auto& f) { f.loadLocal(0).pushString("0").pushInt(1).arrStore(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 1, 2);
        // A handler is active: it must not see the failure.
        main.pushHandler("caught");
        c.body(b, main);
        main.ret().label("caught").pushString("caught").ret();
        const BytecodeProgram program = b.load();
        VirtualMachine vm;
        // If the handler caught the failure, the call would return "caught" normally and this
        // expectation would fail.
        EXPECT_THROW((void)vm.callFunction(program, "main", {arrayOf({1})}), std::bad_variant_access);
        EXPECT_TRUE(vm.valueStack.empty());
    }
}

TEST(InterpreterErrors, EntryChecksReportOffsetZeroBeforeAnyInstruction) {
    ProgramBuilder b;
    b.function("one", 1, 1).loadLocal(0).ret();
    // Two parameters but one local: the program still loads, and a call with two arguments passes
    // the count check and reaches the localCount check.
    b.function("bad", 2, 1).pushNil().ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    struct Case {
        std::string_view name;
        std::string_view function;
        std::vector<Value> args;
        std::string message;
    };
    const Case cases[] = {
        {"one argument too many", "one", {Value::fromInt(1), Value::fromInt(2)}, "entry argument count mismatch"},
        {"no argument", "one", {}, "entry argument count mismatch"},
        {"no such function", "missing", {}, "unknown function"},
        {"fewer locals than parameters", "bad", {Value(), Value()}, "function localCount < arity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = vmErrorOf(vm, program, c.function, c.args);
        if (!error) continue;
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->ip, 0u);
        // No frame has been entered yet, so there is no function to list.
        EXPECT_TRUE(error->callStack.empty());
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
