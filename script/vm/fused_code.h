#pragma once

// The plain run loop's private copy of a proven program's code, in which
// common sequences start with an internal instruction that runs the whole
// sequence in one dispatch.
//
// The copy has the original's byte layout: only the opcode byte of a
// sequence's first instruction is replaced (and, in a field write, that of
// its StructSetField), every operand and every other instruction stays as it
// was. Offsets (error offsets, frames' return
// addresses, handler and jump targets) therefore mean the same in both, and
// a fused instruction that meets anything but plain values runs the first
// instruction of its sequence as itself and lets the rest follow one by one,
// so errors arise exactly where the unfused code raises them. The
// instrumented body, snapshots, the JIT and every reader of the program see
// only the original code.
//
// Sequences (a, b locals; k a constant; T a target):
//   LoadLocal a; LoadLocal b | Const k; <compare>; JumpIfFalse | JumpIfTrue T
//   LoadLocal a; LoadLocal b | Const k; <arithmetic>; StoreLocal c [; Jump T]
//   LoadLocal i; Const k; AddInt | SubInt; StoreLocal i; Jump T, where T
//     starts a fused Int compare of i and its branch (a counting loop's step)
//   LoadLocal a; LoadLocal b | Const k; <arithmetic>
//   LoadLocal a; LoadLocal i; LoadLocal v; ArrStore; Pop
//   LoadLocal a; LoadLocal i; ArrLoad; StoreLocal d
//   LoadLocal s; StructGetField k
//   LoadLocal s; StructGetField k; LoadLocal t; StructGetField m; Add | Sub | Mul;
//     StoreLocal d
//   LoadLocal s; <value>; StructSetField k; Pop
//   LoadLocal s; LoadLocal s; StructGetField k; <x>; <y>; Mul; Add | Sub;
//     StructSetField k; Pop (a field write whose value updates the field)
//   LoadLocal s; StructGetField k; LoadLocal x | Const x; <arithmetic>;
//     StoreLocal d
//   LoadLocal x | Const k; <arithmetic> (the stack top with x or k), where no
//     other sequence covers the push
//   LoadLocal a; LoadLocal i; ArrLoad; Add | Sub | Mul (the stack top with
//     an element), where no other sequence covers the pushes
//   LoadLocal x1; ... LoadLocal xn; Call f, f taking those n arguments
//     (n from 1 to 3)
// and, one instruction alone, a host call of a library container function.
// A sequence is fused only where control can enter it at its first
// instruction alone: no jump, branch, handler, function entry or return lands
// on any later instruction of it, and none of its bytes is read as an
// operand by any function's decoding of the code (nor, in a field write, any
// operand byte of its value's instructions as an instruction).

#include <cstdint>
#include <span>
#include <vector>

#include "script/vm/opcode.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// Internal instruction bytes, never valid in a program file; each names the
// operation in the middle of its sequence. A program whose reached code uses
// one of these bytes as an opcode finds it replaced by 0 in the copy, so that
// both bodies fail with "unknown opcode" at the same offset.
//
// Where the second operand is decoded matters to the hottest handlers: the
// Int compares and arithmetic, and the generic stores and pushes, take these
// bytes only for a second operand in a local; with a constant they take the
// bytes of VH_FUSED_CONSTANT_LIST, chosen by the constant's kind, which a
// constant never changes. The generic compares and the generic stores with a
// trailing Jump keep one byte for either form and decode it as they run.
// X(name, byte, operation, shape)
// clang-format off
#define VH_FUSED_LIST(X)                                  \
    X(BranchLtInt, 0xE0, LtInt, Branch)                   \
    X(BranchLeInt, 0xE1, LeInt, Branch)                   \
    X(BranchGtInt, 0xE2, GtInt, Branch)                   \
    X(BranchGeInt, 0xE3, GeInt, Branch)                   \
    X(BranchEqInt, 0xE4, EqInt, Branch)                   \
    X(BranchNeqInt, 0xE5, NeqInt, Branch)                 \
    X(BranchLt, 0xE6, Lt, Branch)                         \
    X(BranchLe, 0xE7, Le, Branch)                         \
    X(BranchGt, 0xE8, Gt, Branch)                         \
    X(BranchGe, 0xE9, Ge, Branch)                         \
    X(StoreAddInt, 0xEA, AddInt, Store)                   \
    X(StoreSubInt, 0xEB, SubInt, Store)                   \
    X(StoreMulInt, 0xEC, MulInt, Store)                   \
    X(StoreAdd, 0xED, Add, Store)                         \
    X(StoreSub, 0xEE, Sub, Store)                         \
    X(StoreMul, 0xEF, Mul, Store)                         \
    X(StoreJumpAddInt, 0xF0, AddInt, StoreJump)           \
    X(StoreJumpSubInt, 0xF1, SubInt, StoreJump)           \
    X(StoreJumpMulInt, 0xF2, MulInt, StoreJump)           \
    X(StoreJumpAdd, 0xF3, Add, StoreJump)                 \
    X(StoreJumpSub, 0xF4, Sub, StoreJump)                 \
    X(StoreJumpMul, 0xF5, Mul, StoreJump)
