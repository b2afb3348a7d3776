// The library's maths functions that the plain run loop computes on its
// operand stack must be indistinguishable from the host calls the
// instrumented body makes: the same bits of the result, error texts,
// offsets and call stacks, and a host's own function under the same ids is
// still called.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerDefaultStdlibVM;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
namespace VM = BrackwenScript::Script::VM;

// A Float shown by its bits, so that -0.0 and 0.0 (and NaN payloads) differ.
std::string exactText(const Value& v) {
    std::string out = std::to_string(static_cast<int>(v.kind())) + ":" + text(v);
    if (v.is(ValueKind::Float)) {
        const double d = v.asFloat();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        out += "#" + std::to_string(bits);
    }
    return out;
}

std::string mathCallOutcome(VirtualMachine& vm, const BytecodeProgram& program, const Value& arg) {
    try {
        return "returned " + exactText(vm.callFunction(program, "main", {arg}));
    } catch (const VMError& e) {
        std::string out = "error " + e.message + " at " + std::to_string(e.ip);
        for (const VM::CallStackEntry& entry : e.callStack) {
            out += " / " + entry.functionName + "@" + std::to_string(entry.ip);
        }
        return out;
    } catch (const std::exception& e) {
        return std::string("raised ") + e.what();
    }
}

// main(x) returns inner(x), which returns math.sqrt(x): errors carry a call
// stack of two frames.
BytecodeProgram sqrtProgram(std::uint32_t& callAt) {
    const auto id = VM::findHostFunctionId("math", "sqrt");
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("inner").ret();
    b.function("inner", 1, 1).loadLocal(0).label("call").callHostId(id->moduleId, id->fnId, 1).ret();
    callAt = b.addressOf("inner", "call");
    return b.load();
}

TEST(LibraryMathInPlace, SqrtBehavesAsTheLibraryFunction) {
    std::uint32_t callAt = 0;
    const BytecodeProgram program = sqrtProgram(callAt);
    ASSERT_TRUE(VM::codeProofHolds(program));
    EXPECT_EQ(program.proof.runCode[callAt], VM::kMathSqrtByte);

    VirtualMachine plain;
    VirtualMachine single;
    VM::ProfileCounters counters{};
    ASSERT_TRUE(registerDefaultStdlibVM(plain));
    ASSERT_TRUE(registerDefaultStdlibVM(single));
    single.profileCounters = &counters;
    const double inf = std::numeric_limits<double>::infinity();
    const Value args[] = {
        F(2.0),
        F(0.0),
        F(-0.0),
        F(std::numeric_limits<double>::max()),
        F(std::numeric_limits<double>::denorm_min()),
        F(-1.0),
        F(-std::numeric_limits<double>::denorm_min()),
        F(inf),
        F(-inf),
        F(std::numeric_limits<double>::quiet_NaN()),
        I(4),
        B(true),
        Nil(),
        S("4"),
    };
    for (const Value& arg : args) {
        SCOPED_TRACE(exactText(arg));
        EXPECT_EQ(mathCallOutcome(plain, program, arg), mathCallOutcome(single, program, arg));
    }
}

// Only the library's own function is computed in place: a host's function
// under the same ids, a missing one, and a call with another argument count
// take the host call.
TEST(LibraryMathInPlace, OnlyTheLibrarysSqrtRunsInPlace) {
    std::uint32_t callAt = 0;
    const BytecodeProgram program = sqrtProgram(callAt);

    VirtualMachine hosted;
    ASSERT_TRUE(hosted.registerHostModuleFunction("math", "sqrt", 1, [](const Args&) { return F(42.0); }));
    EXPECT_EQ(mathCallOutcome(hosted, program, F(4.0)), "returned 3:42#" + std::to_string(0x4045000000000000ull));

    VirtualMachine bare;
    const auto id = VM::findHostFunctionId("math", "sqrt");
    EXPECT_EQ(mathCallOutcome(bare, program, F(4.0)),
              "error unknown host module id call: moduleId=" + std::to_string(id->moduleId) +
                  ", fnId=" + std::to_string(id->fnId) + " at " + std::to_string(callAt) + " / inner@" +
                  std::to_string(callAt + 13) + " / main@" + std::to_string(program.functions[0].entry + 10));

    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).loadLocal(0).callHostId(id->moduleId, id->fnId, 2).ret();
    const BytecodeProgram two = b.load();
    EXPECT_EQ(two.proof.runCode, two.code);
}

}  // namespace
