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

}  // namespace VantaHollow::Bench
