// str: the shared argument checks, search, prefix and suffix tests, and
// replacement. An empty needle is found at the start (at the end for
// lastIndexOf); the functions that would loop on one refuse it.

#include <stdexcept>
#include <string>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/str_functions.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::Stdlib::Str {

namespace {

constexpr std::string_view kTwoStrings = "(String, String)";
constexpr std::string_view kThreeStrings = "(String, String, String)";

// Holds references into the argument list and copies no text, so it must not outlive the Args it
// was made from.
struct TextAndNeedle {
    const std::string& text;
    const std::string& needle;
};

TextAndNeedle twoStrings(const Args& args, std::string_view name) {
    // Has to come first: it proves that both arguments exist and are Strings before they are
    // indexed and read.
    expectArgs(args, {ValueKind::String, ValueKind::String}, name, kTwoStrings);
    return {args[0].asString(), args[1].asString()};
}

// Turns the library's "not found" into nil, so that a script cannot mistake it for a position.
Value positionOrNil(std::size_t pos) {
    return pos == std::string::npos ? Value() : Value::fromInt(static_cast<std::int64_t>(pos));
}

// The shared walk of startsWithAny and endsWithAny: the first matching element
// wins, and elements after it are never examined.
template <class Matches>
Value anyElement(const Args& args, std::string_view name, std::string_view what, Matches matches) {
    constexpr std::string_view kParams = "(String, Array<String>)";
    expectArgs(args, {ValueKind::String, ValueKind::Array}, name, kParams);
    const std::string& text = args[0].asString();
    const Runtime::ArrayObject& array = requireArray(args[1], name, what);
    for (const Value& element : array.values()) {
        const Value& v = resolveRef(element);
        // Checked element by element, just before matching. For the text "abc", the list ["a", 5]
        // answers true, while [5, "a"] throws.
        if (!isLive(v, ValueKind::String)) {
            throwDomainError(name, "expected Array<String>");
        }
        if (matches(std::string_view(text), std::string_view(v.asString()))) {
            return Value::fromBool(true);
        }
    }
    // Also the answer for an empty array. An empty string as an element, by contrast, matches
    // every text.
    return Value::fromBool(false);
}

}  // namespace

void expectArgs(const Args& args, std::initializer_list<ValueKind> kinds, std::string_view qualifiedName,
                std::string_view params) {
    bool ok = args.size() == kinds.size();
    // ok is part of the condition, so a wrong count skips the loop and kinds is never read past
    // its end. The first wrong kind ends the walk.
    for (std::size_t i = 0; ok && i < args.size(); ++i) {
        const ValueKind kind = kinds.begin()[i];
        ok = kind == ValueKind::Array ? args[i].is(kind) : isLive(args[i], kind);
    }
    if (!ok) {
        // Callers index and read the arguments straight after expectArgs, so they depend on
        // control not returning from here.
        ArgReader(args, qualifiedName, params).shapeError();
    }
}

const Runtime::ArrayObject& requireArray(const Value& v, std::string_view qualifiedName, std::string_view what) {
    // expectArgs lets an Array with a null reference through, so this test must come before the
    // dereference below.
    if (v.hasNullReference()) {
        std::string condition = "expected non-null Array ";
        condition.append(what);
        throwDomainError(qualifiedName, condition);
    }
    return *v.asArray();
}

void throwResultTooLarge(std::string_view qualifiedName) {
    std::string message(qualifiedName);
    message.append(" result too large");
    throw std::length_error(message);
}

void checkResultSize(std::uint64_t size, std::string_view qualifiedName) {
    // A size equal to the limit is allowed. The parameter is 64 bits wide so that callers can test
    // a size before narrowing it to std::size_t.
    if (size > std::string().max_size()) {
        throwResultTooLarge(qualifiedName);
    }
}

Value concat(const Args& args) {
    const auto [a, b] = twoStrings(args, "str.concat");
    return Runtime::joinedString(a, b);
}

Value len(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.len", "(String)");
    return Value::fromInt(static_cast<std::int64_t>(args[0].asString().size()));
}

Value contains(const Args& args) {
    const auto [text, needle] = twoStrings(args, "str.contains");
    return Value::fromBool(text.find(needle) != std::string::npos);
}

