// Element accesses through the arrays a loop holds, in one straight run of
// code: an index an earlier access found inside an array is not tested
// again against that array, its tripling is reused, and a Float element
// read right before an addition, subtraction or product on its right is
// read by that operation itself. The answers, errors and their offsets stay
// the interpreter's: a store into the index, a jump landing between the
// accesses and another array test again; random programs over two Float
// arrays of different lengths, read and written past their ends now and
// then, answer alike both ways.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "script/vm/opcode.h"
#include "tests/script/jit/jit_loop_code.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::VerifiedIndices {
namespace {

namespace x86 = asmjit::x86;
using BrackwenScript::Script::VM::Opcode;

// f's locals: 0 a (five Floats), 1 b (three Floats), 2 j, 3 s, 4 k.
constexpr std::uint16_t kLocals = 5;

// a = [1.5, 2.25, -3.0, 0.5, 4.0], b = [0.75, -1.25, 2.5], s = 0.0.
void twoArrays(FunctionBuilder& f) {
    core(f, "newArray", 0).storeLocal(0);
    for (const double v : {1.5, 2.25, -3.0, 0.5, 4.0}) core(f.loadLocal(0).pushFloat(v), "arrayPush", 2).pop();
    core(f, "newArray", 0).storeLocal(1);
    for (const double v : {0.75, -1.25, 2.5}) core(f.loadLocal(1).pushFloat(v), "arrayPush", 2).pop();
    f.pushFloat(0.0).storeLocal(3);
}

// f with the two arrays, body run for j from 0 below rounds, answering s.
std::function<void(ProgramBuilder&)> overTwoArrays(std::int64_t rounds,
                                                   const std::function<void(FunctionBuilder&)>& body) {
    return mainReturnsF(kLocals, [rounds, body](FunctionBuilder& f) {
        twoArrays(f);
        loop(f, "j", 2, rounds, [&] { body(f); });
        f.loadLocal(3).ret();
    });
}

TEST(JitVerifiedIndices, AccessesAfterATestedOneAnswerAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"a row updated in place from another, then summed, to the last bit",
         overTwoArrays(3,
                       [](FunctionBuilder& f) {
                           // a[j] = a[j] - 0.3 * b[j]; s = s + a[j] * b[j]
                           f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad();
                           f.pushFloat(0.3).loadLocal(1).loadLocal(2).arrLoad().mul().sub().arrStore().pop();
                           f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().loadLocal(1).loadLocal(2).arrLoad();
                           f.mul().add().storeLocal(3);
                       }),
         "value 3 -11.7",
         {"f"}},
        {"the shorter array's read past its end fails after the longer's passed",
         overTwoArrays(5,
                       [](FunctionBuilder& f) {
                           f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().loadLocal(1).loadLocal(2).arrLoad();
                           f.mul().add().storeLocal(3);
                       }),
         "error ArrLoad: index out of range",
         {"f"}},
        {"a store past the shorter array's end after a read of the longer",
         overTwoArrays(5,
                       [](FunctionBuilder& f) {
                           f.loadLocal(1).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad().pushFloat(2.0).mul();
                           f.arrStore().pop();
                       }),
         "error ArrStore: index out of range",
         {"f"}},
        {"an index stored between two reads of one array is tested again",
         overTwoArrays(4,
                       [](FunctionBuilder& f) {
                           // k = j; s = s + a[k]; k = k + 2; s = s - a[k]
                           f.loadLocal(2).storeLocal(4);
                           f.loadLocal(3).loadLocal(0).loadLocal(4).arrLoad().add().storeLocal(3);
                           f.loadLocal(4).pushInt(2).addInt().storeLocal(4);
                           f.loadLocal(3).loadLocal(0).loadLocal(4).arrLoad().sub().storeLocal(3);
                       }),
         "error ArrLoad: index out of range",
         {"f"}},
        {"a read where a path that skipped the first one joins is tested again",
         overTwoArrays(5,
                       [](FunctionBuilder& f) {
                           // if j < 3 then s = s + b[j] end; s = s * b[j]
                           f.loadLocal(2).pushInt(3).ltInt().jumpIfFalse("joined");
                           f.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().add().storeLocal(3);
                           f.label("joined").loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().mul().storeLocal(3);
                       }),
         "error ArrLoad: index out of range",
         {"f"}},
    };
    checkJitCases(cases);
}

TEST(JitVerifiedIndices, ARowUpdateTestsEachArrayOnceAndMultipliesFromMemory) {
    // f(): the update a[j] = a[j] - 0.3 * b[j] over the two arrays.
    ProgramBuilder b;
    FunctionBuilder& f = b.function("f", 0, kLocals);
    twoArrays(f);
    loop(f, "j", 2, 3, [&] {
        f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad();
        f.pushFloat(0.3).loadLocal(1).loadLocal(2).arrLoad().mul().sub().arrStore().pop();
    });
    f.loadLocal(3).ret();
    const BrackwenScript::Script::BytecodeProgram program = b.load();
    BrackwenScript::Script::VM::JitDispatchTable table;
    asmjit::CodeHolder holder;
    holder.init(asmjit::Environment::host());
    x86::Compiler cc(&holder);
    VirtualMachine vm;
    registerCoreAndDebug(vm);
    BrackwenScript::Script::VM::JitRequest request{
        .program = program, .functionIndex = 0, .table = table, .hostRegistry = &vm.hostRegistry, .compiler = &cc};
    ASSERT_TRUE(BrackwenScript::Script::VM::translateFunction(request));
    ASSERT_EQ(cc.runPasses(), asmjit::kErrorOk);
    const std::vector<const asmjit::InstNode*> loop = lastLoop(cc);
    ASSERT_FALSE(loop.empty());
    int rangeTests = 0;
    int triplings = 0;
    int registerLoads = 0;
    int productsFromMemory = 0;
    for (const asmjit::InstNode* inst : loop) {
        if (inst->id() == x86::Inst::kIdJae) ++rangeTests;
        if (inst->id() == x86::Inst::kIdLea) ++triplings;
        const bool fromMemory = inst->opCount() == 2 && inst->op(1).isMem();
        if (inst->id() == x86::Inst::kIdMovsd && fromMemory) ++registerLoads;
        if (inst->id() == x86::Inst::kIdMulsd && fromMemory) ++productsFromMemory;
    }
    // One test per array (the store through a is covered by a's read), one
    // tripling of j, a's element the only one loaded into a register.
    EXPECT_EQ(rangeTests, 2);
    EXPECT_EQ(triplings, 1);
    EXPECT_EQ(registerLoads, 1);
    EXPECT_EQ(productsFromMemory, 1);
}

// Random functions f(a, b) over two Float arrays f builds, of lengths 3 to 5:
// in loops of up to six rounds, reads and writes through the loop's counter
// or through a second index local k (which the body steps now and then),
// Float arithmetic on elements, conditional stretches that a later access
// meets at their join, and sums into s. Past an array's end the access
// fails, at its own offset.
class VerifiedIndicesFunction : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b (Ints, unused), 2 x, 3 y (arrays), 4 s, 5 k, 6-7 loop counters.
    static constexpr std::uint16_t kLocals = 8;

    VerifiedIndicesFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        for (const std::uint32_t array : {2u, 3u}) {
            core(f_, "newArray", 0).storeLocal(array);
            const int n = 3 + pick(3);
            for (int i = 0; i < n; ++i)
                core(f_.loadLocal(array).pushFloat(0.25 * (pick(17) - 8)), "arrayPush", 2).pop();
        }
        f_.pushFloat(0.5).storeLocal(4).pushInt(0).storeLocal(5);
        countedLoop(6, 6, [&] { body(); });
        f_.loadLocal(4).ret();
    }

private:
    void body() {
        const int statements = 2 + pick(4);
        for (int i = 0; i < statements; ++i) statement();
    }

    std::uint32_t array() { return pick(2) == 0 ? 2u : 3u; }
    // Mostly the counter; the index local now and then.
    std::uint32_t index() { return pick(4) == 0 ? 5u : static_cast<std::uint32_t>(5 + loops_); }

    void element() { f_.loadLocal(array()).loadLocal(index()).arrLoad(); }

    void operation() {
        static constexpr Opcode kOps[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div};
        f_.emit(kOps[pick(4)]);
    }

    void floatExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            switch (pick(4)) {
                case 0:
                    f_.pushFloat(pick(2) == 0 ? 0.3 : -1.75);
                    break;
                case 1:
                    f_.loadLocal(4);
                    break;
                default:
                    element();
                    break;
            }
            return;
        }
        floatExpr(depth - 1);
        floatExpr(depth - 1);
        operation();
    }

    void statement() {
        switch (pick(6)) {
            case 0: {
                // x[i] = x[i] op expr, through one index local.
                const std::uint32_t x = array();
                const std::uint32_t i = index();
                f_.loadLocal(x).loadLocal(i).loadLocal(x).loadLocal(i).arrLoad();
                floatExpr(2);
                operation();
                f_.arrStore().pop();
                break;
            }
            case 1:
                f_.loadLocal(4);
                floatExpr(2);
                operation();
                f_.storeLocal(4);
                break;
            case 2:
                // k = counter + c, or k stepped.
                if (pick(2) == 0) {
                    f_.loadLocal(static_cast<std::uint32_t>(5 + loops_)).pushInt(pick(3) - 1).addInt().storeLocal(5);
                } else {
                    f_.loadLocal(5).pushInt(1).addInt().storeLocal(5);
                }
                break;
            case 3:
                // A stretch run only while k is small, which the code after
                // it meets at its join.
                ifElse([&] { f_.loadLocal(5).pushInt(2 + pick(2)).ltInt(); }, [&] { statement(); }, [] {});
                break;
            case 4:
                if (loops_ < 2) {
                    countedLoop(7, 4, [&] { body(); });
                    break;
                }
                [[fallthrough]];
            default: {
                // y[i] = expr, another array's elements in the expression.
                f_.loadLocal(array()).loadLocal(index());
                floatExpr(2);
                f_.arrStore().pop();
                break;
            }
        }
    }
};

TEST(JitVerifiedIndices, RandomProgramsOverTwoArraysAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * 7919);
        ProgramBuilder b;
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
        VerifiedIndicesFunction(rng, b.function("f", 2, VerifiedIndicesFunction::kLocals)).build();
        const BothRuns runs =
            runBothWays(b.load(), {Value::fromInt(1), Value::fromInt(2)}, registerRandomProgramModules);
        if (hasName(runs.compiled.compiled, "f")) ++compiled;
    }
    // The arrays hold Floats only: every f compiles.
    EXPECT_EQ(compiled, kPrograms);
}

}  // namespace
}  // namespace VantaHollow::Testing::VerifiedIndices
