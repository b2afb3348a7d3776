#pragma once
// Programs whose hot loops read records out of an array of records into
// locals and then work on their Float fields: pairs of bodies pulling on
// each other, and rays tested against spheres. As in
// vm_compare_fresh2_programs.h, each function named after its program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_key_programs.h"

namespace VantaHollow::Bench {

// bodypairs(n): 40 bodies (records of position, velocity and mass, body i at
// (i mod 7, 3i mod 5 + i / 8) with mass 1 + (i mod 3) / 2). Each of n steps
// pulls every pair i < j together by mass / (d^2 + 0.01)^(3/2) / 1000, then
// moves every body by a hundredth of its velocity. Returns the sum over
// bodies of x * y + vx.
inline void addBodyPairs(ProgramBuilder& b) {
    // locals: 0 n, 1 bodies, 2 step, 3 i, 4 j, 5 a, 6 b, 7 dx, 8 dy, 9 d2, 10 inv, 11 sum, 12 count
    FunctionBuilder& f = b.function("bodypairs", 1, 13);
    f.pushInt(40).storeLocal(12);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "bodies", 3, 0, 12, [&] {
        f.loadLocal(1).newStruct("Body");
        f.loadLocal(3).pushInt(7).mod().toFloat().setField("x");
        f.loadLocal(3).pushInt(3).mulInt().pushInt(5).mod().toFloat().loadLocal(3).toFloat().pushFloat(8.0).div().add();
        f.setField("y");
        f.pushFloat(0.0).setField("vx").pushFloat(0.0).setField("vy");
        f.pushFloat(1.0).loadLocal(3).pushInt(3).mod().toFloat().pushFloat(0.5).mul().add().setField("m");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    // body.<v> = body.<v> <op> <d> * other.m * inv
    const auto pull = [&](std::uint32_t body, std::uint32_t other, const char* v, std::uint32_t d, bool add) {
        f.loadLocal(body).loadLocal(body).getField(v).loadLocal(d).loadLocal(other).getField("m").mul();
        f.loadLocal(10).mul();
        if (add) {
            f.add();
        } else {
            f.sub();
        }
        f.setField(v).pop();
    };
    countedLoop(f, "steps", 2, 0, 0, [&] {
        countedLoop(f, "firsts", 3, 0, 12, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(5);
            f.loadLocal(3).pushInt(1).addInt().storeLocal(4);
            f.label("seconds").loadLocal(4).loadLocal(12).ltInt().jumpIfFalse("secondsEnd");
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(6);
            f.loadLocal(6).getField("x").loadLocal(5).getField("x").sub().storeLocal(7);
            f.loadLocal(6).getField("y").loadLocal(5).getField("y").sub().storeLocal(8);
            f.loadLocal(7).loadLocal(7).mul().loadLocal(8).loadLocal(8).mul().add().pushFloat(0.01).add().storeLocal(9);
            f.pushFloat(1.0).loadLocal(9);
            f.loadLocal(9);
            callLibrary(f, "math", "sqrt", 1).mul().div().pushFloat(0.001).mul().storeLocal(10);
            pull(5, 6, "vx", 7, true);
            pull(5, 6, "vy", 8, true);
            pull(6, 5, "vx", 7, false);
            pull(6, 5, "vy", 8, false);
            f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("seconds").label("secondsEnd");
        });
        countedLoop(f, "moves", 3, 0, 12, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(5);
            f.loadLocal(5).loadLocal(5).getField("x").loadLocal(5).getField("vx").pushFloat(0.01).mul().add();
            f.setField("x").pop();
            f.loadLocal(5).loadLocal(5).getField("y").loadLocal(5).getField("vy").pushFloat(0.01).mul().add();
            f.setField("y").pop();
        });
    });
    f.pushFloat(0.0).storeLocal(11);
    countedLoop(f, "sum", 3, 0, 12, [&] {
        f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(5);
        f.loadLocal(11).loadLocal(5).getField("x").loadLocal(5).getField("y").mul().add();
        f.loadLocal(5).getField("vx").add().storeLocal(11);
    });
    f.loadLocal(11).ret();
}

// rayspheres(n): 50 spheres (records of centre and radius, sphere i at
// (i mod 10 - 4.5, i mod 7 - 3, 5 + i mod 5) with radius 0.3 + (i mod 4) / 5)
// and n by n rays from the origin, ray (r, c) along ((c - n/2) / n,
// (r - n/2) / n, 1). Each ray meets every sphere: where the ray's line cuts
// it, the hit counts and the nearer distance t (in lengths of the
// direction) is kept if it is the least so far. Returns the hits plus the
// sum over rays that hit of their least t.
inline void addRaySpheres(ProgramBuilder& b) {
    // locals: 0 n, 1 spheres, 2 row, 3 col, 4 k, 5 s, 6 dx, 7 dy, 8 a, 9 bh, 10 c, 11 disc, 12 best,
    // 13 total, 14 count, 15 t, 16 half
    FunctionBuilder& f = b.function("rayspheres", 1, 17);
    f.pushInt(50).storeLocal(14);
    f.loadLocal(0).toFloat().pushFloat(0.5).mul().storeLocal(16);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "spheres", 4, 0, 14, [&] {
        f.loadLocal(1).newStruct("Sphere");
        f.loadLocal(4).pushInt(10).mod().toFloat().pushFloat(4.5).sub().setField("cx");
        f.loadLocal(4).pushInt(7).mod().toFloat().pushFloat(3.0).sub().setField("cy");
        f.pushFloat(5.0).loadLocal(4).pushInt(5).mod().toFloat().add().setField("cz");
        f.pushFloat(0.3).loadLocal(4).pushInt(4).mod().toFloat().pushFloat(0.2).mul().add().setField("r");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushFloat(0.0).storeLocal(13);
    countedLoop(f, "rows", 2, 0, 0, [&] {
        f.loadLocal(2).toFloat().loadLocal(16).sub().loadLocal(0).toFloat().div().storeLocal(7);
        countedLoop(f, "cols", 3, 0, 0, [&] {
            f.loadLocal(3).toFloat().loadLocal(16).sub().loadLocal(0).toFloat().div().storeLocal(6);
            f.loadLocal(6).loadLocal(6).mul().loadLocal(7).loadLocal(7).mul().add().pushFloat(1.0).add().storeLocal(8);
            f.pushFloat(1.0e30).storeLocal(12);
            countedLoop(f, "tests", 4, 0, 14, [&] {
                f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
                // bh = d . centre; c = |centre|^2 - r^2; disc = bh^2 - a c
                f.loadLocal(6).loadLocal(5).getField("cx").mul().loadLocal(7).loadLocal(5).getField("cy").mul().add();
                f.loadLocal(5).getField("cz").add().storeLocal(9);
                f.loadLocal(5).getField("cx").loadLocal(5).getField("cx").mul();
                f.loadLocal(5).getField("cy").loadLocal(5).getField("cy").mul().add();
                f.loadLocal(5).getField("cz").loadLocal(5).getField("cz").mul().add();
                f.loadLocal(5).getField("r").loadLocal(5).getField("r").mul().sub().storeLocal(10);
                f.loadLocal(9).loadLocal(9).mul().loadLocal(8).loadLocal(10).mul().sub().storeLocal(11);
                f.loadLocal(11).pushFloat(0.0).gt().jumpIfFalse("miss");
                f.loadLocal(13).pushFloat(1.0).add().storeLocal(13);
                f.loadLocal(9).loadLocal(11);
                callLibrary(f, "math", "sqrt", 1).sub().loadLocal(8).div().storeLocal(15);
                f.loadLocal(15).loadLocal(12).lt().jumpIfFalse("miss");
                f.loadLocal(15).storeLocal(12);
                f.label("miss");
            });
            f.loadLocal(12).pushFloat(1.0e30).lt().jumpIfFalse("none");
            f.loadLocal(13).loadLocal(12).add().storeLocal(13);
            f.label("none");
        });
    });
    f.loadLocal(13).ret();
}

}  // namespace VantaHollow::Bench
