// Arrays one level down: a record parameter whose fields hold arrays of Ints
// or Floats, read by index and handed on to Calls unchanged, and an array of
// row arrays a function builds, read as grid[i][j] and written through its
// rows. Every case runs with the JIT off and on and must answer, fail (text,
// offset, call stack) and leave the arrays' shares alike; the ones the host
// made hold exactly the shares they held before the run.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/stdlib/str_module.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::NestedArrays {
namespace {

using BrackwenScript::Script::Runtime::makeArrayObject;

Value intArray(std::int64_t count, std::int64_t factor) {
    auto array = makeArrayObject();
    for (std::int64_t i = 0; i < count; ++i) array->values().push_back(Value::fromInt((i * factor) % 11 + 1));
    return Value::fromArray(array);
}

// best(items, i, cap): the best value of a 0/1 knapsack of the items from i
// on, items a record {w, v, count} of two arrays and a count, handed on to
// both recursive calls unchanged. locals 3 skip, 4 w, 5 take
void addBest(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("best", 3, 6);
    f.loadLocal(1).loadLocal(0).getField("count").eqInt().jumpIfFalse("open").pushInt(0).ret();
    f.label("open").loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).call("best").storeLocal(3);
    f.loadLocal(0).getField("w").loadLocal(1).label("fail").arrLoad().storeLocal(4);
    f.loadLocal(4).loadLocal(2).gtInt().jumpIfFalse("fits").loadLocal(3).ret();
    f.label("fits").loadLocal(0).getField("v").loadLocal(1).arrLoad();
    f.loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).loadLocal(4).subInt().call("best");
    f.addInt().storeLocal(5);
    f.loadLocal(5).loadLocal(3).gtInt().jumpIfFalse("skipped").loadLocal(5).ret();
    f.label("skipped").loadLocal(3).ret();
}

// bump(items, k): adds k to each of the first count elements of items.w,
// written through the field, and answers their new sum.
// locals 2 i, 3 s
void addBump(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("bump", 2, 4);
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
    f.label("next").loadLocal(2).loadLocal(0).getField("count").ltInt().jumpIfFalse("done");
    f.loadLocal(0).getField("w").loadLocal(2).loadLocal(0).getField("w").loadLocal(2).arrLoad();
    f.loadLocal(1).addInt().arrStore().pop();
    f.loadLocal(3).loadLocal(0).getField("w").loadLocal(2).arrLoad().addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("next");
    f.label("done").loadLocal(3).ret();
}

// main(w, v, n): items = {w, v, count n}; first = best(items, 0, 20) +
// bump(items, 1); then `between` (items in local 3); answers first * 100000
// + best(items, 0, 20) + bump(items, 2). locals 0 w, 1 v, 2 n, 3 items,
// 4 first, 5 and 6 for `between`
void addMain(ProgramBuilder& b, const std::function<void(FunctionBuilder&)>& between) {
    FunctionBuilder& f = b.function("main", 3, 7);
    f.newStruct("Items").loadLocal(0).setField("w").loadLocal(1).setField("v").loadLocal(2).setField("count");
    f.storeLocal(3);
    f.loadLocal(3).pushInt(0).pushInt(20).call("best").loadLocal(3).pushInt(1).call("bump").addInt().storeLocal(4);
    between(f);
    f.loadLocal(4).pushInt(100000).mulInt().loadLocal(3).pushInt(0).pushInt(20).call("best").addInt();
    f.loadLocal(3).pushInt(2).call("bump").addInt().ret();
}

struct RecordCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> between;
    std::string expected;               // the interpreter's outcome's beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
    bool sameArray = false;             // v is w
    std::int64_t count = 9;             // the record's count, of arrays of 9
    // best calls setW(items) = (items.w = items.v) first, where set.
    bool calleeSetsField = false;
};

