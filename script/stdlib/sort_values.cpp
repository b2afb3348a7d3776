/*
 * Decides which of two script values comes first in the library's standard sort order. Both
 * operands are first resolved through references, then nil is refused, numbers are compared across
 * Int and Float, and what remains must share one kind. Enum pairs go on to a helper that compares
 * their raw values. A pair without an order ends in an exception instead of an arbitrary answer,
 * so a sort using this comparison can stop halfway.
 */
#include "script/stdlib/sort_values.h"

#include <stdexcept>

#include "script/stdlib/stdlib_conventions.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

[[noreturn]] void sortError(const char* message) { throw std::runtime_error(message); }

bool isNumber(const Value& v) noexcept { return v.is(ValueKind::Int) || v.is(ValueKind::Float); }

double asDouble(const Value& v) { return v.is(ValueKind::Int) ? static_cast<double>(v.asInt()) : v.asFloat(); }

bool enumLess(const Value& a, const Value& b) {
    // Comes before the dereferences below, which need both enum objects to exist.
    if (a.hasNullReference() || b.hasNullReference()) {
        sortError("arr.sort expected non-null enum values");
    }
    const Runtime::EnumValue& x = *a.asEnum();
    const Runtime::EnumValue& y = *b.asEnum();
    if (x.typeName != y.typeName) {
        sortError("arr.sort cannot compare enums of different types");
    }
    if (x.hasRawValue != y.hasRawValue) {
        sortError("arr.sort cannot compare enums with mismatched raw-value presence");
    }
    // Presence is already known to match, so testing one side covers both.
    if (!x.hasRawValue) {
        sortError("arr.sort does not support enums without raw values");
    }
    // Equal indexes mean both variants hold the same alternative, so the std::get calls below
    // cannot throw. Integer raw values 2 and 10 sort as 2, 10, while the strings "2" and "10" sort
    // as "10", "2".
    if (x.rawValue.index() != y.rawValue.index()) {
        sortError("arr.sort cannot compare enums with different raw-value types");
    }
    if (const auto* xi = std::get_if<std::int64_t>(&x.rawValue)) {
        return *xi < std::get<std::int64_t>(y.rawValue);
    }
    if (const auto* xs = std::get_if<std::string>(&x.rawValue)) {
        return *xs < std::get<std::string>(y.rawValue);
    }
    sortError("arr.sort unsupported enum raw-value type");
}

}  // namespace

bool sortValuesLess(const Value& aRef, const Value& bRef) {
    const Value& a = resolveRef(aRef);
    const Value& b = resolveRef(bRef);
    if (a.isNil() || b.isNil()) {
        sortError("arr.sort does not support nil elements");
    }
    // Must precede the kind check, which would refuse a mixed pair: Int 2 against Float 2.5
    // compares 2.0 < 2.5 and gives true.
    if (isNumber(a) && isNumber(b)) {
        return asDouble(a) < asDouble(b);
    }
    if (a.kind() != b.kind()) {
        sortError("arr.sort elements must have the same type");
    }
    switch (a.kind()) {
        case ValueKind::Bool:
            return !a.asBool() && b.asBool();
        case ValueKind::String:
            // std::string orders by unsigned bytes, the shorter prefix first.
            return a.asString() < b.asString();
        case ValueKind::Enum:
            return enumLess(a, b);
        default:
            sortError("arr.sort unsupported element type (supported: Bool, Int/Float, String, raw-value enums)");
    }
}

}  // namespace BrackwenScript::Script::Stdlib
