#include "script/vm/key_reads.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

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

// What reads by text constants found last (an entry, or that the key is
// missing), by the read's place in the code (its call's address). A read at
// the same place of the same table whose stamp still holds takes the answer
// without a lookup: the stamp moves with every removal, clear and move of
// the table (and no other table ever holds it), the only changes that take
// an entry out of it, so a kept entry stays the table's and is used when its
// key is the constant's text. A kept miss holds the key's text and the
// table's size as well: every insert grows the table, so while the size and
// the stamp hold, no key came or went and the text is still missing. Only
// the texts of up to kMissTextLimit bytes are kept missing.
struct ConstantKeySite {
    static constexpr std::size_t kMissTextLimit = 23;
    const std::uint8_t* site = nullptr;
    const void* table = nullptr;
    std::uint64_t stamp = 0;
    // The entry (a dictionary's pair, a set's key), or null for a miss.
    const void* entry = nullptr;
    std::uint64_t size = 0;
    std::uint8_t missLength = 0;
    char missText[kMissTextLimit] = {};
};
static_assert(sizeof(ConstantKeySite) == 64);
constinit thread_local std::array<ConstantKeySite, 64> constantKeySites{};

// sameText, inline for texts of up to 16 bytes: a read by a constant
// compares one text each time, and the call cost more than the compare.
[[gnu::always_inline]] inline bool sameKeyText(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return Runtime::sameText(a, b);
    const auto load = [](const char* p, auto word) {
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    const char* x = a.data();
    const char* y = b.data();
    // Two loads from each end cover every byte, overlapping in the middle.
    if (n >= 8) {
        return ((load(x, std::uint64_t{}) ^ load(y, std::uint64_t{})) |
                (load(x + n - 8, std::uint64_t{}) ^ load(y + n - 8, std::uint64_t{}))) == 0;
    }
    if (n >= 4) {
        return ((load(x, std::uint32_t{}) ^ load(y, std::uint32_t{})) |
                (load(x + n - 4, std::uint32_t{}) ^ load(y + n - 4, std::uint32_t{}))) == 0;
    }
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// The lookup behind findByConstant, its answer kept in site.
template <class Table>
[[gnu::noinline]] typename Table::value_type* lookUpConstantKey(ConstantKeySite& site, const std::uint8_t* call,
                                                                Table& table, const Value& key,
                                                                const std::string& text) noexcept {
    typename Table::value_type* const entry = table.findEntry(*ContainerCallDetail::keyOf(key));
    if (entry == nullptr && text.size() > ConstantKeySite::kMissTextLimit) return nullptr;
    site.site = call;
    site.table = &table;
    site.stamp = table.stamp();
    site.entry = entry;
    if (entry == nullptr) {
        site.size = table.size();
        site.missLength = static_cast<std::uint8_t>(text.size());
        std::memcpy(site.missText, text.data(), text.size());
    }
    return entry;
}

// The entry of table (a DictMap or a KeySet) whose key is the text constant
// key (its text `text`), or null when the table lacks it, through
// constantKeySites for the read at `call`.
template <class Table>
[[gnu::always_inline]] inline typename Table::value_type* findByConstant(const std::uint8_t* call, Table& table,
                                                                         const Value& key,
                                                                         const std::string& text) noexcept {
    using Entry = typename Table::value_type;
    ConstantKeySite& site = constantKeySites[(reinterpret_cast<std::uintptr_t>(call) >> 2) % constantKeySites.size()];
    if (site.site == call && site.table == &table && site.stamp == table.stamp()) {
        if (site.entry != nullptr) {
            Entry* entry = static_cast<Entry*>(const_cast<void*>(site.entry));
            const Runtime::DictKey* stored;
            if constexpr (std::is_same_v<Table, Runtime::DictMap>) {
                stored = &entry->first;
            } else {
                stored = entry;
            }
            if (stored->kind() == Runtime::DictKeyKind::String && sameKeyText(stored->textOfString(), text)) {
                return entry;
            }
        } else if (site.size == table.size() && sameKeyText(std::string_view(site.missText, site.missLength), text)) {
            return nullptr;
        }
    }
    return lookUpConstantKey(site, call, table, key, text);
}

// Whether the live dictionary or set `container` holds the text constant
// key, as the contains call at `call` (a DictContains or SetContains)
// answers; a dictionary's entry found is kept in lastEntryFound.
[[gnu::always_inline]] inline bool containsConstant(const std::uint8_t* call, const Value& container, const Value& key,
                                                    const std::string& text) noexcept {
    if (*call == fusedByte(FusedForm::DictContains)) {
        Runtime::DictMap& map = objectOf<Runtime::DictObject>(container)->map;
        Runtime::DictMap::value_type* entry = findByConstant(call, map, key, text);
        if (entry == nullptr) return false;
        lastEntryFound.remember(map, key, entry);
        return true;
    }
    return findByConstant(call, objectOf<Runtime::SetObject>(container)->set, key, text) != nullptr;
}

// A contains' answer, its call at `call`: joined with a JumpIfFalse or
// JumpIfTrue right after the call that jumps forward (a back edge may be
// the JIT's to count), else pushed at top.
[[gnu::always_inline]] inline KeyReadStep answerContains(bool found, const std::uint8_t* call, const std::uint8_t* code,
                                                         Value* top) noexcept {
    const std::uint8_t* const next = call + instructionLength(Opcode::CallHostModuleId);
    if (*next == static_cast<std::uint8_t>(Opcode::JumpIfFalse) ||
        *next == static_cast<std::uint8_t>(Opcode::JumpIfTrue)) {
        const std::uint32_t target = vh::core::LoadU32(next + 1);
        if (target > static_cast<std::uint64_t>(next - code)) {
            const bool jumpWhen = *next == static_cast<std::uint8_t>(Opcode::JumpIfTrue);
            return {found == jumpWhen ? code + target : next + instructionLength(Opcode::JumpIfFalse), top};
        }
    }
    setBool(*top, found);
    return {next, top + 1};
}

// The container a read by a text constant takes, by its call's byte: a
// dictionary for a get or a contains, a set for a set contains, nothing
// (kNilKind) for any other call.
inline std::uint8_t containerKindOf(std::uint8_t call) noexcept {
    if (call == fusedByte(FusedForm::DictGet) || call == fusedByte(FusedForm::DictContains)) return kDictKind;
    return call == fusedByte(FusedForm::SetContains) ? kSetKind : kNilKind;
}

// The read at `call` (a get, a contains or a set contains, its container
// live and of the kind the call takes) of the text constant key: the value
// found (Nil for a missing key) copied into `slot`, and the instruction
// after the call next; or a contains' answer (answerContains) at `slot`.
[[gnu::always_inline]] inline KeyReadStep readConstantKey(const std::uint8_t* call, const Value& container,
                                                          const Value& key, const std::string& text, Value* slot,
                                                          const std::uint8_t* code) noexcept {
    if (*call == fusedByte(FusedForm::DictGet)) {
        Runtime::DictMap& map = objectOf<Runtime::DictObject>(container)->map;
        Runtime::DictMap::value_type* const entry = findByConstant(call, map, key, text);
        if (entry == nullptr) {
            setNil(*slot);
        } else {
            lastEntryFound.remember(map, key, entry);
            copyInto(*slot, entry->second);
        }
        return {call + instructionLength(Opcode::CallHostModuleId), slot + 1};
    }
    return answerContains(containsConstant(call, container, key, text), call, code, slot);
}

// A constant pushed as the key of the get, contains or insert after it
// (fused_KeyConstant, at `at`): a text lent, anything else copied as
// op_Const copies it. A text key of a library dictionary get or contains or
// of a set contains, from a live container of the call's kind (held or
// lent), runs the call as well (readConstantKey), as fused_DictGet and
// fused_DictContains would run it.
[[gnu::always_inline]] inline KeyReadStep pushKeyConstant(const std::uint8_t* at, const Value* constants, Value* top,
                                                          std::uint32_t libraryCalls,
                                                          const std::uint8_t* code) noexcept {
    const Value& key = constants[vh::core::LoadU32(at + 1)];
    if (kindOf(key) != kStringKind) {
        copyInto(*top, key);
        return {at + instructionLength(Opcode::Const), top + 1};
    }
    setBorrowed(*top, &key);
    const std::uint8_t* const call = at + instructionLength(Opcode::Const);
    const std::string* const text = objectOf<std::string>(key);
    const Value& container = ContainerCallDetail::containerOf(top[-1]);
    const std::uint8_t kind = containerKindOf(*call);
    if (kind == kNilKind || ((libraryCalls >> kLibraryBit[*call]) & 1u) == 0 || text == nullptr ||
        kindOf(container) != kind || objectOf<void>(container) == nullptr) {
        return {call, top + 1};
    }
    if (ownsNothing(top[-1])) return readConstantKey(call, container, key, *text, top - 1, code);
    // The container's share is dropped only after the read: it may be the
    // last one.
    Value held;
    moveInto(held, top[-1]);
    const KeyReadStep next = readConstantKey(call, held, key, *text, top - 1, code);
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
                                                            std::uint32_t libraryCalls,
                                                            const std::uint8_t* code) noexcept {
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
        return readConstantKey(call, *container, key, *objectOf<std::string>(key), top, code);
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
                              const Value* locals, const std::uint8_t* code) noexcept {
    if (*at == fusedByte(FusedForm::KeyRead)) return readByKeyConstant(at, locals, constants, top, libraryCalls, code);
    return pushKeyConstant(at, constants, top, libraryCalls, code);
}

Runtime::DictMap::value_type* findEntryByConstant(const std::uint8_t* site, Runtime::DictMap& map,
                                                  const Value& key) noexcept {
    const std::string* const text = objectOf<std::string>(key);
    return text != nullptr ? findByConstant(site, map, key, *text) : nullptr;
}

}  // namespace BrackwenScript::Script::VM
