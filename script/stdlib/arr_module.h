#pragma once
// The `arr` module: counting, search by equality or by a script predicate,
// and sorting into a new array or in place, by the standard order, a script
// ordering or a key computed by a script function.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the module's 14 functions in their fixed order; false at the
// first one the registry refuses (the earlier ones stay).
bool registerStdlibVM_arr(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