TEST(JitNestedArrays, RecordParametersHoldingArrays) {
    const auto nothing = [](FunctionBuilder&) {};
    const std::vector<RecordCase> cases = {
        {"read by index and handed on", nothing, "value 2 ", {"best", "bump"}},
        {"both fields one array", nothing, "value 2 ", {"best", "bump"}, true},
        {"a field replaced by an array of Floats between calls",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(5);
             loop(f, "floats", 6, 9, [&] { core(f.loadLocal(5).pushFloat(1.5), "arrayPush", 2).pop(); });
             f.loadLocal(3).loadLocal(5).setField("w").pop();
         },
         "exception bad variant access",
         {"best", "bump"}},
        {"a field replaced by an Int between calls",
         [](FunctionBuilder& f) { f.loadLocal(3).pushInt(5).setField("v").pop(); },
         "error ",
         {"best", "bump"}},
        {"pushes onto a field's array move its storage between calls",
         [](FunctionBuilder& f) {
             loop(f, "grow", 6, 40, [&] { core(f.loadLocal(3).getField("v").loadLocal(6), "arrayPush", 2).pop(); });
         },
         "value 2 ",
         {"best", "bump"}},
        {"count past the arrays fails deep down", nothing, "error ", {"best"}, false, 10},
        {"a callee that replaces a field keeps the caller interpreted", nothing, "value 2 ", {"bump"}, false, 9, true},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        addMain(b, c.between);
        if (c.calleeSetsField) {
            FunctionBuilder& f = b.function("best", 3, 6);
            f.loadLocal(0).call("setW").pop();
            f.loadLocal(1).loadLocal(0).getField("count").eqInt().jumpIfFalse("open").pushInt(0).ret();
            f.label("open").loadLocal(0).getField("w").loadLocal(1).arrLoad();
            f.loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).call("best").addInt().ret();
            b.function("setW", 1, 1).loadLocal(0).loadLocal(0).getField("v").setField("w").ret();
        } else {
            addBest(b);
        }
        addBump(b);
        const BytecodeProgram program = b.load();
        // Each run is given arrays of its own (bump writes into w), and
        // they must hold as many shares after it as before.
        const auto run = [&](bool jit, bool mainInterpreted) {
            const Value w = intArray(9, 7);
            const Value v = c.sameArray ? w : intArray(9, 5);
            const long wShares = w.asArray().use_count();
            const long vShares = v.asArray().use_count();
            JitRun r = runProgram(program, {w, v, Value::fromInt(c.count)}, jit, registerCoreAndDebug, mainInterpreted);
            EXPECT_EQ(w.asArray().use_count(), wShares);
            EXPECT_EQ(v.asArray().use_count(), vShares);
            return r;
        };
        const JitRun interpreted = run(false, false);
        EXPECT_EQ(interpreted.outcome.substr(0, c.expected.size()), c.expected) << interpreted.outcome;
        for (const bool mainInterpreted : {true, false}) {
            SCOPED_TRACE(mainInterpreted ? "main interpreted" : "main entered as the machine decides");
            const JitRun compiled = run(true, mainInterpreted);
            EXPECT_EQ(compiled.outcome, interpreted.outcome);
            EXPECT_EQ(callStackDifference(compiled.callStack, interpreted.callStack), "");
            if (mainInterpreted) {
                EXPECT_EQ(sortedNames(compiled.compiled), sortedNames(c.compiled));
            }
        }
        if (c.count > 9) {
            const std::string at = " @" + std::to_string(b.addressOf("best", "fail"));
            EXPECT_TRUE(interpreted.outcome.ends_with(at)) << interpreted.outcome << " is not reported" << at;
            EXPECT_EQ(interpreted.stack.size(), 11u);
        }
    }
}

// What a grid's cells hold.
enum class Cells { Ints, Floats, Bools };

// Local 0 made a grid of `rows` rows of 6 cells, cell (i, j) = (7i + 3j)
// mod 10 (as Floats where Floats; where Bools, whether that is below 4),
// each row built in local 3 and pushed (local 3 holds an array from the
// start, so that code after the loop finds one there on every path); locals
// 1 and 2 count.
void buildGrid(FunctionBuilder& f, std::int64_t rows, Cells cells = Cells::Ints) {
    core(f, "newArray", 0).storeLocal(3);
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "rows", 1, rows, [&] {
        core(f, "newArray", 0).storeLocal(3);
        loop(f, "cells", 2, 6, [&] {
            f.loadLocal(3).loadLocal(1).pushInt(7).mulInt().loadLocal(2).pushInt(3).mulInt().addInt();
            f.pushInt(10).mod();
            if (cells == Cells::Floats) f.toFloat();
            if (cells == Cells::Bools) f.pushInt(4).ltInt();
            core(f, "arrayPush", 2).pop();
        });
        core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
    });
}

// Adds every cell of the grid in local 0 (rows `rows`, 6 cells each) into
// local 4, as grid[i][j]; a true Bool cell adds 6i + j + 1, so that where
// it lies counts. Locals 1 and 2 count.
void sumGrid(FunctionBuilder& f, const std::string& name, std::int64_t rows, Cells cells = Cells::Ints) {
    loop(f, name + "i", 1, rows, [&] {
        loop(f, name + "j", 2, 6, [&] {
            if (cells == Cells::Bools) {
                f.loadLocal(0).loadLocal(1).arrLoad().loadLocal(2).arrLoad().jumpIfFalse(name + "off");
                f.loadLocal(4).loadLocal(1).pushInt(6).mulInt().loadLocal(2).addInt().pushInt(1).addInt().addInt();
                f.storeLocal(4).label(name + "off");
                return;
            }
            f.loadLocal(4).loadLocal(0).loadLocal(1).arrLoad().loadLocal(2).arrLoad();
            if (cells == Cells::Floats) {
                f.add();
            } else {
                f.addInt();
            }
            f.storeLocal(4);
        });
    });
}

// grid[r][c] = grid[r][c] + k, through the row each side reads.
void bumpCell(FunctionBuilder& f, std::int64_t r, std::int64_t c, std::int64_t k) {
    f.loadLocal(0).pushInt(r).arrLoad().pushInt(c);
    f.loadLocal(0).pushInt(r).arrLoad().pushInt(c).arrLoad().pushInt(k).addInt().arrStore().pop();
}

TEST(JitNestedArrays, ArraysOfRows) {
    // f's locals: 0 grid, 1 i, 2 j, 3 row, 4 total, 5 round
    const std::vector<JitTableCase> cases = {
        {"summed, a cell written through its row, twice",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 5);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "round", 5, 2, [&] {
                              sumGrid(f, "s", 5);
                              bumpCell(f, 2, 4, 100);
                          });
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"rows of Floats",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 4, Cells::Floats);
                          f.pushFloat(0.5).storeLocal(4);
                          sumGrid(f, "s", 4, Cells::Floats);
                          f.loadLocal(4).ret();
                      }),
         "value 3 ",
         {"f"}},
        {"one row in two places: a write through one shows through the other",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
                          bumpCell(f, 3, 1, 1000);
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 4);
                          f.loadLocal(4).loadLocal(0).pushInt(2).arrLoad().pushInt(1).arrLoad().addInt().ret();
                      }),
         "value 2 ",
         {"f"}},
        {"pushes onto a row its local holds move its storage while the grid reads it",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "grow", 5, 40, [&] {
                              core(f.loadLocal(3).loadLocal(5), "arrayPush", 2).pop();
                              f.loadLocal(4).loadLocal(0).pushInt(2).arrLoad().loadLocal(5).pushInt(6).addInt();
                              f.arrLoad().addInt().storeLocal(4);
                          });
                          core(f.loadLocal(0).pushInt(2).arrLoad(), "arrayCount", 1);
                          f.loadLocal(4).addInt().ret();
                      }),
         "value 2 ",
         {"f"}},
        {"a row index past the rows",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(3).label("fail").arrLoad().pushInt(0).arrLoad().ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell index past the row",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().pushInt(-1).label("fail").arrLoad().ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell written past the row",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().pushInt(6).pushInt(1).label("fail").arrStore().ret();
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        // A row read into local 6 (crow), as a matrix product's row of the
        // result is, the local reassigned row by row.
        {"each row read into a local, written and read through it",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 4);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "i", 1, 4, [&] {
                              f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(6);
                              loop(f, "j", 2, 6, [&] {
                                  f.loadLocal(6).loadLocal(2).loadLocal(6).loadLocal(2).arrLoad().loadLocal(1);
                                  f.addInt().arrStore().pop();
                                  f.loadLocal(4).pushInt(3).mulInt().loadLocal(6).loadLocal(2).arrLoad().addInt();
                                  f.storeLocal(4);
                              });
                          });
                          sumGrid(f, "s", 4);
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"rows of Floats read into a local",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Floats);
                          f.pushFloat(0.25).storeLocal(4);
                          loop(f, "i", 1, 3, [&] {
                              f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(6);
                              loop(f, "j", 2, 6, [&] {
                                  f.loadLocal(6).loadLocal(2).loadLocal(4).arrStore().pop();
                                  f.loadLocal(4).loadLocal(6).loadLocal(2).arrLoad().add().pushFloat(0.5).add();
                                  f.storeLocal(4);
                              });
                          });
                          sumGrid(f, "s", 3, Cells::Floats);
                          f.loadLocal(4).ret();
                      }),
         "value 3 ",
         {"f"}},
        {"a row read into a local, pushed onto there and read through the grid",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "grow", 5, 20, [&] {
                              f.loadLocal(0).pushInt(1).arrLoad().storeLocal(3);
                              core(f.loadLocal(3).loadLocal(5), "arrayPush", 2).pop();
                              f.loadLocal(4).loadLocal(0).pushInt(1).arrLoad().loadLocal(5).pushInt(6).addInt();
                              f.arrLoad().addInt().storeLocal(4);
                          });
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"the grid dropped while a local holds one of its rows",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(0).arrLoad().storeLocal(6);
                          core(f, "newArray", 0).storeLocal(0);
                          core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
                          core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
                          core(f.loadLocal(6).pushInt(40), "arrayPush", 2).pop();
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 2);
                          loop(f, "held", 1, 7,
                               [&] { f.loadLocal(4).loadLocal(6).loadLocal(1).arrLoad().addInt().storeLocal(4); });
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"a row read into a local and returned, pushed onto after the grid let it go",
         [](ProgramBuilder& b) {
             core(b.function("main", 0, 0).call("f"), "arrayCount", 1).ret();
             FunctionBuilder& f = b.function("f", 0, 7);
             buildGrid(f, 3);
             f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
             core(f, "newArray", 0).storeLocal(0);
             core(f.loadLocal(6).pushInt(9), "arrayPush", 2).pop();
             f.loadLocal(6).ret();
         },
         "value 2 7",
         {"f"}},
        {"the grid's local given one of its rows",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(0);
                          core(f.loadLocal(0).pushInt(9), "arrayPush", 2).pop();
                          f.loadLocal(0).pushInt(6).arrLoad().loadLocal(0).pushInt(2).arrLoad().addInt().ret();
                      }),
         "value 2 ",
         {}},
        {"a row index past the rows, read into a local",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(3).label("fail").arrLoad().storeLocal(6);
                          f.loadLocal(6).pushInt(0).arrLoad().ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell read past the row a local holds",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "i", 1, 3, [&] {
                              f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(6);
                              f.loadLocal(4).loadLocal(6).loadLocal(1).pushInt(3).mulInt();
                              f.label("fail").arrLoad().addInt().storeLocal(4);
                          });
                          f.loadLocal(4).ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell written past the row a local holds, in a loop",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
                          loop(f, "j", 2, 7,
                               [&] { f.loadLocal(6).loadLocal(2).loadLocal(2).label("fail").arrStore().pop(); });
                          f.pushInt(0).ret();
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        // Kept interpreted: a row replaced (by another row or by an Int), a
        // Float pushed onto a row of Ints a local holds, and a grid that
        // leaves the function.
        {"a row replaced while a local holds it",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
                          f.loadLocal(0).pushInt(1).loadLocal(0).pushInt(0).arrLoad().arrStore().pop();
                          f.loadLocal(6).pushInt(2).pushInt(70).arrStore().pop();
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 3);
                          f.loadLocal(4).loadLocal(6).pushInt(2).arrLoad().addInt().ret();
                      }),
         "value 2 ",
         {}},
        {"rows of Ints and of Floats read into one local",
         mainReturnsF(8,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Floats);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
                          f.loadLocal(6).pushInt(0).arrLoad().storeLocal(4);
                          core(f, "newArray", 0).storeLocal(7);
                          core(f.loadLocal(7).pushInt(4), "arrayPush", 2).pop();
                          core(f, "newArray", 0).storeLocal(5);
                          core(f.loadLocal(5).loadLocal(7), "arrayPush", 2).pop();
                          f.loadLocal(5).pushInt(0).arrLoad().storeLocal(6);
                          core(f.loadLocal(6), "arrayCount", 1).ret();
                      }),
         "value 2 1",
         {}},
        {"a Float pushed onto a row of Ints a local holds",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
                          core(f.loadLocal(6).pushFloat(1.5), "arrayPush", 2).pop();
                          core(f.loadLocal(0).pushInt(1).arrLoad(), "arrayCount", 1).ret();
                      }),
         "value 2 7",
         {}},
        {"a row replaced by another",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).loadLocal(0).pushInt(0).arrLoad().arrStore().pop();
                          bumpCell(f, 1, 2, 50);
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 3);
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {}},
        {"a row replaced by an Int",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3);
                          f.loadLocal(0).pushInt(1).pushInt(5).arrStore().pop();
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 3);
                          f.loadLocal(4).ret();
                      }),
         "error ",
         {}},
        {"the grid returned",
         [](ProgramBuilder& b) {
             core(b.function("main", 0, 0).call("f"), "arrayCount", 1).ret();
             FunctionBuilder& f = b.function("f", 0, 6);
             buildGrid(f, 3);
             f.loadLocal(0).ret();
         },
         "value 2 3",
         {}},
    };
    checkJitCases(cases);
}

// grid[r][c] = b, through the row.
void setCell(FunctionBuilder& f, std::int64_t r, std::int64_t c, bool b) {
    f.loadLocal(0).pushInt(r).arrLoad().pushInt(c).pushBool(b).arrStore().pop();
}

// Grids of Bool rows (a board, visited cells): every row is an array of
// Values whichever local built it, so the grid, the library and the
// interpreter all read the same Bools.
TEST(JitNestedArrays, GridsOfBoolRows) {
    // f's locals: 0 grid, 1 i, 2 j, 3 row, 4 total, 5 round, 6 and 7 more
    const std::vector<JitTableCase> cases = {
        {"counted, cells set and cleared through their rows, twice",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 5, Cells::Bools);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "round", 5, 2, [&] {
                              sumGrid(f, "s", 5, Cells::Bools);
                              setCell(f, 2, 4, true);
                              setCell(f, 0, 0, false);
                              f.loadLocal(4).pushInt(1000).mulInt().storeLocal(4);
                          });
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"each row read into a local, every cell flipped through it",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 4, Cells::Bools);
                          loop(f, "i", 1, 4, [&] {
                              f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(6);
                              loop(f, "j", 2, 6, [&] {
                                  f.loadLocal(6).loadLocal(2).loadLocal(6).loadLocal(2).arrLoad().logicalNot();
                                  f.arrStore().pop();
                              });
                          });
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 4, Cells::Bools);
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"one row in two places: a cell set through one shows through the other",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
                          setCell(f, 3, 1, true);
                          f.pushInt(0).storeLocal(4);
                          sumGrid(f, "s", 4, Cells::Bools);
                          f.loadLocal(0).pushInt(2).arrLoad().pushInt(1).arrLoad().jumpIfFalse("off");
                          f.loadLocal(4).pushInt(1000).addInt().storeLocal(4);
                          f.label("off").loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"Bools pushed onto the row its local holds, read through the grid",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          f.pushInt(0).storeLocal(4);
                          loop(f, "grow", 5, 30, [&] {
                              f.loadLocal(3).loadLocal(5).pushInt(3).mod().pushInt(0).eqInt();
                              core(f, "arrayPush", 2).pop();
                              f.loadLocal(0).pushInt(2).arrLoad().loadLocal(5).pushInt(6).addInt().arrLoad();
                              f.jumpIfFalse("off").loadLocal(4).loadLocal(5).addInt().storeLocal(4).label("off");
                          });
                          core(f.loadLocal(0).pushInt(2).arrLoad(), "arrayCount", 1);
                          f.loadLocal(4).pushInt(100).mulInt().addInt().ret();
                      }),
         "value 2 ",
         {"f"}},
        {"a Bool array beside the grid, never pushed onto it",
         mainReturnsF(8,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          core(f, "newArray", 0).storeLocal(7);
                          loop(f, "seen", 1, 6, [&] {
                              f.loadLocal(7).loadLocal(0).pushInt(1).arrLoad().loadLocal(1).arrLoad().logicalNot();
                              core(f, "arrayPush", 2).pop();
                          });
                          f.loadLocal(7).pushInt(2).pushBool(true).arrStore().pop();
                          f.pushInt(0).storeLocal(4);
                          loop(f, "count", 1, 6, [&] {
                              f.loadLocal(7).loadLocal(1).arrLoad().jumpIfFalse("off");
                              f.loadLocal(4).loadLocal(1).pushInt(1).addInt().addInt().storeLocal(4).label("off");
                          });
                          sumGrid(f, "s", 3, Cells::Bools);
                          f.loadLocal(4).ret();
                      }),
         "value 2 ",
         {"f"}},
        {"a row index past the rows",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          f.loadLocal(0).pushInt(3).label("fail").arrLoad().pushInt(0).arrLoad().ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell index past the row",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          f.loadLocal(0).pushInt(1).arrLoad().pushInt(6).label("fail").arrLoad().ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a cell set past the row",
         mainReturnsF(6,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          f.loadLocal(0).pushInt(2).arrLoad().pushInt(-1).pushBool(true).label("fail").arrStore();
                          f.ret();
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"a cell set past the row a local holds, in a loop",
         mainReturnsF(7,
                      [](FunctionBuilder& f) {
                          buildGrid(f, 3, Cells::Bools);
                          f.loadLocal(0).pushInt(1).arrLoad().storeLocal(6);
                          loop(f, "j", 2, 7,
                               [&] { f.loadLocal(6).loadLocal(2).pushBool(false).label("fail").arrStore().pop(); });
                          f.pushInt(0).ret();
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        // A compiled callee may take a Bool-array parameter as packed Bools;
        // handed a row, which holds Values, it reads them out of line. f
        // runs twice, the second time with mark compiled.
        {"a row handed to a callee that sets cells of it, read through the grid and its local",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").call("f").addInt().ret();
             FunctionBuilder& f = b.function("f", 0, 6);
             buildGrid(f, 2, Cells::Bools);
             f.loadLocal(3).call("mark").pop();
             f.pushInt(0).storeLocal(4);
             loop(f, "read", 5, 3, [&] {
                 f.loadLocal(0).pushInt(1).arrLoad().loadLocal(5).arrLoad().jumpIfFalse("off");
                 f.loadLocal(4).loadLocal(5).pushInt(1).addInt().addInt().storeLocal(4).label("off");
                 f.loadLocal(3).loadLocal(5).arrLoad().jumpIfFalse("off2");
                 f.loadLocal(4).pushInt(10).addInt().storeLocal(4).label("off2");
             });
             f.loadLocal(4).ret();
             FunctionBuilder& mark = b.function("mark", 1, 1);
             mark.loadLocal(0).pushInt(0).pushBool(true).arrStore().pop();
             mark.loadLocal(0).pushInt(1).pushBool(false).arrStore().pop();
             mark.loadLocal(0).pushInt(3).pushBool(true).arrStore().pop();
             mark.pushInt(0).ret();
         },
         "value 2 48",
         {"f", "mark"}},
        {"the grid returned",
         [](ProgramBuilder& b) {
             core(b.function("main", 0, 0).call("f"), "arrayCount", 1).ret();
             FunctionBuilder& f = b.function("f", 0, 6);
             buildGrid(f, 3, Cells::Bools);
             f.loadLocal(0).ret();
         },
         "value 2 3",
         {}},
    };
    checkJitCases(cases);
}

// A row the host made, handed to f and pushed onto its grid twice, then
// written through and summed, read into a local, pushed onto there and the
// grid dropped: it holds as many shares after each run as before.
TEST(JitNestedArrays, HostRowsKeepTheirShares) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("f").ret();
    // f(row): locals 0 row, 1 grid, 2 i, 3 total, 4 the row read back
    FunctionBuilder& f = b.function("f", 1, 5);
    core(f, "newArray", 0).storeLocal(1);
    core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
    core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
    f.loadLocal(1).pushInt(1).arrLoad().pushInt(2).loadLocal(1).pushInt(0).arrLoad().pushInt(2).arrLoad();
    f.pushInt(5).addInt().arrStore().pop();
    f.pushInt(0).storeLocal(3);
    loop(f, "sum", 2, 6,
         [&] { f.loadLocal(3).loadLocal(1).pushInt(0).arrLoad().loadLocal(2).arrLoad().addInt().storeLocal(3); });
    f.loadLocal(1).pushInt(1).arrLoad().storeLocal(4);
    core(f.loadLocal(4).loadLocal(3), "arrayPush", 2).pop();
    core(f, "newArray", 0).storeLocal(1);
    f.loadLocal(3).pushInt(100).mulInt().loadLocal(4).pushInt(6).arrLoad().addInt();
    core(f.loadLocal(4), "arrayCount", 1).addInt().ret();
    const BytecodeProgram program = b.load();
    const auto run = [&](bool jit, bool mainInterpreted) {
        const Value row = intArray(6, 3);
        const long shares = row.asArray().use_count();
        JitRun r = runProgram(program, {row}, jit, registerCoreAndDebug, mainInterpreted);
        EXPECT_EQ(row.asArray().use_count(), shares);
        return r;
    };
    const JitRun interpreted = run(false, false);
    EXPECT_EQ(interpreted.outcome.substr(0, 8), "value 2 ") << interpreted.outcome;
    expectJitRunsAnswerAsInterpreted(run, interpreted);
}

// A Bool row the host made (as Values, or with its Bools packed, as the
// library keeps Bools pushed onto an empty array), handed to f, pushed onto
// its grid twice, set through one slot, counted through the other, read
// into a local, pushed onto there and the grid dropped: it holds as many
// shares after each run as before.
TEST(JitNestedArrays, HostBoolRowsKeepTheirShares) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("f").ret();
    // f(row): locals 0 row, 1 grid, 2 j, 3 total, 4 the row read back
    FunctionBuilder& f = b.function("f", 1, 5);
    core(f, "newArray", 0).storeLocal(1);
    core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
    core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
    f.loadLocal(1).pushInt(1).arrLoad().pushInt(2).loadLocal(1).pushInt(0).arrLoad().pushInt(2).arrLoad();
    f.logicalNot().arrStore().pop();
    f.pushInt(0).storeLocal(3);
    loop(f, "count", 2, 6, [&] {
        f.loadLocal(1).pushInt(0).arrLoad().loadLocal(2).arrLoad().jumpIfFalse("off");
        f.loadLocal(3).loadLocal(2).pushInt(1).addInt().addInt().storeLocal(3).label("off");
    });
    f.loadLocal(1).pushInt(1).arrLoad().storeLocal(4);
    core(f.loadLocal(4).pushBool(true), "arrayPush", 2).pop();
    core(f, "newArray", 0).storeLocal(1);
    f.loadLocal(4).pushInt(6).arrLoad().jumpIfFalse("last").loadLocal(3).pushInt(100).addInt().storeLocal(3);
    f.label("last");
    core(f.loadLocal(4), "arrayCount", 1).loadLocal(3).pushInt(10).mulInt().addInt().ret();
    const BytecodeProgram program = b.load();
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed Bools" : "Values");
        const auto run = [&](bool jit, bool mainInterpreted) {
            auto array = makeArrayObject();
            for (int j = 0; j < 6; ++j) {
                if (packed) {
                    EXPECT_TRUE(array->pushPackedBool(j % 3 == 0));
                } else {
                    array->values().push_back(Value::fromBool(j % 3 == 0));
                }
            }
            const Value row = Value::fromArray(array);
            const long shares = row.asArray().use_count();
            JitRun r = runProgram(program, {row}, jit, registerCoreAndDebug, mainInterpreted);
            EXPECT_EQ(row.asArray().use_count(), shares);
            return r;
        };
        const JitRun interpreted = run(false, false);
        // Cells 0 and 3 true and cell 2 set count 1 + 3 + 4, the pushed last
        // one 100, all times 10, and 6 + 1 cells.
        EXPECT_EQ(interpreted.outcome, "value 2 1087");
        expectJitRunsAnswerAsInterpreted(run, interpreted);
    }
}

// ---- random programs

// f(a, b) in one of two forms. Rows: a grid of 1 to 4 rows of 1 to 4 Ints
// each (from a, b and constants), built in the row local and pushed, now
// and then one row twice; statements read cells (an index now and then
// outside), write cells through their rows, push onto the row the local
// holds (its storage moves while the grid holds it), read a row of the grid
// into that local and write and read cells through it, count a row, sum the
// grid in counted loops and push a fresh row. Records: two arrays w and
// v and a record {w, v, count} (the count now and then past them) handed to
// walk(items, k) twice, with the record or its arrays changed between (w
// made v, a push onto v, another count). s gathers it all.
class RowsAndRecordArrays : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 grid (or w), 4 row (or v), 5 and 6
    // counters, 7 the record.
    static constexpr std::uint16_t kLocals = 8;

    // swaps: a second grid in local 8 (rows built in local 4 too), the two
    // swapped now and then through the operand stack or through local 9.
    RowsAndRecordArrays(std::mt19937_64& rng, FunctionBuilder& f, bool bools = false, bool swaps = false)
        : RandomCodeBase(rng, f), bools_(bools), swaps_(swaps) {}

    void build() {
        rows_ = 1 + pick(4);
        cells_ = 1 + pick(4);
        f_.pushInt(0).storeLocal(2);
        if (!bools_ && !swaps_ && pick(3) == 0) {
            records();
        } else {
            grid();
        }
        f_.loadLocal(2).ret();
    }

