// Random programs with the JIT off and on over the shapes the other random
// programs never make: the math library's Float rows with their domain and
// finiteness failures, zeros of either sign through the rows where the sign
// shows (min and max ties among them), its Int rows (abs, clamp, min, max),
// Float remainders, TryToInt of Floats tested for nil, conversions to Bool,
// a variable's value kept on the stack across a write to it, Dup, products
// and quotients by constants (short products, powers of two, divisors past
// 32 bits), prints of every scalar kind; record fields of every kind beside
// dictionaries of Bools; records built of constants, their fields set to nil
// and read while they hold it; and the str library's rows over texts of
// constants, sums and library results, their nil answers tested, compared
// with nil or added untested, handed to compiled callees that read, write or
// pass them on. Every program must answer, fail, print and report its call
// stack alike both ways; most of them must compile the function under test.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/math_module.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/str_module.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/host_function_ids.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::RandomShapes {
namespace {

constexpr std::uint32_t kMath = 1;
constexpr std::uint32_t kStr = 2;

// A library row by its dense ids and argument count.
struct Row {
    std::uint32_t id;
    std::uint32_t args;
};

// The math library's Float rows: sqrt, pow, floor, ceil, round, sin, cos,
// tan, atan, the logarithms and exponentials, the inverse and hyperbolic
// functions, absf, minf, maxf, atan2, clampf, dot, cross, length.
constexpr std::array<Row, 28> kFloatRows = {{{10, 1}, {11, 2}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1},
                                             {17, 1}, {18, 1}, {19, 1}, {20, 1}, {23, 1}, {24, 1}, {25, 1},
                                             {26, 1}, {27, 1}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1},
                                             {33, 1}, {34, 1}, {35, 2}, {36, 2}, {22, 2}, {37, 3}, {40, 2}}};
constexpr Row kPi{21, 0};
constexpr Row kDot{38, 4};
constexpr Row kCross{39, 4};
// The Int rows: add, sub, mul, min, max (two Ints), abs, clamp.
constexpr std::array<Row, 5> kIntPairRows = {{{1, 2}, {2, 2}, {3, 2}, {7, 2}, {8, 2}}};
constexpr Row kAbs{6, 1};
constexpr Row kClamp{9, 3};

// The random function makers of this file: RandomCodeBase's draws, labels
// and branches, loops of 1 to 4 rounds, and calls of library rows.
class ShapeCode : public RandomCodeBase {
protected:
    ShapeCode(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    template <class Body>
    void countedLoop(std::uint32_t counter, Body body) {
        RandomCodeBase::countedLoop(counter, 4, body);
    }

    FunctionBuilder& call(std::uint32_t module, Row row) { return f_.callHostId(module, row.id, row.args); }
    FunctionBuilder& print() { return f_.callHostId(kDebugModule, kPrintId, 1).pop(); }

    // Two statements of depth - 1 in a loop counted in `counter`, or one
    // statement of depth 0 inside a loop already (loops do not nest).
    template <class Statement>
    void loopOrStatement(std::uint32_t counter, int depth, Statement statement) {
        if (loops_ == 1) {
            statement(0);
            return;
        }
        countedLoop(counter, [&] {
            statement(depth - 1);
            statement(depth - 1);
        });
    }
};

// f(a, b): 0-1 its Int parameters, 2-3 Int variables, 4-5 Float variables,
// 6-7 loop counters. Statements set the variables from expressions over
// the math rows (arguments mostly inside their domains, now and then
// outside, so that a few runs fail at a row), Float arithmetic with
// remainders and quotients, TryToInt of a Float taken when whole, Int
// products and quotients by constants, Dup, zeros of either sign through the
// rows where the sign shows, branches and loops, and prints of every kind.
// The answer is an Int made of both kinds of variables.
class MathFunction : public ShapeCode {
public:
    MathFunction(std::mt19937_64& rng, FunctionBuilder& f) : ShapeCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 8;

