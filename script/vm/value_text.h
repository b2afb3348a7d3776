#pragma once
// The display text and the equality of script values, used by instructions,
// messages and the standard library. Both follow references first (derefValue)
// and raise std::bad_variant_access on a valueless value; nothing else fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

// Containers show only their size, so a container that holds itself still
// prints in finite time.
std::string valueToString(const Value& v);

// The decimal text of an Int, as `str.fromInt` and `ToString` give it.
std::string intToDisplayText(std::int64_t i);

// A new String holding a followed by b: the sum of two texts, as `Add` and
// `str.concat` give it.
Value joinedString(std::string_view a, std::string_view b);

// The text a default-formatted output stream gives for a double ("%g", six
// significant digits), always with "." whatever the process locale.
std::string floatToDisplayText(double d);

// Same-kind comparison by payload for scalars, by bytes for String, by case
// for Enum, by identity for the other reference kinds; Int against Float
// compares the Int's nearest double. An unresolved Ref equals nothing.
bool valuesEqual(const Value& a, const Value& b);
// Two String payloads: equal where they are one text or hold the same bytes;
// no text equals a missing one.
bool textsEqual(const std::string* a, const std::string* b) noexcept;

}  // namespace BrackwenScript::Script::Runtime
