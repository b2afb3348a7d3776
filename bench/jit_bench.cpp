// The interpreter benchmarks with the JIT off and on, one full-size run each.
// Compilation happens on a Call, so each program is entered through a small
// "main" that calls the benchmark's function. bench/compare-luajit.sh runs
// these beside LuaJIT and prints the ratios.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/vm_bench_programs.h"
#include "bench/vm_compare_programs.h"
#include "script/jit/jit_backend_asmjit.h"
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
    if (jit) vm->enableJit(std::make_unique<JitBackendAsmJit>());
    return vm;
}

void runFib(benchmark::State& state, bool jit) {
    ProgramBuilder b;
    addEntry(b, "fib", 1);
    addFib(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    for (auto _ : state) {
        const Value result = vm->callFunction(program, "main", {Value::fromInt(35)});
        if (result.asInt() != 9227465) state.SkipWithError("wrong fib result");
    }
}

void runSumLoop(benchmark::State& state, bool jit) {
    ProgramBuilder b;
    addEntry(b, "sum", 1);
    addSumLoop(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    for (auto _ : state) {
        const Value result = vm->callFunction(program, "main", {Value::fromInt(100'000'000)});
        if (result.asInt() != 5000000050000000) state.SkipWithError("wrong sum result");
    }
}

// Kinetic minus potential energy of the bodies, as the n-body program
// reports it.
double energy(const Value& bodies) {
    const auto field = [](const Value& body, const char* name) {
        return body.asStruct()->fields.find(std::string_view(name))->second.asFloat();
    };
    const auto& all = bodies.asArray()->elements;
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

void runNBody(benchmark::State& state, bool jit) {
    ProgramBuilder b;
    addEntry(b, "advance", 3);
    addNBody(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    for (auto _ : state) {
        const Value bodies = makeBodies();
        const Value dist = Value::fromArray(floatArray(10, 1.0));
        (void)vm->callFunction(program, "main", {bodies, dist, Value::fromInt(1'000'000)});
        benchmark::DoNotOptimize(bodies.asArray()->elements[0].asStruct().get());
        // The standard check, which bench/compare-luajit.sh compares with
        // LuaJIT's.
        std::printf("energy %.9f\n", energy(bodies));
    }
}

void runSpectralNorm(benchmark::State& state, bool jit) {
    ProgramBuilder b;
    addEntry(b, "spectral", 4);
    addSpectralNorm(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    const int n = 1000;
    for (auto _ : state) {
        const Value ratio =
            vm->callFunction(program, "main",
                             {Value::fromInt(n), Value::fromArray(floatArray(n, 1.0)),
                              Value::fromArray(floatArray(n, 0.0)), Value::fromArray(floatArray(n, 0.0))});
        if (std::abs(std::sqrt(ratio.asFloat()) - 1.274224153) >= 1e-8) state.SkipWithError("wrong spectral norm");
    }
}

// Its structs are results and fields of other structs, which compiled code
// does not hold, so it measures what JIT mode costs where nothing compiles.
void runBinaryTrees(benchmark::State& state, bool jit) {
    ProgramBuilder b;
    addBinaryTrees(b);
    const BytecodeProgram program = b.load();
    auto vm = machine(jit);
    for (auto _ : state) {
        const Value result = vm->callFunction(program, "main", {Value::fromInt(16)});
        if (result.asInt() != 14985902) state.SkipWithError("wrong binary-trees result");
    }
}

BENCHMARK_CAPTURE(runFib, interp, false)->Name("fib/interp")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFib, jit, true)->Name("fib/jit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSumLoop, interp, false)->Name("sumloop/interp")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSumLoop, jit, true)->Name("sumloop/jit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runNBody, interp, false)->Name("nbody/interp")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runNBody, jit, true)->Name("nbody/jit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSpectralNorm, interp, false)
    ->Name("spectralnorm/interp")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSpectralNorm, jit, true)->Name("spectralnorm/jit")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(runBinaryTrees, interp, false)
    ->Name("binarytrees/interp")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBinaryTrees, jit, true)->Name("binarytrees/jit")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