// clang-format on

// LoadLocal a; Const k; <operation>, where k is a constant of the kind the
// handler takes without looking (an Int, or for the generic stores and
// pushes, a Float; a generic operation with an Int constant takes the Int
// byte, which leaves anything but two Ints to the original instructions).
// An operation that meets a constant of no such kind is not fused: its
// instructions could only fail or take the slow path.
// X(name, byte, operation, shape)
// clang-format off
#define VH_FUSED_CONSTANT_LIST(X)                         \
    X(BranchLtIntConst, 0x67, LtInt, Branch)              \
    X(BranchLeIntConst, 0x68, LeInt, Branch)              \
    X(BranchGtIntConst, 0x69, GtInt, Branch)              \
    X(BranchGeIntConst, 0x6A, GeInt, Branch)              \
    X(BranchEqIntConst, 0x6B, EqInt, Branch)              \
    X(BranchNeqIntConst, 0x6C, NeqInt, Branch)            \
    X(StoreAddIntConst, 0x6D, AddInt, Store)              \
    X(StoreSubIntConst, 0x6E, SubInt, Store)              \
    X(StoreMulIntConst, 0x6F, MulInt, Store)              \
    X(StoreJumpAddIntConst, 0x70, AddInt, StoreJump)      \
    X(StoreJumpSubIntConst, 0x71, SubInt, StoreJump)      \
    X(StoreJumpMulIntConst, 0x72, MulInt, StoreJump)      \
    X(PushAddIntConst, 0x73, AddInt, Push)                \
    X(PushSubIntConst, 0x74, SubInt, Push)                \
    X(PushMulIntConst, 0x75, MulInt, Push)                \
    X(StoreAddFloatConst, 0x76, Add, Store)               \
    X(StoreSubFloatConst, 0x77, Sub, Store)               \
    X(StoreMulFloatConst, 0x78, Mul, Store)               \
    X(PushAddFloatConst, 0x79, Add, Push)                 \
    X(PushSubFloatConst, 0x7A, Sub, Push)                 \
    X(PushMulFloatConst, 0x7B, Mul, Push)
// clang-format on

enum class FusedShape : std::uint8_t { Branch, Store, StoreJump, Push };

// A CallHostModuleId of one of the library's container functions (module
// "core", its own argument count) becomes the byte of that function; the run
// loop then does the work on the operand stack when the machine's slot holds
// the library's function and the arguments are the plain case, and makes the
// host call otherwise (container_calls.h).
// X(name, byte, function, argument count)
// clang-format off
#define VH_CONTAINER_CALL_LIST(X)              \
    X(ArrayGet, 0xF6, "arrayGet", 2)           \
    X(ArraySet, 0xF7, "arraySet", 3)           \
    X(DictGet, 0xF8, "dictGet", 2)             \
    X(DictSet, 0xF9, "dictSet", 3)             \
    X(DictContains, 0xFA, "dictContains", 2)   \
    X(SetContains, 0xFB, "setContains", 2)     \
    X(IndexGet, 0xFC, "indexGet", 2)           \
    X(IndexSet, 0xFD, "indexSet", 3)
// clang-format on

