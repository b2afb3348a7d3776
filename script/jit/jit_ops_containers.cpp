// Structs and arrays: each opcode's analysis beside its code, and the core
// array and dictionary rows of the library, whose host calls hand over to
// them.
//
// Sections: struct construction (NewStruct); field reads and writes; array
// construction and the core array rows; element reads and writes;
// core.newDict() and the core dictionary rows.
//
// Arrays and structs live in the function's frame slots: each is built in one
// step (core.newArray() or NewStruct with constant fields, then the
// StoreLocal that names its local) or is an array parameter, and only that
// local and the stack entries it was loaded into refer to it. A struct the
// function built (or a compiled callee built and returned) leaves it only
// by a Return; an array goes only to compiled callees
// that read its elements as the same kind, or back to the caller (not an
// array of Strings). Arrays the function built hold Ints, Bools, Floats or
// Strings; an array parameter holds Ints, Floats, Bools, Strings or structs
// of the shape, as every element did at the Call, and its
// length never changes here (two parameters may name one array, and only an
// empty one satisfies both kinds).
// The walk knows a struct's fields on every path, so a field read has a
// known kind or is the interpreter's "unknown struct field" failure.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>

#include <sys/single_threaded.h>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_codegen.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_record_helpers.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/interp_operators.h"
#include "script/vm/struct_fields.h"

namespace BrackwenScript::Script::VM {

namespace x86 = asmjit::x86;

// The field block of the record a Value holds, 0 for nil (below, beside the
// dictionary reads).
void emitRecordBlock(JitEmitter& e, const x86::Gp& value, const x86::Gp& block, JitKind kind);
using asmjit::Imm;
using asmjit::TypeId;
using namespace JitCallArgs;

namespace {

// The field block of the record the Value at `value` holds, into `block`:
// the object's address read from the Value, then the block inside the
// object or through its pointer, as the probes found it.
void loadRecordBlock(x86::Compiler& cc, const x86::Gp& value, const x86::Gp& block, const JitRecordBlock& where) {
    cc.mov(block, x86::qword_ptr(value, where.objectOffset));
    if (where.inObject) {
        cc.add(block, Imm(where.offset));
    } else {
        cc.mov(block, x86::qword_ptr(block, where.offset));
    }
}

constexpr std::uint64_t kConstLength = instructionLength(Opcode::Const);
constexpr std::uint64_t kNewStructLength = instructionLength(Opcode::NewStruct);
constexpr std::uint64_t kStoreLocalLength = instructionLength(Opcode::StoreLocal);
// A struct construction's Const v, StructSetField f.
constexpr std::uint64_t kFieldPairLength = kConstLength + instructionLength(Opcode::StructSetField);

// The kinds a struct field holds in compiled code.
bool keepsInField(JitKind k) {
    return k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float || k == JitKind::Nil;
}

bool isStringConstant(const BytecodeProgram& program, std::uint32_t k) {
    return k < program.constants.size() && program.constants[k].is(Runtime::ValueKind::String) &&
           !program.constants[k].hasNullReference();
}

// The local a construction is stored into, and the offset past its
// StoreLocal, where the walk goes on.
struct ConstructionEnd {
    std::uint32_t local = 0;
    std::uint64_t next = 0;
};

// The StoreLocal at `at` that ends a construction; false after a rejection.
bool constructionEnd(JitAnalyzer& a, std::uint64_t at, const char* shape, ConstructionEnd& end) {
    const std::uint8_t* code = a.request().program.code.data();
    const JitFunctionAnalysis& out = a.analysis();
    if (at >= out.end || static_cast<Opcode>(code[at]) != Opcode::StoreLocal) return a.reject(shape);
    end.local = readOperands(code + at)[0];
    if (end.local >= out.localCount) return a.reject("local index out of range");
    end.next = at + jitInstructionLength(code[at]);
    return true;
}

// The slot of the StoreLocal that ends a construction at `after`.
std::uint32_t storeLocalSlot(const std::uint8_t* code, std::uint64_t after) {
    return readOperands(code + after - kStoreLocalLength)[0];
}

// A construction whose StoreLocal names local `stored.local`: the local
// holds `container` (an Array or Dict) whose elements or values are of kind
// `elements`, that kind fixed for the whole function, and the walk goes on
// past the StoreLocal.
void settleConstruction(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& row, JitAnalysisState& s,
                        const ConstructionEnd& stored, JitKind container, JitKind elements) {
    JitFunctionAnalysis& out = a.analysis();
    out.elements[stored.local] = elements;
    out.elementsFixed[stored.local] = true;
    s.locals[stored.local] = container;
    s.structFields.erase(stored.local);
    out.usesFrame = true;
    out.info[in.pos].intrinsic = &row;
    out.constructions[in.pos] = stored.next;
    a.continueAt(stored.next);
}

// ---- NewStruct

// A struct NewStruct pushes that does not end in a construction's
// StoreLocal: it takes its fields on the operand stack, held by a frame slot
// of the instruction, until a dictionary store takes it.
bool analyzeFreshStruct(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    if (a.analysis().lentRecords) return a.reject("struct built beside records read in place");
    const std::int32_t slot = a.stringTempSlot(in.pos);
    a.analysis().info[in.pos].tempSlot = slot;
    a.analysis().usesFrame = true;
    s.freshFields[slot].clear();
    JitAnalyzer::pushOwned(s, JitKind::FreshStruct, slot);
    return true;
}

// NewStruct, pairs of Const v, StructSetField f, and the StoreLocal p that
// ends them; the pattern keeps no stack entries. Any other NewStruct builds
// a struct on the operand stack.
bool analyzeNewStruct(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const BytecodeProgram& program = a.request().program;
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = a.analysis().end;
    if (!isStringConstant(program, in.operand())) return a.reject("struct type name that is not a String constant");
    std::map<std::string_view, JitKind> fields;
    // A field this construction may not keep (a String) may still go into
    // a struct built on the operand stack.
    bool keptOnly = true;
    std::uint64_t at = in.next;
    while (at < end && static_cast<Opcode>(code[at]) == Opcode::Const) {
        const std::uint64_t setter = at + jitInstructionLength(code[at]);
        if (setter >= end || static_cast<Opcode>(code[setter]) != Opcode::StructSetField) {
            return analyzeFreshStruct(a, in, s);
        }
        const std::uint32_t value = readOperands(code + at)[0];
        const std::uint32_t name = readOperands(code + setter)[0];
        if (value >= program.constants.size()) return a.reject("constant index out of range");
        const JitKind kind = jitKindOf(program.constants[value]);
        keptOnly = keptOnly && keepsInField(kind);
        if (!isStringConstant(program, name)) return a.reject("field name that is not a String constant");
        fields[program.constants[name].asString()] = kind;
        at = setter + jitInstructionLength(code[setter]);
    }
    if (at >= end || static_cast<Opcode>(code[at]) != Opcode::StoreLocal) return analyzeFreshStruct(a, in, s);
    if (!keptOnly) return a.reject("struct field of a kind compiled code does not keep");
    ConstructionEnd stored;
    if (!constructionEnd(a, at, "struct built in another shape", stored)) return false;
    // The slot keeps structs (an array's, or the parameter itself) the
    // function may be reading through their field blocks.
    if (a.analysis().elements[stored.local] == JitKind::Struct)
        return a.reject("struct stored into a parameter that held structs read by field position");
    s.locals[stored.local] = JitKind::Struct;
    s.structFields[stored.local] = std::move(fields);
    a.analysis().usesFrame = true;
    a.analysis().constructions[in.pos] = stored.next;
    a.continueAt(stored.next);
    return true;
}

// The struct lives in frame slot p.
bool emitNewStruct(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const BytecodeProgram& program = e.request().program;
    const std::uint8_t* code = program.code.data();
    const char* typeName = program.constants[in.operand()].asString().c_str();
    if (!e.analysis().constructions.contains(in.pos)) {
        // Built on the operand stack, in the instruction's own slot.
        const JitInstrInfo* info = e.infoAt(in.pos);
        if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
        x86::Gp object = cc.newIntPtr("freshStruct");
        e.invoke(reinterpret_cast<const void*>(&jit_record_new), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(info->tempSlot), argAddress(Runtime::internName(typeName))})
            ->setRet(0, object);
        e.deferCheck();
        e.pushGp(JitKind::FreshStruct, object, info->tempSlot);
        return true;
    }
    const std::uint64_t after = e.analysis().constructions.at(in.pos);
    const auto p = static_cast<std::int32_t>(storeLocalSlot(code, after));
    if (e.slotHeld(p)) return false;
    // The type and field names as records interned here once, so that
    // making the struct and setting each field take no lock and hash no text.
    x86::Gp object = cc.newIntPtr("structPtr");
    e.invoke(reinterpret_cast<const void*>(&jit_record_new), TypeId::kIntPtr,
             {argPtr(e.frame()), argI32(p), argAddress(Runtime::internName(typeName))})
        ->setRet(0, object);
    for (std::uint64_t at = in.pos + kNewStructLength; at + kStoreLocalLength < after; at += kFieldPairLength) {
        const Runtime::Value& v = program.constants[readOperands(code + at)[0]];
        const Runtime::InternedName* field =
            Runtime::internName(program.constants[readOperands(code + at + kConstLength)[0]].asString());
        switch (v.kind()) {
            case Runtime::ValueKind::Int:
                e.invoke(reinterpret_cast<const void*>(&jit_record_set_int), TypeId::kVoid,
                         {argPtr(object), argAddress(field), {Imm(v.asInt()), TypeId::kInt64}});
                break;
            case Runtime::ValueKind::Bool:
                e.invoke(reinterpret_cast<const void*>(&jit_record_set_bool), TypeId::kVoid,
                         {argPtr(object), argAddress(field), {Imm(v.asBool() ? 1 : 0), TypeId::kInt64}});
                break;
            case Runtime::ValueKind::Float:
                e.invoke(reinterpret_cast<const void*>(&jit_record_set_float), TypeId::kVoid,
                         {argPtr(object), argAddress(field), argF64(e.constXmm(v.asFloat()))});
                break;
            case Runtime::ValueKind::Nil:
                e.invoke(reinterpret_cast<const void*>(&jit_record_set_nil), TypeId::kVoid,
                         {argPtr(object), argAddress(field)});
                break;
            default:
                return false;
        }
    }
    // A struct that could not be made is answered with a stand-in, and a
    // field that could not be made leaves the struct whole: one test after
    // them all serves.
    e.checkPending();
    e.localWritten(static_cast<std::uint32_t>(p));
    cc.mov(e.local(static_cast<std::size_t>(p)), object);
    e.resumeAt(after);
    return true;
}

// ---- StructGetField and StructSetField

// The interpreter's text for reading a field that was never set. Compiled
// code holds on to it for as long as the process may run that code.
const char* unknownFieldMessage(std::string_view name) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> texts;
    std::string text = "unknown struct field: ";
    text += name;
    const std::scoped_lock guard(lock);
    return texts.insert(std::move(text)).first->c_str();
}

// The fields of the struct `operands` entries from the top, which one of the
// function's locals holds, and the field the instruction names; null after a
// rejection.
std::map<std::string_view, JitKind>* accessedFields(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s,
                                                    std::size_t operands, std::string_view& field) {
    const BytecodeProgram& program = a.request().program;
    if (!isStringConstant(program, in.operand())) {
        a.reject("field name that is not a String constant");
        return nullptr;
    }
    field = program.constants[in.operand()].asString();
    if (s.stack.size() < operands) {
        a.reject("operand stack underflow");
        return nullptr;
    }
    const std::size_t base = s.stack.size() - operands;
    const std::int32_t owner = s.stackOwners[base];
    if (s.stack[base] != JitKind::Struct || owner < 0 || s.locals[owner] != JitKind::Struct) {
        a.reject("field access on a value other than a struct its local holds");
        return nullptr;
    }
    return &s.structFields[static_cast<std::uint32_t>(owner)];
}

// ---- fields of a struct of an array of structs, by position in its block

// The position of a field in a shape, -1 when the structs have no such
// field.
std::int32_t fieldPosition(const std::vector<JitShapedField>& shape, std::string_view name) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The shape of the structs a field access of kind `base` (ShapedStruct or a
// Record kind) reads by position.
const std::vector<JitShapedField>& shapeOf(const JitFunctionAnalysis& analysis, JitKind base) {
    return isRecordKind(base) ? analysis.recordShapes.at(recordShapeOf(base)) : analysis.shape;
}

// The position of the named field in the shape of base, -1 when the structs
// have no such field; false after a rejection.
bool shapedField(JitAnalyzer& a, const JitInstruction& in, JitKind base, std::int32_t& slot) {
    const BytecodeProgram& program = a.request().program;
    if (!isStringConstant(program, in.operand())) return a.reject("field name that is not a String constant");
    slot = fieldPosition(shapeOf(a.analysis(), base), program.constants[in.operand()].asString());
    return true;
}

// Where a String read (an element or a record's field) puts its share of
// the text: the local a StoreLocal right after writes, where that is not
// `keep` (the array read from), else a frame slot of the instruction.
std::int32_t shareSlot(JitAnalyzer& a, const JitInstruction& in, std::int32_t keep) {
    const std::uint8_t* code = a.request().program.code.data();
    JitFunctionAnalysis& out = a.analysis();
    out.usesFrame = true;
    if (in.next < out.end && static_cast<Opcode>(code[in.next]) == Opcode::StoreLocal) {
        const std::uint32_t p = readOperands(code + in.next)[0];
        if (p < out.localCount && static_cast<std::int32_t>(p) != keep && out.elements[p] != JitKind::Struct)
            return static_cast<std::int32_t>(p);
    }
    return a.stringTempSlot(in.pos);
}

// A record's read of a field its shape lacks fails as unknown, after the
// test that it is no nil.
bool analyzeShapedGetField(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitKind base = s.stack.back();
    std::int32_t slot = -1;
    if (!shapedField(a, in, base, slot)) return false;
    if (slot < 0) {
        const std::string& field = a.request().program.constants[in.operand()].asString();
        if (field.find('\0') != std::string::npos) return a.reject("field name with a zero byte");
        if (isRecordKind(base)) {
            a.analysis().info[in.pos].failMessage = unknownFieldMessage(field);
            a.endPath();
            return true;
        }
        a.failAlways(in.pos, unknownFieldMessage(field));
        return true;
    }
    s.stack.back() = shapeOf(a.analysis(), base)[static_cast<std::size_t>(slot)].kind;
    if (isGlobalArrayKind(s.stack.back())) {
        // An array a struct parameter's field holds (no record shape has
        // one), held as a global's is; the field keeps its array for the
        // whole call (no compiled code stores an array into a field).
        const JitKind held = s.stack.back();
        s.stack.pop_back();
        a.pushArrayShare(in, s, held);
        return true;
    }
    // A record read in place is lent by the one it was read from.
    if (s.stack.back() == JitKind::String || (isRecordKind(s.stack.back()) && !a.analysis().lentRecords))
        a.analysis().info[in.pos].tempSlot = shareSlot(a, in, -1);
    return true;
}

bool analyzeShapedSetField(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitKind base = s.stack[s.stack.size() - 2];
    std::int32_t slot = -1;
    if (!shapedField(a, in, base, slot)) return false;
    // A new field would move the block; another kind would break the shape
    // every struct of the arrays, parameters and dictionaries is checked
    // against.
    if (slot < 0) return a.reject("field added to a struct read by field position");
    // A record read in place lives as long as the one it was read from
    // holds it.
    if (isRecordKind(base) && a.analysis().lentRecords) return a.reject("field written of a record read in place");
    // A record goes in as a share of what its entry's slot holds.
    if (isRecordKind(s.stack.back()) && !isRecordKind(base))
        return a.reject("record stored into a struct read by field position");
    const JitKind kind = shapeOf(a.analysis(), base)[static_cast<std::size_t>(slot)].kind;
    // A field of records holds nil too.
    if (s.stack.back() != kind && !(isRecordKind(kind) && s.stack.back() == JitKind::Nil)) {
        // A record's field that held only nil so far takes the records now
        // given: the next walk widens the shape, as a struct built and
        // stored does.
        if (isRecordKind(base) && kind == JitKind::Nil && isRecordKind(s.stack.back())) {
            const std::size_t index = recordShapeOf(base);
            std::vector<JitShapedField> widened = a.analysis().recordShapes.at(index);
            widened[static_cast<std::size_t>(slot)].kind = s.stack.back();
            a.analysis().shapeWanted.emplace(index, std::move(widened));
            return a.reject(kJitRecordShapeRejection);
        }
        return a.reject("field of a struct read by field position set to another kind");
    }
    s.stack.pop_back();
    return true;
}

// Where field `slot`'s payload lies in a struct's field block.
x86::Mem fieldPayload(const x86::Gp& block, std::int32_t slot, std::uint32_t size) {
    const auto offset =
        static_cast<std::int32_t>(static_cast<std::size_t>(slot) * sizeof(Runtime::StructField) +
                                  offsetof(Runtime::StructField, second) + Runtime::Value::kPayloadOffset);
    return x86::ptr(block, offset, size);
}

// The position of the field the instruction names in a block of the shape
// of base.
std::int32_t shapedPosition(const JitInstruction& in, const JitEmitter& e, JitKind base) {
    return fieldPosition(shapeOf(e.analysis(), base), e.request().program.constants[in.operand()].asString());
}

// Where the payload of the field the instruction names lies in a block of
// the shape of base.
x86::Mem shapedPayload(const x86::Gp& block, const JitInstruction& in, const JitEmitter& e, JitKind base,
                       std::uint32_t size) {
    const std::string& name = e.request().program.constants[in.operand()].asString();
    return fieldPayload(block, fieldPosition(shapeOf(e.analysis(), base), name), size);
}

// ---- shares moved into frame slots in line
//
// A String or record read into a frame slot takes a share of it and drops
// the one the slot held. Where both are shares of the kind read (kind code
// `kind`), the old one held elsewhere too, and the process runs one thread,
// that is two counts changed and three words copied, as the library's copy
// and release would do them; a text without an owner (a constant's) has no
// count to change. Anything else (a nil, a last share, threads) jumps to
// slow, where the helper moves it. Only where the probes read the counts
// and Values directly (shareMovesInLine).

// src: the address of the Value read; the Value written lies `dst` bytes
// past `frame` (a frame slot's, or a dictionary entry's at 0 past its
// address). Falls through with that Value holding the share.
void emitShareMoveTo(JitEmitter& e, const x86::Gp& src, const x86::Gp& frame, std::int32_t dst, std::uint8_t kind,
                     const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    const std::int32_t count = jitShareCountOffset();
    x86::Gp word = cc.newIntPtr("shareWord");
    jumpUnlessAlone(cc, word, slow);
    cc.cmp(x86::byte_ptr(src, static_cast<std::int32_t>(Runtime::Value::kKindOffset)), Imm(kind));
    cc.jne(slow);
    cc.cmp(x86::byte_ptr(frame, dst + static_cast<std::int32_t>(Runtime::Value::kKindOffset)), Imm(kind));
    cc.jne(slow);
    x86::Gp taken = cc.newIntPtr("takenControl");
    x86::Gp dropped = cc.newIntPtr("droppedControl");
    // A text without an owner (a program's constant text) has no count:
    // nothing to take on the one side, nothing to let go on the other; out
    // of line, so that shares on both sides keep the path they had. A
    // record always has one.
    const bool ownerless = kind == static_cast<std::uint8_t>(Runtime::ValueKind::String);
    const asmjit::Label takenNone = ownerless ? cc.newLabel() : slow;
    const asmjit::Label droppedNone = ownerless ? cc.newLabel() : slow;
    const asmjit::Label counted = cc.newLabel();
    cc.mov(taken, x86::qword_ptr(src, kJitSlotControl));
    cc.test(taken, taken);
    cc.jz(takenNone);
    cc.mov(dropped, x86::qword_ptr(frame, dst + kJitSlotControl));
    cc.test(dropped, dropped);
    cc.jz(droppedNone);
    cc.cmp(x86::dword_ptr(dropped, count), Imm(1));
    cc.jle(slow);
    cc.add(x86::dword_ptr(taken, count), Imm(1));
    cc.sub(x86::dword_ptr(dropped, count), Imm(1));
    cc.bind(counted);
    if (ownerless) {
        e.outOfLine([&cc, frame, dst, count, taken, dropped, slow, takenNone, droppedNone, counted] {
            // Nothing taken (taken is 0): the slot's share let go, if any.
            cc.bind(takenNone);
            cc.mov(dropped, x86::qword_ptr(frame, dst + kJitSlotControl));
            cc.test(dropped, dropped);
            cc.jz(counted);
            cc.cmp(x86::dword_ptr(dropped, count), Imm(1));
            cc.jle(slow);
            cc.sub(x86::dword_ptr(dropped, count), Imm(1));
            cc.jmp(counted);
            // Nothing to let go: the share taken.
            cc.bind(droppedNone);
            cc.add(x86::dword_ptr(taken, count), Imm(1));
            cc.jmp(counted);
        });
    }
    // Word by word, as the run loop copies a Value.
    cc.mov(word, x86::qword_ptr(src));
    cc.mov(x86::qword_ptr(frame, dst), word);
    cc.mov(word, x86::qword_ptr(src, kJitSlotPayload));
    cc.mov(x86::qword_ptr(frame, dst + kJitSlotPayload), word);
    cc.mov(x86::qword_ptr(frame, dst + kJitSlotControl), taken);
}

// src: the address of the Value read. Falls through with frame slot `slot`
// holding the share.
void emitShareMove(JitEmitter& e, const x86::Gp& src, std::int32_t slot, std::uint8_t kind, const asmjit::Label& slow) {
    emitShareMoveTo(e, src, e.frame(), slot * static_cast<std::int32_t>(sizeof(Runtime::Value)), kind, slow);
}

// A nil Value's words, which a slot written nil in line copies.
const Runtime::Value kNilWords{};

// A text read into frame slot `slot`, which holds a text or nil (a text
// dictionary's reads, a missing key's among them): as emitShareMove, and,
// out of line, where the slot holds nil, which owns nothing, the share
// taken (none for a text without an owner) and the words copied.
void emitTextShareMove(JitEmitter& e, const x86::Gp& src, std::int32_t slot, const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    const asmjit::Label notShared = cc.newLabel();
    const asmjit::Label done = cc.newLabel();
    emitShareMove(e, src, slot, static_cast<std::uint8_t>(Runtime::ValueKind::String), notShared);
    cc.bind(done);
    e.outOfLine([&e, &cc, src, slot, slow, notShared, done] {
        const std::int32_t dst = slot * static_cast<std::int32_t>(sizeof(Runtime::Value));
        cc.bind(notShared);
        cc.cmp(x86::byte_ptr(e.frame(), dst + kJitSlotKind), Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Nil)));
        cc.jne(slow);
        x86::Gp word = cc.newIntPtr("shareWord");
        jumpUnlessAlone(cc, word, slow);
        cc.cmp(x86::byte_ptr(src, kJitSlotKind), Imm(static_cast<std::uint8_t>(Runtime::ValueKind::String)));
        cc.jne(slow);
        x86::Gp taken = cc.newIntPtr("takenControl");
        const asmjit::Label takeDone = cc.newLabel();
        cc.mov(taken, x86::qword_ptr(src, kJitSlotControl));
        cc.test(taken, taken);
        cc.jz(takeDone);
        cc.add(x86::dword_ptr(taken, jitShareCountOffset()), Imm(1));
        cc.bind(takeDone);
        cc.mov(word, x86::qword_ptr(src));
        cc.mov(x86::qword_ptr(e.frame(), dst), word);
        cc.mov(word, x86::qword_ptr(src, kJitSlotPayload));
        cc.mov(x86::qword_ptr(e.frame(), dst + kJitSlotPayload), word);
        cc.mov(x86::qword_ptr(e.frame(), dst + kJitSlotControl), taken);
        cc.jmp(done);
    });
}

// Frame slot `slot`, which holds a text or nil, made nil in line: a text
// another holder shares too let go (one count changed), its words those of
// a nil Value; a last share, or threads, jump to slow.
void emitNilInto(JitEmitter& e, std::int32_t slot, const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    const std::int32_t dst = slot * static_cast<std::int32_t>(sizeof(Runtime::Value));
    const asmjit::Label done = cc.newLabel();
    cc.cmp(x86::byte_ptr(e.frame(), dst + kJitSlotKind), Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Nil)));
    cc.je(done);
    cc.cmp(x86::byte_ptr(e.frame(), dst + kJitSlotKind), Imm(static_cast<std::uint8_t>(Runtime::ValueKind::String)));
    cc.jne(slow);
    x86::Gp word = cc.newIntPtr("nilWord");
    jumpUnlessAlone(cc, word, slow);
    x86::Gp dropped = cc.newIntPtr("droppedControl");
    cc.mov(dropped, x86::qword_ptr(e.frame(), dst + kJitSlotControl));
    cc.test(dropped, dropped);
    cc.jz(slow);
    cc.cmp(x86::dword_ptr(dropped, jitShareCountOffset()), Imm(1));
    cc.jle(slow);
    cc.sub(x86::dword_ptr(dropped, jitShareCountOffset()), Imm(1));
    x86::Gp nil = cc.newIntPtr("nilValue");
    cc.mov(nil, Imm(reinterpret_cast<std::uintptr_t>(&kNilWords)));
    for (const std::int32_t at : {0, kJitSlotPayload, kJitSlotControl}) {
        cc.mov(word, x86::qword_ptr(nil, at));
        cc.mov(x86::qword_ptr(e.frame(), dst + at), word);
    }
    cc.bind(done);
}

// The share of the Value at `src` moved into frame slot `slot` in line, then
// `afterMove` (which reads what was moved); where emitShareMove turns it
// away, `viaHelper` out of line does the same through the helpers, both ways
// meeting after.
template <class AfterMove, class ViaHelper>
void emitShareMoveOr(JitEmitter& e, const x86::Gp& src, std::int32_t slot, std::uint8_t kind, AfterMove afterMove,
                     ViaHelper viaHelper) {
    x86::Compiler& cc = e.cc();
    const asmjit::Label slow = cc.newLabel();
    const asmjit::Label done = cc.newLabel();
    emitShareMove(e, src, slot, kind, slow);
    afterMove();
    cc.bind(done);
    e.outOfLine([&cc, viaHelper, slow, done] {
        cc.bind(slow);
        viaHelper();
        cc.jmp(done);
    });
}

// The interpreter's text for a field access on nil, a record a dictionary
// lacked.
const char* nilBaseMessage(Opcode op) {
    return op == Opcode::StructGetField ? "StructGetField requires Struct base" : "StructSetField requires Struct base";
}

// A record is nil where its block's address is 0: the instruction fails
// there, out of line, as the interpreter's does on nil.
// A register tested since the last jump target is not tested again.
void failOnNilRecord(JitEmitter& e, const JitInstruction& in, const x86::Gp& block) {
    if (e.recordKnownPresent(block)) return;
    const asmjit::Label isNil = e.cc().newLabel();
    e.cc().test(block, block);
    e.cc().jz(isNil);
    e.failOutOfLine(isNil, nilBaseMessage(in.op), in.next);
    e.markRecordPresent(block);
}

