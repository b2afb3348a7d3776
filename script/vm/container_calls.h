#pragma once
// The library's array, dictionary and set get/set/contains functions run by
// the plain run loop on its operand stack, without the host-call machinery
// (argument pool, function pointer, result value), at the call sites the
// loader marked (fused_code.h).
//
// Only the case in which the library function cannot fail runs here: the
// machine's slot holds the library's own function, the container is a live
// Array, Dict or Set held directly (no Ref) or borrowed from the slot that
// holds it (interp_value_ops.h), the key has an in-place view (Nil, Bool,
// Int, String; a text may be borrowed likewise) or the index is an Int
// inside the Array, and a stored value is no Ref. Everything else makes the
// host call, so results, error texts and offsets are the library's; the run
// loop gives a borrowed container or key back its share first.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_registry.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// Each call is named by the internal byte of its fused form, which the run
// loop hands over as it finds it.
enum class ContainerCall : std::uint8_t {
    ArrayGet = fusedByte(FusedForm::ArrayGet),
    ArraySet = fusedByte(FusedForm::ArraySet),
    ArrayPush = fusedByte(FusedForm::ArrayPush),
    DictGet = fusedByte(FusedForm::DictGet),
    DictSet = fusedByte(FusedForm::DictSet),
    DictContains = fusedByte(FusedForm::DictContains),
    SetContains = fusedByte(FusedForm::SetContains),
    SetInsert = fusedByte(FusedForm::SetInsert),
    IndexGet = fusedByte(FusedForm::IndexGet),
    IndexSet = fusedByte(FusedForm::IndexSet),
};

// The entry a dictionary lookup of the run loop last found (a contains or a
// get by a key other than an Int), kept so that a set of the same
// dictionary and key soon after (`d[k] = d[k] + x`, contains then get then
// set: the counter idiom) stores into it without a second lookup. The table's stamp,
// taken with it, proves the entry still the table's: the entry is used only
// when the container is that very table, alive (the call holds it), with
// the same stamp, and the entry's own key equals the call's. The key's
// payload word (an Int's value, a text's address) only turns other keys
// away early; it decides nothing.
struct RememberedEntry {
    const Runtime::DictMap* table = nullptr;
    std::uint64_t keyWord = 0;
    std::uint64_t stamp = 0;
    Runtime::DictMap::value_type* entry = nullptr;

    static std::uint64_t keyWordOf(const Runtime::Value& key) noexcept {
        std::uint64_t word;
        std::memcpy(&word, InterpDetail::bytesOf(key) + Runtime::Value::kPayloadOffset, sizeof word);
        return word;
    }
    void remember(const Runtime::DictMap& map, const Runtime::Value& key,
                  Runtime::DictMap::value_type* found) noexcept {
        table = &map;
        keyWord = keyWordOf(key);
        stamp = map.stamp();
        entry = found;
    }
    // The remembered entry when it is map's entry for key (an Int or a
    // String held directly), else null.
    [[gnu::always_inline]] Runtime::DictMap::value_type* recall(const Runtime::DictMap& map,
                                                                const Runtime::Value& key) const noexcept {
        using namespace InterpDetail;
        if (table != &map || keyWord != keyWordOf(key) || stamp != map.stamp()) return nullptr;
        const Runtime::DictKey& stored = entry->first;
        if (kindOf(key) == kIntKind) {
            const std::int64_t* i = stored.intIfInt();
            return i != nullptr && *i == intOf(key) ? entry : nullptr;
        }
        if (kindOf(key) == kStringKind && stored.kind() == Runtime::DictKeyKind::String) {
            const std::string* text = objectOf<std::string>(key);
            return text != nullptr && Runtime::sameText(stored.textOfString(), *text) ? entry : nullptr;
        }
        return nullptr;
    }
};

// The entry this thread's run loop last found: machines, their nested
// executions and the tables they share all run on the thread that made them,
// and the stamp tells every change apart, whoever made it. Kept where the
// thread's other data is, so that the run loop reaches it without a
// register of its own.
inline constinit thread_local RememberedEntry lastEntryFound;

namespace ContainerCallDetail {

using InterpDetail::kindOf;

// What a get gives for a key the dictionary lacks.
inline const Runtime::Value kMissing;

inline bool liveDirect(const Runtime::Value& v, std::uint8_t kind) noexcept {
    return kindOf(v) == kind && InterpDetail::objectOf<void>(v) != nullptr;
}

// The container argument: the value itself, or the slot that holds it when
// the run loop pushed it borrowed.
inline const Runtime::Value& containerOf(const Runtime::Value& argument) noexcept {
    const Runtime::Value* holder = InterpDetail::borrowedOf(argument);
    return holder != nullptr ? *holder : argument;
}

// The key argument: the value itself, or the local that lent it.
[[gnu::always_inline]] inline const Runtime::Value& keyValueOf(const Runtime::Value& argument) noexcept {
    const Runtime::Value* holder = InterpDetail::borrowedOf(argument);
    return holder != nullptr ? *holder : argument;
}

// The key of an Int or String held directly (or a text key lent by the
// local that holds it) read here, every other value as ScalarKeyView::of
// reads it.
[[gnu::always_inline]] inline std::optional<Runtime::ScalarKeyView> keyOf(const Runtime::Value& argument) noexcept {
    const Runtime::Value& v = keyValueOf(argument);
    if (kindOf(v) == InterpDetail::kIntKind) {
        return Runtime::DictKeyHasher::intLookupKey(InterpDetail::intOf(v));
    }
    if (kindOf(v) == InterpDetail::kStringKind) {
        const std::string* text = InterpDetail::objectOf<std::string>(v);
        if (text == nullptr) return std::nullopt;
        return Runtime::ScalarKeyView{
            .kind = Runtime::DictKeyKind::String, .b = false, .i = 0, .text = *text, .textHash = v.textKeyHash()};
    }
    return Runtime::ScalarKeyView::of(v);
}

// A String key (held directly or lent) looked up in a table past its first 8
// buckets, inline: its text, the hash the text keeps, then the bucket's
// chain, with no key view of every kind made and no call. True with the
// entry or null in found; false, nothing looked at, for a key of another
// kind, a String without text or a small table, which the caller looks up
// as before.
template <class Table>
[[gnu::always_inline]] inline bool findTextKey(Table& table, const Runtime::Value& keyValue,
                                               typename Table::value_type*& found) noexcept {
    if (kindOf(keyValue) != InterpDetail::kStringKind) return false;
    const std::string* text = InterpDetail::objectOf<std::string>(keyValue);
    if (text == nullptr) return false;
    return table.findTextInBuckets(Runtime::TextKeyView{*text, keyValue.textKeyHash()}, found);
}

// The view of a String key held directly or lent, or false, nothing
// touched, for a key of another kind or a String without text.
[[gnu::always_inline]] inline bool textKeyView(const Runtime::Value& keyValue, Runtime::TextKeyView& view) noexcept {
    if (kindOf(keyValue) != InterpDetail::kStringKind) return false;
    const std::string* text = InterpDetail::objectOf<std::string>(keyValue);
    if (text == nullptr) return false;
    view = Runtime::TextKeyView{*text, keyValue.textKeyHash()};
    return true;
}

// The element an Int index names inside the Array, or null (packed Bools
// too, which the library call turns into Values).
inline Runtime::Value* elementAt(const Runtime::Value& array, const Runtime::Value& index) noexcept {
    if (kindOf(index) != InterpDetail::kIntKind) return nullptr;
    Runtime::ArrayElements& elements = InterpDetail::arrayOf(array)->storedValues();
    const std::int64_t i = InterpDetail::intOf(index);
    if (i < 0 || static_cast<std::uint64_t>(i) >= elements.size()) return nullptr;
    return &elements[static_cast<std::size_t>(i)];
}

// The value a live Dict holds for a key (held directly, or lent), where it
// stands: kMissing for a key it lacks, null for a key without an in-place
// view. With kRemember, an entry found is kept in lastEntryFound.
template <bool kRemember = false>
[[gnu::always_inline]] inline const Runtime::Value* findInDict(const Runtime::Value& dict,
                                                               const Runtime::Value& keyArgument) noexcept {
    Runtime::DictMap& map = InterpDetail::objectOf<Runtime::DictObject>(dict)->map;
    // An Int key is looked up as the Int it is: no lookup key is made on the
    // paths the table answers inline.
    const Runtime::Value& keyValue = keyValueOf(keyArgument);
    Runtime::DictMap::value_type* entry = nullptr;
    if (kindOf(keyValue) == InterpDetail::kIntKind) {
        const Runtime::Value* value = map.findIntValue(InterpDetail::intOf(keyValue));
        return value == nullptr ? &kMissing : value;
    } else {
        // Inline in the run loop's get, which remembers what it finds; the
        // reads into a local (out of line) keep their Int path free of the
        // registers the walk needs.
        if (!kRemember || !findTextKey(map, keyValue, entry)) {
            const std::optional<Runtime::ScalarKeyView> key = keyOf(keyArgument);
            if (!key) return nullptr;
            entry = map.findEntry(*key);
        }
        if constexpr (kRemember) {
            if (entry != nullptr) lastEntryFound.remember(map, keyValue, entry);
        }
    }
    return entry == nullptr ? &kMissing : &entry->second;
}

// The value of a live Dict held directly for an Int or a String held
// directly (a constant's or a local's), or null: the key missing, or of
// another kind.
[[gnu::always_inline]] inline Runtime::Value* valueFor(const Runtime::Value& dict, const Runtime::Value& key) noexcept {
    Runtime::DictMap& map = InterpDetail::objectOf<Runtime::DictObject>(dict)->map;
    if (kindOf(key) == InterpDetail::kIntKind) return map.findIntValue(InterpDetail::intOf(key));
    if (kindOf(key) != InterpDetail::kStringKind) return nullptr;
    Runtime::DictMap::value_type* entry = nullptr;
    if (!findTextKey(map, key, entry)) {
        const std::optional<Runtime::ScalarKeyView> view = keyOf(key);
        entry = view ? map.findEntry(*view) : nullptr;
    }
    return entry == nullptr ? nullptr : &entry->second;
}

// Whether a container argument (held or lent) is the live Dict `dict` holds,
// and a key argument (held or lent) the key `key` holds: the same Int, or
// the same text block.
[[gnu::always_inline]] inline bool sameDictAndKey(const Runtime::Value& dictArgument, const Runtime::Value& dict,
                                                  const Runtime::Value& keyArgument,
                                                  const Runtime::Value& key) noexcept {
    using namespace InterpDetail;
    const Runtime::Value& held = containerOf(dictArgument);
    const Runtime::Value& k = keyValueOf(keyArgument);
    if (kindOf(held) != kDictKind || objectOf<void>(held) != objectOf<void>(dict) || kindOf(k) != kindOf(key)) {
        return false;
    }
    return kindOf(key) == kIntKind ? intOf(k) == intOf(key)
                                   : kindOf(key) == kStringKind && objectOf<void>(k) == objectOf<void>(key);
}

// What a get call finds for the arguments just below top, where it stands.
template <bool kRemember = false>
[[gnu::always_inline]] inline const Runtime::Value* find(ContainerCall call, const Runtime::Value* top) noexcept {
    const Runtime::Value* args = top - 2;
    const Runtime::Value& container = containerOf(args[0]);
    if (call != ContainerCall::DictGet && liveDirect(container, InterpDetail::kArrayKind)) {
        return elementAt(container, args[1]);
    }
    if (call == ContainerCall::ArrayGet || !liveDirect(container, InterpDetail::kDictKind)) return nullptr;
    return findInDict<kRemember>(container, args[1]);
}

}  // namespace ContainerCallDetail

