// str: conversions between strings and integers, floats, byte arrays and
// hexadecimal text. Numbers are read and written with std::to_chars and
// std::from_chars, which ignore the process locale, so "." is always the
// decimal point. Texts that are not numbers answer nil, never an error.

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/str_functions.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::Stdlib::Str {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// 0 to 15, or -1 for a byte that is no hexadecimal digit.
int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The elements of a byte array, each an Int from 0 to 255 after following
// references; kinds are tested before ranges, element by element.
std::vector<unsigned char> byteElements(const Value& arrayArg, std::string_view name) {
    const Runtime::ArrayObject& array = requireArray(arrayArg, name, "bytes");
    std::vector<unsigned char> out;
    out.reserve(array.size());
    for (const Value& element : array.values()) {
        const Value& v = resolveRef(element);
        if (!v.is(ValueKind::Int)) {
            throwDomainError(name, "expected Array<Byte>");
        }
        const std::int64_t b = v.asInt();
        if (b < 0 || b > 255) {
            throwDomainError(name, "expected bytes in range 0..255");
        }
        out.push_back(static_cast<unsigned char>(b));
    }
    return out;
}

// Whether the whole text is one decimal number as scripts write it: optional
// "-", digits with an optional point (at least one digit), optional exponent.
// This keeps out what std::from_chars would also take ("inf", "nan").
bool isDecimalFloatText(std::string_view t) noexcept {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == t.size();
}

}  // namespace

Value fromInt(const Args& args) {
    expectArgs(args, {ValueKind::Int}, "str.fromInt", "(Int)");
    return Value::fromIntText(args[0].asInt());
}

Value codeAt(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::Int}, "str.codeAt", "(String, Int)");
    const std::string& text = args[0].asString();
    const std::int64_t pos = args[1].asInt();
    if (pos < 0 || static_cast<std::uint64_t>(pos) >= text.size()) {
        return Value();
    }
    return Value::fromInt(static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]));
}

Value fromCode(const Args& args) {
    expectArgs(args, {ValueKind::Int}, "str.fromCode", "(Int)");
    const std::int64_t code = args[0].asInt();
    if (code < 0 || code > 127) {
        return Value();
    }
    return Value::fromString(std::string(1, static_cast<char>(code)));
}

Value bytes(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.bytes", "(String)");
    const std::string& text = args[0].asString();
    std::vector<Value> out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(Value::fromInt(static_cast<unsigned char>(c)));
    }
    return makeArrayValue(std::move(out));
}

Value fromBytes(const Args& args) {
    expectArgs(args, {ValueKind::Array}, "str.fromBytes", "(Array<Byte>)");
    const std::vector<unsigned char> b = byteElements(args[0], "str.fromBytes");
    return Value::fromString(std::string(b.begin(), b.end()));
}

// Accumulated unsigned with the overflow test before each digit; a value past
// the Int range still consumes every digit, so "9...9x" is rejected for the
// "x", not cut short.
Value parseInt(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.parseInt", "(String)");
    const std::string_view text = args[0].asString();
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty()) {
        return Value();
    }
    // The magnitude limit: 2^63 for a negative value, 2^63 - 1 otherwise.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : digits) {
        if (!isDigit(c)) {
            return Value();
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) {
            overflow = true;
        }
        if (!overflow) {
            value = value * 10 + digit;
        }
    }
    if (overflow) {
        return Value();
    }
    // 0 - value on the unsigned pattern gives -2^63 for 2^63 without overflow.
    return Value::fromInt(static_cast<std::int64_t>(negative ? 0 - value : value));
}

// Values too large for a double, and non-zero values too small for one (they
// would read as zero), answer nil like any other text that is no number.
Value parseFloat(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.parseFloat", "(String)");
    const std::string_view text = args[0].asString();
    if (!isDecimalFloatText(text)) {
        return Value();
    }
    double d = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(d)) {
        return Value();
    }
    return Value::fromFloat(d);
}

Value hex(const Args& args) {
    expectArgs(args, {ValueKind::Array}, "str.hex", "(Array<Byte>)");
    const std::vector<unsigned char> b = byteElements(args[0], "str.hex");
    std::string out;
    out.reserve(b.size() * 2);
    for (const unsigned char c : b) {
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 0x0F]);
    }
    return Value::fromString(std::move(out));
}

Value unhex(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.unhex", "(String)");
    std::string_view text = args[0].asString();
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.size() % 2 != 0) {
        return Value();
    }
    std::vector<Value> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return Value();
        }
        out.push_back(Value::fromInt(high * 16 + low));
    }
    return makeArrayValue(std::move(out));
}

}  // namespace BrackwenScript::Script::Stdlib::Str
