// A Float expression of Adds, Subs and Muls that ends in a StoreLocal is made
// in the stored local's register from its first copy on, where nothing in
// the expression reads that local. These programs store into locals the
// expression reads (first, later, on the right) or that an entry further down
// the operand stack still holds, on zeros of both signs, infinities and NaNs,
// and must answer, fail and report call stacks alike with the JIT off and on.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::WrittenFloatLocals {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

constexpr double kInf = std::numeric_limits<double>::infinity();

// main(a, b, c, n) = f(a, b, c, n); f's locals: 0 a, 1 b, 2 c, 3 n, 4 i,
// 5 x, 6 y; body runs n rounds and f answers what answer leaves.
BytecodeProgram rounds(const std::function<void(FunctionBuilder&)>& body,
                       const std::function<void(FunctionBuilder&)>& answer) {
    ProgramBuilder b;
    b.function("main", 4, 4).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("f").ret();
    FunctionBuilder& f = b.function("f", 4, 7);
    f.pushFloat(0.25).storeLocal(5).pushFloat(-1.5).storeLocal(6);
    f.pushInt(0).storeLocal(4).label("round").loadLocal(4).loadLocal(3).ltInt().jumpIfFalse("done");
    body(f);
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("round").label("done");
    answer(f);
    return b.load();
}

struct ChainCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;
    std::function<void(FunctionBuilder&)> answer;
};

TEST(JitWrittenFloatLocals, ExpressionsStoredIntoLocalsAnswerAlike) {
    const auto answerX = [](FunctionBuilder& f) { f.loadLocal(5).ret(); };
    const auto answerXY = [](FunctionBuilder& f) { f.loadLocal(5).loadLocal(6).sub().ret(); };
    const std::vector<ChainCase> cases = {
        {"x = a - b + c",
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).sub().loadLocal(2).add().storeLocal(5); }, answerX},
        {"x = x * x - b + c, x first",
         [](FunctionBuilder& f) {
             f.loadLocal(5).loadLocal(5).mul().loadLocal(1).sub().loadLocal(2).add().storeLocal(5);
         },
         answerX},
        {"x = x - b * c, x the left operand itself",
         [](FunctionBuilder& f) { f.loadLocal(5).loadLocal(1).loadLocal(2).mul().sub().storeLocal(5); }, answerX},
        {"x = a - b + x, x read later",
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).sub().loadLocal(5).add().storeLocal(5); }, answerX},
        {"x = a - x + c, x on the right",
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(5).sub().loadLocal(2).add().storeLocal(5); }, answerX},
        {"y = x, then x = a * b - c with y's old x held below",
         [](FunctionBuilder& f) {
             f.loadLocal(5).loadLocal(0).loadLocal(1).mul().loadLocal(2).sub().storeLocal(5);
             f.storeLocal(6);
         },
         answerXY},
        {"x = a * 2 + b * 2, products by the constant 2",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushFloat(2.0).mul().loadLocal(1).pushInt(2).mul().add().storeLocal(5);
         },
         answerX},
        {"x = a + i - c with an Int between",
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(4).add().loadLocal(2).sub().storeLocal(5); }, answerX},
        {"x = a - b + c, y = x * x - y, swapped through the pair",
         [](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(1).sub().loadLocal(2).add().storeLocal(5);
             f.loadLocal(5).loadLocal(5).mul().loadLocal(6).sub().storeLocal(6);
             f.loadLocal(6).loadLocal(5).sub().loadLocal(0).mul().storeLocal(5);
         },
         answerXY},
    };
    const double nan = std::nan("");
    const double arguments[][3] = {{1.5, -0.25, 3.0},      {0.0, -0.0, -0.0},     {-0.0, 0.0, 0.0},
                                   {kInf, kInf, 1.0},      {nan, 2.0, -nan},      {-nan, nan, 0.5},
                                   {1e308, -1e308, 1e308}, {5e-324, 3.0, -5e-324}};
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = rounds(c.body, c.answer);
        for (const auto& a : arguments) {
            for (const std::int64_t n : {0, 1, 3}) {
                SCOPED_TRACE(std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + " n " +
                             std::to_string(n));
                const BothRuns both = runBothWays(program, {Value::fromFloat(a[0]), Value::fromFloat(a[1]),
                                                            Value::fromFloat(a[2]), Value::fromInt(n)});
                EXPECT_TRUE(hasName(both.compiled.compiled, "f"));
            }
        }
    }
}

// A division by a local an expression made zero fails inside the loop at
// its own offset, with f above main on the call stack.
TEST(JitWrittenFloatLocals, DivisionByAnExpressionsZeroFailsAlike) {
    ProgramBuilder b;
    b.function("main", 4, 4).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("f").ret();
    FunctionBuilder& f = b.function("f", 4, 7);
    f.pushFloat(1.0).storeLocal(6);
    f.pushInt(0).storeLocal(4).label("round").loadLocal(4).loadLocal(3).ltInt().jumpIfFalse("done");
    // x = a - b * i + c, zero in the round where b * i reaches a + c
    f.loadLocal(0).loadLocal(1).loadLocal(4).mul().sub().loadLocal(2).add().storeLocal(5);
    f.loadLocal(6).loadLocal(5).label("fail").div().storeLocal(6);
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("round").label("done");
    f.loadLocal(6).ret();
    const BytecodeProgram program = b.load();
    const BothRuns fails =
        runBothWays(program, {Value::fromFloat(1.0), Value::fromFloat(0.5), Value::fromFloat(-0.0), Value::fromInt(5)});
    // Reported where the frame stands past the Div, a byte on.
    EXPECT_EQ(fails.interpreted.outcome, "error division by zero @" + std::to_string(b.addressOf("f", "fail") + 1));
    EXPECT_NE(fails.interpreted.callStack.find("f"), std::string::npos);
    EXPECT_NE(fails.interpreted.callStack.find("main"), std::string::npos);
    EXPECT_TRUE(hasName(fails.compiled.compiled, "f"));
    const BothRuns answers =
        runBothWays(program, {Value::fromFloat(1.0), Value::fromFloat(0.5), Value::fromFloat(0.25), Value::fromInt(5)});
    EXPECT_EQ(answers.interpreted.outcome.rfind("error", 0), std::string::npos);
}

// Escape times of z = z * z + c over a grid, at most `limit` rounds a point,
// against the same doubles in C++: limits of 0 and 1, points that never
// escape and reach the limit, and points that escape at once.
TEST(JitWrittenFloatLocals, EscapeTimesCountAsTheSameDoubles) {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
    // locals: 0 n, 1 limit, 2 y, 3 x, 4 cr, 5 ci, 6 zr, 7 zi, 8 k, 9 total, 10 zr2, 11 zi2
    FunctionBuilder& f = b.function("f", 2, 12);
    f.pushInt(0).storeLocal(9).pushInt(0).storeLocal(2);
    f.label("rows").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("done");
    f.loadLocal(2).toFloat().pushFloat(3.0).mul().loadLocal(0).toFloat().div().pushFloat(1.5).sub().storeLocal(5);
    f.pushInt(0).storeLocal(3).label("cols").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("rowDone");
    f.loadLocal(3).toFloat().pushFloat(3.0).mul().loadLocal(0).toFloat().div().pushFloat(2.0).sub().storeLocal(4);
    f.pushFloat(0.0).storeLocal(6).pushFloat(0.0).storeLocal(7).pushInt(0).storeLocal(8);
    f.label("iterate").loadLocal(8).loadLocal(1).ltInt().jumpIfFalse("out");
    f.loadLocal(6).loadLocal(6).mul().storeLocal(10).loadLocal(7).loadLocal(7).mul().storeLocal(11);
    f.loadLocal(10).loadLocal(11).add().pushFloat(4.0).gt().jumpIfTrue("out");
    f.pushFloat(2.0).loadLocal(6).mul().loadLocal(7).mul().loadLocal(5).add().storeLocal(7);
    f.loadLocal(10).loadLocal(11).sub().loadLocal(4).add().storeLocal(6);
    f.loadLocal(8).pushInt(1).addInt().storeLocal(8).jump("iterate");
    f.label("out").loadLocal(9).loadLocal(8).addInt().storeLocal(9);
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("cols");
    f.label("rowDone").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("rows");
    f.label("done").loadLocal(9).ret();
    const BytecodeProgram program = b.load();
    const auto expected = [](std::int64_t n, std::int64_t limit) {
        std::int64_t total = 0;
        for (std::int64_t y = 0; y < n; ++y) {
            const double ci = static_cast<double>(y) * 3.0 / static_cast<double>(n) - 1.5;
            for (std::int64_t x = 0; x < n; ++x) {
                const double cr = static_cast<double>(x) * 3.0 / static_cast<double>(n) - 2.0;
                double zr = 0.0;
                double zi = 0.0;
                std::int64_t k = 0;
                for (; k < limit; ++k) {
                    const double zr2 = zr * zr;
                    const double zi2 = zi * zi;
                    if (zr2 + zi2 > 4.0) break;
                    zi = (zr + zr) * zi + ci;
                    zr = zr2 - zi2 + cr;
                }
                total += k;
            }
        }
        return total;
    };
    for (const std::int64_t limit : {0, 1, 2, 50, 200}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const BothRuns both = runBothWays(program, {Value::fromInt(24), Value::fromInt(limit)});
        EXPECT_EQ(both.interpreted.outcome, outcomeText(Value::fromInt(expected(24, limit))));
        EXPECT_TRUE(hasName(both.compiled.compiled, "f"));
    }
}

