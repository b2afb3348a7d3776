#pragma once

// The instruction set: opcode numbers, operand layout and names.
//
// An instruction is one opcode byte followed by zero to three operands, each
// an unsigned 32-bit little-endian integer with no alignment, so instructions
// are 1, 5, 9 or 13 bytes long. Jump and handler targets are absolute offsets
// into the program's code block, in the same space as function entries.
//
// The numbers are shared with the script compiler and the JIT and never change.
// VH_OPCODE_LIST below is the one description of the set; the enum,
// kOpcodeTable, the interpreter's labels, the JIT's lengths, the diagnostics
// and the test assembler all expand from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/byte_reader.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

// The opcode list, one row per instruction in ascending number:
//   X(name, number, (operand kinds), tier, stack effect, meaning)
// The stack effect reads "before -- after", deepest value first. Everything
// else about the set (the enum, kOpcodeTable, the run loop's labels, the JIT's
// lengths) is expanded from these rows, so an opcode is one row plus its
// handler in interpreter.cpp. The reference script/vm/OPCODES.md is printed
// from the same rows by a test.
// clang-format off
#define VH_OPCODE_LIST(X)                                                                                              \
    X(Const, 1, (Constant), Jit, "-- v", "push a copy of constant K")                                                  \
    X(Add, 2, (), Jit, "a b -- a+b", "add two numbers or join two Strings")                                            \
    X(Sub, 3, (), Jit, "a b -- a-b", "subtract")                                                                       \
    X(Mul, 4, (), Jit, "a b -- a*b", "multiply")                                                                       \
    X(Div, 5, (), Jit, "a b -- a/b", "divide; division by zero fails")                                                 \
    X(Return, 6, (), Jit, "v -- (caller) v", "leave the frame and push v on the caller's stack")                       \
    X(LoadLocal, 7, (Local), Jit, "-- v", "push local L, through a Ref it holds")                                      \
    X(StoreLocal, 8, (Local), Jit, "v --", "store into local L, through a Ref it holds")                               \
    X(Pop, 9, (), Jit, "v --", "drop the top value")                                                                   \
    X(Eq, 10, (), Jit, "a b -- Bool", "equality of any two values")                                                    \
    X(Jump, 11, (Target), Jit, "--", "continue at T")                                                                  \
    X(JumpIfFalse, 12, (Target), Jit, "Bool --", "continue at T when the Bool is false")                               \
    X(Lt, 13, (), Jit, "a b -- Bool", "a < b for two numbers or two Strings")                                          \
    X(Neq, 14, (), Jit, "a b -- Bool", "inequality of any two values")                                                 \
    X(Le, 15, (), Jit, "a b -- Bool", "a <= b for two numbers or two Strings")                                         \
    X(Gt, 16, (), Jit, "a b -- Bool", "a > b for two numbers or two Strings")                                          \
    X(Ge, 17, (), Jit, "a b -- Bool", "a >= b for two numbers or two Strings")                                         \
    X(Call, 18, (Function), Jit, "args -- result", "call function F with its arity's arguments")                       \
    X(JumpIfTrue, 19, (Target), Jit, "Bool --", "continue at T when the Bool is true")                                 \
    X(Not, 20, (), Jit, "Bool -- Bool", "logical negation")                                                            \
    X(BitAnd, 21, (), Jit, "a b -- Int", "bitwise and of two Ints")                                                    \
    X(BitOr, 22, (), Jit, "a b -- Int", "bitwise or of two Ints")                                                      \
    X(BitXor, 23, (), Jit, "a b -- Int", "bitwise exclusive or of two Ints")                                           \
    X(BitNot, 24, (), Jit, "a -- Int", "bitwise complement of an Int")                                                 \
    X(Shl, 25, (), Jit, "v n -- Int", "shift an Int left by n")                                                        \
    X(Shr, 26, (), Jit, "v n -- Int", "shift an Int right by n")                                                       \
    X(Unwrap, 27, (), Jit, "v -- v", "fail when v is nil, else leave it")                                              \
    X(NewStruct, 28, (Constant), Jit, "-- struct", "push a new struct whose type name is String constant K")           \
    X(StructGetField, 29, (Constant), Jit, "struct -- v", "read the field named by constant K")                        \
    X(StructSetField, 30, (Constant), Jit, "struct v -- struct",                                                       \
      "write the field named by constant K, keep the struct")                                                          \
    X(LoadGlobal, 31, (Global), Jit, "-- v", "push global G, through a Ref it holds")                                  \
    X(StoreGlobal, 32, (Global), Jit, "v --", "store into global G, through a Ref it holds")                           \
    X(ToInt, 33, (), Jit, "v -- Int", "convert, failing when v has no Int form")                                       \
    X(ToFloat, 34, (), Jit, "v -- Float", "convert, failing when v has no Float form")                                 \
    X(ToBool, 35, (), Jit, "v -- Bool", "convert, failing when v has no Bool form")                                    \
    X(ToString, 36, (), Jit, "v -- String", "the text of v")                                                           \
    X(TryToInt, 37, (), Jit, "v -- Int|nil", "convert, nil when v has no Int form")                                    \
    X(TryToFloat, 38, (), Jit, "v -- Float|nil", "convert, nil when v has no Float form")                              \
    X(TryToBool, 39, (), Jit, "v -- Bool|nil", "convert, nil when v has no Bool form")                                 \
    X(TryToString, 40, (), Jit, "v -- String|nil", "the text of v")                                                    \
    X(PushHandler, 41, (Target), Unnamed, "--", "install a handler that catches at T")                                 \
    X(PushFlaggedHandler, 42, (Target), Unnamed, "--", "install a handler marked as flagged that catches at T")        \
    X(PopHandler, 43, (), Unnamed, "--", "remove the innermost handler")                                               \
    X(Throw, 44, (), Unnamed, "v --", "unwind to the innermost handler with v")                                        \
    X(TryFail, 45, (), Unnamed, "v --", "fail with \"try! failed: \" and the text of v")                               \
    X(CallHostModule, 46, (Constant, Constant, ArgCount), Interp, "args -- result",                                    \
      "call the host function named by two String constants (module, function) with n arguments")                      \
    X(AddInt, 48, (), Jit, "Int Int -- Int", "add two Ints, wrapping")                                                 \
    X(SubInt, 49, (), Jit, "Int Int -- Int", "subtract two Ints, wrapping")                                            \
    X(MulInt, 50, (), Jit, "Int Int -- Int", "multiply two Ints, wrapping")                                            \
    X(LtInt, 51, (), Jit, "Int Int -- Bool", "a < b for two Ints")                                                     \
    X(LeInt, 52, (), Jit, "Int Int -- Bool", "a <= b for two Ints")                                                    \
    X(JumpIfNil, 53, (Target), Jit, "v -- v | nil --", "when v is nil drop it and continue at T")                      \
    X(GtInt, 54, (), Jit, "Int Int -- Bool", "a > b for two Ints")                                                     \
    X(GeInt, 55, (), Jit, "Int Int -- Bool", "a >= b for two Ints")                                                    \
    X(EqInt, 56, (), Jit, "Int Int -- Bool", "a == b for two Ints")                                                    \
    X(NeqInt, 57, (), Jit, "Int Int -- Bool", "a != b for two Ints")                                                   \
    X(ArrLoad, 58, (), Jit, "array i -- v", "read element i")                                                          \
    X(ArrStore, 59, (), Jit, "array i v -- nil", "write element i")                                                    \
    X(RefLocal, 66, (Local), Interp, "-- Ref", "push a Ref to local L, or the Ref it already holds")                   \
    X(RefGlobal, 67, (Global), Interp, "-- Ref", "push a Ref to global G, or the Ref it already holds")                \
    X(Dup, 85, (), Jit, "v -- v v", "copy the top value")                                                              \
    X(Mod, 86, (), Jit, "a b -- a mod b", "remainder; a zero divisor fails")                                           \
    X(CallHostModuleId, 99, (ModuleId, FunctionId, ArgCount), Jit, "args -- result",                                   \
      "call host function H of module M with n arguments")                                                             \
    X(CallStructMethod, 100, (Constant, ArgCount), Interp, "struct args -- result",                                    \
      "call method K of the receiver's struct type; n counts the receiver")                                            \
    X(MakeFunction, 101, (Function), Jit, "-- function", "push a function value for function F")                       \
    X(CallValue, 102, (ArgCount), Jit, "callee args -- result", "call a function value with n arguments")
// clang-format on

enum class Opcode : std::uint8_t {
#define VH_OPCODE_ENUMERATOR(name, number, ...) name = number,
    VH_OPCODE_LIST(VH_OPCODE_ENUMERATOR)
#undef VH_OPCODE_ENUMERATOR
};

// What an operand indexes or counts; the assembler uses it to resolve labels
// and names, diagnostics to print operands readably.
enum class OperandKind : std::uint8_t {
    Constant,    // index into the program's constants
    Local,       // index into the current frame's locals (0 = first parameter)
    Global,      // index into the globals, parallel to the program's global names
    Target,      // absolute offset into the code block
    Function,    // index into the program's functions
    ArgCount,    // number of arguments taken from the stack
    ModuleId,    // dense host module id
    FunctionId,  // dense host function id within its module
};

inline constexpr std::size_t kMaxOperands = 3;
inline constexpr std::size_t kOperandSize = 4;

// Which engine parts run an instruction.
enum class OpcodeTier : std::uint8_t {
    Jit,      // the interpreter and compiled code
    Interp,   // the interpreter only: a function that uses it stays interpreted
    Unnamed,  // the interpreter only, and diagnostics print it as "<unknown>"
};

struct OpcodeInfo {
    Opcode opcode{};
    // The enumerator's text. The handler instructions 41 to 45 keep theirs
    // here for the assembler, but the name table reports them as unknown.
    std::string_view name;
    std::uint8_t operandCount = 0;
    std::array<OperandKind, kMaxOperands> operands{};
    OpcodeTier tier = OpcodeTier::Interp;
    std::string_view stackEffect;
    std::string_view meaning;

    constexpr bool inNameTable() const noexcept { return tier != OpcodeTier::Unnamed; }
    constexpr bool jitCompiles() const noexcept { return tier == OpcodeTier::Jit; }
};

namespace OpcodeTableDetail {

struct OperandList {
    std::uint8_t count = 0;
    std::array<OperandKind, kMaxOperands> kinds{};
};

template <class... Kinds>
constexpr OperandList operands(Kinds... kinds) {
    static_assert(sizeof...(Kinds) <= kMaxOperands);
    return {static_cast<std::uint8_t>(sizeof...(Kinds)), {kinds...}};
}

constexpr OpcodeInfo row(Opcode opcode, std::string_view name, OperandList list, OpcodeTier tier,
                         std::string_view stackEffect, std::string_view meaning) {
    return {opcode, name, list.count, list.kinds, tier, stackEffect, meaning};
}

#define VH_OPCODE_COUNT_ROW(...) +1
inline constexpr std::size_t kRowCount = 0 VH_OPCODE_LIST(VH_OPCODE_COUNT_ROW);
#undef VH_OPCODE_COUNT_ROW

}  // namespace OpcodeTableDetail

inline constexpr std::size_t kOpcodeCount = OpcodeTableDetail::kRowCount;

// Ascending by number; every valid opcode exactly once.
inline constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable = [] {
    using enum OperandKind;
    using enum OpcodeTier;
    using OpcodeTableDetail::operands;
    using OpcodeTableDetail::row;
    return std::array<OpcodeInfo, kOpcodeCount>{{
#define VH_OPCODE_ROW(name, number, operandKinds, tier, stackEffect, meaning) \
    row(Opcode::name, #name, operands operandKinds, tier, stackEffect, meaning),
        VH_OPCODE_LIST(VH_OPCODE_ROW)
#undef VH_OPCODE_ROW
    }};
}();

namespace OpcodeTableDetail {

// Strictly ascending numbers make every number appear once; an empty stack
// effect or meaning would leave a hole in the reference.
constexpr bool tableIsOrderedAndDescribed() {
    unsigned previous = 0;
    for (const OpcodeInfo& info : kOpcodeTable) {
        const unsigned n = static_cast<unsigned>(info.opcode);
        if (n <= previous || info.name.empty() || info.stackEffect.empty() || info.meaning.empty()) return false;
        previous = n;
    }
    return true;
}

constexpr std::array<std::int8_t, 256> buildSlots() {
    std::array<std::int8_t, 256> slots{};
    slots.fill(-1);
    for (std::size_t i = 0; i < kOpcodeTable.size(); ++i) {
        slots[static_cast<std::uint8_t>(kOpcodeTable[i].opcode)] = static_cast<std::int8_t>(i);
    }
    return slots;
}

inline constexpr std::array<std::int8_t, 256> kSlotByByte = buildSlots();

}  // namespace OpcodeTableDetail

static_assert(OpcodeTableDetail::tableIsOrderedAndDescribed(),
              "the opcode list must be in strictly ascending number, every row with a stack effect and meaning");
static_assert(kOpcodeCount <= 127, "slots are signed bytes");

// The table entry of an opcode byte, or null for a byte that is no instruction.
constexpr const OpcodeInfo* findOpcodeInfo(std::uint8_t byte) noexcept {
    const std::int8_t slot = OpcodeTableDetail::kSlotByByte[byte];
    return slot < 0 ? nullptr : &kOpcodeTable[static_cast<std::size_t>(slot)];
}

constexpr const OpcodeInfo& opcodeInfo(Opcode opcode) noexcept {
    return *findOpcodeInfo(static_cast<std::uint8_t>(opcode));
}

// Bytes occupied by the instruction, opcode byte included.
constexpr std::size_t instructionLength(Opcode opcode) noexcept {
    return 1 + kOperandSize * opcodeInfo(opcode).operandCount;
}

static_assert(instructionLength(Opcode::Return) == 1);
static_assert(instructionLength(Opcode::CallStructMethod) == 9);
static_assert(instructionLength(Opcode::CallHostModule) == 13);

// The operands of the instruction at `instruction`, as many as its row lists
// and 0 for the rest. The caller has checked that the opcode is valid and the
// whole instruction lies inside code: the JIT and tools decode instructions
// they have already measured.
[[nodiscard]] inline std::array<std::uint32_t, kMaxOperands> readOperands(const std::uint8_t* instruction) noexcept {
    std::array<std::uint32_t, kMaxOperands> values{};
    const OpcodeInfo* info = findOpcodeInfo(*instruction);
    const std::size_t count = info == nullptr ? 0 : info->operandCount;
    for (std::size_t i = 0; i < count; ++i) values[i] = vh::core::LoadU32(instruction + 1 + kOperandSize * i);
    return values;
}

// The diagnostic name of an opcode byte: the enumerator's text, or
// "<unknown>" for 0, the gaps, 41 to 45 and everything above 102. Never null.
[[nodiscard]] const char* opcodeName(std::uint8_t opcode) noexcept;

// Decodes the operand at ip and advances ip past it. Fewer than four bytes
// before the end of code raise the VMError "unexpected EOF reading u32" with
// ip, unchanged, as the offset of the operand. Inline: the run loop reads
// every operand through it.
[[nodiscard]] inline std::uint32_t readU32Operand(std::span<const std::uint8_t> code, std::uint64_t& ip) {
    if (ip > code.size() || code.size() - ip < kOperandSize) throwVMError("unexpected EOF reading u32", ip);
    const std::uint8_t* p = code.data() + ip;
    ip += kOperandSize;
    return vh::core::LoadU32(p);
}

}  // namespace BrackwenScript::Script::VM
