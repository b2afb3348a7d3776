#pragma once
// The `time` module (a monotonic millisecond clock, blocking sleeps, and waits
// for a `task` that run its scheduler steps) and the `debug` module (a value's
// display text on standard output). Neither keeps state of its own.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers `print`; false when the registry refuses it.
bool registerStdlibVM_debug(VM::VirtualMachine& vm);
// Registers the five `time` functions in their fixed order; false at the
// first one the registry refuses.
bool registerStdlibVM_time(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
