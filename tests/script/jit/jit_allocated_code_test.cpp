// The passes over allocated code fire on known functions as asmjit lays them
// out: should a library upgrade change that layout, these fail instead of
// the passes doing nothing unseen.

#include "script/jit/jit_allocated_code.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing::JitAllocatedCodeTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
namespace x86 = asmjit::x86;

// rec(n) = n == 0 ? 0 : 1 + rec(n - 1): two returns and a base case on one
// side of its opening test.
BytecodeProgram recursion() {
    ProgramBuilder b;
    AddCountDown(b, "rec");
    return b.load();
}

// One function of the program translated for an Int argument, its
// registers allocated: what the backend holds before the passes run.
struct Allocated {
    explicit Allocated(const BytecodeProgram& program) : compiler(&initialized(holder)) {
        JitRequest request{.program = program,
                           .functionIndex = 0,
                           .table = table,
                           .arguments = &argument,
                           .argumentCount = 1,
                           .compiler = &compiler};
        translated = translateFunction(request);
        leafBranch = request.leafBranch;
        allocated = translated && compiler.runPasses() == asmjit::kErrorOk;
    }
    static asmjit::CodeHolder& initialized(asmjit::CodeHolder& holder) {
        holder.init(asmjit::Environment::host());
        return holder;
    }
    // Jumps to a function's exit label, across every function.
    std::size_t exitJumps() {
        std::size_t jumps = 0;
        for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
            if (!node->isFunc()) continue;
            const std::uint32_t exit = node->as<asmjit::FuncNode>()->exitLabel().id();
            for (asmjit::BaseNode* at = node->next(); at != nullptr && at->type() != asmjit::NodeType::kSentinel;
                 at = at->next()) {
                if (!at->isInst()) continue;
                const auto* inst = at->as<asmjit::InstNode>();
                if (inst->id() == x86::Inst::kIdJmp && inst->op(0).isLabel() && inst->op(0).id() == exit) ++jumps;
            }
        }
        return jumps;
    }

    JitDispatchTable table;
    Value argument = Value::fromInt(3);
    asmjit::CodeHolder holder;
    x86::Compiler compiler;
    asmjit::InstNode* leafBranch = nullptr;
    bool translated = false;
    bool allocated = false;
};

TEST(JitAllocatedCode, WrittenForThisAsmjit) {
    EXPECT_EQ(ASMJIT_LIBRARY_VERSION, kJitAllocatedCodeAsmjit)
        << "another asmjit: check the passes in jit_allocated_code.cpp against its allocated code";
}

TEST(JitAllocatedCode, EpilogsAreCopiedIntoEveryReturn) {
    const BytecodeProgram program = recursion();
    Allocated rec(program);
    ASSERT_TRUE(rec.allocated);
    const std::size_t jumps = rec.exitJumps();
    ASSERT_GT(jumps, 0u) << "the allocator no longer sends returns to a shared epilog";
    EXPECT_EQ(copyEpilogs(rec.compiler), jumps);
    EXPECT_EQ(rec.exitJumps(), 0u);
}

TEST(JitAllocatedCode, TheBaseCaseMovesAfterTheLastReturn) {
    const BytecodeProgram program = recursion();
    Allocated rec(program);
    ASSERT_TRUE(rec.allocated);
    ASSERT_NE(rec.leafBranch, nullptr);
    // As the backend runs them: the leaf's return is its own only once its
    // epilog is copied in.
    copyEpilogs(rec.compiler);
    const asmjit::InstId before = rec.leafBranch->id();
    ASSERT_TRUE(moveLeafOutOfLine(rec.compiler, rec.leafBranch));
    EXPECT_NE(rec.leafBranch->id(), before) << "the branch turns round";
    // The branch's new target lies past every return of the function but
    // the moved one, whose code follows it.
    const std::uint32_t target = rec.leafBranch->op(0).id();
    bool returnAfterBranch = false;
    bool targetBound = false;
    for (asmjit::BaseNode* at = rec.leafBranch->next(); at != nullptr; at = at->next()) {
        if (at->isLabel() && at->as<asmjit::LabelNode>()->labelId() == target) {
            targetBound = true;
            break;
        }
        if (at->isInst() && at->as<asmjit::InstNode>()->id() == x86::Inst::kIdRet) returnAfterBranch = true;
    }
    EXPECT_TRUE(targetBound);
    EXPECT_TRUE(returnAfterBranch);
    EXPECT_FALSE(moveLeafOutOfLine(rec.compiler, nullptr));
}

TEST(JitAllocatedCode, ACalleeSavedRegisterLeftOutOfTheSavesIsFound) {
    const BytecodeProgram program = recursion();
    Allocated rec(program);
    ASSERT_TRUE(rec.allocated);
    EXPECT_EQ(unsavedPreservedRegisters(rec.compiler), 0u);
    // rbx filled after allocation, where the prolog cannot know of it.
    rec.compiler.setCursor(rec.compiler.firstNode());
    rec.compiler.mov(x86::rbx, x86::rax);
    EXPECT_EQ(unsavedPreservedRegisters(rec.compiler), 1u << x86::Gp::kIdBx);
}

