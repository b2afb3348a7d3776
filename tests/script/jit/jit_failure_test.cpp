// Compiled code failing the way the interpreter fails: "native" functions
// written against the runtime helpers record failures that the machine's
// fast path raises at the Call.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/heap_objects.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing::JitFailureTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;

// Installs the given natives for functions 1, 2, ... of the program.
class TableBackend : public JitCompiler {
public:
    explicit TableBackend(std::vector<JitNativeEntry> natives) : natives_(std::move(natives)) {}
    JitCompileResult compile(const BytecodeProgram& program, std::uint64_t f, JitCallCountMap*) override {
        if (table_.entries == nullptr) {
            entries_.resize(program.functions.size());
            table_.entries = entries_.data();
            table_.count = entries_.size();
        }
        if (f == 0 || f > natives_.size()) return {JitCompileStatus::NotCompilable, {}};
        entries_[f].code = natives_[f - 1];
        entries_[f].arity = static_cast<std::uint8_t>(program.functions[f].arity);
        return {JitCompileStatus::Compiled, {}};
    }
    JitDispatchTable* dispatchTable() override { return &table_; }

private:
    std::vector<JitNativeEntry> natives_;
    std::vector<JitEntry> entries_;
    JitDispatchTable table_;
};

constexpr std::uint64_t kDivIp = 501;
constexpr std::uint64_t kModIp = 502;
constexpr std::uint64_t kCallIp = 503;

std::int64_t nativeDiv(JitDispatchTable* t, Value*, std::int64_t a, std::int64_t b, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return jit_int_div(t, a, b, kDivIp);
}
std::int64_t nativeMod(JitDispatchTable* t, Value*, std::int64_t a, std::int64_t b, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return jit_int_mod(t, a, b, kModIp);
}
// depth(n): n == 0 ? 0 : 1 + depth(n - 1), as compiled code makes those
// calls: the n nested Calls may go only as deep as the calls the machine
// left below the entered one, and the first past them fails at its offset.
std::int64_t nativeDepth(JitDispatchTable* t, Value*, std::int64_t n, std::int64_t, std::int64_t, std::int64_t,
                         std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    if (static_cast<std::uint64_t>(n) > t->callsLeft) {
        jit_fail_error(t, kJitDepthExceededMessage, kCallIp);
        return 0;
    }
    return n;
}

// Functions 1 to 3 get the natives; their interpreted bodies return -1.
BytecodeProgram failingProgram() {
    ProgramBuilder b;
    b.function("unused", 0, 0).pushNil().ret();
    b.function("div", 2, 2).pushInt(-1).ret();
    b.function("mod", 2, 2).pushInt(-1).ret();
    b.function("depth", 1, 1).pushInt(-1).ret();
    b.function("divide", 2, 2).loadLocal(0).loadLocal(1).call("div").ret();
    b.function("modulo", 2, 2)
        .pushHandler("caught")
        .loadLocal(0)
        .loadLocal(1)
        .call("mod")
        .popHandler()
        .ret()
        .label("caught")
        .ret();
    b.function("nest", 1, 1).loadLocal(0).call("depth").ret();
    return b.load();
}

Value run(const BytecodeProgram& program, std::string_view name, std::vector<Value> args) {
    VirtualMachine vm;
    vm.enableJit(std::make_unique<TableBackend>(std::vector<JitNativeEntry>{nativeDiv, nativeMod, nativeDepth}));
    // The table's code stands in for short functions: the Calls must enter it.
    vm.jitCallCounts->interpretedLeafWeight = 0;
    return vm.callFunction(program, name, args);
}

TEST(JitFailures, CompiledCodeFailsLikeTheInterpreter) {
    const BytecodeProgram program = failingProgram();
    // depth(n) under nest: n + 2 frames.
    constexpr auto kLimit = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth);
    struct Case {
        std::string_view name;
        std::string_view function;
        std::int64_t a;
        std::int64_t b;
        std::string result;  // text of the result, or of the VMError as "error: <message> @<ip>"
    };
    const Case cases[] = {
        {"division", "divide", 7, -2, "-3"},
        {"smallest Int / -1 wraps", "divide", INT64_MIN, -1, "-9223372036854775808"},
        {"division by zero is a VMError at the recorded offset", "divide", 1, 0, "error: division by zero @501"},
        {"remainder", "modulo", -7, 2, "-1"},
        {"smallest Int mod -1", "modulo", INT64_MIN, -1, "0"},
        {"Mod by zero throws an Error struct to the interpreter's handler", "modulo", 1, 0, "struct Error"},
        {"compiled recursion to the machine's limit", "nest", kLimit - 2, 0, std::to_string(kLimit - 2)},
        {"compiled recursion past the limit", "nest", kLimit - 1, 0, "error: stack overflow @503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::vector<Value> args{Value::fromInt(c.a)};
        if (c.function != "nest") args.push_back(Value::fromInt(c.b));
        try {
            const Value result = run(program, c.function, args);
            text = result.is(ValueKind::Struct) ? "struct " + result.asStruct()->typeName
                                                : BrackwenScript::Script::Runtime::valueToString(result);
        } catch (const VMError& error) {
            text = "error: " + error.message + " @" + std::to_string(error.ip);
        }
        EXPECT_EQ(text, c.result);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitFailureTests
