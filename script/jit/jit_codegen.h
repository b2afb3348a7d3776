#pragma once
// The function compiler: the analysis of one requested function, then its
// code into the request's asmjit compiler (see jit_request.h for what it
// receives and answers).

namespace BrackwenScript::Script::VM {

struct JitRequest;

// False, or an exception, when the function is not compilable.
bool translateFunction(JitRequest& request);

// After register allocation: takes out the reads through which the way into
// each loop asked for its values in registers (JitRequest::heldReads). They
// change only flags no one reads, and every load they caused is an
// instruction of its own, so left in they would cost each entry into the
// loop an instruction apiece.
void dropHeldReads(JitRequest& request);

// Whether code compiled from now on uses BMI2's bit-field instructions
// (bzhi) where it can: while the host runs them, unless turned off, so that
// the other form can run on any host. Code compiled before keeps its form.
bool jitBitFieldInstructions() noexcept;
void setJitBitFieldInstructions(bool use) noexcept;

}  // namespace BrackwenScript::Script::VM
