// dict: listings in key order, listings ordered by script-computed sort keys,
// and script functions run for every entry.
//
// Everything that calls script code first copies the entries and then works
// only from that copy: the script may add, remove or change entries of the
// dictionary meanwhile without changing which entries are visited or which
// values are passed and kept, and without pulling the table out from under
// the walk. The argument dictionary itself is never changed here.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "script/stdlib/dict_functions.h"
#include "script/stdlib/dict_key_order.h"
#include "script/vm/dict_key.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib::Dict {

using Runtime::DictKey;
using Runtime::DictObject;

namespace {

using EntrySnapshot = std::vector<std::pair<DictKey, Value>>;

EntrySnapshot snapshotOf(const DictObject& dict) {
    EntrySnapshot entries;
    entries.reserve(dict.map.size());
    for (const auto& [key, value] : dict.map) {
        entries.emplace_back(key, value);
    }
    return entries;
}

// A call that runs a named script function over the entries, with the checks
// in their fixed order: count and a String name, current program, the
// dictionary.
struct EntryWalk {
    VirtualMachine& vm;
    const BytecodeProgram& program;
    const std::string& function;
    std::string_view name;
    EntrySnapshot entries;

    // Any result, resolved and copied.
    Value call(std::vector<Value> args) const {
        const Value result = vm.callFunction(program, function, args);
        return resolveRef(result);
    }
    bool test(const std::vector<Value>& args) const { return callScriptPredicate(vm, program, function, args, name); }
};

EntryWalk beginEntryWalk(VirtualMachine& vm, const Args& args, std::string_view name) {
    const ArgReader a(args, name, kDictFunctionParams);
    a.expectCount(2);
    const std::string& function = a.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, name);
    const auto dict = requireDict(a, 0);
    return EntryWalk{vm, program, function, name, snapshotOf(*dict)};
}

std::shared_ptr<DictObject> readSingleDict(const Args& args, std::string_view name) {
    const ArgReader a(args, name, kDictParams);
    a.expectCount(1);
    return requireDict(a, 0);
}

std::vector<Value> keyAndValue(const std::pair<DictKey, Value>& entry) {
    return {Runtime::dictKeyToValue(entry.first), entry.second};
}

// One entry of a listing ordered by a script-computed sort key; keys are
// unique, so (sort key, key) orders the records totally.
struct SortRecord {
    DictKey sortKey;
    DictKey key;
    Value value;
};

std::vector<SortRecord> sortRecordsBy(VirtualMachine& vm, const Args& args, std::string_view name) {
    EntryWalk walk = beginEntryWalk(vm, args, name);
    std::vector<SortRecord> records;
    records.reserve(walk.entries.size());
    for (auto& [key, value] : walk.entries) {
        const Value result = walk.call({Runtime::dictKeyToValue(key)});
        std::optional<DictKey> sortKey = Runtime::valueToDictKey(result);
        if (!sortKey) {
            throwDomainError(name, "sort key must be Bool, Int, String, enum, or struct");
        }
        records.push_back(SortRecord{std::move(*sortKey), std::move(key), std::move(value)});
    }
    std::sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
        const int bySortKey = compareDictKeys(a.sortKey, b.sortKey);
        return bySortKey != 0 ? bySortKey < 0 : compareDictKeys(a.key, b.key) < 0;
    });
    return records;
}

// New dictionary of the entries whose predicate call answers true, called
// with the arguments `argsOf` makes from each entry.
template <class MakeArgs>
Value filterEntries(const EntryWalk& walk, MakeArgs&& argsOf) {
    auto kept = Runtime::makeDictObject();
    for (const auto& entry : walk.entries) {
        if (walk.test(argsOf(entry))) {
            Runtime::dictFindOrInsert(kept->map, entry.first).first->second = resolveRef(entry.second);
        }
    }
    return Value::fromDict(std::move(kept));
}

// New dictionary with every key and the result of the call as its value.
template <class MakeArgs>
Value mapEntries(const EntryWalk& walk, MakeArgs&& argsOf) {
    auto mapped = Runtime::makeDictObject();
    for (const auto& entry : walk.entries) {
        Value result = walk.call(argsOf(entry));
        Runtime::dictFindOrInsert(mapped->map, entry.first).first->second = std::move(result);
    }
    return Value::fromDict(std::move(mapped));
}

}  // namespace

Value keysSorted(VirtualMachine&, const Args& args) {
    const auto dict = readSingleDict(args, "dict.keysSorted");
    std::vector<DictKey> keys;
    keys.reserve(dict->map.size());
    for (const auto& entry : dict->map) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end(), DictKeyLess{});
    std::vector<Value> out;
    out.reserve(keys.size());
    for (const DictKey& key : keys) {
        out.push_back(Runtime::dictKeyToValue(key));
    }
    return makeArrayValue(std::move(out));
}

Value valuesSorted(VirtualMachine&, const Args& args) {
    const auto dict = readSingleDict(args, "dict.valuesSorted");
    std::vector<const std::pair<const DictKey, Value>*> entries;
    entries.reserve(dict->map.size());
    for (const auto& entry : dict->map) {
        entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return compareDictKeys(a->first, b->first) < 0; });
    std::vector<Value> out;
    out.reserve(entries.size());
    for (const auto* entry : entries) {
        out.push_back(resolveRef(entry->second));
    }
    return makeArrayValue(std::move(out));
}

Value keysSortedBy(VirtualMachine& vm, const Args& args) {
    const std::vector<SortRecord> records = sortRecordsBy(vm, args, "dict.keysSortedBy");
    std::vector<Value> out;
    out.reserve(records.size());
    for (const SortRecord& r : records) {
        out.push_back(Runtime::dictKeyToValue(r.key));
    }
    return makeArrayValue(std::move(out));
}

Value valuesSortedBy(VirtualMachine& vm, const Args& args) {
    const std::vector<SortRecord> records = sortRecordsBy(vm, args, "dict.valuesSortedBy");
    std::vector<Value> out;
    out.reserve(records.size());
    for (const SortRecord& r : records) {
        out.push_back(resolveRef(r.value));
    }
    return makeArrayValue(std::move(out));
}

Value forEach(VirtualMachine& vm, const Args& args) {
    const EntryWalk walk = beginEntryWalk(vm, args, "dict.forEach");
    for (const auto& entry : walk.entries) {
        walk.call(keyAndValue(entry));
    }
    return {};
}

Value filter(VirtualMachine& vm, const Args& args) {
    return filterEntries(beginEntryWalk(vm, args, "dict.filter"), keyAndValue);
}

Value filterKeysWhere(VirtualMachine& vm, const Args& args) {
    return filterEntries(beginEntryWalk(vm, args, "dict.filterKeysWhere"),
                         [](const auto& entry) { return std::vector<Value>{Runtime::dictKeyToValue(entry.first)}; });
}

Value mapValues(VirtualMachine& vm, const Args& args) {
    return mapEntries(beginEntryWalk(vm, args, "dict.mapValues"),
                      [](const auto& entry) { return std::vector<Value>{entry.second}; });
}

Value map(VirtualMachine& vm, const Args& args) {
    return mapEntries(beginEntryWalk(vm, args, "dict.map"), keyAndValue);
}

Value anySatisfyWhere(VirtualMachine& vm, const Args& args) {
    const EntryWalk walk = beginEntryWalk(vm, args, "dict.anySatisfyWhere");
    for (const auto& entry : walk.entries) {
        if (walk.test(keyAndValue(entry))) {
            return Value::fromBool(true);
        }
    }
    return Value::fromBool(false);
}

Value allSatisfyWhere(VirtualMachine& vm, const Args& args) {
    const EntryWalk walk = beginEntryWalk(vm, args, "dict.allSatisfyWhere");
    for (const auto& entry : walk.entries) {
        if (!walk.test(keyAndValue(entry))) {
            return Value::fromBool(false);
        }
    }
    return Value::fromBool(true);
}

Value countWhere(VirtualMachine& vm, const Args& args) {
    const EntryWalk walk = beginEntryWalk(vm, args, "dict.countWhere");
    std::int64_t count = 0;
    for (const auto& entry : walk.entries) {
        if (walk.test(keyAndValue(entry))) {
            ++count;
        }
    }
    return Value::fromInt(count);
}

}  // namespace BrackwenScript::Script::Stdlib::Dict
