#include "script/vm/element_keys.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/byte_reader.h"
#include "script/vm/container_calls.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/interp_operators.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/key_reads.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// A small table's one chain walked for the text `key`, apart from the
// step: the step's own path then keeps to the registers its callers leave
// free.
template <class Table>
[[gnu::noinline]] typename Table::value_type* findTextInChain(Table& table, const Value& key) noexcept {
    return table.findEntry(*ContainerCallDetail::keyOf(key));
}

// The entry of a live table (a DictMap or a KeySet) whose key is the text
// `key` (a String with its text), or null.
template <class Table>
[[gnu::always_inline]] inline typename Table::value_type* findText(Table& table, const Value& key) noexcept {
    typename Table::value_type* entry = nullptr;
    if (table.findTextByHead(Runtime::TextKeyView{*objectOf<std::string>(key), key.textKeyHashPastText()}, entry)) {
        return entry;
    }
    return findTextInChain(table, key);
}

// The text `key` inserted into a live set past its first 8 buckets: 1 when
// it was new, 0 when the set held it; -1, nothing changed, for a small set
// and for an insert the table refuses (an allocation, its size), which then
// runs as the call, so that the failure is worded as the library words it.
// Apart from the step, whose gets keep their registers.
[[gnu::noinline]] int insertText(Runtime::KeySet& set, const Value& key) noexcept {
    std::pair<const Runtime::DictKey*, bool> placed;
    try {
        if (!set.tryEmplaceText(Runtime::TextKeyView{*objectOf<std::string>(key), key.textKeyHashPastText()}, placed)) {
            return -1;
        }
    } catch (...) {
        return -1;
    }
    return placed.second ? 1 : 0;
}

// dest = found as a store assigns it: the share of found taken first, then
// what dest held dropped (it may hold what holds found).
[[gnu::noinline]] void assignShared(Value& dest, const Value& found) noexcept {
    replaceSlot(dest, [&] { copyInto(dest, found); });
}

// The value found (no Ref) taken by what follows the get, `next` the
// instruction after it: an Unwrap of a value other than Nil passed over; a
// StoreLocal into a local without a Ref assigned as the store assigns the
// copy the get pushes (the local takes its share before dropping what it
// held, which may hold the dictionary); an AddInt of two Ints, or an Add of
// two Ints or two Floats, with the stack top, its sum stored by a
// StoreLocal after it into a local that owns nothing; anything else
// pushed.
ElementKeyStep takeFound(const Value& found, const std::uint8_t* next, Value* locals, Value* top) noexcept {
    if (*next == static_cast<std::uint8_t>(Opcode::Unwrap) && kindOf(found) != kNilKind) ++next;
    if (*next == static_cast<std::uint8_t>(Opcode::StoreLocal)) {
        Value& dest = locals[vh::core::LoadU32(next + 1)];
        if (kindOf(dest) != kRefKind) {
            if (ownsNothing(dest) && ownsNothing(found)) {
                copyWords(dest, found);
            } else {
                assignShared(dest, found);
            }
            return {next + instructionLength(Opcode::StoreLocal), top};
        }
    } else if (*next == static_cast<std::uint8_t>(Opcode::AddInt) || *next == static_cast<std::uint8_t>(Opcode::Add)) {
        const Value& sum = top[-1];
        std::uint8_t kind;
        std::uint64_t bits;
        if (kindOf(sum) == kIntKind && kindOf(found) == kIntKind) {
            kind = kIntKind;
            bits = static_cast<std::uint64_t>(wrapAdd(intOf(sum), intOf(found)));
        } else if (*next == static_cast<std::uint8_t>(Opcode::Add) && kindOf(sum) == kFloatKind &&
                   kindOf(found) == kFloatKind) {
            kind = kFloatKind;
            const double total = floatOf(sum) + floatOf(found);
            std::memcpy(&bits, &total, sizeof bits);
        } else {
            copyInto(*top, found);
            return {next, top + 1};
        }
        // The sum goes straight into the local a StoreLocal after the add
        // names, never through the stack top.
        ++next;
        if (*next == static_cast<std::uint8_t>(Opcode::StoreLocal)) {
            Value& dest = locals[vh::core::LoadU32(next + 1)];
            if (kindOf(dest) < kStringKind) {
                storeWords(dest, kind, bits);
                return {next + instructionLength(Opcode::StoreLocal), top - 1};
            }
        }
        storeWords(top[-1], kind, bits);
        return {next, top};
    }
    copyInto(*top, found);
    return {next, top + 1};
}

}  // namespace

[[gnu::flatten]] ElementKeyStep stepByElementKey(const std::uint8_t* at, Value* locals, Value* top,
                                                 std::uint32_t libraryCalls, const std::uint8_t* code) noexcept {
    const Value& container = locals[vh::core::LoadU32(at + 1)];
    const Value& array = locals[vh::core::LoadU32(at + kElementKeyArrayAt + 1)];
    const Value& index = locals[vh::core::LoadU32(at + kElementKeyIndexAt + 1)];
    const std::uint8_t* const call = at + kElementKeyCallAt;
    if (kindOf(array) != kArrayKind || kindOf(index) != kIntKind || ((libraryCalls >> kLibraryBit[*call]) & 1u) == 0) {
        return {nullptr, top};
    }
    const Runtime::ArrayObject* elements = arrayOf(array);
    const std::int64_t i = intOf(index);
    if (elements == nullptr || i < 0 || static_cast<std::uint64_t>(i) >= elements->storedValues().size()) {
        return {nullptr, top};
    }
    const Value& key = elements->storedValues()[static_cast<std::size_t>(i)];
    if (kindOf(key) != kStringKind || objectOf<std::string>(key) == nullptr) return {nullptr, top};
    if (*call == fusedByte(FusedForm::DictGet)) {
        if (!ContainerCallDetail::liveDirect(container, kDictKind)) return {nullptr, top};
        const Runtime::DictMap::value_type* entry = findText(objectOf<Runtime::DictObject>(container)->map, key);
        const Value& found = entry == nullptr ? ContainerCallDetail::kMissing : entry->second;
        if (kindOf(found) == kRefKind) return {nullptr, top};
        return takeFound(found, call + instructionLength(Opcode::CallHostModuleId), locals, top);
    }
    bool found;
    if (*call == fusedByte(FusedForm::DictContains) && ContainerCallDetail::liveDirect(container, kDictKind)) {
        found = findText(objectOf<Runtime::DictObject>(container)->map, key) != nullptr;
    } else if (*call == fusedByte(FusedForm::SetContains) && ContainerCallDetail::liveDirect(container, kSetKind)) {
        found = findText(objectOf<Runtime::SetObject>(container)->set, key) != nullptr;
    } else if (*call == fusedByte(FusedForm::SetInsert) && ContainerCallDetail::liveDirect(container, kSetKind)) {
        const int inserted = insertText(objectOf<Runtime::SetObject>(container)->set, key);
        if (inserted < 0) return {nullptr, top};
        found = inserted != 0;
    } else {
        return {nullptr, top};
    }
    const KeyReadStep step = answerContains(found, call, code, top);
    return {step.pc, step.top};
}

}  // namespace BrackwenScript::Script::VM
