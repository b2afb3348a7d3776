#pragma once
// Helpers for the interpreter tests: run a function of an assembled program
// and capture what it returned or raised.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/host_function_ids.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using BrackwenScript::Script::VM::CallStackEntry;
using BrackwenScript::Script::VM::UncaughtThrow;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// A compiler that compiles nothing and answers as if each function waited on
// a callee: the machine counts calls and back edges, keeps the fate of a
// function it enters open, and runs the plain body with the JIT's dispatch
// table.
class CountingOnlyJit : public BrackwenScript::Script::VM::JitCompiler {
public:
    explicit CountingOnlyJit(bool readsBackEdgeCounts = true) { readsBackEdges = readsBackEdgeCounts; }
    BrackwenScript::Script::VM::JitCompileResult compile(const BytecodeProgram&, std::uint64_t,
                                                         BrackwenScript::Script::VM::JitCallCountMap*) override {
        return {BrackwenScript::Script::VM::JitCompileStatus::Deferred, {}};
    }
    BrackwenScript::Script::VM::JitDispatchTable* dispatchTable() override { return &table_; }

private:
    BrackwenScript::Script::VM::JitDispatchTable table_;
};

// What a run showed, as one comparable line: "returned " and what returned()
// describes, or the error with its offset and call stack, or what else was
// raised; then the size of the stack the run left behind.
template <typename Returned>
std::string runOutcomeText(VirtualMachine& vm, Returned&& returned) {
    std::string out;
    try {
        out = "returned " + returned();
    } catch (const VMError& e) {
        out = "error " + e.message + " at " + std::to_string(e.ip);
        for (const CallStackEntry& entry : e.callStack)
            out += " / " + entry.functionName + "@" + std::to_string(entry.ip);
    } catch (const std::exception& e) {
        out = std::string("raised ") + e.what();
    }
    return out + " stack " + std::to_string(vm.valueStack.size());
}

// A call of the core library's `function` with argCount arguments; a name
// the library lacks fails the test.
inline FunctionBuilder& callCore(FunctionBuilder& f, const char* function, std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId("core", function);
    EXPECT_TRUE(id.has_value()) << function;
    return id ? f.callHostId(id->moduleId, id->fnId, argCount) : f;
}

// The VMError that calling name raised, or nothing (with a test failure) when
// the call returned or raised something else.
inline std::optional<VMError> vmErrorOf(VirtualMachine& vm, const BytecodeProgram& program, std::string_view name,
                                        const std::vector<Value>& args = {}) {
    try {
        const Value result = vm.callFunction(program, name, args);
        ADD_FAILURE() << "returned " << BrackwenScript::Script::Runtime::valueToString(result);
    } catch (const VMError& error) {
        return error;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "raised " << e.what();
    }
    return std::nullopt;
}

// A text only the host's value holds, for tests that count its shares:
// Value::fromString shares a short text with the thread's cache of texts
// made last.
inline Value hostOnlyText(std::string text) {
    return Value::fromSharedString(std::make_shared<std::string>(std::move(text)));
}

inline std::int64_t intResult(VirtualMachine& vm, const BytecodeProgram& program, std::string_view name,
                              const std::vector<Value>& args = {}) {
    const Value result = vm.callFunction(program, name, args);
    EXPECT_EQ(result.kind(), ValueKind::Int) << BrackwenScript::Script::Runtime::valueToString(result);
    return result.is(ValueKind::Int) ? result.asInt() : 0;
}

}  // namespace VantaHollow::Testing
