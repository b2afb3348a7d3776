#pragma once
// The display text and the equality of script values, used by instructions,
// messages and the standard library. Both follow references first (derefValue)
// and raise std::bad_variant_access on a valueless value; nothing else fails.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

// Containers show only their size, so a container that holds itself still
// prints in finite time.
std::string valueToString(const Value& v);

// The decimal text of an Int, as `str.fromInt` and `ToString` give it.
std::string intToDisplayText(std::int64_t i);

// A new String holding a followed by b: the sum of two texts, as `Add` and
// `str.concat` give it.
Value joinedString(std::string_view a, std::string_view b);

// The bytes of a text of at most Value::kPackedTextLimit bytes as one wide
// number, its first byte lowest and zero past its end: the words a packed
// text is made of (packedText).
__extension__ using PackedBytes = unsigned __int128;

// The n bytes at p as PackedBytes, by a few loads that each stay inside
// them (the first and last word overlap, and the overlap holds the same
// bytes either way).
inline PackedBytes packBytes(const char* p, std::size_t n) noexcept {
    if (n >= 8) {
        std::uint64_t first;
        std::uint64_t last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 8, sizeof last);
        return first | (PackedBytes{last} << (8 * (n - 8)));
    }
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        return first | (std::uint64_t{last} << (8 * (n - 4)));
    }
    if (n == 0) {
        return 0;
    }
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

// n bytes (at most Value::kPackedTextLimit) as Value::fromPackedText takes them.
inline Value::PackedText packedText(PackedBytes bytes, std::size_t n) noexcept {
    return {static_cast<std::uint64_t>(bytes), static_cast<std::uint64_t>(bytes >> 64) | (std::uint64_t{n} << 56)};
}

// The decimal text of an Int written straight into place: its length first
// (IntText::size), then its bytes, ending where the caller says. For the
// joins of a text and an Int, which write both in one buffer.
class IntText {
public:
    explicit IntText(std::int64_t v) noexcept
        : negative_(v < 0),
          // The magnitude taken unsigned, so that the smallest Int has one too.
          magnitude_(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)),
          size_(static_cast<std::size_t>(negative_) + digitCount(magnitude_)) {}

    // A sign and nineteen digits at most.
    static constexpr std::size_t kMostBytes = 20;

    std::size_t size() const noexcept { return size_; }
    // The text appended to `text`.
    void appendTo(std::string& text) const {
        char bytes[kMostBytes];
        writeEndingAt(bytes + size_);
        text.append(bytes, size_);
    }
    // Writes the text into the size() bytes that end just before `end`.
    void writeEndingAt(char* end) const noexcept {
        std::uint64_t u = magnitude_;
        // Four digits a step: one wide division, the rest in 32 bits.
        while (u >= 10000) {
            const auto four = static_cast<std::uint32_t>(u % 10000);
            u /= 10000;
            end -= 4;
            writePair(end, four / 100);
            writePair(end + 2, four % 100);
        }
        auto rest = static_cast<std::uint32_t>(u);
        if (rest >= 100) {
            end -= 2;
            writePair(end, rest % 100);
            rest /= 100;
        }
        if (rest >= 10) {
            end -= 2;
            writePair(end, rest);
        } else {
            *--end = static_cast<char>('0' + rest);
        }
        if (negative_) {
            end[-1] = '-';
        }
    }

    // The text as PackedBytes, for a size() of at most
    // Value::kPackedTextLimit: made in registers, two digits a step, from the
    // last digit to the first (each step shifts the ones made up a place).
    PackedBytes packed() const noexcept {
        PackedBytes bytes;
        if (size_ <= 8) {
            // Below 10^8: 32-bit steps into one word.
            bytes = packedDigits(static_cast<std::uint32_t>(magnitude_), std::uint64_t{0});
        } else {
            bytes = packedDigits(magnitude_, PackedBytes{0});
        }
        if (negative_) {
            bytes = (bytes << 8) | '-';
        }
        return bytes;
    }

    // n bytes copied where most joins have a short text in front: up to 16
    // by two overlapping loads and stores, with no call.
    static void copyFront(char* to, const char* from, std::size_t n) noexcept {
        if (n > 16) {
            std::memcpy(to, from, n);
            return;
        }
        const auto ends = [to, from, n](auto word) {
            constexpr std::size_t kBytes = sizeof word;
            decltype(word) last;
            std::memcpy(&word, from, kBytes);
            std::memcpy(&last, from + n - kBytes, kBytes);
            std::memcpy(to, &word, kBytes);
            std::memcpy(to + n - kBytes, &last, kBytes);
        };
        if (n >= 8) {
            ends(std::uint64_t{});
        } else if (n >= 4) {
            ends(std::uint32_t{});
        } else if (n != 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }

private:
    // The decimal digits of 0 to 99, two at a time.
    static constexpr char kDigitPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";

    static void writePair(char* at, std::uint32_t pair) noexcept { std::memcpy(at, kDigitPairs + 2 * pair, 2); }

    static std::uint16_t pairBytes(std::uint32_t pair) noexcept {
        std::uint16_t bytes;
        std::memcpy(&bytes, kDigitPairs + 2 * pair, 2);
        return bytes;
    }

    // The digits of u, the first in the low byte.
    template <class Number, class Bytes>
    static Bytes packedDigits(Number u, Bytes bytes) noexcept {
        while (u >= 100) {
            bytes = (bytes << 16) | pairBytes(static_cast<std::uint32_t>(u % 100));
            u /= 100;
        }
        if (u >= 10) {
            return (bytes << 16) | pairBytes(static_cast<std::uint32_t>(u));
        }
        return (bytes << 8) | static_cast<std::uint8_t>('0' + u);
    }

    // 10^i for i below 20: the least number of i + 1 digits.
    static constexpr std::uint64_t kTens[20] = {
        1ULL,
        10ULL,
        100ULL,
        1000ULL,
        10000ULL,
        100000ULL,
        1000000ULL,
        10000000ULL,
        100000000ULL,
        1000000000ULL,
        10000000000ULL,
        100000000000ULL,
        1000000000000ULL,
        10000000000000ULL,
        100000000000000ULL,
        1000000000000000ULL,
        10000000000000000ULL,
        100000000000000000ULL,
        1000000000000000000ULL,
        10000000000000000000ULL,
    };

    // From the bit width, with no division and no branch: a number of w
    // bits has g = floor(w * 1233 / 4096) digits or one more (1233 / 4096
    // is log10 2 closely enough for every w up to 64, which gives g = 19 at
    // most), one more just where it reaches 10^g. Zero counts as one.
    static unsigned digitCount(std::uint64_t u) noexcept {
        const std::uint64_t v = u | 1;
        const auto guess = (static_cast<unsigned>(std::bit_width(v)) * 1233) >> 12;
        return guess + static_cast<unsigned>(v >= kTens[guess]);
    }

    bool negative_;
    std::uint64_t magnitude_;
    std::size_t size_;
};

// A new String holding a followed by the decimal text of v: what `Add` gives
// for a and the text `ToString` makes of v, written once in its final place
// (the digits counted first) rather than made apart and copied. Inline (and
// so in both of the joins that call it): they call it for every text they
// cannot write over.
[[gnu::always_inline]] inline Value joinedIntText(std::string_view a, std::int64_t v) {
    const IntText digits(v);
    const std::size_t size = a.size() + digits.size();
    if (size <= Value::kPackedTextLimit) {
        // Put together in registers: the cache reads no byte of it back.
        return Value::fromPackedText(
            packedText(packBytes(a.data(), a.size()) | (digits.packed() << (8 * a.size())), size));
    }
    if (size <= Value::kSharedTextLimit) {
        // Put together on the stack, as joinedString puts a short sum.
        char sum[Value::kSharedTextLimit];
        IntText::copyFront(sum, a.data(), a.size());
        digits.writeEndingAt(sum + size);
        return Value::fromText(std::string_view(sum, size));
    }
    std::string sum;
    sum.resize(size);
    std::memcpy(sum.data(), a.data(), a.size());
    digits.writeEndingAt(sum.data() + size);
    return Value::fromString(std::move(sum));
}

// The text a default-formatted output stream gives for a double ("%g", six
// significant digits), always with "." whatever the process locale.
std::string floatToDisplayText(double d);

// Same-kind comparison by payload for scalars, by bytes for String, by case
// for Enum, by identity for the other reference kinds; Int against Float
// compares the Int's nearest double. An unresolved Ref equals nothing.
bool valuesEqual(const Value& a, const Value& b);
// Two String payloads: equal where they are one text or hold the same bytes;
// no text equals a missing one.
bool textsEqual(const std::string* a, const std::string* b) noexcept;

}  // namespace BrackwenScript::Script::Runtime
