// Calls by the fate of their callee: the machine tests a callee's fate at
// every Call, and at every call made straight from locals (the run loop's
// fused form), and takes the interpreter's own path for one that stays
// interpreted. A callee that compiles runs native from each kind of call
// site, one that never compiles stays interpreted, and results, errors,
// offsets and call stacks are the interpreter's.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "jit_test_support.h"
#include "script/stdlib/math_module.h"

namespace VantaHollow::Testing::JitCallFatesTests {
namespace {

// Opens a function with a handler it drops at once, which keeps it
// interpreted (compiled code pushes no handlers); keptInterpretedEnd closes it
// with the handler's code, which nothing reaches.
FunctionBuilder& keptInterpreted(FunctionBuilder& f) { return f.pushHandler("kept").popHandler(); }
FunctionBuilder& keptInterpretedEnd(FunctionBuilder& f) { return f.label("kept").pop().pushNil().ret(); }

// twice(x) = x + x, add2(x, y), add3(x, y, z): compiled. never(x) = x, kept
// interpreted. countdown(n) = n == 0 ? 0 : 1 + countdown(n - 1), kept
// interpreted too; sumTo(n) is its compiled twin.
void addCallees(ProgramBuilder& b) {
    b.function("twice", 1, 1).loadLocal(0).loadLocal(0).addInt().ret();
    b.function("add2", 2, 2).loadLocal(0).loadLocal(1).addInt().ret();
    b.function("add3", 3, 3).loadLocal(0).loadLocal(1).addInt().loadLocal(2).addInt().ret();
    keptInterpretedEnd(keptInterpreted(b.function("never", 1, 1)).loadLocal(0).ret());
    FunctionBuilder& countdown = keptInterpreted(b.function("countdown", 1, 2));
    countdown.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
    countdown.label("more").loadLocal(0).pushInt(1).subInt().storeLocal(1);
    keptInterpretedEnd(countdown.pushInt(1).loadLocal(1).call("countdown").addInt().ret());
    FunctionBuilder& sumTo = b.function("sumTo", 1, 2);
    sumTo.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
    sumTo.label("more").loadLocal(0).pushInt(1).subInt().storeLocal(1);
    sumTo.loadLocal(0).loadLocal(1).call("sumTo").addInt().ret();
}

// main(): locals 0 s, 1 i, 2 a = 3, 3 b = 4, 4 c = 5, 5 zero = 0; five rounds
// of body, which adds what it computes to s; then s.
std::function<void(ProgramBuilder&)> fiveRounds(const std::function<void(FunctionBuilder&)>& body) {
    return [body](ProgramBuilder& b) {
        FunctionBuilder& f = b.function("main", 0, 6);
        f.pushInt(0).storeLocal(0).pushInt(3).storeLocal(2).pushInt(4).storeLocal(3).pushInt(5).storeLocal(4);
        f.pushInt(0).storeLocal(5);
        loop(f, "round", 1, 5, [&] {
            f.loadLocal(0);
            body(f);
            f.addInt().storeLocal(0);
        });
        f.loadLocal(0).ret();
        addCallees(b);
    };
}

// A case: the program, the interpreter's outcome (for a failure, its text
// before the offset), the functions with native code, and the machine's calls
// into native code with main interpreted (one per call where the callee runs
// compiled). A failure's offset is just past the instruction labelled "fail" in
// failIn, and its call stack has frames frames.
struct FateCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    std::uint64_t nativeCalls;
    std::string failIn = {};
    std::size_t frames = 0;
};

// Runs each case with the JIT off and on (runBothWays: alike in outcome,
// output and call stack) and checks it.
void checkFateCases(const std::vector<FateCase>& cases) {
    for (const FateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
        if (c.failIn.empty()) {
            EXPECT_EQ(runs.interpreted.outcome, c.expected);
        } else {
            EXPECT_EQ(runs.interpreted.outcome, c.expected + " @" + std::to_string(b.addressOf(c.failIn, "fail") + 1));
            EXPECT_EQ(runs.interpreted.stack.size(), c.frames);
        }
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(c.compiled));
        EXPECT_EQ(runs.compiled.nativeCalls, c.nativeCalls);
    }
}

TEST(JitCallFates, CallsTakeTheirCalleesFate) {
    checkFateCases({
        {"compiled callee from one local",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).call("twice"); }),
         "value 2 30",
         {"twice"},
         5},
        {"compiled callee from two locals",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).loadLocal(3).call("add2"); }),
         "value 2 35",
         {"add2"},
         5},
        {"compiled callee from three locals",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).loadLocal(3).loadLocal(4).call("add3"); }),
         "value 2 60",
         {"add3"},
         5},
        {"compiled callee from a constant",
         fiveRounds([](FunctionBuilder& f) { f.pushInt(7).call("twice"); }),
         "value 2 70",
         {"twice"},
         5},
        {"compiled callee from a global",
         [](ProgramBuilder& b) {
             fiveRounds([](FunctionBuilder& f) { f.pushInt(6).storeGlobal("g").loadGlobal("g").call("twice"); })(b);
         },
         "value 2 60",
         {"twice"},
         5},
        {"interpreted callee from one local",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).call("never"); }),
         "value 2 15",
         {},
         0},
        {"interpreted callee from locals and a constant",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(3).call("never").pushInt(1).call("never").addInt(); }),
         "value 2 25",
         {},
         0},
        {"interpreted recursion from locals",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(4).call("countdown"); }),
         "value 2 25",
         {},
         0},
        {"compiled recursion from locals",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(4).call("sumTo"); }),
         "value 2 75",
         {"sumTo"},
         5},
        {"both fates side by side",
         fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).call("never").loadLocal(2).call("twice").addInt(); }),
         "value 2 45",
         {"twice"},
         5},
        // The first call through a function value compiles twice, and
        // every call after it, through the value or from locals, runs native.
        {"compiled at a call through a value, called from locals too",
         fiveRounds([](FunctionBuilder& f) {
             f.makeFunction("twice").loadLocal(2).callValue(1);
             f.loadLocal(1).pushInt(3).ltInt().jumpIfTrue("skip").loadLocal(3).call("twice").addInt();
             f.label("skip");
         }),
         "value 2 46",
         {"twice"},
         7},
        // never's fate is decided in the first round; twice's Call comes
        // only in the fourth, and still asks.
        {"compiled after the other callee stayed interpreted",
         fiveRounds([](FunctionBuilder& f) {
             f.loadLocal(2).call("never");
             f.loadLocal(1).pushInt(3).ltInt().jumpIfTrue("skip").loadLocal(3).call("twice").addInt();
             f.label("skip");
         }),
         "value 2 31",
         {"twice"},
         2},
        // The local holds a Ref (viaRef's inout parameter): the callee is
        // given the value it names.
        {"compiled callee from a local holding a Ref",
         [](ProgramBuilder& b) {
             fiveRounds([](FunctionBuilder& f) { f.refLocal(2).call("viaRef"); })(b);
             b.function("viaRef", 1, 1).loadLocal(0).call("twice").ret();
         },
         "value 2 30",
         {"twice", "viaRef"},
         5},
        {"compiled callee given an array from a local",
         [](ProgramBuilder& b) {
             FunctionBuilder& f = b.function("main", 0, 3);  // 0 a, 1 i, 2 s
             core(f, "newArray", 0).storeLocal(0);
             f.loadLocal(0).pushInt(5);
             core(f, "arrayPush", 2).pop();
             f.loadLocal(0).pushInt(7);
             core(f, "arrayPush", 2).pop();
             f.pushInt(0).storeLocal(2);
             loop(f, "round", 1, 5, [&] { f.loadLocal(2).loadLocal(0).call("firstOf").addInt().storeLocal(2); });
             f.loadLocal(2).ret();
             b.function("firstOf", 1, 1).loadLocal(0).pushInt(0).arrLoad().ret();
         },
         "value 2 25",
         {"firstOf"},
         5},
        // Calls through function values count and enter native code as
        // Calls do.
        {"function values only",
         fiveRounds([](FunctionBuilder& f) { f.makeFunction("twice").loadLocal(2).callValue(1); }),
         "value 2 30",
         {"twice"},
         5},
    });
}

// Failures inside callees reached straight from locals, interpreted or
// compiled, a few frames down: the error, its offset and the call stack are
// the interpreter's.
TEST(JitCallFates, FailuresInsideCalleesCalledFromLocals) {
    // quotient(x, y) = x / y, compiled; slowQuotient its interpreted twin;
    // down(n, y) recurses n levels (interpreted) and then divides by y.
    const auto callees = [](ProgramBuilder& b) {
        b.function("quotient", 2, 2).loadLocal(0).loadLocal(1).label("fail").div().ret();
        keptInterpretedEnd(
            keptInterpreted(b.function("slowQuotient", 2, 2)).loadLocal(0).loadLocal(1).label("fail").div().ret());
        FunctionBuilder& down = b.function("down", 2, 3);
        keptInterpreted(down).loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more");
        down.pushInt(12).loadLocal(1).label("fail").div().ret();
        down.label("more").loadLocal(0).pushInt(1).subInt().storeLocal(2).loadLocal(2).loadLocal(1).call("down").ret();
        keptInterpretedEnd(down);
    };
    // main: three good rounds of callee(12, 4), then callee(12, 0).
    const auto calling = [&](std::string callee, std::int64_t first) {
        return [callee, first, callees](ProgramBuilder& b) {
            FunctionBuilder& f = b.function("main", 0, 4);
            f.pushInt(0).storeLocal(0).pushInt(first).storeLocal(2).pushInt(4).storeLocal(3);
            loop(f, "round", 1, 4, [&] {
                f.loadLocal(1).pushInt(3).ltInt().jumpIfTrue("good").pushInt(0).storeLocal(3).label("good");
                f.loadLocal(0).loadLocal(2).loadLocal(3).call(callee).addInt().storeLocal(0);
            });
            f.loadLocal(0).ret();
            callees(b);
        };
    };
    const std::string error = "error division by zero";
    checkFateCases({
        {"compiled callee", calling("quotient", 12), error, {"quotient"}, 4, "quotient", 2},
        {"interpreted callee", calling("slowQuotient", 12), error, {}, 0, "slowQuotient", 2},
        {"interpreted recursion, three levels", calling("down", 3), error, {}, 0, "down", 5},
    });
}

// The fates cover the functions of the program that runs: one machine runs a
// small program with the JIT, then a larger one, whose calls from locals reach
// functions past the first program's. The second runs interpreted, as any
// program after the JIT's first does.
TEST(JitCallFates, ALargerSecondProgramRunsInterpreted) {
    ProgramBuilder small;
    small.function("main", 0, 1).pushInt(2).storeLocal(0).loadLocal(0).call("twice").ret();
    small.function("twice", 1, 1).loadLocal(0).loadLocal(0).addInt().ret();
    ProgramBuilder large;
    fiveRounds([](FunctionBuilder& f) { f.loadLocal(2).call("sumTo").loadLocal(3).call("add3Of").addInt(); })(large);
    for (int i = 0; i < 40; ++i) large.function("filler" + std::to_string(i), 0, 0).pushInt(i).ret();
    large.function("add3Of", 1, 1).loadLocal(0).loadLocal(0).loadLocal(0).call("add3").ret();
    const BytecodeProgram first = small.load();
    const BytecodeProgram second = large.load();
    VirtualMachine vm;
    std::uint64_t nativeCalls = 0;
    vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls, true));
    vm.jitCallCounts->interpretedLeafWeight = 0;  // twice, short as it is, enters its code
    EXPECT_EQ(vm.callFunction(first, "main", {}).asInt(), 4);
    EXPECT_EQ(nativeCalls, 1u);
    EXPECT_EQ(vm.callFunction(second, "main", {}).asInt(), 5 * (6 + 12));
    EXPECT_EQ(nativeCalls, 1u);
}

