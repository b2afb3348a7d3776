#pragma once
// Programs of the shapes the interpreter and the JIT are measured on, but
// written after the engine was tuned, to see whether its speed holds on code
// nobody shaped it for: sorting and searching Int arrays, backtracking,
// recursion, a stack machine over an array of Int ops, a Float grid and text
// keys built by joining. Each function named after its program takes the
// size as one Int; vh_vm_compare enters it through a main that calls it (so
// the JIT compiles it at that Call), and the ones LuaJIT has a figure for
// are in vh_jit_bench too. The Lua twins in bench/lua/compare/ do the same
// operations in the same order and print the same result.

#include <cstdint>
#include <string>
#include <utility>

#include "bench/vm_compare_key_programs.h"

namespace VantaHollow::Bench {

// heapsorts(n): n rounds of a heap sort of 1000 Ints drawn from the generator
// x = (x * 48271 + 11) mod 1000003 (kept from round to round); the heap is
// built and emptied by siftDown. Returns the sum over rounds of the smallest,
// middle and largest element.
inline void addHeapSorts(ProgramBuilder& b) {
    // siftDown(a, root, last): locals 3 child, 4 t
    {
        FunctionBuilder& f = b.function("siftDown", 3, 5);
        f.label("down").loadLocal(1).pushInt(2).mulInt().pushInt(1).addInt().storeLocal(3);
        f.loadLocal(3).loadLocal(2).gtInt().jumpIfTrue("done");
        f.loadLocal(3).pushInt(1).addInt().loadLocal(2).leInt().jumpIfFalse("picked");
        f.loadLocal(0).loadLocal(3).arrLoad().loadLocal(0).loadLocal(3).pushInt(1).addInt().arrLoad().ltInt();
        f.jumpIfFalse("picked");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        f.label("picked").loadLocal(0).loadLocal(1).arrLoad().loadLocal(0).loadLocal(3).arrLoad().ltInt();
        f.jumpIfFalse("done");
        f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(4);
        f.loadLocal(0).loadLocal(1).loadLocal(0).loadLocal(3).arrLoad().arrStore().pop();
        f.loadLocal(0).loadLocal(3).loadLocal(4).arrStore().pop();
        f.loadLocal(3).storeLocal(1).jump("down");
        f.label("done").pushNil().ret();
    }
    // heapsorts(n): locals 0 n, 1 a, 2 round, 3 i, 4 x, 5 total, 6 count, 7 last, 8 t
    FunctionBuilder& f = b.function("heapsorts", 1, 9);
    f.pushInt(1000).storeLocal(6);
    filledArray(f, "make", 1, 3, 6, [&] { f.pushInt(0); });
    f.pushInt(1).storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "round", 2, 0, 0, [&] {
        countedLoop(f, "draw", 3, 0, 6, [&] {
            f.loadLocal(4).pushInt(48271).mulInt().pushInt(11).addInt().pushInt(1000003).mod().storeLocal(4);
            f.loadLocal(1).loadLocal(3).loadLocal(4).arrStore().pop();
        });
        f.pushInt(499).storeLocal(3);
        f.label("heapify").loadLocal(3).pushInt(0).geInt().jumpIfFalse("built");
        f.loadLocal(1).loadLocal(3).pushInt(999).call("siftDown").pop();
        f.loadLocal(3).pushInt(1).subInt().storeLocal(3).jump("heapify");
        f.label("built").pushInt(999).storeLocal(7);
        f.label("empty").loadLocal(7).pushInt(0).gtInt().jumpIfFalse("sorted");
        f.loadLocal(1).pushInt(0).arrLoad().storeLocal(8);
        f.loadLocal(1).pushInt(0).loadLocal(1).loadLocal(7).arrLoad().arrStore().pop();
        f.loadLocal(1).loadLocal(7).loadLocal(8).arrStore().pop();
        f.loadLocal(7).pushInt(1).subInt().storeLocal(7);
        f.loadLocal(1).pushInt(0).loadLocal(7).call("siftDown").pop();
        f.jump("empty");
        f.label("sorted").loadLocal(5).loadLocal(1).pushInt(0).arrLoad().addInt();
        f.loadLocal(1).pushInt(500).arrLoad().addInt().loadLocal(1).pushInt(999).arrLoad().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// subsetsums(n): how many subsets of n weights ((37i + 11) mod 50 + 1) sum to
// the weights at even positions, by choosing or skipping each weight in turn
// and giving up where the weights left (an array of suffix sums) fall short.
inline void addSubsetSums(ProgramBuilder& b) {
    // count(w, rest, n, i, left): locals 5 ways
    {
        FunctionBuilder& f = b.function("count", 5, 6);
        f.loadLocal(4).pushInt(0).eqInt().jumpIfFalse("open").pushInt(1).ret();
        f.label("open").loadLocal(3).loadLocal(2).eqInt().jumpIfFalse("some").pushInt(0).ret();
        f.label("some").loadLocal(1).loadLocal(3).arrLoad().loadLocal(4).ltInt().jumpIfFalse("reach").pushInt(0).ret();
        f.label("reach").pushInt(0).storeLocal(5);
        f.loadLocal(0).loadLocal(3).arrLoad().loadLocal(4).leInt().jumpIfFalse("skip");
        f.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).pushInt(1).addInt();
        f.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad().subInt().call("count").storeLocal(5);
        f.label("skip").loadLocal(5).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).pushInt(1).addInt();
        f.loadLocal(4).call("count").addInt().ret();
    }
    // subsetsums(n): locals 0 n, 1 w, 2 rest, 3 i, 4 target, 5 sum
    FunctionBuilder& f = b.function("subsetsums", 1, 6);
    filledArray(f, "weights", 1, 3, 0, [&] {
        f.loadLocal(3).pushInt(37).mulInt().pushInt(11).addInt().pushInt(50).mod().pushInt(1).addInt();
    });
    filledArray(f, "rests", 2, 3, 0, [&] { f.pushInt(0); });
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(4);
    f.loadLocal(0).pushInt(1).subInt().storeLocal(3);
    f.label("suffix").loadLocal(3).pushInt(0).geInt().jumpIfFalse("summed");
    f.loadLocal(5).loadLocal(1).loadLocal(3).arrLoad().addInt().storeLocal(5);
    f.loadLocal(2).loadLocal(3).loadLocal(5).arrStore().pop();
    f.loadLocal(3).pushInt(2).mod().pushInt(0).eqInt().jumpIfFalse("odd");
    f.loadLocal(4).loadLocal(1).loadLocal(3).arrLoad().addInt().storeLocal(4);
    f.label("odd").loadLocal(3).pushInt(1).subInt().storeLocal(3).jump("suffix");
    f.label("summed").loadLocal(1).loadLocal(2).loadLocal(0).pushInt(0).loadLocal(4).call("count").ret();
}

// stackvm(n): a stack machine written in the script runs code held in an
// array of Int pairs (op, argument), its stack and variables arrays of Ints,
// dispatching on the op by a chain of tests: acc = sum of (3i + 1) mod 11 for
// i below n. Returns acc.
inline void addStackVm(ProgramBuilder& b) {
    enum Op : std::int64_t { Push, Load, Store, Add, Sub, Mul, Mod, Less, JumpZero, Jump, Halt };
    // run(code, vars): locals 2 stack, 3 sp, 4 pc, 5 op, 6 arg, 7 k
    {
        FunctionBuilder& f = b.function("run", 2, 8);
        f.pushInt(64).storeLocal(3);
        filledArray(f, "stack", 2, 7, 3, [&] { f.pushInt(0); });
        f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(4);
        const auto next = [&] { f.jump("step"); };
        // stack[sp - 1] = stack[sp - 1] <op> stack[sp], after sp = sp - 1
        const auto binary = [&](const std::function<void()>& emitOp) {
            f.loadLocal(3).pushInt(1).subInt().storeLocal(3);
            f.loadLocal(2).loadLocal(3).pushInt(1).subInt();
            f.loadLocal(2).loadLocal(3).pushInt(1).subInt().arrLoad().loadLocal(2).loadLocal(3).arrLoad();
            emitOp();
            f.arrStore().pop();
            next();
        };
        f.label("step").loadLocal(0).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(0).loadLocal(4).pushInt(1).addInt().arrLoad().storeLocal(6);
        f.loadLocal(4).pushInt(2).addInt().storeLocal(4);
        f.loadLocal(5).pushInt(Push).eqInt().jumpIfFalse("notPush");
        f.loadLocal(2).loadLocal(3).loadLocal(6).arrStore().pop().loadLocal(3).pushInt(1).addInt().storeLocal(3);
        next();
        f.label("notPush").loadLocal(5).pushInt(Load).eqInt().jumpIfFalse("notLoad");
        f.loadLocal(2).loadLocal(3).loadLocal(1).loadLocal(6).arrLoad().arrStore().pop();
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        next();
        f.label("notLoad").loadLocal(5).pushInt(Store).eqInt().jumpIfFalse("notStore");
        f.loadLocal(3).pushInt(1).subInt().storeLocal(3);
        f.loadLocal(1).loadLocal(6).loadLocal(2).loadLocal(3).arrLoad().arrStore().pop();
        next();
        f.label("notStore").loadLocal(5).pushInt(Add).eqInt().jumpIfFalse("notAdd");
        binary([&] { f.addInt(); });
        f.label("notAdd").loadLocal(5).pushInt(Sub).eqInt().jumpIfFalse("notSub");
        binary([&] { f.subInt(); });
        f.label("notSub").loadLocal(5).pushInt(Mul).eqInt().jumpIfFalse("notMul");
        binary([&] { f.mulInt(); });
        f.label("notMul").loadLocal(5).pushInt(Mod).eqInt().jumpIfFalse("notMod");
        binary([&] { f.mod(); });
        f.label("notMod").loadLocal(5).pushInt(Less).eqInt().jumpIfFalse("notLess");
        binary([&] {
            f.ltInt().jumpIfFalse("notBelow").pushInt(1).jump("compared").label("notBelow").pushInt(0);
            f.label("compared");
        });
        f.label("notLess").loadLocal(5).pushInt(JumpZero).eqInt().jumpIfFalse("notJumpZero");
        f.loadLocal(3).pushInt(1).subInt().storeLocal(3);
        f.loadLocal(2).loadLocal(3).arrLoad().pushInt(0).eqInt().jumpIfFalse("step");
        f.loadLocal(6).storeLocal(4);
        next();
        f.label("notJumpZero").loadLocal(5).pushInt(Jump).eqInt().jumpIfFalse("halt");
        f.loadLocal(6).storeLocal(4);
        next();
        f.label("halt").loadLocal(1).pushInt(2).arrLoad().ret();
    }
    // stackvm(n): locals 0 n, 1 code, 2 vars, 3 i, 4 count
    FunctionBuilder& f = b.function("stackvm", 1, 5);
    // Two words a pair: the loop's test starts at word 8, the Halt it leaves
    // for at 46.
    const std::pair<std::int64_t, std::int64_t> code[] = {
        {Push, 0},  {Store, 0}, {Push, 0}, {Store, 2},                           // i = 0, acc = 0
        {Load, 0},  {Load, 1},  {Less, 0}, {JumpZero, 46},                       // 8: while i < n
        {Load, 2},  {Load, 0},  {Push, 3}, {Mul, 0},       {Push, 1}, {Add, 0},  // acc + 3i + 1
        {Push, 11}, {Mod, 0},   {Add, 0},  {Store, 2},                           // acc = acc + that mod 11
        {Load, 0},  {Push, 1},  {Add, 0},  {Store, 0},                           // i = i + 1
        {Jump, 8},  {Halt, 0},                                                   // 46
    };
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const auto& [op, arg] : code) {
        for (const std::int64_t word : {op, arg}) {
            f.loadLocal(1).pushInt(word);
            callLibrary(f, "core", "arrayPush", 2).pop();
        }
    }
    f.pushInt(3).storeLocal(4);
    filledArray(f, "vars", 2, 3, 4, [&] { f.pushInt(0); });
    f.loadLocal(2).pushInt(1).loadLocal(0).arrStore().pop();
    f.loadLocal(1).loadLocal(2).call("run").ret();
}

// tarai(n): the Takeuchi recursion of (n, 8, 0) in the form that returns y
// at its base and nests all three calls.
inline void addTarai(ProgramBuilder& b) {
    FunctionBuilder& t = b.function("tak3", 3, 3);
    t.loadLocal(0).loadLocal(1).leInt().jumpIfFalse("deeper").loadLocal(1).ret();
    t.label("deeper").loadLocal(0).pushInt(1).subInt().loadLocal(1).loadLocal(2).call("tak3");
    t.loadLocal(1).pushInt(1).subInt().loadLocal(2).loadLocal(0).call("tak3");
    t.loadLocal(2).pushInt(1).subInt().loadLocal(0).loadLocal(1).call("tak3");
    t.call("tak3").ret();
    b.function("tarai", 1, 1).loadLocal(0).pushInt(8).pushInt(0).call("tak3").ret();
}

// delannoy(n): the Delannoy number D(n, n - 1) by its recursion, three calls a
// step, D(m, 0) = D(0, k) = 1.
inline void addDelannoy(ProgramBuilder& b) {
    FunctionBuilder& d = b.function("paths", 2, 2);
    d.loadLocal(0).pushInt(0).eqInt().jumpIfTrue("edge").loadLocal(1).pushInt(0).eqInt().jumpIfTrue("edge");
    d.loadLocal(0).pushInt(1).subInt().loadLocal(1).call("paths");
    d.loadLocal(0).pushInt(1).subInt().loadLocal(1).pushInt(1).subInt().call("paths").addInt();
    d.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("paths").addInt().ret();
    d.label("edge").pushInt(1).ret();
    b.function("delannoy", 1, 1).loadLocal(0).loadLocal(0).pushInt(1).subInt().call("paths").ret();
}

