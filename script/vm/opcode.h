#pragma once

// The instruction set: opcode numbers, operand layout and names.
//
// An instruction is one opcode byte followed by zero to three operands, each
// an unsigned 32-bit little-endian integer with no alignment, so instructions
// are 1, 5, 9 or 13 bytes long. Jump and handler targets are absolute offsets
// into the program's code block, in the same space as function entries.
//
// The numbers are shared with the script compiler and the JIT and never change.
// kOpcodeTable is the one description of the set; the interpreter, the JIT,
// the diagnostics and the test assembler all expand from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/byte_reader.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

enum class Opcode : std::uint8_t {
    Const = 1,
    Add = 2,
    Sub = 3,
    Mul = 4,
    Div = 5,
    Return = 6,
    LoadLocal = 7,
    StoreLocal = 8,
    Pop = 9,
    Eq = 10,
    Jump = 11,
    JumpIfFalse = 12,
    Lt = 13,
    Neq = 14,
    Le = 15,
    Gt = 16,
    Ge = 17,
    Call = 18,
    JumpIfTrue = 19,
    Not = 20,
    BitAnd = 21,
    BitOr = 22,
    BitXor = 23,
    BitNot = 24,
    Shl = 25,
    Shr = 26,
    Unwrap = 27,
    NewStruct = 28,
    StructGetField = 29,
    StructSetField = 30,
    LoadGlobal = 31,
    StoreGlobal = 32,
    ToInt = 33,
    ToFloat = 34,
    ToBool = 35,
    ToString = 36,
    TryToInt = 37,
    TryToFloat = 38,
    TryToBool = 39,
    TryToString = 40,
    PushHandler = 41,
    PushFlaggedHandler = 42,
    PopHandler = 43,
    Throw = 44,
    TryFail = 45,
    CallHostModule = 46,
    // 47 is not an instruction.
    AddInt = 48,
    SubInt = 49,
    MulInt = 50,
    LtInt = 51,
    LeInt = 52,
    JumpIfNil = 53,
    GtInt = 54,
    GeInt = 55,
    EqInt = 56,
    NeqInt = 57,
    ArrLoad = 58,
    ArrStore = 59,
    // 60 to 65 are not instructions.
    RefLocal = 66,
    RefGlobal = 67,
    // 68 to 84 are not instructions.
    Dup = 85,
    Mod = 86,
    // 87 to 98 are not instructions.
    CallHostModuleId = 99,
    CallStructMethod = 100,
    MakeFunction = 101,
    CallValue = 102,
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

struct OpcodeInfo {
    Opcode opcode{};
    // The enumerator's text. The handler instructions 41 to 45 keep theirs
    // here for the assembler, but the name table reports them as unknown.
    std::string_view name;
    std::uint8_t operandCount = 0;
    std::array<OperandKind, kMaxOperands> operands{};
    bool inNameTable = true;
};

namespace OpcodeTableDetail {

constexpr OpcodeInfo op(Opcode opcode, std::string_view name) { return {opcode, name, 0, {}, true}; }
constexpr OpcodeInfo op(Opcode opcode, std::string_view name, OperandKind a) { return {opcode, name, 1, {a}, true}; }
constexpr OpcodeInfo op(Opcode opcode, std::string_view name, OperandKind a, OperandKind b) {
    return {opcode, name, 2, {a, b}, true};
}
constexpr OpcodeInfo op(Opcode opcode, std::string_view name, OperandKind a, OperandKind b, OperandKind c) {
    return {opcode, name, 3, {a, b, c}, true};
}
constexpr OpcodeInfo unnamed(OpcodeInfo info) {
    info.inNameTable = false;
    return info;
}

}  // namespace OpcodeTableDetail

inline constexpr std::size_t kOpcodeCount = 66;

// Ascending by number; every valid opcode exactly once.
inline constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable = [] {
    using enum Opcode;
    using enum OperandKind;
    using OpcodeTableDetail::op;
    using OpcodeTableDetail::unnamed;
    return std::array<OpcodeInfo, kOpcodeCount>{{
        op(Const, "Const", Constant),
        op(Add, "Add"),
        op(Sub, "Sub"),
        op(Mul, "Mul"),
        op(Div, "Div"),
        op(Return, "Return"),
        op(LoadLocal, "LoadLocal", Local),
        op(StoreLocal, "StoreLocal", Local),
        op(Pop, "Pop"),
        op(Eq, "Eq"),
        op(Jump, "Jump", Target),
        op(JumpIfFalse, "JumpIfFalse", Target),
        op(Lt, "Lt"),
        op(Neq, "Neq"),
        op(Le, "Le"),
        op(Gt, "Gt"),
        op(Ge, "Ge"),
        op(Call, "Call", Function),
        op(JumpIfTrue, "JumpIfTrue", Target),
        op(Not, "Not"),
        op(BitAnd, "BitAnd"),
        op(BitOr, "BitOr"),
        op(BitXor, "BitXor"),
        op(BitNot, "BitNot"),
        op(Shl, "Shl"),
        op(Shr, "Shr"),
        op(Unwrap, "Unwrap"),
        op(NewStruct, "NewStruct", Constant),
        op(StructGetField, "StructGetField", Constant),
        op(StructSetField, "StructSetField", Constant),
        op(LoadGlobal, "LoadGlobal", Global),
        op(StoreGlobal, "StoreGlobal", Global),
        op(ToInt, "ToInt"),
        op(ToFloat, "ToFloat"),
        op(ToBool, "ToBool"),
        op(ToString, "ToString"),
        op(TryToInt, "TryToInt"),
        op(TryToFloat, "TryToFloat"),
        op(TryToBool, "TryToBool"),
        op(TryToString, "TryToString"),
        unnamed(op(PushHandler, "PushHandler", Target)),
        unnamed(op(PushFlaggedHandler, "PushFlaggedHandler", Target)),
        unnamed(op(PopHandler, "PopHandler")),
        unnamed(op(Throw, "Throw")),
        unnamed(op(TryFail, "TryFail")),
        op(CallHostModule, "CallHostModule", Constant, Constant, ArgCount),
        op(AddInt, "AddInt"),
        op(SubInt, "SubInt"),
        op(MulInt, "MulInt"),
        op(LtInt, "LtInt"),
        op(LeInt, "LeInt"),
        op(JumpIfNil, "JumpIfNil", Target),
        op(GtInt, "GtInt"),
        op(GeInt, "GeInt"),
        op(EqInt, "EqInt"),
        op(NeqInt, "NeqInt"),
        op(ArrLoad, "ArrLoad"),
        op(ArrStore, "ArrStore"),
        op(RefLocal, "RefLocal", Local),
        op(RefGlobal, "RefGlobal", Global),
        op(Dup, "Dup"),
        op(Mod, "Mod"),
        op(CallHostModuleId, "CallHostModuleId", ModuleId, FunctionId, ArgCount),
        op(CallStructMethod, "CallStructMethod", Constant, ArgCount),
        op(MakeFunction, "MakeFunction", Function),
        op(CallValue, "CallValue", ArgCount),
    }};
}();

namespace OpcodeTableDetail {

// The gaps in the numbering, written out once more so that the table cannot
// silently gain an opcode the compiler never emits or lose one it does.
constexpr bool isValidNumber(unsigned n) {
    return (n >= 1 && n <= 46) || (n >= 48 && n <= 59) || n == 66 || n == 67 || n == 85 || n == 86 ||
           (n >= 99 && n <= 102);
}

constexpr bool tableIsOrderedAndComplete() {
    unsigned expected = 0;
    for (const OpcodeInfo& info : kOpcodeTable) {
        const unsigned n = static_cast<unsigned>(info.opcode);
        do {
            ++expected;
        } while (expected <= 255 && !isValidNumber(expected));
        if (n != expected || info.name.empty() || info.operandCount > kMaxOperands) return false;
    }
    return expected == static_cast<unsigned>(Opcode::CallValue);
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

static_assert(OpcodeTableDetail::tableIsOrderedAndComplete(),
              "kOpcodeTable must list every valid opcode exactly once, in ascending order");
static_assert(kOpcodeTable.front().opcode == Opcode::Const && kOpcodeTable.back().opcode == Opcode::CallValue);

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
