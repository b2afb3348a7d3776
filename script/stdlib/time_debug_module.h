#pragma once
// The `time` module (a monotonic millisecond clock, blocking sleeps, and waits
// for a `task` that run its scheduler steps) and the `debug` module (a value's
// display text on standard output). Neither keeps state of its own.

#include <string_view>

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers `print`; false when the registry refuses it.
bool registerStdlibVM_debug(VM::VirtualMachine& vm);
// Registers the five `time` functions in their fixed order; false at the
// first one the registry refuses.
bool registerStdlibVM_time(VM::VirtualMachine& vm);

// What `debug.print` writes: the text and a line feed on standard output.
// Compiled prints write through it too, so lines from both keep their order.
void writePrintedLine(std::string_view text) noexcept;

}  // namespace BrackwenScript::Script::Stdlib
