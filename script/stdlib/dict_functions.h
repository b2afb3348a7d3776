#pragma once
// The functions of the `dict` module, shared by its registration table and
// the files that define them. All take the calling machine, as the module
// registers every function VM-aware.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib::Dict {

using Args = std::vector<Value>;
using VM::VirtualMachine;

inline constexpr std::string_view kDictParams = "(Dict<Any,Any>)";
inline constexpr std::string_view kDictFunctionParams = "(Dict<Any,Any>, String)";

// Argument i resolved as a dictionary; the shape error for another kind,
// "<name> expected non-null Dict" for a Dict value without an object.
std::shared_ptr<Runtime::DictObject> requireDict(const ArgReader& a, std::size_t i);

// Reading, updating, merging and listing.
Value len(VirtualMachine& vm, const Args& args);
Value isEmpty(VirtualMachine& vm, const Args& args);
Value get(VirtualMachine& vm, const Args& args);
Value getOrDefault(VirtualMachine& vm, const Args& args);
Value getOrSet(VirtualMachine& vm, const Args& args);
Value getOrInit(VirtualMachine& vm, const Args& args);
Value set(VirtualMachine& vm, const Args& args);
Value contains(VirtualMachine& vm, const Args& args);
Value updateValue(VirtualMachine& vm, const Args& args);
Value remove(VirtualMachine& vm, const Args& args);
Value clear(VirtualMachine& vm, const Args& args);
Value merge(VirtualMachine& vm, const Args& args);
Value merging(VirtualMachine& vm, const Args& args);
Value keys(VirtualMachine& vm, const Args& args);
Value values(VirtualMachine& vm, const Args& args);

// Sorted listings and script functions run for every entry.
Value keysSorted(VirtualMachine& vm, const Args& args);
Value keysSortedBy(VirtualMachine& vm, const Args& args);
Value valuesSorted(VirtualMachine& vm, const Args& args);
Value valuesSortedBy(VirtualMachine& vm, const Args& args);
Value forEach(VirtualMachine& vm, const Args& args);
Value filter(VirtualMachine& vm, const Args& args);
Value mapValues(VirtualMachine& vm, const Args& args);
Value anySatisfyWhere(VirtualMachine& vm, const Args& args);
Value allSatisfyWhere(VirtualMachine& vm, const Args& args);
Value countWhere(VirtualMachine& vm, const Args& args);
Value filterKeysWhere(VirtualMachine& vm, const Args& args);
Value map(VirtualMachine& vm, const Args& args);

}  // namespace BrackwenScript::Script::Stdlib::Dict
