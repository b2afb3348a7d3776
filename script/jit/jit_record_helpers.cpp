// Structs made and their fields set by interned name, for compiled code.

#include "script/jit/jit_record_helpers.h"

#include <memory>
#include <utility>

namespace BrackwenScript::Script::VM {

namespace {

using Runtime::InternedName;
using Runtime::SharedName;
using Runtime::StructObject;
using Runtime::Value;

void setNamed(StructObject* object, const InternedName* name, Value value) noexcept {
    const SharedName field = SharedName::fromRecord(name);
    Runtime::StructFieldMap& fields = object->fields;
    if (const auto found = fields.find(field); found != fields.end()) {
        found->second = std::move(value);
        return;
    }
    // A struct being built gets its fields in order: the new one usually
    // goes last, with nothing to move.
    if (fields.appendIfLast(field, std::move(value)) == nullptr) (void)fields.tryEmplace(field, std::move(value));
}

}  // namespace

StructObject* jit_record_new(Value* frame, std::int32_t slot, const InternedName* typeName) noexcept {
    // From the block pool, as the interpreter makes its structs.
    auto object = Runtime::makeStructObject(SharedName::fromRecord(typeName));
    StructObject* raw = object.get();
    frame[slot] = Value::fromStruct(std::move(object));
    return raw;
}

void jit_record_set_int(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    setNamed(object, name, Value::fromInt(v));
}

void jit_record_set_bool(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    setNamed(object, name, Value::fromBool(v != 0));
}

void jit_record_set_float(StructObject* object, const InternedName* name, double x) noexcept {
    setNamed(object, name, Value::fromFloat(x));
}

void jit_record_set_nil(StructObject* object, const InternedName* name) noexcept { setNamed(object, name, Value()); }

void jit_record_set_held(StructObject* object, const InternedName* name, const Value* frame, std::int32_t slot,
                         const std::string* text) noexcept {
    if (slot >= 0) {
        setNamed(object, name, frame[slot]);
        return;
    }
    // Aliasing an empty owner: the constant stays where the program keeps it.
    setNamed(
        object, name,
        Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), const_cast<std::string*>(text))));
}

}  // namespace BrackwenScript::Script::VM