// A small callee run in place of its Call makes its Float answer where the
// caller takes it: answers of parameters, constants and the caller's
// values, and a division by zero inside it reported with g, f and main.
TEST(JitWrittenFloatLocals, InlineCalleesAnswersAndFailuresAlike) {
    struct Callee {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;  // g(p, q)
    };
    const std::vector<Callee> callees = {
        {"p - q", [](FunctionBuilder& g) { g.loadLocal(0).loadLocal(1).sub().ret(); }},
        {"1.0 / q", [](FunctionBuilder& g) { g.pushFloat(1.0).loadLocal(1).label("fail").div().ret(); }},
        {"p * 2.0", [](FunctionBuilder& g) { g.loadLocal(0).pushFloat(2.0).mul().ret(); }},
        {"q * p + p", [](FunctionBuilder& g) { g.loadLocal(1).loadLocal(0).mul().loadLocal(0).add().ret(); }},
        {"-0.0 - q", [](FunctionBuilder& g) { g.pushFloat(-0.0).loadLocal(1).sub().ret(); }},
    };
    const double nan = std::nan("");
    const double arguments[][2] = {{1.5, -0.25}, {-0.0, 0.0}, {kInf, -0.0}, {nan, 2.0}, {3.0, 0.0}};
    for (const Callee& c : callees) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        // f(a, b, n): s = s + g(a, b - i * 0.5) * x over n rounds; locals 3 i, 4 s
        FunctionBuilder& f = b.function("f", 3, 5);
        f.pushFloat(0.0).storeLocal(4);
        f.pushInt(0).storeLocal(3).label("round").loadLocal(3).loadLocal(2).ltInt().jumpIfFalse("done");
        f.loadLocal(4).loadLocal(0).loadLocal(1).loadLocal(3).toFloat().pushFloat(0.5).mul().sub().call("g");
        f.add().storeLocal(4);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("round").label("done");
        f.loadLocal(4).ret();
        c.body(b.function("g", 2, 2));
        const BytecodeProgram program = b.load();
        for (const auto& a : arguments) {
            SCOPED_TRACE(std::to_string(a[0]) + " " + std::to_string(a[1]));
            const BothRuns both =
                runBothWays(program, {Value::fromFloat(a[0]), Value::fromFloat(a[1]), Value::fromInt(4)});
            EXPECT_TRUE(hasName(both.compiled.compiled, "f"));
            if (both.interpreted.outcome.starts_with("error")) {
                EXPECT_EQ(both.interpreted.outcome,
                          "error division by zero @" + std::to_string(b.addressOf("g", "fail") + 1));
                EXPECT_NE(both.interpreted.callStack.find("g"), std::string::npos);
            }
        }
    }
}

// Random rounds of Float statements: each stores an expression of Adds,
// Subs and Muls over the locals (Floats, and the Int counter) and
// constants, among them zeros of both signs, infinities and NaNs, into one
// of three locals, which the expression may read anywhere or not at all,
// with an operand-stack entry holding a local below it now and then, and
// calls of a small random callee h among the operands; the locals are
// printed after every round.
class ChainRounds {
public:
    ChainRounds(std::uint64_t seed, FunctionBuilder& f) : rng_(seed), f_(f) {}

    // Locals: 0 a, 1 b, 2 n, 3 i, 4 x, 5 y, 6 z.
    static constexpr std::uint16_t kLocals = 7;

