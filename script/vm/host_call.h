#pragma once
// The host-call instructions: CallHostModule (module and function named by two
// String constants, looked up by name only) and CallHostModuleId (dense ids,
// looked up in the dense slots only).
//
// Both pop their arguments into the registry's pooled vector for the current
// nesting depth, call the function and push its result; the vector is
// emptied as the call ends, however it ends. Failures of the
// instruction itself (bad constant, unknown name or ids, arity, too few stack
// values) raise VMError at the opcode's offset before anything is popped. What
// the host function throws is reworded into a VMError naming the call, except
// HostThrowSignal, which comes back to the caller as a value to throw into
// the script. The nesting depth is restored on every path.

#include <cstdint>
#include <optional>
#include <string>

#include "script/vm/host_registry.h"
#include "script/vm/interp_state.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script {
struct BytecodeProgram;
}

namespace BrackwenScript::Script::VM {

class VirtualMachine;

// How a failed CallHostModuleId is worded, by what the function threw: a
// VMError's message, a standard exception's text, or anything else. Compiled
// code that runs a library function in place of the call words its failures
// the same way.
struct ByIdWording {
    std::uint32_t moduleId;
    std::uint32_t fnId;
    std::string prefix() const {
        return "host module id call failed: moduleId=" + std::to_string(moduleId) + ", fnId=" + std::to_string(fnId);
    }
    std::string vmError(const std::string& message) const { return prefix() + " (" + message + ")"; }
    std::string stdException(const char* what) const { return prefix() + ": " + what; }
    std::string unknown() const { return prefix(); }
};

// How a host call ended when it did not raise. With `thrown` empty the result
// is on the value stack; otherwise the host function raised HostThrowSignal
// and the interpreter must throw that value into the script (throwValue) at
// the instruction's opcode offset; nothing was pushed.
struct [[nodiscard]] HostCallOutcome {
    std::optional<Runtime::Value> thrown;
};

// CallHostModule moduleConst, functionConst, argCount; opcodeIp is the offset
// of the opcode byte.
HostCallOutcome executeCallHostModule(VirtualMachine& vm, HostRegistry& registry, const BytecodeProgram& program,
                                      ValueStack& valueStack, std::uint32_t moduleConst, std::uint32_t functionConst,
                                      std::uint32_t argCount, std::uint64_t opcodeIp);

// A few library functions that scripts call in their inner loops, run by
// the plain run loop on its operand stack before it makes the host call,
// with the library function's answer, where their slot holds the library's
// own function and they cannot fail: core.dictRemove of a Dict held directly
// by a key with an in-place view, core.arrayPop of a non-empty Array,
// core.arrayCount, core.dictCount and core.setCount of their container held
// directly, and math.abs, math.min and math.max of Ints. When one runs, its
// arguments are gone and its result stands where the first one stood, and
// the answer is true; otherwise nothing was touched. Only the plain body
// calls this: its proof guarantees the stack holds argCount values.
bool runLibraryCallInPlace(const HostRegistry& registry, std::uint32_t moduleId, std::uint32_t fnId,
                           std::uint32_t argCount, ValueStack& valueStack) noexcept;

// Whether a call of the library function (moduleId, fnId) with argCount
// arguments is one runLibraryCallInPlace takes when its arguments suit it:
// the slot holds the library's function, of that arity, and it is one of
// those the run loop answers on its operand stack, each in a bounded number
// of steps. Arguments of other kinds still make the host call.
[[nodiscard]] bool libraryCallMayRunInPlace(const HostRegistry& registry, std::uint32_t moduleId, std::uint32_t fnId,
                                            std::uint32_t argCount) noexcept;

// CallHostModuleId moduleId, fnId, argCount.
HostCallOutcome executeCallHostModuleId(VirtualMachine& vm, HostRegistry& registry, ValueStack& valueStack,
                                        std::uint32_t moduleId, std::uint32_t fnId, std::uint32_t argCount,
                                        std::uint64_t opcodeIp);

}  // namespace BrackwenScript::Script::VM
