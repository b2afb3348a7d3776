// One machine, several programs: compiled code belongs to the program it was
// compiled from.

#include <optional>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitProgramsTests {
namespace {

BytecodeProgram returning(std::int64_t value) {
    ProgramBuilder b;
    b.function("main", 0, 0).call("f").ret();
    b.function("f", 0, 0).pushInt(value).ret();
    return b.load();
}

TEST(JitPrograms, EachProgramRunsItsOwnCode) {
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    const BytecodeProgram first = returning(1);
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(first, "main", {})), "value 2 1");
    const BytecodeProgram second = returning(2);
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(second, "main", {})), "value 2 2");
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(first, "main", {})), "value 2 1");
    // A copy has constants of its own, so it is another program too.
    const BytecodeProgram copy = first;
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(copy, "main", {})), "value 2 1");
}

// A program built where a destroyed one lived is not mistaken for it.
TEST(JitPrograms, AProgramAtADeadProgramsAddressRunsItsOwnCode) {
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    std::optional<BytecodeProgram> slot(returning(1));
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(*slot, "main", {})), "value 2 1");
    slot.reset();
    slot.emplace(returning(3));
    EXPECT_EQ(outcomeText(vm.callFunctionRaw(*slot, "main", {})), "value 2 3");
}

}  // namespace
}  // namespace VantaHollow::Testing::JitProgramsTests
