#pragma once
// The registration table of a standard-library module: one row per function,
// in registration order. Each module keeps exactly one such table and checks
// it at compile time against the dense id table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "script/vm/host_function_ids.h"
#include "script/vm/host_registry.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib {

using PlainStdlibFunction = Runtime::Value (*)(const std::vector<Runtime::Value>&);
using VmStdlibFunction = Runtime::Value (*)(VM::VirtualMachine&, const std::vector<Runtime::Value>&);

// Made only by plainFn and vmFn, so exactly the function that the flag names
// is set. (The flag, not a null test, is what compile-time checks read: a
// function's address is not a constant under every build's instrumentation.)
struct StdlibFunction {
    std::string_view name;
    std::uint64_t arity;
    bool vmAware;
    PlainStdlibFunction plain;
    VmStdlibFunction withVm;
};

constexpr StdlibFunction plainFn(std::string_view name, std::uint64_t arity, PlainStdlibFunction f) {
    return {name, arity, false, f, nullptr};
}
constexpr StdlibFunction vmFn(std::string_view name, std::uint64_t arity, VmStdlibFunction f) {
    return {name, arity, true, nullptr, f};
}

// Registers the rows in order; false at the first refusal.
bool registerStdlibModule(VM::VirtualMachine& vm, std::string_view module, std::span<const StdlibFunction> table);

namespace ModuleTableChecks {

template <std::size_t N>
constexpr std::size_t countVmAware(const std::array<StdlibFunction, N>& table) {
    std::size_t n = 0;
    for (const auto& f : table) {
        n += f.vmAware ? 1 : 0;
    }
    return n;
}

// Every row's name has ids in the module's row of the dense table, and no two
// rows share ids (so no name is registered twice).
template <std::size_t N>
constexpr bool namesCoverDenseIds(std::string_view module, const std::array<StdlibFunction, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto id = VM::findHostFunctionId(module, table[i].name);
        if (!id) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (VM::findHostFunctionId(module, table[j].name) == id) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace ModuleTableChecks

}  // namespace BrackwenScript::Script::Stdlib
