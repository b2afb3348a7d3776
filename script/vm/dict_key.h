#pragma once
// Dictionary and set keys: a self-contained, hashable copy of the parts of a
// Value that make sense as a key, the key form of a struct, the conversions in
// both directions, and the key hash and equality used by DictMap and KeySet.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

enum class DictKeyKind : std::uint8_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    String = 3,
    Enum = 4,
    StructKey = 5,
};

struct EnumKey {
    std::string typeName;
    std::string caseName;
};

struct StructKey;
struct ScalarKeyView;
struct TextKeyView;

class DictKey {
public:
    DictKey() noexcept : i_(0) {}  // Nil
    DictKey(const DictKey& other);
    DictKey(DictKey&& other) noexcept;
    DictKey& operator=(const DictKey& other);
    DictKey& operator=(DictKey&& other) noexcept;
    // Nil, Bool and Int keys own nothing, nor does a String key whose text
    // it holds itself: a table of them is torn down without a call per key.
    ~DictKey() {
        if (kind_ > static_cast<std::uint8_t>(DictKeyKind::Int) &&
            (kind_ != static_cast<std::uint8_t>(DictKeyKind::String) || spare_ == kLongText))
            reset();
    }

    static DictKey nil() noexcept { return DictKey(); }
    static DictKey fromBool(bool b) noexcept;
    static DictKey fromInt(std::int64_t i) noexcept;
    static DictKey fromString(std::string_view text);
    static DictKey fromEnum(std::string typeName, std::string caseName);
    static DictKey fromStructKey(std::shared_ptr<const StructKey> key) noexcept;
    // The key a view stands for, with a copy of its text; how a table inserts
    // under a key it looked up by view.
    explicit DictKey(const ScalarKeyView& view);
    // A String key with a copy of the view's text.
    explicit DictKey(const TextKeyView& view);

    // Destroys the held alternative; the key is valueless until assigned again.
    void reset() noexcept;

    // The alternative; a valueless key answers DictKeyKind(kValuelessKind).
    DictKeyKind kind() const noexcept { return static_cast<DictKeyKind>(kind_); }
    bool isValueless() const noexcept { return kind_ == kValuelessKind; }

    // Typed access: another alternative (or a valueless key) raises
    // std::bad_variant_access.
    bool asBool() const;
    std::int64_t asInt() const;
    std::string_view asString() const;
    const EnumKey& asEnum() const;
    const std::shared_ptr<const StructKey>& asStructKey() const;
    // The Int held, or null for every other alternative; no check to fail,
    // for the tables' Int paths.
    const std::int64_t* intIfInt() const noexcept {
        return kind_ == static_cast<std::uint8_t>(DictKeyKind::Int) ? &i_ : nullptr;
    }
    // The text of a String key; no check, for the tables' String paths.
    std::string_view textOfString() const noexcept {
        return spare_ == kLongText ? std::string_view(long_.data, long_.size) : std::string_view(text_, spare_);
    }

    // Spare bytes beside the kind, where a hash table keeps the low
    // kStoredHashBits of the key's hash rather than in a word of each entry
    // of its own (see DictKeyHasher). No part of the key: copies start with
    // zero and equality ignores them, so the table may write them in a
    // const key it owns.
    static constexpr int kStoredHashBits = 48;
    void storeHash(std::uint64_t h) const noexcept {
        hashLow_ = static_cast<std::uint16_t>(h);
        hashHigh_ = static_cast<std::uint32_t>(h >> 16);
    }
    std::uint64_t storedHash() const noexcept {
        // One load for the key's first word: the kind, the text length, then
        // the hash's low and high parts.
        static_assert(std::endian::native == std::endian::little);
        static_assert(std::is_standard_layout_v<DictKey>);
        static_assert(offsetof(DictKey, kind_) == 0 && offsetof(DictKey, spare_) == 1 &&
                      offsetof(DictKey, hashLow_) == 2 && offsetof(DictKey, hashHigh_) == 4);
        std::uint64_t head;
        std::memcpy(&head, static_cast<const void*>(this), sizeof head);
        return head >> 16;
    }
    // Keys of one bucket share its low bits, so the high ones, which most
    // often differ, are compared first: a chain walk past other keys then
    // reads one word per entry, as with a hash of its own.
    bool storedHashIs(std::uint64_t h) const noexcept {
        return hashHigh_ == static_cast<std::uint32_t>(h >> 16) && hashLow_ == static_cast<std::uint16_t>(h);
    }
    // The key's first word whole: its kind, its spare byte, then the stored
    // hash.
    std::uint64_t head() const noexcept {
        std::uint64_t word;
        std::memcpy(&word, static_cast<const void*>(this), sizeof word);
        return word;
    }
    // The first word a String key holding a text of `size` bytes has when
    // `h` (of kStoredHashBits bits) is its stored hash. A chain walked for
    // a text then passes over a key with another hash, another kind or
    // another length by one compare of that word; a key whose word is this
    // one holds the text exactly when holdsTextOfHead says so.
    static std::uint64_t textHead(std::size_t size, std::uint64_t h) noexcept {
        const std::uint64_t spare = size <= kInlineText ? size : kLongText;
        return static_cast<std::uint64_t>(DictKeyKind::String) | spare << 8 | h << 16;
    }
    // For a key whose first word is textHead(text.size(), ...): whether it
    // holds `text`.
    bool holdsTextOfHead(std::string_view text) const noexcept;
    // holdsTextOfHead for a text of at most kInlineText bytes.
    bool holdsInlineTextOfHead(std::string_view text) const noexcept;

    // Text of up to this many bytes is held in the key itself.
    static constexpr std::size_t kInlineText = 16;

private:
    void copyFrom(const DictKey& other);
    void moveFrom(DictKey& other) noexcept;
    void requireKind(DictKeyKind k) const;
    void setText(std::string_view text);
    // setText in line: text of up to kInlineText bytes copied by a few
    // loads and stores, each within the text (two overlapping words,
    // halves or bytes), with no call; longer text copied into a block of
    // its own.
    void setTextInline(std::string_view text) {
        const std::size_t n = text.size();
        if (n > kInlineText) {
            char* data = new char[n];
            std::memcpy(data, text.data(), n);
            ::new (&long_) LongText{data, n};
            spare_ = kLongText;
            return;
        }
        const char* from = text.data();
        // The first and the last word of the text, overlapping where it is
        // shorter than two.
        const auto copyEnds = [this, from, n](auto word) {
            constexpr std::size_t kBytes = sizeof word;
            decltype(word) last;
            std::memcpy(&word, from, kBytes);
            std::memcpy(&last, from + n - kBytes, kBytes);
            std::memcpy(text_, &word, kBytes);
            std::memcpy(text_ + n - kBytes, &last, kBytes);
        };
        if (n >= 8) {
            copyEnds(std::uint64_t{});
        } else if (n >= 4) {
            copyEnds(std::uint32_t{});
        } else if (n != 0) {
            text_[0] = from[0];
            text_[n / 2] = from[n / 2];
            text_[n - 1] = from[n - 1];
        }
        spare_ = static_cast<std::uint8_t>(n);
    }

    // In spare_ of a String key whose text is in a block of its own.
    static constexpr std::uint8_t kLongText = 0xff;
    struct LongText {
        char* data;
        std::size_t size;
    };

    std::uint8_t kind_ = 0;
    // A String key's text length while it is held inline, else kLongText.
    std::uint8_t spare_ = 0;
    mutable std::uint16_t hashLow_ = 0;
    mutable std::uint32_t hashHigh_ = 0;
    // Two words: the entry size decides how many entries share a cache
    // line, and how much memory a large table touches (a std::string here
    // made every key 40 bytes, an Int key's entry 72 rather than 56). Most
    // key text is short and stays inline; enum and struct keys are behind
    // a pointer.
    union {
        bool b_;
        std::int64_t i_;
        char text_[kInlineText];
        LongText long_;
        std::shared_ptr<const EnumKey> e_;
        std::shared_ptr<const StructKey> sk_;
    };
};

// Field keys sorted by name in ascending byte order, each name once. Never
// changed after it is made, so copies of a DictKey share it freely.
struct StructKey {
    std::string typeName;
    std::vector<std::pair<std::string, DictKey>> fields;
};

// Deepest nesting of struct fields that still has a key; a struct that reaches
// itself has none at all.
inline constexpr int kMaxStructKeyDepth = 256;

// 64-bit FNV-1a.
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t h = kFnvOffsetBasis;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

constexpr std::uint64_t hashCombine(std::uint64_t h, std::uint64_t x) noexcept {
    return h ^ (x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// The key of a Nil, Bool, Int or String value read in place, for the lookups
// that need no key of their own: it hashes and compares exactly as the DictKey
// made from the same value, and a table makes that DictKey only when it
// inserts. The text is the value's own and lives as long as the value.
struct ScalarKeyView {
    DictKeyKind kind = DictKeyKind::Nil;
    bool b = false;
    std::int64_t i = 0;
    std::string_view text;
    // Where the value's text keeps its hash (Value::textKeyHash), or null:
    // the hash is then computed for each use.
    const TextKeyHash* textHash = nullptr;

    // Empty for every other kind (after dereferencing), a String without text
    // and a valueless value: those take valueToDictKey, with its errors.
    static std::optional<ScalarKeyView> of(const Value& v) noexcept;
};

// A String value's text and where it keeps its hash (or null), read in
// place: the lookup key of the run loop's inline text walks, two words a
// caller's registers hold.
struct TextKeyView {
    std::string_view text;
    const TextKeyHash* textHash = nullptr;
};

// Inline: a table makes the key it inserts under from the view it looked up
// by, and a key of a kind that owns nothing then costs no call.
inline DictKey::DictKey(const ScalarKeyView& view) : i_(0) {
    switch (view.kind) {
        case DictKeyKind::Bool:
            b_ = view.b;
            break;
        case DictKeyKind::Int:
            i_ = view.i;
            break;
        case DictKeyKind::String:
            kind_ = kValuelessKind;
            setTextInline(view.text);
            break;
        default:
            break;
    }
    kind_ = static_cast<std::uint8_t>(view.kind);
}

inline DictKey::DictKey(const TextKeyView& view) : i_(0) {
    kind_ = kValuelessKind;
    setTextInline(view.text);
    kind_ = static_cast<std::uint8_t>(DictKeyKind::String);
}

// Empty when the value (after dereferencing) has no key. A valueless value
// raises std::bad_variant_access.
std::optional<DictKey> valueToDictKey(const Value& v);
// Null unless the value is a non-empty Struct whose fields all have keys.
std::shared_ptr<const StructKey> valueToStructKey(const Value& v);

// A fresh value for the key: struct keys give a new instance every time.
Value dictKeyToValue(const DictKey& k);
Value enumKeyToValue(const EnumKey& k);

constexpr std::uint64_t fnvPrimePower(int n) noexcept {
    std::uint64_t p = 1;
    for (int i = 0; i < n; ++i) {
        p *= kFnvPrime;
    }
    return p;
}
inline constexpr std::uint64_t kFnvPrimePowers[9] = {
    fnvPrimePower(0), fnvPrimePower(1), fnvPrimePower(2), fnvPrimePower(3), fnvPrimePower(4),
    fnvPrimePower(5), fnvPrimePower(6), fnvPrimePower(7), fnvPrimePower(8),
};

// The hash of an Int key: FNV-1a over its eight bytes, lowest first. A zero
// byte leaves the xor step unchanged, so the zero bytes above the highest
// non-zero one only multiply by the prime: by its power, at once. Most keys
// are small, so most hashes take three or four multiplies instead of eight.
constexpr std::uint64_t hashIntKey(std::int64_t value) noexcept {
    const auto bits = static_cast<std::uint64_t>(value);
    const int bytes = (64 - std::countl_zero(bits) + 7) / 8;
    std::uint64_t h = kFnvOffsetBasis;
    for (int i = 0; i < bytes; ++i) {
        h ^= (bits >> (8 * i)) & 0xff;
        h *= kFnvPrime;
    }
    return h * kFnvPrimePowers[8 - bytes];
}

// The hash of a String key: the one its text keeps when it keeps one
// (computed and kept the first time), else computed. Always in line: a kept
// hash is a load and a test, less than a call.
[[gnu::always_inline]] inline std::uint64_t hashTextKey(std::string_view text, const TextKeyHash* kept) noexcept {
    if (kept == nullptr) {
        return fnv1a64(text);
    }
    std::uint64_t h = kept->kept();
    if (h == 0) {
        h = fnv1a64(text);
        kept->keep(h);
    }
    return h;
}

std::uint64_t hashDictKey(const DictKey& k);
inline std::uint64_t hashDictKey(const ScalarKeyView& k) noexcept {
    switch (k.kind) {
        case DictKeyKind::Int:
            return hashIntKey(k.i);
        case DictKeyKind::String:
            return hashTextKey(k.text, k.textHash);
        case DictKeyKind::Bool: {
            const char byte = k.b ? 1 : 0;
            return fnv1a64(std::string_view(&byte, 1));
        }
        default:
            return 0;  // Nil
    }
}
// Keys of different alternatives are unequal; a valueless key raises
// std::bad_variant_access.
bool dictKeysEqual(const DictKey& a, const DictKey& b);
bool structKeysEqual(const StructKey* a, const StructKey* b);
// Whether two texts hold the same bytes; texts of up to 16 bytes compare by
// a few loads, without a call.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    const auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    const auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    // Two loads from each end cover every byte, overlapping in the middle.
    if (n >= 8) {
        if (n > 16) {
            return std::memcmp(x, y, n) == 0;
        }
        return ((word(x) ^ word(y)) | (word(x + n - 8) ^ word(y + n - 8))) == 0;
    }
    if (n >= 4) {
        return ((half(x) ^ half(y)) | (half(x + n - 4) ^ half(y + n - 4))) == 0;
    }
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// The head gave the kind and, for text held inline, the length. The short
// text compared in line, without sameText's call, for the walks that call
// nothing else.
inline bool DictKey::holdsInlineTextOfHead(std::string_view text) const noexcept {
    const std::size_t n = text.size();
    const char* y = text.data();
    const auto same = [this, y](std::size_t at, auto word) {
        decltype(word) other;
        std::memcpy(&word, text_ + at, sizeof word);
        std::memcpy(&other, y + at, sizeof other);
        return word == other;
    };
    // Two loads from each end cover every byte, overlapping in the middle.
    if (n >= 8) {
        return same(0, std::uint64_t{}) & same(n - 8, std::uint64_t{});
    }
    if (n >= 4) {
        return same(0, std::uint32_t{}) & same(n - 4, std::uint32_t{});
    }
    return n == 0 || (text_[0] == y[0] && text_[n / 2] == y[n / 2] && text_[n - 1] == y[n - 1]);
}
// The head gave the kind and, for text held inline, the length.
inline bool DictKey::holdsTextOfHead(std::string_view text) const noexcept {
    if (text.size() <= kInlineText) {
        return sameText(std::string_view(text_, text.size()), text);
    }
    return sameText(std::string_view(long_.data, long_.size), text);
}

// Keys of different kinds are unequal; a valueless stored key raises
// std::bad_variant_access, as above. Inline: a table's lookup compares with
// every key of its chain that shares its hash bits, and a small table's with
// every key it holds.
[[noreturn]] void throwValuelessKey();
inline bool dictKeysEqual(const DictKey& a, const ScalarKeyView& b) {
    if (a.kind() != b.kind) {
        if (a.isValueless()) {
            throwValuelessKey();
        }
        return false;
    }
    switch (b.kind) {
        case DictKeyKind::Int:
            return *a.intIfInt() == b.i;
        case DictKeyKind::String:
            return sameText(a.textOfString(), b.text);
        case DictKeyKind::Bool:
            return a.asBool() == b.b;
        default:
            return true;  // Nil
    }
}

inline bool operator==(const DictKey& a, const DictKey& b) { return dictKeysEqual(a, b); }

}  // namespace BrackwenScript::Script::Runtime
