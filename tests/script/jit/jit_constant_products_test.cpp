// Products of Ints and constants with the JIT off and on: the compiled code
// makes many of them by shifts, leas, adds and subtracts, and each must wrap
// at the Int's ends exactly as the interpreter's multiply does. Random
// programs draw the constants around every such form (and others), put them
// on either side of Mul and MulInt, and store the product into the local it
// reads, into another local, or leave it on the stack.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "script/vm/opcode.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitConstantProductsTests {
namespace {

using BrackwenScript::Script::VM::Opcode;

// 2^k, 2^k + 1, 2^k - 1 and 3, 5 and 9 times 2^k for k up to 31, each with
// its neighbours, and their negations; the ends of the immediates and a few
// constants past them.
std::vector<std::int64_t> multipliers() {
    std::vector<std::int64_t> out = {0,
                                     1,
                                     -1,
                                     std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(),
                                     std::int64_t{1} << 32,
                                     (std::int64_t{1} << 32) + 1,
                                     std::numeric_limits<std::int64_t>::max()};
    for (int k = 0; k < 32; ++k) {
        for (const std::int64_t odd : {1, 3, 5, 9}) {
            const std::int64_t form = odd << k;
            for (const std::int64_t near : {form - 1, form, form + 1}) {
                out.push_back(near);
                out.push_back(-near);
            }
        }
    }
    return out;
}

// main(x, y) calls f(x, y), which starts h at x and o at y and runs a few
// rounds of random statements, each a product of h, o or a parameter and a
// constant: h = h * c + y, h = c * h, o = h * c, o = o * c, o = c * x and
// o = o + (h * c) * 3 (a product left on the stack for the next
// instruction); the rounds' h and o are summed into the answer.
// The constants are taken in turn from constants, from next on.
BytecodeProgram constantProducts(std::mt19937_64& rng, const std::vector<std::int64_t>& constants, std::size_t& next) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // locals of f: 0 x, 1 y, 2 h, 3 o, 4 the round, 5 the sum
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
    FunctionBuilder& f = b.function("f", 2, 6);
    f.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(3).pushInt(0).storeLocal(5);
    loop(f, "rounds", 4, 3, [&] {
        const std::size_t statements = 1 + pick(5);
        for (std::size_t i = 0; i < statements; ++i) {
            const std::int64_t c = constants[next++ % constants.size()];
            const Opcode multiply = pick(2) == 0 ? Opcode::MulInt : Opcode::Mul;
            switch (pick(6)) {
                case 0:
                    f.loadLocal(2).pushInt(c).emit(multiply).loadLocal(1).addInt().storeLocal(2);
                    break;
                case 1:
                    f.pushInt(c).loadLocal(2).emit(multiply).storeLocal(2);
                    break;
                case 2:
                    f.loadLocal(2).pushInt(c).emit(multiply).storeLocal(3);
                    break;
                case 3:
                    f.loadLocal(3).pushInt(c).emit(multiply).storeLocal(3);
                    break;
                case 4:
                    f.pushInt(c).loadLocal(0).emit(multiply).storeLocal(3);
                    break;
                default:
                    f.loadLocal(3).loadLocal(2).pushInt(c).emit(multiply).pushInt(3).mulInt().addInt().storeLocal(3);
                    break;
            }
        }
        f.loadLocal(5).loadLocal(2).addInt().loadLocal(3).bitXor().storeLocal(5);
    });
    f.loadLocal(5).ret();
    return b.load();
}

TEST(JitConstantProducts, RandomProductsWrapAsInterpreted) {
    std::vector<std::int64_t> constants = multipliers();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::int64_t> arguments = {0,
                                                 1,
                                                 -1,
                                                 7,
                                                 -13,
                                                 1000003,
                                                 -(std::int64_t{1} << 40),
                                                 kMax,
                                                 kMin,
                                                 kMax / 3,
                                                 kMin / 5 - 1,
                                                 (std::int64_t{1} << 62) + 11};
    std::mt19937_64 rng(31);
    std::shuffle(constants.begin(), constants.end(), rng);
    // Every constant three times, in statements of different shapes.
    std::size_t next = 0;
    for (int seed = 0; next < 3 * constants.size(); ++seed) {
        SCOPED_TRACE("program " + std::to_string(seed));
        const BytecodeProgram program = constantProducts(rng, constants, next);
        const std::int64_t x = arguments[static_cast<std::size_t>(seed) % arguments.size()];
        const std::int64_t y = arguments[static_cast<std::size_t>(seed * 7 + 3) % arguments.size()];
        const BothRuns runs = runBothWays(program, {Value::fromInt(x), Value::fromInt(y)});
        EXPECT_TRUE(hasName(runs.compiled.compiled, "f"));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitConstantProductsTests
