#pragma once
// The `reflect` module: a script's view of the program running it (structs,
// enums, functions and how they are declared) and of its own values by name
// (type names, type tests, fields by name, calls by name).
//
// The module keeps nothing between calls: every call reads the machine's
// current program afresh. Failures are std::runtime_error with the texts
// scripts see; `invoke` alone lets a script throw of the called function go on
// as a script throw, so the caller's handlers catch it.

#include <string_view>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the sixteen `reflect` functions in their fixed order; false at
// the first one the registry refuses (those before it stay registered).
bool registerStdlibVM_reflect(VM::VirtualMachine& vm);

namespace StdlibVMReflectInternal {

using Args = std::vector<Runtime::Value>;
using VM::VirtualMachine;

// The module name its errors carry.
inline constexpr std::string_view kReflection = "reflection";

// Values by name.
Runtime::Value reflectTypeOf(VirtualMachine& vm, const Args& args);
Runtime::Value reflectIs(VirtualMachine& vm, const Args& args);
Runtime::Value reflectGet(VirtualMachine& vm, const Args& args);
Runtime::Value reflectSet(VirtualMachine& vm, const Args& args);
Runtime::Value reflectInvoke(VirtualMachine& vm, const Args& args);

// Declarations of the current program and the host registry.
Runtime::Value reflectTypes(VirtualMachine& vm, const Args& args);
Runtime::Value reflectFunctions(VirtualMachine& vm, const Args& args);
Runtime::Value reflectEnums(VirtualMachine& vm, const Args& args);
Runtime::Value reflectEnumCases(VirtualMachine& vm, const Args& args);
Runtime::Value reflectEnumCaseInfo(VirtualMachine& vm, const Args& args);
Runtime::Value reflectFields(VirtualMachine& vm, const Args& args);
Runtime::Value reflectFieldInfo(VirtualMachine& vm, const Args& args);
Runtime::Value reflectMethods(VirtualMachine& vm, const Args& args);
Runtime::Value reflectMethodInfo(VirtualMachine& vm, const Args& args);
Runtime::Value reflectFunctionInfo(VirtualMachine& vm, const Args& args);
// The whole program and every host function in one Dict.
Runtime::Value reflectMetadata(VirtualMachine& vm, const Args& args);

}  // namespace StdlibVMReflectInternal

}  // namespace BrackwenScript::Script::Stdlib
