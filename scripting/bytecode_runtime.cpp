// Sections: the record; error text; entry points; notification delivery;
// loading; settings.

#include "scripting/bytecode_runtime.h"

#include <cinttypes>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "core/log.h"
#include "platform/assets/asset_packs.h"
#include "script/jit/jit_policy.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/bytecode_loader.h"
#include "scripting/host_api_spec.h"
#include "scripting/integrity_check.h"
#include "scripting/native_modules.h"
#include "scripting/script_notifications.h"

namespace Game::Scripting {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// The machine can be neither copied nor moved, so the record owns it through a pointer: moving the
// record leaves the machine at its address and the source with a null vm.
BytecodeRuntime::BytecodeRuntime() : vm(std::make_unique<VirtualMachine>()) {}
BytecodeRuntime::~BytecodeRuntime() = default;
BytecodeRuntime::BytecodeRuntime(BytecodeRuntime&&) noexcept = default;
BytecodeRuntime& BytecodeRuntime::operator=(BytecodeRuntime&&) noexcept = default;

// ---- Error text ------------------------------------------------------------

std::string formatVmError(const BytecodeProgram& program, const VMError& error) {
    std::string text = "vm error: ";
    // The debug lookup takes 32 bits. A plain cast would turn ip 4294967301 into 5 and report an
    // unrelated source line; clamping gives 4294967295 instead.
    const std::uint64_t ip = std::min<std::uint64_t>(error.ip, std::numeric_limits<std::uint32_t>::max());
    // With a debug entry the text reads "vm error: file:12:5: message"; without one the position
    // is left out and the message follows the prefix directly.
    if (const auto* location = program.findDebugEntry(static_cast<std::uint32_t>(ip))) {
        text +=
            location->fileName + ":" + std::to_string(location->line) + ":" + std::to_string(location->column) + ": ";
    }
    text += error.message;
    if (!error.callStack.empty()) {
        text += "\nstack:\n";
        for (const auto& frame : error.callStack) {
            text += "  at " + frame.functionName + " (ip=" + std::to_string(frame.ip) + ")\n";
        }
    }
    return text;
}

// The parameter count has to match exactly: a script that defines tick() without a parameter
// counts as having no tick(deltaTime).
bool hasEntryPoint(const BytecodeProgram& program, std::string_view name, unsigned count) {
    const std::optional<std::size_t> index = program.findFunction(name);
    return index && program.functions[*index].arity == count;
}

// ---- Entry points ----------------------------------------------------------

namespace {

// The error text of whatever the running call threw; called inside a catch.
std::string describeCurrentException(const BytecodeProgram& program) {
    // Rethrows the exception being handled to sort it by type. With none in flight, a bare throw
    // would terminate the process.
    try {
        throw;
    } catch (const VMError& error) {
        // VMError does not derive from std::exception, so without its own clause it would end in
        // the catch-all and lose its message, position and call stack.
        return formatVmError(program, error);
    } catch (const std::exception& error) {
        return std::string("vm fatal: ") + error.what();
    } catch (...) {
        return "vm fatal: unknown error";
    }
}

}  // namespace

// Runs one function, drops its result, and turns whatever escapes into text, so no exception from
// the script reaches the engine. False means the call failed and the crash was recorded.
bool BytecodeRuntime::callGuarded(std::string_view name, const std::vector<Value>& args, std::string* error) {
    if (!vm) return true;  // a record whose contents were moved away runs nothing
    std::string text;
    try {
        (void)vm->callFunction(program, name, args);
        return true;
    } catch (...) {
        text = describeCurrentException(program);
    }
    // The caller's copy has to be made first, since the next line moves text away.
    if (error) *error = text;
    disableAfterCrash(std::move(text));
    return false;
}

// True means that nothing failed, not that something ran: an unloaded record returns true as well.
// The other entry points follow the same convention.
bool BytecodeRuntime::callFunction(std::string_view name, std::string* error) {
    if (!loaded) return true;
    return callGuarded(name, {}, error);
}

// Pending notifications are dispatched before the script's tick, and also for a program that has
// no tick. vm is tested here because deliverNotification dereferences it unchecked.
bool BytecodeRuntime::tick(float deltaTime, std::string* error) {
    if (loaded && vm) {
        scriptNotifDispatchPending(
            [this](const std::string& handler, const std::string& name, const std::string& payload,
                   const std::string& sender) { deliverNotification(handler, name, payload, sender); });
    }
    if (!loaded || !hasTick) return true;
    return callGuarded("tick", {Value::fromFloat(static_cast<double>(deltaTime))}, error);
}

bool BytecodeRuntime::render(std::string* error) {
    if (!loaded || !hasRender) return true;
    return callGuarded("render", {}, error);
}

bool BytecodeRuntime::renderOverlay(std::string* error) {
    if (!loaded || !hasRenderOverlay) return true;
    return callGuarded("renderOverlay", {}, error);
}

bool BytecodeRuntime::handleEvent(const Value& event, std::string* error) {
    if (!loaded || !hasHandleEvent) return true;
    return callGuarded("handleEvent", {event}, error);
}

// Observers are removed first, even when nothing is loaded or the script has no shutdown function,
// so the early return must stay below that call.
bool BytecodeRuntime::shutdown(std::string* error) {
    (void)scriptNotifRemoveAllObservers();
    if (!loaded || !hasShutdown) return true;
    return callGuarded("shutdown", {}, error);
}

// Only the first crash is recorded. If tick fails and render fails later, lastError keeps tick's
// text and the cursor is not restored again, while render's caller still gets its own text through
// error.
void BytecodeRuntime::disableAfterCrash(std::string message) {
    if (crashed) return;
    crashed = true;
    lastError = std::move(message);
    VYR_LogError("Script: runtime crash -> disabling script + restoring engine cursor");
    if (restoreCursor) restoreCursor();
}

// ---- Notification delivery -------------------------------------------------

void BytecodeRuntime::deliverNotification(const std::string& handler, const std::string& name,
                                          const std::string& payload, const std::string& sender) {
    // A handler takes exactly three parameters: name, payload and sender, in that order. A
    // notification whose handler is missing or has another parameter count is dropped without a
    // log line.
    if (handler.empty() || !hasEntryPoint(program, handler, 3)) return;
    std::string text;
    // callGuarded is not used here because it would mark the whole program as crashed when a
    // single handler fails.
    try {
        (void)vm->callFunction(program, handler,
                               {Value::fromString(name), Value::fromString(payload), Value::fromString(sender)});
        return;
    } catch (...) {
        text = describeCurrentException(program);
    }
    // A failing handler neither stops delivery nor crashes the program, but it
    // is reported; a handler failing every frame must not flood the log.
    const auto now = std::chrono::steady_clock::now();
    // One time stamp serves all handlers, so a second handler failing within the same second is
    // only counted. With one failure per frame at 60 frames a second, the first is logged, the
    // next 59 are counted, and the one a full second later is logged together with that 59. If
    // failures stop, the count waits for the next logged one.
    if (lastHandlerErrorLog_ && now - *lastHandlerErrorLog_ < std::chrono::seconds(1)) {
        ++suppressedHandlerErrors_;
        return;
    }
    lastHandlerErrorLog_ = now;
    VYR_LogError("Script: notification handler %s(\"%s\") failed: %s", handler.c_str(), name.c_str(), text.c_str());
    if (suppressedHandlerErrors_ > 0) {
        VYR_LogError("Script: %" PRIu64 " further notification handler errors were not logged",
                     suppressedHandlerErrors_);
        suppressedHandlerErrors_ = 0;
    }
}

// ---- Loading ---------------------------------------------------------------

namespace {

// One row drives both the detection of an optional function and its log line. The flag is a
// pointer to member, so the constant table can be applied to whichever record is being loaded.
struct EntryPointRow {
    std::string_view name;
    unsigned parameters;
    bool BytecodeRuntime::*flag;
    const char* foundLine;
};

// main is absent because loading fails without it, whereas a missing function from this table just
// leaves its flag false.
constexpr EntryPointRow kOptionalEntryPoints[] = {
    {"tick", 1, &BytecodeRuntime::hasTick, "Script: found tick(deltaTime) in bytecode - will call every frame"},
    {"render", 0, &BytecodeRuntime::hasRender, "Script: found render() in bytecode - will call every frame"},
    {"renderOverlay", 0, &BytecodeRuntime::hasRenderOverlay,
     "Script: found renderOverlay() in bytecode - will call every frame (after UI)"},
    {"handleEvent", 1, &BytecodeRuntime::hasHandleEvent,
     "Script: found handleEvent(e) in bytecode - will call for events"},
    {"shutdown", 0, &BytecodeRuntime::hasShutdown,
     "Script: found shutdown() in bytecode - will call on layer shutdown"},
};

// Built on the first call and kept until the process ends, so the returned reference stays valid.
// The lines are string views that need not end in a null, hence the explicit length.
const JitLogSink& engineLogSink() {
    static const JitLogSink sink{
        .info = [](std::string_view line) { VYR_Log("%.*s", static_cast<int>(line.size()), line.data()); },
        .error = [](std::string_view line) { VYR_LogError("%.*s", static_cast<int>(line.size()), line.data()); },
    };
    return sink;
}

}  // namespace

// Builds the record step by step; a required step that fails returns nothing, and the partly built
// record is destroyed with its machine. main is only checked for, not run.
std::optional<BytecodeRuntime> loadBytecodeRuntimeFromFile(const std::string& path, const HostApi& api) {
    if (path.empty()) return std::nullopt;

    const std::optional<std::string> bytes = Assets::ReadAssetBytes(path, nullptr);
    if (!bytes) {
        VYR_LogError("Script: failed to open bytecode file: %s", path.c_str());
        return std::nullopt;
    }
    // Checked before parsing, so that with the check enabled a file that fails it never gets to
    // the bytecode loader.
    if (integrityCheckEnabled() && !verifyBytecodeIntegrity(path, *bytes)) return std::nullopt;

    BytecodeRuntime runtime;
    runtime.path = path;
    // A view into bytes, not a copy, so bytes has to outlive the parse.
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (const std::optional<std::string> problem =
            BrackwenScript::Script::loadBytecodeProgram(image, runtime.program)) {
        VYR_LogError("Script: invalid bytecode: %s", problem->c_str());
        return std::nullopt;
    }
    if (!BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(*runtime.vm)) {
        VYR_LogError("Script: failed to register default stdlib (VM)");
        return std::nullopt;
    }
    // Registration receives its own copy of the host API, since api is still needed below for the
    // cursor callback.
    if (!HostApiSpec::registerForVM(*runtime.vm, HostApi(api))) {
        VYR_LogError("ScriptBytecode: failed to register host API");
        return std::nullopt;
    }
    // Native modules are optional: one that fails to load is logged, and the loop goes on with the
    // next.
    for (const std::string& modulePath : findNativeModules({path})) {
        std::string error;
        if (loadNativeModule(modulePath, *runtime.vm, &error)) {
            VYR_Log("ScriptBytecode: native module: %s", modulePath.c_str());
        } else {
            VYR_LogError("ScriptBytecode: native module load failed: %s", error.c_str());
        }
    }
    // A main that takes parameters is rejected just like a missing one.
    if (!hasEntryPoint(runtime.program, "main", 0)) {
        VYR_LogError("Script: missing required entrypoint main() in bytecode program");
        return std::nullopt;
    }
    for (const EntryPointRow& row : kOptionalEntryPoints) {
        runtime.*row.flag = hasEntryPoint(runtime.program, row.name, row.parameters);
    }
    // Set only once every step that can reject the program has passed, as the entry points do
    // nothing while it is false.
    runtime.loaded = true;

    installScriptJit(*runtime.vm, engineLogSink());

    if (api.window.setCursorVisible) {
        // Captures a copy of the callback and nothing of the record, so it stays valid after api
        // is gone and after the record has been moved to the caller.
        runtime.restoreCursor = [setCursorVisible = api.window.setCursorVisible] { (void)setCursorVisible(true); };
    }
    for (const EntryPointRow& row : kOptionalEntryPoints) {
        if (runtime.*row.flag) VYR_Log("%s", row.foundLine);
    }
    return runtime;
}

// ---- Settings --------------------------------------------------------------

void applyScriptRuntimeSettings(const ScriptRuntimeSettings& settings) {
    // The setting is phrased as a disable and the switch as an enable, hence the negation. Loading
    // reads the switch, so a change affects later loads and does not recheck a program already
    // loaded.
    setIntegrityCheckEnabled(!settings.integrityCheckDisabled);
    if (settings.integrityCheckDisabled) {
        VYR_Log("Script: bytecode integrity check DISABLED by settings (modded scripts allowed)");
    } else {
        VYR_Log("Script: bytecode integrity check enabled (.chk sidecar required and verified)");
    }
    setIntegrityMixConstant(settings.integrityMix);
    setScriptJitEnabled(settings.jit);
    setScriptJitLogEnabled(settings.jitLog);
    setScriptJitDenyList(settings.jitDeny);
}

}  // namespace Game::Scripting
