#pragma once
// The benchmark programs, written with the test assembler the way a compiler
// for the script language emits them: typed Int instructions where the types
// are known Ints, generic ones for Floats, locals for variables, struct fields
// and arrays for data. Shared by the benchmark and by the tests that check
// their results at small sizes. bench/compare-lua.sh runs the same algorithms
// in Lua.
//
// The instruction set has no square root (it is a host function), so n-body
// takes it by Newton's method, warm-started from each pair's distance of the
// previous step; the Lua version does exactly the same.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Bench {

using BrackwenScript::Script::Runtime::Value;
using Testing::FunctionBuilder;
using Testing::ProgramBuilder;

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
inline void addFib(ProgramBuilder& b) {
    b.function("fib", 1, 1)
        .loadLocal(0)
        .pushInt(2)
        .ltInt()
        .jumpIfFalse("recurse")
        .loadLocal(0)
        .ret()
        .label("recurse")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .call("fib")
        .loadLocal(0)
        .pushInt(2)
        .subInt()
        .call("fib")
        .addInt()
        .ret();
}

// sum(n) = 1 + 2 + ... + n, by a counting loop.
inline void addSumLoop(ProgramBuilder& b) {
    b.function("sum", 1, 3)
        .pushInt(0)
        .storeLocal(1)
        .pushInt(1)
        .storeLocal(2)
        .label("loop")
        .loadLocal(2)
        .loadLocal(0)
        .leInt()
        .jumpIfFalse("done")
        .loadLocal(1)
        .loadLocal(2)
        .addInt()
        .storeLocal(1)
        .loadLocal(2)
        .pushInt(1)
        .addInt()
        .storeLocal(2)
        .jump("loop")
        .label("done")
        .loadLocal(1)
        .ret();
}

// The body of spectral-norm's a(i, j) = 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1):
// Int arithmetic, an Int division, a conversion and a Float division. Takes two
// arguments and one more local.
inline void addSpectralEntry(FunctionBuilder& f) {
    f.loadLocal(0)
        .loadLocal(1)
        .addInt()
        .storeLocal(2)
        .pushFloat(1.0)
        .loadLocal(2)
        .loadLocal(2)
        .pushInt(1)
        .addInt()
        .mulInt()
        .pushInt(2)
        .div()
        .loadLocal(0)
        .addInt()
        .pushInt(1)
        .addInt()
        .toFloat()
        .div()
        .ret();
}

// spectral(n, u, v, tmp): ten rounds of v = AtA u, u = AtA v on arrays of n
// Floats (u all 1.0); returns vBv / vv, whose square root is the norm.
inline void addSpectralNorm(ProgramBuilder& b) {
    addSpectralEntry(b.function("a", 2, 3));
    // out[i] = sum over j of a(i, j) * v[j] (or a(j, i) when transposed)
    for (const bool transposed : {false, true}) {
        FunctionBuilder& f = b.function(transposed ? "mulAtv" : "mulAv", 3, 6);
        f.pushInt(0)
            .storeLocal(3)
            .label("rows")
            .loadLocal(3)
            .loadLocal(0)
            .ltInt()
            .jumpIfFalse("done")
            .pushFloat(0.0)
            .storeLocal(5)
            .pushInt(0)
            .storeLocal(4)
            .label("cols")
            .loadLocal(4)
            .loadLocal(0)
            .ltInt()
            .jumpIfFalse("store")
            .loadLocal(5);
        if (transposed) {
            f.loadLocal(4).loadLocal(3);
        } else {
            f.loadLocal(3).loadLocal(4);
        }
        f.call("a")
            .loadLocal(1)
            .loadLocal(4)
            .arrLoad()
            .mul()
            .add()
            .storeLocal(5)
            .loadLocal(4)
            .pushInt(1)
            .addInt()
            .storeLocal(4)
            .jump("cols")
            .label("store")
            .loadLocal(2)
            .loadLocal(3)
            .loadLocal(5)
            .arrStore()
            .pop()
            .loadLocal(3)
            .pushInt(1)
            .addInt()
            .storeLocal(3)
            .jump("rows")
            .label("done")
            .pushNil()
            .ret();
    }
    // mulAtAv(n, v, out, tmp)
    b.function("mulAtAv", 4, 4)
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(3)
        .call("mulAv")
        .pop()
        .loadLocal(0)
        .loadLocal(3)
        .loadLocal(2)
        .call("mulAtv")
        .pop()
        .pushNil()
        .ret();
    // locals: 0 n, 1 u, 2 v, 3 tmp, 4 round, 5 i, 6 vBv, 7 vv
    b.function("spectral", 4, 8)
        .pushInt(0)
        .storeLocal(4)
        .label("round")
        .loadLocal(4)
        .pushInt(10)
        .ltInt()
        .jumpIfFalse("sums")
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(2)
        .loadLocal(3)
        .call("mulAtAv")
        .pop()
        .loadLocal(0)
        .loadLocal(2)
        .loadLocal(1)
        .loadLocal(3)
        .call("mulAtAv")
        .pop()
        .loadLocal(4)
        .pushInt(1)
        .addInt()
        .storeLocal(4)
        .jump("round")
        .label("sums")
        .pushFloat(0.0)
        .storeLocal(6)
        .pushFloat(0.0)
        .storeLocal(7)
        .pushInt(0)
        .storeLocal(5)
        .label("sum")
        .loadLocal(5)
        .loadLocal(0)
        .ltInt()
        .jumpIfFalse("done")
        .loadLocal(6)
        .loadLocal(1)
        .loadLocal(5)
        .arrLoad()
        .loadLocal(2)
        .loadLocal(5)
        .arrLoad()
        .mul()
        .add()
        .storeLocal(6)
        .loadLocal(7)
        .loadLocal(2)
        .loadLocal(5)
        .arrLoad()
        .loadLocal(2)
        .loadLocal(5)
        .arrLoad()
        .mul()
        .add()
        .storeLocal(7)
        .loadLocal(5)
        .pushInt(1)
        .addInt()
        .storeLocal(5)
        .jump("sum")
        .label("done")
        .loadLocal(6)
        .loadLocal(7)
        .div()
        .ret();
}

inline std::shared_ptr<BrackwenScript::Script::Runtime::ArrayObject> floatArray(std::size_t n, double fill) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values().assign(n, Value::fromFloat(fill));
    return array;
}

// The five bodies of the classic n-body simulation (Sun and the gas giants),
// positions in AU, velocities in AU per year times 365.24, masses in solar
// masses times 4 pi^2, with the Sun's velocity offset to zero momentum.
struct Body {
    double x, y, z, vx, vy, vz, mass;
};

inline std::array<Body, 5> initialBodies() {
    constexpr double kPi = 3.141592653589793;
    constexpr double kSolarMass = 4 * kPi * kPi;
    constexpr double kDaysPerYear = 365.24;
    std::array<Body, 5> bodies = {{
        {0, 0, 0, 0, 0, 0, kSolarMass},
        {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
         1.66007664274403694e-03 * kDaysPerYear, 7.69901118419740425e-03 * kDaysPerYear,
         -6.90460016972063023e-05 * kDaysPerYear, 9.54791938424326609e-04 * kSolarMass},
        {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
         -2.76742510726862411e-03 * kDaysPerYear, 4.99852801234917238e-03 * kDaysPerYear,
         2.30417297573763929e-05 * kDaysPerYear, 2.85885980666130812e-04 * kSolarMass},
        {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
         2.96460137564761618e-03 * kDaysPerYear, 2.37847173959480950e-03 * kDaysPerYear,
         -2.96589568540237556e-05 * kDaysPerYear, 4.36624404335156298e-05 * kSolarMass},
        {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
         2.68067772490389322e-03 * kDaysPerYear, 1.62824170038242295e-03 * kDaysPerYear,
         -9.51592254519715870e-05 * kDaysPerYear, 5.15138902046611451e-05 * kSolarMass},
    }};
    double px = 0, py = 0, pz = 0;
    for (const Body& b : bodies) {
        px += b.vx * b.mass;
        py += b.vy * b.mass;
        pz += b.vz * b.mass;
    }
    bodies[0].vx = -px / kSolarMass;
    bodies[0].vy = -py / kSolarMass;
    bodies[0].vz = -pz / kSolarMass;
    return bodies;
}

inline const char* const kBodyFields[] = {"x", "y", "z", "vx", "vy", "vz", "mass"};

// An array of five Body structs, fields as in initialBodies().
inline Value makeBodies() {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    for (const Body& body : initialBodies()) {
        auto object = std::make_shared<BrackwenScript::Script::Runtime::StructObject>("Body");
        const double values[] = {body.x, body.y, body.z, body.vx, body.vy, body.vz, body.mass};
        for (int f = 0; f < 7; ++f) {
            BrackwenScript::Script::Runtime::structFieldsEmplace(object->fields, kBodyFields[f],
                                                                 Value::fromFloat(values[f]));
        }
        array->values().push_back(Value::fromStruct(std::move(object)));
    }
    return Value::fromArray(std::move(array));
}

// advance(bodies, dist, steps): steps of 0.01 years. dist holds one Float per
// pair (10), the pair distances of the previous step, seeded with 1.0.
inline void addNBody(ProgramBuilder& b) {
    enum : std::uint32_t { kBodies, kDist, kSteps, kS, kI, kJ, kBi, kBj, kDx, kDy, kDz, kD2, kMag, kD, kY, kK, kM };
    FunctionBuilder& f = b.function("advance", 3, 17);
    // bi.<v> = bi.<v> op d<axis> * m, for the three axes
    const auto kick = [&](std::uint32_t body, bool subtract) {
        const char* const velocities[] = {"vx", "vy", "vz"};
        const std::uint32_t deltas[] = {kDx, kDy, kDz};
        for (int axis = 0; axis < 3; ++axis) {
            f.loadLocal(body).loadLocal(body).getField(velocities[axis]).loadLocal(deltas[axis]).loadLocal(kM).mul();
            if (subtract) {
                f.sub();
            } else {
                f.add();
            }
            f.setField(velocities[axis]).pop();
        }
    };
    f.pushInt(0)
        .storeLocal(kS)
        .label("step")
        .loadLocal(kS)
        .loadLocal(kSteps)
        .ltInt()
        .jumpIfFalse("done")
        .pushInt(0)
        .storeLocal(kK)
        .pushInt(0)
        .storeLocal(kI)
        .label("outer")
        .loadLocal(kI)
        .pushInt(5)
        .ltInt()
        .jumpIfFalse("move")
        .loadLocal(kBodies)
        .loadLocal(kI)
        .arrLoad()
        .storeLocal(kBi)
        .loadLocal(kI)
        .pushInt(1)
        .addInt()
        .storeLocal(kJ)
        .label("inner")
        .loadLocal(kJ)
        .pushInt(5)
        .ltInt()
        .jumpIfFalse("nextOuter")
        .loadLocal(kBodies)
        .loadLocal(kJ)
        .arrLoad()
        .storeLocal(kBj)
        .loadLocal(kBi)
        .getField("x")
        .loadLocal(kBj)
        .getField("x")
        .sub()
        .storeLocal(kDx)
        .loadLocal(kBi)
        .getField("y")
        .loadLocal(kBj)
        .getField("y")
        .sub()
        .storeLocal(kDy)
        .loadLocal(kBi)
        .getField("z")
        .loadLocal(kBj)
        .getField("z")
        .sub()
        .storeLocal(kDz)
        .loadLocal(kDx)
        .loadLocal(kDx)
        .mul()
        .loadLocal(kDy)
        .loadLocal(kDy)
        .mul()
        .add()
        .loadLocal(kDz)
        .loadLocal(kDz)
        .mul()
        .add()
        .storeLocal(kD2)
        // d = 0.5 * (g + d2 / g) from last step's distance g, then Newton
        // steps while they still decrease.
        .loadLocal(kDist)
        .loadLocal(kK)
        .arrLoad()
        .storeLocal(kY)
        .pushFloat(0.5)
        .loadLocal(kY)
        .loadLocal(kD2)
        .loadLocal(kY)
        .div()
        .add()
        .mul()
        .storeLocal(kD)
        .label("newton")
        .pushFloat(0.5)
        .loadLocal(kD)
        .loadLocal(kD2)
        .loadLocal(kD)
        .div()
        .add()
        .mul()
        .storeLocal(kY)
        .loadLocal(kY)
        .loadLocal(kD)
        .lt()
        .jumpIfFalse("root")
        .loadLocal(kY)
        .storeLocal(kD)
        .jump("newton")
        .label("root")
        .loadLocal(kDist)
        .loadLocal(kK)
        .loadLocal(kD)
        .arrStore()
        .pop()
        .pushFloat(0.01)
        .loadLocal(kD2)
        .loadLocal(kD)
        .mul()
        .div()
        .storeLocal(kMag)
        .loadLocal(kBj)
        .getField("mass")
        .loadLocal(kMag)
        .mul()
        .storeLocal(kM);
    kick(kBi, true);
    f.loadLocal(kBi).getField("mass").loadLocal(kMag).mul().storeLocal(kM);
    kick(kBj, false);
    f.loadLocal(kK)
        .pushInt(1)
        .addInt()
        .storeLocal(kK)
        .loadLocal(kJ)
        .pushInt(1)
        .addInt()
        .storeLocal(kJ)
        .jump("inner")
        .label("nextOuter")
        .loadLocal(kI)
        .pushInt(1)
        .addInt()
        .storeLocal(kI)
        .jump("outer")
        .label("move")
        .pushInt(0)
        .storeLocal(kI)
        .label("moveLoop")
        .loadLocal(kI)
        .pushInt(5)
        .ltInt()
        .jumpIfFalse("nextStep")
        .loadLocal(kBodies)
        .loadLocal(kI)
        .arrLoad()
        .storeLocal(kBi);
    const char* const positions[] = {"x", "y", "z"};
    const char* const velocities[] = {"vx", "vy", "vz"};
    for (int axis = 0; axis < 3; ++axis) {
        f.loadLocal(kBi)
            .loadLocal(kBi)
            .getField(positions[axis])
            .pushFloat(0.01)
            .loadLocal(kBi)
            .getField(velocities[axis])
            .mul()
            .add()
            .setField(positions[axis])
            .pop();
    }
    f.loadLocal(kI)
        .pushInt(1)
        .addInt()
        .storeLocal(kI)
        .jump("moveLoop")
        .label("nextStep")
        .loadLocal(kS)
        .pushInt(1)
        .addInt()
        .storeLocal(kS)
        .jump("step")
        .label("done")
        .pushNil()
        .ret();
}

// The same n-body steps in C++, operation for operation, for the tests.
inline std::array<Body, 5> referenceNBody(int steps) {
    std::array<Body, 5> bodies = initialBodies();
    std::array<double, 10> dist;
    dist.fill(1.0);
    for (int s = 0; s < steps; ++s) {
        int k = 0;
        for (int i = 0; i < 5; ++i) {
            for (int j = i + 1; j < 5; ++j, ++k) {
                Body& bi = bodies[i];
                Body& bj = bodies[j];
                const double dx = bi.x - bj.x, dy = bi.y - bj.y, dz = bi.z - bj.z;
                const double d2 = dx * dx + dy * dy + dz * dz;
                double d = 0.5 * (dist[k] + d2 / dist[k]);
                for (;;) {
                    const double y = 0.5 * (d + d2 / d);
                    if (!(y < d)) break;
                    d = y;
                }
                dist[k] = d;
                const double mag = 0.01 / (d2 * d);
                double m = bj.mass * mag;
                bi.vx = bi.vx - dx * m;
                bi.vy = bi.vy - dy * m;
                bi.vz = bi.vz - dz * m;
                m = bi.mass * mag;
                bj.vx = bj.vx + dx * m;
                bj.vy = bj.vy + dy * m;
                bj.vz = bj.vz + dz * m;
            }
        }
        for (Body& b : bodies) {
            b.x = b.x + 0.01 * b.vx;
            b.y = b.y + 0.01 * b.vy;
            b.z = b.z + 0.01 * b.vz;
        }
    }
    return bodies;
}

}  // namespace VantaHollow::Bench
