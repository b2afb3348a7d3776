// `if i < r.count`, an Int local compared with an Int field of a record a
// local holds and branched on, runs as one fused compare that pushes
// nothing. Every branch taken, error (offset and call stack) and count must
// be what the instructions give one by one: on the plain body against the
// instrumented one, with the JIT off and on, and with either local holding
// a Ref, where the compare runs unfused.

#include <memory>
#include <string>
#include <string_view>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;
using Op = BrackwenScript::Script::VM::Opcode;

// Named apart: the tests of this folder build as one unit.
namespace FieldBranchDetail {

// r = Items{count: count, rate: 2.5, name: "n"}
Value itemsRecord(std::int64_t count = 3) {
    auto record = Runtime::makeStructObject(Runtime::SharedName(std::string("Items")));
    Runtime::structFieldsEmplace(record->fields, "count", Value::fromInt(count));
    Runtime::structFieldsEmplace(record->fields, "rate", Value::fromFloat(2.5));
    Runtime::structFieldsEmplace(record->fields, "name", Value::fromString("n"));
    return Value::fromStruct(std::move(record));
}

// What `a op b` gives for two Ints.
bool holds(Op op, std::int64_t a, std::int64_t b) {
    switch (op) {
        case Op::LtInt:
            return a < b;
        case Op::LeInt:
            return a <= b;
        case Op::EqInt:
            return a == b;
        case Op::GtInt:
            return a > b;
        case Op::GeInt:
            return a >= b;
        default:
            return a != b;
    }
}

}  // namespace FieldBranchDetail
using namespace FieldBranchDetail;

TEST(FieldBranch, ALocalComparedWithAFieldBranchesAndFailsAsItsInstructions) {
    struct Compare {
        Op op;
        VM::FusedForm form;
    };
    const Compare compares[] = {
        {Op::LtInt, VM::FusedForm::FieldBranch},        {Op::LeInt, VM::FusedForm::FieldBranch},
        {Op::EqInt, VM::FusedForm::FieldBranch},        {Op::GtInt, VM::FusedForm::FieldBranchNegated},
        {Op::GeInt, VM::FusedForm::FieldBranchNegated}, {Op::NeqInt, VM::FusedForm::FieldBranchNegated},
    };
    for (const Compare& compare : compares) {
        for (const bool jumpWhen : {false, true}) {
            for (const int through : {0, 1, 2}) {  // no Ref, a Ref to the local, a Ref to the record
                for (const bool jit : {false, true}) {
                    const std::string trace = std::string(VM::opcodeName(static_cast<std::uint8_t>(compare.op))) +
                                              (jumpWhen ? " JumpIfTrue" : " JumpIfFalse") +
                                              (through == 1 ? ", the local through a Ref" : "") +
                                              (through == 2 ? ", the record through a Ref" : "") +
                                              (jit ? ", JIT on" : "");
                    // main(i, r, field): locals 3 a Ref to i or r; 1 when the
                    // branch is taken, 0 when not.
                    const auto build = [&](std::string_view field) {
                        auto b = std::make_unique<ProgramBuilder>();
                        FunctionBuilder& m = b->function("main", 2, 3);
                        std::uint32_t i = 0;
                        std::uint32_t r = 1;
                        if (through == 1) m.refLocal(0).storeLocal(i = 2);
                        if (through == 2) m.refLocal(1).storeLocal(r = 2);
                        m.label("seq").loadLocal(i).loadLocal(r).label("field").getField(field);
                        m.label("compare").emit(compare.op);
                        if (jumpWhen) {
                            m.jumpIfTrue("taken");
                        } else {
                            m.jumpIfFalse("taken");
                        }
                        m.pushInt(0).ret().label("taken").pushInt(1).ret();
                        return b;
                    };
                    const auto setUp = [&](VirtualMachine& vm) {
                        if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                    };
                    const Value record = itemsRecord();
                    const auto shares = [&] { return record.asStruct().use_count(); };
                    const long before = shares();
                    for (const std::int64_t i : {2, 3, 4, -9}) {
                        SCOPED_TRACE(trace + ", i " + std::to_string(i));
                        const auto b = build("count");
                        const BytecodeProgram program = b->load();
                        ASSERT_TRUE(VM::codeProofHolds(program));
                        ASSERT_EQ(program.proof.runCode[b->addressOf("main", "seq")], VM::fusedByte(compare.form));
                        const bool taken = holds(compare.op, i, 3) == jumpWhen;
                        EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(i), record}, setUp, 2),
                                  taken ? "returned 1 stack 0" : "returned 0 stack 0");
                    }
                    struct Failure {
                        std::string_view name;
                        std::string_view field;
                        Value i;
                        Value r;
                        std::string expected;  // "#" stands for the field read's end
                    };
                    // The failures hold shares of the record until their
                    // block ends, where the counts are compared.
                    {
                        const Failure failures[] = {
                            {"a Float field", "rate", Value::fromInt(2), record, "raised bad variant access"},
                            {"a text field", "name", Value::fromInt(2), record, "raised bad variant access"},
                            {"a Float local", "count", Value::fromFloat(2.0), record, "raised bad variant access"},
                            {"a field the record lacks", "size", Value::fromInt(2), record,
                             "error unknown struct field: size at # / main@#"},
                            {"no record", "count", Value::fromInt(2), Value::fromInt(7),
                             "error StructGetField requires Struct base at # / main@#"},
                        };
                        for (const Failure& f : failures) {
                            SCOPED_TRACE(trace + ", " + std::string(f.name));
                            const auto b = build(f.field);
                            const BytecodeProgram program = b->load();
                            ASSERT_EQ(program.proof.runCode[b->addressOf("main", "seq")], VM::fusedByte(compare.form));
                            std::string expected = f.expected;
                            const std::string fieldEnd = std::to_string(b->addressOf("main", "compare"));
                            for (std::size_t at = expected.find('#'); at != std::string::npos;
                                 at = expected.find('#')) {
                                expected.replace(at, 1, fieldEnd);
                            }
                            EXPECT_EQ(outcomeOnBothBodies(program, {f.i, f.r}, setUp, 2), expected + " stack 0");
                        }
                    }
                    EXPECT_EQ(shares(), before);
                }
            }
        }
    }
}

// A loop whose test at the bottom jumps back while i < r.count, taken while
// the JIT counts back edges: every turn runs, and the loop ends where the
// field says.
TEST(FieldBranch, ABackwardBranchLoopsAsItsInstructions) {
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        // main(r): locals 1 i, 2 the sum of i
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 1, 3);
        m.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
        m.label("top").loadLocal(2).loadLocal(1).addInt().storeLocal(2);
        m.loadLocal(1).pushInt(1).addInt().storeLocal(1);
        m.label("seq").loadLocal(1).loadLocal(0).getField("count").ltInt().jumpIfTrue("top");
        m.loadLocal(2).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::FieldBranch));
        const auto setUp = [&](VirtualMachine& vm) {
            if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
        };
        EXPECT_EQ(outcomeOnBothBodies(program, {itemsRecord(3)}, setUp, 2), "returned 3 stack 0");
        EXPECT_EQ(outcomeOnBothBodies(program, {itemsRecord(300)}, setUp, 2), "returned 44850 stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
