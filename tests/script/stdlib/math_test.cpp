// The `math` module through the registry: results and messages, the order of
// its checks, the generator's sequence, and calls from small programs by name
// and by dense id.

#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "script/stdlib/math_module.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::StructObject;
using BrackwenScript::Script::Stdlib::registerStdlibVM_math;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// Int has no positive counterpart for this value, which is why abs of it is an error and dividing
// it by -1 wraps back to itself.
constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first xorshift32 steps from the documented start state 0x12345678, and
// from 0x6D2B79F5, the state a seed of 0 sets (worked out by hand, not by the
// engine's code).
constexpr std::int64_t kFirstDraw = 2274908837;
// Also the sign that exactly one draw was used: after a reset to the start state and one draw,
// randU32 must give this number.
constexpr std::int64_t kSecondDraw = 358294691;
constexpr std::int64_t kFirstDrawAfterZeroSeed = 1085196063;

// Exact text of a result: Floats as "f:" and their shortest round-trip form,
// so -0.0 and 0.0 differ and no digits are lost.
std::string show(const Value& v) {
    // Only Floats get the "f:" prefix, so the Int 5 shows as "5" and the Float 5.0 as "f:5", and a
    // function that returns the wrong kind fails its row.
    if (v.is(ValueKind::Float)) {
        // The shortest round-trip form of a double needs at most 24 characters, so the buffer
        // cannot run out.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof(buf), v.asFloat());
        // std::to_chars writes no terminating zero, so the end must come from r.ptr.
        return "f:" + std::string(buf, r.ptr);
    }
    return text(v);
}

// A machine with `math` registered; calls go to the registered function
// objects themselves, so a function's own count check shows as well.
class MathTest : public ::testing::Test {
protected:
    // Each test has its own machine and therefore a generator still in its start state, on which
    // GeneratorSequence relies.
    void SetUp() override { ASSERT_TRUE(registerStdlibVM_math(vm_)); }

