// The interpreter's instruments: exact trace lines and profile counts, and
// pausing before any instruction of a program with calls, handlers and Refs,
// then resuming to the same result as an uninterrupted run.

#include "script/vm/instruments.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter_test_util.h"
#include "script/vm/opcode.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenScript::Script::VM;

// main keeps a Ref to its local in a callee, passes a Ref on the stack and
// catches a throw from a callee that also stores a global: 15 + 2 + 80.
BytecodeProgram refsAndHandlersProgram(std::uint64_t* handlerAddress = nullptr) {
    ProgramBuilder b;
    // bump adds 10 to main's local 0 through the Ref, making 5 into 15. thrower then gets 2,
    // stores 2 * 40 = 80 in g and throws the 2, so control goes to the handler and skips
    // PopHandler and Return. The handler saves the 2 in local 1 and adds 15 + 2 + 80.
    b.function("main", 0, 2)
        .pushInt(5)
        .storeLocal(0)
        .pushInt(1)
        .storeGlobal("g")
        .refLocal(0)
        .call("bump")
        .pop()
        .pushHandler("handler")
        .pushInt(2)
        .call("thrower")
        .popHandler()
        .ret()
        .label("handler")
        .storeLocal(1)
        .loadLocal(0)
        .loadLocal(1)
        .addInt()
        .loadGlobal("g")
        .addInt()
        .ret();
    // Its parameter is a Ref, so the load reads main's local and the store writes back to it. The
    // returned 0 is only there for main to pop.
    b.function("bump", 1, 1).loadLocal(0).pushInt(10).add().storeLocal(0).pushInt(0).ret();
    // Stores the global before throwing, so a resumed run that lost the store would end with g
    // still 1 and a result of 18.
    b.function("thrower", 1, 1).loadLocal(0).pushInt(40).mulInt().storeGlobal("g").loadLocal(0).throwValue();
    if (handlerAddress != nullptr) *handlerAddress = b.addressOf("main", "handler");
    return b.load();
}
constexpr std::int64_t kRefsAndHandlersResult = 97;

// The snapshot of the first pause the predicate asks for.
PausedSnapshot pauseWhere(VirtualMachine& vm, const BytecodeProgram& program,
                          std::function<bool(const PauseInfo&)> predicate) {
    // The hook is cleared on both ways out, because the predicate may hold references to locals of
    // the calling test.
    vm.pauseHook = std::move(predicate);
    try {
        (void)vm.callFunction(program, "main", {});
    } catch (VMPaused& paused) {
        vm.pauseHook = nullptr;
        return std::move(paused.snapshot);
    }
    // Reached only when the program ran to its end. The empty snapshot has no frames, so callers
    // that assert on its frames stop there.
    vm.pauseHook = nullptr;
    ADD_FAILURE() << "the execution did not pause";
    return {};
}

// A Ref with a null target does not count. A snapshot may keep such a placeholder in a value slot,
// while its refs list says where the Ref points.
bool holdsLiveRef(const std::vector<Value>& values) {
    for (const Value& v : values) {
        if (v.is(ValueKind::Ref) && v.asRef() != nullptr) return true;
    }
    return false;
}

TEST(Instruments, TraceNamesEveryInstruction) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(0).call("f").ret();
    b.function("f", 1, 1).loadLocal(0).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    std::vector<std::string> lines;
    vm.traceSink = [&](std::string_view line) { lines.emplace_back(line); };
    EXPECT_EQ(intResult(vm, program, "main"), 0);
    // Lines come in execution order, so those of f stand between main's Call and main's Return.
    // The addresses follow from the instruction sizes: Const and Call take 5 bytes each, Return at
    // 10 takes 1, and f starts at 11.
    EXPECT_EQ(lines, (std::vector<std::string>{"vm: ip=0 fn=main op=Const", "vm: ip=5 fn=main op=Call",
                                               "vm: ip=11 fn=f op=LoadLocal", "vm: ip=16 fn=f op=Return",
                                               "vm: ip=10 fn=main op=Return"}));
}

