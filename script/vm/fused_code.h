#pragma once

// The plain run loop's private copy of a proven program's code, in which
// common sequences start with an internal instruction that runs the whole
// sequence in one dispatch.
//
// The copy has the original's byte layout: only the opcode byte of a
// sequence's first instruction is replaced (and, in a field write, that of
// its StructSetField), every operand and every other instruction stays as it
// was. Offsets (error offsets, frames' return addresses, handler and jump
// targets) therefore mean the same in both, and a fused instruction that
// meets anything but the values its fast path takes runs the first
// instruction of its sequence as itself and lets the rest follow one by one,
// so errors arise exactly where the unfused code raises them. The
// instrumented body, snapshots, the JIT and every reader of the program see
// only the original code.
//
// VH_FUSED_FORM_LIST is the one description of the forms: each row is a
// form's name, its internal byte, the shape of the code it replaces and the
// further condition it needs; the loader's matching, the run loop's dispatch
// table and labels, the handlers' offsets, the checks below and the
// reference in OPCODES.md all expand from it. A form is one row here plus its
// handler `fused_<name>` in interpreter.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "script/vm/opcode.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// A shape is the instructions of the sequence in order, separated by spaces.
// Each is an opcode name or a few joined by "|" (any of them, all of one
// length), optionally followed by
//   :Int, :Float    (a Const only) a constant of that kind;
//   :One            an Int constant 1;
//   :PowerOfTwo     a positive Int power of two;
//   :NonZeroFloat   a Float other than zero (-0.0 is zero);
//   =c              the same first operand as every other instruction
//                   marked with the letter c.
// `Value` stands for a run of up to kFieldValueMaxInstructions instructions
// between the LoadLocal that starts the shape and the instruction of the
// next step that takes the LoadLocal's value as its deepest operand (a field
// write's value, an element's index and value, a container call's other
// arguments): instructions that cannot call out, store, branch or throw a
// script value through anything but their own failure and never reach below
// that value's slot, so nothing in the run can change the local or look at
// the slot.
//
// Every instruction of a shape after the first is entered only by falling
// through from the one before it (no jump, branch, handler, function entry
// or return lands on it), and no byte of any of them but their opcodes is
// decoded as an instruction by any function; the first is read as an opcode
// by every function that reaches it.
//
// Guards:
//   None             the shape alone.
//   Outside          only where no form chosen at an earlier instruction
//                    covers this one (a form's handler reads the opcode bytes
//                    inside its sequence as the original's).
//   CalleeTakesAll   the Call's callee takes exactly the pushed locals.
//   host(m, f, n)    the CallHostModuleId (the shape's last instruction or
//                    the one before a last StoreLocal or Pop, after
//                    LoadLocals only) calls the library's function f of
//                    module m, by its dense ids, with its own n arguments.
//   loopHead(c, L)   the Jump goes back to a counting loop's head, fused
//                    before this step: a compare of the same counter with an
//                    Int (L: Local, the limit in a local; Const, an Int
//                    constant) and its branch; with c, the head compares by c
//                    and leaves by JumpIfFalse, without, any Int compare and
//                    either branch.
//   FieldWrite       the instructions between the first and the
//                    StructSetField are a field write's value (see Value);
//                    the StructSetField's byte becomes FieldWriteEnd's.
//   EndOfFieldWrite  never chosen by itself: placed by a FieldWrite form.
//   KeyLend          the CallHostModuleId is the form of a dictionary get,
//                    a dictionary contains, a set contains or a set insert.
//   KeyRead          the Const holds a String and the CallHostModuleId is
//                    the form of a dictionary get, a dictionary contains or
//                    a set contains.
//   ElementKey       the CallHostModuleId is the form of a dictionary get, a
//                    dictionary contains, a set contains or a set insert.
//   LentCallee       the instructions right after push only locals and
//                    constants, as many as the CallValue after them takes.
//   DictUpdate       (`LoadLocal d; LoadLocal|Const k`) followed, at once
//                    or after a run of plain instructions that leaves one
//                    value above the two (see Value), by a DictUpdateEnd
//                    row's shape whose get and set are the library's
//                    dictGet and dictSet, whose LoadLocal names d and whose
//                    key is the same instruction with the same operand; the
//                    End row with no run between, DictAddEnd after one. That
//                    row's first byte becomes its own.
//                    Failing those, the get of the same dictionary and key
//                    (`LoadLocal d; LoadLocal|Const k; CallHostModuleId`)
//                    right after, then a run of plain instructions that
//                    leaves one value above the get's (see Value), then
//                    `Add|AddInt CallHostModuleId Pop` whose set is the
//                    library's dictSet: the first row alone, its pair lent to
//                    that set through the instructions as they are.
//   DictUpdateEnd    never chosen by itself: placed by a DictUpdate form.
//   Borrow           the LoadLocal's container goes to the instruction after
//                    the Value run alone, pushed without a share (see
//                    setBorrowed): a CallHostModuleId must be a container
//                    call's form, an ArrLoad's index more than one LoadLocal
//                    (that one the run loop joins by itself). Its span
//                    covers nothing for Outside rows: the handler reads no
//                    byte of the run.
//
// The loader walks the reached instructions in order and gives each the first
// row whose shape and guard hold there; the instructions inside a chosen
// sequence are walked too (a handler that falls back runs them), except by
// Outside rows. The order of the rows is therefore their precedence.
//
// X(name, byte, shape, guard)
// clang-format off
#define VH_FUSED_FORM_LIST(X)                                                                                        \
    /* Calls whose arguments are all locals: the callee's frame made straight from them. */                         \
    X(CallLocals1, 0xC0, "LoadLocal Call", CalleeTakesAll)                                                           \
    X(CallLocals2, 0xC1, "LoadLocal LoadLocal Call", CalleeTakesAll)                                                 \
    X(CallLocals3, 0xC2, "LoadLocal LoadLocal LoadLocal Call", CalleeTakesAll)                                       \
    /* Library calls run on the operand stack (container_calls.h). */                                               \
    X(ArrayGet, 0xF6, "CallHostModuleId", host("core", "arrayGet", 2))                                               \
    X(ArraySet, 0xF7, "CallHostModuleId", host("core", "arraySet", 3))                                               \
    X(ArrayPush, 0xD0, "CallHostModuleId", host("core", "arrayPush", 2))                                             \
    X(DictGet, 0xF8, "CallHostModuleId", host("core", "dictGet", 2))                                                 \
    X(DictSet, 0xF9, "CallHostModuleId", host("core", "dictSet", 3))                                                 \
    X(DictContains, 0xFA, "CallHostModuleId", host("core", "dictContains", 2))                                       \
    X(SetContains, 0xFB, "CallHostModuleId", host("core", "setContains", 2))                                         \
    X(SetInsert, 0xFE, "CallHostModuleId", host("core", "setInsert", 2))                                             \
    X(IndexGet, 0xFC, "CallHostModuleId", host("core", "indexGet", 2))                                               \
    X(IndexSet, 0xFD, "CallHostModuleId", host("core", "indexSet", 3))                                               \
    X(MathSqrt, 0xDE, "CallHostModuleId", host("math", "sqrt", 1))                                                   \
    /* str.len of a text a local holds: the length pushed, the text lent (no share taken or dropped). */          \
    X(LenOfLocal, 0x8C, "LoadLocal CallHostModuleId", host("str", "len", 1))                                         \
    /* An array's count and its last element, the array a local holds keeping Values (not packed Bools): */      \
    /* pushed, the element's share moved out of the array, none of the array taken or dropped. */                   \
    X(CountOfLocal, 0xAF, "LoadLocal CallHostModuleId", host("core", "arrayCount", 1))                               \
    X(PopOfLocal, 0xB3, "LoadLocal CallHostModuleId", host("core", "arrayPop", 1))                                   \
    /* A scalar a local holds pushed onto an array of Values with room that a local holds, the Nil result */      \
    /* dropped: the value's words written into the room, no share of the array taken or dropped. */                \
    X(AppendLocal, 0xB4, "LoadLocal LoadLocal CallHostModuleId Pop", host("core", "arrayPush", 2))                   \
    /* A text constant pushed as the key of a dictionary get, a contains or a set insert right after it: lent */  \
    /* (no share taken or dropped). */                                                                               \
    X(KeyConstant, 0x93, "Const CallHostModuleId", KeyLend)                                                          \
    /* Elements of an array held by a local, written from a local or constant, from an element of an array */      \
    /* held by a local, and read into a local. */                                                                    \
    X(CopyElement, 0x86, "LoadLocal LoadLocal LoadLocal LoadLocal ArrLoad ArrStore Pop", None)                      \
    X(StoreElement, 0x94, "LoadLocal LoadLocal LoadLocal|Const ArrStore Pop", None)                                  \
    X(LoadElement, 0xDD, "LoadLocal LoadLocal ArrLoad StoreLocal", None)                                             \
    /* An element or field of a part (a row or record) an array held by a local keeps, at Int indices locals */  \
    /* hold (`grid[i][j]`, `items[i].price`): pushed from where it stands, no share of the part taken. */            \
    X(PartElement, 0x9D, "LoadLocal LoadLocal ArrLoad LoadLocal ArrLoad", None)                                     \
    X(PartField, 0x9E, "LoadLocal LoadLocal ArrLoad StructGetField", None)                                          \
    /* An element of an array a field of a record held by a local holds, at an Int index a local or */              \
    /* constant holds (`items.w[i]`): pushed, or stored by a StoreLocal after it, no share of the array */          \
    /* taken. */                                                                                                    \
    X(FieldElement, 0xB0, "LoadLocal StructGetField LoadLocal|Const ArrLoad", None)                                 \
    /* An element of an array held by a local at an Int index read from an array a local holds, at an */             \
    /* Int index a local or constant holds (`tokens[at[0]]`, `values[order[i]]`): pushed, or stored by a */          \
    /* StoreLocal after it, without a share of either array taken. */                                                \
    X(IndirectElement, 0xBB, "LoadLocal LoadLocal LoadLocal|Const ArrLoad ArrLoad", None)                            \
    /* An element of an array held by a local, at an Int index a local holds, combined with a local or */         \
    /* constant (`h[k] = h[k] + 1`) or with a product of one and an element of an array a local holds (`r[j] = */  \
    /* r[j] - f * s[j]`), and written back in place. */                                                             \
    X(ElementStepInt, 0xB8,                                                                                          \
      "LoadLocal=a LoadLocal=i LoadLocal=a LoadLocal=i ArrLoad LoadLocal|Const AddInt|SubInt|MulInt ArrStore Pop",   \
      None)                                                                                                          \
    X(ElementStep, 0xB9,                                                                                             \
      "LoadLocal=a LoadLocal=i LoadLocal=a LoadLocal=i ArrLoad LoadLocal|Const Add|Sub|Mul ArrStore Pop", None)      \
    X(ElementUpdate, 0xBA,                                                                                           \
      "LoadLocal=a LoadLocal=i LoadLocal=a LoadLocal=i ArrLoad LoadLocal|Const LoadLocal LoadLocal ArrLoad Mul "     \
      "Add|Sub ArrStore Pop",                                                                                        \
      None)                                                                                                          \
    /* The same at an Int constant index (`at[0] = at[0] + 1`: a position shared by calls in a one-element */        \
    /* array), by the Int operations. */                                                                             \
    X(CellStepInt, 0xBC,                                                                                             \
      "LoadLocal=a Const:Int=i LoadLocal=a Const:Int=i ArrLoad LoadLocal|Const AddInt|SubInt|MulInt ArrStore Pop",   \
      None)                                                                                                          \
    /* An Int element of an array held by a local, at an Int index a local holds, compared with an Int a local */ \
    /* holds and branched on (`if rest[i] < left`): nothing pushed, no share of the array taken. */                \
    X(ElementBranchBelow, 0xCE, "LoadLocal LoadLocal ArrLoad LoadLocal LtInt|LeInt JumpIfFalse|JumpIfTrue", None)   \
    X(ElementBranchAbove, 0xCF, "LoadLocal LoadLocal ArrLoad LoadLocal GtInt|GeInt JumpIfFalse|JumpIfTrue", None)   \
    /* An Int local compared with an Int field of a record a local holds and branched on (`if i == */               \
    /* items.count`): nothing pushed, no share of the record taken. */                                              \
    X(FieldBranch, 0xB1, "LoadLocal LoadLocal StructGetField LtInt|LeInt|EqInt JumpIfFalse|JumpIfTrue", None)       \
    X(FieldBranchNegated, 0xB2,                                                                                     \
      "LoadLocal LoadLocal StructGetField GtInt|GeInt|NeqInt JumpIfFalse|JumpIfTrue", None)                         \
    /* A field of a record a local holds tested against a constant and branched on (`if input.coin == 1`, */     \
    /* `if rec.state != "open"`): nothing pushed, no share of the record taken. */                                  \
    X(FieldEqualsConst, 0xB5, "LoadLocal StructGetField Const EqInt|Eq JumpIfFalse|JumpIfTrue", None)               \
    X(FieldDiffersConst, 0xB6, "LoadLocal StructGetField Const NeqInt|Neq JumpIfFalse|JumpIfTrue", None)            \
    /* A dictionary entry read into a local, dictionary and key in locals (`node = nodes[id]`). */                  \
    X(LoadEntry, 0x8D, "LoadLocal LoadLocal CallHostModuleId StoreLocal", host("core", "dictGet", 2))               \
    /* An entry of a dictionary a local holds, under a key a local or constant holds, set to a sum with its */     \
    /* value: `d[k] = x + d[k]` (x computed by a run of plain instructions) and `d[k] = d[k] + x` (x a local or */ \
    /* constant). The first two pushes lend the dictionary and key; one of the End rows, placed by the first */    \
    /* (never chosen by itself), looks the key up once and writes the sum into the entry. By an Int key with a */  \
    /* Step row right after it, the first row makes the whole update itself. With x computed after the get */     \
    /* (`d[k] = d[k] + i % 5`), the first row lends the pair to the get, run, Add and set as they are. */          \
    X(DictUpdate, 0x8F, "LoadLocal LoadLocal|Const", DictUpdate)                                                      \
    X(DictAddEnd, 0x90, "LoadLocal LoadLocal|Const CallHostModuleId Add|AddInt CallHostModuleId Pop", DictUpdateEnd) \
    X(DictStepEnd, 0x91,                                                                                             \
      "LoadLocal LoadLocal|Const CallHostModuleId LoadLocal|Const Add|AddInt CallHostModuleId Pop", DictUpdateEnd)  \
    X(DictStepUnwrapEnd, 0x92,                                                                                       \
      "LoadLocal LoadLocal|Const CallHostModuleId Unwrap LoadLocal|Const Add|AddInt CallHostModuleId Pop",          \
      DictUpdateEnd)                                                                                                 \
    /* A local compared with a local or constant, and the branch on the result. */                                  \
    X(BranchLtInt, 0xE0, "LoadLocal LoadLocal LtInt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchLeInt, 0xE1, "LoadLocal LoadLocal LeInt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchGtInt, 0xE2, "LoadLocal LoadLocal GtInt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchGeInt, 0xE3, "LoadLocal LoadLocal GeInt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchEqInt, 0xE4, "LoadLocal LoadLocal EqInt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchNeqInt, 0xE5, "LoadLocal LoadLocal NeqInt JumpIfFalse|JumpIfTrue", None)                                 \
    X(BranchLtIntConst, 0x67, "LoadLocal Const:Int LtInt JumpIfFalse|JumpIfTrue", None)                              \
    X(BranchLeIntConst, 0x68, "LoadLocal Const:Int LeInt JumpIfFalse|JumpIfTrue", None)                              \
    X(BranchGtIntConst, 0x69, "LoadLocal Const:Int GtInt JumpIfFalse|JumpIfTrue", None)                              \
    X(BranchGeIntConst, 0x6A, "LoadLocal Const:Int GeInt JumpIfFalse|JumpIfTrue", None)                              \
    X(BranchEqIntConst, 0x6B, "LoadLocal Const:Int EqInt JumpIfFalse|JumpIfTrue", None)                              \
    X(BranchNeqIntConst, 0x6C, "LoadLocal Const:Int NeqInt JumpIfFalse|JumpIfTrue", None)                            \
    X(BranchLt, 0xE6, "LoadLocal LoadLocal|Const Lt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchLe, 0xE7, "LoadLocal LoadLocal|Const Le JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchGt, 0xE8, "LoadLocal LoadLocal|Const Gt JumpIfFalse|JumpIfTrue", None)                                   \
    X(BranchGe, 0xE9, "LoadLocal LoadLocal|Const Ge JumpIfFalse|JumpIfTrue", None)                                   \
    /* A local tested for nil and dropped (`if r == nil`), without pushing it. */                                  \
    X(BranchNilLocal, 0x8B, "LoadLocal JumpIfNil Pop", None)                                                         \
    /* A counting loop's step and its jump back, with the loop's head tested in the same dispatch. */               \
    X(LoopAddIntLe, 0xD2, "LoadLocal=i Const:One AddInt StoreLocal=i Jump", loopHead("LeInt", Local))               \
    X(LoopAddIntLt, 0xD3, "LoadLocal=i Const:One AddInt StoreLocal=i Jump", loopHead("LtInt", Local))               \
    X(LoopAddInt, 0xD4, "LoadLocal=i Const:Int AddInt StoreLocal=i Jump", loopHead("", Local))                      \
    X(LoopSubInt, 0xD5, "LoadLocal=i Const:Int SubInt StoreLocal=i Jump", loopHead("", Local))                      \
    X(LoopAddIntLeConst, 0x7C, "LoadLocal=i Const:One AddInt StoreLocal=i Jump", loopHead("LeInt", Const))          \
    X(LoopAddIntLtConst, 0x7D, "LoadLocal=i Const:One AddInt StoreLocal=i Jump", loopHead("LtInt", Const))          \
    X(LoopAddIntConst, 0x7E, "LoadLocal=i Const:Int AddInt StoreLocal=i Jump", loopHead("", Const))                 \
    X(LoopSubIntConst, 0x7F, "LoadLocal=i Const:Int SubInt StoreLocal=i Jump", loopHead("", Const))                 \
    /* A local and a local or constant combined into a local, then a Jump. A generic operation with an Int */       \
    /* constant runs as its Int form: on two Ints both wrap, and the Int form leaves the rest to the original. */   \
    X(StoreJumpAddIntConst, 0x70, "LoadLocal Const:Int AddInt|Add StoreLocal Jump", None)                            \
    X(StoreJumpSubIntConst, 0x71, "LoadLocal Const:Int SubInt|Sub StoreLocal Jump", None)                            \
    X(StoreJumpMulIntConst, 0x72, "LoadLocal Const:Int MulInt|Mul StoreLocal Jump", None)                            \
    X(StoreJumpAddInt, 0xF0, "LoadLocal LoadLocal AddInt StoreLocal Jump", None)                                     \
    X(StoreJumpSubInt, 0xF1, "LoadLocal LoadLocal SubInt StoreLocal Jump", None)                                     \
    X(StoreJumpMulInt, 0xF2, "LoadLocal LoadLocal MulInt StoreLocal Jump", None)                                     \
    X(StoreJumpAdd, 0xF3, "LoadLocal LoadLocal|Const Add StoreLocal Jump", None)                                     \
    X(StoreJumpSub, 0xF4, "LoadLocal LoadLocal|Const Sub StoreLocal Jump", None)                                     \
    X(StoreJumpMul, 0xF5, "LoadLocal LoadLocal|Const Mul StoreLocal Jump", None)                                     \
    /* The same without the Jump. */                                                                                 \
    X(StoreAddIntConst, 0x6D, "LoadLocal Const:Int AddInt|Add StoreLocal", None)                                     \
    X(StoreSubIntConst, 0x6E, "LoadLocal Const:Int SubInt|Sub StoreLocal", None)                                     \
    X(StoreMulIntConst, 0x6F, "LoadLocal Const:Int MulInt|Mul StoreLocal", None)                                     \
    X(StoreAddFloatConst, 0x76, "LoadLocal Const:Float Add StoreLocal", None)                                        \
    X(StoreSubFloatConst, 0x77, "LoadLocal Const:Float Sub StoreLocal", None)                                        \
    X(StoreMulFloatConst, 0x78, "LoadLocal Const:Float Mul StoreLocal", None)                                        \
    X(StoreAddInt, 0xEA, "LoadLocal LoadLocal AddInt StoreLocal", None)                                              \
    X(StoreSubInt, 0xEB, "LoadLocal LoadLocal SubInt StoreLocal", None)                                              \
    X(StoreMulInt, 0xEC, "LoadLocal LoadLocal MulInt StoreLocal", None)                                              \
    X(StoreAdd, 0xED, "LoadLocal LoadLocal Add StoreLocal", None)                                                    \
    X(StoreSub, 0xEE, "LoadLocal LoadLocal Sub StoreLocal", None)                                                    \
    X(StoreMul, 0xEF, "LoadLocal LoadLocal Mul StoreLocal", None)                                                    \
    /* The same with the result pushed. */                                                                           \
    X(PushAddIntConst, 0x73, "LoadLocal Const:Int AddInt|Add", None)                                                 \
    X(PushSubIntConst, 0x74, "LoadLocal Const:Int SubInt|Sub", None)                                                 \
    X(PushMulIntConst, 0x75, "LoadLocal Const:Int MulInt|Mul", None)                                                 \
    X(PushAddFloatConst, 0x79, "LoadLocal Const:Float Add", None)                                                    \
    X(PushSubFloatConst, 0x7A, "LoadLocal Const:Float Sub", None)                                                    \
    X(PushMulFloatConst, 0x7B, "LoadLocal Const:Float Mul", None)                                                    \
    /* A local reduced by an Int constant, pushed or stored (see the stack-top forms below). */                    \
    X(PushModIntConst, 0x9A, "LoadLocal Const:Int Mod", None)                                                        \
    X(PushBitAndIntConst, 0x9B, "LoadLocal Const:Int BitAnd", None)                                                  \
    X(PushShrIntConst, 0x9C, "LoadLocal Const:Int Shr", None)                                                        \
    X(PushAddInt, 0xD7, "LoadLocal LoadLocal AddInt", None)                                                          \
    X(PushSubInt, 0xD8, "LoadLocal LoadLocal SubInt", None)                                                          \
    X(PushMulInt, 0xD9, "LoadLocal LoadLocal MulInt", None)                                                          \
    X(PushAdd, 0xDA, "LoadLocal LoadLocal Add", None)                                                                \
    X(PushSub, 0xDB, "LoadLocal LoadLocal Sub", None)                                                                \
    X(PushMul, 0xDC, "LoadLocal LoadLocal Mul", None)                                                                \
    /* Fields of structs held by locals: two combined into a local, one with a local or constant, one pushed. */    \
    X(StoreFieldPair, 0xD1, "LoadLocal StructGetField LoadLocal StructGetField Add|Sub|Mul StoreLocal", None)       \
    X(StoreFieldOperand, 0x82, "LoadLocal StructGetField LoadLocal|Const Add|Sub|Mul StoreLocal", None)             \
    X(LoadField, 0xD6, "LoadLocal StructGetField", None)                                                             \
    /* The function field a CallValue calls right after its arguments' pushes; run as itself but after a get. */   \
    X(LentCallee, 0x5D, "StructGetField", LentCallee)                                                                \
    /* A local combined with a field of a struct a local holds, into a local (`total = total + node.weight`). */      \
    X(StoreLocalField, 0x87, "LoadLocal LoadLocal StructGetField Add|Sub|Mul StoreLocal", None)                      \
    X(StoreLocalFieldInt, 0x88, "LoadLocal LoadLocal StructGetField AddInt|SubInt|MulInt StoreLocal", None)          \
    /* A field updated from itself and a product (of locals, constants or a field of the same struct), and any */   \
    /* field written through the local that holds the struct; FieldWriteEnd takes the StructSetField and Pop. */    \
    X(FieldUpdate, 0x80,                                                                                             \
      "LoadLocal=s LoadLocal=s StructGetField=k LoadLocal|Const LoadLocal|Const Mul Add|Sub StructSetField=k Pop",   \
      FieldWrite)                                                                                                    \
    X(FieldUpdateByField, 0x81,                                                                                      \
      "LoadLocal=s LoadLocal=s StructGetField=k LoadLocal|Const LoadLocal=s StructGetField Mul Add|Sub "            \
      "StructSetField=k Pop",                                                                                        \
      FieldWrite)                                                                                                    \
    /* A field stepped by a local or constant (`cell.count = cell.count + 1`), by the Int or the generic */          \
    /* operations. */                                                                                                \
    X(FieldStepInt, 0x89,                                                                                            \
      "LoadLocal=s LoadLocal=s StructGetField=k LoadLocal|Const AddInt|SubInt|MulInt StructSetField=k Pop",          \
      FieldWrite)                                                                                                    \
    X(FieldStep, 0x8A, "LoadLocal=s LoadLocal=s StructGetField=k LoadLocal|Const Add|Sub|Mul StructSetField=k Pop",  \
      FieldWrite)                                                                                                    \
    /* A field written from a local (`p.next = prev`): before StoreField, which takes the same shape in three */  \
    /* dispatches. */                                                                                                \
    X(StoreFieldFromLocal, 0xCB, "LoadLocal LoadLocal StructSetField Pop", None)                                     \
    X(StoreField, 0xFF, "LoadLocal Value StructSetField Pop", FieldWrite)                                            \
    X(FieldWriteEnd, 0xDF, "StructSetField", EndOfFieldWrite)                                                        \
    /* The stack top combined with an element of an array held by a local (generic or Int operations), then */   \
    /* maybe accumulated. */                                                                                         \
    X(TopElement, 0xAE, "LoadLocal LoadLocal ArrLoad Add|Sub|Mul", Outside)                                          \
    X(TopElementInt, 0x8E, "LoadLocal LoadLocal ArrLoad AddInt|SubInt|MulInt", Outside)                             \
    /* The stack top combined with a local or constant; the generic Div only by a power of two or a Float. */       \
    X(TopAddInt, 0xA0, "LoadLocal AddInt", Outside)                                                                  \
    X(TopSubInt, 0xA1, "LoadLocal SubInt", Outside)                                                                  \
    X(TopMulInt, 0xA2, "LoadLocal MulInt", Outside)                                                                  \
    X(TopAdd, 0xA3, "LoadLocal Add", Outside)                                                                        \
    X(TopSub, 0xA4, "LoadLocal Sub", Outside)                                                                        \
    X(TopMul, 0xA5, "LoadLocal Mul", Outside)                                                                        \
    X(TopAddIntConst, 0xA6, "Const:Int AddInt|Add", Outside)                                                         \
    X(TopSubIntConst, 0xA7, "Const:Int SubInt|Sub", Outside)                                                         \
    X(TopMulIntConst, 0xA8, "Const:Int MulInt|Mul", Outside)                                                         \
    X(TopDivIntConst, 0xA9, "Const:PowerOfTwo Div", Outside)                                                         \
    X(TopAddFloatConst, 0xAA, "Const:Float Add", Outside)                                                            \
    X(TopSubFloatConst, 0xAB, "Const:Float Sub", Outside)                                                            \
    X(TopMulFloatConst, 0xAC, "Const:Float Mul", Outside)                                                            \
    X(TopDivFloatConst, 0xAD, "Const:NonZeroFloat Div", Outside)                                                     \
    /* The stack top reduced by an Int constant (`i % 50`, `rgb >> 16`, `rgb & 255`): a remainder by a */          \
    /* divisor other than zero, a shift by 0 to 63. */                                                               \
    X(TopModIntConst, 0x97, "Const:Int Mod", Outside)                                                                \
    X(TopBitAndIntConst, 0x98, "Const:Int BitAnd", Outside)                                                          \
    X(TopShrIntConst, 0x99, "Const:Int Shr", Outside)                                                                \
    /* A dictionary a local holds read by a text constant (`d["k"]`), or asked whether it holds one, as a set */     \
    /* a local holds is: the answer in one dispatch, a contains joined with the forward branch on it. */             \
    X(KeyRead, 0x95, "LoadLocal Const CallHostModuleId", KeyRead)                                                    \
    /* A dictionary a local holds read by a text element of an array a local holds, at an Int index a local */     \
    /* holds (`d[names[i]]`), or asked whether it holds one, as a set a local holds is, or given one: the text */   \
    /* looked up where the array keeps it, the value found stored, added or pushed, an answer joined with the */    \
    /* forward branch on it. */                                                                                      \
    X(ElementKey, 0x96, "LoadLocal LoadLocal LoadLocal ArrLoad CallHostModuleId", ElementKey)                          \
    /* A container held by a local (or through the Refs it holds), read or written after a run computing the */     \
    /* rest of the operands: pushed borrowed, so that neither the push nor the use touches its share. */             \
    X(BorrowForElementRead, 0x83, "LoadLocal Value ArrLoad", Borrow)                                                 \
    X(BorrowForElementWrite, 0x84, "LoadLocal Value ArrStore", Borrow)                                               \
    X(BorrowForContainerCall, 0x85, "LoadLocal Value CallHostModuleId", Borrow)                                      \
    /* A local copied into a local (`prev = p`), a Jump after it taken in the same dispatch. */                    \
    X(CopyLocal, 0xCA, "LoadLocal StoreLocal", None)                                                                 \
    /* A local returned (`return acc`): its value handed to the caller's top with the frame left in one dispatch. */  \
    X(ReturnLocal, 0x9F, "LoadLocal Return", None)                                                                   \
    /* A local that sums the elements of an array held by a local, at an Int index a local holds: `s = s + a[k]`. */ \
    X(AddElement, 0xC7, "LoadLocal=s LoadLocal LoadLocal ArrLoad AddInt|Add StoreLocal=s", None)
// clang-format on

enum class FusedForm : std::uint8_t {
#define VH_FUSED_ENUMERATOR(name, ...) name,
    VH_FUSED_FORM_LIST(VH_FUSED_ENUMERATOR)
#undef VH_FUSED_ENUMERATOR
};

// What a Const of a shape must hold.
enum class ConstantClass : std::uint8_t { Any, Int, Float, One, PowerOfTwo, NonZeroFloat };

// One instruction of a shape.
struct ShapeStep {
    static constexpr std::size_t kMaxAlternatives = 3;
    std::array<Opcode, kMaxAlternatives> opcodes{};
    std::uint8_t alternatives = 0;  // 0: a field write's Value
    ConstantClass constant = ConstantClass::Any;
    char capture = 0;         // 0: none
    std::uint8_t offset = 0;  // from the shape's first byte
    std::uint8_t length = 0;

    constexpr bool isValue() const noexcept { return alternatives == 0; }
    constexpr bool takes(std::uint8_t byte) const noexcept {
        for (std::size_t i = 0; i < alternatives; ++i) {
            if (static_cast<std::uint8_t>(opcodes[i]) == byte) return true;
        }
        return false;
    }
};

struct FusedShape {
    static constexpr std::size_t kMaxSteps = 13;
    std::array<ShapeStep, kMaxSteps> steps{};
    std::uint8_t count = 0;
    std::uint8_t length = 0;  // 0 when a Value makes it vary

    constexpr std::span<const ShapeStep> view() const noexcept { return {steps.data(), count}; }
};

enum class GuardKind : std::uint8_t {
    None,
    Outside,
    CalleeTakesAll,
    Host,
    LoopHead,
    FieldWrite,
    EndOfFieldWrite,
    Borrow,
    DictUpdate,
    DictUpdateEnd,
    KeyLend,
    KeyRead,
    ElementKey,
    LentCallee
};
enum class LimitForm : std::uint8_t { Local, Const };

// A name held in the row itself, read as a string_view: the table of forms
// then holds no pointers, so it lies in read-only data, and loading a
// program neither relocates it nor writes its pages.
template <std::size_t N>
struct FusedName {
    std::array<char, N> chars{};
    std::uint8_t size = 0;

    constexpr FusedName() = default;
    // Implicit, as the view it stands for converts.
    constexpr FusedName(std::string_view text) {  // NOLINT(google-explicit-constructor)
        if (text.size() > N) throw "a name longer than a fused form's row holds";
        for (std::size_t i = 0; i < text.size(); ++i) chars[i] = text[i];
        size = static_cast<std::uint8_t>(text.size());
    }
    constexpr operator std::string_view() const noexcept { return {chars.data(), size}; }
    constexpr bool empty() const noexcept { return size == 0; }
    friend constexpr bool operator==(const FusedName& name, std::string_view text) noexcept {
        return std::string_view(name) == text;
    }
};

struct FusedGuard {
    GuardKind kind = GuardKind::None;
    FusedName<16> module{};              // Host
    FusedName<24> function{};            // Host: the function; LoopHead: the head's compare, empty for any
    std::uint32_t argCount = 0;          // Host
    LimitForm limit = LimitForm::Local;  // LoopHead
};

namespace FusedGuards {
inline constexpr FusedGuard None{};
inline constexpr FusedGuard Outside{.kind = GuardKind::Outside};
inline constexpr FusedGuard CalleeTakesAll{.kind = GuardKind::CalleeTakesAll};
inline constexpr FusedGuard FieldWrite{.kind = GuardKind::FieldWrite};
inline constexpr FusedGuard EndOfFieldWrite{.kind = GuardKind::EndOfFieldWrite};
inline constexpr FusedGuard Borrow{.kind = GuardKind::Borrow};
inline constexpr FusedGuard DictUpdate{.kind = GuardKind::DictUpdate};
inline constexpr FusedGuard DictUpdateEnd{.kind = GuardKind::DictUpdateEnd};
inline constexpr FusedGuard KeyLend{.kind = GuardKind::KeyLend};
inline constexpr FusedGuard KeyRead{.kind = GuardKind::KeyRead};
inline constexpr FusedGuard ElementKey{.kind = GuardKind::ElementKey};
inline constexpr FusedGuard LentCallee{.kind = GuardKind::LentCallee};
inline constexpr LimitForm Local = LimitForm::Local;
inline constexpr LimitForm Const = LimitForm::Const;
constexpr FusedGuard host(std::string_view module, std::string_view function, std::uint32_t argCount) {
    return {.kind = GuardKind::Host, .module = module, .function = function, .argCount = argCount};
}
constexpr FusedGuard loopHead(std::string_view compare, LimitForm limit) {
    return {.kind = GuardKind::LoopHead, .function = compare, .limit = limit};
}
}  // namespace FusedGuards

// The most instructions a field write's value may take.
inline constexpr std::size_t kFieldValueMaxInstructions = 32;

namespace FusedShapeDetail {

// A failure here is a malformed row: it stops the table's constant
// evaluation, so the build fails on it.
[[noreturn]] inline void malformedShape(const char*) { throw "malformed fused shape"; }

constexpr Opcode opcodeNamed(std::string_view name) {
    for (const OpcodeInfo& info : kOpcodeTable) {
        if (info.name == name) return info.opcode;
    }
    malformedShape("no opcode of that name");
}

constexpr ConstantClass constantClassNamed(std::string_view name) {
    if (name == "Int") return ConstantClass::Int;
    if (name == "Float") return ConstantClass::Float;
    if (name == "One") return ConstantClass::One;
    if (name == "PowerOfTwo") return ConstantClass::PowerOfTwo;
    if (name == "NonZeroFloat") return ConstantClass::NonZeroFloat;
    malformedShape("no constant class of that name");
}

constexpr ShapeStep parseStep(std::string_view word) {
    ShapeStep step;
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
        if (word.size() != eq + 2) malformedShape("a capture is one letter");
        step.capture = word[eq + 1];
        word = word.substr(0, eq);
    }
    if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
        step.constant = constantClassNamed(word.substr(colon + 1));
        word = word.substr(0, colon);
        if (word != "Const") malformedShape("only a Const has a constant class");
    }
    if (word == "Value") {
        if (step.capture != 0) malformedShape("a Value has no operand");
        return step;
    }
    while (!word.empty()) {
        const std::size_t bar = word.find('|');
        if (step.alternatives == ShapeStep::kMaxAlternatives) malformedShape("too many alternatives");
        step.opcodes[step.alternatives++] = opcodeNamed(word.substr(0, bar));
        word = bar == std::string_view::npos ? std::string_view() : word.substr(bar + 1);
    }
    step.length = static_cast<std::uint8_t>(instructionLength(step.opcodes[0]));
    for (std::size_t i = 1; i < step.alternatives; ++i) {
        if (instructionLength(step.opcodes[i]) != step.length) malformedShape("alternatives of different lengths");
    }
    if (step.capture != 0 && step.length == 1) malformedShape("a capture needs an operand");
    return step;
}

// A Value may only stand between the first LoadLocal and the instruction
// that takes what it pushes.
constexpr FusedShape parseShape(std::string_view text) {
    FusedShape shape;
    bool varies = false;
    std::size_t offset = 0;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (shape.count == FusedShape::kMaxSteps) malformedShape("too many instructions");
        ShapeStep step = parseStep(word);
        step.offset = static_cast<std::uint8_t>(offset);
        if (step.isValue()) {
            if (shape.count != 1 || !shape.steps[0].takes(static_cast<std::uint8_t>(Opcode::LoadLocal)) ||
                text.empty()) {
                malformedShape("a Value follows the shape's first LoadLocal and ends at a further instruction");
            }
            varies = true;
        }
        offset += step.length;
        shape.steps[shape.count++] = step;
    }
    if (shape.count == 0) malformedShape("an empty shape");
    shape.length = varies ? 0 : static_cast<std::uint8_t>(offset);
    return shape;
}

}  // namespace FusedShapeDetail

struct FusedFormInfo {
    FusedForm form{};
    std::uint8_t byte = 0;
    FusedShape shape;
    FusedGuard guard;
};

inline constexpr std::array kFusedForms = [] {
    using namespace FusedGuards;
    return std::array{
#define VH_FUSED_ROW(name, number, shapeText, guard) \
    FusedFormInfo{FusedForm::name, number, FusedShapeDetail::parseShape(shapeText), guard},
        VH_FUSED_FORM_LIST(VH_FUSED_ROW)
#undef VH_FUSED_ROW
    };
}();

// Each form's name and shape as written in VH_FUSED_FORM_LIST, by form, for
// tests and the opcode reference: the run loop reads only kFusedForms, so a
// program that never names a form holds none of these texts.
struct FusedFormText {
    std::string_view name;
    std::string_view shapeText;
};
inline constexpr std::array kFusedFormTexts = {
#define VH_FUSED_TEXT(name, number, shapeText, guard) FusedFormText{#name, shapeText},
    VH_FUSED_FORM_LIST(VH_FUSED_TEXT)
#undef VH_FUSED_TEXT
};
static_assert(kFusedFormTexts.size() == kFusedForms.size());

constexpr const FusedFormInfo& fusedForm(FusedForm form) noexcept {
    return kFusedForms[static_cast<std::size_t>(form)];
}
constexpr std::uint8_t fusedByte(FusedForm form) noexcept { return fusedForm(form).byte; }

// Where instruction `step` of form's shape starts, from the form's first
// byte, and the bytes the whole shape takes (a fixed shape only).
constexpr std::size_t fusedStepAt(FusedForm form, std::size_t step) noexcept {
    return fusedForm(form).shape.steps[step].offset;
}
constexpr std::size_t fusedLength(FusedForm form) noexcept { return fusedForm(form).shape.length; }

namespace FusedShapeDetail {
constexpr std::array<bool, 256> internalBytes() {
    std::array<bool, 256> internal{};
    for (const FusedFormInfo& info : kFusedForms) internal[info.byte] = true;
    return internal;
}
inline constexpr std::array<bool, 256> kInternalBytes = internalBytes();
}  // namespace FusedShapeDetail

// The library calls the plain body runs in place (the Host rows of the
// fused forms), each given a bit: the internal byte's bit, or kNoLibraryBit.
inline constexpr std::uint8_t kNoLibraryBit = 0xFF;
inline constexpr std::array<std::uint8_t, 256> kLibraryBit = [] {
    std::array<std::uint8_t, 256> bits{};
    bits.fill(kNoLibraryBit);
    std::uint8_t next = 0;
    for (const FusedFormInfo& form : kFusedForms) {
        if (form.guard.kind == GuardKind::Host) bits[form.byte] = next++;
    }
    if (next > 32) throw "more library calls than bits";
    return bits;
}();

// Whether byte is one of the plain body's internal instructions. Such a byte
// is never valid in a program file: a program whose reached code uses one as
// an opcode finds it replaced by 0 in the copy, so that both bodies fail with
// "unknown opcode" at the same offset.
constexpr bool isInternalByte(std::uint8_t byte) noexcept { return FusedShapeDetail::kInternalBytes[byte]; }

// The handlers' offsets, as the rows lay them out. The compares, stores and
// pushes of two operands share theirs: LoadLocal a; LoadLocal b | Const k;
// the operation; the branch or StoreLocal; the Jump.
inline constexpr std::size_t kFusedSecondAt = fusedStepAt(FusedForm::BranchLtInt, 1);
inline constexpr std::size_t kFusedOperationAt = fusedStepAt(FusedForm::BranchLtInt, 2);
inline constexpr std::size_t kFusedLastAt = fusedStepAt(FusedForm::BranchLtInt, 3);
inline constexpr std::size_t kFusedPushLength = fusedLength(FusedForm::PushAddInt);
inline constexpr std::size_t kFusedLength = fusedLength(FusedForm::StoreAddInt);
inline constexpr std::size_t kFusedJumpLength = fusedLength(FusedForm::StoreJumpAddInt);

inline constexpr std::size_t kStoreElementIndexAt = fusedStepAt(FusedForm::StoreElement, 1);
inline constexpr std::size_t kStoreElementValueAt = fusedStepAt(FusedForm::StoreElement, 2);
inline constexpr std::size_t kStoreElementLength = fusedLength(FusedForm::StoreElement);

inline constexpr std::size_t kCopyElementIndexAt = fusedStepAt(FusedForm::CopyElement, 1);
inline constexpr std::size_t kCopyElementSourceAt = fusedStepAt(FusedForm::CopyElement, 2);
inline constexpr std::size_t kCopyElementSourceIndexAt = fusedStepAt(FusedForm::CopyElement, 3);
inline constexpr std::size_t kCopyElementLength = fusedLength(FusedForm::CopyElement);

inline constexpr std::size_t kLoadElementIndexAt = fusedStepAt(FusedForm::LoadElement, 1);
inline constexpr std::size_t kLoadElementStoreAt = fusedStepAt(FusedForm::LoadElement, 3);
inline constexpr std::size_t kLoadElementLength = fusedLength(FusedForm::LoadElement);

inline constexpr std::size_t kAddElementArrayAt = fusedStepAt(FusedForm::AddElement, 1);
inline constexpr std::size_t kAddElementIndexAt = fusedStepAt(FusedForm::AddElement, 2);
inline constexpr std::size_t kAddElementOperationAt = fusedStepAt(FusedForm::AddElement, 4);
inline constexpr std::size_t kAddElementLength = fusedLength(FusedForm::AddElement);

inline constexpr std::size_t kPartIndexAt = fusedStepAt(FusedForm::PartElement, 1);
inline constexpr std::size_t kPartInnerIndexAt = fusedStepAt(FusedForm::PartElement, 3);
inline constexpr std::size_t kPartElementLength = fusedLength(FusedForm::PartElement);
inline constexpr std::size_t kPartFieldGetAt = fusedStepAt(FusedForm::PartField, 3);
inline constexpr std::size_t kPartFieldLength = fusedLength(FusedForm::PartField);
static_assert(kPartIndexAt == fusedStepAt(FusedForm::PartField, 1));

inline constexpr std::size_t kFieldElementGetAt = fusedStepAt(FusedForm::FieldElement, 1);
inline constexpr std::size_t kFieldElementIndexAt = fusedStepAt(FusedForm::FieldElement, 2);
inline constexpr std::size_t kFieldElementLength = fusedLength(FusedForm::FieldElement);

// The element's own read, the operand it is combined with (a local or
// constant, or the product's first factor), the product's array and index,
// and the operation; the same in the Int and generic step rows.
inline constexpr std::size_t kElementStepXAt = fusedStepAt(FusedForm::ElementStep, 5);
inline constexpr std::size_t kElementStepOperationAt = fusedStepAt(FusedForm::ElementStep, 6);
inline constexpr std::size_t kElementStepLength = fusedLength(FusedForm::ElementStep);
static_assert(kElementStepXAt == fusedStepAt(FusedForm::ElementStepInt, 5) &&
              kElementStepOperationAt == fusedStepAt(FusedForm::ElementStepInt, 6) &&
              kElementStepLength == fusedLength(FusedForm::ElementStepInt));
