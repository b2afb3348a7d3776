// The host-call instructions, run through small programs: every failure text
// with the opcode's offset, script throws raised by host functions, argument
// passing, and the nesting depth on every path.

#include "script/vm/host_call.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using BrackwenScript::Script::VM::kAnyArity;
using BrackwenScript::Script::VM::Opcode;
using BrackwenScript::Script::VM::UncaughtThrow;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
using BrackwenScript::Script::VM::VMInternal::throwHostSignal;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ImageConstant;
using VantaHollow::Testing::ProgramBuilder;
using Args = std::vector<Value>;

// Host functions under names that have dense ids, so that both instructions
// reach them: math.sqrt (1, 10), math.clamp (1, 9), math.mod (1, 5),
// math.sub (1, 2), core.arrayFindWhere (8, 54), core.arrayFind (8, 50).
void registerTestFunctions(VirtualMachine& vm) {
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it. The stub returns
    // its argument and takes no root, so 4.0 comes back as 4.0. A negative argument raises a
    // std::exception, whose text the instructions must pass on.
    ASSERT_TRUE(vm.registerHostModuleFunction("math", "sqrt", 1, [](const Args& args) {
        if (args[0].asFloat() < 0) throw std::runtime_error("math.sqrt domain error (x < 0)");
        return args[0];
    }));
    // The body hardly matters here: the failure cases use this entry for its arity of 3, to
    // provoke count mismatches and stack underflows before the function would run.
    ASSERT_TRUE(vm.registerHostModuleFunction("math", "clamp", 3, [](const Args&) { return Value(); }));
    ASSERT_TRUE(
        vm.registerHostModuleFunctionWithVm("math", "mod", 2, [](VirtualMachine& machine, const Args&) -> Value {
            // Raises a script value, not an error text, so a handler in the script can catch it.
            // The lambda returns nothing after this call, hence its explicit return type.
            throwHostSignal(machine, BrackwenScript::Script::VM::makeErrorStruct());
        }));
    // The offset 77 and the empty call stack are decoys. The failure test expects the offset of
    // the calling instruction and the frame of main in their place, with only the message kept.
    ASSERT_TRUE(vm.registerHostModuleFunction("core", "arrayFindWhere", 2, [](const Args&) -> Value {
        throw VMError{"division by zero", 77, {}};
    }));
    // An int is neither a VMError nor a std::exception, so it has no text to report and the
    // expected message ends after the function's name.
    ASSERT_TRUE(vm.registerHostModuleFunction("core", "arrayFind", 2, [](const Args&) -> Value { throw 5; }));
    ASSERT_TRUE(vm.registerHostModuleFunction("t", "count", kAnyArity, [](const Args& args) {
        return Value::fromInt(static_cast<std::int64_t>(args.size()));
    }));
    // Subtraction shows the argument order, since swapping the operands changes the sign. The same
    // lambda is registered twice, so that the call by name (t.sub) and the call by id (math.sub)
    // can be compared.
    const auto sub = [](const Args& args) { return Value::fromInt(args[0].asInt() - args[1].asInt()); };
    ASSERT_TRUE(vm.registerHostModuleFunction("t", "sub", 2, sub));
    ASSERT_TRUE(vm.registerHostModuleFunction("math", "sub", 2, sub));
    // Reports the kind of the argument as received, without following a reference, which lets a
    // program see whether a Ref was passed through unchanged.
    ASSERT_TRUE(vm.registerHostModuleFunction(
        "t", "kind", 1, [](const Args& args) { return Value::fromInt(static_cast<std::int64_t>(args[0].kind())); }));
}

// One failing call, split in two so that the test can measure the code size between the parts.
// Anything that emits code before the call belongs in the prelude; otherwise the expected offset
// would point at the wrong instruction.
struct FailureCase {
    std::string_view name;
    std::function<void(ProgramBuilder&, FunctionBuilder&)> prelude;  // values the call finds on the stack
    std::function<void(ProgramBuilder&, FunctionBuilder&)> call;     // exactly one host-call instruction
    std::string message;
};

