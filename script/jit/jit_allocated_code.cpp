// The passes over allocated code (see jit_allocated_code.h). asmjit's
// allocator, as of the version named there, leaves each function as: its
// prolog, the body with every return but the last turned into a jump to the
// function's exit label, then that label and one epilog (restores and a
// ret) before the function's end sentinel. The passes read that shape and
// leave anything else as it is.

#include "script/jit/jit_allocated_code.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace BrackwenScript::Script::VM {

namespace x86 = asmjit::x86;

// Works on each function in two steps: reads the epilog after the exit label into a list, then
// walks the body and puts that list in place of every unconditional jump to the label. With an
// epilog of pop rbx and ret, two such jumps become two copies and the answer is 2. The original
// epilog stays for the code that falls into it.
std::size_t copyEpilogs(x86::Compiler& compiler) {
    constexpr std::size_t kLongestEpilog = 8;
    std::size_t copied = 0;
    for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
        if (!node->isFunc()) continue;
        auto* func = node->as<asmjit::FuncNode>();
        std::vector<asmjit::InstNode*> epilog;
        bool complete = false;
        // Only a list that reaches its ret within the limit counts as complete; a ret as the
        // eighth instruction still does. Nodes that are not instructions are passed over and not
        // copied.
        for (asmjit::BaseNode* at = func->exitNode()->next(); at != nullptr && epilog.size() < kLongestEpilog;
             at = at->next()) {
            if (at == func->endNode()) break;
            if (!at->isInst()) continue;
            auto* inst = at->as<asmjit::InstNode>();
            if (inst->id() == x86::Inst::kIdJmp || inst->id() == x86::Inst::kIdCall) break;
            epilog.push_back(inst);
            if (inst->id() == x86::Inst::kIdRet) {
                complete = true;
                break;
            }
        }
        if (!complete) continue;
        const asmjit::Label exit = func->exitLabel();
        for (asmjit::BaseNode* at = func->next(); at != nullptr && at != func->endNode();) {
            // Read before the jump is removed, and it also keeps the walk from visiting the copies
            // just inserted.
            asmjit::BaseNode* next = at->next();
            if (at->isInst()) {
                auto* inst = at->as<asmjit::InstNode>();
                if (inst->id() == x86::Inst::kIdJmp && inst->opCount() == 1 && inst->op(0).isLabel() &&
                    inst->op(0).as<asmjit::Label>().id() == exit.id()) {
                    // New instructions go in after the cursor, which moves on with each, so the
                    // copies stand behind the jump in their own order.
                    asmjit::BaseNode* saved = compiler.setCursor(inst);
                    for (const asmjit::InstNode* e : epilog)
                        compiler.emitInst(e->baseInst(), e->operands(), e->opCount());
                    // The cursor must not go back to the jump, which the next line takes out of
                    // the list, so its predecessor stands in.
                    compiler.setCursor(saved == inst ? inst->prev() : saved);
                    compiler.removeNode(inst);
                    ++copied;
                }
            }
            at = next;
        }
    }
    return copied;
}

