/*
 * Turns script values into display text, joins texts and compares values. The two entry points
 * that take a whole Value, one for text and one for equality, first follow references, then pick a
 * case by the kind of what they reach. Scalars are worked out from the payload itself, while heap
 * kinds go through a pointer that may be null, which gets a text or a comparison result of its
 * own. Nothing here keeps state between calls, and neither text nor equality descends into a
 * container's elements.
 */
#include "script/vm/value_text.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <variant>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Runtime {

namespace {

[[noreturn]] void throwWrongKind() { throw std::bad_variant_access{}; }

// The prefix brings the opening bracket and this adds the closing one: "<array" with size 3 gives
// "<array size=3>".
std::string sizedText(const char* prefix, std::size_t size) {
    std::string text(prefix);
    text += " size=";
    text += intToDisplayText(static_cast<std::int64_t>(size));
    text += '>';
    return text;
}

// Two missing payloads are equal, a missing and a present one are not. Type and case are matched
// by name, so separately made payloads can be equal.
bool enumValuesEqual(const EnumValue* a, const EnumValue* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    if (a->typeName != b->typeName || a->caseName != b->caseName || a->hasRawValue != b->hasRawValue) {
        return false;
    }
    if (!a->hasRawValue) {
        return true;
    }
    // Raw values of different alternatives are unequal; std::variant's == checks
    // the alternative before the payload.
    return a->rawValue == b->rawValue;
}

}  // namespace

std::string intToDisplayText(std::int64_t i) {
    // The longest value, the smallest Int, takes 20 characters, so the conversion cannot run out
    // of room and its error code needs no check. No terminating zero is written, hence the end
    // pointer in the return.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), i);
    return std::string(buf, res.ptr);
}

Value joinedString(std::string_view a, std::string_view b) {
    const std::size_t size = a.size() + b.size();
    // The right text is shifted past the left one: for "ab" and "cde" it moves up 16 bits and the
    // size is 5. The size takes the top byte of the second word, so the text must leave that byte
    // free.
    if (size <= Value::kPackedTextLimit) {
        // Put together in registers: the cache reads no byte of it back.
        return Value::fromPackedText(
            packedText(packBytes(a.data(), a.size()) | (packBytes(b.data(), b.size()) << (8 * a.size())), size));
    }
    if (size <= Value::kSharedTextLimit) {
        // Put together on the stack: where an equal text is cached, nothing
        // is allocated.
        // Each part copied by IntText::copyFront: short texts in a few loads
        // and stores, with no call.
        char sum[Value::kSharedTextLimit];
        IntText::copyFront(sum, a.data(), a.size());
        IntText::copyFront(sum + a.size(), b.data(), b.size());
        return Value::fromText(std::string_view(sum, a.size() + b.size()));
    }
    // One allocation of the sum's size (a copy of the left text would be
    // reallocated to take the right one).
    std::string sum;
    sum.reserve(a.size() + b.size());
    sum.append(a).append(b);
    return Value::fromString(std::move(sum));
}

std::string floatToDisplayText(double d) {
    // std::to_chars ignores the locale, unlike printf and streams.
    char buf[64];
    // Six digits lose detail: 1234567.0 gives "1.23457e+06", so different Floats can show the same
    // text.
    const auto res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

std::string valueToString(const Value& v) {
    const Value& d = *derefValue(&v);
    switch (d.kind()) {
        case ValueKind::Nil:
            return "nil";
        case ValueKind::Bool:
            return d.asBool() ? "true" : "false";
        case ValueKind::Int:
            return intToDisplayText(d.asInt());
        case ValueKind::Float:
            return floatToDisplayText(d.asFloat());
        case ValueKind::String: {
            const auto& s = d.asSharedString();
            return s ? *s : "<string:null>";
        }
        case ValueKind::Enum: {
            const auto& e = d.asEnum();
            // A raw value is not shown, only type and case, as in "Color.Red".
            return e ? e->typeName + "." + e->caseName : "<enum:null>";
        }
        case ValueKind::Struct: {
            const auto& s = d.asStruct();
            return s ? "<struct " + s->typeName + ">" : "<struct:null>";
        }
        case ValueKind::Array: {
            const auto& a = d.asArray();
            return a ? sizedText("<array", a->size()) : "<array:null>";
        }
        case ValueKind::Set: {
            const auto& s = d.asSet();
            return s ? sizedText("<set", s->set.size()) : "<set:null>";
        }
        case ValueKind::Dict: {
            const auto& m = d.asDict();
            return m ? sizedText("<dict", m->map.size()) : "<dict:null>";
        }
        case ValueKind::Queue: {
            const auto& q = d.asQueue();
            return q ? sizedText("<queue", q->items.size()) : "<queue:null>";
        }
        case ValueKind::Function: {
            const auto& f = d.asFunction();
            if (!f) {
                return "<function:null>";
            }
            return f->isVmFunction ? "<function vm#" + intToDisplayText(f->functionIndex) + ">" : "<function>";
        }
        case ValueKind::Closure:
            return d.asClosure() ? "<closure>" : "<closure:null>";
        case ValueKind::Ref:
            return "<ref>";
    }
    throwWrongKind();  // valueless
}

bool textsEqual(const std::string* a, const std::string* b) noexcept {
    // Also settles two null pointers as equal, so past this point a null on either side means
    // unequal.
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && sameText(*a, *b);
}

bool valuesEqual(const Value& a, const Value& b) {
    const Value& x = *derefValue(&a);
    const Value& y = *derefValue(&b);
    // Comes before the kinds are compared, so a valueless operand raises even where differing
    // kinds would have given false.
    if (x.isValueless() || y.isValueless()) {
        throwWrongKind();
    }
    if (x.kind() != y.kind()) {
        if (x.is(ValueKind::Int) && y.is(ValueKind::Float)) {
            // Above 2^53 the conversion rounds: Int 9007199254740993 equals Float
            // 9007199254740992.0, although the Ints 9007199254740993 and 9007199254740992 differ.
            return static_cast<double>(x.asInt()) == y.asFloat();
        }
        if (x.is(ValueKind::Float) && y.is(ValueKind::Int)) {
            return x.asFloat() == static_cast<double>(y.asInt());
        }
        return false;
    }
    switch (x.kind()) {
        case ValueKind::Nil:
            return true;
        case ValueKind::Bool:
            return x.asBool() == y.asBool();
        case ValueKind::Int:
            return x.asInt() == y.asInt();
        case ValueKind::Float:
            // Plain floating-point equality: NaN is unequal even to itself, and 0.0 equals -0.0.
            return x.asFloat() == y.asFloat();
        case ValueKind::String:
            return textsEqual(x.asSharedString().get(), y.asSharedString().get());
        case ValueKind::Enum:
            return enumValuesEqual(x.asEnum().get(), y.asEnum().get());
        case ValueKind::Struct:
            // From here down to Closure the pointers are compared: two structs with the same
            // fields are unequal unless they are one object, and an object that holds itself
            // cannot cause endless recursion.
            return x.asStruct() == y.asStruct();
        case ValueKind::Array:
            return x.asArray() == y.asArray();
        case ValueKind::Set:
            return x.asSet() == y.asSet();
        case ValueKind::Dict:
            return x.asDict() == y.asDict();
        case ValueKind::Queue:
            return x.asQueue() == y.asQueue();
        case ValueKind::Function:
            return x.asFunction() == y.asFunction();
        case ValueKind::Closure:
            return x.asClosure() == y.asClosure();
        case ValueKind::Ref:
            return false;
    }
    throwWrongKind();
}

}  // namespace BrackwenScript::Script::Runtime