TEST(HostCallTest, FailuresCarryTheirTextAndTheOpcodeOffset) {
    const auto none = [](ProgramBuilder&, FunctionBuilder&) {};
    const auto negative = [](ProgramBuilder&, FunctionBuilder& f) { f.pushFloat(-1.0); };
    const auto two = [](ProgramBuilder&, FunctionBuilder& f) { f.pushInt(1).pushInt(2); };
    // The returned closure outlives the parameters of this lambda, so it captures the names and
    // the count by copy.
    const auto byName = [](std::string module, std::string function, std::uint32_t n) {
        return [=](ProgramBuilder&, FunctionBuilder& f) { f.callHost(module, function, n); };
    };
    const auto byId = [](std::uint32_t m, std::uint32_t fn, std::uint32_t n) {
        return [=](ProgramBuilder&, FunctionBuilder& f) { f.callHostId(m, fn, n); };
    };
    // The rows also fix the order of the checks by name: both constants first, then module,
    // function, argument count and finally the stack. "Arity before the stack" pushes nothing and
    // asks for 2 arguments, yet expects the arity text. The two instructions word their errors
    // differently: by name, a VMError is marked with "failed:" and another std::exception with a
    // plain colon; by id, the VMError text stands in parentheses.
    const FailureCase cases[] = {
        {"std::exception by name", negative, byName("math", "sqrt", 1),
         "CallHostModule 'math.sqrt': math.sqrt domain error (x < 0)"},
        {"std::exception by id", negative, byId(1, 10, 1),
         "host module id call failed: moduleId=1, fnId=10: math.sqrt domain error (x < 0)"},
        {"VMError by name", two, byName("core", "arrayFindWhere", 2),
         "CallHostModule 'core.arrayFindWhere' failed: division by zero"},
        {"VMError by id", two, byId(8, 54, 2), "host module id call failed: moduleId=8, fnId=54 (division by zero)"},
        {"anything else by name", two, byName("core", "arrayFind", 2), "CallHostModule 'core.arrayFind' failed"},
        {"anything else by id", two, byId(8, 50, 2), "host module id call failed: moduleId=8, fnId=50"},
        {"module constant out of range", none,
         [](ProgramBuilder&, FunctionBuilder& f) {
             // Emitted raw, because callHost takes names and leaves no way to give a bad constant
             // index.
             f.emit(Opcode::CallHostModule, {999, 0, 0});
         },
         "CallHostModule: invalid module name const index"},
        {"module constant not a String", none,
         [](ProgramBuilder& p, FunctionBuilder& f) {
             // The same Int constant serves as module and function name, and the expected text
             // shows that the module's is checked first.
             const std::uint32_t k = p.constant(ImageConstant::ofInt(3));
             f.emit(Opcode::CallHostModule, {k, k, 0});
         },
         "CallHostModule: invalid module name const index"},
        {"function constant checked before the module lookup", none,
         [](ProgramBuilder& p, FunctionBuilder& f) {
             // The module is unknown too, so this row would give the unknown-module text if the
             // lookup came before the check of the function constant.
             const std::uint32_t m = p.constant(ImageConstant::ofString("nomodule"));
             const std::uint32_t k = p.constant(ImageConstant::ofInt(3));
             f.emit(Opcode::CallHostModule, {m, k, 0});
         },
         "CallHostModule: invalid function name const index"},
        {"empty module name", none, byName("", "f", 0), "CallHostModule: unknown module ''"},
        {"unknown module", none, byName("nomodule", "f", 0), "CallHostModule: unknown module 'nomodule'"},
        {"unknown function", none, byName("math", "nope", 0), "CallHostModule: unknown function 'math.nope'"},
        {"arity before the stack", none, byName("math", "clamp", 2),
         "CallHostModule: arity mismatch 'math.clamp' (expected 3, got 2)"},
        {"stack underflow by name", two, byName("math", "clamp", 3), "call stack underflow (not enough args)"},
        {"module without a name", none, byId(7, 1, 0), "unknown host module id call: moduleId=7, fnId=1"},
        {"ids 0, 0", none, byId(0, 0, 0), "unknown host module id call: moduleId=0, fnId=0"},
        {"ids beyond the table", none, byId(99, 1, 0), "unknown host module id call: moduleId=99, fnId=1"},
        {"registered name, unbound id", none, byId(1, 11, 0), "unknown host module id call: moduleId=1, fnId=11"},
        {"arity by id", none, byId(1, 9, 2),
         "host module id call argument count mismatch: moduleId=1, fnId=9 (expected 3, got 2)"},
        {"stack underflow by id", two, byId(1, 9, 3), "call stack underflow (not enough args)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own machine and program, so a failure can't leave state behind that
        // changes the next case.
        VirtualMachine vm;
        registerTestFunctions(vm);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 0);
        c.prelude(b, main);
        // Taken after the prelude and before the call, so it is the call's offset within main. The
        // error reports an offset in the whole program, which is why the entry of main is added
        // below.
        const std::uint32_t callOffset = main.size();
        c.call(b, main);
        // Completes the function after the call under test. Each case is expected to fail before
        // reaching it.
        main.pushNil().ret();
        const BytecodeProgram program = b.load();
        try {
            vm.callFunction(program, "main", {});
            ADD_FAILURE() << "no error";
        } catch (const VMError& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.ip, b.entryOf("main") + callOffset);
            // Asserted, not merely expected, because the next line indexes the first entry.
            ASSERT_EQ(e.callStack.size(), 1u);
            EXPECT_EQ(e.callStack[0].functionName, "main");
        }
        // Holds for calls refused before the host function starts as well as for those that fail
        // inside it, so a depth raised on entry must be lowered on each of these paths.
        EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);
    }
}

// Builds and runs a main without parameters. The program is a local that ends with this call, so
// the callers reduce the returned Value to an integer. The default of one local gives slot 0 to
// the bodies that store a value or take a reference.
Value runMain(VirtualMachine& vm, const std::function<void(FunctionBuilder&)>& body, std::uint16_t locals = 1) {
    ProgramBuilder b;
    body(b.function("main", 0, locals));
    const BytecodeProgram program = b.load();
    return vm.callFunction(program, "main", {});
}

TEST(HostCallTest, ArgumentsAndResults) {
    VirtualMachine vm;
    registerTestFunctions(vm);
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
        std::int64_t result;
    };
    // Expected results are chosen so that a mistake shows: 10 and 3 give 7, while reversed
    // arguments would give -7. With 100 below two counted arguments, the sum 100 + 2 = 102 needs
    // both the untouched value and the removal of exactly two.
    const Case cases[] = {
        {"no arguments pushes the result", [](FunctionBuilder& f) { f.callHost("t", "count", 0).ret(); }, 0},
        {"arguments come deepest first",
         [](FunctionBuilder& f) { f.pushInt(10).pushInt(3).callHost("t", "sub", 2).ret(); }, 7},
        {"by id the same", [](FunctionBuilder& f) { f.pushInt(10).pushInt(3).callHostId(1, 2, 2).ret(); }, 7},
        {"values below the arguments stay",
         [](FunctionBuilder& f) { f.pushInt(100).pushInt(1).pushInt(2).callHost("t", "count", 2).add().ret(); }, 102},
        {"any arity takes any count",
         [](FunctionBuilder& f) { f.pushInt(1).pushInt(1).pushInt(1).callHost("t", "count", 3).ret(); }, 3},
        {"a Ref stays a Ref", [](FunctionBuilder& f) { f.refLocal(0).callHost("t", "kind", 1).ret(); },
         static_cast<std::int64_t>(ValueKind::Ref)},
    };
    // One machine serves all the rows, so each also runs after the calls of the rows before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runMain(vm, c.body).asInt(), c.result);
        EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);
    }
}

TEST(HostCallTest, HostThrowReachesTheScriptHandler) {
    for (const bool byId : {false, true}) {
        SCOPED_TRACE(byId ? "by id" : "by name");
        VirtualMachine vm;
        registerTestFunctions(vm);
        const Value result = runMain(vm, [&](FunctionBuilder& f) {
            // The handler is installed while only 100 is on the stack. The values 1 and 0 are
            // pushed later as arguments and must be gone when the handler runs, or the final add
            // would not take the 100.
            f.pushInt(100).pushHandler("caught").pushInt(1).pushInt(0);
            byId ? f.callHostId(1, 5, 2) : f.callHost("math", "mod", 2);
            // Reached only if the call returns normally, and then the result is -1, which can't
            // equal the expected sum.
            f.pushInt(-1).ret();
            // The stack is back at the handler's height (just 100), with the
            // thrown value on top.
            f.label("caught").storeLocal(0).loadLocal(0).callHost("t", "kind", 1).add().ret();
        });
        EXPECT_EQ(result.asInt(), 100 + static_cast<std::int64_t>(ValueKind::Struct));
        EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);
    }
}

TEST(HostCallTest, UnhandledHostThrowLeavesAtTheCall) {
    VirtualMachine vm;
    registerTestFunctions(vm);
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 0);
    main.pushInt(1).pushInt(0);
    // Measured after the two arguments are pushed, so it marks the host call itself and not the
    // start of main.
    const std::uint32_t at = main.size();
    main.callHost("math", "mod", 2).ret();
    const BytecodeProgram program = b.load();
    try {
        // The raw entry point lets the thrown script value out as it is, together with its offset.
        // The plain entry point further down turns the same throw into a VMError that only
        // describes the value.
        vm.callFunctionRaw(program, "main", {});
        ADD_FAILURE() << "no throw";
    } catch (const UncaughtThrow& t) {
        EXPECT_EQ(t.ip, b.entryOf("main") + at);
        EXPECT_TRUE(t.value.is(ValueKind::Struct));
    }
    try {
        vm.callFunction(program, "main", {});
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        EXPECT_EQ(e.message, "unhandled thrown error: <struct Error>");
    }
    // Checked once after both runs, so it covers the raw exit and the converted one.
    EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);
}

