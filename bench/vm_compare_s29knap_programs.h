#pragma once
// Records of arrays read by index: loops that scan a record's arrays up to
// the count the record holds, reading elements into the sum or into locals,
// and a recursion that walks a tree whose links and weights are arrays of
// one record. Each function named after its
// program takes the size as one Int; vh_vm_compare enters it through a main
// that calls it. The Lua twins in bench/lua/compare/ do the same operations
// in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// shelfscans(n): a shelf of 500 items, item i held (7i + 3) mod 11 + 1
// times at a price of (13i + 5) mod 97 + 1, as one record of a quantity
// array, a price array and their count; each of n rounds adds up quantity
// times price over the shelf, reading every array through the record, and
// then adds 1 to the quantity of item (round mod count). Returns the sum
// over rounds.
inline void addShelfScans(ProgramBuilder& b) {
    // shelfscans(n): locals 0 n, 1 qty, 2 price, 3 i, 4 shelf, 5 total, 6 round, 7 k, 8 size
    FunctionBuilder& f = b.function("shelfscans", 1, 9);
    f.pushInt(500).storeLocal(8);
    filledArray(f, "qty", 1, 3, 8,
                [&] { f.loadLocal(3).pushInt(7).mulInt().pushInt(3).addInt().pushInt(11).mod().pushInt(1).addInt(); });
    filledArray(f, "price", 2, 3, 8,
                [&] { f.loadLocal(3).pushInt(13).mulInt().pushInt(5).addInt().pushInt(97).mod().pushInt(1).addInt(); });
    f.newStruct("Shelf").loadLocal(1).setField("qty").loadLocal(2).setField("price").loadLocal(8).setField("count");
    f.storeLocal(4).pushNil().storeLocal(1).pushNil().storeLocal(2).pushInt(0).storeLocal(5);
    countedLoop(f, "round", 6, 0, 0, [&] {
        f.pushInt(0).storeLocal(3);
        f.label("scan").loadLocal(3).loadLocal(4).getField("count").ltInt().jumpIfFalse("scanned");
        f.loadLocal(5).loadLocal(4).getField("qty").loadLocal(3).arrLoad();
        f.loadLocal(4).getField("price").loadLocal(3).arrLoad().mulInt().addInt().storeLocal(5);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("scan");
        f.label("scanned").loadLocal(6).loadLocal(4).getField("count").mod().storeLocal(7);
        f.loadLocal(4).getField("qty").loadLocal(7);
        f.loadLocal(4).getField("qty").loadLocal(7).arrLoad().pushInt(1).addInt().arrStore().pop();
    });
    f.loadLocal(5).ret();
}

// treewalks(n): a complete binary tree of 4095 nodes kept as one record of
// a weight array, a left and a right link array (2i + 1 and 2i + 2, past
// the last node for a leaf's) and the node count, node i weighing
// (17i + 3) mod 29 - 9. A walk from a node adds its weight to the walks of
// its children, the left one skipped under a node of negative weight; each
// of n rounds walks from the root and then adds 1 to the weight of node
// (7 round mod count). Returns the sum over rounds.
inline void addTreeWalks(ProgramBuilder& b) {
    // walk(tree, node): locals 2 w
    {
        FunctionBuilder& f = b.function("walk", 2, 3);
        f.loadLocal(1).loadLocal(0).getField("count").geInt().jumpIfFalse("open").pushInt(0).ret();
        f.label("open").loadLocal(0).getField("weight").loadLocal(1).arrLoad().storeLocal(2);
        f.loadLocal(2).pushInt(0).ltInt().jumpIfFalse("both");
        f.loadLocal(2).loadLocal(0).loadLocal(0).getField("right").loadLocal(1).arrLoad().call("walk").addInt().ret();
        f.label("both").loadLocal(2).loadLocal(0).loadLocal(0).getField("left").loadLocal(1).arrLoad().call("walk");
        f.addInt().loadLocal(0).loadLocal(0).getField("right").loadLocal(1).arrLoad().call("walk").addInt().ret();
    }
    // treewalks(n): locals 0 n, 1 weight, 2 left, 3 right, 4 i, 5 tree, 6 total, 7 round, 8 k, 9 size
    FunctionBuilder& f = b.function("treewalks", 1, 10);
    f.pushInt(4095).storeLocal(9);
    filledArray(f, "weight", 1, 4, 9,
                [&] { f.loadLocal(4).pushInt(17).mulInt().pushInt(3).addInt().pushInt(29).mod().pushInt(9).subInt(); });
    filledArray(f, "left", 2, 4, 9, [&] { f.loadLocal(4).pushInt(2).mulInt().pushInt(1).addInt(); });
    filledArray(f, "right", 3, 4, 9, [&] { f.loadLocal(4).pushInt(2).mulInt().pushInt(2).addInt(); });
    f.newStruct("Tree").loadLocal(1).setField("weight").loadLocal(2).setField("left").loadLocal(3).setField("right");
    f.loadLocal(9).setField("count").storeLocal(5).pushInt(0).storeLocal(6);
    countedLoop(f, "round", 7, 0, 0, [&] {
        f.loadLocal(6).loadLocal(5).pushInt(0).call("walk").addInt().storeLocal(6);
        f.loadLocal(7).pushInt(7).mulInt().loadLocal(9).mod().storeLocal(8);
        f.loadLocal(1).loadLocal(8).loadLocal(1).loadLocal(8).arrLoad().pushInt(1).addInt().arrStore().pop();
    });
    f.loadLocal(6).ret();
}

// drawdowns(n): a series of 1000 values, value i being (37i + 11) mod 101 +
// 5 (i mod 7), as one record of a value array and its count; each of n
// rounds finds the deepest fall below the running peak, reading each value
// through the record into a local, and then raises value (13 round mod
// count) by 3. Returns the sum over rounds.
inline void addDrawdowns(ProgramBuilder& b) {
    // drawdowns(n): locals 0 n, 1 values, 2 i, 3 series, 4 total, 5 round, 6 k, 7 size, 8 peak, 9 worst,
    // 10 v, 11 d
    FunctionBuilder& f = b.function("drawdowns", 1, 12);
    f.pushInt(1000).storeLocal(7);
    filledArray(f, "values", 1, 2, 7, [&] {
        f.loadLocal(2).pushInt(37).mulInt().pushInt(11).addInt().pushInt(101).mod();
        f.loadLocal(2).pushInt(7).mod().pushInt(5).mulInt().addInt();
    });
    f.newStruct("Series").loadLocal(1).setField("values").loadLocal(7).setField("count").storeLocal(3);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "round", 5, 0, 0, [&] {
        f.loadLocal(3).getField("values").pushInt(0).arrLoad().storeLocal(8);
        f.pushInt(0).storeLocal(9).pushInt(1).storeLocal(2);
        f.label("scan").loadLocal(2).loadLocal(3).getField("count").ltInt().jumpIfFalse("scanned");
        f.loadLocal(3).getField("values").loadLocal(2).arrLoad().storeLocal(10);
        f.loadLocal(10).loadLocal(8).gtInt().jumpIfFalse("below").loadLocal(10).storeLocal(8).jump("next");
        f.label("below").loadLocal(8).loadLocal(10).subInt().storeLocal(11);
        f.loadLocal(11).loadLocal(9).gtInt().jumpIfFalse("next").loadLocal(11).storeLocal(9);
        f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("scan");
        f.label("scanned").loadLocal(4).loadLocal(9).addInt().storeLocal(4);
        f.loadLocal(5).pushInt(13).mulInt().loadLocal(7).mod().storeLocal(6);
        f.loadLocal(1).loadLocal(6).loadLocal(1).loadLocal(6).arrLoad().pushInt(3).addInt().arrStore().pop();
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
