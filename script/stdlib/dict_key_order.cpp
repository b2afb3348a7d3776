/*
 * Compares two dictionary keys three-way and recursively, giving -1, 0 or 1. The kind decides
 * first, and the content counts only when the kinds match. Struct keys go to compareStructKeys,
 * which calls compareDictKeys again for the shared fields until one differs, so nested struct keys
 * are walked depth-first.
 */
#include "script/stdlib/dict_key_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace BrackwenScript::Script::Stdlib {

using Runtime::DictKey;
using Runtime::DictKeyKind;
using Runtime::StructKey;

namespace {

template <class T>
int threeWay(const T& a, const T& b) {
    // Needs only less-than; subtracting instead could overflow, as with the smallest Int against
    // 1.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// std::char_traits<char> compares as unsigned char, so this is the byte order
// whatever the signedness of char.
int compareText(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compareStructKeys(const StructKey* a, const StructKey* b) {
    if (a == nullptr || b == nullptr) {
        // False sorts before true, so a null a against a non-null b gives -1.
        return threeWay(a != nullptr, b != nullptr);
    }
    if (const int c = compareText(a->typeName, b->typeName); c != 0) {
        return c;
    }
    const std::size_t shared = std::min(a->fields.size(), b->fields.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const int c = compareText(a->fields[i].first, b->fields[i].first); c != 0) {
            return c;
        }
        if (const int c = compareDictKeys(a->fields[i].second, b->fields[i].second); c != 0) {
            return c;
        }
    }
    // The shared fields are equal here; a difference among them outranks the count, so x=2 alone
    // follows x=1, y=0.
    return threeWay(a->fields.size(), b->fields.size());
}

int compareDictKeys(const DictKey& a, const DictKey& b) {
    const auto kindA = static_cast<std::uint8_t>(a.kind());
    const auto kindB = static_cast<std::uint8_t>(b.kind());
    // Ranks by enumerator value, so reordering DictKeyKind would reorder mixed listings. Past this
    // check, a's kind also selects the right accessor for b.
    if (kindA != kindB) {
        return threeWay(kindA, kindB);
    }
    if (a.isValueless()) {
        return 0;
    }
    switch (a.kind()) {
        case DictKeyKind::Nil:
            return 0;
        case DictKeyKind::Bool:
            return threeWay(a.asBool(), b.asBool());
        case DictKeyKind::Int:
            return threeWay(a.asInt(), b.asInt());
        case DictKeyKind::String:
            return compareText(a.asString(), b.asString());
        case DictKeyKind::Enum: {
            if (const int c = compareText(a.asEnum().typeName, b.asEnum().typeName); c != 0) {
                return c;
            }
            return compareText(a.asEnum().caseName, b.asEnum().caseName);
        }
        case DictKeyKind::StructKey:
            return compareStructKeys(a.asStructKey().get(), b.asStructKey().get());
    }
    return 0;
}

}  // namespace BrackwenScript::Script::Stdlib
