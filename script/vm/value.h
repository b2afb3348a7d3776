#pragma once
// The script value: one fixed-size tagged record that every stack slot, local,
// global, constant and container element holds by value.
//
// Layout (read directly by compiled code, pinned by static_asserts below):
//   offset 0  (1 byte)   kind byte: a ValueKind number, or kValuelessKind (255)
//   offset 8  (16 bytes) payload: bool / int64 / double in its first bytes, a
//                        std::shared_ptr for the reference kinds, a Value* for Ref
// An all-zero record is Nil, so zero-filled storage needs no construction pass.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace BrackwenScript::Script::Runtime {

// The numbers are fixed: bytecode constants and host code test kinds by number.
enum class ValueKind : std::uint8_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Enum = 5,
    Struct = 6,
    Array = 7,
    Set = 8,
    Dict = 9,
    Queue = 10,
    Function = 11,
    Closure = 12,
    Ref = 13,
};

inline constexpr std::uint8_t kValuelessKind = 255;

// The key hash a String's text keeps beside its bytes, so that a text used as
// a dictionary or set key is hashed once rather than on every lookup. Texts
// are never changed in place but by the run loop's appends to a text no other
// value holds, which forget the hash first. Zero stands for no hash kept (a
// text whose hash is zero is hashed at each use). One word, so that a text
// and its count still take the 64 bytes the C library's allocator gave them
// before. Atomic, so that texts shared by machines on several threads (a
// program's constants) may be hashed by any of them; on x86 the loads and
// stores are plain moves.
class TextKeyHash {
public:
    // The hash kept, or zero.
    std::uint64_t kept() const noexcept { return hash_.load(std::memory_order_relaxed); }
    void keep(std::uint64_t hash) const noexcept { hash_.store(hash, std::memory_order_relaxed); }
    // Before the text changes.
    void forget() const noexcept { hash_.store(0, std::memory_order_relaxed); }

private:
    mutable std::atomic<std::uint64_t> hash_{0};
};

namespace ValueDetail {
// Where the texts Value::fromString makes keep their hash: the vtable of
// their shares' control block, which tells them from every other shared
// string, and the offsets of the text and of its TextKeyHash from the
// control block. Learned from the first such text; until then (and were the
// shared pointer's layout ever other than the one learned from) no text is
// found to keep a hash, which costs time only. The vtable is stored last.
struct TextBlockShape {
    std::atomic<const void*> vtable{nullptr};
    std::atomic<std::ptrdiff_t> textOffset{0};
    std::atomic<std::ptrdiff_t> hashOffset{0};
};
extern constinit TextBlockShape gTextBlockShape;
// How far past its text such a text keeps its hash (the block holds the
// text, then the hash), known where Value is compiled.
inline constexpr std::ptrdiff_t kKeyHashAfterText = sizeof(std::string);
}  // namespace ValueDetail

struct EnumValue;
struct StructObject;
class ArrayObject;
struct SetObject;
struct DictObject;
struct QueueObject;
struct FunctionObject;
struct ClosureObject;

class Value {
public:
    static constexpr std::size_t kKindOffset = 0;
    static constexpr std::size_t kPayloadOffset = 8;
    static constexpr std::size_t kIntOffset = kPayloadOffset;
    static constexpr std::size_t kFloatOffset = kPayloadOffset;
    static constexpr std::size_t kBoolOffset = kPayloadOffset;

    // Copies, moves and destruction of scalars stay inline: the interpreter
    // does them on every instruction. A move of a reference kind is inline
    // too (the payload's bytes move and the source keeps its kind with an
    // empty reference); only a change of a reference count goes out of line.
    Value() noexcept = default;
    Value(const Value& other) noexcept {
        if (other.isReferenceKind()) {
            copyFrom(other);
        } else {
            copyScalar(other);
        }
    }
    Value(Value&& other) noexcept {
        copyScalar(other);
        if (other.isReferenceKind()) {
            other.clearPayload();
        }
    }
    Value& operator=(const Value& other) noexcept {
        if (!isReferenceKind() && !other.isReferenceKind()) {
            copyScalar(other);
            return *this;
        }
        return assignSlow(other);
    }
    Value& operator=(Value&& other) noexcept {
        if (!isReferenceKind() && !other.isReferenceKind()) {
            copyScalar(other);
            return *this;
        }
        return moveAssignSlow(other);
    }
    ~Value() {
        if (isReferenceKind() && !payloadIsClear()) {
            releasePayload(payload_);
        }
    }

    explicit Value(std::shared_ptr<std::string> text) noexcept;
    explicit Value(std::shared_ptr<EnumValue> e) noexcept;
    explicit Value(std::shared_ptr<StructObject> s) noexcept;
    explicit Value(std::shared_ptr<ArrayObject> a) noexcept;
    explicit Value(std::shared_ptr<SetObject> s) noexcept;
    explicit Value(std::shared_ptr<DictObject> d) noexcept;
    explicit Value(std::shared_ptr<QueueObject> q) noexcept;
    explicit Value(std::shared_ptr<FunctionObject> f) noexcept;
    explicit Value(std::shared_ptr<ClosureObject> c) noexcept;
    explicit Value(Value* ref) noexcept;
    // Value(0) would otherwise quietly make a null Ref: scalars go through
    // fromBool / fromInt / fromFloat.
    template <class T>
    requires std::is_arithmetic_v<T> Value(T)
    = delete;

    static Value nil() noexcept { return Value(); }
    static Value fromBool(bool b) noexcept {
        Value v;
        v.kind_ = static_cast<std::uint8_t>(ValueKind::Bool);
        std::memcpy(v.payload_, &b, sizeof(b));
        return v;
    }
    static Value fromInt(std::int64_t i) noexcept {
        Value v;
        v.kind_ = static_cast<std::uint8_t>(ValueKind::Int);
        std::memcpy(v.payload_, &i, sizeof(i));
        return v;
    }
    static Value fromFloat(double d) noexcept {
        Value v;
        v.kind_ = static_cast<std::uint8_t>(ValueKind::Float);
        std::memcpy(v.payload_, &d, sizeof(d));
        return v;
    }
    // The text is moved into a newly allocated shared string, which has room
    // for its key hash (textKeyHash). A text of up to kSharedTextLimit bytes
    // is first looked for among the short texts this thread made last (a
    // bounded cache holding a share of each): an equal one is shared rather
    // than made again (so a text made over and over takes one block, and is
    // hashed once as a key), and a new one takes its place there. While few
    // texts made are found there, the cache is passed by (value.cpp). A
    // cached text is never changed in place: the cache's share keeps its
    // count above one, which every in-place append tests.
    static constexpr std::size_t kSharedTextLimit = 40;
    static Value fromString(std::string text);
    // The same for a text the caller holds elsewhere: copied only when no
    // equal short text is cached.
    static Value fromText(std::string_view text);
    // a followed by b in a new block of its own, never a cached text's share:
    // the sum a loop appending to one local starts from, which the appends
    // after it then make in place (a cached text's share never is).
    static Value fromOwnSum(std::string_view a, std::string_view b);
    // The decimal text of i, as fromString(std::to_string(i)) makes it,
    // written straight into its block.
    static Value fromIntText(std::int64_t i);
    // A text of at most kPackedTextLimit bytes held in two words, as the joins
    // put a short sum together in registers: its bytes in order from the low
    // byte of lo on (zero past its end), its length in the top byte of hi.
    // Found in the cache by those words alone, with no byte read back from
    // memory just written.
    struct PackedText {
        std::uint64_t lo;
        std::uint64_t hi;
    };
    static constexpr std::size_t kPackedTextLimit = 15;
    // The same as fromText of the bytes packed.
    static Value fromPackedText(PackedText text);
    static Value fromSharedString(std::shared_ptr<std::string> text) noexcept;
    static Value fromEnum(std::shared_ptr<EnumValue> e) noexcept;
    static Value fromStruct(std::shared_ptr<StructObject> s) noexcept;
    static Value fromArray(std::shared_ptr<ArrayObject> a) noexcept;
    static Value fromSet(std::shared_ptr<SetObject> s) noexcept;
    static Value fromDict(std::shared_ptr<DictObject> d) noexcept;
    static Value fromQueue(std::shared_ptr<QueueObject> q) noexcept;
    static Value fromFunction(std::shared_ptr<FunctionObject> f) noexcept;
    // The value MakeFunction pushes for the program's function `index`;
    // throws std::bad_alloc as make_shared does.
    static Value fromScriptFunction(std::uint32_t index);
    static Value fromClosure(std::shared_ptr<ClosureObject> c) noexcept;
    static Value fromRef(Value* target) noexcept;
    // The state a failed assignment leaves behind. The runtime's own copies
    // cannot fail, so this only arises where host code asks for it.
    static Value makeValueless() noexcept;

    // The kind number; a valueless value answers ValueKind(kValuelessKind).
    ValueKind kind() const noexcept { return static_cast<ValueKind>(kind_); }
    bool is(ValueKind k) const noexcept { return kind_ == static_cast<std::uint8_t>(k); }
    bool isNil() const noexcept { return is(ValueKind::Nil); }
    bool isValueless() const noexcept { return kind_ == kValuelessKind; }
    // Kinds String to Closure, which share a heap payload.
    bool isReferenceKind() const noexcept {
        return static_cast<std::uint8_t>(kind_ - static_cast<std::uint8_t>(ValueKind::String)) <=
               static_cast<std::uint8_t>(ValueKind::Closure) - static_cast<std::uint8_t>(ValueKind::String);
    }
    // A reference kind whose payload is null (what a move leaves behind).
    bool hasNullReference() const noexcept;

    // Typed access: a payload of another kind (or a valueless value) raises
    // std::bad_variant_access.
    bool asBool() const {
        checkKind(ValueKind::Bool);
        bool b;
        std::memcpy(&b, payload_, sizeof(b));
        return b;
    }
    std::int64_t asInt() const {
        checkKind(ValueKind::Int);
        std::int64_t i;
        std::memcpy(&i, payload_, sizeof(i));
        return i;
    }
    double asFloat() const {
        checkKind(ValueKind::Float);
        double d;
        std::memcpy(&d, payload_, sizeof(d));
        return d;
    }
    // The shared text; an empty String reference has no text and raises too.
    const std::string& asString() const;
    // Where a String's text keeps its key hash: texts made by fromString (or
    // shared from one) keep one; a host's own shared string, one borrowed
    // without a share and every other kind give null.
    const TextKeyHash* textKeyHash() const noexcept { return keptTextKeyHash<false>(); }
    // textKeyHash with the hash found at its fixed distance past the text
    // (kKeyHashAfterText), without loading hashOffset: one load and an add
    // less on each lookup by a text. For the lookups outside the run loop:
    // the loop's registers are allocated around textKeyHash as it is (with
    // this one there, Int-key reads took an instruction more each).
    const TextKeyHash* textKeyHashPastText() const noexcept { return keptTextKeyHash<true>(); }
    const std::shared_ptr<std::string>& asSharedString() const;
    const std::shared_ptr<EnumValue>& asEnum() const;
    const std::shared_ptr<StructObject>& asStruct() const;
    const std::shared_ptr<ArrayObject>& asArray() const;
    const std::shared_ptr<SetObject>& asSet() const;
    const std::shared_ptr<DictObject>& asDict() const;
    const std::shared_ptr<QueueObject>& asQueue() const;
    const std::shared_ptr<FunctionObject>& asFunction() const;
    const std::shared_ptr<ClosureObject>& asClosure() const;
    Value* asRef() const {
        checkKind(ValueKind::Ref);
        Value* p;
        std::memcpy(&p, payload_, sizeof(p));
        return p;
    }

    // The run loop's forms of a copy and a release, kept inline because a
    // call costs it more than the count does. shareFrom: this record owns
    // nothing and takes a share of `other`, a reference kind. dropShare: the
    // share a reference kind's payload holds (none when clear) is dropped,
    // in place where the count shows other holders, and out of line
    // (releasePayload, which bounds how deep releases nest) where it may be
    // the last; the payload bytes are left as they were.
    [[gnu::always_inline]] void shareFrom(const Value& other) noexcept {
        // The kind word whole, padding included, as the run loop's raw
        // copies move it.
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), kPayloadOffset);
        // The share is taken through other's words, held in general
        // registers, and only then stored, word by word (copyPayload says
        // why): copied in place, the count's address was read back from the
        // 16 bytes just stored, and each copy into a slot crossing a cache
        // line waited for the store to land.
        std::uint64_t low;
        std::uint64_t high;
        std::memcpy(&low, other.payload_, sizeof(low));
        std::memcpy(&high, other.payload_ + sizeof(low), sizeof(high));
        // The copy counts the new share; its bytes equal the words, which
        // become this payload's, so it is never destroyed.
        alignas(AnyPtr) unsigned char taken[sizeof(AnyPtr)];
        ::new (static_cast<void*>(taken)) AnyPtr(anyShare(other.payload_));
        storePayload(payload_, low, high);
    }
    [[gnu::always_inline]] static void dropShare(unsigned char* payload) noexcept {
        AnyPtr& share = anyShare(payload);
        if (share.use_count() > 1) {
            // Were another holder to drop its share meanwhile, this drop
            // would free the object, correctly, one nesting level unbounded.
            share.~AnyPtr();
        } else if (share.use_count() == 1) {
            releasePayload(payload);
        }
    }

    // dropShare for a share that is as often the last as not (a field of a
    // record that is going): a last share goes straight to its release, any
    // other is dropped in place.
    [[gnu::always_inline]] static void dropAnyShare(unsigned char* payload) noexcept {
        AnyPtr& share = anyShare(payload);
        const long count = share.use_count();
        if (count == 1) {
            releasePayload(payload);
        } else if (count > 1) {
            share.~AnyPtr();
        }
    }

private:
    // textKeyHash and textKeyHashPastText: the text block found by its
    // share's vtable and the text's place in it, then its hash by the offset
    // learned or by the fixed distance past the text.
    template <bool kPastText>
    [[gnu::always_inline]] const TextKeyHash* keptTextKeyHash() const noexcept {
        if (kind_ != static_cast<std::uint8_t>(ValueKind::String)) {
            return nullptr;
        }
        // The share's element pointer and control block pointer.
        const unsigned char* words[2];
        std::memcpy(words, payload_, sizeof(words));
        const unsigned char* control = words[1];
        if (control == nullptr) {
            return nullptr;
        }
        const void* vtable;
        std::memcpy(&vtable, control, sizeof(vtable));
        const ValueDetail::TextBlockShape& shape = ValueDetail::gTextBlockShape;
        if (vtable != shape.vtable.load(std::memory_order_acquire) ||
            words[0] != control + shape.textOffset.load(std::memory_order_relaxed)) {
            return nullptr;
        }
        if constexpr (kPastText) {
            return reinterpret_cast<const TextKeyHash*>(words[0] + ValueDetail::kKeyHashAfterText);
        } else {
            return reinterpret_cast<const TextKeyHash*>(control + shape.hashOffset.load(std::memory_order_relaxed));
        }
    }

    using AnyPtr = std::shared_ptr<void>;

    // Every reference kind's payload is a std::shared_ptr<T>, laid out alike
    // for every T (value.cpp), handled as one of void.
    static AnyPtr& anyShare(unsigned char* payload) noexcept {
        return *std::launder(reinterpret_cast<AnyPtr*>(payload));
    }
    static const AnyPtr& anyShare(const unsigned char* payload) noexcept {
        return *std::launder(reinterpret_cast<const AnyPtr*>(payload));
    }

    template <class T>
    void constructShared(ValueKind k, std::shared_ptr<T>&& p) noexcept;
    // A value of kind k made with the share p (value.cpp).
    template <class T>
    static Value madeShared(ValueKind k, std::shared_ptr<T>&& p) noexcept;
    // A String made with the share the text makers give (value.cpp), taken
    // word by word.
    static Value madeText(std::shared_ptr<std::string>&& p) noexcept;
    template <class T>
    const std::shared_ptr<T>& sharedAs(ValueKind k) const;
    void checkKind(ValueKind k) const {
        if (kind_ != static_cast<std::uint8_t>(k)) {
            throwWrongKind();
        }
    }
    [[noreturn]] static void throwWrongKind();
    void copyScalar(const Value& other) noexcept {
        kind_ = other.kind_;
        copyPayload(payload_, other.payload_);
    }
    // A payload moves as two 8-byte words through general registers, never
    // as one 16-byte vector access. In one 24-byte slot of eight the payload
    // crosses a cache line; a word of it read back after it was stored whole
    // cannot be forwarded from that store and waits for it to reach the
    // cache, and which slots those are follows from where the stacks happen
    // to start (the same program ran half as fast again in JIT mode,
    // interpreted, with the same instructions). Each word lies within one
    // line, as every slot is 8-byte aligned.
    static void copyPayload(unsigned char* to, const unsigned char* from) noexcept {
        std::uint64_t low;
        std::uint64_t high;
        std::memcpy(&low, from, sizeof(low));
        std::memcpy(&high, from + sizeof(low), sizeof(high));
        storePayload(to, low, high);
    }
    // Each word is stored as a relaxed atomic store, a plain 8-byte move
    // that the compiler never merges with its neighbour. (An empty asm
    // holding the words in registers kept them apart too, but moved how the
    // run loop's registers are allocated: 3.5 % more instructions on calls
    // and returns.)
    static void storePayload(unsigned char* to, std::uint64_t low, std::uint64_t high) noexcept {
        __atomic_store_n(reinterpret_cast<std::uint64_t*>(to), low, __ATOMIC_RELAXED);
        __atomic_store_n(reinterpret_cast<std::uint64_t*>(to + sizeof(low)), high, __ATOMIC_RELAXED);
    }
    // An empty reference is all zero bytes, as a moved-from payload is left.
    // Stored as the compiler likes: it then knows the payload is clear where
    // the value is a temporary about to be destroyed, and a cleared slot's
    // payload is seldom read back before it is written again.
    void clearPayload() noexcept { std::memset(payload_, 0, sizeof(payload_)); }
    bool payloadIsClear() const noexcept {
        std::uint64_t words[2];
        std::memcpy(words, payload_, sizeof(words));
        return (words[0] | words[1]) == 0;
    }
    Value& assignSlow(const Value& other) noexcept;
    Value& moveAssignSlow(Value& other) noexcept;
    void copyFrom(const Value& other) noexcept;
    // Drops the share that `payload` (a reference kind's payload) holds.
    static void releasePayload(unsigned char* payload) noexcept;
    static constexpr bool layoutIsFixed();

    std::uint8_t kind_ = 0;
    // Explicit so that a default Value is all zero bytes, padding included.
    [[maybe_unused]] unsigned char reserved_[kPayloadOffset - 1] = {};
    alignas(8) unsigned char payload_[sizeof(AnyPtr)] = {};
};

constexpr bool Value::layoutIsFixed() {
    static_assert(std::is_standard_layout_v<Value>);
    static_assert(offsetof(Value, kind_) == kKindOffset);
    static_assert(offsetof(Value, payload_) == kPayloadOffset);
    static_assert(sizeof(Value) == 24);
    // payloadIsClear reads the payload as two words.
    static_assert(sizeof(AnyPtr) == 2 * sizeof(std::uint64_t));
    return true;
}

// Exchanges two values (kind and payload) by three moves.
void swapValues(Value& a, Value& b) noexcept;

// Follows Ref links from v: at most 16 links, stopping at a Ref whose pointer
// is null. The result is a Ref only when the chain ends in a null link, is
// longer than 16 links or loops. A null v gives null.
const Value* derefRefChain(const Value* v) noexcept;
inline const Value* derefValue(const Value* v) noexcept {
    return (v == nullptr || !v->is(ValueKind::Ref)) ? v : derefRefChain(v);
}
inline Value* derefValue(Value* v) noexcept { return const_cast<Value*>(derefValue(static_cast<const Value*>(v))); }

inline constexpr int kMaxRefLinks = 16;

}  // namespace BrackwenScript::Script::Runtime
