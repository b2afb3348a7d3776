#pragma once
// The `math` script module: wrapping 64-bit integer arithmetic, double
// functions that neither take nor give a non-finite value, 2D vector helpers
// and a per-machine pseudo-random generator.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the module's 45 functions under "math" in their fixed order, each
// call with a generator of its own; false at the first one the registry
// refuses (those before it stay).
bool registerStdlibVM_math(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
