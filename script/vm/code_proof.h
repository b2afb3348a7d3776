#pragma once

// The load-time proof behind the plain run loop's missing checks.
//
// Every instruction that a function can reach from its entry (through
// fall-through, jumps, branches and its handlers' targets) is followed with
// the operand stack depth of the frame. The proof holds when, in every
// function, each reached instruction lies wholly inside the code, each local
// operand is below the function's local count, each Const names a constant,
// each struct instruction (NewStruct, StructGetField, StructSetField) names a
// String constant, no instruction takes more values than the frame holds,
// every jump, branch and handler target and every fall-through lands on
// code, and each instruction is reached with one depth only. It also records
// how many values each function's frame needs at most, which the run loop
// makes room for once on entry.
//
// Everything that depends on run-time values (kinds, globals, callees of
// function values, host arities, handler stacks) stays checked. A program the
// proof refuses runs on the loop body that checks everything, with the same
// results and errors.

#include "script/vm/bytecode_program.h"

namespace BrackwenScript::Script::VM {

// Fills program.proof from the program's current code, constants and
// functions; when the proof holds, it carries the plain run loop's copy of
// the code with its fused sequences (fused_code.h), built from what the walk
// saw of every byte.
void proveCode(BytecodeProgram& program);

// Whether program.proof still describes the program's tables.
[[nodiscard]] bool codeProofHolds(const BytecodeProgram& program) noexcept;

}  // namespace BrackwenScript::Script::VM
