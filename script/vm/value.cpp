#include "script/vm/value.h"

#include <cstring>

#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Runtime {

void Value::throwWrongKind() { throw std::bad_variant_access{}; }

namespace {

// Calls f with a null pointer of the payload's object type, so one switch
// serves copy, move and destruction.
template <class F>
void withSharedType(ValueKind k, F&& f) {
    switch (k) {
        case ValueKind::String:
            f(static_cast<std::string*>(nullptr));
            break;
        case ValueKind::Enum:
            f(static_cast<EnumValue*>(nullptr));
            break;
        case ValueKind::Struct:
            f(static_cast<StructObject*>(nullptr));
            break;
        case ValueKind::Array:
            f(static_cast<ArrayObject*>(nullptr));
            break;
        case ValueKind::Set:
            f(static_cast<SetObject*>(nullptr));
            break;
        case ValueKind::Dict:
            f(static_cast<DictObject*>(nullptr));
            break;
        case ValueKind::Queue:
            f(static_cast<QueueObject*>(nullptr));
            break;
        case ValueKind::Function:
            f(static_cast<FunctionObject*>(nullptr));
            break;
        case ValueKind::Closure:
            f(static_cast<ClosureObject*>(nullptr));
            break;
        default:
            break;
    }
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

bool Value::hasNullReference() const noexcept {
    bool null = false;
    withSharedType(kind(), [&]<class T>(T*) {
        null = *std::launder(reinterpret_cast<const std::shared_ptr<T>*>(payload_)) == nullptr;
    });
    return null;
}

void Value::destroy() noexcept {
    static_assert(layoutIsFixed());
    withSharedType(
        kind(), [this]<class T>(T*) { std::launder(reinterpret_cast<std::shared_ptr<T>*>(payload_))->~shared_ptr(); });
    kind_ = 0;
    std::memset(payload_, 0, sizeof(payload_));
}

void Value::copyFrom(const Value& other) noexcept {
    kind_ = other.kind_;
    if (other.isReferenceKind()) {
        withSharedType(other.kind(), [&]<class T>(T*) {
            ::new (static_cast<void*>(payload_))
                std::shared_ptr<T>(*std::launder(reinterpret_cast<const std::shared_ptr<T>*>(other.payload_)));
        });
    } else {
        std::memcpy(payload_, other.payload_, sizeof(payload_));
    }
}

void Value::moveFrom(Value& other) noexcept {
    kind_ = other.kind_;
    if (other.isReferenceKind()) {
        // The source keeps its kind with an empty reference.
        withSharedType(other.kind(), [&]<class T>(T*) {
            ::new (static_cast<void*>(payload_))
                std::shared_ptr<T>(std::move(*std::launder(reinterpret_cast<std::shared_ptr<T>*>(other.payload_))));
        });
    } else {
        std::memcpy(payload_, other.payload_, sizeof(payload_));
    }
}

Value& Value::assignSlow(const Value& other) noexcept {
    if (this != &other) {
        // Take the new reference before dropping the old one: the old payload
        // may be the last owner of the object that holds `other`.
        Value copy(other);
        destroy();
        moveFrom(copy);
    }
    return *this;
}

Value& Value::moveAssignSlow(Value& other) noexcept {
    if (this != &other) {
        Value taken(std::move(other));
        destroy();
        moveFrom(taken);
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

Value Value::fromString(std::string text) { return Value(std::make_shared<std::string>(std::move(text))); }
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
