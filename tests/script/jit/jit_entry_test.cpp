// Functions the host enters (a program's main, a handler a host calls again
// and again, a function a host callback enters): the same results, errors
// (text, offset, call stack), throws and output with the JIT off and on, entry
// after entry in one machine, and native code from the entry on where the
// function compiles.

#include <functional>
#include <string>
#include <vector>

#include "bench/vm_bench_programs.h"
#include "bench/vm_compare_programs.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitEntryTests {
namespace {

using Bench::callLibrary;
using Bench::countedLoop;
using BrackwenScript::Script::VM::PauseInfo;
using BrackwenScript::Script::VM::VMPaused;
using Args = std::vector<Value>;
using BrackwenScript::Script::VM::Opcode;

// Re-enters the program's function named by the first argument (a String)
// with the rest, as a host's callback would.
void registerReentry(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("test", "enter", 2, [](VirtualMachine& machine, const Args& args) {
        return machine.callFunction(*machine.currentProgram, args[0].asString(), {args[1]});
    }));
}

Value arrayOf(std::vector<Value> elements) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(array);
}

// main(n): s = sum of (i * i) mod 7 for i below n, in a loop of main's own.
void addIntLoop(ProgramBuilder& b, std::string name = "main") {
    // locals: 0 n, 1 i, 2 s
    FunctionBuilder& f = b.function(std::move(name), 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0,
                [&] { f.loadLocal(2).loadLocal(1).loadLocal(1).mulInt().pushInt(7).mod().addInt().storeLocal(2); });
    f.loadLocal(2).ret();
}

// name(n): s = s + 100 op (5 - i) for i below n, the generic Div (which fails
// at i = 5) or Mod (which throws there).
void addDividingLoop(ProgramBuilder& b, std::string name, Opcode op) {
    // locals: 0 n, 1 i, 2 s
    FunctionBuilder& f = b.function(std::move(name), 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0,
                [&] { f.loadLocal(2).pushInt(100).pushInt(5).loadLocal(1).subInt().emit(op).add().storeLocal(2); });
    f.loadLocal(2).ret();
}

struct EntryCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::function<std::vector<Entry>()> entries;
    std::vector<std::string> expected;         // the interpreter's outcomes, or their beginnings
    std::vector<std::uint64_t> native;         // the machine's native calls after each entry
    std::vector<std::string> compiled;         // exactly the functions with native code
    std::vector<std::string> firstStack = {};  // the first failing entry's frames, innermost first
};

void checkEntryCases(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const EntriesRun on = expectSameEntries(program, c.entries, registerReentry);
        ASSERT_EQ(on.outcomes.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(on.outcomes[i].substr(0, c.expected[i].size()), c.expected[i]) << "entry " << i;
        }
        EXPECT_EQ(on.nativeCalls, c.native);
        EXPECT_EQ(sortedNames(on.compiled), sortedNames(c.compiled));
        if (!c.firstStack.empty()) {
            std::string frames;
            for (const std::string& name : c.firstStack) frames += "\n  " + name + " #";
            std::string got;
            for (std::size_t i = 0; i < on.callStacks.size(); ++i) {
                if (!on.callStacks[i].empty()) {
                    got = on.callStacks[i];
                    break;
                }
            }
            // Names only: the offsets are checked against the interpreter's.
            std::string names;
            for (std::size_t at = got.find("\n  "); at != std::string::npos; at = got.find("\n  ", at + 1)) {
                names += got.substr(at, got.find('#', at) + 1 - at);
            }
            EXPECT_EQ(names, frames);
        }
    }
}

TEST(JitEntry, LoopsInTheEnteredFunctionRunNativeFromTheFirstEntry) {
    checkEntryCases({
        {"Int loop in main, entered twice",
         [](ProgramBuilder& b) { addIntLoop(b); },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(1000)}}, {"main", {Value::fromInt(0)}}};
         },
         {"value 2 2001", "value 2 0"},
         {1, 2},
         {"main"}},
        {"Bool and Float arguments",
         [](ProgramBuilder& b) {
             // main(up, x, n): s = s + x (or - x, where up is false), n times.
             FunctionBuilder& f = b.function("main", 3, 5);
             f.signature("Float", {{"up", "Bool"}, {"x", "Float"}, {"n", "Int"}});
             f.pushFloat(0.0).storeLocal(4);
             countedLoop(f, "loop", 3, 0, 2, [&] {
                 f.loadLocal(0).jumpIfFalse("down").loadLocal(4).loadLocal(1).add().storeLocal(4).jump("next");
                 f.label("down").loadLocal(4).loadLocal(1).sub().storeLocal(4).label("next");
             });
             f.loadLocal(4).ret();
         },
         [] {
             return std::vector<Entry>{{"main", {Value::fromBool(true), Value::fromFloat(0.25), Value::fromInt(100)}},
                                       {"main", {Value::fromBool(false), Value::fromFloat(1.5), Value::fromInt(10)}}};
         },
         {"value 3 25", "value 3 -15"},
         {1, 2},
         {"main"}},
        {"arrays of Ints, Floats and Bools",
         [](ProgramBuilder& b) {
             // main(ints, floats, flags): over the Ints' count, the Ints'
             // sum plus the Floats' sum (as an Int) times 100 plus the flags
             // set times 10000.
             FunctionBuilder& f = b.function("main", 3, 8);
             f.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(3);
             f.pushInt(0).storeLocal(5).pushFloat(0.0).storeLocal(6).pushInt(0).storeLocal(7);
             countedLoop(f, "loop", 4, 0, 3, [&] {
                 f.loadLocal(5).loadLocal(0).loadLocal(4).arrLoad().addInt().storeLocal(5);
                 f.loadLocal(6).loadLocal(1).loadLocal(4).arrLoad().add().storeLocal(6);
                 f.loadLocal(2).loadLocal(4).arrLoad().jumpIfFalse("unset");
                 f.loadLocal(7).pushInt(1).addInt().storeLocal(7).label("unset");
             });
             f.loadLocal(5).loadLocal(6).toInt().pushInt(100).mulInt().addInt();
             f.loadLocal(7).pushInt(10000).mulInt().addInt().ret();
         },
         [] {
             return std::vector<Entry>{
                 {"main",
                  {arrayOf({Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)}),
                   arrayOf({Value::fromFloat(0.5), Value::fromFloat(1.5), Value::fromFloat(2.0)}),
                   arrayOf({Value::fromBool(true), Value::fromBool(false), Value::fromBool(true)})}}};
         },
         {"value 2 20406"},
         {1},
         {"main"}},
        {"arguments of another kind the second time run interpreted, then native again",
         [](ProgramBuilder& b) {
             // main(x): x added ten times with the generic Add.
             FunctionBuilder& f = b.function("main", 1, 3);
             f.pushInt(0).storeLocal(2).pushInt(10).storeLocal(1);
             f.label("loop").loadLocal(1).pushInt(0).gtInt().jumpIfFalse("done");
             f.loadLocal(2).loadLocal(0).add().storeLocal(2).loadLocal(1).pushInt(1).subInt().storeLocal(1).jump(
                 "loop");
             f.label("done").loadLocal(2).ret();
         },
         [] {
             return std::vector<Entry>{
                 {"main", {Value::fromInt(3)}}, {"main", {Value::fromString("x")}}, {"main", {Value::fromInt(4)}}};
         },
         {"value 2 30", "error", "value 2 40"},
         {1, 1, 2},
         {"main"}},
    });
}

TEST(JitEntry, FailuresInTheEnteredFunction) {
    checkEntryCases({
        {"an error inside the loop: its offset and call stack",
         [](ProgramBuilder& b) { addDividingLoop(b, "main", Opcode::Div); },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(5)}}, {"main", {Value::fromInt(9)}}};
         },
         {"value", "error division by zero"},
         {1, 2},
         {"main"},
         {"main"}},
        {"a throw the host catches",
         [](ProgramBuilder& b) { addDividingLoop(b, "main", Opcode::Mod); },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(9)}}, {"main", {Value::fromInt(5)}}};
         },
         {"throw <struct", "value 2 1"},
         {1, 2},
         {"main"},
         {"main"}},
        {"an index past the end of an array it was given",
         [](ProgramBuilder& b) {
             // main(a, n): s = s + a[i] for i below n.
             FunctionBuilder& f = b.function("main", 2, 4);
             f.pushInt(0).storeLocal(3);
             countedLoop(f, "loop", 2, 0, 1,
                         [&] { f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(3); });
             f.loadLocal(3).ret();
         },
         [] {
             return std::vector<Entry>{{"main", {arrayOf({Value::fromInt(4), Value::fromInt(5)}), Value::fromInt(3)}}};
         },
         {"error"},
         {1},
         {"main"},
         {"main"}},
        {"an error in a compiled callee of a compiled main",
         [](ProgramBuilder& b) {
             // main(n): s = s + q(i) for i below n; q(i) = 100 / (3 - i).
             FunctionBuilder& f = b.function("main", 1, 3);
             f.pushInt(0).storeLocal(2);
             countedLoop(f, "loop", 1, 0, 0, [&] { f.loadLocal(2).loadLocal(1).call("q").add().storeLocal(2); });
             f.loadLocal(2).ret();
             b.function("q", 1, 1).pushInt(7).pop().pushInt(100).pushInt(3).loadLocal(0).subInt().div().ret();
         },
         [] {
             return std::vector<Entry>{
                 {"main", {Value::fromInt(3)}}, {"main", {Value::fromInt(3)}}, {"main", {Value::fromInt(6)}}};
         },
         {"value", "value", "error division by zero"},
         // q depends on its argument alone, so main's loop compiles at the
         // first entry with q for the Int it passes: every entry enters
         // main's code.
         {1, 2, 3},
         {"main", "q"},
         {"q", "main"}},
    });
}

TEST(JitEntry, EntriesFromAHostCallback) {
    checkEntryCases({
        {"an interpreted function's host call enters a function that compiles",
         [](ProgramBuilder& b) {
             // outer(n) = test.enter("inner", n) + 1; inner is the Int loop.
             b.function("outer", 1, 1)
                 .pushString("inner")
                 .loadLocal(0)
                 .callHost("test", "enter", 2)
                 .pushInt(1)
                 .addInt()
                 .ret();
             addIntLoop(b, "inner");
         },
         [] {
             return std::vector<Entry>{{"outer", {Value::fromInt(100)}}, {"outer", {Value::fromInt(1000)}}};
         },
         {"value 2 ", "value 2 2002"},
         {1, 2},
         {"inner"}},
        {"an error in the function the callback entered",
         [](ProgramBuilder& b) {
             b.function("outer", 1, 1).pushString("inner").loadLocal(0).callHost("test", "enter", 2).ret();
             addDividingLoop(b, "inner", Opcode::Div);
         },
         [] {
             return std::vector<Entry>{{"outer", {Value::fromInt(9)}}};
         },
         // The host call reports the nested execution's error at its own
         // instruction.
         {"error CallHostModule 'test.enter' failed: division by zero"},
         {1},
         {"inner"},
         {"outer"}},
    });
}

// A function that calls its own functions before they have had a Call waits
// one entry, so that its callees' first Calls compile them for what it gives
// them; where it loops and they depend on their arguments alone, they are
// compiled with it at once, for the kinds its Calls pass them.
TEST(JitEntry, CalleesAreCompiledForWhatTheEnteredFunctionGivesThem) {
    checkEntryCases({
        {"a global main sets before calling a function that reads it",
         [](ProgramBuilder& b) {
             // main(n): h = 5, then counts the i below n for which step() holds.
             FunctionBuilder& m = b.function("main", 1, 3);
             m.pushInt(5).storeGlobal("h").pushInt(0).storeLocal(2);
             countedLoop(m, "loop", 1, 0, 0, [&] {
                 m.call("step").jumpIfFalse("no").loadLocal(2).pushInt(1).addInt().storeLocal(2).label("no");
             });
             m.loadLocal(2).ret();
             b.function("step", 0, 0).loadGlobal("h").pushInt(5).eq().ret();
         },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(50)}}, {"main", {Value::fromInt(50)}}};
         },
         {"value 2 50", "value 2 50"},
         // step, short and without a loop, runs interpreted from the first
         // entry's interpreted loop; the second entry runs main's code.
         {0, 1},
         {"main", "step"}},
        {"a Float main passes to a callee that names no kind",
         [](ProgramBuilder& b) {
             // main(n): x = step(x) n times from 0.5; step(x) = x + 1.0.
             FunctionBuilder& m = b.function("main", 1, 3);
             m.pushFloat(0.5).storeLocal(2);
             countedLoop(m, "loop", 1, 0, 0, [&] { m.loadLocal(2).call("step").storeLocal(2); });
             m.loadLocal(2).ret();
             b.function("step", 1, 1).loadLocal(0).pushFloat(1.0).add().ret();
         },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(40)}}, {"main", {Value::fromInt(40)}}};
         },
         {"value 3 40.5", "value 3 40.5"},
         {1, 2},
         {"main", "step"}},
        {"a callee that calls itself does not make the caller wait",
         [](ProgramBuilder& b) {
             // main(n) = main(n - 1) + 2 down to 0.
             FunctionBuilder& m = b.function("main", 1, 1);
             m.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
             m.label("more").loadLocal(0).pushInt(1).subInt().call("main").pushInt(2).addInt().ret();
         },
         [] {
             return std::vector<Entry>{{"main", {Value::fromInt(100)}}};
         },
         {"value 2 200"},
         {1},
         {"main"}},
    });
}

