#pragma once
// The `list` module: a script array used as a growable list (length, read
// and write by index, push and pop at the end).

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the module's 5 functions in their fixed order; false at the
// first one the registry refuses (the earlier ones stay).
bool registerStdlibVM_list(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
