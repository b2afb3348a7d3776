#pragma once
// Raw access to Value records for the interpreter's fast paths.
//
// A Value keeps its kind byte and its scalar payload at fixed offsets (the
// JIT reads them there too). Scalars (Nil, Bool, Int, Float) and Refs own
// nothing, so a record holding one may be overwritten byte for byte; the
// reference kinds go through Value's own copy and move. Every helper that
// writes raw states what the destination must hold.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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
// padding, then the payload word. Raw writes and copies move those 16 bytes
// as one store, so every later load of them (the whole, the kind byte or the
// payload) is forwarded from that store instead of stalling on a partial
// overlap.
struct ValueWords {
    std::uint64_t kindWord;
    std::uint64_t payload;
};
inline void storeWords(Value& dst, std::uint64_t kindWord, std::uint64_t payload) noexcept {
    const ValueWords words{kindWord, payload};
    std::memcpy(bytesOf(dst), &words, sizeof words);
}
inline void copyWords(Value& dst, const Value& src) noexcept {
    ValueWords words;
    std::memcpy(&words, bytesOf(src), sizeof words);
    std::memcpy(bytesOf(dst), &words, sizeof words);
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

// dst and src both hold a struct: dst takes a share of src's object (the
// new share is taken before the old one is dropped, which may have owned
// src).
inline void assignStructShare(Value& dst, const Value& src) noexcept {
    using Shared = std::shared_ptr<Runtime::StructObject>;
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
inline void setNil(Value& dst) noexcept { std::memset(bytesOf(dst), 0, sizeof(Value)); }
inline void setRef(Value& dst, Value* target) noexcept {
    storeWords(dst, kRefKind, reinterpret_cast<std::uintptr_t>(target));
}
// Drops what v holds; v is left owning nothing (not necessarily Nil).
inline void releaseSlot(Value& v) noexcept {
    if (!ownsNothing(v)) v = Value();
}

// dst must own nothing; src is left owning nothing.
inline void moveInto(Value& dst, Value& src) noexcept {
    if (ownsNothing(src)) {
        copyWords(dst, src);
    } else {
        dst = std::move(src);
    }
}
// dst must own nothing.
inline void copyInto(Value& dst, const Value& src) noexcept {
    if (ownsNothing(src)) {
        copyWords(dst, src);
    } else {
        dst = src;
    }
}
// Any dst.
inline void assignValue(Value& dst, Value&& src) noexcept {
    if (ownsNothing(dst) && ownsNothing(src)) {
        copyWords(dst, src);
    } else {
        dst = std::move(src);
    }
}
// Back to Nil, releasing what v held.
inline void clearSlot(Value& v) noexcept {
    if (ownsNothing(v)) {
        setNil(v);
    } else {
        v = Value();
    }
}

}  // namespace BrackwenScript::Script::VM::InterpDetail
