// The code generator. Walks the reachable instructions of an analysed
// function in code order and emits each through its opcode's rule
// (jit_opcode_rules.h).
//
// Sections: values; joins; helper calls and failure exits; the function;
// the function compiler's entry point.
//
// Where paths meet with values on the operand stack, every incoming path
// moves its values into the join's own registers first, so the code after
// the label reads the same registers whichever way it came. Locals live in
// one integer and one double register each for the whole function.

#include "script/jit/jit_codegen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <set>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/jit/jit_request.h"
#include "script/jit/jit_runtime_helpers.h"

namespace BrackwenScript::Script::VM {

namespace x86 = asmjit::x86;
using asmjit::FuncSignatureBuilder;
using asmjit::Imm;
using asmjit::InvokeNode;
using asmjit::Label;
using asmjit::TypeId;
using namespace JitCallArgs;

// ---- values

x86::Gp JitEmitter::localNil(std::uint32_t local) {
    auto [it, added] = localNil_.try_emplace(local);
    if (added) it->second = cc_.newInt64();
    return it->second;
}

x86::Gp JitEmitter::nilFlag(const JitStackEntry& e) {
    if (e.kind == JitKind::OptInt) return e.nil;
    x86::Gp r = cc_.newInt64();
    cc_.xor_(r.r32(), r.r32());
    cc_.test(e.gp, e.gp);
    cc_.sete(r.r8());
    return r;
}

x86::Xmm JitEmitter::asDouble(const JitStackEntry& e) {
    if (e.kind == JitKind::Float) return e.xmm;
    x86::Xmm x = cc_.newXmmSd();
    cc_.xorps(x, x);
    cc_.cvtsi2sd(x, e.gp);
    return x;
}

// asmjit turns a movq from an xmm register it has spilled into a movq from
// memory with the operands' roles swapped (a store), so the bits come from
// a copy made just before, which is in a register.
x86::Gp JitEmitter::bitsOf(const x86::Xmm& x) {
    x86::Xmm held = cc_.newXmmSd();
    copyFloat(held, x);
    x86::Gp bits = cc_.newInt64();
    cc_.movq(bits, held);
    return bits;
}

x86::Gp JitEmitter::constGp(std::int64_t v) {
    x86::Gp r = cc_.newInt64();
    if (v == 0) {
        cc_.xor_(r.r32(), r.r32());
    } else {
        cc_.mov(r, Imm(v));
    }
    return r;
}

x86::Xmm JitEmitter::constXmm(double v) {
    // An inline callee's constants are the caller's, loaded at its entry.
    if (site_ != nullptr) return site_->caller->constXmm(v);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (const auto found = floatConstants_.find(bits); found != floatConstants_.end()) return found->second;
    x86::Xmm x = cc_.newXmmSd("constant");
    // At the entry, ahead of everything that may read it; in place while
    // the code is still there (the prolog itself, or the body's first
    // instructions).
    const bool inPlace = constantsAt_ == nullptr || cc_.cursor() == constantsAt_;
    asmjit::BaseNode* resume = inPlace ? nullptr : cc_.setCursor(constantsAt_);
    if (bits == 0) {
        cc_.xorps(x, x);
    } else {
        cc_.movq(x, constGp(static_cast<std::int64_t>(bits)));
    }
    if (constantsAt_ != nullptr) constantsAt_ = inPlace ? cc_.cursor() : cc_.setCursor(resume);
    floatConstants_.emplace(bits, x);
    return x;
}

std::optional<double> JitEmitter::constantOf(const JitStackEntry& e) const {
    if (e.kind == JitKind::Int && e.constLoad != nullptr) return static_cast<double>(e.constant);
    if (e.kind != JitKind::Float || !e.constantXmm) return std::nullopt;
    if (site_ != nullptr) return site_->caller->constantOf(e);
    for (const auto& [bits, x] : floatConstants_) {
        if (x.id() == e.xmm.id()) return std::bit_cast<double>(bits);
    }
    return std::nullopt;
}

// ---- joins

Label JitEmitter::labelFor(std::uint64_t target) {
    auto [it, added] = labels_.try_emplace(target);
    if (added) it->second = cc_.newLabel();
    return it->second;
}

bool JitEmitter::joinStack(std::uint64_t target, std::vector<JitStackEntry>*& out) {
    const JitAnalysisState& state = analysis_.before.at(target);
    auto [it, added] = joins_.try_emplace(target);
    if (added) {
        for (std::size_t i = 0; i < state.stack.size(); ++i) {
            const JitKind kind = state.stack[i];
            // A String's owner is not known after a join, and a join keeps
            // no nil flag.
            if (kind == JitKind::String || isOptionalKind(kind)) return false;
            // Nor which slot holds a record. A local's container is the
            // same local's on every path, and a struct being built its
            // construction's slot (the walk holds to that).
            if (isRecordKind(kind)) return false;
            const std::int32_t owner = i < state.stackOwners.size() ? state.stackOwners[i] : -1;
            const bool owned = isContainerKind(kind) || kind == JitKind::FreshStruct;
            if (owned && owner < 0) return false;
            JitStackEntry e;
            e.kind = kind;
            if (owned) e.slot = owner;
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

bool JitEmitter::flowInto(std::uint64_t target) {
    if (stack_.empty()) return true;
    // The entries stay for the path that goes on, their registers now read.
    for (JitStackEntry& e : stack_) e.constLoad = nullptr;
    std::vector<JitStackEntry>* join = nullptr;
    if (!joinStack(target, join)) return false;
    if (join->size() != stack_.size()) return false;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        if ((*join)[i].kind != stack_[i].kind) return false;
        if (stack_[i].kind == JitKind::Float) {
            copyFloat((*join)[i].xmm, stack_[i].xmm);
        } else {
            cc_.mov((*join)[i].gp, stack_[i].gp);
        }
    }
    return true;
}

// ---- locals and constants on the operand stack

void JitEmitter::localWritten(std::uint32_t p) {
    std::erase(presentRecords_, locals_[p].id());
    if (indexTests_.index == p) indexTests_.valid = false;
    for (JitStackEntry& e : stack_) {
        if (e.local != static_cast<std::int32_t>(p)) continue;
        if (e.kind == JitKind::Float) {
            x86::Xmm x = cc_.newXmmSd();
            copyFloat(x, e.xmm);
            e.xmm = x;
        } else {
            x86::Gp r = cc_.newInt64();
            cc_.mov(r, e.gp);
            e.gp = r;
        }
        e.local = -1;
    }
}

bool JitEmitter::takeImmediate(const JitStackEntry& e, std::int32_t& imm) {
    if (e.constLoad == nullptr || e.constant < std::numeric_limits<std::int32_t>::min() ||
        e.constant > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    cc_.removeNode(e.constLoad);
    imm = static_cast<std::int32_t>(e.constant);
    return true;
}

std::optional<std::uint32_t> JitEmitter::storeFollows(std::uint64_t pos) const {
    const std::uint8_t* code = request_.program.code.data();
    if (pos >= analysis_.end || static_cast<Opcode>(code[pos]) != Opcode::StoreLocal) return std::nullopt;
    if (analysis_.targets.contains(pos) || !analysis_.before.contains(pos) || infoAt(pos) != nullptr) {
        return std::nullopt;
    }
    const std::uint32_t p = readOperands(code + pos)[0];
    if (p >= analysis_.localCount) return std::nullopt;
    return p;
}

const JitStackEntry* JitEmitter::inlineResultAt(std::uint64_t pos) const {
    if (site_ == nullptr || pos >= analysis_.end || analysis_.targets.contains(pos) || infoAt(pos) != nullptr) {
        return nullptr;
    }
    if (static_cast<Opcode>(request_.program.code[pos]) != Opcode::Return) return nullptr;
    return &site_->result;
}

std::optional<std::uint32_t> JitEmitter::floatChainStore(std::uint64_t pos) const {
    const std::uint8_t* code = request_.program.code.data();
    std::set<std::uint32_t> read;
    // Entries pushed above the value; 0 while it is the top.
    std::uint32_t above = 0;
    while (pos < analysis_.end && !analysis_.targets.contains(pos) && infoAt(pos) == nullptr) {
        const auto state = analysis_.before.find(pos);
        if (state == analysis_.before.end()) return std::nullopt;
        const JitInstruction in = decodeJitInstruction(code, pos);
        if (in.op == Opcode::StoreLocal && above == 0) {
            const std::optional<std::uint32_t> store = storeFollows(pos);
            if (!store || read.contains(*store)) return std::nullopt;
            return store;
        }
        if (in.op == Opcode::LoadLocal || in.op == Opcode::Const) {
            if (in.op == Opcode::LoadLocal) read.insert(in.operand());
            ++above;
        } else if (in.op == Opcode::Add || in.op == Opcode::Sub || in.op == Opcode::Mul) {
            // Numbers only, so nothing fails before the store; the value
            // stays the left operand, whose register the result takes.
            const JitArenaVector<JitKind>& kinds = state->second.stack;
            if (kinds.size() < 2 || !isNumericKind(kinds.back()) || !isNumericKind(kinds[kinds.size() - 2]) ||
                above == 0) {
                return std::nullopt;
            }
            --above;
        } else {
            return std::nullopt;
        }
        pos = in.next;
    }
    return std::nullopt;
}

std::optional<JitInstruction> JitEmitter::conditionalJumpAt(std::uint64_t pos) const {
    const std::uint8_t* code = request_.program.code.data();
    if (pos >= analysis_.end) return std::nullopt;
    const auto op = static_cast<Opcode>(code[pos]);
    if (op != Opcode::JumpIfFalse && op != Opcode::JumpIfTrue) return std::nullopt;
    const auto state = analysis_.before.find(pos);
    if (analysis_.targets.contains(pos) || state == analysis_.before.end() || infoAt(pos) != nullptr ||
        state->second.stack.empty() || state->second.stack.back() != JitKind::Bool) {
        return std::nullopt;
    }
    return decodeJitInstruction(code, pos);
}

// ---- branches and loops

void JitEmitter::branchOn(x86::CondCode condition, const JitInstruction& jump) {
    const x86::CondCode taken = jump.op == Opcode::JumpIfTrue ? condition : x86::negateCond(condition);
    if (copyingTest_ != nullptr && copyingTest_->jump == jump.pos) {
        // The loop goes on far more often than it ends.
        cc_.j(x86::negateCond(taken), copyingTest_->body);
        // The exit is mostly the code right after the loop.
        if (jump.operand() != copyFallsTo_) cc_.jmp(jumpLabel(jump.pos, jump.operand()));
        live_ = false;
    } else {
        cc_.j(taken, jumpLabel(jump.pos, jump.operand()));
    }
}

Label JitEmitter::jumpLabel(std::uint64_t from, std::uint64_t target) {
    const auto loop = heldLoops_.find(target);
    if (loop != heldLoops_.end() && target <= from && from <= loop->second.end) return loop->second.inside;
    return labelFor(target);
}

// A test that reads locals and constants and ends in a conditional jump
// into the loop's body, where the operand stack is empty as it is at the
// header: the copy at the bottom reads the same registers as the header.
void JitEmitter::findRotatableLoops() {
    using enum Opcode;
    const std::uint8_t* code = request_.program.code.data();
    constexpr int kLongestTest = 8;
    for (const auto& [pos, state] : analysis_.before) {
        if (static_cast<Opcode>(code[pos]) != Jump) continue;
        const std::uint64_t header = readOperands(code + pos)[0];
        if (header > pos || loopTests_.contains(header)) continue;
        const auto start = analysis_.before.find(header);
        if (start == analysis_.before.end() || !start->second.stack.empty()) continue;
        std::uint64_t at = header;
        std::optional<JitInstruction> jump;
        for (int n = 0; n < kLongestTest && !jump; ++n) {
            if (at >= analysis_.end || (at != header && analysis_.targets.contains(at))) break;
            const auto before = analysis_.before.find(at);
            if (before == analysis_.before.end()) break;
            jump = conditionalJumpAt(at);
            if (jump) break;
            const JitInstruction in = decodeJitInstruction(code, at);
            const JitInstrInfo* info = infoAt(at);
            if (info != nullptr && info->mode != JitInstrMode::Constant) break;
            bool readOnly = false;
            switch (in.op) {
                case LoadLocal: {
                    const JitKind k = before->second.locals[in.operand()];
                    readOnly = k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float;
                    break;
                }
                case Const: {
                    const JitKind k = jitKindOf(request_.program.constants[in.operand()]);
                    readOnly = k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float || k == JitKind::Nil;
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
                case GeInt:
                    readOnly = true;
                    break;
                default:
                    break;
            }
            if (!readOnly) break;
            at = in.next;
        }
        if (!jump) continue;
        const auto body = analysis_.before.find(jump->next);
        if (body == analysis_.before.end() || !body->second.stack.empty()) continue;
        auto [label, added] = bodyLabels_.try_emplace(jump->next);
        if (added) label->second = cc_.newLabel();
        loopTests_[header] = LoopTest{jump->pos, label->second};
    }
}

bool JitEmitter::loopTestCopyable(std::uint64_t header) const { return stack_.empty() && loopTests_.contains(header); }

bool JitEmitter::rotateLoop(std::uint64_t header, std::uint64_t next) {
    const LoopTest& test = loopTests_.at(header);
    const std::uint8_t* code = request_.program.code.data();
    const std::uint64_t resume = resumeAt_;
    copyingTest_ = &test;
    copyFallsTo_ = next;
    indexTests_.valid = false;
    bool ok = true;
    for (std::uint64_t pos = header; ok && live_ && pos <= test.jump;) {
        resumeAt_ = 0;
        ok = emit(pos);
        pos = resumeAt_ > pos ? resumeAt_ : pos + jitInstructionLength(code[pos]);
    }
    copyingTest_ = nullptr;
    resumeAt_ = resume;
    // The copied jump ended the path; anything else cannot happen.
    return ok && !live_;
}

// ---- helper calls and failure exits

// A call's argument goes in a copy of its own: the allocator holds a
// register passed to a call to the argument's register wherever it can,
// and where that one is taken elsewhere it keeps the value in memory for
// its whole life. Copied, a loop's value keeps a register of its own also
// where an out-of-line failure or a call passes it on.
asmjit::BaseReg JitEmitter::argumentCopy(const asmjit::BaseReg& value) {
    if (value.isGp()) {
        x86::Gp copy = cc_.newInt64();
        cc_.mov(copy, value.as<x86::Gp>().r64());
        return copy;
    }
    x86::Xmm copy = cc_.newXmmSd();
    copyFloat(copy, value.as<x86::Xmm>());
    return copy;
}

InvokeNode* JitEmitter::invokeArgs(const void* fn, TypeId ret, const std::vector<JitCallArg>& args) {
    FuncSignatureBuilder signature(asmjit::CallConvId::kHost);
    signature.setRet(ret);
    std::vector<asmjit::Operand> passed;
    for (const JitCallArg& a : args) {
        signature.addArg(a.type);
        passed.push_back(a.op.isReg() ? asmjit::Operand(argumentCopy(a.op.as<asmjit::BaseReg>())) : a.op);
    }
    InvokeNode* node = nullptr;
    cc_.invoke(&node, Imm(reinterpret_cast<std::intptr_t>(fn)), signature);
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (passed[i].isReg()) {
            node->setArg(i, passed[i].as<asmjit::BaseReg>());
        } else {
            node->setArg(i, passed[i].as<Imm>());
        }
    }
    return node;
}

void JitEmitter::failNow(const char* message, std::uint64_t ip) {
    invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
           {argPtr(table()), argAddress(message), argU64(ip)});
    cc_.jmp(frameStub());
}

// Doubling the bits drops the sign, and every finite magnitude then lies
// below the doubled bits of infinity.
void JitEmitter::failOutOfLine(const Label& failed, const char* message, std::uint64_t ip) {
    const Label stub = frameStub();
    outOfLine([this, failed, message, ip, stub] {
        cc_.bind(failed);
        invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
               {argPtr(table()), argAddress(message), argU64(ip)});
        cc_.jmp(stub);
    });
}

void JitEmitter::failUnlessFinite(const x86::Xmm& x, const char* message, std::uint64_t ip) {
    Label failed = cc_.newLabel();
    x86::Gp bits = bitsOf(x);
    cc_.shl(bits, 1);
    cc_.cmp(bits, constGp(static_cast<std::int64_t>(0xFFE0000000000000ULL)));
    cc_.jae(failed);
    failOutOfLine(failed, message, ip);
}

// Unordered sets the carry flag, so a NaN fails both.
void JitEmitter::failUnlessAbove(const x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip) {
    Label failed = cc_.newLabel();
    cc_.ucomisd(x, constXmm(bound));
    if (orEqual)
        cc_.jb(failed);
    else
        cc_.jbe(failed);
    failOutOfLine(failed, message, ip);
}

void JitEmitter::failUnlessBelow(const x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip) {
    Label failed = cc_.newLabel();
    cc_.ucomisd(constXmm(bound), x);
    if (orEqual)
        cc_.jb(failed);
    else
        cc_.jbe(failed);
    failOutOfLine(failed, message, ip);
}

void JitEmitter::failIfZero(const x86::Xmm& x, const char* message, std::uint64_t ip) {
    x86::Xmm zero = cc_.newXmmSd();
    cc_.xorps(zero, zero);
    const Label zeroOrNan = cc_.newLabel();
    const Label goOn = cc_.newLabel();
    cc_.ucomisd(x, zero);
    cc_.je(zeroOrNan);
    cc_.bind(goOn);
    const Label stub = frameStub();
    outOfLine([this, zeroOrNan, goOn, message, ip, stub] {
        cc_.bind(zeroOrNan);
        cc_.jp(goOn);
        invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
               {argPtr(table()), argAddress(message), argU64(ip)});
        cc_.jmp(stub);
    });
}

void JitEmitter::checkPending() { checkPendingAt(frameStub()); }

void JitEmitter::flushDeferredCheck() {
    if (!checkDeferred_) return;
    checkDeferred_ = false;
    if (!live_) return;
    // The thread's byte where it can be named in one instruction: the
    // table's record asks for its address in a register first.
    static const std::optional<std::int32_t> flag = jitExceptionFlagOffset();
    if (!flag) {
        checkPending();
        return;
    }
    x86::Mem byte = x86::ptr_abs(static_cast<std::uint64_t>(static_cast<std::int64_t>(*flag)), 1);
    byte.setSegment(x86::fs);
    cc_.cmp(byte, 0);
    cc_.jne(frameStub());
}

namespace {

// Whether a deferred test (deferCheck) may wait past the instruction: it
// pushes a constant or a local, computes, makes a text, or makes a struct
// or sets a field of one still on the operand stack, none of which a
// stand-in can leave or be seen through.
bool passesDeferredCheck(const JitInstruction& in, const std::vector<JitStackEntry>& stack) {
    switch (in.op) {
        case Opcode::Const:
        case Opcode::LoadLocal:
        case Opcode::Pop:
        case Opcode::ArrLoad:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::AddInt:
        case Opcode::SubInt:
        case Opcode::MulInt:
        case Opcode::Mod:
        case Opcode::ToString:
        case Opcode::NewStruct:
            return true;
        case Opcode::StructSetField:
            return stack.size() >= 2 && stack[stack.size() - 2].kind == JitKind::FreshStruct;
        case Opcode::StoreLocal: {
            // A text or a number into a local, read later only by code that
            // tests first (a struct's reads by place would read the
            // stand-in's fields).
            if (stack.empty()) return false;
            const JitKind kind = stack.back().kind;
            return kind == JitKind::String || kind == JitKind::Int || kind == JitKind::Float || kind == JitKind::Bool;
        }
        default:
            return false;
    }
}

}  // namespace

void JitEmitter::checkPendingAt(const Label& stub) {
    cc_.cmp(x86::qword_ptr(table(), kJitFailureKindOffset), 0);
    cc_.jne(stub);
}

void JitEmitter::checkCallResult(const x86::Gp& result) {
    const ResultCheck check{cc_.newLabel(), cc_.newLabel(), frameStub()};
    cc_.cmp(result, Imm(kJitFailedCallResult));
    cc_.je(check.check);
    cc_.bind(check.resume);
    resultChecks_.push_back(check);
}

Label JitEmitter::frameStubAt(std::uint64_t ip) {
    auto [it, added] = frameStubs_.try_emplace(ip);
    if (added) it->second = cc_.newLabel();
    return it->second;
}

void JitEmitter::checkCallDepth(std::uint64_t callIp) {
    const DepthFailure& failure = depthFailures_.emplace_back(DepthFailure{cc_.newLabel(), callIp, frameStub()});
    cc_.test(levels_, levels_);
    cc_.jz(failure.failed);
}

void JitEmitter::emitColdCode() {
    inColdCode_ = true;
    presentRecords_.clear();
    indexTests_.valid = false;
    for (const std::function<void()>& code : coldPaths_) code();
    for (const ResultCheck& c : resultChecks_) {
        cc_.bind(c.check);
        cc_.cmp(x86::qword_ptr(table(), kJitFailureKindOffset), 0);
        cc_.jne(c.frame);
        cc_.jmp(c.resume);
    }
    for (const DepthFailure& d : depthFailures_) {
        cc_.bind(d.failed);
        invoke(reinterpret_cast<const void*>(&jit_fail_error), TypeId::kVoid,
               {argPtr(table()), argAddress(kJitDepthExceededMessage), argU64(d.callIp)});
        cc_.jmp(d.frame);
    }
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
           {argPtr(table()), argU64(request_.functionIndex), {ip, TypeId::kUInt64}});
    cc_.jmp(failExit_);
}

