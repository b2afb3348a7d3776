// Standard-library calls inside compiled code answer as the registered
// functions do, with the JIT off and on.

#include "script/stdlib/math_module.h"
#include "script/stdlib/time_debug_module.h"
#include "tests/script/jit/jit_test_support.h"

#include <limits>

namespace VantaHollow::Testing {
namespace {

void registerModules(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_debug(vm);
}

struct Case {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;
    std::string expected;
    std::string printed = "";
    bool compiles = true;
};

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
    for (const Case& c : cases) {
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
}

}  // namespace
}  // namespace VantaHollow::Testing