    void build() {
        f_.loadLocal(0).pushInt(pick(5) - 2).addInt().storeLocal(2);
        f_.loadLocal(1).pushInt(3).mulInt().storeLocal(3);
        f_.loadLocal(0).toFloat().pushFloat(0.25).add().storeLocal(4);
        f_.pushFloat(static_cast<double>(pick(9)) * 0.375 - 1.0).storeLocal(5);
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        intExpr(2);
        // The Float variables, whole and bounded, join the answer.
        f_.loadLocal(4).pushFloat(-1e6).pushFloat(1e6);
        call(kMath, {37, 3});
        call(kMath, {12, 1}).toInt().pushInt(1000).mulInt().addInt();
        f_.loadLocal(5).pushFloat(1000.0).mul().pushFloat(-1e9).pushFloat(1e9);
        call(kMath, {37, 3});
        call(kMath, {12, 1}).toInt().addInt();
        // Their signs too: atan2(x, -1) is pi for +0.0 and -pi for -0.0.
        for (const std::uint32_t v : {4u, 5u}) {
            f_.loadLocal(v).pushFloat(-1.0);
            call(kMath, {22, 2}).pushFloat(1e6).mul();
            call(kMath, {12, 1}).toInt().addInt();
        }
        f_.ret();
    }

private:
    void intLeaf() {
        switch (pick(6)) {
            case 0:
            case 1:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2)));
                break;
            case 2:
            case 3:
                f_.loadLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 4: {
                static constexpr std::array<std::int64_t, 8> kConstants = {
                    0, 1, -1, 7, -13, 1'000'003, 6'000'000'000, std::numeric_limits<std::int64_t>::min()};
                f_.pushInt(kConstants[static_cast<std::size_t>(pick(kConstants.size()))]);
                break;
            }
            default:
                f_.pushInt(pick(11) - 5);
                break;
        }
    }

    // Multipliers the short products take (2^k, 3, 5, 9 times 2^k,
    // 2^k + 1, 2^k - 1) and some they do not.
    std::int64_t multiplier() {
        static constexpr std::array<std::int64_t, 16> kMultipliers = {2,  3,  5,  7,  8,  9,  15, 17,
                                                                      24, 31, 33, 40, 63, 65, -3, 11};
        return kMultipliers[static_cast<std::size_t>(pick(kMultipliers.size()))];
    }

    // Divisors of every emitted kind: 1, -1, powers of two of both signs,
    // small odd and even ones, ones past 32 bits, zero and the least Int.
    std::int64_t divisor() {
        static constexpr std::array<std::int64_t, 14> kDivisors = {1,
                                                                   -1,
                                                                   2,
                                                                   8,
                                                                   -16,
                                                                   3,
                                                                   7,
                                                                   10,
                                                                   -10,
                                                                   1000,
                                                                   3'000'000'019,
                                                                   -5'000'000'000,
                                                                   0,
                                                                   std::numeric_limits<std::int64_t>::min()};
        // Zero rarely: a quotient by it fails the run.
        const int at = pick(40) == 0 ? 12 : pick(static_cast<int>(kDivisors.size()));
        return kDivisors[static_cast<std::size_t>(at)];
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(4) == 0) {
            intLeaf();
            return;
        }
        switch (pick(10)) {
            case 0:
                intExpr(depth - 1);
                f_.pushInt(multiplier()).mulInt();
                break;
            case 1:
                intExpr(depth - 1);
                f_.pushInt(divisor());
                if (pick(2) == 0) {
                    f_.div();
                } else {
                    f_.mod();
                }
                break;
            case 2:
                // A quotient by a variable, which may be zero (rarely: a
                // parameter is 0 in one run of three).
                intExpr(depth - 1);
                f_.loadLocal(static_cast<std::uint32_t>(pick(8) == 0 ? pick(2) : 2 + pick(2)));
                if (pick(2) == 0) {
                    f_.div();
                } else {
                    f_.mod();
                }
                break;
            case 3:
                intExpr(depth - 1);
                f_.dup().mulInt();
                break;
            case 4:
                intExpr(depth - 1);
                call(kMath, kAbs);
                break;
            case 5:
                // Bounds mostly in order; lo > hi fails.
                intExpr(depth - 1);
                if (pick(6) == 0) {
                    intLeaf();
                    intLeaf();
                } else {
                    f_.pushInt(-pick(50)).pushInt(pick(50));
                }
                call(kMath, kClamp);
                break;
            case 6:
                intExpr(depth - 1);
                intExpr(depth - 1);
                call(kMath, kIntPairRows[static_cast<std::size_t>(pick(kIntPairRows.size()))]);
                break;
            case 7:
                // A Float made whole: floor of a bounded one.
                floatExpr(depth - 1);
                f_.pushFloat(-1e12).pushFloat(1e12);
                call(kMath, {37, 3});
                call(kMath, {12 + static_cast<std::uint32_t>(pick(3)), 1}).toInt();
                break;
            default:
                intExpr(depth - 1);
                intExpr(depth - 1);
                intOperation(f_, pick(3));
                break;
        }
    }

    void floatLeaf() {
        switch (pick(6)) {
            case 0:
            case 1:
                f_.loadLocal(static_cast<std::uint32_t>(4 + pick(2)));
                break;
            case 2:
                f_.loadLocal(static_cast<std::uint32_t>(pick(4))).toFloat();
                break;
            case 3:
                call(kMath, kPi);
                break;
            default: {
                static constexpr std::array<double, 10> kConstants = {0.0,  -0.0, 0.5, -0.5, 1.0,
                                                                      -1.0, 2.25, 3.0, -7.5, 0.999};
                f_.pushFloat(kConstants[static_cast<std::size_t>(pick(kConstants.size()))]);
                break;
            }
        }
    }

    void floatExpr(int depth) {
        if (depth == 0 || pick(4) == 0) {
            floatLeaf();
            return;
        }
        switch (pick(7)) {
            case 0:
            case 1: {
                const Row row = kFloatRows[static_cast<std::size_t>(pick(kFloatRows.size()))];
                for (std::uint32_t i = 0; i < row.args; ++i) floatExpr(depth - 1);
                call(kMath, row);
                break;
            }
            case 2:
                for (int i = 0; i < 4; ++i) floatExpr(depth - 1);
                call(kMath, pick(2) == 0 ? kDot : kCross);
                break;
            case 3:
                floatExpr(depth - 1);
                f_.dup().mul();
                break;
            default:
                floatExpr(depth - 1);
                floatExpr(depth - 1);
                switch (pick(5)) {
                    case 0:
                        f_.add();
                        break;
                    case 1:
                        f_.sub();
                        break;
                    case 2:
                        f_.mul();
                        break;
                    case 3:
                        f_.div();
                        break;
                    default:
                        f_.mod();
                        break;
                }
                break;
        }
    }

    // A Bool: a comparison, or an Int, Bool or Float converted (a Float
    // that is not finite fails the conversion).
    void condition() {
        switch (pick(6)) {
            case 0:
                intExpr(1);
                intExpr(1);
                f_.ltInt();
                break;
            case 1:
                floatExpr(1);
                floatExpr(1);
                f_.lt();
                break;
            case 2:
                intExpr(1);
                f_.pushInt(pick(3)).bitAnd();
                if (pick(2) == 0) {
                    f_.toBool();
                } else {
                    f_.tryToBool();
                }
                break;
            case 3:
                floatExpr(1);
                f_.toBool();
                break;
            case 4:
                intExpr(1);
                intExpr(1);
                f_.ltInt();
                if (pick(2) == 0) {
                    f_.toBool();
                } else {
                    f_.tryToBool();
                }
                break;
            default:
                intExpr(1);
                f_.toBool();
                break;
        }
    }

    // A zero of either sign: a constant, a parameter's sign kept by a
    // product with zero, a variable (now and then zero), or a small Float
    // that floor, ceil, round and the clamps take to a zero.
    void zeroOrNear() {
        switch (pick(7)) {
            case 0:
                f_.pushFloat(0.0);
                break;
            case 1:
                f_.pushFloat(-0.0);
                break;
            case 2:
            case 3:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).toFloat().pushFloat(pick(2) == 0 ? 0.0 : -0.0).mul();
                break;
            case 4:
                f_.loadLocal(static_cast<std::uint32_t>(4 + pick(2)));
                break;
            default:
                f_.pushFloat(pick(2) == 0 ? 0.25 : -0.25);
                break;
        }
    }

    // A row where the sign of a zero decides the answer's: min and max of
    // zeros (a tie keeps the first argument), the clamp at zero bounds, absf,
    // sqrt, floor, ceil, round, sin, tan, atan, sums, differences and
    // products. The answer goes into a Float variable (whose sign the answer
    // of f shows), or its sign into an Int variable at once: atan2 of it and
    // -1 is pi for +0.0 and -pi for -0.0.
    void signedZeroStatement() {
        switch (pick(6)) {
            case 0:
            case 1:
                zeroOrNear();
                zeroOrNear();
                call(kMath, {pick(2) == 0 ? 35u : 36u, 2});
                break;
            case 2: {
                // min or max of one and a min or max, in either order.
                const bool innerFirst = pick(2) == 0;
                if (!innerFirst) zeroOrNear();
                zeroOrNear();
                zeroOrNear();
                call(kMath, {pick(2) == 0 ? 35u : 36u, 2});
                if (innerFirst) zeroOrNear();
                call(kMath, {pick(2) == 0 ? 35u : 36u, 2});
                break;
            }
            case 3: {
                // Bounds of zeros of either sign, in order both ways.
                zeroOrNear();
                f_.pushFloat(pick(2) == 0 ? 0.0 : -0.0).pushFloat(pick(2) == 0 ? 0.0 : -0.0);
                call(kMath, {37, 3});
                break;
            }
            case 4: {
                static constexpr std::array<std::uint32_t, 8> kUnary = {34, 10, 12, 13, 14, 15, 17, 18};
                zeroOrNear();
                call(kMath, {kUnary[static_cast<std::size_t>(pick(kUnary.size()))], 1});
                break;
            }
            default:
                zeroOrNear();
                zeroOrNear();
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
                break;
        }
        if (pick(3) == 0) {
            f_.storeLocal(static_cast<std::uint32_t>(4 + pick(2)));
            return;
        }
        const auto v = static_cast<std::uint32_t>(2 + pick(2));
        f_.pushFloat(-1.0);
        call(kMath, {22, 2}).pushFloat(0.0).lt();
        ifElse([] {}, [&] { f_.loadLocal(v).pushInt(5).addInt().storeLocal(v); },
               [&] { f_.loadLocal(v).pushInt(3).mulInt().storeLocal(v); });
    }

    void statement(int depth) {
        const int drawn = pick(depth > 0 ? 11 : 8);
        if (drawn == 7) {
            signedZeroStatement();
            return;
        }
        switch (drawn > 7 ? drawn - 1 : drawn) {
            case 0:
            case 1:
                intExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 2:
            case 3:
                floatExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(4 + pick(2)));
                break;
            case 4: {
                // The Float's Int where it is whole, else a constant.
                const std::string isNil = newLabel();
                const std::string done = newLabel();
                floatExpr(1);
                f_.tryToInt().jumpIfNil(isNil).storeLocal(static_cast<std::uint32_t>(2 + pick(2))).jump(done);
                f_.label(isNil).pushInt(pick(100)).storeLocal(3).label(done);
                break;
            }
            case 5:
                switch (pick(5)) {
                    case 0:
                        intExpr(1);
                        break;
                    case 1:
                        floatExpr(1);
                        break;
                    case 2:
                        condition();
                        break;
                    case 3:
                        f_.pushNil();
                        break;
                    default:
                        floatExpr(0);
                        f_.tryToInt();
                        break;
                }
                print();
                break;
            case 6: {
                // A variable read, written, then read again: the first read
                // keeps the value it had.
                const bool floats = pick(2) == 0;
                const auto v = static_cast<std::uint32_t>((floats ? 4 : 2) + pick(2));
                f_.loadLocal(v);
                if (floats) {
                    floatExpr(1);
                } else {
                    intExpr(1);
                }
                f_.storeLocal(v).loadLocal(v);
                if (floats) {
                    f_.sub().storeLocal(5);
                } else {
                    f_.subInt().storeLocal(3);
                }
                break;
            }
            case 7:
                ifElse([&] { condition(); }, [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
                break;
            default:
                if (loops_ == 2) {
                    statement(0);
                    break;
                }
                countedLoop(static_cast<std::uint32_t>(6 + loops_), [&] {
                    statement(depth - 1);
                    statement(depth - 1);
                });
                break;
        }
    }
};

// f(a, b): 0-1 its Int parameters, 2-3 Int variables, 4-6 Strings, 7 a
// loop counter. Texts are constants (the empty one among them), sums of a
// text and a number, and the str rows' own results (trim, upper, lower,
// from Int, take, drop, repeat, substring, replace, pad, concat); Ints and
// Bools come of the rows that measure and test texts; codeAt, fromCode and
// sub answer nil now and then, which is tested before the value is used.
// Counts and widths stray negative or past the text now and then. The answer
// is an Int made of the variables and the texts' lengths.
class TextFunction : public ShapeCode {
public:
    // With callees, some Int variables take g(text, text, Int) (see
    // textCallees).
    TextFunction(std::mt19937_64& rng, FunctionBuilder& f, bool callees = false)
        : ShapeCode(rng, f), callees_(callees) {}

    static constexpr std::uint16_t kLocals = 8;

    void build() {
        f_.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(3);
        for (std::uint32_t t = 4; t <= 6; ++t) {
            constantText();
            f_.storeLocal(t);
        }
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(2).pushInt(31).mulInt().loadLocal(3).addInt();
        for (std::uint32_t t = 4; t <= 6; ++t) {
            f_.pushInt(1000).mulInt().loadLocal(t);
            call(kStr, {2, 1}).addInt();
        }
        f_.ret();
    }

private:
    void constantText() {
        static constexpr std::array<std::string_view, 8> kTexts = {"", "a", "ab", " pad ", "Hello", "aXa", "xyz", "--"};
        f_.pushString(std::string(kTexts[static_cast<std::size_t>(pick(kTexts.size()))]));
    }