// ---- the function

bool JitEmitter::emit(std::uint64_t pos) {
    const JitInstruction in = decodeJitInstruction(request_.program.code.data(), pos);
    if (checkDeferred_ && !passesDeferredCheck(in, stack_)) flushDeferredCheck();
    frameIp_ = in.next;
    const JitInstrInfo* info = infoAt(pos);
    if (info != nullptr && info->mode == JitInstrMode::FailAlways) {
        failNow(info->failMessage, in.next);
        live_ = false;
        return true;
    }
    const JitOpcodeRule* rule = findJitOpcodeRule(request_.program.code[pos]);
    return rule != nullptr && rule->emit(*this, in);
}

x86::Gp JitEmitter::table() {
    x86::Gp r = cc_.newIntPtr("table");
    cc_.mov(r, Imm(reinterpret_cast<std::intptr_t>(&request_.table)));
    return r;
}

void JitEmitter::startLocals(const std::vector<x86::Gp>* given) {
    const std::uint32_t arity = analysis_.arity;
    for (std::uint32_t i = 0; i < analysis_.localCount; ++i) {
        locals_.push_back(given != nullptr && i < arity ? (*given)[i] : cc_.newInt64());
        floatLocals_.push_back(cc_.newXmmSd());
    }
    // A local's Float register is read only where the analysis knows the
    // local holds a Float; the others are never cleared.
    std::vector<bool> holdsFloat(analysis_.localCount, false);
    for (const auto& [pos, state] : analysis_.before) {
        for (std::uint32_t i = 0; i < analysis_.localCount && i < state.locals.size(); ++i) {
            if (state.locals[i] == JitKind::Float) holdsFloat[i] = true;
        }
    }
    for (std::uint32_t i = 0; i < analysis_.localCount; ++i) {
        if (i >= arity) cc_.xor_(locals_[i].r32(), locals_[i].r32());
        if (holdsFloat[i] && (i >= arity || site_ == nullptr)) cc_.xorps(floatLocals_[i], floatLocals_[i]);
    }
    if (site_ == nullptr) return;
    // An inline callee's parameters are the Call's arguments: their very
    // registers where the callee never writes the parameter, which the
    // caller's registers then never see written.
    const std::uint8_t* code = request_.program.code.data();
    std::vector<bool> written(arity, false);
    for (const auto& at : analysis_.before) {
        if (static_cast<Opcode>(code[at.first]) != Opcode::StoreLocal) continue;
        const std::uint32_t p = readOperands(code + at.first)[0];
        if (p < arity) written[p] = true;
    }
    for (std::uint32_t i = 0; i < arity; ++i) {
        const JitStackEntry& arg = site_->args[i];
        if (arg.kind == JitKind::Float) {
            if (written[i]) {
                copyFloat(floatLocals_[i], arg.xmm);
            } else {
                floatLocals_[i] = arg.xmm;
            }
        } else if (written[i]) {
            cc_.mov(locals_[i], arg.gp);
        } else {
            locals_[i] = arg.gp;
        }
    }
}

// The register allocator gives a block the assignment its first way in
// left: a value that went to memory around a call before the loop (a
// helper's, a callee's) would stay there on entry, and the loop would read it
// from memory every round. So the way in reads each local the loop reads,
// each Float constant it takes, and the call levels where it calls, into a
// register first: `test` and `ucomisd` read without writing, and the flags
// they set are dead at a loop's head, where the operand stack is empty. Once
// registers are allocated the reads go again (dropHeldReads).
void JitEmitter::holdLoopValues(std::uint64_t header) {
    using enum Opcode;
    const std::uint8_t* code = request_.program.code.data();
    const auto loop = loopEnds_.find(header);
    if (loop == loopEnds_.end() || !analysis_.before.at(header).stack.empty()) return;
    const std::uint64_t end = loop->second;
    std::set<std::uint32_t> gps;
    std::set<std::uint32_t> xmms;
    std::set<std::uint64_t> constants;
    std::set<std::uint32_t> written;
    bool calls = false;
    for (auto at = analysis_.before.find(header); at != analysis_.before.end() && at->first <= end; ++at) {
        const JitInstruction in = decodeJitInstruction(code, at->first);
        if (in.op == Call) calls = true;
        // A local the loop writes before it reads (in code order) is not
        // held: it is dead at the loop's head, where its register is free
        // for the temporaries its value is computed in.
        if (in.op == StoreLocal) written.insert(in.operand());
        if (in.op == LoadLocal && in.operand() < analysis_.localCount && !written.contains(in.operand())) {
            const JitKind k = at->second.locals[in.operand()];
            if (k == JitKind::Float) xmms.insert(in.operand());
            if (k != JitKind::Float && k != JitKind::Nil && k != JitKind::Unknown) gps.insert(in.operand());
        }
        if (in.op == Const && in.operand() < request_.program.constants.size()) {
            const Runtime::Value& v = request_.program.constants[in.operand()];
            if (v.is(Runtime::ValueKind::Float)) constants.insert(std::bit_cast<std::uint64_t>(v.asFloat()));
        }
    }
    const auto held = [&] { heldReads_.push_back(cc_.cursor()->as<asmjit::InstNode>()); };
    for (const std::uint32_t p : gps) {
        cc_.test(locals_[p], locals_[p]);
        held();
    }
    for (const std::uint32_t p : xmms) {
        cc_.ucomisd(floatLocals_[p], floatLocals_[p]);
        held();
    }
    for (const std::uint64_t bits : constants) {
        const x86::Xmm x = constXmm(std::bit_cast<double>(bits));
        cc_.ucomisd(x, x);
        held();
    }
    if (calls) {
        cc_.test(levels_, levels_);
        held();
    }
}

// A Bool array the function builds and keeps to itself holds its Bools
// packed, a byte each rather than a Value's 24: local p holds Bools, takes
// arrays only from its core.newArray() constructions and from other such
// locals (two boards swapped through a third), and no Return but one
// of that array, no global or field store, no library call but the array
// rows and no Call but one that hands the array to a parameter taking packed
// Bools runs while a stack entry holds p's array. So no code but this
// function's and such callees' names the array while the function runs (the
// interpreter takes a returned array as it is, and a compiled caller keeps it
// packed where every Return gives packed Bools: packedBoolResult); should
// anything else still turn its Bools
// into Values, the range tests fail on the emptied packed storage and the
// helpers read the Values.
//
// A Bool-array parameter (of the first 8, outside a group) is taken so too,
// its word the array's packed Bools whichever storage holds the elements:
// a caller may hand in Values (an array the interpreter or another function
// made), which the range tests send out of line, where the Values are read
// (paramBoolAt). The mask of such parameters goes to compiled callers, which
// hand their arrays' packed Bools to them.
void JitEmitter::findPackedBools() {
    using enum Opcode;
    if (site_ != nullptr || !jitValueLayout().packedBools()) return;
    const std::uint8_t* code = request_.program.code.data();
    const bool params = jitValueLayout().packedBoolParams() && request_.group == nullptr;
    for (std::uint32_t p = params ? 0 : analysis_.arity; p < analysis_.localCount; ++p) {
        if (p < analysis_.arity && (p >= 8 || analysis_.params[p] != JitKind::Array)) continue;
        if (analysis_.elements[p] == JitKind::Bool) packedBools_.insert(p);
    }
    if (packedBools_.empty()) return;
    std::set<std::uint64_t> built;
    for (const auto& [at, after] : analysis_.constructions) {
        const JitInstruction in = decodeJitInstruction(code, at);
        if (in.op == Call && packedBoolResult(in.operand())) built.insert(after);
        if (in.op != CallHostModuleId) continue;
        const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
        if (row != nullptr && row->emit == JitIntrinsicEmit::ArrayNew) built.insert(after);
    }
    // Every write of the local, reached by the walk or taken into a step
    // with the instruction before it (a Call's result), is a construction's,
    // or a copy of another local's array (two arrays swapped through a
    // third), both locals the function's own and both kept packed (settled
    // below, once every other reason has dropped what it drops).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;  // into, from
    std::optional<std::uint32_t> loaded;                          // the local the instruction before loaded
    for (std::uint64_t pos = analysis_.start; pos < analysis_.end;) {
        const JitInstruction in = decodeJitInstruction(code, pos);
        if (in.next == pos) {
            // An instruction the JIT does not measure, out of the walk's reach.
            packedBools_.clear();
            return;
        }
        if (in.op == StoreLocal && !built.contains(in.next)) {
            const auto state = analysis_.before.find(pos);
            const std::int32_t from = state != analysis_.before.end() && !state->second.stack.empty() &&
                                              state->second.stack.back() == JitKind::Array &&
                                              state->second.stackOwners.size() == state->second.stack.size()
                                          ? state->second.stackOwners.back()
                                          : -1;
            if (from >= static_cast<std::int32_t>(analysis_.arity) && in.operand() >= analysis_.arity &&
                loaded == static_cast<std::uint32_t>(from) && static_cast<std::uint32_t>(from) != in.operand()) {
                copies.emplace_back(in.operand(), static_cast<std::uint32_t>(from));
            } else {
                packedBools_.erase(in.operand());
            }
        } else if (in.op == RefLocal) {
            packedBools_.erase(in.operand());
        }
        loaded = in.op == LoadLocal ? std::optional(in.operand()) : std::nullopt;
        pos = in.next;
    }
    // Entries from `kept` up are left packed.
    const auto dropHeld = [this](const JitAnalysisState& s,
                                 std::size_t kept = std::numeric_limits<std::size_t>::max()) {
        for (std::size_t i = 0; i < s.stack.size() && i < s.stackOwners.size() && i < kept; ++i) {
            if (s.stack[i] == JitKind::Array && s.stackOwners[i] >= 0)
                packedBools_.erase(static_cast<std::uint32_t>(s.stackOwners[i]));
        }
    };
    for (const auto& [pos, state] : analysis_.before) {
        // Which array an entry of unknown local is, no instruction could tell.
        for (std::size_t i = 0; i < state.stack.size(); ++i) {
            if (state.stack[i] == JitKind::Array && (i >= state.stackOwners.size() || state.stackOwners[i] < 0)) {
                packedBools_.clear();
                return;
            }
        }
        const JitInstruction in = decodeJitInstruction(code, pos);
        switch (in.op) {
            case CallHostModuleId: {
                const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
                if (row == nullptr || !isArrayRow(row->emit)) dropHeld(state);
                // A row pushed onto an array of rows: rows are read as Values
                // wherever they are read, through the grid or any local.
                if (row != nullptr && row->emit == JitIntrinsicEmit::ArrayPush && !state.stack.empty() &&
                    state.stack.back() == JitKind::Array && state.stackOwners.size() == state.stack.size() &&
                    state.stackOwners.back() >= 0)
                    packedBools_.erase(static_cast<std::uint32_t>(state.stackOwners.back()));
                break;
            }
            case Call: {
                // Arguments for parameters that take packed Bools may be
                // packed; every other array held across the Call may not.
                // Its own parameters are not all known yet: a call of
                // itself hands over none packed.
                const std::uint32_t callee = in.operand();
                const std::uint8_t takes = callee != request_.functionIndex ? packedBoolsTakenBy(callee) : 0;
                const std::size_t arity =
                    callee < request_.program.functions.size() ? request_.program.functions[callee].arity : 0;
                for (std::size_t i = 0; i < state.stack.size() && i < state.stackOwners.size(); ++i) {
                    if (state.stack[i] != JitKind::Array || state.stackOwners[i] < 0) continue;
                    const std::size_t arg = i + arity - state.stack.size();
                    const bool packedArg = i + arity >= state.stack.size() && arg < 8 && ((takes >> arg) & 1u) != 0;
                    if (!packedArg) packedBools_.erase(static_cast<std::uint32_t>(state.stackOwners[i]));
                }
                break;
            }
            case CallValue:
                // No array held across it stays packed.
                dropHeld(state);
                break;
            case Return:
                // The array returned leaves as it is: an interpreted caller
                // keeps its Bools packed, and so does a compiled caller that
                // stores it into a local of packed Bools (jit_frame_take_bools).
                dropHeld(state, state.stack.empty() ? 0 : state.stack.size() - 1);
                break;
            case StoreGlobal:
            case StructSetField:
                dropHeld(state);
                break;
            case StoreLocal:
                // Its array goes into another local, which holds Values
                // unless the copy keeps both packed (settled below).
                if (!state.stack.empty() && state.stack.back() == JitKind::Array &&
                    state.stackOwners.size() == state.stack.size() && state.stackOwners.back() >= 0 &&
                    static_cast<std::uint32_t>(state.stackOwners.back()) != in.operand() &&
                    std::find(copies.begin(), copies.end(),
                              std::pair{in.operand(), static_cast<std::uint32_t>(state.stackOwners.back())}) ==
                        copies.end())
                    packedBools_.erase(static_cast<std::uint32_t>(state.stackOwners.back()));
                break;
            default:
                break;
        }
    }
    // A copy keeps its two locals packed only while both stay so.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (const auto& [into, from] : copies) {
            if (packedBools_.contains(into) != packedBools_.contains(from)) {
                packedBools_.erase(into);
                packedBools_.erase(from);
                dropped = true;
            }
        }
    }
    for (const std::uint32_t p : packedBools_) {
        if (p < analysis_.arity) packedBoolArgMask_ |= static_cast<std::uint8_t>(1u << p);
    }
    returnsPackedBools_ = false;
    for (const auto& [pos, state] : analysis_.before) {
        if (decodeJitInstruction(code, pos).op != Return) continue;
        if (state.stack.empty() || state.stackOwners.size() != state.stack.size() ||
            state.stack.back() != JitKind::Array || !packedBools(state.stackOwners.back())) {
            returnsPackedBools_ = false;
            return;
        }
        returnsPackedBools_ = true;
    }
}

bool JitEmitter::packedBoolResult(std::uint32_t callee) const {
    if (callee == request_.functionIndex || request_.packedBoolResults == nullptr ||
        callee >= request_.program.functions.size())
        return false;
    if (request_.group != nullptr && request_.group->find(callee) >= 0) return false;
    return request_.packedBoolResults[callee] != 0;
}

std::uint8_t JitEmitter::packedBoolsTakenBy(std::uint32_t callee) const {
    if (callee == request_.functionIndex) return packedBoolArgMask_;
    if (request_.packedBoolArgs == nullptr || callee >= request_.program.functions.size()) return 0;
    if (request_.group != nullptr && request_.group->find(callee) >= 0) return 0;
    return request_.packedBoolArgs[callee];
}

bool JitEmitter::packedAt(std::uint64_t pos, std::size_t depth) const {
    if (packedBools_.empty()) return false;
    const JitAnalysisState& s = analysis_.before.at(pos);
    if (s.stack.size() <= depth || s.stackOwners.size() != s.stack.size()) return false;
    return packedBools(s.stackOwners[s.stack.size() - 1 - depth]);
}

// A loop holds local p's array where p holds an array at its header, it
// reads or writes p's elements (Int, Float or Bool), and nothing in it can
// change that array's storage: no StoreLocal p, no library call handed an
// array other than its count (a push or fill may name another local that
// holds the same array), and no Call with an array anywhere on the operand
// stack. Compiled callees never resize an array they are given or read from
// a global, and every callee of compiled code is compiled. No jump from
// outside the loop lands past its header, so every way in runs the loads.
void JitEmitter::findHeldArrays() {
    using enum Opcode;
    if (site_ != nullptr || !jitValueLayout().directArrayAccess()) return;
    const std::uint8_t* code = request_.program.code.data();
    const auto arrayOwnerAt = [this](const JitAnalysisState& s, std::size_t depth) -> std::int32_t {
        if (s.stack.size() <= depth || s.stackOwners.size() != s.stack.size()) return -1;
        const std::size_t at = s.stack.size() - 1 - depth;
        const std::int32_t owner = s.stackOwners[at];
        if (s.stack[at] != JitKind::Array || owner < 0 || static_cast<std::uint32_t>(owner) >= analysis_.localCount)
            return -1;
        return isScalarElementKind(analysis_.elements[static_cast<std::size_t>(owner)]) ? owner : -1;
    };
    const auto holdsArray = [](const JitAnalysisState& s) {
        return std::any_of(s.stack.begin(), s.stack.end(),
                           [](JitKind k) { return k == JitKind::Array || isGlobalArrayKind(k); });
    };
    for (const auto& [header, end] : loopEnds_) {
        const JitAnalysisState& atHeader = analysis_.before.at(header);
        if (!atHeader.stack.empty()) continue;
        bool holds = true;
        std::set<std::uint32_t> accessed;
        std::set<std::uint32_t> written;
        for (const auto& [pos, state] : analysis_.before) {
            const JitInstruction in = decodeJitInstruction(code, pos);
            if (pos < header || pos > end) {
                const bool jump = in.op == Jump || in.op == JumpIfFalse || in.op == JumpIfTrue || in.op == JumpIfNil;
                if (jump && in.operand() > header && in.operand() <= end) holds = false;
                continue;
            }
            std::int32_t owner = -1;
            // A construction is compiled as one step with the StoreLocal
            // that ends it, which the analysis never visits on its own.
            if (const auto built = analysis_.constructions.find(pos); built != analysis_.constructions.end()) {
                const std::uint64_t store = built->second - instructionLength(StoreLocal);
                written.insert(decodeJitInstruction(code, store).operand());
            }
            switch (in.op) {
                case StoreLocal:
                    written.insert(in.operand());
                    break;
                case ArrLoad:
                    owner = arrayOwnerAt(state, 1);
                    break;
                case ArrStore:
                    owner = arrayOwnerAt(state, 2);
                    break;
                case Call:
                case CallValue:
                    if (holdsArray(state)) holds = false;
                    break;
                case CallHostModuleId: {
                    const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
                    if (row != nullptr && row->emit != JitIntrinsicEmit::ArrayCount &&
                        std::find(row->args.begin(), row->args.end(), JitKind::Array) != row->args.end())
                        holds = false;
                    break;
                }
                default:
                    break;
            }
            if (owner >= 0 && atHeader.locals[static_cast<std::size_t>(owner)] == JitKind::Array)
                accessed.insert(static_cast<std::uint32_t>(owner));
        }
        for (const std::uint32_t p : written) accessed.erase(p);
        if (holds && !accessed.empty()) heldLoops_[header] = HeldLoop{end, std::move(accessed), cc_.newLabel()};
    }
}

// The count is the storage's length in bytes over the size of a Value, 24:
// an eighth of the bytes times the inverse of 3 modulo 2^64, exact for a
// multiple of 3.
void JitEmitter::loadHeldArrays(std::uint64_t header) {
    static_assert(sizeof(Runtime::Value) == 24);
    constexpr std::uint64_t kInverseOfThree = 0xAAAAAAAAAAAAAAABULL;
    const auto loop = heldLoops_.find(header);
    if (loop == heldLoops_.end()) return;
    const JitValueLayout layout = jitValueLayout();
    for (const std::uint32_t p : loop->second.arrays) {
        const bool enclosed = std::any_of(heldLoops_.begin(), heldLoops_.end(), [&](const auto& other) {
            return other.first < header && header <= other.second.end && other.second.arrays.contains(p);
        });
        if (enclosed) continue;
        auto [held, added] = heldArrays_.try_emplace(p);
        if (added) held->second = HeldArray{cc_.newIntPtr("elements"), cc_.newInt64("count")};
        // Packed Bools number their bytes; Values their bytes over 24.
        const bool packed = packedBools(static_cast<std::int32_t>(p));
        cc_.mov(held->second.data, x86::ptr(locals_[p], packed ? layout.boolsDataOffset : layout.vectorDataOffset));
        cc_.mov(held->second.count, x86::ptr(locals_[p], packed ? layout.boolsEndOffset : layout.vectorEndOffset));
        cc_.sub(held->second.count, held->second.data);
        if (packed) continue;
        cc_.shr(held->second.count, 3);
        cc_.imul(held->second.count, constGp(static_cast<std::int64_t>(kInverseOfThree)));
    }
    if (const auto carried = carried_.find(header); carried != carried_.end()) {
        // What the first round's reads find, where it lies inside the
        // elements; where not, those reads fail before taking it.
        const CarriedElement& ce = carried->second;
        const HeldArray& held = heldArrays_.at(ce.array);
        const x86::Gp at = cc_.newInt64("carriedAt");
        const asmjit::Label outside = cc_.newLabel();
        if (ce.kind == JitKind::Float) {
            cc_.xorps(ce.xmm, ce.xmm);
        } else {
            cc_.xor_(ce.gp.r32(), ce.gp.r32());
        }
        cc_.lea(at, x86::ptr(locals_[ce.counter], static_cast<std::int32_t>(-ce.step)));
        cc_.cmp(at, held.count);
        cc_.jae(outside);
        cc_.lea(at, x86::ptr(at, at, 1));
        if (ce.kind == JitKind::Float) {
            cc_.movsd(ce.xmm, x86::ptr(held.data, at, 3, layout.floatPayloadOffset));
        } else {
            cc_.mov(ce.gp, x86::ptr(held.data, at, 3, layout.intPayloadOffset));
        }
        cc_.bind(outside);
    }
    cc_.bind(loop->second.inside);
}

const JitEmitter::HeldArray* JitEmitter::heldArray(std::int32_t p, std::uint64_t pos) const {
    if (p < 0) return nullptr;
    for (const auto& [header, loop] : heldLoops_) {
        if (header <= pos && pos <= loop.end && loop.arrays.contains(static_cast<std::uint32_t>(p)))
            return &heldArrays_.at(static_cast<std::uint32_t>(p));
    }
    return nullptr;
}

namespace {

// Whether the instructions strictly between from and to push exactly one
// value above the entry the one at from pushed, without taking that entry:
// only numeric work on locals, constants and elements is followed.
bool oneValueAbove(const std::vector<JitInstruction>& body, std::size_t from, std::size_t to) {
    using enum Opcode;
    std::size_t above = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        std::size_t takes = 0;
        switch (body[i].op) {
            case LoadLocal:
            case Const:
                break;
            case ToInt:
            case ToFloat:
                takes = 1;
                break;
            case Add:
            case Sub:
            case Mul:
            case Div:
            case Mod:
            case AddInt:
            case SubInt:
            case MulInt:
            case BitAnd:
            case BitOr:
            case BitXor:
            case ArrLoad:
                takes = 2;
                break;
            default:
                return false;
        }
        if (takes > above) return false;
        above = above - takes + 1;
    }
    return above == 1;
}

}  // namespace

// A loop carries an element where, between its header and its jump back,
// every other jump leaves it, the jump back follows `c = c + d` (c an Int
// local, d an Int constant other than 0) and nothing else stores into c,
// the one element store of the loop writes element c of an array it holds
// (Int or Float elements, a value of that kind), and one or more reads
// before that store take element c - d of the same local's array with the
// index made right before (`c`, a constant, AddInt or SubInt). No Call, and
// no library call but one compiled in line that takes no array, may write
// an element behind it. So every round that reaches the jump back stored
// element c, and the next round's element c - d is that value.
void JitEmitter::findCarriedElements() {
    using enum Opcode;
    const std::uint8_t* code = request_.program.code.data();
    const auto intConstant = [this](const JitInstruction& in, std::int64_t& v) {
        if (in.op != Const || in.operand() >= request_.program.constants.size()) return false;
        const Runtime::Value& c = request_.program.constants[in.operand()];
        if (!c.is(Runtime::ValueKind::Int)) return false;
        v = c.asInt();
        return true;
    };
    // Bounded so that c - d fits an address's displacement.
    constexpr std::int64_t kMaxStep = 1 << 20;
    for (const auto& [header, loop] : heldLoops_) {
        std::vector<JitInstruction> body;
        for (auto at = analysis_.before.find(header); at != analysis_.before.end() && at->first <= loop.end; ++at)
            body.push_back(decodeJitInstruction(code, at->first));
        const std::size_t n = body.size();
        if (n < 6 || body[n - 1].op != Jump || body[n - 1].operand() != header) continue;
        const JitInstruction& load = body[n - 5];
        const JitInstruction& op = body[n - 3];
        const JitInstruction& store = body[n - 2];
        std::int64_t d = 0;
        if (load.op != LoadLocal || store.op != StoreLocal || load.operand() != store.operand() ||
            !intConstant(body[n - 4], d) || (op.op != AddInt && op.op != SubInt) || d == 0 || d > kMaxStep ||
            d < -kMaxStep)
            continue;
        const std::uint32_t c = store.operand();
        if (c >= analysis_.localCount || analysis_.before.at(header).locals[c] != JitKind::Int) continue;
        const std::int64_t step = op.op == AddInt ? d : -d;
        bool ok = true;
        std::int64_t arrayStore = -1;
        for (std::size_t i = 0; i + 2 < n && ok; ++i) {
            const JitInstruction& in = body[i];
            switch (in.op) {
                case Jump:
                case JumpIfFalse:
                case JumpIfTrue:
                case JumpIfNil:
                    ok = in.operand() < header || in.operand() > loop.end;
                    break;
                case StoreLocal:
                    ok = in.operand() != c;
                    break;
                case Call:
                case CallValue:
                    ok = false;
                    break;
                case CallHostModuleId: {
                    const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
                    ok = row != nullptr &&
                         std::find(row->args.begin(), row->args.end(), JitKind::Array) == row->args.end();
                    break;
                }
                case ArrStore:
                    ok = arrayStore < 0;
                    arrayStore = static_cast<std::int64_t>(i);
                    break;
                default:
                    break;
            }
        }
        if (!ok || arrayStore < 0) continue;
        // The store's index is what the last instruction below its level
        // pushed: a LoadLocal c (the value above it is computed on top).
        const std::size_t si = static_cast<std::size_t>(arrayStore);
        const JitAnalysisState& atStore = analysis_.before.at(body[si].pos);
        const std::size_t level = atStore.stack.size() - 2;
        const std::int32_t owner =
            atStore.stackOwners.size() == atStore.stack.size() ? atStore.stackOwners[atStore.stack.size() - 3] : -1;
        const JitKind kind = atStore.stack.back();
        if (owner < 0 || !loop.arrays.contains(static_cast<std::uint32_t>(owner)) ||
            (kind != JitKind::Int && kind != JitKind::Float) ||
            analysis_.elements[static_cast<std::size_t>(owner)] != kind)
            continue;
        std::size_t producer = si;
        while (producer > 0 && analysis_.before.at(body[producer].pos).stack.size() > level) --producer;
        const JitInstruction& index = body[producer];
        if (analysis_.before.at(index.pos).stack.size() != level || index.op != LoadLocal || index.operand() != c ||
            !oneValueAbove(body, producer, si))
            continue;
        // Only reads before the store: one after it in the same round finds
        // the element the round before stored, not this round's value.
        std::vector<std::uint64_t> reads;
        for (std::size_t i = 3; i < si; ++i) {
            if (body[i].op != ArrLoad) continue;
            const JitAnalysisState& atRead = analysis_.before.at(body[i].pos);
            const std::size_t depth = atRead.stack.size();
            if (atRead.stackOwners.size() != depth || depth < 2 || atRead.stackOwners[depth - 2] != owner) continue;
            std::int64_t e = 0;
            const JitInstruction& rop = body[i - 1];
            if (body[i - 3].op != LoadLocal || body[i - 3].operand() != c || !intConstant(body[i - 2], e) ||
                (rop.op != AddInt && rop.op != SubInt))
                continue;
            if ((rop.op == AddInt ? e : -e) == -step) reads.push_back(body[i].pos);
        }
        if (reads.empty()) continue;
        CarriedElement carried{static_cast<std::uint32_t>(owner), c, step, kind, {}, {}};
        if (kind == JitKind::Float) {
            carried.xmm = cc_.newXmmSd("carried");
        } else {
            carried.gp = cc_.newInt64("carried");
        }
        carried_[header] = carried;
        carriedAt_[body[si].pos] = header;
        for (const std::uint64_t r : reads) carriedAt_[r] = header;
    }
}

// A record read out of an array of records the function built lives as long
// as the array holds it, and a record one of its fields holds as long as the
// field does. Where nothing in the function lets go of such an array (its
// local is never written over once it holds one) or of a record a field
// holds (no field of records is set), every such record outlives the call,
// and a local that only ever takes them (straight from the element read,
// from a field read of another such local, or copied from one) needs no
// share of its own: its register holds the field block, and its frame slot
// is left alone. Such a local is read only by field reads and writes, nil
// tests and Pops (a record never reaches a callee, a global or a Return),
// or by an instruction that takes a share (a store into a field, into a
// dictionary or into another local), which keeps it to shares.
void JitEmitter::findBorrowedRecords() {
    using enum Opcode;
    // Only an array of records lends.
    if (analysis_.lentRecords || std::ranges::none_of(analysis_.elements, isRecordKind)) return;
    const std::uint8_t* code = request_.program.code.data();
    const std::uint32_t localCount = analysis_.localCount;
    // Where a record moves: into `local`, or (local past the locals) into a
    // share another instruction takes; `from` is the instruction that left it
    // on top of the stack, where it falls through to the taker.
    struct Move {
        std::uint32_t local;
        std::uint64_t from;
        bool fresh;  // a struct built on the operand stack
    };
    std::vector<Move> moves;
    std::map<std::uint64_t, std::uint64_t> previousOf;
    std::vector<bool> candidate(localCount, false);
    std::uint64_t previous = analysis_.end;
    for (std::uint64_t pos = analysis_.start; pos < analysis_.end;
         previous = pos, pos += jitInstructionLength(code[pos])) {
        if (!analysis_.before.contains(pos)) continue;
        const bool fallsIn = !analysis_.targets.contains(pos) && previous < pos;
        if (fallsIn) previousOf[pos] = previous;
        const JitAnalysisState& s = analysis_.before.at(pos);
        const JitInstruction in = decodeJitInstruction(code, pos);
        const std::size_t depth = s.stack.size();
        const auto recordAt = [&](std::size_t fromTop) {
            return fromTop < depth && isRecordKind(s.stack[depth - 1 - fromTop]);
        };
        const std::uint64_t top = fallsIn ? previous : analysis_.end;
        switch (in.op) {
            case StoreLocal: {
                const std::uint32_t p = in.operand();
                if (p >= localCount || depth == 0) return;
                const JitKind v = s.stack.back();
                // An array written over lets its records go.
                const bool ownArray =
                    s.stackOwners.size() == depth && s.stackOwners.back() == static_cast<std::int32_t>(p);
                if (s.locals[p] == JitKind::Array && !(v == JitKind::Array && ownArray)) return;
                if (isRecordKind(v) || v == JitKind::FreshStruct) {
                    moves.push_back({p, top, v == JitKind::FreshStruct});
                    if (p >= analysis_.arity) candidate[p] = true;
                }
                break;
            }
            case StructSetField: {
                // A field of records written lets go of the record it held.
                if (depth >= 2 && isRecordKind(s.stack[depth - 2])) {
                    const std::vector<JitShapedField>& shape =
                        analysis_.recordShapes.at(recordShapeOf(s.stack[depth - 2]));
                    const std::string& name = request_.program.constants[in.operand()].asString();
                    for (const JitShapedField& field : shape) {
                        if (field.name == name && isRecordKind(field.kind)) return;
                    }
                }
                if (recordAt(0)) moves.push_back({localCount, top, false});
                break;
            }
            case CallHostModuleId: {
                const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
                if (row != nullptr && row->emit == JitIntrinsicEmit::ArrayNew) {
                    // A new array into a local that holds one lets the old one go.
                    const JitInstruction store = decodeJitInstruction(code, in.next);
                    if (store.op != StoreLocal || store.operand() >= localCount ||
                        s.locals[store.operand()] != JitKind::Nil)
                        return;
                }
                // A record handed to a dictionary takes a share: the last
                // argument alone is followed back.
                for (std::size_t i = 1; i < in.operands[2]; ++i) {
                    if (recordAt(i)) return;
                }
                if (in.operands[2] > 0 && recordAt(0)) moves.push_back({localCount, top, false});
                break;
            }
            case ArrStore:
                // An element of an array of records or nil takes a share.
                if (recordAt(0)) moves.push_back({localCount, top, false});
                break;
            case Dup:
                if (recordAt(0)) return;
                break;
            default:
                break;
        }
    }
    // What the instruction at `at` left on top: a record lent (by an element
    // read, by a field read of a lending local, by a lending local), one
    // with a share of its own (another element or field read, a struct
    // built), or one of a lending local that is not known to lend (-1).
    enum class Source { Lent, Owned, Unknown };
    const auto sourceOf = [&](std::uint64_t at, std::int32_t& local) {
        local = -1;
        if (at >= analysis_.end || !analysis_.before.contains(at)) return Source::Unknown;
        const JitAnalysisState& s = analysis_.before.at(at);
        const JitInstruction in = decodeJitInstruction(code, at);
        const std::size_t depth = s.stack.size();
        if (in.op == LoadLocal) {
            local = static_cast<std::int32_t>(in.operand());
            return in.operand() < localCount && candidate[in.operand()] ? Source::Lent : Source::Owned;
        }
        if (in.op == ArrLoad) {
            if (depth < 2 || s.stackOwners.size() < depth - 1) return Source::Owned;
            const std::int32_t array = s.stackOwners[depth - 2];
            const bool built = array >= static_cast<std::int32_t>(analysis_.arity) &&
                               array < static_cast<std::int32_t>(localCount) &&
                               isRecordKind(analysis_.elements[static_cast<std::size_t>(array)]);
            return built ? Source::Lent : Source::Owned;
        }
        if (in.op == StructGetField) {
            const auto base = previousOf.find(at);
            if (base == previousOf.end()) return Source::Owned;
            const JitInstruction load = decodeJitInstruction(code, base->second);
            const bool lent = load.op == LoadLocal && load.operand() < localCount && candidate[load.operand()];
            return lent ? Source::Lent : Source::Owned;
        }
        return Source::Unknown;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const Move& move : moves) {
            std::int32_t local = -1;
            const Source source = move.fresh ? Source::Owned : sourceOf(move.from, local);
            if (move.local < localCount && candidate[move.local] && source != Source::Lent) {
                candidate[move.local] = false;
                changed = true;
            }
            // A taker of a share copies it out of the local it reads.
            const bool takesShare = move.local >= localCount || !candidate[move.local];
            if (takesShare && source == Source::Unknown) return;
            if (takesShare && local >= 0 && candidate[static_cast<std::size_t>(local)]) {
                candidate[static_cast<std::size_t>(local)] = false;
                changed = true;
            }
        }
    }
    borrowLocals_ = candidate;
    for (const Move& move : moves) {
        if (move.local >= localCount || !candidate[move.local]) continue;
        const auto op = static_cast<Opcode>(code[move.from]);
        if (op == ArrLoad || op == StructGetField) lentReads_.insert(move.from);
    }
    // A record read straight into a compiled callee's struct parameter: the
    // callee keeps nothing, and the array lends it for the call.
    for (const std::uint64_t pos : analysis_.recordArgReads) {
        std::int32_t local = -1;
        if (sourceOf(pos, local) == Source::Lent) lentReads_.insert(pos);
    }
}

