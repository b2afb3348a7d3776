// The `time` clock and sleeps, the argument checks of its task waits, and
// `debug.print`.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "script/stdlib/time_debug_module.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerStdlibVM_debug;
using BrackwenScript::Script::Stdlib::registerStdlibVM_time;
using BrackwenScript::Script::VM::VirtualMachine;

using VantaHollow::Testing::callRegistered;

// Runs the `time` and `debug` host functions inside a VirtualMachine and checks their results,
// error texts and printed output. SetUp registers both modules on the fixture's VM, which gtest
// builds anew for each test, so nothing registered in one test is seen by the next. Calls to
// `time` mostly go through the time() helper, which passes a function name and arguments to
// callRegistered; one test runs assembled bytecode instead. The clock checks set only lower
// bounds, because a sleep may overrun on a busy machine but must not end early.
class TimeDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to call a
        // module that did not register.
        ASSERT_TRUE(registerStdlibVM_debug(vm_));
        ASSERT_TRUE(registerStdlibVM_time(vm_));
    }
    Value time(std::string_view function, const Args& args = {}) { return callRegistered(vm_, "time", function, args); }
    std::int64_t nowMs() { return time("nowMs").asInt(); }

    VirtualMachine vm_;
};

TEST_F(TimeDebugTest, Registration) {
    EXPECT_EQ(vm_.listHostModuleFunctions(),
              (std::vector<std::string>{"debug.print", "time.nowMs", "time.sleep", "time.sleepUntil",
                                        "time.sleepUntilTaskComplete", "time.sleepUntilTaskCompletePoll"}));
    EXPECT_EQ(vm_.hostFunctionArity("time", "sleepUntilTaskCompletePoll"), 2u);
    // SetUp has already registered both modules, so a second registration on the same VM must
    // report false.
    EXPECT_FALSE(registerStdlibVM_time(vm_));
    EXPECT_FALSE(registerStdlibVM_debug(vm_));
}

TEST_F(TimeDebugTest, ClockAndSleeps) {
    const std::int64_t first = nowMs();
    EXPECT_LE(first, nowMs());

    time("sleep", {I(20)});
    const std::int64_t afterSleep = nowMs();
    // The span starts at `first`, read before the sleep, so it covers the whole sleep: with first
    // = 1000, afterSleep must be at least 1020.
    EXPECT_GE(afterSleep - first, 20);

    const std::int64_t target = nowMs() + 15;
    time("sleepUntil", {I(target)});
    EXPECT_GE(nowMs(), target);

    // Zero, the past and negative values return at once.
    time("sleep", {I(0)});
    time("sleepUntil", {I(first)});
    // sleepUntil takes a point in time, so -5 is merely long past; sleep takes a duration and
    // rejects -1, as ArgumentChecks shows.
    time("sleepUntil", {I(-5)});
    EXPECT_EQ(text(time("sleep", {I(0)})), "nil");
}

TEST_F(TimeDebugTest, ScriptsSleepThroughTheModule) {
    // Local 0 keeps the first reading. The pop drops what sleep returned, so that sub works on
    // just the second reading and local 0, leaving later minus earlier as the result.
    ProgramBuilder b;
    b.function("main", 0, 1)
        .callHost("time", "nowMs", 0)
        .storeLocal(0)
        .pushInt(20)
        .callHostId(16, 2, 1)
        .pop()  // sleep by dense id
        .callHost("time", "nowMs", 0)
        .loadLocal(0)
        .sub()
        .ret();
    const BytecodeProgram program = b.load();
    EXPECT_GE(vm_.callFunction(program, "main", {}).asInt(), 20);
}

TEST_F(TimeDebugTest, ArgumentChecks) {
    Value twenty = I(20);
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // Argument type and count errors carry the name of the function called, while the later checks
    // of the poll variant report under sleepUntilTaskComplete. The negative interval comes with id
    // 1, which this test never posts, so its expected text also fixes that the interval is checked
    // before the id is looked up.
    const Case cases[] = {
        {"nowMs with an argument", "nowMs", {I(1)}, "time.nowMs expected ()"},
        {"negative sleep", "sleep", {I(-1)}, "time.sleep expected non-negative milliseconds"},
        {"Float sleep", "sleep", {F(1.0)}, "time.sleep expected (Int)"},
        {"a Ref is not followed", "sleep", {Value::fromRef(&twenty)}, "time.sleep expected (Int)"},
        {"sleepUntil with a String", "sleepUntil", {S("1")}, "time.sleepUntil expected (Int)"},
        {"wait with a String", "sleepUntilTaskComplete", {S("1")}, "time.sleepUntilTaskComplete expected (Int)"},
        {"poll with one argument",
         "sleepUntilTaskCompletePoll",
         {I(1)},
         "time.sleepUntilTaskCompletePoll expected (Int, Int)"},
        {"negative poll interval",
         "sleepUntilTaskCompletePoll",
         {I(1), I(-5)},
         "time.sleepUntilTaskComplete expected non-negative pollMs"},
        {"poll for an id never posted",
         "sleepUntilTaskCompletePoll",
         {I(7), I(5)},
         "time.sleepUntilTaskComplete unknown task id"},
        {"wait for an id never posted",
         "sleepUntilTaskComplete",
         {I(7)},
         "time.sleepUntilTaskComplete unknown task id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultOrError([&] { return time(c.function, c.args); }), c.expected);
    }
}

TEST_F(TimeDebugTest, PrintWritesTheDisplayText) {
    struct Case {
        std::string_view name;
        Value value;
        std::string output;
    };
    const Case cases[] = {
        {"string without quotes", S("hi"), "hi\n"},
        {"nil", Nil(), "nil\n"},
        {"array", Arr({I(1), I(2)}), "<array size=2>\n"},
        {"float", F(0.5), "0.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture must start before the call and be ended by GetCapturedStdout in the same round,
        // as gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const Value result = vm_.callHostModuleFunction("debug", "print", {c.value});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_TRUE(result.isNil());
    }
    for (const Args& args : {Args{}, Args{I(1), I(2)}}) {
        EXPECT_EQ(errorOf([&] { callRegistered(vm_, "debug", "print", args); }), "debug.print expected (Any)");
    }
}

}  // namespace
