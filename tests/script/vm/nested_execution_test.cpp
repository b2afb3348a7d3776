// Nested executions: a host function that calls back into the machine. Deep
// re-entry must end in an error rather than exhaust the native stack, and a
// nested run of a program with other globals must not wipe the running ones.

#include <string>

#include <gtest/gtest.h>

#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
using VantaHollow::Testing::ProgramBuilder;
using Args = std::vector<Value>;

// Runs the named function without arguments and gives the message of the VMError it raises; other
// exceptions pass through. The placeholder for a run with no error lacks the text the caller looks
// for, so such a run fails the check.
std::string errorOf(VirtualMachine& vm, const BytecodeProgram& program, std::string_view name) {
    try {
        vm.callFunction(program, name, {});
    } catch (const VMError& error) {
        return error.message;
    }
    return "(no error)";
}

TEST(NestedExecution, EndlessReentryStopsAtTheNestingLimit) {
    ProgramBuilder b;
    b.function("recurse", 0, 0).callHost("t", "reenter", 0).ret();
    const BytecodeProgram program = b.load();

    VirtualMachine vm;
    int calls = 0;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "reenter", 0, [&](VirtualMachine& m, const Args&) {
        ++calls;
        // Starts a new execution inside the host call, on the program already running, so the two
        // functions call each other without end.
        return m.callFunction(*m.currentProgram, "recurse", {});
    }));

    const std::string message = errorOf(vm, program, "recurse");
    EXPECT_NE(message.find("too many nested executions"), std::string::npos) << message;
    // The run started by the test takes a level itself. With a limit of 3, it and two nested runs
    // would each reach the host function once, and the third call's attempt to nest is refused:
    // three calls.
    EXPECT_EQ(calls, static_cast<int>(VirtualMachine::kMaxExecutionDepth));

    // The machine is usable again afterwards.
    ProgramBuilder ok;
    ok.function("main", 0, 0).pushInt(7).ret();
    EXPECT_EQ(vm.callFunction(ok.load(), "main", {}).asInt(), 7);
}

TEST(NestedExecution, ProgramWithOtherGlobalsIsRefusedAndGlobalsSurvive) {
    ProgramBuilder outerBuilder;
    outerBuilder.global("score");
    outerBuilder.function("main", 0, 0)
        .pushInt(41)
        .storeGlobal("score")
        .callHost("t", "other", 0)
        .pop()
        .loadGlobal("score")
        .ret();
    const BytecodeProgram outer = outerBuilder.load();

    ProgramBuilder otherBuilder;
    otherBuilder.global("a");
    otherBuilder.global("b");
    otherBuilder.function("f", 0, 0).pushInt(1).ret();
    const BytecodeProgram other = otherBuilder.load();

    VirtualMachine vm;
    std::string nestedError;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "other", 0, [&](VirtualMachine& m, const Args&) {
        try {
            // outer has one global and other has two, so this run is refused. The error is caught
            // here, inside the host function, which lets main go on to load score.
            m.callFunction(other, "f", {});
        } catch (const VMError& error) {
            nestedError = error.message;
        }
        return Value();
    }));

    // The 41 was stored before the nested attempt and is loaded after it.
    EXPECT_EQ(vm.callFunction(outer, "main", {}).asInt(), 41);
    EXPECT_NE(nestedError.find("nested execution of a program with a different global count"), std::string::npos)
        << nestedError;
}

}  // namespace
