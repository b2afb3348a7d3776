#pragma once
// Reads of a dictionary or set by a text constant (`d["speed"]`,
// `flags["debug"]` asked whether it is there), for the plain run loop's
// KeyRead and KeyConstant rows (fused_code.h). Only a KeyRead answered by
// its record (readKeyAtSite) runs inside the run loop; the rest lives apart
// from it: inlined among themselves in its translation unit, they moved what
// the compiler inlined into the loop, at 3 % more instructions on calls and
// returns.

#include <array>
#include <cstdint>

#include "core/byte_reader.h"
#include "script/vm/container_calls.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/opcode.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// The instruction to run next and the stack top after a step.
struct KeyReadStep {
    const std::uint8_t* pc;
    Runtime::Value* top;
};

// What a read by a text constant found last (an entry, or that the key is
// missing), by the read's place in the code (its call's address) and its
// program (ProgramIdentity: no two program objects share one, and a
// program's code and constants stay as loaded, as the JIT's code also
// holds, so a place and a program name one constant key). A read at the same place of the same
// program, of the same container whose table keeps the same stamp, takes the
// answer without a lookup: the stamp moves with every removal, clear and
// move of the table (and no other table ever holds it), the only changes
// that take an entry out of it, so a kept entry is still the table's and
// still holds the key. A kept miss holds the table's size as well: every
// insert grows the table, so while the size and the stamp hold, no key came
// and the key is still missing. A cache line each, so that finding a
// place's record is a shift.
struct alignas(64) ConstantKeySite {
    const std::uint8_t* site = nullptr;
    std::uint64_t program = 0;
    // The DictObject or SetObject read, kindOf its value in `kind`.
    const void* container = nullptr;
    std::uint64_t stamp = 0;
    // The entry (a dictionary's pair, a set's key), or null for a miss.
    const void* entry = nullptr;
    std::uint64_t size = 0;
    // The call's bit among the library calls in their slots (kLibraryBit).
    std::uint32_t libraryCall = 0;
    std::uint8_t kind = 0;
};
static_assert(sizeof(ConstantKeySite) == 64);
inline constinit thread_local std::array<ConstantKeySite, 64> constantKeySites{};

[[gnu::always_inline]] inline ConstantKeySite& constantKeySiteOf(const std::uint8_t* call) noexcept {
    return constantKeySites[(reinterpret_cast<std::uintptr_t>(call) >> 2) % constantKeySites.size()];
}

// A contains' answer, its call at `call`: joined with a JumpIfFalse or
// JumpIfTrue right after the call that jumps forward (a back edge may be
// the JIT's to count), else pushed at top.
[[gnu::always_inline]] inline KeyReadStep answerContains(bool found, const std::uint8_t* call, const std::uint8_t* code,
                                                         Runtime::Value* top) noexcept {
    using namespace InterpDetail;
    const std::uint8_t* const next = call + instructionLength(Opcode::CallHostModuleId);
    if (*next == static_cast<std::uint8_t>(Opcode::JumpIfFalse) ||
        *next == static_cast<std::uint8_t>(Opcode::JumpIfTrue)) {
        const std::uint32_t target = vh::core::LoadU32(next + 1);
        if (target > static_cast<std::uint64_t>(next - code)) {
            const bool jumpWhen = *next == static_cast<std::uint8_t>(Opcode::JumpIfTrue);
            return {found == jumpWhen ? code + target : next + instructionLength(Opcode::JumpIfFalse), top};
        }
    }
    setBool(*top, found);
    return {next, top + 1};
}

// A KeyRead (at `at`) answered from its site's record alone, inline in the
// run loop: the container the local holds itself (no Ref) is the one the
// record names and keeps its stamp, the call's slot holds the library's
// function, and a value found owns nothing (a text or a container takes a
// share: stepByKeyConstant copies it). The step, or a null pc when the
// record cannot answer. lastEntryFound is left as it was: remembering each
// hit cost the reads a fifth of their time, for the rarer set by the same
// key that would find the entry there.
[[gnu::always_inline]] inline KeyReadStep readKeyAtSite(const std::uint8_t* at, const Runtime::Value* locals,
                                                        Runtime::Value* top, std::uint64_t program,
                                                        std::uint32_t libraryCalls, const std::uint8_t* code) noexcept {
    using namespace InterpDetail;
    const std::uint8_t* const call = at + kKeyReadCallAt;
    const ConstantKeySite& site = constantKeySiteOf(call);
    const Runtime::Value& container = locals[vh::core::LoadU32(at + 1)];
    if (site.site != call || site.program != program || kindOf(container) != site.kind ||
        objectOf<void>(container) != site.container || (libraryCalls & site.libraryCall) == 0) {
        return {nullptr, top};
    }
    std::uint64_t stamp;
    std::uint64_t size;
    if (site.kind == kDictKind) {
        const Runtime::DictMap& map = static_cast<const Runtime::DictObject*>(site.container)->map;
        stamp = map.stamp();
        size = map.size();
    } else {
        const Runtime::KeySet& set = static_cast<const Runtime::SetObject*>(site.container)->set;
        stamp = set.stamp();
        size = set.size();
    }
    if (stamp != site.stamp || (site.entry == nullptr && size != site.size)) return {nullptr, top};
    if (*call != fusedByte(FusedForm::DictGet)) return answerContains(site.entry != nullptr, call, code, top);
    if (site.entry == nullptr) {
        setNil(*top);
    } else {
        auto* const entry = static_cast<Runtime::DictMap::value_type*>(const_cast<void*>(site.entry));
        if (kindOf(entry->second) >= kStringKind) return {nullptr, top};
        copyWords(*top, entry->second);
    }
    return {call + instructionLength(Opcode::CallHostModuleId), top + 1};
}

// The row at `at`, a KeyRead or a KeyConstant, run as its instructions run,
// in one step where it can: top is the stack top, libraryCalls the run's
// bits of the library calls in their slots (kLibraryBit), locals the
// frame's, code the start of the plain body's code and program its
// identity. A contains' answer is taken by a forward JumpIfFalse or
// JumpIfTrue right after the call.
[[nodiscard]] KeyReadStep stepByKeyConstant(const std::uint8_t* at, const Runtime::Value* constants,
                                            Runtime::Value* top, std::uint32_t libraryCalls,
                                            const Runtime::Value* locals, const std::uint8_t* code,
                                            std::uint64_t program) noexcept;

// The entry of the live dictionary `dict` for the text constant key, or
// null, kept for the read at `site` of `program` as the reads above keep
// theirs.
[[nodiscard]] Runtime::DictMap::value_type* findEntryByConstant(const std::uint8_t* site, std::uint64_t program,
                                                                Runtime::DictObject& dict,
                                                                const Runtime::Value& key) noexcept;

}  // namespace BrackwenScript::Script::VM