    void build() {
        f_.loadLocal(0).storeLocal(4).loadLocal(1).storeLocal(5).pushFloat(0.5).storeLocal(6);
        f_.pushInt(0).storeLocal(3).label("round").loadLocal(3).loadLocal(2).ltInt().jumpIfFalse("done");
        const int statements = 1 + pick(4);
        for (int k = 0; k < statements; ++k) statement();
        for (std::uint32_t p = 4; p < 7; ++p) f_.loadLocal(p).callHostId(kDebugModule, kPrintId, 1).pop();
        f_.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("round").label("done");
        f_.loadLocal(4 + static_cast<std::uint32_t>(pick(3))).ret();
    }

    // h(p, q): an expression over its parameters and constants, whose
    // last operation's left operand is one of them, as a callee run in
    // place of its Call answers.
    void buildCallee(FunctionBuilder& h) {
        static constexpr double kConstants[] = {1.0, -0.0, 2.0, 1e-300};
        const auto operand = [&] {
            if (pick(3) == 0) {
                h.pushFloat(kConstants[pick(static_cast<int>(std::size(kConstants)))]);
            } else {
                h.loadLocal(static_cast<std::uint32_t>(pick(2)));
            }
        };
        const int operations = 1 + pick(3);
        for (int k = 0; k < operations; ++k) {
            operand();
            if (k > 0) {
                h.mul();
                operand();
            }
            operand();
            switch (pick(3)) {
                case 0:
                    h.add();
                    break;
                case 1:
                    h.sub();
                    break;
                default:
                    h.mul();
                    break;
            }
            if (k > 0) h.add();
        }
        h.ret();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void leaf() {
        static constexpr double kConstants[] = {2.0, -0.0, 0.0, 0.5, -3.25, kInf, 1e300};
        if (pick(8) == 0) {
            // Floats only, the kinds h is compiled for.
            f_.loadLocal(4 + static_cast<std::uint32_t>(pick(3)));
            f_.pushFloat(kConstants[pick(static_cast<int>(std::size(kConstants)))]);
            f_.call("h");
            return;
        }
        switch (pick(6)) {
            case 0:
                f_.pushFloat(kConstants[pick(static_cast<int>(std::size(kConstants)))]);
                break;
            case 1:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2)));
                break;
            case 2:
                f_.loadLocal(3);
                break;
            default:
                f_.loadLocal(4 + static_cast<std::uint32_t>(pick(3)));
                break;
        }
    }

    void expression(int depth) {
        if (depth == 0 || pick(4) == 0) {
            leaf();
            return;
        }
        expression(depth - 1);
        expression(depth - 1);
        switch (pick(3)) {
            case 0:
                f_.add();
                break;
            case 1:
                f_.sub();
                break;
            default:
                f_.mul();
                break;
        }
    }

    void statement() {
        const bool held = pick(4) == 0;
        if (held) f_.loadLocal(4 + static_cast<std::uint32_t>(pick(3)));
        // A first Float operation whose left operand is a local, as most are.
        f_.loadLocal(4 + static_cast<std::uint32_t>(pick(3)));
        expression(2);
        f_.sub();
        const int more = pick(3);
        for (int k = 0; k < more; ++k) {
            expression(1);
            if (pick(2) == 0) {
                f_.add();
            } else {
                f_.mul();
            }
        }
        f_.storeLocal(4 + static_cast<std::uint32_t>(pick(3)));
        if (held) f_.storeLocal(4 + static_cast<std::uint32_t>(pick(3)));
    }

    std::mt19937_64 rng_;
    FunctionBuilder& f_;
};

TEST(JitWrittenFloatLocals, RandomRoundsOfFloatStatementsAnswerAlike) {
    const double nan = std::nan("");
    const double pairs[][2] = {{1.5, -0.75}, {-0.0, 0.0}, {kInf, -2.0}, {nan, 0.25}};
    std::size_t compiled = 0;
    std::size_t runs = 0;
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        ChainRounds rounds(seed, b.function("f", 3, ChainRounds::kLocals));
        rounds.build();
        rounds.buildCallee(b.function("h", 2, 2));
        const BytecodeProgram program = b.load();
        for (const auto& p : pairs) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " a " + std::to_string(p[0]) + " b " + std::to_string(p[1]));
            const BothRuns both = runBothWays(
                program, {Value::fromFloat(p[0]), Value::fromFloat(p[1]), Value::fromInt(3)}, registerCoreAndDebug);
            ++runs;
            if (hasName(both.compiled.compiled, "f")) ++compiled;
        }
    }
    EXPECT_EQ(compiled, runs);
}

}  // namespace
}  // namespace VantaHollow::Testing::WrittenFloatLocals
