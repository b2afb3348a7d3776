// Standard-library calls inside compiled code answer as the registered
// functions do, with the JIT off and on.

#include "script/stdlib/math_module.h"
#include "script/stdlib/str_module.h"
#include "script/stdlib/time_debug_module.h"
#include "tests/script/jit/jit_test_support.h"

#include <limits>

namespace VantaHollow::Testing {
namespace {

void registerModules(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_debug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

struct Case {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;
    std::string expected;
    std::string printed = "";
    bool compiles = true;
};

// Runs main() -> f() with the JIT off and on: same outcome, same output, and
// f compiled exactly when the case says so.
void expectSameAsInterpreted(const Case& c);

TEST(JitIntrinsics, SameAnswersAsTheRegisteredFunctions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"math.add wraps", [&](FunctionBuilder& f) { f.pushInt(kMax).pushInt(1).callHostId(1, 1, 2).ret(); },
         "value 2 " + std::to_string(std::numeric_limits<std::int64_t>::min())},
        {"math.sub and math.mul", [](FunctionBuilder& f) {
             f.pushInt(7).pushInt(10).callHostId(1, 2, 2).pushInt(-6).callHostId(1, 3, 2).ret();
         }, "value 2 18"},
        {"math.min and math.max", [](FunctionBuilder& f) {
             f.pushInt(3).pushInt(-4).callHostId(1, 7, 2).pushInt(100).pushInt(9).callHostId(1, 8, 2)
                 .callHostId(1, 1, 2).ret();
         }, "value 2 96"},
        {"debug.print of an Int writes it and answers nil", [](FunctionBuilder& f) {
             f.pushInt(-5).callHostId(5, 1, 1).jumpIfNil("nil").pop().pushInt(0).ret()
                 .label("nil").pushInt(1).ret();
         }, "value 2 1", "-5\n"},
        {"math.min with a Float stays with the registry", [](FunctionBuilder& f) {
             f.pushInt(1).pushFloat(2.5).callHostId(1, 7, 2).ret();
         }, "error host module id call failed", "", false},
    };
    for (const Case& c : cases) expectSameAsInterpreted(c);
}

// Int arguments in script order, then the call by id.
std::function<void(FunctionBuilder&)> intCall(std::uint32_t module, std::uint32_t function,
                                              std::vector<std::int64_t> args) {
    return [=](FunctionBuilder& f) {
        for (std::int64_t a : args) f.pushInt(a);
        f.callHostId(module, function, static_cast<std::uint32_t>(args.size())).ret();
    };
}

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
        f.callHostId(2, function, static_cast<std::uint32_t>(args.size()))
            .jumpIfFalse("no").pushInt(1).ret().label("no").pushInt(0).ret();
    };
}

TEST(JitIntrinsics, IntegerAbsAndClampIncludingTheirDomainErrors) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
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
        {"the failure leaves no later side effect", [](FunctionBuilder& f) {
             f.pushInt(1).callHostId(5, 1, 1).pop().pushInt(0).pushInt(2).pushInt(1).callHostId(1, 9, 3)
                 .callHostId(5, 1, 1).pop().pushInt(0).ret();
         }, "error host module id call failed: moduleId=1, fnId=9", "1\n"},
        {"abs of a Float stays with the registry", [](FunctionBuilder& f) {
             f.pushFloat(-2.5).callHostId(1, 6, 1).ret();
         }, "error host module id call failed: moduleId=1, fnId=6", "", false},
    };
    for (const Case& c : cases) expectSameAsInterpreted(c);
}

TEST(JitIntrinsics, StringLengthAndPredicatesOnStrings) {
    const Case cases[] = {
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
        {"a predicate drives a branch", [](FunctionBuilder& f) {
             f.pushString("abc").pushString("c").callHostId(2, 6, 2).jumpIfFalse("no")
                 .pushString("abc").callHostId(2, 2, 1).ret().label("no").pushInt(-1).ret();
         }, "value 2 3"},
        {"len of an Int stays with the registry", intCall(2, 2, {5}),
         "error host module id call failed: moduleId=2, fnId=2", "", false},
        {"contains with an Int needle stays with the registry", [](FunctionBuilder& f) {
             f.pushString("a1").pushInt(1).callHostId(2, 3, 2).ret();
         }, "error host module id call failed: moduleId=2, fnId=3", "", false},
    };
    for (const Case& c : cases) expectSameAsInterpreted(c);
}

void expectSameAsInterpreted(const Case& c) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 0, 0).call("f").ret();
        c.body(b.function("f", 0, 0));
        const BytecodeProgram program = b.load();
        testing::internal::CaptureStdout();
        const JitRun interpreted = runProgram(program, {}, false, registerModules);
        const std::string printedInterpreted = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        const JitRun compiled = runProgram(program, {}, true, registerModules);
        const std::string printedCompiled = testing::internal::GetCapturedStdout();
        EXPECT_EQ(interpreted.outcome.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(compiled.outcome, interpreted.outcome);
        EXPECT_EQ(printedInterpreted, c.printed);
        EXPECT_EQ(printedCompiled, printedInterpreted);
        EXPECT_EQ(compiled.compiled.size() == 1, c.compiles);
}

}  // namespace
}  // namespace VantaHollow::Testing
