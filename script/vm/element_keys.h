#pragma once
// A dictionary or set a local holds read by a text element of an array a
// local holds, at an Int index a local holds (`d[names[i]]`,
// `seen[names[i]] ~= nil`), or the element inserted into the set, for the
// plain run loop's ElementKey row (fused_code.h). The element is looked up
// where the array keeps it, so the key takes no share and gives none back
// (a set that lacks it makes its own key from the text); the value found is
// stored into the local a StoreLocal after the get names, added to the stack
// top by an AddInt or Add after it, or pushed, and a contains' or insert's
// answer is taken by the forward branch after it. Out of the run loop's translation unit, as
// key_reads.h is, so that the loop's own code keeps its layout.

#include <cstdint>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// The instruction to run next and the stack top after a step; a null pc
// when the row's fast path does not take the values it meets (nothing is
// touched then, and the row runs as its instructions).
struct ElementKeyStep {
    const std::uint8_t* pc;
    Runtime::Value* top;
};

// The ElementKey row at `at` run in one step where it can: locals the
// frame's, top the stack top, libraryCalls the run's bits of the library
// calls in their slots (kLibraryBit), code the start of the plain body's
// code.
[[nodiscard]] ElementKeyStep stepByElementKey(const std::uint8_t* at, Runtime::Value* locals, Runtime::Value* top,
                                              std::uint32_t libraryCalls, const std::uint8_t* code) noexcept;

}  // namespace BrackwenScript::Script::VM
