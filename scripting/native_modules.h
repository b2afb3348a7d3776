#pragma once
// Native script modules: shared libraries named "*.vhsmod.so" in "modules"
// folders, loaded at every program load. A library registers its functions
// into the virtual machine through a callback it is handed; scripts then call
// them by module and function name like any host function.
//
// The interface is plain C (the records below, byte for byte, and the four
// exports vhs_module_abi, vhs_module_name, vhs_module_init_types and
// vhs_module_init_runtime). Libraries are never unloaded.
//
// Throwing: a module raises a script throw by calling throw_error, which does
// not return. It unwinds the module's own frames with a C++ exception, so
// modules must be built with unwind tables (-fexceptions for C; C++ and the
// x86-64 defaults of gcc and clang have them).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace Game::Scripting {

inline constexpr std::int32_t kNativeModuleAbiVersion = 1;
inline constexpr std::string_view kNativeModuleSuffix = ".vhsmod.so";

enum class VHSKind : std::int32_t { Nil = 0, Bool = 1, Int = 2, Float = 3, String = 4 };

// 16 bytes: kind, 4 reserved bytes, payload by kind.
struct VHSValue {
    std::int32_t kind;
    std::int32_t reserved;
    union {
        std::int32_t b;  // 0 false, anything else true
        std::int64_t i;
        double f;
        const char* s;  // NUL-terminated UTF-8
    };
};
static_assert(sizeof(VHSValue) == 16);
static_assert(offsetof(VHSValue, i) == 8);

struct VHSRuntimeCtx;
extern "C" {
using VHSModuleFunction = std::int32_t (*)(VHSRuntimeCtx* context, const VHSValue* args, std::int32_t argCount,
                                           VHSValue* result, void* user);
using VHSRegisterFunction = void (*)(void* vm, const char* module, const char* function, std::int32_t arity,
                                     VHSModuleFunction fn, void* user);
using VHSThrowFunction = void (*)(VHSRuntimeCtx* context, const char* message);
using VHSAbiFunction = std::int32_t (*)();
using VHSInitRuntimeFunction = void (*)(VHSRuntimeCtx* context);
}

struct VHSRuntimeCtx {
    void* vm;
    VHSRegisterFunction reg_vm;  // set only for vhs_module_init_runtime
    VHSThrowFunction throw_error;
};
static_assert(sizeof(VHSRuntimeCtx) == 3 * sizeof(void*));

struct NativeModuleLibrary {
    void* handle = nullptr;
    void* initTypes = nullptr;
    VHSInitRuntimeFunction initRuntime = nullptr;
};

// The module files to load, sorted by path text without repeats, from the
// "modules" folders of: the current directory, the executable's folder, and
// for each script path its folder (or the path itself when it names no file)
// and that folder's parent. Folder walk errors throw std::filesystem_error.
[[nodiscard]] std::vector<std::string> findNativeModules(const std::vector<std::string>& scriptPaths);

// Appends the module files directly inside folder; nothing when it is no folder.
void listNativeModuleDir(const std::filesystem::path& folder, std::vector<std::string>& out);

// Loads one library and checks its exports; false with the reason in *error.
[[nodiscard]] bool loadNativeModuleDll(const std::string& path, NativeModuleLibrary& out, std::string* error);

// Loads one library and runs its runtime initialisation against vm; what the
// initialisation throws passes through.
[[nodiscard]] bool loadNativeModule(const std::string& path, BrackwenScript::Script::VM::VirtualMachine& vm,
                                    std::string* error);

}  // namespace Game::Scripting
