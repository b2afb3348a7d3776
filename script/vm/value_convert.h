#pragma once
// The fixed conversion rules of the eight conversion instructions (ToInt,
// ToFloat, ToBool, ToString and their TryTo forms) and the text of a failed
// try!. None of them follows references: only a value's own kind counts, so a
// Ref never converts. The standard library's casts have rules of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "script/vm/opcode.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

// Converts by the rule of the conversion opcode (ToInt .. TryToString). The To
// forms raise the VMError "type conversion failed" with ip when the value does
// not convert, the TryTo forms give Nil; any other opcode raises that error too.
[[nodiscard]] Value convertValue(const Value& value, VM::Opcode opcode, std::uint64_t ip);

// Each gives a value of the target kind, or nothing when the value does not
// convert. tryConvertToInt takes a Float only when it holds a whole number.
[[nodiscard]] std::optional<Value> tryConvertToInt(const Value& value);
[[nodiscard]] std::optional<Value> tryConvertToFloat(const Value& value);
[[nodiscard]] std::optional<Value> tryConvertToBool(const Value& value);
[[nodiscard]] std::optional<Value> tryConvertToString(const Value& value);

// An optional "-" then one or more ASCII digits, nothing else, within the
// signed 64-bit range. Leading zeros are fine; "+", blanks and "-" alone are not.
[[nodiscard]] std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

// The C "%.17g" text of d, independent of the locale: 2.0 -> "2",
// 0.1 -> "0.10000000000000001", 1e21 -> "1e+21".
[[nodiscard]] std::string formatFloatPrecise(double d);

// "try! failed: " followed by the display text of the value.
[[nodiscard]] std::string formatTryFailure(const Value& value);

}  // namespace BrackwenScript::Script::Runtime
