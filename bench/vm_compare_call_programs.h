#pragma once
// Programs whose time goes to handing containers on: a recursion that
// passes the same arrays or the same record to itself at every call, as
// backtracking searches and divide-and-conquer sorts do, and loops that read
// a part of a container they were handed by another (a cell of a grid's row,
// a field of an array's record), which then lets go of it. Each function
// named after its program takes the size as one Int; vh_vm_compare enters it
// through a main that calls it. The Lua twins in bench/lua/compare/ do the
// same operations in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// mergesorts(n): n rounds of a merge sort of 1000 Ints drawn from the
// generator x = (x * 48271 + 11) mod 1000003 (kept from round to round),
// sorted by msort(a, tmp, lo, hi), which halves [lo, hi) down to single
// elements, merges the halves into tmp and copies them back. Returns the sum
// over rounds of the smallest, middle and largest element.
inline void addMergeSorts(ProgramBuilder& b) {
    // msort(a, tmp, lo, hi): locals 4 mid, 5 i, 6 j, 7 k
    {
        FunctionBuilder& f = b.function("msort", 4, 8);
        f.loadLocal(3).loadLocal(2).subInt().pushInt(2).ltInt().jumpIfFalse("split").pushInt(0).ret();
        f.label("split").loadLocal(2).loadLocal(3).addInt().pushInt(1).shr().storeLocal(4);
        f.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(4).call("msort").pop();
        f.loadLocal(0).loadLocal(1).loadLocal(4).loadLocal(3).call("msort").pop();
        f.loadLocal(2).storeLocal(5).loadLocal(4).storeLocal(6).loadLocal(2).storeLocal(7);
        f.label("merge").loadLocal(7).loadLocal(3).ltInt().jumpIfFalse("merged");
        f.loadLocal(5).loadLocal(4).ltInt().jumpIfFalse("right");
        f.loadLocal(6).loadLocal(3).geInt().jumpIfTrue("left");
        f.loadLocal(0).loadLocal(5).arrLoad().loadLocal(0).loadLocal(6).arrLoad().leInt().jumpIfFalse("right");
        f.label("left").loadLocal(1).loadLocal(7).loadLocal(0).loadLocal(5).arrLoad().arrStore().pop();
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("next");
        f.label("right").loadLocal(1).loadLocal(7).loadLocal(0).loadLocal(6).arrLoad().arrStore().pop();
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.label("next").loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("merge");
        f.label("merged");
        f.loadLocal(2).storeLocal(7);
        f.label("copy").loadLocal(7).loadLocal(3).ltInt().jumpIfFalse("copied");
        f.loadLocal(0).loadLocal(7).loadLocal(1).loadLocal(7).arrLoad().arrStore().pop();
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("copy");
        f.label("copied").pushInt(0).ret();
    }
    // mergesorts(n): locals 0 n, 1 a, 2 tmp, 3 round, 4 i, 5 x, 6 total, 7 count
    FunctionBuilder& f = b.function("mergesorts", 1, 8);
    f.pushInt(1000).storeLocal(7);
    filledArray(f, "make", 1, 4, 7, [&] { f.pushInt(0); });
    filledArray(f, "scratch", 2, 4, 7, [&] { f.pushInt(0); });
    f.pushInt(1).storeLocal(5).pushInt(0).storeLocal(6);
    countedLoop(f, "round", 3, 0, 0, [&] {
        countedLoop(f, "draw", 4, 0, 7, [&] {
            f.loadLocal(5).pushInt(48271).mulInt().pushInt(11).addInt().pushInt(1000003).mod().storeLocal(5);
            f.loadLocal(1).loadLocal(4).loadLocal(5).arrStore().pop();
        });
        f.loadLocal(1).loadLocal(2).pushInt(0).loadLocal(7).call("msort").pop();
        f.loadLocal(6).loadLocal(1).pushInt(0).arrLoad().addInt();
        f.loadLocal(1).pushInt(500).arrLoad().addInt().loadLocal(1).pushInt(999).arrLoad().addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// knapsacks(n): the best value of a 0/1 knapsack of n items (weight
// (29i + 7) mod 23 + 5, value (41i + 3) mod 37 + 1) within half their total
// weight, by plain recursion over taking or skipping each item; the items
// travel as one record of two arrays and their count.
inline void addKnapsacks(ProgramBuilder& b) {
    // best(items, i, cap): locals 3 skip, 4 w, 5 take
    {
        FunctionBuilder& f = b.function("best", 3, 6);
        f.loadLocal(1).loadLocal(0).getField("count").eqInt().jumpIfFalse("open").pushInt(0).ret();
        f.label("open").loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).call("best").storeLocal(3);
        f.loadLocal(0).getField("w").loadLocal(1).arrLoad().storeLocal(4);
        f.loadLocal(4).loadLocal(2).gtInt().jumpIfFalse("fits").loadLocal(3).ret();
        f.label("fits").loadLocal(0).getField("v").loadLocal(1).arrLoad();
        f.loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).loadLocal(4).subInt().call("best");
        f.addInt().storeLocal(5);
        f.loadLocal(5).loadLocal(3).gtInt().jumpIfFalse("skipped").loadLocal(5).ret();
        f.label("skipped").loadLocal(3).ret();
    }
    // knapsacks(n): locals 0 n, 1 w, 2 v, 3 i, 4 total, 5 items
    FunctionBuilder& f = b.function("knapsacks", 1, 6);
    filledArray(f, "weights", 1, 3, 0,
                [&] { f.loadLocal(3).pushInt(29).mulInt().pushInt(7).addInt().pushInt(23).mod().pushInt(5).addInt(); });
    filledArray(f, "values", 2, 3, 0,
                [&] { f.loadLocal(3).pushInt(41).mulInt().pushInt(3).addInt().pushInt(37).mod().pushInt(1).addInt(); });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "sum", 3, 0, 0, [&] { f.loadLocal(4).loadLocal(1).loadLocal(3).arrLoad().addInt().storeLocal(4); });
    f.newStruct("Items").loadLocal(1).setField("w").loadLocal(2).setField("v").loadLocal(0).setField("count");
    f.storeLocal(5);
    f.loadLocal(5).pushInt(0).loadLocal(4).pushInt(1).shr().call("best").ret();
}

// gridsums(n): a 100 x 100 grid of Ints held as an array of row arrays,
// cell (i, j) starting at (7i + 3j) mod 10; each of n rounds sums every
// cell as grid[i][j] and then adds 1 to cell (round mod 100, round mod 97).
// Returns the sum over rounds.
inline void addGridSums(ProgramBuilder& b) {
    // gridsums(n): locals 0 n, 1 grid, 2 i, 3 j, 4 row, 5 total, 6 round, 7 size, 8 r, 9 c
    FunctionBuilder& f = b.function("gridsums", 1, 10);
    f.pushInt(100).storeLocal(7);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "rows", 2, 0, 7, [&] {
        filledArray(f, "cells", 4, 3, 7, [&] {
            f.loadLocal(2).pushInt(7).mulInt().loadLocal(3).pushInt(3).mulInt().addInt().pushInt(10).mod();
        });
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "round", 6, 0, 0, [&] {
        countedLoop(f, "i", 2, 0, 7, [&] {
            countedLoop(f, "j", 3, 0, 7, [&] {
                f.loadLocal(5).loadLocal(1).loadLocal(2).arrLoad().loadLocal(3).arrLoad().addInt().storeLocal(5);
            });
        });
        f.loadLocal(6).pushInt(100).mod().storeLocal(8).loadLocal(6).pushInt(97).mod().storeLocal(9);
        f.loadLocal(1).loadLocal(8).arrLoad().loadLocal(9);
        f.loadLocal(1).loadLocal(8).arrLoad().loadLocal(9).arrLoad().pushInt(1).addInt().arrStore().pop();
    });
    f.loadLocal(5).ret();
}

// recordsums(n): 1000 records Item{price: (13i + 5) mod 100, qty: i mod 7 +
// 1} in an array; each of n rounds adds up items[i].price * items[i].qty
// and then raises the price of item (round mod 1000) by 1. Returns the sum
// over rounds.
inline void addRecordSums(ProgramBuilder& b) {
    // recordsums(n): locals 0 n, 1 items, 2 i, 3 total, 4 round, 5 count, 6 item
    FunctionBuilder& f = b.function("recordsums", 1, 7);
    f.pushInt(1000).storeLocal(5);
    filledArray(f, "make", 1, 2, 5, [&] {
        f.newStruct("Item").loadLocal(2).pushInt(13).mulInt().pushInt(5).addInt().pushInt(100).mod().setField("price");
        f.loadLocal(2).pushInt(7).mod().pushInt(1).addInt().setField("qty");
    });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "round", 4, 0, 0, [&] {
        countedLoop(f, "sum", 2, 0, 5, [&] {
            f.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().getField("price");
            f.loadLocal(1).loadLocal(2).arrLoad().getField("qty").mulInt().addInt().storeLocal(3);
        });
        f.loadLocal(1).loadLocal(4).pushInt(1000).mod().arrLoad().storeLocal(6);
        f.loadLocal(6).loadLocal(6).getField("price").pushInt(1).addInt().setField("price").pop();
    });
    f.loadLocal(3).ret();
}

// textcalls(n): a recursion n deep where every call hands a text and a
// dictionary (neither of them read) on to both of its halves with its depth
// and a running sum, which a leaf returns: the sum over the 2^n leaves of
// the number of left turns plus twice the right turns on the way down.
inline void addTextCalls(ProgramBuilder& b) {
    // walk(label, names, d, acc)
    {
        FunctionBuilder& f = b.function("walk", 4, 4);
        f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("split").loadLocal(3).ret();
        f.label("split").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).pushInt(1).addInt().call("walk");
        f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).pushInt(2).addInt().call("walk").addInt().ret();
    }
    // textcalls(n): locals 0 n, 1 names
    FunctionBuilder& f = b.function("textcalls", 1, 2);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushString("label").loadLocal(1).loadLocal(0).pushInt(0).call("walk").ret();
}

}  // namespace VantaHollow::Bench