TEST(JitAllocatedCode, TheFrameSizeCoversThePrologsPushesAndLocals) {
    struct Case {
        std::string_view name;
        std::uint32_t block;  // bytes of stack the function takes for itself
    };
    const Case cases[] = {{"no block", 0}, {"1 KB", 1024}, {"12 KB", 12 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asmjit::CodeHolder holder;
        holder.init(asmjit::Environment::host());
        x86::Compiler cc(&holder);
        asmjit::FuncNode* func = cc.addFunc(asmjit::FuncSignatureT<std::int64_t, std::int64_t>());
        x86::Gp a = cc.newInt64();
        func->setArg(0, a);
        if (c.block != 0) {
            x86::Gp at = cc.newIntPtr();
            cc.lea(at, cc.newStack(c.block, 8));
            cc.mov(x86::qword_ptr(at), a);
        }
        // More values live at once than the registers a function may use
        // freely: some go to callee-saved registers, which the prolog pushes.
        std::vector<x86::Gp> live;
        for (int i = 0; i < 12; ++i) {
            live.push_back(cc.newInt64());
            cc.lea(live.back(), x86::ptr(a, i));
        }
        for (const x86::Gp& v : live) cc.imul(a, v);
        cc.ret(a);
        cc.endFunc();
        ASSERT_EQ(cc.runPasses(), asmjit::kErrorOk);

        // What the prolog takes: the return address, the pushes, the
        // adjustment of rsp.
        std::size_t pushes = 0;
        std::int64_t adjusted = 0;
        for (asmjit::BaseNode* at = cc.firstNode(); at != nullptr; at = at->next()) {
            if (!at->isInst()) continue;
            const auto* inst = at->as<asmjit::InstNode>();
            if (inst->id() == x86::Inst::kIdPush) ++pushes;
            if (inst->id() == x86::Inst::kIdSub && inst->op(0).isReg() && inst->op(0).id() == x86::Gp::kIdSp) {
                adjusted = inst->op(1).as<asmjit::Imm>().value();
                break;
            }
            if (inst->id() == x86::Inst::kIdCall) break;
        }
        EXPECT_GT(pushes, 0u);
        EXPECT_GE(adjusted, static_cast<std::int64_t>(c.block));
        EXPECT_EQ(nativeFrameBytes(cc), 8 + 8 * pushes + static_cast<std::size_t>(adjusted));
    }
}

// Float copies go between whole registers (movaps). The allocator must
// bring a spilled side into a register with its own 8-byte move, never put
// the slot into the copy: a 16-byte access would overrun the slot and fault
// on its alignment.
TEST(JitAllocatedCode, FloatCopiesNeverTakeASpillSlot) {
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder holder;
    holder.init(runtime.environment());
    x86::Compiler cc(&holder);
    asmjit::FuncNode* func = cc.addFunc(asmjit::FuncSignatureT<double, double>());
    x86::Xmm a = cc.newXmmSd();
    func->setArg(0, a);
    // More Floats live at once than there are xmm registers, each a copy of
    // the one before with 1 added, then each copied again into the sum:
    // some copies read or fill a slot.
    std::vector<x86::Xmm> live{a};
    x86::Xmm one = cc.newXmmSd();
    x86::Gp bits = cc.newInt64();
    cc.mov(bits, asmjit::Imm(0x3ff0000000000000));
    cc.movq(one, bits);
    for (int i = 0; i < 24; ++i) {
        x86::Xmm next = cc.newXmmSd();
        cc.movaps(next, live.back());
        cc.addsd(next, one);
        live.push_back(next);
    }
    x86::Xmm sum = cc.newXmmSd();
    cc.xorps(sum, sum);
    for (const x86::Xmm& v : live) {
        x86::Xmm copy = cc.newXmmSd();
        cc.movaps(copy, v);
        cc.addsd(sum, copy);
    }
    cc.ret(sum);
    cc.endFunc();
    ASSERT_EQ(cc.runPasses(), asmjit::kErrorOk);

    std::size_t spillAccesses = 0;
    std::size_t copiesWithMemory = 0;
    for (asmjit::BaseNode* at = cc.firstNode(); at != nullptr; at = at->next()) {
        if (!at->isInst()) continue;
        const auto* inst = at->as<asmjit::InstNode>();
        const bool memory = inst->opCount() == 2 && (inst->op(0).isMem() || inst->op(1).isMem());
        if (memory) ++spillAccesses;
        if (memory && inst->id() == x86::Inst::kIdMovaps) ++copiesWithMemory;
    }
    ASSERT_GT(spillAccesses, 0u) << "nothing spilled: the case shows nothing";
    EXPECT_EQ(copiesWithMemory, 0u);

    x86::Assembler assembler(&holder);
    ASSERT_EQ(cc.serializeTo(&assembler), asmjit::kErrorOk);
    double (*fn)(double) = nullptr;
    ASSERT_EQ(runtime.add(&fn, &holder), asmjit::kErrorOk);
    // x + (x + 1) + ... + (x + 24)
    EXPECT_EQ(fn(0.5), 25 * 0.5 + 300.0);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitAllocatedCodeTests
