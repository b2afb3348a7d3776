#include "script/vm/host_function_ids.h"

namespace BrackwenScript::Script::VM {

namespace {

HostFunctionIdTable buildTable() {
    HostFunctionIdTable table;
    table.reserve(kHostModuleIdTable.size());
    for (std::size_t m = 0; m < kHostModuleIdTable.size(); ++m) {
        auto& functions = table[kHostModuleIdTable[m].module.key];
        const auto& names = kHostModuleIdTable[m].functions;
        functions.reserve(names.size());
        for (std::size_t f = 0; f < names.size(); ++f) {
            functions.emplace(names[f].key,
                              HostFunctionId{static_cast<std::uint32_t>(m + 1), static_cast<std::uint32_t>(f + 1)});
        }
    }
    return table;
}

thread_local HostFunctionIdCache tCache{};

}  // namespace

const HostFunctionIdTable& hostFunctionIdTable() {
    static const HostFunctionIdTable table = buildTable();
    return table;
}

std::optional<HostFunctionId> lookupHostFunctionId(std::uint32_t moduleNameHash,
                                                   std::uint32_t functionNameHash) noexcept {
    const std::uint64_t key = (static_cast<std::uint64_t>(moduleNameHash) << 32) | functionNameHash;
    HostFunctionIdCacheEntry& entry = tCache[functionNameHash & 7u];
    if (entry.valid && entry.key == key) {
        return entry.value;
    }
    // Building the table can only fail by running out of memory on the very
    // first lookup; noexcept turns that into terminate rather than a miss that
    // would silently route calls by name.
    const HostFunctionIdTable& table = hostFunctionIdTable();
    const auto module = table.find(moduleNameHash);
    if (module == table.end()) {
        return std::nullopt;
    }
    const auto function = module->second.find(functionNameHash);
    if (function == module->second.end()) {
        return std::nullopt;
    }
    entry = {key, function->second, true};
    return function->second;
}

const HostFunctionIdCache& currentThreadHostFunctionIdCache() noexcept { return tCache; }

}  // namespace BrackwenScript::Script::VM
