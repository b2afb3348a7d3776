// The code generator. Walks the reachable instructions of an analysed
// function in code order with a compile-time operand stack of virtual
// registers, whose kinds the analysis fixed before every instruction.
//
// Sections: the operand stack and joins; helper calls and failure exits; one
// instruction; calls between compiled functions; the function.
//
// Where paths meet with values on the operand stack, every incoming path
// moves its values into the join's own registers first, so the code after
// the label reads the same registers whichever way it came. Locals live in
// one integer and one double register each for the whole function.
//
// Failures follow the interpreter: the message and offset go into the
// table's pending-failure record (directly or through a helper) and the
// function returns at once; callers test the record after every call.

#include "script/jit/jit_codegen.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_function_compiler.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::FuncSignatureBuilder;
using asmjit::Imm;
using asmjit::InvokeNode;
using asmjit::Label;
using asmjit::Operand;
using asmjit::TypeId;

constexpr std::int32_t kNativeDepthOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, nativeDepth));
constexpr std::int32_t kFailureKindOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, failure));
constexpr std::int32_t kGlobalsOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, globals));
constexpr std::int32_t kEntriesOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, entries));
static_assert(offsetof(JitPendingFailure, kind) == 0);
static_assert(sizeof(JitFailureKind) == 8);

constexpr std::uint64_t kConstLength = instructionLength(Opcode::Const);
constexpr std::uint64_t kNewStructLength = instructionLength(Opcode::NewStruct);
constexpr std::uint64_t kStoreLocalLength = instructionLength(Opcode::StoreLocal);
// A struct construction's Const v, StructSetField f.
constexpr std::uint64_t kFieldPairLength = kConstLength + instructionLength(Opcode::StructSetField);

// The slot of the StoreLocal that ends a construction at `after`.
std::uint32_t storeLocalSlot(const std::uint8_t* code, std::uint64_t after) {
    return readOperands(code + after - kStoreLocalLength)[0];
}

struct StackEntry {
    JitKind kind = JitKind::Int;
    x86::Gp gp;              // every kind but Float; a String's pointer
    x86::Xmm xmm;            // Float
    std::int32_t slot = -1;  // String: the frame slot that owns it, -1 for a constant
    x86::Gp nil;             // OptInt: 1 when it holds nil (an OptString holds nil as a null pointer)
};

bool isOptional(JitKind k) { return k == JitKind::OptInt || k == JitKind::OptString; }

// An array or struct of one of the function's locals; its entry's slot is
// that local, whose frame slot keeps it alive.
bool isContainer(JitKind k) { return k == JitKind::Array || k == JitKind::Struct; }

// Argument of a helper call: a register or an immediate.
struct Arg {
    Operand op;
    TypeId type;
};

class Generator {
public:
    Generator(JitTranslation& t, const JitFunctionAnalysis& an) : t_(t), an_(an), cc_(t.compiler) {}
    bool run();

private:
    bool emit(std::uint64_t pos);
    bool emitCall(std::uint64_t pos, std::uint32_t callee);
    bool emitIntrinsic(std::uint64_t pos, const JitInstrInfo& info);
    bool emitArrayIntrinsic(std::uint64_t pos, const JitIntrinsic& in, const std::vector<StackEntry>& args);
    bool emitStructConstruction(std::uint64_t pos, std::uint32_t typeName);
    // True when an operand-stack entry still refers to what frame slot p
    // holds, which must then not be replaced.
    bool slotHeld(std::int32_t p) const {
        for (const StackEntry& e : stack_) {
            if (e.slot == p) return true;
        }
        return false;
    }

    // ---- stack
    StackEntry popEntry() {
        StackEntry e = stack_.back();
        stack_.pop_back();
        return e;
    }
    void pushGp(JitKind kind, x86::Gp gp, std::int32_t slot = -1) { stack_.push_back({kind, gp, {}, slot, {}}); }
    void pushXmm(x86::Xmm xmm) { stack_.push_back({JitKind::Float, {}, xmm, -1, {}}); }
    // The nil flag of a local while it holds an OptInt.
    x86::Gp localNil(std::uint32_t local) {
        auto [it, added] = localNil_.try_emplace(local);
        if (added) it->second = cc_.newInt64();
        return it->second;
    }
    // 1 when an optional entry holds nil, else 0.
    x86::Gp nilFlag(const StackEntry& e) {
        if (e.kind == JitKind::OptInt) return e.nil;
        x86::Gp r = cc_.newInt64();
        cc_.xor_(r.r32(), r.r32());
        cc_.test(e.gp, e.gp);
        cc_.sete(r.r8());
        return r;
    }
    x86::Xmm asDouble(const StackEntry& e) {
        if (e.kind == JitKind::Float) return e.xmm;
        x86::Xmm x = cc_.newXmmSd();
        cc_.xorps(x, x);
        cc_.cvtsi2sd(x, e.gp);
        return x;
    }
    x86::Gp constGp(std::int64_t v) {
        x86::Gp r = cc_.newInt64();
        if (v == 0) {
            cc_.xor_(r.r32(), r.r32());
        } else {
            cc_.mov(r, Imm(v));
        }
        return r;
    }
    Label labelFor(std::uint64_t target) {
        auto [it, added] = labels_.try_emplace(target);
        if (added) it->second = cc_.newLabel();
        return it->second;
    }
    // The registers values arrive in at a join with a non-empty stack.
    bool joinStack(std::uint64_t target, std::vector<StackEntry>*& out);
    bool flowInto(std::uint64_t target);

    // ---- calls and failures
    InvokeNode* invoke(const void* fn, TypeId ret, std::initializer_list<Arg> args) {
        return invokeArgs(fn, ret, std::vector<Arg>(args));
    }
    InvokeNode* invokeArgs(const void* fn, TypeId ret, const std::vector<Arg>& args);
    Arg ptr(const x86::Gp& r) { return {r, TypeId::kIntPtr}; }
    Arg i64(const x86::Gp& r) { return {r, TypeId::kInt64}; }
    Arg i32imm(std::int64_t v) { return {Imm(v), TypeId::kInt32}; }
    Arg u64imm(std::uint64_t v) { return {Imm(static_cast<std::int64_t>(v)), TypeId::kUInt64}; }
    Arg ptrImm(const void* p) { return {Imm(reinterpret_cast<std::intptr_t>(p)), TypeId::kIntPtr}; }
    Arg dbl(const x86::Xmm& x) { return {x, TypeId::kFloat64}; }
    // Records the interpreter's error and returns.
    void failNow(const char* message, std::uint64_t ip) {
        invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
               {ptr(table_), ptrImm(message), u64imm(ip)});
        cc_.jmp(frameStub());
    }
    // The library rejects an infinite or NaN Float, argument or result alike:
    // doubling the bits drops the sign, and every finite magnitude then lies
    // below the doubled bits of infinity.
    void failUnlessFinite(const x86::Xmm& x, const char* message, std::uint64_t ip) {
        Label finite = cc_.newLabel();
        x86::Gp bits = cc_.newInt64();
        cc_.movq(bits, x);
        cc_.shl(bits, 1);
        cc_.cmp(bits, constGp(static_cast<std::int64_t>(0xFFE0000000000000ULL)));
        cc_.jb(finite);
        failNow(message, ip);
        cc_.bind(finite);
    }
    x86::Xmm constXmm(double v) {
        std::int64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        x86::Xmm x = cc_.newXmmSd();
        cc_.movq(x, constGp(bits));
        return x;
    }
    void failUnlessAbove(const x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip) {
        Label inside = cc_.newLabel();
        cc_.ucomisd(x, constXmm(bound));
        if (orEqual)
            cc_.jae(inside);
        else
            cc_.ja(inside);
        failNow(message, ip);
        cc_.bind(inside);
    }
    void failUnlessBelow(const x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip) {
        Label inside = cc_.newLabel();
        cc_.ucomisd(constXmm(bound), x);
        if (orEqual)
            cc_.jae(inside);
        else
            cc_.ja(inside);
        failNow(message, ip);
        cc_.bind(inside);
    }
    bool emitFloatIntrinsic(std::uint64_t pos, const JitIntrinsic& in, const std::vector<StackEntry>& args);
    // After a call that may have recorded a failure.
    void checkPending() {
        cc_.cmp(x86::qword_ptr(table_, kFailureKindOffset), 0);
        cc_.jne(frameStub());
    }
    // Where a failure leaves the current instruction: a cold stub, one per
    // instruction, that adds this function's frame to the failure as the
    // interpreter's frame would stand, then returns.
    Label frameStub() {
        auto [it, added] = frameStubs_.try_emplace(frameIp_);
        if (added) it->second = cc_.newLabel();
        return it->second;
    }
    void emitFrameStubs();

    JitTranslation& t_;
    const JitFunctionAnalysis& an_;
    x86::Compiler& cc_;
    x86::Gp table_;
    x86::Gp frame_;
    std::vector<x86::Gp> locals_;
    std::vector<x86::Xmm> floatLocals_;
    std::vector<StackEntry> stack_;
    std::map<std::uint64_t, Label> labels_;
    std::map<std::uint64_t, std::vector<StackEntry>> joins_;
    std::map<std::uint32_t, x86::Gp> localNil_;
    Label failExit_;
    // The ip this function's interpreter frame would hold when the current
    // instruction fails: just past the instruction, also for a host call
    // (whose error names the instruction itself) and for a Call whose callee
    // failed. Set by emit before anything of the instruction.
    std::uint64_t frameIp_ = 0;
    std::map<std::uint64_t, Label> frameStubs_;
    bool live_ = false;
    // The offset past a construction emitted as one step; run() skips the
    // instructions before it.
    std::uint64_t resumeAt_ = 0;
};

InvokeNode* Generator::invokeArgs(const void* fn, TypeId ret, const std::vector<Arg>& args) {
    FuncSignatureBuilder signature(asmjit::CallConvId::kHost);
    signature.setRet(ret);
    for (const Arg& a : args) signature.addArg(a.type);
    InvokeNode* node = nullptr;
    cc_.invoke(&node, Imm(reinterpret_cast<std::intptr_t>(fn)), signature);
    std::size_t i = 0;
    for (const Arg& a : args) {
        if (a.op.isReg()) {
            node->setArg(i, a.op.as<asmjit::BaseReg>());
        } else {
            node->setArg(i, a.op.as<Imm>());
        }
        ++i;
    }
    return node;
}

bool Generator::joinStack(std::uint64_t target, std::vector<StackEntry>*& out) {
    const JitAnalysisState& state = an_.before.at(target);
    auto [it, added] = joins_.try_emplace(target);
    if (added) {
        for (JitKind kind : state.stack) {
            // A String's owner is not known after a join, and a join keeps
            // no nil flag.
            if (kind == JitKind::String || isOptional(kind)) return false;
            if (isContainer(kind)) return false;  // nor which local's container it is
            StackEntry e;
            e.kind = kind;
            if (kind == JitKind::Float) {
                e.xmm = cc_.newXmmSd();
            } else {
                e.gp = cc_.newInt64();
            }
            it->second.push_back(e);
        }
    }
    out = &it->second;
    return true;
}

bool Generator::flowInto(std::uint64_t target) {
    if (stack_.empty()) return true;
    std::vector<StackEntry>* join = nullptr;
    if (!joinStack(target, join)) return false;
    if (join->size() != stack_.size()) return false;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        if ((*join)[i].kind != stack_[i].kind) return false;
        if (stack_[i].kind == JitKind::Float) {
            cc_.movsd((*join)[i].xmm, stack_[i].xmm);
        } else {
            cc_.mov((*join)[i].gp, stack_[i].gp);
        }
    }
    return true;
}

bool Generator::emit(std::uint64_t pos) {
    const BytecodeProgram& program = t_.program;
    const std::uint8_t* code = program.code.data();
    const auto op = static_cast<Opcode>(code[pos]);
    const std::uint32_t length = jitInstructionLength(code[pos]);
    const std::uint32_t operand = length == 0 ? 0 : readOperands(code + pos)[0];
    // Where the interpreter reports a failure of this instruction.
    const std::uint64_t failIp = pos + length;
    frameIp_ = pos + length;
    const JitInstrInfo* info = nullptr;
    if (auto found = an_.info.find(pos); found != an_.info.end()) info = &found->second;

    if (info != nullptr && info->mode == JitInstrMode::FailAlways) {
        failNow(info->failMessage, failIp);
        live_ = false;
        return true;
    }
    using enum Opcode;
    switch (op) {
        case Const: {
            const Runtime::Value& c = program.constants[operand];
            switch (c.kind()) {
                case Runtime::ValueKind::Nil:
                    pushGp(JitKind::Nil, constGp(0));
                    break;
                case Runtime::ValueKind::Bool:
                    pushGp(JitKind::Bool, constGp(c.asBool() ? 1 : 0));
                    break;
                case Runtime::ValueKind::Int:
                    pushGp(JitKind::Int, constGp(c.asInt()));
                    break;
                case Runtime::ValueKind::Float: {
                    std::int64_t bits;
                    const double d = c.asFloat();
                    std::memcpy(&bits, &d, sizeof bits);
                    x86::Xmm x = cc_.newXmmSd();
                    cc_.movq(x, constGp(bits));
                    pushXmm(x);
                    break;
                }
                case Runtime::ValueKind::String: {
                    x86::Gp r = cc_.newIntPtr();
                    cc_.mov(r, Imm(reinterpret_cast<std::intptr_t>(&c.asString())));
                    pushGp(JitKind::String, r, -1);
                    break;
                }
                default:
                    return false;
            }
            break;
        }
        case LoadLocal: {
            const JitKind kind = an_.before.at(pos).locals[operand];
            if (kind == JitKind::Float) {
                x86::Xmm x = cc_.newXmmSd();
                cc_.movsd(x, floatLocals_[operand]);
                pushXmm(x);
            } else {
                x86::Gp r = cc_.newInt64();
                cc_.mov(r, locals_[operand]);
                const bool text = kind == JitKind::String || kind == JitKind::OptString;
                pushGp(kind, r, text || isContainer(kind) ? static_cast<std::int32_t>(operand) : -1);
                if (kind == JitKind::OptInt) {
                    stack_.back().nil = cc_.newInt64();
                    cc_.mov(stack_.back().nil, localNil(operand));
                }
            }
            break;
        }
        case StoreLocal: {
            StackEntry v = popEntry();
            if (v.kind == JitKind::Float) {
                cc_.movsd(floatLocals_[operand], v.xmm);
            } else if (v.kind == JitKind::String || v.kind == JitKind::OptString) {
                const auto p = static_cast<std::int32_t>(operand);
                // The slot is about to change owner: nothing else may still
                // point at what it holds.
                for (const StackEntry& e : stack_) {
                    if ((e.kind == JitKind::String || e.kind == JitKind::OptString) && e.slot == p) return false;
                }
                if (slotHeld(p)) return false;  // an array or struct the slot keeps alive
                if (v.slot == -1) {
                    invoke(reinterpret_cast<const void*>(&jit_frame_set_string_raw), TypeId::kVoid,
                           {ptr(frame_), i32imm(p), ptr(v.gp)});
                } else if (v.slot != p) {
                    invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                           {ptr(frame_), i32imm(p), ptr(frame_), i32imm(v.slot)});
                }
                cc_.mov(locals_[operand], v.gp);
            } else {
                cc_.mov(locals_[operand], v.gp);
                if (v.kind == JitKind::OptInt) cc_.mov(localNil(operand), v.nil);
            }
            break;
        }
        case Pop:
            stack_.pop_back();
            break;
        case Dup: {
            StackEntry top = stack_.back();
            if (top.kind == JitKind::Float) {
                x86::Xmm x = cc_.newXmmSd();
                cc_.movsd(x, top.xmm);
                pushXmm(x);
            } else {
                x86::Gp r = cc_.newInt64();
                cc_.mov(r, top.gp);
                pushGp(top.kind, r, top.slot);
            }
            break;
        }
        case Add:
        case Sub:
        case Mul:
        case Div:
        case Mod:
        case AddInt:
        case SubInt:
        case MulInt: {
            StackEntry b = popEntry();
            StackEntry a = popEntry();
            if (a.kind == JitKind::Float || b.kind == JitKind::Float) {
                x86::Xmm x = cc_.newXmmSd();
                cc_.movsd(x, asDouble(a));
                x86::Xmm y = asDouble(b);
                if (op == Add) cc_.addsd(x, y);
                if (op == Sub) cc_.subsd(x, y);
                if (op == Mul) cc_.mulsd(x, y);
                if (op == Div) {
                    // Only an exact zero fails; a NaN divisor divides.
                    x86::Xmm zero = cc_.newXmmSd();
                    cc_.xorps(zero, zero);
                    Label divide = cc_.newLabel();
                    Label fail = cc_.newLabel();
                    cc_.ucomisd(y, zero);
                    cc_.jp(divide);
                    cc_.je(fail);
                    cc_.jmp(divide);
                    cc_.bind(fail);
                    failNow("division by zero", failIp);
                    cc_.bind(divide);
                    cc_.divsd(x, y);
                }
                pushXmm(x);
                break;
            }
            x86::Gp r = cc_.newInt64();
            if (op == Div || op == Mod) {
                const void* helper = op == Div ? reinterpret_cast<const void*>(&jit_int_div)
                                               : reinterpret_cast<const void*>(&jit_int_mod);
                InvokeNode* node = invoke(helper, TypeId::kInt64, {ptr(table_), i64(a.gp), i64(b.gp), u64imm(failIp)});
                node->setRet(0, r);
                checkPending();
            } else {
                cc_.mov(r, a.gp);
                if (op == Add || op == AddInt) cc_.add(r, b.gp);
                if (op == Sub || op == SubInt) cc_.sub(r, b.gp);
                if (op == Mul || op == MulInt) cc_.imul(r, b.gp);
            }
            pushGp(JitKind::Int, r);
            break;
        }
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
        case GeInt: {
            StackEntry b = popEntry();
            StackEntry a = popEntry();
            x86::Gp r = cc_.newInt64();
            if (info != nullptr && info->mode == JitInstrMode::Constant) {
                cc_.mov(r, Imm(info->constantValue ? 1 : 0));
                pushGp(JitKind::Bool, r);
                break;
            }
            if (isOptional(a.kind) || isOptional(b.kind)) {
                // The other operand is Nil: the answer is the nil test.
                cc_.mov(r, nilFlag(isOptional(a.kind) ? a : b));
                if (op == Neq) cc_.xor_(r, 1);
                pushGp(JitKind::Bool, r);
                break;
            }
            cc_.xor_(r.r32(), r.r32());
            const bool typedInt =
                op == EqInt || op == NeqInt || op == LtInt || op == LeInt || op == GtInt || op == GeInt;
            const bool equality = op == Eq || op == Neq;
            const bool bothIntLike = a.kind != JitKind::Float && b.kind != JitKind::Float;
            if (typedInt || (equality && bothIntLike)) {
                cc_.cmp(a.gp, b.gp);
                switch (op) {
                    case Eq:
                    case EqInt:
                        cc_.sete(r.r8());
                        break;
                    case Neq:
                    case NeqInt:
                        cc_.setne(r.r8());
                        break;
                    case LtInt:
                        cc_.setl(r.r8());
                        break;
                    case LeInt:
                        cc_.setle(r.r8());
                        break;
                    case GtInt:
                        cc_.setg(r.r8());
                        break;
                    default:
                        cc_.setge(r.r8());
                        break;
                }
            } else {
                // Numbers compare as doubles, Ints too (as the interpreter
                // does); a NaN makes every relation false and only Neq true.
                x86::Xmm x = asDouble(a);
                x86::Xmm y = asDouble(b);
                x86::Gp t = cc_.newInt64();
                switch (op) {
                    case Eq:
                        cc_.xor_(t.r32(), t.r32());
                        cc_.ucomisd(x, y);
                        cc_.sete(r.r8());
                        cc_.setnp(t.r8());
                        cc_.and_(r, t);
                        break;
                    case Neq:
                        cc_.xor_(t.r32(), t.r32());
                        cc_.ucomisd(x, y);
                        cc_.setne(r.r8());
                        cc_.setp(t.r8());
                        cc_.or_(r, t);
                        break;
                    case Lt:
                        cc_.ucomisd(y, x);
                        cc_.seta(r.r8());
                        break;
                    case Le:
                        cc_.ucomisd(y, x);
                        cc_.setae(r.r8());
                        break;
                    case Gt:
                        cc_.ucomisd(x, y);
                        cc_.seta(r.r8());
                        break;
                    default:
                        cc_.ucomisd(x, y);
                        cc_.setae(r.r8());
                        break;
                }
            }
            pushGp(JitKind::Bool, r);
            break;
        }
        case Not: {
            StackEntry a = popEntry();
            x86::Gp r = cc_.newInt64();
            cc_.mov(r, a.gp);
            cc_.xor_(r, 1);
            pushGp(JitKind::Bool, r);
            break;
        }
        case BitAnd:
        case BitOr:
        case BitXor: {
            StackEntry b = popEntry();
            StackEntry a = popEntry();
            x86::Gp r = cc_.newInt64();
            cc_.mov(r, a.gp);
            if (op == BitAnd) cc_.and_(r, b.gp);
            if (op == BitOr) cc_.or_(r, b.gp);
            if (op == BitXor) cc_.xor_(r, b.gp);
            pushGp(JitKind::Int, r);
            break;
        }
        case BitNot: {
            StackEntry a = popEntry();
            x86::Gp r = cc_.newInt64();
            cc_.mov(r, a.gp);
            cc_.not_(r);
            pushGp(JitKind::Int, r);
            break;
        }
        case Shl:
        case Shr: {
            StackEntry b = popEntry();
            StackEntry a = popEntry();
            // Counts read unsigned: negative ones are out of range too.
            Label ok = cc_.newLabel();
            cc_.cmp(b.gp, 63);
            cc_.jbe(ok);
            failNow("shift count out of range", failIp);
            cc_.bind(ok);
            x86::Gp r = cc_.newInt64();
            x86::Gp count = cc_.newInt64();
            cc_.mov(r, a.gp);
            cc_.mov(count, b.gp);
            if (op == Shl) {
                cc_.shl(r, count.r8());
            } else {
                cc_.sar(r, count.r8());
            }
            pushGp(JitKind::Int, r);
            break;
        }
        case Unwrap:
            if (isOptional(stack_.back().kind)) {
                StackEntry& v = stack_.back();
                Label present = cc_.newLabel();
                const x86::Gp nil = nilFlag(v);
                cc_.test(nil, nil);
                cc_.jz(present);
                failNow("forced unwrap of nil", failIp);
                cc_.bind(present);
                v.kind = v.kind == JitKind::OptInt ? JitKind::Int : JitKind::String;
            }
            break;
        case ToInt:
        case TryToInt: {
            StackEntry a = popEntry();
            if (a.kind != JitKind::Float) {
                pushGp(JitKind::Int, a.gp);
                break;
            }
            // cvttsd2si answers the smallest Int for NaN and out-of-range
            // values; only an exact -2^63 really converts to it.
            x86::Gp r = cc_.newInt64();
            cc_.cvttsd2si(r, a.xmm);
            Label ok = cc_.newLabel();
            Label fail = cc_.newLabel();
            x86::Gp minInt = constGp(std::numeric_limits<std::int64_t>::min());
            cc_.cmp(r, minInt);
            cc_.jne(ok);
            x86::Xmm limit = cc_.newXmmSd();
            cc_.cvtsi2sd(limit, minInt);
            cc_.ucomisd(a.xmm, limit);
            cc_.jp(fail);
            cc_.je(ok);
            cc_.bind(fail);
            failNow("type conversion failed", failIp);
            cc_.bind(ok);
            pushGp(JitKind::Int, r);
            break;
        }
        case ToFloat:
        case TryToFloat: {
            StackEntry a = popEntry();
            pushXmm(asDouble(a));
            break;
        }
        case ToBool:
        case TryToBool: {
            StackEntry a = popEntry();
            x86::Gp r = cc_.newInt64();
            cc_.xor_(r.r32(), r.r32());
            if (a.kind == JitKind::Bool) {
                cc_.mov(r, a.gp);
            } else if (a.kind == JitKind::Int) {
                cc_.test(a.gp, a.gp);
                cc_.setne(r.r8());
            } else {
                // Infinities and NaNs do not convert.
                x86::Gp bits = cc_.newInt64();
                cc_.movq(bits, a.xmm);
                cc_.shl(bits, 1);
                Label ok = cc_.newLabel();
                cc_.cmp(bits, constGp(static_cast<std::int64_t>(0xFFE0000000000000ull)));
                cc_.jb(ok);
                failNow("type conversion failed", failIp);
                cc_.bind(ok);
                cc_.test(bits, bits);
                cc_.setne(r.r8());
            }
            pushGp(JitKind::Bool, r);
            break;
        }
        case Jump:
            if (!flowInto(operand)) return false;
            cc_.jmp(labelFor(operand));
            live_ = false;
            break;
        case JumpIfFalse:
        case JumpIfTrue: {
            StackEntry c = popEntry();
            if (!flowInto(operand)) return false;
            cc_.test(c.gp, c.gp);
            if (op == JumpIfFalse) {
                cc_.jz(labelFor(operand));
            } else {
                cc_.jnz(labelFor(operand));
            }
            break;
        }
        case JumpIfNil:
            // The analysis knows statically whether the top is Nil, or that
            // it is an optional result to test.
            if (stack_.back().kind == JitKind::Nil) {
                stack_.pop_back();
                if (!flowInto(operand)) return false;
                cc_.jmp(labelFor(operand));
                live_ = false;
            } else if (isOptional(stack_.back().kind)) {
                // Only the taken path drops it; the other goes on with the
                // value itself.
                StackEntry v = popEntry();
                const x86::Gp nil = nilFlag(v);
                if (!flowInto(operand)) return false;
                cc_.test(nil, nil);
                cc_.jnz(labelFor(operand));
                v.kind = v.kind == JitKind::OptInt ? JitKind::Int : JitKind::String;
                stack_.push_back(v);
            }
            break;
        case Return: {
            StackEntry v = popEntry();
            cc_.ret(v.gp);
            live_ = false;
            break;
        }
        case Call:
            return emitCall(pos, operand);
        case LoadGlobal: {
            // The analysis proved the kind (the machine checks the entry
            // values before it enters), so no kind test is needed here.
            const JitKind kind = an_.before.at(pos + length).stack.back();
            if (kind == JitKind::Nil) {
                pushGp(JitKind::Nil, constGp(0));
                break;
            }
            x86::Gp globals = cc_.newIntPtr("globalsPtr");
            cc_.mov(globals, x86::qword_ptr(table_, kGlobalsOffset));
            const auto g = static_cast<std::int64_t>(operand);
            constexpr auto kValueSize = static_cast<std::int64_t>(sizeof(Runtime::Value));
            const bool addressable = g < std::numeric_limits<std::int32_t>::max() / kValueSize - 1;
            const std::int64_t at = g * kValueSize;
            if (kind == JitKind::Float) {
                x86::Xmm x = cc_.newXmmSd();
                if (addressable && jitFloatPayloadOffset >= 0) {
                    cc_.movsd(x, x86::qword_ptr(globals, static_cast<std::int32_t>(at + jitFloatPayloadOffset)));
                } else {
                    invoke(reinterpret_cast<const void*>(&jit_global_get_float), TypeId::kFloat64,
                           {ptr(globals), i32imm(g)})
                        ->setRet(0, x);
                }
                pushXmm(x);
            } else if (kind == JitKind::Int || kind == JitKind::Bool) {
                x86::Gp r = cc_.newInt64();
                if (kind == JitKind::Int && addressable && jitIntPayloadOffset >= 0) {
                    cc_.mov(r, x86::qword_ptr(globals, static_cast<std::int32_t>(at + jitIntPayloadOffset)));
                } else {
                    invoke(reinterpret_cast<const void*>(&jit_global_get_int), TypeId::kInt64,
                           {ptr(globals), i32imm(g)})
                        ->setRet(0, r);
                }
                pushGp(kind, r);
            } else {
                return false;
            }
            break;
        }
        case StoreGlobal: {
            StackEntry v = popEntry();
            x86::Gp globals = cc_.newIntPtr();
            cc_.mov(globals, x86::qword_ptr(table_, kGlobalsOffset));
            const auto g = static_cast<std::int64_t>(operand);
            if (v.kind == JitKind::Float) {
                invoke(reinterpret_cast<const void*>(&jit_global_set_float), TypeId::kVoid,
                       {ptr(globals), i32imm(g), dbl(v.xmm)});
            } else if (v.kind == JitKind::Bool) {
                invoke(reinterpret_cast<const void*>(&jit_global_set_bool), TypeId::kVoid,
                       {ptr(globals), i32imm(g), i64(v.gp)});
            } else {
                invoke(reinterpret_cast<const void*>(&jit_global_set_int), TypeId::kVoid,
                       {ptr(globals), i32imm(g), i64(v.gp)});
            }
            break;
        }
        case CallHostModuleId:
            if (info == nullptr || info->intrinsic == nullptr) return false;
            return emitIntrinsic(pos, *info);
        case NewStruct:
            return emitStructConstruction(pos, operand);
        case StructGetField: {
            StackEntry object = popEntry();
            const std::string* field = &program.constants[operand].asString();
            // The analysis fixed the field's kind: the top of the next state.
            const JitKind kind = an_.before.at(pos + length).stack.back();
            if (kind == JitKind::Int || kind == JitKind::Bool) {
                x86::Gp r = cc_.newInt64("structGetResult");
                invoke(reinterpret_cast<const void*>(&jit_struct_field_get_int), TypeId::kInt64,
                       {ptr(object.gp), ptrImm(field)})
                    ->setRet(0, r);
                pushGp(kind, r);
            } else if (kind == JitKind::Float) {
                x86::Xmm x = cc_.newXmmSd("structGetResult");
                invoke(reinterpret_cast<const void*>(&jit_struct_field_get_float), TypeId::kFloat64,
                       {ptr(object.gp), ptrImm(field)})
                    ->setRet(0, x);
                pushXmm(x);
            } else if (kind == JitKind::Nil) {
                pushGp(JitKind::Nil, constGp(0));
            } else {
                return false;
            }
            break;
        }
        case StructSetField: {
            StackEntry v = popEntry();
            const StackEntry& object = stack_.back();  // stays, as in the interpreter
            const std::string* field = &program.constants[operand].asString();
            switch (v.kind) {
                case JitKind::Int:
                    invoke(reinterpret_cast<const void*>(&jit_struct_field_set_int), TypeId::kVoid,
                           {ptr(object.gp), ptrImm(field), i64(v.gp)});
                    break;
                case JitKind::Bool:
                    invoke(reinterpret_cast<const void*>(&jit_struct_field_set_bool), TypeId::kVoid,
                           {ptr(object.gp), ptrImm(field), i64(v.gp)});
                    break;
                case JitKind::Float:
                    invoke(reinterpret_cast<const void*>(&jit_struct_field_set_float), TypeId::kVoid,
                           {ptr(object.gp), ptrImm(field), dbl(v.xmm)});
                    break;
                case JitKind::Nil:
                    invoke(reinterpret_cast<const void*>(&jit_struct_field_set_nil), TypeId::kVoid,
                           {ptr(object.gp), ptrImm(field)});
                    break;
                default:
                    return false;
            }
            break;
        }
        case ArrLoad: {
            // The interpreter reports element failures at the instruction
            // itself.
            StackEntry index = popEntry();
            StackEntry array = popEntry();
            x86::Gp r = cc_.newInt64();
            invoke(reinterpret_cast<const void*>(&jit_array_load_checked), TypeId::kInt64,
                   {ptr(table_), ptr(array.gp), i64(index.gp), u64imm(pos)})
                ->setRet(0, r);
            checkPending();
            pushGp(JitKind::Int, r);
            break;
        }
        case ArrStore: {
            StackEntry v = popEntry();
            StackEntry index = popEntry();
            StackEntry array = popEntry();
            invoke(reinterpret_cast<const void*>(&jit_array_store_checked), TypeId::kVoid,
                   {ptr(table_), ptr(array.gp), i64(index.gp), i64(v.gp), u64imm(pos)});
            checkPending();
            pushGp(JitKind::Nil, constGp(0));
            break;
        }
        default:
            return false;
    }
    return true;
}

bool Generator::emitCall(std::uint64_t pos, std::uint32_t callee) {
    const BytecodeProgram& program = t_.program;
    const bool self = callee == t_.functionIndex;
    const std::uint32_t arity = program.functions[callee].arity;
    std::uint8_t stringMask = 0;
    bool needsFrame = false;
    std::uint32_t frameSlots = 0;
    if (self) {
        stringMask = an_.stringArgMask;
        needsFrame = an_.usesFrame;
        frameSlots = an_.localCount + an_.stringTemps;
    } else {
        const JitEntry& entry = t_.table.entries[callee];
        stringMask = entry.stringArgMask;
        needsFrame = entry.needsFrame != 0;
        frameSlots = entry.frameSlots != 0 ? entry.frameSlots : program.functions[callee].localCount;
    }
    if (needsFrame && frameSlots < 1) return false;

    std::vector<StackEntry> args(stack_.end() - arity, stack_.end());
    stack_.resize(stack_.size() - arity);

    // Depth first: a call past the limit fails before anything else happens.
    const std::uint64_t callSite = pos;
    x86::Gp depth = cc_.newUInt64();
    cc_.mov(depth, x86::qword_ptr(table_, kNativeDepthOffset));
    Label deepEnough = cc_.newLabel();
    Label enter = cc_.newLabel();
    cc_.cmp(depth, Imm(static_cast<std::int64_t>(kJitMaxNativeDepth)));
    cc_.jb(enter);
    cc_.bind(deepEnough);
    invoke(reinterpret_cast<const void*>(&jit_call_enter), TypeId::kInt64, {ptr(table_), u64imm(callSite)});
    cc_.jmp(frameStub());
    cc_.bind(enter);
    cc_.inc(depth);
    cc_.mov(x86::qword_ptr(table_, kNativeDepthOffset), depth);

    x86::Gp calleeFrame = cc_.newIntPtr("calleeFrame");
    if (needsFrame) {
        x86::Mem block = cc_.newStack(static_cast<std::uint32_t>(frameSlots * sizeof(Runtime::Value)), 8);
        cc_.lea(calleeFrame, block);
        invoke(reinterpret_cast<const void*>(&jit_frame_init), TypeId::kInt64,
               {ptr(calleeFrame), i32imm(static_cast<std::int64_t>(frameSlots))});
        for (std::uint32_t j = 0; j < arity && j < 8; ++j) {
            if (!((stringMask >> j) & 1u)) continue;
            const StackEntry& s = args[j];
            if (s.kind != JitKind::String) return false;
            if (s.slot == -1) {
                invoke(reinterpret_cast<const void*>(&jit_frame_set_string_raw), TypeId::kVoid,
                       {ptr(calleeFrame), i32imm(j), ptr(s.gp)});
            } else {
                invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                       {ptr(calleeFrame), i32imm(j), ptr(frame_), i32imm(s.slot)});
            }
        }
    } else {
        cc_.xor_(calleeFrame.r32(), calleeFrame.r32());
    }

    x86::Gp entries = cc_.newIntPtr("slotsRaw");
    cc_.mov(entries, x86::qword_ptr(table_, kEntriesOffset));
    x86::Gp fn = cc_.newIntPtr("fnPtr");
    cc_.mov(fn,
            x86::qword_ptr(entries, static_cast<std::int32_t>(callee * sizeof(JitEntry) + offsetof(JitEntry, code))));

    FuncSignatureBuilder signature(asmjit::CallConvId::kHost);
    signature.setRet(TypeId::kInt64);
    signature.addArg(TypeId::kIntPtr);
    signature.addArg(TypeId::kIntPtr);
    for (std::uint32_t i = 0; i < arity; ++i) signature.addArg(TypeId::kInt64);
    InvokeNode* node = nullptr;
    cc_.invoke(&node, fn, signature);
    node->setArg(0, table_);
    node->setArg(1, calleeFrame);
    for (std::uint32_t i = 0; i < arity; ++i) {
        if ((stringMask >> i) & 1u) {
            node->setArg(2 + i, Imm(0));
        } else {
            node->setArg(2 + i, args[i].gp);
        }
    }
    x86::Gp result = cc_.newInt64("callRet");
    node->setRet(0, result);

    if (needsFrame) {
        invoke(reinterpret_cast<const void*>(&jit_frame_release), TypeId::kVoid,
               {ptr(calleeFrame), i32imm(static_cast<std::int64_t>(frameSlots))});
    }
    cc_.dec(x86::qword_ptr(table_, kNativeDepthOffset));
    checkPending();
    const bool returnsBool = self ? an_.returnKind == JitKind::Bool : t_.table.entries[callee].returnsBool != 0;
    pushGp(returnsBool ? JitKind::Bool : JitKind::Int, result);
    return true;
}

bool Generator::emitIntrinsic(std::uint64_t pos, const JitInstrInfo& info) {
    const JitIntrinsic& in = *info.intrinsic;
    std::vector<StackEntry> args(stack_.end() - in.argCount, stack_.end());
    stack_.resize(stack_.size() - in.argCount);
    if (in.result == JitKind::Float) return emitFloatIntrinsic(pos, in, args);
    if (in.emit == JitIntrinsicEmit::ArrayNew || in.emit == JitIntrinsicEmit::ArrayPush ||
        in.emit == JitIntrinsicEmit::ArrayFill || in.emit == JitIntrinsicEmit::ArrayCount) {
        return emitArrayIntrinsic(pos, in, args);
    }
    x86::Gp r = cc_.newInt64(in.name);
    switch (in.emit) {
        case JitIntrinsicEmit::IntAdd:
            cc_.mov(r, args[0].gp);
            cc_.add(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntSub:
            cc_.mov(r, args[0].gp);
            cc_.sub(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMul:
            cc_.mov(r, args[0].gp);
            cc_.imul(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMin:
            cc_.mov(r, args[0].gp);
            cc_.cmp(args[1].gp, args[0].gp);
            cc_.cmovl(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMax:
            cc_.mov(r, args[0].gp);
            cc_.cmp(args[1].gp, args[0].gp);
            cc_.cmovg(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntAbs: {
            // The registry reports a host failure at the call instruction itself.
            Label inRange = cc_.newLabel();
            x86::Gp smallest = constGp(std::numeric_limits<std::int64_t>::min());
            cc_.cmp(args[0].gp, smallest);
            cc_.jne(inRange);
            failNow(in.failMessage, pos);
            cc_.bind(inRange);
            cc_.mov(r, args[0].gp);
            cc_.neg(r);
            cc_.cmovs(r, args[0].gp);
            break;
        }
        case JitIntrinsicEmit::IntClamp: {
            const x86::Gp& v = args[0].gp;
            const x86::Gp& lo = args[1].gp;
            const x86::Gp& hi = args[2].gp;
            Label ordered = cc_.newLabel();
            cc_.cmp(lo, hi);
            cc_.jle(ordered);
            failNow(in.failMessage, pos);
            cc_.bind(ordered);
            cc_.mov(r, v);
            cc_.cmp(r, lo);
            cc_.cmovl(r, lo);
            cc_.cmp(r, hi);
            cc_.cmovg(r, hi);
            break;
        }
        case JitIntrinsicEmit::Helper: {
            std::vector<Arg> helperArgs;
            for (const StackEntry& a : args) {
                if (a.kind == JitKind::Float) return false;
                helperArgs.push_back(a.kind == JitKind::String ? ptr(a.gp) : i64(a.gp));
            }
            invokeArgs(in.helper, TypeId::kInt64, helperArgs)->setRet(0, r);
            break;
        }
        case JitIntrinsicEmit::PrintValue: {
            const StackEntry& v = args[0];
            const auto print = [&](auto* helper, std::initializer_list<Arg> helperArgs) {
                invoke(reinterpret_cast<const void*>(helper), TypeId::kVoid, helperArgs);
            };
            switch (v.kind) {
                case JitKind::Nil:
                    print(&jit_debug_print_nil, {});
                    break;
                case JitKind::Bool:
                    print(&jit_debug_print_bool, {i64(v.gp)});
                    break;
                case JitKind::Int:
                    print(&jit_debug_print_int, {i64(v.gp)});
                    break;
                case JitKind::Float:
                    print(&jit_debug_print_float, {dbl(v.xmm)});
                    break;
                case JitKind::String:
                case JitKind::OptString:
                    print(&jit_debug_print_string, {ptr(v.gp)});
                    break;
                case JitKind::OptInt: {
                    Label present = cc_.newLabel();
                    Label done = cc_.newLabel();
                    cc_.test(v.nil, v.nil);
                    cc_.jz(present);
                    print(&jit_debug_print_nil, {});
                    cc_.jmp(done);
                    cc_.bind(present);
                    print(&jit_debug_print_int, {i64(v.gp)});
                    cc_.bind(done);
                    break;
                }
                default:
                    return false;
            }
            cc_.xor_(r.r32(), r.r32());
            break;
        }
        case JitIntrinsicEmit::LibraryInt:
        case JitIntrinsicEmit::LibraryOptInt:
        case JitIntrinsicEmit::LibraryString: {
            // The registry reports a failure at the call instruction itself.
            const bool text = in.emit == JitIntrinsicEmit::LibraryString;
            if (text && info.tempSlot < 0) return false;
            std::vector<Arg> helperArgs{ptr(table_)};
            if (text) {
                helperArgs.push_back(ptr(frame_));
                helperArgs.push_back(i32imm(info.tempSlot));
            }
            for (const StackEntry& a : args) {
                if (a.kind != JitKind::String && a.kind != JitKind::Int) return false;
                helperArgs.push_back(a.kind == JitKind::String ? ptr(a.gp) : i64(a.gp));
            }
            x86::Mem nilWord;
            if (in.emit == JitIntrinsicEmit::LibraryOptInt) {
                nilWord = cc_.newStack(8, 8);
                x86::Gp nilAddress = cc_.newIntPtr();
                cc_.lea(nilAddress, nilWord);
                helperArgs.push_back(ptr(nilAddress));
            }
            helperArgs.push_back(u64imm(pos));
            invokeArgs(in.helper, text ? TypeId::kIntPtr : TypeId::kInt64, helperArgs)->setRet(0, r);
            checkPending();
            pushGp(in.result, r, text ? info.tempSlot : -1);
            if (in.emit == JitIntrinsicEmit::LibraryOptInt) {
                stack_.back().nil = cc_.newInt64();
                cc_.mov(stack_.back().nil, nilWord);
            }
            return true;
        }
        default:
            return false;
    }
    pushGp(in.result, r);
    return true;
}

// The core array functions; the registry reports their failures at the call
// instruction itself.
bool Generator::emitArrayIntrinsic(std::uint64_t pos, const JitIntrinsic& in, const std::vector<StackEntry>& args) {
    switch (in.emit) {
        case JitIntrinsicEmit::ArrayNew: {
            // With the StoreLocal p after it: the array lives in frame slot p.
            const std::uint64_t after = an_.constructions.at(pos);
            const auto p = static_cast<std::int32_t>(storeLocalSlot(t_.program.code.data(), after));
            if (slotHeld(p)) return false;
            invoke(reinterpret_cast<const void*>(&jit_frame_new_array), TypeId::kVoid, {ptr(frame_), i32imm(p)});
            invoke(reinterpret_cast<const void*>(&jit_frame_get_array), TypeId::kIntPtr, {ptr(frame_), i32imm(p)})
                ->setRet(0, locals_[static_cast<std::size_t>(p)]);
            resumeAt_ = after;
            return true;
        }
        case JitIntrinsicEmit::ArrayPush:
            invoke(in.helper, TypeId::kVoid, {ptr(table_), ptr(args[0].gp), i64(args[1].gp), u64imm(pos)});
            checkPending();
            pushGp(JitKind::Nil, constGp(0));
            return true;
        case JitIntrinsicEmit::ArrayFill:
            invoke(in.helper, TypeId::kVoid,
                   {ptr(table_), ptr(args[0].gp), i64(args[1].gp), i64(args[2].gp), u64imm(pos)});
            checkPending();
            pushGp(JitKind::Nil, constGp(0));
            return true;
        case JitIntrinsicEmit::ArrayCount: {
            x86::Gp r = cc_.newInt64(in.name);
            invoke(in.helper, TypeId::kInt64, {ptr(args[0].gp)})->setRet(0, r);
            pushGp(JitKind::Int, r);
            return true;
        }
        default:
            return false;
    }
}

// NewStruct, its Const/StructSetField pairs and the StoreLocal p that ends
// them: the struct lives in frame slot p.
bool Generator::emitStructConstruction(std::uint64_t pos, std::uint32_t typeName) {
    const BytecodeProgram& program = t_.program;
    const std::uint8_t* code = program.code.data();
    const std::uint64_t after = an_.constructions.at(pos);
    const auto p = static_cast<std::int32_t>(storeLocalSlot(code, after));
    if (slotHeld(p)) return false;
    x86::Gp object = cc_.newIntPtr("structPtr");
    invoke(reinterpret_cast<const void*>(&jit_struct_new), TypeId::kIntPtr,
           {ptr(frame_), i32imm(p), ptrImm(program.constants[typeName].asString().c_str())})
        ->setRet(0, object);
    for (std::uint64_t at = pos + kNewStructLength; at + kStoreLocalLength < after; at += kFieldPairLength) {
        const Runtime::Value& v = program.constants[readOperands(code + at)[0]];
        const std::string* field = &program.constants[readOperands(code + at + kConstLength)[0]].asString();
        switch (v.kind()) {
            case Runtime::ValueKind::Int:
                invoke(reinterpret_cast<const void*>(&jit_struct_field_set_int), TypeId::kVoid,
                       {ptr(object), ptrImm(field), {Imm(v.asInt()), TypeId::kInt64}});
                break;
            case Runtime::ValueKind::Bool:
                invoke(reinterpret_cast<const void*>(&jit_struct_field_set_bool), TypeId::kVoid,
                       {ptr(object), ptrImm(field), {Imm(v.asBool() ? 1 : 0), TypeId::kInt64}});
                break;
            case Runtime::ValueKind::Float:
                invoke(reinterpret_cast<const void*>(&jit_struct_field_set_float), TypeId::kVoid,
                       {ptr(object), ptrImm(field), dbl(constXmm(v.asFloat()))});
                break;
            case Runtime::ValueKind::Nil:
                invoke(reinterpret_cast<const void*>(&jit_struct_field_set_nil), TypeId::kVoid,
                       {ptr(object), ptrImm(field)});
                break;
            default:
                return false;
        }
    }
    cc_.mov(locals_[static_cast<std::size_t>(p)], object);
    resumeAt_ = after;
    return true;
}

bool Generator::emitFloatIntrinsic(std::uint64_t pos, const JitIntrinsic& in, const std::vector<StackEntry>& args) {
    x86::Xmm r = cc_.newXmmSd(in.name);
    if (in.emit == JitIntrinsicEmit::FloatPi) {
        constexpr double kPi = 3.141592653589793;
        std::int64_t bits;
        std::memcpy(&bits, &kPi, sizeof bits);
        cc_.movq(r, constGp(bits));
        pushXmm(r);
        return true;
    }
    for (const StackEntry& a : args) {
        if (a.kind != JitKind::Float) return false;
    }
    // One text serves every argument, so checking them in any order reports
    // what the library reports for the first one it rejects.
    for (const StackEntry& a : args) failUnlessFinite(a.xmm, in.nonFiniteArgMessage, pos);
    switch (in.emit) {
        case JitIntrinsicEmit::FloatHelper: {
            // The arguments are finite by now, so no comparison is unordered;
            // -0.0 compares equal to zero, as in the library.
            switch (in.domain) {
                case JitFloatDomain::Any:
                    break;
                case JitFloatDomain::NotNegative:
                    failUnlessAbove(args[0].xmm, 0.0, true, in.failMessage, pos);
                    break;
                case JitFloatDomain::Positive:
                    failUnlessAbove(args[0].xmm, 0.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::AboveMinusOne:
                    failUnlessAbove(args[0].xmm, -1.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::ClosedUnit:
                    failUnlessAbove(args[0].xmm, -1.0, true, in.failMessage, pos);
                    failUnlessBelow(args[0].xmm, 1.0, true, in.failMessage, pos);
                    break;
                case JitFloatDomain::OpenUnit:
                    failUnlessAbove(args[0].xmm, -1.0, false, in.failMessage, pos);
                    failUnlessBelow(args[0].xmm, 1.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::OrderedBounds: {
                    Label ordered = cc_.newLabel();
                    cc_.ucomisd(args[2].xmm, args[1].xmm);
                    cc_.jae(ordered);
                    failNow(in.failMessage, pos);
                    cc_.bind(ordered);
                    break;
                }
            }
            std::vector<Arg> helperArgs;
            for (const StackEntry& a : args) helperArgs.push_back(dbl(a.xmm));
            invokeArgs(in.helper, TypeId::kFloat64, helperArgs)->setRet(0, r);
            break;
        }
        // minsd and maxsd answer their source operand on a tie and on equal
        // zeros of either sign, which is the library's first argument here.
        case JitIntrinsicEmit::FloatMin:
            cc_.movsd(r, args[1].xmm);
            cc_.minsd(r, args[0].xmm);
            break;
        case JitIntrinsicEmit::FloatMax:
            cc_.movsd(r, args[1].xmm);
            cc_.maxsd(r, args[0].xmm);
            break;
        default:
            return false;
    }
    failUnlessFinite(r, in.nonFiniteResultMessage, pos);
    pushXmm(r);
    return true;
}

void Generator::emitFrameStubs() {
    if (frameStubs_.empty()) return;
    x86::Gp ip = cc_.newUInt64();
    Label addFrame = cc_.newLabel();
    for (const auto& [frameIp, stub] : frameStubs_) {
        cc_.bind(stub);
        cc_.mov(ip, Imm(static_cast<std::int64_t>(frameIp)));
        cc_.jmp(addFrame);
    }
    cc_.bind(addFrame);
    invoke(reinterpret_cast<const void*>(&jit_fail_add_frame), TypeId::kVoid,
           {ptr(table_), u64imm(t_.functionIndex), {ip, TypeId::kUInt64}});
    cc_.jmp(failExit_);
}

bool Generator::run() {
    const std::uint32_t arity = an_.arity;
    FuncSignatureBuilder signature(asmjit::CallConvId::kHost);
    signature.setRet(TypeId::kInt64);
    signature.addArg(TypeId::kIntPtr);
    signature.addArg(TypeId::kIntPtr);
    for (std::uint32_t i = 0; i < arity; ++i) signature.addArg(TypeId::kInt64);
    asmjit::FuncNode* func = cc_.addFunc(signature);
    table_ = cc_.newIntPtr("dispTable");
    frame_ = cc_.newIntPtr("frame");
    func->setArg(0, table_);
    func->setArg(1, frame_);
    failExit_ = cc_.newLabel();

    for (std::uint32_t i = 0; i < an_.localCount; ++i) {
        locals_.push_back(cc_.newInt64());
        floatLocals_.push_back(cc_.newXmmSd());
    }
    for (std::uint32_t i = 0; i < an_.localCount; ++i) {
        if (i < arity) {
            func->setArg(2 + i, locals_[i]);
        } else {
            cc_.xor_(locals_[i].r32(), locals_[i].r32());
        }
        cc_.xorps(floatLocals_[i], floatLocals_[i]);
    }
    for (std::uint32_t i = 0; i < arity; ++i) {
        if (an_.params[i] != JitKind::String) continue;
        InvokeNode* node =
            invoke(reinterpret_cast<const void*>(&jit_frame_get_string), TypeId::kIntPtr, {ptr(frame_), i32imm(i)});
        node->setRet(0, locals_[i]);
    }

    const std::uint8_t* code = t_.program.code.data();
    bool ok = true;
    for (std::uint64_t pos = an_.start; pos < an_.end && ok; pos += jitInstructionLength(code[pos])) {
        if (pos < resumeAt_) continue;
        if (!an_.before.contains(pos)) {
            live_ = false;
            continue;
        }
        if (an_.targets.contains(pos)) {
            if (live_ && !flowInto(pos)) {
                ok = false;
                break;
            }
            cc_.bind(labelFor(pos));
            std::vector<StackEntry>* join = nullptr;
            if (an_.before.at(pos).stack.empty()) {
                stack_.clear();
            } else if (joinStack(pos, join)) {
                stack_ = *join;
            } else {
                ok = false;
                break;
            }
        } else if (!live_ && pos != an_.start) {
            ok = false;  // reachable only by a jump, yet no target: cannot happen
            break;
        }
        live_ = true;
        ok = emit(pos);
    }
    emitFrameStubs();
    cc_.bind(failExit_);
    x86::Gp zero = cc_.newInt64();
    cc_.xor_(zero.r32(), zero.r32());
    cc_.ret(zero);
    cc_.endFunc();
    return ok;
}

}  // namespace

bool translateFunction(JitTranslation& translation) {
    JitFunctionAnalysis analysis;
    if (!analyzeFunction(translation, analysis)) return false;
    Generator generator(translation, analysis);
    if (!generator.run()) return false;
    translation.usesFrame = analysis.usesFrame;
    translation.stringArgMask = analysis.stringArgMask;
    translation.boolArgMask = analysis.boolArgMask;
    translation.stringTemps = analysis.stringTemps;
    translation.globalSummary = analysis.globals;
    return true;
}

}  // namespace BrackwenScript::Script::VM
