#pragma once
// Deep plain recursions whose every call hands a text on beside a container:
// an array of costs read at the leaves, and a record of settings read at
// every call. Each function named after its program takes the size as one
// Int; vh_vm_compare enters it through a main that calls it. The Lua twins
// in bench/lua/compare/ do the same operations in the same order and print
// the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// labeltrees(n): a tree of calls n deep whose every call hands a text (never
// read) and an array of eight costs to both halves; the left half goes on
// at i + 1, the right at i + 3, and a leaf returns the cost at i mod 8. The
// sum over the 2^n leaves.
inline void addLabelTrees(ProgramBuilder& b) {
    // tree(label, costs, d, i)
    {
        FunctionBuilder& f = b.function("tree", 4, 4);
        f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("split");
        f.loadLocal(1).loadLocal(3).pushInt(8).mod().arrLoad().ret();
        f.label("split").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).pushInt(1).addInt().call("tree");
        f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).pushInt(3).addInt().call("tree").addInt().ret();
    }
    // labeltrees(n): locals 0 n, 1 costs, 2 i, 3 eight
    FunctionBuilder& f = b.function("labeltrees", 1, 4);
    f.pushInt(8).storeLocal(3);
    filledArray(f, "costs", 1, 2, 3, [&] { f.loadLocal(2).pushInt(5).mulInt().pushInt(1).addInt(); });
    f.pushString("tree").loadLocal(1).loadLocal(0).pushInt(0).call("tree").ret();
}

// tagmaxes(n): a tree of calls n deep whose every call hands a record of
// settings (a step and a modulus, read at every call) and a text (never read)
// to both halves, with a running value: the left half goes on at acc + step,
// the right at acc * 3 mod the modulus; a leaf returns its value, and each
// call the larger of its halves'.
inline void addTagMaxes(ProgramBuilder& b) {
    // pick(cfg, tag, d, acc): locals 4 left, 5 right
    {
        FunctionBuilder& f = b.function("pick", 4, 6);
        f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("split").loadLocal(3).ret();
        f.label("split").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).loadLocal(0).getField("step").addInt().call("pick").storeLocal(4);
        f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
        f.loadLocal(3).pushInt(3).mulInt().loadLocal(0).getField("modulus").mod().call("pick").storeLocal(5);
        f.loadLocal(4).loadLocal(5).ltInt().jumpIfFalse("left").loadLocal(5).ret();
        f.label("left").loadLocal(4).ret();
    }
    // tagmaxes(n): locals 0 n, 1 cfg
    FunctionBuilder& f = b.function("tagmaxes", 1, 2);
    f.newStruct("Settings").pushInt(7).setField("step").pushInt(1009).setField("modulus").storeLocal(1);
    f.loadLocal(1).pushString("tag").loadLocal(0).pushInt(1).call("pick").ret();
}

}  // namespace VantaHollow::Bench