TEST(Instruments, TraceShowsAnInvalidOpcodeBeforeItFails) {
    ProgramBuilder b;
    // Byte 200 is no opcode. The trace line has to be written before the opcode is dispatched, or
    // the failing instruction would be missing from the trace.
    b.function("main", 0, 0).raw({200});
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    std::vector<std::string> lines;
    vm.traceSink = [&](std::string_view line) { lines.emplace_back(line); };
    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "unknown opcode");
    EXPECT_EQ(lines, (std::vector<std::string>{"vm: ip=0 fn=main op=<unknown>"}));
}

TEST(Instruments, ProfileCountsFetchesAndHighWaterMarks) {
    ProgramBuilder b;
    b.function("main", 0, 2).pushInt(1).pushInt(2).pushInt(3).addInt().addInt().call("f").ret();
    b.function("f", 1, 3).loadLocal(0).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    ProfileCounters counters{};
    vm.profileCounters = &counters;
    EXPECT_EQ(intResult(vm, program, "main"), 6);
    // The first part of the counters is indexed by the opcode's byte value.
    auto count = [&](Opcode op) { return counters[static_cast<std::uint8_t>(op)]; };
    EXPECT_EQ(count(Opcode::Const), 3u);
    EXPECT_EQ(count(Opcode::AddInt), 2u);
    EXPECT_EQ(count(Opcode::Call), 1u);
    EXPECT_EQ(count(Opcode::LoadLocal), 1u);
    EXPECT_EQ(count(Opcode::Return), 2u);
    std::uint64_t fetches = 0;
    // Stops at kProfileTicksBase, so that ticks and high-water marks stay out of the sum. The
    // expected 9 is 3 Const + 2 AddInt + 1 Call + 1 LoadLocal + 2 Return.
    for (std::size_t i = 0; i < kProfileTicksBase; ++i) fetches += counters[i];
    EXPECT_EQ(fetches, 9u);
    // The deepest point is the three constants pushed before the first AddInt.
    EXPECT_EQ(counters[kProfileMaxStack], 3u);
    EXPECT_EQ(counters[kProfileMaxLocals], 5u);  // main's 2 and f's 3
    // Ticks depend on the machine running the test, so only their presence is checked.
    EXPECT_GT(counters[kProfileTicksBase + static_cast<std::uint8_t>(Opcode::Const)], 0u);
}

TEST(Instruments, PauseBeforeAnyInstructionResumesToTheSameResult) {
    const BytecodeProgram program = refsAndHandlersProgram();
    std::uint64_t instructions = 0;
    {
        VirtualMachine vm;
        // The hook runs before each instruction, and returning false lets the program go on. This
        // first run therefore counts the possible pause points without pausing at one.
        vm.pauseHook = [&](const PauseInfo&) {
            ++instructions;
            return false;
        };
        ASSERT_EQ(intResult(vm, program, "main"), kRefsAndHandlersResult);
    }
    // Guards the loop below: with a hook that was hardly called, it would pass after testing next
    // to nothing.
    ASSERT_GT(instructions, 20u);
    for (std::uint64_t k = 0; k < instructions; ++k) {
        SCOPED_TRACE("pause before instruction " + std::to_string(k));
        VirtualMachine vm;
        std::uint64_t seen = 0;
        // True only on call number k, counted from 0, so each round pauses at exactly one
        // instruction.
        const PausedSnapshot snapshot = pauseWhere(vm, program, [&](const PauseInfo&) { return seen++ == k; });
        ASSERT_FALSE(snapshot.frames.empty());
        // A live Ref would point into the paused machine's storage, which the resuming machine
        // does not have. No value slot may hold one, wherever the pause fell.
        EXPECT_FALSE(holdsLiveRef(snapshot.valueStack));
        EXPECT_FALSE(holdsLiveRef(snapshot.globals));
        for (const SnapshotFrame& frame : snapshot.frames) EXPECT_FALSE(holdsLiveRef(frame.locals));
        // Resumed on a fresh machine, so nothing of the paused one is reused.
        VirtualMachine resumed;
        const Value result = resumed.execute(program, 0, {}, false, &snapshot);
        ASSERT_TRUE(result.is(ValueKind::Int));
        EXPECT_EQ(result.asInt(), kRefsAndHandlersResult);
    }
}

TEST(Instruments, SnapshotDescribesTheExecution) {
    std::uint64_t handler = 0;
    const BytecodeProgram program = refsAndHandlersProgram(&handler);
    VirtualMachine vm;
    {
        SCOPED_TRACE("first instruction");
        // Pausing at once shows the state before any instruction: one frame at main's entry, with
        // no call site because nothing in the program called it.
        const PausedSnapshot s = pauseWhere(vm, program, [](const PauseInfo&) { return true; });
        EXPECT_EQ(s.reason, "paused");
        EXPECT_TRUE(s.resumable);
        ASSERT_EQ(s.frames.size(), 1u);
        EXPECT_EQ(s.frames[0].ip, program.functions[0].entry);
        EXPECT_FALSE(s.frames[0].callSiteIp);
        EXPECT_TRUE(s.handlers.empty());
        EXPECT_TRUE(s.valueStack.empty());
    }
    {
        SCOPED_TRACE("inside the throwing callee");
        const PausedSnapshot s =
            pauseWhere(vm, program, [](const PauseInfo& info) { return info.functionName == "thrower"; });
        ASSERT_EQ(s.frames.size(), 2u);
        // The handler label follows Call, PopHandler and Return, which take 5 + 1 + 1 bytes. The
        // caller's frame already stands behind its Call, at callSite + 5, where it continues after
        // a return.
        const std::uint64_t callSite = handler - 7;  // Call, PopHandler, Return
        EXPECT_EQ(s.frames[0].ip, callSite + 5);
        EXPECT_EQ(s.frames[1].ip, program.functions[2].entry);
        EXPECT_EQ(s.frames[1].callSiteIp, callSite);
        EXPECT_EQ(s.ip, program.functions[2].entry);
        ASSERT_EQ(s.handlers.size(), 1u);
        // Depth counts frames and not an index: 1 means that only main was live when the handler
        // was pushed.
        EXPECT_EQ(s.handlers[0].frameDepth, 1u);
        EXPECT_FALSE(s.handlers[0].flagged);
        ASSERT_EQ(s.callStack.size(), 2u);
        // The call stack lists the innermost function first, whereas frames start with main.
        EXPECT_EQ(s.callStack[0].functionName, "thrower");
        EXPECT_EQ(s.localNames, (std::vector<std::string>{"local_0"}));
        ASSERT_EQ(s.localValues.size(), 1u);
        EXPECT_EQ(s.localValues[0].asInt(), 2);
        EXPECT_EQ(s.globalNames, (std::vector<std::string>{"g"}));
        // Still main's 1, as thrower has not reached its own store of 80.
        EXPECT_EQ(s.globalValues[0].asInt(), 1);
    }
    {
        SCOPED_TRACE("a Ref parameter shows the value it stands for");
        const PausedSnapshot s =
            pauseWhere(vm, program, [](const PauseInfo& info) { return info.functionName == "bump"; });
        ASSERT_EQ(s.localValues.size(), 1u);
        // bump has not added its 10 yet, so the Ref shows main's 5. The refs entry records the
        // link by place, from a frame local to a local of frame 0.
        EXPECT_EQ(s.localValues[0].asInt(), 5);
        ASSERT_EQ(s.refs.size(), 1u);
        EXPECT_EQ(s.refs[0].holder, SnapshotPlace::FrameLocal);
        EXPECT_EQ(s.refs[0].target, SnapshotPlace::FrameLocal);
        EXPECT_EQ(s.refs[0].targetFrame, 0u);
    }
}

TEST(Instruments, LocalNamesComeFromTheSignature) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(1).pushInt(2).call("f").ret();
    b.function("f", 2, 4).signature("Int", {{"a", "Int"}, {"b", "Int"}}).loadLocal(0).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const PausedSnapshot s = pauseWhere(vm, program, [](const PauseInfo& info) { return info.functionName == "f"; });
    // Locals beyond the parameters are named by their slot number, so the first one after a and b
    // is local_2 and not local_0.
    EXPECT_EQ(s.localNames, (std::vector<std::string>{"a", "b", "local_2", "local_3"}));
}

TEST(Instruments, ResumeRefusesInconsistentSnapshots) {
    const BytecodeProgram program = refsAndHandlersProgram();
    VirtualMachine vm;
    // Pausing in thrower gives two frames and one handler, so each case below has the frame or
    // handler that it changes.
    const PausedSnapshot base =
        pauseWhere(vm, program, [](const PauseInfo& info) { return info.functionName == "thrower"; });
    const std::uint64_t codeSize = program.code.size();
    struct Case {
        std::string_view name;
        std::function<void(PausedSnapshot&)> spoil;
        std::string_view message;
    };
    // Each case breaks one field, mostly by the smallest step out of range: function index 3 with
    // three functions, an address equal to the code size, or handler depths 0 and 3 where two
    // frames allow 1 and 2.
    const Case cases[] = {
        {"not resumable", [](PausedSnapshot& s) { s.resumable = false; }, "paused snapshot is not resumable"},
        {"no frames", [](PausedSnapshot& s) { s.frames.clear(); }, "paused snapshot is not resumable"},
        {"globals of another program", [](PausedSnapshot& s) { s.globals.push_back(Value()); },
         "paused snapshot globals size mismatch"},
        {"function index", [](PausedSnapshot& s) { s.frames[1].functionIndex = 3; },
         "paused snapshot frame function index out of bounds"},
        {"locals size", [](PausedSnapshot& s) { s.frames[0].locals.pop_back(); },
         "paused snapshot frame locals size mismatch"},
        {"frame ip", [&](PausedSnapshot& s) { s.frames[1].ip = codeSize; }, "paused snapshot frame ip out of bounds"},
        {"stack base", [](PausedSnapshot& s) { s.frames[1].stackBase = 99; },
         "paused snapshot frame stack base out of bounds"},
        {"call site", [&](PausedSnapshot& s) { s.frames[1].callSiteIp = codeSize; },
         "paused snapshot frame callSiteIp out of bounds"},
        {"handler depth 0", [](PausedSnapshot& s) { s.handlers[0].frameDepth = 0; },
         "paused snapshot handler frameDepth out of bounds"},
        {"handler deeper than the frames", [](PausedSnapshot& s) { s.handlers[0].frameDepth = 3; },
         "paused snapshot handler frameDepth out of bounds"},
        {"handler ip", [&](PausedSnapshot& s) { s.handlers[0].ip = codeSize; },
         "paused snapshot handler ip out of bounds"},
        {"handler stack size", [](PausedSnapshot& s) { s.handlers[0].stackSize = 99; },
         "paused snapshot handler stack size out of bounds"},
        {"Ref into a slot nothing restores",
         [](PausedSnapshot& s) {
             // Lost names no place from which a Ref could be rebuilt, so resuming must refuse
             // instead of leaving the Ref null.
             s.refs.push_back(SnapshotRef{SnapshotPlace::Global, 0, 0, SnapshotPlace::Lost});
         },
         "paused snapshot reference cannot be restored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the damage of one case cannot cause the error
        // expected in the next.
        PausedSnapshot spoiled = base;
        c.spoil(spoiled);
        VirtualMachine resumed;
        try {
            (void)resumed.execute(program, 0, {}, false, &spoiled);
            ADD_FAILURE() << "resumed";
        } catch (const VMError& error) {
            EXPECT_EQ(error.message, c.message);
            // The refusal comes before any instruction runs, so the error carries the snapshot's
            // own address and no call stack.
            EXPECT_EQ(error.ip, base.ip);
            EXPECT_TRUE(error.callStack.empty());
        }
        // A refused resume must leave nothing half restored: no values on the stack and no current
        // program.
        EXPECT_TRUE(resumed.valueStack.empty());
        EXPECT_EQ(resumed.currentProgram, nullptr);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
