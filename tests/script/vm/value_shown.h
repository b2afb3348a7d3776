#pragma once
// A value as one comparable line for the dictionary tests: arrays and
// dictionaries with what they hold (a dictionary's entries in iteration
// order), everything else as its display text.

#include <string>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/value.h"
#include "script/vm/value_text.h"

namespace VantaHollow::Testing {

inline std::string shownWithEntries(const BrackwenScript::Script::Runtime::Value& v) {
    namespace Runtime = BrackwenScript::Script::Runtime;
    std::string out = Runtime::valueToString(v);
    if (v.is(Runtime::ValueKind::Array)) {
        out = "[";
        for (const Runtime::Value& element : v.asArray()->values()) out += shownWithEntries(element) + ", ";
        out += "]";
    } else if (v.is(Runtime::ValueKind::Dict)) {
        out = "{";
        for (const auto& entry : v.asDict()->map)
            out += Runtime::valueToString(Runtime::dictKeyToValue(entry.first)) + "=" + shownWithEntries(entry.second) +
                   " ";
        out += "}";
    }
    return out;
}

}  // namespace VantaHollow::Testing
