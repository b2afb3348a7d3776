// The interpreter's side of the JIT, driven by a fake backend whose "native
// code" is plain C++ functions with the native signature: compile requests,
// the fast path's argument rules and results, back-edge counts, and failures
// recorded by compiled code.

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter_test_util.h"
#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenScript::Script::VM;

struct FakeNative {
    JitNativeEntry code = nullptr;
    std::uint8_t needsFrame = 0;
    std::uint8_t returnsBool = 0;
    std::uint8_t stringArgMask = 0;
};

// Compiles the functions it has a native for, by name; records every request.
class FakeBackend : public JitCompiler {
public:
    explicit FakeBackend(std::map<std::string, FakeNative, std::less<>> natives) : natives_(std::move(natives)) {}

    JitCompileResult compile(const BytecodeProgram& program, std::uint64_t f, JitCallCountMap*) override {
        requests.push_back(f);
        if (table_.entries == nullptr) {
            entries_.resize(program.functions.size());
            table_.entries = entries_.data();
            table_.count = entries_.size();
        }
        const auto native = natives_.find(program.functions[f].name);
        if (native == natives_.end()) return {JitCompileStatus::NotCompilable, {}};
        if (entries_[f].code != nullptr) return {JitCompileStatus::AlreadyCompiled, {}};
        entries_[f] = JitEntry{native->second.code,          static_cast<std::uint8_t>(program.functions[f].arity),
                               native->second.needsFrame,    native->second.returnsBool,
                               native->second.stringArgMask, 0};
        return {JitCompileStatus::Compiled, {}};
    }
    JitDispatchTable* dispatchTable() override { return &table_; }

    std::vector<std::uint64_t> requests;

private:
    std::map<std::string, FakeNative, std::less<>> natives_;
    std::vector<JitEntry> entries_;
    JitDispatchTable table_;
};

// Native results are offset by 100 so that a result tells which tier ran;
// the interpreted bodies return -1.
std::int64_t nativeSum(JitDispatchTable*, Value*, std::int64_t a0, std::int64_t a1, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return 100 + a0 + a1;
}
std::int64_t nativeStringLength(JitDispatchTable*, Value* frame, std::int64_t a0, std::int64_t, std::int64_t,
                                std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return 100 + a0 + static_cast<std::int64_t>(frame[0].asString().size());
}
std::int64_t nativeTwo(JitDispatchTable*, Value*, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, std::int64_t) {
    return 2;
}
std::int64_t nativeZero(JitDispatchTable*, Value*, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                        std::int64_t, std::int64_t, std::int64_t) {
    return 0;
}
std::int64_t nativeDivisionByZero(JitDispatchTable* table, Value*, std::int64_t, std::int64_t, std::int64_t,
                                  std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    table->failure.kind = JitFailureKind::Error;
    table->failure.message = "division by zero";
    table->failure.ip = 1234;
    return 0;
}
std::int64_t nativeThrowSeven(JitDispatchTable* table, Value*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    table->failure.kind = JitFailureKind::Throw;
    table->failure.thrown = Value::fromInt(7);
    table->failure.ip = 77;
    return 0;
}

// f(a, b) returns -1 when interpreted; main(x, y) returns f(x, y).
BytecodeProgram pairProgram(std::string_view callee) {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call(std::string(callee)).ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    b.function("strLen", 2, 2).signature("Int", {{"s", "String"}, {"n", "Int"}}).pushInt(-1).ret();
    b.function("strNoFrame", 2, 2).pushInt(-1).ret();
    b.function("isTwo", 2, 2).signature("Bool").pushBool(false).ret();
    return b.load();
}

std::unique_ptr<FakeBackend> fakeBackend() {
    return std::make_unique<FakeBackend>(std::map<std::string, FakeNative, std::less<>>{
        {"sum", {nativeSum}},
        {"strLen", {nativeStringLength, 1, 0, 0b01}},
        {"strNoFrame", {nativeStringLength, 0, 0, 0b01}},
        {"isTwo", {nativeTwo, 0, 1, 0}},
        {"isZero", {nativeZero, 0, 1, 0}},
        {"divZero", {nativeDivisionByZero}},
        {"throwSeven", {nativeThrowSeven}},
    });
}

// The JIT on with the fake backend. Its "native code" answers otherwise than
// the interpreted bodies, to show which ran, so the machine's Calls enter it
// even for the short functions they would otherwise run interpreted.
void enableFake(VirtualMachine& vm) {
    vm.enableJit(fakeBackend());
    vm.jitCallCounts->interpretedLeafWeight = 0;
}

TEST(JitTierUp, FastPathTakesIntBoolAndDeclaredStringArguments) {
    struct Case {
        std::string_view name;
        std::string_view callee;
        Value first;
        Value second;
        std::int64_t expected;  // -1: the interpreter ran the function
    };
    const Case cases[] = {
        {"two Ints", "sum", Value::fromInt(3), Value::fromInt(4), 107},
        {"Bool true travels as 1", "sum", Value::fromBool(true), Value::fromInt(4), 105},
        {"Float falls back", "sum", Value::fromFloat(1.5), Value::fromInt(4), -1},
        {"String in an Int parameter falls back", "sum", Value::fromString("x"), Value::fromInt(4), -1},
        {"Nil falls back", "sum", Value(), Value::fromInt(4), -1},
        {"String parameter reads the frame, its word is 0", "strLen", Value::fromString("abcd"), Value::fromInt(1),
         104},
        {"Int in a String parameter falls back", "strLen", Value::fromInt(9), Value::fromInt(1), -1},
        {"String to code without a frame falls back", "strNoFrame", Value::fromString("abcd"), Value::fromInt(1), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = pairProgram(c.callee);
        VirtualMachine vm;
        enableFake(vm);
        EXPECT_EQ(intResult(vm, program, "main", {c.first, c.second}), c.expected);
    }
}

TEST(JitTierUp, RefArgumentFallsBack) {
    ProgramBuilder b;
    b.function("main", 1, 1).refLocal(0).pushInt(1).call("sum").ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    enableFake(vm);
    EXPECT_EQ(intResult(vm, program, "main", {Value::fromInt(5)}), -1);
    EXPECT_EQ(intResult(vm, program, "main", {Value::fromInt(5)}), -1);
}

TEST(JitTierUp, BoolResultsFollowTheEntry) {
    struct Case {
        std::string_view name;
        std::string_view callee;
        bool expected;
    };
    const Case cases[] = {{"native 2 is true", "isTwo", true}, {"native 0 is false", "isZero", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 0, 0).call(std::string(c.callee)).ret();
        b.function(std::string(c.callee), 0, 0).pushNil().ret();
        const BytecodeProgram program = b.load();
        VirtualMachine vm;
        enableFake(vm);
        const Value result = vm.callFunction(program, "main", {});
        ASSERT_EQ(result.kind(), ValueKind::Bool);
        EXPECT_EQ(result.asBool(), c.expected);
    }
}

// A host function that turns the JIT on while the program runs: every call
// after it asks the JIT, a call made straight from locals as well as a
// plain one, on both bodies.
TEST(JitTierUp, CallsAskTheJitFromTheMomentAHostTurnsItOn) {
    ProgramBuilder b;
    // main(x, y): the results of sum(x, y), jit(), sum(x, y), sum(x, 1), joined.
    FunctionBuilder& f = b.function("main", 2, 3);
    f.pushString("").storeLocal(2);
    f.loadLocal(2).loadLocal(0).loadLocal(1).call("sum").toString().add().pushString(",").add().storeLocal(2);
    f.callHost("t", "jit", 0).pop();
    f.loadLocal(2).loadLocal(0).loadLocal(1).call("sum").toString().add().pushString(",").add().storeLocal(2);
    f.loadLocal(2).loadLocal(0).pushInt(1).call("sum").toString().add().ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    ASSERT_NE(program.proof.runCode, program.code);
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented ? "instrumented" : "plain");
        VirtualMachine vm;
        ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        ASSERT_TRUE(
            vm.registerHostModuleFunctionWithVm("t", "jit", 0, [](VirtualMachine& m, const std::vector<Value>&) {
                enableFake(m);
                return Value();
            }));
        EXPECT_EQ(vm.callFunction(program, "main", {Value::fromInt(3), Value::fromInt(4)}).asString(), "-1,107,104");
    }
}

TEST(JitTierUp, FirstCallAsksOnceUntilEnableJitAgain) {
    ProgramBuilder b;
    b.function("main", 0, 0)
        .pushInt(1)
        .pushInt(2)
        .call("sum")
        .pop()
        .pushInt(1)
        .pushInt(2)
        .call("plain")
        .pop()
        .pushInt(1)
        .pushInt(2)
        .call("sum")
        .pop()
        .pushInt(1)
        .pushInt(2)
        .call("plain")
        .ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    b.function("plain", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    auto first = fakeBackend();
    FakeBackend* firstBackend = first.get();
    vm.enableJit(std::move(first));
    EXPECT_EQ(intResult(vm, program, "main"), -1);
    EXPECT_EQ(intResult(vm, program, "main"), -1);
    // sum and plain once each, whether compiled or not; main's first entry
    // waits for their first Calls, its second asks.
    EXPECT_EQ(firstBackend->requests, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_TRUE(vm.jitCallCounts->counts[1].compiled);
    EXPECT_FALSE(vm.jitCallCounts->counts[2].compiled);
    EXPECT_EQ(vm.jitCallCounts->counts[2].calls, 1u);  // a failed function's calls skip the JIT step

    auto second = fakeBackend();
    FakeBackend* secondBackend = second.get();
    vm.enableJit(std::move(second));
    EXPECT_EQ(vm.jitCallCounts->counts.size(), 0u);
    EXPECT_EQ(intResult(vm, program, "main"), -1);
    EXPECT_EQ(secondBackend->requests, (std::vector<std::uint64_t>{1, 2}));
}

// The fake backend, but "outer" waits while its callee's fate is open (as a
// caller waits for a callee that may still get code) and is refused after.
class WaitingBackend : public FakeBackend {
public:
    using FakeBackend::FakeBackend;
    JitCompileResult compile(const BytecodeProgram& program, std::uint64_t f, JitCallCountMap* counts) override {
        if (program.functions[f].name == "outer" && counts != nullptr &&
            counts->fate(program.findFunction("inner").value_or(0)) == JitFate::Undecided) {
            requests.push_back(f);
            return {JitCompileStatus::Deferred, {}};
        }
        return FakeBackend::compile(program, f, counts);
    }
};

// A function whose request waited for its callee asks again at its next Call
// only while that callee may still have code: once every callee stays
// interpreted without code, it stays interpreted too, and the program's
// Calls no longer ask the JIT.
TEST(JitTierUp, AWaitingFunctionStopsAskingOnceItsCalleesStayInterpreted) {
    struct Case {
        std::string_view name;
        bool innerCompiles;
        std::int64_t result;
        std::size_t outerRequests;
        JitFate outerFate;
    };
    const Case cases[] = {
        {"callee refused", false, -2, 1, JitFate::Interpreted},
        {"callee compiled", true, 206, 2, JitFate::Interpreted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // main: outer() + outer(); outer: inner(1, 2).
        b.function("main", 0, 0).call("outer").call("outer").addInt().ret();
        b.function("outer", 0, 0).pushInt(1).pushInt(2).call("inner").ret();
        b.function("inner", 2, 2).pushInt(-1).ret();
        const BytecodeProgram program = b.load();
        std::map<std::string, FakeNative, std::less<>> natives;
        if (c.innerCompiles) natives.emplace("inner", FakeNative{nativeSum});
        auto backend = std::make_unique<WaitingBackend>(std::move(natives));
        WaitingBackend* waiting = backend.get();
        VirtualMachine vm;
        vm.enableJit(std::move(backend));
        vm.jitCallCounts->interpretedLeafWeight = 0;
        EXPECT_EQ(intResult(vm, program, "main"), c.result);
        const std::uint64_t outer = program.findFunction("outer").value();
        EXPECT_EQ(std::count(waiting->requests.begin(), waiting->requests.end(), outer),
                  static_cast<std::ptrdiff_t>(c.outerRequests));
        EXPECT_EQ(vm.jitCallCounts->fate(outer), c.outerFate);
        EXPECT_EQ(vm.jitCallCounts->callsSettled(program.identity.value()), !c.innerCompiles);
    }
}

TEST(JitTierUp, CallsThroughFunctionValuesAskForCompilationAsCallsDo) {
    ProgramBuilder b;
    b.function("main", 0, 0).makeFunction("sum").pushInt(1).pushInt(2).callValue(2).ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    auto backend = fakeBackend();
    FakeBackend* fake = backend.get();
    vm.enableJit(std::move(backend));
    EXPECT_EQ(intResult(vm, program, "main"), -1);
    // main's entry asks (it calls no function by index to wait for), then
    // sum's first call through its value.
    EXPECT_EQ(fake->requests, (std::vector<std::uint64_t>{0, 1}));
}

TEST(JitTierUp, CountsBackwardJumpsOfEachFrame) {
    ProgramBuilder b;
    b.function("main", 0, 1)
        .pushInt(3)
        .storeLocal(0)
        .label("loop")
        .loadLocal(0)
        .pushInt(0)
        .gt()
        .jumpIfFalse("end")
        .loadLocal(0)
        .pushInt(1)
        .sub()
        .storeLocal(0)
        .jump("loop")
        .label("end")
        .loadLocal(0)
        .pushInt(1)
        .pushInt(2)
        .call("sum")
        .pop()
        .ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main"), 0);
    EXPECT_EQ(vm.jitCallCounts, nullptr);
    enableFake(vm);
    // main's entry waits for sum's first Call, which comes after the loop:
    // main's fate is open while the loop runs.
    EXPECT_EQ(intResult(vm, program, "main"), 0);
    EXPECT_EQ(vm.jitCallCounts->at(0).backEdges, 3u);
}

// The fast path leaves the underflow to the interpreter's Call, which
// reports it as it does without a JIT.
TEST(JitTierUp, TooFewArgumentsFailAsInterpreted) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(1).call("sum").ret();
    b.function("sum", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    enableFake(vm);
    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "call stack underflow (not enough args)");
    EXPECT_EQ(error->ip, program.functions[0].entry + 5);
}

TEST(JitTierUp, RecordedErrorIsRaisedAtTheCall) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(1).pushInt(0).call("divZero").ret();
    b.function("divZero", 2, 2).loadLocal(0).loadLocal(1).div().ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    enableFake(vm);
    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "division by zero");
    EXPECT_EQ(error->ip, 1234u);
    ASSERT_EQ(error->callStack.size(), 1u);
    EXPECT_EQ(error->callStack[0].functionName, "main");
    EXPECT_EQ(vm.jit->dispatchTable()->failure.kind, JitFailureKind::None);
    EXPECT_TRUE(vm.valueStack.empty());
}

TEST(JitTierUp, RecordedThrowReachesTheInterpretersHandler) {
    ProgramBuilder b;
    b.function("caught", 0, 0)
        .pushHandler("handler")
        .pushInt(1)
        .pushInt(0)
        .call("throwSeven")
        .popHandler()
        .ret()
        .label("handler")
        .pushInt(35)
        .mulInt()
        .ret();
    b.function("uncaught", 0, 0).pushInt(1).pushInt(0).call("throwSeven").ret();
    b.function("throwSeven", 2, 2).pushInt(-1).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    enableFake(vm);
    EXPECT_EQ(intResult(vm, program, "caught"), 245);
    try {
        (void)vm.callFunctionRaw(program, "uncaught", {});
        ADD_FAILURE() << "returned";
    } catch (const UncaughtThrow& thrown) {
        EXPECT_EQ(thrown.value.asInt(), 7);
        EXPECT_EQ(thrown.ip, 77u);
    }
    const auto error = vmErrorOf(vm, program, "uncaught");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "unhandled thrown error: 7");
}

}  // namespace
}  // namespace VantaHollow::Testing
