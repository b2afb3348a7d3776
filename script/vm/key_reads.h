#pragma once
// Reads of a dictionary or set by a text constant (`d["speed"]`,
// `flags["debug"]` asked whether it is there), for the plain run loop's
// KeyRead and KeyConstant rows (fused_code.h). They live apart from the run
// loop: inlined among themselves in its translation unit, they moved what
// the compiler inlined into the loop, at 3 % more instructions on calls and
// returns.

#include <cstdint>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// The instruction to run next and the stack top after a step.
struct KeyReadStep {
    const std::uint8_t* pc;
    Runtime::Value* top;
};

// The row at `at`, a KeyRead or a KeyConstant, run as its instructions run,
// in one step where it can: top is the stack top, libraryCalls the run's
// bits of the library calls in their slots (kLibraryBit), locals the frame's
// and code the start of the plain body's code. A contains' answer is taken
// by a forward JumpIfFalse or JumpIfTrue right after the call.
[[nodiscard]] KeyReadStep stepByKeyConstant(const std::uint8_t* at, const Runtime::Value* constants,
                                            Runtime::Value* top, std::uint32_t libraryCalls,
                                            const Runtime::Value* locals, const std::uint8_t* code) noexcept;

// The entry of the live dictionary `map` for the text constant key, or null,
// kept for the read at `site` as the reads above keep theirs.
[[nodiscard]] Runtime::DictMap::value_type* findEntryByConstant(const std::uint8_t* site, Runtime::DictMap& map,
                                                                const Runtime::Value& key) noexcept;

}  // namespace BrackwenScript::Script::VM
