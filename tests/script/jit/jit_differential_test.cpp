// The same programs with the JIT off and on: identical results, errors and
// throws, and the functions meant to compile really compiled.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bench/vm_bench_programs.h"
#include "script/jit/jit_division_magic.h"
#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing {
namespace {

// Builds small bytecode programs, runs each one interpreted and with the JIT, and checks both what
// the program answers and which functions got compiled. A test fills a ProgramBuilder, loads a
// BytecodeProgram from it and hands that with the arguments to runBothWays. The checks here read
// the outcome text, call stack and exact Float from the interpreted run, and the list of compiled
// names from the compiled one. Most tests do this through tables of JitDifferentialCase, whose
// members are filled by position. The depth tests drive a VirtualMachine themselves, because they
// reuse one machine after a failure.
struct JitDifferentialCase {
    std::string_view name;
    // Called once per case on a fresh builder, so it must define main and whatever functions main
    // reaches. It is copied into the table, so a lambda stored here must capture by value anything
    // that ends before the table is run.
    std::function<void(ProgramBuilder&)> build;
    std::vector<Value> args;
    // The number after "value" tells the kind: 0 nil, 1 Bool, 2 Int, 3 Float, 4 String. Errors and
    // throws end in "@" and a byte offset into the code of the whole program, counted from the
    // first function defined. Adding or removing an instruction anywhere before the failing one
    // therefore changes the expected text.
    std::string expected;  // outcome text of the interpreter
    // Names that must be among the compiled functions. Others may compile too without failing the
    // case, so a function whose compilation matters has to be listed here or in mustNotCompile.
    std::vector<std::string> mustCompile;
    // Defaulted so that a case can leave it out. Since the members are given by position, a case
    // that forbids a compilation but requires none still has to write an empty mustCompile before
    // it.
    std::vector<std::string> mustNotCompile = {};
};

// The checks are EXPECTs, so a failing case is reported under its name and the remaining cases
// still run.
void jitDifferentialCheckCases(const std::vector<JitDifferentialCase>& cases) {
    for (const JitDifferentialCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder per case lets the cases reuse the names main and f, and makes the code
        // offsets in the expected errors start from 0 each time.
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, c.args);
        EXPECT_EQ(runs.interpreted.outcome, c.expected);
        for (const std::string& name : c.mustCompile) {
            EXPECT_TRUE(hasName(runs.compiled.compiled, name)) << name << " did not compile";
        }
        for (const std::string& name : c.mustNotCompile) {
            EXPECT_FALSE(hasName(runs.compiled.compiled, name)) << name << " compiled";
        }
    }
}

// main(args...) calls f(args...) and returns its result.
std::function<void(ProgramBuilder&)> callsF(std::uint16_t arity, std::function<void(FunctionBuilder&)> body,
                                            std::uint16_t locals = 0, std::string returnType = "") {
    // Captures by copy, because the returned builder runs later, when the parameters of callsF are
    // gone.
    return [=](ProgramBuilder& b) {
        // main is defined before f, so its code shifts f's offsets. An instruction with an operand
        // takes 5 bytes and one without takes 1. For arity 2, main is two loads, a call and a
        // return, 16 bytes; two loads in f bring the division to 26, and the error reports the
        // offset after its opcode, hence "@27".
        FunctionBuilder& main = b.function("main", arity, arity);
        for (std::uint32_t i = 0; i < arity; ++i) main.loadLocal(i);
        main.call("f").ret();
        // The parameters take the first local slots, so the count is raised to the arity when the
        // caller leaves locals at 0. A body that uses slots beyond its parameters has to pass a
        // larger count, as the counting loop does with 3 for one parameter.
        FunctionBuilder& f = b.function("f", arity, std::max<std::uint16_t>(locals, arity));
        // Without a named return type f gets no signature at all, so the kind of its result has to
        // be found from its code. The cases on a Bool result run the same body both ways.
        if (!returnType.empty()) f.signature(returnType);
        body(f);
    };
}

Value I(std::int64_t v) { return Value::fromInt(v); }

TEST(JitDifferential, IntArithmeticAndControlFlow) {
    jitDifferentialCheckCases({
        {"fib by self-recursion",
         [](ProgramBuilder& b) {
             // main is just a trampoline in these programs: it loads the argument, calls the
             // function under test and returns. It is not named in mustCompile, so what counts is
             // that fib compiles with its calls of itself. fib returns n below 2, which gives 6765
             // for 20.
             b.function("main", 1, 1).loadLocal(0).call("fib").ret();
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
         },
         {I(20)},
         "value 2 6765",
         {"fib"}},
        {"counting loop with generic operators",
         callsF(
             1,
             [](FunctionBuilder& f) {
                 // Local 1 is the sum and local 2 the counter, starting at 1 and running while it
                 // is at most n. The operators are the generic ones, so the Int kind must come
                 // from the operands and not from the opcode. For n = 1000 the sum is 1000 * 1001
                 // / 2 = 500500.
                 f.pushInt(0)
                     .storeLocal(1)
                     .pushInt(1)
                     .storeLocal(2)
                     .label("loop")
                     .loadLocal(2)
                     .loadLocal(0)
                     .le()
                     .jumpIfFalse("done")
                     .loadLocal(1)
                     .loadLocal(2)
                     .add()
                     .storeLocal(1)
                     .loadLocal(2)
                     .pushInt(1)
                     .add()
                     .storeLocal(2)
                     .jump("loop")
                     .label("done")
                     .loadLocal(1)
                     .ret();
             },
             3),
         {I(1000)},
         "value 2 500500",
         {"f"}},
        {"wrapping multiply, bitwise and shifts",
         callsF(2,
                [](FunctionBuilder& f) {
                    // The largest Int times -7 wraps to a value whose low byte is 7. The same Int
                    // shifted left by 3 is -8, and 7 xor -8 is -1. Or with the shifted -7 leaves
                    // -1, and bitNot makes that 0. A product that did not wrap, or a shift that
                    // lost its low zeros, would leave other bits set.
                    f.loadLocal(0)
                        .loadLocal(1)
                        .mul()
                        .pushInt(0xFF)
                        .bitAnd()
                        .loadLocal(0)
                        .pushInt(3)
                        .shl()
                        .bitXor()
                        .loadLocal(1)
                        .pushInt(60)
                        .shr()
                        .bitOr()
                        .bitNot()
                        .ret();
                }),
         {I(std::numeric_limits<std::int64_t>::max()), I(-7)},
         "value 2 0",
         {"f"}},
        {"Int division truncates, smallest Int over -1 wraps",
         callsF(2,
                [](FunctionBuilder& f) {
                    // Truncating gives -7 / 2 = -3 and -7 mod 2 = -1, so the first part is -3000 -
                    // 1 = -3001. The smallest Int divided by -1 wraps to itself, and adding it to
                    // -3001 wraps again to the largest Int less 3000. Rounding down instead would
                    // give -4 and 1, and so -3999 for the first part.
                    f.pushInt(-7)
                        .pushInt(2)
                        .div()
                        .pushInt(1000)
                        .mul()
                        .pushInt(-7)
                        .pushInt(2)
                        .mod()
                        .add()
                        .loadLocal(0)
                        .loadLocal(1)
                        .div()
                        .add()
                        .ret();
                }),
         {I(std::numeric_limits<std::int64_t>::min()), I(-1)},
         "value 2 " + std::to_string(std::numeric_limits<std::int64_t>::max() - 3000),
         {"f"}},
        {"Int division by zero fails as the interpreter does",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).div().ret(); }),
         {I(5), I(0)},
         "error division by zero @27",
         {"f"}},
        {"Int Mod by zero throws the Error struct",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).mod().ret(); }),
         {I(5), I(0)},
         "throw <struct Error> @27",
         {"f"}},
        {"shift count above 63 fails",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).shl().ret(); }),
         {I(1), I(64)},
         "error shift count out of range @27",
         {"f"}},
        {"negative shift count fails",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).shr().ret(); }),
         {I(1), I(-1)},
         "error shift count out of range @27",
         {"f"}},
        {"Int Lt compares as doubles beyond 2^53",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).lt().toInt().ret(); }),
         {I((std::int64_t{1} << 53)), I((std::int64_t{1} << 53) + 1)},
         "value 2 0",
         {"f"}},
        {"typed LtInt compares exactly",
         callsF(2, [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).ltInt().toInt().ret(); }),
         {I((std::int64_t{1} << 53)), I((std::int64_t{1} << 53) + 1)},
         "value 2 1",
         {"f"}},
    });
}

// f(a0..a{n-1}) = sum of ai * (i + 1): every argument must arrive in its
// place, in registers and on the stack.
std::function<void(ProgramBuilder&)> weightedSum(std::uint16_t arity) {
    // Returns a whole program, main included, with the arity captured by value because the body is
    // run only when the case is built.
    return callsF(arity, [arity](FunctionBuilder& f) {
        f.pushInt(0);
        // Each argument has its own weight, so two arguments that change places change the sum:
        // for 10 and 11 it is 10 * 1 + 11 * 2 = 32, but 31 when they are swapped. The sum stays on
        // the operand stack under the argument being multiplied.
        for (std::uint32_t i = 0; i < arity; ++i) f.loadLocal(i).pushInt(i + 1).mulInt().addInt();
        f.ret();
    });
}

TEST(JitDifferential, EveryArityFromZeroToEight) {
    std::vector<JitDifferentialCase> cases;
    // A case keeps its name as a string_view, which does not own the text, so the names are
    // literals and not strings put together in the loop below.
    static const char* names[] = {"arity 0", "arity 1", "arity 2", "arity 3", "arity 4",
                                  "arity 5", "arity 6", "arity 7", "arity 8"};
    for (std::uint16_t n = 0; n <= 8; ++n) {
        std::vector<Value> args;
        std::int64_t expected = 0;
        for (std::uint16_t i = 0; i < n; ++i) {
            args.push_back(I(10 + i));
            // The same weighted sum computed in C++ from the arguments 10, 11, 12 and so on. For n
            // = 0 nothing is added and the expected result is the 0 that f pushes first.
            expected += (10 + i) * (i + 1);
        }
        cases.push_back({names[n], weightedSum(n), args, "value 2 " + std::to_string(expected), {"f"}});
    }
    // A compiled caller passes eight arguments to a compiled callee.
    cases.push_back({"compiled caller of an eight-argument callee",
                     [](ProgramBuilder& b) {
                         b.function("main", 0, 0).call("g").ret();
                         FunctionBuilder& g = b.function("g", 0, 0);
                         // The arguments are 100, 200 and so on up to 800, and the weights are 1
                         // to 8, so the result is 100 times the sum of the squares of 1 to 8,
                         // which is 100 * 204 = 20400.
                         for (std::int64_t i = 1; i <= 8; ++i) g.pushInt(i * 100);
                         g.call("f").ret();
                         weightedSum(8)(b);
                     },
                     {},
                     "value 2 20400",
                     {"g", "f"}});
    jitDifferentialCheckCases(cases);
}

// Each case here requires f to be compiled, the failing ones included, so a check on the kind of
// an operand must give the interpreter's message and offset even when f was compiled.
TEST(JitDifferential, KindsTheInterpreterTellsApart) {
    jitDifferentialCheckCases({
        {"Add with a Bool fails",
         callsF(0, [](FunctionBuilder& f) { f.pushInt(1).pushBool(true).add().ret(); }),
         {},
         "error arithmetic requires numeric operands @17",
         {"f"}},
        {"Not on an Int fails",
         callsF(0, [](FunctionBuilder& f) { f.pushInt(1).logicalNot().ret(); }),
         {},
         "error Not requires Bool operand @12",
         {"f"}},
        {"JumpIfFalse on an Int fails",
         callsF(0, [](FunctionBuilder& f) { f.pushInt(0).jumpIfFalse("x").label("x").pushInt(1).ret(); }),
         {},
         "error JumpIfFalse requires Bool condition @16",
         {"f"}},
        {"JumpIfNil on 0 does not jump and keeps the value",
         callsF(0,
                [](FunctionBuilder& f) {
                    // JumpIfNil leaves the value it tested on the stack, so on the way on the 0 is
                    // still there and 0 + 5 gives 5. An Int 0 must not be taken for Nil: a test of
                    // the raw payload against zero would jump and answer 9.
                    f.pushInt(0).jumpIfNil("nil").pushInt(5).addInt().ret().label("nil").pushInt(9).ret();
                }),
         {},
         "value 2 5",
         {"f"}},
        {"JumpIfNil on Nil jumps",
         callsF(0,
                [](FunctionBuilder& f) {
                    // The jump is taken and Nil stays on the stack below the 9, which is returned
                    // from the top. The path that does not jump has to pop the tested value itself
                    // before it pushes 5.
                    f.pushNil().jumpIfNil("nil").pop().pushInt(5).ret().label("nil").pushInt(9).ret();
                }),
         {},
         "value 2 9",
         {"f"}},
        {"Bool result declared Bool",
         callsF(
             1, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(3).gtInt().ret(); }, 1, "Bool"),
         {I(4)},
         "value 1 true",
         {"f"}},
        {"Bool result without a Bool signature",
         callsF(1, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(3).gtInt().ret(); }),
         {I(4)},
         "value 1 true",
         {"f"}},
        {"an Int result under a Bool signature stays an Int",
         callsF(
             1, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(3).addInt().ret(); }, 1, "Bool"),
         {I(4)},
         "value 2 7",
         {"f"}},
        {"Nil result", callsF(0, [](FunctionBuilder& f) { f.pushNil().ret(); }), {}, "value 0 nil", {"f"}},
        {"an unset local reads as Nil",
         callsF(
             0, [](FunctionBuilder& f) { f.loadLocal(0).ret(); }, 1),
         {},
         "value 0 nil",
         {"f"}},
        {"a Bool argument to an Int parameter runs interpreted",
         callsF(1, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(1).add().ret(); }),
         {Value::fromBool(true)},
         "error arithmetic requires numeric operands @22",
         {"f"}},
        {"Float comparisons with NaN",
         callsF(
             0,
             [](FunctionBuilder& f) {
                 // Each comparison adds its own power of two: 1 for equal, 2 for less, 4 for not
                 // equal, 8 for at least. With a NaN only "not equal" holds, so the sum is 4. A
                 // compiled compare that took the unordered result for equality would show as 5,
                 // and one that inverted "less" to get "at least" would show as 12.
                 f.pushFloat(std::numeric_limits<double>::quiet_NaN())
                     .storeLocal(0)
                     .loadLocal(0)
                     .loadLocal(0)
                     .eq()
                     .toInt()
                     .loadLocal(0)
                     .pushFloat(1.0)
                     .lt()
                     .toInt()
                     .pushInt(2)
                     .mulInt()
                     .addInt()
                     .loadLocal(0)
                     .loadLocal(0)
                     .neq()
                     .toInt()
                     .pushInt(4)
                     .mulInt()
                     .addInt()
                     .loadLocal(0)
                     .pushFloat(1.0)
                     .ge()
                     .toInt()
                     .pushInt(8)
                     .mulInt()
                     .addInt()
                     .ret();
             },
             1),
         {},
         "value 2 4",
         {"f"}},
        {"Float division by zero fails",
         callsF(0, [](FunctionBuilder& f) { f.pushFloat(1.0).pushFloat(0.0).div().toInt().ret(); }),
         {},
         "error division by zero @17",
         {"f"}},
        {"Float to Int truncates, then a Float division by zero",
         callsF(0,
                [](FunctionBuilder& f) {
                    // -2.7 truncates to -2 and waits on the stack while 0.0 / 0.0 is attempted.
                    // That division fails instead of giving a NaN, so the addition is not reached.
                    // The offset is main's 6 bytes plus 17 up to and including the division, which
                    // is 23.
                    f.pushFloat(-2.7).toInt().pushFloat(0.0).pushFloat(0.0).div().toInt().addInt().ret();
                }),
         {},
         "error division by zero @23",
         {"f"}},
    });
}

// Writes an expected Float with the same outcomeText as the runs, so the number format is not
// copied into the cases. That text rounds, as in "1.43066" for a sum of fifty terms, so it is no
// check of the last bits.
std::string floatOutcomeText(double v) { return outcomeText(Value::fromFloat(v)); }

TEST(JitDifferential, FloatResultsAndFloatMod) {
    jitDifferentialCheckCases({
        {"a Float result reaches the interpreted caller",
         callsF(2, Bench::addSpectralEntry, 3),
         {I(3), I(4)},
         floatOutcomeText(1.0 / 32.0),
         {"f"}},
        {"a compiled caller adds up its compiled callee's Floats",
         [](ProgramBuilder& b) {
             // g keeps the sum in local 1 and i in local 2. The sum is loaded before the call of f
             // and waits on the operand stack, so a Float has to survive the call, and the
             // callee's Float result has to come back in a form the addition can use directly.
             b.function("main", 1, 1).loadLocal(0).call("g").ret();
             // g(n) = sum over i < n of f(i, i)
             b.function("g", 1, 3)
                 .pushFloat(0.0)
                 .storeLocal(1)
                 .pushInt(0)
                 .storeLocal(2)
                 .label("loop")
                 .loadLocal(2)
                 .loadLocal(0)
                 .ltInt()
                 .jumpIfFalse("done")
                 .loadLocal(1)
                 .loadLocal(2)
                 .loadLocal(2)
                 .call("f")
                 .add()
                 .storeLocal(1)
                 .loadLocal(2)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(2)
                 .jump("loop")
                 .label("done")
                 .loadLocal(1)
                 .ret();
             Bench::addSpectralEntry(b.function("f", 2, 3));
         },
         {I(50)},
         "value 3 1.43066",
         {"f", "g"}},
        {"a failure in a Float callee reports both compiled frames",
         [](ProgramBuilder& b) {
             // With n = 0, f divides 1.0 by 0.0 while g is still waiting for its result, so the
             // failure has to leave both functions. The offset is main's 11 bytes, g's 17 and the
             // 12 of f up to and including the division, which is 40.
             b.function("main", 1, 1).loadLocal(0).call("g").ret();
             b.function("g", 1, 1).loadLocal(0).call("f").pushFloat(1.0).add().ret();
             b.function("f", 1, 1).pushFloat(1.0).loadLocal(0).toFloat().div().ret();
         },
         {I(0)},
         "error division by zero @40",
         {"f", "g"}},
        {"a Float result of a call of itself",
         callsF(1,
                [](FunctionBuilder& f) {
                    // One return gives a Float constant, while the other multiplies the result of
                    // f itself, so the kind of f's result has to be settled although f is part of
                    // its own definition. f(7) multiplies 1.0 by 1.5 seven times, which is
                    // 17.0859375 exactly.
                    f.loadLocal(0)
                        .pushInt(0)
                        .eq()
                        .jumpIfFalse("recurse")
                        .pushFloat(1.0)
                        .ret()
                        .label("recurse")
                        .loadLocal(0)
                        .pushInt(1)
                        .subInt()
                        .call("f")
                        .pushFloat(1.5)
                        .mul()
                        .ret();
                }),
         {I(7)},
         floatOutcomeText(17.0859375),
         {"f"}},
        {"negative zero keeps its sign",
         callsF(0, [](FunctionBuilder& f) { f.pushFloat(-1.0).pushFloat(0.0).mul().ret(); }),
         {},
         floatOutcomeText(-0.0),
         {"f"}},
        {"an Int on one path and a Float on the other stays interpreted",
         callsF(1,
                [](FunctionBuilder& f) {
                    // The argument 0 takes the path that returns the Int 1, while the other path
                    // returns the Float 0.5. No single result kind fits both returns, which is why
                    // f is listed as one that must not compile.
                    f.loadLocal(0)
                        .pushInt(0)
                        .gtInt()
                        .jumpIfFalse("int")
                        .pushFloat(0.5)
                        .ret()
                        .label("int")
                        .pushInt(1)
                        .ret();
                }),
         {I(0)},
         "value 2 1",
         {},
         {"f"}},
        {"Float Mod with Floats and a mixed pair",
         callsF(0,
                [](FunctionBuilder& f) {
                    // The remainder takes the sign of the dividend: 7.5 mod 2.0 is 1.5, and the
                    // Int -7 against 2.5 is taken as a Float and gives -2.0. Their sum is -0.5.
                    f.pushFloat(7.5).pushFloat(2.0).mod().pushInt(-7).pushFloat(2.5).mod().add().ret();
                }),
         {},
         floatOutcomeText(-0.5),
         {"f"}},
        {"Float Mod by zero throws the interpreter's error",
         callsF(0, [](FunctionBuilder& f) { f.pushFloat(7.5).pushFloat(-0.0).mod().ret(); }),
         {},
         "throw <struct Error> @17",
         {"f"}},
        {"TryToInt of Floats: whole ones convert, the rest give nil",
         [](ProgramBuilder& b) {
             // The Floats stand at the edges of the Int range: 2^63 is one past the largest Int
             // and gives nil, while -2^63 is the smallest Int and converts. -0.0 converts to 0, so
             // the converted values add up to the smallest Int plus 2, and the five nils add 5000,
             // which gives -9223372036854770806.
             const double xs[] = {-0.0,
                                  2.0,
                                  -2.5,
                                  9223372036854775808.0,
                                  -9223372036854775808.0,
                                  1e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::infinity()};
             const std::int64_t count = std::size(xs);
             // main sums f(i) for every i, f(i) = TryToInt(xs[i]), nil counting 1000.
             b.function("main", 0, 2)
                 .pushInt(0)
                 .storeLocal(0)
                 .pushInt(0)
                 .storeLocal(1)
                 .label("loop")
                 .loadLocal(1)
                 .pushInt(count)
                 .ltInt()
                 .jumpIfFalse("done")
                 .loadLocal(0)
                 .loadLocal(1)
                 .call("f")
                 .addInt()
                 .storeLocal(0)
                 .loadLocal(1)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(1)
                 .jump("loop")
                 .label("done")
                 .loadLocal(0)
                 .ret();
             // f takes the index and not the Float itself. It picks the Float by a chain of
             // equality tests and keeps it in local 1.
             FunctionBuilder& f = b.function("f", 1, 2);
             for (std::int64_t i = 0; i < count; ++i) {
                 const std::string next = "not" + std::to_string(i);
                 // Each match stores its constant and jumps to the one conversion below, so
                 // compiled code has to bring many paths together with a Float in local 1. The
                 // label's name carries the index because labels within a function must differ.
                 f.loadLocal(0).pushInt(i).eq().jumpIfFalse(next).pushFloat(xs[i]).storeLocal(1).jump("convert");
                 f.label(next);
             }
             // Reached when no index matched, which main's loop does not cause. It still gives
             // local 1 a Float, so that the local has the same kind on each path into "convert".
             f.pushFloat(0.5)
                 .storeLocal(1)
                 .label("convert")
                 .loadLocal(1)
                 .tryToInt()
                 .jumpIfNil("nil")
                 .ret()
                 .label("nil")
                 .pushInt(1000)
                 .ret();
         },
         {},
         "value 2 -9223372036854770806",
         {"f"}},
        {"Float Mod by NaN is NaN",
         callsF(0,
                [](FunctionBuilder& f) {
                    f.pushFloat(7.5).pushFloat(std::numeric_limits<double>::quiet_NaN()).mod().ret();
                }),
         {},
         floatOutcomeText(std::fmod(7.5, std::numeric_limits<double>::quiet_NaN())),
         {"f"}},
    });
}

// Products with the constant 2 on either side (a Float 2.0 or an Int 2),
// into another local, into the operand's own local and on the operand stack,
// and over a loop that runs past the largest double: the same bits as the
// interpreter's for zeros, subnormals, infinities, NaNs and overflow.
TEST(JitDifferential, FloatProductsByTwo) {
    using Body = std::function<void(FunctionBuilder&)>;
    // f(p, i): locals 0 p (a Float), 1 i (an Int), 2 t, 3 k.
    const std::pair<std::string_view, Body> forms[] = {
        {"2.0 * p into another local",
         [](FunctionBuilder& f) { f.pushFloat(2.0).loadLocal(0).mul().storeLocal(2).loadLocal(2).ret(); }},
        {"p * 2.0 into another local",
         [](FunctionBuilder& f) { f.loadLocal(0).pushFloat(2.0).mul().storeLocal(2).loadLocal(2).ret(); }},
        {"p = 2.0 * p",
         [](FunctionBuilder& f) { f.pushFloat(2.0).loadLocal(0).mul().storeLocal(0).loadLocal(0).ret(); }},
        {"p = p * 2.0",
         [](FunctionBuilder& f) { f.loadLocal(0).pushFloat(2.0).mul().storeLocal(0).loadLocal(0).ret(); }},
        {"Int 2 * p", [](FunctionBuilder& f) { f.pushInt(2).loadLocal(0).mul().ret(); }},
        {"p * Int 2 into the operand's local",
         [](FunctionBuilder& f) { f.loadLocal(0).pushInt(2).mul().storeLocal(0).loadLocal(0).ret(); }},
        {"i * 2.0", [](FunctionBuilder& f) { f.loadLocal(1).pushFloat(2.0).mul().ret(); }},
        {"2.0 * i into another local",
         [](FunctionBuilder& f) { f.pushFloat(2.0).loadLocal(1).mul().storeLocal(2).loadLocal(2).ret(); }},
        {"the operand is read again after its double: p * 2.0 - p / 3.0",
         [](FunctionBuilder& f) { f.loadLocal(0).pushFloat(2.0).mul().loadLocal(0).pushFloat(3.0).div().sub().ret(); }},
        {"2.0 * 2 and -2.0 * p, added",
         [](FunctionBuilder& f) { f.pushFloat(2.0).pushInt(2).mul().pushFloat(-2.0).loadLocal(0).mul().add().ret(); }},
        {"t = t * 2.0 for 1100 rounds from p",
         [](FunctionBuilder& f) {
             // Doubles p 1100 times, enough to carry 0.1 past the largest double to infinity,
             // where it stays. The smallest subnormal, 2^-1074, ends at 2^26, so it passes from
             // subnormal to normal on the way. Zeros keep their sign.
             f.loadLocal(0).storeLocal(2).pushInt(0).storeLocal(3);
             f.label("loop").loadLocal(3).pushInt(1100).ltInt().jumpIfFalse("done");
             f.loadLocal(2).pushFloat(2.0).mul().storeLocal(2);
             f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("loop");
             f.label("done").loadLocal(2).ret();
         }},
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each pair gives the Float p and the Int i, so one list serves the forms on either parameter.
    // 1e308 overflows on a single doubling, 5e-324 is the smallest subnormal, and the two NaNs
    // differ in their sign bit. The extreme Ints have to be converted to Float before the product.
    const std::pair<double, std::int64_t> inputs[] = {
        {0.1, 3},
        {-0.0, 0},
        {0.0, -3},
        {1e308, std::numeric_limits<std::int64_t>::max()},
        {-1e308, std::numeric_limits<std::int64_t>::min()},
        {5e-324, 1},
        {-2.5e-308, -1},
        {kInf, 7},
        {-kInf, 1 << 20},
        {nan, 5},
        {-nan, -5},
    };
    for (const auto& [name, body] : forms) {
        SCOPED_TRACE(name);
        ProgramBuilder b;
        // Four locals cover the two parameters and the slots t and k, whether or not a form uses
        // them. The program is loaded once per form and run for each input.
        callsF(2, body, 4)(b);
        const BytecodeProgram program = b.load();
        for (const auto& [p, i] : inputs) {
            SCOPED_TRACE(std::to_string(p) + ", " + std::to_string(i));
            const BothRuns runs = runBothWays(program, {Value::fromFloat(p), I(i)});
            EXPECT_TRUE(hasName(runs.compiled.compiled, "f"));
            // Requires the interpreted run to have recorded an exact Float. The outcome text is
            // rounded, so two results that differ in the last bits could read the same there.
            EXPECT_FALSE(runs.interpreted.exactFloat.empty()) << runs.interpreted.outcome;
        }
    }
}

TEST(JitDifferential, GlobalsAndStrings) {
    jitDifferentialCheckCases({
        {"compiled code stores globals of every scalar kind",
         [](ProgramBuilder& b) {
             // g holds the String "x" before f runs, so f's store of an Int has to replace a value
             // of another kind. main then reads the three globals back and joins their texts,
             // "42", "true" and "0.5". f's own result is popped first, because it serves just to
             // end f.
             b.function("main", 0, 0)
                 .pushString("x")
                 .storeGlobal("g")
                 .call("f")
                 .pop()
                 .loadGlobal("g")
                 .toString()
                 .loadGlobal("h")
                 .toString()
                 .add()
                 .loadGlobal("k")
                 .toString()
                 .add()
                 .ret();
             b.function("f", 0, 0)
                 .pushInt(40)
                 .pushInt(2)
                 .addInt()
                 .storeGlobal("g")
                 .pushBool(true)
                 .storeGlobal("h")
                 .pushFloat(0.5)
                 .storeGlobal("k")
                 .pushInt(0)
                 .ret();
         },
         {},
         "value 4 42true0.5",
         {"f"}},
        {"a global whose kind changes is read interpreted",
         [](ProgramBuilder& b) {
             // The first call finds the Int 40 and its result is popped; the second finds a Bool
             // in the same global. The offset is main's 32 bytes plus the 11 of f up to and
             // including the addition, which is 43.
             b.function("main", 0, 0)
                 .pushInt(40)
                 .storeGlobal("g")
                 .call("f")
                 .pop()
                 .pushBool(true)
                 .storeGlobal("g")
                 .call("f")
                 .ret();
             b.function("f", 0, 0).loadGlobal("g").pushInt(2).add().ret();
         },
         // f compiles for an Int g; the call that finds a Bool there runs
         // interpreted and fails as the interpreter does.
         {},
         "error arithmetic requires numeric operands @43",
         {"f"}},
        {"String parameters across compiled calls",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abc").call("f").ret();
             // The signature names the parameter's kind, which the body alone does not show. f
             // copies the String to a second local and passes that copy on, so the compiled code
             // has to carry a String through a local store and a call although g never uses it.
             b.function("f", 1, 2)
                 .signature("Int", {{"s", "String", false}})
                 .loadLocal(0)
                 .storeLocal(1)
                 .loadLocal(1)
                 .call("g")
                 .ret();
             b.function("g", 1, 1).signature("Int", {{"s", "String", false}}).pushInt(7).ret();
         },
         {},
         "value 2 7",
         {"f", "g"}},
    });
}

TEST(JitDifferential, ParameterReassignedWithAFloat) {
    jitDifferentialCheckCases({
        {"the parameter turns Float and back through a conversion",
         callsF(1,
                [](FunctionBuilder& f) {
                    // Local 0 arrives as an Int and is then given a Float, so its kind has to be
                    // followed from store to store and not fixed by the parameter. 9 * 0.5 is 4.5,
                    // which converts back to 4.
                    f.loadLocal(0).toFloat().pushFloat(0.5).mul().storeLocal(0).loadLocal(0).toInt().ret();
                }),
         {I(9)},
         "value 2 4",
         {"f"}},
    });
}

// Compiled code reads a number or Bool straight from its local's register
// and writes an operation's result straight into the local stored next, so a
// value read before its local is written must keep what it read; a loop's
// test is copied to its bottom, whatever form the test takes.
TEST(JitDifferential, LocalsWrittenWhileReadAndLoopTests) {
    const Value x = Value::fromFloat(2.5);
    // loop(n): counts i from 0 while test(i, n) holds, summing i * 3 - 1.
    const auto loop = [](std::function<void(FunctionBuilder&)> test) {
        // Local 1 is i and local 2 the sum. The test given must jump to "done" to end the loop and
        // otherwise fall through with nothing left on the operand stack. For n = 10 the sum is 3 *
        // 45 - 10 = 125; a loop that runs six rounds gives 3 * 15 - 6 = 39.
        return callsF(
            1,
            [test](FunctionBuilder& f) {
                f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("top");
                test(f);
                f.loadLocal(2).loadLocal(1).pushInt(3).mulInt().pushInt(1).subInt().addInt().storeLocal(2);
                f.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("top").label("done").loadLocal(2).ret();
            },
            3);
    };
    jitDifferentialCheckCases({
        {"an Int read, then its local written",
         callsF(1, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(5).storeLocal(0).loadLocal(0).subInt().ret(); }),
         {I(9)},
         "value 2 4",
         {"f"}},
        {"an Int read, then its local written by an operation on it",
         callsF(1,
                [](FunctionBuilder& f) {
                    // The first load must keep 9 although the local becomes 10 before the
                    // multiplication, so the result is 9 * 10 = 90. Reading the register again at
                    // the multiplication would give 100.
                    f.loadLocal(0).loadLocal(0).pushInt(1).addInt().storeLocal(0).loadLocal(0).mulInt().ret();
                }),
         {I(9)},
         "value 2 90",
         {"f"}},
        {"a Float read, then its local written",
         callsF(1, [](FunctionBuilder& f) { f.loadLocal(0).pushFloat(2.0).storeLocal(0).loadLocal(0).sub().ret(); }),
         {x},
         floatOutcomeText(0.5),
         {"f"}},
        {"a Bool read, then its local written",
         callsF(1,
                [](FunctionBuilder& f) {
                    // The jump tests the true that was loaded before the local was set to false,
                    // so the result is 1. Testing the local's register at the jump would see false
                    // and answer 0.
                    f.loadLocal(0).pushBool(false).storeLocal(0).jumpIfTrue("was").pushInt(0).ret();
                    f.label("was").pushInt(1).ret();
                }),
         {Value::fromBool(true)},
         "value 2 1",
         {"f"}},
        {"a duplicated constant, one copy stored",
         callsF(
             1,
             [](FunctionBuilder& f) {
                 // Dup leaves two entries for one constant: one goes to local 1 and the other is
                 // added to the argument. 1 + 7 + 7 = 15 needs both copies to hold their 7.
                 f.loadLocal(0).pushInt(7).dup().storeLocal(1).addInt().loadLocal(1).addInt().ret();
             },
             2),
         {I(1)},
         "value 2 15",
         {"f"}},
        {"a constant carried to a jump's target and used on the way on",
         callsF(2,
                [](FunctionBuilder& f) {
                    // 10 and 3 wait on the operand stack while another value is tested. Both paths
                    // must find them there: the jump taken here subtracts and gives 7, and the
                    // path that falls through would add and give 13.
                    f.loadLocal(0).pushInt(3).loadLocal(1).pushInt(0).gtInt().jumpIfTrue("less");
                    f.addInt().ret().label("less").subInt().ret();
                }),
         {I(10), I(1)},
         "value 2 7",
         {"f"}},
        {"subtractions into their own right operand",
         callsF(2,
                [](FunctionBuilder& f) {
                    // Both results go into the local that holds the right operand, which a
                    // two-operand subtraction could overwrite too early. Local 0 becomes 3 - 10 =
                    // -7 and local 1 becomes 100 - 3 = 97, so the result is -7 * 1000 + 97 =
                    // -6903. Swapped operands would change either sign.
                    f.loadLocal(1).loadLocal(0).subInt().storeLocal(0);
                    f.pushInt(100).loadLocal(1).sub().storeLocal(1);
                    f.loadLocal(0).pushInt(1000).mulInt().loadLocal(1).addInt().ret();
                }),
         {I(10), I(3)},
         "value 2 -6903",
         {"f"}},
        {"a constant beyond 32 bits added and compared",
         callsF(1,
                [](FunctionBuilder& f) {
                    // x64 addition and comparison take at most a 32-bit immediate, so a constant
                    // of 2^40 has to be brought in another way. 2 + 2^40 must then equal the
                    // constant 2^40 + 2 in all its bits for the result to be 1.
                    f.loadLocal(0).pushInt(std::int64_t{1} << 40).addInt().storeLocal(0);
                    f.loadLocal(0).pushInt((std::int64_t{1} << 40) + 2).eqInt().jumpIfFalse("no").pushInt(1).ret();
                    f.label("no").pushInt(0).ret();
                }),
         {I(2)},
         "value 2 1",
         {"f"}},
        {"loop test i < n",
         loop([](FunctionBuilder& f) { f.loadLocal(1).loadLocal(0).ltInt().jumpIfFalse("done"); }),
         {I(10)},
         "value 2 125",
         {"f"}},
        {"loop test n <= i, jumping out when true",
         loop([](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).leInt().jumpIfTrue("done"); }),
         {I(10)},
         "value 2 125",
         {"f"}},
        {"loop test that never holds",
         loop([](FunctionBuilder& f) { f.loadLocal(1).loadLocal(0).ltInt().jumpIfFalse("done"); }),
         {I(0)},
         "value 2 0",
         {"f"}},
        {"loop test with the constant first",
         loop([](FunctionBuilder& f) { f.pushInt(6).loadLocal(1).gtInt().jumpIfFalse("done"); }),
         {I(0)},
         "value 2 39",
         {"f"}},
        {"loop test through Floats",
         loop([](FunctionBuilder& f) { f.loadLocal(1).toFloat().pushFloat(4.5).lt().jumpIfFalse("done"); }),
         {I(0)},
         "value 2 25",
         {"f"}},
        {"loop test of inequality",
         loop([](FunctionBuilder& f) { f.loadLocal(1).loadLocal(0).neq().jumpIfFalse("done"); }),
         {I(4)},
         "value 2 14",
         {"f"}},
    });
}

// ---- calls between compiled functions

// f opens with a test of one Int parameter against an Int constant and on
// one side returns at once (a parameter, or the constant 7); on the other it
// calls itself twice with the tested parameter stepped and every other one
// moved, and mixes all of them into the result, so values live across both
// calls. g, which main calls, calls f from each start, the others 1, 4, 7
// and so on; then main, which stays interpreted, does the same, so the
// machine enters f on both sides of its test too: twice g's sum.
struct LeafShape {
    std::string_view name;
    std::uint16_t arity;
    std::uint32_t tested;
    // The builder method that emits the comparison, so one table covers both the typed forms and
    // the generic ones. It compares the tested parameter on the left with the bound on the right.
    FunctionBuilder& (FunctionBuilder::*compare)();
    std::int64_t bound;
    // Together with leafAtTarget this decides which result of the comparison returns at once. With
    // both false, f returns when the comparison holds; with just one of them true, it returns when
    // the comparison fails; with both true, it returns when it holds again.
    bool jumpIfTrue;
    bool leafAtTarget;      // the return behind the jump, the calls before it
    std::int32_t returned;  // the parameter returned, or -1 for the constant
    // Must move the tested parameter towards the side that returns, or f never stops calling
    // itself. "below a bound" therefore steps by -1, and the bound of 5,000,000,000, which returns
    // above it, steps up by 1,000,000,000.
    std::int64_t step;
    std::vector<std::int64_t> starts;
    std::string expected;
};

std::function<void(ProgramBuilder&)> leafShaped(const LeafShape& shape) {
    return [shape](ProgramBuilder& b) {
        // Adds each result to an Int that must already lie on the caller's stack. g pushes a 0 for
        // this, while main uses the result of g, which is how the total becomes twice g's sum.
        const auto callEach = [&shape](FunctionBuilder& caller) {
            for (const std::int64_t start : shape.starts) {
                for (std::uint32_t i = 0; i < shape.arity; ++i) caller.pushInt(i == shape.tested ? start : i * 3 + 1);
                caller.call("f").addInt();
            }
        };
        FunctionBuilder& main = b.function("main", 0, 0);
        main.call("g");
        callEach(main);
        main.ret();
        FunctionBuilder& g = b.function("g", 0, 0);
        g.pushInt(0);
        callEach(g);
        g.ret();
        FunctionBuilder& f = b.function("f", shape.arity, shape.arity);
        f.loadLocal(shape.tested).pushInt(shape.bound);
        (f.*shape.compare)();
        if (shape.jumpIfTrue) {
            f.jumpIfTrue("other");
        } else {
            f.jumpIfFalse("other");
        }
        const auto leaf = [&] {
            if (shape.returned < 0) {
                f.pushInt(7);
            } else {
                f.loadLocal(static_cast<std::uint32_t>(shape.returned));
            }
            f.ret();
        };
        const auto recurse = [&] {
            for (int call = 0; call < 2; ++call) {
                for (std::uint32_t i = 0; i < shape.arity; ++i) {
                    // The tested parameter moves by the step and each other one by its index plus
                    // 1, so the arguments of the new call differ from the caller's own. On the
                    // second pass the result of the first call is still on the stack below them.
                    f.loadLocal(i).pushInt(i == shape.tested ? shape.step : i + 1).addInt();
                }
                f.call("f");
            }
            // The second result counts three times and the first once. The parameters are read
            // again afterwards, each with its own weight, so one lost or exchanged across the
            // calls changes the sum.
            f.pushInt(3).mulInt().addInt();
            for (std::uint32_t i = 0; i < shape.arity; ++i) f.loadLocal(i).pushInt(i + 2).mulInt().addInt();
            f.ret();
        };
        // The order in which the two parts are emitted is what puts the return behind the jump or
        // right after the test. The label "other" belongs to whichever comes second.
        if (shape.leafAtTarget) {
            recurse();
            f.label("other");
            leaf();
        } else {
            leaf();
            f.label("other");
            recurse();
        }
    };
}

TEST(JitDifferential, CalleesThatReturnAtOnceOnOneSide) {
    using F = FunctionBuilder;
    // The expected sums can be worked by hand in the "not equal, the constant" row. f(2, 4, 7)
    // returns 7 at once. f(5, 4, 7) calls itself twice with 6, gets 7 both times, and answers 7 +
    // 3 * 7 + 5 * 2 + 4 * 3 + 7 * 4 = 78. That makes 85 for g and 170 with main's own calls.
    const LeafShape shapes[] = {
        {"below a bound, itself", 1, 0, &F::ltInt, 2, false, false, 0, -1, {0, 1, 5, 9}, "value 2 336250"},
        {"not above a bound, the constant behind the jump",
         1,
         0,
         &F::gtInt,
         0,
         false,
         true,
         -1,
         -1,
         {-3, 0, 6},
         "value 2 64644"},
        {"jump if true to the return", 2, 1, &F::geInt, 10, true, true, 0, 1, {4, 10, 12}, "value 2 159288"},
        {"jump if true to the calls", 2, 0, &F::leInt, 3, true, false, 1, 1, {-2, 3, 9}, "value 2 254956"},
        {"equal, three parameters, the last tested", 3, 2, &F::eqInt, 0, false, false, 1, -1, {0, 4}, "value 2 13076"},
        {"not equal, the constant", 3, 0, &F::neqInt, 5, false, false, -1, 1, {5, 2}, "value 2 170"},
        {"generic less than", 2, 0, &F::lt, 1, false, false, 1, -1, {0, 6}, "value 2 247576"},
        {"generic at least, the return behind the jump",
         1,
         0,
         &F::ge,
         8,
         false,
         true,
         0,
         -1,
         {8, 11, 2},
         "value 2 6504"},
        // Generic comparisons take Ints as Floats: 2^53 + 3 reads as
        // 2^53 + 4, so it is not below the bound and f calls itself.
        {"generic less than past 2^53, compared as Floats",
         1,
         0,
         &F::lt,
         9'007'199'254'740'996,
         false,
         false,
         0,
         -8,
         {9'007'199'254'740'995},
         "value 2 108086391056891876"},
        {"generic equality", 2, 1, &F::eq, 0, false, false, 0, -1, {3, 0}, "value 2 904"},
        {"a bound past 32 bits",
         1,
         0,
         &F::gtInt,
         5'000'000'000,
         false,
         false,
         0,
         1'000'000'000,
         {0, 6'000'000'000},
         "value 2 74652000000000"},
        {"eight parameters, the last tested", 8, 7, &F::ltInt, 0, false, false, 3, -1, {6}, "value 2 16416584"},
    };
    std::vector<JitDifferentialCase> cases;
    for (const LeafShape& shape : shapes) {
        cases.push_back({shape.name, leafShaped(shape), {}, shape.expected, {"g", "f"}});
    }
    jitDifferentialCheckCases(cases);
}

// Deep recursion between compiled functions stops at the machine's depth
// limit with a VMError instead of exhausting the native stack.
TEST(JitDifferential, NativeRecursionDepthIsLimited) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("down").ret();
    AddCountDown(b, "down");
    const BytecodeProgram program = b.load();
    EXPECT_EQ(runProgram(program, {I(500)}, true).outcome, "value 2 500");
    const JitRun deep = runProgram(program, {I(100000)}, true);
    // Compares just the start of the text, since the offset after the "@" depends on the code that
    // AddCountDown emits. rfind from position 0 can match nowhere else, so a result of 0 means
    // that the outcome begins with the message.
    EXPECT_EQ(deep.outcome.rfind("error stack overflow @", 0), 0u) << deep.outcome;
    // The machine is usable afterwards: the depth count starts afresh.
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    // The same machine must overflow first and then complete the next call. With a fresh machine
    // for each, a depth count left over from the failure would not show.
    EXPECT_THROW(vm.callFunction(program, "main", {I(100000)}), VMError);
    EXPECT_EQ(vm.callFunction(program, "main", {I(700)}).asInt(), 700);
}

// Compiled calls nest to the machine's call depth limit, whichever functions
// make them; the Call one frame deeper fails there with the whole stack, and
// every entry from the machine starts again from its own depth.
TEST(JitDifferential, CompiledCallsNestExactlyToTheDepthLimit) {
    constexpr auto kLimit = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth);
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("down").ret();
    // Through another compiled function first: one level less for down.
    b.function("viaG", 1, 1).loadLocal(0).label("call").call("g").ret();
    b.function("g", 1, 1).loadLocal(0).label("call").call("down").ret();
    AddCountDown(b, "down");
    // Like down, but the return that makes no call is behind the jump and
    // gives back the parameter.
    b.function("toCount", 1, 1).loadLocal(0).call("count").ret();
    // The label "recurse" stands directly before the Call, because an overflow is expected at the
    // address of the Call itself. The division errors elsewhere in these tests report the offset
    // after the opcode instead.
    b.function("count", 1, 1)
        .loadLocal(0)
        .pushInt(0)
        .gtInt()
        .jumpIfFalse("none")
        .loadLocal(0)
        .pushInt(1)
        .subInt()
        .label("recurse")
        .call("count")
        .pushInt(1)
        .addInt()
        .ret()
        .label("none")
        .loadLocal(0)
        .ret();
    const BytecodeProgram program = b.load();
    // Takes the address from the builder, so the expected text follows the emitted code when the
    // functions change. The named function needs a "recurse" label at its recursive Call.
    const auto overflow = [&](const char* f) {
        return "error stack overflow @" + std::to_string(b.addressOf(f, "recurse"));
    };
    struct Case {
        const char* entry;
        std::int64_t n;
        std::string outcome;
        std::size_t stack;  // frames of a failure
        const char* deepest = "down";
    };
    // The entry's frame, any between, then n + 1 levels of the recursion.
    const Case cases[] = {
        {"main", kLimit - 2, "value 2 " + std::to_string(kLimit - 2), 0},
        {"main", kLimit - 1, overflow("down"), VirtualMachine::kMaxCallDepth},
        {"viaG", kLimit - 3, "value 2 " + std::to_string(kLimit - 3), 0},
        {"viaG", kLimit - 2, overflow("down"), VirtualMachine::kMaxCallDepth},
        {"toCount", kLimit - 2, "value 2 " + std::to_string(kLimit - 2), 0},
        {"toCount", kLimit - 1, overflow("count"), VirtualMachine::kMaxCallDepth, "count"},
    };
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    // Both rounds use one machine, so in the second the functions have already been called and
    // each entry follows a run that overflowed. A depth count that was not put back would make the
    // fitting cases fail there.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.n));
            std::string outcome;
            try {
                outcome = outcomeText(vm.callFunction(program, c.entry, {I(c.n)}));
            } catch (const VMError& e) {
                outcome = "error " + e.message + " @" + std::to_string(e.ip);
                // An ASSERT, because front and back below need a stack with entries in it. The
                // Call that fails adds no frame of its own, so the expected size is the limit
                // itself.
                ASSERT_EQ(e.callStack.size(), c.stack);
                EXPECT_EQ(e.callStack.front().functionName, c.deepest);
                EXPECT_EQ(e.callStack.back().functionName, c.entry);
            }
            EXPECT_EQ(outcome, c.outcome);
        }
    }
    // Functions are found by their position from the end: count was defined last and down two
    // before it. A function added after down would move these positions, and so has to change the
    // two indexes.
    EXPECT_TRUE(vm.jitCallCounts->at(program.functions.size() - 1).compiled) << "count";
    EXPECT_TRUE(vm.jitCallCounts->at(program.functions.size() - 3).compiled) << "down";
}