Value isEmpty(const Args& args) {
    expectArgs(args, {ValueKind::String}, "str.isEmpty", "(String)");
    return Value::fromBool(args[0].asString().empty());
}

Value hasPrefix(const Args& args) {
    const auto [text, prefix] = twoStrings(args, "str.hasPrefix");
    return Value::fromBool(std::string_view(text).starts_with(prefix));
}

Value hasSuffix(const Args& args) {
    const auto [text, suffix] = twoStrings(args, "str.hasSuffix");
    return Value::fromBool(std::string_view(text).ends_with(suffix));
}

Value indexOf(const Args& args) {
    const auto [text, needle] = twoStrings(args, "str.indexOf");
    return positionOrNil(text.find(needle));
}

// The same search as indexOf, but a miss is the Int -1 instead of nil, so the result is always an
// Int.
Value find(const Args& args) {
    const auto [text, needle] = twoStrings(args, "str.find");
    const std::size_t pos = text.find(needle);
    return Value::fromInt(pos == std::string::npos ? -1 : static_cast<std::int64_t>(pos));
}

Value lastIndexOf(const Args& args) {
    const auto [text, needle] = twoStrings(args, "str.lastIndexOf");
    // Gives the start of the last occurrence, counted from the front: "bc" in "abcabc" gives 4. An
    // empty needle gives the text's length.
    return positionOrNil(text.rfind(needle));
}

// The search resumes after each replaced occurrence, so the inserted text is
// never searched again.
Value replaceAll(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::String, ValueKind::String}, "str.replaceAll", kThreeStrings);
    const std::string& text = args[0].asString();
    const std::string& needle = args[1].asString();
    const std::string& replacement = args[2].asString();
    // An empty needle would match at from again and again without moving forward, and the loop
    // below would append the replacement without end.
    if (needle.empty()) {
        throwDomainError("str.replaceAll", "expected non-empty needle");
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
        // Copies the stretch between matches, then the replacement. With "aaa", "aa" and "b", the
        // match at 0 writes "b" and moves from to 2, the next search misses, and the tail makes
        // the result "ba".
        out.append(text, from, at - from).append(replacement);
        from = at + needle.size();
    }
    // Adds what follows the last match. Without any match, from is still 0 and this copies the
    // whole text.
    out.append(text, from, std::string::npos);
    return Value::fromString(std::move(out));
}

Value replaceFirst(const Args& args) {
    expectArgs(args, {ValueKind::String, ValueKind::String, ValueKind::String}, "str.replaceFirst", kThreeStrings);
    const std::string& text = args[0].asString();
    const std::string& needle = args[1].asString();
    const std::string& replacement = args[2].asString();
    if (needle.empty()) {
        throwDomainError("str.replaceFirst", "expected non-empty needle");
    }
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) {
        // Nothing to replace, so the argument itself is returned and no new string is built.
        return args[0];
    }
    std::string out;
    // The exact final length. The subtraction cannot wrap, because a needle that was found is no
    // longer than the text.
    out.reserve(text.size() - needle.size() + replacement.size());
    out.append(text, 0, at).append(replacement).append(text, at + needle.size(), std::string::npos);
    return Value::fromString(std::move(out));
}

Value countOf(const Args& args) {
    const auto [text, needle] = twoStrings(args, "str.countOf");
    if (needle.empty()) {
        throwDomainError("str.countOf", "expected non-empty needle");
    }
    std::int64_t count = 0;
    // Resumes after the whole match, so overlapping occurrences are not counted: "aa" occurs once
    // in "aaa" and twice in "aaaa". An empty needle would never advance, hence the test above.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return Value::fromInt(count);
}

Value startsWithAny(const Args& args) {
    return anyElement(args, "str.startsWithAny", "prefixes",
                      [](std::string_view text, std::string_view prefix) { return text.starts_with(prefix); });
}

Value endsWithAny(const Args& args) {
    return anyElement(args, "str.endsWithAny", "suffixes",
                      [](std::string_view text, std::string_view suffix) { return text.ends_with(suffix); });
}

}  // namespace BrackwenScript::Script::Stdlib::Str
