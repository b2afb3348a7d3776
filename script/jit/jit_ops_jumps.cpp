// Jumps, Return and the nil tests (JumpIfNil, Unwrap): each opcode's
// analysis beside its code.
//
// A jump's state flows into its target, where the walk merges it with the
// other paths; its values on the operand stack move into the join's
// registers (JitEmitter::flowInto). A library result that may be nil is
// tested here and is the plain kind past the test.

#include <cstddef>
#include <cstdint>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_record_helpers.h"
#include "script/jit/jit_runtime_helpers.h"

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::Label;

// ---- Jump

bool analyzeJump(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    a.analysis().targets.insert(in.operand());
    if (!a.merge(in.operand(), s)) return false;
    a.endPath();
    return true;
}

bool emitJump(JitEmitter& e, const JitInstruction& in) {
    // A jump back to a loop's test: the test itself, branching back into
    // the body, so each round takes one branch.
    if (in.operand() <= in.pos && e.loopTestCopyable(in.operand())) {
        if (!e.rotateLoop(in.operand(), in.next)) return false;
        e.endPath();
        return true;
    }
    if (!e.flowInto(in.operand())) return false;
    if (in.operand() != in.next) e.cc().jmp(e.jumpLabel(in.pos, in.operand()));
    e.endPath();
    return true;
}

// ---- JumpIfFalse and JumpIfTrue

bool analyzeConditionalJump(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    JitKind condition{};
    if (!a.pop(s, condition)) return false;
    if (condition != JitKind::Bool) {
        a.failAlways(in.pos, in.op == Opcode::JumpIfTrue ? "JumpIfTrue requires Bool condition"
                                                         : "JumpIfFalse requires Bool condition");
        return true;
    }
    a.analysis().targets.insert(in.operand());
    return a.merge(in.operand(), s);
}

bool emitConditionalJump(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry c = e.popEntry();
    if (!e.flowInto(in.operand())) return false;
    cc.test(c.gp, c.gp);
    e.branchOn(x86::CondCode::kNZ, in);
    return true;
}

// ---- JumpIfNil

// Only a Nil is taken (and popped); every other kind stays. A record that
// is nil is taken; one that is not goes on as itself.
bool analyzeJumpIfNil(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    if (s.stack.empty()) return a.reject("operand stack underflow");
    if (isRecordKind(s.stack.back())) {
        const JitKind record = s.stack.back();
        s.stack.pop_back();
        a.analysis().targets.insert(in.operand());
        if (!a.merge(in.operand(), s)) return false;
        s.stack.push_back(record);
    } else if (isOptionalKind(s.stack.back())) {
        const JitKind present = presentKind(s.stack.back());
        s.stack.pop_back();
        a.analysis().targets.insert(in.operand());
        if (!a.merge(in.operand(), s)) return false;
        s.stack.push_back(present);
    } else if (s.stack.back() == JitKind::Nil) {
        s.stack.pop_back();
        a.analysis().targets.insert(in.operand());
        if (!a.merge(in.operand(), s)) return false;
        a.endPath();
    }
    return true;
}

// The analysis knows statically whether the top is Nil, or that it is an
// optional result to test.
bool emitJumpIfNil(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const JitKind top = e.stack().back().kind;
    if (top == JitKind::Nil) {
        e.stack().pop_back();
        if (!e.flowInto(in.operand())) return false;
        cc.jmp(e.jumpLabel(in.pos, in.operand()));
        e.endPath();
    } else if (isRecordKind(top)) {
        JitStackEntry v = e.popEntry();
        if (!e.flowInto(in.operand())) return false;
        cc.test(v.gp, v.gp);
        cc.jz(e.jumpLabel(in.pos, in.operand()));
        e.stack().push_back(v);
    } else if (isOptionalKind(top)) {
        // Only the taken path drops it; the other goes on with the value
        // itself.
        JitStackEntry v = e.popEntry();
        const x86::Gp nil = e.nilFlag(v);
        if (!e.flowInto(in.operand())) return false;
        cc.test(nil, nil);
        cc.jnz(e.jumpLabel(in.pos, in.operand()));
        v.kind = presentKind(v.kind);
        e.stack().push_back(v);
    }
    return true;
}

// ---- Unwrap

bool analyzeUnwrap(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    if (s.stack.empty()) return a.reject("operand stack underflow");
    if (isOptionalKind(s.stack.back())) {
        // Fails on nil; past it the value is present.
        s.stack.back() = presentKind(s.stack.back());
    } else if (s.stack.back() == JitKind::Nil) {
        a.failAlways(in.pos, "forced unwrap of nil");
    }
    return true;
}

bool emitUnwrap(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    if (isRecordKind(e.stack().back().kind)) {
        // A nil record's block is 0.
        const Label isNil = cc.newLabel();
        cc.test(e.stack().back().gp, e.stack().back().gp);
        cc.jz(isNil);
        e.failOutOfLine(isNil, "forced unwrap of nil", in.next);
        return true;
    }
    if (!isOptionalKind(e.stack().back().kind)) return true;
    JitStackEntry& v = e.stack().back();
    Label present = cc.newLabel();
    const x86::Gp nil = e.nilFlag(v);
    cc.test(nil, nil);
    cc.jz(present);
    e.failNow("forced unwrap of nil", in.next);
    cc.bind(present);
    v.kind = presentKind(v.kind);
    return true;
}

// ---- Return

// An array is returned as the object its local's slot holds, whose
// elements all Returns give as one kind, Int or Float; a struct the
// function built likewise, and a struct parameter as the object its slot
// holds (which parameter is settled once the walk is done).
bool analyzeReturn(JitAnalyzer& a, const JitInstruction&, JitAnalysisState& s) {
    const std::int32_t owner = JitAnalyzer::topOwner(s);
    if (!s.stack.empty() && s.stack.back() == JitKind::FreshStruct) {
        if (s.stackOwners.size() != s.stack.size()) return a.reject("struct returned whose fields are not known");
        if (!freshRecordReturned(a, s, s.stackOwners.back())) return false;
        s.stack.pop_back();
        a.endPath();
        return true;
    }
    JitKind v{};
    if (!a.pop(s, v)) return false;
    JitFunctionAnalysis& out = a.analysis();
    JitKind elements = JitKind::Unknown;
    if (v == JitKind::Array) {
        if (owner < 0) return a.reject("array returned that no local holds");
        elements = out.elements[static_cast<std::size_t>(owner)];
        // Its Strings are shares only the function's frame accounts for.
        if (elements == JitKind::String || isRecordKind(elements) || isRowsKind(elements))
            return a.reject("array of Strings, records or arrays returned");
    }
    if (v == JitKind::Struct && owner < 0) return a.reject("struct returned that no local holds");
    // A record the function did not build there may be nil, which no caller
    // of a struct result takes; but the machine alone calls a function given
    // an array of records or nil, and it takes whatever Value comes back.
    if (isRecordKind(v) && out.recordSlotsMask == 0) return a.reject("record returned that the Return did not build");
    if (isRecordKind(v) && v != out.returnKind) {
        if (out.returnSeen == JitKind::Unknown) out.returnSeen = v;
        return a.reject(kJitReturnKindRejection);
    }
    if (v != out.returnKind) {
        const bool returnable = v == JitKind::Int || v == JitKind::Bool || v == JitKind::Float || v == JitKind::Nil ||
                                v == JitKind::Array || v == JitKind::Struct || v == JitKind::ShapedStruct;
        if (returnable && out.returnSeen == JitKind::Unknown) out.returnSeen = v;
        return a.reject(kJitReturnKindRejection);
    }
    if (v == JitKind::Array) {
        if (out.returnElements != JitKind::Unknown && out.returnElements != elements)
            return a.reject("arrays of different element kinds returned");
        out.returnElements = elements;
    }
    a.endPath();
    return true;
}

// A struct built on the operand stack returned: its share moves from frame
// slot `slot` to the table's result, as jit_record_return moves it, and the
// slot is left Nil. The result holds a kind that owns nothing whenever the
// caller took the last one (the common case), and then the move is the
// Value's three words copied and the slot's made zero; else, out of line,
// the helper, which lets the old result go.
void emitRecordReturn(JitEmitter& e, std::int32_t slot) {
    static_assert(sizeof(Runtime::Value) == 3 * sizeof(std::uint64_t) && Runtime::Value::kKindOffset == 0);
    static_assert(static_cast<std::uint8_t>(Runtime::ValueKind::Float) == 3 &&
                  static_cast<std::uint8_t>(Runtime::ValueKind::String) == 4);
    x86::Compiler& cc = e.cc();
    const x86::Gp table = e.table();
    const auto result = static_cast<std::int32_t>(offsetof(JitDispatchTable, result));
    const std::int32_t from = slot * static_cast<std::int32_t>(sizeof(Runtime::Value));
    const Label held = cc.newLabel();
    const Label moved = cc.newLabel();
    cc.cmp(x86::byte_ptr(table, result), asmjit::Imm(static_cast<std::uint8_t>(Runtime::ValueKind::Float)));
    cc.ja(held);
    const x86::Gp word = cc.newUInt64("resultWord");
    const x86::Gp zero = cc.newUInt64("zeroWord");
    cc.xor_(zero.r32(), zero.r32());
    for (std::int32_t at = 0; at < static_cast<std::int32_t>(sizeof(Runtime::Value)); at += 8) {
        cc.mov(word, x86::qword_ptr(e.frame(), from + at));
        cc.mov(x86::qword_ptr(table, result + at), word);
        cc.mov(x86::qword_ptr(e.frame(), from + at), zero);
    }
    cc.bind(moved);
    e.outOfLine([&e, &cc, table, slot, held, moved] {
        cc.bind(held);
        e.invoke(reinterpret_cast<const void*>(&jit_record_return), asmjit::TypeId::kVoid,
                 {JitCallArgs::argPtr(table), JitCallArgs::argPtr(e.frame()), JitCallArgs::argI32(slot)});
        cc.jmp(moved);
    });
}

bool emitReturn(JitEmitter& e, const JitInstruction& in) {
    JitStackEntry v = e.popEntry();
    if (const JitInlineSite* site = e.inlineSite()) {
        // An inline callee's value goes on in its caller (Int, Bool or Float).
        if (v.kind != site->result.kind) return false;
        if (v.kind == JitKind::Float) {
            if (v.xmm.id() != site->result.xmm.id()) e.copyFloat(site->result.xmm, v.xmm);
        } else {
            e.cc().mov(site->result.gp, v.gp);
        }
        // The callee's last instruction goes on into the caller's code.
        if (in.next < e.analysis().end) e.cc().jmp(site->done);
        e.endPath();
        return true;
    }
    if (v.kind == JitKind::ShapedStruct) {
        // The machine moved the object into the parameter's slot; a
        // compiled caller leaves the slot Nil, knowing what it passed.
        v.slot = e.analysis().returnStruct.parameter;
        v.kind = JitKind::Struct;
    }
    if (v.kind == JitKind::FreshStruct) {
        // The struct's own share moves to the caller: nothing else reads
        // the slot once the function returns.
        if (v.slot < 0) return false;
        emitRecordReturn(e, v.slot);
        e.cc().ret(e.constGp(0));
    } else if (v.kind == JitKind::Array || v.kind == JitKind::Struct || isRecordKind(v.kind)) {
        // A record's share is copied: its slot is let go with the frame.
        if (v.slot < 0) return false;
        e.invoke(reinterpret_cast<const void*>(&jit_frame_set_result), asmjit::TypeId::kVoid,
                 {JitCallArgs::argPtr(e.table()), JitCallArgs::argPtr(e.frame()), JitCallArgs::argI32(v.slot)});
        e.cc().ret(e.constGp(0));
    } else if (v.kind == JitKind::Float) {
        // Returned as its bits in the result word.
        e.cc().ret(e.bitsOf(v.xmm));
    } else {
        // A Nil's word is 0, which the caller does not read.
        e.cc().ret(v.gp);
    }
    e.endPath();
    return true;
}

constexpr std::array<JitOpcodeRule, 6> kJumpRules{{
    {Opcode::Jump, 0, analyzeJump, emitJump},
    {Opcode::JumpIfFalse, 1, analyzeConditionalJump, emitConditionalJump},
    {Opcode::JumpIfTrue, 1, analyzeConditionalJump, emitConditionalJump},
    {Opcode::JumpIfNil, 0, analyzeJumpIfNil, emitJumpIfNil},
    {Opcode::Unwrap, 0, analyzeUnwrap, emitUnwrap},
    {Opcode::Return, 1, analyzeReturn, emitReturn},
}};
static_assert(rulesCoverFamily(kJumpRules, JitOpcodeFamily::Jumps));

}  // namespace

std::span<const JitOpcodeRule> jitJumpRules() noexcept { return kJumpRules; }

}  // namespace BrackwenScript::Script::VM
