// The grammar, character classes and number forms are those of RFC 8259, and
// every case where the library's parser answers anything but a value this
// reader can give the same way (an error, a number past a double's range)
// ends the read with nothing, so that the library reads the text again.
//
// Sections: characters; strings; the reader.

#include "script/stdlib/json_reader.h"

#include <emmintrin.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "script/stdlib/json_module.h"
#include "script/stdlib/json_tree.h"
#include "script/vm/block_pool.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal {

namespace {

// ---- characters ---------------------------------------------------------------------------------

bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// Past one or more digits at `p`, or null when none is there.
const char* pastDigits(const char* p) noexcept {
    if (!isDigit(*p)) {
        return nullptr;
    }
    do {
        ++p;
    } while (isDigit(*p));
    return p;
}

// Bytes a string holds as they are: printable ASCII but the quote and the
// backslash.
constexpr bool plainByte(unsigned char c) noexcept { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte from `p` on that is not plain. The text's terminating zero
// byte is not plain, so the scan stops at the end.
const char* skipPlain(const char* p, const char* end) noexcept {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed, bytes from 0x80 on are below the space too.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
        if (const int mask = _mm_movemask_epi8(special); mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
    while (plainByte(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

bool inRange(char c, unsigned char low, unsigned char high) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return u >= low && u <= high;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`
// (no overlong forms, no surrogates, nothing past U+10FFFF), or 0. Reads stop
// at the first byte that fails, so never past the terminating zero.
int multiByteLength(const char* p) noexcept {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return inRange(p[1], 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(p[1], low, high) && inRange(p[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(p[1], low, high) && inRange(p[2], 0x80, 0xBF) && inRange(p[3], 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Four hex digits at `p`, or -1.
int hexQuad(const char* p) noexcept {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// ---- strings ------------------------------------------------------------------------------------

// The escape at `p` (its backslash) appended to `out`; the byte after it, or
// null for an escape the library refuses: an unknown letter, fewer than four
// hex digits, a surrogate not in a high-low pair.
const char* decodeEscape(const char* p, std::string& out) {
    // The one-letter escapes and the bytes they stand for, position by
    // position.
    constexpr std::string_view kLetters = "\"\\/bfnrt";
    constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
    static_assert(kLetters.size() == kBytes.size());
    if (const std::size_t at = kLetters.find(p[1]); at != std::string_view::npos) {
        out.push_back(kBytes[at]);
        return p + 2;
    }
    if (p[1] != 'u') {
        return nullptr;
    }
    const int first = hexQuad(p + 2);
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) {
        return nullptr;
    }
    if (first < 0xD800 || first > 0xDBFF) {
        appendUtf8(out, static_cast<std::uint32_t>(first));
        return p + 6;
    }
    if (p[6] != '\\' || p[7] != 'u') {
        return nullptr;
    }
    const int second = hexQuad(p + 8);
    if (second < 0xDC00 || second > 0xDFFF) {
        return nullptr;
    }
    appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                        (static_cast<std::uint32_t>(second) - 0xDC00));
    return p + 12;
}

// ---- the reader ---------------------------------------------------------------------------------

// Values finished inside open containers, from the block pool as the tree
// is. Every value is pushed once, so a push is kept to a few inline
// instructions; a Value holds no address of its own, so growing moves the
// values as bytes. The stack grows in place where the pool can move its
// pages (past 512 KB: a long array's members, which wait here until it
// closes), so a first parse faults in the stack's final size alone rather
// than every size it passed through, and copies none of it.
class ValueStack {
public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack() {
        std::destroy(begin_, top_);
        Runtime::poolDeallocate(begin_, capacityBytes());
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(top_ - begin_); }
    Value& back() noexcept { return top_[-1]; }
    [[gnu::always_inline]] void push(Value&& value) {
        if (top_ == end_) [[unlikely]] {
            grow();
        }
        std::construct_at(top_++, std::move(value));
    }
    // The values from position `first` on.
    std::span<Value> from(std::size_t first) noexcept { return {begin_ + first, top_}; }
    void truncate(std::size_t size) noexcept {
        Value* const to = begin_ + size;
        std::destroy(to, top_);
        top_ = to;
    }

private:
    std::size_t capacityBytes() const noexcept { return static_cast<std::size_t>(end_ - begin_) * sizeof(Value); }
    [[gnu::noinline]] void grow() {
        constexpr std::size_t kFirstCapacity = 64;
        const std::size_t count = size();
        const std::size_t capacity = count == 0 ? kFirstCapacity : 2 * count;
        auto* block = static_cast<Value*>(
            begin_ == nullptr ? Runtime::poolAllocateZeroed(capacity * sizeof(Value))
                              : Runtime::poolGrowZeroed(begin_, capacityBytes(), capacity * sizeof(Value)));
        begin_ = block;
        top_ = block + count;
        end_ = block + capacity;
    }

    Value* begin_ = nullptr;
    Value* top_ = nullptr;
    Value* end_ = nullptr;
};

// Values finished inside open containers wait on one stack, names of open
// objects' members on another, until their container closes. Every step
// returns false when it meets text it leaves to the library.
class Reader {
public:
    explicit Reader(const std::string& text) : p_(text.data()), end_(text.data() + text.size()), maker_(text.size()) {}

    std::optional<Value> read() {
        skipSpace();
        if (!value(0)) {
            return std::nullopt;
        }
        skipSpace();
        if (p_ != end_) {
            return std::nullopt;
        }
        return std::move(values_.back());
    }

private:
    void skipSpace() noexcept {
        while (isSpace(*p_)) {
            ++p_;
        }
    }

    // `level`: how many containers are open around the value.
    bool value(int level) {
        switch (*p_) {
            case '{':
                return object(level + 1);
            case '[':
                return array(level + 1);
            case '"': {
                bool unescaped = false;
                const std::string_view text = string(unescaped);
                if (text.data() == nullptr) {
                    return false;
                }
                values_.push(maker_.string(text));
                return true;
            }
            case 't':
                return literal("true", maker_.boolean(true));
            case 'f':
                return literal("false", maker_.boolean(false));
            case 'n':
                return literal("null", maker_.null());
            default:
                return number();
        }
    }

    bool literal(std::string_view word, Value made) {
        // Compared byte by byte, so no read passes a byte that differs (the
        // terminating zero byte differs from every letter).
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (p_[i] != word[i]) {
                return false;
            }
        }
        p_ += word.size();
        values_.push(std::move(made));
        return true;
    }

    // Integers that fit 64 bits, signed or unsigned (the bit pattern), are
    // Ints; everything else a double, rounded as the C library's strtod
    // rounds (correctly), as the library has it.
    bool number() {
        const char* const start = p_;
        const char* p = p_;
        const bool negative = *p == '-';
        if (negative) {
            ++p;
        }
        const char* const digits = p;
        std::uint64_t magnitude = 0;
        if (*p == '0') {
            ++p;
        } else if (isDigit(*p)) {
            // Nineteen digits always fit; longer numbers are checked below.
            do {
                magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
                ++p;
            } while (isDigit(*p));
        } else {
            return false;
        }
        bool overflow = false;
        if (p - digits > 19) {
            magnitude = 0;
            for (const char* d = digits; d < p; ++d) {
                overflow |= __builtin_mul_overflow(magnitude, 10, &magnitude);
                overflow |= __builtin_add_overflow(magnitude, static_cast<unsigned>(*d - '0'), &magnitude);
            }
        }
        bool integral = true;
        if (*p == '.') {
            p = pastDigits(p + 1);
            if (p == nullptr) {
                return false;
            }
            integral = false;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-') {
                ++p;
            }
            p = pastDigits(p);
            if (p == nullptr) {
                return false;
            }
            integral = false;
        }
        p_ = p;
        constexpr std::uint64_t kMinIntMagnitude = std::uint64_t{1} << 63;
        if (integral && !overflow && (!negative || magnitude <= kMinIntMagnitude)) {
            values_.push(maker_.integer(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude)));
            return true;
        }
        double d = 0;
        const auto [end, error] = std::from_chars(start, p, d);
        if (error != std::errc() || end != p || !std::isfinite(d)) {
            return false;
        }
        values_.push(maker_.number(d));
        return true;
    }

    // At the opening quote: the text, in place when it has no escape, else
    // unescaped into scratch_; after the closing quote. Null data when the
    // text is left to the library. Returned in registers: a view written to
    // memory and read back whole would wait on the two stores.
    std::string_view string(bool& unescaped) {
        const char* const start = p_ + 1;
        const char* const p = skipPlain(start, end_);
        if (*p == '"') [[likely]] {
            unescaped = false;
            p_ = p + 1;
            return {start, static_cast<std::size_t>(p - start)};
        }
        return stringPastPlain(start, p, unescaped);
    }

    // The rest of a string from `p`, the first byte that is not plain.
    [[gnu::noinline]] std::string_view stringPastPlain(const char* start, const char* p, bool& unescaped) {
        bool copied = false;
        while (*p != '"') {
            const auto c = static_cast<unsigned char>(*p);
            const char* next;
            if (c == '\\') {
                if (!copied) {
                    scratch_.assign(start, p);
                    copied = true;
                }
                next = decodeEscape(p, scratch_);
                if (next == nullptr) {
                    return {};
                }
            } else {
                const int length = c >= 0x80 ? multiByteLength(p) : 0;
                if (length == 0) {
                    // A control byte, or the end of the text.
                    return {};
                }
                next = p + length;
                if (copied) {
                    scratch_.append(p, next);
                }
            }
            p = skipPlain(next, end_);
            if (copied) {
                scratch_.append(next, p);
            }
        }
        unescaped = copied;
        p_ = p + 1;
        return copied ? std::string_view(scratch_) : std::string_view(start, static_cast<std::size_t>(p - start));
    }

    // At a container's opening bracket: past it and the space after, and
    // whether a member follows; past `close` when none does.
    bool hasMembers(char close) noexcept {
        ++p_;
        skipSpace();
        if (*p_ == close) {
            ++p_;
            return false;
        }
        return true;
    }

    enum class Next { More, Closed, Fault };

    // After a member: past the comma and the space after it when another
    // member follows, past `close` when the container ends.
    Next afterMember(char close) noexcept {
        skipSpace();
        if (*p_ == ',') {
            ++p_;
            skipSpace();
            return Next::More;
        }
        if (*p_ == close) {
            ++p_;
            return Next::Closed;
        }
        return Next::Fault;
    }

    bool array(int level) {
        if (level > kMaxJsonDepth) {
            return false;
        }
        OpenArray made = maker_.openArray();
        const std::size_t first = values_.size();
        if (hasMembers(']')) {
            Next next;
            do {
                if (!value(level)) {
                    return false;
                }
                next = afterMember(']');
            } while (next == Next::More);
            if (next == Next::Fault) {
                return false;
            }
        }
        JsonTreeMaker::closeArray(made, values_.from(first));
        values_.truncate(first);
        values_.push(std::move(made.value));
        return true;
    }

    bool object(int level) {
        if (level > kMaxJsonDepth) {
            return false;
        }
        OpenObject made = maker_.openObject();
        const std::size_t firstValue = values_.size();
        const std::size_t firstName = names_.size();
        if (hasMembers('}')) {
            Next next;
            do {
                bool unescaped = false;
                if (*p_ != '"') {
                    return false;
                }
                const std::string_view name = string(unescaped);
                if (name.data() == nullptr) {
                    return false;
                }
                if (unescaped) [[unlikely]] {
                    // scratch_ is reused by the next string.
                    names_.push_back(escapedNames_.emplace_back(name));
                } else {
                    // Made in place from its two words: a view copied whole
                    // would be read back from where it was just written.
                    names_.emplace_back(name.data(), name.size());
                }
                skipSpace();
                if (*p_ != ':') {
                    return false;
                }
                ++p_;
                skipSpace();
                if (!value(level)) {
                    return false;
                }
                next = afterMember('}');
            } while (next == Next::More);
            if (next == Next::Fault) {
                return false;
            }
        }
        maker_.closeObject(made, std::span(names_).subspan(firstName), values_.from(firstValue));
        names_.resize(firstName);
        values_.truncate(firstValue);
        values_.push(std::move(made.value));
        return true;
    }

    const char* p_;
    const char* end_;
    JsonTreeMaker maker_;
    // From the block pool, as the tree is: a document parsed every frame
    // finds their pages kept from the last parse.
    ValueStack values_;
    std::vector<std::string_view, Runtime::PoolAllocator<std::string_view>> names_;
    std::string scratch_;
    // Member names that had escapes, until the parse ends; a deque keeps
    // each where it was as more are added.
    std::deque<std::string> escapedNames_;
};

}  // namespace

std::optional<Value> readJsonText(const std::string& text) { return Reader(text).read(); }

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal
