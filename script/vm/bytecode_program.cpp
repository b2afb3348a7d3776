#include "script/vm/bytecode_program.h"

#include <algorithm>
#include <atomic>

namespace BrackwenScript::Script {

namespace {

// The struct itself and up to 63 bases. Bounding the walk by names tried
// rather than by detecting repeats is what ends cyclic base chains.
constexpr int kMaxMethodLookupNames = 64;

// Name -> index over a table, the lowest index winning for repeated names.
template <class Record>
BytecodeProgram::NameMap buildNameIndex(const std::vector<Record>& records) {
    BytecodeProgram::NameMap index;
    index.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) index.try_emplace(records[i].name, i);
    return index;
}

std::string joinMethodName(std::string_view structName, std::string_view methodName) {
    std::string key;
    key.reserve(structName.size() + 1 + methodName.size());
    key.append(structName).append(".").append(methodName);
    return key;
}

}  // namespace

std::uint64_t ProgramIdentity::next() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t BytecodeProgram::functionEnd(std::uint64_t functionIndex) const noexcept {
    const std::uint64_t entry = functions[functionIndex].entry;
    std::uint64_t end = code.size();
    for (const BytecodeFunction& other : functions) {
        if (other.entry > entry && other.entry < end) end = other.entry;
    }
    return end;
}

std::optional<std::size_t> BytecodeProgram::findFunction(std::string_view name) const {
    if (!functionIndex) functionIndex = buildNameIndex(functions);
    const auto it = functionIndex->find(name);
    if (it == functionIndex->end()) return std::nullopt;
    return it->second;
}

const BytecodeDebugLocation* BytecodeProgram::findDebugEntry(std::uint32_t ip) const {
    if (debugEntries.empty()) return nullptr;
    const auto after =
        std::upper_bound(debugEntries.begin(), debugEntries.end(), ip,
                         [](std::uint32_t wanted, const BytecodeDebugEntry& entry) { return wanted < entry.ip; });
    // Below every entry the first location stands in, so a report always
    // names some source position.
    if (after == debugEntries.begin()) return &after->location;
    return &std::prev(after)->location;
}

std::optional<std::size_t> BytecodeProgram::resolveStructMethod(std::string_view structName,
                                                                std::string_view methodName) const {
    std::string key = joinMethodName(structName, methodName);
    if (const auto cached = structMethodCache.find(key); cached != structMethodCache.end()) {
        if (cached->second == kNoFunction) return std::nullopt;
        return cached->second;
    }

    if (!functionIndex) functionIndex = buildNameIndex(functions);
    if (!structIndex) structIndex = buildNameIndex(structs);

    // The current name is either the one asked about or a base name held by
    // a struct record, which lives as long as the program.
    std::string_view current = structName;
    for (int tried = 0; tried < kMaxMethodLookupNames; ++tried) {
        const auto found = functionIndex->find(joinMethodName(current, methodName));
        if (found != functionIndex->end()) {
            structMethodCache.emplace(std::move(key), found->second);
            return found->second;
        }
        const auto structIt = structIndex->find(current);
        if (structIt == structIndex->end()) break;
        const std::optional<std::string>& base = structs[structIt->second].base;
        if (!base) break;
        current = *base;
    }
    structMethodCache.emplace(std::move(key), kNoFunction);
    return std::nullopt;
}

}  // namespace BrackwenScript::Script