    // A small count, now and then negative or past most texts.
    void count() {
        switch (pick(10)) {
            case 0:
                f_.loadLocal(static_cast<std::uint32_t>(pick(4))).pushInt(7).mod();
                break;
            case 1:
                f_.pushInt(-1 - pick(3));
                break;
            default:
                f_.pushInt(pick(5));
                break;
        }
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            if (pick(2) == 0) {
                f_.loadLocal(static_cast<std::uint32_t>(pick(4)));
            } else {
                f_.pushInt(pick(9) - 2);
            }
            return;
        }
        switch (pick(4)) {
            case 0:
                text(depth - 1);
                call(kStr, {2, 1});  // len
                break;
            case 1:
                text(depth - 1);
                text(depth - 1);
                call(kStr, {static_cast<std::uint32_t>(pick(2) == 0 ? 22 : 38), 2});  // countOf, find
                break;
            default:
                intExpr(depth - 1);
                intExpr(depth - 1);
                f_.addInt();
                break;
        }
    }

    void boolExpr(int depth) {
        switch (pick(3)) {
            case 0:
                text(depth);
                call(kStr, {4, 1});  // isEmpty
                break;
            default: {
                static constexpr std::array<std::uint32_t, 3> kTests = {3, 5, 6};  // contains, prefix, suffix
                text(depth);
                text(depth);
                call(kStr, {kTests[static_cast<std::size_t>(pick(3))], 2});
                break;
            }
        }
    }

    void text(int depth) {
        if (depth == 0 || pick(3) == 0) {
            if (pick(2) == 0) {
                f_.loadLocal(static_cast<std::uint32_t>(4 + pick(3)));
            } else {
                constantText();
            }
            return;
        }
        switch (pick(9)) {
            case 0:
                text(depth - 1);
                call(kStr, {static_cast<std::uint32_t>(33 + pick(3)), 1});  // trim, upper, lower
                break;
            case 1:
                intExpr(depth - 1);
                call(kStr, {37, 1});  // fromInt
                break;
            case 2:
                // take, drop, takeLast, dropLast, repeat
                text(depth - 1);
                count();
                call(kStr, {static_cast<std::uint32_t>(15 + pick(5)), 2});
                break;
            case 3:
                text(depth - 1);
                count();
                count();
                call(kStr, {39, 3});  // substring
                break;
            case 4:
                text(depth - 1);
                text(depth - 1);
                text(depth - 1);
                call(kStr, {pick(2) == 0 ? 9u : 23u, 3});  // replaceAll, replaceFirst
                break;
            case 5:
                text(depth - 1);
                count();
                f_.pushString(pick(8) == 0 ? "ab" : "*");
                call(kStr, {pick(2) == 0 ? 13u : 14u, 3});  // padLeft, padRight
                break;
            case 6:
                text(depth - 1);
                text(depth - 1);
                call(kStr, {1, 2});  // concat
                break;
            default:
                // A text and an Int fail the sum now and then.
                text(depth - 1);
                if (pick(12) == 0) {
                    intExpr(depth - 1);
                } else {
                    text(depth - 1);
                }
                f_.add();
                break;
        }
    }

    // A row that answers nil now and then: codeAt (an Int where present),
    // sub or fromCode (a text); the variable of its kind.
    std::uint32_t nilRow() {
        switch (pick(3)) {
            case 0:
                text(1);
                count();
                call(kStr, {25, 2});
                return static_cast<std::uint32_t>(2 + pick(2));
            case 1:
                text(1);
                count();
                count();
                call(kStr, {12, 3});
                break;
            default:
                f_.pushInt(pick(4) == 0 ? -1 : 97 + pick(3));
                call(kStr, {26, 1});
                break;
        }
        return static_cast<std::uint32_t>(4 + pick(3));
    }

    // A nil row's answer stored where present, compared with nil, or (sub's
    // text) added to a text untested, which fails where it is nil. Here,
    // where nothing else stands on the operand stack.
    void maybeNil() {
        const std::string skip = newLabel();
        switch (pick(4)) {
            case 0:
            case 1: {
                const std::uint32_t into = nilRow();
                f_.jumpIfNil(skip).storeLocal(into).label(skip);
                break;
            }
            case 2:
                nilRow();
                f_.pushNil();
                if (pick(2) == 0) {
                    f_.eq();
                } else {
                    f_.neq();
                }
                f_.jumpIfFalse(skip).pushInt(pick(50)).storeLocal(2).label(skip);
                break;
            default: {
                const bool first = pick(2) == 0;
                if (!first) text(0);
                text(1);
                count();
                count();
                call(kStr, {12, 3});
                if (first) text(0);
                f_.add().storeLocal(static_cast<std::uint32_t>(4 + pick(3)));
                break;
            }
        }
    }

    void statement(int depth) {
        int drawn = pick(depth > 0 ? 8 : 5);
        if (depth == 0 && drawn == 4) drawn = 5;
        switch (drawn) {
            case 5:
                maybeNil();
                break;
            case 0:
            case 1:
                text(2);
                f_.storeLocal(static_cast<std::uint32_t>(4 + pick(3)));
                break;
            case 2:
                if (callees_ && pick(2) == 0) {
                    text(1);
                    text(1);
                    intExpr(1);
                    f_.call("g");
                } else {
                    intExpr(2);
                }
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 3:
                if (pick(2) == 0) {
                    text(1);
                } else {
                    boolExpr(1);
                }
                print();
                break;
            case 4:
            case 6:
                ifElse([&] { boolExpr(1); }, [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
                break;
            default:
                loopOrStatement(7, depth, [&](int d) { statement(d); });
                break;
        }
    }

    bool callees_;
};

class TextCallerFunction : public TextFunction {
public:
    TextCallerFunction(std::mt19937_64& rng, FunctionBuilder& f) : TextFunction(rng, f, true) {}
};

// g(s, t, n), compiled callees that take texts: one of four bodies, drawn
// by the seed: it measures s; it writes its parameter s (s + t) and
// measures that; it hands both texts on to h(s, t, n) (where t is found in
// s); or it copies t into a local of its own and extends it. Every answer
// is an Int.
void textCallees(std::mt19937_64& rng, ProgramBuilder& b) {
    FunctionBuilder& g = b.function("g", 3, 4);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
            g.loadLocal(0).callHostId(kStr, 2, 1).pushInt(100).mulInt().loadLocal(2).addInt().ret();
            break;
        case 1:
            g.loadLocal(0).loadLocal(1).add().storeLocal(0);
            g.loadLocal(0).callHostId(kStr, 2, 1).loadLocal(2).addInt().ret();
            break;
        case 2:
            g.loadLocal(1).loadLocal(0).loadLocal(2).call("h").ret();
            break;
        default:
            g.loadLocal(1).storeLocal(3).loadLocal(3).pushString("!").add().storeLocal(3);
            g.loadLocal(3)
                .callHostId(kStr, 2, 1)
                .loadLocal(0)
                .callHostId(kStr, 2, 1)
                .subInt()
                .loadLocal(2)
                .addInt()
                .ret();
            break;
    }
    b.function("h", 3, 3).loadLocal(0).loadLocal(1).callHostId(kStr, 38, 2).loadLocal(2).mulInt().ret();
}

// f(a, b): 0-1 its Int parameters, 2-3 Int variables, 4 a Bool, 5 a
// Float, 6-7 records {n Int, on Bool, x Float, link a record {n} or nil},
// 8 a dictionary of Bools by Int keys, 9 a loop counter, 10 the record {n}
// links take (made again now and then). Records are built with their
// fields set in any order from computed values or constants; their fields
// are rewritten (nil over a link among them), read into the variables and
// tested; a link is read behind a nil test, forced (failing where nil) or
// compared with nil; now and then a field no record has is read, which
// fails. The dictionary's Bools are set, tested for and removed. The answer
// is an Int made of the variables and the records' fields.
class FieldKindsFunction : public ShapeCode {
public:
    FieldKindsFunction(std::mt19937_64& rng, FunctionBuilder& f) : ShapeCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 11;

    void build() {
        f_.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(3);
        link();
        f_.pushBool(pick(2) == 0).storeLocal(kBool);
        f_.loadLocal(1).toFloat().pushFloat(0.5).mul().storeLocal(kFloat);
        record(kFirst);
        record(kSecond);
        core("newDict", 0).storeLocal(kDict);
        for (std::int64_t k = 0; k < 3; ++k) {
            f_.loadLocal(kDict).pushInt(k);
            boolExpr(1);
            core("dictSet", 3).pop();
        }
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(2).pushInt(7).mulInt().loadLocal(3).addInt();
        for (const std::uint32_t r : {kFirst, kSecond}) f_.loadLocal(r).getField("n").addInt();
        f_.loadLocal(kFirst).getField("x").pushFloat(-1e6).pushFloat(1e6);
        f_.callHostId(kMath, 37, 3).callHostId(kMath, 12, 1).toInt().addInt();
        ifElse([&] { f_.loadLocal(kBool); }, [&] { f_.pushInt(1000); }, [&] { f_.pushInt(0); });
        f_.addInt().ret();
    }

private:
    static constexpr std::uint32_t kBool = 4;
    static constexpr std::uint32_t kFloat = 5;
    static constexpr std::uint32_t kFirst = 6;
    static constexpr std::uint32_t kSecond = 7;
    static constexpr std::uint32_t kDict = 8;
    static constexpr std::uint32_t kCounter = 9;
    static constexpr std::uint32_t kLink = 10;

    void link() {
        f_.newStruct("Link");
        intExpr(0);
        f_.setField("n").storeLocal(kLink);
    }

    FunctionBuilder& core(std::string_view function, std::uint32_t argCount) {
        const auto id = BrackwenScript::Script::VM::findHostFunctionId("core", function);
        return f_.callHostId(id->moduleId, id->fnId, argCount);
    }

    std::uint32_t someRecord() { return pick(2) == 0 ? kFirst : kSecond; }

