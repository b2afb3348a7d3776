#pragma once
// The exceptions of the script runtime.
//
// Two kinds of failure exist while a script runs. A script-level throw carries
// any Value and unwinds to the innermost handler the script pushed; with no
// handler it leaves the execution as UncaughtThrow. A runtime error of the
// machine (bad operand, kind mismatch, failed host call) is VMError, which no
// script handler can catch. All of them are thrown by value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

class VirtualMachine;

// One frame of a reported call stack; lists are innermost frame first.
struct CallStackEntry {
    std::optional<std::uint64_t> functionIndex;
    std::string functionName;  // "<unknown>" when the index names no function
    // Where the frame stood: for the failing frame, just past the bytes of the
    // failing instruction read so far; for callers, just past their call.
    std::uint64_t ip = 0;
    std::optional<std::uint64_t> callSiteIp;  // absent for an execution's entry frame
};

// A runtime error of the machine. Instructions raise it with an empty call
// stack; the run loop fills the stack from its frames as the error leaves it.
struct VMError {
    std::string message;
    std::uint64_t ip = 0;  // offset in the program's code
    std::vector<CallStackEntry> callStack;
};

// A script throw that found no handler.
struct UncaughtThrow {
    Runtime::Value value;
    std::uint64_t ip = 0;
    std::vector<CallStackEntry> callStack;  // captured at the throw
};

namespace VMInternal {

// What a host function throws to raise a value that scripts can catch.
struct HostThrowSignal {
    Runtime::Value value;
};

// Throws HostThrowSignal holding value; vm is not consulted.
[[noreturn]] void throwHostSignal(VirtualMachine& vm, Runtime::Value value);

}  // namespace VMInternal

// Raises VMError {message, ip} with an empty call stack. Out of line and cold
// so that the interpreter's fast paths stay small.
[[noreturn]] void throwVMError(std::string message, std::uint64_t ip);

}  // namespace BrackwenScript::Script::VM
