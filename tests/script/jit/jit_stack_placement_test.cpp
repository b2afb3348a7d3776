// Where the operand stack lies against the code the run loop reads: its first
// slot half a page past the code's start within a page, whatever the heap
// held before (the JIT's setup and compiles allocate ahead of it), with the
// JIT off and on, and again once a deep run has grown it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "jit_test_support.h"

namespace VantaHollow::Testing::JitStackPlacementTests {
namespace {

constexpr std::uintptr_t kPage = 4096;

// main(): probe(), then down(depth) + the probe's answer. down(n) = n == 0 ?
// probe() : 1 + down(n - 1), each level holding its 1 on the operand stack,
// so that a deep one grows the stack.
BytecodeProgram probedProgram() {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 1);
    main.callHost("t", "probe", 0).loadLocal(0).call("down").addInt().ret();
    FunctionBuilder& down = b.function("down", 1, 1);
    down.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").callHost("t", "probe", 0).ret();
    down.label("more").pushInt(1).loadLocal(0).pushInt(1).subInt().call("down").addInt().ret();
    return b.load();
}

TEST(JitStackPlacement, StackStartsHalfAPagePastTheCode) {
    struct Case {
        std::string_view name;
        bool jit;
        std::size_t heldBefore;  // bytes the heap hands out before the machine is made
        std::int64_t depth;
    };
    const std::vector<Case> cases = {
        {"interpreted, nothing held before", false, 0, 3},
        {"interpreted, a small block held before", false, 40, 3},
        {"interpreted, a large block held before", false, 3000, 3},
        {"JIT on, nothing held before", true, 0, 3},
        {"JIT on, a block held before", true, 1000, 3},
        {"interpreted, grown by a deep run", false, 40, 500},
        {"JIT on, grown by a deep run", true, 40, 500},
    };
    const BytecodeProgram program = probedProgram();
    const auto* code = program.proof.runCode.empty() ? program.code.data() : program.proof.runCode.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<char[]> held(c.heldBefore > 0 ? new char[c.heldBefore] : nullptr);
        VirtualMachine vm;
        if (c.jit) vm.enableJit(std::make_unique<JitBackendAsmJit>());
        std::vector<std::uintptr_t> offsets;
        ASSERT_TRUE(
            vm.registerHostModuleFunctionWithVm("t", "probe", 0, [&](VirtualMachine& m, const std::vector<Value>&) {
                const auto first = reinterpret_cast<std::uintptr_t>(m.valueStack.begin());
                offsets.push_back((first - reinterpret_cast<std::uintptr_t>(code)) % kPage);
                return Value::fromInt(100);
            }));
        const Value result = vm.callFunction(program, "main", {Value::fromInt(c.depth)});
        EXPECT_EQ(result.asInt(), 200 + c.depth);
        ASSERT_EQ(offsets.size(), 2u);
        for (const std::uintptr_t offset : offsets) {
            EXPECT_GE(offset, kPage / 2);
            EXPECT_LT(offset, kPage / 2 + alignof(Value));
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitStackPlacementTests
