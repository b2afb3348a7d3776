#pragma once
// The formatting engine of `str.fmt`: a format string whose placeholders in
// braces take elements of an argument list, each formatted by its kind and an
// optional format specifier.
//
//   {}  {:spec}      the next automatic index (starts at 0, +1 per use)
//   {N} {N:spec}     argument N; explicit indices leave the counter alone
//   {{  }}           a literal brace
//
// Specifiers: Int "", "d", "x", "X", "b"; Float "", "f", ".Nf" (N at most
// 1000); String "", "s"; any other kind "", "s" (the value's display text).
// Errors are std::runtime_error "str.fmt <condition>", raised as the scan
// reaches them; an index above the unsigned 64-bit range is the standard
// unsigned conversion's std::out_of_range "stoull argument out of range".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib {

std::string strFormat(std::string_view format, std::span<const Runtime::Value> args);
std::string formatIntSpec(std::int64_t value, std::string_view spec);
std::string formatFloatSpec(double value, std::string_view spec);

}  // namespace BrackwenScript::Script::Stdlib
