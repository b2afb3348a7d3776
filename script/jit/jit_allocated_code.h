#pragma once
// The passes over a function's code after asmjit's register allocation and
// before it is serialized: what they change relies on how that allocator
// lays out code, which no interface promises. They were written against
// asmjit 1.9.0 as Debian packages it (libasmjit-dev 0.0~git20221210.5b5b0b3);
// each has a test that it fires on a known function, so that a library
// upgrade which changes what they find cannot lose one silently.

#include <cstddef>
#include <cstdint>

#include <asmjit/x86.h>

namespace BrackwenScript::Script::VM {

// The asmjit the passes were written against (ASMJIT_LIBRARY_VERSION).
inline constexpr std::uint32_t kJitAllocatedCodeAsmjit = 0x010900;

// Every return but the last jumps to the function's one epilog: a taken
// branch on the way out of each call. A short epilog (restores and a ret, no
// branch) is copied in place of each such jump instead. Answers the number of
// jumps replaced.
std::size_t copyEpilogs(asmjit::x86::Compiler& compiler);

// The side of a function's opening test that returns at once (its compiled
// callers take it themselves) goes after the function's last return; the
// branch turns round, so the rest of the function follows the test without a
// taken branch. Left as it is, answering false, unless the branch is followed
// by straight code ending in a return and then by the branch's own target:
// runs after copyEpilogs, which gives that side its own return.
bool moveLeafOutOfLine(asmjit::x86::Compiler& compiler, asmjit::InstNode* branch);

// Callee-saved general registers (bit per register id) that the allocated
// code uses but its prolog does not save, the stack pointer aside: the
// allocator may fill one only through its own moves and leave it out of the
// saves, and the caller would find it clobbered. The backend then makes the
// function again with them saved.
std::uint32_t unsavedPreservedRegisters(asmjit::x86::Compiler& compiler);

// Bytes of native stack the largest frame of the compiled functions takes
// below its caller's: return address, saved registers, spill and local area
// and outgoing stack arguments. The red zone below a leaf is the innermost
// frame's alone, room the stack keeps for helpers anyway.
std::size_t nativeFrameBytes(asmjit::x86::Compiler& compiler);

}  // namespace BrackwenScript::Script::VM