static_assert(kElementStepXAt == fusedStepAt(FusedForm::CellStepInt, 5) &&
              kElementStepOperationAt == fusedStepAt(FusedForm::CellStepInt, 6) &&
              kElementStepLength == fusedLength(FusedForm::CellStepInt));
inline constexpr std::size_t kIndirectCellAt = fusedStepAt(FusedForm::IndirectElement, 1);
inline constexpr std::size_t kIndirectIndexAt = fusedStepAt(FusedForm::IndirectElement, 2);
inline constexpr std::size_t kIndirectElementLength = fusedLength(FusedForm::IndirectElement);
inline constexpr std::size_t kElementUpdateIndexAt = fusedStepAt(FusedForm::ElementUpdate, 1);
inline constexpr std::size_t kElementUpdateXAt = fusedStepAt(FusedForm::ElementUpdate, 5);
inline constexpr std::size_t kElementUpdateSourceAt = fusedStepAt(FusedForm::ElementUpdate, 6);
inline constexpr std::size_t kElementUpdateSourceIndexAt = fusedStepAt(FusedForm::ElementUpdate, 7);
inline constexpr std::size_t kElementUpdateOperationAt = fusedStepAt(FusedForm::ElementUpdate, 10);
inline constexpr std::size_t kElementUpdateLength = fusedLength(FusedForm::ElementUpdate);
static_assert(kElementUpdateIndexAt == fusedStepAt(FusedForm::ElementStep, 1));

inline constexpr std::size_t kElementBranchIndexAt = fusedStepAt(FusedForm::ElementBranchBelow, 1);
inline constexpr std::size_t kElementBranchBoundAt = fusedStepAt(FusedForm::ElementBranchBelow, 3);
inline constexpr std::size_t kElementBranchCompareAt = fusedStepAt(FusedForm::ElementBranchBelow, 4);
inline constexpr std::size_t kElementBranchJumpAt = fusedStepAt(FusedForm::ElementBranchBelow, 5);
inline constexpr std::size_t kElementBranchLength = fusedLength(FusedForm::ElementBranchBelow);
static_assert(kElementBranchJumpAt == fusedStepAt(FusedForm::ElementBranchAbove, 5) &&
              kElementBranchLength == fusedLength(FusedForm::ElementBranchAbove));

inline constexpr std::size_t kFieldBranchHolderAt = fusedStepAt(FusedForm::FieldBranch, 1);
inline constexpr std::size_t kFieldBranchGetAt = fusedStepAt(FusedForm::FieldBranch, 2);
inline constexpr std::size_t kFieldBranchCompareAt = fusedStepAt(FusedForm::FieldBranch, 3);
inline constexpr std::size_t kFieldBranchJumpAt = fusedStepAt(FusedForm::FieldBranch, 4);
inline constexpr std::size_t kFieldBranchLength = fusedLength(FusedForm::FieldBranch);
static_assert(kFieldBranchJumpAt == fusedStepAt(FusedForm::FieldBranchNegated, 4) &&
              kFieldBranchLength == fusedLength(FusedForm::FieldBranchNegated));

inline constexpr std::size_t kFieldConstGetAt = fusedStepAt(FusedForm::FieldEqualsConst, 1);
inline constexpr std::size_t kFieldConstAt = fusedStepAt(FusedForm::FieldEqualsConst, 2);
inline constexpr std::size_t kFieldConstCompareAt = fusedStepAt(FusedForm::FieldEqualsConst, 3);
inline constexpr std::size_t kFieldConstJumpAt = fusedStepAt(FusedForm::FieldEqualsConst, 4);
inline constexpr std::size_t kFieldConstLength = fusedLength(FusedForm::FieldEqualsConst);
static_assert(kFieldConstJumpAt == fusedStepAt(FusedForm::FieldDiffersConst, 4) &&
              kFieldConstLength == fusedLength(FusedForm::FieldDiffersConst));

inline constexpr std::size_t kLoadEntryKeyAt = fusedStepAt(FusedForm::LoadEntry, 1);
inline constexpr std::size_t kLoadEntryStoreAt = fusedStepAt(FusedForm::LoadEntry, 3);
inline constexpr std::size_t kLoadEntryLength = fusedLength(FusedForm::LoadEntry);

inline constexpr std::size_t kKeyReadKeyAt = fusedStepAt(FusedForm::KeyRead, 1);
inline constexpr std::size_t kKeyReadCallAt = fusedStepAt(FusedForm::KeyRead, 2);
inline constexpr std::size_t kKeyReadLength = fusedLength(FusedForm::KeyRead);

inline constexpr std::size_t kElementKeyArrayAt = fusedStepAt(FusedForm::ElementKey, 1);
inline constexpr std::size_t kElementKeyIndexAt = fusedStepAt(FusedForm::ElementKey, 2);
inline constexpr std::size_t kElementKeyCallAt = fusedStepAt(FusedForm::ElementKey, 4);
inline constexpr std::size_t kElementKeyLength = fusedLength(FusedForm::ElementKey);

// An entry updated by a sum: the key's instruction at kDictUpdateKeyAt of
// the first row and of each End row, the End rows' get, their x (the Step
// rows) and their operation.
inline constexpr std::size_t kDictUpdateKeyAt = fusedStepAt(FusedForm::DictUpdate, 1);
inline constexpr std::size_t kDictUpdateLength = fusedLength(FusedForm::DictUpdate);
inline constexpr std::size_t kDictAddOperationAt = fusedStepAt(FusedForm::DictAddEnd, 3);
inline constexpr std::size_t kDictAddLength = fusedLength(FusedForm::DictAddEnd);
inline constexpr std::size_t kDictStepXAt = fusedStepAt(FusedForm::DictStepEnd, 3);
inline constexpr std::size_t kDictStepOperationAt = fusedStepAt(FusedForm::DictStepEnd, 4);
inline constexpr std::size_t kDictStepLength = fusedLength(FusedForm::DictStepEnd);
inline constexpr std::size_t kDictStepUnwrapXAt = fusedStepAt(FusedForm::DictStepUnwrapEnd, 4);
inline constexpr std::size_t kDictStepUnwrapOperationAt = fusedStepAt(FusedForm::DictStepUnwrapEnd, 5);
inline constexpr std::size_t kDictStepUnwrapLength = fusedLength(FusedForm::DictStepUnwrapEnd);
static_assert(kDictUpdateKeyAt == fusedStepAt(FusedForm::DictAddEnd, 1) &&
              kDictUpdateKeyAt == fusedStepAt(FusedForm::DictStepEnd, 1) &&
              kDictUpdateKeyAt == fusedStepAt(FusedForm::DictStepUnwrapEnd, 1));

inline constexpr std::size_t kLoadFieldGetAt = fusedStepAt(FusedForm::LoadField, 1);
inline constexpr std::size_t kLoadFieldLength = fusedLength(FusedForm::LoadField);
// The one bit by which a LentCallee's byte differs from StructGetField's: a
// handler that reads a field after a get takes either with one test.
inline constexpr std::uint8_t kLentCalleeBit = 0x40;
static_assert((static_cast<std::uint8_t>(Opcode::StructGetField) & kLentCalleeBit) == 0 &&
              (static_cast<std::uint8_t>(Opcode::StructGetField) | kLentCalleeBit) == fusedByte(FusedForm::LentCallee));

inline constexpr std::size_t kFieldPairFirstGetAt = fusedStepAt(FusedForm::StoreFieldPair, 1);
inline constexpr std::size_t kFieldPairSecondAt = fusedStepAt(FusedForm::StoreFieldPair, 2);
inline constexpr std::size_t kFieldPairSecondGetAt = fusedStepAt(FusedForm::StoreFieldPair, 3);
inline constexpr std::size_t kFieldPairOperationAt = fusedStepAt(FusedForm::StoreFieldPair, 4);
inline constexpr std::size_t kFieldPairStoreAt = fusedStepAt(FusedForm::StoreFieldPair, 5);
inline constexpr std::size_t kFieldPairLength = fusedLength(FusedForm::StoreFieldPair);

inline constexpr std::size_t kFieldOperandGetAt = fusedStepAt(FusedForm::StoreFieldOperand, 1);
inline constexpr std::size_t kFieldOperandXAt = fusedStepAt(FusedForm::StoreFieldOperand, 2);
inline constexpr std::size_t kFieldOperandOperationAt = fusedStepAt(FusedForm::StoreFieldOperand, 3);
inline constexpr std::size_t kFieldOperandStoreAt = fusedStepAt(FusedForm::StoreFieldOperand, 4);
inline constexpr std::size_t kFieldOperandLength = fusedLength(FusedForm::StoreFieldOperand);

inline constexpr std::size_t kLocalFieldHolderAt = fusedStepAt(FusedForm::StoreLocalField, 1);
inline constexpr std::size_t kLocalFieldGetAt = fusedStepAt(FusedForm::StoreLocalField, 2);
inline constexpr std::size_t kLocalFieldOperationAt = fusedStepAt(FusedForm::StoreLocalField, 3);
inline constexpr std::size_t kLocalFieldStoreAt = fusedStepAt(FusedForm::StoreLocalField, 4);
inline constexpr std::size_t kLocalFieldLength = fusedLength(FusedForm::StoreLocalField);
static_assert(kLocalFieldLength == fusedLength(FusedForm::StoreLocalFieldInt));

inline constexpr std::size_t kFieldUpdateGetAt = fusedStepAt(FusedForm::FieldUpdate, 2);
inline constexpr std::size_t kFieldUpdateXAt = fusedStepAt(FusedForm::FieldUpdate, 3);
inline constexpr std::size_t kFieldUpdateYAt = fusedStepAt(FusedForm::FieldUpdate, 4);
inline constexpr std::size_t kFieldUpdateOperationAt = fusedStepAt(FusedForm::FieldUpdate, 6);
inline constexpr std::size_t kFieldUpdateLength = fusedLength(FusedForm::FieldUpdate);
// The same with y = s.g, its LoadLocal s at kFieldUpdateYAt.
inline constexpr std::size_t kFieldUpdateByFieldGetAt = fusedStepAt(FusedForm::FieldUpdateByField, 5);
inline constexpr std::size_t kFieldUpdateByFieldMulAt = fusedStepAt(FusedForm::FieldUpdateByField, 6);
inline constexpr std::size_t kFieldUpdateByFieldOperationAt = fusedStepAt(FusedForm::FieldUpdateByField, 7);
inline constexpr std::size_t kFieldUpdateByFieldLength = fusedLength(FusedForm::FieldUpdateByField);

inline constexpr std::size_t kFieldStepGetAt = fusedStepAt(FusedForm::FieldStep, 2);
inline constexpr std::size_t kFieldStepXAt = fusedStepAt(FusedForm::FieldStep, 3);
inline constexpr std::size_t kFieldStepOperationAt = fusedStepAt(FusedForm::FieldStep, 4);
inline constexpr std::size_t kFieldStepLength = fusedLength(FusedForm::FieldStep);
static_assert(kFieldStepLength == fusedLength(FusedForm::FieldStepInt) &&
              kFieldStepOperationAt == fusedStepAt(FusedForm::FieldStepInt, 4));

inline constexpr std::size_t kFieldFromLocalValueAt = fusedStepAt(FusedForm::StoreFieldFromLocal, 1);
inline constexpr std::size_t kFieldFromLocalSetAt = fusedStepAt(FusedForm::StoreFieldFromLocal, 2);
inline constexpr std::size_t kFieldFromLocalLength = fusedLength(FusedForm::StoreFieldFromLocal);

inline constexpr std::size_t kCopyLocalStoreAt = fusedStepAt(FusedForm::CopyLocal, 1);
inline constexpr std::size_t kCopyLocalLength = fusedLength(FusedForm::CopyLocal);

inline constexpr std::size_t kNilTestJumpAt = fusedStepAt(FusedForm::BranchNilLocal, 1);
inline constexpr std::size_t kNilTestLength = fusedLength(FusedForm::BranchNilLocal);

inline constexpr std::size_t kTopFormOperationAt = fusedStepAt(FusedForm::TopAddInt, 1);
inline constexpr std::size_t kTopFormLength = fusedLength(FusedForm::TopAddInt);
inline constexpr std::size_t kTopElementIndexAt = fusedStepAt(FusedForm::TopElement, 1);
inline constexpr std::size_t kTopElementOperationAt = fusedStepAt(FusedForm::TopElement, 3);
inline constexpr std::size_t kTopElementLength = fusedLength(FusedForm::TopElement);

// LoadLocal x1; ... LoadLocal xn; Call f: the Call after n LoadLocals.
inline constexpr std::size_t kCallFormArgumentLength = fusedStepAt(FusedForm::CallLocals1, 1);

// The lowest of the container calls' bytes, and the square root's.
inline constexpr std::uint8_t kFirstContainerCallByte = fusedByte(FusedForm::ArrayPush);
inline constexpr std::uint8_t kMathSqrtByte = fusedByte(FusedForm::MathSqrt);
inline constexpr std::size_t kLenOfLocalLength = fusedLength(FusedForm::LenOfLocal);
inline constexpr std::size_t kArrayOfLocalLength = fusedLength(FusedForm::CountOfLocal);
static_assert(kArrayOfLocalLength == fusedLength(FusedForm::PopOfLocal));
inline constexpr std::size_t kAppendValueAt = fusedStepAt(FusedForm::AppendLocal, 1);
inline constexpr std::size_t kAppendLocalLength = fusedLength(FusedForm::AppendLocal);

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