// A host call turns the JIT on in the middle of a run: the run loop, which
// started without it, asks the JIT at the Calls after it, and a nested
// execution that decides fates mid-run leaves the outer loop's view of them
// current. main (kept interpreted): jit(); then five rounds of s +=
// twice(i) + nested(); nested() runs probe(i) = twice(i) in an execution of
// its own. Every twice from round one on runs native, from either loop.
TEST(JitCallFates, AJitTurnedOnByAHostCallServesTheRunningLoop) {
    ProgramBuilder b;
    FunctionBuilder& f = keptInterpreted(b.function("main", 0, 2));
    f.callHost("t", "jit", 0).pop().pushInt(0).storeLocal(0);
    loop(f, "round", 1, 5, [&] {
        f.loadLocal(0).loadLocal(1).call("twice").addInt();
        f.callHost("t", "nested", 0).addInt().storeLocal(0);
    });
    keptInterpretedEnd(f.loadLocal(0).ret());
    b.function("twice", 1, 1).loadLocal(0).loadLocal(0).addInt().ret();
    b.function("probe", 0, 0).pushInt(3).call("twice").ret();
    const BytecodeProgram program = b.load();
    std::uint64_t nativeCalls = 0;
    VirtualMachine vm;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "jit", 0, [&](VirtualMachine& m, const std::vector<Value>&) {
        m.enableJit(std::make_unique<CountingJitBackend>(nativeCalls, true));
        m.jitCallCounts->interpretedLeafWeight = 0;  // twice, short as it is, enters its code
        return Value();
    }));
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "nested", 0, [](VirtualMachine& m, const std::vector<Value>&) {
        return m.callFunction(*m.currentProgram, "probe", {});
    }));
    EXPECT_EQ(vm.callFunction(program, "main", {}).asInt(), 2 * (0 + 1 + 2 + 3 + 4) + 5 * 6);
    EXPECT_EQ(nativeCalls, 10u);
}

// An interpreted caller hands a compiled callee that loops a large array of
// Floats, and the machine checks every element's kind at every such call. A
// callee that leaves its loop after a few elements (a search) does far less
// than that check: after a few calls it runs interpreted, with the check's
// cost gone. A callee that walks the whole array does as much as the check
// or more, and stays native. Native calls are counted from the machine's
// side; the decision is taken from measured times, so the bound leaves room
// for a round or two that a busy machine spoils.
TEST(JitCallFates, ElementChecksCostlierThanTheCallStopEnteringIt) {
    constexpr std::int64_t kElements = 20000;
    // main(): kept interpreted; locals 0 a, 1 i, 2 s. a = [0.0, 1.0, ...],
    // then s accumulates callee(a, i % 3 as a Float) over `rounds` rounds.
    const auto program = [&](std::int64_t rounds, const std::function<void(ProgramBuilder&)>& callee) {
        return [=](ProgramBuilder& b) {
            FunctionBuilder& f = keptInterpreted(b.function("main", 0, 3));
            core(f, "newArray", 0).storeLocal(0);
            loop(f, "fill", 1, kElements, [&] { core(f.loadLocal(0).loadLocal(1).toFloat(), "arrayPush", 2).pop(); });
            f.pushInt(0).storeLocal(2);
            loop(f, "round", 1, rounds, [&] {
                f.loadLocal(2).loadLocal(0).loadLocal(1).pushInt(3).mod().toFloat().call("callee").add().storeLocal(2);
            });
            keptInterpretedEnd(f.loadLocal(2).ret());
            callee(b);
        };
    };
    // callee(a, x): the index of the first element above x (x + 1 here).
    const auto firstAbove = [](ProgramBuilder& b) {
        FunctionBuilder& f = b.function("callee", 2, 3);
        f.pushInt(0).storeLocal(2).label("next").loadLocal(0).loadLocal(2).arrLoad().loadLocal(1).gt().jumpIfFalse(
            "on");
        f.loadLocal(2).ret();
        f.label("on").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("next");
    };
    // callee(a, x): x plus every element, four times over.
    const auto sumPasses = [](ProgramBuilder& b) {
        FunctionBuilder& f = b.function("callee", 2, 4);
        f.loadLocal(1).storeLocal(3);
        loop(f, "pass", 2, 4 * kElements,
             [&] { f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(kElements).mod().arrLoad().add().storeLocal(3); });
        f.loadLocal(3).ret();
    };
    struct Case {
        std::string_view name;
        std::function<void(ProgramBuilder&)> build;
        std::string expected;
        std::uint64_t fewestNative;
        std::uint64_t mostNative;
    };
    // 200 searches of x + 1 for x = i % 3: 67 * 1 + 67 * 2 + 66 * 3.
    // 50 sums: 4 * (0 + 1 + ... + 19999) each, plus 16 + 17 + 17 for x.
    const std::vector<Case> cases = {
        {"a search stops being entered", program(200, firstAbove), "value 2 399", 1, 24},
        {"a walk of every element stays native", program(50, sumPasses), "value 3 3.9998e+10", 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome, c.expected);
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"callee"}));
        EXPECT_GE(runs.compiled.nativeCalls, c.fewestNative);
        EXPECT_LE(runs.compiled.nativeCalls, c.mostNative);
    }
}

// A caller that loops hands a callee without code yet an array of Ints and an
// array of Bools it built (queens by backtracking: the column of each row
// placed, and the columns taken). The caller's walk meets the Call before the
// loop that fills the arrays, where both still look like arrays of Ints: the
// callee must not be compiled for those, which would keep the interpreter's
// calls with the real arrays out of it for good. It compiles from the first
// call's arguments and runs native.
TEST(JitCallFates, ArraysOfIntsAndBoolsBuiltForACalleeReachItsCode) {
    const auto forLocal = [](FunctionBuilder& f, const std::string& name, std::uint32_t counter, std::uint32_t limit,
                             const std::function<void()>& body) {
        f.pushInt(0).storeLocal(counter).label(name).loadLocal(counter).loadLocal(limit).ltInt().jumpIfFalse(name +
                                                                                                             "Out");
        body();
        f.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name).label(name + "Out");
    };
    ProgramBuilder b;
    // place(row, n, at, taken): locals 4 c, 5 ways, 6 k, 7 d
    FunctionBuilder& p = b.function("place", 4, 8);
    p.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("search").pushInt(1).ret();
    p.label("search").pushInt(0).storeLocal(5);
    forLocal(p, "column", 4, 1, [&] {
        p.loadLocal(3).loadLocal(4).arrLoad().jumpIfTrue("next");
        forLocal(p, "row", 6, 0, [&] {
            p.loadLocal(2).loadLocal(6).arrLoad().loadLocal(4).subInt().storeLocal(7);
            p.loadLocal(7).loadLocal(0).loadLocal(6).subInt().eqInt().jumpIfTrue("next");
            p.loadLocal(7).loadLocal(6).loadLocal(0).subInt().eqInt().jumpIfTrue("next");
        });
        p.loadLocal(3).loadLocal(4).pushBool(true).arrStore().pop();
        p.loadLocal(2).loadLocal(0).loadLocal(4).arrStore().pop();
        p.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).call("place");
        p.addInt().storeLocal(5);
        p.loadLocal(3).loadLocal(4).pushBool(false).arrStore().pop();
        p.label("next");
    });
    p.loadLocal(5).ret();
    b.function("main", 1, 1).loadLocal(0).call("queens").ret();
    // queens(n): locals 1 at, 2 taken, 3 i
    FunctionBuilder& q = b.function("queens", 1, 4);
    core(q, "newArray", 0).storeLocal(1);
    core(q, "newArray", 0).storeLocal(2);
    forLocal(q, "fill", 3, 0, [&] {
        core(q.loadLocal(1).pushInt(0), "arrayPush", 2).pop();
        core(q.loadLocal(2).pushBool(false), "arrayPush", 2).pop();
    });
    q.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).call("place").ret();
    const BothRuns runs = runBothWays(b.load(), {Value::fromInt(6)}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome, "value 2 4");
    EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"place"}));
    EXPECT_EQ(runs.compiled.nativeCalls, 1u);
}

// Compiled calls hand arrays on with their shares taken and dropped in line.
// main builds a, then each round hands it to g (compiled), which reads it,
// builds and drops an array of its own (memory a freed array would be given
// to) and hands a on to h (compiled). A share taken once too few frees a
// while main still holds it: the reads of every later round, and main's own
// at the end, would see another array.
TEST(JitCallFates, ArraysHandedOnKeepTheirShares) {
    ProgramBuilder b;
    // h(a, i): a[i % 50]
    b.function("h", 2, 2).loadLocal(0).loadLocal(1).pushInt(50).mod().arrLoad().ret();
    // g(a, i): locals 2 junk, 3 k. Fills junk with 50 sevens, then a[i % 50] + h(a, i + 1).
    FunctionBuilder& g = b.function("g", 2, 4);
    core(g, "newArray", 0).storeLocal(2);
    loop(g, "junk", 3, 50, [&] { core(g.loadLocal(2).pushInt(7), "arrayPush", 2).pop(); });
    g.loadLocal(0).loadLocal(1).pushInt(50).mod().arrLoad();
    g.loadLocal(0).loadLocal(1).pushInt(1).addInt().call("h").addInt().ret();
    // main(): locals 0 a, 1 i, 2 s. a = [0, 1, ..., 49]; 200 rounds of
    // s += g(a, i); then s + a[49].
    FunctionBuilder& f = b.function("main", 0, 3);
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "fill", 1, 50, [&] { core(f.loadLocal(0).loadLocal(1), "arrayPush", 2).pop(); });
    f.pushInt(0).storeLocal(2);
    loop(f, "round", 1, 200, [&] { f.loadLocal(2).loadLocal(0).loadLocal(1).call("g").addInt().storeLocal(2); });
    f.loadLocal(2).loadLocal(0).pushInt(49).arrLoad().addInt().ret();
    const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
    // Rounds 0..199: (i % 50) + ((i + 1) % 50), four times 0..49 twice, then 49.
    EXPECT_EQ(runs.interpreted.outcome, "value 2 9849");
    EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames({"g", "h"}));
}

}  // namespace

// The interpreter's Calls run a short function without a loop or a call
// interpreted although it has code: their way into native code would cost
// more than its whole interpreted run, which takes the heaviest of its ways
// at most. A library call the run loop answers in place (math.max, math.abs)
// is weighed as an instruction; any other host call keeps the function
// native. Compiled callers still call its code,
// and so does the host's entry; a longer one, one that loops and one that
// calls itself are entered from the interpreter's Calls. Here main keeps the
// machine's own choice (the harness's main-interpreted run enters every
// function's code, short ones included, to check it).
TEST(JitCallFates, ShortLeavesRunInterpretedFromInterpretedCalls) {
    // leaf(x): x plus `pairs` constants, 2 + 2 * pairs plain instructions
    // (19 pairs weigh just the limit, 20 just past it).
    const auto leaf = [](ProgramBuilder& b, int pairs) {
        FunctionBuilder& f = b.function("leaf", 1, 1);
        f.loadLocal(0);
        for (int k = 0; k < pairs; ++k) f.pushInt(1).addInt();
        f.ret();
    };
    // main(): kept interpreted; s += call(i + 1) for i in 0..4.
    const auto fromMain = [](const std::string& callee, const std::function<void(ProgramBuilder&)>& rest) {
        return [=](ProgramBuilder& b) {
            FunctionBuilder& f = keptInterpreted(b.function("main", 0, 3));
            f.pushInt(0).storeLocal(2);
            loop(f, "round", 1, 5,
                 [&] { f.loadLocal(2).loadLocal(1).pushInt(1).addInt().call(callee).addInt().storeLocal(2); });
            keptInterpretedEnd(f.loadLocal(2).ret());
            rest(b);
        };
    };
    // leaf(x): x == 0 ? x plus `zeroPairs` constants : x plus `otherPairs`
    // constants. A run takes one way: the test weighs 8, each way 4 + 4 per
    // pair (17 pairs make the heaviest way weigh just the limit, 18 just
    // past it), whatever the other way weighs.
    const auto forked = [](ProgramBuilder& b, int zeroPairs, int otherPairs) {
        FunctionBuilder& f = b.function("leaf", 1, 1);
        f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("other").loadLocal(0);
        for (int k = 0; k < zeroPairs; ++k) f.pushInt(1).addInt();
        f.ret();
        f.label("other").loadLocal(0);
        for (int k = 0; k < otherPairs; ++k) f.pushInt(1).addInt();
        f.ret();
    };
    // leaf(x): math.`function`(x, 3) plus `pairs` constants (math.clamp
    // takes 0 too). The call weighs 10, the rest 6 + 4 per pair: 16 pairs
    // weigh just the limit, 17 just past it.
    const auto libraryLeaf = [](const char* function, int pairs) {
        return [=](ProgramBuilder& b) {
            const auto id = BrackwenScript::Script::VM::findHostFunctionId("math", function);
            ASSERT_TRUE(id.has_value());
            const bool clamp = std::string_view(function) == "clamp";
            FunctionBuilder& f = b.function("leaf", 1, 1);
            f.loadLocal(0);
            if (clamp) f.pushInt(0);
            f.pushInt(3).callHostId(id->moduleId, id->fnId, clamp ? 3 : 2);
            for (int k = 0; k < pairs; ++k) f.pushInt(1).addInt();
            f.ret();
        };
    };
    // leaf(x) = math.abs(x * the smallest Int): x = 1 overflows.
    const auto absLeaf = [](ProgramBuilder& b) {
        const auto id = BrackwenScript::Script::VM::findHostFunctionId("math", "abs");
        ASSERT_TRUE(id.has_value());
        b.function("leaf", 1, 1)
            .loadLocal(0)
            .pushInt(std::numeric_limits<std::int64_t>::min())
            .mulInt()
            .callHostId(id->moduleId, id->fnId, 1)
            .ret();
    };
    // viaLoop(n): compiled, sums leaf(k) for k in 1..n.
    const auto viaLoopOf = [](const std::function<void(ProgramBuilder&)>& callee) {
        return [=](ProgramBuilder& b) {
            FunctionBuilder& f = b.function("viaLoop", 1, 3);
            f.pushInt(0).storeLocal(2).pushInt(1).storeLocal(1);
            f.label("next").loadLocal(1).loadLocal(0).leInt().jumpIfFalse("done");
            f.loadLocal(2).loadLocal(1).call("leaf").addInt().storeLocal(2);
            f.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("next");
            f.label("done").loadLocal(2).ret();
            callee(b);
        };
    };
    const auto viaLoop = viaLoopOf([&](ProgramBuilder& b) { leaf(b, 1); });
    // spin(x): x + 1, after counting to 3.
    const auto spin = [](ProgramBuilder& b) {
        FunctionBuilder& f = b.function("spin", 1, 2);
        loop(f, "count", 1, 3, [] {});
        f.loadLocal(0).pushInt(1).addInt().ret();
    };
    // sumTo(n) = n == 0 ? 0 : n + sumTo(n - 1): short, but calls itself.
    const auto sumTo = [](ProgramBuilder& b) {
        FunctionBuilder& f = b.function("sumTo", 1, 1);
        f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
        f.label("more").loadLocal(0).loadLocal(0).pushInt(1).subInt().call("sumTo").addInt().ret();
    };
    struct Case {
        std::string_view name;
        std::function<void(ProgramBuilder&)> build;
        // A failure's text before its offset.
        std::string expected;
        std::vector<std::string> compiled;
        std::uint64_t nativeCalls;
    };
    // i + 1 for i in 0..4 is 1..5, summing to 15.
    const std::vector<Case> cases = {
        {"a short leaf runs interpreted",
         fromMain("leaf", [&](ProgramBuilder& b) { leaf(b, 1); }),
         "value 2 20",
         {"leaf"},
         0},
        {"a leaf of the greatest weight runs interpreted",
         fromMain("leaf", [&](ProgramBuilder& b) { leaf(b, 19); }),
         "value 2 110",
         {"leaf"},
         0},
        {"a leaf just past it runs native",
         fromMain("leaf", [&](ProgramBuilder& b) { leaf(b, 20); }),
         "value 2 115",
         {"leaf"},
         5},
        // 15 + 5 * 17: only the other way runs, but both weigh the limit.
        {"a leaf whose every way weighs at most the limit runs interpreted",
         fromMain("leaf", [&](ProgramBuilder& b) { forked(b, 17, 17); }),
         "value 2 100",
         {"leaf"},
         0},
        // 15 + 5 * 1: the way that runs is light, the other past the limit.
        {"a leaf with one way past the limit runs native",
         fromMain("leaf", [&](ProgramBuilder& b) { forked(b, 18, 1); }),
         "value 2 20",
         {"leaf"},
         5},
        {"a leaf whose later way is past the limit runs native",
         fromMain("leaf", [&](ProgramBuilder& b) { forked(b, 1, 18); }),
         "value 2 105",
         {"leaf"},
         5},
        // viaLoop(k) = k(k+1)/2 + k: 2, 5, 9, 14, 20.
        {"a compiled caller calls its code", fromMain("viaLoop", viaLoop), "value 2 50", {"leaf", "viaLoop"}, 5},
        {"a leaf that loops runs native", fromMain("spin", spin), "value 2 20", {"spin"}, 5},
        // 1 + 3 + 6 + 10 + 15.
        {"a leaf that calls itself runs native", fromMain("sumTo", sumTo), "value 2 35", {"sumTo"}, 5},
        // max(i, 3) + 16 for i in 1..5: 3, 3, 3, 4, 5.
        {"a leaf whose library call runs in place runs interpreted",
         fromMain("leaf", libraryLeaf("max", 16)),
         "value 2 98",
         {"leaf"},
         0},
        {"a leaf with a library call just past the limit runs native",
         fromMain("leaf", libraryLeaf("max", 17)),
         "value 2 103",
         {"leaf"},
         5},
        // clamp(i, 0, 3) + 1: 2, 3, 4, 4, 4.
        {"a leaf calling a host function not answered in place runs native",
         fromMain("leaf", libraryLeaf("clamp", 1)),
         "value 2 17",
         {"leaf"},
         5},
        // viaLoop(k) = the sum of max(j, 3) + 1 for j in 1..k: 4, 8, 12, 17, 23.
        {"a compiled caller calls the library leaf's code",
         fromMain("viaLoop", viaLoopOf(libraryLeaf("max", 1))),
         "value 2 64",
         {"leaf", "viaLoop"},
         5},
        {"a library leaf fails as interpreted from an interpreted call",
         fromMain("leaf", absLeaf),
         "error host module id call failed: moduleId=1, fnId=6: math.abs overflow",
         {"leaf"},
         0},
        {"a library leaf fails in its code from a compiled caller",
         fromMain("viaLoop", viaLoopOf(absLeaf)),
         "error host module id call failed: moduleId=1, fnId=6: math.abs overflow",
         {"leaf", "viaLoop"},
         1},
    };
    const auto registerMath = [](VirtualMachine& vm) { BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const JitRun interpreted = runProgram(program, {}, false, registerMath);
        EXPECT_EQ(interpreted.outcome.substr(0, interpreted.outcome.find(" @")), c.expected);
        const JitRun jit = runProgram(program, {}, true, registerMath);
        EXPECT_EQ(jit.outcome, interpreted.outcome);
        EXPECT_EQ(jit.callStack, interpreted.callStack);
        EXPECT_EQ(sortedNames(jit.compiled), sortedNames(c.compiled));
        EXPECT_EQ(jit.nativeCalls, c.nativeCalls);
    }
    // The host's entries of a short leaf run its code, before and after the
    // interpreter's Calls have run it interpreted.
    ProgramBuilder b;
    fromMain("leaf", [&](ProgramBuilder& p) { leaf(p, 1); })(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    std::uint64_t nativeCalls = 0;
    vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(program, "leaf", {Value::fromInt(4)})), "value 2 5");
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(program, "main", {})), "value 2 20");
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(program, "leaf", {Value::fromInt(6)})), "value 2 7");
    EXPECT_EQ(nativeCalls, 2u);
}

}  // namespace VantaHollow::Testing::JitCallFatesTests
