// dict: the registration table, and the functions that read, write, merge
// and list entries.
//
// A key argument without key form (a Float, a container, a function) is a
// key that is never present to the reading functions and refused by the ones
// that store. Stored values are copies of the resolved argument, taken before
// the dictionary is touched: the value may live in the very entry being
// replaced.

#include "script/stdlib/dict_module.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "script/stdlib/dict_functions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/vm/dict_key.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib::Dict {

using Runtime::DictKey;
using Runtime::DictObject;

namespace {

constexpr std::string_view kDictKeyParams = "(Dict<Any,Any>, Any)";
constexpr std::string_view kDictKeyValueParams = "(Dict<Any,Any>, Any, Any)";
constexpr std::string_view kTwoDictParams = "(Dict<Any,Any>, Dict<Any,Any>)";

std::shared_ptr<DictObject> readDict(const ArgReader& a, std::size_t count) {
    a.expectCount(count);
    return requireDict(a, 0);
}

// The key form of argument 1, or the function's "unsupported key type".
DictKey requireKey(const ArgReader& a) {
    std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    if (!key) {
        a.domainError("unsupported key type");
    }
    return std::move(*key);
}

// The stored value under the key of argument 1, or null when that argument
// has no key form or the key is absent.
const Value* findEntry(const DictObject& dict, const ArgReader& a) {
    const std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    if (!key) {
        return nullptr;
    }
    const auto it = dict.map.find(*key);
    return it == dict.map.end() ? nullptr : &it->second;
}

void store(DictObject& dict, DictKey&& key, Value copy) {
    Runtime::dictFindOrInsert(dict.map, std::move(key)).first->second = std::move(copy);
}

// Copies every entry of `source`, values resolved, into `target` in the
// source's iteration order; later entries win.
void copyEntries(DictObject& target, const DictObject& source) {
    for (const auto& [key, value] : source.map) {
        Value copy = resolveRef(value);
        Runtime::dictFindOrInsert(target.map, key).first->second = std::move(copy);
    }
}

// (target, source) as resolved dictionaries: both kinds first, then both
// objects.
std::pair<std::shared_ptr<DictObject>, std::shared_ptr<DictObject>> readTwoDicts(const Args& args,
                                                                                 std::string_view name) {
    const ArgReader a(args, name, kTwoDictParams);
    a.expectCount(2);
    if (!a.any(0).is(ValueKind::Dict) || !a.any(1).is(ValueKind::Dict)) {
        a.shapeError();
    }
    return {requireDict(a, 0), requireDict(a, 1)};
}

}  // namespace

std::shared_ptr<DictObject> requireDict(const ArgReader& a, std::size_t i) {
    const Value& v = a.any(i);
    if (!v.is(ValueKind::Dict)) {
        a.shapeError();
    }
    if (v.hasNullReference()) {
        a.domainError("expected non-null Dict");
    }
    return v.asDict();
}

Value len(VirtualMachine&, const Args& args) {
    const auto dict = readDict(ArgReader(args, "dict.len", kDictParams), 1);
    return Value::fromInt(static_cast<std::int64_t>(dict->map.size()));
}

Value isEmpty(VirtualMachine&, const Args& args) {
    return Value::fromBool(readDict(ArgReader(args, "dict.isEmpty", kDictParams), 1)->map.empty());
}

Value get(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.get", kDictKeyParams);
    const auto dict = readDict(a, 2);
    const Value* stored = findEntry(*dict, a);
    return stored != nullptr ? *stored : Value();
}

Value getOrDefault(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.getOrDefault", kDictKeyValueParams);
    const auto dict = readDict(a, 3);
    const Value* stored = findEntry(*dict, a);
    return stored != nullptr ? *stored : a.any(2);
}

Value getOrSet(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.getOrSet", kDictKeyValueParams);
    const auto dict = readDict(a, 3);
    DictKey key = requireKey(a);
    if (const auto it = dict->map.find(key); it != dict->map.end()) {
        return it->second;
    }
    Value copy = a.any(2);
    store(*dict, std::move(key), copy);
    return copy;
}

Value getOrInit(VirtualMachine& vm, const Args& args) {
    const ArgReader a(args, "dict.getOrInit", "(Dict<Any,Any>, Any, String)");
    a.expectCount(3);
    const std::string& function = a.functionName(2);
    const BytecodeProgram& program = requireCurrentProgram(vm, a.qualifiedName());
    const auto dict = requireDict(a, 0);
    DictKey key = requireKey(a);
    if (const auto it = dict->map.find(key); it != dict->map.end()) {
        return it->second;
    }
    // The key goes in only after the call: a call that fails inserts nothing,
    // and one that stored the key meanwhile is overwritten.
    const Value result = vm.callFunction(program, function, std::vector<Value>{Runtime::dictKeyToValue(key)});
    Value copy = resolveRef(result);
    store(*dict, std::move(key), copy);
    return copy;
}

Value set(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.set", kDictKeyValueParams);
    const auto dict = readDict(a, 3);
    DictKey key = requireKey(a);
    store(*dict, std::move(key), a.any(2));
    return {};
}

Value contains(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.contains", kDictKeyParams);
    const auto dict = readDict(a, 2);
    return Value::fromBool(findEntry(*dict, a) != nullptr);
}

Value updateValue(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.updateValue", kDictKeyValueParams);
    const auto dict = readDict(a, 3);
    DictKey key = requireKey(a);
    Value copy = a.any(2);
    auto [it, inserted] = Runtime::dictFindOrInsert(dict->map, std::move(key));
    Value previous = inserted ? Value() : std::move(it->second);
    it->second = std::move(copy);
    return previous;
}

Value remove(VirtualMachine&, const Args& args) {
    const ArgReader a(args, "dict.remove", kDictKeyParams);
    const auto dict = readDict(a, 2);
    const std::optional<DictKey> key = Runtime::valueToDictKey(a.any(1));
    if (!key) {
        return {};
    }
    Value removed;
    dict->map.eraseInto(*key, removed);
    return removed;
}

Value clear(VirtualMachine&, const Args& args) {
    readDict(ArgReader(args, "dict.clear", kDictParams), 1)->map.clear();
    return {};
}

Value merge(VirtualMachine&, const Args& args) {
    const auto [target, source] = readTwoDicts(args, "dict.merge");
    // Merging a dictionary into itself only rewrites existing entries, so the
    // walk never sees the table grow under it.
    copyEntries(*target, *source);
    return {};
}

Value merging(VirtualMachine&, const Args& args) {
    const auto [first, second] = readTwoDicts(args, "dict.merging");
    auto merged = Runtime::makeDictObject();
    copyEntries(*merged, *first);
    copyEntries(*merged, *second);
    return Value::fromDict(std::move(merged));
}

Value keys(VirtualMachine&, const Args& args) {
    const auto dict = readDict(ArgReader(args, "dict.keys", kDictParams), 1);
    std::vector<Value> out;
    out.reserve(dict->map.size());
    for (const auto& entry : dict->map) {
        out.push_back(Runtime::dictKeyToValue(entry.first));
    }
    return makeArrayValue(std::move(out));
}

Value values(VirtualMachine&, const Args& args) {
    const auto dict = readDict(ArgReader(args, "dict.values", kDictParams), 1);
    std::vector<Value> out;
    out.reserve(dict->map.size());
    for (const auto& entry : dict->map) {
        out.push_back(resolveRef(entry.second));
    }
    return makeArrayValue(std::move(out));
}

}  // namespace BrackwenScript::Script::Stdlib::Dict

namespace BrackwenScript::Script::Stdlib {

namespace {

constexpr std::array<StdlibFunction, 27> kDictTable = {
    vmFn("len", 1, Dict::len),
    vmFn("isEmpty", 1, Dict::isEmpty),
    vmFn("get", 2, Dict::get),
    vmFn("getOrDefault", 3, Dict::getOrDefault),
    vmFn("getOrSet", 3, Dict::getOrSet),
    vmFn("getOrInit", 3, Dict::getOrInit),
    vmFn("set", 3, Dict::set),
    vmFn("contains", 2, Dict::contains),
    vmFn("updateValue", 3, Dict::updateValue),
    vmFn("remove", 2, Dict::remove),
    vmFn("clear", 1, Dict::clear),
    vmFn("merge", 2, Dict::merge),
    vmFn("merging", 2, Dict::merging),
    vmFn("keys", 1, Dict::keys),
    vmFn("values", 1, Dict::values),
    vmFn("keysSorted", 1, Dict::keysSorted),
    vmFn("keysSortedBy", 2, Dict::keysSortedBy),
    vmFn("valuesSorted", 1, Dict::valuesSorted),
    vmFn("valuesSortedBy", 2, Dict::valuesSortedBy),
    vmFn("forEach", 2, Dict::forEach),
    vmFn("filter", 2, Dict::filter),
    vmFn("mapValues", 2, Dict::mapValues),
    vmFn("anySatisfyWhere", 2, Dict::anySatisfyWhere),
    vmFn("allSatisfyWhere", 2, Dict::allSatisfyWhere),
    vmFn("countWhere", 2, Dict::countWhere),
    vmFn("filterKeysWhere", 2, Dict::filterKeysWhere),
    vmFn("map", 2, Dict::map),
};

static_assert(ModuleTableChecks::countVmAware(kDictTable) == 27);
static_assert(ModuleTableChecks::namesCoverDenseIds("dict", kDictTable));

}  // namespace

bool registerStdlibVM_dict(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "dict", kDictTable); }

}  // namespace BrackwenScript::Script::Stdlib
