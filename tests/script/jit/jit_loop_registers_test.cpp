// A loop without calls reads nothing from the function's stack frame: the
// values it reads stay in registers also where calls before it (the
// helpers that fetch Array parameters at the entry, a helper called in an
// earlier loop) sent them to memory. The register allocator gives a loop
// the assignment of its first way in, so without care such a value would be
// loaded from its spill slot every round.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bench/vm_bench_programs.h"
#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"

namespace VantaHollow::Testing {
namespace {

namespace x86 = asmjit::x86;
using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

// for (i = 0; i < n; ++i) body, in local i.
void countTo(FunctionBuilder& f, const std::string& name, std::uint32_t i, std::uint32_t n,
             const std::function<void()>& body) {
    f.pushInt(0).storeLocal(i).label(name).loadLocal(i).loadLocal(n).ltInt().jumpIfFalse(name + "End");
    body();
    f.loadLocal(i).pushInt(1).addInt().storeLocal(i).jump(name).label(name + "End");
}

// f(a, n, scale) over an array a of n Floats: the remainder of a[0] by 7.0
// (a helper call) when withCall, then the loop the test reads, which sums
// a[i] * scale + 1.5 and calls nothing.
BytecodeProgram sums(bool withCall) {
    ProgramBuilder b;
    // locals: 0 a, 1 n, 2 scale, 3 i, 4 s
    FunctionBuilder& f = b.function("f", 3, 5);
    f.pushFloat(0.0).storeLocal(4);
    if (withCall) f.loadLocal(0).pushInt(0).arrLoad().pushFloat(7.0).mod().storeLocal(4);
    countTo(f, "sum", 3, 1, [&] {
        f.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad().loadLocal(2).mul().pushFloat(1.5).add().add().storeLocal(4);
    });
    f.loadLocal(4).ret();
    return b.load();
}

// The instructions of the function's last loop after register allocation:
// from its body's label (the one an alignment precedes) to the branch back
// to it.
std::vector<const asmjit::InstNode*> lastLoop(x86::Compiler& cc) {
    std::vector<const asmjit::InstNode*> loop;
    const asmjit::BaseNode* body = nullptr;
    for (const asmjit::BaseNode* at = cc.firstNode(); at != nullptr; at = at->next()) {
        if (at->type() == asmjit::NodeType::kAlign && at->next() != nullptr && at->next()->isLabel()) body = at->next();
    }
    if (body == nullptr) return loop;
    const std::uint32_t label = body->as<asmjit::LabelNode>()->labelId();
    for (const asmjit::BaseNode* at = body->next(); at != nullptr; at = at->next()) {
        if (!at->isInst()) continue;
        const auto* inst = at->as<asmjit::InstNode>();
        loop.push_back(inst);
        if (inst->opCount() == 1 && inst->op(0).isLabel() && inst->op(0).id() == label) return loop;
    }
    return {};
}

TEST(JitLoopRegisters, ALoopWithoutCallsReadsNoSpillSlot) {
    struct Case {
        std::string_view name;
        bool withCall;
    };
    const Case cases[] = {
        {"after the fetch of the array parameter", false},
        {"after a helper call", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = sums(c.withCall);
        const std::vector<Value> arguments = {Value::fromArray(Bench::floatArray(8, 1.25)), Value::fromInt(8),
                                              Value::fromFloat(2.0)};
        JitDispatchTable table;
        asmjit::CodeHolder holder;
        holder.init(asmjit::Environment::host());
        x86::Compiler cc(&holder);
        JitRequest request{.program = program,
                           .functionIndex = 0,
                           .table = table,
                           .arguments = arguments.data(),
                           .argumentCount = arguments.size(),
                           .compiler = &cc};
        ASSERT_TRUE(translateFunction(request));
        ASSERT_EQ(cc.runPasses(), asmjit::kErrorOk);
        const std::vector<const asmjit::InstNode*> loop = lastLoop(cc);
        ASSERT_FALSE(loop.empty()) << "no aligned loop body found";
        bool readsMemory = false;
        for (const asmjit::InstNode* inst : loop) {
            for (std::uint32_t i = 0; i < inst->opCount(); ++i) {
                const asmjit::Operand& op = inst->op(i);
                if (op.isMem() && op.as<x86::Mem>().hasBaseReg() && op.as<x86::Mem>().baseId() == x86::Gp::kIdSp) {
                    ADD_FAILURE() << "instruction " << inst->id() << " reads the stack frame";
                }
                if (op.isMem()) readsMemory = true;
            }
        }
        // The elements themselves are read from memory, so the walk saw the
        // loop's body.
        EXPECT_TRUE(readsMemory);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
