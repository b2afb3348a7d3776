#pragma once
// One loaded script program with the virtual machine that runs it, its
// entry-point flags and its crash state.
//
// loadBytecodeRuntimeFromFile reads the program through the asset layer,
// checks its integrity sidecar, loads it, registers the standard library, the
// host API and the native modules, requires main() and applies the JIT policy.
// The caller runs main() through callFunction and the other entry points from
// its frame loop. A failed entry point hands back one line of error text and
// puts the runtime into its crashed state (the cursor is shown again once);
// deciding what the failure means is the caller's business.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/bytecode_program.h"
#include "script/vm/instruments.h"
#include "script/vm/value.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "scripting/host_api.h"
#include "scripting/integrity_check.h"

namespace Game::Scripting {

struct BytecodeRuntime {
    bool loaded = false;
    bool hasTick = false;                 // tick(deltaTime)
    bool hasRender = false;               // render()
    bool hasRenderOverlay = false;        // renderOverlay()
    bool hasHandleEvent = false;          // handleEvent(e)
    bool hasShutdown = false;             // shutdown()
    bool crashed = false;                 // set by the first disableAfterCrash, never cleared
    std::string lastError;                // the first failed call's text
    std::function<void()> restoreCursor;  // empty when the host API has no cursor control
    std::string path;                     // as given to the loader
    BrackwenScript::Script::BytecodeProgram program;
    // Held through a pointer so that its address survives moves of the record:
    // native modules and host functions keep pointing at it.
    std::unique_ptr<BrackwenScript::Script::VM::VirtualMachine> vm;
    std::optional<BrackwenScript::Script::VM::PausedSnapshot> pausedSnapshot;

    BytecodeRuntime();
    ~BytecodeRuntime();
    BytecodeRuntime(BytecodeRuntime&&) noexcept;
    BytecodeRuntime& operator=(BytecodeRuntime&&) noexcept;
    BytecodeRuntime(const BytecodeRuntime&) = delete;
    BytecodeRuntime& operator=(const BytecodeRuntime&) = delete;

    // Each returns true when it called nothing or the call completed, false
    // with the text in *error (when given) when the script failed.
    bool callFunction(std::string_view name, std::string* error);
    // Delivers the pending script notifications first (only while loaded).
    bool tick(float deltaTime, std::string* error);
    bool render(std::string* error);
    bool renderOverlay(std::string* error);
    bool handleEvent(const BrackwenScript::Script::Runtime::Value& event, std::string* error);
    // Removes every script notification observer first, loaded or not.
    bool shutdown(std::string* error);

    // The first call enters the crashed state; later calls drop their text.
    void disableAfterCrash(std::string message);

private:
    bool callGuarded(std::string_view name, const std::vector<BrackwenScript::Script::Runtime::Value>& args,
                     std::string* error);
    void deliverNotification(const std::string& handler, const std::string& name, const std::string& payload,
                             const std::string& sender);

    // Failing notification handlers are logged at most once per second; the
    // lines in between are counted and reported with the next one.
    std::optional<std::chrono::steady_clock::time_point> lastHandlerErrorLog_;
    std::uint64_t suppressedHandlerErrors_ = 0;
};

// Nothing (after a logged reason) when the program cannot be loaded.
[[nodiscard]] std::optional<BytecodeRuntime> loadBytecodeRuntimeFromFile(const std::string& path, const HostApi& api);

// "vm error: " [file:line:col: ] message, then "\nstack:\n" and one
// "  at name (ip=N)\n" line per frame, innermost first, when there are frames.
[[nodiscard]] std::string formatVmError(const BrackwenScript::Script::BytecodeProgram& program,
                                        const BrackwenScript::Script::VM::VMError& error);

[[nodiscard]] bool hasEntryPoint(const BrackwenScript::Script::BytecodeProgram& program, std::string_view name,
                                 unsigned count);

// The settings that shape program loads, as the game's settings document
// holds them (the key of each in its comment).
struct ScriptRuntimeSettings {
    bool integrityCheckDisabled = false;                        // disableEmbeddedIntegrityCheck
    std::uint32_t integrityMix = kDefaultIntegrityMixConstant;  // scriptIntegrityMix
    bool jit = true;                                            // scriptJit
    bool jitLog = false;                                        // scriptJitLog
    std::string jitDeny;                                        // scriptJitDeny: names split at commas
};

// Hands the settings to the runtime, before the first load, logging which way
// the integrity check goes.
void applyScriptRuntimeSettings(const ScriptRuntimeSettings& settings);

}  // namespace Game::Scripting