private:
    // An index into the rows or cells, mostly inside.
    void index(int count) {
        switch (pick(8)) {
            case 0:
                f_.pushInt(count);
                break;
            case 1:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(3).bitAnd();
                break;
            default:
                f_.pushInt(pick(count));
                break;
        }
    }

    void value() {
        switch (pick(3)) {
            case 0:
                f_.loadLocal(0);
                break;
            case 1:
                f_.loadLocal(1).pushInt(7).mulInt();
                break;
            default:
                f_.pushInt(pick(9));
                break;
        }
        if (bools_) f_.pushInt(4).ltInt();
    }

    // s = s * k + the cell the code pushed next, a Bool cell counting 1
    // where true.
    void addCell(std::int64_t k, const std::function<void()>& cell) {
        if (!bools_) {
            f_.loadLocal(2).pushInt(k).mulInt();
            cell();
            f_.addInt().storeLocal(2);
            return;
        }
        const std::string off = newLabel();
        f_.loadLocal(2).pushInt(k).mulInt().storeLocal(2);
        cell();
        f_.jumpIfFalse(off).loadLocal(2).pushInt(1).addInt().storeLocal(2).label(off);
    }

    void newRow() {
        core(f_, "newArray", 0).storeLocal(4);
        for (int j = 0; j < cells_; ++j) {
            f_.loadLocal(4);
            value();
            core(f_, "arrayPush", 2).pop();
        }
    }

    void grid() {
        core(f_, "newArray", 0).storeLocal(4);
        core(f_, "newArray", 0).storeLocal(3);
        for (int i = 0; i < rows_; ++i) {
            newRow();
            core(f_.loadLocal(3).loadLocal(4), "arrayPush", 2).pop();
            if (pick(4) == 0) core(f_.loadLocal(3).loadLocal(4), "arrayPush", 2).pop();
        }
        if (swaps_) {
            otherRows_ = 1 + pick(4);
            core(f_, "newArray", 0).storeLocal(8);
            for (int i = 0; i < otherRows_; ++i) {
                newRow();
                core(f_.loadLocal(8).loadLocal(4), "arrayPush", 2).pop();
            }
        }
        const int statements = 3 + pick(8);
        for (int n = 0; n < statements; ++n) gridStatement();
    }

    void gridStatement() {
        if (swaps_ && pick(3) == 0) {
            switch (pick(3)) {
                case 0:
                    f_.loadLocal(3).loadLocal(8).storeLocal(3).storeLocal(8);
                    break;
                case 1:
                    f_.loadLocal(8).loadLocal(3).storeLocal(8).storeLocal(3);
                    break;
                default:
                    f_.loadLocal(3).storeLocal(9).loadLocal(8).storeLocal(3).loadLocal(9).storeLocal(8);
                    break;
            }
            std::swap(rows_, otherRows_);
            return;
        }
        switch (pick(8)) {
            case 0:
                addCell(3, [&] {
                    f_.loadLocal(3);
                    index(rows_);
                    f_.arrLoad();
                    index(cells_);
                    f_.arrLoad();
                });
                break;
            case 1:
                f_.loadLocal(3);
                index(rows_);
                f_.arrLoad();
                index(cells_);
                f_.loadLocal(3);
                index(rows_);
                f_.arrLoad();
                index(cells_);
                f_.arrLoad();
                if (bools_) {
                    f_.logicalNot();
                } else {
                    value();
                    f_.addInt();
                }
                f_.arrStore().pop();
                break;
            case 2:
                f_.loadLocal(4);
                value();
                core(f_, "arrayPush", 2).pop();
                break;
            case 3:
                f_.loadLocal(2).loadLocal(3);
                index(rows_);
                f_.arrLoad();
                core(f_, "arrayCount", 1).addInt().storeLocal(2);
                break;
            case 4:
                countedLoop(5, rows_, [&] {
                    countedLoop(6, cells_, [&] {
                        addCell(1, [&] { f_.loadLocal(3).loadLocal(5).arrLoad().loadLocal(6).arrLoad(); });
                    });
                });
                break;
            case 5:
                // The row local takes a row of the grid (cells pushed
                // through it later land in the grid too).
                f_.loadLocal(3);
                index(rows_);
                f_.arrLoad().storeLocal(4);
                break;
            case 6:
                f_.loadLocal(4);
                index(cells_);
                value();
                f_.arrStore().pop();
                addCell(5, [&] {
                    f_.loadLocal(4);
                    index(cells_);
                    f_.arrLoad();
                });
                break;
            default:
                newRow();
                core(f_.loadLocal(3).loadLocal(4), "arrayPush", 2).pop();
                ++rows_;
                break;
        }
    }

    void records() {
        for (const std::uint32_t array : {3u, 4u}) {
            core(f_, "newArray", 0).storeLocal(array);
            for (int j = 0; j < cells_; ++j) {
                f_.loadLocal(array);
                value();
                core(f_, "arrayPush", 2).pop();
            }
        }
        f_.newStruct("Items").loadLocal(3).setField("w").loadLocal(4).setField("v");
        f_.pushInt(pick(6) == 0 ? cells_ + 1 : cells_).setField("count").storeLocal(7);
        walk();
        switch (pick(4)) {
            case 0:
                f_.loadLocal(7).loadLocal(4).setField("w").pop();
                break;
            case 1:
                core(f_.loadLocal(4).loadLocal(0), "arrayPush", 2).pop();
                break;
            case 2:
                f_.loadLocal(7).pushInt(pick(cells_ + 1)).setField("count").pop();
                break;
            default:
                break;
        }
        walk();
    }

    void walk() {
        f_.loadLocal(2).pushInt(5).mulInt().loadLocal(7);
        value();
        f_.pushInt(3).bitAnd().call("walk").addInt().storeLocal(2);
    }

    int rows_ = 1;
    int otherRows_ = 0;
    int cells_ = 1;
    bool bools_ = false;
    bool swaps_ = false;
};

// The same grids of Bool rows: cells read count where true, written cells
// flipped or given a comparison's Bool.
class BoolRows : public RowsAndRecordArrays {
public:
    BoolRows(std::mt19937_64& rng, FunctionBuilder& f) : RowsAndRecordArrays(rng, f, true) {}
};

// walk(items, k): the sum over i below items.count of items.w[i] * k +
// items.v[i], with items.w[i] grown by k now and then, plus walk(items, k -
// 1) where k > 0, handed the record unchanged. locals 2 i, 3 t
void addWalk(std::mt19937_64& rng, ProgramBuilder& b) {
    const bool grows = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
    FunctionBuilder& f = b.function("walk", 2, 4);
    f.pushInt(0).storeLocal(3);
    f.pushInt(0).storeLocal(2).label("next").loadLocal(2).loadLocal(0).getField("count").ltInt().jumpIfFalse("done");
    f.loadLocal(3).loadLocal(0).getField("w").loadLocal(2).arrLoad().loadLocal(1).mulInt();
    f.loadLocal(0).getField("v").loadLocal(2).arrLoad().addInt().addInt().storeLocal(3);
    if (grows) {
        f.loadLocal(0).getField("w").loadLocal(2).loadLocal(0).getField("w").loadLocal(2).arrLoad();
        f.loadLocal(1).addInt().arrStore().pop();
    }
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("next");
    f.label("done").loadLocal(1).pushInt(0).gtInt().jumpIfFalse("leaf");
    f.loadLocal(3).loadLocal(0).loadLocal(1).pushInt(1).subInt().call("walk").addInt().ret();
    f.label("leaf").loadLocal(3).ret();
}

// Two grids of Int or Bool rows swapped between the statements.
class SwappedRows : public RowsAndRecordArrays {
public:
    static constexpr std::uint16_t kLocals = 10;
    SwappedRows(std::mt19937_64& rng, FunctionBuilder& f)
        : RowsAndRecordArrays(rng, f, std::uniform_int_distribution<int>(0, 1)(rng) == 0, true) {}
};

TEST(JitNestedArrays, RandomRowsAndRecordArraysAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled =
        runCalledBothWays<RowsAndRecordArrays>(kPrograms, 0x6E57EDULL, registerRandomProgramModules,
                                               [](std::mt19937_64& rng, ProgramBuilder& b) { addWalk(rng, b); });
    // 215 of these 300 compile f; the others hand walk a record of arrays,
    // which f itself cannot hold, and walk compiles.
    EXPECT_GE(compiled, kPrograms / 2);
}

TEST(JitNestedArrays, RandomSwappedRowsAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    const int compiled = runCalledBothWays<SwappedRows>(kPrograms, 0x5AA9ULL, registerRandomProgramModules);
    EXPECT_EQ(compiled, kPrograms);
}

TEST(JitNestedArrays, RandomBoolRowsAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    const int compiled = runCalledBothWays<BoolRows>(kPrograms, 0xB0017ULL, registerRandomProgramModules);
    // Every one of them compiles f.
    EXPECT_EQ(compiled, kPrograms);
}

}  // namespace
}  // namespace VantaHollow::Testing::NestedArrays
