/*
 * Resolves a pair of name hashes to dense ids, trying the calling thread's own cache first, so no
 * lock is needed, and keeping what the compile-time slot table finds for the next call.
 */
#include "script/vm/host_function_ids.h"

namespace BrackwenScript::Script::VM {

namespace {

thread_local HostFunctionIdCache tCache{};

}  // namespace

std::optional<HostFunctionId> lookupHostFunctionId(std::uint32_t moduleNameHash,
                                                   std::uint32_t functionNameHash) noexcept {
    const std::uint64_t key = (static_cast<std::uint64_t>(moduleNameHash) << 32) | functionNameHash;
    HostFunctionIdCacheEntry& entry = tCache[functionNameHash & 7u];
    // Equal function hashes from two modules pick the same entry; the full 64-bit key tells them
    // apart.
    if (entry.valid && entry.key == key) {
        return entry.value;
    }
    const std::optional<HostFunctionId> ids = findHostFunctionIdByKeys(moduleNameHash, functionNameHash);
    if (!ids) {
        return std::nullopt;
    }
    entry = {key, *ids, true};
    return ids;
}

const HostFunctionIdCache& currentThreadHostFunctionIdCache() noexcept { return tCache; }

}  // namespace BrackwenScript::Script::VM
