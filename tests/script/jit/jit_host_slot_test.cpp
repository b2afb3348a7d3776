// Compiled code runs a standard-library function in place of a host call
// only when the machine's slot holds the library's own function; otherwise
// the call, and with it the function, stays with the interpreter.

#include <algorithm>
#include <array>

#include "script/stdlib/math_module.h"
#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitHostSlotTests {
namespace {

// Binds both modules the calls below use, math and str. Two machines run it last, after placing
// their own functions, and still expect 99, so registration must leave an occupied slot as it is.
void registerLibrary(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_math(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

// Ignores its arguments and gives 99, which neither library function returns for these inputs (5
// and 3), so the outcome alone tells which function ran.
Value answer99(VirtualMachine&, const std::vector<Value>&) { return Value::fromInt(99); }

struct Machine {
    std::string_view name;
    std::function<void(VirtualMachine&)> prepare;
    // Whether f, the function making the host call, is expected to have compiled code.
    bool compiles;
    // The interpreter's outcome of math.abs(-5) and str.len("abc"), as far as given.
    std::array<std::string_view, 2> expected;
};

TEST(JitHostSlots, IntrinsicsOnlyWhereTheSlotHoldsTheLibrarysFunction) {
    const Machine machines[] = {
        {"the library registered", registerLibrary, true, {"value 2 5", "value 2 3"}},
        {"no module registered",
         nullptr,
         false,
         {"error unknown host module id call: moduleId=1, fnId=6",
          "error unknown host module id call: moduleId=2, fnId=2"}},
        {"host functions bound into the slots before the library registers",
         [](VirtualMachine& vm) {
             // Binds by number: module id, function id, argument count. The ids must match those
             // in the calls table, or f would reach the library's function and answer 5 or 3.
             vm.bindHostFunctionSlot(1, 6, 1, answer99);  // math.abs
             vm.bindHostFunctionSlot(2, 2, 1, answer99);  // str.len
             registerLibrary(vm);
         },
         false,
         {"value 2 99", "value 2 99"}},
        {"host functions registered by the library's names first",
         [](VirtualMachine& vm) {
             // Reaches the same slots by name instead of by id.
             vm.registerHostModuleFunctionWithVm("math", "abs", 1, answer99);
             vm.registerHostModuleFunctionWithVm("str", "len", 1, answer99);
             registerLibrary(vm);
         },
         false,
         {"value 2 99", "value 2 99"}},
    };
    struct Call {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
    };
    // Order matters: calls[i] is checked against expected[i] of every machine.
    const Call calls[] = {
        {"math.abs", [](FunctionBuilder& f) { f.pushInt(-5).callHostId(1, 6, 1).ret(); }},
        {"str.len", [](FunctionBuilder& f) { f.pushString("abc").callHostId(2, 2, 1).ret(); }},
    };
    for (const Machine& m : machines) {
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            const Call& c = calls[i];
            SCOPED_TRACE(std::string(m.name) + ", " + std::string(c.name));
            ProgramBuilder b;
            // The host call sits alone in f, so whether f compiled shows how that one call was
            // treated, apart from main.
            b.function("main", 0, 0).call("f").ret();
            c.body(b.function("f", 0, 0));
            const BytecodeProgram program = b.load();
            const BothRuns runs = runBothWays(program, {}, m.prepare);
            // Compares only as many leading characters as the expectation has.
            EXPECT_EQ(runs.interpreted.outcome.substr(0, m.expected[i].size()), m.expected[i]);
            EXPECT_EQ(hasName(runs.compiled.compiled, "f"), m.compiles) << runs.compiled.outcome;
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitHostSlotTests
