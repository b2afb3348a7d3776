// A computed value compared with an Int constant and branched on
// (`tokens[at[0]] == -3`, `i % 3 == 1`) runs as one fused instruction on the
// plain body: every answer and error must be what the three instructions give
// one by one, on both bodies, with the JIT off and counting, a back edge
// among them.

#include <memory>
#include <string>
#include <string_view>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/instruments.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace TopBranchDetail {

// main(args) on both bodies, JIT off or counting: the outcomes alike.
std::string topBranchOutcome(const BytecodeProgram& program, const std::vector<Value>& args, bool jit) {
    std::string first;
    for (const bool instrumented : {false, true}) {
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
        if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
        const std::string outcome =
            runOutcomeText(vm, [&] { return Runtime::valueToString(vm.callFunction(program, "main", args)); });
        if (first.empty()) first = outcome;
        EXPECT_EQ(outcome, first) << (instrumented ? "instrumented" : "plain");
    }
    return first;
}

}  // namespace TopBranchDetail
using namespace TopBranchDetail;

TEST(TopBranch, AComputedValueAgainstAConstantBranchesAsItsInstructions) {
    using Op = FunctionBuilder& (FunctionBuilder::*)();
    struct Compare {
        std::string_view name;
        Op op;
        VM::FusedForm form;
        bool (*holds)(std::int64_t, std::int64_t);
    };
    const Compare compares[] = {
        {"==", &FunctionBuilder::eqInt, VM::FusedForm::TopBranchEqIntConst, [](auto a, auto b) { return a == b; }},
        {"!=", &FunctionBuilder::neqInt, VM::FusedForm::TopBranchEqIntConst, [](auto a, auto b) { return a != b; }},
        {"<", &FunctionBuilder::ltInt, VM::FusedForm::TopBranchLtIntConst, [](auto a, auto b) { return a < b; }},
        {">=", &FunctionBuilder::geInt, VM::FusedForm::TopBranchLtIntConst, [](auto a, auto b) { return a >= b; }},
        {">", &FunctionBuilder::gtInt, VM::FusedForm::TopBranchGtIntConst, [](auto a, auto b) { return a > b; }},
        {"<=", &FunctionBuilder::leInt, VM::FusedForm::TopBranchGtIntConst, [](auto a, auto b) { return a <= b; }},
    };
    constexpr std::int64_t kConstant = -3;
    for (const Compare& c : compares) {
        for (const bool jumpIfTrue : {false, true}) {
            // main(x): the top is what id(x) returns, so that any value gets there.
            ProgramBuilder b;
            b.function("id", 1, 1).loadLocal(0).ret();
            FunctionBuilder& m = b.function("main", 1, 1);
            m.loadLocal(0).call("id").label("seq").pushInt(kConstant);
            (m.*c.op)();
            if (jumpIfTrue) {
                m.jumpIfTrue("taken");
            } else {
                m.jumpIfFalse("taken");
            }
            m.pushString("fell through").ret();
            m.label("taken").pushString("taken").ret();
            const BytecodeProgram program = b.load();
            ASSERT_TRUE(VM::codeProofHolds(program));
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(c.form));
            for (const bool jit : {false, true}) {
                for (const std::int64_t x : {kConstant - 1, kConstant, kConstant + 1, INT64_MIN, INT64_MAX}) {
                    SCOPED_TRACE(std::to_string(x) + " " + std::string(c.name) + (jumpIfTrue ? ", if true" : "") +
                                 (jit ? ", JIT on" : ""));
                    const bool taken = c.holds(x, kConstant) == jumpIfTrue;
                    EXPECT_EQ(topBranchOutcome(program, {Value::fromInt(x)}, jit),
                              std::string("returned ") + (taken ? "taken" : "fell through") + " stack 0");
                }
                for (const Value& x : {Value::fromFloat(-3.0), Value(), Value::fromString("-3")}) {
                    SCOPED_TRACE(Runtime::valueToString(x) + " " + std::string(c.name) + (jit ? ", JIT on" : ""));
                    EXPECT_EQ(topBranchOutcome(program, {x}, jit), "raised bad variant access stack 0");
                }
            }
        }
    }
}

// A loop whose back edge is the fused branch (`while (i = i + 1) < n`): with
// the JIT counting, the edge is left to the branch, which counts it.
TEST(TopBranch, ABackEdgeTurnsAsOften) {
    // main(n): local 1 i
    ProgramBuilder b;
    FunctionBuilder& m = b.function("main", 1, 2);
    m.pushInt(0).storeLocal(1);
    m.label("loop").loadLocal(1).pushInt(1).addInt().dup().storeLocal(1);
    m.label("seq").pushInt(100).ltInt().jumpIfTrue("loop");
    m.loadLocal(1).loadLocal(0).addInt().ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::TopBranchLtIntConst));
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        EXPECT_EQ(topBranchOutcome(program, {Value::fromInt(5)}, jit), "returned 105 stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
