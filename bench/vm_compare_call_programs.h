#pragma once
// Programs whose time goes to calls that hand containers on: a recursion
// that passes the same arrays or the same record to itself at every call,
// as backtracking searches and divide-and-conquer sorts do. Each function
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

}  // namespace VantaHollow::Bench
