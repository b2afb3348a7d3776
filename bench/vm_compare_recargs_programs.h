#pragma once
// Programs that hand records to functions: one record of an array at a time
// to a function that moves it, and the whole array to one that reads every
// record. Each function named after its program takes the size as one Int;
// vh_vm_compare enters it through a main that calls it. The Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// recordmoves(n): 1000 particles {x, y, vx, vy} (Floats, positions inside
// [0, 100]) in an array; each of n rounds hands every particle to
// move(p, 0.1), which steps it by its velocity and turns it back at the
// walls, then adds energy(ps, 1000), the sum of vx^2 + vy^2 over the
// particles, to a total. Returns the total plus every particle's x + y.
inline void addRecordMoves(ProgramBuilder& b) {
    // move(p, dt): each axis stepped where the step stays inside [0, 100],
    // else its velocity turned (0 - v). Answers 0. Locals 2 x, 3 y
    {
        FunctionBuilder& f = b.function("move", 2, 4);
        f.loadLocal(0).getField("x").loadLocal(0).getField("vx").loadLocal(1).mul().add().storeLocal(2);
        f.loadLocal(2).pushFloat(0.0).lt().jumpIfTrue("turnX");
        f.loadLocal(2).pushFloat(100.0).gt().jumpIfTrue("turnX");
        f.loadLocal(0).loadLocal(2).setField("x").pop().jump("stepY");
        f.label("turnX").loadLocal(0).pushFloat(0.0).loadLocal(0).getField("vx").sub().setField("vx").pop();
        f.label("stepY").loadLocal(0).getField("y").loadLocal(0).getField("vy").loadLocal(1).mul().add().storeLocal(3);
        f.loadLocal(3).pushFloat(0.0).lt().jumpIfTrue("turnY");
        f.loadLocal(3).pushFloat(100.0).gt().jumpIfTrue("turnY");
        f.loadLocal(0).loadLocal(3).setField("y").pop().jump("done");
        f.label("turnY").loadLocal(0).pushFloat(0.0).loadLocal(0).getField("vy").sub().setField("vy").pop();
        f.label("done").pushInt(0).ret();
    }
    // energy(ps, count): locals 2 e, 3 i, 4 p
    {
        FunctionBuilder& f = b.function("energy", 2, 5);
        f.pushFloat(0.0).storeLocal(2);
        countedLoop(f, "each", 3, 0, 1, [&] {
            f.loadLocal(0).loadLocal(3).arrLoad().storeLocal(4);
            f.loadLocal(2).loadLocal(4).getField("vx").loadLocal(4).getField("vx").mul().add();
            f.loadLocal(4).getField("vy").loadLocal(4).getField("vy").mul().add().storeLocal(2);
        });
        f.loadLocal(2).ret();
    }
    // recordmoves(n): locals 0 n, 1 ps, 2 i, 3 round, 4 count, 5 total, 6 p
    FunctionBuilder& f = b.function("recordmoves", 1, 7);
    f.pushInt(1000).storeLocal(4).pushFloat(0.0).storeLocal(5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "make", 2, 0, 4, [&] {
        f.loadLocal(1).newStruct("Particle");
        f.loadLocal(2).pushInt(100).mod().toFloat().setField("x");
        f.loadLocal(2).pushInt(7).mulInt().pushInt(100).mod().toFloat().setField("y");
        f.loadLocal(2).pushInt(13).mod().pushInt(6).subInt().toFloat().pushFloat(0.5).mul().setField("vx");
        f.loadLocal(2).pushInt(11).mod().pushInt(5).subInt().toFloat().pushFloat(0.25).mul().setField("vy");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "round", 3, 0, 0, [&] {
        countedLoop(f, "each", 2, 0, 4,
                    [&] { f.loadLocal(1).loadLocal(2).arrLoad().pushFloat(0.1).call("move").pop(); });
        f.loadLocal(5).loadLocal(1).loadLocal(4).call("energy").add().storeLocal(5);
    });
    countedLoop(f, "sum", 2, 0, 4, [&] {
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(6);
        f.loadLocal(5).loadLocal(6).getField("x").add().loadLocal(6).getField("y").add().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
