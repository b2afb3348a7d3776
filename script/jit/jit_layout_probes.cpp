// The five layout probes, run as static initialisers in the order the later
// ones depend on the earlier (the Float kind code needs the kind offset).

#include "script/jit/jit_layout_probes.h"

#include <algorithm>
#include <cstring>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;

namespace {

template <class T>
std::span<const unsigned char> bytesOf(const T& object) {
    return {reinterpret_cast<const unsigned char*>(&object), sizeof object};
}

std::int32_t probeIntPayload() {
    const Value v = Value::fromInt(0x1122334455667788);
    return findInt64Field(bytesOf(v), 0x1122334455667788u);
}

std::int32_t probeVectorData() {
    Runtime::ArrayElements elements;
    elements.push_back(Value::fromInt(1));
    return findPointerField(bytesOf(elements), elements.data());
}

// Past the last element, apart from the capacity's end.
std::int32_t probeVectorEnd() {
    Runtime::ArrayElements elements;
    elements.reserve(4);
    elements.push_back(Value::fromInt(1));
    return findPointerField(bytesOf(elements), elements.data() + 1);
}

std::int32_t probeFloatPayload() {
    constexpr double kProbe = -1.2345678912345e-100;
    const Value v = Value::fromFloat(kProbe);
    return findDoubleField(bytesOf(v), kProbe);
}

std::int32_t probeKind() {
    const Value values[3] = {Value(), Value::fromBool(true), Value::fromInt(2)};
    return findKindByte(bytesOf(values[0]), bytesOf(values[1]), bytesOf(values[2]));
}

std::int32_t probeFloatKindCode(std::int32_t kindOffset) {
    if (kindOffset < 0) return -1;
    const Value v = Value::fromFloat(1.0);
    return bytesOf(v)[static_cast<std::size_t>(kindOffset)] == 3 ? 3 : -1;
}

}  // namespace

std::int32_t findInt64Field(std::span<const unsigned char> object, std::uint64_t value) noexcept {
    for (std::size_t at = 0; at + sizeof value <= object.size(); ++at) {
        std::uint64_t read;
        std::memcpy(&read, object.data() + at, sizeof read);
        if (read == value) return static_cast<std::int32_t>(at);
    }
    return -1;
}

std::int32_t findDoubleField(std::span<const unsigned char> object, double value) noexcept {
    for (std::size_t at = 0; at + sizeof value <= object.size(); ++at) {
        double read;
        std::memcpy(&read, object.data() + at, sizeof read);
        if (read == value) return static_cast<std::int32_t>(at);
    }
    return -1;
}

std::int32_t findPointerField(std::span<const unsigned char> object, const void* pointer) noexcept {
    for (std::size_t at = 0; at + sizeof pointer <= object.size(); ++at) {
        const void* read;
        std::memcpy(&read, object.data() + at, sizeof read);
        if (read == pointer) return static_cast<std::int32_t>(at);
    }
    return -1;
}

std::int32_t findKindByte(std::span<const unsigned char> nilObject, std::span<const unsigned char> boolObject,
                          std::span<const unsigned char> intObject) noexcept {
    const std::size_t size = std::min({nilObject.size(), boolObject.size(), intObject.size()});
    for (std::size_t at = 0; at < size; ++at) {
        if (nilObject[at] == 0 && boolObject[at] == 1 && intObject[at] == 2) return static_cast<std::int32_t>(at);
    }
    return -1;
}

const std::int32_t jitIntPayloadOffset = probeIntPayload();
const std::int32_t jitVectorDataOffset = probeVectorData();
const std::int32_t jitFloatPayloadOffset = probeFloatPayload();
const std::int32_t jitKindOffset = probeKind();
const std::int32_t jitFloatKindCode = probeFloatKindCode(jitKindOffset);
const std::int32_t jitVectorEndOffset = probeVectorEnd();

JitValueLayout jitValueLayout() noexcept {
    return {jitIntPayloadOffset, jitVectorDataOffset, jitFloatPayloadOffset,
            jitKindOffset,       jitFloatKindCode,    jitVectorEndOffset};
}

}  // namespace BrackwenScript::Script::VM
