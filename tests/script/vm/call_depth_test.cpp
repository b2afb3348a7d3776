// Runaway recursion ends in the VMError "stack overflow" at the call that
// would go one frame too deep, with the usual offset and call stack, instead
// of growing the frame store until the process dies.

#include <string>

#include <gtest/gtest.h>

#include "script/vm/code_proof.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_state.h"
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

// The plain body (proven code, no instruments) beside the instrumented one,
// which checks everything: the same result or error, offset and call stack.
std::string callOutcome(VirtualMachine& vm, const BytecodeProgram& program, const std::vector<Value>& args) {
    return runOutcomeText(
        vm, [&] { return BrackwenScript::Script::Runtime::valueToString(vm.callFunction(program, "main", args)); });
}

void expectSameOnBothBodies(const BytecodeProgram& program, const std::vector<Value>& args, const std::string& want) {
    ASSERT_TRUE(BrackwenScript::Script::VM::codeProofHolds(program));
    VirtualMachine plain;
    VirtualMachine instrumented;
    BrackwenScript::Script::VM::ProfileCounters counters{};
    instrumented.profileCounters = &counters;
    const std::string got = callOutcome(plain, program, args);
    EXPECT_EQ(got.substr(0, want.size()), want);
    EXPECT_EQ(got, callOutcome(instrumented, program, args));
}

TEST(CallDepth, BothBodiesStopAtTheSameCall) {
    for (const std::uint16_t localCount : {std::uint16_t{1}, std::uint16_t{65535}}) {
        SCOPED_TRACE(localCount);
        ProgramBuilder b;
        addEndless(b, localCount);
        expectSameOnBothBodies(b.load(), {}, "error stack overflow at " + std::to_string(b.addressOf("f", "recurse")));
    }
    ProgramBuilder b;
    AddEvenOdd(b);
    const BytecodeProgram program = b.load();
    const auto deepest = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth) - 2;
    expectSameOnBothBodies(program, {Value::fromInt(deepest)}, "returned true");
    expectSameOnBothBodies(program, {Value::fromInt(deepest + 1)}, "error stack overflow");
}

// Frames narrow enough that several share a chunk of locals run into the
// locals limit in the middle of a chunk, where the plain body's call tests
// its room in one compare: both bodies stop at the same call, at the depth
// the limit gives (frames of 250 locals, four to a chunk: the frame that
// passes the limit would be the second or the fourth of its chunk). Nested
// in a host callback, the limit is what the outer execution's locals leave.
TEST(CallDepth, NarrowFramesStopAtTheLocalsLimitInsideAChunk) {
    constexpr std::uint16_t kWidth = 250;
    static_assert(BrackwenScript::Script::VM::LocalsStore::kChunkSlots / kWidth == 4);
    constexpr std::uint16_t kOuterLocals = 400;
    const auto framesWithin = [](std::uint64_t slots) { return static_cast<std::int64_t>(slots / kWidth); };
    ProgramBuilder b;
    addEndless(b, kWidth);
    // outer(): its kOuterLocals locals held while the host runs main again.
    b.function("outer", 0, kOuterLocals).callHost("t", "nested", 0).ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(BrackwenScript::Script::VM::codeProofHolds(program));
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented);
        VirtualMachine vm;
        BrackwenScript::Script::VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        // The nested overflow's call stack depth, as the callback sees it.
        ASSERT_TRUE(
            vm.registerHostModuleFunctionWithVm("t", "nested", 0, [&](VirtualMachine& m, const std::vector<Value>&) {
                try {
                    m.callFunction(program, "main", {});
                } catch (const VMError& error) {
                    EXPECT_EQ(error.message, "stack overflow");
                    EXPECT_EQ(error.ip, b.addressOf("f", "recurse"));
                    return Value::fromInt(static_cast<std::int64_t>(error.callStack.size()));
                }
                return Value::fromInt(-1);
            }));
        const std::optional<VMError> error = vmErrorOf(vm, program, "main");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "stack overflow");
        EXPECT_EQ(error->ip, b.addressOf("f", "recurse"));
        // main, and the f frames whose locals fit.
        EXPECT_EQ(error->callStack.size(), framesWithin(VirtualMachine::kMaxLocalSlots) + 1);
        EXPECT_EQ(framesWithin(VirtualMachine::kMaxLocalSlots) % 4, 1);
        EXPECT_EQ(intResult(vm, program, "outer"), framesWithin(VirtualMachine::kMaxLocalSlots - kOuterLocals) + 1);
        EXPECT_EQ(framesWithin(VirtualMachine::kMaxLocalSlots - kOuterLocals) % 4, 3);
    }
}

// Arguments of every kind, plain ones before and after a String, move into
// frames wide enough that every few calls start a new chunk of locals; each
// frame leaves a String in its last local, released on return.
TEST(CallDepth, ArgumentsAndLocalsCrossCallsOfEveryWidth) {
    // g(n, s, k): t = s + "."; n == 0 ? s + str(k) : g(n - 1, t, k + 1).
    const auto addChain = [](ProgramBuilder& b, std::uint16_t width) {
        b.function("g", 3, width)
            .loadLocal(1)
            .pushString(".")
            .add()
            .storeLocal(width - 1)
            .loadLocal(0)
            .pushInt(0)
            .eqInt()
            .jumpIfFalse("deeper")
            .loadLocal(1)
            .loadLocal(2)
            .toString()
            .add()
            .ret()
            .label("deeper")
            .loadLocal(0)
            .pushInt(1)
            .subInt()
            .loadLocal(width - 1)
            .loadLocal(2)
            .pushInt(1)
            .addInt()
            .call("g")
            .ret();
    };
    for (const std::uint16_t width : {std::uint16_t{4}, std::uint16_t{300}, std::uint16_t{1024}}) {
        SCOPED_TRACE(width);
        // main(n, s): g(n, s, 0), then the same through a function value.
        ProgramBuilder b;
        b.function("main", 2, 3)
            .loadLocal(0)
            .loadLocal(1)
            .pushInt(0)
            .call("g")
            .storeLocal(2)
            .makeFunction("g")
            .loadLocal(0)
            .loadLocal(1)
            .pushInt(0)
            .callValue(3)
            .loadLocal(2)
            .add()
            .ret();
        addChain(b, width);
        const BytecodeProgram program = b.load();
        const Value text = hostOnlyText("a");
        expectSameOnBothBodies(program, {Value::fromInt(10), text}, "returned a..........10a..........10");
        // Every share the frames took of the argument was given back.
        EXPECT_EQ(text.asSharedString().use_count(), 1);
    }
}

// A frame without locals called when the first chunk of locals is exactly
// full takes the chunk's end as its slots; the callee it makes starts the
// next chunk. Returning from both, and calling again from the frame below,
// must leave the store where it was: the frame without locals is released
// by its position, never through a slot pointer outside the current chunk.
TEST(CallDepth, FramesWithoutLocalsAtTheEndOfAChunk) {
    constexpr std::uint16_t kFill = 1023;  // main's one local and these fill the chunk
    ProgramBuilder b;
    // main(s): fill(s) + fill(s).
    b.function("main", 1, 1).loadLocal(0).call("fill").loadLocal(0).call("fill").add().ret();
    // fill(s): its last local holds s + "."; empty() twice around it.
    b.function("fill", 1, kFill)
        .loadLocal(0)
        .pushString(".")
        .add()
        .storeLocal(kFill - 1)
        .call("empty")
        .loadLocal(kFill - 1)
        .add()
        .call("empty")
        .add()
        .ret();
    b.function("empty", 0, 0).pushString("x").call("inner").ret();
    // inner(t): its second local holds t + "!".
    b.function("inner", 1, 2).loadLocal(0).pushString("!").add().storeLocal(1).loadLocal(1).ret();
    const BytecodeProgram program = b.load();
    const Value text = hostOnlyText("a");
    expectSameOnBothBodies(program, {text}, "returned x!a.x!x!a.x!");
    EXPECT_EQ(text.asSharedString().use_count(), 1);
}

// A Ref to a callee's own local, returned, leaves as the value it points
// at: its frame's slots are reused by the next call. Frames as wide as a
// chunk of locals put the callee in a chunk of its own.
TEST(CallDepth, RefsToACalleesLocalsLeaveAsValues) {
    for (const std::uint16_t width : {std::uint16_t{3}, std::uint16_t{1024}}) {
        SCOPED_TRACE(width);
        ProgramBuilder b;
        // main(s): r = leak(s); scribble(); "" + r.
        b.function("main", 1, 2)
            .loadLocal(0)
            .call("leak")
            .storeLocal(1)
            .call("scribble")
            .pop()
            .pushString("")
            .loadLocal(1)
            .add()
            .ret();
        // leak(s): its second local holds s + "v"; a Ref to it is returned.
        b.function("leak", 1, width).loadLocal(0).pushString("v").add().storeLocal(1).refLocal(1).ret();
        // scribble(): the same slots, another text.
        b.function("scribble", 0, width).pushString("w").storeLocal(1).pushNil().ret();
        expectSameOnBothBodies(b.load(), {Value::fromString("a")}, "returned av");
    }
}

// A released frame's slots are handed to the next call as they were left;
// whatever the callee does not receive as an argument must still start
// Nil: through a plain Call, a call made straight from locals, a call of a
// function value, and in a chunk of locals entered again after frames
// above its used part were released.
namespace LeftSlots {

constexpr std::uint32_t kFilled = 5;
const std::string kAllNil = "truetruetruetruetrue";

// dirty(a): an Int, a Float, a Bool, a Ref to its own local and a String
// in the slots past its argument.
void addDirty(ProgramBuilder& b, std::uint16_t width) {
    b.function("dirty", 1, width)
        .pushInt(5)
        .storeLocal(1)
        .pushFloat(2.5)
        .storeLocal(2)
        .pushBool(true)
        .storeLocal(3)
        .refLocal(1)
        .storeLocal(4)
        .pushString("s")
        .storeLocal(kFilled)
        .pushNil()
        .ret();
}

// fresh(a): which of its slots first .. first + kFilled - 1 read Nil.
void addFresh(ProgramBuilder& b, std::uint16_t width, std::uint32_t first) {
    FunctionBuilder& fresh = b.function("fresh", 1, width);
    fresh.pushString("");
    for (std::uint32_t slot = first; slot < first + kFilled; ++slot) {
        fresh.loadLocal(slot).pushNil().eq().toString().add();
    }
    fresh.ret();
}

}  // namespace LeftSlots

TEST(CallDepth, LocalsPastTheArgumentsStartNil) {
    using namespace LeftSlots;
    for (const std::uint16_t width : {std::uint16_t{kFilled + 1}, std::uint16_t{1024}}) {
        SCOPED_TRACE(width);
        ProgramBuilder b;
        // main(x): each call of fresh after dirty has left its slots behind.
        b.function("main", 1, 2)
            .pushInt(7)
            .call("dirty")
            .pop()
            .pushInt(1)
            .call("fresh")
            .storeLocal(1)
            .pushInt(7)
            .call("dirty")
            .pop()
            .loadLocal(0)
            .call("fresh")
            .loadLocal(1)
            .add()
            .storeLocal(1)
            .pushInt(7)
            .call("dirty")
            .pop()
            .makeFunction("fresh")
            .pushInt(1)
            .callValue(1)
            .loadLocal(1)
            .add()
            .ret();
        addDirty(b, width);
        addFresh(b, width, 1);
        expectSameOnBothBodies(b.load(), {Value::fromInt(1)}, "returned " + kAllNil + kAllNil + kAllNil);
    }
    // main and mid fill the first chunk but for 23 slots; outer opens the
    // second with 30 slots and dirty's 6 follow them. Leaving mid goes back
    // to the first chunk, clearing only the second's part below dirty's
    // slots; fresh, called by another 1000 wide function, enters the second
    // chunk again and finds dirty's slots at 31 to 35.
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("mid").pop().loadLocal(0).call("mid2").ret();
    b.function("mid", 1, 1000).pushInt(7).call("outer").ret();
    b.function("mid2", 1, 1000).loadLocal(0).call("fresh").ret();
    b.function("outer", 1, 30).pushInt(7).call("dirty").ret();
    addDirty(b, kFilled + 1);
    addFresh(b, 40, 31);
    expectSameOnBothBodies(b.load(), {Value::fromInt(1)}, "returned " + kAllNil);
}

// An execution's entry frame takes the slots the one before it on the same
// machine left: in the first chunk, and in a wider one of its own.
TEST(CallDepth, EntryLocalsPastTheArgumentsStartNil) {
    using namespace LeftSlots;
    for (const std::uint16_t width : {std::uint16_t{kFilled + 1}, std::uint16_t{1030}}) {
        SCOPED_TRACE(width);
        ProgramBuilder b;
        addDirty(b, width);
        addFresh(b, width, 1);
        const BytecodeProgram program = b.load();
        for (const bool instrumented : {false, true}) {
            SCOPED_TRACE(instrumented);
            VirtualMachine vm;
            BrackwenScript::Script::VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            (void)vm.callFunction(program, "dirty", {Value::fromInt(7)});
            EXPECT_EQ(vm.callFunction(program, "fresh", {Value::fromInt(1)}).asString(), kAllNil);
        }
    }
}

// A returned Ref to the callee's own local with values the callee left
// under it: the caller's top takes the value the Ref points at, and
// nothing else stays.
TEST(CallDepth, RefResultsOverLeftValuesLeaveAsValues) {
    ProgramBuilder b;
    // main(s): "<" + leak(s) after a scribble over the same slots.
    b.function("main", 1, 2)
        .pushString("<")
        .loadLocal(0)
        .call("leak")
        .storeLocal(1)
        .call("scribble")
        .pop()
        .loadLocal(1)
        .add()
        .ret();
    b.function("leak", 1, 2)
        .loadLocal(0)
        .pushString("v")
        .add()
        .storeLocal(1)
        .pushInt(1)
        .pushString("u")
        .refLocal(1)
        .ret();
    b.function("scribble", 0, 2).pushString("w").storeLocal(1).pushNil().ret();
    const Value text = hostOnlyText("a");
    expectSameOnBothBodies(b.load(), {text}, "returned <av stack 0");
    EXPECT_EQ(text.asSharedString().use_count(), 1);
}

// The plain body makes a callee's operand room at its entry, from the
// callee's own figure: a callee far taller than the functions that call it,
// entered from ever greater heights of the stack, must find its room there.
TEST(CallDepth, CalleesTallerThanTheirCallersFindTheirRoom) {
    constexpr int kTall = 300;
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("down").ret();
    // down(n) = n == 0 ? tall() : n + down(n - 1), n's copy waiting below.
    b.function("down", 1, 1)
        .loadLocal(0)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("deeper")
        .call("tall")
        .ret()
        .label("deeper")
        .loadLocal(0)
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("down")
        .addInt()
        .ret();
    // tall() = 1 + 1 + ... + 1, every 1 pushed before the first sum.
    FunctionBuilder& tall = b.function("tall", 0, 0);
    for (int i = 0; i < kTall; ++i) tall.pushInt(1);
    for (int i = 1; i < kTall; ++i) tall.addInt();
    tall.ret();
    const BytecodeProgram program = b.load();
    for (const std::int64_t n : {0, 1, 70, 200}) {
        SCOPED_TRACE(n);
        expectSameOnBothBodies(program, {Value::fromInt(n)}, "returned " + std::to_string(n * (n + 1) / 2 + kTall));
    }
}

// Frames left by the returns of a recursion as deep as the next one: after
// them an error deep in another recursion names exactly the frames still
// live, innermost first, each standing past its call, on both bodies alike.
TEST(CallDepth, AnErrorAfterDeepReturnsNamesTheLiveFrames) {
    ProgramBuilder b;
    // main(n): down(n) returns, then fail(n, down's answer) fails n frames
    // deeper than main.
    b.function("main", 1, 2).loadLocal(0).call("down").storeLocal(1).loadLocal(0).loadLocal(1).call("fail").ret();
    // down(n) = n == 0 ? 0 : n + down(n - 1)
    FunctionBuilder& down = b.function("down", 1, 1);
    down.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
    down.label("more").loadLocal(0).loadLocal(0).pushInt(1).subInt().call("down").addInt().ret();
    // fail(n, sum): at n == 0, sum read as an array.
    FunctionBuilder& fail = b.function("fail", 2, 3);
    fail.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").loadLocal(1).pushInt(0).label("fault").arrLoad().ret();
    fail.label("more").loadLocal(0).pushInt(1).subInt().loadLocal(1).label("recurse").call("fail").ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(BrackwenScript::Script::VM::codeProofHolds(program));
    for (const std::int64_t n : {0, 3, 700}) {
        SCOPED_TRACE(n);
        std::string shown[2];
        for (const bool instrumented : {false, true}) {
            VirtualMachine vm;
            BrackwenScript::Script::VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            const std::optional<VMError> error = vmErrorOf(vm, program, "main", {Value::fromInt(n)});
            ASSERT_TRUE(error);
            ASSERT_EQ(error->callStack.size(), static_cast<std::size_t>(n) + 2);
            EXPECT_EQ(error->callStack.back().functionName, "main");
            EXPECT_FALSE(error->callStack.back().callSiteIp);
            const std::uint64_t recurse = b.addressOf("fail", "recurse");
            for (std::size_t i = 0; i + 1 < error->callStack.size(); ++i) {
                EXPECT_EQ(error->callStack[i].functionName, "fail") << i;
                if (i + 2 < error->callStack.size()) {
                    EXPECT_EQ(error->callStack[i].callSiteIp, std::optional<std::uint64_t>(recurse)) << i;
                    EXPECT_EQ(error->callStack[i + 1].ip, recurse + 5) << i;
                }
            }
            shown[instrumented] = error->message + " at " + std::to_string(error->ip);
        }
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_NE(shown[0].find(" at " + std::to_string(b.addressOf("fail", "fault"))), std::string::npos) << shown[0];
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
