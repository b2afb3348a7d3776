#pragma once
// Raw access to Value records for the interpreter's fast paths.
//
// A Value keeps its kind byte and its scalar payload at fixed offsets (the
// JIT reads them there too). Scalars (Nil, Bool, Int, Float) and Refs own
// nothing, so a record holding one may be overwritten byte for byte; the
// reference kinds go through Value's own copy and move. Every helper that
// writes raw states what the destination must hold.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/single_threaded.h>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM::InterpDetail {

using Runtime::Value;
using Runtime::ValueKind;

inline constexpr std::uint8_t kNilKind = 0;
inline constexpr std::uint8_t kBoolKind = 1;
inline constexpr std::uint8_t kIntKind = 2;
inline constexpr std::uint8_t kFloatKind = 3;
inline constexpr std::uint8_t kStringKind = 4;
inline constexpr std::uint8_t kStructKind = 6;
inline constexpr std::uint8_t kArrayKind = 7;
inline constexpr std::uint8_t kSetKind = 8;
inline constexpr std::uint8_t kDictKind = 9;
inline constexpr std::uint8_t kFunctionKind = 11;
inline constexpr std::uint8_t kRefKind = 13;

inline unsigned char* bytesOf(Value& v) noexcept { return reinterpret_cast<unsigned char*>(&v); }
inline const unsigned char* bytesOf(const Value& v) noexcept { return reinterpret_cast<const unsigned char*>(&v); }

inline std::uint8_t kindOf(const Value& v) noexcept { return static_cast<std::uint8_t>(v.kind()); }

// Scalars and Refs: nothing to release, nothing to share.
inline bool ownsNothing(const Value& v) noexcept {
    const std::uint8_t k = kindOf(v);
    return k < kStringKind || k == kRefKind;
}

inline std::int64_t intOf(const Value& v) noexcept {
    std::int64_t i;
    std::memcpy(&i, bytesOf(v) + Value::kIntOffset, sizeof i);
    return i;
}
inline double floatOf(const Value& v) noexcept {
    double d;
    std::memcpy(&d, bytesOf(v) + Value::kFloatOffset, sizeof d);
    return d;
}
inline bool boolOf(const Value& v) noexcept {
    bool b;
    std::memcpy(&b, bytesOf(v) + Value::kBoolOffset, sizeof b);
    return b;
}
inline Value* refOf(const Value& v) noexcept {
    Value* p;
    std::memcpy(&p, bytesOf(v) + Value::kPayloadOffset, sizeof p);
    return p;
}

// Scalars and Refs live entirely in the first 16 bytes: the kind byte with its
// padding, then the payload word. Raw writes store them as two 8-byte words
// (the kind word from a general register, the payload from wherever the
// result stands, a Float's from its vector register), and copies move them
// as two 8-byte loads and stores through general registers, never as one
// 16-byte vector access: every later read of a record (the kind byte, the
// payload word, or both words for a copy) then lies within one earlier store,
// which the core forwards at once. A 16-byte load across two 8-byte stores
// (a push of a local that a handler has just written) cannot be forwarded
// and waits for both stores to reach the cache; spectral-norm's inner loop
// ran about a sixth faster once copies stopped making one.
struct ValueWords {
    std::uint64_t kindWord;
    std::uint64_t payload;
};
inline void storeWords(Value& dst, std::uint64_t kindWord, std::uint64_t payload) noexcept {
    const ValueWords words{kindWord, payload};
    std::memcpy(bytesOf(dst), &words, sizeof words);
}
// The empty asm hands a word over in a general register, which keeps the
// compiler from merging the word-sized loads and stores around it into one
// vector access.
inline void pinWord([[maybe_unused]] std::uint64_t& word) noexcept {
#if defined(__GNUC__)
    asm("" : "+r"(word));
#endif
}
inline void copyWords(Value& dst, const Value& src) noexcept {
    std::uint64_t kindWord;
    std::uint64_t payload;
    std::memcpy(&kindWord, bytesOf(src), sizeof kindWord);
    std::memcpy(&payload, bytesOf(src) + sizeof kindWord, sizeof payload);
    pinWord(kindWord);
    pinWord(payload);
    std::memcpy(bytesOf(dst), &kindWord, sizeof kindWord);
    std::memcpy(bytesOf(dst) + sizeof kindWord, &payload, sizeof payload);
}
static_assert(Value::kKindOffset == 0 && Value::kPayloadOffset == 8);

// The object a Struct or Array value shares, for a value whose kind the
// caller has checked (the checked accessors are out of line). Null for a
// value a move has emptied.
template <class T>
inline T* objectOf(const Value& v) noexcept {
    return std::launder(reinterpret_cast<const std::shared_ptr<T>*>(bytesOf(v) + Value::kPayloadOffset))->get();
}
inline Runtime::StructObject* structOf(const Value& v) noexcept { return objectOf<Runtime::StructObject>(v); }
inline Runtime::ArrayObject* arrayOf(const Value& v) noexcept { return objectOf<Runtime::ArrayObject>(v); }

// dst and src both hold a T (a struct, or a String's text): dst takes a
// share of src's object (the new share is taken before the old one is
// dropped, which may have owned src).
template <class T>
inline void assignShareOf(Value& dst, const Value& src) noexcept {
    using Shared = std::shared_ptr<T>;
    *std::launder(reinterpret_cast<Shared*>(bytesOf(dst) + Value::kPayloadOffset)) =
        *std::launder(reinterpret_cast<const Shared*>(bytesOf(src) + Value::kPayloadOffset));
}

// The setters require that dst owns nothing.
inline void setInt(Value& dst, std::int64_t i) noexcept { storeWords(dst, kIntKind, static_cast<std::uint64_t>(i)); }
inline void setFloat(Value& dst, double d) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    storeWords(dst, kFloatKind, bits);
}
inline void setBool(Value& dst, bool b) noexcept { storeWords(dst, kBoolKind, b ? 1 : 0); }
// Three 8-byte stores of zero, for the same reason as storeWords.
inline void setNil(Value& dst) noexcept {
    std::uint64_t zero = 0;
    static_assert(sizeof(Value) == 3 * sizeof zero);
    for (std::size_t at = 0; at < sizeof(Value); at += sizeof zero) {
        pinWord(zero);
        std::memcpy(bytesOf(dst) + at, &zero, sizeof zero);
    }
}
inline void setRef(Value& dst, Value* target) noexcept {
    storeWords(dst, kRefKind, reinterpret_cast<std::uintptr_t>(target));
}
// A borrowed container: a container pushed by the plain body's fused code
// (fused_code.h) without a share, as a Ref to the slot that holds it with the
// pointer's lowest bit set. Slots are 8-byte aligned, so no script Ref has
// that bit: only the instruction the fused code hands it to sees it, and it
// owns nothing wherever a failure drops it.
inline void setBorrowed(Value& dst, const Value* holder) noexcept {
    storeWords(dst, kRefKind, reinterpret_cast<std::uintptr_t>(holder) | 1u);
}
// The slot v borrows, or null when v is no borrowed container.
inline Value* borrowedOf(const Value& v) noexcept {
    if (kindOf(v) != kRefKind) return nullptr;
    const auto bits = reinterpret_cast<std::uintptr_t>(refOf(v));
    return (bits & 1u) != 0 ? reinterpret_cast<Value*>(bits & ~std::uintptr_t{1}) : nullptr;
}
static_assert(alignof(Value) >= 2, "a borrowed container's tag bit is free in every slot's address");

// A reference kind's payload: the share's two words.
inline unsigned char* payloadOf(Value& v) noexcept { return bytesOf(v) + Value::kPayloadOffset; }

// The text a String holds itself; null for any other kind, a Ref to a String
// included, and for a String a move has emptied.
inline std::string* textIn(const Value& v) noexcept {
    return kindOf(v) == kStringKind ? objectOf<std::string>(v) : nullptr;
}

// How many values (and the cache of short texts) share the text of v, a
// String that holds one.
inline long shareCount(const Value& v) noexcept {
    return std::launder(reinterpret_cast<const std::shared_ptr<std::string>*>(bytesOf(v) + Value::kPayloadOffset))
        ->use_count();
}

