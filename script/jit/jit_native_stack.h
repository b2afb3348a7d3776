#pragma once
// The stack compiled code runs on. Compiled calls nest on the native stack
// as deep as the machine's call depth limit lets the interpreter's calls go
// (VirtualMachine::kMaxCallDepth), far deeper than a thread's stack holds
// (8 MB on the main thread, often less on others, and AddressSanitizer's
// frames are larger). So the backend runs native code whose calls may nest
// deeply on a stack of its own, reserved for that many frames of the largest
// compiled frame plus room for the runtime helpers the innermost frame
// calls; a function whose frame would not fit stays interpreted. Below the
// stack lie pages that fault.
//
// Memory is reserved, not committed: pages are taken as deep calls touch
// them and given back when the stack is reserved again or destroyed.

#include <cstddef>

#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

class JitNativeStack {
public:
    // Largest frame a compiled function may have, in bytes: the stack then
    // reserves at most about 1.6 GB of address space.
    static constexpr std::size_t kMaxFrameBytes = 16 * 1024;
    // Frames reserved for: every level the machine's limit allows, and the
    // machine's own entry into compiled code.
    static constexpr std::size_t kFrames = VirtualMachine::kMaxCallDepth + 1;

    JitNativeStack() = default;
    ~JitNativeStack();
    JitNativeStack(const JitNativeStack&) = delete;
    JitNativeStack& operator=(const JitNativeStack&) = delete;

    // Whether kFrames frames of frameBytes each fit.
    [[nodiscard]] bool fits(std::size_t frameBytes) const noexcept { return frameBytes <= frameBytes_; }
    // Makes the stack hold kFrames frames of frameBytes each (rounded up),
    // reserving it again where it is smaller. False, with the stack as it
    // was, where frameBytes passes kMaxFrameBytes, the stack is running or
    // the address space cannot be had.
    bool reserveFor(std::size_t frameBytes) noexcept;
    [[nodiscard]] bool running() const noexcept { return running_; }
    // Calls fn(argument) at the top of the stack and returns when it does;
    // fn must not throw. The stack must hold a reservation and not be
    // running.
    void run(void (*fn)(void*) noexcept, void* argument) noexcept;

private:
    void release() noexcept;

    std::byte* mapping_ = nullptr;  // the faulting page first, then the stack
    std::size_t mappingBytes_ = 0;
    std::size_t frameBytes_ = 0;
    bool running_ = false;
};

}  // namespace BrackwenScript::Script::VM
