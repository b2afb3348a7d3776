#pragma once
// Loops whose steps call small library functions through the host call: a
// depth-first walk kept on an array of its own (popped, counted, pushed),
// and a bounded walk clamped with math.min and math.max and measured with
// math.abs. As in vm_compare_fresh_programs.h, the function named after the
// program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include <string>
#include <utility>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// dfsvisits(n): n walks over the 1024 nodes whose edges run from v to
// (2v + 1) mod 1024 and (3v + 2) mod 1024, walk r from node r mod 1024. A
// node is marked with the walk's stamp r + 1 when first popped; its unmarked
// neighbours are pushed. Each visit adds the node and the count left on the
// stack to the total, which is returned.
inline void addDfsVisits(ProgramBuilder& b) {
    // locals: 0 n, 1 mark, 2 stack, 3 r, 4 stamp, 5 v, 6 total, 7 next, 8 i
    FunctionBuilder& f = b.function("dfsvisits", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.pushInt(1024).storeLocal(7);
    countedLoop(f, "fill", 8, 0, 7, [&] {
        f.loadLocal(1).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "walks", 3, 0, 0, [&] {
        f.loadLocal(3).pushInt(1).addInt().storeLocal(4);
        f.loadLocal(2).loadLocal(3).pushInt(1024).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.label("walk").loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("walkEnd");
        f.loadLocal(2);
        callLibrary(f, "core", "arrayPop", 1).storeLocal(5);
        f.loadLocal(1).loadLocal(5).arrLoad().loadLocal(4).eqInt().jumpIfTrue("walk");
        f.loadLocal(1).loadLocal(5).loadLocal(4).arrStore().pop();
        f.loadLocal(6).loadLocal(5).addInt().loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).addInt().storeLocal(6);
        for (const auto& [scale, offset] : {std::pair{2, 1}, std::pair{3, 2}}) {
            const std::string skip = "seen" + std::to_string(scale);
            f.loadLocal(5).pushInt(scale).mulInt().pushInt(offset).addInt().pushInt(1024).mod().storeLocal(7);
            f.loadLocal(1).loadLocal(7).arrLoad().loadLocal(4).eqInt().jumpIfTrue(skip);
            f.loadLocal(2).loadLocal(7);
            callLibrary(f, "core", "arrayPush", 2).pop();
            f.label(skip);
        }
        f.jump("walk").label("walkEnd");
    });
    f.loadLocal(6).ret();
}

// clampwalk(n): n steps of a walk kept within [-3000, 3000]: a
// multiplicative congruential draw s (16807 s mod 2^31 - 1, whose products
// stay exact in a double for LuaJIT) gives the step 7 (s mod 201 - 100),
// the position is clamped with math.max and math.min, and its distance from
// 1000 (math.abs) is added to the total, which is returned.
inline void addClampWalk(ProgramBuilder& b) {
    // locals: 0 n, 1 s, 2 x, 3 total, 4 i
    FunctionBuilder& f = b.function("clampwalk", 1, 5);
    f.pushInt(1).storeLocal(1).pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
    countedLoop(f, "step", 4, 0, 0, [&] {
        f.loadLocal(1).pushInt(16807).mulInt().pushInt(2147483647).mod().storeLocal(1);
        f.pushInt(-3000).pushInt(3000).loadLocal(2).loadLocal(1).pushInt(201).mod().pushInt(100).subInt();
        f.pushInt(7).mulInt().addInt();
        callLibrary(f, "math", "min", 2);
        callLibrary(f, "math", "max", 2).storeLocal(2);
        f.loadLocal(3).loadLocal(2).pushInt(1000).subInt();
        callLibrary(f, "math", "abs", 1).addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
}

}  // namespace VantaHollow::Bench
