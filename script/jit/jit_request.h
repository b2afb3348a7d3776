#pragma once
// The one record of a compile request, which the backend fills, both passes
// of the function compiler read and the translation answers in: what the
// function is and what the machine holds at the request, the asmjit compiler
// the code goes into, and what the function's entry must know of the code.
// Includes asmjit; only the backend and the function compiler need it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <asmjit/x86.h>

#include "script/jit/jit_block_analysis.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

class HostRegistry;

// Functions that call each other (a cycle of Calls), compiled together and
// published at once: none has code while the others are made, so a Call of
// a member goes through the member's slot in compiledEntries, which holds its
// entry by the time any member runs. The table's entry of each member holds,
// meanwhile, all a compiled caller reads of it but the code.
struct JitCallGroup {
    std::vector<std::uint32_t> members;
    // What a Call of each member (in members' order) gives: Unknown where it
    // is taken to give what the calling member's own Returns give, as a
    // call of itself does.
    std::vector<JitKind> returns;

    // The member's place in members, or -1.
    [[nodiscard]] std::int64_t find(std::uint64_t function) const noexcept {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == function) return static_cast<std::int64_t>(i);
        }
        return -1;
    }
};

// The element kinds of the arrays among a compile request's arguments, found
// once for all the translations it makes (each attempt and group member
// analyses the arguments again; an argument may be a long array). Valid
// while no script runs: the backend empties it when the request ends. Each
// entry holds its array, so that no other array takes its address meanwhile.
struct JitArgumentElementKinds {
    std::vector<std::pair<Runtime::Value, JitKind>> arrays;
};

struct JitRequest {
    // ---- given by the backend
    const BytecodeProgram& program;
    std::uint64_t functionIndex = 0;
    // Read for the flags of callees, which are compiled before their callers.
    const JitDispatchTable& table;
    const Runtime::Value* globals = nullptr;
    std::uint64_t globalsCount = 0;
    // The machine's host functions; null keeps every host call interpreted.
    const HostRegistry* hostRegistry = nullptr;
    // The summaries of compiled functions, table.count of them by function
    // index; null keeps every call of another function interpreted.
    const JitGlobalSummary* globalSummaries = nullptr;
    // Likewise, what each compiled function's struct result is, or null: a
    // caller receiving one stays interpreted.
    const JitStructResult* structResults = nullptr;
    // Likewise, each compiled function's Bool-array parameters (bits below
    // 8) that take the array's packed Bools (its first storage, whichever
    // storage holds the elements) in their words rather than its Values;
    // null where not known, when no such argument goes packed.
    const std::uint8_t* packedBoolArgs = nullptr;
    // And whether each compiled function returns only Bool arrays it kept
    // packed (1) or not (0); null where not known.
    const std::uint8_t* packedBoolResults = nullptr;
    // The arguments of the Call that asked for the function (see
    // JitCompiler::arguments), or null.
    const Runtime::Value* arguments = nullptr;
    std::uint64_t argumentCount = 0;
    // The arguments stand for the kinds a compiled caller's Call passes, not
    // a Call of the interpreter's: code without a loop may take a String.
    bool forCompiledCaller = false;
    // Where the element kinds of array arguments are kept across the
    // request's translations, or null to find them at each.
    JitArgumentElementKinds* argumentElementKinds = nullptr;
    // Where compiled callers enter each compiled function (the compiled-call
    // convention, jitCompiledCallSignature), table.count of them by function
    // index, null for a function without that entry; a null array keeps
    // every call of another function interpreted.
    const void* const* compiledEntries = nullptr;
    // The group the function is compiled with, or null.
    const JitCallGroup* group = nullptr;
    // Where the translation emits the function; the analysis alone needs none.
    asmjit::x86::Compiler* compiler = nullptr;
    // Callee-saved general registers (by id) the function's prolog saves
    // whatever the register allocator reports.
    std::uint32_t savedRegisters = 0;

    // ---- answered by the translation
    // When it declines because a callee has no code: that callee, and the
    // kinds its Call passes where they are plain (see JitFunctionAnalysis).
    std::optional<std::uint64_t> uncompiledCallee{};
    std::vector<JitPassedKind> uncompiledCalleeKinds{};
    // The entry the machine calls (jitNativeSignature); unset: the start of
    // the code. The entry compiled callers call, unset where there is none.
    asmjit::Label machineEntry{};
    asmjit::Label compiledEntry{};
    // The branch of an opening test whose one side returns at once
    // (JitLeafReturn): compiled callers take that side themselves, so the
    // code there goes out of line. Null where there is none.
    asmjit::InstNode* leafBranch = nullptr;
    // The reads that bring a loop's values into registers on its way in: once
    // registers are allocated they have done their work (any load they asked
    // for is a node of its own), and go.
    std::vector<asmjit::InstNode*> heldReads{};
    // The other functions its Calls enter, and whether it calls itself.
    std::vector<std::uint32_t> callees{};
    bool callsItself = false;

    // ---- answered by the translation, for the function's entry
    bool usesFrame = false;              // reads or writes Value slots of a frame
    std::uint8_t stringArgMask = 0;      // parameters (below 8) read as Strings
    std::uint8_t borrowedArgMask = 0;    // of those, the ones compiled callers pass in the word
    std::uint8_t boolArgMask = 0;        // parameters (below 8) that take a Bool
    std::uint16_t stringTemps = 0;       // frame slots beyond the locals for String results
    std::uint8_t arrayArgMask = 0;       // parameters (below 8) that take an Array
    std::uint8_t floatElementMask = 0;   // of those, the ones whose elements are Floats
    std::uint8_t boolElementMask = 0;    // and the ones whose elements are Bools
    std::uint8_t packedBoolArgMask = 0;  // of those, the ones whose word names the packed Bools
    bool returnsPackedBools = false;     // every Return gives a Bool array the function kept packed
    std::uint8_t stringElementMask = 0;  // and the ones whose elements are Strings
    std::uint8_t floatArgMask = 0;       // parameters (below 8) that take a Float
    // Array parameters whose elements are structs of the shape; with both
    // element bits, any array, each element checked as it is read
    // (JitKind::CheckedStruct).
    std::uint8_t structElementMask = 0;
    std::uint8_t structArgMask = 0;  // parameters (below 8) that take a struct of the shape
    std::vector<JitShapedField> shape{};
    // The parameter (below 8) that takes a record read in place, and the
    // shape of its records, whose fields of records are of that shape.
    std::uint8_t recordArgMask = 0;
    std::vector<JitShapedField> recordShape{};
    // Array parameters whose elements are records of recordShape or nil
    // (JitFunctionAnalysis::recordSlotsMask), among arrayArgMask.
    std::uint8_t recordSlotsMask = 0;
    // Beside them: struct parameters whose frame slot holds the share a
    // store copies (JitFunctionAnalysis::sharedStructArgMask), and the shape
    // of a record or nil the function returns.
    std::uint8_t sharedStructArgMask = 0;
    std::vector<JitShapedField> returnRecordShape{};
    // Its records are checked as the code reads them, not whole at entry
    // (JitRecordChecks::checkedAsRead).
    bool recordsCheckedAsRead = false;
    bool loops = false;                         // jumps back or calls itself
    JitKind returnKind = JitKind::Int;          // Int, Bool, Float, Nil, Array, Struct or ShapedStruct
    JitKind returnElements = JitKind::Unknown;  // of an Array result: Int, Float, Bool or Struct
    JitStructResult returnStruct{};             // of a Struct or ShapedStruct result
    JitGlobalSummary globalSummary{};
};

// The machine's way into a translated function: int64 (table, frame, eight
// int64 words), in the host calling convention; the function reads the
// words its arity names.
inline asmjit::FuncSignatureT<std::int64_t, void*, void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::int64_t, std::int64_t, std::int64_t, std::int64_t>
jitNativeSignature() {
    return asmjit::FuncSignatureT<std::int64_t, void*, void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                  std::int64_t, std::int64_t, std::int64_t, std::int64_t>(asmjit::CallConvId::kHost);
}

// Calls between compiled functions take their own convention: no table (the
// code holds its address, which never changes), the frame only where the
// callee uses one, the arity's argument words, and last the levels of
// compiled calls allowed from the callee down, itself included (the table's
// callsLeft + 1 where the machine entered). A Call where none is left fails
// there, as the interpreter's Call at its depth or locals limit; the callee
// takes its own level on entry, and what remains is what its Calls test and
// pass on. The count thus lives in registers and spill slots, never in the
// table, which every call would otherwise write twice.
inline asmjit::FuncSignatureBuilder jitCompiledCallSignature(std::uint32_t arity, bool frame) {
    asmjit::FuncSignatureBuilder signature(asmjit::CallConvId::kHost);
    signature.setRet(asmjit::TypeId::kInt64);
    if (frame) signature.addArg(asmjit::TypeId::kIntPtr);
    for (std::uint32_t i = 0; i < arity; ++i) signature.addArg(asmjit::TypeId::kInt64);
    signature.addArg(asmjit::TypeId::kUInt64);
    return signature;
}

}  // namespace BrackwenScript::Script::VM
