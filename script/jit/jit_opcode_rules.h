#pragma once
// The rule of each opcode the JIT accepts: its analysis (the kinds it leaves,
// or why the function stays interpreted) and its code, one beside the other in
// the file of its family, so that a change to an opcode's typing and to its
// code is one diff:
//
//   jit_ops_values.cpp      constants, locals, globals, Pop and Dup
//   jit_ops_arithmetic.cpp  arithmetic, comparisons, bit operations, conversions
//   jit_ops_jumps.cpp       jumps, Return and the nil tests
//   jit_ops_calls.cpp       calls of compiled functions and of the library
//   jit_ops_containers.cpp  structs, arrays and dictionaries
//
// The passes around the rules (the walk and its merges, the operand stack of
// registers and its joins) are in jit_block_analysis.cpp and jit_codegen.cpp.
// Which family an opcode belongs to is written once, below; an opcode the
// opcode list marks as compiled without a family, or a family member without
// its rule, fails to compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "script/jit/jit_block_analysis.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

class JitAnalyzer;
class JitEmitter;

// One instruction as both passes decode it.
struct JitInstruction {
    std::uint64_t pos = 0;
    Opcode op{};
    std::array<std::uint32_t, kMaxOperands> operands{};
    // The offset past it, where the fall-through path goes on and where the
    // interpreter's frame stands when the instruction fails.
    std::uint64_t next = 0;

    [[nodiscard]] std::uint32_t operand() const noexcept { return operands[0]; }
};

// The instruction at pos, which the caller has measured as one the JIT
// accepts and found inside the code.
[[nodiscard]] JitInstruction decodeJitInstruction(const std::uint8_t* code, std::uint64_t pos) noexcept;

struct JitOpcodeRule {
    Opcode opcode{};
    // How many operands from the top the instruction uses as values of one
    // fixed kind. What it does with a library result that may be nil would
    // depend on which of the two the result holds at run time, so the walk
    // keeps such a function interpreted before the rule runs.
    std::uint8_t plainOperands = 0;
    // The effect on the state before the instruction. False (through
    // JitAnalyzer::reject) keeps the function interpreted.
    bool (*analyze)(JitAnalyzer& analyzer, const JitInstruction& in, JitAnalysisState& state) = nullptr;
    // The code, on the operand stack of registers the analysis's kinds
    // describe. False keeps the function interpreted.
    bool (*emit)(JitEmitter& emitter, const JitInstruction& in) = nullptr;
};

enum class JitOpcodeFamily : std::uint8_t { None, Values, Arithmetic, Jumps, Calls, Containers };

constexpr JitOpcodeFamily jitOpcodeFamily(Opcode op) noexcept {
    using enum Opcode;
    switch (op) {
        case Const:
        case LoadLocal:
        case StoreLocal:
        case LoadGlobal:
        case StoreGlobal:
        case Pop:
        case Dup:
            return JitOpcodeFamily::Values;
        case Add:
        case Sub:
        case Mul:
        case Div:
        case Mod:
        case AddInt:
        case SubInt:
        case MulInt:
        case Eq:
        case Neq:
        case Lt:
        case Le:
        case Gt:
        case Ge:
        case EqInt:
        case NeqInt:
        case LtInt:
        case LeInt:
        case GtInt:
        case GeInt:
        case Not:
        case BitAnd:
        case BitOr:
        case BitXor:
        case BitNot:
        case Shl:
        case Shr:
        case ToInt:
        case ToFloat:
        case ToBool:
        case TryToInt:
        case TryToFloat:
        case TryToBool:
        case ToString:
        case TryToString:
            return JitOpcodeFamily::Arithmetic;
        case Jump:
        case JumpIfFalse:
        case JumpIfTrue:
        case JumpIfNil:
        case Unwrap:
        case Return:
            return JitOpcodeFamily::Jumps;
        case Call:
        case CallHostModuleId:
        case MakeFunction:
        case CallValue:
            return JitOpcodeFamily::Calls;
        case NewStruct:
        case StructGetField:
        case StructSetField:
        case ArrLoad:
        case ArrStore:
            return JitOpcodeFamily::Containers;
        default:
            return JitOpcodeFamily::None;
    }
}

namespace JitOpcodeRuleDetail {

constexpr bool familiesMatchTheOpcodeList() {
    for (const OpcodeInfo& info : kOpcodeTable) {
        if ((jitOpcodeFamily(info.opcode) != JitOpcodeFamily::None) != info.jitCompiles()) return false;
    }
    return true;
}

}  // namespace JitOpcodeRuleDetail

static_assert(JitOpcodeRuleDetail::familiesMatchTheOpcodeList(),
              "every opcode the list marks as compiled has a family, and no other opcode has one");

// True when the rules are exactly the family's opcodes, each once: a family
// file asserts it of its rules.
template <std::size_t N>
constexpr bool rulesCoverFamily(const std::array<JitOpcodeRule, N>& rules, JitOpcodeFamily family) {
    std::size_t members = 0;
    for (const OpcodeInfo& info : kOpcodeTable) {
        if (jitOpcodeFamily(info.opcode) == family) ++members;
    }
    if (members != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (jitOpcodeFamily(rules[i].opcode) != family || rules[i].analyze == nullptr || rules[i].emit == nullptr)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (rules[j].opcode == rules[i].opcode) return false;
        }
    }
    return true;
}

// Each family file's rules.
[[nodiscard]] std::span<const JitOpcodeRule> jitValueRules() noexcept;
[[nodiscard]] std::span<const JitOpcodeRule> jitArithmeticRules() noexcept;
[[nodiscard]] std::span<const JitOpcodeRule> jitJumpRules() noexcept;
[[nodiscard]] std::span<const JitOpcodeRule> jitCallRules() noexcept;
[[nodiscard]] std::span<const JitOpcodeRule> jitContainerRules() noexcept;

// The rule of an opcode byte, or null for one the JIT does not accept.
[[nodiscard]] const JitOpcodeRule* findJitOpcodeRule(std::uint8_t opcode) noexcept;

// ---- between families: the core array rows are host calls whose analysis
// and code are the containers'.

struct JitIntrinsic;
struct JitStackEntry;

// core.newArray() and the StoreLocal after it, as one step.
bool analyzeArrayConstruction(JitAnalyzer& analyzer, const JitInstruction& in, const JitIntrinsic& intrinsic,
                              JitAnalysisState& state);
// A core array row, its arguments already taken off the operand stack.
bool emitArrayIntrinsic(JitEmitter& emitter, const JitInstruction& in, const JitIntrinsic& intrinsic,
                        const std::vector<JitStackEntry>& args);

// A struct built on the operand stack (held by frame slot builtSlot) stored
// into local p: the local holds records of the shape its fields make (or
// nil), chosen as a dictionary's records are; a field that held only nil
// in that shape so far may take records. False after a rejection.
bool freshRecordStored(JitAnalyzer& analyzer, JitAnalysisState& state, std::uint32_t p, std::int32_t builtSlot);
// A struct built on the operand stack (held by frame slot builtSlot)
// returned: the function's result is a record of a shape of its own, which
// every such Return gives (a field that held only nil so far may take
// records, as in a tree whose nodes a call of itself makes). False after a
// rejection.
bool freshRecordReturned(JitAnalyzer& analyzer, JitAnalysisState& state, std::int32_t builtSlot);
// Its code: the local's slot takes the struct, and its register the field
// block of it.
bool emitFreshRecordStore(JitEmitter& emitter, std::uint32_t p, const JitStackEntry& fresh, JitKind kind);

// The core dictionary rows (newDict(), dictGet, dictSet, dictContains,
// dictCount, dictRemove, and indexGet and indexSet on a dictionary), whose
// analysis and code are the containers' too: the row, or null for another
// function.
[[nodiscard]] const JitIntrinsic* findJitDictionaryRow(std::uint32_t module, std::uint32_t function,
                                                       std::uint32_t argCount) noexcept;
bool analyzeDictionaryCall(JitAnalyzer& analyzer, const JitInstruction& in, const JitIntrinsic& row,
                           JitAnalysisState& state);
// Takes its arguments off the operand stack itself.
bool emitDictionaryCall(JitEmitter& emitter, const JitInstruction& in, const JitIntrinsic& row);
// Whether the instruction at `at` is a dictionary or set lookup that only
// asks for the key on top of the operand stack (contains, or a read of an
// Int or Float value): a sum of a text and an Int there need not be made as
// a text (JitStackEntry::joinedInt).
bool lookupTakesJoinedKey(const JitEmitter& emitter, std::uint64_t at);
// Whether the code from `at` pushes a number (Int, Float or Bool) by loads
// of locals and constants and Int arithmetic that cannot fail, none of it a
// jump's target, for the dictionary store right after it, which stores the
// number under the key on top of the operand stack at `at`: a sum of a text
// and an Int there need not be made as a text either.
bool storeTakesJoinedKey(const JitEmitter& emitter, std::uint64_t at);
// The program's String constant that the operand-stack entry `index`
// (from the bottom) holds before the instruction at `pos`, where a Const
// pushed it and the code ran straight on from there; null otherwise.
const Runtime::Value* jitConstantTextAt(const JitEmitter& emitter, std::uint64_t pos, std::size_t index);

// An Int's text (ToString, or str.fromInt, its operand already taken off the
// operand stack) that the Add or str.concat at next takes at once as its
// right operand, a String on its left: both as one step, the sum made from
// the number without a text of its own, in the join's frame slot, and the
// walk goes on past the join. False, with nothing emitted, for any other
// next instruction.
bool emitIntTextJoin(JitEmitter& emitter, std::uint64_t next, const JitStackEntry& number);

// A compiled call's record result, in the table's `result`, that the
// StructSetField at next sets at once on the struct being built below it:
// both as one step, the result moved straight into the field (the table
// left Nil), and the walk goes on past the SetField. False, with nothing
// emitted, for any other next instruction.
bool emitResultIntoField(JitEmitter& emitter, std::uint64_t next, const Runtime::Value* result);

// Frame slot `slot` takes a share of what slot `from` holds, a String or a
// record (kind: its ValueKind code), as the run loop's copy does: in line
// where both hold shares of that kind and the slot's old one is held
// elsewhere too, and one thread runs; through the copy helper otherwise.
// False, with nothing emitted, where the value layout was not measured.
bool emitFrameShareCopy(JitEmitter& emitter, std::int32_t slot, std::int32_t from, std::uint8_t kind);

// After a walk that compiles: the dictionary lookups that reuse the entry an
// earlier lookup of the same key found (JitFunctionAnalysis::entryReuse).
void findEntryReuse(const JitRequest& request, JitFunctionAnalysis& analysis);

// After a walk that compiles: the String parameters (of stringArgMask)
// whose every read is taken by an instruction that only reads the text
// while it runs (a comparison, a library row answering a number, a Bool or
// nothing, a compiled callee's borrowed parameter), with only constants and
// locals pushed between, and which nothing stores into. The caller's
// reference keeps such a text alive for the whole call, so compiled callers
// pass its address in the argument word and take no share.
std::uint8_t jitBorrowedStringParams(const JitRequest& request, const JitFunctionAnalysis& analysis);

struct JitElementChoices;
// Before the first walk: the dictionaries of the function that are given
// structs built on the operand stack, each with the shape such a struct has
// (JitElementChoices::guessed).
void guessRecordDictionaries(const BytecodeProgram& program, std::uint32_t function, JitElementChoices& choices);

}  // namespace BrackwenScript::Script::VM
