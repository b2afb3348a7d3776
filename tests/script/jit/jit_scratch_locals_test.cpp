// A local reused as scratch: it holds values of different kinds (an Int, a
// flat array, a grid of rows, a row) in stretches that do not overlap, and
// arrays of a kind other than its own only pass through it (stored in, then
// each load stored straight into another local, and dead after). Every case
// runs with the JIT off and on and must answer or fail (text, offset, call
// stack) alike.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/vm_compare_fresh3_programs.h"
#include "script/jit/jit_block_analysis.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::ScratchLocals {
namespace {

// f's locals: 0 and 1 flat arrays, 2 the scratch local, 3 i, 4 j, 5 total,
// 6 a grid of Int rows, 7 the row being built.
constexpr std::uint16_t kLocals = 8;

// Local `into` takes `count` Floats, element i = i * k + 0.5.
void floats(FunctionBuilder& f, std::uint32_t into, std::int64_t count, double k) {
    const std::string name = "floats" + std::to_string(into);
    core(f, "newArray", 0).storeLocal(into);
    loop(f, name, 3, count, [&] {
        core(f.loadLocal(into).loadLocal(3).toFloat().pushFloat(k).mul().pushFloat(0.5).add(), "arrayPush", 2).pop();
    });
}

// Local 6 takes 3 rows of 4 Ints, cell (i, j) = 5i + j, each built in 7.
void grid(FunctionBuilder& f) {
    core(f, "newArray", 0).storeLocal(6);
    loop(f, "gridI", 3, 3, [&] {
        core(f, "newArray", 0).storeLocal(7);
        loop(f, "gridJ", 4, 4, [&] {
            core(f.loadLocal(7).loadLocal(3).pushInt(5).mulInt().loadLocal(4).addInt(), "arrayPush", 2).pop();
        });
        core(f.loadLocal(6).loadLocal(7), "arrayPush", 2).pop();
    });
}

// Arrays 0 and 1 swapped through the scratch local 2.
void swapThroughScratch(FunctionBuilder& f) {
    f.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(0).loadLocal(2).storeLocal(1);
}

TEST(JitScratchLocals, StretchesOfOtherKindsAnswerAlike) {
    const std::vector<std::string> f = {"f"};
    const std::vector<JitTableCase> cases = {
        // Each round: the Float arrays swap through 2 (which lets go of the
        // row it held), then 2 takes a row, read and pushed onto through it.
        {"an Int, Float arrays and a row in turn",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          grid(fn);
                          fn.pushInt(3).storeLocal(2).loadLocal(2).toFloat().storeLocal(5);
                          floats(fn, 0, 4, 1.0);
                          floats(fn, 1, 5, 2.0);
                          loop(fn, "round", 3, 3, [&] {
                              swapThroughScratch(fn);
                              fn.loadLocal(5).pushFloat(10.0).mul().loadLocal(0).pushInt(3).arrLoad().add();
                              fn.loadLocal(1).loadLocal(3).arrLoad().pushFloat(100.0).mul().add().storeLocal(5);
                              fn.loadLocal(6).loadLocal(3).arrLoad().storeLocal(2);
                              loop(fn, "cells", 4, 4, [&] {
                                  fn.loadLocal(5).loadLocal(2).loadLocal(4).arrLoad().toFloat().add().storeLocal(5);
                              });
                              core(fn.loadLocal(2).loadLocal(3), "arrayPush", 2).pop();
                          });
                          core(fn.loadLocal(6).pushInt(1).arrLoad(), "arrayCount", 1).toFloat();
                          fn.loadLocal(5).add().ret();
                      }),
         "value 3 ", f},
        // 2 holds Float arrays for the function; a grid passes through it.
        {"a grid through a local of Float arrays",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          grid(fn);
                          floats(fn, 2, 3, 1.5);
                          core(fn, "newArray", 0).storeLocal(0);
                          fn.loadLocal(6).storeLocal(2).loadLocal(0).storeLocal(6).loadLocal(2).storeLocal(0);
                          fn.loadLocal(0).pushInt(2).arrLoad().pushInt(3).arrLoad();
                          core(fn.loadLocal(6), "arrayCount", 1).addInt().ret();
                      }),
         "value 2 13", f},
        // Local 0's row index is past its rows while 2 holds the grid.
        {"a failure while the local holds a grid",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          grid(fn);
                          floats(fn, 2, 3, 1.5);
                          core(fn, "newArray", 0).storeLocal(0);
                          fn.loadLocal(6).storeLocal(2).loadLocal(6).pushInt(3).label("fail").arrLoad().pop();
                          fn.loadLocal(2).storeLocal(0).pushInt(0).ret();
                      }),
         "error ArrLoad: index out of range", f, 0},
        // Kept interpreted: 2 is read where a Float array and a grid meet.
        {"two kinds meeting where the local is read",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          grid(fn);
                          floats(fn, 0, 3, 1.5);
                          fn.pushInt(1).storeLocal(5);
                          loop(fn, "round", 4, 2, [&] {
                              fn.loadLocal(4).pushInt(0).eqInt().jumpIfFalse("grid");
                              fn.loadLocal(0).storeLocal(2).jump("join");
                              fn.label("grid").loadLocal(6).storeLocal(2);
                              fn.label("join").loadLocal(2).storeLocal(1);
                              core(fn.loadLocal(1), "arrayCount", 1).loadLocal(5).addInt().storeLocal(5);
                          });
                          fn.loadLocal(5).ret();
                      }),
         "value 2 7",
         {}},
    };
    checkJitCases(cases);
}

// Where two kinds meet at a read the refusal says so.
TEST(JitScratchLocals, KindsMeetingAtAReadAreRefused) {
    VirtualMachine vm;
    registerCoreAndDebug(vm);
    ProgramBuilder b;
    FunctionBuilder& f = b.function("f", 0, kLocals);
    grid(f);
    f.pushInt(1).storeLocal(5).loadLocal(5).pushInt(0).eqInt().jumpIfFalse("grid");
    f.loadLocal(6).pushInt(0).arrLoad().storeLocal(2).jump("join");
    f.label("grid").loadLocal(6).storeLocal(2);
    f.label("join").loadLocal(2).storeLocal(1).pushInt(0).ret();
    const BytecodeProgram program = b.load();
    BrackwenScript::Script::VM::JitFunctionAnalysis analysis;
    EXPECT_FALSE(analyzeAlone(program, 0, analysis, &vm.hostRegistry));
    EXPECT_EQ(analysis.rejection, "arrays of two element kinds in one local meet where it is read");
}

// The benchmark's game of life on Bool rows, built in the local its grids
// later swap through, compiles and counts alike.
TEST(JitScratchLocals, LifeSwappingThroughItsRowLocalCompiles) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("liferows").ret();
    VantaHollow::Bench::addLifeRows(b);
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {Value::fromInt(7)}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, 8), "value 2 ");
    EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"liferows"});
}

}  // namespace
}  // namespace VantaHollow::Testing::ScratchLocals