// A record a record's field holds (kind `kind`): a share of it goes into the
// slot the analysis chose, and the entry is its field block, 0 for nil. The
// slot may be the one that holds the record read from: the share moves in
// line only while that one has other holders, and the helper's copy takes
// the new share before it lets the old one go.
bool emitRecordFieldRead(JitEmitter& e, const JitInstruction& in, const JitStackEntry& object, JitKind kind) {
    x86::Compiler& cc = e.cc();
    const JitInstrInfo* info = e.infoAt(in.pos);
    if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
    const std::int32_t slot = info->tempSlot;
    const std::int32_t position = shapedPosition(in, e, object.kind);
    x86::Gp field = cc.newIntPtr("fieldValue");
    cc.lea(field, x86::ptr(object.gp, static_cast<std::int32_t>(position * sizeof(Runtime::StructField) +
                                                                offsetof(Runtime::StructField, second))));
    x86::Gp block = cc.newIntPtr("record");
    // The copy through the helper, and the block of what the slot then
    // holds (0 for nil).
    const auto viaHelper = [&e, field, slot, block, kind] {
        e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                 {argPtr(e.frame()), argI32(slot), argPtr(field), argI32(0)});
        x86::Gp value = e.cc().newIntPtr("slotValue");
        e.cc().lea(value, x86::ptr(e.frame(), slot * static_cast<std::int32_t>(sizeof(Runtime::Value))));
        emitRecordBlock(e, value, block, kind);
    };
    const JitRecordBlock where = jitRecordBlock(shapeOf(e.analysis(), kind).size());
    if (shareMovesInLine() && where.offset >= 0) {
        // Moved in line, it is a struct: its block from the object.
        emitShareMoveOr(
            e, field, slot, static_cast<std::uint8_t>(Runtime::ValueKind::Struct),
            [&cc, field, block, where] { loadRecordBlock(cc, field, block, where); }, viaHelper);
    } else {
        viaHelper();
    }
    e.pushGp(kind, block, slot);
    return true;
}

// A label that ends the call on a record of another shape
// (RecordMismatch), which the machine then runs again interpreted: out of
// line, the failure recorded and the current instruction's frame stub.
asmjit::Label recordMismatchExit(JitEmitter& e) {
    const asmjit::Label mismatch = e.cc().newLabel();
    const asmjit::Label stub = e.frameStub();
    e.outOfLine([&e, mismatch, stub] {
        e.cc().bind(mismatch);
        e.cc().mov(x86::qword_ptr(e.table(), kJitFailureKindOffset),
                   Imm(static_cast<std::int64_t>(JitFailureKind::RecordMismatch)));
        e.cc().jmp(stub);
    });
    return mismatch;
}

// The field block of the struct the Value at `value` holds, into `block`,
// where compiled code looks for a record of kind `kind`'s shape: a struct
// object of that many fields whose block lies where a block of that many
// does. Else the call ends on a record of another shape (RecordMismatch).
// Each read of a field checks its name and kind (checkReadField).
void loadCheckedRecordBlock(JitEmitter& e, const x86::Gp& value, const x86::Gp& block, JitKind kind,
                            const JitRecordBlock& where) {
    x86::Compiler& cc = e.cc();
    const std::int32_t countAt = jitRecordCountOffset();
    const asmjit::Label mismatch = recordMismatchExit(e);
    x86::Gp object = cc.newIntPtr("object");
    cc.mov(object, x86::qword_ptr(value, where.objectOffset));
    cc.test(object, object);
    cc.jz(mismatch);
    cc.cmp(x86::dword_ptr(object, countAt), Imm(static_cast<std::uint32_t>(shapeOf(e.analysis(), kind).size())));
    cc.jne(mismatch);
    // The byte past the count is 0 exactly while the block is inside.
    cc.cmp(x86::byte_ptr(object, countAt + 4), Imm(0));
    if (where.inObject) {
        cc.jne(mismatch);
        cc.lea(block, x86::ptr(object, where.offset));
    } else {
        cc.je(mismatch);
        cc.mov(block, x86::qword_ptr(object, where.offset));
    }
}

// Where records are checked as read (recordsCheckedAsRead): the field the
// instruction reads of the record whose block is `block` (its place and
// count checked where the record was reached) has the shape's name there
// and holds its kind; a field of records, a struct or nil (the struct is
// checked as it is reached, emitLentRecordRead). Else the call ends on a
// record of another shape.
void checkReadField(JitEmitter& e, const JitInstruction& in, const x86::Gp& block, JitKind base) {
    static_assert(sizeof(Runtime::SharedName) == sizeof(void*) && std::is_standard_layout_v<Runtime::SharedName>,
                  "a field's name is the address of its interned record");
    x86::Compiler& cc = e.cc();
    const std::int32_t position = shapedPosition(in, e, base);
    const JitShapedField& field = shapeOf(e.analysis(), base)[static_cast<std::size_t>(position)];
    const auto at = static_cast<std::int32_t>(static_cast<std::size_t>(position) * sizeof(Runtime::StructField));
    const asmjit::Label mismatch = recordMismatchExit(e);
    x86::Gp name = cc.newIntPtr("name");
    cc.mov(name, Imm(reinterpret_cast<std::uintptr_t>(field.record)));
    cc.cmp(x86::qword_ptr(block, at + static_cast<std::int32_t>(offsetof(Runtime::StructField, first))), name);
    cc.jne(mismatch);
    const x86::Mem kindByte = x86::byte_ptr(
        block, at + static_cast<std::int32_t>(offsetof(Runtime::StructField, second) + Runtime::Value::kKindOffset));
    if (!isRecordKind(field.kind)) {
        cc.cmp(kindByte, Imm(jitValueKindCode(field.kind)));
        cc.jne(mismatch);
        return;
    }
    const asmjit::Label held = cc.newLabel();
    cc.cmp(kindByte, Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Struct)));
    cc.je(held);
    cc.cmp(kindByte, Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Nil)));
    cc.jne(mismatch);
    cc.bind(held);
}

// A record field of a record read in place: no share is taken, the record
// read from keeps it. Its block, 0 for nil. The field holds a struct or nil
// (the machine's check at entry, or the one of the record read from); where
// records are checked as read (recordsCheckedAsRead) the struct's own fields
// are checked here, and one of another shape ends the call (RecordMismatch),
// else the machine checked the whole tree at entry.
void emitLentRecordRead(JitEmitter& e, const JitInstruction& in, const JitStackEntry& object, JitKind kind) {
    x86::Compiler& cc = e.cc();
    const std::int32_t position = shapedPosition(in, e, object.kind);
    const auto value =
        static_cast<std::int32_t>(position * sizeof(Runtime::StructField) + offsetof(Runtime::StructField, second));
    const JitRecordBlock where = jitRecordBlock(shapeOf(e.analysis(), kind).size());
    x86::Gp block = cc.newIntPtr("record");
    const asmjit::Label done = cc.newLabel();
    cc.xor_(block.r32(), block.r32());
    cc.cmp(x86::byte_ptr(object.gp, value + static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
           Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Struct)));
    cc.jne(done);
    x86::Gp field = cc.newIntPtr("fieldValue");
    cc.lea(field, x86::ptr(object.gp, value));
    if (e.analysis().recordsCheckedAsRead) {
        loadCheckedRecordBlock(e, field, block, kind, where);
    } else {
        loadRecordBlock(cc, field, block, where);
    }
    cc.bind(done);
    e.pushGp(kind, block);
}

// Whether the array the instruction at pos pushes (a row of an array of
// rows, taking `operands` entries, or a field of a struct parameter, taking
// one) goes only to the element read or write that takes it as its array,
// straight after, with nothing between that could let go of it: locals and
// constants read, Int arithmetic and element reads, and no jump landing
// between. Its holder keeps it all along (compiled code replaces no element
// of an array of rows and no array a field holds, and no StoreLocal runs),
// so the array is lent: no share is taken.
bool lentUntilUse(const JitEmitter& e, std::uint64_t pos, std::size_t operands) {
    using enum Opcode;
    const JitFunctionAnalysis& analysis = e.analysis();
    const std::uint8_t* code = e.request().program.code.data();
    auto at = analysis.before.find(pos);
    if (at == analysis.before.end() || at->second.stack.size() < operands) return false;
    // Where the array stands on the operand stack once read.
    const std::size_t row = at->second.stack.size() - operands;
    std::uint64_t next = decodeJitInstruction(code, pos).next;
    for (++at; at != analysis.before.end() && at->first == next; ++at) {
        if (analysis.targets.contains(next)) return false;
        const std::size_t size = at->second.stack.size();
        const JitInstruction in = decodeJitInstruction(code, next);
        if (in.op == ArrLoad && size == row + 2) return true;
        if (in.op == ArrStore && size == row + 3) return true;
        switch (in.op) {
            case LoadLocal:
            case Const:
                break;
            case AddInt:
            case SubInt:
            case MulInt:
            case ArrLoad:
                if (size < row + 3) return false;
                break;
            default:
                return false;
        }
        next = in.next;
    }
    return false;
}

bool emitShapedGetField(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry object = e.popEntry();
    const JitKind base = object.kind;
    if (isRecordKind(base)) {
        failOnNilRecord(e, in, object.gp);
        if (const JitInstrInfo* info = e.infoAt(in.pos); info != nullptr && info->failMessage != nullptr) {
            // A field the shape lacks. A record checked as read may be of
            // another shape that has it: the interpreter decides.
            if (e.analysis().recordsCheckedAsRead) {
                e.cc().jmp(recordMismatchExit(e));
            } else {
                e.failNow(info->failMessage, in.next);
            }
            e.endPath();
            return true;
        }
        if (e.analysis().recordsCheckedAsRead) checkReadField(e, in, object.gp, base);
    }
    const JitKind kind = e.analysis().before.at(in.next).stack.back();
    switch (kind) {
        case JitKind::Float: {
            x86::Xmm x = cc.newXmmSd("field");
            cc.movsd(x, shapedPayload(object.gp, in, e, base, 8));
            e.pushXmm(x);
            return true;
        }
        case JitKind::Int: {
            x86::Gp r = cc.newInt64("field");
            cc.mov(r, shapedPayload(object.gp, in, e, base, 8));
            e.pushGp(kind, r);
            return true;
        }
        case JitKind::Bool: {
            x86::Gp r = cc.newInt64("field");
            cc.movzx(r.r32(), shapedPayload(object.gp, in, e, base, 1));
            e.pushGp(kind, r);
            return true;
        }
        case JitKind::Nil:
            e.pushConstant(JitKind::Nil, 0);
            return true;
        case JitKind::Array: {
            const JitInstrInfo* info = e.infoAt(in.pos);
            if (info == nullptr || info->tempSlot < 0 || isRecordKind(base) || e.slotHeld(info->tempSlot)) return false;
            x86::Gp array = cc.newIntPtr("fieldArray");
            const JitArrayObjectLayout layout = jitArrayObjectLayout();
            const auto position = static_cast<std::size_t>(shapedPosition(in, e, base));
            if (layout.objectOffset >= 0 && layout.valuesOffset >= 0 && lentUntilUse(e, in.pos, 1)) {
                // Lent: the address of its Values, read in line.
                const auto at = static_cast<std::int32_t>(position * sizeof(Runtime::StructField) +
                                                          offsetof(Runtime::StructField, second)) +
                                layout.objectOffset;
                cc.mov(array, x86::qword_ptr(object.gp, at));
                cc.add(array, Imm(layout.valuesOffset));
            } else {
                e.invoke(reinterpret_cast<const void*>(&jit_frame_load_field_array), TypeId::kIntPtr,
                         {argPtr(e.frame()), argI32(info->tempSlot), argPtr(object.gp),
                          argI32(static_cast<std::int32_t>(position))})
                    ->setRet(0, array);
            }
            e.pushGp(JitKind::Array, array, info->tempSlot);
            return true;
        }
        case JitKind::String: {
            // A share of the text, into the slot the analysis chose.
            const JitInstrInfo* info = e.infoAt(in.pos);
            if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
            x86::Gp text = cc.newIntPtr("field");
            const std::int32_t slot = info->tempSlot;
            const std::int32_t position = shapedPosition(in, e, base);
            const x86::Gp block = object.gp;
            const auto viaHelper = [&e, text, slot, block, position] {
                e.invoke(reinterpret_cast<const void*>(&jit_field_block_get_string), TypeId::kIntPtr,
                         {argPtr(e.frame()), argI32(slot), argPtr(block), argI32(position)})
                    ->setRet(0, text);
            };
            if (shareMovesInLine()) {
                x86::Gp field = cc.newIntPtr("fieldValue");
                cc.lea(field, x86::ptr(block, static_cast<std::int32_t>(position * sizeof(Runtime::StructField) +
                                                                        offsetof(Runtime::StructField, second))));
                emitShareMoveOr(
                    e, field, slot, static_cast<std::uint8_t>(Runtime::ValueKind::String),
                    [&cc, field, text] {
                        cc.mov(text, x86::qword_ptr(field, static_cast<std::int32_t>(Runtime::Value::kPayloadOffset)));
                    },
                    viaHelper);
            } else {
                viaHelper();
            }
            e.pushGp(JitKind::String, text, slot);
            return true;
        }
        default:
            if (isRecordKind(kind) && (e.analysis().lentRecords || e.lentRecordRead(in.pos))) {
                if (jitRecordBlock(shapeOf(e.analysis(), kind).size()).offset < 0) return false;
                emitLentRecordRead(e, in, object, kind);
                return true;
            }
            if (isRecordKind(kind)) return emitRecordFieldRead(e, in, object, kind);
            return false;
    }
}

// The field keeps its kind, so only its payload changes.
bool emitShapedSetField(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry v = e.popEntry();
    const x86::Gp block = e.stack().back().gp;
    const JitKind base = e.stack().back().kind;
    if (isRecordKind(base)) failOnNilRecord(e, in, block);
    switch (v.kind) {
        case JitKind::Float:
            cc.movsd(shapedPayload(block, in, e, base, 8), v.xmm);
            return true;
        case JitKind::Int:
            cc.mov(shapedPayload(block, in, e, base, 8), v.gp);
            return true;
        case JitKind::Bool:
            cc.mov(shapedPayload(block, in, e, base, 1), v.gp.r8());
            return true;
        case JitKind::Nil: {
            // Nil over nil changes nothing; a record the field held is let
            // go.
            const std::int32_t position = shapedPosition(in, e, base);
            if (!isRecordKind(shapeOf(e.analysis(), base)[static_cast<std::size_t>(position)].kind)) return true;
            x86::Gp field = cc.newIntPtr("fieldValue");
            cc.lea(field, x86::ptr(block, static_cast<std::int32_t>(position * sizeof(Runtime::StructField) +
                                                                    offsetof(Runtime::StructField, second))));
            e.invoke(reinterpret_cast<const void*>(&jit_frame_release), TypeId::kVoid, {argPtr(field), argI32(1)});
            return true;
        }
        case JitKind::String:
            // A share of the new text; the old one is let go.
            e.invoke(
                reinterpret_cast<const void*>(&jit_field_block_set_string), TypeId::kVoid,
                {argPtr(block), argI32(shapedPosition(in, e, base)), argPtr(e.frame()), argI32(v.slot), argPtr(v.gp)});
            return true;
        default:
            // A record: a share of what its slot holds (the helper copies
            // any value from a slot).
            if (!isRecordKind(v.kind) || v.slot < 0) return false;
            e.invoke(
                reinterpret_cast<const void*>(&jit_field_block_set_string), TypeId::kVoid,
                {argPtr(block), argI32(shapedPosition(in, e, base)), argPtr(e.frame()), argI32(v.slot), argPtr(v.gp)});
            return true;
    }
}

// A field access on nil fails in the interpreter whatever the field: true
// where the base is Nil (a local no record was stored into yet), the
// failure set. An Int may be a parameter the first Call gave a struct
// (taken as an Int where no signature names a kind): code that only fails
// would never be entered, and each call would test its arguments for it.
bool failsOnNilBase(JitAnalyzer& a, const JitInstruction& in, JitKind base) {
    if (base != JitKind::Nil) return false;
    if (!isStringConstant(a.request().program, in.operand())) return false;
    a.failAlways(in.pos, nilBaseMessage(in.op));
    return true;
}

bool analyzeGetField(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    if (!s.stack.empty() && failsOnNilBase(a, in, s.stack.back())) return true;
    if (!s.stack.empty() && (s.stack.back() == JitKind::ShapedStruct || isRecordKind(s.stack.back())))
        return analyzeShapedGetField(a, in, s);
    std::string_view field;
    std::map<std::string_view, JitKind>* fields = accessedFields(a, in, s, 1, field);
    if (fields == nullptr) return false;
    const auto found = fields->find(field);
    if (found == fields->end()) {
        // A name with a zero byte would not survive as a message text.
        if (field.find('\0') != std::string_view::npos) return a.reject("field name with a zero byte");
        a.failAlways(in.pos, unknownFieldMessage(field));
        return true;
    }
    if (found->second == JitKind::Unknown) return a.reject("field set differently on the paths that meet");
    if (found->second == JitKind::Function) {
        s.stack.pop_back();
        if (s.stackOwners.size() > s.stack.size()) s.stackOwners.resize(s.stack.size());
        JitAnalyzer::pushOwned(s, JitKind::Function, kJitAnyFunctionOwner);
        return true;
    }
    s.stack.back() = found->second;
    return true;
}

bool emitGetField(JitEmitter& e, const JitInstruction& in) {
    const JitKind base = e.stack().back().kind;
    if (base == JitKind::ShapedStruct || isRecordKind(base)) return emitShapedGetField(e, in);
    x86::Compiler& cc = e.cc();
    JitStackEntry object = e.popEntry();
    const std::string* field = &e.request().program.constants[in.operand()].asString();
    // The analysis fixed the field's kind: the top of the next state.
    const JitKind kind = e.analysis().before.at(in.next).stack.back();
    if (kind == JitKind::Int || kind == JitKind::Bool) {
        x86::Gp r = cc.newInt64("structGetResult");
        e.invoke(reinterpret_cast<const void*>(&jit_struct_field_get_int), TypeId::kInt64,
                 {argPtr(object.gp), argAddress(field)})
            ->setRet(0, r);
        e.pushGp(kind, r);
    } else if (kind == JitKind::Float) {
        x86::Xmm x = cc.newXmmSd("structGetResult");
        e.invoke(reinterpret_cast<const void*>(&jit_struct_field_get_float), TypeId::kFloat64,
                 {argPtr(object.gp), argAddress(field)})
            ->setRet(0, x);
        e.pushXmm(x);
    } else if (kind == JitKind::Function) {
        // The index of the function the value is, which its CallValue
        // compares.
        x86::Gp r = cc.newInt64("structGetFunction");
        e.invoke(reinterpret_cast<const void*>(&jit_struct_field_get_function), TypeId::kInt64,
                 {argPtr(object.gp), argAddress(field)})
            ->setRet(0, r);
        e.pushGp(kind, r);
    } else if (kind == JitKind::Nil) {
        e.pushConstant(JitKind::Nil, 0);
    } else {
        return false;
    }
    return true;
}

// A field of a struct built on the operand stack, by name as the
// interpreter sets it; the order of the sets decides where each field lies.
bool analyzeFreshSetField(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const BytecodeProgram& program = a.request().program;
    if (!isStringConstant(program, in.operand())) return a.reject("field name that is not a String constant");
    const std::size_t base = s.stack.size() - 2;
    const std::int32_t owner = base < s.stackOwners.size() ? s.stackOwners[base] : -1;
    const auto fresh = s.freshFields.find(owner);
    if (fresh == s.freshFields.end()) return a.reject("field set on a struct whose fields are not known");
    // A record's String field is a share of its text, as an element of an
    // array of Strings is.
    if (!keepsInField(s.stack.back()) && s.stack.back() != JitKind::String && !isRecordKind(s.stack.back()))
        return a.reject("struct field of a kind compiled code does not keep");
    const std::string_view name = program.constants[in.operand()].asString();
    auto& fields = fresh->second;
    const auto known = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (known == fields.end()) {
        fields.emplace_back(name, s.stack.back());
    } else {
        known->second = s.stack.back();
    }
    s.stack.pop_back();
    s.stackOwners.resize(std::min(s.stackOwners.size(), s.stack.size()));
    return true;
}

// The struct stays on the stack, as in the interpreter.
bool analyzeSetField(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    if (s.stack.size() >= 2 && failsOnNilBase(a, in, s.stack[s.stack.size() - 2])) return true;
    if (s.stack.size() >= 2 &&
        (s.stack[s.stack.size() - 2] == JitKind::ShapedStruct || isRecordKind(s.stack[s.stack.size() - 2])))
        return analyzeShapedSetField(a, in, s);
    if (s.stack.size() >= 2 && s.stack[s.stack.size() - 2] == JitKind::FreshStruct)
        return analyzeFreshSetField(a, in, s);
    std::string_view field;
    std::map<std::string_view, JitKind>* fields = accessedFields(a, in, s, 2, field);
    if (fields == nullptr) return false;
    if (!keepsInField(s.stack.back()) && s.stack.back() != JitKind::Function)
        return a.reject("struct field of a kind compiled code does not keep");
    (*fields)[field] = s.stack.back();
    s.stack.pop_back();
    s.stackOwners.pop_back();
    return true;
}

// The place the field the instruction sets on a struct being built takes,
// where it goes last in its field map: the fields set before it are the same
// names in the same order on every path (the walk holds to that), so a map
// given them as the struct was answers it. -1 where it does not go last.
// `among` is set where the field is new but goes before some of those
// fields (a bucket earlier than theirs): its place is then after the first
// of the `among` fields set before it whose bucket is not above its own.
std::int32_t appendsAt(const JitEmitter& e, const JitInstruction& in, const JitStackEntry& object,
                       std::int32_t* among = nullptr) {
    if (object.kind != JitKind::FreshStruct) return -1;
    const auto state = e.analysis().before.find(in.pos);
    if (state == e.analysis().before.end()) return -1;
    const auto fresh = state->second.freshFields.find(object.slot);
    if (fresh == state->second.freshFields.end()) return -1;
    Runtime::StructFieldMap fields;
    for (const auto& [name, kind] : fresh->second) (void)fields.tryEmplace(Runtime::SharedName(name), Runtime::Value());
    const Runtime::SharedName name(e.request().program.constants[in.operand()].asString());
    if (fields.appendIfLastGrowing(name, Runtime::Value()) == nullptr) {
        if (among != nullptr && fields.fitsAmong(name)) *among = static_cast<std::int32_t>(fields.size());
        return -1;
    }
    return static_cast<std::int32_t>(fields.size()) - 1;
}

// By the name's record, interned here once.
// The helper that sets it; false where compiled code does not set it so.
bool emitSetFieldCall(JitEmitter& e, const JitInstruction& in) {
    JitStackEntry v = e.popEntry();
    const JitStackEntry& object = e.stack().back();
    const Runtime::InternedName* field = Runtime::internName(e.request().program.constants[in.operand()].asString());
    std::int32_t among = -1;
    const std::int32_t at = appendsAt(e, in, object, &among);
    switch (v.kind) {
        case JitKind::Int:
            if (const RecordAppendInt append = at >= 0 ? jit_record_append_int(at) : jit_record_insert_int(among)) {
                e.invoke(reinterpret_cast<const void*>(append), TypeId::kVoid,
                         {argPtr(object.gp), argAddress(field), argI64(v.gp)});
                return true;
            }
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_int), TypeId::kVoid,
                     {argPtr(object.gp), argAddress(field), argI64(v.gp)});
            return true;
        case JitKind::Bool:
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_bool), TypeId::kVoid,
                     {argPtr(object.gp), argAddress(field), argI64(v.gp)});
            return true;
        case JitKind::Float:
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_float), TypeId::kVoid,
                     {argPtr(object.gp), argAddress(field), argF64(v.xmm)});
            return true;
        case JitKind::Function:
            // A new value of the function the register names.
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_function), TypeId::kVoid,
                     {argPtr(e.table()), argPtr(object.gp), argAddress(field), argI64(v.gp)});
            e.checkPending();
            return true;
        case JitKind::Nil:
            if (const RecordAppendNil append = jit_record_append_nil(at)) {
                e.invoke(reinterpret_cast<const void*>(append), TypeId::kVoid, {argPtr(object.gp), argAddress(field)});
                return true;
            }
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_nil), TypeId::kVoid,
                     {argPtr(object.gp), argAddress(field)});
            return true;
        default:
            // A text or a record: a share of what its slot holds (or the
            // program's constant text).
            if (v.kind != JitKind::String && (!isRecordKind(v.kind) || v.slot < 0)) return false;
            if (v.slot >= static_cast<std::int32_t>(e.analysis().localCount) && !e.slotHeld(v.slot)) {
                // A text or a record an instruction's own slot holds and
                // nothing else reads: that very share moves in, at the place
                // the field takes where the code knows it.
                if (const RecordAppendTaken append = jit_record_append_taken(at)) {
                    e.invoke(reinterpret_cast<const void*>(append), TypeId::kVoid,
                             {argPtr(object.gp), argAddress(field), argPtr(e.frame()), argI32(v.slot)});
                    return true;
                }
                e.invoke(reinterpret_cast<const void*>(&jit_record_take_held), TypeId::kVoid,
                         {argPtr(object.gp), argAddress(field), argPtr(e.frame()), argI32(v.slot)});
                return true;
            }
            e.invoke(reinterpret_cast<const void*>(&jit_record_set_held), TypeId::kVoid,
                     {argPtr(object.gp), argAddress(field), argPtr(e.frame()), argI32(v.slot), argPtr(v.gp)});
            return true;
    }
}

bool emitSetField(JitEmitter& e, const JitInstruction& in) {
    if (e.stack().size() >= 2 && (e.stack()[e.stack().size() - 2].kind == JitKind::ShapedStruct ||
                                  isRecordKind(e.stack()[e.stack().size() - 2].kind)))
        return emitShapedSetField(e, in);
    if (!emitSetFieldCall(e, in)) return false;
    // A new field's block may not grow.
    e.deferCheck();
    return true;
}

// ---- ArrLoad and ArrStore
//
// The interpreter reports element failures at the instruction itself, and a
// non-Int index fails there with a library exception, not a script error.

// The element kind of the array `depth` entries below the top; Unknown
// when the entry is not an array one of the locals holds.
// The local whose array is `depth` entries below the top, or -1.
std::int32_t arrayOwnerAt(const JitAnalysisState& s, std::size_t depth) {
    if (s.stack.size() <= depth) return -1;
    const std::size_t at = s.stack.size() - 1 - depth;
    const std::int32_t owner = at < s.stackOwners.size() ? s.stackOwners[at] : -1;
    return s.stack[at] == JitKind::Array ? owner : -1;
}

JitKind elementsAt(JitAnalyzer& a, const JitAnalysisState& s, std::size_t depth) {
    const std::int32_t owner = arrayOwnerAt(s, depth);
    if (owner < 0) return JitKind::Unknown;
    return a.analysis().elements[static_cast<std::size_t>(owner)];
}

// The address of element `index` of the array, in line; a jump to slow when
// the index lies outside the elements, where the checked helper reports the
// interpreter's failure. Every element of an array compiled code reads has
// the kind it reads, so only the payload is touched.
x86::Gp elementAddress(JitEmitter& e, const x86::Gp& array, const x86::Gp& index, const asmjit::Label& slow,
                       bool packed) {
    x86::Compiler& cc = e.cc();
    const JitValueLayout layout = jitValueLayout();
    // Read unsigned, a negative index is past this bound too; below it the
    // byte offset cannot overflow, so the element's address lies below the
    // storage's end exactly when the index is inside.
    cc.cmp(index, Imm(0x7FFFFFFF));
    cc.ja(slow);
    x86::Gp at = cc.newIntPtr("element");
    if (packed) {
        cc.mov(at, index);
        cc.add(at, x86::ptr(array, layout.boolsDataOffset));
        cc.cmp(at, x86::ptr(array, layout.boolsEndOffset));
    } else {
        cc.imul(at, index, Imm(static_cast<std::int64_t>(sizeof(Runtime::Value))));
        cc.add(at, x86::ptr(array, layout.vectorDataOffset));
        cc.cmp(at, x86::ptr(array, layout.vectorEndOffset));
    }
    cc.jae(slow);
    return at;
}

// Element `index`'s bytes at offset in it, in line, with a jump to slow
// where the index lies outside the elements: through the storage the loop
// holds for the array's local where it holds one (an unsigned compare with
// the count, which a negative index fails too), else through the array.
// An index that is an Int local's own register (indexLocal, else -1) and
// was found inside the same array earlier in the same straight run of code
// is not tested again, and its tripling is reused (JitEmitter::testedIndex):
// the accesses that record one fail for certain out of line, so nothing
// comes back past them and the tripling lives through no helper call.
x86::Mem elementAt(JitEmitter& e, const JitStackEntry& array, const x86::Gp& index, const asmjit::Label& slow,
                   std::uint64_t pos, std::int32_t offset, std::uint32_t size, bool packed = false,
                   std::int32_t indexLocal = -1) {
    const JitEmitter::HeldArray* held = e.heldArray(array.local, pos);
    // Packed Bools are the bytes themselves.
    if (packed) offset = 0;
    if (held == nullptr) return x86::ptr(elementAddress(e, array.gp, index, slow, packed), offset, size);
    x86::Compiler& cc = e.cc();
    if (packed || indexLocal < 0) {
        cc.cmp(index, held->count);
        cc.jae(slow);
        if (packed) return x86::ptr(held->data, index, 0, 0, size);
    }
    // Three times the index, scaled by 8 in the operand.
    static_assert(sizeof(Runtime::Value) == 24);
    const auto p = static_cast<std::uint32_t>(array.local);
    const auto i = static_cast<std::uint32_t>(indexLocal);
    const JitEmitter::TestedIndex tested = indexLocal >= 0 ? e.testedIndex(pos, i, p) : JitEmitter::TestedIndex{};
    x86::Gp thrice = tested.thrice;
    if (!thrice.isValid()) {
        thrice = cc.newIntPtr("thrice");
        cc.lea(thrice, x86::ptr(index, index, 1));
    }
    if (indexLocal >= 0 && !tested.inside) {
        cc.cmp(index, held->count);
        cc.jae(slow);
    }
    if (indexLocal >= 0) e.indexTested(pos, i, p, thrice);
    return x86::ptr(held->data, thrice, 3, offset, size);
}

// Element `index`'s Bool byte in a Bool-array parameter's array, whose
// word names its packed Bools: in line from the packed Bools (or the storage
// the loop holds of them); out of line, where they do not hold the index,
// from the Values, since a caller may hand in an array that holds those; a
// jump to slow where neither holds it.
x86::Mem paramBoolAt(JitEmitter& e, const JitStackEntry& array, const x86::Gp& index, const asmjit::Label& slow,
                     std::uint64_t pos) {
    x86::Compiler& cc = e.cc();
    const JitValueLayout layout = jitValueLayout();
    const JitEmitter::HeldArray* held = e.heldArray(array.local, pos);
    const x86::Gp at = cc.newIntPtr("element");
    const asmjit::Label values = cc.newLabel();
    const asmjit::Label found = cc.newLabel();
    if (held != nullptr) {
        cc.cmp(index, held->count);
        cc.jae(values);
        cc.lea(at, x86::ptr(held->data, index));
    } else {
        cc.cmp(index, Imm(0x7FFFFFFF));
        cc.ja(slow);
        cc.mov(at, index);
        cc.add(at, x86::ptr(array.gp, layout.boolsDataOffset));
        cc.cmp(at, x86::ptr(array.gp, layout.boolsEndOffset));
        cc.jae(values);
    }
    cc.bind(found);
    const x86::Gp bools = array.gp;
    e.outOfLine([&cc, layout, bools, index, at, values, found, slow] {
        cc.bind(values);
        // As elementAddress, on the Values beside the packed Bools.
        const std::int32_t v = layout.valuesFromBoolsOffset;
        cc.cmp(index, Imm(0x7FFFFFFF));
        cc.ja(slow);
        cc.imul(at, index, Imm(static_cast<std::int64_t>(sizeof(Runtime::Value))));
        cc.add(at, x86::ptr(bools, v + layout.vectorDataOffset));
        cc.cmp(at, x86::ptr(bools, v + layout.vectorEndOffset));
        cc.jae(slow);
        cc.add(at, Imm(layout.intPayloadOffset));
        cc.jmp(found);
    });
    return x86::ptr(at, 0, 1);
}

// Whether the array `depth` entries below the top before pos is a
// parameter's whose word names packed Bools (paramBoolAt).
bool packedParamAt(JitEmitter& e, std::uint64_t pos, std::size_t depth) {
    const std::int32_t owner = arrayOwnerAt(e.analysis().before.at(pos), depth);
    return e.packedAt(pos, depth) && owner >= 0 && static_cast<std::uint32_t>(owner) < e.analysis().arity;
}

// Ends the in-line access at done; its helper call goes out of line, from
// slow back to done. Where the helper is called only for an index outside
// the elements (`fails`: a held array's count is the array's length), it
// fails for certain and nothing comes back: registers the code after done
// reads then need not live through the call.
template <class ViaHelper>
void elementHelperOutOfLine(JitEmitter& e, const asmjit::Label& slow, const asmjit::Label& done, ViaHelper viaHelper,
                            bool fails = false) {
    x86::Compiler& cc = e.cc();
    cc.bind(done);
    const asmjit::Label stub = e.frameStub();
    e.outOfLine([&cc, viaHelper, slow, done, stub, fails] {
        cc.bind(slow);
        viaHelper(stub);
        cc.jmp(fails ? stub : done);
    });
}

// The helpers of an element access the inline code leaves out (an index
// outside the elements, or a layout it cannot read directly), by what the
// elements hold.
const void* elementLoadHelper(JitKind elements, bool packed) {
    if (packed) return reinterpret_cast<const void*>(&jit_bools_load_checked);
    return elements == JitKind::Float ? reinterpret_cast<const void*>(&jit_array_load_float_checked)
                                      : reinterpret_cast<const void*>(&jit_array_load_checked);
}

const void* elementStoreHelper(JitKind elements, bool packed) {
    if (packed) return reinterpret_cast<const void*>(&jit_bools_store_checked);
    switch (elements) {
        case JitKind::Float:
            return reinterpret_cast<const void*>(&jit_array_store_float_checked);
        case JitKind::Bool:
            return reinterpret_cast<const void*>(&jit_array_store_bool_checked);
        default:
            return reinterpret_cast<const void*>(&jit_array_store_checked);
    }
}

// A read of a value checked as read (a dictionary's entry, an array's
// element), the instruction `in`, whose operands lie from `base` up, and the
// StructGetField right after, whose named field must hold a function value:
// the two are one step, and the value goes to a CallValue
// (kJitCheckedFunctionOwner). Whatever the value holds, the step fails or
// answers as the interpreter's two instructions do. `refusal` where no such
// field read follows.
bool analyzeFieldFunctionStep(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s, std::size_t base,
                              const char* refusal) {
    const BytecodeProgram& program = a.request().program;
    JitFunctionAnalysis& out = a.analysis();
    const std::uint8_t* code = program.code.data();
    if (in.next >= out.end || static_cast<Opcode>(code[in.next]) != Opcode::StructGetField) return a.reject(refusal);
    const std::uint32_t name = readOperands(code + in.next)[0];
    if (!isStringConstant(program, name)) return a.reject("field name that is not a String constant");
    const std::string& field = program.constants[name].asString();
    if (field.find('\0') != std::string::npos) return a.reject("field name with a zero byte");
    const std::uint64_t after = in.next + instructionLength(Opcode::StructGetField);
    s.stack.resize(base);
    s.stackOwners.resize(std::min(s.stackOwners.size(), base));
    JitAnalyzer::pushOwned(s, JitKind::Function, kJitCheckedFunctionOwner);
    out.info[in.pos].failMessage = unknownFieldMessage(field);
    out.constructions[in.pos] = after;
    a.continueAt(after);
    return true;
}

bool analyzeArrLoad(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitKind elements = elementsAt(a, s, 1);
    const std::int32_t arrayOwner = arrayOwnerAt(s, 1);
    if (elements == JitKind::CheckedStruct && s.stack.back() == JitKind::Int)
        return analyzeFieldFunctionStep(a, in, s, s.stack.size() - 2,
                                        "array of structs checked as read used other than by a field read");
    JitKind array{};
    JitKind index{};
    if (!a.pop(s, index) || !a.pop(s, array)) return false;
    if (array != JitKind::Array || index != JitKind::Int || elements == JitKind::Unknown ||
        elements == JitKind::CheckedStruct)
        return a.reject("element read other than an Int index into an array");
    // A function value it reads is no local's: its owner -2 - p names the
    // array's local p, whose pushes say what it may be.
    if (elements == JitKind::Function) {
        JitAnalyzer::pushOwned(s, elements, arrayOwner >= 0 ? -2 - arrayOwner : -1);
        return true;
    }
    s.stack.push_back(elements == JitKind::Struct ? JitKind::ShapedStruct : elements);
    return true;
}

// The step analyzeFieldFunctionStep made of `instruction` and the field
// read after it: `lookup` emits the helper's call for the field's site and
// answers its register, the function value's index, or -1 for a value that
// is no function (-5 a host's), which its CallValue fails on. A failure of
// the lookup itself is pending past the call; anything else fails at the
// field read, out of line, with the interpreter's text.
template <class Lookup>
bool emitFieldFunctionStep(JitEmitter& e, const JitInstruction& instruction, const Lookup& lookup) {
    x86::Compiler& cc = e.cc();
    const std::uint64_t after = e.analysis().constructions.at(instruction.pos);
    const JitInstrInfo* info = e.infoAt(instruction.pos);
    if (info == nullptr || info->failMessage == nullptr) return false;
    const std::uint32_t name = readOperands(e.request().program.code.data() + instruction.next)[0];
    JitFieldSite* const field = jitNewFieldSite(Runtime::internName(e.request().program.constants[name].asString()));
    const x86::Gp r = lookup(field);
    e.checkPending();
    const asmjit::Label read = cc.newLabel();
    const asmjit::Label notStruct = cc.newLabel();
    const asmjit::Label nullStruct = cc.newLabel();
    const asmjit::Label missing = cc.newLabel();
    cc.cmp(r, Imm(kJitFieldNoFunction));
    cc.jge(read);
    cc.cmp(r, Imm(kJitFieldHostFunction));
    cc.je(read);
    cc.cmp(r, Imm(kJitFieldNotStruct));
    cc.je(notStruct);
    cc.cmp(r, Imm(kJitFieldNullStruct));
    cc.je(nullStruct);
    cc.jmp(missing);
    // The frame is left where the interpreter's stands after the field
    // read, not after the lookup.
    const asmjit::Label stub = e.frameStubAt(after);
    const auto fail = [&e, stub, after](asmjit::Label at, const char* message) {
        e.outOfLine([&e, at, message, stub, after] {
            e.cc().bind(at);
            e.invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
                     {argPtr(e.table()), argAddress(message), argU64(after)});
            e.cc().jmp(stub);
        });
    };
    fail(notStruct, "StructGetField requires Struct base");
    fail(nullStruct, "StructGetField: null struct");
    fail(missing, info->failMessage);
    cc.bind(read);
    e.pushGp(JitKind::Function, r);
    e.resumeAt(after);
    return true;
}

bool emitArrLoad(JitEmitter& e, const JitInstruction& in) {
    if (const std::int32_t owner = arrayOwnerAt(e.analysis().before.at(in.pos), 1);
        owner >= 0 && e.analysis().elements[static_cast<std::size_t>(owner)] == JitKind::CheckedStruct) {
        // The element's field, read by the array's helper, which fails an
        // index outside the elements as the ArrLoad does.
        JitStackEntry index = e.popEntry();
        JitStackEntry array = e.popEntry();
        return emitFieldFunctionStep(e, in, [&](JitFieldSite* field) {
            x86::Gp r = e.cc().newInt64("fieldFunction");
            e.invoke(reinterpret_cast<const void*>(&jit_array_field_function), TypeId::kInt64,
                     {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argAddress(field), argU64(in.pos)})
                ->setRet(0, r);
            return r;
        });
    }
    const JitKind elements = e.analysis().before.at(in.next).stack.back();
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    if (elements == JitKind::Function) {
        // The index of the function the element is.
        x86::Gp function = e.cc().newInt64("function");
        e.invoke(reinterpret_cast<const void*>(&jit_array_load_function_checked), TypeId::kInt64,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argU64(in.pos)})
            ->setRet(0, function);
        e.checkPending();
        e.pushGp(JitKind::Function, function);
        return true;
    }
    if (elements == JitKind::ShapedStruct) {
        // The struct's field block, which stays where it is while compiled
        // code runs: no field is added and the array keeps the struct.
        x86::Gp block = e.cc().newIntPtr("fieldBlock");
        e.invoke(reinterpret_cast<const void*>(&jit_array_load_fields_checked), TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argU64(in.pos)})
            ->setRet(0, block);
        e.checkPending();
        e.pushGp(JitKind::ShapedStruct, block);
        return true;
    }
    x86::Compiler& cc = e.cc();
    const bool isFloat = elements == JitKind::Float;
    x86::Xmm x;
    x86::Gp r;
    if (isFloat) {
        x = cc.newXmmSd("element");
    } else {
        r = cc.newInt64("element");
    }
    // The helper's answer, and the failure it may record.
    const std::uint64_t pos = in.pos;
    const bool packed = e.packedAt(pos, 1);
    const auto viaHelper = [&e, pos, array, index, isFloat, x, r, elements, packed](const asmjit::Label& stub) {
        asmjit::InvokeNode* call =
            e.invoke(elementLoadHelper(elements, packed), isFloat ? TypeId::kFloat64 : TypeId::kInt64,
                     {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argU64(pos)});
        if (isFloat) {
            call->setRet(0, x);
        } else {
            call->setRet(0, r);
        }
        e.checkPendingAt(stub);
    };
    const JitEmitter::CarriedElement* carried = e.carriedElement(pos);
    const JitEmitter::HeldArray* held = e.heldArray(array.local, pos);
    if (carried != nullptr && held != nullptr) {
        // The element the store wrote the round before (or the way in read):
        // the range test stays, so a first round outside fails here.
        asmjit::Label slow = cc.newLabel();
        asmjit::Label done = cc.newLabel();
        cc.cmp(index.gp, held->count);
        cc.jae(slow);
        if (isFloat) {
            cc.movaps(x, carried->xmm);
        } else {
            cc.mov(r, carried->gp);
        }
        elementHelperOutOfLine(e, slow, done, viaHelper);
    } else if (jitValueLayout().directArrayAccess()) {
        asmjit::Label slow = cc.newLabel();
        asmjit::Label done = cc.newLabel();
        if (isFloat) {
            const x86::Mem at =
                elementAt(e, array, index.gp, slow, pos, jitValueLayout().floatPayloadOffset, 8, packed, index.local);
            cc.movsd(x, at);
            if (held != nullptr) e.floatLoaded(in.next, cc.cursor(), at, x);
        } else if (elements == JitKind::Bool && packedParamAt(e, pos, 1)) {
            cc.movzx(r.r32(), paramBoolAt(e, array, index.gp, slow, pos));
        } else if (elements == JitKind::Bool) {
            cc.movzx(r.r32(), elementAt(e, array, index.gp, slow, pos, jitValueLayout().intPayloadOffset, 1, packed));
        } else {
            cc.mov(r,
                   elementAt(e, array, index.gp, slow, pos, jitValueLayout().intPayloadOffset, 8, packed, index.local));
        }
        elementHelperOutOfLine(e, slow, done, viaHelper, held != nullptr && !packed && elements != JitKind::Bool);
    } else {
        viaHelper(e.frameStub());
    }
    if (isFloat) {
        e.pushXmm(x);
    } else {
        e.pushGp(elements, r);
    }
    return true;
}

// Whether a store may put v into the array p of records or nil (a parameter
// of JitFunctionAnalysis::recordSlotsMask or a local of nilSlotLocals): nil,
// a record of the array's shape,
// or a struct built on the operand stack (frame slot `built`) of its fields.
// An array given only nils takes the shape of the first struct stored.
bool recordSlotFits(JitAnalyzer& a, JitAnalysisState& s, std::uint32_t p, JitKind v, std::int32_t built) {
    JitFunctionAnalysis& out = a.analysis();
    const bool slotsParam = p < out.arity && p < 8 && ((out.recordSlotsMask >> p) & 1u) != 0;
    if (!slotsParam && !out.nilSlotLocals.contains(p)) return a.reject("element write into an array of structs");
    const JitKind elements = out.elements[p];
    if (v == JitKind::Nil || v == elements) return true;
    if (v != JitKind::FreshStruct) return a.reject("element of another kind stored into an array of records");
    const std::optional<std::vector<JitShapedField>> shape = freshShape(s, built);
    if (!shape) return a.reject("struct stored whose fields are not known");
    s.freshFields.erase(built);
    const std::size_t index = recordShapeOf(elements);
    const std::vector<JitShapedField>& known = out.recordShapes.at(index);
    const bool plain = std::ranges::all_of(*shape, [](const JitShapedField& field) {
        return field.kind == JitKind::Nil || isScalarElementKind(field.kind);
    });
    if (!plain) return a.reject("struct stored into an array of records with a field of other than plain values");
    if (known.empty()) {
        out.shapeWanted.emplace(index, *shape);
        return a.reject(kJitRecordShapeRejection);
    }
    const bool same = std::equal(
        known.begin(), known.end(), shape->begin(), shape->end(),
        [](const JitShapedField& x, const JitShapedField& y) { return x.record == y.record && x.kind == y.kind; });
    return same || a.reject("struct of another shape stored into an array of records");
}

bool analyzeArrStore(JitAnalyzer& a, const JitInstruction&, JitAnalysisState& s) {
    const std::int32_t owner = arrayOwnerAt(s, 2);
    const JitKind elements = elementsAt(a, s, 2);
    const std::int32_t built = !s.stack.empty() && s.stackOwners.size() == s.stack.size() ? s.stackOwners.back() : -1;
    JitKind array{};
    JitKind index{};
    JitKind v{};
    if (!a.pop(s, v) || !a.pop(s, index) || !a.pop(s, array)) return false;
    if (array != JitKind::Array || index != JitKind::Int || elements == JitKind::Unknown)
        return a.reject("element write other than an Int index into an array");
    if (isRecordKind(elements) && owner >= 0) {
        if (!recordSlotFits(a, s, static_cast<std::uint32_t>(owner), v, built)) return false;
        s.stack.push_back(JitKind::Nil);
        return true;
    }
    // Its structs are read through their field blocks, which must stay.
    if (elements == JitKind::Struct || isRecordKind(elements))
        return a.reject("element write into an array of structs");
    // An array holds one kind, so that every read of it has that kind.
    if (!a.elementFits(owner, v)) return false;
    s.stack.push_back(JitKind::Nil);
    return true;
}

bool emitArrStore(JitEmitter& e, const JitInstruction& in) {
    JitStackEntry v = e.popEntry();
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    x86::Compiler& cc = e.cc();
    // A Bool or Int constant goes in as an immediate, to the helper too.
    std::int32_t imm = 0;
    const bool immediate = v.kind != JitKind::Float && e.takeImmediate(v, imm);
    JitCallArg value = v.kind == JitKind::Float ? argF64(v.xmm) : argI64(v.gp);
    if (immediate) value = {Imm(imm), TypeId::kInt64};
    const std::uint64_t pos = in.pos;
    const bool packed = e.packedAt(pos, 2);
    const auto viaHelper = [&e, pos, array, index, kind = v.kind, value, packed](const asmjit::Label& stub) {
        e.invoke(elementStoreHelper(kind, packed), TypeId::kVoid,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), value, argU64(pos)});
        e.checkPendingAt(stub);
    };
    if (jitValueLayout().directArrayAccess()) {
        asmjit::Label slow = cc.newLabel();
        asmjit::Label done = cc.newLabel();
        // The element keeps its kind, so only its payload changes.
        const std::uint32_t width = v.kind == JitKind::Bool ? 1 : 8;
        const bool isFloat = v.kind == JitKind::Float;
        const x86::Mem payload =
            v.kind == JitKind::Bool && packedParamAt(e, pos, 2)
                ? paramBoolAt(e, array, index.gp, slow, pos)
                : elementAt(e, array, index.gp, slow, pos,
                            isFloat ? jitValueLayout().floatPayloadOffset : jitValueLayout().intPayloadOffset, width,
                            packed, width == 8 ? index.local : -1);
        if (isFloat) {
            cc.movsd(payload, v.xmm);
        } else if (immediate) {
            cc.mov(payload, Imm(imm));
        } else {
            cc.mov(payload, width == 1 ? v.gp.r8() : v.gp);
        }
        if (const JitEmitter::CarriedElement* carried = e.carriedElement(pos); carried != nullptr) {
            if (isFloat) {
                cc.movaps(carried->xmm, v.xmm);
            } else if (immediate) {
                cc.mov(carried->gp, Imm(imm));
            } else {
                cc.mov(carried->gp, v.gp);
            }
        }
        elementHelperOutOfLine(e, slow, done, viaHelper,
                               width == 8 && !packed && e.heldArray(array.local, pos) != nullptr);
    } else {
        viaHelper(e.frameStub());
    }
    e.pushConstant(JitKind::Nil, 0);
    return true;
}

// ---- elements of arrays of Strings
//
// An element read is a share of the element, as the interpreter's copy is:
// it goes into the local a StoreLocal right after writes (other than the
// array's own), else into a frame slot of the instruction, and the entry
// reads the text that slot holds. A write or push takes a share of what the
// entry's slot holds. Each goes through a helper, which fails as the
// interpreter does at the instruction.

bool takesKeyAt(const std::uint8_t* code, std::uint64_t at, std::uint64_t end);

// A record the array lends (JitEmitter::findBorrowedRecords): its field
// block alone, no share taken. An element that is no struct, an index
// outside the elements, or a layout the code cannot read directly goes to
// the helper, which fails as the interpreter does or leaves a share in the
// slot of the local the record goes into (one that local never reads).
bool emitLentElementRead(JitEmitter& e, const JitInstruction& in, const JitStackEntry& array,
                         const JitStackEntry& index, JitKind kind) {
    const JitInstrInfo* info = e.infoAt(in.pos);
    if (info == nullptr || info->tempSlot < 0) return false;
    x86::Compiler& cc = e.cc();
    x86::Gp block = cc.newIntPtr("element");
    const std::int32_t slot = info->tempSlot;
    const std::uint64_t pos = in.pos;
    const auto viaHelper = [&e, array, index, block, slot, pos](const asmjit::Label& stub) {
        e.invoke(reinterpret_cast<const void*>(&jit_array_load_record_checked), TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argPtr(e.frame()), argI32(slot), argU64(pos)})
            ->setRet(0, block);
        e.checkPendingAt(stub);
    };
    const JitRecordBlock where = jitRecordBlock(shapeOf(e.analysis(), kind).size());
    if (jitValueLayout().directArrayAccess() && where.offset >= 0) {
        const asmjit::Label slow = cc.newLabel();
        const asmjit::Label done = cc.newLabel();
        x86::Gp element = cc.newIntPtr("elementValue");
        cc.lea(element, elementAt(e, array, index.gp, slow, pos, 0, 8));
        cc.cmp(x86::byte_ptr(element, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
               Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Struct)));
        cc.jne(slow);
        loadRecordBlock(cc, element, block, where);
        elementHelperOutOfLine(e, slow, done, viaHelper);
    } else {
        viaHelper(e.frameStub());
    }
    e.pushGp(kind, block);
    return true;
}

bool analyzeElementRead(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const std::int32_t owner = arrayOwnerAt(s, 1);
    if (!analyzeArrLoad(a, in, s)) return false;
    if (isRowsKind(s.stack.back())) {
        // A row, held as a global's array is whatever replaces the element
        // meanwhile.
        const JitKind held = s.stack.back();
        s.stack.pop_back();
        a.analysis().rowSlots.insert(a.pushArrayShare(in, s, held));
        return true;
    }
    if (s.stack.back() == JitKind::String && takesKeyAt(a.request().program.code.data(), in.next, a.analysis().end)) {
        a.analysis().info[in.pos].lentElement = true;
        return true;
    }
    // A record, like a String, is read as a share.
    if (s.stack.back() == JitKind::String || isRecordKind(s.stack.back()))
        a.analysis().info[in.pos].tempSlot = shareSlot(a, in, owner);
    return true;
}

// A row of an array of rows: lent (lentUntilUse), the address of its
// Values read in line where the layout is known; else, and out of line for
// an index outside the rows, its share goes into the instruction's slot.
bool emitRowRead(JitEmitter& e, const JitInstruction& in) {
    const JitInstrInfo* info = e.infoAt(in.pos);
    if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
    x86::Compiler& cc = e.cc();
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    x86::Gp row = cc.newIntPtr("row");
    const std::int32_t slot = info->tempSlot;
    const std::uint64_t pos = in.pos;
    const auto viaHelper = [&e, array, index, row, slot, pos](const asmjit::Label& stub) {
        e.invoke(reinterpret_cast<const void*>(&jit_array_load_row_checked), TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argPtr(e.frame()), argI32(slot), argU64(pos)})
            ->setRet(0, row);
        e.checkPendingAt(stub);
    };
    const JitArrayObjectLayout layout = jitArrayObjectLayout();
    if (jitValueLayout().directArrayAccess() && layout.objectOffset >= 0 && layout.valuesOffset >= 0 &&
        lentUntilUse(e, pos, 2)) {
        const asmjit::Label slow = cc.newLabel();
        const asmjit::Label done = cc.newLabel();
        x86::Gp element = cc.newIntPtr("elementValue");
        cc.lea(element, elementAt(e, array, index.gp, slow, pos, 0, 8));
        cc.cmp(x86::byte_ptr(element, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
               Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Array)));
        cc.jne(slow);
        cc.mov(row, x86::qword_ptr(element, layout.objectOffset));
        cc.test(row, row);
        cc.jz(slow);
        cc.add(row, Imm(layout.valuesOffset));
        elementHelperOutOfLine(e, slow, done, viaHelper);
    } else {
        viaHelper(e.frameStub());
    }
    e.pushGp(JitKind::Array, row, slot);
    return true;
}

bool emitElementRead(JitEmitter& e, const JitInstruction& in) {
    // One step with the field read after it, which the walk never visits.
    if (e.analysis().constructions.contains(in.pos)) return emitArrLoad(e, in);
    const JitKind kind = e.analysis().before.at(in.next).stack.back();
    if (kind == JitKind::Array) return emitRowRead(e, in);
    if (kind != JitKind::String && !isRecordKind(kind)) return emitArrLoad(e, in);
    const JitInstrInfo* info = e.infoAt(in.pos);
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    if (info != nullptr && info->lentElement) {
        // The element's own value, where the lookup next reads its key.
        x86::Compiler& cc = e.cc();
        x86::Gp at = cc.newIntPtr("lentElement");
        const std::uint64_t pos = in.pos;
        const auto viaHelper = [&e, pos, array, index, at](const asmjit::Label& stub) {
            e.invoke(reinterpret_cast<const void*>(&jit_array_element_checked), TypeId::kIntPtr,
                     {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argU64(pos)})
                ->setRet(0, at);
            e.checkPendingAt(stub);
        };
        if (jitValueLayout().directArrayAccess()) {
            asmjit::Label slow = cc.newLabel();
            asmjit::Label done = cc.newLabel();
            cc.lea(at, elementAt(e, array, index.gp, slow, pos, 0, 8));
            elementHelperOutOfLine(e, slow, done, viaHelper);
        } else {
            viaHelper(e.frameStub());
        }
        e.pushGp(JitKind::String, at);
        e.stack().back().lentElement = true;
        return true;
    }
    if (isRecordKind(kind) && e.lentRecordRead(in.pos)) return emitLentElementRead(e, in, array, index, kind);
    // The slot is written here: nothing may still read what it held.
    if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
    // A String's text, or a record's field block.
    x86::Compiler& cc = e.cc();
    x86::Gp word = cc.newIntPtr("element");
    const std::int32_t slot = info->tempSlot;
    const std::uint64_t pos = in.pos;
    const auto viaHelper = [&e, kind, array, index, word, slot, pos](const asmjit::Label& stub) {
        e.invoke(kind == JitKind::String ? reinterpret_cast<const void*>(&jit_array_load_string_checked)
                                         : reinterpret_cast<const void*>(&jit_array_load_record_checked),
                 TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argPtr(e.frame()), argI32(slot), argU64(pos)})
            ->setRet(0, word);
        e.checkPendingAt(stub);
    };
    const JitRecordBlock where =
        isRecordKind(kind) ? jitRecordBlock(shapeOf(e.analysis(), kind).size()) : JitRecordBlock{};
    if (jitValueLayout().directArrayAccess() && shareMovesInLine() && (kind == JitKind::String || where.offset >= 0)) {
        const asmjit::Label slow = cc.newLabel();
        const asmjit::Label done = cc.newLabel();
        x86::Gp element = cc.newIntPtr("elementValue");
        cc.lea(element, elementAt(e, array, index.gp, slow, pos, 0, 8));
        emitShareMove(e, element, slot,
                      kind == JitKind::String ? static_cast<std::uint8_t>(Runtime::ValueKind::String)
                                              : static_cast<std::uint8_t>(Runtime::ValueKind::Struct),
                      slow);
        if (kind == JitKind::String) {
            cc.mov(word, x86::qword_ptr(element, static_cast<std::int32_t>(Runtime::Value::kPayloadOffset)));
        } else {
            loadRecordBlock(cc, element, word, where);
        }
        elementHelperOutOfLine(e, slow, done, viaHelper);
    } else {
        viaHelper(e.frameStub());
    }
    e.pushGp(kind, word, slot);
    return true;
}