    void intExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            switch (pick(4)) {
                case 0:
                    f_.pushInt(pick(9) - 4);
                    break;
                case 1:
                    f_.loadLocal(someRecord()).getField("n");
                    break;
                default:
                    f_.loadLocal(static_cast<std::uint32_t>(pick(4)));
                    break;
            }
            return;
        }
        intExpr(depth - 1);
        intExpr(depth - 1);
        if (pick(2) == 0) {
            f_.addInt();
        } else {
            f_.subInt();
        }
    }

    void floatExpr(int depth) {
        switch (depth == 0 ? 3 + pick(2) : pick(5)) {
            case 0:
                floatExpr(depth - 1);
                intExpr(0);
                f_.toFloat().add();
                break;
            case 1:
                floatExpr(depth - 1);
                f_.pushFloat(0.5).mul();
                break;
            case 2:
                f_.loadLocal(someRecord()).getField("x");
                break;
            case 3:
                f_.loadLocal(kFloat);
                break;
            default:
                f_.pushFloat(static_cast<double>(pick(5)) - 1.5);
                break;
        }
    }

    void boolExpr(int depth) {
        switch (depth == 0 ? 4 + pick(3) : pick(7)) {
            case 0:
                intExpr(depth - 1);
                intExpr(depth - 1);
                f_.ltInt();
                break;
            case 1:
                boolExpr(depth - 1);
                f_.logicalNot();
                break;
            case 2:
                // A link compared with nil.
                f_.loadLocal(someRecord()).getField("link").pushNil();
                if (pick(2) == 0) {
                    f_.eq();
                } else {
                    f_.neq();
                }
                break;
            case 3:
                boolExpr(depth - 1);
                boolExpr(depth - 1);
                f_.eq();
                break;
            case 4:
                f_.loadLocal(someRecord()).getField("on");
                break;
            case 5:
                f_.loadLocal(kBool);
                break;
            default:
                f_.pushBool(pick(2) == 0);
                break;
        }
    }

    // A field's value of its kind: computed, or a constant; a link is a
    // record only where the record is being built (a store of one into a
    // record a local holds keeps the function interpreted).
    void fieldValue(std::string_view field, bool building) {
        if (field == "n") {
            intExpr(1);
        } else if (field == "on") {
            boolExpr(pick(2));
        } else if (field == "x") {
            floatExpr(pick(2));
        } else if (!building || pick(2) == 0) {
            f_.pushNil();
        } else {
            f_.loadLocal(kLink);
        }
    }

    void record(std::uint32_t local) {
        std::array<std::string_view, 4> fields = {"n", "on", "x", "link"};
        std::shuffle(fields.begin(), fields.end(), rng_);
        f_.newStruct("Cell");
        for (const std::string_view field : fields) {
            fieldValue(field, true);
            f_.setField(field);
        }
        f_.storeLocal(local);
    }

    void statement(int depth) {
        static constexpr std::array<std::string_view, 4> kFields = {"n", "on", "x", "link"};
        int drawn = pick(depth > 0 ? 14 : 12);
        switch (drawn) {
            case 0:
            case 1: {
                const std::string_view field = kFields[static_cast<std::size_t>(pick(4))];
                f_.loadLocal(someRecord());
                fieldValue(field, false);
                f_.setField(field).pop();
                break;
            }
            case 2:
                intExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 3:
                boolExpr(2);
                f_.storeLocal(kBool);
                break;
            case 4:
                floatExpr(2);
                f_.storeLocal(kFloat);
                break;
            case 5: {
                // The link's n where there is a link.
                const std::string isNil = newLabel();
                f_.loadLocal(someRecord()).getField("link").jumpIfNil(isNil).getField("n").storeLocal(2).label(isNil);
                break;
            }
            case 6:
                // Forced: fails where the link is nil.
                f_.loadLocal(someRecord()).getField("link").unwrap().getField("n").storeLocal(3);
                break;
            case 7:
                record(someRecord());
                break;
            case 8:
                link();
                break;
            case 9:
                f_.loadLocal(kDict);
                intExpr(0);
                if (pick(3) == 0) {
                    core("dictRemove", 2).pop();
                } else {
                    boolExpr(1);
                    core("dictSet", 3).pop();
                }
                break;
            case 10:
                if (pick(8) == 0) {
                    // A field no record has.
                    f_.loadLocal(someRecord()).getField("missing").storeLocal(3);
                } else {
                    f_.loadLocal(kDict);
                    intExpr(0);
                    core("dictContains", 2).storeLocal(kBool);
                }
                break;
            case 11:
                f_.loadLocal(someRecord()).getField(pick(2) == 0 ? "on" : "x");
                print();
                break;
            case 12:
                ifElse([&] { boolExpr(1); }, [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
                break;
            default:
                loopOrStatement(kCounter, depth, [&](int d) { statement(d); });
                break;
        }
    }
};

// The fields of the records ConstantFieldsFunction and constantRecord
// build, each of its kind: an Int, a Bool, a Float, and nil.
constexpr std::array<std::string_view, 4> kConstantFields = {"n", "on", "x", "none"};

// A constant of the kind of field `field` (nil for "none").
void pushFieldConstant(FunctionBuilder& f, std::mt19937_64& rng, std::size_t field) {
    const int drawn = std::uniform_int_distribution<int>(0, 3)(rng);
    switch (field) {
        case 0:
            f.pushInt(drawn - 1);
            break;
        case 1:
            f.pushBool(drawn % 2 == 0);
            break;
        case 2: {
            static constexpr std::array<double, 4> kFloats = {-0.0, 1.5, -2.25, 0.0};
            f.pushFloat(kFloats[static_cast<std::size_t>(drawn)]);
            break;
        }
        default:
            f.pushNil();
            break;
    }
}

// mk(a): a record of the four fields set to constants in an order the
// seed draws, then now and then one field set to nil or to a constant of
// another kind, or n to a, which it returns. Its callers read its fields
// through nil tests and compares alone.
void constantRecord(std::mt19937_64& rng, ProgramBuilder& b) {
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    FunctionBuilder& mk = b.function("mk", 1, 2);
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), rng);
    mk.newStruct("Konst");
    for (const std::size_t field : order) {
        pushFieldConstant(mk, rng, field);
        mk.setField(kConstantFields[field]);
    }
    mk.storeLocal(1);
    switch (pick(4)) {
        case 0:
            mk.loadLocal(1).pushNil().setField(kConstantFields[static_cast<std::size_t>(pick(3))]).pop();
            break;
        case 1:
            mk.loadLocal(1);
            pushFieldConstant(mk, rng, static_cast<std::size_t>(pick(3)));
            mk.setField("none").pop();
            break;
        case 2:
            mk.loadLocal(1).loadLocal(0).setField("n").pop();
            break;
        default:
            break;
    }
    mk.loadLocal(1).ret();
}

// f(a, b): 0-1 its Int parameters, 2-3 Int variables, 4 a Bool, 5 a Float,
// 6-7 records {n Int, on Bool, x Float, none nil}, 8 a loop counter. A
// record is built of constants alone in any order, or with one field
// computed (it is then read by field position), or made by mk (whose
// fields f reads through nil tests and compares alone). Fields are set to
// constants of their kind and to computed values; outside branches and
// loops, a field of a record built of constants is set to nil, and later
// to its kind again. Fields are read into the variables and tested; fields
// that hold nil are read through jumps on nil, compared with nil and with
// each other, printed, and now and then forced or added to, which fails.
// The answer is an Int made of the variables and the records' fields.
class ConstantFieldsFunction : public ShapeCode {
public:
    ConstantFieldsFunction(std::mt19937_64& rng, FunctionBuilder& f) : ShapeCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 9;

    void build() {
        f_.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(3);
        f_.pushBool(pick(2) == 0).storeLocal(kBool);
        f_.loadLocal(0).toFloat().pushFloat(0.25).mul().storeLocal(kFloat);
        for (std::size_t r = 0; r < 2; ++r) record(r);
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(2).pushInt(7).mulInt().loadLocal(3).addInt();
        f_.loadLocal(kFloat).pushFloat(-1e6).pushFloat(1e6);
        call(kMath, {37, 3});
        call(kMath, {12, 1}).toInt().addInt();
        ifElse([&] { f_.loadLocal(kBool); }, [&] { f_.pushInt(10'000); }, [&] { f_.pushInt(0); });
        f_.addInt();
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t field = 0; field < kConstantFields.size(); ++field) {
                if (holds(r, field) == Holds::Its) {
                    read(r, field);
                    fieldAsInt(field);
                } else {
                    // 1000 where it holds nil.
                    ifElse([&] { nilTest(r, field, true); }, [&] { f_.pushInt(1000); }, [&] { f_.pushInt(1); });
                }
                f_.addInt();
            }
        }
        f_.ret();
    }

private:
    static constexpr std::uint32_t kBool = 4;
    static constexpr std::uint32_t kFloat = 5;
    static constexpr std::uint32_t kFirst = 6;
    static constexpr std::uint32_t kCounter = 8;

    // What f knows a field holds: a value of its kind, nil, or either (a
    // record mk made).
    enum class Holds { Its, Nil, Either };
    enum class Built { Constants, ByPosition, ByCallee };

    struct Record {
        Built built = Built::Constants;
        std::array<Holds, 4> holds{};
    };

    static std::uint32_t local(std::size_t r) { return kFirst + static_cast<std::uint32_t>(r); }
    std::size_t someRecord() { return static_cast<std::size_t>(pick(2)); }
    std::size_t someField() { return static_cast<std::size_t>(pick(4)); }
    Holds holds(std::size_t r, std::size_t field) const { return records_[r].holds[field]; }
    // Outside branches and loops: only there may a field change its kind.
    bool straight() const { return loops_ == 0 && branches_ == 0; }

    void read(std::size_t r, std::size_t field) { f_.loadLocal(local(r)).getField(kConstantFields[field]); }

    // The field's value of its kind (left by read) as an Int.
    void fieldAsInt(std::size_t field) {
        switch (field) {
            case 0:
                break;
            case 1: {
                const std::string no = newLabel();
                const std::string done = newLabel();
                f_.jumpIfFalse(no).pushInt(100).jump(done).label(no).pushInt(0).label(done);
                break;
            }
            case 2:
                f_.pushFloat(10.0).mul().pushFloat(-1e6).pushFloat(1e6);
                call(kMath, {37, 3});
                call(kMath, {12, 1}).toInt();
                break;
            default:
                f_.pushInt(1);
                break;
        }
    }

    // A Bool: whether the field holds nil (or, with `isNil` false, not), by
    // a compare with nil.
    void nilTest(std::size_t r, std::size_t field, bool isNil) {
        read(r, field);
        f_.pushNil();
        if (isNil) {
            f_.eq();
        } else {
            f_.neq();
        }
    }

    void record(std::size_t r) {
        Record& rec = records_[r];
        const int drawn = pick(8);
        if (drawn == 0) {
            f_.loadLocal(0).call("mk").storeLocal(local(r));
            rec.built = Built::ByCallee;
            rec.holds.fill(Holds::Either);
            return;
        }
        std::array<std::size_t, 4> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), rng_);
        // One field computed: the record is then no construction of
        // constants.
        const int computed = drawn <= 2 ? pick(3) : -1;
        f_.newStruct("Konst");
        for (const std::size_t field : order) {
            if (static_cast<int>(field) == computed) {
                f_.loadLocal(field == 0 ? 2 : field == 1 ? kBool : kFloat);
            } else {
                pushFieldConstant(f_, rng_, field);
            }
            f_.setField(kConstantFields[field]);
        }
        f_.storeLocal(local(r));
        rec.built = computed >= 0 ? Built::ByPosition : Built::Constants;
        rec.holds = {Holds::Its, Holds::Its, Holds::Its, Holds::Nil};
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            const std::size_t r = someRecord();
            if (pick(3) == 0 && holds(r, 0) == Holds::Its) {
                read(r, 0);
            } else if (pick(2) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(4)));
            }
            return;
        }
        intExpr(depth - 1);
        intExpr(depth - 1);
        if (pick(2) == 0) {
            f_.addInt();
        } else {
            f_.subInt();
        }
    }

    void boolExpr() {
        const std::size_t r = someRecord();
        switch (pick(5)) {
            case 0:
                intExpr(1);
                intExpr(1);
                f_.ltInt();
                break;
            case 1:
                if (holds(r, 1) == Holds::Its) {
                    read(r, 1);
                } else {
                    f_.loadLocal(kBool);
                }
                break;
            case 2:
            case 3:
                nilTest(r, someField(), pick(2) == 0);
                break;
            default:
                f_.loadLocal(kBool);
                break;
        }
    }

    // A value of the field's kind, or nil where the field holds nil.
    void valueFor(std::size_t r, std::size_t field) {
        if (holds(r, field) == Holds::Nil || field == 3) {
            f_.pushNil();
            return;
        }
        if (pick(2) == 0) {
            pushFieldConstant(f_, rng_, field);
            return;
        }
        switch (field) {
            case 0:
                intExpr(1);
                break;
            case 1:
                boolExpr();
                break;
            default:
                f_.loadLocal(kFloat).pushFloat(0.5).mul();
                break;
        }
    }

    void statement(int depth) {
        const std::size_t r = someRecord();
        const std::size_t field = someField();
        const Record& rec = records_[r];
        switch (pick(depth > 0 ? 13 : 11)) {
            case 0:
            case 1:
                // A field set to a value of the kind it holds.
                if (rec.built == Built::ByCallee) {
                    statement(0);
                    break;
                }
                f_.loadLocal(local(r));
                valueFor(r, field);
                f_.setField(kConstantFields[field]).pop();
                break;
            case 2:
                // nil over a field of its kind, or its kind again over nil.
                if (!straight() || rec.built != Built::Constants || field == 3) {
                    statement(0);
                    break;
                }
                f_.loadLocal(local(r));
                if (holds(r, field) == Holds::Its) {
                    f_.pushNil();
                    records_[r].holds[field] = Holds::Nil;
                } else {
                    pushFieldConstant(f_, rng_, field);
                    records_[r].holds[field] = Holds::Its;
                }
                f_.setField(kConstantFields[field]).pop();
                break;
            case 3:
                if (holds(r, field) != Holds::Its) {
                    statement(0);
                    break;
                }
                read(r, field);
                switch (field) {
                    case 0:
                        f_.loadLocal(2).addInt().storeLocal(2);
                        break;
                    case 1:
                        f_.storeLocal(kBool);
                        break;
                    case 2:
                        f_.loadLocal(kFloat).add().storeLocal(kFloat);
                        break;
                    default:
                        f_.pop();
                        break;
                }
                break;
            case 4: {
                // Read behind a jump on nil: nil adds 1, a value 2 (and an
                // Int its own).
                const std::string isNil = newLabel();
                const std::string done = newLabel();
                read(r, field);
                f_.jumpIfNil(isNil);
                if (field == 0 && holds(r, field) == Holds::Its) {
                    f_.loadLocal(3).addInt().storeLocal(3);
                } else {
                    f_.pop().loadLocal(3).pushInt(2).addInt().storeLocal(3);
                }
                f_.jump(done).label(isNil).loadLocal(3).pushInt(1).addInt().storeLocal(3).label(done);
                break;
            }
            case 5:
                // Two fields compared, nil equal only to nil.
                read(r, field);
                read(someRecord(), someField());
                if (pick(2) == 0) {
                    f_.eq();
                } else {
                    f_.neq();
                }
                f_.storeLocal(kBool);
                break;
            case 6:
                read(r, field);
                print();
                break;
            case 7:
                if (pick(6) != 0) {
                    boolExpr();
                    f_.storeLocal(kBool);
                    break;
                }
                // Forced, or added to: fails where the field holds nil.
                read(r, field);
                if (pick(2) == 0) {
                    f_.unwrap().pop();
                } else {
                    f_.pushInt(1).add().pop();
                }
                break;
            case 8:
                if (!straight()) {
                    statement(0);
                    break;
                }
                record(r);
                break;
            case 9:
            case 10:
                intExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 11:
                ++branches_;
                ifElse([&] { boolExpr(); }, [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
                --branches_;
                break;
            default:
                loopOrStatement(kCounter, depth, [&](int d) { statement(d); });
                break;
        }
    }

    std::array<Record, 2> records_{};
    int branches_ = 0;
};

// runCalledBothWays with this file's modules.
template <class Function>
int runCalledTwice(int programs, std::uint64_t seedFactor,
                   const std::function<void(std::mt19937_64&, ProgramBuilder&)>& callees = {}) {
    return runCalledBothWays<Function>(programs, seedFactor, registerRandomProgramModules, callees);
}

TEST(JitRandomShapes, MathRowsAndConstantArithmeticAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<MathFunction>(kPrograms, 0x3A7F1ULL);
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

TEST(JitRandomShapes, RecordFieldsOfEveryKindAndDictionariesOfBoolsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<FieldKindsFunction>(kPrograms, 0xF1E1DULL);
    // 258 of these 300 compile; the rest store a link record into a field
    // of a kind compiled code does not keep, or use a record other than by
    // its fields, and stay interpreted.
    EXPECT_GE(compiled, kPrograms * 8 / 10);
}

// Records built of constants (a Bool, a Float and nil among them), fields
// set to nil and read while they hold it, records a compiled callee built
// of constants.
TEST(JitRandomShapes, RecordsOfConstantsAndFieldsHoldingNilAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    constexpr std::uint64_t kSeedFactor = 0xC0257ULL;
    const int compiled = runCalledTwice<ConstantFieldsFunction>(kPrograms, kSeedFactor, constantRecord);
    // All 300 compile; a drop means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10);
    // mk alone, of other draws, under an interpreted caller that prints
    // what it made.
    constexpr int kCallees = 100;
    int mkCompiled = 0;
    for (int seed = 1; seed <= kCallees; ++seed) {
        SCOPED_TRACE("mk of seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * kSeedFactor);
        ProgramBuilder b;
        constantRecord(rng, b);
        // show(a): prints mk(a) (which keeps it interpreted) and each of its
        // fields.
        FunctionBuilder& show = b.function("show", 1, 2);
        show.loadLocal(0).call("mk").storeLocal(1).loadLocal(1).callHostId(kDebugModule, kPrintId, 1).pop();
        for (const std::string_view field : kConstantFields) {
            show.loadLocal(1).getField(field).callHostId(kDebugModule, kPrintId, 1).pop();
        }
        show.pushInt(0).ret();
        const BytecodeProgram program = b.load();
        const EntriesRun on = expectSameEntries(
            program,
            [] {
                return std::vector<Entry>{{"show", {Value::fromInt(1)}}, {"show", {Value::fromInt(-2)}}};
            },
            registerRandomProgramModules);
        if (hasName(on.compiled, "mk") && !hasName(on.compiled, "show")) ++mkCompiled;
    }
    EXPECT_EQ(mkCompiled, kCallees);
}

TEST(JitRandomShapes, TextRowsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<TextFunction>(kPrograms, 0x7E47ULL);
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

TEST(JitRandomShapes, TextsHandedToCompiledCalleesAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<TextCallerFunction>(kPrograms, 0xCA11ULL, textCallees);
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

}  // namespace
}  // namespace VantaHollow::Testing::RandomShapes
