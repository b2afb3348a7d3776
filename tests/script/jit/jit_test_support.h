#pragma once
// Runs a program with the JIT off and on and reports what each run gave, as
// text that compares exactly: the result's kind and text, or the error's
// message and offset, or the uncaught throw's value and offset.

#include "script/jit/jit_backend_asmjit.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"
#include "tests/support/bytecode_assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VantaHollow::Testing {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::JitBackendAsmJit;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
using BrackwenScript::Script::VM::UncaughtThrow;

inline std::string outcomeText(const Value& v) {
    return "value " + std::to_string(static_cast<int>(v.kind())) + " " +
           BrackwenScript::Script::Runtime::valueToString(v);
}

// One run of main(args); the JIT's machine also reports which functions
// ended up with native code.
struct JitRun {
    std::string outcome;
    std::vector<std::string> compiled;
};

inline JitRun runProgram(const BytecodeProgram& program, const std::vector<Value>& args, bool jit,
                         const std::function<void(VirtualMachine&)>& prepare = {}) {
    VirtualMachine vm;
    if (prepare) prepare(vm);
    if (jit) vm.enableJit(std::make_unique<JitBackendAsmJit>());
    JitRun run;
    try {
        run.outcome = outcomeText(vm.callFunctionRaw(program, "main", args));
    } catch (const VMError& e) {
        run.outcome = "error " + e.message + " @" + std::to_string(e.ip);
    } catch (const UncaughtThrow& t) {
        run.outcome = "throw " + BrackwenScript::Script::Runtime::valueToString(t.value) + " @" + std::to_string(t.ip);
    } catch (const std::exception& e) {
        run.outcome = std::string("exception ") + e.what();
    }
    if (jit) {
        const auto* table = vm.jit->dispatchTable();
        for (std::uint64_t i = 0; i < table->count; ++i) {
            if (table->entries[i].code != nullptr) run.compiled.push_back(program.functions[i].name);
        }
    }
    return run;
}

}  // namespace VantaHollow::Testing