// LoadLocal a; LoadLocal b | Const k; <arithmetic>, the result pushed: the
// operands are read from where they stand, without their two pushes.
// X(name, byte, operation)
// clang-format off
#define VH_FUSED_PUSH_LIST(X)                  \
    X(PushAddInt, 0xD7, AddInt)                \
    X(PushSubInt, 0xD8, SubInt)                \
    X(PushMulInt, 0xD9, MulInt)                \
    X(PushAdd, 0xDA, Add)                      \
    X(PushSub, 0xDB, Sub)                      \
    X(PushMul, 0xDC, Mul)
// clang-format on

// An element read from locals into a local: the element is assigned to the
// destination local directly, without the share its push would take and its
// store hand over.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_READ_LIST(X)                  \
    X(LoadElement, 0xDD, 16)
// clang-format on

// LoadLocal s; StructGetField k: the field pushed from the struct in the
// local.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_FIELD_READ_LIST(X)            \
    X(LoadField, 0xD6, 10)
// clang-format on

// A CallHostModuleId of a library maths function of one Float (its module,
// its own argument count) becomes the byte of that function; the run loop
// computes it on the operand stack when the machine's slot holds the
// library's function and the argument is a Float the function takes without
// failing, and makes the host call otherwise.
// X(name, byte, module, function, argument count)
// clang-format off
#define VH_LIBRARY_CALL_LIST(X)                \
    X(MathSqrt, 0xDE, "math", "sqrt", 1)
// clang-format on

// Writes into a container held by a local, the result dropped: the
// container is written in place, without the share of it that its push
// would take and its Pop drop. StoreElement takes its value from another
// local. StoreField takes it from a run of instructions that cannot call,
// store, branch or touch the struct's stack slot (see below); the struct's
// push becomes a Ref to its local, and the StructSetField ending the run
// carries FieldWriteEnd, which writes through that Ref and takes the Pop.
// X(name, byte, length of the sequence, 0 when it varies)
// clang-format off
#define VH_FUSED_WRITE_LIST(X)                 \
    X(StoreElement, 0xFE, 17)                  \
    X(StoreField, 0xFF, 0)
#define VH_FUSED_END_LIST(X)                   \
    X(FieldWriteEnd, 0xDF, 0)
// clang-format on

// A counting loop's step and the jump back to its test: the counter local
// i takes i + k or i - k, k an Int constant, then, where nothing counts the
// back edge, the loop's head (a fused Int compare of i with a local or an
// Int constant and its branch) is tested in the same dispatch.
// The first of these serve the usual loops, i <= n and i < n with
// JumpIfFalse, i stepped by 1 (read from no constant); the last two any Int
// step, Int compare and branch. Those of
// VH_FUSED_LOOP_LIST have the limit in a local, those of
// VH_FUSED_LOOP_CONSTANT_LIST in a constant.
// X(name, byte, operation, the head's compare, or "" for any)
// clang-format off
#define VH_FUSED_LOOP_LIST(X)                  \
    X(LoopAddIntLe, 0xD2, AddInt, "LeInt")     \
    X(LoopAddIntLt, 0xD3, AddInt, "LtInt")     \
    X(LoopAddInt, 0xD4, AddInt, "")            \
    X(LoopSubInt, 0xD5, SubInt, "")
#define VH_FUSED_LOOP_CONSTANT_LIST(X)              \
    X(LoopAddIntLeConst, 0x7C, AddInt, "LeInt")     \
    X(LoopAddIntLtConst, 0x7D, AddInt, "LtInt")     \
    X(LoopAddIntConst, 0x7E, AddInt, "")            \
    X(LoopSubIntConst, 0x7F, SubInt, "")
// clang-format on

// Two fields of structs held by locals, combined by a generic arithmetic
// and stored into a local that holds a plain value: both fields are read
// where they stand, without their pushes and the shares a push of a struct
// takes.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_FIELD_PAIR_LIST(X)            \
    X(StoreFieldPair, 0xD1, 26)
// clang-format on

// A field updated from itself and a product, s.f = s.f + x * y or
// s.f - x * y, x a local or constant, y a local, a constant or another field
// of the same struct (s.g):
//   LoadLocal s; LoadLocal s; StructGetField k; LoadLocal x | Const x;
//   LoadLocal y | Const y | LoadLocal s; StructGetField m;
//   Mul; Add | Sub; StructSetField k; Pop
// It is a field write first (StoreField and FieldWriteEnd, its inner reads
// and product fused as usual): whatever its one dispatch does not take runs
// as that write.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_FIELD_UPDATE_LIST(X)          \
    X(FieldUpdate, 0x80, 33)                   \
    X(FieldUpdateByField, 0x81, 38)
// clang-format on

// A field of a struct held by a local, combined by a generic arithmetic with
// a local or constant and stored into a local that holds a plain value:
//   LoadLocal s; StructGetField k; LoadLocal x | Const x; Add | Sub | Mul;
//   StoreLocal d
// The field is read where it stands, without its push. Whatever its one
// dispatch does not take runs as LoadField and the instructions after it.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_FIELD_OPERAND_LIST(X)         \
    X(StoreFieldOperand, 0x82, 21)
// clang-format on

// LoadLocal x | Const k; <arithmetic>: the value below the push (the stack
// top) is the left operand and takes the result in place, the right one is
// read where it stands. The Int-typed operations and the generic Add, Sub
// and Mul take two Ints (wrapping) and the generic ones two Floats; with a
// constant, the loader chooses by its kind as for the constant forms above
// (an Int operation only with an Int constant, a generic one with an Int
// constant as its Int form). The generic Div is fused only with an Int
// constant that is a positive power of two (the shift of the Div's own
// halving) or a Float constant that is not zero. Anything else runs the
// push as itself and the operation after it.
// X(name, byte, operation, second operand: Local, IntConst or FloatConst)
// clang-format off
#define VH_FUSED_TOP_LIST(X)                              \
    X(TopAddInt, 0xA0, AddInt, Local)                     \
    X(TopSubInt, 0xA1, SubInt, Local)                     \
    X(TopMulInt, 0xA2, MulInt, Local)                     \
    X(TopAdd, 0xA3, Add, Local)                           \
    X(TopSub, 0xA4, Sub, Local)                           \
    X(TopMul, 0xA5, Mul, Local)                           \
    X(TopAddIntConst, 0xA6, AddInt, IntConst)             \
    X(TopSubIntConst, 0xA7, SubInt, IntConst)             \
    X(TopMulIntConst, 0xA8, MulInt, IntConst)             \
    X(TopDivIntConst, 0xA9, Div, IntConst)                \
    X(TopAddFloatConst, 0xAA, Add, FloatConst)            \
    X(TopSubFloatConst, 0xAB, Sub, FloatConst)            \
    X(TopMulFloatConst, 0xAC, Mul, FloatConst)            \
    X(TopDivFloatConst, 0xAD, Div, FloatConst)
// clang-format on

// LoadLocal a; LoadLocal i; ArrLoad; Add | Sub | Mul: the stack top with an
// element of an array held by a local, read where it stands, without its
// push: two Ints (wrapping) or two Floats, as the generic operation takes
// them. A following Add or Sub of the two values then on the stack top (two
// Ints or two Floats), and a StoreLocal after that, run in the same dispatch
// (an accumulation, s = s + x * a[i]). Anything else runs the first
// LoadLocal as itself.
// X(name, byte, length of the sequence)
// clang-format off
#define VH_FUSED_TOP_ELEMENT_LIST(X)           \
    X(TopElement, 0xAE, 12)
// clang-format on

// LoadLocal x1; ... LoadLocal xn; Call f, where f takes exactly those n
// arguments: the callee's frame is made with the locals copied straight into
// its own, without their pushes and the argument moves off the stack. Only
// plain values (Nil, Bool, Int, Float) are copied so, with the JIT off, the
// callee's locals, frame and stack room to be had without growing anything
// and no depth limit near; anything else runs the first LoadLocal as itself
// and the rest one by one, so errors, call stacks and the JIT's counts are
// those of the original instructions.
// X(name, byte, number of arguments)
// clang-format off
#define VH_FUSED_CALL_LIST(X)                  \
    X(CallLocals1, 0xC0, 1)                    \
    X(CallLocals2, 0xC1, 2)                    \
    X(CallLocals3, 0xC2, 3)
// clang-format on