// A store into an array of records or nil: the element takes a share of the
// record's frame slot (or nil), and its old share is let go, by the helper.
bool emitRecordSlotWrite(JitEmitter& e, const JitInstruction& in) {
    JitStackEntry v = e.popEntry();
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    if (v.kind != JitKind::Nil && v.slot < 0) return false;
    e.invoke(reinterpret_cast<const void*>(&jit_array_store_slot_checked), TypeId::kVoid,
             {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argPtr(e.frame()),
              argI32(v.kind == JitKind::Nil ? -1 : v.slot), argU64(in.pos)});
    e.checkPending();
    e.pushConstant(JitKind::Nil, 0);
    return true;
}

bool emitElementWrite(JitEmitter& e, const JitInstruction& in) {
    const JitAnalysisState& before = e.analysis().before.at(in.pos);
    if (const std::int32_t owner = arrayOwnerAt(before, 2);
        owner >= 0 && isRecordKind(e.analysis().elements[static_cast<std::size_t>(owner)]))
        return emitRecordSlotWrite(e, in);
    if (e.stack().back().kind != JitKind::String) return emitArrStore(e, in);
    JitStackEntry v = e.popEntry();
    JitStackEntry index = e.popEntry();
    JitStackEntry array = e.popEntry();
    e.invoke(reinterpret_cast<const void*>(&jit_array_store_string_checked), TypeId::kVoid,
             {argPtr(e.table()), argPtr(array.gp), argI64(index.gp), argPtr(e.frame()), argI32(v.slot), argPtr(v.gp),
              argU64(in.pos)});
    e.checkPending();
    e.pushConstant(JitKind::Nil, 0);
    return true;
}

constexpr std::array<JitOpcodeRule, 5> kContainerRules{{
    {Opcode::NewStruct, 0, analyzeNewStruct, emitNewStruct},
    {Opcode::StructGetField, 0, analyzeGetField, emitGetField},
    {Opcode::StructSetField, 0, analyzeSetField, emitSetField},
    {Opcode::ArrLoad, 0, analyzeElementRead, emitElementRead},
    {Opcode::ArrStore, 0, analyzeArrStore, emitElementWrite},
}};
static_assert(rulesCoverFamily(kContainerRules, JitOpcodeFamily::Containers));

}  // namespace

std::span<const JitOpcodeRule> jitContainerRules() noexcept { return kContainerRules; }

bool emitResultIntoField(JitEmitter& e, std::uint64_t next, const Runtime::Value* result) {
    const JitFunctionAnalysis& analysis = e.analysis();
    if (analysis.targets.contains(next) || !analysis.before.contains(next)) return false;
    const std::uint8_t* code = e.request().program.code.data();
    if (code[next] != static_cast<std::uint8_t>(Opcode::StructSetField)) return false;
    const JitInstrInfo* info = e.infoAt(next);
    if (info != nullptr && info->mode == JitInstrMode::FailAlways) return false;
    if (e.stack().empty() || e.stack().back().kind != JitKind::FreshStruct) return false;
    const JitInstruction set = decodeJitInstruction(code, next);
    const JitStackEntry& object = e.stack().back();
    const Runtime::InternedName* field = Runtime::internName(e.request().program.constants[set.operand()].asString());
    // The helpers that move a slot's share in, given the result as a slot.
    const std::int32_t at = appendsAt(e, set, object);
    const RecordAppendTaken append = jit_record_append_taken(at);
    e.invoke(append != nullptr ? reinterpret_cast<const void*>(append)
                               : reinterpret_cast<const void*>(&jit_record_take_held),
             TypeId::kVoid, {argPtr(object.gp), argAddress(field), argAddress(result), argI32(0)});
    e.checkPending();
    e.resumeAt(set.next);
    return true;
}

bool emitFrameShareCopy(JitEmitter& e, std::int32_t slot, std::int32_t from, std::uint8_t kind) {
    if (!shareMovesInLine()) return false;
    x86::Compiler& cc = e.cc();
    x86::Gp src = cc.newIntPtr("copiedValue");
    cc.lea(src, x86::ptr(e.frame(), from * static_cast<std::int32_t>(sizeof(Runtime::Value))));
    emitShareMoveOr(
        e, src, slot, kind, [] {},
        [&e, slot, from] {
            e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                     {argPtr(e.frame()), argI32(slot), argPtr(e.frame()), argI32(from)});
        });
    return true;
}

// ---- core.newArray() and the core array rows

bool analyzeArrayConstruction(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& intrinsic,
                              JitAnalysisState& s) {
    ConstructionEnd stored;
    if (!constructionEnd(a, in.next, "core.newArray() not stored straight into a local", stored)) return false;
    // Its arrays are one kind for the whole function.
    JitKind elements{};
    if (!a.builtElements(stored.local, elements)) return false;
    settleConstruction(a, in, intrinsic, s, stored, JitKind::Array, elements);
    return true;
}

// Whether a push may write its Value after the last element in line: where
// the probes found the vector's capacity, the kind byte at the Value's start
// and every payload right after its first word.
bool pushesInLine() {
    const JitValueLayout layout = jitValueLayout();
    constexpr auto kPayload = static_cast<std::int32_t>(Runtime::Value::kPayloadOffset);
    return layout.directArrayAccess() && layout.vectorCapacityOffset >= 0 &&
           layout.kindOffset == static_cast<std::int32_t>(Runtime::Value::kKindOffset) && layout.kindOffset == 0 &&
           layout.floatKindCode == 3 && layout.intPayloadOffset == kPayload && layout.floatPayloadOffset == kPayload;
}

// A push onto an array of Values with room for one more: `write` puts the
// new Value's three words at the address it is given (the storage's end),
// which then moves one Value on. A full storage jumps to slow, where the
// helper grows it; `write` may jump there too before it writes anything.
template <class Write>
void emitPushInLine(JitEmitter& e, const x86::Gp& array, const asmjit::Label& slow, Write write) {
    x86::Compiler& cc = e.cc();
    const JitValueLayout layout = jitValueLayout();
    x86::Gp end = cc.newIntPtr("pushedAt");
    cc.mov(end, x86::ptr(array, layout.vectorEndOffset));
    cc.cmp(end, x86::ptr(array, layout.vectorCapacityOffset));
    cc.jae(slow);
    write(end);
    cc.add(end, Imm(static_cast<std::int32_t>(sizeof(Runtime::Value))));
    cc.mov(x86::ptr(array, layout.vectorEndOffset), end);
}

// A scalar (Int, Bool or Float) pushed in line: the words of the Value the
// library's push would make (its kind, the payload, then zeros; a Value's
// unused bytes are zero). `imm` holds an Int or Bool constant where
// `immediate`.
void emitScalarPush(JitEmitter& e, const x86::Gp& array, const JitStackEntry& v, bool immediate, std::int32_t imm,
                    const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    constexpr auto kPayload = static_cast<std::int32_t>(Runtime::Value::kPayloadOffset);
    constexpr std::int32_t kHigh = kPayload + static_cast<std::int32_t>(sizeof(std::uint64_t));
    Runtime::ValueKind kind = Runtime::ValueKind::Int;
    if (v.kind == JitKind::Bool) kind = Runtime::ValueKind::Bool;
    if (v.kind == JitKind::Float) kind = Runtime::ValueKind::Float;
    emitPushInLine(e, array, slow, [&](const x86::Gp& at) {
        cc.mov(x86::qword_ptr(at), Imm(static_cast<std::int32_t>(kind)));
        if (kind == Runtime::ValueKind::Float) {
            cc.movsd(x86::qword_ptr(at, kPayload), v.xmm);
        } else if (immediate) {
            cc.mov(x86::qword_ptr(at, kPayload), Imm(kind == Runtime::ValueKind::Bool ? (imm != 0 ? 1 : 0) : imm));
        } else if (kind == Runtime::ValueKind::Bool) {
            // A Bool's payload is one byte, 0 or 1, the rest zero.
            x86::Gp b = cc.newInt32("pushedBool");
            cc.movzx(b, v.gp.r8());
            cc.mov(x86::qword_ptr(at, kPayload), b.r64());
        } else {
            cc.mov(x86::qword_ptr(at, kPayload), v.gp);
        }
        cc.mov(x86::qword_ptr(at, kHigh), Imm(0));
    });
}

// A share (a String's text, a struct) pushed in line from the frame slot
// that holds it, of kind code `kind`. Where nothing else reads the slot
// (`take`: a library result's, a sum's, a struct built on the operand
// stack), its share moves into the array and the slot is left nil, as a
// move between slots leaves it, with no count changed; else the array takes
// a second share, counted in line where the process runs one thread, as the
// library's copy would.
void emitSharePush(JitEmitter& e, const x86::Gp& array, std::int32_t slot, std::uint8_t kind, bool take,
                   const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    const std::int32_t from = slot * static_cast<std::int32_t>(sizeof(Runtime::Value));
    x86::Gp word = cc.newIntPtr("pushedWord");
    x86::Gp control = cc.newIntPtr("pushedControl");
    if (!take) {
        jumpUnlessAlone(cc, word, slow);
        cc.cmp(x86::byte_ptr(e.frame(), from + static_cast<std::int32_t>(Runtime::Value::kKindOffset)), Imm(kind));
        cc.jne(slow);
        cc.mov(control, x86::qword_ptr(e.frame(), from + kJitSlotControl));
        cc.test(control, control);
        cc.jz(slow);
    }
    emitPushInLine(e, array, slow, [&](const x86::Gp& at) {
        if (take) cc.mov(control, x86::qword_ptr(e.frame(), from + kJitSlotControl));
        if (!take) cc.add(x86::dword_ptr(control, jitShareCountOffset()), Imm(1));
        cc.mov(word, x86::qword_ptr(e.frame(), from));
        cc.mov(x86::qword_ptr(at), word);
        cc.mov(word, x86::qword_ptr(e.frame(), from + kJitSlotPayload));
        cc.mov(x86::qword_ptr(at, kJitSlotPayload), word);
        cc.mov(x86::qword_ptr(at, kJitSlotControl), control);
        if (take) {
            for (const std::int32_t w : {0, kJitSlotPayload, kJitSlotControl})
                cc.mov(x86::qword_ptr(e.frame(), from + w), Imm(0));
        }
    });
}

// A share pushed in line from the frame slot that holds it while the
// storage has room (emitSharePush, taking the share where nothing else reads
// the slot), and through viaHelper out of line where it is full.
template <typename ViaHelper>
void pushShareInLine(JitEmitter& e, const x86::Gp& array, std::int32_t slot, Runtime::ValueKind kind,
                     ViaHelper viaHelper) {
    const bool take = slot >= static_cast<std::int32_t>(e.analysis().localCount) && !e.slotHeld(slot);
    const asmjit::Label slow = e.cc().newLabel();
    const asmjit::Label done = e.cc().newLabel();
    emitSharePush(e, array, slot, static_cast<std::uint8_t>(kind), take, slow);
    elementHelperOutOfLine(e, slow, done, viaHelper);
}

// The count of an array of Values into r, in line: the count a loop that
// holds the array keeps, else its storage's bytes over 24 (an exact
// division: a shift by 3, then the inverse of 3), 0 where no array is
// there, as the helper answers.
void emitValueCount(JitEmitter& e, const JitStackEntry& array, std::uint64_t pos, const x86::Gp& r) {
    x86::Compiler& cc = e.cc();
    if (const JitEmitter::HeldArray* held = e.heldArray(array.local, pos); held != nullptr) {
        cc.mov(r, held->count);
        return;
    }
    static_assert(sizeof(Runtime::Value) == 24);
    constexpr std::uint64_t kInverseOfThree = 0xAAAAAAAAAAAAAAABULL;
    const JitValueLayout layout = jitValueLayout();
    const asmjit::Label done = cc.newLabel();
    cc.xor_(r.r32(), r.r32());
    cc.test(array.gp, array.gp);
    cc.jz(done);
    cc.mov(r, x86::ptr(array.gp, layout.vectorEndOffset));
    cc.sub(r, x86::ptr(array.gp, layout.vectorDataOffset));
    cc.shr(r, 3);
    cc.imul(r, e.constGp(static_cast<std::int64_t>(kInverseOfThree)));
    cc.bind(done);
}

// The registry reports the rows' failures at the call instruction itself.
bool emitArrayIntrinsic(JitEmitter& e, const JitInstruction& instruction, const JitIntrinsic& in,
                        const std::vector<JitStackEntry>& args) {
    const std::uint64_t pos = instruction.pos;
    switch (in.emit) {
        case JitIntrinsicEmit::ArrayNew: {
            // With the StoreLocal p after it: the array lives in frame slot p.
            const std::uint64_t after = e.analysis().constructions.at(pos);
            const auto p = static_cast<std::int32_t>(storeLocalSlot(e.request().program.code.data(), after));
            if (e.slotHeld(p)) return false;
            const bool packed = e.packedBools(p);
            e.invoke(packed ? reinterpret_cast<const void*>(&jit_frame_new_bools)
                            : reinterpret_cast<const void*>(&jit_frame_new_array),
                     TypeId::kVoid, {argPtr(e.frame()), argI32(p)});
            e.checkPending();
            e.localWritten(static_cast<std::uint32_t>(p));
            e.invoke(packed ? reinterpret_cast<const void*>(&jit_frame_get_bools)
                            : reinterpret_cast<const void*>(&jit_frame_get_array),
                     TypeId::kIntPtr, {argPtr(e.frame()), argI32(p)})
                ->setRet(0, e.local(static_cast<std::size_t>(p)));
            e.resumeAt(after);
            return true;
        }
        case JitIntrinsicEmit::ArrayPush:
        case JitIntrinsicEmit::ArrayFill: {
            // By the kind that goes in, which is the kind the array holds.
            const bool push = in.emit == JitIntrinsicEmit::ArrayPush;
            const JitStackEntry& v = args.back();
            if (v.kind == JitKind::Array) {
                // A row onto an array of rows: a share of what its slot holds.
                if (!push || v.slot < 0) return false;
                e.invoke(reinterpret_cast<const void*>(&jit_array_push_slot_checked), TypeId::kVoid,
                         {argPtr(e.table()), argPtr(args[0].gp), argPtr(e.frame()), argI32(v.slot), argU64(pos)});
                e.checkPending();
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (v.kind == JitKind::Nil) {
                // An empty slot of an array of records or nil.
                if (push) {
                    e.invoke(reinterpret_cast<const void*>(&jit_array_push_nil_checked), TypeId::kVoid,
                             {argPtr(e.table()), argPtr(args[0].gp), argU64(pos)});
                } else {
                    e.invoke(reinterpret_cast<const void*>(&jit_array_fill_nil_checked), TypeId::kVoid,
                             {argPtr(e.table()), argPtr(args[0].gp), argI64(args[1].gp), argU64(pos)});
                }
                e.checkPending();
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (v.kind == JitKind::Function) {
                // A new function value of the index the register holds.
                if (!push) return false;
                e.invoke(reinterpret_cast<const void*>(&jit_array_push_function_checked), TypeId::kVoid,
                         {argPtr(e.table()), argPtr(args[0].gp), argI64(v.gp), argU64(pos)});
                e.checkPending();
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (v.kind == JitKind::FreshStruct) {
                // The array takes a share of the struct its slot holds.
                const auto viaHelper = [&e, array = args[0].gp, slot = v.slot, pos](const asmjit::Label& stub) {
                    e.invoke(reinterpret_cast<const void*>(&jit_array_push_slot_checked), TypeId::kVoid,
                             {argPtr(e.table()), argPtr(array), argPtr(e.frame()), argI32(slot), argU64(pos)});
                    e.checkPendingAt(stub);
                };
                if (push && e.insideLoop(pos) && pushesInLine() && shareMovesInLine()) {
                    pushShareInLine(e, args[0].gp, v.slot, Runtime::ValueKind::Struct, viaHelper);
                } else {
                    viaHelper(e.frameStub());
                }
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (v.kind == JitKind::String) {
                std::vector<JitCallArg> helperArgs{argPtr(e.table()), argPtr(args[0].gp)};
                if (!push) helperArgs.push_back(argI64(args[1].gp));
                helperArgs.insert(helperArgs.end(), {argPtr(e.frame()), argI32(v.slot), argPtr(v.gp), argU64(pos)});
                const auto viaHelper = [&e, push, helperArgs](const asmjit::Label& stub) {
                    e.invokeArgs(push ? reinterpret_cast<const void*>(&jit_array_push_string_checked)
                                      : reinterpret_cast<const void*>(&jit_array_fill_string_checked),
                                 TypeId::kVoid, helperArgs);
                    e.checkPendingAt(stub);
                };
                // A text a frame slot holds goes in line while the storage
                // has room; a constant's, or into a full storage, through
                // the helper.
                if (push && v.slot >= 0 && e.insideLoop(pos) && pushesInLine() && shareMovesInLine()) {
                    pushShareInLine(e, args[0].gp, v.slot, Runtime::ValueKind::String, viaHelper);
                } else {
                    viaHelper(e.frameStub());
                }
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            const void* helper = nullptr;
            switch (v.kind) {
                case JitKind::Int:
                    helper = push ? reinterpret_cast<const void*>(&jit_array_push_checked)
                                  : reinterpret_cast<const void*>(&jit_array_fill_checked);
                    break;
                case JitKind::Bool:
                    if (e.packedAt(pos, args.size() - 1)) {
                        helper = push ? reinterpret_cast<const void*>(&jit_bools_push_checked)
                                      : reinterpret_cast<const void*>(&jit_bools_fill_checked);
                    } else {
                        helper = push ? reinterpret_cast<const void*>(&jit_array_push_bool_checked)
                                      : reinterpret_cast<const void*>(&jit_array_fill_bool_checked);
                    }
                    break;
                case JitKind::Float:
                    helper = push ? reinterpret_cast<const void*>(&jit_array_push_float_checked)
                                  : reinterpret_cast<const void*>(&jit_array_fill_float_checked);
                    break;
                default:
                    return false;
            }
            // Onto Values (not packed Bools), a push with room goes in line.
            const bool inLine = push && e.insideLoop(pos) && pushesInLine() && !e.packedAt(pos, args.size() - 1);
            std::int32_t imm = 0;
            const bool immediate = inLine && v.kind != JitKind::Float && e.takeImmediate(v, imm);
            JitCallArg value = v.kind == JitKind::Float ? argF64(v.xmm) : argI64(v.gp);
            if (immediate) value = {Imm(imm), TypeId::kInt64};
            std::vector<JitCallArg> helperArgs{argPtr(e.table()), argPtr(args[0].gp)};
            if (!push) helperArgs.push_back(argI64(args[1].gp));
            helperArgs.push_back(value);
            helperArgs.push_back(argU64(pos));
            const auto viaHelper = [&e, helper, helperArgs](const asmjit::Label& stub) {
                e.invokeArgs(helper, TypeId::kVoid, helperArgs);
                e.checkPendingAt(stub);
            };
            if (inLine) {
                const asmjit::Label slow = e.cc().newLabel();
                const asmjit::Label done = e.cc().newLabel();
                emitScalarPush(e, args[0].gp, v, immediate, imm, slow);
                elementHelperOutOfLine(e, slow, done, viaHelper);
            } else {
                viaHelper(e.frameStub());
            }
            e.pushConstant(JitKind::Nil, 0);
            return true;
        }
        case JitIntrinsicEmit::ArrayCount: {
            x86::Gp r = e.cc().newInt64(in.name);
            const bool packed = e.packedAt(pos, args.size() - 1);
            if (!packed && jitValueLayout().directArrayAccess()) {
                emitValueCount(e, args[0], pos, r);
                e.pushGp(JitKind::Int, r);
                return true;
            }
            const void* helper = packed ? reinterpret_cast<const void*>(&jit_bools_count) : in.helper;
            e.invoke(helper, TypeId::kInt64, {argPtr(args[0].gp)})->setRet(0, r);
            e.pushGp(JitKind::Int, r);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace BrackwenScript::Script::VM

// ---- core.newDict() and the core dictionary rows
//
// A dictionary lives in the frame slot of the local its core.newDict() is
// stored into, or is a parameter's (its table the argument word), and no
// code but the function's own and its compiled callees' sees it: it goes to
// no library function, global, field, element or other local, and no
// Return gives it; a callee takes it only where its values are the kind the
// callee's are. So every value in it is one those stores put in, of the one
// kind the local's dictionaries hold (Int, Bool, Float, or records: structs
// of one shape, chosen as an array's element kind is), and a read has that
// kind or is nil for a missing key. Keys are Nil, Bool, Int or String values, which the machine's table
// reads in place as the interpreter's lookups do; the helpers run its own
// code, so hashing, order and growth are one implementation.

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::TypeId;
using namespace JitCallArgs;

// GetPresent: a read a typed Int instruction takes at once
// (typedIntUseFollows); GetForArithmetic: one generic arithmetic takes at
// once (arithmeticUseFollows); RemoveDropped: a removal and the Pop that
// drops its answer, compiled as one step. GetRecord: a read of a record,
// whose share a frame slot of the instruction takes; GetFields: one a field
// read takes at once, which reads it where the dictionary holds it.
enum class DictCall : std::uint8_t {
    New,
    Get,
    Set,
    Contains,
    Count,
    Remove,
    GetPresent,
    GetForArithmetic,
    RemoveDropped,
    Keys,
    GetRecord,
    GetFields,
    GetFieldFunction,
    SetNew,
    SetInsert,
    SetContains,
    SetRemove,
    SetCount,
};

constexpr std::size_t kDictRowCount = 25;

struct DictRows {
    std::array<JitIntrinsic, kDictRowCount> rows{};
    std::array<DictCall, kDictRowCount> calls{};
};

const DictRows& dictRows() {
    static const DictRows table = [] {
        struct Named {
            const char* name;
            std::uint32_t argCount;
            DictCall call;
        };
        // A function's first row is the one findJitDictionaryRow gives.
        constexpr std::array<Named, kDictRowCount> named{{
            {"newDict", 0, DictCall::New},
            {"dictGet", 2, DictCall::Get},
            {"dictSet", 3, DictCall::Set},
            {"dictContains", 2, DictCall::Contains},
            {"dictCount", 1, DictCall::Count},
            {"dictRemove", 2, DictCall::Remove},
            {"indexGet", 2, DictCall::Get},
            {"indexSet", 3, DictCall::Set},
            {"dictGet", 2, DictCall::GetPresent},
            {"indexGet", 2, DictCall::GetPresent},
            {"dictGet", 2, DictCall::GetForArithmetic},
            {"indexGet", 2, DictCall::GetForArithmetic},
            {"dictRemove", 2, DictCall::RemoveDropped},
            {"dictKeysSnapshot", 1, DictCall::Keys},
            {"dictGet", 2, DictCall::GetRecord},
            {"indexGet", 2, DictCall::GetRecord},
            {"dictGet", 2, DictCall::GetFields},
            {"indexGet", 2, DictCall::GetFields},
            {"dictGet", 2, DictCall::GetFieldFunction},
            {"indexGet", 2, DictCall::GetFieldFunction},
            {"setNew", 0, DictCall::SetNew},
            {"setInsert", 2, DictCall::SetInsert},
            {"setContains", 2, DictCall::SetContains},
            {"setRemove", 2, DictCall::SetRemove},
            {"setCount", 1, DictCall::SetCount},
        }};
        DictRows made;
        for (std::size_t i = 0; i < named.size(); ++i) {
            const auto id = findHostFunctionId("core", named[i].name);
            JitIntrinsic& row = made.rows[i];
            row.module = id ? id->moduleId : ~0u;
            row.function = id ? id->fnId : ~0u;
            row.argCount = named[i].argCount;
            row.name = named[i].name;
            made.calls[i] = named[i].call;
        }
        return made;
    }();
    return table;
}

DictCall dictCallOf(const JitIntrinsic& row) {
    const DictRows& table = dictRows();
    return table.calls[static_cast<std::size_t>(&row - table.rows.data())];
}

// Whether the instruction at `at` is a dictionary or set lookup that reads
// the key on top of the operand stack and changes no array: an element read
// just before may lend it its own value.
bool takesKeyAt(const std::uint8_t* code, std::uint64_t at, std::uint64_t end) {
    if (at >= end || static_cast<Opcode>(code[at]) != Opcode::CallHostModuleId) return false;
    const JitInstruction in = decodeJitInstruction(code, at);
    const JitIntrinsic* row = findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]);
    if (row == nullptr || row->argCount != 2) return false;
    switch (dictCallOf(*row)) {
        case DictCall::Get:
        case DictCall::Contains:
        case DictCall::SetContains:
        case DictCall::SetInsert:
        case DictCall::SetRemove:
            return true;
        default:
            return false;
    }
}

// The keys compiled code hands the table in place.
bool isDictKeyKind(JitKind k) {
    return k == JitKind::Int || k == JitKind::String || k == JitKind::Bool || k == JitKind::Nil;
}

std::int64_t dictKeyCode(JitKind k) {
    switch (k) {
        case JitKind::Bool:
            return kJitDictKeyBool;
        case JitKind::Int:
            return kJitDictKeyInt;
        case JitKind::String:
            return kJitDictKeyString;
        default:
            return kJitDictKeyNil;
    }
}

// The row of the same function for a read taken as `call`.
const JitIntrinsic& rowFor(const JitIntrinsic& row, DictCall call) {
    const DictRows& table = dictRows();
    for (std::size_t i = 0; i < kDictRowCount; ++i) {
        const JitIntrinsic& other = table.rows[i];
        if (table.calls[i] == call && other.function == row.function) return other;
    }
    return row;
}

// The shape of a struct given these fields in this order: each where the
// struct's own field map puts it, with the kind it was last set to.
std::vector<JitShapedField> shapeOfFields(const std::vector<std::pair<std::string_view, JitKind>>& set) {
    Runtime::StructFieldMap fields;
    for (const auto& [name, kind] : set) (void)fields.tryEmplace(Runtime::SharedName(name), Runtime::Value());
    std::vector<JitShapedField> shape;
    for (const Runtime::StructField& field : fields) {
        const auto named = std::find_if(set.begin(), set.end(), [&](const auto& f) { return f.first == field.first; });
        shape.push_back({field.first.text(), field.first.record(), named->second});
    }
    return shape;
}

// What the interpreter's generic arithmetic reports for a nil operand beside
// a number.
constexpr const char* kNilArithmeticMessage = InterpDetail::kArithmeticOperandsMessage;

bool isGenericArithmetic(std::uint8_t op) {
    using enum Opcode;
    const auto o = static_cast<Opcode>(op);
    return o == Add || o == Sub || o == Mul || o == Div || o == Mod;
}

// The generic arithmetic that takes a read whose code ends at `next` before
// anything else happens: straight away (the read its right operand), or as
// its left operand after code that only pushes the other, a number made
// from locals and constants that cannot fail on the way (LoadLocal, Const,
// typed Int arithmetic, ToFloat, generic Add, Sub or Mul of two numbers,
// and generic Div or Mod of an Int by an Int constant other than 0), none
// of it a jump target; `next` itself when there is none.
// `locals` are the kinds of the locals at the read, which that code does
// not change; `other` gets the kind of the operand it pushes.
std::uint64_t arithmeticConsumer(const JitFunctionAnalysis& analysis, const BytecodeProgram& program,
                                 std::span<const JitKind> locals, std::uint64_t next, JitKind* other) {
    using enum Opcode;
    const std::uint8_t* code = program.code.data();
    if (next >= analysis.end || isGenericArithmetic(code[next])) return next;
    // Few instructions: the read's failure is reported past all of them.
    constexpr int kLookAhead = 8;
    std::array<JitKind, kLookAhead> pushed{};
    // Of each entry pushed: whether it is an Int constant other than 0.
    std::array<bool, kLookAhead> nonZero{};
    std::size_t depth = 0;
    std::uint64_t at = next;
    for (int step = 0; step < kLookAhead && at < analysis.end; ++step) {
        if (at != next && analysis.targets.contains(at)) return next;
        const auto op = static_cast<Opcode>(code[at]);
        if (depth == 1 && isGenericArithmetic(code[at])) {
            if (other != nullptr) *other = pushed[0];
            return at;
        }
        JitKind kind = JitKind::Unknown;
        bool nonZeroInt = false;
        switch (op) {
            case LoadLocal: {
                const std::uint32_t p = readOperands(code + at)[0];
                if (p < locals.size()) kind = locals[p];
                break;
            }
            case Const: {
                const std::uint32_t k = readOperands(code + at)[0];
                if (k < program.constants.size()) kind = jitKindOf(program.constants[k]);
                nonZeroInt = isNonZeroIntConstant(program, k);
                break;
            }
            case Div:
            case Mod:
                if (depth < 2 || pushed[depth - 2] != JitKind::Int || !nonZero[depth - 1]) return next;
                depth -= 2;
                kind = JitKind::Int;
                break;
            case AddInt:
            case SubInt:
            case MulInt:
            case Add:
            case Sub:
            case Mul: {
                const bool typed = op == AddInt || op == SubInt || op == MulInt;
                if (depth < 2) return next;
                const JitKind a = pushed[depth - 2];
                const JitKind b = pushed[depth - 1];
                depth -= 2;
                if (typed && (a != JitKind::Int || b != JitKind::Int)) return next;
                kind = a == JitKind::Float || b == JitKind::Float ? JitKind::Float : JitKind::Int;
                break;
            }
            case ToFloat:
                if (depth == 0) return next;
                --depth;
                kind = isNumericKind(pushed[depth]) ? JitKind::Float : JitKind::Unknown;
                break;
            default:
                return next;
        }
        if (!isNumericKind(kind) || depth == pushed.size()) return next;
        nonZero[depth] = nonZeroInt;
        pushed[depth++] = kind;
        at += jitInstructionLength(code[at]);
    }
    return next;
}

// Whether generic arithmetic takes the read at once with a number (Int or
// Float) as the other operand: for a missing key it then fails with
// kNilArithmeticMessage at that instruction, and nothing observable happens
// before, so compiled code may fail from the read and take it as its value.
// `base` is where the read's arguments begin on the stack.
bool arithmeticUseFollows(JitAnalyzer& a, const JitAnalysisState& s, std::size_t base, std::uint64_t next) {
    const BytecodeProgram& program = a.request().program;
    const std::uint8_t* code = program.code.data();
    JitKind other = JitKind::Unknown;
    const std::uint64_t consumer = arithmeticConsumer(a.analysis(), program, s.locals, next, &other);
    if (consumer == next) {
        if (next >= a.analysis().end || !isGenericArithmetic(code[next]) || base == 0) return false;
        other = s.stack[base - 1];
    }
    return isNumericKind(other);
}

// core.dictKeysSnapshot(d) and the StoreLocal after it, as one step: an
// array of Ints, as every key its stores put in is one.
bool analyzeKeysSnapshot(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& row, JitAnalysisState& s,
                         std::int32_t owner) {
    ConstructionEnd stored;
    if (!constructionEnd(a, in.next, "core.dictKeysSnapshot() not stored straight into a local", stored)) return false;
    if (!a.intKeysOnly(static_cast<std::uint32_t>(owner))) return a.reject("keys of a dictionary not all Ints");
    JitFunctionAnalysis& out = a.analysis();
    // A caller's dictionary may hold keys of any kind.
    if (static_cast<std::uint32_t>(owner) < out.arity) return a.reject("keys of a dictionary parameter");
    if (out.elements[stored.local] == JitKind::Struct)
        return a.reject("array stored into a parameter that held structs read by field position");
    JitKind elements{};
    if (!a.builtElements(stored.local, elements)) return false;
    if (elements != JitKind::Int) return a.reject("keys stored into a local that holds arrays of another kind");
    s.stack.pop_back();
    s.stackOwners.resize(std::min(s.stackOwners.size(), s.stack.size()));
    settleConstruction(a, in, row, s, stored, JitKind::Array, elements);
    return true;
}

bool analyzeDictConstruction(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& row, JitAnalysisState& s) {
    const bool isSet = dictCallOf(row) == DictCall::SetNew;
    ConstructionEnd stored;
    if (!constructionEnd(a, in.next,
                         isSet ? "core.setNew() not stored straight into a local"
                               : "core.newDict() not stored straight into a local",
                         stored))
        return false;
    JitFunctionAnalysis& out = a.analysis();
    // The slot keeps structs (an array's, or the parameter itself) the
    // function may be reading through their field blocks.
    if (out.elements[stored.local] == JitKind::Struct)
        return a.reject("dictionary stored into a parameter that held structs read by field position");
    // Its dictionaries hold one kind for the whole function; a local holds
    // sets or dictionaries, not both.
    JitKind values = JitKind::KeySet;
    if (isSet) {
        if (out.elementsFixed[stored.local] && out.elements[stored.local] != JitKind::KeySet)
            return a.reject("set stored into a local that held dictionaries or arrays");
    } else {
        if (!a.builtElements(stored.local, values)) return false;
        if (out.elementsFixed[stored.local] && out.elements[stored.local] == JitKind::KeySet)
            return a.reject("dictionary stored into a local that held sets");
    }
    settleConstruction(a, in, row, s, stored, JitKind::Dict, values);
    return true;
}

}  // namespace

std::optional<std::vector<JitShapedField>> freshShape(const JitAnalysisState& s, std::int32_t builtSlot) {
    const auto fresh = s.freshFields.find(builtSlot);
    if (fresh == s.freshFields.end()) return std::nullopt;
    return shapeOfFields(fresh->second);
}

bool pushedRecordFits(JitAnalyzer& a, JitAnalysisState& s, std::int32_t owner, std::int32_t builtSlot) {
    const auto fresh = s.freshFields.find(builtSlot);
    if (fresh == s.freshFields.end()) return a.reject("struct pushed whose fields are not known");
    const std::vector<JitShapedField> shape = shapeOfFields(fresh->second);
    s.freshFields.erase(fresh);
    return a.recordFits(owner, shape);
}

bool freshRecordStored(JitAnalyzer& a, JitAnalysisState& s, std::uint32_t p, std::int32_t builtSlot) {
    const auto fresh = s.freshFields.find(builtSlot);
    if (fresh == s.freshFields.end()) return a.reject("struct stored whose fields are not known");
    const std::vector<JitShapedField> shape = shapeOfFields(fresh->second);
    s.freshFields.erase(fresh);
    JitFunctionAnalysis& out = a.analysis();
    if (out.elements[p] == JitKind::Struct)
        return a.reject("record stored into a parameter that held structs read by field position");
    const auto sameFields = [](const JitShapedField& x, const JitShapedField& y) { return x.record == y.record; };
    const auto& shapes = out.recordShapes;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::vector<JitShapedField>& known = shapes[i];
        if (!std::equal(known.begin(), known.end(), shape.begin(), shape.end(), sameFields)) continue;
        // A field that held only nil so far takes the records now given.
        std::vector<JitShapedField> widened = known;
        bool fits = true;
        for (std::size_t f = 0; f < known.size() && fits; ++f) {
            const JitKind have = known[f].kind;
            const JitKind given = shape[f].kind;
            if (have == given || (isRecordKind(have) && given == JitKind::Nil)) continue;
            fits = have == JitKind::Nil && isRecordKind(given);
            widened[f].kind = given;
        }
        if (!fits) continue;
        if (!std::equal(widened.begin(), widened.end(), known.begin(), known.end(),
                        [](const JitShapedField& x, const JitShapedField& y) { return x.kind == y.kind; })) {
            out.shapeWanted.emplace(i, std::move(widened));
            return a.reject(kJitRecordShapeRejection);
        }
        s.locals[p] = recordKind(i);
        s.structFields.erase(p);
        out.usesFrame = true;
        return true;
    }
    if (shapes.size() >= kJitRecordShapes) return a.reject("records of more shapes than compiled code tells apart");
    out.shapeWanted.emplace(shapes.size(), shape);
    return a.reject(kJitRecordShapeRejection);
}

bool freshRecordReturned(JitAnalyzer& a, JitAnalysisState& s, std::int32_t builtSlot) {
    const auto fresh = s.freshFields.find(builtSlot);
    if (fresh == s.freshFields.end()) return a.reject("struct returned whose fields are not known");
    const std::vector<JitShapedField> shape = shapeOfFields(fresh->second);
    s.freshFields.erase(fresh);
    JitFunctionAnalysis& out = a.analysis();
    for (const JitShapedField& field : shape) {
        const JitKind k = field.kind;
        if (k != JitKind::Nil && k != JitKind::Bool && k != JitKind::Int && k != JitKind::Float &&
            k != JitKind::String && !isRecordKind(k))
            return a.reject("struct returned with a field of a kind records do not hold");
    }
    if (!isRecordKind(out.returnKind)) {
        // The next walk expects a record of a shape of its own, which the
        // Returns then give their fields (a call of itself gives it too).
        if (out.returnSeen == JitKind::Unknown) out.returnSeen = JitKind::FreshStruct;
        return a.reject(kJitReturnKindRejection);
    }
    const std::size_t index = recordShapeOf(out.returnKind);
    const std::vector<JitShapedField>& known = out.recordShapes.at(index);
    if (known.empty() && !shape.empty()) {
        out.shapeWanted.emplace(index, shape);
        return a.reject(kJitRecordShapeRejection);
    }
    if (!std::equal(known.begin(), known.end(), shape.begin(), shape.end(),
                    [](const JitShapedField& x, const JitShapedField& y) { return x.record == y.record; }))
        return a.reject("structs of different fields returned");
    // A field that held only nil so far takes the records now given.
    std::vector<JitShapedField> widened = known;
    for (std::size_t f = 0; f < known.size(); ++f) {
        const JitKind have = known[f].kind;
        const JitKind given = shape[f].kind;
        if (have == given || (isRecordKind(have) && given == JitKind::Nil)) continue;
        if (have != JitKind::Nil || !isRecordKind(given))
            return a.reject("structs returned whose fields hold different kinds");
        widened[f].kind = given;
    }
    if (!std::equal(widened.begin(), widened.end(), known.begin(), known.end(),
                    [](const JitShapedField& x, const JitShapedField& y) { return x.kind == y.kind; })) {
        out.shapeWanted.emplace(index, std::move(widened));
        return a.reject(kJitRecordShapeRejection);
    }
    out.usesFrame = true;
    return true;
}

bool emitFreshRecordStore(JitEmitter& e, std::uint32_t p, const JitStackEntry& fresh, JitKind kind) {
    x86::Compiler& cc = e.cc();
    const auto slot = static_cast<std::int32_t>(p);
    if (fresh.slot < 0 || e.slotHeld(slot)) return false;
    e.invoke(reinterpret_cast<const void*>(&jit_frame_move_slot), TypeId::kVoid,
             {argPtr(e.frame()), argI32(slot), argI32(fresh.slot)});
    x86::Gp value = cc.newIntPtr("slotValue");
    cc.lea(value, x86::ptr(e.frame(), slot * static_cast<std::int32_t>(sizeof(Runtime::Value))));
    emitRecordBlock(e, value, e.local(p), kind);
    return true;
}

const JitIntrinsic* findJitDictionaryRow(std::uint32_t module, std::uint32_t function,
                                         std::uint32_t argCount) noexcept {
    for (const JitIntrinsic& row : dictRows().rows) {
        if (row.module == module && row.function == function && row.argCount == argCount) return &row;
    }
    return nullptr;
}

// The walk meets a dictionary's reads before its stores where the stores
// lie behind the reads (a record made where a read found none), and a read
// of records must know their shape (so must a read of an array whose
// pushes the walk meets after its reads). So the code is read in order first,
// with a stack of what pushed each entry (reset at every jump, and where an
// instruction is not one read here): a store of a struct built on the
// operand stack into a dictionary a local holds, or a push of one into an
// array, makes that local's values records of the struct's shape, the kind of each field guessed from what
// pushed it (a constant's kind, Float where a Float went in, else Int). The
// walk corrects a wrong guess at the store.
void guessRecordDictionaries(const BytecodeProgram& program, std::uint32_t function, JitElementChoices& choices) {
    if (function >= program.functions.size()) return;
    struct Pushed {
        std::int32_t local = -1;  // a LoadLocal's
        bool fresh = false;       // a struct being built
        JitKind kind = JitKind::Unknown;
        std::vector<std::pair<std::string_view, JitKind>> fields;
    };
    std::vector<Pushed> stack;
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = std::min<std::uint64_t>(program.functionEnd(function), program.code.size());
    for (std::uint64_t pos = program.functions[function].entry; pos < end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || end - pos < length) return;
        const JitInstruction in = decodeJitInstruction(code, pos);
        pos += length;
        std::size_t taken = 0;
        Pushed pushed;
        switch (in.op) {
            case Opcode::Const:
                if (in.operand() < program.constants.size()) pushed.kind = jitKindOf(program.constants[in.operand()]);
                break;
            case Opcode::LoadLocal:
                pushed.local = static_cast<std::int32_t>(in.operand());
                break;
            case Opcode::NewStruct:
                pushed.fresh = true;
                break;
            case Opcode::StructSetField:
                if (stack.size() >= 2 && stack[stack.size() - 2].fresh && isStringConstant(program, in.operand())) {
                    const JitKind kind = stack.back().kind == JitKind::Unknown ? JitKind::Int : stack.back().kind;
                    auto& fields = stack[stack.size() - 2].fields;
                    const std::string_view name = program.constants[in.operand()].asString();
                    const auto known =
                        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
                    if (known == fields.end()) {
                        fields.emplace_back(name, kind);
                    } else {
                        known->second = kind;
                    }
                    stack.pop_back();
                    continue;
                }
                taken = 2;
                break;
            case Opcode::CallHostModuleId: {
                const JitIntrinsic* row = findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]);
                const JitIntrinsic* intrinsic = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
                taken = in.operands[2];
                // A dictionary store, or a push into an array, of such a struct.
                const bool stored = row != nullptr && dictCallOf(*row) == DictCall::Set;
                const bool pushed = intrinsic != nullptr && intrinsic->emit == JitIntrinsicEmit::ArrayPush;
                const std::size_t container = stored ? 3 : 2;
                if ((stored || pushed) && stack.size() >= container && stack.back().fresh &&
                    stack[stack.size() - container].local >= 0) {
                    const auto p = static_cast<std::uint32_t>(stack[stack.size() - container].local);
                    if (!choices.elements.contains(p) && choices.recordShapes.size() < kJitRecordShapes) {
                        choices.elements[p] = recordKind(choices.recordShapes.size());
                        choices.recordShapes.push_back(shapeOfFields(stack.back().fields));
                        choices.guessed.insert(p);
                    }
                }
                break;
            }
            case Opcode::ToFloat:
                taken = 1;
                pushed.kind = JitKind::Float;
                break;
            case Opcode::Jump:
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
            case Opcode::JumpIfNil:
            case Opcode::Return:
            case Opcode::Call:
            case Opcode::CallValue:
            case Opcode::StoreLocal:
            case Opcode::StoreGlobal:
            case Opcode::Pop:
                stack.clear();
                continue;
            default: {
                const std::string_view effect = opcodeInfo(in.op).stackEffect;
                const std::string_view before = effect.substr(0, effect.find("--"));
                taken = static_cast<std::size_t>(std::count(before.begin(), before.end(), ' '));
                break;
            }
        }
        if (taken > stack.size()) {
            stack.clear();
            continue;
        }
        // A Float in makes a Float of generic arithmetic.
        for (std::size_t i = stack.size() - taken; i < stack.size(); ++i) {
            if (stack[i].kind == JitKind::Float && isGenericArithmetic(code[in.pos])) pushed.kind = JitKind::Float;
        }
        stack.resize(stack.size() - taken);
        stack.push_back(std::move(pushed));
    }
}

// A dictionary parameter whose values are checked as read is read only by
// an Int key, with the field read after it (analyzeFieldFunctionStep).
bool analyzeFieldFunctionRead(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& row, JitAnalysisState& s,
                              std::size_t base) {
    const char* const refusal = "dictionary of structs used other than by an Int key's field read";
    if (dictCallOf(row) != DictCall::Get || s.stack[base + 1] != JitKind::Int) return a.reject(refusal);
    if (!analyzeFieldFunctionStep(a, in, s, base, refusal)) return false;
    a.analysis().info[in.pos].intrinsic = &rowFor(row, DictCall::GetFieldFunction);
    return true;
}

bool analyzeDictionaryCall(JitAnalyzer& a, const JitInstruction& in, const JitIntrinsic& row, JitAnalysisState& s) {
    const DictCall call = dictCallOf(row);
    if (call == DictCall::New || call == DictCall::SetNew) return analyzeDictConstruction(a, in, row, s);
    if (s.stack.size() < row.argCount) return a.reject("operand stack underflow");
    // Deepest first: the dictionary, the key, the value.
    const std::size_t base = s.stack.size() - row.argCount;
    const JitKind container = s.stack[base];
    const std::int32_t owner = base < s.stackOwners.size() ? s.stackOwners[base] : -1;
    if (container != JitKind::Dict || owner < 0) {
        // indexGet and indexSet of an array, and a dictionary compiled code
        // did not build, stay the registry's.
        return a.reject(container == JitKind::Array || container == JitKind::Struct
                            ? "array or struct passed to the library"
                            : "dictionary compiled code did not build");
    }
    if (row.argCount >= 2 && !isDictKeyKind(s.stack[base + 1]))
        return a.reject("dictionary key of a kind compiled code does not hand the table");
    if (row.argCount >= 2 && s.stack[base + 1] == JitKind::String) a.analysis().textKeys = true;
    const JitKind values = a.analysis().elements[static_cast<std::size_t>(owner)];
    const bool setCall = call == DictCall::SetInsert || call == DictCall::SetContains || call == DictCall::SetRemove ||
                         call == DictCall::SetCount;
    if (setCall != (values == JitKind::KeySet))
        return a.reject(setCall ? "set row given a dictionary" : "dictionary row given a set");
    if (call == DictCall::Keys) return analyzeKeysSnapshot(a, in, row, s, owner);
    if (values == JitKind::Struct) return analyzeFieldFunctionRead(a, in, row, s, base);
    JitKind result = JitKind::Nil;
    const JitIntrinsic* recorded = &row;
    switch (call) {
        case DictCall::SetInsert:
        case DictCall::SetContains:
        case DictCall::SetRemove:
            result = JitKind::Bool;
            break;
        case DictCall::SetCount:
            result = JitKind::Int;
            break;
        case DictCall::Count:
            result = JitKind::Int;
            break;
        case DictCall::Contains:
            result = JitKind::Bool;
            break;
        case DictCall::Get:
        case DictCall::Remove:
            if (call == DictCall::Remove && in.next < a.analysis().end &&
                static_cast<Opcode>(a.request().program.code[in.next]) == Opcode::Pop) {
                // Whatever it held goes; nothing reads it.
                const std::uint64_t after = in.next + instructionLength(Opcode::Pop);
                s.stack.resize(base);
                s.stackOwners.resize(std::min(s.stackOwners.size(), base));
                a.analysis().info[in.pos].intrinsic = &rowFor(row, DictCall::RemoveDropped);
                a.analysis().constructions[in.pos] = after;
                a.continueAt(after);
                return true;
            }
            if (call == DictCall::Get && isRecordKind(values)) {
                // A field read next reads the record where the dictionary
                // holds it, which nothing can change before; anything else
                // takes a share of it in the instruction's own slot.
                const std::uint8_t* code = a.request().program.code.data();
                if (in.next < a.analysis().end && static_cast<Opcode>(code[in.next]) == Opcode::StructGetField) {
                    recorded = &rowFor(row, DictCall::GetFields);
                } else {
                    recorded = &rowFor(row, DictCall::GetRecord);
                    a.analysis().info[in.pos].tempSlot = a.stringTempSlot(in.pos);
                    a.analysis().usesFrame = true;
                }
                result = values;
                break;
            }
            if (call == DictCall::Get && values == JitKind::Int && a.typedIntUseFollows(in.next, s.locals)) {
                recorded = &rowFor(row, DictCall::GetPresent);
                result = JitKind::Int;
                break;
            }
            if (call == DictCall::Get && isNumericKind(values) && arithmeticUseFollows(a, s, base, in.next)) {
                recorded = &rowFor(row, DictCall::GetForArithmetic);
                result = values;
                break;
            }
            if (call == DictCall::Get && values == JitKind::String) {
                // A String or nil (a missing key): a share of the text, taken
                // in a frame slot (the instruction's, or the local a
                // StoreLocal right after writes), so the text lives on
                // whatever later happens to the entry.
                a.analysis().info[in.pos].tempSlot = a.stringTempSlot(in.pos);
                a.analysis().usesFrame = true;
                result = JitKind::OptString;
                break;
            }
            // A missing key reads nil, so the read is an Int or nil.
            if (values != JitKind::Int)
                return a.reject(call == DictCall::Get ? "dictionary read of values other than Ints or Strings"
                                                      : "dictionary removal answering values other than Ints");
            result = JitKind::OptInt;
            break;
        case DictCall::Set:
            // A dictionary holds one kind, so that every read of it has that
            // kind; records of one shape.
            if (s.stack.back() == JitKind::FreshStruct) {
                const std::int32_t slot = s.stackOwners.size() == s.stack.size() ? s.stackOwners.back() : -1;
                const auto fresh = s.freshFields.find(slot);
                if (fresh == s.freshFields.end()) return a.reject("struct stored whose fields are not known");
                const std::vector<JitShapedField> shape = shapeOfFields(fresh->second);
                s.freshFields.erase(fresh);
                if (!a.recordFits(owner, shape)) return false;
            } else if (isRecordKind(s.stack.back())) {
                if (!a.recordFits(owner, a.analysis().recordShapes.at(recordShapeOf(s.stack.back())))) return false;
            } else if (!a.elementFits(owner, s.stack.back())) {
                return false;
            }
            if (!a.keyStored(static_cast<std::uint32_t>(owner), s.stack[base + 1])) return false;
            result = JitKind::Nil;
            break;
        case DictCall::New:
        case DictCall::GetPresent:
        case DictCall::GetForArithmetic:
        case DictCall::RemoveDropped:
        case DictCall::Keys:
        case DictCall::GetRecord:
        case DictCall::GetFields:
        case DictCall::GetFieldFunction:
        case DictCall::SetNew:
            return false;
    }
    s.stack.resize(base);
    s.stackOwners.resize(std::min(s.stackOwners.size(), base));
    a.analysis().info[in.pos].intrinsic = recorded;
    s.stack.push_back(result);
    return true;
}

// A dictionary row that changes no dictionary, so frees no record.
bool readsOnly(const JitIntrinsic& row) {
    switch (dictCallOf(row)) {
        case DictCall::Get:
        case DictCall::Contains:
        case DictCall::Count:
        case DictCall::GetPresent:
        case DictCall::GetForArithmetic:
        case DictCall::GetRecord:
        case DictCall::GetFields:
        case DictCall::GetFieldFunction:
        case DictCall::Keys:
        case DictCall::SetContains:
        case DictCall::SetCount:
            return true;
        default:
            return false;
    }
}

// Whether the record the entry `depth` deep on the operand stack before
// `from` holds may go without a share of its own: until the entry leaves
// the operand stack, the code runs straight on (no jump but a nil test of
// the record, which drops it where it jumps; no call, Return or target),
// reads the record only by its fields (no store of it into a local or a
// dictionary, no copy of it) and changes no dictionary and no local that
// holds one, so the dictionary keeps the record all along.
bool entryBorrowable(const JitEmitter& e, std::uint64_t from, std::size_t depth) {
    const JitFunctionAnalysis& analysis = e.analysis();
    const std::uint8_t* code = e.request().program.code.data();
    for (auto at = analysis.before.find(from); at != analysis.before.end(); ++at) {
        const JitAnalysisState& state = at->second;
        if (state.stack.size() <= depth) return true;
        const std::uint64_t pos = at->first;
        if (analysis.targets.contains(pos) || analysis.constructions.contains(pos)) return false;
        const JitInstruction in = decodeJitInstruction(code, pos);
        if (std::next(at) == analysis.before.end() || std::next(at)->first != in.next) return false;
        const bool recordOnTop = state.stack.size() == depth + 1;
        switch (in.op) {
            case Opcode::JumpIfNil:
                // Only of the record itself: the taken path drops it.
                if (!recordOnTop) return false;
                break;
            case Opcode::StructGetField:
                // A read of its field takes the record's place.
                if (recordOnTop) return true;
                break;
            case Opcode::StructSetField:
                // Stored into a field, it takes a share of what its slot
                // holds.
                if (recordOnTop) return false;
                break;
            case Opcode::Unwrap:
            case Opcode::Pop:
            case Opcode::Const:
            case Opcode::LoadLocal:
            case Opcode::LoadGlobal:
                break;
            case Opcode::StoreLocal: {
                const std::uint32_t p = in.operand();
                if (recordOnTop || p >= state.locals.size() || isContainerKind(state.locals[p])) return false;
                break;
            }
            case Opcode::CallHostModuleId: {
                const JitInstrInfo* info = e.infoAt(pos);
                if (info == nullptr || info->intrinsic == nullptr ||
                    findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) == nullptr ||
                    !readsOnly(*info->intrinsic))
                    return false;
                break;
            }
            default:
                if (jitOpcodeFamily(in.op) != JitOpcodeFamily::Arithmetic) return false;
                break;
        }
    }
    return false;
}

// Whether a record read that the StoreLocal at `store` puts into local q may
// go without a share in q's slot: everywhere the code may go from there
// before q is written again, no dictionary changes, no local that holds one
// is written, and q's record is read only by its fields (entryBorrowable),
// so the dictionary keeps it while q holds it. Where a nil test of q jumps,
// q holds nil, which no dictionary keeps: from there only its reads count.
// Calls are no matter: no callee sees a dictionary of records.
bool localBorrowable(const JitEmitter& e, std::uint64_t store, std::uint32_t q) {
    const JitFunctionAnalysis& analysis = e.analysis();
    const std::uint8_t* code = e.request().program.code.data();
    constexpr std::uint64_t kLoadLength = instructionLength(Opcode::LoadLocal);
    // Where the code may go, and whether q is known to hold nil there.
    std::vector<std::pair<std::uint64_t, bool>> work{{store + jitInstructionLength(code[store]), false}};
    std::set<std::pair<std::uint64_t, bool>> seen;
    while (!work.empty()) {
        const auto [pos, isNil] = work.back();
        work.pop_back();
        const auto state = analysis.before.find(pos);
        if (state == analysis.before.end() || !seen.insert({pos, isNil}).second) continue;
        if (analysis.constructions.contains(pos) && !isNil) return false;
        const JitInstruction in = decodeJitInstruction(code, pos);
        bool nilAfter = isNil;
        switch (in.op) {
            case Opcode::StoreLocal:
                if (in.operand() == q) continue;
                if (!isNil && (in.operand() >= state->second.locals.size() ||
                               isContainerKind(state->second.locals[in.operand()])))
                    return false;
                break;
            case Opcode::LoadLocal:
                if (in.operand() == q && !entryBorrowable(e, in.next, state->second.stack.size())) return false;
                break;
            case Opcode::CallHostModuleId: {
                const JitInstrInfo* info = e.infoAt(pos);
                if (!isNil && findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) != nullptr &&
                    (info == nullptr || info->intrinsic == nullptr || !readsOnly(*info->intrinsic)))
                    return false;
                break;
            }
            case Opcode::Return:
                continue;
            case Opcode::Jump:
                work.emplace_back(in.operand(), isNil);
                continue;
            case Opcode::JumpIfNil: {
                // A test of q itself, right after its load.
                const bool testsQ = pos >= kLoadLength && !analysis.targets.contains(pos) &&
                                    static_cast<Opcode>(code[pos - kLoadLength]) == Opcode::LoadLocal &&
                                    readOperands(code + pos - kLoadLength)[0] == q;
                work.emplace_back(in.operand(), isNil || testsQ);
                break;
            }
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
                work.emplace_back(in.operand(), isNil);
                break;
            default:
                break;
        }
        work.emplace_back(in.next, nilAfter);
    }
    return true;
}

// ---- Int keys found in line

// Where a DictKey keeps its kind byte and an Int key's value, measured on
// real keys once (-1 where the measurement fails: the compact chain is then
// walked by the helpers).
struct DictKeyLayout {
    std::int32_t kindOffset = -1;
    std::int32_t intOffset = -1;
};

const DictKeyLayout& dictKeyLayout() {
    static const DictKeyLayout layout = [] {
        const auto bytes = [](const Runtime::DictKey& k) {
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(&k), sizeof k);
        };
        const Runtime::DictKey nil;
        const Runtime::DictKey b = Runtime::DictKey::fromBool(true);
        const Runtime::DictKey i = Runtime::DictKey::fromInt(0x1122334455667788);
        DictKeyLayout measured;
        static_assert(static_cast<int>(Runtime::DictKeyKind::Nil) == 0 &&
                      static_cast<int>(Runtime::DictKeyKind::Bool) == 1 &&
                      static_cast<int>(Runtime::DictKeyKind::Int) == 2);
        measured.kindOffset = findKindByte(bytes(nil), bytes(b), bytes(i));
        const auto* value = reinterpret_cast<const unsigned char*>(i.intIfInt());
        measured.intOffset = static_cast<std::int32_t>(value - reinterpret_cast<const unsigned char*>(&i));
        if (findInt64Field(bytes(i), 0x1122334455667788) != measured.intOffset) measured.intOffset = -1;
        return measured;
    }();
    return layout;
}

// ---- text keys found in line

// Where a String DictKey keeps its text (inline up to kInlineText bytes,
// else a pointer and a length) and where a std::string keeps its bytes'
// address and length: measured on real objects once (-1 where a
// measurement fails, and the lookups then go to the helpers). A key's first
// word is its kind, its inline length (0xff for a text of its own) and its
// stored hash, as DictKey lays it out; where a text keeps its hash is
// gTextBlockShape's.
struct TextKeyLayout {
    std::int32_t inlineOffset = -1;
    std::int32_t longDataOffset = -1;
    std::int32_t longSizeOffset = -1;
    std::int32_t stringDataOffset = -1;
    std::int32_t stringSizeOffset = -1;

    [[nodiscard]] bool usable() const noexcept {
        return inlineOffset >= 0 && longDataOffset >= 0 && longSizeOffset >= 0 && stringDataOffset >= 0 &&
               stringSizeOffset >= 0;
    }
};

const TextKeyLayout& textKeyLayout() {
    static const TextKeyLayout layout = [] {
        const auto bytes = [](const auto& object) {
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(&object), sizeof object);
        };
        const auto head = [](const Runtime::DictKey& k, std::size_t at) {
            return reinterpret_cast<const unsigned char*>(&k)[at];
        };
        TextKeyLayout measured;
        constexpr auto kStringKind = static_cast<unsigned char>(Runtime::DictKeyKind::String);
        const std::string longText(Runtime::DictKey::kInlineText + 23, 'k');
        const Runtime::DictKey shortKey = Runtime::DictKey::fromString("abc");
        const Runtime::DictKey longKey = Runtime::DictKey::fromString(longText);
        if (head(shortKey, 0) != kStringKind || head(shortKey, 1) != 3 || head(longKey, 0) != kStringKind ||
            head(longKey, 1) != 0xff)
            return measured;
        const std::ptrdiff_t inlineAt = shortKey.textOfString().data() - reinterpret_cast<const char*>(&shortKey);
        if (inlineAt < 8 || inlineAt + static_cast<std::ptrdiff_t>(Runtime::DictKey::kInlineText) >
                                static_cast<std::ptrdiff_t>(sizeof shortKey))
            return measured;
        const std::int32_t longData = findPointerField(bytes(longKey), longKey.textOfString().data());
        const std::int32_t longSize = findInt64Field(bytes(longKey), longText.size());
        // Two texts, one inline in the string and one on the heap, each at
        // least 16 bytes readable from its address (a std::string's own
        // buffer holds 15 and the terminator).
        const std::string small = "abc";
        const std::string large(longText);
        const std::int32_t dataAt = findPointerField(bytes(large), large.data());
        const std::int32_t sizeAt = findInt64Field(bytes(large), large.size());
        if (dataAt < 0 || sizeAt < 0 || findPointerField(bytes(small), small.data()) != dataAt ||
            findInt64Field(bytes(small), small.size()) != sizeAt || small.capacity() < 15)
            return measured;
        measured.inlineOffset = static_cast<std::int32_t>(inlineAt);
        measured.longDataOffset = longData;
        measured.longSizeOffset = longSize;
        measured.stringDataOffset = dataAt;
        measured.stringSizeOffset = sizeAt;
        return measured;
    }();
    return layout;
}

namespace {
std::atomic<bool> bitFieldInstructionsOff{false};
}  // namespace

bool jitBitFieldInstructions() noexcept {
    static const bool host = asmjit::CpuInfo::host().hasFeature(asmjit::CpuFeatures::X86::kBMI2);
    return host && !bitFieldInstructionsOff.load(std::memory_order_relaxed);
}

void setJitBitFieldInstructions(bool use) noexcept { bitFieldInstructionsOff.store(!use, std::memory_order_relaxed); }

// Whether the text probes use bzhi (jitBitFieldInstructions).
bool hasBitFieldInstructions() { return jitBitFieldInstructions(); }

// Falls through where the key at `key` (a String key whose first word
// already matched: its length is `length`, 0 only where bzhi masks the
// compare) holds the text whose bytes are at `text`, and jumps to `differ`
// where it does not. A key of up to 16 bytes holds them inline: one
// compare of 16 (both sides have that many readable: a key's inline
// buffer, a std::string's). A longer key's text, in a block of its own, is
// compared out of line after its length, by 16-byte steps and a last
// compare of the final 16, so no read passes either text's end.
void emitSameText(JitEmitter& e, const x86::Gp& text, const x86::Mem& key, const x86::Gp& length,
                  const asmjit::Label& differ) {
    x86::Compiler& cc = e.cc();
    const TextKeyLayout& keys = textKeyLayout();
    const asmjit::Label longer = cc.newLabel();
    const asmjit::Label done = cc.newLabel();
    x86::Xmm x = cc.newXmm("textBytes");
    x86::Xmm y = cc.newXmm("keyBytes");
    x86::Gp mask = cc.newInt32("equalBytes");
    cc.cmp(length, static_cast<std::int32_t>(Runtime::DictKey::kInlineText));
    cc.ja(longer);
    x86::Mem inlineBytes = key;
    inlineBytes.addOffset(keys.inlineOffset);
    cc.movdqu(x, x86::ptr(text));
    cc.movdqu(y, inlineBytes);
    cc.pcmpeqb(x, y);
    cc.pmovmskb(mask, x);
    // The bytes past the length do not count: the unequal ones among the
    // first `length` are the low bits of ~mask.
    cc.not_(mask);
    if (hasBitFieldInstructions()) {
        cc.bzhi(mask, mask, length.r32());
    } else {
        x86::Gp shift = cc.newInt32("unusedBytes");
        cc.mov(shift, 32);
        cc.sub(shift, length.r32());
        cc.shl(mask, shift.r8());
        cc.test(mask, mask);
    }
    cc.jnz(differ);
    cc.bind(done);

    e.outOfLine([&e, &keys, text, key, length, x, y, mask, longer, differ, done] {
        x86::Compiler& c = e.cc();
        const asmjit::Label step = c.newLabel();
        const asmjit::Label last = c.newLabel();
        x86::Gp bytes = c.newIntPtr("keyText");
        x86::Gp at = c.newIntPtr("textAt");
        x86::Gp end = c.newIntPtr("textLast");
        // The 16 bytes at `from` of both texts, to differ where one is unequal.
        const auto sixteenAlike = [&c, text, bytes, x, y, mask, differ](const x86::Gp& from) {
            c.movdqu(x, x86::ptr(text, from));
            c.movdqu(y, x86::ptr(bytes, from));
            c.pcmpeqb(x, y);
            c.pmovmskb(mask, x);
            c.cmp(mask, 0xffff);
            c.jne(differ);
        };
        c.bind(longer);
        x86::Mem size = key;
        size.addOffset(keys.longSizeOffset);
        x86::Mem data = key;
        data.addOffset(keys.longDataOffset);
        c.cmp(size, length);
        c.jne(differ);
        c.mov(bytes, data);
        c.xor_(at.r32(), at.r32());
        c.lea(end, x86::ptr(length, -16));
        c.bind(step);
        c.cmp(at, end);
        c.jae(last);
        sixteenAlike(at);
        c.add(at, 16);
        c.jmp(step);
        c.bind(last);
        sixteenAlike(end);
        c.jmp(done);
    });
}

// Whether text keys can be looked for in line: the probes above succeeded
// and a text Value::fromString made has told where such texts keep their
// hash.
bool textProbesInLine() {
    return textKeyLayout().usable() &&
           Runtime::ValueDetail::gTextBlockShape.vtable.load(std::memory_order_acquire) != nullptr;
}

// Finds the entry of the String key the Value at `held` holds as the
// table's findTextEntry does, without a call: the hash the text keeps, its
// bucket's chain (a small table's one chain), and on each key there one
// compare of its first word (kind, inline length, stored hash) before the
// bytes. Falls through with `value` the address of the entry's value
// (Map a DictMap) or of its node (a KeySet); jumps to `missing` where the
// key is certainly absent and to `slow` where only the helpers can tell (a
// text that keeps no hash: not made as Value::fromString makes texts, or
// a valueless key on the way).
// `fixed`, where given, is the text of a key the program's constants hold,
// short enough to lie inline in a key: its hash, its keys' first word and
// its bytes are then known here, and the probe compares them as numbers
// rather than reading them from the Value (`held` is not read).
// Returns the register that holds the text's hash wherever the probe jumps
// to `missing`.
template <class Map>
x86::Gp emitTextKeyProbe(JitEmitter& e, const x86::Gp& map, const x86::Gp& held, const x86::Gp& value,
                         const asmjit::Label& missing, const asmjit::Label& slow,
                         std::optional<std::string_view> fixed = std::nullopt) {
    const auto at = [](std::size_t offset) { return static_cast<std::int32_t>(offset); };
    std::int32_t mappedOffset = 0;
    if constexpr (std::is_same_v<Map, Runtime::DictMap>) mappedOffset = at(Map::nodeMappedOffset());
    const TextKeyLayout& keys = textKeyLayout();
    const Runtime::ValueDetail::TextBlockShape& shape = Runtime::ValueDetail::gTextBlockShape;
    const auto* vtable = shape.vtable.load(std::memory_order_acquire);
    const auto textOffset = static_cast<std::int32_t>(shape.textOffset.load(std::memory_order_relaxed));
    const auto hashOffset = static_cast<std::int32_t>(shape.hashOffset.load(std::memory_order_relaxed));
    constexpr auto kPayload = static_cast<std::int32_t>(Runtime::Value::kPayloadOffset);
    x86::Compiler& cc = e.cc();

    x86::Gp hash = cc.newInt64("textHash");
    x86::Gp length = cc.newIntPtr("textLength");
    x86::Gp head = cc.newInt64("keyHead");
    x86::Gp spare = cc.newInt64("keySpare");
    x86::Gp text;
    if (fixed) {
        cc.mov(hash, Imm(Runtime::fnv1a64(*fixed)));
    } else {
        // The text and the hash it keeps, as Value::textKeyHash finds them.
        x86::Gp control = cc.newIntPtr("textControl");
        text = cc.newIntPtr("text");
        cc.cmp(x86::byte_ptr(held, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
               Imm(static_cast<std::uint8_t>(Runtime::ValueKind::String)));
        cc.jne(slow);
        cc.mov(control, x86::qword_ptr(held, kJitSlotControl));
        cc.test(control, control);
        cc.jz(slow);
        cc.mov(text, Imm(reinterpret_cast<std::uintptr_t>(vtable)));
        cc.cmp(x86::qword_ptr(control), text);
        cc.jne(slow);
        cc.mov(text, x86::qword_ptr(held, kPayload));
        cc.lea(hash, x86::ptr(control, textOffset));
        cc.cmp(text, hash);
        cc.jne(slow);
        // A text that keeps no hash yet gets it here, kept as hashTextKey
        // keeps it: FNV-1a over its bytes.
        const asmjit::Label hashIt = cc.newLabel();
        const asmjit::Label hashed = cc.newLabel();
        cc.mov(hash, x86::qword_ptr(control, hashOffset));
        cc.test(hash, hash);
        cc.jz(hashIt);
        cc.bind(hashed);
        e.outOfLine([&e, text, control, hash, hashIt, hashed, hashOffset, &keys] {
            x86::Compiler& c = e.cc();
            const asmjit::Label step = c.newLabel();
            const asmjit::Label end = c.newLabel();
            x86::Gp bytes = c.newIntPtr("hashBytes");
            x86::Gp left = c.newIntPtr("hashLeft");
            x86::Gp byte = c.newInt64("hashByte");
            x86::Gp prime = c.newInt64("fnvPrime");
            c.bind(hashIt);
            c.mov(bytes, x86::qword_ptr(text, keys.stringDataOffset));
            c.mov(left, x86::qword_ptr(text, keys.stringSizeOffset));
            c.mov(hash, Imm(Runtime::kFnvOffsetBasis));
            c.mov(prime, Imm(Runtime::kFnvPrime));
            c.bind(step);
            c.sub(left, 1);
            c.jb(end);
            c.movzx(byte.r32(), x86::byte_ptr(bytes));
            c.xor_(hash, byte);
            c.imul(hash, prime);
            c.add(bytes, 1);
            c.jmp(step);
            c.bind(end);
            c.mov(x86::qword_ptr(control, hashOffset), hash);
            c.jmp(hashed);
        });

        // The stored hash each key of the text must have, where a key's
        // first word keeps it (the walk compares no other bits of that
        // word), and the kind and inline length, its low 16 bits.
        cc.mov(length, x86::qword_ptr(text, keys.stringSizeOffset));
        cc.mov(head, hash);
        cc.shl(head, 16);
        cc.mov(spare.r32(), 0xff);
        cc.cmp(length, static_cast<std::int32_t>(Runtime::DictKey::kInlineText));
        cc.cmovbe(spare.r32(), length.r32());
        cc.shl(spare.r32(), 8);
        cc.or_(spare.r32(), static_cast<std::int32_t>(Runtime::DictKeyKind::String));
    }

    // The bucket: the one chain of a small table, else the hash's low bits.
    x86::Gp node = cc.newIntPtr("textNode");
    x86::Gp bucketLog = cc.newInt64("bucketLog");
    cc.mov(node, x86::qword_ptr(map, at(Map::bucketsOffset())));
    cc.test(node, node);
    cc.jz(missing);
    cc.mov(bucketLog, x86::qword_ptr(map, at(Map::shapeOffset())));
    cc.shr(bucketLog, Map::kShapeCountShift);
    const asmjit::Label walk = cc.newLabel();
    const asmjit::Label next = cc.newLabel();
    const asmjit::Label candidate = cc.newLabel();
    const asmjit::Label found = cc.newLabel();
    x86::Gp word = cc.newInt64("keyWord");
    const asmjit::Label chainOfAll = cc.newLabel();
    cc.cmp(bucketLog, std::countr_zero(Map::kCompactBuckets));
    cc.je(chainOfAll);
    // A constant key's probe keeps the shift and mask: those probes sit in
    // loops over small tables whose time moves with where the code lies
    // (flag checks ran 1.3 times as long with bzhi here, its instructions
    // no fewer, since its tables never leave their one chain).
    if (!fixed && hasBitFieldInstructions()) {
        cc.bzhi(word, hash, bucketLog);
    } else {
        cc.mov(word, 1);
        cc.shl(word, bucketLog.r8());
        cc.sub(word, 1);
        cc.and_(word, hash);
    }
    cc.mov(node, x86::qword_ptr(node, word, 3));
    cc.jmp(walk);
    cc.bind(chainOfAll);
    cc.mov(node, x86::qword_ptr(node));

    // The chain. A constant key's walk passes a key on the high 32 bits of
    // its stored hash alone, one compare with memory (most keys differ
    // there), and tests for the chain's end at the loop's foot: five
    // instructions a key passed, against eight. A text's walk keeps the
    // compare of the whole stored hash in a register: with the constant's
    // form it held one more register through the walk, and the programs
    // that look up texts taken from arrays ran up to a tenth slower.
    const std::int32_t key = at(Map::nodeKeyOffset());
    cc.bind(walk);
    cc.test(node, node);
    cc.jz(missing);
    if (fixed) {
        const std::uint64_t keyHash = Runtime::fnv1a64(*fixed);
        const asmjit::Label step = cc.newLabel();
        cc.bind(step);
        cc.cmp(x86::dword_ptr(node, key + 4), Imm(static_cast<std::uint32_t>(keyHash >> 16)));
        cc.je(candidate);
        cc.bind(next);
        cc.mov(node, x86::qword_ptr(node, at(Map::nodeNextOffset())));
        cc.test(node, node);
        cc.jnz(step);
        cc.jmp(missing);
        // The rest of the stored hash, its low 16 bits.
        cc.bind(candidate);
        cc.cmp(x86::word_ptr(node, key + 2), Imm(static_cast<std::uint16_t>(keyHash)));
        cc.jne(next);
    } else {
        cc.mov(word, x86::qword_ptr(node, key));
        cc.xor_(word, head);
        cc.shr(word, 16);
        cc.jz(candidate);
        cc.bind(next);
        cc.mov(node, x86::qword_ptr(node, at(Map::nodeNextOffset())));
        cc.jmp(walk);
        cc.bind(candidate);
    }

    // The stored hash is the text's: the kind and inline length, then the
    // bytes. A valueless key there goes to the helpers, whose compare
    // fails on it.
    const asmjit::Label otherKind = cc.newLabel();
    if (fixed) {
        cc.cmp(x86::word_ptr(node, key),
               Imm(fixed->size() << 8 | static_cast<std::uint64_t>(Runtime::DictKeyKind::String)));
    } else {
        cc.cmp(x86::word_ptr(node, key), spare.r16());
    }
    cc.jne(otherKind);
    e.outOfLine([&e, node, key, next, slow, otherKind] {
        x86::Compiler& c = e.cc();
        c.bind(otherKind);
        c.cmp(x86::byte_ptr(node, key), Imm(Runtime::kValuelessKind));
        c.je(slow);
        c.jmp(next);
    });
    if (fixed) {
        // The key's inline bytes, eight at a time, against the text's; the
        // bytes past the text's end are shifted out of the last word.
        x86::Gp word8 = cc.newInt64("keyBytes");
        x86::Gp want = cc.newInt64("textBytes");
        for (std::size_t from = 0; from < fixed->size(); from += 8) {
            const std::size_t n = std::min<std::size_t>(8, fixed->size() - from);
            std::uint64_t bytes8 = 0;
            std::memcpy(&bytes8, fixed->data() + from, n);
            cc.mov(word8, x86::qword_ptr(node, key + keys.inlineOffset + static_cast<std::int32_t>(from)));
            if (n < 8) {
                const auto unused = static_cast<std::uint32_t>(8 * (8 - n));
                cc.shl(word8, unused);
                bytes8 <<= unused;
            }
            cc.mov(want, Imm(bytes8));
            cc.cmp(word8, want);
            cc.jne(next);
        }
        cc.bind(found);
        cc.lea(value, x86::ptr(node, mappedOffset));
        return hash;
    }
    // An empty text's key holds it (bzhi keeps none of the compare's bits;
    // the shift without it would keep them all).
    if (!hasBitFieldInstructions()) {
        cc.test(length, length);
        cc.jz(found);
    }
    x86::Gp data = cc.newIntPtr("textBytes");
    cc.mov(data, x86::qword_ptr(text, keys.stringDataOffset));
    emitSameText(e, data, x86::qword_ptr(node, key), length, next);
    cc.bind(found);
    cc.lea(value, x86::ptr(node, mappedOffset));
    return hash;
}

// Finds an Int key's entry as the table's own lookup does, without a call:
// a table of at most 8 entries walks its one chain comparing keys; a larger
// one reads the key's first slot in its Int index. Falls through with
// `value` the address of the entry's value; jumps to `missing` where the
// key is certainly absent, and to `slow` where only the table's code can
// tell (no index). A key whose first slot holds another key walks on along
// the run, as the index's own find does.
// The field block of the record a dictionary entry's value holds, 0 where
// the value is nil (a record a read found missing may have been stored
// back). In line where the probe found where records of the shape keep
// their block (each was built with the shape's fields, set by name one
// after another), else through the helper.
void emitRecordBlock(JitEmitter& e, const x86::Gp& value, const x86::Gp& block, JitKind kind) {
    x86::Compiler& cc = e.cc();
    const JitRecordBlock where =
        isRecordKind(kind) ? jitRecordBlock(shapeOf(e.analysis(), kind).size()) : JitRecordBlock{};
    if (where.offset < 0) {
        e.invoke(reinterpret_cast<const void*>(&jit_value_fields), TypeId::kIntPtr, {argPtr(value)})->setRet(0, block);
        return;
    }
    const asmjit::Label done = cc.newLabel();
    cc.xor_(block.r32(), block.r32());
    cc.cmp(x86::byte_ptr(value, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
           Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Struct)));
    cc.jne(done);
    loadRecordBlock(cc, value, block, where);
    cc.bind(done);
}

// Index::prefetchFor, for the compiled probes of a large index.
template <class Index>
void prefetchRunKey(const Index* index, std::int64_t key) noexcept {
    index->prefetchFor(key);
}

// The least modulus at which a probe first tests the key against the
// index's range: a key outside it is absent without a slot read, which in
// an index too large for the caches would be a miss to find nothing (a
// table filled in order of its keys, asked for keys past the greatest). A
// smaller index's slots stay in the caches, and there the test would only
// lengthen every probe.
inline constexpr std::int32_t kRangeTestedModulus = 65521;

// For a set (Map a KeySet), `value` is the entry's node: only whether one was
// found matters. withDense false: a dictionary's dense part is not asked, for
// a caller whose `absent` path asks the table itself (the store's insert
// finds the run's keys, and extends it, without the probe's compare first).
template <class Map>
void emitIntKeyProbe(JitEmitter& e, const x86::Gp& map, const x86::Gp& key, const x86::Gp& value,
                     const asmjit::Label& absent, const asmjit::Label& slow, bool withDense = true) {
    using Index = typename Map::IntIndex;
    constexpr bool kDict = std::is_same_v<Map, Runtime::DictMap>;
    // A dictionary's key the nodes lack may be in its dense part, asked
    // for where the table's word says it holds entries (Map::findIntValue
    // asks it first; the two hold no key in common): one unsigned compare
    // of the key's position (its distance from the run's base over the
    // run's stride) with its count, and the value's address from that
    // position past the run's start in its array. Out of line, after the nodes: a lookup that finds its key
    // in a node reads nothing more.
    const bool asksDense = kDict && withDense;
    const asmjit::Label missing = asksDense ? e.cc().newLabel() : absent;
    std::int32_t mappedOffset = 0;
    if constexpr (std::is_same_v<Map, Runtime::DictMap>)
        mappedOffset = static_cast<std::int32_t>(Map::nodeMappedOffset());
    const auto at = [](std::size_t offset) { return static_cast<std::int32_t>(offset); };
    const DictKeyLayout& keys = dictKeyLayout();
    x86::Compiler& cc = e.cc();
    const asmjit::Label chain = cc.newLabel();
    const asmjit::Label found = cc.newLabel();
    const asmjit::Label ownSlot = cc.newLabel();
    // On to `found` with `value` set where node n's Int is the key, else to
    // `other`.
    const auto takeIfKey = [&](const x86::Gp& n, const asmjit::Label& other) {
        cc.cmp(x86::qword_ptr(n, at(Map::nodeKeyOffset()) + keys.intOffset), key);
        cc.jne(other);
        cc.lea(value, x86::ptr(n, mappedOffset));
        cc.jmp(found);
    };

    x86::Gp ints = cc.newIntPtr("ints");
    x86::Gp count = cc.newIntPtr("bucketLog");
    cc.mov(ints, x86::qword_ptr(map, at(Map::shapeOffset())));
    cc.mov(count, ints);
    cc.shr(count, Map::kShapeCountShift);
    cc.cmp(count, std::countr_zero(Map::kCompactBuckets));
    cc.je(chain);
    x86::Gp bits = cc.newIntPtr("indexBits");
    cc.mov(bits, Imm(Map::kShapeIndexBits));
    cc.and_(ints, bits);
    cc.jz(slow);

    // The modulus is read where it is used, not held in a register: the
    // own-slot path only compares it with the range-tested size.
    const x86::Mem modulus = x86::qword_ptr(ints, at(Index::modulusOffset()));
    {
        // A large index: Index::inRange first, out of line.
        const asmjit::Label test = cc.newLabel();
        const asmjit::Label inRange = cc.newLabel();
        cc.cmp(modulus, Imm(kRangeTestedModulus));
        cc.jae(test);
        cc.bind(inRange);
        e.outOfLine([&e, ints, key, test, inRange, missing, at] {
            x86::Compiler& c = e.cc();
            x86::Gp offset = c.newInt64("fromLowest");
            c.bind(test);
            c.mov(offset, key);
            c.sub(offset, x86::qword_ptr(ints, at(Index::lowestOffset())));
            c.cmp(offset, x86::qword_ptr(ints, at(Index::spanOffset())));
            c.ja(missing);
            // A key a kept run may hold: its node asked for while the slot
            // is read, as Index::find asks, so that the two misses overlap
            // (only asked: the slot still decides).
            c.cmp(key, x86::qword_ptr(ints, at(Index::runsFloorOffset())));
            c.jl(inRange);
            e.invoke(reinterpret_cast<const void*>(&prefetchRunKey<Index>), TypeId::kVoid, {argPtr(ints), argI64(key)});
            c.jmp(inRange);
        });
    }

    // Index::fold and Index::homeOf. A key below the index's own-slot
    // bound (the modulus, or 0 in a spread index; compared unsigned, so not
    // negative) fits in 32 bits, as every modulus does: it is its own fold
    // and its own first slot, reached without the fold's steps on the path
    // from the key to its slot. Any other key's fold is multiplied, which
    // gives a fold below the bound itself too: the keys that fold below it
    // without being below it (negative ones, or past 2^32) are too few to
    // test for apart.
    x86::Gp folded = cc.newInt64("folded");
    x86::Gp home = cc.newIntPtr("home");
    cc.mov(folded, key);
    cc.mov(home, key);
    cc.cmp(key, x86::qword_ptr(ints, at(Index::ownBelowOffset())));
    cc.jb(ownSlot);
    x86::Gp high = cc.newInt64("keyHigh");
    cc.mov(high, key);
    cc.shr(high, 32);
    cc.xor_(folded.r32(), high.r32());
    x86::Gp fraction = cc.newInt64("fraction");
    cc.mov(fraction, x86::qword_ptr(ints, at(Index::magicOffset())));
    cc.imul(fraction, folded);
    cc.mul(home, fraction, modulus);
    cc.bind(ownSlot);

    // The slot's words read through one address (the index's block, three
    // times the slot's number scaled by 4): no address of the slot is made
    // before the reads but where the walk goes on along the run.
    static_assert(Index::kSlotBytes == 12);
    cc.lea(home, x86::ptr(home, home, 1));
    const std::int32_t slots = at(Index::slotsOffset());
    x86::Gp node = cc.newIntPtr("node");
    const asmjit::Label onward = cc.newLabel();
    cc.mov(node, x86::qword_ptr(ints, home, 2, slots + at(Index::kSlotNodeOffset)));
    cc.test(node, node);
    cc.jz(missing);
    cc.cmp(x86::dword_ptr(ints, home, 2, slots + at(Index::kSlotFoldedOffset)), folded.r32());
    cc.jne(onward);
    // The index holds Int keys only.
    takeIfKey(node, onward);

    // Another key in the first slot: on along the run, as Index::find walks
    // it, to the first free slot or the bound on how far any entry sits
    // past its own first slot.
    const std::int32_t keyOffset = at(Map::nodeKeyOffset()) + keys.intOffset;
    e.outOfLine([&e, ints, home, node, folded, key, value, onward, found, missing, keyOffset, mappedOffset] {
        x86::Compiler& c = e.cc();
        const auto at = [](std::size_t offset) { return static_cast<std::int32_t>(offset); };
        const asmjit::Label step = c.newLabel();
        x86::Gp left = c.newIntPtr("probesLeft");
        x86::Gp slot = c.newIntPtr("slot");
        c.bind(onward);
        c.lea(slot, x86::ptr(ints, home, 2, at(Index::slotsOffset())));
        c.mov(left, x86::qword_ptr(ints, at(Index::farthestOffset())));
        c.bind(step);
        c.sub(left, 1);
        c.jb(missing);
        c.add(slot, Imm(at(Index::kSlotBytes)));
        c.mov(node, x86::qword_ptr(slot, at(Index::kSlotNodeOffset)));
        c.test(node, node);
        c.jz(missing);
        c.cmp(x86::dword_ptr(slot, at(Index::kSlotFoldedOffset)), folded.r32());
        c.jne(step);
        c.cmp(x86::qword_ptr(node, keyOffset), key);
        c.jne(step);
        c.lea(value, x86::ptr(node, mappedOffset));
        c.jmp(found);
    });

    cc.bind(chain);
    if (keys.kindOffset < 0 || keys.intOffset < 0) {
        cc.jmp(slow);
    } else {
        const asmjit::Label walk = cc.newLabel();
        const asmjit::Label next = cc.newLabel();
        x86::Gp n = cc.newIntPtr("chain");
        cc.mov(n, x86::qword_ptr(map, at(Map::bucketsOffset())));
        cc.test(n, n);
        cc.jz(missing);
        cc.mov(n, x86::qword_ptr(n));
        cc.bind(walk);
        cc.test(n, n);
        cc.jz(missing);
        cc.cmp(x86::byte_ptr(n, at(Map::nodeKeyOffset()) + keys.kindOffset),
               static_cast<int>(Runtime::DictKeyKind::Int));
        cc.jne(next);
        takeIfKey(n, next);
        cc.bind(next);
        cc.mov(n, x86::qword_ptr(n, at(Map::nodeNextOffset())));
        cc.jmp(walk);
    }
    if constexpr (kDict) {
        if (asksDense) {
            // Every path above that finds its key jumps to `found`.
            static_assert(sizeof(Runtime::Value) == 24);
            x86::Gp head = cc.newIntPtr("dense");
            x86::Gp fromBase = cc.newInt64("fromBase");
            cc.bind(missing);
            cc.bt(x86::qword_ptr(map, at(Map::shapeOffset())), Imm(Map::kShapeDenseBit));
            cc.jnc(absent);
            cc.mov(head, x86::qword_ptr(map, at(Map::denseOffset())));
            cc.mov(fromBase, key);
            cc.sub(fromBase, x86::qword_ptr(head, at(Map::denseBaseOffset())));
            // The distance over the run's stride, as Map::densePosition
            // finds it: past the count for a key off the stride.
            x86::Gp shift = cc.newInt64("shift");
            cc.imul(fromBase, x86::qword_ptr(head, at(Map::denseInverseOffset())));
            cc.mov(shift, x86::qword_ptr(head, at(Map::denseShiftOffset())));
            cc.ror(fromBase, shift.r8());
            cc.cmp(fromBase, x86::qword_ptr(head, at(Map::denseCountOffset())));
            cc.jae(absent);
            cc.add(fromBase, x86::qword_ptr(head, at(Map::denseStartOffset())));
            cc.lea(fromBase, x86::ptr(fromBase, fromBase, 1));
            cc.lea(value, x86::ptr(head, fromBase, 3, at(Map::denseValuesOffset())));
        }
    }
    cc.bind(found);
}

