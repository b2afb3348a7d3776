#include "script/vm/container_calls.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_call.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

using namespace ContainerCallDetail;

// Drops the arguments with the run loop's inline releases (a lent container
// and an Int key own nothing, so most calls release nothing); the caller then
// writes the result into the first one's slot, as two words: a Value made
// aside and copied would be read back across a store the core cannot
// forward.
[[gnu::always_inline]] inline void dropArguments(Value* args, std::size_t count) noexcept {
    for (std::size_t i = count; i-- > 0;) InterpDetail::releaseSlot(args[i]);
}

// A push onto an array with room, where the library's push could not fail:
// the array live, held directly or lent, keeping Values (not packed Bools)
// with room for one more; the value no Ref and no Bool bound for an empty
// array (which packs it). The value's words move into the room, with no
// Value made aside; the arguments are gone and the Nil result stands where
// the first one stood. False, nothing touched, for every other case, which
// the library's way takes: growth, and with it any allocation failure,
// never happens here.
[[gnu::always_inline]] inline bool appendIntoRoom(Value* top) noexcept {
    using namespace InterpDetail;
    Value* args = top - 2;
    const Value& container = ContainerCallDetail::containerOf(args[0]);
    Value& value = args[1];
    if (!ContainerCallDetail::liveDirect(container, kArrayKind) || kindOf(value) == kRefKind) return false;
    Runtime::ArrayObject& array = *arrayOf(container);
    Runtime::ArrayElements& elements = array.storedValues();
    if (array.packed() || elements.size() == elements.capacity() || (kindOf(value) == kBoolKind && elements.empty())) {
        return false;
    }
    const bool owns = !ownsNothing(value);
    moveInto(elements.emplace_back(), value);
    if (owns) setNil(value);
    releaseSlot(args[0]);
    setNil(args[0]);
    return true;
}

[[gnu::always_inline]] inline bool run(ContainerCall call, Value* top) {
    switch (call) {
        case ContainerCall::ArrayGet:
        case ContainerCall::IndexGet:
        case ContainerCall::DictGet: {
            const Value* found = find(call, top);
            if (found == nullptr) return false;
            finishGet(top, *found);
            return true;
        }
        case ContainerCall::ArrayPush: {
            if (appendIntoRoom(top)) return true;
            // The value moves from the stack into the elements; a Ref goes
            // the library's way, which stores what it stands for.
            Value* args = top - 2;
            const Value& container = containerOf(args[0]);
            if (args[1].is(ValueKind::Ref) || !liveDirect(container, InterpDetail::kArrayKind)) return false;
            Runtime::ArrayObject& array = *InterpDetail::arrayOf(container);
            // A Bool onto packed Bools or an empty array stays a byte.
            if (InterpDetail::kindOf(args[1]) != InterpDetail::kBoolKind ||
                !array.pushPackedBool(InterpDetail::boolOf(args[1]))) {
                array.values().push_back(std::move(args[1]));
            }
            dropArguments(args, 2);
            InterpDetail::setNil(args[0]);
            return true;
        }
        case ContainerCall::DictContains:
        case ContainerCall::SetContains: {
            Value* args = top - 2;
            const Value& container = containerOf(args[0]);
            const std::optional<Runtime::ScalarKeyView> key = keyOf(args[1]);
            if (!key) return false;
            bool found = false;
            if (call == ContainerCall::DictContains) {
                if (!liveDirect(container, InterpDetail::kDictKind)) return false;
                found = InterpDetail::objectOf<Runtime::DictObject>(container)->map.contains(*key);
            } else {
                if (!liveDirect(container, InterpDetail::kSetKind)) return false;
                found = InterpDetail::objectOf<Runtime::SetObject>(container)->set.contains(*key);
            }
            dropArguments(args, 2);
            InterpDetail::setBool(args[0], found);
            return true;
        }
        case ContainerCall::SetInsert: {
            // The table looks first; a DictKey is made only for a key it
            // lacks, straight from the view.
            Value* args = top - 2;
            const Value& container = containerOf(args[0]);
            if (!liveDirect(container, InterpDetail::kSetKind)) return false;
            Runtime::KeySet& set = InterpDetail::objectOf<Runtime::SetObject>(container)->set;
            // A text key in a set past its first 8 buckets: one inline walk
            // finds it or the place for it.
            std::pair<const Runtime::DictKey*, bool> placed;
            Runtime::TextKeyView text;
            bool inserted;
            if (textKeyView(keyValueOf(args[1]), text) && set.tryEmplaceText(text, placed)) {
                inserted = placed.second;
            } else if (const Value& keyValue = keyValueOf(args[1]);
                       InterpDetail::kindOf(keyValue) == InterpDetail::kIntKind) {
                // The set's Int insert, as DictSet's: no lookup key made for
                // a key already there, the Int hashed as an Int.
                inserted = set.tryEmplaceInt(InterpDetail::intOf(keyValue)).second;
            } else {
                const std::optional<Runtime::ScalarKeyView> key = keyOf(args[1]);
                if (!key) return false;
                inserted = set.tryEmplace(*key).second;
            }
            dropArguments(args, 2);
            InterpDetail::setBool(args[0], inserted);
            return true;
        }
        case ContainerCall::ArraySet:
        case ContainerCall::IndexSet:
        case ContainerCall::DictSet: {
            Value* args = top - 3;
            const Value& container = containerOf(args[0]);
            if (args[2].is(ValueKind::Ref)) return false;
            if (call != ContainerCall::DictSet && liveDirect(container, InterpDetail::kArrayKind)) {
                Value* element = elementAt(container, args[1]);
                if (element == nullptr) return false;
                *element = std::move(args[2]);
                dropArguments(args, 3);
                InterpDetail::setNil(args[0]);
                return true;
            }
            if (call == ContainerCall::ArraySet || !liveDirect(container, InterpDetail::kDictKind)) return false;
            Runtime::DictMap& map = InterpDetail::objectOf<Runtime::DictObject>(container)->map;
            const Value& keyValue = keyValueOf(args[1]);
            Value* stored = nullptr;
            std::pair<Runtime::DictMap::value_type*, bool> placed;
            if (InterpDetail::kindOf(keyValue) == InterpDetail::kIntKind) {
                // The table's Int insert: one probe of its index for the key
                // or its place, no lookup key made, the Int hashed as an Int.
                stored = map.tryEmplaceIntValue(InterpDetail::intOf(keyValue)).first;
            } else if (Runtime::TextKeyView text; textKeyView(keyValue, text) && map.tryEmplaceText(text, placed)) {
                stored = &placed.first->second;
            } else {
                const std::optional<Runtime::ScalarKeyView> key = keyOf(args[1]);
                if (!key) return false;
                stored = &Runtime::dictFindOrInsert(map, *key).first->second;
            }
            *stored = std::move(args[2]);
            dropArguments(args, 3);
            InterpDetail::setNil(args[0]);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// storeRemembered past its first test.
[[gnu::noinline]] bool storeIntoRemembered(Runtime::Value* top) noexcept {
    using namespace InterpDetail;
    Runtime::Value* args = top - 3;
    const Runtime::Value& container = ContainerCallDetail::containerOf(args[0]);
    if (!ContainerCallDetail::liveDirect(container, kDictKind) || kindOf(args[2]) == kRefKind) return false;
    Runtime::DictMap::value_type* entry =
        lastEntryFound.recall(objectOf<Runtime::DictObject>(container)->map, ContainerCallDetail::keyValueOf(args[1]));
    if (entry == nullptr) return false;
    assignValue(entry->second, std::move(args[2]));
    releaseSlot(args[1]);
    releaseSlot(args[0]);
    setNil(args[0]);
    return true;
}

// storeRemembered for an Int key: the value written where the table keeps
// that key's value, found or inserted there without growth or a new chunk
// (tryEmplaceIntValueInLine); the rest is runContainerCallInPlace's. The
// value and the table are checked before the table is touched.
[[gnu::noinline]] bool storeByInt(Runtime::Value* top, std::int64_t key) noexcept {
    using namespace InterpDetail;
    Runtime::Value* args = top - 3;
    const Runtime::Value& container = ContainerCallDetail::containerOf(args[0]);
    if (!ContainerCallDetail::liveDirect(container, kDictKind) || kindOf(args[2]) == kRefKind) return false;
    Runtime::Value* stored = objectOf<Runtime::DictObject>(container)->map.tryEmplaceIntValueInLine(key);
    if (stored == nullptr) return false;
    assignValue(*stored, std::move(args[2]));
    releaseSlot(args[1]);
    releaseSlot(args[0]);
    setNil(args[0]);
    return true;
}

}  // namespace

// An Int key needs no remembered entry (the table finds its value as
// cheaply); other sets turn away at the key's word, before anything that
// would make the call save registers.
bool storeRemembered(Runtime::Value* top) noexcept {
    const Runtime::Value& key = ContainerCallDetail::keyValueOf(top[-2]);
    if (InterpDetail::kindOf(key) == InterpDetail::kIntKind) return storeByInt(top, InterpDetail::intOf(key));
    if (RememberedEntry::keyWordOf(key) != lastEntryFound.keyWord) return false;
    return storeIntoRemembered(top);
}

namespace {

// A push of a value that owns nothing onto a lent array of Values with room,
// the commonest container call of a stack, on a path that calls nothing
// (so saves no register): appendIntoRoom's case with nothing to release.
[[gnu::always_inline]] inline bool pushOntoLentArray(Value* top) noexcept {
    using namespace InterpDetail;
    Value* args = top - 2;
    const Value* holder = borrowedOf(args[0]);
    Value& value = args[1];
    if (holder == nullptr || !ownsNothing(value) || kindOf(value) == kRefKind || !liveDirect(*holder, kArrayKind)) {
        return false;
    }
    Runtime::ArrayObject& array = *arrayOf(*holder);
    Runtime::ArrayElements& elements = array.storedValues();
    if (array.packed() || elements.size() == elements.capacity() || (kindOf(value) == kBoolKind && elements.empty())) {
        return false;
    }
    elements.push_back(std::move(value));
    setNil(args[0]);
    return true;
}

[[gnu::noinline]] bool runContainerCallOtherwise(const HostRegistry& registry, ContainerCall call,
                                                 std::uint32_t moduleId, std::uint32_t fnId, Value* top,
                                                 std::uint64_t opcodeIp) {
    const std::uint64_t argCount =
        call == ContainerCall::ArraySet || call == ContainerCall::DictSet || call == ContainerCall::IndexSet ? 3 : 2;
    if (!registry.runsLibraryFunction(moduleId, fnId, argCount)) return false;
    try {
        return run(call, top);
    } catch (const std::exception& e) {
        throw VMError{ByIdWording{moduleId, fnId}.stdException(e.what()), opcodeIp, {}};
    }
}

}  // namespace

// Flattened: the push's append with room then calls nothing.
[[gnu::flatten]] bool runContainerCallInPlace(const HostRegistry& registry, ContainerCall call, std::uint32_t moduleId,
                                              std::uint32_t fnId, Value* top, std::uint64_t opcodeIp) {
    if (call == ContainerCall::ArrayPush && registry.inPlaceCall(moduleId, fnId) == InPlaceCall::ArrayPush &&
        pushOntoLentArray(top)) {
        return true;
    }
    return runContainerCallOtherwise(registry, call, moduleId, fnId, top, opcodeIp);
}

}  // namespace BrackwenScript::Script::VM
