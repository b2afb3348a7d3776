#pragma once
// The JIT policy of the script host runtime: the process-wide settings that
// decide at each program load whether a JIT compiler is installed, and the
// compiler that is installed, a decorator of the asmjit backend that refuses
// denied functions and logs what is compiled, denied or failed.
//
// The runtime's loader calls installScriptJit with a sink that writes to the
// engine log (VYR_Log for info lines, VYR_LogError for errors).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/jit_interface.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace Game::Scripting {

// Set by the application shell from scriptJit, scriptJitLog and scriptJitDeny
// before the first load; read during loads. No lock: main thread only.
void setScriptJitEnabled(bool enabled);
void setScriptJitLogEnabled(bool enabled);
// Replaces the deny set: the comma-separated names, each without the blanks
// and tabs around it; empty pieces are dropped.
void setScriptJitDenyList(const std::string& list);
[[nodiscard]] bool scriptJitEnabled();
[[nodiscard]] bool scriptJitLogEnabled();
[[nodiscard]] const std::set<std::string, std::less<>>& scriptJitDenySet();

// The VM debug bridge's shared state. Nothing in the engine enables it; the
// policy only reads the flag.
struct VmDebugBridgeState {
    std::mutex mutex;
    bool enabled = false;
};
[[nodiscard]] VmDebugBridgeState& vmDebugBridgeState();
[[nodiscard]] bool isVmDebugBridgeEnabled();

// Where the policy's lines go.
struct JitLogSink {
    std::function<void(std::string_view)> info;
    std::function<void(std::string_view)> error;
};

class LoggingJitCompiler final : public BrackwenScript::Script::VM::JitCompiler {
public:
    LoggingJitCompiler(std::unique_ptr<BrackwenScript::Script::VM::JitCompiler> inner, JitLogSink log);

    BrackwenScript::Script::VM::JitCompileResult compile(
        const BrackwenScript::Script::BytecodeProgram& program, std::uint64_t functionIndex,
        BrackwenScript::Script::VM::JitCallCountMap* callCounts) override;
    std::optional<std::uint64_t> emptyQuery(std::uintptr_t a, std::uintptr_t b, std::int32_t c,
                                            std::uint64_t d) override {
        return inner_->emptyQuery(a, b, c, d);
    }
    BrackwenScript::Script::VM::JitDispatchTable* dispatchTable() override { return inner_->dispatchTable(); }
    // On the stack the inner backend keeps for its code.
    std::int64_t callNative(BrackwenScript::Script::VM::JitDispatchTable* table, std::uint64_t function,
                            BrackwenScript::Script::Runtime::Value* frame, const std::int64_t* words) override {
        return inner_->callNative(table, function, frame, words);
    }

private:
    std::unique_ptr<BrackwenScript::Script::VM::JitCompiler> inner_;
    std::vector<std::uint8_t> loggedCompiled_;  // 1 once function i's "compiled" line is written
    std::set<std::string, std::less<>> loggedDenied_;
    JitLogSink log_;
};

using JitBackendFactory = std::function<std::unique_ptr<BrackwenScript::Script::VM::JitCompiler>()>;

// At program load: installs a LoggingJitCompiler around a new backend (the
// asmjit backend unless makeInner says otherwise) into the machine, or
// nothing when the settings or the debug bridge say no. Logs exactly one line.
void installScriptJit(BrackwenScript::Script::VM::VirtualMachine& vm, const JitLogSink& log,
                      const JitBackendFactory& makeInner = {});

}  // namespace Game::Scripting
