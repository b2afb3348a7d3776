#pragma once
// An element of an array read onto the operand stack by the plain run loop
// that owns a share (a text, a container, a record), where the instruction
// right after the read takes it at once: a text is lent to a library
// dictionary get or contains, a set contains or insert (the array's holder
// keeps it through the call), and str.len of a text pushes the length
// without the text; a field of a record read by the StructGetField right
// after is pushed in the record's place, without a share of the record
// taken and dropped. Out of the run loop's translation unit, as key_reads.h
// is, so that the loop's own code keeps its layout.

#include <cstdint>

#include "script/vm/value.h"

namespace BrackwenScript::Script {
struct BytecodeProgram;
}

namespace BrackwenScript::Script::VM {

// The instruction to run next and the stack top after a step.
struct ElementReadStep {
    const std::uint8_t* pc;
    Runtime::Value* top;
};

// element (in an array some slot holds for the whole next instruction)
// pushed at top as the read pushes it, next the instruction after the read;
// libraryCalls the run's bits of the library calls in their slots
// (kLibraryBit); program the one whose run code holds next, whose field
// caches a StructGetField at next is found by.
[[nodiscard]] ElementReadStep pushOwnedElement(const Runtime::Value& element, Runtime::Value* top,
                                               const std::uint8_t* next, std::uint32_t libraryCalls,
                                               const BytecodeProgram& program) noexcept;

}  // namespace BrackwenScript::Script::VM
