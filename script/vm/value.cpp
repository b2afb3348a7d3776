#include "script/vm/value.h"

#include <cstring>
#include <new>
#include <vector>

#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Runtime {

void Value::throwWrongKind() { throw std::bad_variant_access{}; }

constinit ValueDetail::TextBlockShape ValueDetail::gTextBlockShape;

namespace {

// Every reference kind's payload is a std::shared_ptr<T> for its own T, yet
// what a release, a new share or a null test does is the same for every T:
// the element pointer is only carried, and the count lives in the control
// block, which calls the destructor recorded when the object was made. So
// those go through the payload as a std::shared_ptr<void>. That relies on
// every std::shared_ptr<T> being laid out alike (the element pointer and the
// control block pointer): the asserts below check size and alignment, and
// the value tests follow every kind's count through copies, moves and
// releases made this way.
using AnyShare = std::shared_ptr<void>;

template <class... T>
constexpr bool sharesAreAlike() {
    return ((sizeof(std::shared_ptr<T>) == sizeof(AnyShare) && alignof(std::shared_ptr<T>) == alignof(AnyShare)) &&
            ...);
}
static_assert(sharesAreAlike<std::string, EnumValue, StructObject, ArrayObject, SetObject, DictObject, QueueObject,
                             FunctionObject, ClosureObject>());

// Releasing an object releases what it holds, depth first on the machine
// stack: a script's list of a few hundred thousand structs, each holding the
// next, would overflow it. Past this depth a last share is set aside
// instead, and the outermost release drops the set-aside shares one by one,
// each again at most this deep. Everything is released before the outermost
// release returns, as before.
constexpr int kNestedReleaseLimit = 64;
thread_local int tReleaseDepth = 0;
thread_local std::vector<AnyShare>* tSetAside = nullptr;

[[gnu::noinline, gnu::cold]] bool setAside(AnyShare& share) noexcept {
    try {
        if (tSetAside == nullptr) {
            tSetAside = new std::vector<AnyShare>();
        }
        tSetAside->push_back(std::move(share));
        return true;
    } catch (const std::bad_alloc&) {
        // Without room to set it aside, it goes depth first after all.
        return false;
    }
}

// A String's text as fromString makes it: with its hash, in one block with
// the share count (56 bytes, which the C library's allocator rounds to the 64
// it took for a text and its count alone). Not from the block pool: in a
// process with more than one thread the pool takes its lock for every block,
// which made building text 7-16 % slower there.
struct TextBlock {
    explicit TextBlock(std::string&& t) noexcept : text(std::move(t)) {}
    std::string text;
    TextKeyHash hash;
};

// Learns where texts keep their hash from `share`, one made as fromString
// makes them, whose block's text and hash stand at `text` and `hash`.
bool learnTextBlockShape(const std::shared_ptr<std::string>& share, const void* text, const void* hash) noexcept {
    const unsigned char* words[2];
    static_assert(sizeof(share) == sizeof(words));
    std::memcpy(words, static_cast<const void*>(&share), sizeof(words));
    const unsigned char* control = words[1];
    const auto* textAt = static_cast<const unsigned char*>(text);
    // The block lies inside the control block's allocation, after its counts.
    if (words[0] != textAt || control == nullptr || textAt <= control || textAt - control > 64) {
        return false;
    }
    const void* vtable;
    std::memcpy(&vtable, control, sizeof(vtable));
    ValueDetail::TextBlockShape& shape = ValueDetail::gTextBlockShape;
    shape.textOffset.store(textAt - control, std::memory_order_relaxed);
    shape.hashOffset.store(static_cast<const unsigned char*>(hash) - control, std::memory_order_relaxed);
    shape.vtable.store(vtable, std::memory_order_release);
    return true;
}

[[gnu::noinline, gnu::cold]] void dropSetAside() noexcept {
    std::vector<AnyShare>* const list = tSetAside;
    ++tReleaseDepth;
    while (!list->empty()) {
        AnyShare share = std::move(list->back());
        list->pop_back();
        share.reset();
    }
    --tReleaseDepth;
    tSetAside = nullptr;
    delete list;
}

}  // namespace

template <class T>
void Value::constructShared(ValueKind k, std::shared_ptr<T>&& p) noexcept {
    kind_ = static_cast<std::uint8_t>(k);
    ::new (static_cast<void*>(payload_)) std::shared_ptr<T>(std::move(p));
}

template <class T>
const std::shared_ptr<T>& Value::sharedAs(ValueKind k) const {
    if (kind_ != static_cast<std::uint8_t>(k)) {
        throwWrongKind();
    }
    return *std::launder(reinterpret_cast<const std::shared_ptr<T>*>(payload_));
}

bool Value::hasNullReference() const noexcept { return isReferenceKind() && anyShare(payload_) == nullptr; }

void Value::releasePayload(unsigned char* payload) noexcept {
    static_assert(layoutIsFixed());
    AnyShare& share = anyShare(payload);
    if (tReleaseDepth >= kNestedReleaseLimit && share.use_count() == 1 && setAside(share)) {
        share.~AnyShare();
        return;
    }
    ++tReleaseDepth;
    share.~AnyShare();
    if (--tReleaseDepth == 0 && tSetAside != nullptr) {
        dropSetAside();
    }
}

void Value::copyFrom(const Value& other) noexcept { shareFrom(other); }

Value& Value::assignSlow(const Value& other) noexcept {
    if (this != &other) {
        // Take the new share before dropping the old one: the old payload may
        // be the last owner of the object that holds `other`.
        Value copy(other);
        moveAssignSlow(copy);
    }
    return *this;
}

Value& Value::moveAssignSlow(Value& other) noexcept {
    if (this != &other) {
        // The source's payload is taken before the old one is released, for
        // the same reason as above.
        const bool ownedShare = isReferenceKind() && !payloadIsClear();
        alignas(AnyShare) unsigned char old[sizeof(payload_)];
        copyPayload(old, payload_);
        copyScalar(other);
        if (other.isReferenceKind()) {
            other.clearPayload();
        }
        if (ownedShare) {
            dropShare(old);
        }
    }
    return *this;
}

Value::Value(std::shared_ptr<std::string> text) noexcept { constructShared(ValueKind::String, std::move(text)); }
Value::Value(std::shared_ptr<EnumValue> e) noexcept { constructShared(ValueKind::Enum, std::move(e)); }
Value::Value(std::shared_ptr<StructObject> s) noexcept { constructShared(ValueKind::Struct, std::move(s)); }
Value::Value(std::shared_ptr<ArrayObject> a) noexcept { constructShared(ValueKind::Array, std::move(a)); }
Value::Value(std::shared_ptr<SetObject> s) noexcept { constructShared(ValueKind::Set, std::move(s)); }
Value::Value(std::shared_ptr<DictObject> d) noexcept { constructShared(ValueKind::Dict, std::move(d)); }
Value::Value(std::shared_ptr<QueueObject> q) noexcept { constructShared(ValueKind::Queue, std::move(q)); }
Value::Value(std::shared_ptr<FunctionObject> f) noexcept { constructShared(ValueKind::Function, std::move(f)); }
Value::Value(std::shared_ptr<ClosureObject> c) noexcept { constructShared(ValueKind::Closure, std::move(c)); }
Value::Value(Value* ref) noexcept {
    kind_ = static_cast<std::uint8_t>(ValueKind::Ref);
    std::memcpy(payload_, &ref, sizeof(ref));
}

Value Value::fromString(std::string text) {
    auto block = std::make_shared<TextBlock>(std::move(text));
    std::string* const at = &block->text;
    const TextKeyHash* const hash = &block->hash;
    std::shared_ptr<std::string> share(std::move(block), at);
    [[maybe_unused]] static const bool learned = learnTextBlockShape(share, at, hash);
    return Value(std::move(share));
}
Value Value::fromSharedString(std::shared_ptr<std::string> text) noexcept { return Value(std::move(text)); }
Value Value::fromEnum(std::shared_ptr<EnumValue> e) noexcept { return Value(std::move(e)); }
Value Value::fromStruct(std::shared_ptr<StructObject> s) noexcept { return Value(std::move(s)); }
Value Value::fromArray(std::shared_ptr<ArrayObject> a) noexcept { return Value(std::move(a)); }
Value Value::fromSet(std::shared_ptr<SetObject> s) noexcept { return Value(std::move(s)); }
Value Value::fromDict(std::shared_ptr<DictObject> d) noexcept { return Value(std::move(d)); }
Value Value::fromQueue(std::shared_ptr<QueueObject> q) noexcept { return Value(std::move(q)); }
Value Value::fromFunction(std::shared_ptr<FunctionObject> f) noexcept { return Value(std::move(f)); }
Value Value::fromClosure(std::shared_ptr<ClosureObject> c) noexcept { return Value(std::move(c)); }
Value Value::fromRef(Value* target) noexcept { return Value(target); }

Value Value::makeValueless() noexcept {
    Value v;
    v.kind_ = kValuelessKind;
    return v;
}

const std::string& Value::asString() const {
    const auto& p = sharedAs<std::string>(ValueKind::String);
    if (!p) {
        throwWrongKind();
    }
    return *p;
}

const std::shared_ptr<std::string>& Value::asSharedString() const { return sharedAs<std::string>(ValueKind::String); }
const std::shared_ptr<EnumValue>& Value::asEnum() const { return sharedAs<EnumValue>(ValueKind::Enum); }
const std::shared_ptr<StructObject>& Value::asStruct() const { return sharedAs<StructObject>(ValueKind::Struct); }
const std::shared_ptr<ArrayObject>& Value::asArray() const { return sharedAs<ArrayObject>(ValueKind::Array); }
const std::shared_ptr<SetObject>& Value::asSet() const { return sharedAs<SetObject>(ValueKind::Set); }
const std::shared_ptr<DictObject>& Value::asDict() const { return sharedAs<DictObject>(ValueKind::Dict); }
const std::shared_ptr<QueueObject>& Value::asQueue() const { return sharedAs<QueueObject>(ValueKind::Queue); }
const std::shared_ptr<FunctionObject>& Value::asFunction() const {
    return sharedAs<FunctionObject>(ValueKind::Function);
}
const std::shared_ptr<ClosureObject>& Value::asClosure() const { return sharedAs<ClosureObject>(ValueKind::Closure); }

void swapValues(Value& a, Value& b) noexcept {
    Value tmp(std::move(a));
    a = std::move(b);
    b = std::move(tmp);
}

const Value* derefRefChain(const Value* v) noexcept {
    const Value* cur = v;
    for (int links = 0; links < kMaxRefLinks && cur->is(ValueKind::Ref); ++links) {
        const Value* next = cur->asRef();
        if (next == nullptr) {
            break;
        }
        cur = next;
    }
    return cur;
}

}  // namespace BrackwenScript::Script::Runtime
