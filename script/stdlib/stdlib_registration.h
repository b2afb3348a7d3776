#pragma once
// Registration of the script standard library into a virtual machine.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers every standard-library module, in the fixed module order. Stops
// at the first registrar that fails and returns false; what was registered
// before stays registered.
bool registerDefaultStdlibVM(VM::VirtualMachine& vm);

// One registrar per module: registers the module's functions in its fixed
// order and returns false at the first one the registry refuses.
bool registerStdlibVM_core(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
