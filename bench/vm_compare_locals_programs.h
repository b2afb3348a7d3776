#pragma once
// Programs whose inner loops are mostly locals copied into locals and
// fields of records read into locals or written from them: a recurrence
// that turns three locals every step, and lookups that descend a binary
// search tree of records by its child fields, stamping each record they
// pass. As in vm_compare_fresh_programs.h, each function named after its
// program takes the size as one Int and is entered through a main that calls
// it; the Lua twins in bench/lua/compare/ do the same operations in the same
// order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// tribsteps(n): n rounds of 200 steps of (a, b, c) -> (b, c, (a + b + c) mod
// 1000003) from (r, 1, 2), the sum taken into a fourth local and the three
// turned by copies. Returns the sum over rounds of a + c at the end.
inline void addTribSteps(ProgramBuilder& b) {
    // locals: 0 n, 1 r, 2 i, 3 a, 4 b, 5 c, 6 t, 7 steps, 8 total
    FunctionBuilder& f = b.function("tribsteps", 1, 9);
    f.pushInt(0).storeLocal(8).pushInt(200).storeLocal(7);
    countedLoop(f, "round", 1, 0, 0, [&] {
        f.loadLocal(1).storeLocal(3).pushInt(1).storeLocal(4).pushInt(2).storeLocal(5);
        countedLoop(f, "step", 2, 0, 7, [&] {
            f.loadLocal(3).loadLocal(4).addInt().loadLocal(5).addInt().pushInt(1000003).mod().storeLocal(6);
            f.loadLocal(4).storeLocal(3).loadLocal(5).storeLocal(4).loadLocal(6).storeLocal(5);
        });
        f.loadLocal(8).loadLocal(3).addInt().loadLocal(5).addInt().storeLocal(8);
    });
    f.loadLocal(8).ret();
}

// treedescend(n): a binary search tree of 2047 records (key, left, right,
// mark), keys 7919i mod 4093 inserted in order of i; then n rounds of 1000
// lookups of (31j + r) mod 4093, each descending from the root by the child
// fields while the key differs, writing the round into every record it
// passes. Returns the sum over lookups of the depth reached plus the last
// record's key and mark.
inline void addTreeDescend(ProgramBuilder& b) {
    // locals: 0 n, 1 root, 2 i, 3 k, 4 node, 5 p, 6 parent, 7 r, 8 j, 9 probe, 10 last, 11 depth,
    // 12 total, 13 count, 14 probes
    FunctionBuilder& f = b.function("treedescend", 1, 15);
    f.pushNil().storeLocal(1).pushInt(2047).storeLocal(13);
    countedLoop(f, "build", 2, 0, 13, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(4093).mod().storeLocal(3);
        f.newStruct("Node").loadLocal(3).setField("key").pushNil().setField("left").pushNil().setField("right");
        f.pushInt(0).setField("mark").storeLocal(4);
        f.loadLocal(1).jumpIfNil("empty").pop().loadLocal(1).storeLocal(5);
        f.label("place").loadLocal(5).storeLocal(6);
        f.loadLocal(3).loadLocal(6).getField("key").ltInt().jumpIfFalse("right");
        f.loadLocal(6).getField("left").storeLocal(5);
        f.loadLocal(5).jumpIfNil("putLeft").pop().jump("place");
        f.label("putLeft").loadLocal(6).loadLocal(4).setField("left").pop().jump("placed");
        f.label("right").loadLocal(6).getField("right").storeLocal(5);
        f.loadLocal(5).jumpIfNil("putRight").pop().jump("place");
        f.label("putRight").loadLocal(6).loadLocal(4).setField("right").pop().jump("placed");
        f.label("empty").loadLocal(4).storeLocal(1);
        f.label("placed");
    });
    f.pushInt(0).storeLocal(12).pushInt(1000).storeLocal(14);
    countedLoop(f, "round", 7, 0, 0, [&] {
        countedLoop(f, "probe", 8, 0, 14, [&] {
            f.loadLocal(8).pushInt(31).mulInt().loadLocal(7).addInt().pushInt(4093).mod().storeLocal(9);
            f.loadLocal(1).storeLocal(5).loadLocal(1).storeLocal(10).pushInt(0).storeLocal(11);
            f.label("descend").loadLocal(5).jumpIfNil("found").pop();
            f.loadLocal(5).storeLocal(10);
            f.loadLocal(5).loadLocal(7).setField("mark").pop();
            f.loadLocal(5).getField("key").storeLocal(3);
            f.loadLocal(9).loadLocal(3).ltInt().jumpIfFalse("notLess");
            f.loadLocal(5).getField("left").storeLocal(5).jump("deeper");
            f.label("notLess").loadLocal(9).loadLocal(3).gtInt().jumpIfFalse("found");
            f.loadLocal(5).getField("right").storeLocal(5);
            f.label("deeper").loadLocal(11).pushInt(1).addInt().storeLocal(11).jump("descend");
            f.label("found").loadLocal(12).loadLocal(11).addInt().loadLocal(10).getField("key").addInt();
            f.loadLocal(10).getField("mark").addInt().storeLocal(12);
        });
    });
    f.loadLocal(12).ret();
}

}  // namespace VantaHollow::Bench
