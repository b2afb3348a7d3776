// Standard-library calls inside compiled code answer as the registered
// functions do, with the JIT off and on.

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "script/stdlib/math_module.h"
#include "script/stdlib/str_module.h"
#include "script/stdlib/time_debug_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitIntrinsicsTests {
namespace {

// Builds small bytecode programs that call math, str and debug functions by numeric id, runs them
// with the JIT off and on, and checks outcome text, printed lines and which functions were
// compiled. A case supplies a closure that writes the body of f; a checker adds a main that calls
// f, loads the program and passes it to runBothWays together with this registration function. Int
// answers return through main, Float answers travel through the global "r", and a third checker
// takes programs with further functions. In the bodies module 1 is math, 2 is str and 5 is debug.
// Expected texts are held against the interpreted run, while the compiled run supplies the list of
// compiled functions.
void jitIntrinsicsRegisterModules(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_debug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

// One row of a table for expectSameAsInterpreted. The last two members have defaults, so a row
// that prints nothing and is compiled stops after the expected text; a row that must stay
// interpreted has to spell out the printed text as well, because the initialisers go by position.
struct JitIntrinsicsCase {
    // A view, not a copy: the text must outlive the case. The tables pass string literals, which
    // do.
    std::string_view name;
    // Called once while the program is being built, with the builder of f. It must leave f ending
    // in a return on each path it writes.
    std::function<void(FunctionBuilder&)> body;
    // Compared as a prefix of the outcome, so an error may be given without its tail. A successful
    // Int answer reads "value 2 " followed by the number, where 2 is the value kind, as floatValue
    // shows for Float.
    std::string expected;
    // Compared in full, unlike the outcome. Each debug.print adds its own newline, so two prints
    // of 1 and 2 would be written "1\n2\n".
    std::string printed = "";
    // False marks a body whose argument types or use of a result keep f out of compiled code. The
    // answer or error must still be the one given in the row.
    bool compiles = true;
};

// Runs main() -> f() with the JIT off and on: same outcome, same output, and
// f compiled exactly when the case says so.
void expectSameAsInterpreted(const JitIntrinsicsCase& c);

// Covers the integer functions that compile to plain arithmetic and one print. The Float row shows
// the other side: the argument kinds are known when f is built, 1 and 2.5 do not fit the Int
// function, f is left uncompiled and the error comes from the registered function.
TEST(JitIntrinsics, SameAnswersAsTheRegisteredFunctions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Arguments are pushed left to right, and the third number of callHostId is how many of them
    // the call takes. In the second row 7 - 10 gives -3, which stays on the stack as the first
    // factor, and -3 * -6 gives 18. The first row pins two's complement wrapping: the largest Int
    // plus 1 is the smallest Int, not an error.
    const JitIntrinsicsCase cases[] = {
        {"math.add wraps", [&](FunctionBuilder& f) { f.pushInt(kMax).pushInt(1).callHostId(1, 1, 2).ret(); },
         "value 2 " + std::to_string(std::numeric_limits<std::int64_t>::min())},
        {"math.sub and math.mul",
         [](FunctionBuilder& f) { f.pushInt(7).pushInt(10).callHostId(1, 2, 2).pushInt(-6).callHostId(1, 3, 2).ret(); },
         "value 2 18"},
        {"math.min and math.max",
         [](FunctionBuilder& f) {
             // min(3, -4) leaves -4 and max(100, 9) leaves 100 above it; the closing add takes
             // both, giving 96. The first result has to survive on the stack while the second call
             // is made.
             f.pushInt(3)
                 .pushInt(-4)
                 .callHostId(1, 7, 2)
                 .pushInt(100)
                 .pushInt(9)
                 .callHostId(1, 8, 2)
                 .callHostId(1, 1, 2)
                 .ret();
         },
         "value 2 96"},
        {"debug.print of an Int writes it and answers nil",
         [](FunctionBuilder& f) {
             // debug.print answers nil, so the jump is taken and f returns 1; a return of 0 would
             // mean the call had left something else. The popping before pushInt(0) is needed on
             // the fall-through path alone, since jumpIfNil removes the nil when it jumps but
             // keeps a present value.
             f.pushInt(-5).callHostId(5, 1, 1).jumpIfNil("nil").pop().pushInt(0).ret().label("nil").pushInt(1).ret();
         },
         "value 2 1", "-5\n"},
        {"math.min with a Float stays with the registry",
         [](FunctionBuilder& f) { f.pushInt(1).pushFloat(2.5).callHostId(1, 7, 2).ret(); },
         "error host module id call failed", "", false},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// Int arguments in script order, then the call by id.
std::function<void(FunctionBuilder&)> intCall(std::uint32_t module, std::uint32_t function,
                                              std::vector<std::int64_t> args) {
    // Captures by value because the closure runs later, inside the checker, when the parameters of
    // intCall are gone. A reference capture would leave args dangling.
    return [=](FunctionBuilder& f) {
        for (std::int64_t a : args) f.pushInt(a);
        // The argument count is taken from the vector, so intCall(1, 9, {-5, 0, 10}) pushes three
        // values and calls clamp with 3. The Int answer is returned untouched, ready for a "value
        // 2 ..." text.
        f.callHostId(module, function, static_cast<std::uint32_t>(args.size())).ret();
    };
}

// The counterpart of intCall for module 2 with String arguments alone. It fits functions that
// answer an Int, such as len and countOf, because the answer becomes the return value of f;
// predicateCall and printedCall handle the other kinds of answer.
std::function<void(FunctionBuilder&)> strCall(std::uint32_t function, std::vector<std::string> args) {
    return [=](FunctionBuilder& f) {
        for (const std::string& a : args) f.pushString(a);
        f.callHostId(2, function, static_cast<std::uint32_t>(args.size())).ret();
    };
}

// A compiled function returns Int unless declared otherwise, so the Bool a
// predicate answers is turned into 1 or 0 by a branch on it.
std::function<void(FunctionBuilder&)> predicateCall(std::uint32_t function, std::vector<std::string> args) {
    return [=](FunctionBuilder& f) {
        for (const std::string& a : args) f.pushString(a);
        // The jump consumes the Bool, so both paths start from an empty stack and push their own
        // Int. A true answer falls through to 1, a false one goes to "no" and gives 0.
        f.callHostId(2, function, static_cast<std::uint32_t>(args.size()))
            .jumpIfFalse("no")
            .pushInt(1)
            .ret()
            .label("no")
            .pushInt(0)
            .ret();
    };
}

// Pins both the values and the two domain errors of integer abs and clamp. Negating the smallest
// Int has no Int result, so abs must fail there instead of wrapping, while one above it, -(2^63 -
// 1), still turns into the largest Int.
TEST(JitIntrinsics, IntegerAbsAndClampIncludingTheirDomainErrors) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Clamp must test its bounds before it looks at the value: with v = 0, lo = 1 and hi = -1 a
    // plain pair of comparisons would quietly return one of the bounds, yet the row expects an
    // error. Equal bounds are valid, so {kMin, 3, 3} gives 3. The Float row stays uncompiled and
    // fails in the registered function.
    const JitIntrinsicsCase cases[] = {
        {"abs of a negative", intCall(1, 6, {-7}), "value 2 7"},
        {"abs of zero", intCall(1, 6, {0}), "value 2 0"},
        {"abs of the largest Int", intCall(1, 6, {kMax}), "value 2 " + std::to_string(kMax)},
        {"abs of the smallest Int + 1", intCall(1, 6, {kMin + 1}), "value 2 " + std::to_string(kMax)},
        {"abs of the smallest Int is a domain error", intCall(1, 6, {kMin}),
         "error host module id call failed: moduleId=1, fnId=6: math.abs overflow"},
        {"clamp below", intCall(1, 9, {-5, 0, 10}), "value 2 0"},
        {"clamp above", intCall(1, 9, {11, 0, 10}), "value 2 10"},
        {"clamp inside", intCall(1, 9, {4, 0, 10}), "value 2 4"},
        {"clamp to a single point", intCall(1, 9, {kMin, 3, 3}), "value 2 3"},
        {"clamp over the whole range", intCall(1, 9, {kMax, kMin, kMax}), "value 2 " + std::to_string(kMax)},
        {"clamp with lo > hi is a domain error", intCall(1, 9, {5, 10, 0}),
         "error host module id call failed: moduleId=1, fnId=9: math.clamp invalid bounds (lo > hi)"},
        {"clamp with lo > hi fails even when v lies between", intCall(1, 9, {0, 1, -1}),
         "error host module id call failed: moduleId=1, fnId=9"},
        {"the failure leaves no later side effect",
         [](FunctionBuilder& f) {
             // Prints 1, then calls clamp(0, 2, 1), whose lower bound exceeds the upper. The
             // second print must not run, so the expected output is "1\n" alone; compiled code
             // that carried on after the failed check would show a further line.
             f.pushInt(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .pushInt(2)
                 .pushInt(1)
                 .callHostId(1, 9, 3)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         "error host module id call failed: moduleId=1, fnId=9", "1\n"},
        {"abs of a Float stays with the registry",
         [](FunctionBuilder& f) { f.pushFloat(-2.5).callHostId(1, 6, 1).ret(); },
         "error host module id call failed: moduleId=1, fnId=6", "", false},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// Strings here are byte sequences. The accented letter takes two bytes, so len of that text is 1 +
// 2 + 3 = 6, not 5.
TEST(JitIntrinsics, StringLengthAndPredicatesOnStrings) {
    // The empty needle is contained in, begins and ends any text, including the empty one, so
    // those rows expect 1. A needle longer than the text must give 0, which means the lengths have
    // to be compared before any bytes are. The two rows with an Int argument end in false: f is
    // not compiled and the registered function reports the error.
    const JitIntrinsicsCase cases[] = {
        {"len counts bytes", strCall(2, {"h\xC3\xA9llo"}), "value 2 6"},
        {"len of empty", strCall(2, {""}), "value 2 0"},
        {"isEmpty of empty", predicateCall(4, {""}), "value 2 1"},
        {"isEmpty of a space", predicateCall(4, {" "}), "value 2 0"},
        {"contains", predicateCall(3, {"hello", "ell"}), "value 2 1"},
        {"contains absent", predicateCall(3, {"hello", "elo"}), "value 2 0"},
        {"contains empty needle", predicateCall(3, {"hello", ""}), "value 2 1"},
        {"empty contains empty", predicateCall(3, {"", ""}), "value 2 1"},
        {"empty contains a letter", predicateCall(3, {"", "a"}), "value 2 0"},
        {"hasPrefix", predicateCall(5, {"hello", "he"}), "value 2 1"},
        {"hasPrefix of a suffix", predicateCall(5, {"hello", "lo"}), "value 2 0"},
        {"hasPrefix longer than text", predicateCall(5, {"he", "hello"}), "value 2 0"},
        {"hasPrefix empty of empty", predicateCall(5, {"", ""}), "value 2 1"},
        {"hasSuffix", predicateCall(6, {"hello", "llo"}), "value 2 1"},
        {"hasSuffix of a prefix", predicateCall(6, {"hello", "he"}), "value 2 0"},
        {"hasSuffix whole text", predicateCall(6, {"hello", "hello"}), "value 2 1"},
        {"hasSuffix empty needle", predicateCall(6, {"hello", ""}), "value 2 1"},
        {"a predicate drives a branch",
         [](FunctionBuilder& f) {
             // hasSuffix("abc", "c") is true, so the path that falls through runs and returns
             // len("abc"), which is 3. The Bool is used directly as a branch condition, and -1
             // would show that the wrong path was taken.
             f.pushString("abc")
                 .pushString("c")
                 .callHostId(2, 6, 2)
                 .jumpIfFalse("no")
                 .pushString("abc")
                 .callHostId(2, 2, 1)
                 .ret()
                 .label("no")
                 .pushInt(-1)
                 .ret();
         },
         "value 2 3"},
        {"len of an Int stays with the registry", intCall(2, 2, {5}),
         "error host module id call failed: moduleId=2, fnId=2", "", false},
        {"contains with an Int needle stays with the registry",
         [](FunctionBuilder& f) { f.pushString("a1").pushInt(1).callHostId(2, 3, 2).ret(); },
         "error host module id call failed: moduleId=2, fnId=3", "", false},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// f leaves its Float answer in a global; main hands it back only when it is
// exactly the value the C maths library gives, so the outcome text (which
// shows the sign of a zero) pins every bit.
struct FloatCase {
    // Shown through SCOPED_TRACE when an expectation fails; like the name in JitIntrinsicsCase it
    // points at a literal.
    std::string_view name;
    // Must store its answer in the global "r" and leave an Int for f to return, since the main
    // written by expectFloatSameAsInterpreted reads "r" and drops the return value.
    std::function<void(FunctionBuilder&)> body;
    // Compared inside the program with eq, for which -0.0 and 0.0 are equal; the printed sign in
    // the expected text separates those two. In rows that expect an error, the 0.0 is a filler,
    // because main is left before the comparison.
    double exact = 0.0;
    // Holds six significant digits at most, for example 1.41421 for the root of 2. It could not
    // tell neighbouring values apart without the comparison against exact.
    std::string expected;
    bool compiles = true;
};

// Like intCall, but for module 1 with Float arguments. The answer goes to the global "r" and f
// returns 0, because a function without a declared return type is compiled as one that returns
// Int.
std::function<void(FunctionBuilder&)> floatCall(std::uint32_t function, std::vector<double> args) {
    return [=](FunctionBuilder& f) {
        for (double a : args) f.pushFloat(a);
        f.callHostId(1, function, static_cast<std::uint32_t>(args.size())).storeGlobal("r").pushInt(0).ret();
    };
}

// Takes the kind number from the enum, so a reordering of ValueKind does not break the Float rows.
// The Int rows have their 2 written out and would need changing by hand.
std::string floatValue(std::string_view text) {
    return "value " + std::to_string(static_cast<int>(BrackwenScript::Script::Runtime::ValueKind::Float)) + " " +
           std::string(text);
}

// Ends in " @", the start of what follows the message in the outcome. As the comparison is by
// prefix, that ending makes sure the message stops where the row says and has no further words.
std::string mathError(int fnId, std::string_view text) {
    return "error host module id call failed: moduleId=1, fnId=" + std::to_string(fnId) + ": math." +
           std::string(text) + " @";
}

// The compiler folds a maths call on a constant with its own correctly
// rounded arithmetic, which need not be the C library's last bit.
double atRunTime(double x) {
    // A read of a volatile object has to happen at run time, so the value returned is unknown to
    // the compiler and a call such as std::cosh(atRunTime(710.0)) really goes to the library. With
    // a plain constant the expected value could differ from the library's in the last bit, and the
    // row would then answer "differs".
    const volatile double opaque = x;
    return opaque;
}

// Checks a Float answer in two steps: the program itself compares it with c.exact, and the test
// then compares its text. Output is not checked here.
void expectFloatSameAsInterpreted(const FloatCase& c) {
    SCOPED_TRACE(c.name);
    ProgramBuilder b;
    // The first pop removes the 0 that f returns. "r" is loaded twice because eq consumes its
    // operands, so the value has to be fetched again before main can return it. When the
    // comparison fails main returns a String, whose outcome cannot start with the Float text
    // expected.
    b.function("main", 0, 0)
        .call("f")
        .pop()
        .loadGlobal("r")
        .pushFloat(c.exact)
        .eq()
        .jumpIfFalse("differs")
        .loadGlobal("r")
        .ret()
        .label("differs")
        .pushString("differs")
        .ret();
    // f is added after main has already named it; calls go by name, so it is enough that f exists
    // before b.load().
    c.body(b.function("f", 0, 0));
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, jitIntrinsicsRegisterModules);
    // Since substr starts at 0 it cannot throw; an outcome shorter than the expected text is
    // returned whole and simply fails to match.
    EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
    // Asks for f by name and does not count the list, so the answer does not depend on whether
    // main was compiled.
    EXPECT_EQ(hasName(runs.compiled.compiled, "f"), c.compiles);
}

// Each Float function is tried at ordinary values, at the edges of its domain, at signed zeros and
// with arguments or results that are not finite. The error texts fix the order of the checks:
// finite arguments first, then the domain or the bounds, then a finite result.
TEST(JitIntrinsics, FloatFunctionsGiveTheLibraryBitsAndFailures) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Some rows rest on arithmetic worth knowing. Sqrt of -inf reports "expected finite", not a
    // domain error, because finiteness is tested first. Ties in minf and maxf keep the first
    // argument, so swapping the operands of a machine min changes the sign of a zero. Round of
    // 0.49999999999999994 must be 0, while adding a half and flooring would give 1. Cross of (1,
    // 2) and (3, 4) is 1*4 - 2*3 = -2. Cosh(710) is finite although exp(710) is not, so it cannot
    // be computed from exp(x) directly.
    const FloatCase cases[] = {
        {"pi", [](FunctionBuilder& f) { f.callHostId(1, 21, 0).storeGlobal("r").pushInt(0).ret(); },
         3.141592653589793, floatValue("3.14159")},
        {"sqrt of 2", floatCall(10, {2.0}), std::sqrt(2.0), floatValue("1.41421")},
        {"sqrt of -0.0 keeps the sign", floatCall(10, {-0.0}), -0.0, floatValue("-0")},
        {"sqrt of the smallest subnormal", floatCall(10, {std::numeric_limits<double>::denorm_min()}),
         std::sqrt(std::numeric_limits<double>::denorm_min()), floatValue("2.22276e-162")},
        {"sqrt of a negative is a domain error", floatCall(10, {-1.0}), 0.0, mathError(10, "sqrt domain error (x < 0)")},
        {"sqrt of the largest negative subnormal", floatCall(10, {-std::numeric_limits<double>::denorm_min()}), 0.0,
         mathError(10, "sqrt domain error (x < 0)")},
        {"sqrt of -inf is rejected before the domain", floatCall(10, {-kInf}), 0.0,
         mathError(10, "sqrt expected finite Float")},
        {"sqrt of +inf", floatCall(10, {kInf}), 0.0, mathError(10, "sqrt expected finite Float")},
        {"sqrt of NaN", floatCall(10, {kNaN}), 0.0, mathError(10, "sqrt expected finite Float")},
        {"pow", floatCall(11, {2.0, 10.0}), 1024.0, floatValue("1024")},
        {"pow with a fractional exponent", floatCall(11, {2.0, 0.5}), std::pow(2.0, 0.5), floatValue("1.41421")},
        {"pow of -0.0 to an odd power", floatCall(11, {-0.0, 3.0}), -0.0, floatValue("-0")},
        {"pow that overflows", floatCall(11, {10.0, 400.0}), 0.0, mathError(11, "pow produced non-finite Float")},
        {"pow of a negative to a fraction is NaN", floatCall(11, {-8.0, 1.0 / 3.0}), 0.0,
         mathError(11, "pow produced non-finite Float")},
        {"pow of zero to a negative power", floatCall(11, {0.0, -1.0}), 0.0,
         mathError(11, "pow produced non-finite Float")},
        {"pow checks the exponent even where C answers 1", floatCall(11, {1.0, kNaN}), 0.0,
         mathError(11, "pow expected finite Float")},
        {"pow of an infinite base", floatCall(11, {kInf, 0.0}), 0.0, mathError(11, "pow expected finite Float")},
        {"floor of a negative half", floatCall(12, {-2.5}), -3.0, floatValue("-3")},
        {"floor of -0.0", floatCall(12, {-0.0}), -0.0, floatValue("-0")},
        {"floor of a huge value", floatCall(12, {1e300}), 1e300, floatValue("1e+300")},
        {"floor of NaN", floatCall(12, {kNaN}), 0.0, mathError(12, "floor expected finite Float")},
        {"ceil of -0.5 is -0.0", floatCall(13, {-0.5}), -0.0, floatValue("-0")},
        {"ceil just above an integer", floatCall(13, {2.000001}), 3.0, floatValue("3")},
        {"ceil of -inf", floatCall(13, {-kInf}), 0.0, mathError(13, "ceil expected finite Float")},
        {"sin of a large argument", floatCall(15, {1e22}), std::sin(1e22), floatValue("-0.852201")},
        {"sin of -0.0", floatCall(15, {-0.0}), -0.0, floatValue("-0")},
        {"sin of +inf", floatCall(15, {kInf}), 0.0, mathError(15, "sin expected finite Float")},
        {"cos of 1", floatCall(16, {1.0}), std::cos(1.0), floatValue("0.540302")},
        {"cos of the largest Float", floatCall(16, {std::numeric_limits<double>::max()}),
         std::cos(std::numeric_limits<double>::max()), floatValue("-0.99998")},
        {"cos of NaN", floatCall(16, {kNaN}), 0.0, mathError(16, "cos expected finite Float")},
        {"absf of -0.0", floatCall(34, {-0.0}), 0.0, floatValue("0")},
        {"absf of the most negative Float", floatCall(34, {-std::numeric_limits<double>::max()}),
         std::numeric_limits<double>::max(), floatValue("1.79769e+308")},
        {"absf of -inf", floatCall(34, {-kInf}), 0.0, mathError(34, "absf expected finite Float")},
        {"minf", floatCall(35, {1.0, 2.5}), 1.0, floatValue("1")},
        {"minf takes the smaller second", floatCall(35, {3.0, -7.0}), -7.0, floatValue("-7")},
        {"minf of 0.0 and -0.0 keeps the first", floatCall(35, {0.0, -0.0}), 0.0, floatValue("0")},
        {"minf of -0.0 and 0.0 keeps the first", floatCall(35, {-0.0, 0.0}), -0.0, floatValue("-0")},
        {"minf with a NaN first", floatCall(35, {kNaN, 1.0}), 0.0, mathError(35, "minf expected finite Float")},
        {"minf with a NaN second", floatCall(35, {1.0, kNaN}), 0.0, mathError(35, "minf expected finite Float")},
        {"minf with -inf second", floatCall(35, {1.0, -kInf}), 0.0, mathError(35, "minf expected finite Float")},
        {"maxf takes the larger second", floatCall(36, {-1.0, 5.0}), 5.0, floatValue("5")},
        {"maxf keeps the larger first", floatCall(36, {5.0, -1.0}), 5.0, floatValue("5")},
        {"maxf of 0.0 and -0.0 keeps the first", floatCall(36, {0.0, -0.0}), 0.0, floatValue("0")},
        {"maxf of -0.0 and 0.0 keeps the first", floatCall(36, {-0.0, 0.0}), -0.0, floatValue("-0")},
        {"maxf with +inf first", floatCall(36, {kInf, 1.0}), 0.0, mathError(36, "maxf expected finite Float")},
        {"round takes a half away from zero", floatCall(14, {2.5}), 3.0, floatValue("3")},
        {"round of a negative half", floatCall(14, {-2.5}), -3.0, floatValue("-3")},
        {"round of -0.4 is -0.0", floatCall(14, {-0.4}), -0.0, floatValue("-0")},
        {"round just below a half", floatCall(14, {0.49999999999999994}), 0.0, floatValue("0")},
        {"round of +inf", floatCall(14, {kInf}), 0.0, mathError(14, "round expected finite Float")},
        {"tan of 1", floatCall(17, {1.0}), std::tan(1.0), floatValue("1.55741")},
        {"tan of NaN", floatCall(17, {kNaN}), 0.0, mathError(17, "tan expected finite Float")},
        {"atan of a huge value", floatCall(18, {1e300}), std::atan(1e300), floatValue("1.5708")},
        {"atan of -inf", floatCall(18, {-kInf}), 0.0, mathError(18, "atan expected finite Float")},
        {"deg2rad of 180", floatCall(19, {180.0}), 180.0 * 0.017453292519943295, floatValue("3.14159")},
        {"deg2rad of -0.0", floatCall(19, {-0.0}), -0.0, floatValue("-0")},
        {"deg2rad of NaN", floatCall(19, {kNaN}), 0.0, mathError(19, "deg2rad expected finite Float")},
        {"rad2deg of pi", floatCall(20, {3.141592653589793}), 3.141592653589793 * 57.29577951308232,
         floatValue("180")},
        {"rad2deg that overflows", floatCall(20, {1e307}), 0.0, mathError(20, "rad2deg produced non-finite Float")},
        {"asin at the upper edge", floatCall(23, {1.0}), std::asin(1.0), floatValue("1.5708")},
        {"asin just above one", floatCall(23, {1.0000000000000002}), 0.0,
         mathError(23, "asin domain error (|x| > 1)")},
        {"asin just below minus one", floatCall(23, {-1.0000000000000002}), 0.0,
         mathError(23, "asin domain error (|x| > 1)")},
        {"asin of -inf is rejected before the domain", floatCall(23, {-kInf}), 0.0,
         mathError(23, "asin expected finite Float")},
        {"acos at the lower edge", floatCall(24, {-1.0}), std::acos(-1.0), floatValue("3.14159")},
        {"acos at the upper edge", floatCall(24, {1.0}), 0.0, floatValue("0")},
        {"acos of 2", floatCall(24, {2.0}), 0.0, mathError(24, "acos domain error (|x| > 1)")},
        {"log of the smallest subnormal", floatCall(25, {std::numeric_limits<double>::denorm_min()}),
         std::log(std::numeric_limits<double>::denorm_min()), floatValue("-744.44")},
        {"log of 0.0", floatCall(25, {0.0}), 0.0, mathError(25, "log domain error (x <= 0)")},
        {"log of -0.0", floatCall(25, {-0.0}), 0.0, mathError(25, "log domain error (x <= 0)")},
        {"log of +inf", floatCall(25, {kInf}), 0.0, mathError(25, "log expected finite Float")},
        {"exp near the top", floatCall(26, {709.0}), std::exp(709.0), floatValue("8.21841e+307")},
        {"exp that overflows", floatCall(26, {710.0}), 0.0, mathError(26, "exp produced non-finite Float")},
        {"exp of -inf", floatCall(26, {-kInf}), 0.0, mathError(26, "exp expected finite Float")},
        {"log10 of 1000", floatCall(27, {1000.0}), std::log10(1000.0), floatValue("3")},
        {"log10 of -1", floatCall(27, {-1.0}), 0.0, mathError(27, "log10 domain error (x <= 0)")},
        {"ln1p of -0.5", floatCall(28, {-0.5}), std::log1p(-0.5), floatValue("-0.693147")},
        {"ln1p just above minus one", floatCall(28, {-0.9999999999999999}), std::log1p(-0.9999999999999999),
         floatValue("-36.7368")},
        {"ln1p of minus one", floatCall(28, {-1.0}), 0.0, mathError(28, "ln1p domain error (x <= -1)")},
        {"expm1 of -0.0", floatCall(29, {-0.0}), -0.0, floatValue("-0")},
        {"expm1 of a tiny value", floatCall(29, {1e-10}), std::expm1(1e-10), floatValue("1e-10")},
        {"expm1 that overflows", floatCall(29, {710.0}), 0.0, mathError(29, "expm1 produced non-finite Float")},
        {"sinh of -0.0", floatCall(30, {-0.0}), -0.0, floatValue("-0")},
        {"sinh that overflows", floatCall(30, {-711.0}), 0.0, mathError(30, "sinh produced non-finite Float")},
        {"cosh of 710 stays finite", floatCall(31, {710.0}), std::cosh(atRunTime(710.0)), floatValue("1.117e+308")},
        {"cosh that overflows", floatCall(31, {711.0}), 0.0, mathError(31, "cosh produced non-finite Float")},
        {"tanh saturates", floatCall(32, {-20.0}), -1.0, floatValue("-1")},
        {"tanh of NaN", floatCall(32, {kNaN}), 0.0, mathError(32, "tanh expected finite Float")},
        {"atanh of a half", floatCall(33, {0.5}), std::atanh(atRunTime(0.5)), floatValue("0.549306")},
        {"atanh of -0.0", floatCall(33, {-0.0}), -0.0, floatValue("-0")},
        {"atanh of one", floatCall(33, {1.0}), 0.0, mathError(33, "atanh domain error (|x| >= 1)")},
        {"atanh of minus one", floatCall(33, {-1.0}), 0.0, mathError(33, "atanh domain error (|x| >= 1)")},
        {"atan2 of -0.0 over a negative", floatCall(22, {-0.0, -1.0}), std::atan2(-0.0, -1.0),
         floatValue("-3.14159")},
        {"atan2 of 0.0 over -0.0", floatCall(22, {0.0, -0.0}), std::atan2(0.0, -0.0), floatValue("3.14159")},
        {"atan2 with an infinite y", floatCall(22, {kInf, 1.0}), 0.0, mathError(22, "atan2 expected finite Float")},
        {"clampf to the upper bound", floatCall(37, {5.0, 0.0, 1.0}), 1.0, floatValue("1")},
        {"clampf to the lower bound", floatCall(37, {-5.0, 0.0, 1.0}), 0.0, floatValue("0")},
        {"clampf keeps -0.0 against a 0.0 bound", floatCall(37, {-0.0, 0.0, 1.0}), -0.0, floatValue("-0")},
        {"clampf keeps 0.0 between -0.0 bounds", floatCall(37, {0.0, -0.0, -0.0}), 0.0, floatValue("0")},
        {"clampf with equal bounds", floatCall(37, {0.5, 1.0, 1.0}), 1.0, floatValue("1")},
        {"clampf with crossed bounds", floatCall(37, {1.0, 2.0, 1.0}), 0.0,
         mathError(37, "clampf invalid bounds (lo > hi)")},
        {"clampf checks finiteness before the bounds", floatCall(37, {kNaN, 2.0, 1.0}), 0.0,
         mathError(37, "clampf expected finite Float")},
        {"clampf with an infinite bound", floatCall(37, {0.0, -kInf, 1.0}), 0.0,
         mathError(37, "clampf expected finite Float")},
        {"dot", floatCall(38, {1.0, 2.0, 3.0, 4.0}), 11.0, floatValue("11")},
        {"dot that overflows", floatCall(38, {1e200, 0.0, 1e200, 0.0}), 0.0,
         mathError(38, "dot produced non-finite Float")},
        {"dot with an infinite last", floatCall(38, {1.0, 2.0, 3.0, kInf}), 0.0,
         mathError(38, "dot expected finite Float")},
        {"cross", floatCall(39, {1.0, 2.0, 3.0, 4.0}), -2.0, floatValue("-2")},
        {"cross of -0.0 products", floatCall(39, {-0.0, 1.0, 0.0, 1.0}), -0.0, floatValue("-0")},
        {"cross that overflows", floatCall(39, {1e200, -1e200, 1e200, 1e200}), 0.0,
         mathError(39, "cross produced non-finite Float")},
        {"length", floatCall(40, {3.0, 4.0}), 5.0, floatValue("5")},
        {"length of -0.0 and -0.0", floatCall(40, {-0.0, -0.0}), 0.0, floatValue("0")},
        {"length that overflows", floatCall(40, {1.5e308, 1.5e308}), 0.0, mathError(40, "length produced non-finite Float")},
        {"length with NaN", floatCall(40, {1.0, kNaN}), 0.0, mathError(40, "length expected finite Float")},
        {"results feed further calls", [](FunctionBuilder& f) {
             // absf(-16) gives 16, its root is 4, and maxf(4, 1.5) keeps 4. No global or local
             // lies between the calls, so compiled code has to pass Float results straight on as
             // operands of the next call.
             f.pushFloat(-16.0).callHostId(1, 34, 1).callHostId(1, 10, 1).pushFloat(1.5).callHostId(1, 36, 2)
                 .storeGlobal("r").pushInt(0).ret();
         }, 4.0, floatValue("4")},
        {"sqrt of an Int stays with the registry", [](FunctionBuilder& f) {
             // An Int is not converted to Float for these functions. sqrt(4) therefore fails in
             // the registered function, and f is not compiled.
             f.pushInt(4).callHostId(1, 10, 1).storeGlobal("r").pushInt(0).ret();
         }, 0.0, mathError(10, "sqrt expected (Float)"), false},
        {"minf with an Int stays with the registry", [](FunctionBuilder& f) {
             // One wrong argument is enough: the second operand is a Float, but the Int in front
             // keeps the whole function interpreted.
             f.pushInt(1).pushFloat(2.5).callHostId(1, 35, 2).storeGlobal("r").pushInt(0).ret();
         }, 0.0, "error host module id call failed: moduleId=1, fnId=35", false},
    };
    for (const FloatCase& c : cases) expectFloatSameAsInterpreted(c);
}

// A failed check must leave f at once, both when the argument is bad and when the computed result
// is. The last row checks instead that a Float result can be compared on the spot.
TEST(JitIntrinsics, AFailingFloatCallStopsBeforeLaterSideEffects) {
    const JitIntrinsicsCase cases[] = {
        {"a domain error after a print",
         [](FunctionBuilder& f) {
             // Prints 1, then takes the root of -4. Neither the store to "r" nor the print of 2
             // may happen, so the output ends after the first line.
             f.pushInt(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushFloat(-4.0)
                 .callHostId(1, 10, 1)
                 .storeGlobal("r")
                 .pushInt(2)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         "error host module id call failed: moduleId=1, fnId=10: math.sqrt domain error (x < 0)", "1\n"},
        {"an overflowing result after a print",
         [](FunctionBuilder& f) {
             // Both arguments are finite, so the check on entry passes; 1e200 squared is 1e400,
             // beyond the largest double, and the failure is found in the result. Output made
             // earlier stays, and the print of 2 is not reached.
             f.pushInt(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushFloat(1e200)
                 .pushFloat(2.0)
                 .callHostId(1, 11, 2)
                 .storeGlobal("r")
                 .pushInt(2)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         "error host module id call failed: moduleId=1, fnId=11: math.pow produced non-finite Float", "1\n"},
        {"a Float result drives a branch",
         [](FunctionBuilder& f) {
             // The root of 2 is about 1.414, which is not greater than 1.5, so the jump is taken
             // and f returns 0.
             f.pushFloat(2.0)
                 .callHostId(1, 10, 1)
                 .pushFloat(1.5)
                 .gt()
                 .jumpIfFalse("no")
                 .pushInt(1)
                 .ret()
                 .label("no")
                 .pushInt(0)
                 .ret();
         },
         "value 2 0"},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// An argument of a `str` call: a String or an Int constant.
using StrArg = std::variant<std::string, std::int64_t>;

// Pushes in list order, which is the order the called function sees. For {"7", 3, "0"} the stack
// ends with "0" on top.
void pushArgs(FunctionBuilder& f, const std::vector<StrArg>& args) {
    for (const StrArg& a : args) {
        // get_if answers a null pointer when the variant holds the other alternative. With two
        // alternatives the else branch can therefore call std::get for the Int without it
        // throwing.
        if (const auto* text = std::get_if<std::string>(&a)) {
            f.pushString(*text);
        } else {
            f.pushInt(std::get<std::int64_t>(a));
        }
    }
}

// Calls str function `function` and prints what it answers, String or nil;
// f then answers 0, so the printed line carries the whole result.
std::function<void(FunctionBuilder&)> printedCall(std::uint32_t function, std::vector<StrArg> args) {
    // The returned closure owns copies of function and args, as in intCall, so a table may be
    // built from temporary lists.
    return [=](FunctionBuilder& f) {
        pushArgs(f, args);
        // The answer of the str call is the argument of debug.print straight away, and the pop
        // discards the nil that debug.print leaves. Returning an Int lets f be compiled although
        // the function under test answers a String or nil.
        f.callHostId(2, function, static_cast<std::uint32_t>(args.size())).callHostId(5, 1, 1).pop().pushInt(0).ret();
    };
}

// The module 2 counterpart of mathError, with the same " @" ending to fix where the message stops.
std::string strError(int fnId, std::string_view text) {
    return "error host module id call failed: moduleId=2, fnId=" + std::to_string(fnId) + ": str." + std::string(text) +
           " @";
}

// Covers functions that build a new String. Since f returns 0 whenever it succeeds, the printed
// line is what tells a right answer from a wrong one, and the outcome matters for the rows that
// fail.
TEST(JitIntrinsics, StringMakingFunctionsAnswerAsTheLibrary) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::string ok = "value 2 0";
    // Counts out of range are clamped: take with -1 gives the empty text and drop with 99 does
    // too. The second number of substring is an end, so (1, 3) on "hello" gives "el", and a
    // reversed range is empty. Repeat must look at the text as well as the count: the empty text
    // times the largest Int is still empty, but "ab" times that count must be refused before
    // anything is allocated. ReplaceAll continues after the text it inserted, otherwise replacing
    // "." by ".." would not end.
    const JitIntrinsicsCase cases[] = {
        {"concat", printedCall(1, {"ab", "cd"}), ok, "abcd\n"},
        {"concat of empties", printedCall(1, {"", ""}), ok, "\n"},
        {"trim takes every C blank, vertical tab and form feed too", printedCall(33, {" \t\v\fx y\r\n\f"}), ok,
         "x y\n"},
        {"trim of blanks only", printedCall(33, {" \n "}), ok, "\n"},
        {"upper leaves bytes above 127", printedCall(34, {"h\xC3\xA9llo-z"}), ok, "H\xC3\xA9LLO-Z\n"},
        {"lower", printedCall(35, {"ABC dEf"}), ok, "abc def\n"},
        {"fromInt of the smallest Int", printedCall(37, {kMin}), ok, "-9223372036854775808\n"},
        {"take", printedCall(15, {"hello", 2}), ok, "he\n"},
        {"take a negative count", printedCall(15, {"hello", -1}), ok, "\n"},
        {"take more than there is", printedCall(15, {"hello", kMax}), ok, "hello\n"},
        {"drop", printedCall(16, {"hello", 2}), ok, "llo\n"},
        {"drop a negative count", printedCall(16, {"hello", -3}), ok, "hello\n"},
        {"drop everything", printedCall(16, {"hello", 99}), ok, "\n"},
        {"takeLast", printedCall(17, {"hello", 3}), ok, "llo\n"},
        {"takeLast a negative count", printedCall(17, {"hello", kMin}), ok, "\n"},
        {"dropLast", printedCall(18, {"hello", 2}), ok, "hel\n"},
        {"dropLast more than there is", printedCall(18, {"hello", 6}), ok, "\n"},
        {"repeat", printedCall(19, {"ab", 3}), ok, "ababab\n"},
        {"repeat zero times", printedCall(19, {"ab", 0}), ok, "\n"},
        {"repeat the empty string a huge number of times", printedCall(19, {"", kMax}), ok, "\n"},
        {"repeat a negative count", printedCall(19, {"ab", -1}), strError(19, "repeat count must be non-negative")},
        {"repeat past what a string holds", printedCall(19, {"ab", kMax}), strError(19, "repeat result too large")},
        {"substring", printedCall(39, {"hello", 1, 3}), ok, "el\n"},
        {"substring reversed", printedCall(39, {"hello", 3, 1}), ok, "\n"},
        {"substring clamped at both ends", printedCall(39, {"hello", -5, 99}), ok, "hello\n"},
        {"replaceAll", printedCall(9, {"aaaa", "aa", "x"}), ok, "xx\n"},
        {"replaceAll does not search what it inserted", printedCall(9, {"a.b", ".", ".."}), ok, "a..b\n"},
        {"replaceAll with an empty needle", printedCall(9, {"abc", "", "x"}),
         strError(9, "replaceAll expected non-empty needle")},
        {"replaceFirst", printedCall(23, {"aaaa", "aa", "x"}), ok, "xaa\n"},
        {"replaceFirst of an absent needle answers the text itself", printedCall(23, {"abc", "x", "y"}), ok, "abc\n"},
        {"replaceFirst with an empty needle", printedCall(23, {"abc", "", "x"}),
         strError(23, "replaceFirst expected non-empty needle")},
        {"padLeft", printedCall(13, {"7", 3, "0"}), ok, "007\n"},
        {"padRight", printedCall(14, {"ab", 4, "."}), ok, "ab..\n"},
        {"padLeft of a text long enough answers it", printedCall(13, {"hello", 3, "0"}), ok, "hello\n"},
        {"padLeft to a negative width", printedCall(13, {"ab", -1, "0"}),
         strError(13, "pad expected non-negative width")},
        {"padRight with an empty fill", printedCall(14, {"ab", 4, ""}),
         strError(14, "pad expected fill string of length 1")},
        {"padLeft with a two-byte fill", printedCall(13, {"ab", 4, "xy"}),
         strError(13, "pad expected fill string of length 1")},
        {"an Int where a String belongs stays with the registry", printedCall(1, {"a", 1}),
         strError(1, "concat expected (String, String)"), "", false},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// These answer an Int, so strCall returns it directly and nothing is printed.
TEST(JitIntrinsics, StringSearchesAnswerAsTheLibrary) {
    // countOf moves past a match before searching on: "aaaa" holds "aa" at 0 and 2, giving 2,
    // where overlapping matches would give 3. An empty needle is an error for countOf but is found
    // at index 0 by find. An absent needle gives -1 from find, an ordinary Int and not nil.
    const JitIntrinsicsCase cases[] = {
        {"countOf does not overlap", strCall(22, {"aaaa", "aa"}), "value 2 2"},
        {"countOf absent", strCall(22, {"abc", "x"}), "value 2 0"},
        {"countOf an empty needle", strCall(22, {"abc", ""}), strError(22, "countOf expected non-empty needle")},
        {"find", strCall(38, {"abcabc", "ca"}), "value 2 2"},
        {"find the empty needle", strCall(38, {"abc", ""}), "value 2 0"},
        {"find absent answers -1", strCall(38, {"abc", "x"}), "value 2 -1"},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// codeAt, fromCode and sub answer nil out of range: compiled code tests,
// unwraps, moves, drops and prints such a result and nothing else.
TEST(JitIntrinsics, ResultsThatMayBeNil) {
    // codeAt(text, i), then the nil branch answers -1.
    const auto codeOrMinusOne = [](std::string text, std::int64_t i) {
        // text and i are copied into the closure; the outer lambda has returned by the time the
        // body is written.
        return [=](FunctionBuilder& f) {
            // A present code stays on the stack after the test and is returned as an Int. On the
            // nil path the nil is gone, so -1 is pushed to have something to return.
            f.pushString(text).pushInt(i).callHostId(2, 25, 2).jumpIfNil("nil").ret().label("nil").pushInt(-1).ret();
        };
    };
    // Forces the result open with unwrap instead of testing it. Index 0 of "A" gives 65; index 3
    // is past the end and the unwrap raises its own error, not one from the str call.
    const auto codeUnwrapped = [](std::int64_t i) {
        return [=](FunctionBuilder& f) { f.pushString("A").pushInt(i).callHostId(2, 25, 2).unwrap().ret(); };
    };
    // Rows ending in false list uses of such a result that keep f interpreted, with the same
    // answer as before: returning it as it is, arithmetic, comparison with an Int, duplication,
    // and holding it where two paths join. The row that takes the length of fromCode(200) differs:
    // f is compiled, and the nil is reported at run time with the text of len. A byte above 127
    // must be read as unsigned, so "\xC8" is 200 and not -56.
    const JitIntrinsicsCase cases[] = {
        {"codeAt", codeOrMinusOne("A", 0), "value 2 65"},
        {"codeAt of a byte above 127", codeOrMinusOne("\xC8", 0), "value 2 200"},
        {"codeAt past the end is nil", codeOrMinusOne("A", 1), "value 2 -1"},
        {"codeAt of a negative index is nil", codeOrMinusOne("A", -1), "value 2 -1"},
        {"codeAt tested above another value",
         [](FunctionBuilder& f) {
             // The 10 below must be left alone by the test. The code 65 is present, the jump is
             // not taken, and addInt finds 10 and 65, giving 75.
             f.pushInt(10)
                 .pushString("A")
                 .pushInt(0)
                 .callHostId(2, 25, 2)
                 .jumpIfNil("nil")
                 .addInt()
                 .ret()
                 .label("nil")
                 .ret();
         },
         "value 2 75"},
        {"codeAt nil above another value",
         [](FunctionBuilder& f) {
             // Index 1 is past the end of "A", so the nil is removed by the jump and the 10 is on
             // top at the label. Had the nil stayed, f would return nil instead of 10.
             f.pushInt(10)
                 .pushString("A")
                 .pushInt(1)
                 .callHostId(2, 25, 2)
                 .jumpIfNil("nil")
                 .addInt()
                 .ret()
                 .label("nil")
                 .ret();
         },
         "value 2 10"},
        {"codeAt unwrapped", codeUnwrapped(0), "value 2 65"},
        {"codeAt unwrapped out of range", codeUnwrapped(3), "error forced unwrap of nil @"},
        {"codeAt printed", printedCall(25, {"AB", 1}), "value 2 0", "66\n"},
        {"codeAt printed as nil", printedCall(25, {"AB", 2}), "value 2 0", "nil\n"},
        {"fromCode", printedCall(26, {65}), "value 2 0", "A\n"},
        {"fromCode of 200 is nil", printedCall(26, {200}), "value 2 0", "nil\n"},
        {"fromCode of a negative is nil", printedCall(26, {-1}), "value 2 0", "nil\n"},
        {"sub", printedCall(12, {"hello", 1, 4}), "value 2 0", "ello\n"},
        {"sub of nothing at the end", printedCall(12, {"hello", 5, 0}), "value 2 0", "\n"},
        {"sub past the end is nil", printedCall(12, {"hello", 1, 5}), "value 2 0", "nil\n"},
        {"sub starting past the end is nil", printedCall(12, {"hello", 6, 0}), "value 2 0", "nil\n"},
        {"sub with a negative length is nil", printedCall(12, {"hello", 0, -1}), "value 2 0", "nil\n"},
        {"a present sub goes on as a String",
         [](FunctionBuilder& f) {
             // sub takes a start and a length: ("hello", 1, 3) is "ell". Once the test has shown
             // it is present, it serves as a plain String for concat, giving "ell!" with length 4.
             f.pushString("hello")
                 .pushInt(1)
                 .pushInt(3)
                 .callHostId(2, 12, 3)
                 .jumpIfNil("nil")
                 .pushString("!")
                 .callHostId(2, 1, 2)
                 .callHostId(2, 2, 1)
                 .ret()
                 .label("nil")
                 .pushInt(-1)
                 .ret();
         },
         "value 2 4"},
        {"fromCode unwrapped",
         [](FunctionBuilder& f) {
             // Code 66 is "B". After the unwrap the result counts as a String and can be printed
             // like one.
             f.pushInt(66).callHostId(2, 26, 1).unwrap().callHostId(5, 1, 1).pop().pushInt(0).ret();
         },
         "value 2 0", "B\n"},
        {"fromCode of 200 unwrapped",
         [](FunctionBuilder& f) {
             // The 1 is printed before fromCode(200) answers nil and the unwrap fails. The print
             // behind the unwrap must not run, so the output is a single line.
             f.pushInt(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(200)
                 .callHostId(2, 26, 1)
                 .unwrap()
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         "error forced unwrap of nil @", "1\n"},
        {"dropped",
         [](FunctionBuilder& f) {
             // Both results are nil, one from an Int function and one from a String function, and
             // both are popped unused. Dropping them must neither raise an error nor disturb the
             // stack under the final 3.
             f.pushString("A")
                 .pushInt(7)
                 .callHostId(2, 25, 2)
                 .pop()
                 .pushInt(200)
                 .callHostId(2, 26, 1)
                 .pop()
                 .pushInt(3)
                 .ret();
         },
         "value 2 3"},
        {"equal to nil",
         [](FunctionBuilder& f) {
             // Tries nil on either side of the comparison and both operators. codeAt("A", 1) is
             // nil, so eq holds; fromCode(65) is "A", so neq holds too, and f reaches 1.
             f.pushString("A")
                 .pushInt(1)
                 .callHostId(2, 25, 2)
                 .pushNil()
                 .eq()
                 .jumpIfFalse("no")
                 .pushNil()
                 .pushInt(65)
                 .callHostId(2, 26, 1)
                 .neq()
                 .jumpIfFalse("no")
                 .pushInt(1)
                 .ret()
                 .label("no")
                 .pushInt(0)
                 .ret();
         },
         "value 2 1"},
        {"a present one is not nil",
         [](FunctionBuilder& f) {
             // The opposite pairing to the row before: codeAt("A", 0) is 65, so eq with nil is
             // false, and fromCode(300) is nil, so neq with nil is false. Neither jump is taken
             // and f returns 1.
             f.pushString("A")
                 .pushInt(0)
                 .callHostId(2, 25, 2)
                 .pushNil()
                 .eq()
                 .jumpIfTrue("nil")
                 .pushNil()
                 .pushInt(300)
                 .callHostId(2, 26, 1)
                 .neq()
                 .jumpIfTrue("nil")
                 .pushInt(1)
                 .ret()
                 .label("nil")
                 .pushInt(0)
                 .ret();
         },
         "value 2 1"},
        {"returned as it is stays interpreted",
         [](FunctionBuilder& f) { f.pushString("A").pushInt(0).callHostId(2, 25, 2).ret(); }, "value 2 65", "", false},
        {"in arithmetic stays interpreted",
         [](FunctionBuilder& f) { f.pushString("A").pushInt(0).callHostId(2, 25, 2).pushInt(1).add().ret(); },
         "value 2 66", "", false},
        {"compared with an Int stays interpreted",
         [](FunctionBuilder& f) {
             // The result is 65 and the comparison holds, so the answer is 1. It is the operand 65
             // in place of nil that keeps f interpreted.
             f.pushString("A")
                 .pushInt(0)
                 .callHostId(2, 25, 2)
                 .pushInt(65)
                 .eq()
                 .jumpIfFalse("no")
                 .pushInt(1)
                 .ret()
                 .label("no")
                 .pushInt(0)
                 .ret();
         },
         "value 2 1", "", false},
        {"duplicated stays interpreted",
         [](FunctionBuilder& f) { f.pushString("A").pushInt(0).callHostId(2, 25, 2).dup().pop().unwrap().ret(); },
         "value 2 65", "", false},
        {"the length of fromCode 200 fails as the registry's",
         [](FunctionBuilder& f) { f.pushInt(200).callHostId(2, 26, 1).callHostId(2, 2, 1).ret(); },
         strError(2, "len expected (String)"), "", true},
        {"held on the stack where paths meet stays interpreted",
         [](FunctionBuilder& f) {
             // The result lies under a Bool while the branch is decided, and the jump and the
             // fall-through both arrive at "join" with it still on the stack. It is unwrapped only
             // after that meeting point, and the answer 65 comes from the interpreter.
             f.pushString("A")
                 .pushInt(0)
                 .callHostId(2, 25, 2)
                 .pushBool(true)
                 .jumpIfFalse("join")
                 .label("join")
                 .unwrap()
                 .ret();
         },
         "value 2 65", "", false},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// Fixes the text debug.print writes for Int, Float, String, Bool and nil, including values that
// are results of other calls and not constants.
TEST(JitIntrinsics, DebugPrintWritesTheDisplayTextOfEveryKind) {
    // Wraps a snippet that leaves one value on the stack. The rows built with it expect "value 2
    // 1", which means the print answered nil after writing its line.
    const auto print = [](std::function<void(FunctionBuilder&)> push) {
        return [=](FunctionBuilder& f) {
            push(f);
            f.callHostId(5, 1, 1).jumpIfNil("nil").pop().pushInt(0).ret().label("nil").pushInt(1).ret();
        };
    };
    // The inner closure copies x because it runs after printFloat has returned. The reference
    // capture outside is sound, since print lives until the end of the test.
    const auto printFloat = [&](double x) { return print([=](FunctionBuilder& f) { f.pushFloat(x); }); };
    // Floats are written with six significant digits: 1234567 becomes 1.23457e+06, and the sign of
    // -0.0 is kept. In "its own answer" the snippet already prints 7 and leaves nil, which the
    // wrapper then prints, so the output has two lines, "7" and "nil".
    const JitIntrinsicsCase cases[] = {
        {"a String", print([](FunctionBuilder& f) { f.pushString("h\xC3\xA9llo"); }), "value 2 1", "h\xC3\xA9llo\n"},
        {"the empty String", print([](FunctionBuilder& f) { f.pushString(""); }), "value 2 1", "\n"},
        {"a made String", print([](FunctionBuilder& f) { f.pushString("a").pushString("b").callHostId(2, 1, 2); }),
         "value 2 1", "ab\n"},
        {"a Float with six digits", printFloat(0.1), "value 2 1", "0.1\n"},
        {"a Float rounded to six digits", printFloat(1234567.0), "value 2 1", "1.23457e+06\n"},
        {"a small Float", printFloat(1e-7), "value 2 1", "1e-07\n"},
        {"-0.0", printFloat(-0.0), "value 2 1", "-0\n"},
        {"an infinite Float", printFloat(std::numeric_limits<double>::infinity()), "value 2 1", "inf\n"},
        {"a Float result", print([](FunctionBuilder& f) { f.pushFloat(2.0).callHostId(1, 10, 1); }), "value 2 1",
         "1.41421\n"},
        {"a Bool", print([](FunctionBuilder& f) { f.pushBool(true); }), "value 2 1", "true\n"},
        {"a Bool result", print([](FunctionBuilder& f) { f.pushString("a").pushString("b").callHostId(2, 3, 2); }),
         "value 2 1", "false\n"},
        {"nil", print([](FunctionBuilder& f) { f.pushNil(); }), "value 2 1", "nil\n"},
        {"its own answer", print([](FunctionBuilder& f) { f.pushInt(7).callHostId(5, 1, 1); }), "value 2 1",
         "7\nnil\n"},
        {"lines keep their order across kinds",
         [](FunctionBuilder& f) {
             // Compiled code may take a different route for each kind of value, so the four lines
             // check that Int, String, Float and Bool all reach the output in the order of the
             // calls.
             f.pushInt(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushString("two")
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushFloat(3.5)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushBool(false)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         "value 2 0", "1\ntwo\n3.5\nfalse\n"},
    };
    for (const JitIntrinsicsCase& c : cases) expectSameAsInterpreted(c);
}

// Programs with locals and several functions: main() calls f, which may call
// others; the functions named must compile.
struct ProgramCase {
    std::string_view name;
    // Must define f, because main calls it by name. It may add others, such as g, in any order
    // before the program is loaded.
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    // Compared in full. For a case that prints nothing it has to be given as "", as this type has
    // no defaults.
    std::string printed;
    // Compared with the sorted list of compiled names, so it must be in sorted order and complete:
    // a function compiled without being named here fails the case just as a missing one does.
    std::vector<std::string> compiled;
};

void expectProgramSameAsInterpreted(const ProgramCase& c) {
    SCOPED_TRACE(c.name);
    ProgramBuilder b;
    // Hands back what f returns, so the expected text refers to the answer of f. Main is not in
    // the lists of the cases, which means it has to remain interpreted.
    b.function("main", 0, 0).call("f").ret();
    c.build(b);
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, jitIntrinsicsRegisterModules);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(runs.interpreted.printed, c.printed);
    // The order in which functions happen to be compiled is of no interest, hence the sorting
    // before the comparison.
    EXPECT_EQ(sortedNames(runs.compiled.compiled), c.compiled);
}

// String and maybe-nil results are kept in locals, carried round loops and passed between compiled
// functions, where their lifetime no longer ends with the expression that made them.
TEST(JitIntrinsics, StringResultsInLocalsLoopsAndCalls) {
    const ProgramCase cases[] = {
        {"a concat in a loop reuses its slot",
         [](ProgramBuilder& b) {
             // Local 0 is the text and local 1 the counter. The text grows "", "ab", "abab",
             // "ababab" while the counter goes from 0 to 3, so the print shows "ababab" and the
             // length is 6. The new text is made from the old one in the same local, so the old
             // one must stay readable until the concat is done.
             b.function("f", 0, 2)
                 .pushString("")
                 .storeLocal(0)
                 .pushInt(0)
                 .storeLocal(1)
                 .label("loop")
                 .loadLocal(1)
                 .pushInt(3)
                 .ltInt()
                 .jumpIfFalse("done")
                 .loadLocal(0)
                 .pushString("ab")
                 .callHostId(2, 1, 2)
                 .storeLocal(0)
                 .loadLocal(1)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(1)
                 .jump("loop")
                 .label("done")
                 .loadLocal(0)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(0)
                 .callHostId(2, 2, 1)
                 .ret();
         },
         "value 2 6",
         "ababab\n",
         {"f"}},
        {"a String result passed to a compiled callee and kept",
         [](ProgramBuilder& b) {
             // "abcd" is passed to g while local 0 also holds it, and g prints "ABCD". The 4 it
             // returns is dropped, local 0 is overwritten with "x", and the trimmed "k" goes to g
             // without being stored. The second call prints "K" and returns 1, the answer of f.
             b.function("f", 0, 1)
                 .pushString("ab")
                 .pushString("cd")
                 .callHostId(2, 1, 2)
                 .storeLocal(0)
                 .loadLocal(0)
                 .call("g")
                 .pop()
                 .pushString("x")
                 .storeLocal(0)
                 .pushString("  k ")
                 .callHostId(2, 33, 1)
                 .call("g")
                 .ret();
             // The declared signature tells that s, which is local 0, is a String and that g
             // returns an Int. After printing the upper-case copy, g measures s itself, so s must
             // still be intact.
             b.function("g", 1, 1)
                 .signature("Int", {{"s", "String", false}})
                 .loadLocal(0)
                 .callHostId(2, 34, 1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(0)
                 .callHostId(2, 2, 1)
                 .ret();
         },
         "value 2 1",
         "ABCD\nK\n",
         {"f", "g"}},
        {"a failure in a callee after its output",
         [](ProgramBuilder& b) {
             // The pop and the return of 0 are not reached, because the error raised in g has to
             // end f as well.
             b.function("f", 0, 0).pushString("ab").call("g").pop().pushInt(0).ret();
             // Prints "ab" first, then asks for "ab" repeated -2 times, which is refused. The
             // second print is skipped, and the outcome must name function 19 of module 2 although
             // the failure arose one call deeper than f.
             b.function("g", 1, 1)
                 .signature("Int", {{"s", "String", false}})
                 .loadLocal(0)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(0)
                 .pushInt(-2)
                 .callHostId(2, 19, 2)
                 .callHostId(5, 1, 1)
                 .pop()
                 .pushInt(0)
                 .ret();
         },
         strError(19, "repeat count must be non-negative"),
         "ab\n",
         {"f", "g"}},
        {"results that may be nil held in locals",
         [](ProgramBuilder& b) {
             // Local 0 gets codeAt("AB", 1) = 66, local 1 gets nil from index 9, and local 2 gets
             // sub("hello", 1, 3) = "ell". All three are printed, so being nil or not must be
             // stored along with the value. Then local 1 is found nil, the length 3 of "ell" is
             // added to the unwrapped 66, and f returns 69.
             b.function("f", 0, 3)
                 .pushString("AB")
                 .pushInt(1)
                 .callHostId(2, 25, 2)
                 .storeLocal(0)
                 .pushString("AB")
                 .pushInt(9)
                 .callHostId(2, 25, 2)
                 .storeLocal(1)
                 .pushString("hello")
                 .pushInt(1)
                 .pushInt(3)
                 .callHostId(2, 12, 3)
                 .storeLocal(2)
                 .loadLocal(0)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(1)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(2)
                 .callHostId(5, 1, 1)
                 .pop()
                 .loadLocal(1)
                 .jumpIfNil("second")
                 .ret()
                 .label("second")
                 .loadLocal(2)
                 .jumpIfNil("none")
                 .callHostId(2, 2, 1)
                 .loadLocal(0)
                 .unwrap()
                 .addInt()
                 .ret()
                 .label("none")
                 .pushInt(-1)
                 .ret();
         },
         "value 2 69",
         "66\nnil\nell\n",
         {"f"}},
        {"a result that may be nil tested in a loop",
         [](ProgramBuilder& b) {
             // Local 1 runs from -1 to 3 over "abc". Indexes -1 and 3 give nil and add nothing;
             // the others add 97 + 98 + 99 = 294. The counter is raised before the nil test
             // because that test jumps straight back to "loop"; raised afterwards, the first nil
             // would repeat for ever. Both ways back arrive with an empty stack.
             b.function("f", 0, 3)
                 .pushInt(0)
                 .storeLocal(0)
                 .pushInt(-1)
                 .storeLocal(1)
                 .label("loop")
                 .loadLocal(1)
                 .pushInt(4)
                 .ltInt()
                 .jumpIfFalse("done")
                 .pushString("abc")
                 .loadLocal(1)
                 .callHostId(2, 25, 2)
                 .storeLocal(2)
                 .loadLocal(1)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(1)
                 .loadLocal(2)
                 .jumpIfNil("loop")
                 .loadLocal(0)
                 .addInt()
                 .storeLocal(0)
                 .jump("loop")
                 .label("done")
                 .loadLocal(0)
                 .ret();
         },
         "value 2 294",
         "",
         {"f"}},
    };
    for (const ProgramCase& c : cases) expectProgramSameAsInterpreted(c);
}

// str.concat takes the text of a library result only its own slot holds for
// its answer; a text anything else still reads (a local, an operand below, the
// other argument) keeps what it said. Every text is printed, so a change seen
// through another holder shows.
TEST(JitIntrinsics, ConcatTakesOnlyATextNothingElseHolds) {
    // Function numbers within module 2, named here because the lambdas below and the loop case use
    // them.
    constexpr std::uint32_t kConcat = 1;
    constexpr std::uint32_t kFromInt = 37;
    // Prints the value on top and drops the nil answer, so the stack is left with what lay
    // beneath. The return type is written out because a lambda would otherwise deduce a plain
    // value, and calls chained after it would not go to f itself.
    const auto print = [](FunctionBuilder& f) -> FunctionBuilder& { return f.callHostId(5, 1, 1).pop(); };
    // Makes a text at run time, unlike pushString, which pushes a constant. Such a fresh result is
    // what concat may take over for its answer.
    const auto fromInt = [](FunctionBuilder& f, std::int64_t v) -> FunctionBuilder& {
        return f.pushInt(v).callHostId(2, kFromInt, 1);
    };
    // Joins the two topmost values, the lower one first, and leaves the joined text in their
    // place.
    const auto concat = [](FunctionBuilder& f) -> FunctionBuilder& { return f.callHostId(2, kConcat, 2); };
    // The first case shows results that are free to be taken; the next four each keep a second
    // reader of the same text, and their output would change if concat altered it. The last mixes
    // both inside a loop.
    const ProgramCase cases[] = {
        {"a chain appends to and inserts into fresh results",
         [&](ProgramBuilder& b) {
             // "a" is a constant and "1" is fresh, so the first concat has to put text in front of
             // the fresh one; the second appends "b" to its result, giving "a1b". For "23" both
             // operands are fresh and either could be taken, but not both.
             FunctionBuilder& f = b.function("f", 0, 0);
             f.pushString("a");
             fromInt(f, 1);
             concat(f).pushString("b");
             concat(f);
             print(f);
             fromInt(f, 2);
             fromInt(f, 3);
             concat(f);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         "a1b\n23\n",
         {"f"}},
        {"a result a local shares keeps its text",
         [&](ProgramBuilder& b) {
             // The dup leaves one "5" on the stack and one in local 0. Appending "!" must give
             // "5!" while the local still prints "5", so the text may not be extended in place.
             FunctionBuilder& f = b.function("f", 0, 1);
             fromInt(f, 5).dup().storeLocal(0).pushString("!");
             concat(f);
             print(f).loadLocal(0);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         "5!\n5\n",
         {"f"}},
        {"a result given as both arguments",
         [&](ProgramBuilder& b) {
             // Both operands are the same text, so extending one while reading the other would
             // read what is being changed. The right answer is "77".
             FunctionBuilder& f = b.function("f", 0, 0);
             fromInt(f, 7).dup();
             concat(f);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         "77\n",
         {"f"}},
        {"a result an operand below still reads",
         [&](ProgramBuilder& b) {
             // After the dup, concat consumes the upper "7" and "x" and gives "7x". The two prints
             // in a row show first that and then the lower "7", which must be unchanged.
             FunctionBuilder& f = b.function("f", 0, 0);
             fromInt(f, 7).dup().pushString("x");
             concat(f);
             print(f);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         "7x\n7\n",
         {"f"}},
        {"a local's text is never taken",
         [&](ProgramBuilder& b) {
             // Loading local 0 puts its text on the stack without emptying the local, so concat
             // must build "4x" separately. The old text is printed after the new one was made, so
             // a text changed in place would show as "4x" twice.
             FunctionBuilder& f = b.function("f", 0, 2);
             fromInt(f, 4).storeLocal(0).loadLocal(0).pushString("x");
             concat(f).storeLocal(1).loadLocal(0);
             print(f).loadLocal(1);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         "4\n4x\n",
         {"f"}},
        {"a local built in a loop from fresh parts",
         [&](ProgramBuilder& b) {
             // s = concat(concat(s, ","), fromInt(i)) for i below 3.
             FunctionBuilder& f = b.function("f", 0, 2);
             f.pushString("").storeLocal(0);
             // The condition is tested at the top, so the body runs for the counter values 0, 1
             // and 2, and the stack is empty each time "more" is reached.
             f.pushInt(0).storeLocal(1).label("more").loadLocal(1).pushInt(3).ltInt().jumpIfFalse("done");
             f.loadLocal(0).pushString(",");
             // The first concat reads s from its local and may not take it. Its result is fresh
             // and stays on the stack while the counter is turned into text; the fromInt lambda is
             // not used here because it pushes a constant.
             concat(f).loadLocal(1).callHostId(2, kFromInt, 1);
             // Joins two fresh texts, then replaces the old s. The local goes from "" to ",0",
             // then ",0,1" and finally ",0,1,2".
             concat(f).storeLocal(0);
             f.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("more").label("done").loadLocal(0);
             print(f).pushInt(0).ret();
         },
         "value 2 0",
         ",0,1,2\n",
         {"f"}},
    };
    for (const ProgramCase& c : cases) expectProgramSameAsInterpreted(c);
}

void expectSameAsInterpreted(const JitIntrinsicsCase& c) {
    SCOPED_TRACE(c.name);
    ProgramBuilder b;
    b.function("main", 0, 0).call("f").ret();
    // f takes no parameters and has no locals, so a body for these tables works on the stack and
    // globals alone. Programs that need locals go through ProgramCase.
    c.body(b.function("f", 0, 0));
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, jitIntrinsicsRegisterModules);
    // A prefix comparison, as in expectFloatSameAsInterpreted, so the rows may leave off the end
    // of an error text.
    EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
    // Checked for failing cases too, which is how a row shows that output before the error was
    // kept and that nothing came after it.
    EXPECT_EQ(runs.interpreted.printed, c.printed);
    // Looks at the number of compiled functions, not at their names. The program consists of main
    // and f, and a row with compiles set to true asks for exactly one of them.
    EXPECT_EQ(runs.compiled.compiled.size() == 1, c.compiles);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitIntrinsicsTests
