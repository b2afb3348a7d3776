#pragma once
// The `str` script module: byte-string functions (search, replacement,
// splitting, slicing, padding, trimming, case, conversions) and `str.fmt`.

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the module's 39 functions under "str" in their fixed order; false
// at the first one the registry refuses (those before it stay).
bool registerStdlibVM_str(VM::VirtualMachine& vm);

}  // namespace BrackwenScript::Script::Stdlib