// A host function that calls back into the script: the nested host calls take
// deeper argument vectors (growing the pool), and the outer function must still
// read its own arguments afterwards.
TEST(HostCallTest, ReenteringHostFunctionsKeepTheirArguments) {
    VirtualMachine vm;
    registerTestFunctions(vm);
    // The host function below needs the program, but the program is built only after the function
    // is registered. The pointer is filled in before the first run, and the closure reads it at
    // call time.
    const BytecodeProgram* program = nullptr;
    std::vector<std::uint64_t> depths;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "depth", 0, [&](VirtualMachine& machine, const Args&) {
        // Recorded from inside the innermost call, so the count includes that call: two of reenter
        // and one of depth make 3.
        depths.push_back(machine.hostRegistry.callDepth());
        return Value::fromInt(0);
    }));
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "reenter", 2, [&](VirtualMachine& machine, const Args& args) {
        // The nested run comes first and args[0] is read only afterwards. Reading both arguments
        // before the nested run would let the test pass even if the inner calls had overwritten
        // them.
        const Value inner = machine.callFunction(*program, args[1].asString(), {});
        return Value::fromInt(args[0].asInt() * 1000 + inner.asInt());
    }));

    ProgramBuilder b;
    // From the inside out: level2 gives 9, level1 gives 8 * 1000 + 9 = 8009, and main gives 7 *
    // 1000 + 8009 = 15009. A mixed-up argument at either level changes the thousands.
    b.function("main", 0, 0).pushInt(7).pushString("level1").callHost("t", "reenter", 2).ret();
    b.function("level1", 0, 0).pushInt(8).pushString("level2").callHost("t", "reenter", 2).ret();
    b.function("level2", 0, 0).callHost("t", "depth", 0).pop().pushInt(9).ret();
    b.function("fails", 0, 0).pushFloat(-2.0).callHost("math", "sqrt", 1).ret();
    b.function("mainFails", 0, 0).pushInt(1).pushString("fails").callHost("t", "reenter", 2).ret();
    const BytecodeProgram loaded = b.load();
    // Points at a local that stays in place until the end of the test, so the nested runs use the
    // same program as the outer one.
    program = &loaded;

    EXPECT_EQ(vm.callFunction(loaded, "main", {}).asInt(), 7 * 1000 + 8 * 1000 + 9);
    EXPECT_EQ(depths, std::vector<std::uint64_t>{3});
    EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);

    // A failure inside the nested execution is reported by the outer call,
    // with the outer frames.
    try {
        vm.callFunction(loaded, "mainFails", {});
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // The inner part has the form for a std::exception. It reaches the outer call as a
        // VMError, so the outer part uses the "failed:" form around it.
        EXPECT_EQ(e.message,
                  "CallHostModule 't.reenter' failed: CallHostModule 'math.sqrt': math.sqrt domain error (x < 0)");
        // Only the frame of the outer run remains; the function "fails" doesn't appear in the
        // list.
        ASSERT_EQ(e.callStack.size(), 1u);
        EXPECT_EQ(e.callStack[0].functionName, "mainFails");
    }
    EXPECT_EQ(vm.hostRegistry.callDepth(), 0u);
    // The machine still works after all that.
    EXPECT_EQ(vm.callFunction(loaded, "main", {}).asInt(), 7 * 1000 + 8 * 1000 + 9);
}

TEST(HostCallTest, CallsForHostCodeReachTheSameFunctions) {
    VirtualMachine vm;
    registerTestFunctions(vm);
    // These entry points need no program or running script, and they take the arguments as a
    // vector in the same order.
    EXPECT_EQ(vm.callHostModuleFunction("t", "sub", {Value::fromInt(5), Value::fromInt(2)}).asInt(), 3);
    EXPECT_EQ(vm.callHostModuleFunctionById(1, 10, {Value::fromFloat(4.0)}).asFloat(), 4.0);
    EXPECT_EQ(vm.hostFunctionArity("math", "clamp"), 3u);
    // With no script running there is no handler to go to, so the signal itself leaves the call
    // and isn't turned into an error text.
    EXPECT_THROW(vm.callHostModuleFunction("math", "mod", {Value(), Value()}),
                 BrackwenScript::Script::VM::VMInternal::HostThrowSignal);
    try {
        // A wrong count is a std::runtime_error here, with a text that differs from the one the
        // instructions give and leaves out both numbers.
        vm.callHostModuleFunction("math", "clamp", {Value(), Value()});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "argument count mismatch calling 'math.clamp'");
    }
}

}  // namespace
