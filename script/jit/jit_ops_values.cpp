// Constants, locals, globals, Pop and Dup: each opcode's analysis beside its
// code.
//
// Locals live in registers (jit_codegen.cpp); a String, array or struct local
// also owns its frame slot, which keeps the value alive. Globals are read
// with the kinds they held when the function was compiled: inside compiled
// code only compiled stores change them, and the machine checks the entry
// values before it enters.

#include <algorithm>
#include <cstring>
#include <limits>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_runtime_helpers.h"

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::Imm;
using asmjit::TypeId;
using namespace JitCallArgs;

// ---- Const

bool analyzeConst(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const BytecodeProgram& program = a.request().program;
    if (in.operand() >= program.constants.size()) return a.reject("constant index out of range");
    const JitKind k = jitKindOf(program.constants[in.operand()]);
    if (k == JitKind::Unknown) return a.reject("constant of a kind compiled code does not hold");
    s.stack.push_back(k);
    return true;
}

bool emitConst(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const Runtime::Value& c = e.request().program.constants[in.operand()];
    switch (c.kind()) {
        case Runtime::ValueKind::Nil:
            e.pushConstant(JitKind::Nil, 0);
            return true;
        case Runtime::ValueKind::Bool:
            e.pushConstant(JitKind::Bool, c.asBool() ? 1 : 0);
            return true;
        case Runtime::ValueKind::Int:
            e.pushConstant(JitKind::Int, c.asInt());
            return true;
        case Runtime::ValueKind::Float:
            e.pushXmm(e.constXmm(c.asFloat()));
            e.stack().back().constantXmm = true;
            return true;
        case Runtime::ValueKind::String: {
            x86::Gp r = cc.newIntPtr();
            cc.mov(r, Imm(reinterpret_cast<std::intptr_t>(&c.asString())));
            e.pushGp(JitKind::String, r, -1);
            return true;
        }
        default:
            return false;
    }
}

// ---- LoadLocal

bool analyzeLoadLocal(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const std::uint32_t p = in.operand();
    if (p >= a.analysis().localCount) return a.reject("local index out of range");
    if (s.locals[p] == JitKind::Unknown) return a.reject("local of differing kinds is read");
    if (s.locals[p] == JitKind::OptInt && a.typedIntUseFollows(in.next, s.locals)) {
        a.analysis().info[in.pos].presentOrBadVariant = true;
        s.stack.push_back(JitKind::Int);
        s.stackOwners.resize(s.stack.size(), -1);
        return true;
    }
    JitAnalyzer::pushOwned(s, s.locals[p], a.loadOwner(in.pos, p));
    return true;
}

bool emitLoadLocal(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const std::uint32_t p = in.operand();
    const JitKind kind = e.analysis().before.at(in.pos).locals[p];
    if (const JitInstrInfo* info = e.infoAt(in.pos); info != nullptr && info->presentOrBadVariant) {
        // The Int itself, once its nil flag is clear.
        asmjit::Label isNil = cc.newLabel();
        cc.cmp(e.localNil(p), Imm(0));
        cc.jne(isNil);
        const asmjit::Label stub = e.frameStub();
        e.outOfLine([&e, isNil, stub] {
            e.cc().bind(isNil);
            e.invoke(reinterpret_cast<const void*>(&jit_fail_bad_variant_access), TypeId::kVoid, {argPtr(e.table())});
            e.cc().jmp(stub);
        });
        e.pushGp(JitKind::Int, e.local(p));
        e.stack().back().local = static_cast<std::int32_t>(p);
        return true;
    }
    // A number or Bool is the local's register itself until the local is
    // written.
    if (kind == JitKind::Float) {
        e.pushXmm(e.floatLocal(p));
        e.stack().back().local = static_cast<std::int32_t>(p);
        return true;
    }
    if (kind == JitKind::Int || kind == JitKind::Bool) {
        e.pushGp(kind, e.local(p));
        e.stack().back().local = static_cast<std::int32_t>(p);
        return true;
    }
    const bool text = kind == JitKind::String || kind == JitKind::OptString;
    if (isContainerKind(kind) || isRecordKind(kind)) {
        // Its reference is the local's register until the local is written,
        // like a number's; the entry refers to what the local's slot holds
        // (nothing, for a record the local only borrows).
        const bool borrowed = isRecordKind(kind) && e.borrowsRecords(p);
        e.pushGp(kind, e.local(p), borrowed ? -1 : static_cast<std::int32_t>(p));
        e.stack().back().local = static_cast<std::int32_t>(p);
        return true;
    }
    x86::Gp r = cc.newInt64();
    cc.mov(r, e.local(p));
    // A String entry refers to what the local's slot holds.
    e.pushGp(kind, r, text ? static_cast<std::int32_t>(p) : -1);
    if (kind == JitKind::OptInt) {
        e.stack().back().nil = cc.newInt64();
        cc.mov(e.stack().back().nil, e.localNil(p));
    }
    return true;
}

// ---- StoreLocal

// Frame slot `slot` takes a share of what slot `from` holds: the very share
// of an instruction's own slot (a library result, a record read) that
// nothing else reads any more, without one taken and one let go.
// A copy of a share of kind `kind` (a ValueKind code) goes in line where it
// can (emitFrameShareCopy).
void takeShare(JitEmitter& e, std::int32_t slot, std::int32_t from, std::uint8_t kind) {
    if (from >= static_cast<std::int32_t>(e.analysis().localCount) && !e.slotHeld(from)) {
        e.invoke(reinterpret_cast<const void*>(&jit_frame_move_slot), TypeId::kVoid,
                 {argPtr(e.frame()), argI32(slot), argI32(from)});
    } else if (from != slot && !emitFrameShareCopy(e, slot, from, kind)) {
        e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                 {argPtr(e.frame()), argI32(slot), argPtr(e.frame()), argI32(from)});
    }
}

// Whether local p holds a record anywhere in the function.
bool holdsRecords(const JitEmitter& e, std::uint32_t p) {
    return std::any_of(e.analysis().before.begin(), e.analysis().before.end(),
                       [p](const auto& item) { return isRecordKind(item.second.locals[p]); });
}

// An array one local holds stored into another, p: both then hold the one
// array (the interpreter's arrays are references), each slot a share of it.
// Compiled code reads an array through its local's register, the object's
// address, which a push never moves; so a push through one local is seen
// through the other, and only the element kind must agree, which p keeps for
// the whole function. Held loops and packed Bools (jit_codegen.cpp) take
// such locals into account.
//
// A row read out of an array of rows the function built goes into a local
// the same way: the local's slot takes the share the read put into the
// instruction's slot, and the row's element kind becomes the local's. The
// grid and the local then hold the one row: a push through the local moves
// its storage, which a later read through the grid finds (a row read
// straight into an element read or write reads the row's Values in line),
// and a row the grid later drops or no longer holds stays the local's.
bool arrayStoredIntoLocal(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s, std::uint32_t p,
                          std::int32_t owner, JitKind v) {
    JitFunctionAnalysis& out = a.analysis();
    if (v != JitKind::Array) return a.reject("struct or dictionary stored into another local");
    const bool row = owner >= 0 && out.rowSlots.contains(owner);
    if (owner < 0 || (static_cast<std::uint32_t>(owner) >= out.localCount && !row))
        return a.reject("array no local holds stored into a local");
    const auto q = static_cast<std::uint32_t>(owner);
    // A parameter's array keeps its length, which a push through the other
    // local would change; a parameter's slot is its caller's to fill.
    if (q < out.arity) return a.reject("parameter's array stored into another local");
    if (p < out.arity) return a.reject("array stored into a parameter");
    // A scratch local the array only passes through keeps its own kind.
    if (!a.passingStretch(in, s, p, q) && !a.sameElements(p, q)) return false;
    // Entries still to be read through p (a swap through the operand stack:
    // `a, b = b, a`) keep p's array: a share of it goes into a frame slot of
    // this instruction first, which they are read through from then on.
    bool held = false;
    for (std::size_t i = 0; i < s.stack.size() && i < s.stackOwners.size(); ++i) {
        if (s.stackOwners[i] != static_cast<std::int32_t>(p)) continue;
        if (s.stack[i] != JitKind::Array || s.locals[p] != JitKind::Array)
            return a.reject("array stored into a local whose struct or dictionary the operand stack holds");
        held = true;
    }
    if (held) {
        const std::int32_t kept = a.stringTempSlot(in.pos);
        const auto at = static_cast<std::size_t>(kept);
        if (out.elements.size() <= at) {
            out.elements.resize(at + 1, JitKind::Int);
            out.elementsFixed.resize(at + 1, false);
        }
        out.elements[at] = out.elements[p];
        out.elementsFixed[at] = true;
        out.info[in.pos].tempSlot = kept;
        out.rowSlots.insert(kept);
        for (std::size_t i = 0; i < s.stack.size() && i < s.stackOwners.size(); ++i) {
            if (s.stackOwners[i] == static_cast<std::int32_t>(p)) s.stackOwners[i] = kept;
        }
    }
    s.locals[p] = JitKind::Array;
    s.structFields.erase(p);
    out.usesFrame = true;
    return true;
}

bool analyzeStoreLocal(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const std::uint32_t p = in.operand();
    if (p >= a.analysis().localCount) return a.reject("local index out of range");
    const std::int32_t owner = s.stackOwners.empty() ? -1 : s.stackOwners.back();
    JitKind v{};
    if (!a.pop(s, v)) return false;
    if (isContainerKind(v)) {
        // Back into its own local, where it already is.
        if (owner == static_cast<std::int32_t>(p)) {
            if (s.locals[p] != v) return a.reject("array or struct stored back into its local after other values");
            return true;
        }
        return arrayStoredIntoLocal(a, in, s, p, owner, v);
    }
    if (v == JitKind::FreshStruct) return freshRecordStored(a, s, p, owner);
    s.structFields.erase(p);
    if (v == JitKind::String || v == JitKind::OptString || isRecordKind(v)) {
        // The slot keeps structs (an array's, or the parameter itself) the
        // function may be reading through their field blocks.
        if (a.analysis().elements[p] == JitKind::Struct)
            return a.reject("String or record stored into a parameter that held structs read by field position");
        // A record read in place is only its block.
        if (!isRecordKind(v) || !a.analysis().lentRecords) a.analysis().usesFrame = true;
    }
    s.locals[p] = v;
    return true;
}

bool emitStoreLocal(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const std::uint32_t p = in.operand();
    JitStackEntry v = e.popEntry();
    e.localWritten(p);
    if (v.kind == JitKind::Float) {
        e.copyFloat(e.floatLocal(p), v.xmm);
    } else if (v.kind == JitKind::String || v.kind == JitKind::OptString) {
        const auto slot = static_cast<std::int32_t>(p);
        // The slot is about to change owner: nothing else may still point at
        // what it holds.
        for (const JitStackEntry& held : e.stack()) {
            if ((held.kind == JitKind::String || held.kind == JitKind::OptString) && held.slot == slot) return false;
        }
        if (e.slotHeld(slot)) return false;  // an array or struct the slot keeps alive
        if (v.slot == -1) {
            e.invoke(reinterpret_cast<const void*>(&jit_frame_set_string_raw), TypeId::kVoid,
                     {argPtr(e.frame()), argI32(slot), argPtr(v.gp)});
        } else {
            takeShare(e, slot, v.slot, static_cast<std::uint8_t>(Runtime::ValueKind::String));
        }
        cc.mov(e.local(p), v.gp);
    } else if (v.kind == JitKind::Array && v.slot != static_cast<std::int32_t>(p)) {
        // Another local's array: the slot takes a share of it and lets go of
        // the array it held; the register is the array's address.
        const auto slot = static_cast<std::int32_t>(p);
        if (v.slot < 0) return false;
        if (e.slotHeld(slot)) {
            // Entries below still read the array the slot holds: the
            // instruction's own slot keeps it for them (arrayStoredIntoLocal).
            const JitInstrInfo* info = e.infoAt(in.pos);
            if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
            takeShare(e, info->tempSlot, slot, static_cast<std::uint8_t>(Runtime::ValueKind::Array));
            for (JitStackEntry& held : e.stack()) {
                if (held.slot == slot) held.slot = info->tempSlot;
            }
        }
        if (v.slot >= static_cast<std::int32_t>(e.analysis().localCount) && !e.analysis().rowSlots.contains(v.slot))
            return false;
        takeShare(e, slot, v.slot, static_cast<std::uint8_t>(Runtime::ValueKind::Array));
        cc.mov(e.local(p), v.gp);
    } else if (v.kind == JitKind::FreshStruct) {
        return emitFreshRecordStore(e, p, v, e.analysis().before.at(in.next).locals[p]);
    } else if (isRecordKind(v.kind) && (e.analysis().lentRecords || e.borrowsRecords(p))) {
        // Read in place, or lent by the array it was read from: its block
        // alone, which the record or array it was read from keeps.
        cc.mov(e.local(p), v.gp);
    } else if (isRecordKind(v.kind)) {
        // The slot takes a share of the record; entries that read what it
        // holds now would lose it.
        const auto slot = static_cast<std::int32_t>(p);
        if (v.slot < 0 || (v.slot != slot && e.slotHeld(slot))) return false;
        takeShare(e, slot, v.slot, static_cast<std::uint8_t>(Runtime::ValueKind::Struct));
        cc.mov(e.local(p), v.gp);
    } else {
        cc.mov(e.local(p), v.gp);
        if (v.kind == JitKind::OptInt) cc.mov(e.localNil(p), v.nil);
        // Where the local holds records elsewhere, its slot must hold what
        // its register says: a record it held is let go.
        if (v.kind == JitKind::Nil && !e.analysis().lentRecords && holdsRecords(e, p)) {
            // An entry that reads what the slot holds would lose it.
            if (e.slotHeld(static_cast<std::int32_t>(p))) return false;
            x86::Gp at = cc.newIntPtr("slot");
            cc.lea(at, x86::ptr(e.frame(), static_cast<std::int32_t>(p * sizeof(Runtime::Value))));
            e.invoke(reinterpret_cast<const void*>(&jit_frame_release), TypeId::kVoid, {argPtr(at), argI32(1)});
        }
    }
    return true;
}

// ---- Pop and Dup

bool analyzePop(JitAnalyzer& a, const JitInstruction&, JitAnalysisState& s) {
    JitKind v{};
    return a.pop(s, v);
}

bool emitPop(JitEmitter& e, const JitInstruction&) {
    // A constant nothing read needs no load.
    if (e.stack().back().constLoad != nullptr) e.cc().removeNode(e.stack().back().constLoad);
    e.stack().pop_back();
    return true;
}

bool analyzeDup(JitAnalyzer& a, const JitInstruction&, JitAnalysisState& s) {
    if (s.stack.empty()) return a.reject("operand stack underflow");
    JitAnalyzer::pushOwned(s, s.stack.back(), s.stackOwners.back());
    return true;
}

bool emitDup(JitEmitter& e, const JitInstruction&) {
    x86::Compiler& cc = e.cc();
    // Both read the register from here on.
    e.stack().back().constLoad = nullptr;
    const JitStackEntry top = e.stack().back();
    if (top.kind == JitKind::Float) {
        x86::Xmm x = cc.newXmmSd();
        e.copyFloat(x, top.xmm);
        e.pushXmm(x);
    } else {
        x86::Gp r = cc.newInt64();
        cc.mov(r, top.gp);
        e.pushGp(top.kind, r, top.slot);
    }
    return true;
}

// ---- LoadGlobal

// Only compiled stores change a global inside compiled code, so the kind is
// known unless paths that stored different kinds meet; the entry value is
// the machine's to check.
bool analyzeLoadGlobal(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitRequest& request = a.request();
    const std::uint32_t g = in.operand();
    if (request.globals == nullptr || g >= request.globalsCount) return a.reject("global index out of range");
    const JitKind kind = a.globalKind(s, g);
    if (kind == JitKind::Unknown) return a.reject("global read that may hold a kind compiled code does not read");
    a.assumeEntry(s, g);
    if (isGlobalArrayKind(kind)) {
        // Held whatever is stored into the global meanwhile; like an array
        // the function was given, its length never changes here.
        a.pushArrayShare(in, s, kind);
        return true;
    }
    s.stack.push_back(kind);
    return true;
}

// The analysis proved the kind, so no kind test is needed here.
bool emitLoadGlobal(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const JitKind kind = e.analysis().before.at(in.next).stack.back();
    if (kind == JitKind::Nil) {
        e.pushConstant(JitKind::Nil, 0);
        return true;
    }
    x86::Gp globals = cc.newIntPtr("globalsPtr");
    cc.mov(globals, x86::qword_ptr(e.table(), kJitGlobalsOffset));
    const auto g = static_cast<std::int64_t>(in.operand());
    if (kind == JitKind::Array) {
        const JitInstrInfo* info = e.infoAt(in.pos);
        if (info == nullptr || info->tempSlot < 0) return false;
        x86::Gp array = cc.newIntPtr("globalArray");
        e.invoke(reinterpret_cast<const void*>(&jit_frame_load_global), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(info->tempSlot), argPtr(globals), argI32(g)})
            ->setRet(0, array);
        e.pushGp(JitKind::Array, array, info->tempSlot);
        return true;
    }
    constexpr auto kValueSize = static_cast<std::int64_t>(sizeof(Runtime::Value));
    const bool addressable = g < std::numeric_limits<std::int32_t>::max() / kValueSize - 1;
    const std::int64_t at = g * kValueSize;
    if (kind == JitKind::Float) {
        x86::Xmm x = cc.newXmmSd();
        const std::int32_t payload = jitValueLayout().floatPayloadOffset;
        if (addressable && payload >= 0) {
            cc.movsd(x, x86::qword_ptr(globals, static_cast<std::int32_t>(at + payload)));
        } else {
            e.invoke(reinterpret_cast<const void*>(&jit_global_get_float), TypeId::kFloat64,
                     {argPtr(globals), argI32(g)})
                ->setRet(0, x);
        }
        e.pushXmm(x);
        return true;
    }
    if (kind == JitKind::Int || kind == JitKind::Bool) {
        x86::Gp r = cc.newInt64();
        const std::int32_t payload = jitValueLayout().intPayloadOffset;
        if (kind == JitKind::Int && addressable && payload >= 0) {
            cc.mov(r, x86::qword_ptr(globals, static_cast<std::int32_t>(at + payload)));
        } else {
            e.invoke(reinterpret_cast<const void*>(&jit_global_get_int), TypeId::kInt64, {argPtr(globals), argI32(g)})
                ->setRet(0, r);
        }
        e.pushGp(kind, r);
        return true;
    }
    return false;
}

// ---- StoreGlobal

bool analyzeStoreGlobal(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitRequest& request = a.request();
    const std::uint32_t g = in.operand();
    if (request.globals == nullptr || g >= request.globalsCount) return a.reject("global index out of range");
    JitKind v{};
    if (!a.pop(s, v)) return false;
    if (v != JitKind::Int && v != JitKind::Bool && v != JitKind::Float)
        return a.reject("global stored with Nil or String");
    s.globals[g] = JitGlobalState{.mayHoldEntry = false, .stored = v};
    return true;
}

bool emitStoreGlobal(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry v = e.popEntry();
    x86::Gp globals = cc.newIntPtr();
    cc.mov(globals, x86::qword_ptr(e.table(), kJitGlobalsOffset));
    const auto g = static_cast<std::int64_t>(in.operand());
    if (v.kind == JitKind::Float) {
        e.invoke(reinterpret_cast<const void*>(&jit_global_set_float), TypeId::kVoid,
                 {argPtr(globals), argI32(g), argF64(v.xmm)});
    } else if (v.kind == JitKind::Bool) {
        e.invoke(reinterpret_cast<const void*>(&jit_global_set_bool), TypeId::kVoid,
                 {argPtr(globals), argI32(g), argI64(v.gp)});
    } else {
        e.invoke(reinterpret_cast<const void*>(&jit_global_set_int), TypeId::kVoid,
                 {argPtr(globals), argI32(g), argI64(v.gp)});
    }
    return true;
}

constexpr std::array<JitOpcodeRule, 7> kValueRules{{
    {Opcode::Const, 0, analyzeConst, emitConst},
    {Opcode::LoadLocal, 0, analyzeLoadLocal, emitLoadLocal},
    {Opcode::StoreLocal, 0, analyzeStoreLocal, emitStoreLocal},
    {Opcode::Pop, 0, analyzePop, emitPop},
    {Opcode::Dup, 1, analyzeDup, emitDup},
    {Opcode::LoadGlobal, 0, analyzeLoadGlobal, emitLoadGlobal},
    {Opcode::StoreGlobal, 1, analyzeStoreGlobal, emitStoreGlobal},
}};
static_assert(rulesCoverFamily(kValueRules, JitOpcodeFamily::Values));

}  // namespace

std::span<const JitOpcodeRule> jitValueRules() noexcept { return kValueRules; }

}  // namespace BrackwenScript::Script::VM