// relax(n): n Jacobi sweeps over a 64 by 64 grid of Floats (two flat arrays,
// swapped each sweep), the top edge held at 1 and the other edges at 0, each
// inner cell the mean of its four neighbours. Returns the sum of the cells.
inline void addRelax(ProgramBuilder& b) {
    constexpr std::int64_t kSide = 64;
    // locals: 0 n, 1 a, 2 b, 3 sweep, 4 y, 5 x, 6 i, 7 cells, 8 inner, 9 t, 10 sum
    FunctionBuilder& f = b.function("relax", 1, 11);
    f.pushInt(kSide * kSide).storeLocal(7).pushInt(kSide - 1).storeLocal(8);
    filledArray(f, "gridA", 1, 6, 7, [&] { f.pushFloat(0.0); });
    filledArray(f, "gridB", 2, 6, 7, [&] { f.pushFloat(0.0); });
    countedLoop(f, "top", 5, 0, 8, [&] {
        f.loadLocal(1).loadLocal(5).pushFloat(1.0).arrStore().pop();
        f.loadLocal(2).loadLocal(5).pushFloat(1.0).arrStore().pop();
    });
    countedLoop(f, "sweep", 3, 0, 0, [&] {
        countedLoop(f, "rows", 4, 1, 8, [&] {
            countedLoop(f, "cols", 5, 1, 8, [&] {
                f.loadLocal(4).pushInt(kSide).mulInt().loadLocal(5).addInt().storeLocal(6);
                f.loadLocal(2).loadLocal(6).pushFloat(0.25);
                f.loadLocal(1).loadLocal(6).pushInt(1).subInt().arrLoad();
                f.loadLocal(1).loadLocal(6).pushInt(1).addInt().arrLoad().add();
                f.loadLocal(1).loadLocal(6).pushInt(kSide).subInt().arrLoad().add();
                f.loadLocal(1).loadLocal(6).pushInt(kSide).addInt().arrLoad().add();
                f.mul().arrStore().pop();
            });
        });
        f.loadLocal(1).storeLocal(9).loadLocal(2).storeLocal(1).loadLocal(9).storeLocal(2);
    });
    f.pushFloat(0.0).storeLocal(10);
    countedLoop(f, "sum", 6, 0, 7, [&] { f.loadLocal(10).loadLocal(1).loadLocal(6).arrLoad().add().storeLocal(10); });
    f.loadLocal(10).ret();
}

// joinedkeys(n): 4000 stock counts in a dictionary keyed by texts of 26 to 32
// bytes joined from parts ("warehouse-<k mod 13>/shelf-<k>/<tag>", k from
// 1000), then n rounds of joining every key again and looking it up. Returns
// the sum of the counts found.
inline void addJoinedKeys(ProgramBuilder& b) {
    // locals: 0 n, 1 tags, 2 d, 3 k, 4 round, 5 total, 6 last
    FunctionBuilder& f = b.function("joinedkeys", 1, 7);
    textArray(f, 1, {"qty", "price", "weight", "supplier"});
    const auto key = [&] {
        f.pushString("warehouse-").loadLocal(3).pushInt(13).mod().toString().add();
        f.pushString("/shelf-").add().loadLocal(3).toString().add();
        f.pushString("/").add().loadLocal(1).loadLocal(3).pushInt(4).mod().arrLoad().add();
    };
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    f.pushInt(5000).storeLocal(6);
    countedLoop(f, "put", 3, 1000, 6, [&] {
        f.loadLocal(2);
        key();
        f.loadLocal(3).pushInt(7).mulInt().pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "round", 4, 0, 0, [&] {
        countedLoop(f, "get", 3, 1000, 6, [&] {
            f.loadLocal(5).loadLocal(2);
            key();
            callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// gridbfs(n): n breadth-first searches from the corner of a 100 by 100 grid
// whose cell x, y is a wall where (7x + 13y) mod 11 is 0 (the corner open);
// distances in an Int array (-1 unseen, set again each search), the queue
// two Int arrays of x and y. Returns the sum of the distances reached.
inline void addGridBfs(ProgramBuilder& b) {
    constexpr std::int64_t kSide = 100;
    // locals: 0 n, 1 wall, 2 dist, 3 qx, 4 qy, 5 round, 6 i, 7 head, 8 tail, 9 x, 10 y, 11 d, 12 nx,
    // 13 ny, 14 cells, 15 total, 16 side
    FunctionBuilder& f = b.function("gridbfs", 1, 17);
    f.pushInt(kSide * kSide).storeLocal(14).pushInt(kSide).storeLocal(16);
    filledArray(f, "walls", 1, 6, 14, [&] { f.pushBool(false); });
    countedLoop(f, "wallRows", 10, 0, 16, [&] {
        countedLoop(f, "wallCols", 9, 0, 16, [&] {
            f.loadLocal(1).loadLocal(10).pushInt(kSide).mulInt().loadLocal(9).addInt();
            f.loadLocal(9).pushInt(7).mulInt().loadLocal(10).pushInt(13).mulInt().addInt().pushInt(11).mod();
            f.pushInt(0).eqInt().arrStore().pop();
        });
    });
    f.loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
    filledArray(f, "dist", 2, 6, 14, [&] { f.pushInt(-1); });
    filledArray(f, "qx", 3, 6, 14, [&] { f.pushInt(0); });
    filledArray(f, "qy", 4, 6, 14, [&] { f.pushInt(0); });
    f.pushInt(0).storeLocal(15);
    // Visits nx, ny (locals 12, 13) from a cell at distance d: bounds, wall,
    // seen; then its distance and a place in the queue.
    int visits = 0;
    const auto visit = [&] {
        const std::string skip = "skip" + std::to_string(visits++);
        f.loadLocal(12).pushInt(0).geInt().jumpIfFalse(skip).loadLocal(12).loadLocal(16).ltInt().jumpIfFalse(skip);
        f.loadLocal(13).pushInt(0).geInt().jumpIfFalse(skip).loadLocal(13).loadLocal(16).ltInt().jumpIfFalse(skip);
        f.loadLocal(13).pushInt(kSide).mulInt().loadLocal(12).addInt().storeLocal(6);
        f.loadLocal(1).loadLocal(6).arrLoad().jumpIfTrue(skip);
        f.loadLocal(2).loadLocal(6).arrLoad().pushInt(0).geInt().jumpIfTrue(skip);
        f.loadLocal(2).loadLocal(6).loadLocal(11).pushInt(1).addInt().arrStore().pop();
        f.loadLocal(15).loadLocal(11).pushInt(1).addInt().addInt().storeLocal(15);
        f.loadLocal(3).loadLocal(8).loadLocal(12).arrStore().pop();
        f.loadLocal(4).loadLocal(8).loadLocal(13).arrStore().pop();
        f.loadLocal(8).pushInt(1).addInt().storeLocal(8);
        f.label(skip);
    };
    countedLoop(f, "round", 5, 0, 0, [&] {
        countedLoop(f, "reset", 6, 0, 14, [&] { f.loadLocal(2).loadLocal(6).pushInt(-1).arrStore().pop(); });
        f.loadLocal(2).pushInt(0).pushInt(0).arrStore().pop();
        f.loadLocal(3).pushInt(0).pushInt(0).arrStore().pop();
        f.loadLocal(4).pushInt(0).pushInt(0).arrStore().pop();
        f.pushInt(0).storeLocal(7).pushInt(1).storeLocal(8);
        f.label("queue").loadLocal(7).loadLocal(8).ltInt().jumpIfFalse("drained");
        f.loadLocal(3).loadLocal(7).arrLoad().storeLocal(9).loadLocal(4).loadLocal(7).arrLoad().storeLocal(10);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7);
        f.loadLocal(2).loadLocal(10).pushInt(kSide).mulInt().loadLocal(9).addInt().arrLoad().storeLocal(11);
        const std::pair<int, int> steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& [dx, dy] : steps) {
            f.loadLocal(9).pushInt(dx).addInt().storeLocal(12).loadLocal(10).pushInt(dy).addInt().storeLocal(13);
            visit();
        }
        f.jump("queue").label("drained");
    });
    f.loadLocal(15).ret();
}

// Two more of the same kind, each a loop that hands an array it made to a
// function that reads it, many times: written to see that such a callee
// compiles for its caller's Call when the array holds Floats or Bools, as it
// does for Ints.

// floatsearch(n): n binary searches over 100,000 Floats (i / 2, ascending) for
// ((7919k) mod 100003) / 2 + 1/4, k below n, each by lowerBound (the index of
// the first element not below the value). Returns the sum of the indices.
inline void addFloatSearch(ProgramBuilder& b) {
    // lowerBound(a, x, hi): locals 3 lo, 4 mid
    {
        FunctionBuilder& f = b.function("lowerBound", 3, 5);
        f.pushInt(0).storeLocal(3);
        f.label("halve").loadLocal(3).loadLocal(2).ltInt().jumpIfFalse("found");
        f.loadLocal(3).loadLocal(2).addInt().pushInt(1).shr().storeLocal(4);
        f.loadLocal(0).loadLocal(4).arrLoad().loadLocal(1).lt().jumpIfFalse("upper");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(3).jump("halve");
        f.label("upper").loadLocal(4).storeLocal(2).jump("halve");
        f.label("found").loadLocal(3).ret();
    }
    // floatsearch(n): locals 0 n, 1 a, 2 i, 3 count, 4 total, 5 k
    FunctionBuilder& f = b.function("floatsearch", 1, 6);
    f.pushInt(100000).storeLocal(3);
    filledArray(f, "fill", 1, 2, 3, [&] { f.loadLocal(2).toFloat().pushFloat(0.5).mul(); });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "search", 5, 0, 0, [&] {
        f.loadLocal(4).loadLocal(1);
        f.loadLocal(5).pushInt(7919).mulInt().pushInt(100003).mod().toFloat().pushFloat(0.5).mul();
        f.pushFloat(0.25).add().loadLocal(3).call("lowerBound").addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// boolwindows(n): n rounds over 5,000 flags (flag i is (i^2 + 3i) mod 7 < 3)
// counting the set ones in every window of 8 by trues(a, from, to). Returns
// the sum of the counts.
inline void addBoolWindows(ProgramBuilder& b) {
    // trues(a, from, to): locals 3 count
    {
        FunctionBuilder& f = b.function("trues", 3, 4);
        f.pushInt(0).storeLocal(3);
        f.label("next").loadLocal(1).loadLocal(2).ltInt().jumpIfFalse("counted");
        f.loadLocal(0).loadLocal(1).arrLoad().jumpIfFalse("clear");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        f.label("clear").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("next");
        f.label("counted").loadLocal(3).ret();
    }
    // boolwindows(n): locals 0 n, 1 a, 2 i, 3 count, 4 total, 5 round, 6 last
    FunctionBuilder& f = b.function("boolwindows", 1, 7);
    f.pushInt(5000).storeLocal(3);
    filledArray(f, "fill", 1, 2, 3, [&] {
        f.loadLocal(2).loadLocal(2).mulInt().loadLocal(2).pushInt(3).mulInt().addInt().pushInt(7).mod();
        f.pushInt(3).ltInt();
    });
    f.pushInt(0).storeLocal(4).loadLocal(3).pushInt(8).subInt().storeLocal(6);
    countedLoop(f, "round", 5, 0, 0, [&] {
        countedLoop(f, "window", 2, 0, 6, [&] {
            f.loadLocal(4).loadLocal(1).loadLocal(2).loadLocal(2).pushInt(8).addInt().call("trues").addInt();
            f.storeLocal(4);
        });
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