// The stack-top forms' own range of internal bytes (those after the list
// are kept for later), then the call forms'.
inline constexpr std::uint8_t kFirstTopFormByte = 0xA0;
inline constexpr std::uint8_t kLastTopFormByte = 0xBF;
inline constexpr std::uint8_t kFirstCallFormByte = 0xC0;
inline constexpr std::uint8_t kLastCallFormByte = 0xCF;
inline constexpr std::size_t kTopFormOperationAt = 5;  // the arithmetic after the push
inline constexpr std::size_t kTopFormLength = 6;
inline constexpr std::uint8_t kTopElementByte = 0xAE;
inline constexpr std::size_t kTopElementIndexAt = 5;       // LoadLocal i
inline constexpr std::size_t kTopElementLoadAt = 10;       // ArrLoad
inline constexpr std::size_t kTopElementOperationAt = 11;  // Add, Sub or Mul
inline constexpr std::size_t kTopElementLength = 12;

// The field forms' own range of internal bytes, apart from the rest.
inline constexpr std::uint8_t kFirstFieldFormByte = 0x80;
inline constexpr std::uint8_t kLastFieldFormByte = 0x9F;
inline constexpr std::uint8_t kFieldUpdateByte = 0x80;
inline constexpr std::uint8_t kFieldUpdateByFieldByte = 0x81;
inline constexpr std::uint8_t kFieldOperandByte = 0x82;

// The internal bytes form five runs: the constant forms from
// kFirstConstantFormByte to kLastConstantFormByte, the field forms from
// kFirstFieldFormByte to kLastFieldFormByte, the stack-top forms from
// kFirstTopFormByte to kLastTopFormByte, the call forms from
// kFirstCallFormByte to kLastCallFormByte, and the rest from kFirstFusedByte
// up to 0xFF.
inline constexpr std::uint8_t kFirstConstantFormByte = 0x67;
inline constexpr std::uint8_t kFirstLoopConstantByte = 0x7C;
inline constexpr std::uint8_t kLastConstantFormByte = 0x7F;
inline constexpr std::uint8_t kFirstFusedByte = 0xD1;
inline constexpr std::uint8_t kFieldPairByte = 0xD1;
inline constexpr std::uint8_t kFirstLoopByte = 0xD2;
inline constexpr std::uint8_t kLoadFieldByte = 0xD6;
inline constexpr std::uint8_t kFirstPushByte = 0xD7;
inline constexpr std::uint8_t kLoadElementByte = 0xDD;
inline constexpr std::uint8_t kMathSqrtByte = 0xDE;
inline constexpr std::uint8_t kFieldWriteEndByte = 0xDF;
inline constexpr std::uint8_t kFirstSequenceByte = 0xE0;
inline constexpr std::uint8_t kLastSequenceByte = 0xF5;
inline constexpr std::uint8_t kFirstContainerCallByte = 0xF6;
inline constexpr std::uint8_t kLastContainerCallByte = 0xFD;
inline constexpr std::uint8_t kStoreElementByte = 0xFE;
inline constexpr std::uint8_t kStoreFieldByte = 0xFF;
inline constexpr std::uint8_t kLastFusedByte = 0xFF;
// The sequences with a trailing Jump have the highest bytes.
inline constexpr std::uint8_t kFirstStoreJumpByte = 0xF0;

// Whether byte is one of the plain body's internal instructions.
constexpr bool isInternalByte(std::uint8_t byte) noexcept {
    return byte >= kFirstFusedByte || (byte >= kFirstConstantFormByte && byte <= kLastConstantFormByte) ||
           (byte >= kFirstFieldFormByte && byte <= kLastFieldFormByte) ||
           (byte >= kFirstTopFormByte && byte <= kLastTopFormByte) ||
           (byte >= kFirstCallFormByte && byte <= kLastCallFormByte);
}

// Byte offsets inside a fused sequence (every sequence has the same shape up
// to its last instruction).
inline constexpr std::size_t kFusedSecondAt = 5;      // LoadLocal b or Const k
inline constexpr std::size_t kFusedOperationAt = 10;  // the compare or the arithmetic
inline constexpr std::size_t kFusedLastAt = 11;       // the branch or the StoreLocal
inline constexpr std::size_t kFusedPushLength = 11;   // a pushed result
inline constexpr std::size_t kFusedLength = 16;       // without the trailing Jump
inline constexpr std::size_t kFusedJumpLength = 21;   // with it

// LoadLocal a; LoadLocal i; LoadLocal v; ArrStore; Pop.
inline constexpr std::size_t kStoreElementIndexAt = 5;
inline constexpr std::size_t kStoreElementValueAt = 10;
inline constexpr std::size_t kStoreElementStoreAt = 15;
inline constexpr std::size_t kStoreElementPopAt = 16;
inline constexpr std::size_t kStoreElementLength = 17;

// LoadLocal s; StructGetField k.
inline constexpr std::size_t kLoadFieldGetAt = 5;
inline constexpr std::size_t kLoadFieldLength = 10;

// LoadLocal s; StructGetField k; LoadLocal t; StructGetField m; <arithmetic>;
// StoreLocal d.
inline constexpr std::size_t kFieldPairFirstGetAt = 5;
inline constexpr std::size_t kFieldPairSecondAt = 10;
inline constexpr std::size_t kFieldPairSecondGetAt = 15;
inline constexpr std::size_t kFieldPairOperationAt = 20;
inline constexpr std::size_t kFieldPairStoreAt = 21;
inline constexpr std::size_t kFieldPairLength = 26;

// LoadLocal s; LoadLocal s; StructGetField k; LoadLocal|Const x;
// LoadLocal|Const y; Mul; Add|Sub; StructSetField k; Pop.
inline constexpr std::size_t kFieldUpdateReadAt = 5;
inline constexpr std::size_t kFieldUpdateGetAt = 10;
inline constexpr std::size_t kFieldUpdateXAt = 15;
inline constexpr std::size_t kFieldUpdateYAt = 20;
inline constexpr std::size_t kFieldUpdateMulAt = 25;
inline constexpr std::size_t kFieldUpdateOperationAt = 26;
inline constexpr std::size_t kFieldUpdateSetAt = 27;
inline constexpr std::size_t kFieldUpdatePopAt = 32;
inline constexpr std::size_t kFieldUpdateLength = 33;
// The same with y = s.g: LoadLocal s; StructGetField m from kFieldUpdateYAt.
inline constexpr std::size_t kFieldUpdateByFieldGetAt = 25;
inline constexpr std::size_t kFieldUpdateByFieldMulAt = 30;
inline constexpr std::size_t kFieldUpdateByFieldOperationAt = 31;
inline constexpr std::size_t kFieldUpdateByFieldSetAt = 32;
inline constexpr std::size_t kFieldUpdateByFieldLength = 38;

// LoadLocal s; StructGetField k; LoadLocal|Const x; <arithmetic>; StoreLocal d.
inline constexpr std::size_t kFieldOperandGetAt = 5;
inline constexpr std::size_t kFieldOperandXAt = 10;
inline constexpr std::size_t kFieldOperandOperationAt = 15;
inline constexpr std::size_t kFieldOperandStoreAt = 16;
inline constexpr std::size_t kFieldOperandLength = 21;

// LoadLocal a; LoadLocal i; ArrLoad; StoreLocal d.
inline constexpr std::size_t kLoadElementIndexAt = 5;
inline constexpr std::size_t kLoadElementLoadAt = 10;
inline constexpr std::size_t kLoadElementStoreAt = 11;
inline constexpr std::size_t kLoadElementLength = 16;

// LoadLocal x1; ... LoadLocal xn; Call f: the Call after n LoadLocals.
inline constexpr std::size_t kCallFormArgumentLength = 5;
inline constexpr std::size_t callFormLength(std::size_t arguments) { return (arguments + 1) * kCallFormArgumentLength; }

// The most instructions a field write's value may take.
inline constexpr std::size_t kFieldValueMaxInstructions = 32;

// What the proof's walk learned about each byte of the code, over every
// function; a byte may carry several.
enum CodeRole : std::uint8_t {
    kRoleStart = 1,    // a reached instruction begins here
    kRoleOperand = 2,  // a reached instruction's operand covers it
    kRoleLanding = 4,  // control arrives here other than by falling through
};

// The copy of code for roles (one per byte of code), with the sequences
// fused; constants are the program's, whose kinds choose the constant forms,
// and arities its functions' numbers of arguments, which choose the call
// forms.
[[nodiscard]] std::vector<std::uint8_t> buildFusedCode(std::span<const std::uint8_t> code,
                                                       std::span<const std::uint8_t> roles,
                                                       std::span<const Runtime::Value> constants,
                                                       std::span<const std::uint16_t> arities);

}  // namespace BrackwenScript::Script::VM
