// Arrays of Bools the interpreter made packed (pushed or filled while
// empty), handed to compiled functions that read, write and count them,
// then used by the interpreter again; and arrays compiled code keeps packed,
// handed to compiled callees: the same results, errors (text, offset, call
// stack) with the JIT off and on.

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitPackedBoolsTests {
namespace {

using BrackwenScript::Script::Runtime::ValueKind;

struct PackedArgumentCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
};

// Local `local` of fn becomes a new array of n copies of flag, pushed one by
// one (packed by the interpreter).
FunctionBuilder& pushedFlags(FunctionBuilder& fn, std::uint32_t local, std::int64_t n, bool flag) {
    fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
    for (std::int64_t i = 0; i < n; ++i) {
        fn.loadLocal(local).pushBool(flag).callHostId(kCoreModule, kArrayPushId, 2).pop();
    }
    return fn;
}

// mark(a, i): 0 when a[i] is set already, else sets it and answers 1.
void addMark(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("mark", 2, 2);
    f.loadLocal(0).loadLocal(1).arrLoad().jumpIfFalse("unset").pushInt(0).ret();
    f.label("unset").loadLocal(0).loadLocal(1).pushBool(true).arrStore().pop().pushInt(1).ret();
}

// setCount(a): how many elements of a are true.
void addSetCount(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("setCount", 1, 3);
    f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("loop");
    f.loadLocal(2).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse("done");
    f.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("next").loadLocal(1).pushInt(1).addInt().storeLocal(1);
    f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("loop");
    f.label("done").loadLocal(1).ret();
}

TEST(JitPackedBools, InterpretersPackedArraysGivenToCompiledCode) {
    const std::vector<PackedArgumentCase> cases = {
        {"marked by compiled calls, then pushed to and counted",
         [](ProgramBuilder& b) {
             // main: locals 0 flags, 1 j, 2 acc
             FunctionBuilder& main = b.function("main", 0, 3);
             pushedFlags(main, 0, 6, false).pushInt(0).storeLocal(2);
             loop(main, "calls", 1, 10, [&] {
                 main.loadLocal(2).loadLocal(0).loadLocal(1).pushInt(3).mod().call("mark").addInt().storeLocal(2);
             });
             main.loadLocal(0).pushBool(true).callHostId(kCoreModule, kArrayPushId, 2).pop();
             main.loadLocal(0).pushInt(5).pushBool(true).arrStore().pop();
             main.loadLocal(2).pushInt(100).mulInt().loadLocal(0).call("setCount").addInt().ret();
             addMark(b);
             addSetCount(b);
         },
         "value 2 305",
         {"mark", "setCount"}},
        {"filled by the library, an Int written after the compiled calls",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             main.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(0);
             main.loadLocal(0).pushInt(4).pushBool(true).callHostId(kCoreModule, kArrayFillId, 3).pop();
             main.loadLocal(0).call("setCount").storeLocal(1);
             main.loadLocal(0).pushInt(2).pushInt(7).arrStore().pop();
             main.loadLocal(1).pushInt(10).mulInt().loadLocal(0).pushInt(2).arrLoad().addInt().ret();
             addSetCount(b);
         },
         "value 2 47",
         {"setCount"}},
        {"read past the end by compiled code",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             pushedFlags(main, 0, 3, true).loadLocal(0).pushInt(3).call("mark").ret();
             addMark(b);
         },
         "error ArrLoad: index out of range @",
         {"mark"}},
    };
    checkJitCases<PackedArgumentCase>(cases);
}

// strike(a, from, step, limit): a[i] = false for i = from, from + step, ...
// below limit.
void addStrike(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("strike", 4, 4);
    f.label("next").loadLocal(1).loadLocal(3).ltInt().jumpIfFalse("done");
    f.loadLocal(0).loadLocal(1).pushBool(false).arrStore().pop();
    f.loadLocal(1).loadLocal(2).addInt().storeLocal(1).jump("next");
    f.label("done").pushNil().ret();
}

// sieve(a, n): strikes the multiples of each i from 2 on with a[i] set,
// from i * i below n, handing a on to strike; then setCount(a), or nil
// where not counted.
void addSieve(ProgramBuilder& b, bool counted = true) {
    FunctionBuilder& f = b.function("sieve", 2, 3);
    f.pushInt(2).storeLocal(2).label("outer").loadLocal(2).loadLocal(2).mulInt().loadLocal(1).ltInt();
    f.jumpIfFalse("done").loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("next");
    f.loadLocal(0).loadLocal(2).loadLocal(2).mulInt().loadLocal(2).loadLocal(1).call("strike").pop();
    f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("outer");
    f.label("done");
    if (counted) {
        f.loadLocal(0).call("setCount").ret();
    } else {
        f.pushNil().ret();
    }
    addStrike(b);
}

// strikeOn(a, from, step, limit): strike, one element a call, each calling
// itself for the next.
void addStrikeOn(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("strikeOn", 4, 4);
    f.loadLocal(1).loadLocal(3).ltInt().jumpIfFalse("done").loadLocal(0).loadLocal(1).pushBool(false).arrStore().pop();
    f.loadLocal(0).loadLocal(1).loadLocal(2).addInt().loadLocal(2).loadLocal(3).call("strikeOn").pop();
    f.label("done").pushNil().ret();
}

// grow(a, k): pushes k copies of v onto a.
void addGrow(ProgramBuilder& b, const std::function<void(FunctionBuilder&)>& v) {
    FunctionBuilder& f = b.function("grow", 2, 3);
    f.pushInt(0).storeLocal(2).label("more").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done").loadLocal(0);
    v(f);
    f.callHostId(kCoreModule, kArrayPushId, 2).pop();
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("more").label("done").pushNil().ret();
}

// Local `local` of fn becomes core.arrayFill(core.newArray(), n, true), the
// construction compiled code keeps packed.
FunctionBuilder& filledFlags(FunctionBuilder& fn, std::uint32_t local, std::int64_t n) {
    fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
    return fn.loadLocal(local).pushInt(n).pushBool(true).callHostId(kCoreModule, kArrayFillId, 3).pop();
}

// main calls run() twice, the second time compiled, and answers what that
// call answered; run (locals 0 flags, 1 i, 2 spare) fills 30 flags, has
// `body` work on them, and returns what body leaves on the stack times 100
// plus setCount(flags); `callees` adds the functions body calls but
// setCount.
std::function<void(ProgramBuilder&)> flagsRun(std::function<void(FunctionBuilder&)> body,
                                              std::function<void(ProgramBuilder&)> callees) {
    return [body = std::move(body), callees = std::move(callees)](ProgramBuilder& b) {
        b.function("main", 0, 0).call("run").pop().call("run").ret();
        FunctionBuilder& run = b.function("run", 0, 3);
        filledFlags(run, 0, 30);
        body(run);
        run.pushInt(100).mulInt().loadLocal(0).call("setCount").addInt().ret();
        addSetCount(b);
        callees(b);
    };
}

// Strikes the multiples of 2, 3 and 5 from their squares in run's flags
// (local 0) through strike, counting the calls into local 2.
void strikeSmallPrimes(FunctionBuilder& run) {
    run.pushInt(0).storeLocal(2);
    loop(run, "primes", 1, 6, [&] {
        run.pushInt(1).loadLocal(1).ltInt().jumpIfFalse("skip").loadLocal(0).loadLocal(1).arrLoad();
        run.jumpIfFalse("skip").loadLocal(0).loadLocal(1).loadLocal(1).mulInt().loadLocal(1).pushInt(30);
        run.call("strike").pop().loadLocal(2).pushInt(1).addInt().storeLocal(2).label("skip");
    });
}

TEST(JitPackedBools, CompiledCodesArraysHandedToCompiledCallees) {
    // Of 0..29 with the multiples of 2, 3 and 5 from their squares struck,
    // 12 flags stay set (0, 1 and the primes).
    const std::vector<PackedArgumentCase> cases = {
        {"struck by a callee, read by the caller between calls",
         flagsRun(
             [](FunctionBuilder& run) {
                 strikeSmallPrimes(run);
                 run.loadLocal(2);
             },
             addStrike),
         "value 2 312",
         {"run", "setCount", "strike"}},
        {"handed on by a callee to its callees",
         flagsRun([](FunctionBuilder& run) { run.loadLocal(0).pushInt(30).call("sieve"); },
                  [](ProgramBuilder& b) { addSieve(b); }),
         "value 2 1212",
         {"run", "setCount", "sieve", "strike"}},
        {"struck by a callee that hands it to itself",
         flagsRun(
             [](FunctionBuilder& run) {
                 run.loadLocal(0).pushInt(4).pushInt(2).pushInt(30).call("strikeOn").pop();
                 run.loadLocal(0).pushInt(9).pushInt(6).pushInt(30).call("strikeOn").pop().pushInt(2);
             },
             addStrikeOn),
         "value 2 213",
         {"run", "setCount", "strikeOn"}},
        {"from a callee's result, held as Values",
         [](ProgramBuilder& b) {
             FunctionBuilder& make = b.function("make", 1, 2);
             filledFlags(make, 1, 30).loadLocal(1).ret();
             b.function("main", 0, 0).call("run").pop().call("run").ret();
             FunctionBuilder& run = b.function("run", 0, 3);
             run.pushInt(30).call("make").storeLocal(0);
             strikeSmallPrimes(run);
             run.loadLocal(2).pushInt(100).mulInt().loadLocal(0).call("setCount").addInt().ret();
             addStrike(b);
             addSetCount(b);
         },
         "value 2 312",
         {"run", "make", "setCount", "strike"}},
        {"read past the end by a callee",
         [](ProgramBuilder& b) {
             // run(k), locals 0 k, 1 flags: past the end on its compiled call.
             b.function("main", 0, 0).pushInt(29).call("run").pop().pushInt(30).call("run").ret();
             FunctionBuilder& run = b.function("run", 1, 2);
             filledFlags(run, 1, 30).loadLocal(1).pushInt(2).call("mark").loadLocal(1).loadLocal(0).call("mark");
             run.addInt().ret();
             addMark(b);
         },
         "error ArrLoad: index out of range @",
         {"run", "mark"}},
        {"written past the end by a callee's callee",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(30).call("run").pop().pushInt(31).call("run").ret();
             FunctionBuilder& run = b.function("run", 1, 2);
             filledFlags(run, 1, 30).loadLocal(1).loadLocal(0).call("sieve").ret();
             addSieve(b);
             addSetCount(b);
         },
         "error ArrStore: index out of range @",
         {"run", "setCount", "sieve", "strike"}},
        {"pushed to by a callee",
         flagsRun(
             [](FunctionBuilder& run) {
                 run.loadLocal(0).pushInt(4).call("grow").pop().loadLocal(0).pushInt(2).pushInt(5).pushInt(34);
                 run.call("strike").pop().loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1);
             },
             [](ProgramBuilder& b) {
                 addGrow(b, [](FunctionBuilder& f) { f.pushBool(true); });
                 addStrike(b);
             }),
         "value 2 3427",
         {"setCount", "strike"}},
        {"pushed a non-Bool by a callee",
         flagsRun(
             [](FunctionBuilder& run) {
                 run.loadLocal(0).pushInt(1).call("grow").pop().loadLocal(0).pushInt(30).arrLoad();
             },
             [](ProgramBuilder& b) { addGrow(b, [](FunctionBuilder& f) { f.pushInt(7); }); }),
         "error JumpIfFalse",
         {}},
        {"kept in a global by a callee, struck, then read through the global",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             main.call("run").pop().call("run").storeLocal(0).loadGlobal("kept").pushInt(4).arrLoad();
             main.jumpIfFalse("struck").loadLocal(0).ret().label("struck").loadLocal(0).pushInt(1000).addInt().ret();
             FunctionBuilder& run = b.function("run", 0, 1);
             filledFlags(run, 0, 30).loadLocal(0).call("keep").pop();
             run.loadLocal(0)
                 .pushInt(4)
                 .pushInt(2)
                 .pushInt(30)
                 .call("strike")
                 .pop()
                 .loadLocal(0)
                 .call("setCount")
                 .ret();
             b.function("keep", 1, 1).loadLocal(0).storeGlobal("kept").pushNil().ret();
             addStrike(b);
             addSetCount(b);
         },
         "value 2 1017",
         {"keep", "setCount", "strike"}},
        {"the interpreter's Values of Bools, handed on by a callee",
         [](ProgramBuilder& b) {
             // An Int first, so that the array holds Values from then on.
             b.function("main", 0, 0).call("run").pop().call("run").ret();
             FunctionBuilder& run = b.function("run", 0, 2);
             run.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(0);
             loop(run, "fill", 1, 30,
                  [&] { run.loadLocal(0).pushInt(0).callHostId(kCoreModule, kArrayPushId, 2).pop(); });
             loop(run, "set", 1, 30, [&] { run.loadLocal(0).loadLocal(1).pushBool(true).arrStore().pop(); });
             run.loadLocal(0).pushInt(30).call("sieve").loadLocal(0).pushInt(4).arrLoad().jumpIfFalse("struck");
             run.pushInt(1000).addInt().label("struck").ret();
             addSieve(b);
             addSetCount(b);
         },
         "value 2 12",
         {"setCount", "sieve", "strike"}},
    };
    checkJitCases<PackedArgumentCase>(cases);
}