// Turns "jnz L; xor eax, eax; ret; L: body; ret" into "jz O; L: body; ret; O: xor eax, eax; ret".
// Every check comes before the first change, so an answer of false leaves the code untouched.
bool moveLeafOutOfLine(x86::Compiler& compiler, asmjit::InstNode* branch) {
    if (branch == nullptr || branch->opCount() != 1 || !branch->op(0).isLabel()) return false;
    std::optional<x86::CondCode> taken;
    // Looks the condition up by trying each code's jump against the branch, as the condition
    // itself is needed for the negation below. A plain jmp matches none and is refused.
    for (std::uint8_t c = 0; c <= static_cast<std::uint8_t>(x86::CondCode::kMaxValue); ++c) {
        if (x86::Inst::jccFromCond(static_cast<x86::CondCode>(c)) == branch->id())
            taken = static_cast<x86::CondCode>(c);
    }
    if (!taken) return false;
    std::vector<asmjit::BaseNode*> leaf;
    asmjit::BaseNode* at = branch->next();
    for (; at != nullptr && at->isInst(); at = at->next()) {
        const asmjit::InstId id = at->as<asmjit::InstNode>()->id();
        leaf.push_back(at);
        if (id == x86::Inst::kIdRet) break;
        // The range test relies on asmjit numbering its conditional jumps together from ja to jz.
        // Code that branches or calls is not the straight run this pass can move.
        if (id == x86::Inst::kIdJmp || id == x86::Inst::kIdCall || (id >= x86::Inst::kIdJa && id <= x86::Inst::kIdJz))
            return false;
    }
    if (at == nullptr || !at->isInst() || leaf.empty()) return false;
    const asmjit::BaseNode* target = at->next();
    // The target must stand right behind the leaf: once the leaf is gone, the reversed branch
    // falls through to whatever follows it.
    if (target == nullptr || !target->isLabel() ||
        target->as<asmjit::LabelNode>()->labelId() != branch->op(0).as<asmjit::Label>().id()) {
        return false;
    }
    // The function's end, after code that never falls through.
    asmjit::BaseNode* end = at->next();
    while (end != nullptr && (end->type() != asmjit::NodeType::kSentinel ||
                              end->as<asmjit::SentinelNode>()->sentinelType() != asmjit::SentinelType::kFuncEnd)) {
        end = end->next();
    }
    if (end == nullptr || end->prev() == nullptr || !end->prev()->isInst()) return false;
    const asmjit::InstId last = end->prev()->as<asmjit::InstNode>()->id();
    // The leaf is appended here, so the code before it must not run on into it.
    if (last != x86::Inst::kIdRet && last != x86::Inst::kIdJmp) return false;

    asmjit::BaseNode* saved = compiler.setCursor(end->prev());
    const asmjit::Label outOfLine = compiler.newLabel();
    compiler.bind(outOfLine);
    // Each node is unlinked and added again at the cursor, which keeps the leaf's order behind the
    // new label.
    for (asmjit::BaseNode* node : leaf) {
        compiler.removeNode(node);
        compiler.addNode(node);
    }
    compiler.setCursor(saved);
    branch->setId(x86::Inst::jccFromCond(x86::negateCond(*taken)));
    branch->setOp(0, outOfLine);
    return true;
}

// Builds three bit masks and answers used & preserved & ~saved. If the code uses rbx (3) and r12
// (12), both preserved, and the frame lists only rbx, the answer is 0x1000.
std::uint32_t unsavedPreservedRegisters(x86::Compiler& compiler) {
    std::uint32_t used = 0;
    std::uint32_t saved = 0;
    std::uint32_t preserved = 0;
    // A register that only forms an address counts as used too, so memory operands give their base
    // and index. The ids are physical ones only after allocation; the mask by 31 keeps the shift
    // in range.
    const auto note = [&used](const asmjit::Operand& op) {
        if (op.isReg() && op.as<asmjit::BaseReg>().group() == asmjit::RegGroup::kGp) {
            used |= 1u << (op.id() & 31u);
        } else if (op.isMem()) {
            const auto& mem = op.as<asmjit::BaseMem>();
            if (mem.hasBaseReg()) used |= 1u << (mem.baseId() & 31u);
            if (mem.hasIndexReg()) used |= 1u << (mem.indexId() & 31u);
        }
    };
    for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
        if (node->isFunc()) {
            const asmjit::FuncNode* func = node->as<asmjit::FuncNode>();
            preserved |= func->detail().preservedRegs(asmjit::RegGroup::kGp);
            saved |= func->frame().dirtyRegs(asmjit::RegGroup::kGp);
        }
        if (!node->isInst()) continue;
        const asmjit::InstNode* inst = node->as<asmjit::InstNode>();
        for (std::uint32_t i = 0; i < inst->opCount(); ++i) note(inst->op(i));
    }
    // The code uses rsp without its being listed as saved, so it would be reported if its bit
    // stayed.
    preserved &= ~(1u << x86::Gp::kIdSp);
    return used & preserved & ~saved;
}

// Takes the largest frame, not the sum over the functions; 0 when the compiler holds none.
std::size_t nativeFrameBytes(x86::Compiler& compiler) {
    constexpr std::size_t kReturnAddress = 8;
    std::size_t largest = 0;
    for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
        if (!node->isFunc()) continue;
        const asmjit::FuncFrame& frame = node->as<asmjit::FuncNode>()->frame();
        // The second figure adds the parts up: 16 bytes of pushed registers and an adjustment of
        // 40 give 8 + 16 + 40 = 64. The larger of the two figures is kept.
        std::size_t bytes = std::max<std::size_t>(frame.saOffsetFromSP(),
                                                  kReturnAddress + frame.pushPopSaveSize() + frame.stackAdjustment());
        if (frame.hasDynamicAlignment()) bytes += frame.finalStackAlignment();
        largest = std::max(largest, bytes);
    }
    return largest;
}

}  // namespace BrackwenScript::Script::VM