// Drops what v holds; v is left owning nothing (not necessarily Nil). A
// share is dropped inline unless it may be the last (Value::dropShare).
inline void releaseSlot(Value& v) noexcept {
    if (!ownsNothing(v)) {
        Value::dropShare(payloadOf(v));
        setNil(v);
    }
}

// Where a share's count lies: every reference kind's payload is a
// std::shared_ptr whose second word points at its control block, and this
// standard library keeps the block's table of operations first and the count
// of shares next, a 32-bit word. That layout is part of the library's binary
// interface, so it holds for every build against it (a test checks it);
// with any other library the counts go through the library's own calls.
#if defined(__GLIBCXX__) && UINTPTR_MAX == UINT64_MAX
inline constexpr bool kShareCountsInLine = true;
#else
inline constexpr bool kShareCountsInLine = false;
#endif
inline constexpr std::size_t kShareControlOffset = Value::kPayloadOffset + sizeof(void*);
inline constexpr std::size_t kShareCountOffset = sizeof(void*);

// Drops v's share (v of a reference kind) with a plain decrement where that
// is all the library's drop would do: the process runs one thread (the
// library then counts without atomic instructions too) and the share is not
// the last. True when v's payload owns nothing any more (a clear payload
// owned nothing to begin with); its kind and payload words are left as they
// were. False, nothing changed, where the drop must go through
// Value::dropShare.
inline bool dropShareInLine(Value& v) noexcept {
    if constexpr (!kShareCountsInLine) return false;
    unsigned char* control;
    std::memcpy(&control, bytesOf(v) + kShareControlOffset, sizeof control);
    if (control == nullptr) return true;
    std::int32_t count;
    std::memcpy(&count, control + kShareCountOffset, sizeof count);
    if (count <= 1 || !__libc_single_threaded) return false;
    --count;
    std::memcpy(control + kShareCountOffset, &count, sizeof count);
    return true;
}

// dst must own nothing; src is left owning nothing (a reference kind's
// payload cleared, as a move leaves it).
// The rest of a move of a value that owns a share, once copyWords has
// copied its first two words into dst: the share's second word, and src's
// payload cleared as Value's own move clears it.
inline void finishShareMove(Value& dst, Value& src) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytesOf(src) + 2 * sizeof word, sizeof word);
    pinWord(word);
    std::memcpy(bytesOf(dst) + 2 * sizeof word, &word, sizeof word);
    std::memset(payloadOf(src), 0, sizeof(Value) - Value::kPayloadOffset);
}
inline void moveInto(Value& dst, Value& src) noexcept {
    const bool owns = !ownsNothing(src);
    copyWords(dst, src);
    if (owns) finishShareMove(dst, src);
}
// dst must own nothing.
inline void copyInto(Value& dst, const Value& src) noexcept {
    if (ownsNothing(src)) {
        copyWords(dst, src);
    } else {
        // Nothing in dst to release, so the share is taken as a copy is
        // made, without assignment's guard against dropping src's owner.
        dst.shareFrom(src);
    }
}
// dst takes what put() writes into it (put treats dst as owning nothing);
// the share dst held before is dropped only then, as it may be the last
// share of what holds the value put() reads.
template <class Put>
inline void replaceSlot(Value& dst, Put&& put) noexcept {
    if (ownsNothing(dst)) {
        put();
        return;
    }
    // The old share read word by word, as it was stored.
    std::uint64_t words[2];
    std::memcpy(&words[0], payloadOf(dst), sizeof words[0]);
    std::memcpy(&words[1], payloadOf(dst) + sizeof words[0], sizeof words[1]);
    pinWord(words[0]);
    pinWord(words[1]);
    alignas(Value) unsigned char old[sizeof(Value) - Value::kPayloadOffset];
    std::memcpy(old, words, sizeof old);
    put();
    Value::dropShare(old);
}
// Any dst other than src itself.
inline void assignValue(Value& dst, Value&& src) noexcept {
    replaceSlot(dst, [&] { moveInto(dst, src); });
}
// Back to Nil, releasing what v held.
inline void clearSlot(Value& v) noexcept {
    if (!ownsNothing(v)) Value::dropShare(payloadOf(v));
    setNil(v);
}

}  // namespace BrackwenScript::Script::VM::InterpDetail
