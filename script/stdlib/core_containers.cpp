// core: dictionaries, sets, queues and generic indexing of an Array or a Dict.
//
// Lookups that only read treat a value without a key as a key that is never
// present; functions that store refuse it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/dict_key.h"

namespace BrackwenScript::Script::Stdlib::Core {

using Runtime::DictKey;

namespace {

// Script Ints are signed 64-bit, so the unsigned size is converted explicitly here.
Value countOf(std::size_t n) { return Value::fromInt(static_cast<std::int64_t>(n)); }

// Copies the keys of a set or dict into a new Array, in the table's own iteration order. The
// result holds no link to the table, so a script can change the container while it walks the keys.
template <class Table>
Value keysToArray(const Table& table) {
    std::vector<Value> keys;
    keys.reserve(table.size());
    for (const auto& entry : table) {
        // A set entry is the key itself, a dict entry is a key/value pair. The branch is chosen at
        // compile time, so a set entry needs no member called first.
        if constexpr (std::is_same_v<Table, Runtime::KeySet>) {
            keys.push_back(Runtime::dictKeyToValue(entry));
        } else {
            keys.push_back(Runtime::dictKeyToValue(entry.first));
        }
    }
    return makeArrayValue(std::move(keys));
}

// Finds or inserts the key, then assigns, so a repeated key overwrites: the pairs ("a", 1), ("a",
// 2) leave one entry holding 2.
void storeInDict(Runtime::DictMap& map, DictKey&& key, const Value& value) {
    Runtime::dictFindOrInsert(map, std::move(key)).first->second = value;
}

// Nil, Bool, Int and String keys are looked up in place; a key of their own is
// made only for the other kinds, or when a store inserts.
template <class Table>
auto findByValue(const Table& table, const Value& keyValue) {
    if (const auto view = Runtime::ScalarKeyView::of(keyValue)) {
        return table.find(*view);
    }
    const std::optional<DictKey> key = Runtime::valueToDictKey(keyValue);
    // A keyless value gives end(), just as an absent key does, so callers need one comparison,
    // made against the same table.
    return key ? table.find(*key) : table.end();
}

// False when the value has no key.
bool storeByValue(Runtime::DictMap& map, const Value& keyValue, const Value& value) {
    if (const auto view = Runtime::ScalarKeyView::of(keyValue)) {
        Runtime::dictFindOrInsert(map, *view).first->second = value;
        return true;
    }
    std::optional<DictKey> key = Runtime::valueToDictKey(keyValue);
    // The map is still untouched here, so a refused key leaves the dict as it was. Each caller
    // raises its own error text.
    if (!key) {
        return false;
    }
    storeInDict(map, std::move(*key), value);
    return true;
}

// Array element at an index given as any value, with the indexing texts
// (which carry no module prefix).
Value& indexedElement(Runtime::ArrayElements& elements, const Value& index) {
    if (!index.is(ValueKind::Int)) {
        throw std::runtime_error("index on Array expects an Int index");
    }
    const std::int64_t i = index.asInt();
    // With 3 elements, 0 to 2 pass while 3 and -1 throw; an empty array refuses every index.
    if (i < 0 || static_cast<std::uint64_t>(i) >= elements.size()) {
        throw std::runtime_error("array index out of range");
    }
    // Returned by reference so that indexSet can assign through it. Use it at once, before
    // anything resizes the array.
    return elements[static_cast<std::size_t>(i)];
}

// Being noreturn, it lets indexGet and indexSet end with this call and no return value.
[[noreturn]] void throwNotIndexable() { throw std::runtime_error("indexing expects an Array or Dict"); }

}  // namespace

// Reads its arguments as a flat key, value, key, value list: newDict("a", 1, "b", 2) runs the loop
// at i = 0 and i = 2. No arguments give an empty dict.
Value newDict(const Args& args) {
    // An even count is what keeps args[i + 1] within range in the loop.
    if (args.size() % 2 != 0) {
        throwDomainError("core.newDict", "expected even argument count (key/value pairs)");
    }
    auto dict = Runtime::makeDictObject();
    for (std::size_t i = 0; i < args.size(); i += 2) {
        std::optional<DictKey> key = Runtime::valueToDictKey(args[i]);
        if (!key) {
            throwDomainError("core.newDict", "invalid Dict key type");
        }
        // The value is resolved before storing, so the entry holds the value itself and not a
        // reference to it. If a later key is refused, the half-filled dict is dropped with the
        // local pointer.
        storeInDict(dict->map, std::move(*key), resolveRef(args[i + 1]));
    }
    return Value::fromDict(std::move(dict));
}

// Nil can mean an absent key or a stored nil; dictContains tells the two apart.
Value dictGet(const Args& args) {
    const ArgReader a(args, "core.dictGet", "(Dict, Any)");
    a.expectCount(2);
    const auto& map = a.dict(0)->map;
    const auto it = findByValue(map, a.any(1));
    return it == map.end() ? Value() : it->second;
}

// Storing nil does not remove the entry: it still counts in dictCount and dictContains. Use
// dictRemove to drop it.
Value dictSet(const Args& args) {
    const ArgReader a(args, "core.dictSet", "(Dict, Any, Any)");
    a.expectCount(3);
    auto& map = a.dict(0)->map;
    if (!storeByValue(map, a.any(1), a.any(2))) {
        a.domainError("unsupported key type");
    }
    return {};
}

Value dictCount(const Args& args) {
    const ArgReader a(args, "core.dictCount", "(Dict)");
    a.expectCount(1);
    return countOf(a.dict(0)->map.size());
}

Value dictContains(const Args& args) {
    const ArgReader a(args, "core.dictContains", "(Dict, Any)");
    a.expectCount(2);
    const auto& map = a.dict(0)->map;
    return Value::fromBool(findByValue(map, a.any(1)) != map.end());
}

// Hands back the value that was stored under the key. As with dictGet, a nil result does not prove
// that the key was absent.
Value dictRemove(const Args& args) {
    const ArgReader a(args, "core.dictRemove", "(Dict, Any)");
    a.expectCount(2);
    auto& map = a.dict(0)->map;
    const std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    if (!key) {
        return {};
    }
    Value removed;
    map.eraseInto(*key, removed);
    return removed;
}

// Empties the shared object in place, so other values that hold the same dict see it empty too.
Value dictClear(const Args& args) {
    const ArgReader a(args, "core.dictClear", "(Dict)");
    a.expectCount(1);
    a.dict(0)->map.clear();
    return {};
}

Value dictKeysSnapshot(const Args& args) {
    const ArgReader a(args, "core.dictKeysSnapshot", "(Dict)");
    a.expectCount(1);
    return keysToArray(a.dict(0)->map);
}

Value setNew(const Args& args) {
    const ArgReader a(args, "core.setNew", "()");
    a.expectCount(0);
    auto set = std::make_shared<Runtime::SetObject>();
    // Done before the set is wrapped in a Value, so no script sees a set that has not been through
    // it.
    Runtime::initKeySet(set->set);
    return Value::fromSet(std::move(set));
}

Value setCount(const Args& args) {
    const ArgReader a(args, "core.setCount", "(Set)");
    a.expectCount(1);
    return countOf(a.set(0)->set.size());
}

Value setInsert(const Args& args) {
    const ArgReader a(args, "core.setInsert", "(Set, Any)");
    a.expectCount(2);
    auto& set = a.set(0)->set;
    std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    // The key is dereferenced below, which relies on domainError not returning.
    if (!key) {
        a.domainError("unsupported element type");
    }
    // True when the element is new: inserting 5 twice gives true, then false, and the count stays
    // 1.
    return Value::fromBool(Runtime::keySetInsert(set, std::move(*key)).second);
}

Value setContains(const Args& args) {
    const ArgReader a(args, "core.setContains", "(Set, Any)");
    a.expectCount(2);
    const auto& set = a.set(0)->set;
    return Value::fromBool(findByValue(set, a.any(1)) != set.end());
}

Value setRemove(const Args& args) {
    const ArgReader a(args, "core.setRemove", "(Set, Any)");
    a.expectCount(2);
    auto& set = a.set(0)->set;
    const std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    // The key is tested first, so an empty optional is not dereferenced; a keyless value gives
    // false like an absent one.
    return Value::fromBool(key && set.erase(*key) != 0);
}

Value setKeysSnapshot(const Args& args) {
    const ArgReader a(args, "core.setKeysSnapshot", "(Set)");
    a.expectCount(1);
    return keysToArray(a.set(0)->set);
}

Value queueNew(const Args& args) {
    const ArgReader a(args, "core.queueNew", "()");
    a.expectCount(0);
    return Value::fromQueue(std::make_shared<Runtime::QueueObject>());
}

Value queueCount(const Args& args) {
    const ArgReader a(args, "core.queueCount", "(Queue)");
    a.expectCount(1);
    return countOf(a.queue(0)->items.size());
}

// Adds at the back while queueDequeue takes from the front, so items leave in the order they came.
Value queueEnqueue(const Args& args) {
    const ArgReader a(args, "core.queueEnqueue", "(Queue, Any)");
    a.expectCount(2);
    a.queue(0)->items.push_back(a.any(1));
    return {};
}

Value queueDequeue(const Args& args) {
    const ArgReader a(args, "core.queueDequeue", "(Queue)");
    a.expectCount(1);
    auto& items = a.queue(0)->items;
    // An empty queue gives nil, as a queued nil would; check queueCount to tell them apart.
    if (items.empty()) {
        return {};
    }
    // Moved out first, because pop_front destroys the element.
    Value front = std::move(items.front());
    items.pop_front();
    return front;
}

// Index 0 of the result is the item that queueDequeue would give next; the queue itself keeps its
// items.
Value queueSnapshot(const Args& args) {
    const ArgReader a(args, "core.queueSnapshot", "(Queue)");
    a.expectCount(1);
    const auto& items = a.queue(0)->items;
    return makeArrayValue(Runtime::ArrayElements(items.begin(), items.end()));
}

// The two containers differ on a miss: an Array index outside the range throws, an absent Dict key
// gives nil.
Value indexGet(const Args& args) {
    const ArgReader a(args, "core.indexGet", "(Array|Dict, Any)");
    a.expectCount(2);
    const Value& container = a.any(0);
    const Value& index = a.any(1);
    if (isLive(container, ValueKind::Array)) {
        return indexedElement(container.asArray()->values(), index);
    }
    if (isLive(container, ValueKind::Dict)) {
        const auto& map = container.asDict()->map;
        const auto it = findByValue(map, index);
        return it == map.end() ? Value() : it->second;
    }
    throwNotIndexable();
}

// An Array does not grow here, so an index equal to its size throws; a Dict gains an entry for a
// new key.
Value indexSet(const Args& args) {
    const ArgReader a(args, "core.indexSet", "(Array|Dict, Any, Any)");
    a.expectCount(3);
    const Value& container = a.any(0);
    const Value& index = a.any(1);
    // Held by copy, so the store reads a value of its own and not one reached through the
    // arguments.
    const Value value = a.any(2);
    if (isLive(container, ValueKind::Array)) {
        indexedElement(container.asArray()->values(), index) = value;
        return {};
    }
    if (isLive(container, ValueKind::Dict)) {
        if (!storeByValue(container.asDict()->map, index, value)) {
            throw std::runtime_error("dictSet unsupported key type");
        }
        return {};
    }
    throwNotIndexable();
}

}  // namespace BrackwenScript::Script::Stdlib::Core
