#pragma once
// The functions of the `str` module, for its registration table, and the
// argument checks they share.
//
// Strings are byte strings: positions, lengths and counts are bytes, nothing
// is decoded, and white space and letter case are those of the C locale
// (ASCII only), whatever the process locale. Arguments are taken as passed: a
// reference to a String is a shape error. Only the elements of Array
// arguments are followed through references.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib::Str {

using Runtime::Value;
using Runtime::ValueKind;
using Args = std::vector<Value>;

// The exact count and, argument by argument, the kind as passed, else
// "<name> expected <params>". A String needs its text; an Array passes by its
// kind alone (callers report an empty reference in their own words).
void expectArgs(const Args& args, std::initializer_list<ValueKind> kinds, std::string_view qualifiedName,
                std::string_view params);

// The array of an argument that passed expectArgs as an Array, or
// "<name> expected non-null Array <what>".
const Runtime::ArrayObject& requireArray(const Value& v, std::string_view qualifiedName, std::string_view what);

// std::length_error "<name> result too large", for a result longer than a
// string can be. Sizes that scripts choose are checked before anything is
// reserved, so a huge count fails at once instead of wrapping or growing until
// memory runs out.
[[noreturn]] void throwResultTooLarge(std::string_view qualifiedName);
void checkResultSize(std::uint64_t size, std::string_view qualifiedName);

// Search, tests and replacement.
Value concat(const Args& args);
Value len(const Args& args);
Value contains(const Args& args);
Value isEmpty(const Args& args);
Value hasPrefix(const Args& args);
Value hasSuffix(const Args& args);
Value indexOf(const Args& args);
Value find(const Args& args);
Value lastIndexOf(const Args& args);
Value replaceAll(const Args& args);
Value replaceFirst(const Args& args);
Value countOf(const Args& args);
Value startsWithAny(const Args& args);
Value endsWithAny(const Args& args);

// Splitting, joining, slicing, filling, trimming and case.
Value lines(const Args& args);
Value split(const Args& args);
Value join(const Args& args);
Value sub(const Args& args);
Value substring(const Args& args);
Value padLeft(const Args& args);
Value padRight(const Args& args);
Value take(const Args& args);
Value drop(const Args& args);
Value takeLast(const Args& args);
Value dropLast(const Args& args);
Value repeat(const Args& args);
Value trim(const Args& args);
Value upper(const Args& args);
Value lower(const Args& args);

// Conversions.
Value fromInt(const Args& args);
Value codeAt(const Args& args);
Value fromCode(const Args& args);
Value bytes(const Args& args);
Value fromBytes(const Args& args);
Value parseInt(const Args& args);
Value parseFloat(const Args& args);
Value hex(const Args& args);
Value unhex(const Args& args);

// Formatting (str_format.h holds the engine).
Value fmt(const Args& args);

}  // namespace BrackwenScript::Script::Stdlib::Str
