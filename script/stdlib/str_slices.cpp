// str: splitting into lines and pieces, joining, slicing, filling,
// repetition, trimming and case mapping. Slicing clamps or answers nil; it
// never fails on its bounds.

#include <algorithm>
#include <string>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/str_functions.h"

namespace BrackwenScript::Script::Stdlib::Str {

namespace {

constexpr std::string_view kStringInt = "(String, Int)";

// The text is a reference into the argument list, so this must not outlive the Args it was made
// from.
struct TextAndCount {
    const std::string& text;
    std::int64_t n;
};

TextAndCount stringAndInt(const Args& args, std::string_view name) {
    expectArgs(args, {ValueKind::String, ValueKind::Int}, name, kStringInt);
    return {args[0].asString(), args[1].asInt()};
}

// n limited to 0 .. size, for counts that may be negative or past the end.
std::size_t clampCount(std::int64_t n, std::size_t size) noexcept {
    // Negative counts must leave before the unsigned cast, which would make them huge and clamp
    // them to size. For size 5, -2 gives 0, 3 gives 3 and 9 gives 5.
    if (n <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(n) < size ? static_cast<std::size_t>(n) : size;
}

Value stringValue(std::string_view bytes) { return Value::fromString(std::string(bytes)); }

enum class PadSide { Left, Right };

// Shared by padLeft and padRight. Shape errors carry the name passed in, while errors about the
// width, the fill or the result size say "str.pad" for both sides.
Value pad(const Args& args, std::string_view name, PadSide side) {
    expectArgs(args, {ValueKind::String, ValueKind::Int, ValueKind::String}, name, "(String, Int, String)");
    const std::string& text = args[0].asString();
    const std::int64_t width = args[1].asInt();
    const std::string& fill = args[2].asString();
    if (width < 0) {
        throwDomainError("str.pad", "expected non-negative width");
    }
    if (fill.size() != 1) {
        throwDomainError("str.pad", "expected fill string of length 1");
    }
    const auto wanted = static_cast<std::uint64_t>(width);
    // A text that is already wide enough comes back unchanged and is never cut. Width and fill are
    // checked earlier, so a bad fill throws even when no padding is needed. Past this point
    // fillCount is at least 1.
    if (wanted <= text.size()) {
        return args[0];
    }
    // Must precede both the cast to std::size_t and the reserve, since the width is the script's
    // choice.
    checkResultSize(wanted, "str.pad");
    std::string out;
    out.reserve(static_cast<std::size_t>(wanted));
    // For "7", width 3 and fill "0" this is 2, giving "007" on the left side and "700" on the
    // right.
    const std::size_t fillCount = static_cast<std::size_t>(wanted) - text.size();
    if (side == PadSide::Left) {
        out.append(fillCount, fill[0]).append(text);
    } else {
        out.append(text).append(fillCount, fill[0]);
    }
    return Value::fromString(std::move(out));
}

bool isCWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C locale's case mapping, done on the byte's value: no call into the
// process locale, and bytes above 127 (negative as char) pass unchanged.
char asciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Value mapBytes(const Args& args, std::string_view name, char (*map)(char) noexcept) {
    expectArgs(args, {ValueKind::String}, name, "(String)");
    // Works on a copy, so the argument keeps its text. The mapping is byte for byte and the length
    // stays the same.
    std::string out = args[0].asString();
    std::transform(out.begin(), out.end(), out.begin(), map);
    return Value::fromString(std::move(out));
}

}  // namespace

// Cut at every line feed; each line loses one carriage return at its end, so
// both LF and CRLF texts split the same way.
Value lines(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.lines", "(String)");
    const std::string_view text = args[0].asString();
    std::vector<Value> out;
    // An empty text has no lines at all. Without this exit the loop would return one empty line.
    if (text.empty()) {
        return makeArrayValue(std::move(out));
    }
    // A text with k line feeds gives exactly k + 1 lines, so out never reallocates.
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find('\n', from);
        std::string_view line = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        // Applies to the last line too, even without a line feed after it. "a\r\nb\n" gives "a",
        // "b" and an empty last line, and "a\r\r\n" keeps one of its two carriage returns.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        out.push_back(stringValue(line));
        if (at == std::string_view::npos) {
            break;
        }
        from = at + 1;
    }
    return makeArrayValue(std::move(out));
}

Value split(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::String}, "str.split", "(String, String)");
    const std::string_view text = args[0].asString();
    const std::string_view separator = args[1].asString();
    // An empty separator would be found at from every time, and the loop would never move on.
    if (separator.empty()) {
        throwDomainError("str.split", "expected non-empty separator");
    }
    std::vector<Value> out;
    std::size_t from = 0;
    // from may equal the text's length after a separator at the very end. The search then misses,
    // the piece is empty and the loop breaks.
    while (from <= text.size()) {
        const std::size_t at = text.find(separator, from);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        // Empty pieces are dropped, unlike in lines: ",a,,b," split at "," gives just "a" and "b".
        if (end > from) {
            out.push_back(stringValue(text.substr(from, end - from)));
        }
        if (at == std::string_view::npos) {
            break;
        }
        from = at + separator.size();
    }
    return makeArrayValue(std::move(out));
}

Value join(const Args& args) {
    expectArgs(args, {ValueKind::Array, ValueKind::String}, "str.join", "(Array<String>, String)");
    const Runtime::ArrayObject& parts = requireArray(args[0], "str.join", "parts");
    const std::string& separator = args[1].asString();
    // The first pass checks every element before any output is built, which lets the second pass
    // read the strings without testing them again. The total counts one separator more than is
    // written; it only sizes the reserve.
    std::size_t total = 0;
    for (const Value& part : parts.values()) {
        const Value& v = resolveRef(part);
        if (!isLive(v, ValueKind::String)) {
            throwDomainError("str.join", "expected Array<String>");
        }
        total += v.asString().size() + separator.size();
    }
    std::string out;
    out.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            out.append(separator);
        }
        out.append(resolveRef(parts.values()[i]).asString());
    }
    return Value::fromString(std::move(out));
}

Value sub(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::Int, ValueKind::Int}, "str.sub", "(String, Int, Int)");
    const std::string& text = args[0].asString();
    const std::int64_t start = args[1].asInt();
    const std::int64_t count = args[2].asInt();
    // The order matters: signs are tested before the unsigned casts, and start before it is
    // subtracted from the length. Comparing count with what remains avoids an overflow in start +
    // count. On "hello", (5, 0) gives an empty string and (3, 3) gives nil.
    if (start < 0 || count < 0 || static_cast<std::uint64_t>(start) > text.size() ||
        static_cast<std::uint64_t>(count) > text.size() - static_cast<std::size_t>(start)) {
        return Value();
    }
    return stringValue(std::string_view(text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

Value substring(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::Int, ValueKind::Int}, "str.substring", "(String, Int, Int)");
    const std::string& text = args[0].asString();
    // The second number is an end position, not a count as in sub, and both are clamped instead of
    // answering nil. On "hello", (-2, 3) gives "hel", (3, 99) gives "lo" and (4, 2) gives an empty
    // string.
    const std::size_t start = clampCount(args[1].asInt(), text.size());
    const std::size_t end = clampCount(args[2].asInt(), text.size());
    return stringValue(end <= start ? std::string_view() : std::string_view(text).substr(start, end - start));
}

Value padLeft(const Args& args) { return pad(args, "str.padLeft", PadSide::Left); }
Value padRight(const Args& args) { return pad(args, "str.padRight", PadSide::Right); }

Value take(const Args& args) {
    const auto [text, n] = stringAndInt(args, "str.take");
    // take and drop cut at the same clamped position, so for any n the two results together make
    // up the whole text.
    return stringValue(std::string_view(text).substr(0, clampCount(n, text.size())));
}

Value drop(const Args& args) {
    const auto [text, n] = stringAndInt(args, "str.drop");
    return stringValue(std::string_view(text).substr(clampCount(n, text.size())));
}

Value takeLast(const Args& args) {
    const auto [text, n] = stringAndInt(args, "str.takeLast");
    // The clamp keeps the subtraction from wrapping when n exceeds the length. For "hello" and 2
    // the slice starts at 5 - 2 = 3 and gives "lo".
    return stringValue(std::string_view(text).substr(text.size() - clampCount(n, text.size())));
}

Value dropLast(const Args& args) {
    const auto [text, n] = stringAndInt(args, "str.dropLast");
    return stringValue(std::string_view(text).substr(0, text.size() - clampCount(n, text.size())));
}

Value repeat(const Args& args) {
    const auto [text, n] = stringAndInt(args, "str.repeat");
    if (n < 0) {
        throwDomainError("str.repeat", "count must be non-negative");
    }
    // The empty text must leave here: its length is the divisor in the size test below, and a huge
    // count would otherwise loop over nothing.
    if (n == 0 || text.empty()) {
        return Value::fromString(std::string());
    }
    // length * n, tested before it is formed so that it cannot wrap.
    const auto count = static_cast<std::uint64_t>(n);
    // Division rounds down, so the test is exact: count passes only if length * count is at most
    // the limit. For a limit of 10 and a length of 3, a count of 3 passes and 4 throws.
    if (count > std::string().max_size() / text.size()) {
        throwResultTooLarge("str.repeat");
    }
    const std::size_t size = text.size() * static_cast<std::size_t>(count);
    std::string out;
    out.reserve(size);
    for (std::uint64_t i = 0; i < count; ++i) {
        out.append(text);
    }
    return Value::fromString(std::move(out));
}

Value trim(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.trim", "(String)");
    // Only the view shrinks, so the bytes are copied once, at the end. White space inside the text
    // stays.
    std::string_view text = args[0].asString();
    while (!text.empty() && isCWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    // If the text is all white space, the first loop has already emptied it, and the empty test
    // keeps back() from being called on nothing.
    while (!text.empty() && isCWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return stringValue(text);
}

Value upper(const Args& args) { return mapBytes(args, "str.upper", asciiUpper); }
Value lower(const Args& args) { return mapBytes(args, "str.lower", asciiLower); }

}  // namespace BrackwenScript::Script::Stdlib::Str
