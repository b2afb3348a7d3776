#include "script/vm/key_reads.h"

#include <string>

#include "core/byte_reader.h"
#include "script/vm/container_calls.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// The lookup behind findByConstant, its answer kept in site.
template <class Table>
[[gnu::noinline]] typename Table::value_type* lookUpConstantKey(ConstantKeySite& site, const std::uint8_t* call,
                                                                std::uint64_t program, const void* container,
                                                                std::uint8_t kind, Table& table,
                                                                const Value& key) noexcept {
    typename Table::value_type* const entry = table.findEntry(*ContainerCallDetail::keyOf(key));
    site = {.site = call,
            .program = program,
            .container = container,
            .stamp = table.stamp(),
            .entry = entry,
            .size = table.size(),
            .libraryCall = std::uint32_t{1} << kLibraryBit[*call],
            .kind = kind};
    return entry;
}

// The entry of the table (a DictMap or a KeySet) of the live container
// (a DictObject or SetObject, its kind `kind`) whose key is the text
// constant key, or null when the table lacks it, through constantKeySites
// for the read at `call` of `program`.
template <class Table>
[[gnu::always_inline]] inline typename Table::value_type* findByConstant(const std::uint8_t* call,
                                                                         std::uint64_t program, const void* container,
                                                                         std::uint8_t kind, Table& table,
                                                                         const Value& key) noexcept {
    using Entry = typename Table::value_type;
    ConstantKeySite& site = constantKeySiteOf(call);
    if (site.site == call && site.program == program && site.container == container && site.kind == kind &&
        site.stamp == table.stamp() && (site.entry != nullptr || site.size == table.size())) {
        return static_cast<Entry*>(const_cast<void*>(site.entry));
    }
    return lookUpConstantKey(site, call, program, container, kind, table, key);
}

// Whether the live dictionary or set `container` holds the text constant
// key, as the contains call at `call` (a DictContains or SetContains) of
// `program` answers; a dictionary's entry found is kept in lastEntryFound.
[[gnu::always_inline]] inline bool containsConstant(const std::uint8_t* call, std::uint64_t program,
                                                    const Value& container, const Value& key) noexcept {
    if (*call == fusedByte(FusedForm::DictContains)) {
        auto* const object = objectOf<Runtime::DictObject>(container);
        Runtime::DictMap::value_type* entry = findByConstant(call, program, object, kDictKind, object->map, key);
        if (entry == nullptr) return false;
        lastEntryFound.remember(object->map, key, entry);
        return true;
    }
    auto* const object = objectOf<Runtime::SetObject>(container);
    return findByConstant(call, program, object, kSetKind, object->set, key) != nullptr;
}

// The container a read by a text constant takes, by its call's byte: a
// dictionary for a get or a contains, a set for a set contains, nothing
// (kNilKind) for any other call.
inline std::uint8_t containerKindOf(std::uint8_t call) noexcept {
    if (call == fusedByte(FusedForm::DictGet) || call == fusedByte(FusedForm::DictContains)) return kDictKind;
    return call == fusedByte(FusedForm::SetContains) ? kSetKind : kNilKind;
}

// The read at `call` of `program` (a get, a contains or a set contains, its
// container live and of the kind the call takes) of the text constant key:
// the value found (Nil for a missing key) copied into `slot`, and the
// instruction after the call next; or a contains' answer (answerContains)
// at `slot`.
[[gnu::always_inline]] inline KeyReadStep readConstantKey(const std::uint8_t* call, std::uint64_t program,
                                                          const Value& container, const Value& key, Value* slot,
                                                          const std::uint8_t* code) noexcept {
    if (*call == fusedByte(FusedForm::DictGet)) {
        auto* const object = objectOf<Runtime::DictObject>(container);
        Runtime::DictMap::value_type* const entry = findByConstant(call, program, object, kDictKind, object->map, key);
        if (entry == nullptr) {
            setNil(*slot);
        } else {
            lastEntryFound.remember(object->map, key, entry);
            copyInto(*slot, entry->second);
        }
        return {call + instructionLength(Opcode::CallHostModuleId), slot + 1};
    }
    return answerContains(containsConstant(call, program, container, key), call, code, slot);
}

// A constant pushed as the key of the get, contains or insert after it
// (fused_KeyConstant, at `at`): a text lent, anything else copied as
// op_Const copies it. A text key of a library dictionary get or contains or
// of a set contains, from a live container of the call's kind (held or
// lent), runs the call as well (readConstantKey), as fused_DictGet and
// fused_DictContains would run it.
[[gnu::always_inline]] inline KeyReadStep pushKeyConstant(const std::uint8_t* at, const Value* constants, Value* top,
                                                          std::uint32_t libraryCalls, const std::uint8_t* code,
                                                          std::uint64_t program) noexcept {
    const Value& key = constants[vh::core::LoadU32(at + 1)];
    if (kindOf(key) != kStringKind) {
        copyInto(*top, key);
        return {at + instructionLength(Opcode::Const), top + 1};
    }
    setBorrowed(*top, &key);
    const std::uint8_t* const call = at + instructionLength(Opcode::Const);
    const Value& container = ContainerCallDetail::containerOf(top[-1]);
    const std::uint8_t kind = containerKindOf(*call);
    if (kind == kNilKind || ((libraryCalls >> kLibraryBit[*call]) & 1u) == 0 || objectOf<std::string>(key) == nullptr ||
        kindOf(container) != kind || objectOf<void>(container) == nullptr) {
        return {call, top + 1};
    }
    if (ownsNothing(top[-1])) return readConstantKey(call, program, container, key, top - 1, code);
    // The container's share is dropped only after the read: it may be the
    // last one.
    Value held;
    moveInto(held, top[-1]);
    const KeyReadStep next = readConstantKey(call, program, held, key, top - 1, code);
    releaseSlot(held);
    return next;
}

// A dictionary or set a local holds read by a text constant (KeyRead,
// at `at`), without pushing either (readConstantKey). Anything else (a
// container of another kind, a library slot holding another function) runs
// as the form the sequence has without this one runs it: the container
// lent to the call (fused_BorrowForContainerCall), anything but a container
// pushed as LoadLocal pushes it.
[[gnu::always_inline]] inline KeyReadStep readByKeyConstant(const std::uint8_t* at, const Value* locals,
                                                            const Value* constants, Value* top,
                                                            std::uint32_t libraryCalls, const std::uint8_t* code,
                                                            std::uint64_t program) noexcept {
    const Value* container = &locals[vh::core::LoadU32(at + 1)];
    if (kindOf(*container) == kRefKind) [[unlikely]] {
        container = Runtime::derefValue(container);
    }
    const Value& key = constants[vh::core::LoadU32(at + kKeyReadKeyAt + 1)];
    const std::uint8_t* const call = at + kKeyReadCallAt;
    const std::uint8_t kind = containerKindOf(*call);
    if (kind != kNilKind && ((libraryCalls >> kLibraryBit[*call]) & 1u) != 0 && kindOf(key) == kStringKind &&
        objectOf<std::string>(key) != nullptr && kindOf(*container) == kind && objectOf<void>(*container) != nullptr)
        [[likely]] {
        return readConstantKey(call, program, *container, key, top, code);
    }
    if (static_cast<std::uint8_t>(kindOf(*container) - kArrayKind) <= kDictKind - kArrayKind) {
        setBorrowed(*top, container);
        return {at + instructionLength(Opcode::LoadLocal), top + 1};
    }
    // As LoadLocal pushes it: a copy of what the local holds, through a Ref.
    copyInto(*top, *container);
    return {at + instructionLength(Opcode::LoadLocal), top + 1};
}

}  // namespace

KeyReadStep stepByKeyConstant(const std::uint8_t* at, const Value* constants, Value* top, std::uint32_t libraryCalls,
                              const Value* locals, const std::uint8_t* code, std::uint64_t program) noexcept {
    if (*at == fusedByte(FusedForm::KeyRead)) {
        return readByKeyConstant(at, locals, constants, top, libraryCalls, code, program);
    }
    return pushKeyConstant(at, constants, top, libraryCalls, code, program);
}

Runtime::DictMap::value_type* findEntryByConstant(const std::uint8_t* site, std::uint64_t program,
                                                  Runtime::DictObject& dict, const Value& key) noexcept {
    if (objectOf<std::string>(key) == nullptr) return nullptr;
    return findByConstant(site, program, &dict, kDictKind, dict.map, key);
}

}  // namespace BrackwenScript::Script::VM
