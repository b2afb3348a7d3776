#pragma once
// A third set of programs of the shapes the interpreter and the JIT are
// measured on, unlike every program before them: a sudoku solved by
// backtracking over an 81-Int array, an expression held as Int tokens
// evaluated by recursive descent, a Float matrix factored in place over its
// rows, a linked list of records reversed and walked, the game of life on a
// torus of Bool rows, and shortest paths over a grid with a binary heap of
// records keyed by a Float. As in vm_compare_fresh_programs.h, each function
// named after its program takes the size as one Int and is entered through a
// main that calls it; the Lua twins in bench/lua/compare/ do the same
// operations in the same order and print the same result.

#include <cstdint>
#include <string>

#include "bench/vm_compare_key_programs.h"

namespace VantaHollow::Bench {

// sudokus(n): n rounds of solving one puzzle by backtracking, the cells taken
// in order and the digits tried from 1 up. Round r relabels the puzzle's
// given digits d -> (d - 1 + r) mod 9 + 1, which changes the search but not
// its solvability. The board is an Int array of 82: the 81 cells row by row
// (0 for empty), then the count of digits placed. Returns the sum over
// rounds of the placements plus the solved centre cell.
inline void addSudokus(ProgramBuilder& b) {
    // fits(board, offs, pos, d): locals 4 c, 5 rowStart, 6 boxStart, 7 i.
    // offs holds the nine offsets of a box's cells from its top left.
    {
        FunctionBuilder& f = b.function("fits", 4, 8);
        f.loadLocal(2).pushInt(9).mod().storeLocal(4);
        f.loadLocal(2).loadLocal(4).subInt().storeLocal(5);
        f.loadLocal(5).loadLocal(5).pushInt(27).mod().subInt();
        f.loadLocal(4).addInt().loadLocal(4).pushInt(3).mod().subInt().storeLocal(6);
        f.pushInt(0).storeLocal(7);
        f.label("scan").loadLocal(7).pushInt(9).ltInt().jumpIfFalse("free");
        f.loadLocal(0).loadLocal(5).loadLocal(7).addInt().arrLoad().loadLocal(3).eqInt().jumpIfTrue("taken");
        f.loadLocal(0).loadLocal(4).loadLocal(7).pushInt(9).mulInt().addInt().arrLoad().loadLocal(3).eqInt().jumpIfTrue(
            "taken");
        f.loadLocal(0).loadLocal(6).loadLocal(1).loadLocal(7).arrLoad().addInt().arrLoad().loadLocal(3).eqInt();
        f.jumpIfTrue("taken");
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("scan");
        f.label("free").pushBool(true).ret();
        f.label("taken").pushBool(false).ret();
    }
    // solve(board, offs, pos): locals 3 d
    {
        FunctionBuilder& f = b.function("solve", 3, 4);
        f.loadLocal(2).pushInt(81).eqInt().jumpIfFalse("open").pushBool(true).ret();
        f.label("open").loadLocal(0).loadLocal(2).arrLoad().pushInt(0).eqInt().jumpIfTrue("empty");
        f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).addInt().call("solve").ret();
        f.label("empty").pushInt(1).storeLocal(3);
        f.label("digit").loadLocal(3).pushInt(10).ltInt().jumpIfFalse("dead");
        f.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("fits").jumpIfFalse("next");
        f.loadLocal(0).loadLocal(2).loadLocal(3).arrStore().pop();
        f.loadLocal(0).pushInt(81).loadLocal(0).pushInt(81).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).addInt().call("solve").jumpIfFalse("undo");
        f.pushBool(true).ret();
        f.label("undo").loadLocal(0).loadLocal(2).pushInt(0).arrStore().pop();
        f.label("next").loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("digit");
        f.label("dead").pushBool(false).ret();
    }
    // sudokus(n): locals 0 n, 1 puzzle, 2 board, 3 offs, 4 round, 5 i, 6 total, 7 v, 8 cells
    FunctionBuilder& f = b.function("sudokus", 1, 9);
    static constexpr const char* kPuzzle =
        "530070000600195000098000060800060003400803001700020006060000280000419005000080079";
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* c = kPuzzle; *c != '\0'; ++c) {
        f.loadLocal(1).pushInt(*c - '0');
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    for (const std::int64_t off : {0, 1, 2, 9, 10, 11, 18, 19, 20}) {
        f.loadLocal(3).pushInt(off);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushInt(82).storeLocal(8);
    filledArray(f, "blank", 2, 5, 8, [&] { f.pushInt(0); });
    f.pushInt(81).storeLocal(8).pushInt(0).storeLocal(6);
    countedLoop(f, "round", 4, 0, 0, [&] {
        countedLoop(f, "deal", 5, 0, 8, [&] {
            f.loadLocal(1).loadLocal(5).arrLoad().storeLocal(7);
            f.loadLocal(7).pushInt(0).eqInt().jumpIfTrue("given");
            f.loadLocal(7).pushInt(1).subInt().loadLocal(4).addInt().pushInt(9).mod().pushInt(1).addInt().storeLocal(7);
            f.label("given").loadLocal(2).loadLocal(5).loadLocal(7).arrStore().pop();
        });
        f.loadLocal(2).pushInt(81).pushInt(0).arrStore().pop();
        f.loadLocal(2).loadLocal(3).pushInt(0).call("solve").pop();
        f.loadLocal(6).loadLocal(2).pushInt(81).arrLoad().addInt().loadLocal(2).pushInt(40).arrLoad().addInt();
        f.storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// exprparse(n): an expression of 4096 numbers 0 to 99 and the operators +, -
// and * (some subexpressions in parentheses), generated as an Int array of
// tokens, evaluated n times by recursive descent (expr, term, factor) modulo
// 1000003, the position in a one-element Int array they share. Tokens: a
// number is itself, + -1, - -2, * -3, ( -4, ) -5, the end -6. Returns the sum
// of the evaluations.
inline void addExprParse(ProgramBuilder& b) {
    constexpr std::int64_t kModulus = 1000003;
    // gen(tokens, depth, x): locals 3 op, 4 paren
    {
        FunctionBuilder& f = b.function("gen", 3, 5);
        f.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("inner");
        f.loadLocal(0).loadLocal(2).pushInt(100).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.pushNil().ret();
        f.label("inner").pushInt(-1).loadLocal(2).pushInt(3).mod().subInt().storeLocal(3);
        f.loadLocal(2).pushInt(4).mod().pushInt(0).eqInt().storeLocal(4);
        f.loadLocal(4).jumpIfFalse("left").loadLocal(0).pushInt(-4);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.label("left").loadLocal(0).loadLocal(1).pushInt(1).subInt();
        f.loadLocal(2).pushInt(7).mulInt().pushInt(1).addInt().pushInt(10007).mod().call("gen").pop();
        f.loadLocal(0).loadLocal(3);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(0).loadLocal(1).pushInt(1).subInt();
        f.loadLocal(2).pushInt(13).mulInt().pushInt(5).addInt().pushInt(10007).mod().call("gen").pop();
        f.loadLocal(4).jumpIfFalse("done").loadLocal(0).pushInt(-5);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.label("done").pushNil().ret();
    }
    // The token at the shared position, and a step past it.
    const auto peek = [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad(); };
    const auto advance = [](FunctionBuilder& f) {
        f.loadLocal(1).pushInt(0).loadLocal(1).pushInt(0).arrLoad().pushInt(1).addInt().arrStore().pop();
    };
    // factor(tokens, at): locals 2 k, 3 v
    {
        FunctionBuilder& f = b.function("factor", 2, 4);
        peek(f);
        f.storeLocal(2);
        advance(f);
        f.loadLocal(2).pushInt(-4).eqInt().jumpIfTrue("nested").loadLocal(2).ret();
        f.label("nested").loadLocal(0).loadLocal(1).call("expr").storeLocal(3);
        advance(f);
        f.loadLocal(3).ret();
    }
    // term(tokens, at): locals 2 v
    {
        FunctionBuilder& f = b.function("term", 2, 3);
        f.loadLocal(0).loadLocal(1).call("factor").storeLocal(2);
        f.label("more");
        peek(f);
        f.pushInt(-3).eqInt().jumpIfFalse("done");
        advance(f);
        f.loadLocal(2).loadLocal(0).loadLocal(1).call("factor").mulInt().pushInt(kModulus).mod().storeLocal(2);
        f.jump("more");
        f.label("done").loadLocal(2).ret();
    }
    // expr(tokens, at): locals 2 v, 3 k
    {
        FunctionBuilder& f = b.function("expr", 2, 4);
        f.loadLocal(0).loadLocal(1).call("term").storeLocal(2);
        f.label("more");
        peek(f);
        f.storeLocal(3);
        f.loadLocal(3).pushInt(-1).eqInt().jumpIfFalse("minus");
        advance(f);
        f.loadLocal(2).loadLocal(0).loadLocal(1).call("term").addInt().pushInt(kModulus).mod().storeLocal(2);
        f.jump("more");
        f.label("minus").loadLocal(3).pushInt(-2).eqInt().jumpIfFalse("done");
        advance(f);
        f.loadLocal(2).loadLocal(0).loadLocal(1).call("term").subInt().pushInt(kModulus).addInt();
        f.pushInt(kModulus).mod().storeLocal(2);
        f.jump("more");
        f.label("done").loadLocal(2).ret();
    }
    // exprparse(n): locals 0 n, 1 tokens, 2 at, 3 round, 4 total
    FunctionBuilder& f = b.function("exprparse", 1, 5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.loadLocal(1).pushInt(12).pushInt(1).call("gen").pop();
    f.loadLocal(1).pushInt(-6);
    callLibrary(f, "core", "arrayPush", 2).pop();
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.loadLocal(2).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "round", 3, 0, 0, [&] {
        f.loadLocal(2).pushInt(0).pushInt(0).arrStore().pop();
        f.loadLocal(4).loadLocal(1).loadLocal(2).call("expr").addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// lurows(n): the n by n Float matrix a[i][j] = n on the diagonal and
// 1 / (1 + (7i + 3j) mod 11) off it, an array of row arrays, factored in
// place into L (below the diagonal, unit diagonal left out) and U by
// elimination without pivoting (the diagonal dominates). Returns the sum of
// the factored matrix's entries.
inline void addLuRows(ProgramBuilder& b) {
    // locals: 0 n, 1 a, 2 i, 3 j, 4 k, 5 rk, 6 ri, 7 pivot, 8 factor, 9 row, 10 sum
    FunctionBuilder& f = b.function("lurows", 1, 11);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "rows", 2, 0, 0, [&] {
        callLibrary(f, "core", "newArray", 0).storeLocal(9);
        countedLoop(f, "cols", 3, 0, 0, [&] {
            f.loadLocal(9);
            f.loadLocal(2).loadLocal(3).eqInt().jumpIfFalse("off").loadLocal(0).toFloat().jump("put");
            f.label("off").pushFloat(1.0).pushInt(1).loadLocal(2).pushInt(7).mulInt().loadLocal(3).pushInt(3).mulInt();
            f.addInt().pushInt(11).mod().addInt().toFloat().div();
            f.label("put");
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
        f.loadLocal(1).loadLocal(9);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "pivots", 4, 0, 0, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(5).loadLocal(4).arrLoad().storeLocal(7);
        f.loadLocal(4).pushInt(1).addInt().storeLocal(2);
        f.label("below").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("belowEnd");
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(6);
        f.loadLocal(6).loadLocal(4).arrLoad().loadLocal(7).div().storeLocal(8);
        f.loadLocal(6).loadLocal(4).loadLocal(8).arrStore().pop();
        f.loadLocal(4).pushInt(1).addInt().storeLocal(3);
        f.label("right").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("rightEnd");
        // ri[j] = ri[j] - factor * rk[j]
        f.loadLocal(6).loadLocal(3).loadLocal(6).loadLocal(3).arrLoad();
        f.loadLocal(8).loadLocal(5).loadLocal(3).arrLoad().mul().sub().arrStore().pop();
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("right");
        f.label("rightEnd").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("below");
        f.label("belowEnd");
    });
    f.pushFloat(0.0).storeLocal(10);
    countedLoop(f, "sumRows", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(9);
        countedLoop(f, "sumCols", 3, 0, 0,
                    [&] { f.loadLocal(10).loadLocal(9).loadLocal(3).arrLoad().add().storeLocal(10); });
    });
    f.loadLocal(10).ret();
}

// listreverse(n): a list of 1000 records (value, next), values 37i mod 101
// pushed at the front, reversed n times by turning every next round; after
// each reversal the list is walked from its new head, adding position *
// value. Returns the sum.
inline void addListReverse(ProgramBuilder& b) {
    // locals: 0 n, 1 head, 2 p, 3 prev, 4 after, 5 i, 6 round, 7 total, 8 count
    FunctionBuilder& f = b.function("listreverse", 1, 9);
    f.pushInt(1000).storeLocal(8).pushNil().storeLocal(1);
    countedLoop(f, "build", 5, 0, 8, [&] {
        f.newStruct("Link").loadLocal(5).pushInt(37).mulInt().pushInt(101).mod().setField("value");
        f.loadLocal(1).setField("next").storeLocal(1);
    });
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "round", 6, 0, 0, [&] {
        f.pushNil().storeLocal(3).loadLocal(1).storeLocal(2);
        f.label("turn").loadLocal(2).jumpIfNil("turned").pop();
        f.loadLocal(2).getField("next").storeLocal(4);
        f.loadLocal(2).loadLocal(3).setField("next").pop();
        f.loadLocal(2).storeLocal(3).loadLocal(4).storeLocal(2).jump("turn");
        f.label("turned").loadLocal(3).storeLocal(1);
        f.loadLocal(1).storeLocal(2).pushInt(0).storeLocal(5);
        f.label("walk").loadLocal(2).jumpIfNil("walked").pop();
        f.loadLocal(7).loadLocal(5).loadLocal(2).getField("value").mulInt().addInt().storeLocal(7);
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.loadLocal(2).getField("next").storeLocal(2).jump("walk");
        f.label("walked");
    });
    f.loadLocal(7).ret();
}

// liferows(n): n generations of the game of life on a 64 by 64 torus held as
// an array of Bool rows, cell (i, j) alive at first when (3i^2 + 5j + ij)
// mod 7 < 3; each generation is written into a second grid and the two
// swap, through the local that also holds the rows being built (the
// function is named name). Returns the cells alive at the end.
inline void addLifeRowsSwapping(ProgramBuilder& b, const char* name, bool swapOnStack) {
    // locals: 0 n, 1 grid, 2 next, 3 gen, 4 i, 5 j, 6 up, 7 mid, 8 down, 9 l, 10 r, 11 around, 12 size,
    // 13 out, 14 row, 15 alive
    FunctionBuilder& f = b.function(name, 1, 16);
    f.pushInt(64).storeLocal(12);
    for (const std::uint32_t grid : {1u, 2u}) {
        const std::string name = grid == 1 ? "first" : "second";
        callLibrary(f, "core", "newArray", 0).storeLocal(grid);
        countedLoop(f, name + "Rows", 4, 0, 12, [&] {
            callLibrary(f, "core", "newArray", 0).storeLocal(14);
            countedLoop(f, name + "Cols", 5, 0, 12, [&] {
                f.loadLocal(14);
                f.pushInt(3).loadLocal(4).mulInt().loadLocal(4).mulInt().pushInt(5).loadLocal(5).mulInt().addInt();
                f.loadLocal(4).loadLocal(5).mulInt().addInt().pushInt(7).mod().pushInt(3).ltInt();
                callLibrary(f, "core", "arrayPush", 2).pop();
            });
            f.loadLocal(grid).loadLocal(14);
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
    }
    countedLoop(f, "gen", 3, 0, 0, [&] {
        countedLoop(f, "rows", 4, 0, 12, [&] {
            f.loadLocal(1).loadLocal(4).loadLocal(12).addInt().pushInt(1).subInt().loadLocal(12).mod().arrLoad();
            f.storeLocal(6);
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(7);
            f.loadLocal(1).loadLocal(4).pushInt(1).addInt().loadLocal(12).mod().arrLoad().storeLocal(8);
            f.loadLocal(2).loadLocal(4).arrLoad().storeLocal(13);
            countedLoop(f, "cols", 5, 0, 12, [&] {
                f.loadLocal(5).loadLocal(12).addInt().pushInt(1).subInt().loadLocal(12).mod().storeLocal(9);
                f.loadLocal(5).pushInt(1).addInt().loadLocal(12).mod().storeLocal(10);
                f.pushInt(0).storeLocal(11);
                int cell = 0;
                for (const std::uint32_t row : {6u, 7u, 8u}) {
                    for (const std::uint32_t col : {9u, 5u, 10u}) {
                        if (row == 7 && col == 5) continue;
                        const std::string skip = "dead" + std::to_string(cell++);
                        f.loadLocal(row).loadLocal(col).arrLoad().jumpIfFalse(skip);
                        f.loadLocal(11).pushInt(1).addInt().storeLocal(11).label(skip);
                    }
                }
                // Alive next: three around, or alive now with two around.
                f.loadLocal(13).loadLocal(5);
                f.loadLocal(11).pushInt(3).eqInt().jumpIfTrue("born");
                f.loadLocal(11).pushInt(2).eqInt().jumpIfFalse("dies");
                f.loadLocal(7).loadLocal(5).arrLoad().jump("put");
                f.label("born").pushBool(true).jump("put");
                f.label("dies").pushBool(false);
                f.label("put").arrStore().pop();
            });
        });
        if (swapOnStack) {
            f.loadLocal(2).loadLocal(1).storeLocal(2).storeLocal(1);
        } else {
            f.loadLocal(1).storeLocal(14).loadLocal(2).storeLocal(1).loadLocal(14).storeLocal(2);
        }
    });
    f.pushInt(0).storeLocal(15);
    countedLoop(f, "countRows", 4, 0, 12, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(14);
        countedLoop(f, "countCols", 5, 0, 12, [&] {
            f.loadLocal(14).loadLocal(5).arrLoad().jumpIfFalse("empty");
            f.loadLocal(15).pushInt(1).addInt().storeLocal(15).label("empty");
        });
    });
    f.loadLocal(15).ret();
}

inline void addLifeRows(ProgramBuilder& b) { addLifeRowsSwapping(b, "liferows", false); }
// The same with the grids swapped through the operand stack, as the twin's
// `grid, nextGrid = nextGrid, grid` does.
inline void addLifeRowsOnStack(ProgramBuilder& b) { addLifeRowsSwapping(b, "liferowsstack", true); }

// gridpaths(n): shortest paths from the corner of an n by n grid (4
// neighbours), entering cell v costing 1 + ((7919v) mod 97) / 10, by
// Dijkstra's method over a binary heap of records (d, v) ordered by the Float
// d, stale entries skipped when they come out. The heap's parent positions,
// (i - 1) / 2 rounded down, are read from an Int array built beforehand.
// Returns the sum of the distances.
inline void addGridPaths(ProgramBuilder& b) {
    // push(heap, parents, count, entry): sifts entry up from position count;
    // returns count + 1. Locals 4 p, 5 d, 6 i
    {
        FunctionBuilder& f = b.function("push", 4, 7);
        f.loadLocal(3).getField("d").storeLocal(5).loadLocal(2).storeLocal(6);
        f.label("up").loadLocal(6).pushInt(0).gtInt().jumpIfFalse("place");
        f.loadLocal(1).loadLocal(6).arrLoad().storeLocal(4);
        f.loadLocal(0).loadLocal(4).arrLoad().getField("d").loadLocal(5).le().jumpIfTrue("place");
        f.loadLocal(0).loadLocal(6).loadLocal(0).loadLocal(4).arrLoad().arrStore().pop();
        f.loadLocal(4).storeLocal(6).jump("up");
        f.label("place").loadLocal(0).loadLocal(6).loadLocal(3).arrStore().pop();
        f.loadLocal(2).pushInt(1).addInt().ret();
    }
    // pop(heap, count): the least entry; the entry at position count (the
    // heap's count after the pop) sifts down from the top. Locals 2 top,
    // 3 last, 4 i, 5 c, 6 d
    {
        FunctionBuilder& f = b.function("pop", 2, 7);
        f.loadLocal(0).pushInt(0).arrLoad().storeLocal(2);
        f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(3).loadLocal(3).getField("d").storeLocal(6);
        f.pushInt(0).storeLocal(4);
        f.label("down").pushInt(2).loadLocal(4).mulInt().pushInt(1).addInt().storeLocal(5);
        f.loadLocal(5).loadLocal(1).ltInt().jumpIfFalse("place");
        f.loadLocal(5).pushInt(1).addInt().loadLocal(1).ltInt().jumpIfFalse("least");
        f.loadLocal(0).loadLocal(5).pushInt(1).addInt().arrLoad().getField("d");
        f.loadLocal(0).loadLocal(5).arrLoad().getField("d").lt().jumpIfFalse("least");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("least").loadLocal(0).loadLocal(5).arrLoad().getField("d").loadLocal(6).lt().jumpIfFalse("place");
        f.loadLocal(0).loadLocal(4).loadLocal(0).loadLocal(5).arrLoad().arrStore().pop();
        f.loadLocal(5).storeLocal(4).jump("down");
        f.label("place").loadLocal(0).loadLocal(4).loadLocal(3).arrStore().pop();
        f.loadLocal(2).ret();
    }
    // gridpaths(n): locals 0 n, 1 cells, 2 cost, 3 dist, 4 heap, 5 parents, 6 count, 7 i, 8 top, 9 u, 10 du,
    // 11 col, 12 w, 13 nd, 14 sum, 15 slots, 16 halves
    FunctionBuilder& f = b.function("gridpaths", 1, 17);
    f.loadLocal(0).loadLocal(0).mulInt().storeLocal(1);
    f.pushInt(4).loadLocal(1).mulInt().pushInt(2).addInt().storeLocal(15);
    f.pushInt(2).loadLocal(1).mulInt().pushInt(1).addInt().storeLocal(16);
    filledArray(f, "costs", 2, 7, 1, [&] {
        f.pushFloat(1.0).loadLocal(7).pushInt(7919).mulInt().pushInt(97).mod().toFloat().pushFloat(0.1).mul().add();
    });
    filledArray(f, "dists", 3, 7, 1, [&] { f.pushFloat(1e18); });
    filledArray(f, "slots", 4, 7, 15, [&] { f.pushNil(); });
    callLibrary(f, "core", "newArray", 0).storeLocal(5);
    f.loadLocal(5).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    countedLoop(f, "halves", 7, 0, 16, [&] {
        for (int twice = 0; twice < 2; ++twice) {
            f.loadLocal(5).loadLocal(7);
            callLibrary(f, "core", "arrayPush", 2).pop();
        }
    });
    f.loadLocal(3).pushInt(0).pushFloat(0.0).arrStore().pop();
    f.loadLocal(4).loadLocal(5).pushInt(0).newStruct("Entry").pushFloat(0.0).setField("d").pushInt(0).setField("v");
    f.call("push").storeLocal(6);
    // The neighbour in local 12, when the condition left on the stack holds.
    int edge = 0;
    const auto relax = [&] {
        const std::string skip = "far" + std::to_string(edge++);
        f.loadLocal(10).loadLocal(2).loadLocal(12).arrLoad().add().storeLocal(13);
        f.loadLocal(13).loadLocal(3).loadLocal(12).arrLoad().lt().jumpIfFalse(skip);
        f.loadLocal(3).loadLocal(12).loadLocal(13).arrStore().pop();
        f.loadLocal(4).loadLocal(5).loadLocal(6).newStruct("Entry").loadLocal(13).setField("d");
        f.loadLocal(12).setField("v").call("push").storeLocal(6);
        f.label(skip);
    };
    f.label("next").loadLocal(6).pushInt(0).gtInt().jumpIfFalse("done");
    f.loadLocal(6).pushInt(1).subInt().storeLocal(6);
    f.loadLocal(4).loadLocal(6).call("pop").storeLocal(8);
    f.loadLocal(8).getField("v").storeLocal(9).loadLocal(8).getField("d").storeLocal(10);
    f.loadLocal(10).loadLocal(3).loadLocal(9).arrLoad().gt().jumpIfTrue("next");
    f.loadLocal(9).loadLocal(0).mod().storeLocal(11);
    f.loadLocal(9).loadLocal(0).subInt().storeLocal(12).loadLocal(12).pushInt(0).geInt().jumpIfFalse("noUp");
    relax();
    f.label("noUp").loadLocal(9).loadLocal(0).addInt().storeLocal(12).loadLocal(12).loadLocal(1).ltInt();
    f.jumpIfFalse("noDown");
    relax();
    f.label("noDown").loadLocal(11).pushInt(0).gtInt().jumpIfFalse("noLeft");
    f.loadLocal(9).pushInt(1).subInt().storeLocal(12);
    relax();
    f.label("noLeft").loadLocal(11).pushInt(1).addInt().loadLocal(0).ltInt().jumpIfFalse("next");
    f.loadLocal(9).pushInt(1).addInt().storeLocal(12);
    relax();
    f.jump("next");
    f.label("done").pushFloat(0.0).storeLocal(14);
    countedLoop(f, "sum", 7, 0, 1, [&] { f.loadLocal(14).loadLocal(3).loadLocal(7).arrLoad().add().storeLocal(14); });
    f.loadLocal(14).ret();
}

}  // namespace VantaHollow::Bench
