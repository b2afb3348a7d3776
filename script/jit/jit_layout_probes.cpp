// The layout probes, each run once, on first use.

#include "script/jit/jit_layout_probes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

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

// The end of the storage, apart from the last element's.
std::int32_t probeVectorCapacity() {
    Runtime::ArrayElements elements;
    elements.reserve(4);
    elements.push_back(Value::fromInt(1));
    return findPointerField(bytesOf(elements), elements.data() + elements.capacity());
}

// The same two places in the packed Bools of an array that keeps them so.
std::int32_t probeBoolsData() {
    Runtime::PackedBools bools;
    bools.push_back(1);
    return findPointerField(bytesOf(bools), bools.data());
}

std::int32_t probeBoolsEnd() {
    Runtime::PackedBools bools;
    bools.reserve(4);
    bools.push_back(1);
    return findPointerField(bytesOf(bools), bools.data() + 1);
}

// Measured on a real array whose Values are at hand: the Bools lie at its
// start (ArrayObject::holding).
std::int32_t probeValuesFromBools() {
    const auto array = Runtime::makeArrayObject();
    const auto* bools = reinterpret_cast<const unsigned char*>(&array->bools());
    const auto* values = reinterpret_cast<const unsigned char*>(&array->storedValues());
    const auto* object = reinterpret_cast<const unsigned char*>(array.get());
    if (bools != object || values <= bools || values >= object + sizeof(Runtime::ArrayObject)) return -1;
    return static_cast<std::int32_t>(values - bools);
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

// Records of up to this many fields are read in line.
constexpr std::size_t kProbedRecordFields = 16;

std::int32_t probeStructObject() {
    const auto object = std::make_shared<Runtime::StructObject>("probe");
    const Value v = Value::fromStruct(object);
    return findPointerField(bytesOf(v), object.get());
}

// A record of n fields, built as compiled code builds one: its block in the
// object, or the object's pointer to it.
JitRecordBlock probeRecordBlock(std::int32_t objectOffset, std::size_t n) {
    if (objectOffset < 0) return {};
    Runtime::StructObject object("probe");
    for (std::size_t i = 0; i < n; ++i) {
        (void)Runtime::structFieldsEmplace(object.fields, "field" + std::to_string(i), Value::fromInt(0));
    }
    const auto* base = reinterpret_cast<const unsigned char*>(&object);
    const auto* block = reinterpret_cast<const unsigned char*>(object.fields.begin());
    if (block >= base && block < base + sizeof object) {
        return {objectOffset, true, static_cast<std::int32_t>(block - base)};
    }
    return {objectOffset, false, findPointerField(bytesOf(object), object.fields.begin())};
}

std::array<JitRecordBlock, kProbedRecordFields + 1> probeRecordBlocks(std::int32_t objectOffset) {
    std::array<JitRecordBlock, kProbedRecordFields + 1> blocks{};
    for (std::size_t n = 1; n <= kProbedRecordFields; ++n) blocks[n] = probeRecordBlock(objectOffset, n);
    return blocks;
}

// Where a record object keeps its count of fields: the 32 bits just past
// the place of its block (inside the object for a few fields, the block's
// address past that), with a byte after them that is 0 only while the
// block is inside. Checked on records of 1 and 3 fields.
std::int32_t probeRecordCount(const JitRecordBlock& one, const JitRecordBlock& three) {
    if (!one.inObject || three.inObject || one.offset < 0 || one.offset != three.offset) return -1;
    const auto at =
        static_cast<std::size_t>(one.offset) + Runtime::StructFieldMap::kInlineFields * sizeof(Runtime::StructField);
    for (std::size_t n : {std::size_t{1}, std::size_t{3}}) {
        Runtime::StructObject object("probe");
        for (std::size_t i = 0; i < n; ++i) {
            (void)Runtime::structFieldsEmplace(object.fields, "field" + std::to_string(i), Value::fromInt(0));
        }
        const std::span<const unsigned char> bytes = bytesOf(object);
        if (at + sizeof(std::uint32_t) + 1 > bytes.size()) return -1;
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + at, sizeof count);
        const bool inside = bytes[at + sizeof count] == 0;
        if (count != n || inside != (n <= Runtime::StructFieldMap::kInlineFields)) return -1;
    }
    return static_cast<std::int32_t>(at);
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

namespace {

// The count must read 1 in a new share's block, 2 with a second share and 1
// again once that is dropped.
std::int32_t probeShareCount() noexcept {
    std::shared_ptr<void> share = std::make_shared<std::string>("probe");
    unsigned char* control = nullptr;
    std::memcpy(&control, reinterpret_cast<const unsigned char*>(&share) + sizeof(void*), sizeof control);
    if (control == nullptr) return -1;
    const auto countAt = [control](std::size_t at) {
        std::int32_t count;
        std::memcpy(&count, control + at, sizeof count);
        return count;
    };
    // Past the block's first word, its table of operations.
    for (std::size_t at = sizeof(void*); at + sizeof(std::int32_t) <= 2 * sizeof(void*); at += sizeof(std::int32_t)) {
        if (countAt(at) != 1) continue;
        std::shared_ptr<void> second = share;
        const bool counted = countAt(at) == 2;
        second.reset();
        if (counted && countAt(at) == 1 && share.use_count() == 1) return static_cast<std::int32_t>(at);
    }
    return -1;
}

}  // namespace

std::int32_t jitShareCountOffset() noexcept {
    static const std::int32_t offset = probeShareCount();
    return offset;
}

// Probed when compiled code first reads a record, not at start: building
// the probe records allocates, and most programs never compile a record read.
namespace {

const std::array<JitRecordBlock, kProbedRecordFields + 1>& recordBlocks() noexcept {
    static const std::array<JitRecordBlock, kProbedRecordFields + 1> blocks = probeRecordBlocks(probeStructObject());
    return blocks;
}

}  // namespace

JitRecordBlock jitRecordBlock(std::size_t fields) noexcept {
    const auto& blocks = recordBlocks();
    return fields < blocks.size() ? blocks[fields] : JitRecordBlock{};
}

JitArrayObjectLayout jitArrayObjectLayout() noexcept {
    static const JitArrayObjectLayout layout = [] {
        const std::shared_ptr<Runtime::ArrayObject> object = Runtime::makeArrayObject();
        const Value v = Value::fromArray(object);
        JitArrayObjectLayout probed;
        probed.objectOffset = findPointerField(bytesOf(v), object.get());
        const auto* base = reinterpret_cast<const unsigned char*>(object.get());
        const auto* values = reinterpret_cast<const unsigned char*>(&object->storedValues());
        if (values >= base && values < base + sizeof(Runtime::ArrayObject))
            probed.valuesOffset = static_cast<std::int32_t>(values - base);
        return probed;
    }();
    return layout;
}

std::int32_t jitRecordCountOffset() noexcept {
    static const std::int32_t offset = probeRecordCount(recordBlocks()[1], recordBlocks()[3]);
    return offset;
}

// Probed when the first function is compiled, not by a static initialiser:
// the vector probes allocate, and a program that links the JIT and never
// compiles should not map the value pool's first region for them. The kind
// offset is probed before the Float kind code that depends on it.
JitValueLayout jitValueLayout() noexcept {
    static const JitValueLayout layout = [] {
        JitValueLayout probed;
        probed.intPayloadOffset = probeIntPayload();
        probed.vectorDataOffset = probeVectorData();
        probed.floatPayloadOffset = probeFloatPayload();
        probed.kindOffset = probeKind();
        probed.floatKindCode = probeFloatKindCode(probed.kindOffset);
        probed.vectorEndOffset = probeVectorEnd();
        probed.vectorCapacityOffset = probeVectorCapacity();
        probed.boolsDataOffset = probeBoolsData();
        probed.boolsEndOffset = probeBoolsEnd();
        probed.valuesFromBoolsOffset = probeValuesFromBools();
        return probed;
    }();
    return layout;
}

}  // namespace BrackwenScript::Script::VM