// For a get (ArrayGet, IndexGet, DictGet) whose two arguments are the values
// just below top: the element or entry value the call would return, where it
// stands (a static Nil for a key the dictionary lacks), when the call runs
// here; null otherwise. Nothing is touched.
[[nodiscard]] inline const Runtime::Value* findInPlace(const HostRegistry& registry, ContainerCall call,
                                                       std::uint32_t moduleId, std::uint32_t fnId,
                                                       const Runtime::Value* top) noexcept {
    if (!registry.runsLibraryFunction(moduleId, fnId, 2)) return nullptr;
    return ContainerCallDetail::find(call, top);
}

// The arguments of a get just below top dropped, a copy of found in the
// first one's slot: found may be what findInPlace returned or a part of it,
// and the copy is taken before the arguments go. Always inline: called from
// more than the run loop's get, it was left out of line there.
[[gnu::always_inline]] inline void finishGet(Runtime::Value* top, const Runtime::Value& found) noexcept {
    using namespace InterpDetail;
    Runtime::Value* args = top - 2;
    if (ownsNothing(args[0]) && ownsNothing(args[1])) {
        // A borrowed container and a plain key: found outlives them.
        copyInto(args[0], found);
        return;
    }
    // The share first: the arguments may hold the last share of what holds it.
    Runtime::Value result;
    copyInto(result, found);
    releaseSlot(args[1]);
    assignValue(args[0], std::move(result));
}

// For a DictContains or SetContains whose two arguments are the values just
// below top: when the container is a live dictionary or set (held or lent)
// and the key has an in-place view, the arguments are gone, the answer
// stands where the first one stood and the answer is true; otherwise nothing
// was touched. Whether the slot holds the library's function is the
// caller's to check. Inline, for the run loop: a contains is a lookup and
// nothing else, and the out-of-line call around it cost as much. A
// dictionary's entry found by a key other than an Int is kept in
// lastEntryFound.
[[nodiscard]] inline bool containsInPlace(ContainerCall call, Runtime::Value* top) noexcept {
    using namespace InterpDetail;
    Runtime::Value* args = top - 2;
    const Runtime::Value& container = ContainerCallDetail::containerOf(args[0]);
    const bool dict = call == ContainerCall::DictContains;
    if (!ContainerCallDetail::liveDirect(container, dict ? kDictKind : kSetKind)) return false;
    bool found = false;
    const Runtime::Value& keyValue = ContainerCallDetail::keyValueOf(args[1]);
    if (dict) {
        Runtime::DictMap& map = objectOf<Runtime::DictObject>(container)->map;
        Runtime::DictMap::value_type* entry = nullptr;
        if (kindOf(keyValue) == kIntKind) {
            // Nothing to remember: a set by an Int key finds its value as
            // cheaply as it would recall it (storeRemembered never recalls
            // an Int key's entry).
            found = map.findIntValue(intOf(keyValue)) != nullptr;
        } else if (!ContainerCallDetail::findTextKey(map, keyValue, entry)) {
            const std::optional<Runtime::ScalarKeyView> key = ContainerCallDetail::keyOf(args[1]);
            if (!key) return false;
            entry = map.findEntry(*key);
        }
        if (entry != nullptr) {
            lastEntryFound.remember(map, keyValue, entry);
            found = true;
        }
    } else if (kindOf(keyValue) == kIntKind) {
        found = objectOf<Runtime::SetObject>(container)->set.findIntEntry(intOf(keyValue)) != nullptr;
    } else {
        Runtime::KeySet& set = objectOf<Runtime::SetObject>(container)->set;
        if (const Runtime::DictKey* entry = nullptr; ContainerCallDetail::findTextKey(set, keyValue, entry)) {
            found = entry != nullptr;
        } else {
            const std::optional<Runtime::ScalarKeyView> key = ContainerCallDetail::keyOf(args[1]);
            if (!key) return false;
            found = set.contains(*key);
        }
    }
    releaseSlot(args[1]);
    releaseSlot(args[0]);
    setBool(args[0], found);
    return true;
}

// For a DictSet whose three arguments are the values just below top, where
// the value is no Ref and lastEntryFound holds the entry of that dictionary
// and key, or the key is an Int the table finds or inserts without growing:
// the value stored there as the library's set stores it, the arguments
// gone, Nil where the first one stood and the answer true; otherwise nothing
// was touched. Whether the slot holds the library's function is the
// caller's to check.
[[nodiscard]] bool storeRemembered(Runtime::Value* top) noexcept;

// The arguments of call are the values just below top. When the call runs
// here, they are gone, the result stands where the first one stood (the
// stack is one value above it) and the answer is true; otherwise nothing was
// touched. An allocation failure while inserting is worded as the host call
// words it, at opcodeIp.
[[nodiscard]] bool runContainerCallInPlace(const HostRegistry& registry, ContainerCall call, std::uint32_t moduleId,
                                           std::uint32_t fnId, Runtime::Value* top, std::uint64_t opcodeIp);

}  // namespace BrackwenScript::Script::VM
