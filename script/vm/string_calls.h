#pragma once
// The library's str.len, str.concat and str.fromInt run by the plain run loop
// on its operand stack, without the host-call machinery (argument pool,
// function pointer, result value), as the container calls are
// (container_calls.h).
//
// Only the case in which the library function cannot fail runs here: the
// machine's slot holds the library's own function and the arguments are
// Strings with their text (or, for str.fromInt, an Int) held directly, no
// Ref. Everything else makes the host call, so results, error texts and
// offsets are the library's.

#include <cstdint>
#include <optional>

#include "script/vm/host_function_ids.h"
#include "script/vm/host_registry.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

enum class StringCall : std::uint8_t { Len, Concat, FromInt };

namespace StringCallDetail {
inline constexpr std::optional<HostFunctionId> kLen = findHostFunctionId("str", "len");
inline constexpr std::optional<HostFunctionId> kConcat = findHostFunctionId("str", "concat");
inline constexpr std::optional<HostFunctionId> kFromInt = findHostFunctionId("str", "fromInt");
static_assert(kLen && kConcat && kFromInt && kLen->moduleId == kConcat->moduleId &&
              kLen->moduleId == kFromInt->moduleId);
}  // namespace StringCallDetail

// Which of the three a CallHostModuleId with these operands is, if any; cheap
// enough for every host call by id to ask.
inline std::optional<StringCall> stringCallOf(std::uint32_t moduleId, std::uint32_t fnId,
                                              std::uint32_t argCount) noexcept {
    using namespace StringCallDetail;
    if (moduleId != kLen->moduleId) return std::nullopt;
    if (fnId == kLen->fnId && argCount == 1) return StringCall::Len;
    if (fnId == kConcat->fnId && argCount == 2) return StringCall::Concat;
    if (fnId == kFromInt->fnId && argCount == 1) return StringCall::FromInt;
    return std::nullopt;
}

// The arguments of call are the values just below top. When the call runs
// here, they are gone, the result stands where the first one stood (the
// stack is one value above it) and the answer is true; otherwise nothing was
// touched. An allocation failure is worded as the host call words it, at
// opcodeIp.
[[nodiscard]] bool runStringCallInPlace(const HostRegistry& registry, StringCall call, std::uint32_t moduleId,
                                        std::uint32_t fnId, Runtime::Value* top, std::uint64_t opcodeIp);

}  // namespace BrackwenScript::Script::VM
