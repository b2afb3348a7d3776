#pragma once
// The library functions the plain run loop may run on its operand stack
// instead of making their host call (host_call.h, container_calls.h), each
// named by the case that runs it.
//
// A slot takes its case when the standard library's own registration binds
// it with the function's own arity (HostRegistry::add); a slot a host binds
// first keeps the host's function and no case, so its calls stay host calls.
// Slots are bound once, so a slot's case never changes afterwards. The
// cases are kept by ids in a small table of rows of fixed length, read with
// one load at every call that may run in place.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "script/vm/host_function_ids.h"

namespace BrackwenScript::Script::VM {

enum class InPlaceCall : std::uint8_t {
    None,
    DictRemove,
    ArrayPop,
    ArrayCount,
    DictCount,
    SetCount,
    Abs,
    Min,
    Max,
    ArrayPush,
};

struct InPlaceCallRow {
    std::string_view module;
    std::string_view function;
    std::uint64_t arity;
    InPlaceCall call;
};

inline constexpr std::array<InPlaceCallRow, 9> kInPlaceCallRows{{
    {"core", "dictRemove", 2, InPlaceCall::DictRemove},
    {"core", "arrayPop", 1, InPlaceCall::ArrayPop},
    {"core", "arrayCount", 1, InPlaceCall::ArrayCount},
    {"core", "dictCount", 1, InPlaceCall::DictCount},
    {"core", "setCount", 1, InPlaceCall::SetCount},
    {"math", "abs", 1, InPlaceCall::Abs},
    {"math", "min", 2, InPlaceCall::Min},
    {"math", "max", 2, InPlaceCall::Max},
    {"core", "arrayPush", 2, InPlaceCall::ArrayPush},
}};

// The table's shape: moduleIds below kInPlaceModuleLimit, fnIds below
// kInPlaceRowLength. Every other id pair has no case.
inline constexpr std::uint32_t kInPlaceModuleLimit = 9;
inline constexpr std::uint32_t kInPlaceRowLength = 128;
inline constexpr std::size_t kInPlaceTableSize = std::size_t{kInPlaceModuleLimit} * kInPlaceRowLength;

// Where the case of (moduleId, fnId) stands in the table, if the table has
// room for it.
constexpr std::optional<std::size_t> inPlaceIndex(std::uint32_t moduleId, std::uint32_t fnId) noexcept {
    if (moduleId >= kInPlaceModuleLimit || fnId >= kInPlaceRowLength) return std::nullopt;
    return std::size_t{moduleId} * kInPlaceRowLength + fnId;
}

// Each row's ids, element for element (zero for a name the id table lacks,
// which the checks below refuse).
inline constexpr std::array<HostFunctionId, kInPlaceCallRows.size()> kInPlaceCallIds = [] {
    std::array<HostFunctionId, kInPlaceCallRows.size()> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] =
            findHostFunctionId(kInPlaceCallRows[i].module, kInPlaceCallRows[i].function).value_or(HostFunctionId{});
    }
    return ids;
}();

// The row of (moduleId, fnId), if it has one.
constexpr const InPlaceCallRow* inPlaceCallRow(std::uint32_t moduleId, std::uint32_t fnId) noexcept {
    for (std::size_t i = 0; i < kInPlaceCallIds.size(); ++i) {
        if (kInPlaceCallIds[i].moduleId == moduleId && kInPlaceCallIds[i].fnId == fnId) return &kInPlaceCallRows[i];
    }
    return nullptr;
}

namespace InPlaceCallChecks {

constexpr bool everyRowFits() {
    for (std::size_t i = 0; i < kInPlaceCallRows.size(); ++i) {
        const HostFunctionId id = kInPlaceCallIds[i];
        if (id.moduleId == 0 || !inPlaceIndex(id.moduleId, id.fnId)) return false;
        // Rows in the enumeration's order, one each.
        if (static_cast<std::size_t>(kInPlaceCallRows[i].call) != i + 1) return false;
    }
    return true;
}
static_assert(everyRowFits());

}  // namespace InPlaceCallChecks

}  // namespace BrackwenScript::Script::VM