// How many entries the instruction takes off the operand stack; nullopt
// where its effect names no fixed count.
std::optional<std::size_t> entriesTaken(const JitInstruction& in) {
    if (in.op == Opcode::CallHostModuleId) return in.operands[2];
    const std::string_view effect = opcodeInfo(in.op).stackEffect;
    const std::size_t arrow = effect.find("--");
    if (arrow == std::string_view::npos || effect.find("args") != std::string_view::npos ||
        effect.find("...") != std::string_view::npos)
        return std::nullopt;
    std::size_t taken = 0;
    bool inWord = false;
    for (const char ch : effect.substr(0, arrow)) {
        if (ch != ' ' && !inWord) ++taken;
        inWord = ch != ' ';
    }
    return taken;
}

// The instruction that pushed the entry with `below` entries under it on
// the operand stack before `pos`, where the code ran straight on from there
// to pos and nothing between took that entry off the stack; nullopt
// otherwise. `stored` gets the locals StoreLocals between wrote.
std::optional<JitInstruction> pusherOf(const JitFunctionAnalysis& analysis, const std::uint8_t* code, std::uint64_t pos,
                                       std::size_t below, std::vector<std::uint32_t>* stored) {
    auto at = analysis.before.find(pos);
    if (at == analysis.before.end() || at->second.stack.size() <= below) return std::nullopt;
    constexpr int kLookBack = 16;
    for (int step = 0; step < kLookBack; ++step) {
        if (at == analysis.before.begin() || analysis.targets.contains(at->first)) return std::nullopt;
        const std::uint64_t next = at->first;
        --at;
        const JitInstruction in = decodeJitInstruction(code, at->first);
        if (in.next != next) return std::nullopt;
        const std::size_t depth = at->second.stack.size();
        if (depth < below) return std::nullopt;
        if (depth > below) {
            // Leaves the entry where it is.
            const std::optional<std::size_t> taken = entriesTaken(in);
            if (!taken || depth - *taken < below + 1) return std::nullopt;
            if (in.op == Opcode::StoreLocal && stored != nullptr) stored->push_back(in.operand());
            continue;
        }
        return in;
    }
    return std::nullopt;
}

// The program's String constant that the entry with `below` entries under
// it on the operand stack before `pos` is, where a Const pushed it, the code
// ran straight on from there and nothing between took that entry off the
// stack; null otherwise. A constant lives as long as the program.
const Runtime::Value* constantAt(const JitEmitter& e, std::uint64_t pos, std::size_t below) {
    const BytecodeProgram& program = e.request().program;
    const std::optional<JitInstruction> in = pusherOf(e.analysis(), program.code.data(), pos, below, nullptr);
    if (!in || in->op != Opcode::Const || in->operand() >= program.constants.size()) return nullptr;
    const Runtime::Value& c = program.constants[in->operand()];
    return c.kind() == Runtime::ValueKind::String ? &c : nullptr;
}

// The program's constant that the key of the dictionary call at `pos`
// (the entry above the dictionary) is, where a Const pushed it, the code
// ran straight on from there to the call and nothing between took that
// entry off the stack; null otherwise. A constant lives as long as the
// program, and its text keeps its hash as a key.
const Runtime::Value* constantKey(const JitEmitter& e, std::uint64_t pos, std::size_t argCount) {
    const JitFunctionAnalysis& analysis = e.analysis();
    const BytecodeProgram& program = e.request().program;
    const auto at = analysis.before.find(pos);
    if (at == analysis.before.end() || at->second.stack.size() < argCount) return nullptr;
    const std::optional<JitInstruction> in =
        pusherOf(analysis, program.code.data(), pos, at->second.stack.size() - argCount + 1, nullptr);
    if (!in || in->op != Opcode::Const || in->operand() >= program.constants.size()) return nullptr;
    const Runtime::Value& c = program.constants[in->operand()];
    return c.kind() == Runtime::ValueKind::String ? &c : nullptr;
}

// ---- one lookup per key
//
// A lookup of a key in a dictionary, read by what pushed them: the local
// holding the dictionary and the local or constant that is the key.
struct KeyLookup {
    std::uint64_t finder = 0;  // the lookup whose entry the others take
    std::uint32_t dict = 0;
    bool constant = false;
    std::uint32_t key = 0;

    [[nodiscard]] bool sameKey(const KeyLookup& o) const {
        return dict == o.dict && constant == o.constant && key == o.key;
    }
    bool operator==(const KeyLookup&) const = default;
};

// The dictionary rows whose lookup may take an entry an earlier one found.
bool findsEntry(DictCall call) {
    switch (call) {
        case DictCall::Get:
        case DictCall::Contains:
        case DictCall::GetPresent:
        case DictCall::GetForArithmetic:
        case DictCall::GetRecord:
        case DictCall::GetFields:
        case DictCall::Set:
            return true;
        default:
            return false;
    }
}

// The lookup the dictionary call `in` makes where its dictionary is a
// local's and its key an Int or String that a LoadLocal (of a local no
// StoreLocal writes before the call) or a Const pushed.
std::optional<KeyLookup> keyLookupAt(const JitFunctionAnalysis& analysis, const BytecodeProgram& program,
                                     const JitInstruction& in, const JitAnalysisState& s) {
    const std::size_t argCount = in.operands[2];
    if (argCount < 2 || s.stack.size() < argCount) return std::nullopt;
    const std::size_t base = s.stack.size() - argCount;
    if (base >= s.stackOwners.size() || s.stackOwners[base] < 0) return std::nullopt;
    if (s.stack[base + 1] != JitKind::Int && s.stack[base + 1] != JitKind::String) return std::nullopt;
    std::vector<std::uint32_t> stored;
    const std::optional<JitInstruction> pusher = pusherOf(analysis, program.code.data(), in.pos, base + 1, &stored);
    if (!pusher) return std::nullopt;
    KeyLookup lookup;
    lookup.finder = in.pos;
    lookup.dict = static_cast<std::uint32_t>(s.stackOwners[base]);
    lookup.key = pusher->operand();
    if (pusher->op == Opcode::Const) {
        lookup.constant = true;
        if (lookup.key >= program.constants.size()) return std::nullopt;
    } else if (pusher->op != Opcode::LoadLocal || std::find(stored.begin(), stored.end(), lookup.key) != stored.end()) {
        return std::nullopt;
    }
    if (std::find(stored.begin(), stored.end(), lookup.dict) != stored.end()) return std::nullopt;
    return lookup;
}

// Which lookup each instruction's state may still take the entry of, by a
// walk over the function's paths: a lookup of a key (a read or a contains
// test) makes its entry known; a store into any dictionary, any other call,
// a construction, a String sum (which may change a text in place) or a
// store into the dictionary's or the key's local forgets it; where paths
// meet, only an entry every one of them knows stays known. A lookup of the
// same key in the same dictionary where its entry is known takes it.
void findEntryReuse(const JitRequest& request, JitFunctionAnalysis& analysis) {
    const BytecodeProgram& program = request.program;
    const std::uint8_t* code = program.code.data();
    struct Known {
        bool reached = false;
        std::optional<KeyLookup> lookup;
    };
    std::map<std::uint64_t, Known> known;
    std::vector<std::uint64_t> work;
    const auto flow = [&](std::uint64_t to, const std::optional<KeyLookup>& lookup) {
        if (!analysis.before.contains(to)) return;
        Known& k = known[to];
        if (!k.reached) {
            k.reached = true;
            k.lookup = lookup;
        } else if (k.lookup && k.lookup != lookup) {
            k.lookup.reset();
        } else {
            return;
        }
        work.push_back(to);
    };
    // The dictionary row of a call, or null.
    const auto dictRowAt = [&](const JitInstruction& in) -> const JitIntrinsic* {
        if (in.op != Opcode::CallHostModuleId ||
            findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) == nullptr)
            return nullptr;
        const auto info = analysis.info.find(in.pos);
        return info == analysis.info.end() ? nullptr : info->second.intrinsic;
    };
    flow(analysis.start, std::nullopt);
    while (!work.empty()) {
        const std::uint64_t pos = work.back();
        work.pop_back();
        const JitAnalysisState& s = analysis.before.at(pos);
        const JitInstruction in = decodeJitInstruction(code, pos);
        std::optional<KeyLookup> out = known[pos].lookup;
        if (const auto construction = analysis.constructions.find(pos); construction != analysis.constructions.end()) {
            flow(construction->second, std::nullopt);
            continue;
        }
        switch (in.op) {
            case Opcode::CallHostModuleId: {
                const JitIntrinsic* row = dictRowAt(in);
                if (row == nullptr) {
                    out.reset();
                    break;
                }
                const DictCall call = dictCallOf(*row);
                if (call == DictCall::Set || !readsOnly(*row)) {
                    out.reset();
                    break;
                }
                if (!findsEntry(call)) break;
                const std::optional<KeyLookup> lookup = keyLookupAt(analysis, program, in, s);
                if (lookup && !(out && out->sameKey(*lookup))) out = lookup;
                break;
            }
            case Opcode::Call:
            case Opcode::CallValue:
                out.reset();
                break;
            case Opcode::StoreLocal:
                if (out && (in.operand() == out->dict || (!out->constant && in.operand() == out->key))) out.reset();
                break;
            case Opcode::Add: {
                const std::size_t n = s.stack.size();
                const auto text = [](JitKind k) { return k == JitKind::String || k == JitKind::OptString; };
                if (n >= 2 && (text(s.stack[n - 1]) || text(s.stack[n - 2]))) out.reset();
                break;
            }
            default:
                break;
        }
        switch (in.op) {
            case Opcode::Jump:
                flow(in.operand(), out);
                break;
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
            case Opcode::JumpIfNil:
                flow(in.operand(), out);
                flow(in.next, out);
                break;
            case Opcode::Return:
                break;
            default:
                flow(in.next, out);
                break;
        }
    }
    for (const auto& [pos, k] : known) {
        if (!k.lookup) continue;
        const JitInstruction in = decodeJitInstruction(code, pos);
        const JitIntrinsic* row = dictRowAt(in);
        if (row == nullptr || !findsEntry(dictCallOf(*row))) continue;
        const std::optional<KeyLookup> lookup = keyLookupAt(analysis, program, in, analysis.before.at(pos));
        if (!lookup || !lookup->sameKey(*k.lookup)) continue;
        analysis.entryReuse[pos] = k.lookup->finder;
        analysis.entryFinders.insert(k.lookup->finder);
    }
}

// Calls a find helper (jit_dict_find_text, jit_dict_find_int) and goes on
// with its answer: falls through with `value` the entry's value, jumps to
// `missing` where the key is absent and to `slow` where only the full
// helper can tell (kJitDictAskTable).
void viaFinder(JitEmitter& e, const void* finder, const std::vector<JitCallArg>& args, const x86::Gp& value,
               const asmjit::Label& missing, const asmjit::Label& slow) {
    x86::Compiler& cc = e.cc();
    e.invokeArgs(finder, TypeId::kIntPtr, args)->setRet(0, value);
    cc.test(value, value);
    cc.jz(missing);
    cc.cmp(value, Imm(kJitDictAskTable));
    cc.je(slow);
}

// A read stored straight into a local takes its share in the local's own
// slot: the local the StoreLocal right after `instruction` writes, unless
// something still reads what that slot holds (the dictionary's own slot,
// `dictSlot`, among them); else -1.
std::int32_t localTakingRead(const JitEmitter& e, const JitInstruction& instruction, std::int32_t dictSlot) {
    const std::uint8_t* code = e.request().program.code.data();
    if (static_cast<Opcode>(code[instruction.next]) != Opcode::StoreLocal) return -1;
    const auto local = static_cast<std::int32_t>(readOperands(code + instruction.next)[0]);
    return local != dictSlot && !e.slotHeld(local) ? local : -1;
}

// The function value the named field of the entry holds, read by the
// dictionary's helper.
bool emitFieldFunctionRead(JitEmitter& e, const JitInstruction& instruction, const JitIntrinsic& row,
                           const std::vector<JitStackEntry>& args) {
    return emitFieldFunctionStep(e, instruction, [&](JitFieldSite* field) {
        x86::Gp r = e.cc().newInt64("fieldFunction");
        e.invoke(reinterpret_cast<const void*>(&jit_dict_field_function), TypeId::kInt64,
                 {argAddress(&e.request().table), argPtr(args[0].gp), argI64(args[1].gp), argAddress(field),
                  argI32(row.function), argU64(instruction.pos)})
            ->setRet(0, r);
        return r;
    });
}

const Runtime::Value* jitConstantTextAt(const JitEmitter& e, std::uint64_t pos, std::size_t index) {
    return constantAt(e, pos, index);
}

bool lookupTakesJoinedKey(const JitEmitter& e, std::uint64_t at) {
    const JitFunctionAnalysis& analysis = e.analysis();
    if (at >= analysis.end || analysis.targets.contains(at) || !analysis.before.contains(at)) return false;
    const std::uint8_t* code = e.request().program.code.data();
    if (static_cast<Opcode>(code[at]) != Opcode::CallHostModuleId) return false;
    const JitInstrInfo* info = e.infoAt(at);
    const DictRows& rows = dictRows();
    if (info == nullptr || info->intrinsic < rows.rows.data() || info->intrinsic >= rows.rows.data() + kDictRowCount ||
        info->intrinsic->argCount != 2)
        return false;
    const JitInstruction in = decodeJitInstruction(code, at);
    if (!analysis.before.contains(in.next)) return false;
    switch (dictCallOf(*info->intrinsic)) {
        case DictCall::Contains:
        case DictCall::SetContains:
        case DictCall::GetPresent:
        case DictCall::GetForArithmetic:
            return true;
        case DictCall::Get:
            return analysis.before.at(in.next).stack.back() != JitKind::OptString;
        default:
            return false;
    }
}

bool storeTakesJoinedKey(const JitEmitter& e, std::uint64_t at) {
    const JitFunctionAnalysis& analysis = e.analysis();
    const std::uint8_t* code = e.request().program.code.data();
    if (!analysis.before.contains(at)) return false;
    const std::size_t keyDepth = analysis.before.at(at).stack.size();
    // Straight code that cannot fail up to the store: nothing between sees
    // the key, and nothing leaves the function with the key unmade.
    std::uint64_t pos = at;
    while (pos < analysis.end && !analysis.targets.contains(pos) && analysis.before.contains(pos)) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::CallHostModuleId) break;
        if (op != Opcode::LoadLocal && op != Opcode::Const && op != Opcode::AddInt && op != Opcode::SubInt &&
            op != Opcode::MulInt)
            return false;
        pos += jitInstructionLength(code[pos]);
    }
    if (pos >= analysis.end || analysis.targets.contains(pos) || !analysis.before.contains(pos) ||
        static_cast<Opcode>(code[pos]) != Opcode::CallHostModuleId)
        return false;
    const JitInstrInfo* info = e.infoAt(pos);
    const DictRows& rows = dictRows();
    if (info == nullptr || info->intrinsic < rows.rows.data() || info->intrinsic >= rows.rows.data() + kDictRowCount ||
        info->intrinsic->argCount != 3 || dictCallOf(*info->intrinsic) != DictCall::Set)
        return false;
    const auto& stack = analysis.before.at(pos).stack;
    if (stack.size() != keyDepth + 1) return false;
    const JitKind value = stack.back();
    return value == JitKind::Int || value == JitKind::Float || value == JitKind::Bool;
}

bool emitDictionaryCall(JitEmitter& e, const JitInstruction& instruction, const JitIntrinsic& row) {
    x86::Compiler& cc = e.cc();
    const std::uint64_t pos = instruction.pos;
    const DictCall call = dictCallOf(row);
    if (call == DictCall::New || call == DictCall::SetNew) {
        // With the StoreLocal p after it: the dictionary or set lives in
        // frame slot p.
        const std::uint64_t after = e.analysis().constructions.at(pos);
        const auto p = static_cast<std::int32_t>(storeLocalSlot(e.request().program.code.data(), after));
        if (e.slotHeld(p)) return false;
        e.localWritten(static_cast<std::uint32_t>(p));
        const void* make = call == DictCall::New ? reinterpret_cast<const void*>(&jit_frame_new_dict)
                                                 : reinterpret_cast<const void*>(&jit_frame_new_set);
        e.invoke(make, TypeId::kIntPtr, {argPtr(e.frame()), argI32(p)})
            ->setRet(0, e.local(static_cast<std::size_t>(p)));
        e.checkPending();
        e.resumeAt(after);
        return true;
    }
    std::vector<JitStackEntry> args = e.popEntries(row.argCount);
    const x86::Gp& map = args[0].gp;
    // A key joined from a text and an Int that this lookup asks for by its
    // bytes (lookupTakesJoinedKey) is made in its slot, as the join makes
    // it, only where the table's own code must be asked.
    const auto makeJoined = [&e](const JitStackEntry& k, const x86::Gp& text) {
        e.invoke(reinterpret_cast<const void*>(&jit_string_add_int_keyed), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(k.slot), argPtr(k.gp), argI32(-1), argI64(k.joinedInt),
                  argU64(k.joinedFrontHash)})
            ->setRet(0, text);
    };
    // A store of a number whose key a join left unmade: the join found that
    // only this store takes it (storeTakesJoinedKey).
    const bool joinedStore =
        call == DictCall::Set && args.size() == 3 && args[1].joinedInt.isValid() &&
        (args[2].kind == JitKind::Int || args[2].kind == JitKind::Float || args[2].kind == JitKind::Bool);
    if (args.size() >= 2 && args[1].joinedInt.isValid() && !lookupTakesJoinedKey(e, pos) && !joinedStore) {
        x86::Gp text = cc.newIntPtr("joinedKey");
        makeJoined(args[1], text);
        e.checkPending();
        args[1].gp = text;
        args[1].joinedInt = x86::Gp();
    }
    if (call == DictCall::SetCount) {
        x86::Gp r = cc.newInt64("setCount");
        e.invoke(reinterpret_cast<const void*>(&jit_set_count), TypeId::kInt64, {argPtr(map)})->setRet(0, r);
        e.pushGp(JitKind::Int, r);
        return true;
    }
    if (call == DictCall::Keys) {
        // With the StoreLocal p after it: the keys live in frame slot p.
        const std::uint64_t after = e.analysis().constructions.at(pos);
        const auto p = static_cast<std::int32_t>(storeLocalSlot(e.request().program.code.data(), after));
        if (args[0].slot < 0 || e.slotHeld(p)) return false;
        e.localWritten(static_cast<std::uint32_t>(p));
        e.invoke(reinterpret_cast<const void*>(&jit_frame_dict_keys), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(p), argI32(args[0].slot)})
            ->setRet(0, e.local(static_cast<std::size_t>(p)));
        e.checkPending();
        e.resumeAt(after);
        return true;
    }
    if (call == DictCall::Count) {
        x86::Gp r = cc.newInt64("dictCount");
        e.invoke(reinterpret_cast<const void*>(&jit_dict_count), TypeId::kInt64, {argPtr(map)})->setRet(0, r);
        e.pushGp(JitKind::Int, r);
        return true;
    }
    if (call == DictCall::GetFieldFunction) return emitFieldFunctionRead(e, instruction, row, args);
    const JitStackEntry& key = args[1];
    std::vector<JitCallArg> helperArgs{argAddress(&e.request().table),
                                       argPtr(map),
                                       {asmjit::Imm(dictKeyCode(key.kind)), TypeId::kInt64},
                                       argI64(key.gp)};
    x86::Gp held;
    // A constant key short enough to lie inline in a key, which the probes
    // compare as numbers.
    std::optional<std::string_view> fixedKey;
    const Runtime::Value* heldConstant = nullptr;
    if (key.lentElement) {
        held = key.gp;
    } else if (key.kind == JitKind::String && key.slot >= 0) {
        // The slot's value, whose text keeps its hash as a key.
        held = cc.newIntPtr("keyValue");
        cc.lea(held, x86::ptr(e.frame(), key.slot * static_cast<std::int32_t>(sizeof(Runtime::Value))));
    } else if (const Runtime::Value* c = key.kind == JitKind::String ? constantKey(e, pos, row.argCount) : nullptr) {
        // The constant itself, whose text keeps its hash as a key.
        // The helpers take its address as an immediate; a register only for
        // the probe of a key too long to compare as numbers.
        held = cc.newIntPtr("keyValue");
        heldConstant = c;
        if (c->asString().size() <= Runtime::DictKey::kInlineText) {
            fixedKey = c->asString();
        } else {
            cc.mov(held, Imm(reinterpret_cast<std::intptr_t>(c)));
        }
    }
    // The key's Value as the helpers take it.
    const JitCallArg heldArg = heldConstant != nullptr ? argAddress(heldConstant) : argPtr(held);
    if (held.isValid()) {
        helperArgs[2] = {asmjit::Imm(kJitDictKeyStringValue), TypeId::kInt64};
        helperArgs[3] = heldArg;
    }
    if (call == DictCall::SetInsert || call == DictCall::SetContains || call == DictCall::SetRemove) {
        // The table's own code on the key read in place, as the library's
        // calls run it; a String key a slot or the program holds is looked
        // for at the hash its text keeps.
        const void* helper = call == DictCall::SetInsert     ? reinterpret_cast<const void*>(&jit_set_insert)
                             : call == DictCall::SetContains ? reinterpret_cast<const void*>(&jit_set_contains)
                                                             : reinterpret_cast<const void*>(&jit_set_remove);
        helperArgs.push_back(argI32(row.function));
        helperArgs.push_back(argU64(pos));
        x86::Gp r = cc.newInt64(row.name);
        if (call == DictCall::SetInsert && held.isValid()) {
            // A key the set holds is found in line (where the text keeps its
            // hash), the insert answering 0 without a call; a key the probe
            // found absent is inserted at the hash the probe read, without
            // another search; the full helper answers wherever the probe
            // cannot tell.
            const asmjit::Label insert = cc.newLabel();
            const asmjit::Label done = cc.newLabel();
            if (textProbesInLine()) {
                const asmjit::Label absent = cc.newLabel();
                x86::Gp node = cc.newIntPtr("setEntry");
                const x86::Gp hash = emitTextKeyProbe<Runtime::KeySet>(e, map, held, node, absent, insert, fixedKey);
                cc.xor_(r.r32(), r.r32());
                cc.jmp(done);
                cc.bind(absent);
                e.invoke(reinterpret_cast<const void*>(&jit_set_insert_absent_text), TypeId::kInt64,
                         {argAddress(&e.request().table), argPtr(map), heldArg, argI64(hash), argI32(row.function),
                          argU64(pos)})
                    ->setRet(0, r);
                e.checkPending();
                cc.jmp(done);
            }
            cc.bind(insert);
            e.invoke(reinterpret_cast<const void*>(&jit_set_insert_text), TypeId::kInt64,
                     {argAddress(&e.request().table), argPtr(map), heldArg, argI32(row.function), argU64(pos)})
                ->setRet(0, r);
            e.checkPending();
            cc.bind(done);
            e.pushGp(JitKind::Bool, r);
            return true;
        }
        if (call == DictCall::SetContains && key.kind == JitKind::Int) {
            // Found in line as a dictionary's Int key is; the helper only
            // where the probe cannot tell (no index, keys of other kinds in
            // a small set's chain).
            const asmjit::Label slow = cc.newLabel();
            const asmjit::Label missing = cc.newLabel();
            const asmjit::Label done = cc.newLabel();
            x86::Gp node = cc.newIntPtr("setEntry");
            emitIntKeyProbe<Runtime::KeySet>(e, map, key.gp, node, missing, slow);
            cc.mov(r, 1);
            cc.jmp(done);
            cc.bind(missing);
            cc.xor_(r.r32(), r.r32());
            cc.jmp(done);
            cc.bind(slow);
            e.invokeArgs(helper, TypeId::kInt64, helperArgs)->setRet(0, r);
            e.checkPending();
            cc.bind(done);
            e.pushGp(JitKind::Bool, r);
            return true;
        }
        // A fast answer in r, negative where it cannot tell: the full helper
        // then, out of line; the answer pushed as a Bool.
        const auto answerOrAskHelper = [&e, &cc, helper, &helperArgs, r](asmjit::Label slow, asmjit::Label done) {
            cc.test(r, r);
            cc.js(slow);
            cc.bind(done);
            const asmjit::Label stub = e.frameStub();
            e.outOfLine([&e, &cc, helper, helperArgs, r, slow, done, stub] {
                cc.bind(slow);
                e.invokeArgs(helper, TypeId::kInt64, helperArgs)->setRet(0, r);
                e.checkPendingAt(stub);
                cc.jmp(done);
            });
            e.pushGp(JitKind::Bool, r);
            return true;
        };
        if (call == DictCall::SetContains && key.joinedInt.isValid()) {
            // Asked by the key's bytes; the text made and the full helper
            // asked only where that cannot answer.
            const asmjit::Label slow = cc.newLabel();
            const asmjit::Label done = cc.newLabel();
            e.invoke(reinterpret_cast<const void*>(&jit_set_find_joined), TypeId::kInt64,
                     {argPtr(map), argPtr(key.gp), argI64(key.joinedInt), argU64(key.joinedFrontHash)})
                ->setRet(0, r);
            cc.test(r, r);
            cc.js(slow);
            cc.bind(done);
            const asmjit::Label stub = e.frameStub();
            e.outOfLine([&e, &cc, helper, helperArgs, key, makeJoined, r, slow, done, stub] {
                cc.bind(slow);
                x86::Gp text = cc.newIntPtr("joinedKey");
                makeJoined(key, text);
                e.checkPendingAt(stub);
                e.invokeArgs(helper, TypeId::kInt64, helperArgs)->setRet(0, r);
                e.checkPendingAt(stub);
                cc.jmp(done);
            });
            e.pushGp(JitKind::Bool, r);
            return true;
        }
        if (call == DictCall::SetContains && held.isValid()) {
            // Found by the table's own lookup straight away; the full helper
            // only where that cannot answer.
            // In line first where the text keeps its hash (or takes it
            // there).
            const asmjit::Label slow = cc.newLabel();
            const asmjit::Label done = cc.newLabel();
            const asmjit::Label find = cc.newLabel();
            if (textProbesInLine()) {
                const asmjit::Label missing = cc.newLabel();
                x86::Gp node = cc.newIntPtr("setEntry");
                emitTextKeyProbe<Runtime::KeySet>(e, map, held, node, missing, find, fixedKey);
                cc.mov(r, 1);
                cc.jmp(done);
                cc.bind(missing);
                cc.xor_(r.r32(), r.r32());
                cc.jmp(done);
            }
            cc.bind(find);
            e.invoke(reinterpret_cast<const void*>(&jit_set_find_text), TypeId::kInt64, {argPtr(map), heldArg})
                ->setRet(0, r);
            return answerOrAskHelper(slow, done);
        }
        if (call == DictCall::SetInsert && key.kind == JitKind::Int) {
            // The Int index's common insert (the key found, or placed where
            // the set neither grows nor takes a chunk), which cannot fail;
            // the full helper only where that cannot answer.
            const asmjit::Label slow = cc.newLabel();
            const asmjit::Label done = cc.newLabel();
            e.invoke(reinterpret_cast<const void*>(&jit_set_insert_int_in_line), TypeId::kInt64,
                     {argPtr(map), argI64(key.gp)})
                ->setRet(0, r);
            return answerOrAskHelper(slow, done);
        }
        e.invokeArgs(helper, TypeId::kInt64, helperArgs)->setRet(0, r);
        e.checkPending();
        e.pushGp(JitKind::Bool, r);
        return true;
    }
    const auto finish = [&](const void* helper, TypeId ret, const x86::Gp& r) {
        helperArgs.push_back(argI32(row.function));
        helperArgs.push_back(argU64(pos));
        asmjit::InvokeNode* node = e.invokeArgs(helper, ret, helperArgs);
        if (ret != TypeId::kVoid) node->setRet(0, r);
        e.checkPending();
    };
    // An Int key is looked for in line first, and a String key a frame slot
    // or the program's constants hold by a helper that only finds the
    // entry; the full helper runs
    // where that cannot tell (and, for a read whose missing key fails, or a
    // store of a new key, where the key is missing, so that the failure or
    // the insert is the helper's). `onHit` reads or writes the entry's
    // value, whose address `value` holds, and `onMissing` gives the answer
    // for an absent key; each ends where `done` is bound, after the full
    // helper's path.
    const bool inLine = key.kind == JitKind::Int || held.isValid();
    // Where an earlier lookup of the same key in the same table found its
    // entry, with nothing between that could change either
    // (findEntryReuse): its answer, which this lookup takes where it told.
    // A lookup later ones take from answers in `found`.
    x86::Gp known;
    if (const auto reused = e.analysis().entryReuse.find(pos); inLine && reused != e.analysis().entryReuse.end()) {
        if (const auto f = e.foundEntries().find(reused->second); f != e.foundEntries().end()) known = f->second;
    }
    x86::Gp found;
    if (e.analysis().entryFinders.contains(pos)) {
        found = cc.newIntPtr("foundEntry");
        cc.mov(found, Imm(kJitDictAskTable));
        e.foundEntries()[pos] = found;
    }
    // Jumps to `hit` with `value` set where the earlier lookup found the
    // entry, to `missing` where it found none; falls through where it could
    // not tell.
    const auto takeKnown = [&](const x86::Gp& value, const asmjit::Label& hit, const asmjit::Label& missing) {
        if (!known.isValid()) return;
        const asmjit::Label ask = cc.newLabel();
        cc.cmp(known, Imm(kJitDictAskTable));
        cc.je(ask);
        cc.mov(value, known);
        cc.test(value, value);
        cc.jnz(hit);
        cc.jmp(missing);
        cc.bind(ask);
    };
    const asmjit::Label done = cc.newLabel();
    // missAsksTable: the code after the probe asks the table for a key the
    // probe misses, dense part included.
    const auto probe = [&](const std::function<void(const x86::Gp&)>& onHit, const std::function<void()>& onMissing,
                           bool missAsksTable = false) {
        if (!inLine) return;
        const asmjit::Label slow = cc.newLabel();
        const asmjit::Label missing = onMissing ? cc.newLabel() : slow;
        const asmjit::Label hit = cc.newLabel();
        x86::Gp value = cc.newIntPtr("entryValue");
        takeKnown(value, hit, missing);
        if (key.joinedInt.isValid()) {
            viaFinder(e, reinterpret_cast<const void*>(&jit_dict_find_joined),
                      {argPtr(map), argPtr(key.gp), argI64(key.joinedInt), argU64(key.joinedFrontHash)}, value, missing,
                      slow);
        } else if (held.isValid()) {
            // In line where the text keeps its hash; the find helper where
            // it keeps none yet, which the helper's hashing keeps.
            const auto viaFind = [&e, map, heldArg, value, missing, slow] {
                viaFinder(e, reinterpret_cast<const void*>(&jit_dict_find_text), {argPtr(map), heldArg}, value, missing,
                          slow);
            };
            if (textProbesInLine()) {
                const asmjit::Label find = cc.newLabel();
                emitTextKeyProbe<Runtime::DictMap>(e, map, held, value, missing, find, fixedKey);
                e.outOfLine([&cc, viaFind, find, hit] {
                    cc.bind(find);
                    viaFind();
                    cc.jmp(hit);
                });
            } else {
                viaFind();
            }
        } else if (!found.isValid()) {
            emitIntKeyProbe<Runtime::DictMap>(e, map, key.gp, value, missing, slow, !missAsksTable);
        } else {
            // Where the in-line probe cannot tell (a table without an Int
            // index) and a later lookup of the key takes this one's entry, a
            // finder that gives the entry: the full helper answers without
            // one, and the later lookup would search again.
            const asmjit::Label find = cc.newLabel();
            emitIntKeyProbe<Runtime::DictMap>(e, map, key.gp, value, missing, find);
            e.outOfLine([&e, &cc, map, keyGp = key.gp, value, find, hit, missing, slow] {
                cc.bind(find);
                viaFinder(e, reinterpret_cast<const void*>(&jit_dict_find_int), {argPtr(map), argI64(keyGp)}, value,
                          missing, slow);
                cc.jmp(hit);
            });
        }
        cc.bind(hit);
        if (found.isValid()) cc.mov(found, value);
        onHit(value);
        cc.jmp(done);
        if (onMissing) {
            cc.bind(missing);
            if (found.isValid()) cc.xor_(found.r32(), found.r32());
            onMissing();
            cc.jmp(done);
        }
        cc.bind(slow);
        if (key.joinedInt.isValid()) {
            x86::Gp text = cc.newIntPtr("joinedKey");
            makeJoined(key, text);
            e.checkPending();
        }
    };
    const auto readInt = [&](const x86::Gp& r) {
        return [&cc, r](const x86::Gp& value) {
            cc.mov(r, x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kIntOffset)));
        };
    };
    const auto readFields = [&](const x86::Gp& block, JitKind kind) {
        return [&e, block, kind](const x86::Gp& value) { emitRecordBlock(e, value, block, kind); };
    };
    const auto setZero = [&cc](const x86::Gp& r) { return [&cc, r] { cc.xor_(r.r32(), r.r32()); }; };
    switch (call) {
        case DictCall::GetFields:
        case DictCall::GetRecord: {
            const JitKind kind = e.analysis().before.at(instruction.next).stack.back();
            x86::Gp block = cc.newIntPtr(row.name);
            if (call == DictCall::GetFields || entryBorrowable(e, instruction.next, e.stack().size())) {
                probe(readFields(block, kind), setZero(block));
                finish(reinterpret_cast<const void*>(&jit_dict_get_fields), TypeId::kIntPtr, block);
                cc.bind(done);
                e.pushGp(kind, block);
                return true;
            }
            const JitInstrInfo* info = e.infoAt(pos);
            if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
            std::int32_t slot = info->tempSlot;
            if (const std::int32_t local = localTakingRead(e, instruction, args[0].slot); local >= 0) {
                // Held by the local without a share where the dictionary
                // keeps it as long (the StoreLocal finds it in the local's
                // slot and copies nothing).
                if (localBorrowable(e, instruction.next, static_cast<std::uint32_t>(local))) {
                    probe(readFields(block, kind), setZero(block));
                    finish(reinterpret_cast<const void*>(&jit_dict_get_fields), TypeId::kIntPtr, block);
                    cc.bind(done);
                    e.pushGp(kind, block, local);
                    return true;
                }
                slot = local;
            }
            // An entry found in line whose record the slot can take a share
            // of as the run loop's copy does (two counts changed, three words
            // copied) goes without a call; a missing key, a slot holding nil
            // or a last share, and threads go to the helper, which looks
            // again and fails as the library's read does.
            const JitRecordBlock where = jitRecordBlock(shapeOf(e.analysis(), kind).size());
            if (inLine && shareMovesInLine() && where.offset >= 0) {
                const asmjit::Label shareSlow = cc.newLabel();
                probe(
                    [&e, &cc, slot, block, where, shareSlow](const x86::Gp& value) {
                        emitShareMove(e, value, slot, static_cast<std::uint8_t>(Runtime::ValueKind::Struct), shareSlow);
                        loadRecordBlock(cc, value, block, where);
                    },
                    nullptr);
                cc.bind(shareSlow);
            }
            helperArgs.push_back(argPtr(e.frame()));
            helperArgs.push_back(argI32(slot));
            finish(reinterpret_cast<const void*>(&jit_dict_get_record), TypeId::kIntPtr, block);
            cc.bind(done);
            e.pushGp(kind, block, slot);
            return true;
        }
        case DictCall::GetPresent: {
            x86::Gp r = cc.newInt64(row.name);
            probe(readInt(r), nullptr);
            finish(reinterpret_cast<const void*>(&jit_dict_get_int_present), TypeId::kInt64, r);
            cc.bind(done);
            e.pushGp(JitKind::Int, r);
            return true;
        }
        case DictCall::GetForArithmetic: {
            // The arithmetic's failure, with its frame, where the key is
            // missing.
            const std::uint8_t* code = e.request().program.code.data();
            const std::uint64_t consumer =
                arithmeticConsumer(e.analysis(), e.request().program, e.analysis().before.at(instruction.pos).locals,
                                   instruction.next, nullptr);
            const std::uint64_t failIp = consumer + jitInstructionLength(code[consumer]);
            const x86::Mem nilWord = cc.newStack(8, 8);
            x86::Gp nilAddress = cc.newIntPtr();
            cc.lea(nilAddress, nilWord);
            helperArgs.push_back(argPtr(nilAddress));
            helperArgs.push_back(argI32(row.function));
            helperArgs.push_back(argU64(pos));
            const bool isFloat = e.analysis().before.at(instruction.next).stack.back() == JitKind::Float;
            x86::Gp r;
            x86::Xmm x;
            asmjit::InvokeNode* node = nullptr;
            if (isFloat) {
                x = cc.newXmmSd(row.name);
                probe(
                    [&cc, x](const x86::Gp& value) {
                        cc.movsd(x, x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kFloatOffset)));
                    },
                    nullptr);
                node = e.invokeArgs(reinterpret_cast<const void*>(&jit_dict_get_float), TypeId::kFloat64, helperArgs);
                node->setRet(0, x);
            } else {
                r = cc.newInt64(row.name);
                probe(readInt(r), nullptr);
                node = e.invokeArgs(reinterpret_cast<const void*>(&jit_dict_get_int), TypeId::kInt64, helperArgs);
                node->setRet(0, r);
            }
            e.checkPending();
            const asmjit::Label missing = cc.newLabel();
            x86::Gp isNil = cc.newInt64("isNil");
            cc.mov(isNil, nilWord);
            cc.test(isNil, isNil);
            cc.jnz(missing);
            const asmjit::Label stub = e.frameStubAt(failIp);
            e.outOfLine([&e, missing, stub, failIp] {
                e.cc().bind(missing);
                e.invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
                         {argPtr(e.table()), argAddress(kNilArithmeticMessage), argU64(failIp)});
                e.cc().jmp(stub);
            });
            cc.bind(done);
            if (isFloat) {
                e.pushXmm(x);
            } else {
                e.pushGp(JitKind::Int, r);
            }
            return true;
        }
        case DictCall::RemoveDropped:
            finish(reinterpret_cast<const void*>(&jit_dict_remove), TypeId::kVoid, x86::Gp());
            e.resumeAt(e.analysis().constructions.at(pos));
            return true;
        case DictCall::Contains: {
            x86::Gp r = cc.newInt64("dictContains");
            probe([&cc, r](const x86::Gp&) { cc.mov(r, 1); }, setZero(r));
            finish(reinterpret_cast<const void*>(&jit_dict_contains), TypeId::kInt64, r);
            cc.bind(done);
            e.pushGp(JitKind::Bool, r);
            return true;
        }
        case DictCall::Get:
        case DictCall::Remove: {
            if (call == DictCall::Get && e.analysis().before.at(instruction.next).stack.back() == JitKind::OptString) {
                const JitInstrInfo* info = e.infoAt(pos);
                if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
                std::int32_t slot = info->tempSlot;
                if (const std::int32_t local = localTakingRead(e, instruction, args[0].slot); local >= 0) slot = local;
                // An entry found in line whose text the slot can take a share
                // of as the run loop's copy does goes without a call; a
                // missing key, a slot holding nil or a last share, and
                // threads go to the helper, which looks again and leaves the
                // text or nil in the slot.
                x86::Gp text = cc.newIntPtr(row.name);
                if (inLine && shareMovesInLine()) {
                    const asmjit::Label shareSlow = cc.newLabel();
                    probe(
                        [&e, &cc, slot, text, shareSlow](const x86::Gp& value) {
                            emitTextShareMove(e, value, slot, shareSlow);
                            cc.mov(text,
                                   x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kPayloadOffset)));
                        },
                        [&e, &cc, slot, text, shareSlow] {
                            emitNilInto(e, slot, shareSlow);
                            cc.xor_(text.r32(), text.r32());
                        });
                    cc.bind(shareSlow);
                }
                helperArgs.push_back(argPtr(e.frame()));
                helperArgs.push_back(argI32(slot));
                finish(reinterpret_cast<const void*>(&jit_dict_get_record), TypeId::kIntPtr, text);
                e.invoke(reinterpret_cast<const void*>(&jit_frame_get_string), TypeId::kIntPtr,
                         {argPtr(e.frame()), argI32(slot)})
                    ->setRet(0, text);
                cc.bind(done);
                e.pushGp(JitKind::OptString, text, slot);
                return true;
            }
            x86::Gp r = cc.newInt64(row.name);
            x86::Gp isNil = cc.newInt64();
            if (call == DictCall::Get) {
                probe(
                    [&cc, r, isNil](const x86::Gp& value) {
                        cc.mov(r, x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kIntOffset)));
                        cc.xor_(isNil.r32(), isNil.r32());
                    },
                    [&cc, r, isNil] {
                        cc.xor_(r.r32(), r.r32());
                        cc.mov(isNil, 1);
                    });
            }
            const x86::Mem nilWord = cc.newStack(8, 8);
            x86::Gp nilAddress = cc.newIntPtr();
            cc.lea(nilAddress, nilWord);
            helperArgs.push_back(argPtr(nilAddress));
            finish(call == DictCall::Get ? reinterpret_cast<const void*>(&jit_dict_get_int)
                                         : reinterpret_cast<const void*>(&jit_dict_remove_int),
                   TypeId::kInt64, r);
            cc.mov(isNil, nilWord);
            cc.bind(done);
            e.pushGp(JitKind::OptInt, r);
            e.stack().back().nil = isNil;
            return true;
        }
        case DictCall::Set: {
            const JitStackEntry& v = args[2];
            if (v.kind == JitKind::String) {
                // The entry takes a share of the text: the share of a slot
                // nothing else reads (a library result's, a sum's) moved
                // in, else a copy of what the slot, or the program's
                // constant, holds. The table's own assignment lets the old
                // text go.
                const Runtime::Value* constant =
                    v.slot < 0 ? constantAt(e, pos, e.analysis().before.at(pos).stack.size() - 1) : nullptr;
                if (v.slot < 0 && constant == nullptr) return false;
                const bool take = v.slot >= static_cast<std::int32_t>(e.analysis().localCount) && !e.slotHeld(v.slot) &&
                                  v.slot != key.slot;
                if (inLine && !take && shareMovesInLine()) {
                    // A key already there whose entry can take a share of the
                    // text as the run loop's copy does (the old text held
                    // elsewhere too) goes without a call: every value of the
                    // dictionary is a text.
                    x86::Gp from = cc.newIntPtr("storedText");
                    if (constant != nullptr) {
                        cc.mov(from, Imm(reinterpret_cast<std::intptr_t>(constant)));
                    } else {
                        cc.lea(from, x86::ptr(e.frame(), v.slot * static_cast<std::int32_t>(sizeof(Runtime::Value))));
                    }
                    const asmjit::Label shareSlow = cc.newLabel();
                    probe(
                        [&e, from, shareSlow](const x86::Gp& value) {
                            emitShareMoveTo(e, from, value, 0, static_cast<std::uint8_t>(Runtime::ValueKind::String),
                                            shareSlow);
                        },
                        nullptr);
                    cc.bind(shareSlow);
                }
                helperArgs.push_back(constant != nullptr ? argAddress(constant) : argPtr(e.frame()));
                helperArgs.push_back(argI32(constant != nullptr ? 0 : v.slot));
                helperArgs.push_back(argI32(take ? 1 : 0));
                finish(reinterpret_cast<const void*>(&jit_dict_set_slot), TypeId::kVoid, x86::Gp());
                cc.bind(done);
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (isHeldStructKind(v.kind)) {
                // The struct's share goes in from the slot that holds it: that
                // very share where nothing else reads the slot.
                if (v.slot < 0) return false;
                const bool take = v.slot >= static_cast<std::int32_t>(e.analysis().localCount) && !e.slotHeld(v.slot);
                helperArgs.push_back(argPtr(e.frame()));
                helperArgs.push_back(argI32(v.slot));
                helperArgs.push_back(argI32(take ? 1 : 0));
                finish(reinterpret_cast<const void*>(&jit_dict_set_slot), TypeId::kVoid, x86::Gp());
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            const void* helper = nullptr;
            switch (v.kind) {
                case JitKind::Int:
                    helper = reinterpret_cast<const void*>(&jit_dict_set_int);
                    break;
                case JitKind::Bool:
                    helper = reinterpret_cast<const void*>(&jit_dict_set_bool);
                    break;
                case JitKind::Float:
                    helper = reinterpret_cast<const void*>(&jit_dict_set_float);
                    break;
                default:
                    return false;
            }
            // The payload of a value of v's kind; the rest of the payload
            // stays as the entry's nil or earlier value of that kind left it,
            // as the value the table's assignment copies would leave it.
            const auto writePayload = [&cc, &v](const x86::Gp& value) {
                if (v.kind == JitKind::Float) {
                    cc.movsd(x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kFloatOffset)), v.xmm);
                } else if (v.kind == JitKind::Bool) {
                    cc.test(v.gp, v.gp);
                    cc.setnz(x86::byte_ptr(value, static_cast<std::int32_t>(Runtime::Value::kBoolOffset)));
                } else {
                    cc.mov(x86::qword_ptr(value, static_cast<std::int32_t>(Runtime::Value::kIntOffset)), v.gp);
                }
            };
            const Runtime::ValueKind valueKind = v.kind == JitKind::Float  ? Runtime::ValueKind::Float
                                                 : v.kind == JitKind::Bool ? Runtime::ValueKind::Bool
                                                                           : Runtime::ValueKind::Int;
            if (joinedStore) {
                // A key joined for this store alone: its entry found or
                // inserted by the key's bytes, the text made (in its slot,
                // as the join makes it) and the made text's helper asked only
                // where the bytes cannot be.
                x86::Gp value = cc.newIntPtr("entryValue");
                const asmjit::Label write = cc.newLabel();
                const asmjit::Label made = cc.newLabel();
                e.invoke(reinterpret_cast<const void*>(&jit_dict_place_joined), TypeId::kIntPtr,
                         {argAddress(&e.request().table), argPtr(map), argPtr(key.gp), argI64(key.joinedInt),
                          argU64(key.joinedFrontHash), argI32(row.function), argU64(pos)})
                    ->setRet(0, value);
                cc.test(value, value);
                cc.jz(e.frameStub());
                cc.cmp(value, Imm(kJitDictAskTable));
                cc.je(made);
                cc.bind(write);
                cc.mov(x86::byte_ptr(value, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
                       Imm(static_cast<std::uint8_t>(valueKind)));
                writePayload(value);
                const asmjit::Label stub = e.frameStub();
                e.outOfLine([&e, &cc, makeJoined, key, map, heldArg, value, made, write, stub, fn = row.function, pos] {
                    cc.bind(made);
                    x86::Gp text = cc.newIntPtr("joinedKey");
                    makeJoined(key, text);
                    e.checkPendingAt(stub);
                    e.invoke(reinterpret_cast<const void*>(&jit_dict_place_text), TypeId::kIntPtr,
                             {argAddress(&e.request().table), argPtr(map), heldArg, argI32(fn), argU64(pos)})
                        ->setRet(0, value);
                    cc.test(value, value);
                    cc.jz(stub);
                    cc.jmp(write);
                });
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            if (held.isValid()) {
                // A String key's entry, found or inserted holding nil (which
                // owns nothing), takes the number or Bool in place: the value
                // the table's own assignment would leave.
                x86::Gp value = cc.newIntPtr("entryValue");
                const asmjit::Label write = cc.newLabel();
                if (known.isValid()) {
                    // A key an earlier lookup found missing is inserted
                    // without another search.
                    const asmjit::Label insert = cc.newLabel();
                    const asmjit::Label place = cc.newLabel();
                    takeKnown(value, write, insert);
                    cc.jmp(place);
                    cc.bind(insert);
                    e.invoke(reinterpret_cast<const void*>(&jit_dict_insert_text), TypeId::kIntPtr,
                             {argAddress(&e.request().table), argPtr(map), heldArg, argI32(row.function), argU64(pos)})
                        ->setRet(0, value);
                    cc.test(value, value);
                    cc.jz(e.frameStub());
                    cc.jmp(write);
                    cc.bind(place);
                }
                e.invoke(reinterpret_cast<const void*>(&jit_dict_place_text), TypeId::kIntPtr,
                         {argAddress(&e.request().table), argPtr(map), heldArg, argI32(row.function), argU64(pos)})
                    ->setRet(0, value);
                cc.test(value, value);
                cc.jz(e.frameStub());
                cc.bind(write);
                cc.mov(x86::byte_ptr(value, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
                       Imm(static_cast<std::uint8_t>(valueKind)));
                writePayload(value);
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            // An Int key already there takes the value in line: every value
            // of the dictionary is of the kind this store gives, so only the
            // payload changes, as the table's own assignment leaves it. A
            // new key goes to the helper, which inserts it.
            probe(writePayload, nullptr, key.kind == JitKind::Int);
            if (key.kind == JitKind::Int) {
                // A key it did not find, through the table's Int insert:
                // the entry's value (nil where new) takes the value in
                // place, as a text key's does. The index's common insert
                // first, which cannot fail; the full helper only where that
                // cannot place the key (no index, growth, a new chunk).
                x86::Gp value = cc.newIntPtr("entryValue");
                const asmjit::Label slow = cc.newLabel();
                const asmjit::Label placed = cc.newLabel();
                e.invoke(reinterpret_cast<const void*>(&jit_dict_place_int_in_line), TypeId::kIntPtr,
                         {argPtr(map), argI64(key.gp)})
                    ->setRet(0, value);
                cc.test(value, value);
                cc.jz(slow);
                cc.bind(placed);
                const asmjit::Label stub = e.frameStub();
                const std::uint32_t fnId = row.function;
                e.outOfLine([&e, &cc, map, key, value, slow, placed, stub, fnId, pos] {
                    cc.bind(slow);
                    e.invoke(reinterpret_cast<const void*>(&jit_dict_place_int), TypeId::kIntPtr,
                             {argPtr(e.table()), argPtr(map), argI64(key.gp), argI32(fnId), argU64(pos)})
                        ->setRet(0, value);
                    cc.test(value, value);
                    cc.jz(stub);
                    cc.jmp(placed);
                });
                cc.mov(x86::byte_ptr(value, static_cast<std::int32_t>(Runtime::Value::kKindOffset)),
                       Imm(static_cast<std::uint8_t>(valueKind)));
                writePayload(value);
                cc.bind(done);
                e.pushConstant(JitKind::Nil, 0);
                return true;
            }
            helperArgs.push_back(v.kind == JitKind::Float ? argF64(v.xmm) : argI64(v.gp));
            finish(helper, TypeId::kVoid, x86::Gp());
            cc.bind(done);
            e.pushConstant(JitKind::Nil, 0);
            return true;
        }
        default:
            return false;
    }
}

bool shareMovesInLine() {
    const JitValueLayout layout = jitValueLayout();
    return jitShareCountOffset() >= 0 && layout.kindOffset == static_cast<std::int32_t>(Runtime::Value::kKindOffset) &&
           layout.intPayloadOffset == static_cast<std::int32_t>(Runtime::Value::kPayloadOffset);
}

void jumpUnlessAlone(x86::Compiler& cc, const x86::Gp& scratch, const asmjit::Label& slow) {
    cc.mov(scratch, Imm(reinterpret_cast<std::uintptr_t>(&__libc_single_threaded)));
    cc.cmp(x86::byte_ptr(scratch), Imm(0));
    cc.je(slow);
}

}  // namespace BrackwenScript::Script::VM
