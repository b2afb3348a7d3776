#pragma once
// The programs of bench/compare-lua.sh that vm_bench_programs.h does not
// hold, written with the test assembler the way a compiler for the script
// language emits them. Each has a `main` taking its size as one Int; the Lua
// twins in bench/lua/ do the same operations in the same order, so the
// printed results agree digit for digit.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "script/vm/host_function_ids.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Bench {

using Testing::FunctionBuilder;
using Testing::ProgramBuilder;

// A library call by its dense ids, as the compiler emits it.
inline FunctionBuilder& callLibrary(FunctionBuilder& f, std::string_view module, std::string_view function,
                                    std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId(module, function);
    if (!id) throw std::invalid_argument("no host id for " + std::string(module) + "." + std::string(function));
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

// for (counter = from; counter < limit; ++counter) body, with limit in a local.
inline void countedLoop(FunctionBuilder& f, const std::string& name, std::uint32_t counter, std::int64_t from,
                        std::uint32_t limitLocal, const std::function<void()>& body) {
    f.pushInt(from)
        .storeLocal(counter)
        .label(name)
        .loadLocal(counter)
        .loadLocal(limitLocal)
        .ltInt()
        .jumpIfFalse(name + "End");
    body();
    f.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name).label(name + "End");
}

// main(steps): the standard n-body program (the Sun and the gas giants,
// momentum offset, dt 0.01, square roots from math.sqrt); returns the energy
// after the steps.
inline void addStandardNBody(ProgramBuilder& b) {
    constexpr double kPi = 3.141592653589793;
    constexpr double kSolarMass = 4 * kPi * kPi;
    constexpr double kDays = 365.24;
    const double init[5][7] = {
        {0, 0, 0, 0, 0, 0, kSolarMass},
        {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01, 1.66007664274403694e-03 * kDays,
         7.69901118419740425e-03 * kDays, -6.90460016972063023e-05 * kDays, 9.54791938424326609e-04 * kSolarMass},
        {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01, -2.76742510726862411e-03 * kDays,
         4.99852801234917238e-03 * kDays, 2.30417297573763929e-05 * kDays, 2.85885980666130812e-04 * kSolarMass},
        {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01, 2.96460137564761618e-03 * kDays,
         2.37847173959480950e-03 * kDays, -2.96589568540237556e-05 * kDays, 4.36624404335156298e-05 * kSolarMass},
        {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01, 2.68067772490389322e-03 * kDays,
         1.62824170038242295e-03 * kDays, -9.51592254519715870e-05 * kDays, 5.15138902046611451e-05 * kSolarMass},
    };
    const char* const fields[] = {"x", "y", "z", "vx", "vy", "vz", "mass"};
    const char* const pos[] = {"x", "y", "z"};
    const char* const vel[] = {"vx", "vy", "vz"};

    // advance(bodies, n): locals 0 bodies, 1 n (body count), 2 i, 3 j, 4 bi,
    // 5 bj, 6..8 dx dy dz, 9 dsq, 10 dist, 11 mag, 12 bm
    {
        FunctionBuilder& f = b.function("advance", 2, 13);
        countedLoop(f, "i", 2, 0, 1, [&] {
            f.loadLocal(0).loadLocal(2).arrLoad().storeLocal(4);
            f.loadLocal(2).pushInt(1).addInt().storeLocal(3).label("j").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse(
                "jEnd");
            f.loadLocal(0).loadLocal(3).arrLoad().storeLocal(5);
            for (int a = 0; a < 3; ++a)
                f.loadLocal(4).getField(pos[a]).loadLocal(5).getField(pos[a]).sub().storeLocal(6 + a);
            f.loadLocal(6)
                .loadLocal(6)
                .mul()
                .loadLocal(7)
                .loadLocal(7)
                .mul()
                .add()
                .loadLocal(8)
                .loadLocal(8)
                .mul()
                .add()
                .storeLocal(9);
            f.loadLocal(9);
            callLibrary(f, "math", "sqrt", 1).storeLocal(10);
            f.pushFloat(0.01).loadLocal(9).loadLocal(10).mul().div().storeLocal(11);
            f.loadLocal(5).getField("mass").loadLocal(11).mul().storeLocal(12);
            for (int a = 0; a < 3; ++a) {
                f.loadLocal(4)
                    .loadLocal(4)
                    .getField(vel[a])
                    .loadLocal(6 + a)
                    .loadLocal(12)
                    .mul()
                    .sub()
                    .setField(vel[a])
                    .pop();
            }
            f.loadLocal(4).getField("mass").loadLocal(11).mul().storeLocal(12);
            for (int a = 0; a < 3; ++a) {
                f.loadLocal(5)
                    .loadLocal(5)
                    .getField(vel[a])
                    .loadLocal(6 + a)
                    .loadLocal(12)
                    .mul()
                    .add()
                    .setField(vel[a])
                    .pop();
            }
            f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("j").label("jEnd");
        });
        countedLoop(f, "move", 2, 0, 1, [&] {
            f.loadLocal(0).loadLocal(2).arrLoad().storeLocal(4);
            for (int a = 0; a < 3; ++a) {
                f.loadLocal(4)
                    .loadLocal(4)
                    .getField(pos[a])
                    .pushFloat(0.01)
                    .loadLocal(4)
                    .getField(vel[a])
                    .mul()
                    .add()
                    .setField(pos[a])
                    .pop();
            }
        });
        f.pushNil().ret();
    }
    // energy(bodies, n): locals 0 bodies, 1 n, 2 e, 3 i, 4 j, 5 b, 6 b2, 7..9 d
    {
        FunctionBuilder& f = b.function("energy", 2, 10);
        f.pushFloat(0.0).storeLocal(2);
        countedLoop(f, "i", 3, 0, 1, [&] {
            f.loadLocal(0).loadLocal(3).arrLoad().storeLocal(5);
            f.loadLocal(2).pushFloat(0.5).loadLocal(5).getField("mass").mul();
            f.loadLocal(5).getField("vx").loadLocal(5).getField("vx").mul();
            f.loadLocal(5).getField("vy").loadLocal(5).getField("vy").mul().add();
            f.loadLocal(5).getField("vz").loadLocal(5).getField("vz").mul().add();
            f.mul().add().storeLocal(2);
            f.loadLocal(3).pushInt(1).addInt().storeLocal(4).label("j").loadLocal(4).loadLocal(1).ltInt().jumpIfFalse(
                "jEnd");
            f.loadLocal(0).loadLocal(4).arrLoad().storeLocal(6);
            for (int a = 0; a < 3; ++a)
                f.loadLocal(5).getField(pos[a]).loadLocal(6).getField(pos[a]).sub().storeLocal(7 + a);
            f.loadLocal(2).loadLocal(5).getField("mass").loadLocal(6).getField("mass").mul();
            f.loadLocal(7)
                .loadLocal(7)
                .mul()
                .loadLocal(8)
                .loadLocal(8)
                .mul()
                .add()
                .loadLocal(9)
                .loadLocal(9)
                .mul()
                .add();
            callLibrary(f, "math", "sqrt", 1).div().sub().storeLocal(2);
            f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("j").label("jEnd");
        });
        f.loadLocal(2).ret();
    }
    // main(steps): locals 0 steps, 1 bodies, 2 n, 3 s, 4 i, 5 b, 6..8 p
    {
        FunctionBuilder& f = b.function("main", 1, 9);
        callLibrary(f, "core", "newArray", 0).storeLocal(1);
        for (const auto& body : init) {
            f.loadLocal(1).newStruct("Body");
            for (int k = 0; k < 7; ++k) f.pushFloat(body[k]).setField(fields[k]);
            callLibrary(f, "core", "arrayPush", 2).pop();
        }
        f.pushInt(5).storeLocal(2);
        for (int a = 0; a < 3; ++a) f.pushFloat(0.0).storeLocal(6 + a);
        countedLoop(f, "p", 4, 0, 2, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
            for (int a = 0; a < 3; ++a) {
                f.loadLocal(6 + a).loadLocal(5).getField(vel[a]).loadLocal(5).getField("mass").mul().add().storeLocal(
                    6 + a);
            }
        });
        f.loadLocal(1).pushInt(0).arrLoad().storeLocal(5);
        for (int a = 0; a < 3; ++a) {
            f.loadLocal(5).pushFloat(0.0).loadLocal(6 + a).sub().pushFloat(kSolarMass).div().setField(vel[a]).pop();
        }
        countedLoop(f, "s", 3, 0, 0, [&] { f.loadLocal(1).loadLocal(2).call("advance").pop(); });
        f.loadLocal(1).loadLocal(2).call("energy").ret();
    }
}

// main(maxDepth): the binary-trees program. Returns the sum of every check
// it makes (stretch tree, the iterated trees of each depth, the long-lived
// tree).
inline void addBinaryTrees(ProgramBuilder& b) {
    // bottomUp(depth): leaves have nil children.
    b.function("bottomUp", 1, 1)
        .newStruct("Node")
        .loadLocal(0)
        .pushInt(0)
        .gtInt()
        .jumpIfFalse("leaf")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .storeLocal(0)
        .loadLocal(0)
        .call("bottomUp")
        .setField("left")
        .loadLocal(0)
        .call("bottomUp")
        .setField("right")
        .ret()
        .label("leaf")
        .pushNil()
        .setField("left")
        .pushNil()
        .setField("right")
        .ret();
    b.function("check", 1, 2)
        .loadLocal(0)
        .getField("left")
        .jumpIfNil("leaf")
        .storeLocal(1)
        .pushInt(1)
        .loadLocal(1)
        .call("check")
        .addInt()
        .loadLocal(0)
        .getField("right")
        .call("check")
        .addInt()
        .ret()
        .label("leaf")
        .pushInt(1)
        .ret();
    // locals: 0 maxDepth, 1 total, 2 longLived, 3 depth, 4 iterations, 5 i, 6 sum
    FunctionBuilder& f = b.function("main", 1, 7);
    f.loadLocal(0).pushInt(1).addInt().call("bottomUp").call("check").storeLocal(1);
    f.loadLocal(0).call("bottomUp").storeLocal(2);
    f.pushInt(4).storeLocal(3).label("depths").loadLocal(3).loadLocal(0).leInt().jumpIfFalse("depthsEnd");
    f.pushInt(1).loadLocal(0).loadLocal(3).subInt().pushInt(4).addInt().shl().storeLocal(4);
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "it", 5, 0, 4,
                [&] { f.loadLocal(6).loadLocal(3).call("bottomUp").call("check").addInt().storeLocal(6); });
    f.loadLocal(1).loadLocal(6).addInt().storeLocal(1);
    f.loadLocal(3).pushInt(2).addInt().storeLocal(3).jump("depths").label("depthsEnd");
    f.loadLocal(1).loadLocal(2).call("check").addInt().ret();
}

// main(n): n short strings "item<i>" joined by Add, summing their lengths.
inline void addStringAdd(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("main", 1, 4);  // 0 n, 1 i, 2 total, 3 s
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0, [&] {
        f.pushString("item").loadLocal(1).toString().add().storeLocal(3);
        f.loadLocal(2).loadLocal(3);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// name(n): the same strings through str.concat and str.fromInt.
inline void addStringConcatAs(ProgramBuilder& b, const std::string& name) {
    FunctionBuilder& f = b.function(name, 1, 4);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0, [&] {
        f.pushString("item").loadLocal(1);
        callLibrary(f, "str", "fromInt", 1);
        callLibrary(f, "str", "concat", 2).storeLocal(3);
        f.loadLocal(2).loadLocal(3);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// main(n): the loop above as main.
inline void addStringConcat(ProgramBuilder& b) { addStringConcatAs(b, "main"); }

// main(n): s = s + "x", n times; returns the length.
inline void addNaiveAppend(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("main", 1, 3);  // 0 n, 1 i, 2 s
    f.pushString("").storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0, [&] { f.loadLocal(2).pushString("x").add().storeLocal(2); });
    f.loadLocal(2);
    callLibrary(f, "str", "len", 1).ret();
}

// main(n): n inserts then n lookups in one dictionary; keys "k<i>" or i * 7.
// Returns the sum of the values found.
inline void addDictionary(ProgramBuilder& b, bool stringKeys) {
    FunctionBuilder& f = b.function("main", 1, 4);  // 0 n, 1 i, 2 d, 3 sum
    const auto key = [&] {
        if (stringKeys) {
            f.pushString("k").loadLocal(1).toString().add();
        } else {
            f.loadLocal(1).pushInt(7).mulInt();
        }
    };
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "put", 1, 0, 0, [&] {
        f.loadLocal(2);
        key();
        f.loadLocal(1);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "get", 1, 0, 0, [&] {
        f.loadLocal(3).loadLocal(2);
        key();
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
}

// The programs below are shapes that users write (element access, records in
// dictionaries, recursion, Float loops), written for this comparison and not
// tuned to; each Lua twin in bench/lua/compare/ has the same name.

// A fresh array of count copies of the value push pushes, into local array.
inline void filledArray(FunctionBuilder& f, const std::string& name, std::uint32_t array, std::uint32_t counter,
                        std::uint32_t count, const std::function<void()>& push) {
    callLibrary(f, "core", "newArray", 0).storeLocal(array);
    countedLoop(f, name, counter, 0, count, [&] {
        f.loadLocal(array);
        push();
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
}

// main(n): every permutation of 0 .. n-1 (Heap's order, iterative); for each,
// the flips of a copy (reverse the prefix up to the first element's value,
// until that value is 0). Returns total flips * 1000 + the most flips.
inline void addPrefixFlips(ProgramBuilder& b) {
    // countFlips(perm, work, n): locals 0 perm, 1 work, 2 n, 3 j, 4 flips, 5 first, 6 lo, 7 hi, 8 t
    {
        FunctionBuilder& f = b.function("countFlips", 3, 9);
        countedLoop(f, "copy", 3, 0, 2,
                    [&] { f.loadLocal(1).loadLocal(3).loadLocal(0).loadLocal(3).arrLoad().arrStore().pop(); });
        f.pushInt(0).storeLocal(4);
        f.loadLocal(1).pushInt(0).arrLoad().storeLocal(5);
        f.label("flip").loadLocal(5).pushInt(0).neqInt().jumpIfFalse("done");
        f.pushInt(0).storeLocal(6).loadLocal(5).storeLocal(7);
        f.label("reverse").loadLocal(6).loadLocal(7).ltInt().jumpIfFalse("reversed");
        f.loadLocal(1).loadLocal(6).arrLoad().storeLocal(8);
        f.loadLocal(1).loadLocal(6).loadLocal(1).loadLocal(7).arrLoad().arrStore().pop();
        f.loadLocal(1).loadLocal(7).loadLocal(8).arrStore().pop();
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.loadLocal(7).pushInt(1).subInt().storeLocal(7).jump("reverse");
        f.label("reversed").loadLocal(4).pushInt(1).addInt().storeLocal(4);
        f.loadLocal(1).pushInt(0).arrLoad().storeLocal(5).jump("flip");
        f.label("done").loadLocal(4).ret();
    }
    // main(n): locals 0 n, 1 perm, 2 work, 3 c, 4 i, 5 total, 6 most, 7 flips, 8 t, 9 k
    FunctionBuilder& f = b.function("main", 1, 10);
    filledArray(f, "perm", 1, 9, 0, [&] { f.loadLocal(9); });
    filledArray(f, "work", 2, 9, 0, [&] { f.pushInt(0); });
    filledArray(f, "c", 3, 9, 0, [&] { f.pushInt(0); });
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(6);
    int visits = 0;
    const auto visit = [&] {
        const std::string kept = "kept" + std::to_string(visits++);
        f.loadLocal(1).loadLocal(2).loadLocal(0).call("countFlips").storeLocal(7);
        f.loadLocal(5).loadLocal(7).addInt().storeLocal(5);
        f.loadLocal(7).loadLocal(6).gtInt().jumpIfFalse(kept).loadLocal(7).storeLocal(6).label(kept);
    };
    visit();
    f.pushInt(1).storeLocal(4);
    f.label("heap").loadLocal(4).loadLocal(0).ltInt().jumpIfFalse("end");
    f.loadLocal(3).loadLocal(4).arrLoad().loadLocal(4).ltInt().jumpIfFalse("reset");
    f.loadLocal(4).pushInt(2).mod().pushInt(0).eqInt().jumpIfFalse("odd");
    f.pushInt(0).storeLocal(9).jump("swap");
    f.label("odd").loadLocal(3).loadLocal(4).arrLoad().storeLocal(9);
    f.label("swap").loadLocal(1).loadLocal(9).arrLoad().storeLocal(8);
    f.loadLocal(1).loadLocal(9).loadLocal(1).loadLocal(4).arrLoad().arrStore().pop();
    f.loadLocal(1).loadLocal(4).loadLocal(8).arrStore().pop();
    visit();
    f.loadLocal(3).loadLocal(4).loadLocal(3).loadLocal(4).arrLoad().pushInt(1).addInt().arrStore().pop();
    f.pushInt(1).storeLocal(4).jump("heap");
    f.label("reset").loadLocal(3).loadLocal(4).pushInt(0).arrStore().pop();
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("heap");
    f.label("end").loadLocal(5).pushInt(1000).mulInt().loadLocal(6).addInt().ret();
}

// main(n): ten rounds of the sieve of Eratosthenes over flags[0 .. n], an
// array of Bool set again each round. Returns the primes counted in all.
inline void addBoolSieve(ProgramBuilder& b) {
    // locals: 0 n, 1 flags, 2 round, 3 i, 4 j, 5 total, 6 size, 7 rounds
    FunctionBuilder& f = b.function("main", 1, 8);
    f.loadLocal(0).pushInt(1).addInt().storeLocal(6).pushInt(10).storeLocal(7);
    filledArray(f, "fill", 1, 3, 6, [&] { f.pushBool(true); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "round", 2, 0, 7, [&] {
        countedLoop(f, "set", 3, 0, 6, [&] { f.loadLocal(1).loadLocal(3).pushBool(true).arrStore().pop(); });
        f.loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
        f.loadLocal(1).pushInt(1).pushBool(false).arrStore().pop();
        f.pushInt(2).storeLocal(3);
        f.label("outer").loadLocal(3).loadLocal(3).mulInt().loadLocal(0).leInt().jumpIfFalse("sieved");
        f.loadLocal(1).loadLocal(3).arrLoad().jumpIfFalse("next");
        f.loadLocal(3).loadLocal(3).mulInt().storeLocal(4);
        f.label("strike").loadLocal(4).loadLocal(0).leInt().jumpIfFalse("next");
        f.loadLocal(1).loadLocal(4).pushBool(false).arrStore().pop();
        f.loadLocal(4).loadLocal(3).addInt().storeLocal(4).jump("strike");
        f.label("next").loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("outer");
        f.label("sieved");
        countedLoop(f, "count", 3, 0, 6, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().jumpIfFalse("composite");
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("composite");
        });
    });
    f.loadLocal(5).ret();
}

// main(n): eight generations of the game of life on an n by n grid of Bools
// (two arrays filled with false, swapped each generation), the border dead;
// cell x, y of the inside starts alive where (7x + 13y) % 5 is 0. Returns
// the cells alive summed over the generations.
inline void addLifeGrid(ProgramBuilder& b) {
    // generation(cur, next, n): next from cur; returns the cells alive in it.
    // locals: 0 cur, 1 next, 2 n, 3 x, 4 y, 5 i, 6 c, 7 alive, 8 count, 9 inner (n - 1)
    {
        FunctionBuilder& f = b.function("generation", 3, 10);
        f.loadLocal(2).pushInt(1).subInt().storeLocal(9).pushInt(0).storeLocal(8);
        countedLoop(f, "y", 4, 1, 9, [&] {
            countedLoop(f, "x", 3, 1, 9, [&] {
                f.loadLocal(4).loadLocal(2).mulInt().loadLocal(3).addInt().storeLocal(5).pushInt(0).storeLocal(6);
                int around = 0;
                for (const std::int64_t dy : {-1, 0, 1}) {
                    for (const std::int64_t dx : {-1, 0, 1}) {
                        if (dx == 0 && dy == 0) continue;
                        const std::string dead = "dead" + std::to_string(around++);
                        f.loadLocal(0).loadLocal(5);
                        if (dy != 0) f.loadLocal(2).pushInt(dy).mulInt().addInt();
                        if (dx != 0) f.pushInt(dx).addInt();
                        f.arrLoad().jumpIfFalse(dead).loadLocal(6).pushInt(1).addInt().storeLocal(6).label(dead);
                    }
                }
                // alive = c == 3 or (c == 2 and cur[i])
                f.pushBool(true).storeLocal(7).loadLocal(6).pushInt(3).eqInt().jumpIfTrue("decided");
                f.pushBool(false).storeLocal(7).loadLocal(6).pushInt(2).eqInt().jumpIfFalse("decided");
                f.loadLocal(0).loadLocal(5).arrLoad().storeLocal(7);
                f.label("decided").loadLocal(1).loadLocal(5).loadLocal(7).arrStore().pop();
                f.loadLocal(7).jumpIfFalse("counted").loadLocal(8).pushInt(1).addInt().storeLocal(8);
                f.label("counted");
            });
        });
        f.loadLocal(8).ret();
    }
    // locals: 0 n, 1 cur, 2 next, 3 cells, 4 x, 5 y, 6 gen, 7 total, 8 gens, 9 inner (n - 1), 10 swap
    FunctionBuilder& f = b.function("main", 1, 11);
    f.loadLocal(0).loadLocal(0).mulInt().storeLocal(3).loadLocal(0).pushInt(1).subInt().storeLocal(9);
    f.pushInt(8).storeLocal(8).pushInt(0).storeLocal(7);
    for (const std::uint32_t grid : {1u, 2u}) {
        callLibrary(f, "core", "newArray", 0).storeLocal(grid);
        f.loadLocal(grid).loadLocal(3).pushBool(false);
        callLibrary(f, "core", "arrayFill", 3).pop();
    }
    countedLoop(f, "seedY", 5, 1, 9, [&] {
        countedLoop(f, "seedX", 4, 1, 9, [&] {
            f.loadLocal(4).pushInt(7).mulInt().loadLocal(5).pushInt(13).mulInt().addInt().pushInt(5).mod();
            f.pushInt(0).eqInt().jumpIfFalse("unseeded");
            f.loadLocal(1).loadLocal(5).loadLocal(0).mulInt().loadLocal(4).addInt().pushBool(true).arrStore().pop();
            f.label("unseeded");
        });
    });
    countedLoop(f, "gen", 6, 0, 8, [&] {
        f.loadLocal(7).loadLocal(1).loadLocal(2).loadLocal(0).call("generation").addInt().storeLocal(7);
        f.loadLocal(1).storeLocal(10).loadLocal(2).storeLocal(1).loadLocal(10).storeLocal(2);
    });
    f.loadLocal(7).ret();
}

// main(n): the placements of n queens on an n by n board, by recursive
// backtracking over arrays of Bool for the columns and both diagonals.
// main(w): five rounds of a walk over a w x w grid from its corner, each
// round with its own walls (cell x, y is a wall where (7x + 13y + round) %
// 11 is 0, the corner never), cells marked in an array of Bools and waiting
// in two arrays of Ints. Returns the cells reached in all.
inline void addReachCells(ProgramBuilder& b) {
    // locals: 0 w, 1 rounds, 2 round, 3 total, 4 seen, 5 qx, 6 qy, 7 head,
    // 8 tail, 9 x, 10 y, 11 nx, 12 ny, 13 cells
    FunctionBuilder& f = b.function("main", 1, 14);
    f.pushInt(5).storeLocal(1).pushInt(0).storeLocal(3);
    f.loadLocal(0).loadLocal(0).mulInt().storeLocal(13);
    countedLoop(f, "round", 2, 0, 1, [&] {
        callLibrary(f, "core", "newArray", 0).storeLocal(4);
        f.loadLocal(4).loadLocal(13).pushBool(false);
        callLibrary(f, "core", "arrayFill", 3).pop();
        callLibrary(f, "core", "newArray", 0).storeLocal(5);
        callLibrary(f, "core", "newArray", 0).storeLocal(6);
        f.loadLocal(5).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(6).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(4).pushInt(0).pushBool(true).arrStore().pop();
        f.pushInt(0).storeLocal(7).pushInt(1).storeLocal(8);
        f.label("walk").loadLocal(7).loadLocal(8).ltInt().jumpIfFalse("walked");
        f.loadLocal(5).loadLocal(7).arrLoad().storeLocal(9);
        f.loadLocal(6).loadLocal(7).arrLoad().storeLocal(10);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7);
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int s = 0; s < 4; ++s) {
            const std::string next = "next" + std::to_string(s);
            f.loadLocal(9).pushInt(steps[s][0]).addInt().storeLocal(11);
            f.loadLocal(10).pushInt(steps[s][1]).addInt().storeLocal(12);
            f.loadLocal(11).pushInt(0).ltInt().jumpIfTrue(next);
            f.loadLocal(11).loadLocal(0).geInt().jumpIfTrue(next);
            f.loadLocal(12).pushInt(0).ltInt().jumpIfTrue(next);
            f.loadLocal(12).loadLocal(0).geInt().jumpIfTrue(next);
            const auto cell = [&] { f.loadLocal(12).loadLocal(0).mulInt().loadLocal(11).addInt(); };
            f.loadLocal(4);
            cell();
            f.arrLoad().jumpIfTrue(next);
            f.loadLocal(11).pushInt(7).mulInt().loadLocal(12).pushInt(13).mulInt().addInt().loadLocal(2).addInt();
            f.pushInt(11).mod().pushInt(0).eqInt().jumpIfTrue(next);
            f.loadLocal(4);
            cell();
            f.pushBool(true).arrStore().pop();
            f.loadLocal(5).loadLocal(11);
            callLibrary(f, "core", "arrayPush", 2).pop();
            f.loadLocal(6).loadLocal(12);
            callLibrary(f, "core", "arrayPush", 2).pop();
            f.loadLocal(8).pushInt(1).addInt().storeLocal(8);
            f.label(next);
        }
        f.jump("walk").label("walked");
        f.loadLocal(3).loadLocal(8).addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
}

inline void addQueens(ProgramBuilder& b) {
    // solve(row, n, cols, up, down): locals 0 row, 1 n, 2 cols, 3 up, 4 down, 5 count, 6 c
    {
        FunctionBuilder& f = b.function("solve", 5, 7);
        f.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("search").pushInt(1).ret();
        f.label("search").pushInt(0).storeLocal(5);
        const auto down = [&] {
            f.loadLocal(4).loadLocal(0).loadLocal(6).subInt().loadLocal(1).addInt().pushInt(1).subInt();
        };
        const auto mark = [&](bool taken) {
            f.loadLocal(2).loadLocal(6).pushBool(taken).arrStore().pop();
            f.loadLocal(3).loadLocal(0).loadLocal(6).addInt().pushBool(taken).arrStore().pop();
            down();
            f.pushBool(taken).arrStore().pop();
        };
        countedLoop(f, "col", 6, 0, 1, [&] {
            f.loadLocal(2).loadLocal(6).arrLoad().jumpIfTrue("taken");
            f.loadLocal(3).loadLocal(0).loadLocal(6).addInt().arrLoad().jumpIfTrue("taken");
            down();
            f.arrLoad().jumpIfTrue("taken");
            mark(true);
            f.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(4);
            f.call("solve").addInt().storeLocal(5);
            mark(false);
            f.label("taken");
        });
        f.loadLocal(5).ret();
    }
    // main(n): locals 0 n, 1 cols, 2 up, 3 down, 4 i, 5 diagonals
    FunctionBuilder& f = b.function("main", 1, 6);
    f.loadLocal(0).pushInt(2).mulInt().pushInt(1).subInt().storeLocal(5);
    filledArray(f, "cols", 1, 4, 0, [&] { f.pushBool(false); });
    filledArray(f, "up", 2, 4, 5, [&] { f.pushBool(false); });
    filledArray(f, "down", 3, 4, 5, [&] { f.pushBool(false); });
    f.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("solve").ret();
}

// main(n): a register machine written in the script runs a program held in a
// dictionary of instruction records (op, a, b, c) keyed by position, its
// registers records in a dictionary keyed by number, dispatching on the
// Int op: acc = sum of i * i mod 7 for i below n. Returns acc.
inline void addTinyVm(ProgramBuilder& b) {
    enum Op : std::int64_t { LoadI, AddR, SubR, MulR, ModR, JumpLess, JumpTo, Halt };
    // locals: 0 n, 1 code, 2 regs, 3 pc, 4 ins, 5 op, 6 r
    FunctionBuilder& f = b.function("main", 1, 7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    std::int64_t at = 1;
    // b < 0: the machine's n.
    const auto instr = [&](std::int64_t op, std::int64_t x, std::int64_t y, std::int64_t z) {
        f.loadLocal(1).pushInt(at++).newStruct("Instr").pushInt(op).setField("op").pushInt(x).setField("a");
        if (y < 0) {
            f.loadLocal(0);
        } else {
            f.pushInt(y);
        }
        f.setField("b").pushInt(z).setField("c");
        callLibrary(f, "core", "dictSet", 3).pop();
    };
    instr(LoadI, 0, 0, 0);     // 1: r0 = 0 (i)
    instr(LoadI, 1, -1, 0);    // 2: r1 = n
    instr(LoadI, 2, 0, 0);     // 3: r2 = 0 (acc)
    instr(LoadI, 3, 1, 0);     // 4: r3 = 1
    instr(LoadI, 4, 7, 0);     // 5: r4 = 7
    instr(JumpLess, 0, 1, 8);  // 6: if r0 < r1 goto 8
    instr(Halt, 0, 0, 0);      // 7
    instr(MulR, 5, 0, 0);      // 8: r5 = r0 * r0
    instr(ModR, 5, 5, 4);      // 9: r5 = r5 mod r4
    instr(AddR, 2, 2, 5);      // 10: r2 = r2 + r5
    instr(AddR, 0, 0, 3);      // 11: r0 = r0 + r3
    instr(JumpTo, 6, 0, 0);    // 12: goto 6
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    f.pushInt(0).storeLocal(6).label("regs").loadLocal(6).pushInt(6).ltInt().jumpIfFalse("run");
    f.loadLocal(2).loadLocal(6).newStruct("Reg").pushInt(0).setField("v");
    callLibrary(f, "core", "dictSet", 3).pop();
    f.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump("regs");
    // regs[ins.<field>]
    const auto reg = [&](const char* field) {
        f.loadLocal(2).loadLocal(4).getField(field);
        callLibrary(f, "core", "dictGet", 2);
    };
    const auto next = [&] { f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("step"); };
    f.label("run").pushInt(1).storeLocal(3);
    f.label("step").loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictGet", 2).storeLocal(4);
    f.loadLocal(4).getField("op").storeLocal(5);
    f.loadLocal(5).pushInt(LoadI).eqInt().jumpIfFalse("notLoad");
    reg("a");
    f.loadLocal(4).getField("b").setField("v").pop();
    next();
    f.label("notLoad");
    const std::pair<Op, void (*)(FunctionBuilder&)> arithmetic[] = {
        {AddR, [](FunctionBuilder& g) { g.addInt(); }},
        {SubR, [](FunctionBuilder& g) { g.subInt(); }},
        {MulR, [](FunctionBuilder& g) { g.mulInt(); }},
        {ModR, [](FunctionBuilder& g) { g.mod(); }},
    };
    for (const auto& [op, emitOp] : arithmetic) {
        const std::string skip = "not" + std::to_string(op);
        f.loadLocal(5).pushInt(op).eqInt().jumpIfFalse(skip);
        reg("a");
        reg("b");
        f.getField("v");
        reg("c");
        f.getField("v");
        emitOp(f);
        f.setField("v").pop();
        next();
        f.label(skip);
    }
    f.loadLocal(5).pushInt(JumpLess).eqInt().jumpIfFalse("notLess");
    reg("a");
    f.getField("v");
    reg("b");
    f.getField("v").ltInt().jumpIfFalse("notTaken");
    f.loadLocal(4).getField("c").storeLocal(3).jump("step");
    f.label("notTaken");
    next();
    f.label("notLess").loadLocal(5).pushInt(JumpTo).eqInt().jumpIfFalse("halt");
    f.loadLocal(4).getField("a").storeLocal(3).jump("step");
    f.label("halt").loadLocal(2).pushInt(2);
    callLibrary(f, "core", "dictGet", 2).getField("v").ret();
}

// main(n): escape-time iteration (z = z * z + c, at most 50 steps, escaping
// past |z| = 2) over an n by n grid of c in [-1.5, 0.5) x [-1, 1). Returns
// the steps taken over all points.
inline void addEscapeTime(ProgramBuilder& b) {
    // locals: 0 n, 1 y, 2 x, 3 cr, 4 ci, 5 zr, 6 zi, 7 it, 8 count, 9 t, 10 size
    FunctionBuilder& f = b.function("main", 1, 11);
    f.loadLocal(0).toFloat().storeLocal(10).pushInt(0).storeLocal(8);
    countedLoop(f, "rows", 1, 0, 0, [&] {
        f.pushFloat(2.0).loadLocal(1).toFloat().mul().loadLocal(10).div().pushFloat(1.0).sub().storeLocal(4);
        countedLoop(f, "cols", 2, 0, 0, [&] {
            f.pushFloat(2.0).loadLocal(2).toFloat().mul().loadLocal(10).div().pushFloat(1.5).sub().storeLocal(3);
            f.pushFloat(0.0).storeLocal(5).pushFloat(0.0).storeLocal(6).pushInt(0).storeLocal(7);
            f.label("iterate").loadLocal(7).pushInt(50).ltInt().jumpIfFalse("escaped");
            f.loadLocal(5).loadLocal(5).mul().loadLocal(6).loadLocal(6).mul().add().pushFloat(4.0).le().jumpIfFalse(
                "escaped");
            f.loadLocal(5).loadLocal(5).mul().loadLocal(6).loadLocal(6).mul().sub().loadLocal(3).add().storeLocal(9);
            f.pushFloat(2.0).loadLocal(5).mul().loadLocal(6).mul().loadLocal(4).add().storeLocal(6);
            f.loadLocal(9).storeLocal(5);
            f.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("iterate");
            f.label("escaped").loadLocal(8).loadLocal(7).addInt().storeLocal(8);
        });
    });
    f.loadLocal(8).ret();
}

// main(n): n times the three-argument recursion tak(18, 12, 6), whose base
// case returns an argument. Returns the sum.
inline void addTak(ProgramBuilder& b) {
    b.function("tak", 3, 3)
        .loadLocal(1)
        .loadLocal(0)
        .ltInt()
        .jumpIfFalse("base")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(1)
        .loadLocal(2)
        .call("tak")
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .loadLocal(2)
        .loadLocal(0)
        .call("tak")
        .loadLocal(2)
        .pushInt(1)
        .subInt()
        .loadLocal(0)
        .loadLocal(1)
        .call("tak")
        .call("tak")
        .ret()
        .label("base")
        .loadLocal(2)
        .ret();
    FunctionBuilder& f = b.function("main", 1, 3);  // 0 n, 1 i, 2 sum
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "times", 1, 0, 0,
                [&] { f.loadLocal(2).pushInt(18).pushInt(12).pushInt(6).call("tak").addInt().storeLocal(2); });
    f.loadLocal(2).ret();
}

// main(n): Ackermann's function of 3 and n, whose base case computes n + 1.
inline void addAckermann(ProgramBuilder& b) {
    b.function("ack", 2, 2)
        .loadLocal(0)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("m")
        .loadLocal(1)
        .pushInt(1)
        .addInt()
        .ret()
        .label("m")
        .loadLocal(1)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("both")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .pushInt(1)
        .call("ack")
        .ret()
        .label("both")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .call("ack")
        .call("ack")
        .ret();
    b.function("main", 1, 1).pushInt(3).loadLocal(0).call("ack").ret();
}

// main(n): the binomial coefficient C(2n, n) by Pascal's rule, both
// branches recursing down to the edges of the triangle.
inline void addBinomial(ProgramBuilder& b) {
    b.function("choose", 2, 2)
        .loadLocal(1)
        .pushInt(0)
        .eqInt()
        .jumpIfTrue("edge")
        .loadLocal(1)
        .loadLocal(0)
        .eqInt()
        .jumpIfTrue("edge")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .call("choose")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(1)
        .call("choose")
        .addInt()
        .ret()
        .label("edge")
        .pushInt(1)
        .ret();
    b.function("main", 1, 1).pushInt(2).loadLocal(0).mulInt().loadLocal(0).call("choose").ret();
}

// main(n): the sum of 1..n, each range split at its middle until it holds
// one number.
inline void addRangeSum(ProgramBuilder& b) {
    b.function("rangesum", 2, 3)  // 0 lo, 1 hi, 2 mid
        .loadLocal(0)
        .loadLocal(1)
        .eqInt()
        .jumpIfFalse("split")
        .loadLocal(0)
        .ret()
        .label("split")
        .loadLocal(0)
        .loadLocal(1)
        .addInt()
        .pushInt(2)
        .div()
        .storeLocal(2)
        .loadLocal(0)
        .loadLocal(2)
        .call("rangesum")
        .loadLocal(2)
        .pushInt(1)
        .addInt()
        .loadLocal(1)
        .call("rangesum")
        .addInt()
        .ret();
    b.function("main", 1, 1).pushInt(1).loadLocal(0).call("rangesum").ret();
}

// main(n): how many of i % 2000, for i below n, are even, each asked of a
// pair of functions that call each other down to zero.
inline void addEvenOdd(ProgramBuilder& b) {
    for (const auto& [name, other, atZero] :
         {std::tuple{"isEven", "isOdd", true}, std::tuple{"isOdd", "isEven", false}}) {
        b.function(name, 1, 1)
            .loadLocal(0)
            .pushInt(0)
            .eqInt()
            .jumpIfFalse("down")
            .pushBool(atZero)
            .ret()
            .label("down")
            .loadLocal(0)
            .pushInt(1)
            .subInt()
            .call(other)
            .ret();
    }
    FunctionBuilder& f = b.function("main", 1, 3);  // 0 n, 1 i, 2 count
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "each", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(2000).mod().call("isEven").jumpIfFalse("odd");
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).label("odd");
    });
    f.loadLocal(2).ret();
}

// main(n): the two Hofstadter sequences that call each other, female and
// male: F(0) = 1, M(0) = 0, F(k) = k - M(F(k - 1)), M(k) = k - F(M(k - 1)),
// each worked out again at every call. Returns the sum of F(i) + M(i) for
// i % 45, i below n.
inline void addHofstadter(ProgramBuilder& b) {
    for (const auto& [name, other, atZero] : {std::tuple{"female", "male", 1}, std::tuple{"male", "female", 0}}) {
        b.function(name, 1, 1)
            .loadLocal(0)
            .pushInt(0)
            .eqInt()
            .jumpIfFalse("down")
            .pushInt(atZero)
            .ret()
            .label("down")
            .loadLocal(0)
            .loadLocal(0)
            .pushInt(1)
            .subInt()
            .call(name)
            .call(other)
            .subInt()
            .ret();
    }
    FunctionBuilder& f = b.function("main", 1, 4);  // 0 n, 1 i, 2 sum, 3 k
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "each", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(45).mod().storeLocal(3);
        f.loadLocal(2).loadLocal(3).call("female").addInt().loadLocal(3).call("male").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// main(n): a dictionary keyed by n texts of 27 to 33 bytes, then ten rounds
// of looking every key up again from an array of them. Returns the sum of
// the values found.
inline void addLongKeys(ProgramBuilder& b) {
    // locals: 0 n, 1 keys, 2 d, 3 i, 4 round, 5 sum, 6 rounds
    FunctionBuilder& f = b.function("main", 1, 7);
    filledArray(f, "keys", 1, 3, 0, [&] { f.pushString("player-inventory-slot-key-").loadLocal(3).toString().add(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "put", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(1).loadLocal(3).arrLoad().loadLocal(3);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5).pushInt(10).storeLocal(6);
    countedLoop(f, "round", 4, 0, 6, [&] {
        countedLoop(f, "get", 3, 0, 0, [&] {
            f.loadLocal(5).loadLocal(2).loadLocal(1).loadLocal(3).arrLoad();
            callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// main(n): 1000 particles, records in an array, stepped n times: gravity,
// motion, a bounce off the floor that loses a tenth of the speed. Returns
// the sum of the positions.
inline void addParticles(ProgramBuilder& b) {
    // locals: 0 n, 1 ps, 2 count, 3 step, 4 i, 5 p, 6 sum
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(1000).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "make", 4, 0, 2, [&] {
        f.loadLocal(1).newStruct("Particle");
        f.loadLocal(4).toFloat().pushFloat(0.5).mul().setField("x");
        f.loadLocal(4).pushInt(13).mod().toFloat().setField("y");
        f.loadLocal(4).pushInt(7).mod().toFloat().pushFloat(0.25).mul().setField("vx");
        f.loadLocal(4).pushInt(5).mod().toFloat().pushFloat(0.5).mul().setField("vy");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "steps", 3, 0, 0, [&] {
        countedLoop(f, "each", 4, 0, 2, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
            f.loadLocal(5).loadLocal(5).getField("vy").pushFloat(9.81).pushFloat(0.01).mul().sub().setField("vy").pop();
            f.loadLocal(5).loadLocal(5).getField("x").pushFloat(0.01).loadLocal(5).getField("vx").mul().add();
            f.setField("x").pop();
            f.loadLocal(5).loadLocal(5).getField("y").pushFloat(0.01).loadLocal(5).getField("vy").mul().add();
            f.setField("y").pop();
            f.loadLocal(5).getField("y").pushFloat(0.0).lt().jumpIfFalse("above");
            f.loadLocal(5).pushFloat(0.0).loadLocal(5).getField("y").sub().setField("y").pop();
            f.loadLocal(5).pushFloat(0.0).loadLocal(5).getField("vy").sub().pushFloat(0.9).mul().setField("vy").pop();
            f.label("above");
        });
    });
    f.pushFloat(0.0).storeLocal(6);
    countedLoop(f, "sum", 4, 0, 2, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(6).loadLocal(5).getField("x").add().loadLocal(5).getField("y").add().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// main(n): n rounds of 64 weighted sums of 64 inputs (a layer of weights
// times its inputs), one input negated after each round. Returns the sum of
// every output.
inline void addDotProducts(ProgramBuilder& b) {
    // locals: 0 n, 1 weights, 2 inputs, 3 outputs, 4 round, 5 row, 6 k, 7 s, 8 size, 9 total, 10 t
    FunctionBuilder& f = b.function("main", 1, 11);
    f.pushInt(64).storeLocal(8);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "weights", 5, 0, 8, [&] {
        countedLoop(f, "wk", 6, 0, 8, [&] {
            f.loadLocal(1).loadLocal(6).loadLocal(5).mulInt().pushInt(17).mod().toFloat().pushFloat(0.01).mul();
            f.pushFloat(0.05).sub();
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
    });
    filledArray(f, "in", 2, 6, 8, [&] { f.loadLocal(6).toFloat().pushFloat(0.1).mul(); });
    filledArray(f, "out", 3, 6, 8, [&] { f.pushFloat(0.0); });
    f.pushFloat(0.0).storeLocal(9);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "rows", 5, 0, 8, [&] {
            f.pushFloat(0.0).storeLocal(7).loadLocal(5).loadLocal(8).mulInt().storeLocal(10);
            countedLoop(f, "dot", 6, 0, 8, [&] {
                f.loadLocal(7).loadLocal(1).loadLocal(10).arrLoad().loadLocal(2).loadLocal(6).arrLoad().mul().add();
                f.storeLocal(7).loadLocal(10).pushInt(1).addInt().storeLocal(10);
            });
            f.loadLocal(3).loadLocal(5).loadLocal(7).arrStore().pop();
            f.loadLocal(9).loadLocal(7).add().storeLocal(9);
        });
        f.loadLocal(2).loadLocal(4).pushInt(64).mod().pushFloat(0.0).loadLocal(2).loadLocal(4).pushInt(64).mod();
        f.arrLoad().sub().arrStore().pop();
    });
    f.loadLocal(9).ret();
}

// main(n): n evaluations of a polynomial of degree 31 (coefficients in an
// array) by Horner's rule at points spread over [-1, 1). Returns their sum.
inline void addHorner(ProgramBuilder& b) {
    // locals: 0 n, 1 c, 2 i, 3 k, 4 x, 5 acc, 6 sum, 7 degree
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(32).storeLocal(7);
    filledArray(f, "c", 1, 3, 7, [&] { f.loadLocal(3).pushInt(5).mod().toFloat().pushFloat(0.125).mul(); });
    f.pushFloat(0.0).storeLocal(6);
    countedLoop(f, "points", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(200).mod().toFloat().pushFloat(0.01).mul().pushFloat(1.0).sub().storeLocal(4);
        f.pushFloat(0.0).storeLocal(5);
        countedLoop(f, "terms", 3, 0, 7,
                    [&] { f.loadLocal(5).loadLocal(4).mul().loadLocal(1).loadLocal(3).arrLoad().add().storeLocal(5); });
        f.loadLocal(6).loadLocal(5).add().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// main(n): a chain of 200 masses joined by springs, records in an array,
// stepped n times: each inner mass pulled by its neighbours, then every mass
// moved. Returns the sum of the positions times 1000.
inline void addSprings(ProgramBuilder& b) {
    // locals: 0 n, 1 ms, 2 count, 3 step, 4 i, 5 m, 6 left, 7 right, 8 force, 9 sum, 10 last
    FunctionBuilder& f = b.function("main", 1, 11);
    f.pushInt(200).storeLocal(2).loadLocal(2).pushInt(1).subInt().storeLocal(10);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "make", 4, 0, 2, [&] {
        f.loadLocal(1).newStruct("Mass").loadLocal(4).pushInt(9).mod().toFloat().pushFloat(0.01).mul().setField("x");
        f.pushFloat(0.0).setField("v");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "steps", 3, 0, 0, [&] {
        f.pushInt(1).storeLocal(4);
        f.label("pull").loadLocal(4).loadLocal(10).ltInt().jumpIfFalse("pulled");
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(1).loadLocal(4).pushInt(1).subInt().arrLoad().storeLocal(6);
        f.loadLocal(1).loadLocal(4).pushInt(1).addInt().arrLoad().storeLocal(7);
        f.loadLocal(6).getField("x").loadLocal(7).getField("x").add().loadLocal(5).getField("x").pushFloat(2.0).mul();
        f.sub().pushFloat(40.0).mul().storeLocal(8);
        f.loadLocal(5).loadLocal(5).getField("v").pushFloat(0.01).loadLocal(8).mul().add().setField("v").pop();
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("pull");
        f.label("pulled");
        countedLoop(f, "move", 4, 0, 2, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
            f.loadLocal(5).loadLocal(5).getField("x").pushFloat(0.01).loadLocal(5).getField("v").mul().add();
            f.setField("x").pop();
        });
    });
    f.pushFloat(0.0).storeLocal(9);
    countedLoop(f, "sum", 4, 0, 2, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(9).loadLocal(5).getField("x").add().storeLocal(9);
    });
    f.loadLocal(9).pushFloat(1000.0).mul().ret();
}

// main(n): a stock of 500 records (count, price) in a dictionary keyed by
// item name; n rounds of valuing it, looking each record up by the names in
// an array. Returns the value of all rounds.
inline void addInventory(ProgramBuilder& b) {
    // locals: 0 n, 1 names, 2 stock, 3 i, 4 round, 5 total, 6 name, 7 count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(500).storeLocal(7);
    filledArray(f, "names", 1, 3, 7, [&] { f.pushString("item-").loadLocal(3).toString().add(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "stock", 3, 0, 7, [&] {
        f.loadLocal(2).loadLocal(1).loadLocal(3).arrLoad().newStruct("Item");
        f.loadLocal(3).pushInt(17).mod().setField("count");
        f.loadLocal(3).pushInt(23).mod().toFloat().pushFloat(0.5).mul().setField("price");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushFloat(0.0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "items", 3, 0, 7, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(6);
            f.loadLocal(5).loadLocal(2).loadLocal(6);
            callLibrary(f, "core", "dictGet", 2).getField("price").loadLocal(2).loadLocal(6);
            callLibrary(f, "core", "dictGet", 2).getField("count").toFloat().mul().add().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// main(n): word counts: n words (fresh texts of 15 to 17 bytes, 200
// distinct) in an array, counted five times over into a dictionary keyed by
// word. Returns the sum of each word's count times its number plus one.
inline void addWordCount(ProgramBuilder& b) {
    // locals: 0 n, 1 words, 2 counts, 3 i, 4 round, 5 sum, 6 word, 7 rounds, 8 distinct
    FunctionBuilder& f = b.function("main", 1, 9);
    f.pushInt(200).storeLocal(8).pushInt(5).storeLocal(7);
    filledArray(f, "words", 1, 3, 0, [&] {
        f.pushString("a-longer-word-").loadLocal(3).pushInt(7919).mulInt().pushInt(200).mod().toString().add();
    });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "zero", 3, 0, 8, [&] {
        f.loadLocal(2).pushString("a-longer-word-").loadLocal(3).toString().add().pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "round", 4, 0, 7, [&] {
        countedLoop(f, "count", 3, 0, 0, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(6);
            f.loadLocal(2).loadLocal(6).loadLocal(2).loadLocal(6);
            callLibrary(f, "core", "dictGet", 2).pushInt(1).addInt();
            callLibrary(f, "core", "dictSet", 3).pop();
        });
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "sum", 3, 0, 8, [&] {
        f.loadLocal(5).loadLocal(2).pushString("a-longer-word-").loadLocal(3).toString().add();
        callLibrary(f, "core", "dictGet", 2).loadLocal(3).pushInt(1).addInt().mulInt().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// main(n): a ring of 1,000 records (next, weight) in a dictionary keyed by
// id, each next 37 ids on; n steps along it from id 0, each reading the
// record into a local and its fields from there. Returns the weights summed.
inline void addRecordWalk(ProgramBuilder& b) {
    // locals: 0 n, 1 nodes, 2 i, 3 id, 4 node, 5 total, 6 count
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(1000).storeLocal(6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "build", 2, 0, 6, [&] {
        f.loadLocal(1).loadLocal(2).newStruct("Node");
        f.loadLocal(2).pushInt(37).addInt().loadLocal(6).mod().setField("next");
        f.loadLocal(2).pushInt(13).mod().setField("weight");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(5);
    countedLoop(f, "walk", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).storeLocal(4);
        f.loadLocal(5).loadLocal(4).getField("weight").addInt().storeLocal(5);
        f.loadLocal(4).getField("next").storeLocal(3);
    });
    f.loadLocal(5).ret();
}

// main(n): 200 accounts (records holding a balance) in a dictionary keyed by
// name, and 1,000 transfers (records: from, to, amount) in an array; n
// rounds of applying every transfer, each reading the transfer, its names
// and both accounts into locals. Returns the sum of each account's balance
// times its number plus one.
inline void addLedger(ProgramBuilder& b) {
    // locals: 0 n, 1 names, 2 accounts, 3 transfers, 4 i, 5 round, 6 t, 7 name, 8 account, 9 count,
    // 10 transferCount, 11 sum
    FunctionBuilder& f = b.function("main", 1, 12);
    f.pushInt(200).storeLocal(9).pushInt(1000).storeLocal(10);
    filledArray(f, "names", 1, 4, 9, [&] { f.pushString("acct-").loadLocal(4).toString().add(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "open", 4, 0, 9, [&] {
        f.loadLocal(2).loadLocal(1).loadLocal(4).arrLoad().newStruct("Account").pushInt(1000).setField("balance");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    filledArray(f, "transfers", 3, 4, 10, [&] {
        f.newStruct("Transfer");
        f.loadLocal(1).loadLocal(4).pushInt(7).mulInt().loadLocal(9).mod().arrLoad().setField("from");
        f.loadLocal(1).loadLocal(4).pushInt(13).mulInt().pushInt(5).addInt().loadLocal(9).mod().arrLoad().setField(
            "to");
        f.loadLocal(4).pushInt(50).mod().setField("amount");
    });
    countedLoop(f, "rounds", 5, 0, 0, [&] {
        countedLoop(f, "apply", 4, 0, 10, [&] {
            f.loadLocal(3).loadLocal(4).arrLoad().storeLocal(6);
            f.loadLocal(6).getField("from").storeLocal(7);
            f.loadLocal(2).loadLocal(7);
            callLibrary(f, "core", "dictGet", 2).storeLocal(8);
            f.loadLocal(8).loadLocal(8).getField("balance").loadLocal(6).getField("amount").subInt();
            f.setField("balance").pop();
            f.loadLocal(6).getField("to").storeLocal(7);
            f.loadLocal(2).loadLocal(7);
            callLibrary(f, "core", "dictGet", 2).storeLocal(8);
            f.loadLocal(8).loadLocal(8).getField("balance").loadLocal(6).getField("amount").addInt();
            f.setField("balance").pop();
        });
    });
    f.pushInt(0).storeLocal(11);
    countedLoop(f, "sum", 4, 0, 9, [&] {
        f.loadLocal(11).loadLocal(2).loadLocal(1).loadLocal(4).arrLoad();
        callLibrary(f, "core", "dictGet", 2).getField("balance").loadLocal(4).pushInt(1).addInt().mulInt();
        f.addInt().storeLocal(11);
    });
    f.loadLocal(11).ret();
}

// main(n): n times the shortest distances from node 0 on a ring of 300
// nodes with chords (Bellman-Ford rounds until nothing changes), the nodes
// records in a dictionary keyed by number, the edges in three Int arrays.
// Returns the sum of the distances of all times.
inline void addShortestPaths(ProgramBuilder& b) {
    // locals: 0 n, 1 nodes, 2 from, 3 to, 4 weight, 5 edges, 6 e, 7 d, 8 changed, 9 time, 10 total, 11 count,
    // 12 i
    FunctionBuilder& f = b.function("main", 1, 13);
    f.pushInt(300).storeLocal(11);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    callLibrary(f, "core", "newArray", 0).storeLocal(4);
    countedLoop(f, "ring", 12, 0, 11, [&] {
        // i -> i + 1 (weight i % 7 + 1) and i -> i * 7 % 300 (weight 11)
        f.loadLocal(2).loadLocal(12);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).loadLocal(12).pushInt(1).addInt().loadLocal(11).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(4).loadLocal(12).pushInt(7).mod().pushInt(1).addInt();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).loadLocal(12);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).loadLocal(12).pushInt(7).mulInt().loadLocal(11).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(4).pushInt(11);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.loadLocal(11).pushInt(2).mulInt().storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "nodes", 12, 0, 11, [&] {
        f.loadLocal(1).loadLocal(12).newStruct("Node").pushInt(1000000).setField("dist");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(10);
    countedLoop(f, "times", 9, 0, 0, [&] {
        countedLoop(f, "reset", 12, 0, 11, [&] {
            f.loadLocal(1).loadLocal(12);
            callLibrary(f, "core", "dictGet", 2).pushInt(1000000).setField("dist").pop();
        });
        f.loadLocal(1).pushInt(0);
        callLibrary(f, "core", "dictGet", 2).pushInt(0).setField("dist").pop();
        f.pushBool(true).storeLocal(8);
        f.label("relax").loadLocal(8).jumpIfFalse("relaxed").pushBool(false).storeLocal(8);
        countedLoop(f, "edges", 6, 0, 5, [&] {
            f.loadLocal(1).loadLocal(2).loadLocal(6).arrLoad();
            callLibrary(f, "core", "dictGet", 2).getField("dist").loadLocal(4).loadLocal(6).arrLoad().addInt();
            f.storeLocal(7);
            f.loadLocal(7).loadLocal(1).loadLocal(3).loadLocal(6).arrLoad();
            callLibrary(f, "core", "dictGet", 2).getField("dist").ltInt().jumpIfFalse("kept");
            f.loadLocal(1).loadLocal(3).loadLocal(6).arrLoad();
            callLibrary(f, "core", "dictGet", 2).loadLocal(7).setField("dist").pop();
            f.pushBool(true).storeLocal(8).label("kept");
        });
        f.jump("relax").label("relaxed");
        countedLoop(f, "sum", 12, 0, 11, [&] {
            f.loadLocal(10).loadLocal(1).loadLocal(12);
            callLibrary(f, "core", "dictGet", 2).getField("dist").addInt().storeLocal(10);
        });
    });
    f.loadLocal(10).ret();
}

// main(n): payments between 1000 accounts, records (balance, moves) in a
// dictionary keyed by account number (0, 10, 20, ...); n transfers of
// i mod 50 + 1 between accounts picked by multiplying hashes, each made only
// where the paying account holds enough, both records held in locals and
// written through. Returns the balances weighted by position plus the moves.
inline void addPayments(ProgramBuilder& b) {
    // locals: 0 n, 1 accounts, 2 i, 3 from, 4 to, 5 amount, 6 a, 7 b, 8 k, 9 total, 10 count
    FunctionBuilder& f = b.function("main", 1, 11);
    f.pushInt(1000).storeLocal(10);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "open", 8, 0, 10, [&] {
        f.loadLocal(1).loadLocal(8).pushInt(10).mulInt();
        f.newStruct("Account").pushInt(1000).setField("balance").pushInt(0).setField("moves");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    const auto add = [&](std::uint32_t record, const char* field, const std::function<void()>& amount, bool minus) {
        f.loadLocal(record).loadLocal(record).getField(field);
        amount();
        if (minus) {
            f.subInt();
        } else {
            f.addInt();
        }
        f.setField(field).pop();
    };
    countedLoop(f, "transfers", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(1000).mod().pushInt(10).mulInt().storeLocal(3);
        f.loadLocal(2).pushInt(104729).mulInt().pushInt(1).addInt().pushInt(1000).mod().pushInt(10).mulInt();
        f.storeLocal(4);
        f.loadLocal(2).pushInt(50).mod().pushInt(1).addInt().storeLocal(5);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).storeLocal(6);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).storeLocal(7);
        f.loadLocal(6).getField("balance").loadLocal(5).geInt().jumpIfFalse("refused");
        add(
            6, "balance", [&] { f.loadLocal(5); }, true);
        add(
            7, "balance", [&] { f.loadLocal(5); }, false);
        add(
            6, "moves", [&] { f.pushInt(1); }, false);
        add(
            7, "moves", [&] { f.pushInt(1); }, false);
        f.label("refused");
    });
    f.pushInt(0).storeLocal(9);
    countedLoop(f, "sum", 8, 0, 10, [&] {
        f.loadLocal(1).loadLocal(8).pushInt(10).mulInt();
        callLibrary(f, "core", "dictGet", 2).storeLocal(6);
        f.loadLocal(9).loadLocal(6).getField("balance").loadLocal(8).pushInt(1).addInt().mulInt().addInt();
        f.loadLocal(6).getField("moves").addInt().storeLocal(9);
    });
    f.loadLocal(9).ret();
}

// main(n): 2000 sets as records (parent, size) in a dictionary keyed by id,
// joined by size; n joins of ids picked by multiplying hashes, each root
// found by walking parents, each record read into a local on the way.
// Returns the sum of the roots found.
inline void addUnionRoots(ProgramBuilder& b) {
    // locals: 0 n, 1 sets, 2 i, 3 a, 4 b, 5 id, 6 node, 7 ra, 8 rb, 9 na, 10 nb, 11 total, 12 count
    FunctionBuilder& f = b.function("main", 1, 13);
    f.pushInt(2000).storeLocal(12);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "make", 2, 0, 12, [&] {
        f.loadLocal(1).loadLocal(2).newStruct("Set").loadLocal(2).setField("parent").pushInt(1).setField("size");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    // The root of the id in local from, into locals root (id) and record.
    const auto findRoot = [&](const std::string& name, std::uint32_t from, std::uint32_t root, std::uint32_t record) {
        f.loadLocal(from).storeLocal(5);
        f.loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).storeLocal(6);
        f.label(name).loadLocal(6).getField("parent").loadLocal(5).neqInt().jumpIfFalse(name + "End");
        f.loadLocal(6).getField("parent").storeLocal(5);
        f.loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).storeLocal(6);
        f.jump(name).label(name + "End");
        f.loadLocal(5).storeLocal(root).loadLocal(6).storeLocal(record);
    };
    f.pushInt(0).storeLocal(11);
    countedLoop(f, "joins", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(12).mod().storeLocal(3);
        f.loadLocal(2).pushInt(104729).mulInt().pushInt(3).addInt().loadLocal(12).mod().storeLocal(4);
        findRoot("findA", 3, 7, 9);
        findRoot("findB", 4, 8, 10);
        f.loadLocal(11).loadLocal(7).addInt().loadLocal(8).addInt().storeLocal(11);
        f.loadLocal(7).loadLocal(8).eqInt().jumpIfTrue("joined");
        f.loadLocal(9).getField("size").loadLocal(10).getField("size").ltInt().jumpIfFalse("underA");
        f.loadLocal(9).loadLocal(8).setField("parent").pop();
        f.loadLocal(10).loadLocal(10).getField("size").loadLocal(9).getField("size").addInt().setField("size").pop();
        f.jump("joined").label("underA");
        f.loadLocal(10).loadLocal(7).setField("parent").pop();
        f.loadLocal(9).loadLocal(9).getField("size").loadLocal(10).getField("size").addInt().setField("size").pop();
        f.label("joined");
    });
    f.loadLocal(11).ret();
}

// main(n): 300 items as records (price, sold) in a dictionary keyed by name
// ("item-<k>"), and 5000 orders naming them in an array; n orders filled,
// each reading the name and the item into locals, adding price times
// quantity (i mod 5 + 1) and counting the item sold. Returns the total plus
// the sum over items of sold times k.
inline void addPriceBook(ProgramBuilder& b) {
    // locals: 0 n, 1 items, 2 orders, 3 i, 4 name, 5 item, 6 total, 7 itemCount, 8 orderCount, 9 k
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(300).storeLocal(7).pushInt(5000).storeLocal(8);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "stock", 9, 0, 7, [&] {
        f.loadLocal(1).pushString("item-").loadLocal(9).toString().add();
        f.newStruct("Item").loadLocal(9).pushInt(17).mulInt().pushInt(100).mod().pushInt(1).addInt().setField("price");
        f.pushInt(0).setField("sold");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    filledArray(f, "orders", 2, 9, 8,
                [&] { f.pushString("item-").loadLocal(9).pushInt(37).mulInt().loadLocal(7).mod().toString().add(); });
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(3).loadLocal(8).mod().storeLocal(9);
        f.loadLocal(2).loadLocal(9).arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(6).loadLocal(5).getField("price").loadLocal(3).pushInt(5).mod().pushInt(1).addInt().mulInt();
        f.addInt().storeLocal(6);
        f.loadLocal(5).loadLocal(5).getField("sold").pushInt(1).addInt().setField("sold").pop();
    });
    countedLoop(f, "sum", 9, 0, 7, [&] {
        f.loadLocal(1).pushString("item-").loadLocal(9).toString().add();
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(6).loadLocal(5).getField("sold").loadLocal(9).mulInt().addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// main(n): 1000 values (k * k mod 1013) read through a permutation of their
// positions (k * 317 mod 1000) held in another array, n rounds, the
// positions read into no local (`values[order[k]]`). Returns the values
// summed, each times its round's number mod 7 plus one.
inline void addPermutedSums(ProgramBuilder& b) {
    // locals: 0 n, 1 values, 2 order, 3 k, 4 round, 5 total, 6 count, 7 sum
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(1000).storeLocal(6);
    filledArray(f, "values", 1, 3, 6, [&] { f.loadLocal(3).loadLocal(3).mulInt().pushInt(1013).mod(); });
    filledArray(f, "order", 2, 3, 6, [&] { f.loadLocal(3).pushInt(317).mulInt().loadLocal(6).mod(); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        f.pushInt(0).storeLocal(7);
        countedLoop(f, "sum", 3, 0, 6, [&] {
            f.loadLocal(7).loadLocal(1).loadLocal(2).loadLocal(3).arrLoad().arrLoad().addInt().storeLocal(7);
        });
        f.loadLocal(5).loadLocal(7).loadLocal(4).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// main(n): 500 words ("w<k * 7>") numbered in a dictionary, and a text of
// 2000 of them (word k * 13 mod 500) in an array; n rounds of summing the
// numbers of the text's words, each looked up by the word the array holds
// (`ids[words[k]]`). Returns the sums added up.
inline void addWordNumbers(ProgramBuilder& b) {
    // locals: 0 n, 1 ids, 2 words, 3 k, 4 round, 5 total, 6 wordCount, 7 textLength
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(500).storeLocal(6).pushInt(2000).storeLocal(7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "number", 3, 0, 6, [&] {
        f.loadLocal(1).pushString("w").loadLocal(3).pushInt(7).mulInt().toString().add().loadLocal(3);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    filledArray(f, "text", 2, 3, 7, [&] {
        f.pushString("w").loadLocal(3).pushInt(13).mulInt().loadLocal(6).mod().pushInt(7).mulInt().toString().add();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "words", 3, 0, 7, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
            callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// main(n): running totals over 1000 Ints (k * 7 mod 101), n rounds, each
// element added to the total by the Int add (`acc = acc + a[k]`). Returns
// the rounds' last totals, each times its round's number mod 5 plus one.
inline void addRunningTotals(ProgramBuilder& b) {
    // locals: 0 n, 1 a, 2 k, 3 round, 4 acc, 5 total, 6 count
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(1000).storeLocal(6);
    filledArray(f, "fill", 1, 2, 6, [&] { f.loadLocal(2).pushInt(7).mulInt().pushInt(101).mod(); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 3, 0, 0, [&] {
        f.pushInt(0).storeLocal(4);
        countedLoop(f, "add", 2, 0, 6,
                    [&] { f.loadLocal(4).loadLocal(1).loadLocal(2).arrLoad().addInt().storeLocal(4); });
        f.loadLocal(5).loadLocal(4).loadLocal(3).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// main(n): a rolling hash of 2000 codes (k * 37 mod 256) held in an Int
// array, n rounds (h = (h * 31 + codes[k]) mod 1000003). Returns the
// rounds' hashes summed.
inline void addRollingHash(ProgramBuilder& b) {
    // locals: 0 n, 1 codes, 2 k, 3 round, 4 h, 5 total, 6 count
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(2000).storeLocal(6);
    filledArray(f, "fill", 1, 2, 6, [&] { f.loadLocal(2).pushInt(37).mulInt().pushInt(256).mod(); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 3, 0, 0, [&] {
        f.loadLocal(3).storeLocal(4);
        countedLoop(f, "hash", 2, 0, 6, [&] {
            f.loadLocal(4).pushInt(31).mulInt().loadLocal(1).loadLocal(2).arrLoad().addInt().pushInt(1000003).mod();
            f.storeLocal(4);
        });
        f.loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// main(n): the decimal digits of i * 7 + 123456789 for every i below n,
// taken by mod 10 and divide by 10 until nothing is left, summed.
inline void addDigitSums(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 v, 3 total
    FunctionBuilder& f = b.function("main", 1, 4);
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "numbers", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(7).mulInt().pushInt(123456789).addInt().storeLocal(2);
        f.label("digits").pushInt(0).loadLocal(2).ltInt().jumpIfFalse("digitsEnd");
        f.loadLocal(3).loadLocal(2).pushInt(10).mod().addInt().storeLocal(3);
        f.loadLocal(2).pushInt(10).div().storeLocal(2).jump("digits").label("digitsEnd");
    });
    f.loadLocal(3).ret();
}

// main(n): n steps of the generator x = (x * 48271 + 11) mod 1000003 from
// x = 1, each step's x summed.
inline void addLcgSteps(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 x, 3 total
    FunctionBuilder& f = b.function("main", 1, 4);
    f.pushInt(1).storeLocal(2).pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 1, 0, 0, [&] {
        f.loadLocal(2).pushInt(48271).mulInt().pushInt(11).addInt().pushInt(1000003).mod().storeLocal(2);
        f.loadLocal(3).loadLocal(2).addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
}

// main(n): n values x = i * 7919 mod 100003 counted into 4096 cells, records
// (count, sum) in a dictionary keyed by x mod 4096, a cell made when its
// first value comes (a nil test on the read) and updated through the read
// after. Returns the sum over cells of count * cell + sum.
inline void addCellCounts(ProgramBuilder& b) {
    // locals: 0 n, 1 cells, 2 i, 3 x, 4 c, 5 r, 6 total, 7 cellCount
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(4096).storeLocal(7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "values", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(100003).mod().storeLocal(3);
        f.loadLocal(3).pushInt(4096).mod().storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(5).jumpIfNil("fresh").pop();
        f.loadLocal(5).loadLocal(5).getField("count").pushInt(1).addInt().setField("count").pop();
        f.loadLocal(5).loadLocal(5).getField("sum").loadLocal(3).addInt().setField("sum").pop();
        f.jump("counted");
        f.label("fresh").loadLocal(1).loadLocal(4).newStruct("Cell").pushInt(1).setField("count");
        f.loadLocal(3).setField("sum");
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("counted");
    });
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "sum", 4, 0, 7, [&] {
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(5).jumpIfNil("empty").pop();
        f.loadLocal(6).loadLocal(5).getField("count").loadLocal(4).mulInt().addInt();
        f.loadLocal(5).getField("sum").addInt().storeLocal(6);
        f.label("empty");
    });
    f.loadLocal(6).ret();
}

// main(n): n values x = i * 31 mod 1000 tallied into 64 buckets, records
// (count, sum, mean) in an array, each bucket read into a local and its
// fields stepped through it (the Int count by a constant, the Int sum by x,
// the Float mean by x / 1000). Returns the Float sum over buckets of
// count * bucket + sum + mean.
inline void addHistogram(ProgramBuilder& b) {
    // locals: 0 n, 1 buckets, 2 i, 3 x, 4 k, 5 bucket, 6 share, 7 total, 8 count
    FunctionBuilder& f = b.function("main", 1, 9);
    f.pushInt(64).storeLocal(8);
    filledArray(f, "buckets", 1, 2, 8, [&] {
        f.newStruct("Bucket").pushInt(0).setField("count").pushInt(0).setField("sum").pushFloat(0.0).setField("mean");
    });
    countedLoop(f, "values", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(31).mulInt().pushInt(1000).mod().storeLocal(3);
        f.loadLocal(3).pushInt(64).mod().storeLocal(4);
        f.loadLocal(3).toFloat().pushFloat(0.001).mul().storeLocal(6);
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(5).loadLocal(5).getField("count").pushInt(1).addInt().setField("count").pop();
        f.loadLocal(5).loadLocal(5).getField("sum").loadLocal(3).addInt().setField("sum").pop();
        f.loadLocal(5).loadLocal(5).getField("mean").loadLocal(6).add().setField("mean").pop();
    });
    f.pushFloat(0.0).storeLocal(7);
    countedLoop(f, "sum", 4, 0, 8, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(5);
        f.loadLocal(5).getField("count").loadLocal(4).mulInt().loadLocal(5).getField("sum").addInt().toFloat();
        f.loadLocal(5).getField("mean").add().loadLocal(7).add().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// main(n): a list of 500 records (visits, next; the last next nil) walked
// n / 500 times from its head, each node counted through the local that
// holds it until the local is nil. Returns the sum of visits * position.
inline void addListVisits(ProgramBuilder& b) {
    // locals: 0 n, 1 head, 2 node, 3 i, 4 rounds, 5 round, 6 total, 7 count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(500).storeLocal(7);
    countedLoop(f, "build", 3, 0, 7,
                [&] { f.newStruct("Node").pushInt(0).setField("visits").loadLocal(1).setField("next").storeLocal(1); });
    f.loadLocal(0).loadLocal(7).div().storeLocal(4);
    countedLoop(f, "rounds", 5, 0, 4, [&] {
        f.loadLocal(1).storeLocal(2);
        f.label("walk").loadLocal(2).jumpIfNil("walked").pop();
        f.loadLocal(2).loadLocal(2).getField("visits").pushInt(1).addInt().setField("visits").pop();
        f.loadLocal(2).getField("next").storeLocal(2).jump("walk");
        f.label("walked");
    });
    f.pushInt(0).storeLocal(6).pushInt(0).storeLocal(3).loadLocal(1).storeLocal(2);
    f.label("sum").loadLocal(2).jumpIfNil("summed").pop();
    f.loadLocal(2).getField("visits").loadLocal(3).mulInt().loadLocal(6).addInt().storeLocal(6);
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
    f.loadLocal(2).getField("next").storeLocal(2).jump("sum");
    f.label("summed").loadLocal(6).ret();
}

// main(n): n expression trees of records (op, val, a, b): gen(12, seed)
// builds one recursively, its inner nodes adding (op 1), adding twice the
// right side (op 2) or multiplying modulo 10007 (op 3), its leaves (op 0)
// values 0 to 9; eval walks it recursively, four times a tree. Returns the
// sum of the evaluations.
inline void addExprTrees(ProgramBuilder& b) {
    b.function("gen", 2, 2)  // 0 d, 1 seed
        .newStruct("Expr")
        .loadLocal(0)
        .pushInt(0)
        .gtInt()
        .jumpIfFalse("leaf")
        .loadLocal(1)
        .pushInt(3)
        .mod()
        .pushInt(1)
        .addInt()
        .setField("op")
        .pushInt(0)
        .setField("val")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(1)
        .pushInt(7)
        .mulInt()
        .pushInt(1)
        .addInt()
        .pushInt(1009)
        .mod()
        .call("gen")
        .setField("a")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .loadLocal(1)
        .pushInt(13)
        .mulInt()
        .pushInt(5)
        .addInt()
        .pushInt(1009)
        .mod()
        .call("gen")
        .setField("b")
        .ret()
        .label("leaf")
        .pushInt(0)
        .setField("op")
        .loadLocal(1)
        .pushInt(10)
        .mod()
        .setField("val")
        .pushNil()
        .setField("a")
        .pushNil()
        .setField("b")
        .ret();
    FunctionBuilder& e = b.function("eval", 1, 3);  // 0 node, 1 op, 2 x
    e.loadLocal(0).getField("op").storeLocal(1);
    e.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("inner").loadLocal(0).getField("val").ret();
    e.label("inner").loadLocal(0).getField("a").call("eval").storeLocal(2);
    e.loadLocal(1).pushInt(1).eqInt().jumpIfFalse("notAdd");
    e.loadLocal(2).loadLocal(0).getField("b").call("eval").addInt().ret();
    e.label("notAdd").loadLocal(1).pushInt(2).eqInt().jumpIfFalse("mul");
    e.loadLocal(0).getField("b").call("eval").pushInt(2).mulInt().loadLocal(2).addInt().ret();
    e.label("mul").loadLocal(2).loadLocal(0).getField("b").call("eval").mulInt().pushInt(10007).mod().ret();
    // locals: 0 n, 1 round, 2 tree, 3 sum, 4 k, 5 four
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushInt(0).storeLocal(3).pushInt(4).storeLocal(5);
    countedLoop(f, "rounds", 1, 0, 0, [&] {
        f.pushInt(12).loadLocal(1).pushInt(1009).mod().call("gen").storeLocal(2);
        countedLoop(f, "evals", 4, 0, 5, [&] { f.loadLocal(3).loadLocal(2).call("eval").addInt().storeLocal(3); });
    });
    f.loadLocal(3).ret();
}

// main(n): 256 records (word, weight) in an array, their words texts of 5 to
// 7 bytes; n steps through them, each reading the record and then its word
// into locals and adding the word's length times the weight. Returns the sum.
inline void addWordLengths(ProgramBuilder& b) {
    // locals: 0 n, 1 records, 2 i, 3 k, 4 record, 5 word, 6 total, 7 count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(256).storeLocal(7);
    filledArray(f, "records", 1, 2, 7, [&] {
        f.newStruct("Entry").pushString("w").loadLocal(2).pushInt(37).mulInt().toString().add().setField("word");
        f.loadLocal(2).pushInt(5).mod().setField("weight");
    });
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(255).bitAnd().storeLocal(3);
        f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(4);
        f.loadLocal(4).getField("word").storeLocal(5);
        f.loadLocal(6).loadLocal(5);
        callLibrary(f, "str", "len", 1).loadLocal(4).getField("weight").mulInt().addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// main(n): labels of 64 codes (texts "code-<k>") in a dictionary keyed by
// code; n lookups of code i * 13 mod 64, the label read into a local and
// its length summed. Returns the sum.
inline void addLabelLengths(ProgramBuilder& b) {
    // locals: 0 n, 1 labels, 2 i, 3 label, 4 total, 5 count
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushInt(64).storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 5, [&] {
        f.loadLocal(1).loadLocal(2).pushString("code-").loadLocal(2).toString().add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "reads", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(13).mulInt().pushInt(64).mod();
        callLibrary(f, "core", "dictGet", 2).storeLocal(3);
        f.loadLocal(4).loadLocal(3);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// main(n): 100 texts of 2 to 102 bytes in an array; n steps read one into a
// local, measure it, keep the widest and sum the widths. Returns sum * 100 +
// widest.
inline void addTextWidths(ProgramBuilder& b) {
    // locals: 0 n, 1 texts, 2 i, 3 text, 4 width, 5 widest, 6 total, 7 count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(100).storeLocal(7);
    filledArray(f, "texts", 1, 2, 7, [&] {
        f.pushString("t").storeLocal(3);
        countedLoop(f, "grow", 4, 0, 2, [&] { f.loadLocal(3).pushString("x").add().storeLocal(3); });
        f.loadLocal(3).pushString("").loadLocal(2).pushInt(3).mulInt().pushInt(40).mod().toString().add().add();
    });
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(6);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(100).mod().arrLoad().storeLocal(3);
        f.loadLocal(3);
        callLibrary(f, "str", "len", 1).storeLocal(4);
        f.loadLocal(4).loadLocal(5).gtInt().jumpIfFalse("narrower").loadLocal(4).storeLocal(5).label("narrower");
        f.loadLocal(6).loadLocal(4).addInt().storeLocal(6);
    });
    f.loadLocal(6).pushInt(100).mulInt().loadLocal(5).addInt().ret();
}

// main(n): 50 records (name, rank) in an array; n steps pass a record's name
// and the step's low bits to score(name, k), which returns the name's length
// times k plus the length. Returns the sum of the scores.
inline void addNameScores(ProgramBuilder& b) {
    // locals: 0 n, 1 people, 2 i, 3 total, 4 count
    FunctionBuilder& f = b.function("main", 1, 5);
    f.pushInt(50).storeLocal(4);
    filledArray(f, "people", 1, 2, 4, [&] {
        f.newStruct("Person").pushString("name-").loadLocal(2).pushInt(7).mulInt().toString().add().setField("name");
        f.loadLocal(2).setField("rank");
    });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(3).loadLocal(1).loadLocal(2).pushInt(50).mod().arrLoad().getField("name");
        f.loadLocal(2).pushInt(7).bitAnd().call("score").addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
    // locals: 0 name, 1 k
    FunctionBuilder& g = b.function("score", 2, 2);
    g.loadLocal(0);
    callLibrary(g, "str", "len", 1).loadLocal(1).mulInt().loadLocal(0);
    callLibrary(g, "str", "len", 1).addInt().ret();
}

// main(n): n steps write the step's number below 1000 as a text and pass it
// with the step's low bits to width(label, pad), which returns the text's
// length, plus pad where the text is shorter than 3. Returns the sum of the
// widths.
inline void addDigitWidths(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 total
    FunctionBuilder& f = b.function("main", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "steps", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(1).pushInt(1000).mod().toString().loadLocal(1).pushInt(3).bitAnd();
        f.call("width").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
    // locals: 0 label, 1 pad, 2 w
    FunctionBuilder& g = b.function("width", 2, 3);
    g.loadLocal(0);
    callLibrary(g, "str", "len", 1).storeLocal(2);
    g.loadLocal(2).pushInt(3).ltInt().jumpIfFalse("wide");
    g.loadLocal(2).loadLocal(1).addInt().storeLocal(2);
    g.label("wide").loadLocal(2).ret();
}

// main(n): 40 tags ("t" and a number below 97) in an array; n steps pass a
// tag and the step's low bits to weight(tag, k), which returns 5 plus k for
// the tag "t26" and the tag's length plus k for any other. Returns the sum
// of the weights.
inline void addTagWeights(ProgramBuilder& b) {
    // locals: 0 n, 1 tags, 2 i, 3 total, 4 count
    FunctionBuilder& f = b.function("main", 1, 5);
    f.pushInt(40).storeLocal(4);
    filledArray(f, "tags", 1, 2, 4,
                [&] { f.pushString("t").loadLocal(2).pushInt(13).mulInt().pushInt(97).mod().toString().add(); });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(3).loadLocal(1).loadLocal(2).pushInt(40).mod().arrLoad();
        f.loadLocal(2).pushInt(3).bitAnd().call("weight").addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
    // locals: 0 tag, 1 k
    FunctionBuilder& g = b.function("weight", 2, 2);
    g.loadLocal(0).pushString("t26").eq().jumpIfFalse("other").pushInt(5).loadLocal(1).addInt().ret();
    g.label("other").loadLocal(0);
    callLibrary(g, "str", "len", 1).loadLocal(1).addInt().ret();
}

// main(n): 30 labels ("l" and a number below 97) in an array; n steps pad a
// label with dots to a width of 6 to 9 in pad(label, width), which appends
// a dot while the text is narrower and returns its length. Returns the sum
// of the padded widths.
inline void addPadLabels(ProgramBuilder& b) {
    // locals: 0 n, 1 labels, 2 i, 3 total, 4 count
    FunctionBuilder& f = b.function("main", 1, 5);
    f.pushInt(30).storeLocal(4);
    filledArray(f, "labels", 1, 2, 4,
                [&] { f.pushString("l").loadLocal(2).pushInt(13).mulInt().pushInt(97).mod().toString().add(); });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(3).loadLocal(1).loadLocal(2).pushInt(30).mod().arrLoad();
        f.loadLocal(2).pushInt(3).bitAnd().pushInt(6).addInt().call("pad").addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
    // locals: 0 text, 1 width
    FunctionBuilder& g = b.function("pad", 2, 2);
    g.label("grow").loadLocal(0);
    callLibrary(g, "str", "len", 1).loadLocal(1).ltInt().jumpIfFalse("wide");
    g.loadLocal(0).pushString(".").add().storeLocal(0).jump("grow");
    g.label("wide").loadLocal(0);
    callLibrary(g, "str", "len", 1).ret();
}

// main(n): 12 short words in an array; n steps build a line of 2 to 5 of
// them, each followed by a comma, by appending to one local, and measure it.
// Returns the sum of the lengths.
inline void addJoinWords(ProgramBuilder& b) {
    // locals: 0 n, 1 words, 2 i, 3 total, 4 count, 5 line, 6 j, 7 pieces
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(12).storeLocal(4);
    filledArray(f, "fill", 1, 2, 4, [&] { f.pushString("w").loadLocal(2).pushInt(7).mulInt().toString().add(); });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.pushString("").storeLocal(5);
        f.loadLocal(2).pushInt(4).mod().pushInt(2).addInt().storeLocal(7);
        countedLoop(f, "pieces", 6, 0, 7, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(2).loadLocal(6).addInt().pushInt(12).mod().arrLoad().add().storeLocal(
                5);
            f.loadLocal(5).pushString(",").add().storeLocal(5);
        });
        f.loadLocal(3).loadLocal(5);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
}

// The dictionary programs below keep their loops in a function main calls,
// where the JIT compiles them (main, which the host enters, stays
// interpreted).

// main(n): Collatz chain lengths of 1 .. n, each walk ending early at a
// start already measured, whose length a dictionary keyed by start keeps
// (contains, then the forced read). Returns the sum of the lengths.
inline void addMemoCollatz(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("chains").ret();
    // locals: 0 n, 1 memo, 2 i, 3 x, 4 c, 5 total
    FunctionBuilder& f = b.function("chains", 1, 6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(5).pushInt(1).storeLocal(2);
    f.label("start").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("end");
    f.loadLocal(2).storeLocal(3).pushInt(0).storeLocal(4);
    f.label("walk").loadLocal(3).pushInt(1).eqInt().jumpIfTrue("done");
    f.loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("step");
    f.loadLocal(4).loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4).jump("done");
    f.label("step").loadLocal(3).pushInt(1).bitAnd().pushInt(0).eqInt().jumpIfFalse("odd");
    f.loadLocal(3).pushInt(1).shr().storeLocal(3).jump("counted");
    f.label("odd").loadLocal(3).pushInt(3).mulInt().pushInt(1).addInt().storeLocal(3);
    f.label("counted").loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("walk");
    f.label("done").loadLocal(1).loadLocal(2).loadLocal(4);
    callLibrary(f, "core", "dictSet", 3).pop();
    f.loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("start");
    f.label("end").loadLocal(5).ret();
}

// main(n): n words "w<k>" for k = i * 7919 mod 5000, tallied in a dictionary
// (contains, then the forced read plus one, or 1); then every word of the
// 5000 looked up again, a missing one skipped. Returns the tallies weighted
// by k, times 10000, plus the number of distinct words.
inline void addWordTally(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("tally").ret();
    // locals: 0 n, 1 counts, 2 i, 3 word, 4 total
    FunctionBuilder& f = b.function("tally", 1, 5);
    const auto word = [&](const std::function<void()>& number) {
        f.pushString("w");
        number();
        callLibrary(f, "str", "fromInt", 1);
        callLibrary(f, "str", "concat", 2).storeLocal(3);
    };
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(2);
    f.label("count").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("counted");
    word([&] { f.loadLocal(2).pushInt(7919).mulInt().pushInt(5000).mod(); });
    f.loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("fresh");
    f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictGet", 2).unwrap().pushInt(1).addInt();
    callLibrary(f, "core", "dictSet", 3).pop();
    f.jump("next").label("fresh").loadLocal(1).loadLocal(3).pushInt(1);
    callLibrary(f, "core", "dictSet", 3).pop();
    f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("count");
    f.label("counted").pushInt(0).storeLocal(4).pushInt(0).storeLocal(2);
    f.label("sum").loadLocal(2).pushInt(5000).ltInt().jumpIfFalse("summed");
    word([&] { f.loadLocal(2); });
    f.loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictGet", 2).jumpIfNil("skip").loadLocal(2).mulInt().loadLocal(4).addInt().storeLocal(4);
    f.label("skip").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("sum");
    f.label("summed").loadLocal(4).pushInt(10000).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// main(n): the pairs among v_i = i * 7919 mod 10007 (i below n) that sum to
// 10007, counted against a dictionary of how often each value came before
// (contains, then the read added straight in), and each value's count kept
// up to date. Returns pairs * 100000 + the distinct values.
inline void addPairSums(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("pairs").ret();
    // locals: 0 n, 1 seen, 2 i, 3 v, 4 pairs, 5 want
    FunctionBuilder& f = b.function("pairs", 1, 6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "values", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(10007).mod().storeLocal(3);
        f.pushInt(10007).loadLocal(3).subInt().storeLocal(5);
        f.loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("unmatched");
        f.loadLocal(4).loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4);
        f.label("unmatched").loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("first");
        f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("kept").label("first").loadLocal(1).loadLocal(3).pushInt(1);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("kept");
    });
    f.loadLocal(4).pushInt(100000).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// main(n): a price list of 1000 Floats in a dictionary keyed by item number
// (spaced 37 apart), valued n times at one and a half times each price, the
// read multiplied straight away. Returns the whole part of the total.
inline void addPriceSum(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("value").ret();
    // locals: 0 n, 1 prices, 2 i, 3 round, 4 total, 5 items
    FunctionBuilder& f = b.function("value", 1, 6);
    f.pushInt(1000).storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "list", 2, 0, 5, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(37).mulInt();
        f.loadLocal(2).pushInt(50).mod().toFloat().pushFloat(0.5).mul().pushFloat(0.25).add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushFloat(0.0).storeLocal(4);
    countedLoop(f, "rounds", 3, 0, 0, [&] {
        countedLoop(f, "items", 2, 0, 5, [&] {
            f.loadLocal(4).loadLocal(1).loadLocal(2).pushInt(37).mulInt();
            callLibrary(f, "core", "dictGet", 2).pushFloat(1.5).mul().add().storeLocal(4);
        });
    });
    f.loadLocal(4).toInt().ret();
}

}  // namespace VantaHollow::Bench
