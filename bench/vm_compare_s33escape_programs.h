#pragma once
// Float loops that leave from a test at the top of their round and then
// update their state: a damped oscillator run until its energy falls below
// a threshold, and projectiles stepped until they come down. As in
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

}  // namespace VantaHollow::Bench
