#pragma once
// Float loops that leave from a test at the top of their round and then
// update their state: a damped oscillator run until its energy falls below
// a threshold, projectiles stepped until they come down, logistic and
// quadratic orbits run until they leave their interval, balances grown
// until a target and points spiralled in until they are near the centre. As in
// vm_compare_fresh_programs.h, each function named after its program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>
#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// dampstop(n): n oscillators x'' = -k x - c x' from x = 1 + i / n at rest,
// stepped by semi-implicit Euler (dt 0.01) until x^2 + v^2 drops below
// 1e-6, at most 100000 steps each; the steps of all.
inline void addDampStop(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 x, 3 v, 4 s, 5 total, 6 limit, 7 size
    FunctionBuilder& f = b.function("dampstop", 1, 8);
    f.loadLocal(0).toFloat().storeLocal(7).pushInt(0).storeLocal(5).pushInt(100000).storeLocal(6);
    countedLoop(f, "body", 1, 0, 0, [&] {
        f.loadLocal(1).toFloat().loadLocal(7).div().pushFloat(1.0).add().storeLocal(2);
        f.pushFloat(0.0).storeLocal(3);
        countedLoop(f, "step", 4, 0, 6, [&] {
            f.loadLocal(2).loadLocal(2).mul().loadLocal(3).loadLocal(3).mul().add().pushFloat(1e-6).lt();
            f.jumpIfTrue("rest");
            // v = v - (4 x + 0.3 v) * 0.01; x = x + v * 0.01
            f.loadLocal(3).pushFloat(4.0).loadLocal(2).mul().pushFloat(0.3).loadLocal(3).mul().add();
            f.pushFloat(0.01).mul().sub().storeLocal(3);
            f.loadLocal(2).loadLocal(3).pushFloat(0.01).mul().add().storeLocal(2);
        });
        f.label("rest").loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// fallsteps(n): n projectiles from height 0 at speeds (1, 5 + i / n) under
// gravity 9.81 with drag 0.02 (dt 0.001), stepped until they are below the
// ground; the steps of all.
inline void addFallSteps(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 x, 3 y, 4 vx, 5 vy, 6 s, 7 total, 8 limit, 9 size
    FunctionBuilder& f = b.function("fallsteps", 1, 10);
    f.loadLocal(0).toFloat().storeLocal(9).pushInt(0).storeLocal(7).pushInt(1000000).storeLocal(8);
    countedLoop(f, "shot", 1, 0, 0, [&] {
        f.pushFloat(0.0).storeLocal(2).pushFloat(0.0).storeLocal(3).pushFloat(1.0).storeLocal(4);
        f.loadLocal(1).toFloat().loadLocal(9).div().pushFloat(5.0).add().storeLocal(5);
        countedLoop(f, "step", 6, 0, 8, [&] {
            f.loadLocal(3).pushFloat(-1e-9).lt().jumpIfTrue("landed");
            // vx = vx - 0.02 vx dt; vy = vy - (9.81 + 0.02 vy) dt; x += vx dt; y += vy dt
            f.loadLocal(4).pushFloat(0.02).loadLocal(4).mul().pushFloat(0.001).mul().sub().storeLocal(4);
            f.loadLocal(5).pushFloat(9.81).pushFloat(0.02).loadLocal(5).mul().add().pushFloat(0.001).mul().sub();
            f.storeLocal(5);
            f.loadLocal(2).loadLocal(4).pushFloat(0.001).mul().add().storeLocal(2);
            f.loadLocal(3).loadLocal(5).pushFloat(0.001).mul().add().storeLocal(3);
        });
        f.label("landed").loadLocal(7).loadLocal(6).addInt().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// logisticleave(n): n rates r_j = 4 + (j mod 97 + 1) 1e-8 kept in an array,
// each read back and iterated x = r x (1 - x) from x = 0.3 + (j mod 11) / 100
// until x leaves [0, 1] (just above 4 the map lets an orbit out through a
// narrow gap about its top), at most 1000000 steps each; the steps of all.
inline void addLogisticLeave(ProgramBuilder& b) {
    // locals: 0 n, 1 j, 2 r, 3 x, 4 s, 5 total, 6 limit, 7 rates
    FunctionBuilder& f = b.function("logisticleave", 1, 8);
    callLibrary(f, "core", "newArray", 0).storeLocal(7);
    countedLoop(f, "fill", 1, 0, 0, [&] {
        f.loadLocal(7).loadLocal(1).pushInt(97).mod().pushInt(1).addInt().toFloat().pushFloat(1e-8).mul();
        f.pushFloat(4.0).add();
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5).pushInt(1000000).storeLocal(6);
    countedLoop(f, "rate", 1, 0, 0, [&] {
        f.loadLocal(7).loadLocal(1).arrLoad().storeLocal(2);
        f.loadLocal(1).pushInt(11).mod().toFloat().pushFloat(0.01).mul().pushFloat(0.3).add().storeLocal(3);
        countedLoop(f, "step", 4, 0, 6, [&] {
            f.loadLocal(3).pushFloat(0.0).lt().jumpIfTrue("left");
            f.loadLocal(3).pushFloat(1.0).gt().jumpIfTrue("left");
            f.loadLocal(2).loadLocal(3).mul().pushFloat(1.0).loadLocal(3).sub().mul().storeLocal(3);
        });
        f.label("left").loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// quadleave(n): n real orbits x = x^2 + c with c = -2 - (j mod 97 + 1) 4e-8
// from x = (j mod 11) / 10 - 0.5 until x passes 2 (just below -2 the map
// lets an orbit out through a narrow gap about its bottom), at most 1000000
// steps each; the steps of all.
inline void addQuadLeave(ProgramBuilder& b) {
    // locals: 0 n, 1 j, 2 c, 3 x, 4 s, 5 total, 6 limit
    FunctionBuilder& f = b.function("quadleave", 1, 7);
    f.pushInt(0).storeLocal(5).pushInt(1000000).storeLocal(6);
    countedLoop(f, "orbit", 1, 0, 0, [&] {
        f.pushFloat(-2.0).loadLocal(1).pushInt(97).mod().pushInt(1).addInt().toFloat().pushFloat(4e-8).mul().sub();
        f.storeLocal(2);
        f.loadLocal(1).pushInt(11).mod().toFloat().pushFloat(0.1).mul().pushFloat(0.5).sub().storeLocal(3);
        countedLoop(f, "step", 4, 0, 6, [&] {
            f.loadLocal(3).pushFloat(2.0).gt().jumpIfTrue("out");
            f.loadLocal(3).loadLocal(3).mul().loadLocal(2).add().storeLocal(3);
        });
        f.label("out").loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// savingsplan(n): n balances from 0 growing by b = b rate + d with the
// deposit d raised each step, d = d raise, where rate = 1 + (i mod 50 + 1)
// 1e-6, raise = 1 + (i mod 7 + 1) 1e-6 and d starts at 1 + i / n, stepped
// until the balance reaches 10000, at most 1000000 steps each; the steps of
// all.
inline void addSavingsPlan(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 rate, 3 raise, 4 b, 5 d, 6 s, 7 total, 8 limit, 9 size
    FunctionBuilder& f = b.function("savingsplan", 1, 10);
    f.loadLocal(0).toFloat().storeLocal(9).pushInt(0).storeLocal(7).pushInt(1000000).storeLocal(8);
    countedLoop(f, "plan", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(50).mod().pushInt(1).addInt().toFloat().pushFloat(1e-6).mul().pushFloat(1.0).add();
        f.storeLocal(2);
        f.loadLocal(1).pushInt(7).mod().pushInt(1).addInt().toFloat().pushFloat(1e-6).mul().pushFloat(1.0).add();
        f.storeLocal(3);
        f.pushFloat(0.0).storeLocal(4).loadLocal(1).toFloat().loadLocal(9).div().pushFloat(1.0).add().storeLocal(5);
        countedLoop(f, "step", 6, 0, 8, [&] {
            f.loadLocal(4).pushFloat(10000.0).ge().jumpIfTrue("reached");
            f.loadLocal(4).loadLocal(2).mul().loadLocal(5).add().storeLocal(4);
            f.loadLocal(5).loadLocal(3).mul().storeLocal(5);
        });
        f.label("reached").loadLocal(7).loadLocal(6).addInt().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// spiralin(n): n points from (1, 0) turned each step by the rotation with
// t = (i + 1) / n, c = (1 - t^2) / (1 + t^2), s = 2 t / (1 + t^2), and
// shrunk by k = 1 - (i mod 9 + 1) 4e-4, both at once: with p = c k and
// q = s k, (x, y) = (p x - q y, q x + p y), until x^2 + y^2 drops below
// 1e-6, at most 1000000 steps each; the steps of all.
inline void addSpiralIn(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 t, 3 p, 4 q, 5 k, 6 x, 7 y, 8 nx, 9 s, 10 total, 11 limit, 12 size
    FunctionBuilder& f = b.function("spiralin", 1, 13);
    f.loadLocal(0).toFloat().storeLocal(12).pushInt(0).storeLocal(10).pushInt(1000000).storeLocal(11);
    countedLoop(f, "point", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(1).addInt().toFloat().loadLocal(12).div().storeLocal(2);
        f.pushFloat(1.0).loadLocal(1).pushInt(9).mod().pushInt(1).addInt().toFloat().pushFloat(4e-4).mul().sub();
        f.storeLocal(5);
        f.pushFloat(1.0).loadLocal(2).loadLocal(2).mul().sub();
        f.pushFloat(1.0).loadLocal(2).loadLocal(2).mul().add().div().loadLocal(5).mul().storeLocal(3);
        f.pushFloat(2.0).loadLocal(2).mul().pushFloat(1.0).loadLocal(2).loadLocal(2).mul().add().div();
        f.loadLocal(5).mul().storeLocal(4);
        f.pushFloat(1.0).storeLocal(6).pushFloat(0.0).storeLocal(7);
        countedLoop(f, "step", 9, 0, 11, [&] {
            f.loadLocal(6).loadLocal(6).mul().loadLocal(7).loadLocal(7).mul().add().pushFloat(1e-6).lt();
            f.jumpIfTrue("inside");
            f.loadLocal(3).loadLocal(6).mul().loadLocal(4).loadLocal(7).mul().sub().storeLocal(8);
            f.loadLocal(4).loadLocal(6).mul().loadLocal(3).loadLocal(7).mul().add().storeLocal(7);
            f.loadLocal(8).storeLocal(6);
        });
        f.label("inside").loadLocal(10).loadLocal(9).addInt().storeLocal(10);
    });
    f.loadLocal(10).ret();
}

}  // namespace VantaHollow::Bench
