/*
 * Converts script values between Int, Float, Bool and String, and hands the result to the
 * conversion opcodes through convertValue. The converters report a failure as an empty optional
 * and leave it to convertValue to choose between a Nil result and an error raised at ip. Kinds
 * without a rule, such as Nil, the containers and a valueless value, fail in every converter.
 * Number parsing and Float formatting use no locale, so a script's results don't depend on the
 * host's settings.
 */
#include "script/vm/value_convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "script/vm/value_text.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::Runtime {

namespace {

constexpr const char* kConversionFailed = "type conversion failed";

// 2^63 exactly; every double in [-2^63, 2^63) fits an int64 after truncation.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Both Int rules share everything but the test for a fractional part.
std::optional<Value> floatToInt(double x, bool requireWhole) {
    // NaN and the infinities go first, as they have no integer part to keep.
    if (!std::isfinite(x)) return std::nullopt;
    const double t = std::trunc(x);
    if (requireWhole && t != x) return std::nullopt;
    // Tested before the cast, which is undefined for a double outside int64's range. The lower
    // bound is itself allowed, the upper is not: int64 ends at 2^63 - 1.
    if (t < -kTwoPow63 || t >= kTwoPow63) return std::nullopt;
    return Value::fromInt(static_cast<std::int64_t>(t));
}

// requireWhole matters to Float alone: 2.5 gives 2 without it and fails with it. Text must be a
// plain decimal integer either way, so "2.0" fails under both rules.
std::optional<Value> convertToInt(const Value& value, bool requireWhole) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return Value::fromInt(value.asBool() ? 1 : 0);
        case ValueKind::Int:
            return value;
        case ValueKind::Float:
            return floatToInt(value.asFloat(), requireWhole);
        case ValueKind::String:
            // asString raises on an empty reference, so it is turned into an ordinary failure
            // first.
            if (value.hasNullReference()) return std::nullopt;
            if (auto parsed = parseDecimalInt64(value.asString())) return Value::fromInt(*parsed);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<double> parseFiniteDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double d = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, d, std::chars_format::general);
    // The whole text must be used up, so "1.5x" fails, as do a leading space or '+', which
    // from_chars does not take. It does accept "inf" and "nan", hence the finite test; "1e400"
    // fails by its error code.
    if (ec != std::errc{} || end != last || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

// Takes an optional '-' and then at least one digit, nothing else: "", "-", "+5" and " 5" all give
// nullopt. Leading zeros are allowed.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i == text.size()) return std::nullopt;
    // Accumulate the magnitude unsigned so that -2^63 needs no special case.
    constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
    const std::uint64_t limit = negative ? kMaxMagnitude : kMaxMagnitude - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks that magnitude * 10 + digit stays within limit without computing it. At
        // 922337203685477580 a digit 7 passes for either sign, while 8 passes only after '-',
        // where limit is one higher.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Two's-complement negation of the magnitude, without signed overflow.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string formatFloatPrecise(double d) {
    // to_chars with a precision is specified as printf's %.*g, and unlike
    // printf it never consults the locale.
    char buffer[64];
    // 17 significant digits are enough for any finite double to be read back exactly, at the price
    // of texts such as 0.10000000000000001 for 0.1. The longest result is well under 64 bytes, so
    // the error code is not tested.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

std::string formatTryFailure(const Value& value) { return "try! failed: " + valueToString(value); }

std::optional<Value> tryConvertToInt(const Value& value) { return convertToInt(value, true); }

std::optional<Value> tryConvertToFloat(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return Value::fromFloat(value.asBool() ? 1.0 : 0.0);
        case ValueKind::Int:
            // Rounds to the nearest double where the Int has more than 53 significant bits:
            // 9007199254740993 becomes 9007199254740992.
            return Value::fromFloat(static_cast<double>(value.asInt()));
        case ValueKind::Float:
            return value;
        case ValueKind::String:
            if (value.hasNullReference()) return std::nullopt;
            if (auto d = parseFiniteDouble(value.asString())) return Value::fromFloat(*d);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<Value> tryConvertToBool(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value;
        case ValueKind::Int:
            return Value::fromBool(value.asInt() != 0);
        case ValueKind::Float: {
            const double d = value.asFloat();
            // NaN would otherwise count as true, since it compares unequal to 0.0.
            if (!std::isfinite(d)) return std::nullopt;
            return Value::fromBool(d != 0.0);
        }
        case ValueKind::String: {
            if (value.hasNullReference()) return std::nullopt;
            const std::string& text = value.asString();
            if (text == "true") return Value::fromBool(true);
            if (text == "false") return Value::fromBool(false);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<Value> tryConvertToString(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return Value::fromString(value.asBool() ? "true" : "false");
        case ValueKind::Int:
            return Value::fromIntText(value.asInt());
        case ValueKind::Float:
            // Non-finite values have a text too, though tryConvertToFloat does not take that text
            // back.
            return Value::fromString(formatFloatPrecise(value.asFloat()));
        case ValueKind::String:
            // The text is shared, not copied; an empty reference has no text.
            if (value.hasNullReference()) return std::nullopt;
            return value;
        default:
            return std::nullopt;
    }
}

// orNil separates the two opcode families: a Try form turns a failure into Nil, a plain form
// raises it. An opcode that is no conversion leaves both locals unset and so raises as well.
Value convertValue(const Value& value, VM::Opcode opcode, std::uint64_t ip) {
    std::optional<Value> converted;
    bool orNil = false;
    switch (opcode) {
        case VM::Opcode::ToInt:
            converted = convertToInt(value, false);
            // The one pair whose forms differ in more than the failure: ToInt truncates 2.5 to 2,
            // TryToInt gives Nil for it.
            break;
        case VM::Opcode::TryToInt:
            converted = convertToInt(value, true);
            orNil = true;
            break;
        case VM::Opcode::ToFloat:
        case VM::Opcode::TryToFloat:
            converted = tryConvertToFloat(value);
            orNil = opcode == VM::Opcode::TryToFloat;
            break;
        case VM::Opcode::ToBool:
        case VM::Opcode::TryToBool:
            converted = tryConvertToBool(value);
            orNil = opcode == VM::Opcode::TryToBool;
            break;
        case VM::Opcode::ToString:
        case VM::Opcode::TryToString:
            converted = tryConvertToString(value);
            orNil = opcode == VM::Opcode::TryToString;
            break;
        default:
            break;
    }
    if (converted) return std::move(*converted);
    if (orNil) return Value();
    VM::throwVMError(kConversionFailed, ip);
}

}  // namespace BrackwenScript::Script::Runtime