    Value call(std::string_view name, const Args& args) { return callRegistered(vm_, "math", name, args); }
    // Returns the shown result or the exception's text, so that a table compares both through one
    // string column.
    std::string outcome(std::string_view name, const Args& args) {
        try {
            return show(call(name, args));
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    VirtualMachine vm_;
};

// Shared by the Integers and Floats tables. The arguments are stored as values because these rows
// write to nothing.
struct Case {
    std::string_view name;
    std::string_view function;
    Args args;
    std::string expected;  // show() of the result, or the error text
};

TEST_F(MathTest, Integers) {
    // The row with a reference points at this value. Unlike list.get, which follows a reference to
    // its index, math.add refuses one even when it leads to an Int.
    Value five = I(5);
    // Worked rows: the largest Int times 2 is 2^64 - 2, which wraps to -2. -7 / 2 is -3.5 and
    // truncates to -3, which leaves -7 - (-3 * 2) = -1 for mod. The smallest Int divided by -1
    // would be 2^63, one past the top, and wraps to the smallest Int again. In the last row the
    // divisor is a zero of the wrong kind, and the shape message wins. Mod by an Int zero is
    // tested with programs below, as it surfaces as a value a script can catch.
    const Case cases[] = {
        {"add wraps at the top", "add", {I(kIntMax), I(1)}, std::to_string(kIntMin)},
        {"sub wraps at the bottom", "sub", {I(kIntMin), I(1)}, std::to_string(kIntMax)},
        {"mul wraps", "mul", {I(kIntMax), I(2)}, "-2"},
        {"div truncates toward zero", "div", {I(-7), I(2)}, "-3"},
        {"mod takes the dividend's sign", "mod", {I(-7), I(2)}, "-1"},
        {"div of the smallest Int by -1 wraps", "div", {I(kIntMin), I(-1)}, std::to_string(kIntMin)},
        {"mod of the smallest Int by -1 is 0", "mod", {I(kIntMin), I(-1)}, "0"},
        {"div by zero", "div", {I(5), I(0)}, "math.div divide by zero"},
        {"abs", "abs", {I(-5)}, "5"},
        {"abs of the smallest Int", "abs", {I(kIntMin)}, "math.abs overflow"},
        {"min compares signed", "min", {I(-1), I(1)}, "-1"},
        {"max", "max", {I(-1), I(1)}, "1"},
        {"clamp below", "clamp", {I(-4), I(0), I(10)}, "0"},
        {"clamp above", "clamp", {I(40), I(0), I(10)}, "10"},
        {"clamp inside", "clamp", {I(4), I(0), I(10)}, "4"},
        {"clamp with lo > hi", "clamp", {I(4), I(10), I(0)}, "math.clamp invalid bounds (lo > hi)"},
        {"a Float is no Int", "add", {I(1), F(1.0)}, "math.add expected (Int, Int)"},
        {"a reference is not followed", "add", {Value::fromRef(&five), I(1)}, "math.add expected (Int, Int)"},
        {"own count check", "clamp", {I(1), I(2)}, "math.clamp expected (Int, Int, Int)"},
        {"mod checks its shape before the divisor", "mod", {I(1), F(0.0)}, "math.mod expected (Int, Int)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.function, c.args), c.expected);
    }
}

TEST_F(MathTest, FloatsCheckShapeThenFinitenessThenDomainThenResult) {
    // Rows that break two rules at once fix the order of the checks: -inf is outside log's domain
    // but is reported as not finite, and a NaN bound in clampf is reported before the bounds are
    // compared. exp(710) and 1e308 * 10 in dot start from finite arguments and fail only on the
    // result. For (1, 2) and (3, 4), dot is 1 * 3 + 2 * 4 = 11 and cross is 1 * 4 - 2 * 3 = -2.
    // The last length row would overflow if it squared 3 * 2^1000 directly, yet its result 5 *
    // 2^1000 fits.
    const Case cases[] = {
        {"sqrt of -0.0 is -0.0", "sqrt", {F(-0.0)}, "f:-0"},
        {"sqrt below zero", "sqrt", {F(-1.0)}, "math.sqrt domain error (x < 0)"},
        {"an Int is no Float", "sqrt", {I(1)}, "math.sqrt expected (Float)"},
        {"pow names one Float for a wrong kind", "pow", {I(2), F(3.0)}, "math.pow expected (Float)"},
        {"pow names both for a wrong count", "pow", {F(2.0)}, "math.pow expected (Float, Float)"},
        {"atan2 checks its second argument too", "atan2", {F(1.0), I(0)}, "math.atan2 expected (Float)"},
        {"log of 0 is a domain error", "log", {F(0.0)}, "math.log domain error (x <= 0)"},
        {"log of -inf: finiteness before domain", "log", {F(-kInf)}, "math.log expected finite Float"},
        {"NaN is not finite", "exp", {F(kNaN)}, "math.exp expected finite Float"},
        {"exp overflows", "exp", {F(710.0)}, "math.exp produced non-finite Float"},
        {"pow of 0 by -1", "pow", {F(0.0), F(-1.0)}, "math.pow produced non-finite Float"},
        {"pow", "pow", {F(2.0), F(10.0)}, "f:1024"},
        {"asin at 1 is fine", "asin", {F(1.0)}, show(F(std::asin(1.0)))},
        {"acos at -1 is fine", "acos", {F(-1.0)}, show(F(std::acos(-1.0)))},
        {"asin past 1", "asin", {F(1.5)}, "math.asin domain error (|x| > 1)"},
        {"acos past -1", "acos", {F(-1.5)}, "math.acos domain error (|x| > 1)"},
        {"atanh at 1", "atanh", {F(1.0)}, "math.atanh domain error (|x| >= 1)"},
        {"ln1p at -1", "ln1p", {F(-1.0)}, "math.ln1p domain error (x <= -1)"},
        {"log10 of a negative", "log10", {F(-2.0)}, "math.log10 domain error (x <= 0)"},
        {"round halves away from zero", "round", {F(2.5)}, "f:3"},
        {"round negative halves away from zero", "round", {F(-2.5)}, "f:-3"},
        {"floor gives a Float", "floor", {F(2.7)}, "f:2"},
        {"ceil gives a Float", "ceil", {F(2.1)}, "f:3"},
        {"atan2 takes y first", "atan2", {F(1.0), F(0.0)}, show(F(std::atan2(1.0, 0.0)))},
        {"deg2rad", "deg2rad", {F(90.0)}, show(F(90.0 * 0.017453292519943295))},
        {"pi", "pi", {}, "f:3.141592653589793"},
        {"pi takes nothing", "pi", {F(1.0)}, "math.pi expected ()"},
        {"absf", "absf", {F(-2.5)}, "f:2.5"},
        {"absf refuses an Int with its shape text", "absf", {I(2)}, "math.absf expected (Float)"},
        {"minf keeps the first of -0.0 and 0.0", "minf", {F(-0.0), F(0.0)}, "f:-0"},
        {"minf keeps the first of 0.0 and -0.0", "minf", {F(0.0), F(-0.0)}, "f:0"},
        {"maxf", "maxf", {F(1.0), F(2.0)}, "f:2"},
        {"minf with an Int names both", "minf", {F(1.0), I(2)}, "math.minf expected (Float, Float)"},
        {"maxf refuses infinity", "maxf", {F(1.0), F(kInf)}, "math.maxf expected finite Float"},
        {"clampf", "clampf", {F(5.0), F(0.0), F(1.0)}, "f:1"},
        {"clampf bounds", "clampf", {F(5.0), F(1.0), F(0.0)}, "math.clampf invalid bounds (lo > hi)"},
        {"clampf checks finiteness before bounds",
         "clampf",
         {F(0.0), F(kNaN), F(0.0)},
         "math.clampf expected finite Float"},
        {"dot", "dot", {F(1.0), F(2.0), F(3.0), F(4.0)}, "f:11"},
        {"cross", "cross", {F(1.0), F(2.0), F(3.0), F(4.0)}, "f:-2"},
        {"dot overflows", "dot", {F(1e308), F(0.0), F(10.0), F(0.0)}, "math.dot produced non-finite Float"},
        {"length", "length", {F(3.0), F(4.0)}, "f:5"},
        {"length without intermediate overflow",
         "length",
         {F(std::ldexp(3.0, 1000)), F(std::ldexp(4.0, 1000))},
         show(F(std::ldexp(5.0, 1000)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is on exact text. A row whose expectation is computed here, such as
        // atan2(1, 0), therefore needs the same double from the module down to its last digit.
        EXPECT_EQ(outcome(c.function, c.args), c.expected);
    }
}

TEST_F(MathTest, NormalizeRewritesBothTargetsOrNeither) {
    // Keeps start values instead of ready arguments, because normalize writes its results back
    // through references to the two targets.
    struct NormalizeCase {
        std::string_view name;
        Value x;
        Value y;
        std::string expected;  // result or error, then the two targets
    };
    // The vector (3, 4) has length 5 and becomes (0.6, 0.8). The zero vector has no direction, so
    // it gives zeros, and the -0.0 comes back as plain 0. In the three failing rows both targets
    // must keep their start values, including the one that was valid on its own.
    const NormalizeCase cases[] = {
        {"3-4-5", F(3.0), F(4.0), "nil f:0.6 f:0.8"},
        {"zero vector stays zero", F(0.0), F(-0.0), "nil f:0 f:0"},
        {"too long to measure", F(kMax), F(kMax),
         "math.normalize produced non-finite Float " + show(F(kMax)) + " " + show(F(kMax))},
        {"target is an Int", I(3), F(4.0), "math.normalize expected (inout Float, inout Float) 3 f:4"},
        {"target is infinite", F(kInf), F(4.0), "math.normalize expected finite Float f:inf f:4"},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and normalize writes to its targets, so each row works on copies.
        Value x = c.x;
        Value y = c.y;
        // Kept in its own statement because the order in which the operands of + are evaluated is
        // not fixed: show(x) could otherwise run before the call had changed x.
        const std::string result = outcome("normalize", {Value::fromRef(&x), Value::fromRef(&y)});
        EXPECT_EQ(result + " " + show(x) + " " + show(y), c.expected);
    }

    Value x = F(0.0);
    // A reference to a reference: the write must land in x itself and not replace the link in
    // between. The vector (0, 2) has length 2 and becomes (0, 1).
    Value viaChain = Value::fromRef(&x);
    Value y = F(2.0);
    EXPECT_EQ(outcome("normalize", {Value::fromRef(&viaChain), Value::fromRef(&y)}), "nil");
    EXPECT_EQ(show(x) + " " + show(y), "f:0 f:1") << "a chain of references is followed";
    // A plain Float gives normalize nowhere to write, so it is refused with the same text as a
    // wrong argument count.
    EXPECT_EQ(outcome("normalize", {F(1.0), Value::fromRef(&y)}), "math.normalize expected (inout Float, inout Float)");
    EXPECT_EQ(outcome("normalize", {Value::fromRef(&y)}), "math.normalize expected (inout Float, inout Float)");
}

TEST_F(MathTest, GeneratorSequence) {
    // No seed call comes first: the first two draws must follow from the state that registration
    // sets.
    EXPECT_EQ(outcome("randU32", {}), std::to_string(kFirstDraw));
    EXPECT_EQ(outcome("randU32", {}), std::to_string(kSecondDraw));

    struct SeedCase {
        std::string_view name;
        std::int64_t seed;
        std::int64_t next;
    };
    // Only the low 32 bits of a seed count. 2^32 and -2^32 both have zeros there and so behave as
    // seed 0, while 7 * 2^32 + 0x12345678 keeps just 0x12345678 and restarts the first sequence.
    const SeedCase seeds[] = {
        {"seed 0 uses the replacement state", 0, kFirstDrawAfterZeroSeed},
        {"seed 2^32 keeps only low bits, which are 0", std::int64_t{1} << 32, kFirstDrawAfterZeroSeed},
        {"a negative seed keeps its low bits", -(std::int64_t{1} << 32), kFirstDrawAfterZeroSeed},
        {"seed 0x12345678 restarts the documented sequence", 0x12345678, kFirstDraw},
        {"high bits are dropped", (std::int64_t{7} << 32) | 0x12345678, kFirstDraw},
    };
    for (const SeedCase& c : seeds) {
        SCOPED_TRACE(c.name);
        // Seeding replaces the whole state, so a row does not depend on the draws before it.
        EXPECT_EQ(outcome("seed", {I(c.seed)}), "nil");
        EXPECT_EQ(outcome("randU32", {}), std::to_string(c.next));
    }
    EXPECT_EQ(outcome("seed", {F(1.0)}), "math.seed expected (Int)");
    EXPECT_EQ(outcome("randU32", {I(1)}), "math.randU32 expected ()");
}

TEST_F(MathTest, DrawsFromTheSameState) {
    struct DrawCase {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
        std::int64_t nextU32;  // what randU32 gives right after
    };
    // The first draw, 2274908837, ends in 7, so randInt(0, 9) gives 7 and randInt(-10, -1) gives
    // -10 + 7 = -3. Divided by 2^32 it is about 0.53. The full Int range has 2^64 values, a count
    // that does not fit in 64 bits, so there the draw is added to the lower bound without a
    // modulo.
    const DrawCase cases[] = {
        {"randFloat01 is the draw times 2^-32", "randFloat01", {}, show(F(kFirstDraw / 4294967296.0)), kSecondDraw},
        {"randInt reduces by modulo", "randInt", {I(0), I(9)}, std::to_string(kFirstDraw % 10), kSecondDraw},
        {"a one-value range still draws", "randInt", {I(5), I(5)}, "5", kSecondDraw},
        {"bad bounds do not draw", "randInt", {I(6), I(5)}, "math.randInt invalid bounds (lo > hi)", kFirstDraw},
        {"the full Int range adds the draw",
         "randInt",
         {I(kIntMin), I(kIntMax)},
         std::to_string(kIntMin + kFirstDraw),
         kSecondDraw},
        {"a negative range", "randInt", {I(-10), I(-1)}, std::to_string(-10 + kFirstDraw % 10), kSecondDraw},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the generator back in its start state, so that the next draw is kFirstDraw again.
        call("seed", {I(0x12345678)});
        EXPECT_EQ(outcome(c.function, c.args), c.expected);
        // Shows whether the call used a draw: kSecondDraw follows if it did, and kFirstDraw if it
        // failed before touching the state, as with bad bounds.
        EXPECT_EQ(outcome("randU32", {}), std::to_string(c.nextU32));
    }
}

TEST_F(MathTest, EachRegistrationHasItsOwnGenerator) {
    VirtualMachine other;
    ASSERT_TRUE(registerStdlibVM_math(other));
    // Seeding and drawing on one machine must not move the other's generator, which still has to
    // give its first number.
    call("seed", {I(99)});
    call("randU32", {});
    EXPECT_EQ(other.hostRegistry.callByName(other, "math", "randU32", {}).asInt(), kFirstDraw);
}

TEST(MathRegistrationTest, RegistersEveryFunctionWithItsIds) {
    VirtualMachine vm;
    ASSERT_TRUE(registerStdlibVM_math(vm));
    std::size_t count = 0;
    for (const std::string& name : vm.listHostModuleFunctions()) {
        // Counts by prefix, so host functions of other modules on the machine would not disturb
        // the total.
        count += name.starts_with("math.") ? 1 : 0;
    }
    EXPECT_EQ(count, 45u);
    // With exactly 45 names counted, a bound slot for each id from 1 to 45 shows that the ids have
    // no gaps.
    for (std::uint32_t fn = 1; fn <= 45; ++fn) {
        EXPECT_NE(vm.hostRegistry.boundSlot(1, fn), nullptr) << "fnId " << fn;
    }
    EXPECT_EQ(vm.hostFunctionArity("math", "normalize"), 2u);
    EXPECT_EQ(vm.hostFunctionArity("math", "dot"), 4u);
    EXPECT_EQ(vm.hostFunctionArity("math", "pi"), 0u);
    EXPECT_FALSE(registerStdlibVM_math(vm));
}

TEST(MathRegistrationTest, StopsAtTheFirstRefusal) {
    VirtualMachine vm;
    // Fifth in the module's order: add to div register, the rest do not.
    ASSERT_TRUE(vm.registerHostModuleFunction("math", "mod", 2, [](const Args&) { return Value(); }));
    EXPECT_FALSE(registerStdlibVM_math(vm));
    // Registration is not undone after a refusal: the four functions that came before mod stay,
    // next to the mod that was already there. The list is sorted by name, not by order of
    // registration.
    EXPECT_EQ(vm.listHostModuleFunctions(),
              (std::vector<std::string>{"math.add", "math.div", "math.mod", "math.mul", "math.sub"}));
}

class MathProgramTest : public MathTest {
protected:
    // Loads the builder again on each run, so a function must be added before the run that needs
    // it. The program is held in a member and stays in place for the whole call.
    Value run(std::string_view function) {
        program_ = builder_.load();
        return vm_.callFunction(program_, function, {});
    }

    ProgramBuilder builder_;
    BytecodeProgram program_;
};

TEST_F(MathProgramTest, CallsByNameAndById) {
    builder_.function("byName", 0, 0).pushInt(40).pushInt(2).callHost("math", "add", 2).ret();
    // 40 and 2 give 80 for mul but 42 for add, so a shifted id would show in the result.
    builder_.function("byId", 0, 0).pushInt(40).pushInt(2).callHostId(1, 3, 2).ret();
    builder_.function("floatById", 0, 0).pushFloat(-2.5).callHostId(1, 14, 1).ret();
    // Expects the very first draw, so nothing earlier in this test may use the generator.
    builder_.function("drawById", 0, 0).callHostId(1, 44, 0).ret();
    EXPECT_EQ(show(run("byName")), "42");
    EXPECT_EQ(show(run("byId")), "80");
    EXPECT_EQ(show(run("floatById")), "f:-3");
    EXPECT_EQ(show(run("drawById")), std::to_string(kFirstDraw));
}

TEST_F(MathProgramTest, ModByZeroIsCaughtByTheScript) {
    for (const bool byId : {false, true}) {
        SCOPED_TRACE(byId ? "by id" : "by name");
        // A new builder for each pass, since both passes define a function named main.
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 0);
        // If mod throws, control goes to the label with the thrown value on the stack, and the ret
        // there returns it. If it did not throw, the first ret would return a number and the
        // Struct check below would fail.
        main.pushHandler("caught").pushInt(5).pushInt(0);
        byId ? main.callHostId(1, 5, 2) : main.callHost("math", "mod", 2);
        main.ret().label("caught").ret();
        const BytecodeProgram p = b.load();
        const Value thrown = vm_.callFunction(p, "main", {});
        // Must be fatal, because the next lines read the value as a struct.
        ASSERT_TRUE(thrown.is(ValueKind::Struct));
        EXPECT_EQ(thrown.asStruct()->typeName, "Error");
        // The thrown Error carries no fields, so a handler learns the type name and nothing about
        // the failed call.
        EXPECT_EQ(thrown.asStruct()->fields.size(), 0u);
    }
}

TEST_F(MathProgramTest, OtherFailuresAreNotCatchable) {
    // A handler is in place, yet div by zero ends the call as a VM error.
    builder_.function("main", 0, 0)
        .pushHandler("caught")
        .pushInt(5)
        .pushInt(0)
        .callHost("math", "div", 2)
        .ret()
        .label("caught")
        .pushString("caught")
        .ret();
    // The same throw as in the test above but with no handler, so it ends the call as a VMError.
    builder_.function("uncaughtMod", 0, 0).pushInt(5).pushInt(0).callHostId(1, 5, 2).ret();
    try {
        run("main");
        // Reached only when the call returns normally; without this line a missing error would
        // pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // Only the end is compared, because the machine may put the failing call in front of the
        // module's message.
        EXPECT_TRUE(e.message.ends_with("math.div divide by zero")) << e.message;
    }
    try {
        run("uncaughtMod");
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // A thrown value that no handler takes is reported by its text, here the struct's type
        // name.
        EXPECT_EQ(e.message, "unhandled thrown error: <struct Error>");
    }
}

}  // namespace
