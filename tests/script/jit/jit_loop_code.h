#pragma once
// The loops of a function's code after register allocation, for tests that
// read what the allocator made of a loop.

#include <cstdint>
#include <utility>
#include <vector>

#include <asmjit/x86.h>

namespace VantaHollow::Testing {

// The instructions of each of the function's loops after register
// allocation, in code order: from a body's label (one an alignment precedes)
// to the branch back to it.
inline std::vector<std::vector<const asmjit::InstNode*>> allLoops(asmjit::x86::Compiler& cc) {
    std::vector<std::vector<const asmjit::InstNode*>> loops;
    for (const asmjit::BaseNode* at = cc.firstNode(); at != nullptr; at = at->next()) {
        if (at->type() != asmjit::NodeType::kAlign || at->next() == nullptr || !at->next()->isLabel()) continue;
        const std::uint32_t label = at->next()->as<asmjit::LabelNode>()->labelId();
        std::vector<const asmjit::InstNode*> loop;
        for (const asmjit::BaseNode* in = at->next()->next(); in != nullptr; in = in->next()) {
            if (!in->isInst()) continue;
            const auto* inst = in->as<asmjit::InstNode>();
            loop.push_back(inst);
            if (inst->opCount() == 1 && inst->op(0).isLabel() && inst->op(0).id() == label) {
                loops.push_back(std::move(loop));
                break;
            }
        }
    }
    return loops;
}

// The instructions of the function's last loop after register allocation.
inline std::vector<const asmjit::InstNode*> lastLoop(asmjit::x86::Compiler& cc) {
    std::vector<std::vector<const asmjit::InstNode*>> loops = allLoops(cc);
    return loops.empty() ? std::vector<const asmjit::InstNode*>{} : loops.back();
}

}  // namespace VantaHollow::Testing
