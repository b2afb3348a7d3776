// Sections: finding module files; loading one library; the callbacks handed
// to libraries (registration, calls, throws).

#include "scripting/native_modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "script/vm/value.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"

namespace Game::Scripting {

namespace fs = std::filesystem;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using BrackwenScript::Script::VM::VirtualMachine;

namespace {

// A caller that does not want the reason passes a null error, and the text is dropped.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Finds the running program's folder through Linux's /proc/self/exe link; any failure yields
// fallback, so the caller gets a path either way.
fs::path executableFolderOr(const fs::path& fallback) {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string must be built from the returned length. A
    // result that fills the whole buffer may have been cut short and counts as a failure.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return fallback;
    return fs::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path();
}

}  // namespace

// ---- Finding module files --------------------------------------------------

void listNativeModuleDir(const fs::path& folder, std::vector<std::string>& out) {
    std::error_code ec;
    // With the error_code overload a missing folder simply adds nothing. The iterator below takes
    // no error_code, so a folder that exists but cannot be opened throws.
    if (!fs::is_directory(folder, ec)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Symbolic links are followed, so a link to a library counts as a module file; an entry
        // whose status cannot be read is skipped.
        if (!entry.is_regular_file(ec)) continue;
        if (entry.path().filename().string().ends_with(kNativeModuleSuffix)) out.push_back(entry.path().string());
    }
}

// Collects root folders, maps them to their "modules" subfolders and lists those. A script
// "game/scripts/main.vhbc" adds the roots "game/scripts" and "game", so "game/scripts/modules" and
// "game/modules" are searched.
std::vector<std::string> findNativeModules(const std::vector<std::string>& scriptPaths) {
    const fs::path cwd = fs::current_path();
    std::vector<fs::path> roots{cwd, executableFolderOr(cwd)};
    for (const std::string& scriptPath : scriptPaths) {
        if (scriptPath.empty()) continue;
        const fs::path path(scriptPath);
        std::error_code ec;
        const fs::path root = fs::is_regular_file(path, ec) ? path.parent_path() : path;
        // A bare file name such as "main.vhbc" has an empty parent path; the current directory,
        // already among the roots, covers it.
        if (root.empty()) continue;
        roots.push_back(root);
        if (const fs::path parent = root.parent_path(); !parent.empty()) roots.push_back(parent);
    }

    std::vector<fs::path> folders;
    for (const fs::path& root : roots) {
        // Normalising works on the text alone: "game/./modules" and "game/modules" become one
        // entry, so the folder is not listed twice.
        const fs::path folder = (root / "modules").lexically_normal();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }

    std::vector<std::string> modules;
    for (const fs::path& folder : folders) listNativeModuleDir(folder, modules);
    // Directory iteration has no specified order, so sorting is what makes the load order
    // repeatable. unique drops adjacent repeats only and relies on it.
    std::sort(modules.begin(), modules.end());
    modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
    return modules;
}

// ---- Loading one library ---------------------------------------------------

bool loadNativeModuleDll(const std::string& path, NativeModuleLibrary& out, std::string* error) {
    // Without a slash dlopen would search the system's library folders rather
    // than open the file named.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Cleared so that the number in the failure message cannot be left over from an earlier call.
    // It may stay 0, since dlopen reports its errors through dlerror.
    errno = 0;
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not later in the middle of a script call.
    void* handle = ::dlopen(loadPath.c_str(), RTLD_NOW);
    if (!handle) {
        const int code = errno;
        const char* reason = ::dlerror();
        VYR_LogError("ScriptBytecode: dlopen: %s", reason ? reason : "(no reason given)");
        setError(error, "load failed (GetLastError=" + std::to_string(code) + "): " + loadPath);
        return false;
    }
    // From here on the library stays loaded, also after a failed check: its
    // initialisation may have run code that others now point into.
    auto* abi = reinterpret_cast<VHSAbiFunction>(::dlsym(handle, "vhs_module_abi"));
    if (!abi) {
        setError(error, "missing vhs_module_abi in " + path);
        return false;
    }
    // Checked before the remaining exports are looked up or the initialisation runs, because the
    // record layouts and signatures are agreed only for an equal version.
    if (const std::int32_t version = abi(); version != kNativeModuleAbiVersion) {
        setError(error, "ABI mismatch in " + path + " (module=" + std::to_string(version) +
                            ", host=" + std::to_string(kNativeModuleAbiVersion) + ")");
        return false;
    }
    // The name export merely has to exist; it is not called here.
    if (!::dlsym(handle, "vhs_module_name")) {
        setError(error, "missing vhs_module_name in " + path);
        return false;
    }
    // initTypes is required and stored, but loadNativeModule calls initRuntime alone.
    void* initTypes = ::dlsym(handle, "vhs_module_init_types");
    auto* initRuntime = reinterpret_cast<VHSInitRuntimeFunction>(::dlsym(handle, "vhs_module_init_runtime"));
    if (!initTypes || !initRuntime) {
        setError(error, "missing init entry points in " + path);
        return false;
    }
    // Written only after the last check, so a failed load leaves out as the caller passed it.
    out = {.handle = handle, .initTypes = initTypes, .initRuntime = initRuntime};
    return true;
}

// ---- Callbacks handed to libraries -----------------------------------------

namespace {

// Converts a script value for a module. A kind without a counterpart in VHSKind arrives there as
// Nil.
VHSValue toModuleValue(const Value& value) {
    VHSValue out{};
    switch (value.kind()) {
        case ValueKind::Bool:
            out.kind = static_cast<std::int32_t>(VHSKind::Bool);
            out.b = value.asBool() ? 1 : 0;
            break;
        case ValueKind::Int:
            out.kind = static_cast<std::int32_t>(VHSKind::Int);
            out.i = value.asInt();
            break;
        case ValueKind::Float:
            out.kind = static_cast<std::int32_t>(VHSKind::Float);
            out.f = value.asFloat();
            break;
        case ValueKind::String:
            // The script's own text: valid for the duration of the call only.
            out.kind = static_cast<std::int32_t>(VHSKind::String);
            out.s = value.asString().c_str();
            break;
        default:
            out.kind = static_cast<std::int32_t>(VHSKind::Nil);
            out.i = 0;
            break;
    }
    return out;
}

// Converts a module's result back. The kind is whatever number the module wrote, so an unknown one
// becomes nil.
Value fromModuleValue(const VHSValue& value) {
    switch (static_cast<VHSKind>(value.kind)) {
        case VHSKind::Bool:
            return Value::fromBool(value.b != 0);
        case VHSKind::Int:
            return Value::fromInt(value.i);
        case VHSKind::Float:
            return Value::fromFloat(value.f);
        case VHSKind::String:
            // The characters are copied into a std::string here, so the module's buffer need not
            // outlive this conversion; a null pointer gives an empty string.
            return Value::fromString(value.s ? std::string(value.s) : std::string());
        default:
            return Value::nil();
    }
}

// Modules receive this as throw_error, both during initialisation and in later calls. A null
// message becomes an empty string.
extern "C" void bridgeRtThrow(VHSRuntimeCtx* /*context*/, const char* message) {
    // Unwinds through the module's frames back to the machine's host call,
    // which hands the value to the script's handlers.
    throw BrackwenScript::Script::VM::VMInternal::HostThrowSignal{Value::fromString(message ? message : "")};
}

extern "C" void bridgeRtRegVm(void* vmPointer, const char* module, const char* function, std::int32_t arity,
                              VHSModuleFunction fn, void* user) {
    auto* machine = static_cast<VirtualMachine*>(vmPointer);
    const std::string moduleName = module ? module : "";
    const std::string functionName = function ? function : "";
    bool registered = false;
    if (machine && fn) {
        // An arity of -1 widens to the registry's "any count".
        const auto wideArity = static_cast<std::uint64_t>(static_cast<std::int64_t>(arity));
        // Wraps the C function as a host function. fn points into the library's code, so the
        // registration is usable only while the library stays loaded.
        auto body = [fn, user, machine](VirtualMachine&, const std::vector<Value>& args) -> Value {
            std::vector<VHSValue> moduleArgs;
            moduleArgs.reserve(args.size());
            for (const Value& arg : args) moduleArgs.push_back(toModuleValue(arg));
            // reg_vm is null during calls, so a module has to register its functions while its
            // initialisation runs.
            VHSRuntimeCtx context{.vm = machine, .reg_vm = nullptr, .throw_error = &bridgeRtThrow};
            // The zeroed record has kind 0, which is Nil: a function that writes no result returns
            // nil to the script.
            VHSValue result{};
            fn(&context, moduleArgs.empty() ? nullptr : moduleArgs.data(), static_cast<std::int32_t>(moduleArgs.size()),
               &result, user);
            return fromModuleValue(result);
        };
        registered = machine->registerHostModuleFunctionWithVm(moduleName, functionName, wideArity, std::move(body));
    }
    // Also reached when the machine or fn is null. The callback returns nothing, so the module is
    // not told and its initialisation carries on.
    if (!registered) {
        VYR_LogError(
            "ScriptBytecode: native module function %s.%s not registered (empty name, no function, or the "
            "name is already taken)",
            moduleName.c_str(), functionName.c_str());
    }
}

}  // namespace

bool loadNativeModule(const std::string& path, VirtualMachine& vm, std::string* error) {
    NativeModuleLibrary library;
    if (!loadNativeModuleDll(path, library, error)) return false;
    // The context lives on this stack frame, so a module may use it during initRuntime but must
    // not keep its address.
    VHSRuntimeCtx context{.vm = &vm, .reg_vm = &bridgeRtRegVm, .throw_error = &bridgeRtThrow};
    library.initRuntime(&context);
    return true;
}

}  // namespace Game::Scripting