// Arrays a compiled function keeps packed and swaps through a third local
// (two generations of a board), beside arrays that stay Values: the packed
// ones stay packed only where every local a copy joins does, and the answers
// and errors are the interpreter's either way.
TEST(JitPackedBools, SwappedThroughAThirdLocal) {
    // main makes an array of 30 Bools the interpreter keeps as Values (an
    // Int pushed first), all set, and hands it to run twice. run(p), locals
    // 0 p, 1 a, 2 b, 3 t, 4 grid: a and b 30 flags each, all set;
    // strike(a, 4, 2, 30); `swap`; strike(a, 9, 3, 30); then
    // setCount(a) * 100 + setCount(b), and `tail` after it.
    struct Shape {
        std::function<void(FunctionBuilder&)> swap;
        std::function<void(FunctionBuilder&)> tail = {};
    };
    const auto swapRun = [](Shape shape) {
        return [shape = std::move(shape)](ProgramBuilder& b) {
            FunctionBuilder& main = b.function("main", 0, 2);
            main.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(0);
            loop(main, "fill", 1, 30,
                 [&] { main.loadLocal(0).pushInt(0).callHostId(kCoreModule, kArrayPushId, 2).pop(); });
            loop(main, "set", 1, 30, [&] { main.loadLocal(0).loadLocal(1).pushBool(true).arrStore().pop(); });
            main.loadLocal(0).call("run").pop().loadLocal(0).call("run").ret();
            FunctionBuilder& run = b.function("run", 1, 5);
            filledFlags(run, 1, 30);
            filledFlags(run, 2, 30);
            run.loadLocal(1).pushInt(4).pushInt(2).pushInt(30).call("strike").pop();
            shape.swap(run);
            run.loadLocal(1).pushInt(9).pushInt(3).pushInt(30).call("strike").pop();
            run.loadLocal(1).call("setCount").pushInt(100).mulInt().loadLocal(2).call("setCount").addInt();
            if (shape.tail) shape.tail(run);
            run.ret();
            addStrike(b);
            addSetCount(b);
        };
    };
    const auto swapped = [](std::uint32_t x, std::uint32_t y) {
        return [x, y](FunctionBuilder& run) {
            run.loadLocal(x).storeLocal(3).loadLocal(y).storeLocal(x).loadLocal(3).storeLocal(y);
        };
    };
    // 17 of a left after the evens from 4, 23 of b after 9, 12, ... 27; the
    // interpreter's array keeps what the first run struck.
    const std::vector<PackedArgumentCase> cases = {
        {"two built arrays swapped between strikes",
         swapRun({swapped(1, 2)}),
         "value 2 2317",
         {"run", "setCount", "strike"}},
        {"swapped back and forth",
         swapRun({[&](FunctionBuilder& run) {
             swapped(1, 2)(run);
             swapped(2, 1)(run);
             swapped(1, 2)(run);
         }}),
         "value 2 2317",
         {"run", "setCount", "strike"}},
        {"a built array swapped with the interpreter's Values a parameter brings",
         swapRun({swapped(1, 0), [](FunctionBuilder& run) { run.loadLocal(0).call("setCount").addInt(); }}),
         "value 2 2347",
         {"setCount", "strike"}},
        {"one of the swapped arrays pushed onto a grid of rows, which holds Values",
         swapRun({swapped(1, 2),
                  [](FunctionBuilder& run) {
                      run.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(4);
                      run.loadLocal(4).loadLocal(2).callHostId(kCoreModule, kArrayPushId, 2).pop();
                      run.loadLocal(4).pushInt(0).arrLoad().call("setCount").addInt();
                  }}),
         "value 2 2334",
         {"run", "setCount", "strike"}},
        {"read past the end after the swap",
         swapRun({swapped(1, 2), [](FunctionBuilder& run) { run.loadLocal(1).pushInt(30).arrLoad().pop(); }}),
         "error ArrLoad: index out of range @",
         {"run", "setCount", "strike"}},
    };
    checkJitCases<PackedArgumentCase>(cases);
}

// A Bool array the interpreter keeps packed, handed to compiled code that
// hands it on, comes back packed, its flags as the interpreter leaves them;
// so does one a compiled callee builds and returns, to an interpreted caller
// or through a compiled one.
TEST(JitPackedBools, StayPackedThroughCompiledCalls) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> flags;  // main's local 0 becomes 30 flags, all set
        std::function<void(ProgramBuilder&)> callees;
    };
    const std::vector<Case> cases = {
        {"filled by the interpreter", [](FunctionBuilder& main) { filledFlags(main, 0, 30); }, [](ProgramBuilder&) {}},
        {"built and returned by a compiled callee",
         [](FunctionBuilder& main) { main.pushInt(30).call("make").storeLocal(0); },
         [](ProgramBuilder& b) {
             FunctionBuilder& make = b.function("make", 1, 2);
             filledFlags(make, 1, 30).loadLocal(1).ret();
         }},
        {"built by a compiled callee in two locals swapped through a third",
         [](FunctionBuilder& main) { main.pushInt(30).call("make").storeLocal(0); },
         [](ProgramBuilder& b) {
             // make(n), locals 1 a, 2 b, 3 t: a with its first flag unset,
             // b all set; swapped three times, so that b is returned.
             FunctionBuilder& make = b.function("make", 1, 4);
             filledFlags(make, 1, 30).loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
             filledFlags(make, 2, 30);
             for (int swaps = 0; swaps < 3; ++swaps) {
                 make.loadLocal(1).storeLocal(3).loadLocal(2).storeLocal(1).loadLocal(3).storeLocal(2);
             }
             make.loadLocal(1).ret();
         }},
        {"built by a compiled callee, handed on by a compiled caller",
         [](FunctionBuilder& main) { main.call("relay").storeLocal(0); },
         [](ProgramBuilder& b) {
             FunctionBuilder& make = b.function("make", 1, 2);
             filledFlags(make, 1, 30).loadLocal(1).ret();
             b.function("relay", 0, 1).pushInt(30).call("make").storeLocal(0).loadLocal(0).ret();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 1);
        c.flags(main);
        main.loadLocal(0).pushInt(30).call("sieve").pop().loadLocal(0).ret();
        addSieve(b, false);
        c.callees(b);
        const BytecodeProgram program = b.load();
        const auto flagsOf = [&](bool jit) {
            VirtualMachine vm;
            registerCoreAndDebug(vm);
            std::uint64_t calls = 0;
            if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(calls, true));
            const Value flags = vm.callFunctionRaw(program, "main", {});
            EXPECT_TRUE(flags.is(ValueKind::Array) && flags.asArray()->packed()) << (jit ? "JIT on" : "JIT off");
            if (jit) {
                EXPECT_GT(calls, 0u);
            }
            std::string text;
            if (flags.is(ValueKind::Array) && flags.asArray()->packed()) {
                for (const std::uint8_t bit : flags.asArray()->bools()) text += bit != 0 ? '1' : '0';
            }
            return text;
        };
        const std::string interpreted = flagsOf(false);
        EXPECT_EQ(interpreted, "111101010001010001010001000001");
        EXPECT_EQ(flagsOf(true), interpreted);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitPackedBoolsTests
