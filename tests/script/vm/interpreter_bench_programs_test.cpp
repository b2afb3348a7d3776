// The benchmark programs give the right results at small sizes.

#include <cmath>

#include "bench/vm_bench_programs.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using namespace VantaHollow::Bench;

// Both programs go into one builder, so a single load gives two entry points, each called by name
// on the same machine.
TEST(InterpreterBenchPrograms, FibAndSumLoop) {
    ProgramBuilder b;
    addFib(b);
    addSumLoop(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "fib", {Value::fromInt(20)}), 6765);
    // The sum of 1 to n is n * (n + 1) / 2, here 100000 * 100001 / 2 = 5000050000, which no longer
    // fits in 32 bits.
    EXPECT_EQ(intResult(vm, program, "sum", {Value::fromInt(100000)}), 5000050000);
}

TEST(InterpreterBenchPrograms, SpectralNormOfHundred) {
    ProgramBuilder b;
    addSpectralNorm(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const int n = 100;
    const Value ratio = vm.callFunction(program, "spectral",
                                        {Value::fromInt(n), Value::fromArray(floatArray(n, 1.0)),
                                         Value::fromArray(floatArray(n, 0.0)), Value::fromArray(floatArray(n, 0.0))});
    ASSERT_EQ(ratio.kind(), ValueKind::Float);
    // The program returns the ratio before the square root, so the root is taken here. The
    // expected value has nine decimals, hence the tolerance.
    EXPECT_NEAR(std::sqrt(ratio.asFloat()), 1.274219991, 1e-9);
}

TEST(InterpreterBenchPrograms, NBodyMatchesTheSameStepsInCpp) {
    ProgramBuilder b;
    addNBody(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    // Kept in a variable because advance updates the structs in this array in place; its own
    // result is dropped.
    const Value bodies = makeBodies();
    const Value dist = Value::fromArray(floatArray(10, 1.0));
    (void)vm.callFunction(program, "advance", {bodies, dist, Value::fromInt(1000)});
    // The step count must equal the one passed to advance.
    const auto expected = referenceNBody(1000);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& fields = bodies.asArray()->values()[i].asStruct()->fields;
        const double got[] = {fields.find(std::string_view("x"))->second.asFloat(),
                              fields.find(std::string_view("vz"))->second.asFloat()};
        // Exact equality holds only while the bytecode does the same floating-point operations in
        // the same order as the C++ reference.
        EXPECT_EQ(got[0], expected[i].x);
        EXPECT_EQ(got[1], expected[i].vz);
    }
    // The simulation itself is sound: the Sun stays near the origin.
    EXPECT_LT(std::abs(expected[0].x), 1e-2);
}

}  // namespace
}  // namespace VantaHollow::Testing
