#pragma once
// The total order of dictionary keys that the `dict` module's sorted listings
// use. Unlike the standard sort order of array elements it orders keys of
// different kinds among each other and never fails.

#include "script/vm/dict_key.h"

namespace BrackwenScript::Script::Stdlib {

// Three-way: negative when a comes first, zero when equal, positive when b
// comes first. Kinds in the order Nil, Bool, Int, String, Enum, StructKey;
// within a kind: false before true, Ints signed, texts byte-wise (unsigned,
// a prefix first), enums by type name then case name, struct keys as
// compareStructKeys.
int compareDictKeys(const Runtime::DictKey& a, const Runtime::DictKey& b);

// Null keys are equal to each other and come before any other key; otherwise
// the type names, then the fields position by position (name, then key), then
// the field count.
int compareStructKeys(const Runtime::StructKey* a, const Runtime::StructKey* b);

// Strict less-than over compareDictKeys, for the standard sort algorithms.
struct DictKeyLess {
    bool operator()(const Runtime::DictKey& a, const Runtime::DictKey& b) const { return compareDictKeys(a, b) < 0; }
};

}  // namespace BrackwenScript::Script::Stdlib