bool JitEmitter::recordKnownPresent(const x86::Gp& block) const {
    return !inColdCode_ && std::ranges::find(presentRecords_, block.id()) != presentRecords_.end();
}

void JitEmitter::markRecordPresent(const x86::Gp& block) {
    if (!inColdCode_) presentRecords_.push_back(block.id());
}

bool JitEmitter::sameRun(std::uint64_t from, std::uint64_t to, std::uint32_t index) const {
    if (from >= to || copyingTest_ != nullptr || inColdCode_ || site_ != nullptr) return false;
    // The walk forgets the tests at a jump target too; the bytecode is
    // looked at again here, not only what the walk was told.
    const std::uint8_t* code = request_.program.code.data();
    for (std::uint64_t at = from; at < to; at += jitInstructionLength(code[at])) {
        if (at != from && (analysis_.targets.contains(at) || bodyLabels_.contains(at))) return false;
        if (static_cast<Opcode>(code[at]) == Opcode::StoreLocal && decodeJitInstruction(code, at).operand() == index)
            return false;
    }
    return true;
}

JitEmitter::TestedIndex JitEmitter::testedIndex(std::uint64_t pos, std::uint32_t index, std::uint32_t p) const {
    const IndexTests& t = indexTests_;
    if (!t.valid || t.index != index || !sameRun(t.pos, pos, index)) return {};
    return TestedIndex{t.thrice, t.arrays.contains(p)};
}

void JitEmitter::indexTested(std::uint64_t pos, std::uint32_t index, std::uint32_t p, const x86::Gp& thrice) {
    if (copyingTest_ != nullptr || inColdCode_ || site_ != nullptr) return;
    IndexTests& t = indexTests_;
    // A test of another index, or past what the run vouches for, starts the
    // record afresh.
    if (!t.valid || t.index != index || t.thrice.id() != thrice.id() || !sameRun(t.pos, pos, index))
        t = IndexTests{true, pos, index, thrice, {}};
    t.pos = pos;
    t.arrays.insert(p);
}

void JitEmitter::floatLoaded(std::uint64_t next, asmjit::BaseNode* load, const x86::Mem& at, const x86::Xmm& into) {
    floatLoad_ = FloatLoad{next, load, at, into.id()};
}

std::optional<x86::Mem> JitEmitter::takeFloatLoad(std::uint64_t pos, const x86::Xmm& x) {
    FloatLoad& f = floatLoad_;
    if (f.load == nullptr || f.next != pos || f.into != x.id() || analysis_.targets.contains(pos) ||
        bodyLabels_.contains(pos) || inColdCode_)
        return std::nullopt;
    cc_.removeNode(f.load);
    f.load = nullptr;
    return f.at;
}

const JitEmitter::CarriedElement* JitEmitter::carriedElement(std::uint64_t pos) const {
    const auto at = carriedAt_.find(pos);
    return at == carriedAt_.end() ? nullptr : &carried_.at(at->second);
}

// A loop's body starts on a boundary of this many bytes, so that where the
// code before it ends (which moves with every change elsewhere in the
// function or before it) cannot split its rounds over more fetch blocks
// and cache lines: the padding runs once per entry into the loop.
constexpr std::uint32_t kLoopAlignment = 32;

bool JitEmitter::walk(std::uint64_t openingJump) {
    const std::uint8_t* code = request_.program.code.data();
    bool ok = true;
    for (std::uint64_t pos = analysis_.start; pos < analysis_.end && ok; pos += jitInstructionLength(code[pos])) {
        if (pos < resumeAt_) continue;
        if (!analysis_.before.contains(pos)) {
            live_ = false;
            continue;
        }
        // Other paths meet here: a deferred test is owed on this one, and
        // what this one found of its records holds on it alone.
        if (analysis_.targets.contains(pos) || bodyLabels_.contains(pos)) {
            flushDeferredCheck();
            presentRecords_.clear();
            indexTests_.valid = false;
        }
        if (analysis_.targets.contains(pos)) {
            if (live_) holdLoopValues(pos);
            if (live_ && !flowInto(pos)) {
                ok = false;
                break;
            }
            cc_.bind(labelFor(pos));
            std::vector<JitStackEntry>* join = nullptr;
            if (analysis_.before.at(pos).stack.empty()) {
                stack_.clear();
            } else if (joinStack(pos, join)) {
                stack_ = *join;
            } else {
                ok = false;
                break;
            }
            loadHeldArrays(pos);
        } else if (!live_ && pos != analysis_.start) {
            ok = false;  // reachable only by a jump, yet no target: cannot happen
            break;
        }
        live_ = true;
        if (const auto body = bodyLabels_.find(pos); body != bodyLabels_.end()) {
            cc_.align(asmjit::AlignMode::kCode, kLoopAlignment);
            cc_.bind(body->second);
        }
        ok = emit(pos);
        // The opening's jump, emitted by itself or with its comparison.
        if (leafBranch_ == nullptr && pos <= openingJump && openingJump < std::max(resumeAt_, pos + 1) &&
            cc_.cursor() != nullptr && cc_.cursor()->isInst()) {
            leafBranch_ = cc_.cursor()->as<asmjit::InstNode>();
        }
    }
    return ok;
}

bool JitEmitter::run() {
    const std::uint32_t arity = analysis_.arity;
    const bool frameArg = analysis_.usesFrame;
    asmjit::FuncNode* func = cc_.addFunc(jitCompiledCallSignature(arity, frameArg));
    entry_ = func->label();
    func->frame().addDirtyRegs(asmjit::RegGroup::kGp, request_.savedRegisters);
    frame_ = cc_.newIntPtr("frame");
    levels_ = cc_.newUInt64("levels");
    // Code without a frame reads none; should anything ask, it reads null,
    // as the machine would pass.
    if (frameArg) {
        func->setArg(0, frame_);
    } else {
        cc_.xor_(frame_.r32(), frame_.r32());
        frameClear_ = cc_.cursor();
    }
    const std::uint32_t firstArg = frameArg ? 1 : 0;
    func->setArg(firstArg + arity, levels_);
    std::vector<x86::Gp> given;
    for (std::uint32_t i = 0; i < arity; ++i) {
        given.push_back(cc_.newInt64());
        func->setArg(firstArg + i, given.back());
    }
    // String parameters are read from the frame, which keeps them alive; a
    // borrowed String's address is its word, and a dictionary's table is,
    // and its caller keeps either alive. An array's elements come in its
    // word too, while the frame keeps the array alive; that word is moved
    // below as a fetched value is, since code given arrays calls helpers,
    // across which a value left in its argument register would be spilled.
    bool fetched = std::ranges::find(analysis_.params, JitKind::Array) != analysis_.params.end();
    for (std::uint32_t i = 0; i < arity; ++i) {
        const void* get = nullptr;
        const bool borrowed = i < 8 && ((analysis_.borrowedStringMask >> i) & 1u);
        if (analysis_.params[i] == JitKind::String && !borrowed)
            get = reinterpret_cast<const void*>(&jit_frame_get_string);
        if (get == nullptr) continue;
        given[i] = cc_.newIntPtr();
        invoke(get, TypeId::kIntPtr, {argPtr(frame()), argI32(i)})->setRet(0, given[i]);
        fetched = true;
    }
    // After those calls the body takes what it was given in registers of
    // its own. The allocator holds an argument (and a call's result) in the
    // caller-saved register it comes in wherever it can; live across the
    // calls it went to memory, and a loop entered from here would read it
    // from memory every round.
    if (fetched) {
        const auto moved = [this](x86::Gp& r) {
            x86::Gp copy = cc_.newInt64();
            cc_.mov(copy, r);
            r = copy;
        };
        if (frameArg) moved(frame_);
        moved(levels_);
        for (x86::Gp& g : given) moved(g);
    }
    failExit_ = cc_.newLabel();
    // This function's own level, where it calls anything: what is left is
    // what its Calls test and pass on.
    const std::uint8_t* code = request_.program.code.data();
    if (std::any_of(analysis_.before.begin(), analysis_.before.end(), [&](const auto& at) {
            const auto op = static_cast<Opcode>(code[at.first]);
            return op == Opcode::Call || op == Opcode::CallValue;
        })) {
        cc_.sub(levels_, 1);
    }
    // A function whose record parameter the machine checks whole counts
    // its entries, which its allowance of checks grows with.
    if (analysis_.recordArgMask != 0 && !analysis_.recordsCheckedAsRead && request_.table.recordChecks != nullptr) {
        x86::Gp counter = cc_.newIntPtr("entries");
        cc_.mov(counter,
                Imm(reinterpret_cast<std::uintptr_t>(&request_.table.recordChecks[request_.functionIndex].calls)));
        cc_.add(x86::qword_ptr(counter), 1);
    }
    startLocals(&given);
    // A Float parameter arrives as its bits.
    for (std::uint32_t i = 0; i < arity; ++i) {
        if (analysis_.params[i] == JitKind::Float) cc_.movq(floatLocals_[i], locals_[i]);
    }

    findRotatableLoops();
    for (const auto& [pos, state] : analysis_.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op != Opcode::Jump && op != Opcode::JumpIfFalse && op != Opcode::JumpIfTrue && op != Opcode::JumpIfNil)
            continue;
        const std::uint64_t target = readOperands(code + pos)[0];
        if (target <= pos) loopEnds_[target] = std::max(loopEnds_[target], pos);
    }
    findPackedBools();
    findHeldArrays();
    findCarriedElements();
    findBorrowedRecords();
    constantsAt_ = cc_.cursor();
    // Where the opening test's jump is, for a function that returns at once
    // on one side of it; past the end where there is none.
    std::uint64_t openingJump = analysis_.end;
    if (analysis_.returnKind == JitKind::Int) {
        if (const auto opening = jitLeafReturnOf(request_.program, request_.functionIndex)) openingJump = opening->jump;
    }
    const bool ok = walk(openingJump);
    emitColdCode();
    if (frameClear_ != nullptr && !frameRead_) cc_.removeNode(frameClear_);
    cc_.bind(failExit_);
    x86::Gp failed = cc_.newInt64();
    cc_.mov(failed, Imm(kJitFailedCallResult));
    cc_.ret(failed);
    cc_.endFunc();
    if (ok) emitMachineEntry(arity, frameArg);
    return ok;
}

// The callee has no loops and calls nothing, so no loop test is copied and
// no level is taken; the caller's frame and levels stand for its own.
bool JitEmitter::runInline() {
    levels_ = site_->caller->levels();
    failExit_ = site_->callStub;
    startLocals(nullptr);
    return walk(analysis_.end) && !live_;
}

// The machine's way in (jitNativeSignature): the compiled-call entry with
// the levels the machine left in the table, so the machine's calls cost one
// call more and compiled calls nothing for the machine's convention.
void JitEmitter::emitMachineEntry(std::uint32_t arity, bool frameArg) {
    asmjit::FuncNode* func = cc_.addFunc(jitNativeSignature());
    std::vector<x86::Gp> words;
    x86::Gp table = cc_.newIntPtr("table");
    x86::Gp frame = cc_.newIntPtr("frame");
    func->setArg(0, table);
    func->setArg(1, frame);
    for (std::uint32_t i = 0; i < arity; ++i) {
        words.push_back(cc_.newInt64());
        func->setArg(2 + i, words.back());
    }
    // The machine passes every String, array and dictionary in the frame,
    // which keeps it alive for the call: a borrowed String's address, an
    // array's elements (its packed Bools for a parameter that takes them,
    // its storage left as it is) and a dictionary's table go on in their
    // words.
    for (std::uint32_t i = 0; i < arity && i < 8; ++i) {
        const void* get =
            ((analysis_.borrowedStringMask >> i) & 1u)  ? reinterpret_cast<const void*>(&jit_frame_get_string)
            : analysis_.params[i] == JitKind::Dict      ? reinterpret_cast<const void*>(&jit_frame_get_dict)
            : packedBools(static_cast<std::int32_t>(i)) ? reinterpret_cast<const void*>(&jit_frame_get_bools)
            : analysis_.params[i] == JitKind::Array     ? reinterpret_cast<const void*>(&jit_frame_get_array)
                                                        : nullptr;
        if (get == nullptr) continue;
        invoke(get, TypeId::kIntPtr, {argPtr(frame), argI32(i)})->setRet(0, words[i]);
    }
    // The entered function's own level and the calls allowed below it.
    x86::Gp levels = cc_.newUInt64("levels");
    cc_.mov(levels, x86::qword_ptr(table, kJitCallsLeftOffset));
    cc_.add(levels, 1);
    InvokeNode* call = nullptr;
    cc_.invoke(&call, entry_, jitCompiledCallSignature(arity, frameArg));
    std::uint32_t next = 0;
    if (frameArg) call->setArg(next++, frame);
    for (const x86::Gp& w : words) call->setArg(next++, w);
    call->setArg(next, levels);
    x86::Gp result = cc_.newInt64("result");
    call->setRet(0, result);
    cc_.ret(result);
    cc_.endFunc();
    machineEntry_ = func->label();
}

void dropHeldReads(JitRequest& request) {
    for (asmjit::InstNode* read : request.heldReads) request.compiler->removeNode(read);
    request.heldReads.clear();
}

// ---- the function compiler's entry point

bool translateFunction(JitRequest& request) {
    JitFunctionAnalysis analysis;
    if (!analyzeFunction(request, analysis)) {
        request.uncompiledCallee = analysis.uncompiledCallee;
        request.uncompiledCalleeKinds = analysis.uncompiledCalleeKinds;
        return false;
    }
    if (request.compiler == nullptr) return false;
    JitEmitter emitter(request, analysis);
    if (!emitter.run()) return false;
    request.machineEntry = emitter.machineEntry();
    request.compiledEntry = emitter.entryLabel();
    request.leafBranch = emitter.leafBranch();
    request.heldReads = emitter.heldReads();
    request.usesFrame = analysis.usesFrame;
    request.stringArgMask = analysis.stringArgMask;
    request.borrowedArgMask = analysis.borrowedStringMask;
    request.boolArgMask = analysis.boolArgMask;
    request.arrayArgMask = analysis.arrayArgMask;
    request.floatElementMask = analysis.floatElementMask;
    request.boolElementMask = analysis.boolElementMask;
    request.packedBoolArgMask = emitter.packedBoolArgMask();
    request.returnsPackedBools = emitter.returnsPackedBools();
    request.stringElementMask = analysis.stringElementMask;
    request.floatArgMask = analysis.floatArgMask;
    request.structElementMask = analysis.structElementMask;
    request.structArgMask = analysis.structArgMask;
    const std::uint8_t* code = request.program.code.data();
    for (const auto& [pos, state] : analysis.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        const bool jump =
            op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::JumpIfNil;
        if (!jump && op != Opcode::Call && op != Opcode::CallValue) continue;
        if (jump) {
            if (readOperands(code + pos)[0] <= pos) request.loops = true;
            continue;
        }
        // A CallValue calls one of the functions its value may be.
        const std::vector<std::uint32_t> targets = op == Opcode::CallValue
                                                       ? analysis.valueCallTargets.at(pos).targets
                                                       : std::vector<std::uint32_t>{readOperands(code + pos)[0]};
        for (const std::uint32_t target : targets) {
            if (target == request.functionIndex) {
                request.loops = true;
                request.callsItself = true;
            } else if (std::find(request.callees.begin(), request.callees.end(), target) == request.callees.end()) {
                request.callees.push_back(target);
            }
        }
    }
    request.shape = analysis.shape;
    request.recordArgMask = analysis.recordArgMask;
    request.recordSlotsMask = analysis.recordSlotsMask;
    request.sharedStructArgMask = analysis.sharedStructArgMask;
    if (analysis.recordSlotsMask != 0 && isRecordKind(analysis.returnKind))
        request.returnRecordShape = analysis.recordShapes.at(recordShapeOf(analysis.returnKind));
    for (std::uint32_t i = 0; i < analysis.arity && i < 8; ++i) {
        if ((analysis.recordSlotsMask >> i) & 1u)
            request.recordShape = analysis.recordShapes.at(recordShapeOf(analysis.elements[i]));
    }
    request.recordsCheckedAsRead = analysis.recordsCheckedAsRead;
    for (std::uint32_t i = 0; i < analysis.arity && i < 8; ++i) {
        if ((analysis.recordArgMask >> i) & 1u)
            request.recordShape = analysis.recordShapes.at(recordShapeOf(analysis.params[i]));
    }
    request.stringTemps = analysis.stringTemps;
    request.returnKind = analysis.returnKind;
    request.returnElements = analysis.returnElements;
    request.returnStruct = analysis.returnStruct;
    request.globalSummary = analysis.globals;
    return true;
}

}  // namespace BrackwenScript::Script::VM
