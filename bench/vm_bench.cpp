// Interpreter speed on four classic programs at full size, one run each:
// recursive fib(35), an Int loop summing 1..1e8, n-body (1e6 steps, Floats
// through struct fields) and spectral-norm (n = 1000). bench/compare-lua.sh
// runs the same algorithms in Lua 5.4 beside these and prints the ratios.

#include <cmath>

#include <benchmark/benchmark.h>

#include "bench/vm_bench_programs.h"
#include "script/vm/virtual_machine.h"

namespace {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::VM::VirtualMachine;
using namespace VantaHollow::Bench;

// Assembly and loading happen before the timed loop, so the measurement covers the call alone.
// With n = 35 that is 29,860,703 nested calls of fib, returning 9227465.
void runFib(benchmark::State& state) {
    ProgramBuilder b;
    addFib(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    for (auto _ : state) {
        const Value result = vm.callFunction(program, "fib", {Value::fromInt(35)});
        benchmark::DoNotOptimize(result.asInt());
    }
}

// The total is 100000000 * 100000001 / 2 = 5000000050000000, far beyond 32 bits, so Int has to be
// wider than that.
void runSumLoop(benchmark::State& state) {
    ProgramBuilder b;
    addSumLoop(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    for (auto _ : state) {
        const Value result = vm.callFunction(program, "sum", {Value::fromInt(100'000'000)});
        benchmark::DoNotOptimize(result.asInt());
    }
}

void runNBody(benchmark::State& state) {
    ProgramBuilder b;
    addNBody(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    for (auto _ : state) {
        // Built anew for each iteration because advance moves the bodies in place; reused ones
        // would start from the previous end state.
        const Value bodies = makeBodies();
        // One entry for each of the 5 * 4 / 2 = 10 pairs. The seed must not be zero, since the
        // first Newton step divides by it.
        const Value dist = Value::fromArray(floatArray(10, 1.0));
        (void)vm.callFunction(program, "advance", {bodies, dist, Value::fromInt(1'000'000)});
        // advance returns nil and leaves its result in the structs, so the first body stands for
        // the outcome here.
        benchmark::DoNotOptimize(bodies.asArray()->values()[0].asStruct().get());
    }
}

void runSpectralNorm(benchmark::State& state) {
    ProgramBuilder b;
    addSpectralNorm(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const int n = 1000;
    for (auto _ : state) {
        // u needs fresh ones because the rounds overwrite it; v and tmp are written before they
        // are read, so their zeros only set the length.
        const Value ratio =
            vm.callFunction(program, "spectral",
                            {Value::fromInt(n), Value::fromArray(floatArray(n, 1.0)),
                             Value::fromArray(floatArray(n, 0.0)), Value::fromArray(floatArray(n, 0.0))});
        benchmark::DoNotOptimize(std::sqrt(ratio.asFloat()));
    }
}

// A fixed iteration count keeps the library from choosing its own number of repeats.
BENCHMARK(runFib)->Name("fib")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(runSumLoop)->Name("sumloop")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(runNBody)->Name("nbody")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(runSpectralNorm)->Name("spectralnorm")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