// main(n, width): elements k * k + 1 (k below 8, as Ints, or as Floats
// where floats; element 3 made a Float where mixed) into an array, then
// s = s + callee(array, i mod width) for i below n (the generic Add); the
// callee takes the array and a start.
void addArrayLoop(ProgramBuilder& b, const std::string& callee, bool floats, bool mixed = false) {
    // locals: 0 n, 1 width, 2 i, 3 s, 4 array, 5 k, 6 count
    FunctionBuilder& f = b.function("main", 2, 7);
    f.pushInt(8).storeLocal(6);
    Bench::filledArray(f, "fill", 4, 5, 6, [&] {
        f.loadLocal(5).loadLocal(5).mulInt().pushInt(1).addInt();
        if (floats) f.toFloat();
    });
    if (mixed) f.loadLocal(4).pushInt(3).loadLocal(4).pushInt(3).arrLoad().toFloat().arrStore().pop();
    if (floats) {
        f.pushFloat(0.0).storeLocal(3);
    } else {
        f.pushInt(0).storeLocal(3);
    }
    countedLoop(f, "loop", 2, 0, 0,
                [&] { f.loadLocal(3).loadLocal(4).loadLocal(2).loadLocal(1).mod().call(callee).add().storeLocal(3); });
    f.loadLocal(3).ret();
}

// window(a, start): the sum of a[start] .. a[start + 3], with the generic Add
// (so of Ints or Floats).
void addWindow(ProgramBuilder& b) {
    // locals: 2 k, 3 sum, 4 end
    FunctionBuilder& f = b.function("window", 2, 5);
    f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(3).loadLocal(1).pushInt(4).addInt().storeLocal(4);
    f.loadLocal(1).pushInt(1).addInt().storeLocal(2);
    f.label("sum").loadLocal(2).loadLocal(4).ltInt().jumpIfFalse("summed");
    f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().add().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("sum");
    f.label("summed").loadLocal(3).ret();
}

std::vector<Entry> arrayLoopEntries(std::int64_t n, std::int64_t width, std::int64_t again) {
    std::vector<Entry> entries{{"main", {Value::fromInt(n), Value::fromInt(width)}}};
    if (again != 0) entries.push_back({"main", {Value::fromInt(again), Value::fromInt(width)}});
    return entries;
}

// An entered function that loops over Calls of a callee still without a
// Call, which reads (or writes) only the array and values it is given,
// compiles with that callee at its first entry, for the array's element kind
// its Call shows (before, it ran its loop interpreted, entering the callee's
// code at every turn). Either way the answers, errors and call stacks are
// the interpreter's.
TEST(JitEntry, CalleesReadingTheArraysTheyAreGivenCompileWithTheEnteredLoop) {
    checkEntryCases({
        {"an array of Ints read by the callee, entered twice",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "window", false);
             addWindow(b);
         },
         [] { return arrayLoopEntries(40, 4, 3); },
         // windows of 1 2 5 10 17 26 37 50: from 0, 1, 2, 3 in turn.
         {"value 2 2000", "value 2 110"},
         {1, 2},
         {"main", "window"}},
        {"an array of Floats read by the callee",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "window", true);
             addWindow(b);
         },
         [] { return arrayLoopEntries(40, 4, 0); },
         {"value 3 2000"},
         {1},
         {"main", "window"}},
        {"a callee that writes the elements it is given",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "bump", false);
             // bump(a, k): a[k] = a[k] * 2 - k, then a[k] + a[k + 1] (its
             // loop runs once, so that it is no short leaf).
             FunctionBuilder& f = b.function("bump", 2, 3);
             f.pushInt(0).storeLocal(2).label("once");
             f.loadLocal(0).loadLocal(1).loadLocal(0).loadLocal(1).arrLoad().pushInt(2).mulInt().loadLocal(1);
             f.subInt().arrStore().pop();
             f.loadLocal(2).pushInt(1).addInt().storeLocal(2).loadLocal(2).pushInt(1).ltInt().jumpIfTrue("once");
             f.loadLocal(0).loadLocal(1).arrLoad().loadLocal(0).loadLocal(1).pushInt(1).addInt().arrLoad().addInt();
             f.ret();
         },
         [] { return arrayLoopEntries(30, 7, 0); },
         {"value 2 "},
         {1},
         {"main", "bump"}},
        {"an element read past the end fails with main's frame below the callee's",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "window", false);
             addWindow(b);
         },
         [] { return arrayLoopEntries(40, 6, 0); },
         {"error "},
         {1},
         {"main", "window"},
         {"window", "main"}},
        {"an array of Ints and a Float, which neither compiles for, runs interpreted",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "window", false, true);
             addWindow(b);
         },
         [] { return arrayLoopEntries(40, 4, 0); },
         {"value 3 2000"},
         {0},
         {}},
        {"the callee entered by the host with an array of Floats after main compiled it for Ints",
         [](ProgramBuilder& b) {
             addArrayLoop(b, "window", false);
             addWindow(b);
         },
         [] {
             std::vector<Entry> entries = arrayLoopEntries(40, 4, 0);
             entries.push_back({"window",
                                {arrayOf({Value::fromFloat(0.5), Value::fromFloat(1.5), Value::fromFloat(2.0),
                                          Value::fromFloat(4.0), Value::fromFloat(8.0)}),
                                 Value::fromInt(1)}});
             return entries;
         },
         {"value 2 2000", "value 3 15.5"},
         {1, 1},
         {"main", "window"}},
    });
}

// Compiled calls below an entered function nest as deep as the interpreter's
// would, counting the frames of the executions it runs inside.
TEST(JitEntry, DepthLimitsOfEnteredFunctions) {
    const auto recursion = [](ProgramBuilder& b) {
        // rec(n) = rec(n - 1) + 1 down to 0.
        FunctionBuilder& r = b.function("rec", 1, 1);
        r.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
        r.label("more").loadLocal(0).pushInt(1).subInt().call("rec").pushInt(1).addInt().ret();
    };
    constexpr std::int64_t kFrames = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth);
    checkEntryCases({
        {"entered by the host: the deepest recursion that fits, and one more",
         recursion,
         [] {
             return std::vector<Entry>{{"rec", {Value::fromInt(kFrames - 1)}}, {"rec", {Value::fromInt(kFrames)}}};
         },
         {"value 2 99999", "error stack overflow"},
         {1, 2},
         {"rec"}},
        {"entered by a host callback below interpreted frames",
         [&](ProgramBuilder& b) {
             // down(d): d interpreted frames, then test.enter("rec", 50000).
             FunctionBuilder& d = b.function("down", 1, 1);
             d.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more");
             d.pushString("rec").pushInt(50000).callHost("test", "enter", 2).ret();
             d.label("more").loadLocal(0).pushInt(1).subInt().call("down").ret();
             recursion(b);
         },
         [] {
             return std::vector<Entry>{{"down", {Value::fromInt(kFrames - 50002)}},
                                       {"down", {Value::fromInt(kFrames - 50001)}},
                                       {"down", {Value::fromInt(kFrames - 1)}}};
         },
         {"value 2 50000", "error CallHostModule 'test.enter' failed: stack overflow",
          "error CallHostModule 'test.enter' failed: stack overflow"},
         // The last entry's own frame does not fit: interpreted.
         {1, 2, 2},
         {"rec"}},
    });
}

// An instrumented execution sees every instruction of the function it
// enters: a pause hook that stops a run after so many instructions (a budget
// of steps) stops it at the same instruction with the JIT on, and the
// function's fate is decided all the same, so an entry without the hook runs
// its native code.
TEST(JitEntry, InstrumentedEntriesRunInterpreted) {
    ProgramBuilder b;
    addIntLoop(b);
    const BytecodeProgram program = b.load();
    std::uint64_t pausedAt[2] = {};
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        VirtualMachine vm;
        registerCoreAndDebug(vm);
        std::uint64_t nativeCalls = 0;
        if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
        std::uint64_t steps = 0;
        vm.pauseHook = [&](const PauseInfo&) { return ++steps > 500; };
        try {
            (void)vm.callFunction(program, "main", {Value::fromInt(1000)});
            ADD_FAILURE() << "the budget did not stop the run";
        } catch (const VMPaused& paused) {
            pausedAt[jit] = paused.snapshot.ip;
        }
        EXPECT_EQ(steps, 501u);
        vm.pauseHook = nullptr;
        EXPECT_EQ(vm.callFunction(program, "main", {Value::fromInt(1000)}).asInt(), 2001);
        EXPECT_EQ(nativeCalls, jit ? 1u : 0u);
    }
    EXPECT_EQ(pausedAt[0], pausedAt[1]);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitEntryTests
