#pragma once
// The `dict` module: reading, updating, merging and listing dictionaries,
// sorted listings, and script functions run for every entry.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the module's 27 functions in their fixed order; false at the
// first one the registry refuses (the earlier ones stay).
bool registerStdlibVM_dict(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
