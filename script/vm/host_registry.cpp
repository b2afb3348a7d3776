#include "script/vm/host_registry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace BrackwenScript::Script::VM {

using Runtime::Value;

HostRegistry::HostRegistry() : slots_(kHostModuleCount + 1) {}

std::vector<Value>& HostRegistry::deeperArguments(std::uint64_t depth) {
    while (argPool_.size() < depth) {
        argPool_.emplace_back();
    }
    return argPool_[static_cast<std::size_t>(depth - 1)];
}

bool HostRegistry::registerFunction(std::string module, std::string name, std::uint64_t arity, HostFunction function,
                                    HostFunctionOrigin origin) {
    return add(std::move(module), std::move(name), arity, std::move(function), origin, nullptr);
}

bool HostRegistry::registerPlainFunction(std::string module, std::string name, std::uint64_t arity,
                                         PlainHostFunction function, HostFunctionOrigin origin) {
    // The wrapper is never empty, so an empty plain function has to be refused
    // here or it would register and fail only when a script calls it.
    if (!function) {
        return false;
    }
    const auto* pointer = function.target<PlainHostFunctionPointer>();
    const PlainHostFunctionPointer plain = pointer != nullptr ? *pointer : nullptr;
    // A wrapper holding only the pointer fits inside std::function, so it
    // and the slot's copy of it allocate nothing (every library function is
    // one); one holding the whole std::function would allocate for both.
    HostFunction wrapper;
    if (plain != nullptr) {
        wrapper = [plain](VirtualMachine&, const std::vector<Value>& args) { return plain(args); };
    } else {
        wrapper = [function = std::move(function)](VirtualMachine&, const std::vector<Value>& args) {
            return function(args);
        };
    }
    return add(std::move(module), std::move(name), arity, std::move(wrapper), origin, plain);
}

bool HostRegistry::add(std::string module, std::string name, std::uint64_t arity, HostFunction function,
                       HostFunctionOrigin origin, PlainHostFunctionPointer plain) {
    if (module.empty() || name.empty() || !function) {
        return false;
    }
    const auto ids = lookupHostFunctionId(fnv1a32(module), fnv1a32(name));
    // Each name hashed once: the module looked up by view (made only when
    // new), the function placed only where the module lacks it.
    auto moduleAt = byName_.find(std::string_view(module));
    if (moduleAt == byName_.end()) {
        moduleAt = byName_.emplace(std::move(module), FunctionMap{}).first;
    }
    const auto [at, added] = moduleAt->second.try_emplace(std::move(name));
    if (!added) {
        return false;
    }
    HostRegistryEntry& entry = at->second;
    entry.arity = arity;
    entry.function = std::move(function);
    entry.plain = plain;
    if (const auto* direct = entry.function.target<HostFunctionPointer>()) {
        entry.direct = *direct;
    }
    if (ids) {
        // A slot that cannot be bound leaves the function reachable by name;
        // the slot keeps whatever bound it first, and with it its origin.
        if (bindSlot(ids->moduleId, ids->fnId, arity, entry.function)) {
            HostFunctionEntry& slot = slots_[ids->moduleId][ids->fnId];
            slot.library = origin == HostFunctionOrigin::Library;
            slot.plain = plain;
            const InPlaceCallRow* row = inPlaceCallRow(ids->moduleId, ids->fnId);
            if (slot.library && row != nullptr && row->arity == arity) {
                inPlaceCalls_[*inPlaceIndex(ids->moduleId, ids->fnId)] = row->call;
            }
        }
    }
    return true;
}

bool HostRegistry::bindSlot(std::uint32_t moduleId, std::uint32_t fnId, std::uint64_t arity, HostFunction function) {
    if (!function || moduleId == 0 || moduleId >= slots_.size() || fnId == 0 ||
        fnId > kHostModuleFunctionCounts[moduleId - 1]) {
        return false;
    }
    // A module's row is made at its first bind, at its whole length, and
    // never grows: a slot whose function is running is never moved by a
    // registration made from inside that function. Modules a program never
    // binds (the engine's, in a program that runs only the library) cost no
    // memory.
    std::vector<HostFunctionEntry>& row = slots_[moduleId];
    if (row.empty()) {
        row.resize(std::size_t{kHostModuleFunctionCounts[moduleId - 1]} + 1);
    }
    HostFunctionEntry& slot = row[fnId];
    if (slot.bound) {
        return false;
    }
    slot.arity = arity;
    slot.function = std::move(function);
    if (const auto* direct = slot.function.target<HostFunctionPointer>()) {
        slot.direct = *direct;
    }
    slot.bound = true;
    return true;
}

std::optional<std::uint64_t> HostRegistry::arity(std::string_view module, std::string_view function) const {
    if (const auto ids = lookupHostFunctionId(fnv1a32(module), fnv1a32(function))) {
        if (const HostFunctionEntry* slot = boundSlot(ids->moduleId, ids->fnId)) {
            return slot->arity;
        }
    }
    const FunctionMap* functions = findModule(module);
    if (functions == nullptr) {
        return std::nullopt;
    }
    const HostRegistryEntry* entry = findFunction(*functions, function);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->arity;
}

std::vector<std::string> HostRegistry::listFunctions() const {
    std::vector<std::string> names;
    for (const auto& [module, functions] : byName_) {
        for (const auto& [name, entry] : functions) {
            names.push_back(module + "." + name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

const HostRegistry::FunctionMap* HostRegistry::findModule(std::string_view module) const {
    const auto it = byName_.find(module);
    return it == byName_.end() ? nullptr : &it->second;
}

const HostRegistryEntry* HostRegistry::findFunction(const FunctionMap& functions, std::string_view function) {
    const auto it = functions.find(function);
    return it == functions.end() ? nullptr : &it->second;
}

Value HostRegistry::callByName(VirtualMachine& vm, std::string_view module, std::string_view function,
                               const std::vector<Value>& args) const {
    const auto mismatch = [&] {
        return std::runtime_error("argument count mismatch calling '" + std::string(module) + "." +
                                  std::string(function) + "'");
    };
    if (const auto ids = lookupHostFunctionId(fnv1a32(module), fnv1a32(function))) {
        if (const HostFunctionEntry* slot = boundSlot(ids->moduleId, ids->fnId)) {
            if (!hostArityAccepts(slot->arity, args.size())) {
                throw mismatch();
            }
            return callById(vm, ids->moduleId, ids->fnId, args);
        }
    }
    const FunctionMap* functions = findModule(module);
    if (functions == nullptr) {
        throw std::runtime_error("unknown host module '" + std::string(module) + "'");
    }
    const HostRegistryEntry* entry = findFunction(*functions, function);
    if (entry == nullptr) {
        throw std::runtime_error("unknown host module function '" + std::string(module) + "." + std::string(function) +
                                 "'");
    }
    if (!hostArityAccepts(entry->arity, args.size())) {
        throw mismatch();
    }
    return entry->target()(vm, args);
}

Value HostRegistry::callById(VirtualMachine& vm, std::uint32_t moduleId, std::uint32_t fnId,
                             const std::vector<Value>& args) const {
    const HostFunctionEntry* slot = boundSlot(moduleId, fnId);
    if (slot == nullptr) {
        throw std::runtime_error("unknown host module id call: moduleId=" + std::to_string(moduleId) +
                                 ", fnId=" + std::to_string(fnId));
    }
    if (!hostArityAccepts(slot->arity, args.size())) {
        throw std::runtime_error("host module id call argument count mismatch: moduleId=" + std::to_string(moduleId) +
                                 ", fnId=" + std::to_string(fnId) + " (expected " + std::to_string(slot->arity) +
                                 ", got " + std::to_string(args.size()) + ")");
    }
    return slot->target()(vm, args);
}

}  // namespace BrackwenScript::Script::VM
