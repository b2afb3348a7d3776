#pragma once
// Programs bound by script-to-script calls of other shapes than gcdsums's:
// a two-argument recursion that counts the leaves of a full binary tree,
// and a helper with a local of its own called from a loop and returning a
// value it computes. Each function named after its program takes the size
// as one Int; vh_vm_compare enters it through a main that calls it. The Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// leafweights(d): the sum over the leaves of a full binary tree of depth d
// of a weight each leaf gets from the path to it, one call per node.
inline void addLeafWeights(ProgramBuilder& b) {
    // node(d, w): the left child's path adds 1, the right one doubles mod 97
    {
        FunctionBuilder& f = b.function("node", 2, 2);
        f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("inner").loadLocal(1).pushInt(3).mod().pushInt(1).addInt().ret();
        f.label("inner").loadLocal(0).pushInt(1).subInt().loadLocal(1).pushInt(1).addInt().call("node");
        f.loadLocal(0).pushInt(1).subInt().loadLocal(1).pushInt(2).mulInt().pushInt(97).mod().call("node");
        f.addInt().ret();
    }
    FunctionBuilder& f = b.function("leafweights", 1, 1);
    f.loadLocal(0).pushInt(1).call("node").ret();
}

// blendsums(n): a running sum fed through a three-argument helper n times;
// the helper keeps its intermediate in a local and returns a value made
// from it.
inline void addBlendSums(ProgramBuilder& b) {
    // blend(a, b, c): local 3 t
    {
        FunctionBuilder& f = b.function("blend", 3, 4);
        f.loadLocal(0).pushInt(3).mulInt().loadLocal(1).addInt().storeLocal(3);
        f.loadLocal(3).pushInt(1009).mod().loadLocal(2).addInt().ret();
    }
    // blendsums(n): locals 0 n, 1 i, 2 sum
    FunctionBuilder& f = b.function("blendsums", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "i", 1, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(1000).mod().pushInt(7).call("blend");
        f.loadLocal(2).addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench
