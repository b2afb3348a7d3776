// The interpreter benchmarks with the JIT off and on, one full-size run each.
// Compilation happens on a Call, so each program is entered through a small
// "main" that calls the benchmark's function. bench/compare-luajit.sh runs
// these beside LuaJIT, one program per process, and prints the ratios.
//
//   vh_jit_bench [--benchmark_filter=REGEX] [--benchmark_list_tests]
//
// The runs whose names ("fib/jit", "escape/interp", ...) the regular
// expression finds, each once, in the same order and with the same lines
// as the benchmark library printed them ("<name>/iterations:1", wall and CPU
// milliseconds; "ERROR OCCURRED: '...'" for a wrong answer). It is a plain
// program rather than one of the benchmark library's: that library is a
// shared C++ library, which would load the shared C++ runtime and its own
// set-up into every timed process, a cost the peer's process does not have.

#include <regex.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench/vm_bench_programs.h"
#include "bench/vm_compare_dict2_programs.h"
#include "bench/vm_compare_fresh2_programs.h"
#include "bench/vm_compare_fresh3_programs.h"
#include "bench/vm_compare_fresh_programs.h"
#include "bench/vm_compare_programs.h"
#include "bench/vm_compare_records_programs.h"
#include "bench/vm_compare_s28handler_programs.h"
#include "bench/vm_compare_s28reach_programs.h"
#include "bench/vm_compare_s29dictjit_programs.h"
#include "bench/vm_compare_s29float_programs.h"
#include "bench/vm_compare_s29grid_programs.h"
#include "bench/vm_compare_s29handler_programs.h"
#include "bench/vm_compare_s29hostcall_programs.h"
#include "bench/vm_compare_s30lexcall_programs.h"
#include "bench/vm_compare_s31dictjit_programs.h"
#include "bench/vm_compare_s32intdict_programs.h"
#include "bench/vm_compare_s32jitdict_programs.h"
#include "bench/vm_compare_s33escape_programs.h"
#include "bench/vm_compare_s33jitdict_programs.h"
#include "bench/vm_compare_swap_programs.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/virtual_machine.h"

namespace {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::VM::JitBackendAsmJit;
using BrackwenScript::Script::VM::VirtualMachine;
using namespace VantaHollow::Bench;

// main(args...) = target(args...)
void addEntry(ProgramBuilder& b, const std::string& target, std::uint16_t arity) {
    FunctionBuilder& main = b.function("main", arity, arity);
    for (std::uint32_t i = 0; i < arity; ++i) main.loadLocal(i);
    main.call(target).ret();
}

std::unique_ptr<VirtualMachine> machine(bool jit) {
    auto vm = std::make_unique<VirtualMachine>();
    BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(*vm);
    if (jit) vm->enableJit(std::make_unique<JitBackendAsmJit>());
    return vm;
}

std::string runFib(bool jit) {
    ProgramBuilder b;
    addEntry(b, "fib", 1);
    addFib(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const Value result = vm->callFunction(program, "main", {Value::fromInt(35)});
    return result.asInt() == 9227465 ? "" : "wrong fib result";
}

std::string runSumLoop(bool jit) {
    ProgramBuilder b;
    addEntry(b, "sum", 1);
    addSumLoop(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const Value result = vm->callFunction(program, "main", {Value::fromInt(100'000'000)});
    return result.asInt() == 5000000050000000 ? "" : "wrong sum result";
}

// Kinetic minus potential energy of the bodies, as the n-body program
// reports it.
double energy(const Value& bodies) {
    const auto field = [](const Value& body, const char* name) {
        return body.asStruct()->fields.find(std::string_view(name))->second.asFloat();
    };
    const auto& all = bodies.asArray()->values();
    double e = 0.0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Value& b = all[i];
        const double vx = field(b, "vx"), vy = field(b, "vy"), vz = field(b, "vz");
        e += 0.5 * field(b, "mass") * (vx * vx + vy * vy + vz * vz);
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Value& c = all[j];
            const double dx = field(b, "x") - field(c, "x"), dy = field(b, "y") - field(c, "y"),
                         dz = field(b, "z") - field(c, "z");
            e -= field(b, "mass") * field(c, "mass") / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

std::string runNBody(bool jit) {
    ProgramBuilder b;
    addEntry(b, "advance", 3);
    addNBody(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const Value bodies = makeBodies();
    const Value dist = Value::fromArray(floatArray(10, 1.0));
    (void)vm->callFunction(program, "main", {bodies, dist, Value::fromInt(1'000'000)});
    // The standard check, which bench/compare-luajit.sh compares with
    // LuaJIT's.
    std::printf("energy %.9f\n", energy(bodies));
    return "";
}

std::string runSpectralNorm(bool jit) {
    ProgramBuilder b;
    addEntry(b, "spectral", 4);
    addSpectralNorm(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const int n = 1000;
    const Value ratio = vm->callFunction(program, "main",
                                         {Value::fromInt(n), Value::fromArray(floatArray(n, 1.0)),
                                          Value::fromArray(floatArray(n, 0.0)), Value::fromArray(floatArray(n, 0.0))});
    return std::abs(std::sqrt(ratio.asFloat()) - 1.274224153) < 1e-8 ? "" : "wrong spectral norm";
}

// The Float grid of vm_compare_fresh_programs.h, at its twin's size; the sum
// is printed as bench/lua/compare/relax.lua prints it.
std::string runRelax(bool jit) {
    ProgramBuilder b;
    addEntry(b, "relax", 1);
    addRelax(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const double sum = vm->callFunction(program, "main", {Value::fromInt(4000)}).asFloat();
    std::printf("%.9f\n", sum);
    return std::abs(sum - 1019.501691472) < 1e-9 ? "" : "wrong relaxed sum";
}

// Float programs of vm_compare_fresh2_programs.h and
// vm_compare_records_programs.h, at the sizes
// bench/compare-luajit.sh gives their twins; the results are printed as the
// twins print them.
std::string runFloatFresh(bool jit, void (*add)(ProgramBuilder&), const char* entry, std::int64_t size, double answer) {
    ProgramBuilder b;
    addEntry(b, entry, 1);
    add(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const double result = vm->callFunction(program, "main", {Value::fromInt(size)}).asFloat();
    std::printf("%.9f\n", result);
    return std::abs(result - answer) < 1e-9 * std::abs(answer) ? "" : std::string("wrong ") + entry + " result";
}

std::string runJuliaSet(bool jit) { return runFloatFresh(jit, addJuliaSet, "juliaset", 1800, 106364710.467837721); }

std::string runSpringNet(bool jit) { return runFloatFresh(jit, addSpringNet, "springnet", 150000, -335161.509172618); }

std::string runBodyPairs(bool jit) { return runFloatFresh(jit, addBodyPairs, "bodypairs", 15000, -542.814488372); }

std::string runRaySpheres(bool jit) { return runFloatFresh(jit, addRaySpheres, "rayspheres", 700, 2627645.030470358); }

std::string runLuRows(bool jit) { return runFloatFresh(jit, addLuRows, "lurows", 800, 720750.042664611); }

std::string runGridPaths(bool jit) { return runFloatFresh(jit, addGridPaths, "gridpaths", 400, 309760420.199999094); }

std::string runPowerRows(bool jit) { return runFloatFresh(jit, addPowerRows, "powerrows", 600, 825.000685526); }

// Its structs are results and fields of other structs, which compiled code
// does not hold, so it measures what JIT mode costs where nothing compiles.
std::string runBinaryTrees(bool jit) {
    ProgramBuilder b;
    addBinaryTrees(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const Value result = vm->callFunction(program, "main", {Value::fromInt(16)});
    return result.asInt() == 14985902 ? "" : "wrong binary-trees result";
}

// ---- programs of the shapes scripts are written in, each beside a LuaJIT
// twin in bench/lua/ of the same name that does the same work in the same
// order; every side checks the same answer.

// for (counter = from; counter < limit (a local); ++counter) body
void forLocal(FunctionBuilder& f, const std::string& name, std::uint32_t counter, std::int64_t from,
              std::uint32_t limit, const std::function<void()>& body) {
    f.pushInt(from).storeLocal(counter).label(name).loadLocal(counter).loadLocal(limit).ltInt().jumpIfFalse(name +
                                                                                                            "Out");
    body();
    f.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name).label(name + "Out");
}

FunctionBuilder& library(FunctionBuilder& f, std::string_view module, std::string_view function, std::uint32_t n) {
    return callLibrary(f, module, function, n);
}

// primes(n, rounds): the primes up to n counted by a sieve over an array of
// Bools, made once and set again each round; the counts of all rounds.
void addPrimes(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 flags, 3 round, 4 i, 5 j, 6 count, 7 total, 8 size
    FunctionBuilder& f = b.function("primes", 2, 9);
    f.loadLocal(0).pushInt(1).addInt().storeLocal(8);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "make", 4, 0, 8, [&] {
        f.loadLocal(2).pushBool(true);
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "round", 3, 0, 1, [&] {
        forLocal(f, "reset", 4, 2, 8, [&] { f.loadLocal(2).loadLocal(4).pushBool(true).arrStore().pop(); });
        f.pushInt(0).storeLocal(6);
        forLocal(f, "scan", 4, 2, 8, [&] {
            f.loadLocal(2).loadLocal(4).arrLoad().jumpIfFalse("composite");
            f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
            f.loadLocal(4).loadLocal(4).mulInt().storeLocal(5);
            f.label("strike").loadLocal(5).loadLocal(0).leInt().jumpIfFalse("composite");
            f.loadLocal(2).loadLocal(5).pushBool(false).arrStore().pop();
            f.loadLocal(5).loadLocal(4).addInt().storeLocal(5).jump("strike");
            f.label("composite");
        });
        f.loadLocal(7).loadLocal(6).addInt().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// queens(n): the ways to place n queens, row by row: a column taken is
// marked in an array of Bools, the column of each row kept in an array of
// Ints, and the diagonals checked against every row placed so far.
void addQueens(ProgramBuilder& b) {
    // place(row, n, at, taken): locals 4 c, 5 ways, 6 k, 7 d
    FunctionBuilder& p = b.function("place", 4, 8);
    p.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("search").pushInt(1).ret();
    p.label("search").pushInt(0).storeLocal(5);
    forLocal(p, "column", 4, 0, 1, [&] {
        p.loadLocal(3).loadLocal(4).arrLoad().jumpIfTrue("next");
        forLocal(p, "row", 6, 0, 0, [&] {
            p.loadLocal(2).loadLocal(6).arrLoad().loadLocal(4).subInt().storeLocal(7);
            p.loadLocal(7).loadLocal(0).loadLocal(6).subInt().eqInt().jumpIfTrue("next");
            p.loadLocal(7).loadLocal(6).loadLocal(0).subInt().eqInt().jumpIfTrue("next");
        });
        p.loadLocal(3).loadLocal(4).pushBool(true).arrStore().pop();
        p.loadLocal(2).loadLocal(0).loadLocal(4).arrStore().pop();
        p.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).call("place");
        p.addInt().storeLocal(5);
        p.loadLocal(3).loadLocal(4).pushBool(false).arrStore().pop();
        p.label("next");
    });
    p.loadLocal(5).ret();
    // queens(n): locals 1 at, 2 taken, 3 i
    FunctionBuilder& q = b.function("queens", 1, 4);
    library(q, "core", "newArray", 0).storeLocal(1);
    library(q, "core", "newArray", 0).storeLocal(2);
    forLocal(q, "fill", 3, 0, 0, [&] {
        q.loadLocal(1).pushInt(0);
        library(q, "core", "arrayPush", 2).pop();
        q.loadLocal(2).pushBool(false);
        library(q, "core", "arrayPush", 2).pop();
    });
    q.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).call("place").ret();
}

// escape(n, limit): z = z * z + c from 0 for every c of an n by n grid over
// [-2, 1) x [-1.5, 1.5), at most limit rounds or until |z| passes 2; the
// rounds of all points.
void addEscape(ProgramBuilder& b) {
    // locals: 0 n, 1 limit, 2 y, 3 x, 4 cr, 5 ci, 6 zr, 7 zi, 8 k, 9 total, 10 zr2, 11 zi2, 12 size
    FunctionBuilder& f = b.function("escape", 2, 13);
    f.loadLocal(0).toFloat().storeLocal(12).pushInt(0).storeLocal(9);
    forLocal(f, "y", 2, 0, 0, [&] {
        f.loadLocal(2).toFloat().pushFloat(3.0).mul().loadLocal(12).div().pushFloat(1.5).sub().storeLocal(5);
        forLocal(f, "x", 3, 0, 0, [&] {
            f.loadLocal(3).toFloat().pushFloat(3.0).mul().loadLocal(12).div().pushFloat(2.0).sub().storeLocal(4);
            f.pushFloat(0.0).storeLocal(6).pushFloat(0.0).storeLocal(7);
            forLocal(f, "k", 8, 0, 1, [&] {
                f.loadLocal(6).loadLocal(6).mul().storeLocal(10).loadLocal(7).loadLocal(7).mul().storeLocal(11);
                f.loadLocal(10).loadLocal(11).add().pushFloat(4.0).gt().jumpIfTrue("out");
                f.pushFloat(2.0).loadLocal(6).mul().loadLocal(7).mul().loadLocal(5).add().storeLocal(7);
                f.loadLocal(10).loadLocal(11).sub().loadLocal(4).add().storeLocal(6);
            });
            f.label("out").loadLocal(9).loadLocal(8).addInt().storeLocal(9);
        });
    });
    f.loadLocal(9).ret();
}

// tak(x, y, z): three Int arguments, the base case answers one of them.
void addTak(ProgramBuilder& b) {
    FunctionBuilder& t = b.function("tak", 3, 3);
    t.loadLocal(1).loadLocal(0).ltInt().jumpIfTrue("recurse").loadLocal(2).ret();
    t.label("recurse");
    t.loadLocal(0).pushInt(1).subInt().loadLocal(1).loadLocal(2).call("tak");
    t.loadLocal(1).pushInt(1).subInt().loadLocal(2).loadLocal(0).call("tak");
    t.loadLocal(2).pushInt(1).subInt().loadLocal(0).loadLocal(1).call("tak");
    t.call("tak").ret();
}

// ack(m, n): two arguments, the base case computes n + 1.
void addAck(ProgramBuilder& b) {
    FunctionBuilder& a = b.function("ack", 2, 2);
    a.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("m").loadLocal(1).pushInt(1).addInt().ret();
    a.label("m").loadLocal(1).pushInt(0).eqInt().jumpIfFalse("both");
    a.loadLocal(0).pushInt(1).subInt().pushInt(1).call("ack").ret();
    a.label("both").loadLocal(0).pushInt(1).subInt();
    a.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("ack").call("ack").ret();
}

// choose(n, k): binomial coefficients by Pascal's rule; the base cases
// answer constants, the first of them (k = 0) at the opening.
void addChoose(ProgramBuilder& b) {
    FunctionBuilder& c = b.function("choose", 2, 2);
    c.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("k").pushInt(1).ret();
    c.label("k").loadLocal(1).loadLocal(0).eqInt().jumpIfFalse("rule").pushInt(1).ret();
    c.label("rule").loadLocal(0).pushInt(1).subInt().loadLocal(1).pushInt(1).subInt().call("choose");
    c.loadLocal(0).pushInt(1).subInt().loadLocal(1).call("choose").addInt().ret();
}

// parts(n, m): the partitions of n into parts of at most m; the opening
// answers 1 for n = 0.
void addParts(ProgramBuilder& b) {
    FunctionBuilder& p = b.function("parts", 2, 2);
    p.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(1).ret();
    p.label("more").loadLocal(0).pushInt(0).ltInt().jumpIfTrue("none");
    p.loadLocal(1).pushInt(0).eqInt().jumpIfTrue("none");
    p.loadLocal(0).loadLocal(1).subInt().loadLocal(1).call("parts");
    p.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("parts").addInt().ret();
    p.label("none").pushInt(0).ret();
}

// horner(n): a polynomial of degree 5 by Horner's rule at n points of
// [-2.5, 2.5); the points where it is above 0.
void addHorner(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 x, 3 p, 4 count, 5 size
    FunctionBuilder& f = b.function("horner", 1, 6);
    f.loadLocal(0).toFloat().storeLocal(5).pushInt(0).storeLocal(4);
    forLocal(f, "point", 1, 0, 0, [&] {
        f.loadLocal(1).toFloat().pushFloat(5.0).mul().loadLocal(5).div().pushFloat(2.5).sub().storeLocal(2);
        f.loadLocal(2).pushFloat(1.0).mul().pushFloat(0.5).add().storeLocal(3);
        for (const double c : {-5.0, -2.0, 4.0, 1.0})
            f.loadLocal(3).loadLocal(2).mul().pushFloat(c).add().storeLocal(3);
        f.loadLocal(3).pushFloat(0.0).gt().jumpIfFalse("below");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("below");
    });
    f.loadLocal(4).ret();
}

// springs(steps): a damped spring stepped by semi-implicit Euler; the times
// it crosses its rest position.
void addSprings(ProgramBuilder& b) {
    // locals: 0 steps, 1 s, 2 x, 3 v, 4 a, 5 before, 6 crossings
    FunctionBuilder& f = b.function("springs", 1, 7);
    f.pushFloat(1.0).storeLocal(2).pushFloat(0.0).storeLocal(3).pushInt(0).storeLocal(6);
    forLocal(f, "step", 1, 0, 0, [&] {
        f.pushFloat(0.0).pushFloat(40.0).loadLocal(2).mul().sub().pushFloat(0.002).loadLocal(3).mul().sub().storeLocal(
            4);
        f.loadLocal(3).loadLocal(4).pushFloat(0.001).mul().add().storeLocal(3);
        f.loadLocal(2).storeLocal(5);
        f.loadLocal(2).loadLocal(3).pushFloat(0.001).mul().add().storeLocal(2);
        f.loadLocal(2).loadLocal(5).mul().pushFloat(0.0).lt().jumpIfFalse("same");
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).label("same");
    });
    f.loadLocal(6).ret();
}

// verlet(steps): an undamped oscillator from rest at 1, stepped by position
// Verlet (x' = 2x - x_before - w2 x); the steps that end above 0.
void addVerlet(ProgramBuilder& b) {
    // locals: 0 steps, 1 s, 2 x, 3 before, 4 after, 5 above
    FunctionBuilder& f = b.function("verlet", 1, 6);
    f.pushFloat(1.0).storeLocal(2).pushFloat(1.0).storeLocal(3).pushInt(0).storeLocal(5);
    forLocal(f, "step", 1, 0, 0, [&] {
        f.pushFloat(2.0).loadLocal(2).mul().loadLocal(3).sub().pushFloat(0.0001).loadLocal(2).mul().sub().storeLocal(4);
        f.loadLocal(2).storeLocal(3).loadLocal(4).storeLocal(2);
        f.loadLocal(2).pushFloat(0.0).gt().jumpIfFalse("below");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("below");
    });
    f.loadLocal(5).ret();
}

// descent(steps): x follows a target t that moves by 1e-6 a step, by a step
// of gradient descent on (x - t)^2 at rate 0.1 each time; x times a million
// at the end, truncated.
void addDescent(ProgramBuilder& b) {
    // locals: 0 steps, 1 s, 2 x, 3 t
    FunctionBuilder& f = b.function("descent", 1, 4);
    f.pushFloat(0.0).storeLocal(2).pushFloat(0.0).storeLocal(3);
    forLocal(f, "step", 1, 0, 0, [&] {
        f.loadLocal(3).pushFloat(0.000001).add().storeLocal(3);
        f.loadLocal(2).pushFloat(0.1).pushFloat(2.0).loadLocal(2).loadLocal(3).sub().mul().mul().sub().storeLocal(2);
    });
    f.loadLocal(2).pushFloat(1000000.0).mul().toInt().ret();
}

// dots(n, rounds): two arrays of n Floats; each round their dot product,
// then a = b - a / 2; the rounds whose product is above 0.
void addDots(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 b, 4 i, 5 r, 6 sum, 7 count
    FunctionBuilder& f = b.function("dots", 2, 8);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).toFloat().pushFloat(0.001).mul();
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(1.0).loadLocal(4).toFloat().pushFloat(0.002).mul().sub();
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "round", 5, 0, 1, [&] {
        f.pushFloat(0.0).storeLocal(6);
        forLocal(f, "dot", 4, 0, 0, [&] {
            f.loadLocal(6)
                .loadLocal(2)
                .loadLocal(4)
                .arrLoad()
                .loadLocal(3)
                .loadLocal(4)
                .arrLoad()
                .mul()
                .add()
                .storeLocal(6);
        });
        forLocal(f, "next", 4, 0, 0, [&] {
            f.loadLocal(2).loadLocal(4).loadLocal(3).loadLocal(4).arrLoad().loadLocal(2).loadLocal(4).arrLoad();
            f.pushFloat(0.5).mul().sub().arrStore().pop();
        });
        f.loadLocal(6).pushFloat(0.0).gt().jumpIfFalse("negative");
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).label("negative");
    });
    f.loadLocal(7).ret();
}

// prefix(n, rounds): an array of n Ints, each round turned into its running
// sums modulo 1000003; the last element after every round, added up. With
// masked (runsums), the sums are kept to 20 bits by a mask instead of the
// division, so each round waits only on the element stored before.
void addRunningSums(ProgramBuilder& b, const std::string& name, bool masked) {
    // locals: 0 n, 1 rounds, 2 a, 3 i, 4 r, 5 total
    FunctionBuilder& f = b.function(name, 2, 6);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3);
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    forLocal(f, "round", 4, 0, 1, [&] {
        forLocal(f, "sum", 3, 1, 0, [&] {
            f.loadLocal(2).loadLocal(3).loadLocal(2).loadLocal(3).arrLoad().loadLocal(2).loadLocal(3).pushInt(1);
            f.subInt().arrLoad().addInt();
            if (masked) {
                f.pushInt(1048575).bitAnd();
            } else {
                f.pushInt(1000003).mod();
            }
            f.arrStore().pop();
        });
        f.loadLocal(5).loadLocal(2).loadLocal(0).pushInt(1).subInt().arrLoad().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// Loops over arrays a loop holds, beside prefix: each shape leans on one side
// of the element access (an element stored and read the round after, two
// neighbours, a loop running down, two arrays, a Float division).

// smooth(n, rounds): an array of n Floats smoothed in place, each inner
// element the mean of itself and its two neighbours (the left one already
// smoothed this round); the sum of the elements times 1000 at the end.
void addSmooth(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 i, 4 r, 5 last, 6 s
    FunctionBuilder& f = b.function("smooth", 2, 7);
    f.loadLocal(0).pushInt(1).subInt().storeLocal(5);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(13).mod().toFloat();
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 4, 0, 1, [&] {
        forLocal(f, "mean", 3, 1, 5, [&] {
            f.loadLocal(2).loadLocal(3).loadLocal(2).loadLocal(3).pushInt(1).subInt().arrLoad();
            f.loadLocal(2).loadLocal(3).arrLoad().add().loadLocal(2).loadLocal(3).pushInt(1).addInt().arrLoad().add();
            f.pushFloat(1.0 / 3.0).mul().arrStore().pop();
        });
    });
    f.pushFloat(0.0).storeLocal(6);
    forLocal(f, "total", 3, 0, 0, [&] { f.loadLocal(6).loadLocal(2).loadLocal(3).arrLoad().add().storeLocal(6); });
    f.loadLocal(6).pushFloat(1000.0).mul().toInt().ret();
}

// backsums(n, rounds): running sums from the end down, a[i] = (a[i] + a[i + 1])
// mod 65536 for i from n - 2 to 0; the first element after every round,
// added up.
void addBackSums(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 i, 4 r, 5 total
    FunctionBuilder& f = b.function("backsums", 2, 6);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7).mulInt();
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    forLocal(f, "round", 4, 0, 1, [&] {
        f.loadLocal(0).pushInt(2).subInt().storeLocal(3);
        f.label("down").loadLocal(3).pushInt(0).geInt().jumpIfFalse("downOut");
        f.loadLocal(2).loadLocal(3).loadLocal(2).loadLocal(3).arrLoad().loadLocal(2).loadLocal(3).pushInt(1).addInt();
        f.arrLoad().addInt().pushInt(65536).mod().arrStore().pop();
        f.loadLocal(3).pushInt(1).subInt().storeLocal(3).jump("down").label("downOut");
        f.loadLocal(5).loadLocal(2).pushInt(0).arrLoad().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// mirror(n, rounds): b[i] = (a[i] + 3 * a[n - 1 - i] + r) mod 4096 into a
// second array, then copied back; the sum of the elements at the end.
void addMirror(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 b, 4 i, 5 r, 6 last, 7 total
    FunctionBuilder& f = b.function("mirror", 2, 8);
    f.loadLocal(0).pushInt(1).subInt().storeLocal(6);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4);
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(0);
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 5, 0, 1, [&] {
        forLocal(f, "cross", 4, 0, 0, [&] {
            f.loadLocal(3).loadLocal(4).loadLocal(2).loadLocal(4).arrLoad();
            f.loadLocal(2).loadLocal(6).loadLocal(4).subInt().arrLoad().pushInt(3).mulInt().addInt();
            f.loadLocal(5).addInt().pushInt(4096).mod().arrStore().pop();
        });
        forLocal(f, "back", 4, 0, 0,
                 [&] { f.loadLocal(2).loadLocal(4).loadLocal(3).loadLocal(4).arrLoad().arrStore().pop(); });
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "sum", 4, 0, 0, [&] { f.loadLocal(7).loadLocal(2).loadLocal(4).arrLoad().addInt().storeLocal(7); });
    f.loadLocal(7).ret();
}

// ratios(n, rounds): two arrays of n Floats, y[i] = x[i] / (y[i] + 1.5) each
// round (a divisor read from the array, tested at each division); the sum
// of y times 1000 at the end.
void addRatios(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 x, 3 y, 4 i, 5 r, 6 s
    FunctionBuilder& f = b.function("ratios", 2, 7);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).pushInt(11).mod().toFloat().pushFloat(0.5).add();
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(1.0);
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 5, 0, 1, [&] {
        forLocal(f, "divide", 4, 0, 0, [&] {
            f.loadLocal(3).loadLocal(4).loadLocal(2).loadLocal(4).arrLoad();
            f.loadLocal(3).loadLocal(4).arrLoad().pushFloat(1.5).add().div().arrStore().pop();
        });
    });
    f.pushFloat(0.0).storeLocal(6);
    forLocal(f, "total", 4, 0, 0, [&] { f.loadLocal(6).loadLocal(3).loadLocal(4).arrLoad().add().storeLocal(6); });
    f.loadLocal(6).pushFloat(1000.0).mul().toInt().ret();
}

// lowpass(n, rounds): a one-pole filter over a signal of n Floats, y[i] =
// 0.75 * y[i - 1] + 0.25 * x[i] into a second array every round (y[0] kept
// from the round before); the sum of y times 1000 at the end.
void addLowPass(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 x, 3 y, 4 i, 5 r, 6 s
    FunctionBuilder& f = b.function("lowpass", 2, 7);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).pushInt(29).mod().toFloat().pushFloat(0.125).mul();
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(0.0);
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 5, 0, 1, [&] {
        f.loadLocal(3).pushInt(0).loadLocal(3).loadLocal(0).pushInt(1).subInt().arrLoad().arrStore().pop();
        forLocal(f, "filter", 4, 1, 0, [&] {
            f.loadLocal(3).loadLocal(4).loadLocal(3).loadLocal(4).pushInt(1).subInt().arrLoad().pushFloat(0.75).mul();
            f.loadLocal(2).loadLocal(4).arrLoad().pushFloat(0.25).mul().add().arrStore().pop();
        });
    });
    f.pushFloat(0.0).storeLocal(6);
    forLocal(f, "total", 4, 0, 0, [&] { f.loadLocal(6).loadLocal(3).loadLocal(4).arrLoad().add().storeLocal(6); });
    f.loadLocal(6).pushFloat(1000.0).mul().toInt().ret();
}

// blur(n, rounds): an array of n Floats smoothed each round by the mean of
// each inner element and its two neighbours (into a second array, then
// copied back); the elements above 2.0 at the end.
void addBlur(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 t, 4 i, 5 r, 6 last, 7 count
    FunctionBuilder& f = b.function("blur", 2, 8);
    f.loadLocal(0).pushInt(1).subInt().storeLocal(6);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).pushInt(17).mod().toFloat().pushFloat(0.25).mul();
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(0.0);
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 5, 0, 1, [&] {
        forLocal(f, "mean", 4, 1, 6, [&] {
            f.loadLocal(3).loadLocal(4).loadLocal(2).loadLocal(4).pushInt(1).subInt().arrLoad();
            f.loadLocal(2).loadLocal(4).arrLoad().add().loadLocal(2).loadLocal(4).pushInt(1).addInt().arrLoad().add();
            f.pushFloat(3.0).div().arrStore().pop();
        });
        forLocal(f, "back", 4, 1, 6,
                 [&] { f.loadLocal(2).loadLocal(4).loadLocal(3).loadLocal(4).arrLoad().arrStore().pop(); });
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "above", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).arrLoad().pushFloat(2.0).gt().jumpIfFalse("low");
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).label("low");
    });
    f.loadLocal(7).ret();
}

// histogram(n, rounds): n Ints v = i * 7919 mod 1000 counted into 64 cells by
// v mod 64, every round; the sum of each cell's count times its number.
void addHistogram(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 values, 3 cells, 4 i, 5 r, 6 k, 7 total, 8 size
    FunctionBuilder& f = b.function("histogram", 2, 9);
    f.pushInt(64).storeLocal(8);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    forLocal(f, "fill", 4, 0, 0, [&] {
        f.loadLocal(2).loadLocal(4).pushInt(7919).mulInt().pushInt(1000).mod();
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "zero", 4, 0, 8, [&] {
        f.loadLocal(3).pushInt(0);
        library(f, "core", "arrayPush", 2).pop();
    });
    forLocal(f, "round", 5, 0, 1, [&] {
        forLocal(f, "count", 4, 0, 0, [&] {
            f.loadLocal(2).loadLocal(4).arrLoad().pushInt(64).mod().storeLocal(6);
            f.loadLocal(3).loadLocal(6).loadLocal(3).loadLocal(6).arrLoad().pushInt(1).addInt().arrStore().pop();
        });
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "sum", 4, 0, 8,
             [&] { f.loadLocal(7).loadLocal(3).loadLocal(4).arrLoad().loadLocal(4).mulInt().addInt().storeLocal(7); });
    f.loadLocal(7).ret();
}

// matmul(n, rounds): the product of two n by n Int matrices held row by row
// (a[i][k] = (i + k) mod 7, b[k][j] = (k * j) mod 5), made again each
// round; the sum of the product's elements at the end.
void addMatMul(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 a, 3 b, 4 c, 5 i, 6 j, 7 k, 8 s, 9 r, 10 cells, 11 total
    FunctionBuilder& f = b.function("matmul", 2, 12);
    f.loadLocal(0).loadLocal(0).mulInt().storeLocal(10);
    library(f, "core", "newArray", 0).storeLocal(2);
    library(f, "core", "newArray", 0).storeLocal(3);
    library(f, "core", "newArray", 0).storeLocal(4);
    forLocal(f, "rowsIn", 5, 0, 0, [&] {
        forLocal(f, "colsIn", 6, 0, 0, [&] {
            f.loadLocal(2).loadLocal(5).loadLocal(6).addInt().pushInt(7).mod();
            library(f, "core", "arrayPush", 2).pop();
            f.loadLocal(3).loadLocal(5).loadLocal(6).mulInt().pushInt(5).mod();
            library(f, "core", "arrayPush", 2).pop();
            f.loadLocal(4).pushInt(0);
            library(f, "core", "arrayPush", 2).pop();
        });
    });
    forLocal(f, "round", 9, 0, 1, [&] {
        forLocal(f, "rows", 5, 0, 0, [&] {
            forLocal(f, "cols", 6, 0, 0, [&] {
                f.pushInt(0).storeLocal(8);
                forLocal(f, "inner", 7, 0, 0, [&] {
                    f.loadLocal(8).loadLocal(2).loadLocal(5).loadLocal(0).mulInt().loadLocal(7).addInt().arrLoad();
                    f.loadLocal(3).loadLocal(7).loadLocal(0).mulInt().loadLocal(6).addInt().arrLoad();
                    f.mulInt().addInt().storeLocal(8);
                });
                f.loadLocal(4).loadLocal(5).loadLocal(0).mulInt().loadLocal(6).addInt().loadLocal(8).arrStore().pop();
            });
        });
    });
    f.pushInt(0).storeLocal(11);
    forLocal(f, "sum", 5, 0, 10, [&] { f.loadLocal(11).loadLocal(4).loadLocal(5).arrLoad().addInt().storeLocal(11); });
    f.loadLocal(11).ret();
}

// celsius(n): n readings f = 20 + (i mod 150) * 0.5 degrees Fahrenheit turned
// into Celsius by (f - 32) * 5 / 9; the readings above 25 degrees.
void addCelsius(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 c, 3 count
    FunctionBuilder& f = b.function("celsius", 1, 4);
    f.pushInt(0).storeLocal(3);
    forLocal(f, "read", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(150).mod().toFloat().pushFloat(0.5).mul().pushFloat(20.0).add();
        f.pushFloat(32.0).sub().pushFloat(5.0).mul().pushFloat(9.0).div().storeLocal(2);
        f.loadLocal(2).pushFloat(25.0).gt().jumpIfFalse("cool");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).label("cool");
    });
    f.loadLocal(3).ret();
}

// shades(n): n pixel values v = i * 37 mod 256 brought to [0, 1] by v / 255
// and squared; the sum of the squares times 1000, truncated.
void addShades(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 x, 3 sum
    FunctionBuilder& f = b.function("shades", 1, 4);
    f.pushFloat(0.0).storeLocal(3);
    forLocal(f, "pixel", 1, 0, 0, [&] {
        f.loadLocal(1).pushInt(37).mulInt().pushInt(256).mod().toFloat().pushFloat(255.0).div().storeLocal(2);
        f.loadLocal(3).loadLocal(2).loadLocal(2).mul().add().storeLocal(3);
    });
    f.loadLocal(3).pushFloat(1000.0).mul().toInt().ret();
}

// mixes(n): two blends a + (b - a) * t by a small function at n points t of
// [0, 1); the points where their sum is above 0.
void addMixes(ProgramBuilder& b) {
    // mix(a: Float, b: Float, t: Float)
    b.function("mix", 3, 3)
        .signature("Float", {{"a", "Float", false}, {"b", "Float", false}, {"t", "Float", false}})
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(0)
        .sub()
        .loadLocal(2)
        .mul()
        .add()
        .ret();
    // locals: 0 n, 1 i, 2 t, 3 count, 4 size
    FunctionBuilder& f = b.function("mixes", 1, 5);
    f.loadLocal(0).toFloat().storeLocal(4).pushInt(0).storeLocal(3);
    forLocal(f, "point", 1, 0, 0, [&] {
        f.loadLocal(1).toFloat().loadLocal(4).div().storeLocal(2);
        f.pushFloat(-3.0).pushFloat(5.0).loadLocal(2).call("mix");
        f.pushFloat(1.0).pushFloat(-2.0).loadLocal(2).loadLocal(2).mul().call("mix").add();
        f.pushFloat(0.0).gt().jumpIfFalse("below");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).label("below");
    });
    f.loadLocal(3).ret();
}

// hashes(n, rounds): a running hash h = (h * 31 + x) mod 1000003 of 0 to
// n - 1, by a small function, rounds times over.
void addHashes(ProgramBuilder& b) {
    // step(h, x)
    b.function("step", 2, 2).loadLocal(0).pushInt(31).mulInt().loadLocal(1).addInt().pushInt(1000003).mod().ret();
    // locals: 0 n, 1 rounds, 2 r, 3 i, 4 h
    FunctionBuilder& f = b.function("hashes", 2, 5);
    f.pushInt(0).storeLocal(4);
    forLocal(f, "round", 2, 0, 1,
             [&] { forLocal(f, "item", 3, 0, 0, [&] { f.loadLocal(4).loadLocal(3).call("step").storeLocal(4); }); });
    f.loadLocal(4).ret();
}

// clamps(n, rounds): an array of n Ints from -1000 to 1000, each round
// every element clamped to [-500, 500] by a small function with three
// returns; the clamped elements of all rounds, added up.
void addClamps(ProgramBuilder& b) {
    // clamp(v, lo, hi)
    FunctionBuilder& c = b.function("clamp", 3, 3);
    c.loadLocal(0).loadLocal(1).ltInt().jumpIfFalse("notBelow").loadLocal(1).ret();
    c.label("notBelow").loadLocal(0).loadLocal(2).gtInt().jumpIfFalse("inside").loadLocal(2).ret();
    c.label("inside").loadLocal(0).ret();
    // locals: 0 n, 1 rounds, 2 a, 3 i, 4 r, 5 total
    FunctionBuilder& f = b.function("clamps", 2, 6);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7919).mulInt().pushInt(2001).mod().pushInt(1000).subInt();
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    forLocal(f, "round", 4, 0, 1, [&] {
        forLocal(f, "item", 3, 0, 0, [&] {
            f.loadLocal(5).loadLocal(2).loadLocal(3).arrLoad().pushInt(-500).pushInt(500).call("clamp");
            f.addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// stock(n, rounds): n records (count, price) in a dictionary keyed by
// 3 * i; each round reads every record by its key into a local and adds
// count * price. Two fields: the field block lies in the struct object.
void addStock(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 stock, 3 i, 4 r, 5 item, 6 total
    FunctionBuilder& f = b.function("stock", 2, 7);
    library(f, "core", "newDict", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(3).mulInt().newStruct("Item");
        f.loadLocal(3).pushInt(7).mod().setField("count").loadLocal(3).pushInt(11).mod().setField("price");
        library(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(6);
    forLocal(f, "round", 4, 0, 1, [&] {
        forLocal(f, "item", 3, 0, 0, [&] {
            f.loadLocal(2).loadLocal(3).pushInt(3).mulInt();
            library(f, "core", "dictGet", 2).storeLocal(5);
            f.loadLocal(6).loadLocal(5).getField("count").loadLocal(5).getField("price").mulInt().addInt().storeLocal(
                6);
        });
    });
    f.loadLocal(6).ret();
}

// movers(n, steps): n records (x, y, dx, dy) in a dictionary keyed by i;
// each step moves every one by its (dx, dy), read by key into a local and
// written through it. Returns the sum of x + y. Four fields: the block lies
// on the heap.
void addMovers(ProgramBuilder& b) {
    // locals: 0 n, 1 steps, 2 movers, 3 i, 4 s, 5 m, 6 total
    FunctionBuilder& f = b.function("movers", 2, 7);
    library(f, "core", "newDict", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).newStruct("Mover").loadLocal(3).setField("x").pushInt(0).setField("y");
        f.loadLocal(3).pushInt(5).mod().pushInt(2).subInt().setField("dx");
        f.loadLocal(3).pushInt(3).mod().setField("dy");
        library(f, "core", "dictSet", 3).pop();
    });
    forLocal(f, "step", 4, 0, 1, [&] {
        forLocal(f, "move", 3, 0, 0, [&] {
            f.loadLocal(2).loadLocal(3);
            library(f, "core", "dictGet", 2).storeLocal(5);
            f.loadLocal(5).loadLocal(5).getField("x").loadLocal(5).getField("dx").addInt().setField("x").pop();
            f.loadLocal(5).loadLocal(5).getField("y").loadLocal(5).getField("dy").addInt().setField("y").pop();
        });
    });
    f.pushInt(0).storeLocal(6);
    forLocal(f, "sum", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3);
        library(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(6).loadLocal(5).getField("x").addInt().loadLocal(5).getField("y").addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// name(n, keys): n amounts added into a dictionary keyed by a value mod
// keys, every key set to zero first: tally counts Ints (each amount 1) and
// returns the sum of each count times its key; weights adds Floats (0 to
// 2.25) and returns the sums' total truncated to an Int.
void addKeyedSums(ProgramBuilder& b, const std::string& name, bool floats) {
    // locals: 0 n, 1 keys, 2 sums, 3 i, 4 k, 5 total, 6 amount
    FunctionBuilder& f = b.function(name, 2, 7);
    const auto zero = [&] { floats ? f.pushFloat(0.0) : f.pushInt(0); };
    library(f, "core", "newDict", 0).storeLocal(2);
    forLocal(f, "zero", 3, 0, 1, [&] {
        f.loadLocal(2).loadLocal(3);
        zero();
        library(f, "core", "dictSet", 3).pop();
    });
    forLocal(f, "add", 3, 0, 0, [&] {
        f.loadLocal(3).pushInt(7919).mulInt().pushInt(100003).mod().loadLocal(1).mod().storeLocal(4);
        if (floats) {
            f.loadLocal(3).pushInt(10).mod().toFloat().pushFloat(0.25).mul().storeLocal(6);
        } else {
            f.pushInt(1).storeLocal(6);
        }
        f.loadLocal(2).loadLocal(4).loadLocal(2).loadLocal(4);
        library(f, "core", "dictGet", 2).loadLocal(6).add();
        library(f, "core", "dictSet", 3).pop();
    });
    zero();
    f.storeLocal(5);
    forLocal(f, "sum", 3, 0, 1, [&] {
        f.loadLocal(5).loadLocal(2).loadLocal(3);
        library(f, "core", "dictGet", 2);
        if (!floats) f.loadLocal(3).mulInt();
        f.add().storeLocal(5);
    });
    f.loadLocal(5);
    if (floats) f.toInt();
    f.ret();
}

// deltas(n, rounds): n records (score) in a dictionary keyed by i; each
// round walks them in key order, each read into a local and the one before
// kept in another (a copy between locals), the score's rise summed.
void addDeltas(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 d, 3 i, 4 r, 5 cur, 6 prev, 7 total
    FunctionBuilder& f = b.function("deltas", 2, 8);
    library(f, "core", "newDict", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).newStruct("Reading").loadLocal(3).pushInt(37).mulInt().pushInt(101).mod();
        f.setField("score");
        library(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "round", 4, 0, 1, [&] {
        f.loadLocal(2).pushInt(0);
        library(f, "core", "dictGet", 2).storeLocal(6);
        forLocal(f, "walk", 3, 1, 0, [&] {
            f.loadLocal(2).loadLocal(3);
            library(f, "core", "dictGet", 2).storeLocal(5);
            f.loadLocal(7).loadLocal(5).getField("score").loadLocal(6).getField("score").subInt().addInt();
            f.storeLocal(7);
            f.loadLocal(5).storeLocal(6);
        });
    });
    f.loadLocal(7).ret();
}

// leaders(n, rounds): n records (score, team) in an array; each round walks
// them keeping the best so far in a local (a copy between locals where one
// beats it), summing the best's team at every step.
void addLeaders(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 entries, 3 i, 4 r, 5 cur, 6 best, 7 total
    FunctionBuilder& f = b.function("leaders", 2, 8);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).newStruct("Entry").loadLocal(3).pushInt(37).mulInt().pushInt(101).mod().loadLocal(3).addInt();
        f.setField("score").loadLocal(3).pushInt(7).mod().setField("team");
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(7);
    forLocal(f, "round", 4, 0, 1, [&] {
        f.loadLocal(2).pushInt(0).arrLoad().storeLocal(6);
        forLocal(f, "walk", 3, 1, 0, [&] {
            f.loadLocal(2).loadLocal(3).arrLoad().storeLocal(5);
            f.loadLocal(5).getField("score").loadLocal(6).getField("score").gtInt().jumpIfFalse("behind");
            f.loadLocal(5).storeLocal(6);
            f.label("behind").loadLocal(7).loadLocal(6).getField("team").addInt().storeLocal(7);
        });
    });
    f.loadLocal(7).ret();
}

// complements(n, rounds): each round a new set of Ints; values
// v = i * 7919 mod 10007 for i below n, each counted where 10007 - v is
// in the set already, then put in. Returns the count over all rounds.
void addComplements(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 seen, 3 i, 4 r, 5 v, 6 count
    FunctionBuilder& f = b.function("complements", 2, 7);
    f.pushInt(0).storeLocal(6);
    forLocal(f, "round", 4, 0, 1, [&] {
        library(f, "core", "setNew", 0).storeLocal(2);
        forLocal(f, "value", 3, 0, 0, [&] {
            f.loadLocal(3).pushInt(7919).mulInt().pushInt(10007).mod().storeLocal(5);
            f.loadLocal(2).pushInt(10007).loadLocal(5).subInt();
            library(f, "core", "setContains", 2).jumpIfFalse("alone");
            f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
            f.label("alone").loadLocal(2).loadLocal(5);
            library(f, "core", "setInsert", 2).pop();
        });
    });
    f.loadLocal(6).ret();
}

// tallies(n, rounds): n Ints i * 7 mod 13 in an array; each round sums
// them, its loop testing the index against core.arrayCount of the array.
void addTallies(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 values, 3 i, 4 r, 5 total
    FunctionBuilder& f = b.function("tallies", 2, 6);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7).mulInt().pushInt(13).mod();
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    forLocal(f, "round", 4, 0, 1, [&] {
        f.pushInt(0).storeLocal(3).label("sum").loadLocal(3).loadLocal(2);
        library(f, "core", "arrayCount", 1).ltInt().jumpIfFalse("summed");
        f.loadLocal(5).loadLocal(2).loadLocal(3).arrLoad().addInt().storeLocal(5);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("sum").label("summed");
    });
    f.loadLocal(5).ret();
}

// rises(n, rounds): n Floats sin(i) in an array; each round counts the
// places where one is above the one before, its loop testing the index
// against core.arrayCount of the array.
void addRises(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 values, 3 i, 4 r, 5 rises
    FunctionBuilder& f = b.function("rises", 2, 6);
    library(f, "core", "newArray", 0).storeLocal(2);
    forLocal(f, "fill", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).toFloat();
        library(f, "math", "sin", 1);
        library(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(5);
    forLocal(f, "round", 4, 0, 1, [&] {
        f.pushInt(1).storeLocal(3).label("scan").loadLocal(3).loadLocal(2);
        library(f, "core", "arrayCount", 1).ltInt().jumpIfFalse("scanned");
        f.loadLocal(2).loadLocal(3).arrLoad().loadLocal(2).loadLocal(3).pushInt(1).subInt().arrLoad().gt();
        f.jumpIfFalse("lower").loadLocal(5).pushInt(1).addInt().storeLocal(5).label("lower");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("scan").label("scanned");
    });
    f.loadLocal(5).ret();
}

// spread(n, rounds): each round a breadth-first walk over 0 .. n-1 from 1,
// x leading to 2x and 3x + 1, both mod n: a queue of Ints read while its
// head is below core.arrayCount of it, an array of Ints marking the values
// queued. Returns the values queued over all rounds.
void addSpread(ProgramBuilder& b) {
    // locals: 0 n, 1 rounds, 2 queue, 3 seen, 4 head, 5 x, 6 y, 7 r, 8 total, 9 k
    FunctionBuilder& f = b.function("spread", 2, 10);
    f.pushInt(0).storeLocal(8);
    forLocal(f, "round", 7, 0, 1, [&] {
        library(f, "core", "newArray", 0).storeLocal(3);
        forLocal(f, "clear", 9, 0, 0, [&] {
            f.loadLocal(3).pushInt(0);
            library(f, "core", "arrayPush", 2).pop();
        });
        library(f, "core", "newArray", 0).storeLocal(2);
        f.loadLocal(2).pushInt(1);
        library(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(1).pushInt(1).arrStore().pop();
        f.pushInt(0).storeLocal(4).label("walk").loadLocal(4).loadLocal(2);
        library(f, "core", "arrayCount", 1).ltInt().jumpIfFalse("walked");
        f.loadLocal(2).loadLocal(4).arrLoad().storeLocal(5).loadLocal(4).pushInt(1).addInt().storeLocal(4);
        for (const auto& [name, times, plus] : {std::tuple{"double", 2, 0}, std::tuple{"triple", 3, 1}}) {
            const std::string skip = std::string(name) + "Skip";
            f.loadLocal(5).pushInt(times).mulInt().pushInt(plus).addInt().loadLocal(0).mod().storeLocal(6);
            f.loadLocal(3).loadLocal(6).arrLoad().pushInt(0).eqInt().jumpIfFalse(skip);
            f.loadLocal(3).loadLocal(6).pushInt(1).arrStore().pop();
            f.loadLocal(2).loadLocal(6);
            library(f, "core", "arrayPush", 2).pop();
            f.label(skip);
        }
        f.jump("walk").label("walked");
        f.loadLocal(8).loadLocal(2);
        library(f, "core", "arrayCount", 1).addInt().storeLocal(8);
    });
    f.loadLocal(8).ret();
}

// lookups(depth, count): a tree of records {v, l, r} of that depth, each
// node's v its height, then `count` lookups from the loop here, each down
// the path whose bits i * 7919 gives (1 for r) to a leaf, summing the
// values it passes: a few nodes of a big tree read per call of find.
void addLookups(ProgramBuilder& b) {
    FunctionBuilder& mk = b.function("mk", 1, 1);
    mk.newStruct("T").loadLocal(0).setField("v").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("leaf");
    mk.loadLocal(0).pushInt(1).subInt().call("mk").setField("l");
    mk.loadLocal(0).pushInt(1).subInt().call("mk").setField("r").ret();
    mk.label("leaf").pushNil().setField("l").pushNil().setField("r").ret();
    // find(t, k): locals 0 t, 1 k, 2 sum
    FunctionBuilder& find = b.function("find", 2, 3);
    find.pushInt(0).storeLocal(2).label("down").loadLocal(0).getField("v").loadLocal(2).addInt().storeLocal(2);
    find.loadLocal(0).getField("l").jumpIfNil("found").pop();
    find.loadLocal(1).pushInt(1).bitAnd().pushInt(0).eqInt().jumpIfFalse("right");
    find.loadLocal(0).getField("l").storeLocal(0).jump("next");
    find.label("right").loadLocal(0).getField("r").storeLocal(0);
    find.label("next").loadLocal(1).pushInt(1).shr().storeLocal(1).jump("down");
    find.label("found").loadLocal(2).ret();
    // locals: 0 depth, 1 count, 2 tree, 3 i, 4 total
    FunctionBuilder& f = b.function("lookups", 2, 5);
    f.loadLocal(0).call("mk").storeLocal(2).pushInt(0).storeLocal(4);
    forLocal(f, "lookup", 3, 0, 1, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7919).mulInt().call("find").loadLocal(4).addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

struct ShapeProgram {
    const char* name;
    const char* entry;
    std::function<void(ProgramBuilder&)> build;
    std::vector<std::int64_t> args;
    std::int64_t answer;
    std::uint16_t arity;
};

const ShapeProgram kShapePrograms[] = {
    {"primes", "primes", addPrimes, {1'000'000, 20}, 1'569'960, 2},
    {"queens", "queens", addQueens, {12}, 14'200, 1},
    {"escape", "escape", addEscape, {1000, 200}, 38'061'767, 2},
    {"tak", "tak", addTak, {30, 20, 10}, 11, 3},
    {"ack", "ack", addAck, {3, 10}, 8189, 2},
    {"choose", "choose", addChoose, {30, 15}, 155'117'520, 2},
    {"parts", "parts", addParts, {75, 75}, 8'118'264, 2},
    {"horner", "horner", addHorner, {40'000'000}, 21'227'261, 1},
    {"springs", "springs", addSprings, {100'000'000}, 201'317, 1},
    {"verlet", "verlet", addVerlet, {100'000'000}, 49'999'966, 1},
    {"descent", "descent", addDescent, {50'000'000}, 49'999'995, 1},
    {"dots", "dots", addDots, {1000, 40'000}, 39'999, 2},
    {"prefix",
     "prefix",
     [](ProgramBuilder& b) { addRunningSums(b, "prefix", false); },
     {1000, 40'000},
     20'066'175'409,
     2},
    {"runsums",
     "runsums",
     [](ProgramBuilder& b) { addRunningSums(b, "runsums", true); },
     {1000, 100'000},
     52'445'577'752,
     2},
    {"smooth", "smooth", addSmooth, {1000, 40'000}, 5'837'173, 2},
    {"backsums", "backsums", addBackSums, {1000, 40'000}, 1'312'281'479, 2},
    {"mirror", "mirror", addMirror, {1000, 40'000}, 775'000, 2},
    {"ratios", "ratios", addRatios, {1000, 40'000}, 1'608'147, 2},
    {"lowpass", "lowpass", addLowPass, {1000, 40'000}, 1'738'189, 2},
    {"mixes", "mixes", addMixes, {50'000'000}, 36'037'961, 1},
    {"celsius", "celsius", addCelsius, {100'000'000}, 23'333'310, 1},
    {"shades", "shades", addShades, {100'000'000}, 33'398'692'809, 1},
    {"blur", "blur", addBlur, {1000, 100'000}, 474, 2},
    {"histogram", "histogram", addHistogram, {1000, 100'000}, 3'102'000'000, 2},
    {"matmul", "matmul", addMatMul, {60, 200}, 1'037'400, 2},
    {"hashes", "hashes", addHashes, {1000, 50'000}, 572'374, 2},
    {"clamps", "clamps", addClamps, {1000, 50'000}, 178'300'000, 2},
    {"stock", "stock", addStock, {2000, 50'000}, 1'496'250'000, 2},
    {"movers", "movers", addMovers, {500, 200'000}, 99'924'750, 2},
    {"tally", "tally", [](ProgramBuilder& b) { addKeyedSums(b, "tally", false); }, {10'000'000, 512}, 2'552'155'332, 2},
    {"deltas", "deltas", addDeltas, {2000, 5000}, 155'000, 2},
    {"complements", "complements", addComplements, {8000, 300}, 898'800, 2},
    {"leaders", "leaders", addLeaders, {2000, 5000}, 30'040'000, 2},
    {"tallies", "tallies", addTallies, {2000, 20'000}, 239'880'000, 2},
    {"rises", "rises", addRises, {2000, 20'000}, 20'000'000, 2},
    {"spread", "spread", addSpread, {20'000, 200}, 4'000'000, 2},
    {"lookups", "lookups", addLookups, {16, 2'000'000}, 2'000'000 * 136, 2},
    {"weights",
     "weights",
     [](ProgramBuilder& b) { addKeyedSums(b, "weights", true); },
     {10'000'000, 300},
     11'250'000,
     2},
    // Written after the engine was tuned (vm_compare_fresh_programs.h); their
    // twins are bench/lua/compare/'s, at the same sizes.
    {"subsetsums", "subsetsums", addSubsetSums, {25}, 144'531, 1},
    {"stackvm", "stackvm", addStackVm, {1'000'000}, 4'999'996, 1},
    {"gridbfs", "gridbfs", addGridBfs, {300}, 274'751'400, 1},
    // The second such set (vm_compare_fresh2_programs.h), at the sizes
    // bench/compare-luajit.sh gives their twins.
    {"colourings", "colourings", addColourings, {25}, 7'186'224, 1},
    {"handlervm", "handlervm", addHandlerVm, {1'000'000}, 3'999'999, 1},
    {"stridesieve", "stridesieve", addStrideSieve, {3'000'000}, 4'128'490, 1},
    // Arrays moved between locals (vm_compare_swap_programs.h).
    {"automaton", "automaton", addAutomaton, {6000}, 5'623'050, 1},
    {"bestmix", "bestmix", addBestMix, {40'000}, 5'043'698, 1},
    // The third such set (vm_compare_fresh3_programs.h), at the sizes
    // bench/compare-luajit.sh gives their twins.
    {"sudokus", "sudokus", addSudokus, {500}, 1'215'031, 1},
    {"exprparse", "exprparse", addExprParse, {500}, 112'821'000, 1},
    {"liferows", "liferows", addLifeRows, {1000}, 115, 1},
    {"listreverse", "listreverse", addListReverse, {10'000}, 249'799'950'000, 1},
    // Handlers found through records in a dictionary
    // (vm_compare_s28handler_programs.h), at their twins' default sizes.
    {"eventbus", "eventbus", addEventBus, {10'000'000}, 1'339'337'678'576, 1},
    {"gatesteps", "gatesteps", addGateSteps, {10'000'000}, 16'250'000, 1},
    // The same through routes keyed by sparse codes and through an array of
    // states (vm_compare_s29handler_programs.h), at their twins' sizes.
    {"signalroute", "signalroute", addSignalRoute, {10'000'000}, 58'309'818, 1},
    {"lexsteps", "lexsteps", addLexSteps, {10'000'000}, 20'749'997, 1},
    // Rules picked by the value the last answered, from an array of
    // records (vm_compare_s30lexcall_programs.h), at the twin's size.
    {"rulesteps", "rulesteps", addRuleSteps, {10'000'000}, 50'067'839, 1},
    // Dictionary counters taken by typed arithmetic after an element read,
    // and records linked into fields that held nil
    // (vm_compare_s28reach_programs.h), at their twins' sizes.
    {"weightedtally", "weightedtally", addWeightedTally, {2'000'000}, 64'998'108, 1},
    {"sortedlinks", "sortedlinks", addSortedLinks, {4000}, 80'066'781, 1},
    // Int keys asked for before they are stored, and a window of keys stored
    // and removed (vm_compare_s29dictjit_programs.h), at their twins' sizes.
    {"firstseen", "firstseen", addFirstSeen, {2'000'000}, 948'994'707, 1},
    {"windowids", "windowids", addWindowIds, {2'000'000}, 15'934'523'129'344, 1},
    // Dictionaries of Int and of text keys, and text keys made from a
    // constant and an Int asked of a dictionary and of a set, or bumped
    // (vm_compare_programs.h, vm_compare_dict2_programs.h,
    // vm_compare_s31dictjit_programs.h), at their twins' sizes.
    {"dictint", "main", [](ProgramBuilder& b) { addDictionary(b, false); }, {1'000'000}, 499'999'500'000, 1},
    {"dictstring", "main", [](ProgramBuilder& b) { addDictionary(b, true); }, {500'000}, 124'999'750'000, 1},
    {"itemprobes", "itemprobes", addItemProbes, {1'000'000}, 4'999'750'000, 1},
    {"usernames", "usernames", addUserNames, {3'000'000}, 1'000'000, 1},
    {"sensortally", "sensortally", addSensorTally, {3'000'000}, 11'991'996, 1},
    // Text keys made from a constant and an Int only to be looked up, in a
    // price table and a set of tags (vm_compare_s32jitdict_programs.h), at
    // their twins' sizes.
    {"skuprices", "skuprices", addSkuPrices, {3'000'000}, 11'248'125'000, 1},
    {"tagchecks", "tagchecks", addTagChecks, {3'000'000}, 2'000'500, 1},
    // Int keys stored a stride apart, then counted under in scattered order
    // or asked for, mostly absent (vm_compare_s32intdict_programs.h), at
    // their twins' sizes.
    {"minutebuckets", "minutebuckets", addMinuteBuckets, {2'000'000}, 11'999'771, 1},
    {"tenthids", "tenthids", addTenthIds, {2'000'000}, 101'680'290, 1},
    // Int keys removed where held and stored where not, visits stored under
    // joined user names, and joined part codes kept in a local and asked of
    // two tables (vm_compare_s29hostcall_programs.h,
    // vm_compare_s33jitdict_programs.h), at their twins' sizes.
    {"toggleids", "toggleids", addToggleIds, {2'000'000}, 3'929'162'450, 1},
    {"leaveids", "leaveids", addLeaveIds, {3'000'000}, 5'909'298'918, 1},
    {"lastseen", "lastseen", addLastSeen, {3'000'000}, 5'983'277'013'411, 1},
    {"partstock", "partstock", addPartStock, {3'000'000}, 198'992'100, 1},
    // Arrays of records or nil changed by the functions they are handed to
    // (vm_compare_s29grid_programs.h), at their twins' default sizes.
    {"eventheap", "eventheap", addEventHeap, {1'000'000}, 5'116'578'197, 1},
    {"slotholes", "slotholes", addSlotHoles, {2'000'000}, 2'508'838'921'534, 1},
    // The cubic set's escape times (vm_compare_s29float_programs.h), at the
    // size bench/compare-luajit.sh gives its twin.
    {"cubicset", "cubicset", addCubicSet, {1000}, 23'035'178, 1},
    // Float loops left from a test at the top of their round
    // (vm_compare_s33escape_programs.h), at the sizes bench/compare-luajit.sh
    // gives their twins.
    {"dampstop", "dampstop", addDampStop, {4000}, 19'677'184, 1},
    {"fallsteps", "fallsteps", addFallSteps, {20'000}, 22'332'276, 1},
    {"logisticleave", "logisticleave", addLogisticLeave, {4000}, 25'503'110, 1},
    {"quadleave", "quadleave", addQuadLeave, {8000}, 24'273'267, 1},
    {"savingsplan", "savingsplan", addSavingsPlan, {4000}, 25'240'553, 1},
    {"spiralin", "spiralin", addSpiralIn, {4000}, 21'715'598, 1},
};

std::string runShape(const ShapeProgram& shape, bool jit) {
    ProgramBuilder b;
    shape.build(b);
    addEntry(b, shape.entry, shape.arity);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    std::vector<Value> args;
    for (const std::int64_t a : shape.args) args.push_back(Value::fromInt(a));
    const Value result = vm->callFunction(program, "main", args);
    if (result.asInt() == shape.answer) return "";
    std::printf("%s answered %lld\n", shape.name, static_cast<long long>(result.asInt()));
    return "wrong answer";
}

struct Run {
    std::string name;
    std::function<std::string()> body;  // "" when the answer is right, else what was wrong
};

// In the order the benchmark library ran them: the shapes first (they were
// registered during static initialisation), then the standard programs.
std::vector<Run> allRuns() {
    std::vector<Run> runs;
    for (const ShapeProgram& shape : kShapePrograms) {
        for (const bool jit : {false, true})
            runs.push_back(
                {std::string(shape.name) + (jit ? "/jit" : "/interp"), [&shape, jit] { return runShape(shape, jit); }});
    }
    const std::pair<const char*, std::string (*)(bool)> standard[] = {
        {"fib", runFib},
        {"sumloop", runSumLoop},
        {"nbody", runNBody},
        {"spectralnorm", runSpectralNorm},
        {"binarytrees", runBinaryTrees},
        {"relax", runRelax},
        {"juliaset", runJuliaSet},
        {"springnet", runSpringNet},
        {"bodypairs", runBodyPairs},
        {"rayspheres", runRaySpheres},
        {"lurows", runLuRows},
        {"gridpaths", runGridPaths},
        {"powerrows", runPowerRows},
    };
    for (const auto& program : standard) {
        std::string (*const run)(bool) = program.second;
        for (const bool jit : {false, true})
            runs.push_back({std::string(program.first) + (jit ? "/jit" : "/interp"), [run, jit] { return run(jit); }});
    }
    return runs;
}

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter = ".";
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view kFilter = "--benchmark_filter=";
        if (arg.starts_with(kFilter)) {
            filter = arg.substr(kFilter.size());
        } else if (arg == "--benchmark_list_tests" || arg == "--benchmark_list_tests=true") {
            list = true;
        } else {
            std::fprintf(stderr, "usage: vh_jit_bench [--benchmark_filter=REGEX] [--benchmark_list_tests]\n");
            return 2;
        }
    }
    // As the benchmark library read it: an empty filter or "all" takes every
    // run; a POSIX extended expression, searched for anywhere in the name.
    if (filter.empty() || filter == "all") filter = ".";
    regex_t pattern;
    if (const int rc = regcomp(&pattern, filter.c_str(), REG_EXTENDED | REG_NOSUB); rc != 0) {
        char why[256];
        regerror(rc, &pattern, why, sizeof why);
        std::fprintf(stderr, "Could not compile benchmark re: %s\n", why);
        return 1;
    }
    // A wrong answer is reported on its line, and the rest still run, as the
    // benchmark library did; the exit status stays 0 (the scripts read the line).
    bool matched = false;
    for (const Run& run : allRuns()) {
        // Matched against the whole name the library gave it, iterations and all.
        const std::string label = run.name + "/iterations:1";
        if (regexec(&pattern, label.c_str(), 0, nullptr, 0) != 0) continue;
        if (list) {
            std::printf("%s\n", label.c_str());
        } else {
            if (!matched) std::printf("%-36s %13s %13s %10s\n", "Benchmark", "Time", "CPU", "Iterations");
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = cpuMilliseconds();
            const std::string error = run.body();
            const double cpu = cpuMilliseconds() - cpuStart;
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
            if (error.empty()) {
                std::printf("%-36s %10.0f ms %10.0f ms %10d\n", label.c_str(), wall, cpu, 1);
            } else {
                std::printf("%-36s ERROR OCCURRED: '%s'\n", label.c_str(), error.c_str());
            }
            std::fflush(stdout);
        }
        matched = true;
    }
    regfree(&pattern);
    if (!matched) std::fprintf(stderr, "Failed to match any benchmarks against regex: %s\n", filter.c_str());
    return 0;
}
