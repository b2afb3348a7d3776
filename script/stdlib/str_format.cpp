// str.fmt and its engine. One pass over the format; the output starts with
// room for the format's length and grows by appending.

#include "script/stdlib/str_format.h"

#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/str_functions.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

// %.1000f of the largest double: 309 integer digits, the point, 1000
// decimals and a sign.
constexpr int kMaxFloatPrecision = 1000;
// The longest text is 1 + 309 + 1 + 1000 = 1311 characters. floatChars relies on every result
// fitting, so raising kMaxFloatPrecision means raising this size with it.
constexpr std::size_t kFloatBufferSize = 1400;

[[noreturn]] void formatError(std::string_view condition) { throwDomainError("str.fmt", condition); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The digits as an unsigned 64-bit number, as the standard unsigned
// conversion reads them, failing with its own out-of-range text.
std::uint64_t placeholderIndex(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit against the maximum without forming it. The maximum ends in
        // ...1615, so 1844674407370955161 may still take a 5, but a 6 lowers the bound to
        // 1844674407370955160 and throws.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            throw std::out_of_range("stoull argument out of range");
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string floatChars(double value, std::chars_format form, int precision) {
    // Left uninitialized on purpose of cost: std::to_chars writes no terminator, and only the
    // characters up to result.ptr are copied out.
    std::array<char, kFloatBufferSize> buf;
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, form, precision);
    return std::string(buf.data(), result.ptr);
}

// References are followed first, so the kind of the value they lead to decides which specifiers
// are valid. A String that is not live falls through to the last branch and is shown by its
// display text.
void appendFormatted(std::string& out, const Value& arg, std::string_view spec) {
    const Value& v = resolveRef(arg);
    if (v.is(ValueKind::Int)) {
        out.append(formatIntSpec(v.asInt(), spec));
    } else if (v.is(ValueKind::Float)) {
        out.append(formatFloatSpec(v.asFloat(), spec));
    } else if (isLive(v, ValueKind::String)) {
        if (!spec.empty() && spec != "s") {
            formatError("unsupported String format spec");
        }
        out.append(v.asString());
    } else {
        if (!spec.empty() && spec != "s") {
            formatError("unsupported format spec for value type");
        }
        out.append(Runtime::valueToString(v));
    }
}

}  // namespace

std::string formatIntSpec(std::int64_t value, std::string_view spec) {
    // The longest case is "b" with 64 binary digits, so 72 characters hold every form.
    char buf[72];
    char* end = buf;
    const auto bits = static_cast<std::uint64_t>(value);
    if (spec.empty() || spec == "d") {
        end = std::to_chars(buf, buf + sizeof(buf), value).ptr;
    } else if (spec == "x" || spec == "X") {
        // Works on the unsigned bit pattern, so negative values show as two's complement without a
        // sign: -1 with "x" gives sixteen "f". Only the decimal form prints a minus.
        end = std::to_chars(buf, buf + sizeof(buf), bits, 16).ptr;
        if (spec == "X") {
            // std::to_chars writes lower-case digits, so "X" raises a to f afterwards and leaves 0
            // to 9 alone.
            for (char* p = buf; p != end; ++p) {
                *p = (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
            }
        }
    } else if (spec == "b") {
        end = std::to_chars(buf, buf + sizeof(buf), bits, 2).ptr;
    } else {
        formatError("unsupported Int format spec");
    }
    return std::string(buf, end);
}

std::string formatFloatSpec(double value, std::string_view spec) {
    if (spec.empty() || spec == "f") {
        // The %g form with six significant digits.
        return floatChars(value, std::chars_format::general, 6);
    }
    // The least valid length is 3, as in ".2f". This refuses ".f" and guarantees at least one
    // character between the point and the "f" for the loop below.
    if (spec.size() < 3 || spec.front() != '.' || spec.back() != 'f') {
        formatError("unsupported Float format spec");
    }
    int precision = 0;
    for (const char c : spec.substr(1, spec.size() - 2)) {
        if (!isDigit(c)) {
            formatError("invalid Float precision");
        }
        precision = precision * 10 + (c - '0');
        // Tested after each digit, so precision never passes 1000 * 10 + 9 = 10009 and cannot
        // overflow an int, however many digits the specifier has.
        if (precision > kMaxFloatPrecision) {
            formatError("Float precision too large");
        }
    }
    // Rounds as %.Nf does: the exact binary value, ties to even.
    return floatChars(value, std::chars_format::fixed, precision);
}

// For the arguments 10 and 255, "{1:x} {}" gives "ff 10": the explicit index does not move
// nextAuto, so "{}" still takes argument 0. An exception drops the partial output.
std::string strFormat(std::string_view format, std::span<const Value> args) {
    std::string out;
    out.reserve(format.size());
    std::uint64_t nextAuto = 0;
    // The header has no increment because steps differ in length. Every branch must advance i
    // itself or throw, or the loop would not end.
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        // Only a brace outside a placeholder gets here, since a placeholder's own closing brace is
        // skipped when i moves to close + 1.
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            formatError("unexpected '}'");
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Must come before the next test, which reads format[i + 1].
        if (i + 1 == format.size()) {
            formatError("missing closing '}'");
        }
        if (format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        // The first closing brace ends the placeholder, so a specifier cannot contain one. For
        // "{12:x}" the content is "12:x".
        const std::size_t close = format.find('}', i + 1);
        if (close == std::string_view::npos) {
            formatError("missing closing '}'");
        }
        const std::string_view content = format.substr(i + 1, close - i - 1);
        std::uint64_t index = 0;
        std::string_view spec;
        if (content.empty() || content.front() == ':') {
            index = nextAuto++;
            spec = content.empty() ? content : content.substr(1);
        } else {
            std::size_t digits = 0;
            while (digits < content.size() && isDigit(content[digits])) {
                ++digits;
            }
            if (digits == 0) {
                formatError("invalid placeholder");
            }
            index = placeholderIndex(content.substr(0, digits));
            if (digits < content.size()) {
                if (content[digits] != ':') {
                    formatError("invalid placeholder");
                }
                // May be empty: "{0:}" formats exactly like "{0}".
                spec = content.substr(digits + 1);
            }
        }
        // Compared as a 64-bit number before the cast to std::size_t below, so narrowing cannot
        // turn a huge index into a valid one.
        if (index >= args.size()) {
            formatError("placeholder index out of range");
        }
        appendFormatted(out, args[static_cast<std::size_t>(index)], spec);
        i = close + 1;
    }
    return out;
}

namespace Str {

Value fmt(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::Array}, "str.fmt", "(String, Array<Any>)");
    const Runtime::ArrayObject& array = requireArray(args[1], "str.fmt", "args");
    return Value::fromString(strFormat(args[0].asString(), array.values()));
}

}  // namespace Str

}  // namespace BrackwenScript::Script::Stdlib
