#pragma once
// The host function registry of one virtual machine: every native function a
// script can call, by module and function name and, where the dense id table
// gives the names ids, by (moduleId, fnId).
//
// Entries are only ever added. Both indexes keep every entry at a fixed
// address for the machine's lifetime (the name maps are node-based; a
// module's dense slots are made once, at the module's length in the fixed id
// table, when its first slot is bound), so a host call keeps using its entry
// even when the function it runs registers further functions.
//
// The registry also owns the host-call argument pool: one argument vector per
// nesting depth of host calls made by instructions. The outermost depth's is
// a member of its own, the one nearly every call uses; the deeper ones live
// in a deque, which never moves existing elements when it grows, so a host
// function that re-enters the machine still reads its own arguments
// afterwards.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/vm/host_function_ids.h"
#include "script/vm/in_place_calls.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

class VirtualMachine;

using HostFunction = std::function<Runtime::Value(VirtualMachine&, const std::vector<Runtime::Value>&)>;
using PlainHostFunction = std::function<Runtime::Value(const std::vector<Runtime::Value>&)>;
// The same as bare function pointers. Where a registered function object holds
// one (every library function does), host calls use it directly.
using HostFunctionPointer = Runtime::Value (*)(VirtualMachine&, const std::vector<Runtime::Value>&);
using PlainHostFunctionPointer = Runtime::Value (*)(const std::vector<Runtime::Value>&);

// What one call runs, in order of preference: the plain pointer, the pointer
// taking the machine, the function object.
struct HostCallTarget {
    PlainHostFunctionPointer plain = nullptr;
    HostFunctionPointer direct = nullptr;
    const HostFunction* function = nullptr;

    Runtime::Value operator()(VirtualMachine& vm, const std::vector<Runtime::Value>& args) const {
        if (plain != nullptr) return plain(args);
        if (direct != nullptr) return direct(vm, args);
        return (*function)(vm, args);
    }
};

// Registered arity that accepts any argument count.
inline constexpr std::uint64_t kAnyArity = ~std::uint64_t{0};

constexpr bool hostArityAccepts(std::uint64_t arity, std::uint64_t argCount) noexcept {
    return arity == kAnyArity || arity == argCount;
}

// Who registers a function. Only the standard library's own registration
// says Library; compiled code may run a library function's intrinsic in place
// of a slot only when that slot holds the library's function.
enum class HostFunctionOrigin : std::uint8_t { Host, Library };

// One dense slot. An unbound slot has an empty function.
struct HostFunctionEntry {
    std::uint64_t arity = 0;
    HostFunction function;
    bool bound = false;
    bool library = false;  // bound by a Library registration
    PlainHostFunctionPointer plain = nullptr;
    HostFunctionPointer direct = nullptr;
    HostCallTarget target() const { return {plain, direct, &function}; }
};

// One by-name entry.
struct HostRegistryEntry {
    std::uint64_t arity = 0;
    HostFunction function;
    PlainHostFunctionPointer plain = nullptr;
    HostFunctionPointer direct = nullptr;
    HostCallTarget target() const { return {plain, direct, &function}; }
};

class HostRegistry {
public:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using FunctionMap = std::unordered_map<std::string, HostRegistryEntry, NameHash, std::equal_to<>>;
    using ModuleMap = std::unordered_map<std::string, FunctionMap, NameHash, std::equal_to<>>;

    HostRegistry();
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    // False (and nothing recorded) for an empty module name, function name or
    // function, or a name the module already has; the first entry stays.
    bool registerFunction(std::string module, std::string name, std::uint64_t arity, HostFunction function,
                          HostFunctionOrigin origin = HostFunctionOrigin::Host);
    bool registerPlainFunction(std::string module, std::string name, std::uint64_t arity, PlainHostFunction function,
                               HostFunctionOrigin origin = HostFunctionOrigin::Host);
    // Binds a dense slot of the fixed table. False for an empty function, ids
    // outside the table or a slot already bound.
    bool bindSlot(std::uint32_t moduleId, std::uint32_t fnId, std::uint64_t arity, HostFunction function);

    std::optional<std::uint64_t> arity(std::string_view module, std::string_view function) const;
    // "module.function" for every registered function, sorted byte-wise.
    std::vector<std::string> listFunctions() const;

    // Name lookup for CallHostModule, which reports a missing module and a
    // missing function differently.
    const FunctionMap* findModule(std::string_view module) const;
    static const HostRegistryEntry* findFunction(const FunctionMap& functions, std::string_view function);
    // The slot when it exists and is bound, else null.
    const HostFunctionEntry* boundSlot(std::uint32_t moduleId, std::uint32_t fnId) const noexcept {
        if (moduleId >= slots_.size() || fnId >= slots_[moduleId].size()) {
            return nullptr;
        }
        const HostFunctionEntry& slot = slots_[moduleId][fnId];
        return slot.bound ? &slot : nullptr;
    }
    // True when a CallHostModuleId of the slot with argCount arguments runs
    // the standard library's own function. Inline: the run loop asks at
    // every library call it makes in place.
    bool runsLibraryFunction(std::uint32_t moduleId, std::uint32_t fnId, std::uint64_t argCount) const noexcept {
        const HostFunctionEntry* slot = boundSlot(moduleId, fnId);
        return slot != nullptr && slot->library && hostArityAccepts(slot->arity, argCount);
    }
    // The case the plain run loop runs a call of the slot with (in_place_calls.h):
    // None unless the library's own registration bound it. One load, no
    // slot read: the run loop asks at every call it may make in place.
    InPlaceCall inPlaceCall(std::uint32_t moduleId, std::uint32_t fnId) const noexcept {
        if (moduleId >= kInPlaceModuleLimit || fnId >= kInPlaceRowLength) return InPlaceCall::None;
        return inPlaceCalls_[std::size_t{moduleId} * kInPlaceRowLength + fnId];
    }
    std::size_t slotRowCount() const noexcept { return slots_.size(); }
    std::size_t slotRowLength(std::uint32_t moduleId) const noexcept {
        return moduleId < slots_.size() ? slots_[moduleId].size() : 0;
    }

    // Calls for host code: no pooled vector, nothing caught. Failures are
    // std::runtime_error with the texts scripts and host code rely on.
    Runtime::Value callByName(VirtualMachine& vm, std::string_view module, std::string_view function,
                              const std::vector<Runtime::Value>& args) const;
    Runtime::Value callById(VirtualMachine& vm, std::uint32_t moduleId, std::uint32_t fnId,
                            const std::vector<Runtime::Value>& args) const;

    // Host-call argument pool (see the file comment): the vector of the
    // calls made at nesting depth `depth`, made on first use.
    std::vector<Runtime::Value>& argumentsAt(std::uint64_t depth) {
        if (depth == 0) [[likely]] {
            return outerArguments_;
        }
        return deeperArguments(depth);
    }
    std::uint64_t& callDepth() noexcept { return callDepth_; }
    std::uint64_t callDepth() const noexcept { return callDepth_; }

private:
    bool add(std::string module, std::string name, std::uint64_t arity, HostFunction function,
             HostFunctionOrigin origin, PlainHostFunctionPointer plain);

    ModuleMap byName_;
    // Row moduleId, element fnId; row 0 and element 0 of each row stay
    // unbound, and a row is empty until its module's first bind.
    std::vector<std::vector<HostFunctionEntry>> slots_;
    std::array<InPlaceCall, kInPlaceTableSize> inPlaceCalls_{};
    std::vector<Runtime::Value>& deeperArguments(std::uint64_t depth);

    std::vector<Runtime::Value> outerArguments_;
    std::deque<std::vector<Runtime::Value>> argPool_;  // depth 1 onwards
    std::uint64_t callDepth_ = 0;
};

}  // namespace BrackwenScript::Script::VM
