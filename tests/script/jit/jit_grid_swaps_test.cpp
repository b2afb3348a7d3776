// Two grids of rows (arrays of Int, Float or Bool rows a function builds)
// whose locals swap, through a third local or through the operand stack
// (`a, b = b, a`), as a generation written into a second grid swaps with
// the first. Every case runs with the JIT off and on and must answer, fail
// (text, offset, call stack) and leave the rows' shares alike.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/vm_compare_fresh3_programs.h"
#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_request.h"
#include "script/stdlib/str_module.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::GridSwaps {
namespace {

using BrackwenScript::Script::Runtime::makeArrayObject;

// f's locals: 0 and 1 the grids, 2 the row being built, 3 i, 4 j, 5 total,
// 6 round, 7 the swap's third local, 8 a row held across swaps.
constexpr std::uint16_t kLocals = 9;

enum class Cells { Ints, Floats, Bools };

// Local `grid` takes a grid of `rows` rows of 6 cells, cell (i, j) = (7i +
// 3j + k) mod 10 (as a Float where Floats; where Bools, whether that is
// below 4), each row built in local `row`.
void makeGrid(FunctionBuilder& f, std::uint32_t grid, std::int64_t rows, Cells cells, std::int64_t k,
              std::uint32_t row = 2) {
    const std::string name = "make" + std::to_string(grid);
    core(f, "newArray", 0).storeLocal(grid);
    loop(f, name + "i", 3, rows, [&] {
        core(f, "newArray", 0).storeLocal(row);
        loop(f, name + "j", 4, 6, [&] {
            f.loadLocal(row).loadLocal(3).pushInt(7).mulInt().loadLocal(4).pushInt(3).mulInt().addInt();
            f.pushInt(k).addInt().pushInt(10).mod();
            if (cells == Cells::Floats) f.toFloat();
            if (cells == Cells::Bools) f.pushInt(4).ltInt();
            core(f, "arrayPush", 2).pop();
        });
        core(f.loadLocal(grid).loadLocal(row), "arrayPush", 2).pop();
    });
}

// One generation: grid 1's cell (i, j) becomes grid 0's (i, j) plus its (i +
// 1 mod rows, j) (Bools: not the one below), written through the row.
void step(FunctionBuilder& f, const std::string& name, std::int64_t rows, Cells cells) {
    loop(f, name + "i", 3, rows, [&] {
        loop(f, name + "j", 4, 6, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().loadLocal(4);
            if (cells != Cells::Bools) f.loadLocal(0).loadLocal(3).arrLoad().loadLocal(4).arrLoad();
            f.loadLocal(0).loadLocal(3).pushInt(1).addInt().pushInt(rows).mod().arrLoad().loadLocal(4).arrLoad();
            if (cells == Cells::Ints) f.addInt();
            if (cells == Cells::Floats) f.add();
            if (cells == Cells::Bools) f.logicalNot();
            f.arrStore().pop();
        });
    });
}

enum class Swap { Stack, StackOtherWay, ThirdLocal };

void swapGrids(FunctionBuilder& f, Swap how) {
    switch (how) {
        case Swap::Stack:
            f.loadLocal(1).loadLocal(0).storeLocal(1).storeLocal(0);
            break;
        case Swap::StackOtherWay:
            f.loadLocal(0).loadLocal(1).storeLocal(0).storeLocal(1);
            break;
        case Swap::ThirdLocal:
            f.loadLocal(0).storeLocal(7).loadLocal(1).storeLocal(0).loadLocal(7).storeLocal(1);
            break;
    }
}

// total = total * 3 + every cell of grid 0 (rows `rows`), a true Bool cell
// adding 6i + j + 1 so that where it lies counts.
void sumGrid(FunctionBuilder& f, const std::string& name, std::int64_t rows, Cells cells) {
    loop(f, name + "i", 3, rows, [&] {
        loop(f, name + "j", 4, 6, [&] {
            if (cells == Cells::Bools) {
                f.loadLocal(0).loadLocal(3).arrLoad().loadLocal(4).arrLoad().jumpIfFalse(name + "off");
                f.loadLocal(5).loadLocal(3).pushInt(6).mulInt().loadLocal(4).addInt().pushInt(1).addInt().addInt();
                f.storeLocal(5).label(name + "off");
                return;
            }
            f.loadLocal(5).loadLocal(0).loadLocal(3).arrLoad().loadLocal(4).arrLoad();
            if (cells == Cells::Floats) {
                f.add();
            } else {
                f.addInt();
            }
            f.storeLocal(5);
        });
    });
}

// Grids of `rows` rows stepped `rounds` times, swapping after each step,
// summed after each swap; answers the total.
std::function<void(ProgramBuilder&)> generations(Cells cells, Swap how, std::int64_t rows, std::int64_t rounds) {
    return mainReturnsF(kLocals, [=](FunctionBuilder& f) {
        core(f, "newArray", 0).storeLocal(7);
        makeGrid(f, 0, rows, cells, 0);
        makeGrid(f, 1, rows, cells, 5);
        if (cells == Cells::Floats) {
            f.pushFloat(0.5).storeLocal(5);
        } else {
            f.pushInt(0).storeLocal(5);
        }
        loop(f, "round", 6, rounds, [&] {
            step(f, "step", rows, cells);
            swapGrids(f, how);
            sumGrid(f, "sum", rows, cells);
        });
        f.loadLocal(5).ret();
    });
}

TEST(JitGridSwaps, GridsSwappedAnswerAlike) {
    const std::vector<std::string> f = {"f"};
    const std::vector<JitTableCase> cases = {
        {"Int rows through the stack", generations(Cells::Ints, Swap::Stack, 4, 5), "value 2 ", f},
        {"Int rows through the stack the other way", generations(Cells::Ints, Swap::StackOtherWay, 4, 5), "value 2 ",
         f},
        {"Int rows through a third local", generations(Cells::Ints, Swap::ThirdLocal, 4, 5), "value 2 ", f},
        {"Float rows through the stack", generations(Cells::Floats, Swap::Stack, 3, 4), "value 3 ", f},
        {"Float rows through a third local", generations(Cells::Floats, Swap::ThirdLocal, 3, 4), "value 3 ", f},
        {"Bool rows through the stack", generations(Cells::Bools, Swap::Stack, 5, 6), "value 2 ", f},
        {"Bool rows through a third local", generations(Cells::Bools, Swap::ThirdLocal, 5, 6), "value 2 ", f},
        // Local 8 holds grid 0's row 1 across every swap: writes through it
        // land in whichever local holds that grid now, and pushes onto it
        // move its storage while both grids are read.
        {"a row held in a local across swaps",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 3, Cells::Ints, 0);
                          makeGrid(fn, 1, 3, Cells::Ints, 5);
                          fn.loadLocal(0).pushInt(1).arrLoad().storeLocal(8);
                          fn.pushInt(0).storeLocal(5);
                          loop(fn, "round", 6, 5, [&] {
                              fn.loadLocal(8).pushInt(2).loadLocal(6).pushInt(100).mulInt().arrStore().pop();
                              core(fn.loadLocal(8).loadLocal(6), "arrayPush", 2).pop();
                              swapGrids(fn, Swap::Stack);
                              sumGrid(fn, "sum", 3, Cells::Ints);
                              fn.loadLocal(5).loadLocal(1).pushInt(1).arrLoad().pushInt(2).arrLoad().addInt();
                              core(fn.loadLocal(1).pushInt(1).arrLoad(), "arrayCount", 1).addInt().storeLocal(5);
                          });
                          core(fn.loadLocal(0).pushInt(1).arrLoad(), "arrayCount", 1);
                          fn.loadLocal(5).pushInt(10).mulInt().addInt().ret();
                      }),
         "value 2 ", f},
        // The grid below on the operand stack is read after the local that
        // held it took the other grid.
        {"the grid the stack holds read after its local took the other",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 3, Cells::Ints, 0);
                          makeGrid(fn, 1, 2, Cells::Ints, 5);
                          fn.loadLocal(0).loadLocal(1).storeLocal(0).pushInt(2).arrLoad().pushInt(3).arrLoad();
                          fn.pushInt(100).mulInt();
                          core(fn.loadLocal(0), "arrayCount", 1).addInt().ret();
                      }),
         "value 2 302", f},
        {"a local's flat array on the stack when the local takes another",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "newArray", 0).storeLocal(0);
                          core(fn.loadLocal(0).pushInt(3), "arrayPush", 2).pop();
                          core(fn, "newArray", 0).storeLocal(1);
                          // 1's old array is counted after 1 takes 0's.
                          fn.loadLocal(1).loadLocal(0).storeLocal(1);
                          core(fn, "arrayCount", 1).ret();
                      }),
         "value 2 0", f},
        // Grid 1 has a row fewer: after the swap, local 0 holds it and row
        // 3 is past its rows.
        {"a row past the rows of the grid a swap brought",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 4, Cells::Ints, 0);
                          makeGrid(fn, 1, 3, Cells::Ints, 5);
                          fn.loadLocal(0).pushInt(3).arrLoad().pushInt(0).arrLoad().storeLocal(5);
                          swapGrids(fn, Swap::Stack);
                          fn.loadLocal(0).pushInt(3).label("fail").arrLoad().pushInt(0).arrLoad();
                          fn.loadLocal(5).addInt().ret();
                      }),
         "error ArrLoad: index out of range", f, 0},
        {"a cell past the row of the grid a third local brought",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 2, Cells::Floats, 0);
                          makeGrid(fn, 1, 2, Cells::Floats, 5, 8);
                          core(fn, "newArray", 0).storeLocal(7);
                          fn.loadLocal(0).pushInt(1).arrLoad().storeLocal(8);
                          core(fn.loadLocal(8).pushFloat(2.5), "arrayPush", 2).pop();
                          swapGrids(fn, Swap::ThirdLocal);
                          fn.loadLocal(1).pushInt(1).arrLoad().pushInt(6).arrLoad();
                          fn.loadLocal(0).pushInt(1).arrLoad().pushInt(6).label("fail").arrLoad().add().ret();
                      }),
         "error ArrLoad: index out of range", f, 0},
        // Kept interpreted.
        {"grids of Int and of Float rows swapped",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 2, Cells::Ints, 0);
                          makeGrid(fn, 1, 2, Cells::Floats, 5, 8);
                          swapGrids(fn, Swap::Stack);
                          fn.loadLocal(0).pushInt(1).arrLoad().pushInt(2).arrLoad().ret();
                      }),
         "value 3 ",
         {}},
        {"a grid swapped with an array of Ints",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 2, Cells::Ints, 0);
                          core(fn, "newArray", 0).storeLocal(1);
                          core(fn.loadLocal(1).pushInt(7), "arrayPush", 2).pop();
                          swapGrids(fn, Swap::ThirdLocal);
                          fn.loadLocal(1).pushInt(1).arrLoad().pushInt(2).arrLoad().loadLocal(0).pushInt(0).arrLoad();
                          fn.addInt().ret();
                      }),
         "value 2 ",
         {}},
        {"a grid swapped with an Int",
         mainReturnsF(kLocals,
                      [](FunctionBuilder& fn) {
                          makeGrid(fn, 0, 2, Cells::Ints, 0);
                          fn.pushInt(4).storeLocal(1);
                          loop(fn, "round", 6, 1, [&] { swapGrids(fn, Swap::Stack); });
                          fn.loadLocal(1).pushInt(1).arrLoad().pushInt(2).arrLoad().loadLocal(0).addInt().ret();
                      }),
         "value 2 ",
         {}},
    };
    checkJitCases(cases);
}

// The refusals name what they refuse.
TEST(JitGridSwaps, RefusalsSayWhy) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
        std::string_view rejection;
    };
    const std::vector<Case> cases = {
        {"grids of Int and of Float rows",
         [](FunctionBuilder& fn) {
             makeGrid(fn, 0, 2, Cells::Ints, 0);
             makeGrid(fn, 1, 2, Cells::Floats, 5, 8);
             swapGrids(fn, Swap::Stack);
         },
         "arrays of rows of two element kinds in one local"},
        {"a grid and an array of Bools",
         [](FunctionBuilder& fn) {
             makeGrid(fn, 0, 2, Cells::Ints, 0);
             core(fn, "newArray", 0).storeLocal(1);
             core(fn.loadLocal(1).pushBool(true), "arrayPush", 2).pop();
             swapGrids(fn, Swap::ThirdLocal);
             // Read after the swap: local 0 does not only pass it on.
             core(fn.loadLocal(0), "arrayCount", 1).pop();
         },
         "array of rows and array of single elements in one local"},
    };
    VirtualMachine vm;
    registerCoreAndDebug(vm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", 0, kLocals);
        c.body(f);
        f.pushInt(0).ret();
        const BytecodeProgram program = b.load();
        BrackwenScript::Script::VM::JitFunctionAnalysis analysis;
        EXPECT_FALSE(analyzeAlone(program, 0, analysis, &vm.hostRegistry));
        EXPECT_EQ(analysis.rejection, c.rejection);
    }
}

Value hostRow(std::int64_t count, std::int64_t factor) {
    auto array = makeArrayObject();
    for (std::int64_t i = 0; i < count; ++i) array->values().push_back(Value::fromInt((i * factor) % 11 + 1));
    return Value::fromArray(array);
}

// Two rows the host made, each pushed onto one of f's grids, the grids
// swapped each round and written through both: the rows hold as many
// shares after each run as before, and the cells the interpreter's run
// left.
TEST(JitGridSwaps, HostRowsKeepTheirShares) {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
    // f(p, q): locals 0 p, 1 q, 2 grid, 3 other, 4 round, 5 total
    FunctionBuilder& f = b.function("f", 2, 6);
    core(f, "newArray", 0).storeLocal(2);
    core(f, "newArray", 0).storeLocal(3);
    core(f.loadLocal(2).loadLocal(0), "arrayPush", 2).pop();
    core(f.loadLocal(3).loadLocal(1), "arrayPush", 2).pop();
    f.pushInt(0).storeLocal(5);
    loop(f, "round", 4, 7, [&] {
        f.loadLocal(3).pushInt(0).arrLoad().loadLocal(4).loadLocal(2).pushInt(0).arrLoad().loadLocal(4).arrLoad();
        f.pushInt(3).mulInt().arrStore().pop();
        f.loadLocal(3).loadLocal(2).storeLocal(3).storeLocal(2);
        f.loadLocal(5).pushInt(7).mulInt().loadLocal(2).pushInt(0).arrLoad().loadLocal(4).arrLoad().addInt();
        f.storeLocal(5);
    });
    f.loadLocal(5).ret();
    const BytecodeProgram program = b.load();
    std::vector<std::int64_t> cellsLeft;
    const auto run = [&](bool jit, bool mainInterpreted) {
        const Value p = hostRow(8, 3);
        const Value q = hostRow(8, 5);
        const long pShares = p.asArray().use_count();
        const long qShares = q.asArray().use_count();
        JitRun r = runProgram(program, {p, q}, jit, registerCoreAndDebug, mainInterpreted);
        EXPECT_EQ(p.asArray().use_count(), pShares);
        EXPECT_EQ(q.asArray().use_count(), qShares);
        std::vector<std::int64_t> cells;
        for (const Value& row : {p, q}) {
            for (const Value& cell : row.asArray()->values()) cells.push_back(cell.asInt());
        }
        if (cellsLeft.empty()) cellsLeft = cells;
        EXPECT_EQ(cells, cellsLeft);
        return r;
    };
    const JitRun interpreted = run(false, false);
    EXPECT_EQ(interpreted.outcome.substr(0, 8), "value 2 ") << interpreted.outcome;
    expectJitRunsAnswerAsInterpreted(run, interpreted);
}

// The benchmark's game of life on Bool rows, its two grids swapped through
// the stack each generation, compiles and counts alike.
TEST(JitGridSwaps, LifeOnSwappedGridsCompiles) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("liferowsstack").ret();
    VantaHollow::Bench::addLifeRowsOnStack(b);
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {Value::fromInt(7)}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, 8), "value 2 ");
    EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"liferowsstack"});
}

}  // namespace
}  // namespace VantaHollow::Testing::GridSwaps
