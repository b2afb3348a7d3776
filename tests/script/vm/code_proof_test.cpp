// The load-time proof: which programs it accepts, the stack room it records,
// and that a program it refuses still runs (on the checked loop body) with
// the same results and errors as with instruments on.

#include "script/vm/code_proof.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/vm_bench_programs.h"
#include "bench/vm_compare_programs.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::VM::codeProofHolds;
using BrackwenScript::Script::VM::Opcode;
using Body = std::function<void(ProgramBuilder&, FunctionBuilder&)>;

BytecodeProgram programWithMain(const Body& body, std::uint16_t arity = 1, std::uint16_t locals = 2) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", arity, locals);
    body(b, main);
    return b.load();
}

// What running main showed, plainly or under a profile (one instruction at
// a time, every check made).
std::string outcome(const BytecodeProgram& program, bool profiled) {
    VirtualMachine vm;
    BrackwenScript::Script::VM::ProfileCounters counters{};
    if (profiled) vm.profileCounters = &counters;
    return runOutcomeText(vm, [&] {
        return BrackwenScript::Script::Runtime::valueToString(vm.callFunction(program, "main", {Value::fromInt(3)}));
    });
}

TEST(CodeProof, HoldsForTheBenchmarkPrograms) {
    using namespace VantaHollow::Bench;
    const std::function<void(ProgramBuilder&)> builders[] = {
        addFib,           addSumLoop,
        addSpectralNorm,  addNBody,
        addStandardNBody, addBinaryTrees,
        addStringAdd,     addStringConcat,
        addNaiveAppend,   [](ProgramBuilder& b) { addDictionary(b, false); },
    };
    for (std::size_t i = 0; i < std::size(builders); ++i) {
        SCOPED_TRACE(i);
        ProgramBuilder b;
        builders[i](b);
        const BytecodeProgram program = b.load();
        EXPECT_TRUE(codeProofHolds(program));
    }
}

// The room is the deepest the frame's own stack gets: the operands of the
// deepest instruction, a handler's thrown value, a call's arguments.
TEST(CodeProof, RecordsEachFunctionsStackRoom) {
    ProgramBuilder b;
    b.function("flat", 0, 1).pushInt(1).ret();
    b.function("three", 0, 1).pushInt(1).pushInt(2).pushInt(3).addInt().addInt().ret();
    b.function("dup", 0, 1).pushInt(1).pushInt(2).dup().pop().addInt().ret();
    // Two values held when the handler catches: the thrown one makes three.
    b.function("handler", 0, 1)
        .pushInt(1)
        .pushInt(2)
        .pushHandler("caught")
        .pushNil()
        .throwValue()
        .label("caught")
        .pop()
        .addInt()
        .ret();
    b.function("caller", 0, 1).pushInt(1).pushInt(2).pushInt(3).pushInt(4).call("sum3").addInt().ret();
    b.function("sum3", 3, 3).loadLocal(0).loadLocal(1).addInt().loadLocal(2).addInt().ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(codeProofHolds(program));
    const std::uint32_t expected[] = {1, 3, 3, 3, 4, 2};
    for (std::size_t f = 0; f < std::size(expected); ++f) {
        SCOPED_TRACE(program.functions[f].name);
        EXPECT_EQ(program.proof.stackRoom[f], expected[f]);
    }
}

// Code the proof cannot vouch for: refused, and run on the checked body with
// the errors and offsets of the instrumented run.
TEST(CodeProof, RefusesWhatItCannotProveAndStillRunsIt) {
    struct Case {
        std::string_view name;
        Body body;
    };
    const Case cases[] = {
        {"an operand cut off by the end of code",
         [](ProgramBuilder&, FunctionBuilder& f) {
             f.raw({7, 1, 0});
         }},
        {"a local past the frame's count", [](ProgramBuilder&, FunctionBuilder& f) { f.loadLocal(2).ret(); }},
        {"a constant past the table",
         [](ProgramBuilder&, FunctionBuilder& f) { f.emit(Opcode::Const, {100000}).ret(); }},
        {"a pop of an empty frame stack", [](ProgramBuilder&, FunctionBuilder& f) { f.pop().pushInt(1).ret(); }},
        {"falling off the end of code", [](ProgramBuilder&, FunctionBuilder& f) { f.pushInt(1).pop(); }},
        {"a jump to the end of code", [](ProgramBuilder&, FunctionBuilder& f) { f.jump("end").label("end"); }},
        {"a jump past the end of code",
         [](ProgramBuilder&, FunctionBuilder& f) { f.emit(Opcode::Jump, {100000}).pushInt(1).ret(); }},
        {"two depths where paths join",
         [](ProgramBuilder&, FunctionBuilder& f) {
             f.pushBool(true).jumpIfFalse("join").pushInt(1).label("join").pushInt(2).ret();
         }},
        {"a call that takes the caller's values",
         [](ProgramBuilder& b, FunctionBuilder& f) {
             b.function("popper", 0, 1).pop().pop().pushInt(1).ret();
             f.pushInt(5).pushInt(6).call("popper").ret();
         }},
        {"a method call without a receiver", [](ProgramBuilder&, FunctionBuilder& f) { f.callMethod("m", 0).ret(); }},
        // The plain body's struct instructions take their names' kind as proved.
        {"a struct type named by an Int",
         [](ProgramBuilder& b, FunctionBuilder& f) {
             f.emit(Opcode::NewStruct, {b.constant(ImageConstant::ofInt(5))}).ret();
         }},
        {"a field read named by an Int",
         [](ProgramBuilder& b, FunctionBuilder& f) {
             f.newStruct("P").emit(Opcode::StructGetField, {b.constant(ImageConstant::ofInt(5))}).ret();
         }},
        {"a field write named by a Float",
         [](ProgramBuilder& b, FunctionBuilder& f) {
             f.newStruct("P").pushInt(1).emit(Opcode::StructSetField, {b.constant(ImageConstant::ofFloat(0.5))}).ret();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = programWithMain(c.body);
        EXPECT_FALSE(codeProofHolds(program));
        EXPECT_EQ(outcome(program, false), outcome(program, true));
    }
}

// A program changed after loading is no longer what was proved.
// A proven callee may return with values of its own still under its result:
// the caller finds only the result on its values, whatever those were, on
// the plain body as with every check made. Strings and a struct left behind
// must be released, not leaked or kept.
TEST(CodeProof, CalleesLeavingValuesUnderTheirResultReturnOnlyTheResult) {
    const std::vector<std::pair<const char*, Body>> cases = {
        {"an Int left", [](ProgramBuilder&, FunctionBuilder& f) { f.pushInt(40).loadLocal(0).ret(); }},
        {"Strings and a struct left",
         [](ProgramBuilder&, FunctionBuilder& f) {
             f.pushString("left").pushString("behind").newStruct("P").loadLocal(0).ret();
         }},
        {"nothing left", [](ProgramBuilder&, FunctionBuilder& f) { f.loadLocal(0).ret(); }},
    };
    for (const auto& [name, callee] : cases) {
        SCOPED_TRACE(name);
        // main(n) = 100 + leaves(n) + leaves(n + 1), a String kept below
        // both calls.
        const BytecodeProgram program = programWithMain([&](ProgramBuilder& b, FunctionBuilder& f) {
            callee(b, b.function("leaves", 1, 1));
            f.pushString("kept").pushInt(100).loadLocal(0).call("leaves").addInt();
            f.loadLocal(0).pushInt(1).addInt().call("leaves").addInt().storeLocal(1).pop().loadLocal(1).ret();
        });
        ASSERT_TRUE(codeProofHolds(program));
        EXPECT_EQ(outcome(program, false), "returned 107 stack 0");
        EXPECT_EQ(outcome(program, true), "returned 107 stack 0");
    }
}

TEST(CodeProof, StopsHoldingWhenTheTablesChange) {
    BytecodeProgram program = programWithMain([](ProgramBuilder&, FunctionBuilder& f) { f.pushInt(1).ret(); });
    ASSERT_TRUE(codeProofHolds(program));
    program.code.push_back(static_cast<std::uint8_t>(Opcode::Return));
    EXPECT_FALSE(codeProofHolds(program));
}

}  // namespace
}  // namespace VantaHollow::Testing