// main(n) = a(n) (unless the case has its own main), a(n) = b(n) + 1,
// b(n) = c(n) * 2, c(n) = the body given; a, b and c each pad their code so
// that no two frames share an ip.
std::function<void(ProgramBuilder&)> threeDeep(std::function<void(FunctionBuilder&)> c, bool main = true) {
    return [c, main](ProgramBuilder& b) {
        // Left out when the case defines its own main first. In the usual form the failing
        // operation in c is at 74: main takes 11 bytes, a 23, b 29, and c 11 up to and including
        // its division. For n = 7 the results going up are 14, 28 and 29.
        if (main) b.function("main", 1, 1).loadLocal(0).call("a").ret();
        b.function("a", 1, 1).pushInt(1).pop().loadLocal(0).call("b").pushInt(1).addInt().ret();
        b.function("b", 1, 1).pushInt(2).pop().pushInt(3).pop().loadLocal(0).call("c").pushInt(2).mulInt().ret();
        FunctionBuilder& f = b.function("c", 1, 1);
        c(f);
    };
}

// Every argument word in its place, whatever the arity, after a String
// (which goes in the callee's frame) or not: w<n>(a0..an-1) is the weighted
// sum, s<n>(text, a0..an-1) the same; g calls all of them from compiled code
// and adds the results.
void addEveryArity(ProgramBuilder& b) {
    // g computes its arguments from its own parameter x, so they are not constants in the compiled
    // code. It starts from 0 and adds one result after each call, which keeps the running sum on
    // the stack below the next arguments.
    FunctionBuilder& g = b.function("g", 1, 1);
    g.pushInt(0);
    for (std::uint16_t n = 0; n <= 8; ++n) {
        // Argument i of w<n> is x + 7i. For x = 9, w2 gets 9 and 16 and answers 1 + 9 * 1 + 16 * 2
        // = 42. The leading 1 makes w0 count as well, although it has no arguments to add.
        for (std::uint16_t i = 0; i < n; ++i) g.loadLocal(0).pushInt(i * 7).addInt();
        g.call("w" + std::to_string(n)).addInt();
        // The String takes one more argument, so s<n> has n + 1 of them. Stopping here at 8 keeps
        // the largest callee at eight, and the same test further down leaves out the definition
        // that would go with it.
        if (n == 8) continue;
        g.pushString("text");
        for (std::uint16_t i = 0; i < n; ++i) g.loadLocal(0).pushInt(i * 5).subInt();
        g.call("s" + std::to_string(n)).addInt();
    }
    g.ret();
    for (std::uint16_t n = 0; n <= 8; ++n) {
        FunctionBuilder& w = b.function("w" + std::to_string(n), n, n);
        w.pushInt(1);
        for (std::uint32_t i = 0; i < n; ++i) w.loadLocal(i).pushInt(i + 1).mulInt().addInt();
        w.ret();
        if (n == 8) continue;
        const auto arity = static_cast<std::uint16_t>(n + 1);
        // A callee sees no arguments when compiled: the String is named.
        std::vector<BrackwenScript::Script::BytecodeParamInfo> params{{"t", "String", false}};
        for (std::uint16_t i = 0; i < n; ++i) params.push_back({"a" + std::to_string(i), "Int", false});
        FunctionBuilder& s = b.function("s" + std::to_string(n), arity, arity).signature("Int", params);
        s.pushInt(3);
        // Starts at local 1, since local 0 is the String. The weights begin at 11, and argument i
        // is x - 5i, so for x = 9, s2 answers 3 + 9 * 11 + 4 * 12 = 150. These differ from the
        // weights in w<n>, so calling the wrong one would show in the total.
        for (std::uint32_t i = 1; i <= n; ++i) s.loadLocal(i).pushInt(i + 10).mulInt().addInt();
        s.ret();
    }
}

TEST(JitDifferential, CallsBetweenCompiledFunctions) {
    constexpr std::int64_t kMarker = std::numeric_limits<std::int32_t>::min();
    jitDifferentialCheckCases({
        {"an error three compiled frames down",
         threeDeep([](FunctionBuilder& c) { c.pushInt(100).loadLocal(0).div().ret(); }),
         {I(0)},
         "error division by zero @74",
         {"a", "b", "c"}},
        {"no error three compiled frames down",
         threeDeep([](FunctionBuilder& c) { c.pushInt(100).loadLocal(0).div().ret(); }),
         {I(7)},
         "value 2 29",
         {"a", "b", "c"}},
        {"a throw three compiled frames down",
         threeDeep([](FunctionBuilder& c) { c.pushInt(100).loadLocal(0).mod().ret(); }),
         {I(0)},
         "throw <struct Error> @74",
         {"a", "b", "c"}},
        {"a throw three compiled frames down, caught by the interpreted caller",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).loadLocal(0).call("catcher").ret();
             threeDeep([](FunctionBuilder& c) { c.pushInt(100).loadLocal(0).mod().ret(); }, false)(b);
             // The first call of a(0) throws three frames down and control comes back at "caught"
             // in this function, with the error on the stack to be popped. It then calls a(1),
             // where 100 mod 1 is 0, so the result is 0 * 2 + 1 = 1. The second call shows that
             // compiled code can be entered again after the throw.
             b.function("catcher", 1, 2)
                 .pushHandler("caught")
                 .loadLocal(0)
                 .call("a")
                 .popHandler()
                 .ret()
                 .label("caught")
                 .pop()
                 .loadLocal(0)
                 .pushInt(1)
                 .addInt()
                 .call("a")
                 .ret();
         },
         {I(0)},
         "value 2 1",
         {"a", "b", "c"}},
        // Every failed compiled function returns the marker: a result that
        // is the marker must go on as a result.
        {"results that are the failure marker",
         threeDeep([](FunctionBuilder& c) {
             // With n = 0, c returns the marker itself as a true result. b doubles it and a adds
             // 1, which gives -4294967295. A caller that took the returned word alone as proof of
             // failure would stop here.
             c.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("half");
             c.pushInt(kMarker).ret().label("half").pushInt(kMarker / 2).ret();
         }),
         {I(0)},
         "value 2 " + std::to_string(kMarker * 2 + 1),
         {"a", "b", "c"}},
        {"the failure marker from a callee that then fails further up",
         [](ProgramBuilder& b) {
             // a comes back with a value built from the marker, and then main divides it by 0. The
             // error must carry main's own offset, two loads, a call and the division, which is
             // 16, and not one from inside the callees.
             b.function("main", 1, 1).loadLocal(0).call("a").loadLocal(0).div().ret();
             threeDeep([](FunctionBuilder& c) { c.pushInt(kMarker).ret(); }, false)(b);
         },
         {I(0)},
         "error division by zero @16",
         {"a", "b", "c"}},
        // Its self calls return at once below 2 without calling; f(3)
        // fails after its own call came back.
        {"an error after a call of a callee that returns at once on one side",
         callsF(1,
                [](FunctionBuilder& f) {
                    // f(6) goes down to f(1), which returns 1. f(2) adds 100 / -1 and answers -99,
                    // and f(3) then divides by 3 - 3. The offset is main's 11 bytes plus 55 in f
                    // up to and including the division, which is 66.
                    f.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("more").loadLocal(0).ret().label("more");
                    f.loadLocal(0).pushInt(1).subInt().call("f");
                    f.pushInt(100).loadLocal(0).pushInt(3).subInt().div().addInt().ret();
                }),
         {I(6)},
         "error division by zero @66",
         {"f"}},
        {"callees of every arity, with and without a frame",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).loadLocal(0).call("g").ret();
             addEveryArity(b);
         },
         {I(9)},
         "value 2 3269",
         {"g", "w0", "w8", "s0", "s7"}},
        // A chain that goes through the interpreter: main's loop calls f,
        // text (which takes a reference to its local) stays interpreted and
        // calls f, f calls compiled h, which fails on the last round.
        {"compiled and interpreted frames in one chain",
         [](ProgramBuilder& b) {
             // Local 1 counts the rounds and local 2 holds the sum. text gets 5, 4, 3, 2, 1 and
             // then 0, so five rounds succeed before h divides 60 by 0. The offset is 90 bytes for
             // main, 18 for text, 23 for f and 11 in h, which is 142.
             b.function("main", 1, 3)
                 .pushInt(0)
                 .storeLocal(1)
                 .pushInt(0)
                 .storeLocal(2)
                 .label("loop")
                 .loadLocal(1)
                 .pushInt(6)
                 .ltInt()
                 .jumpIfFalse("done")
                 .loadLocal(2)
                 .loadLocal(0)
                 .loadLocal(1)
                 .subInt()
                 .call("text")
                 .addInt()
                 .storeLocal(2)
                 .loadLocal(1)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(1)
                 .jump("loop")
                 .label("done")
                 .loadLocal(2)
                 .ret();
             b.function("text", 1, 1).refLocal(0).unwrap().pop().loadLocal(0).call("f").ret();
             b.function("f", 1, 1).pushInt(1).pop().loadLocal(0).call("h").pushInt(3).addInt().ret();
             b.function("h", 1, 1).pushInt(60).loadLocal(0).div().ret();
         },
         {I(5)},
         "error division by zero @142",
         {"f", "h"},
         {"text"}},
        // g's callee never compiles, so g stays interpreted and calls it
        // through the interpreter; the callee's own callee still compiles.
        {"a callee that does not compile",
         [](ProgramBuilder& b) {
             // h(4) is 60 / 4 = 15, text passes it on and g doubles it to 30. mustNotCompile names
             // both g and text, so the case also fails if either of them starts to compile.
             b.function("main", 1, 1).loadLocal(0).call("g").ret();
             b.function("g", 1, 1).loadLocal(0).call("text").pushInt(2).mulInt().ret();
             b.function("text", 1, 1).refLocal(0).unwrap().pop().loadLocal(0).call("h").ret();
             b.function("h", 1, 1).pushInt(60).loadLocal(0).div().ret();
         },
         {I(4)},
         "value 2 30",
         {"h"},
         {"g", "text"}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing

namespace VantaHollow::Testing {
namespace {

// Int Div and Mod by a constant, done in line (shifts for a power of two,
// a multiply for the others, divisors past 32 bits included; dividends of
// 0 or more below a bound by two-operand multiplies, others by the full
// product): every divisor beside every dividend, the extremes and each
// side of the bounds included, answers as the interpreter does. The divisor sits in a constant, so f(a) = a / c and
// f(a) = a mod c each compile once per c and shape: the dividend a
// parameter's own register, a value computed just before (a ^ 0), or that
// value with another entry below it on the operand stack (2a + (a ^ 0) op
// c, wrapping), each of which the allocator may place in rax or rdx.
TEST(JitDifferential, IntDivisionAndRemainderByConstants) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t divisors[] = {1,
                                     2,
                                     4,
                                     1024,
                                     std::int64_t{1} << 30,
                                     3,
                                     7,
                                     10,
                                     1009,
                                     1000003,
                                     31,
                                     7500,
                                     10007,
                                     -2,
                                     -4,
                                     -7,
                                     -10,
                                     -1000003,
                                     2147483647,
                                     -2147483648,
                                     std::int64_t{1} << 32,
                                     std::int64_t{1} << 62,
                                     -(std::int64_t{1} << 32),
                                     4294967295,
                                     4294967297,
                                     -4294967297,
                                     kMax,
                                     kMin + 1};
    const std::vector<std::int64_t> dividends = {0,
                                                 1,
                                                 -1,
                                                 5,
                                                 -5,
                                                 6,
                                                 -6,
                                                 1023,
                                                 -1025,
                                                 4294967295,
                                                 4294967296,
                                                 -4294967296,
                                                 2147483647,
                                                 2147483648,
                                                 -2147483648,
                                                 8589934591,
                                                 1000002,
                                                 30999929,
                                                 kMin,
                                                 kMin + 1,
                                                 kMax,
                                                 kMax - 1,
                                                 7919 * 2654435761,
                                                 std::int64_t{104729} * 29999999};
    enum class Shape { Parameter, Computed, BelowAnother };
    for (const Shape shape : {Shape::Parameter, Shape::Computed, Shape::BelowAnother}) {
        for (const bool mod : {false, true}) {
            for (const std::int64_t c : divisors) {
                SCOPED_TRACE((mod ? "mod " : "div ") + std::to_string(c) + " shape " +
                             std::to_string(static_cast<int>(shape)));
                ProgramBuilder b;
                b.function("main", 1, 1).loadLocal(0).call("f").ret();
                FunctionBuilder& f = b.function("f", 1, 1);
                // Leaves 2a on the operand stack below the dividend. The addition after the
                // division then uses it, so a division that overwrites the register holding that
                // entry gives a wrong sum.
                if (shape == Shape::BelowAnother) f.loadLocal(0).loadLocal(0).addInt();
                f.loadLocal(0);
                // Xor with 0 keeps the value but makes it the result of an operation, so the
                // dividend need not be in the parameter's own register.
                if (shape != Shape::Parameter) f.pushInt(0).bitXor();
                f.pushInt(c);
                if (mod) {
                    f.mod();
                } else {
                    f.div();
                }
                if (shape == Shape::BelowAnother) f.addInt();
                f.ret();
                const BytecodeProgram program = b.load();
                // Each side of the bound below which a remainder comes from
                // one multiply's low word.
                std::vector<std::int64_t> tried = dividends;
                // The bound is asked for just when the divisor's magnitude is below 2^31, so
                // -2147483648 itself is left out. Inside this range -c cannot overflow.
                if (c > -2147483648 && c < 2147483648) {
                    const int bits =
                        BrackwenScript::Script::VM::remainderMagic(static_cast<std::uint64_t>(c < 0 ? -c : c)).bits;
                    const std::int64_t bound = static_cast<std::int64_t>(std::uint64_t{1} << bits);
                    // bound - 1 is the last dividend on one side and bound the first on the other,
                    // while -bound tries a negative dividend of the same size.
                    tried.insert(tried.end(), {bound - 1, bound, -bound});
                }
                for (const std::int64_t a : tried) {
                    SCOPED_TRACE(a);
                    const BothRuns runs = runBothWays(program, {I(a)});
                    // Compares the whole list, so f must have compiled and nothing else may have.
                    // The test names no expected quotients and relies on runBothWays for the
                    // comparison of the two runs.
                    EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"f"});
                }
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

namespace VantaHollow::Testing {
namespace {

// Int Div and Mod by a divisor held in a local, done in line between the
// tests for 0 and -1, which go to the helper: in a loop whose divisor
// steps down by one each round, a divisor of -1 (the least Int's quotient
// wraps) answers as the interpreter's, and one of 0 fails at the same
// offset with the same call stack, through a caller. f(a, b) sums
// a op (b - i) for i = 0 to 3.
TEST(JitDifferential, IntDivisionAndRemainderByLocalsStepDownThroughZero) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // A second number from 0 to 3 brings the divisor to 0 within the four rounds. {9, 2} divides
    // by 2 and 1 and fails in the third round, while {100, 7} uses 7, 6, 5 and 4 and gives 14 + 16
    // + 20 + 25 = 75 for Div. {kMin, -1} starts with the quotient that wraps.
    const std::pair<std::int64_t, std::int64_t> pairs[] = {
        {100, 7}, {-100, 7}, {kMin, -1}, {kMin, 1}, {kMax, 1}, {-7, -2}, {kMax, 1000003}, {kMin, 4294967296}, {9, 2},
    };
    for (const bool mod : {false, true}) {
        SCOPED_TRACE(mod ? "mod" : "div");
        ProgramBuilder b;
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("g").ret();
        // The addition after the call keeps g waiting for f's result, so a failure in f has
        // callers above it whose frames belong in the call stack.
        b.function("g", 2, 2).loadLocal(0).loadLocal(1).call("f").pushInt(1).add().ret();
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3).label("loop");
        f.loadLocal(3).pushInt(4).lt().jumpIfFalse("done");
        // The running sum lies below the dividend and the divisor during the division, so it has
        // to survive both the code in line and a call of the helper. The divisor is computed
        // afresh each round and is never a constant.
        f.loadLocal(2).loadLocal(0).loadLocal(1).loadLocal(3).sub();
        if (mod) {
            f.mod();
        } else {
            f.div();
        }
        f.add().storeLocal(2);
        f.loadLocal(3).pushInt(1).add().storeLocal(3).jump("loop");
        f.label("done").loadLocal(2).ret();
        const BytecodeProgram program = b.load();
        for (const auto& [x, y] : pairs) {
            SCOPED_TRACE(std::to_string(x) + " op " + std::to_string(y));
            const BothRuns runs = runBothWays(program, {I(x), I(y)});
            EXPECT_TRUE(hasName(runs.compiled.compiled, "f"));
            if (y >= 0 && y <= 3) {
                // Makes sure that these pairs really fail and leave a call stack, so that the
                // comparison of the stacks is not one of two empty texts.
                EXPECT_NE(runs.interpreted.callStack, "");
            }
        }
    }
}

// An ordering of two numbers followed by a conditional jump branches on the
// compare's flags: every ordering, taken by JumpIfFalse and JumpIfTrue,
// over pairs with a NaN, signed zeros, infinities, a Float beside an Int,
// and Ints past 2^53 (compared as doubles, as the interpreter does), inside
// a loop whose test is copied to its bottom.
TEST(JitDifferential, OrderingsBranchOnTheCompareForFloats) {
    using Op = BrackwenScript::Script::VM::Opcode;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<Value, Value>> pairs = {
        {Value::fromFloat(1.5), Value::fromFloat(2.5)},
        {Value::fromFloat(2.5), Value::fromFloat(1.5)},
        {Value::fromFloat(2.5), Value::fromFloat(2.5)},
        {Value::fromFloat(nan), Value::fromFloat(1.0)},
        {Value::fromFloat(1.0), Value::fromFloat(nan)},
        {Value::fromFloat(-0.0), Value::fromFloat(0.0)},
        {Value::fromFloat(-inf), Value::fromFloat(inf)},
        {Value::fromFloat(0.5), I(1)},
        {I((std::int64_t{1} << 53) + 1), I(std::int64_t{1} << 53)},
    };
    for (const Op op : {Op::Lt, Op::Le, Op::Gt, Op::Ge}) {
        for (const bool ifTrue : {false, true}) {
            // f(x, y): counts the rounds (at most 3) while the ordering
            // holds (or fails, for JumpIfTrue), then answers the count.
            ProgramBuilder b;
            b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
            FunctionBuilder& f = b.function("f", 2, 3);
            // Emits the opcode itself, so one loop covers the four orderings. They are generic
            // instructions, so the kinds of x and y decide how they are compared.
            f.pushInt(0).storeLocal(2).label("test").loadLocal(0).loadLocal(1).emit(op);
            if (ifTrue) {
                f.jumpIfTrue("done");
            } else {
                f.jumpIfFalse("done");
            }
            // x and y do not change, so without the limit of 3 a test that holds would hold
            // forever. For 1.5 < 2.5 the answer is 3 with JumpIfFalse and 0 with JumpIfTrue; with
            // a NaN the ordering fails and the two answers change places.
            f.loadLocal(2).pushInt(1).addInt().storeLocal(2).loadLocal(2).pushInt(3).ltInt().jumpIfFalse("done");
            f.jump("test").label("done").loadLocal(2).ret();
            const BytecodeProgram program = b.load();
            for (const auto& [x, y] : pairs) {
                SCOPED_TRACE(std::to_string(static_cast<int>(op)) + (ifTrue ? " if true " : " if false ") +
                             BrackwenScript::Script::Runtime::valueToString(x) + " " +
                             BrackwenScript::Script::Runtime::valueToString(y));
                const BothRuns runs = runBothWays(program, {x, y});
                EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"f"});
            }
        }
    }
}

// Float copies between registers (a local stored from another, a local
// written while the operand stack still holds it, a Dup, a Float carried
// into a join) with more Floats live than there are xmm registers, so that
// copies meet spilled values: f(n, d) keeps 20 Float locals, turns them
// round n times, and divides their sum by d.
void addFloatRotation(ProgramBuilder& b) {
    // The first three locals are n, d and k. Twenty Floats are more than the sixteen xmm registers
    // of x64 without AVX-512, so some of them must be kept in memory.
    constexpr std::uint32_t kFirst = 3;
    constexpr std::uint32_t kCount = 20;
    FunctionBuilder& main = b.function("main", 2, 2);
    main.loadLocal(0).loadLocal(1).call("f").ret();
    // locals: 0 n, 1 d, 2 k, 3..22 the Floats
    FunctionBuilder& f = b.function("f", 2, kFirst + kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // Local i of the rotation starts as n + 0.5 + i, so all of them differ and a copy that
        // goes to the wrong place changes the sum. With no rounds and d = 1, the weighted sum is
        // 2765.
        f.loadLocal(0).toFloat().pushFloat(0.5 + i).add().storeLocal(kFirst + i);
    }
    f.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("sum");
    // Holds the first Float on the operand stack while its local is overwritten by the loop below.
    // If the entry just pointed to the local, the last Float would become a copy of the second.
    f.loadLocal(kFirst);
    // Goes upwards, so each local is read into the one before it before it is overwritten in its
    // turn.
    for (std::uint32_t i = 0; i + 1 < kCount; ++i) f.loadLocal(kFirst + i + 1).storeLocal(kFirst + i);
    f.storeLocal(kFirst + kCount - 1);
    // The Float stays on the stack across the test. In the first three rounds it is multiplied by
    // 1.25, later ones go straight to the join, and there both paths must have left it in the same
    // place.
    f.loadLocal(kFirst).loadLocal(2).pushInt(3).ltInt().jumpIfFalse("join").pushFloat(1.25).mul();
    // Doubles the value by adding its copy. After one round from n = 1 the first Float is 2.5 *
    // 1.25 * 2 = 6.25 and the last is 1.5, and the weighted sum of 2788.75 over d = 2 gives
    // 1394.375, printed as 1394.38.
    f.label("join").dup().add().storeLocal(kFirst);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
    f.label("sum").pushFloat(0.0);
    // The weights 1 to 20 tell the positions apart, so a rotation by the wrong amount shows. The
    // division by d comes last, so that d = 0 fails after the rounds have been run.
    for (std::uint32_t i = 0; i < kCount; ++i) f.loadLocal(kFirst + i).pushFloat(1.0 + i).mul().add();
    f.loadLocal(1).toFloat().div().ret();
}

// A Float division fails on a zero divisor of either sign and divides by a
// NaN (the test of the divisor keeps its NaN half out of line), in a loop's
// own body and in a small callee run in place of its Call: f(d, n) sums
// 1.0 / (d * (k - 2)) over k < n, so its third round divides by 0.0, -0.0 or
// a NaN as d is positive, negative, NaN or infinite.
std::function<void(ProgramBuilder&)> divisorLoop(bool inCallee) {
    return [inCallee](ProgramBuilder& b) {
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
        // locals: 0 d, 1 n, 2 k, 3 the sum
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushFloat(0.0).storeLocal(3).pushInt(0).storeLocal(2);
        // Loads the sum before the quotient is computed, so it is live on the operand stack across
        // the division or the call of q.
        f.label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done").loadLocal(3);
        const auto quotient = [](FunctionBuilder& q, std::uint32_t d, std::uint32_t k) {
            // The label "fail" marks the division, so the test can look up its address instead of
            // a fixed offset. For k = 0 and 1 with d = 2.0 the divisors are -4.0 and -2.0, which
            // gives -0.25 - 0.5 = -0.75.
            q.pushFloat(1.0).loadLocal(d).loadLocal(k).pushInt(2).subInt().toFloat().mul().label("fail").div();
        };
        if (inCallee) {
            f.loadLocal(0).loadLocal(2).call("q");
            // q's parameters are of different kinds, a Float and an Int, and the signature states
            // them. f is still being built at this point and goes on after q is finished, so its
            // builder must stay valid while another function is added.
            FunctionBuilder& q = b.function("q", 2, 2).signature("Float", {{"d", "Float", false}, {"k", "Int", false}});
            quotient(q, 0, 1);
            q.ret();
        } else {
            quotient(f, 0, 2);
        }
        f.add().storeLocal(3).loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
        f.label("done").loadLocal(3).ret();
    };
}

TEST(JitDifferential, FloatDivisorsOfEveryKindInLoops) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view name;
        double d;
        std::int64_t n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no zero reached", 2.0, 2, floatOutcomeText(-0.75)},
        {"a zero divisor", 2.0, 5, "error division by zero"},
        {"a negative zero divisor", -2.0, 5, "error division by zero"},
        {"a NaN divisor divides", nan, 5, "nan"},
        {"infinity times zero is a NaN, which divides", inf, 5, "nan"},
    };
    for (const bool inCallee : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inCallee ? " in a callee" : " in the loop"));
            ProgramBuilder b;
            divisorLoop(inCallee)(b);
            const BytecodeProgram program = b.load();
            const BothRuns runs = runBothWays(program, {Value::fromFloat(c.d), I(c.n)});
            const std::string failIn = inCallee ? "q" : "f";
            if (c.expected == "nan") {
                // Its sign is the processor's; both runs' bits are compared.
                EXPECT_TRUE(runs.interpreted.outcome.ends_with("nan")) << runs.interpreted.outcome;
            } else if (c.expected.starts_with("error")) {
                // The address is that of the division's opcode, and the error reports the offset
                // after it, hence the 1 added.
                EXPECT_EQ(runs.interpreted.outcome,
                          c.expected + " @" + std::to_string(b.addressOf(failIn, "fail") + 1));
            } else {
                EXPECT_EQ(runs.interpreted.outcome, c.expected);
            }
            // q must be compiled as a function of its own, even where its body is run in place of
            // the Call. The names are sorted before the comparison, so the order of compilation
            // does not matter.
            const std::vector<std::string> compiled =
                inCallee ? std::vector<std::string>{"f", "q"} : std::vector<std::string>{"f"};
            EXPECT_EQ(sortedNames(runs.compiled.compiled), compiled);
        }
    }
}

TEST(JitDifferential, FloatCopiesWithMoreFloatsLiveThanRegisters) {
    jitDifferentialCheckCases({
        {"no round", addFloatRotation, {I(0), I(1)}, floatOutcomeText(2765.0), {"f"}},
        {"one round", addFloatRotation, {I(1), I(2)}, "value 3 1394.38", {"f"}},
        {"rounds past the join's both sides", addFloatRotation, {I(7), I(1)}, floatOutcomeText(4741.0), {"f"}},
        {"a division by zero after the rounds", addFloatRotation, {I(7), I(0)}, "error division by zero @889", {"f"}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing
