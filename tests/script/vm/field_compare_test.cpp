// `if input.coin == 1`, `if rec.state != "open"`: a field of a record a local
// holds tested against a constant and branched on runs as one fused compare
// that pushes nothing and takes no share of the record. Every branch taken,
// error (message, offset and call stack) and share count must be what the
// instructions give one by one: on the plain body against the instrumented
// one, with the JIT off and counting, and wherever the fused compare cannot
// answer (a Float on either side, a Ref, no record, a field the record
// lacks), where the sequence runs unfused.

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
namespace FieldCompareDetail {

// Gate{coin: 1, state: "open", flag: true, none: nil, rate: 1.0}
Value gateRecord() {
    auto record = Runtime::makeStructObject(Runtime::SharedName(std::string("Gate")));
    Runtime::structFieldsEmplace(record->fields, "coin", Value::fromInt(1));
    Runtime::structFieldsEmplace(record->fields, "state", Value::fromString("open"));
    Runtime::structFieldsEmplace(record->fields, "flag", Value::fromBool(true));
    Runtime::structFieldsEmplace(record->fields, "none", Value());
    Runtime::structFieldsEmplace(record->fields, "rate", Value::fromFloat(1.0));
    return Value::fromStruct(std::move(record));
}

enum class Constant { Int1, Int2, Text, OtherText, True, False, Nil, Float1 };

void pushConstant(FunctionBuilder& f, Constant c) {
    switch (c) {
        case Constant::Int1:
            f.pushInt(1);
            break;
        case Constant::Int2:
            f.pushInt(2);
            break;
        case Constant::Text:
            f.pushString("open");
            break;
        case Constant::OtherText:
            f.pushString("shut");
            break;
        case Constant::True:
            f.pushBool(true);
            break;
        case Constant::False:
            f.pushBool(false);
            break;
        case Constant::Nil:
            f.pushNil();
            break;
        case Constant::Float1:
            f.pushFloat(1.0);
            break;
    }
}

bool negates(Op op) { return op == Op::NeqInt || op == Op::Neq; }

}  // namespace FieldCompareDetail
using namespace FieldCompareDetail;

// check(r) tests r.field op constant and answers 1 where the branch is
// taken, 0 where not; main(r) calls it, so that an error names both frames.
// The fused form is chosen whatever the constant; "#" in an expected error
// stands for the field read's end, "$" for the end of main's Call.
TEST(FieldCompare, AFieldTestedAgainstAConstantBranchesAndFailsAsItsInstructions) {
    struct Case {
        std::string_view name;
        std::string_view field;
        Op op;
        Constant constant;
        std::string_view equal;  // "yes", "no", or the error the compare raises
        int holder = 0;          // 0 the record, 1 the record through a Ref, 2 the Int 7
    };
    const Case cases[] = {
        {"an Int field equal to an Int", "coin", Op::EqInt, Constant::Int1, "yes"},
        {"an Int field unequal to an Int", "coin", Op::EqInt, Constant::Int2, "no"},
        {"an Int field differing from an Int", "coin", Op::NeqInt, Constant::Int2, "no"},
        {"an Int field not differing from an Int", "coin", Op::NeqInt, Constant::Int1, "yes"},
        {"an Int field by the generic compare", "coin", Op::Eq, Constant::Int1, "yes"},
        {"an Int field unequal by the generic compare", "coin", Op::Neq, Constant::Int2, "no"},
        {"a text field equal to a text", "state", Op::Eq, Constant::Text, "yes"},
        {"a text field unequal to a text", "state", Op::Eq, Constant::OtherText, "no"},
        {"a text field differing from a text", "state", Op::Neq, Constant::OtherText, "no"},
        {"a Bool field equal to true", "flag", Op::Eq, Constant::True, "yes"},
        {"a Bool field unequal to false", "flag", Op::Neq, Constant::False, "no"},
        {"a Nil field equal to nil", "none", Op::Eq, Constant::Nil, "yes"},
        {"a Nil field differing from nil", "none", Op::Neq, Constant::Nil, "yes"},
        {"an Int field unequal to nil", "coin", Op::Eq, Constant::Nil, "no"},
        {"a Nil field unequal to an Int", "none", Op::Eq, Constant::Int1, "no"},
        {"a text field unequal to an Int", "state", Op::Neq, Constant::Int1, "no"},
        {"a Bool field unequal to an Int", "flag", Op::Eq, Constant::Int1, "no"},
        {"a Float field equal to an Int", "rate", Op::Eq, Constant::Int1, "yes"},
        {"an Int field equal to a Float", "coin", Op::Neq, Constant::Float1, "yes"},
        {"a Float field by the Int compare", "rate", Op::EqInt, Constant::Int1, "raised bad variant access"},
        {"a text field by the Int compare", "state", Op::NeqInt, Constant::Int1, "raised bad variant access"},
        {"a text constant by the Int compare", "coin", Op::EqInt, Constant::Text, "raised bad variant access"},
        {"a field the record lacks", "size", Op::EqInt, Constant::Int1,
         "error unknown struct field: size at # / check@# / main@$"},
        {"no record", "coin", Op::Eq, Constant::Int1,
         "error StructGetField requires Struct base at # / check@# / main@$", 2},
        {"the record through a Ref", "coin", Op::EqInt, Constant::Int1, "yes", 1},
        {"a text field through a Ref", "state", Op::Neq, Constant::Text, "yes", 1},
    };
    for (const Case& c : cases) {
        for (const bool jumpWhen : {false, true}) {
            for (const bool jit : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (jumpWhen ? ", JumpIfTrue" : ", JumpIfFalse") +
                             (jit ? ", JIT counting" : ""));
                ProgramBuilder b;
                FunctionBuilder& check = b.function("check", 1, 2);
                std::uint32_t r = 0;
                if (c.holder == 1) check.refLocal(0).storeLocal(r = 1);
                check.label("seq").loadLocal(r).getField(c.field).label("const");
                pushConstant(check, c.constant);
                check.emit(c.op);
                if (jumpWhen) {
                    check.jumpIfTrue("taken");
                } else {
                    check.jumpIfFalse("taken");
                }
                check.pushInt(0).ret().label("taken").pushInt(1).ret();
                FunctionBuilder& m = b.function("main", 1, 1);
                m.loadLocal(0).call("check").label("back").ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                ASSERT_EQ(
                    program.proof.runCode[b.addressOf("check", "seq")],
                    VM::fusedByte(negates(c.op) ? VM::FusedForm::FieldDiffersConst : VM::FusedForm::FieldEqualsConst));
                std::string expected(c.equal);
                if (expected == "yes" || expected == "no") {
                    const bool holds = (expected == "yes") != negates(c.op);
                    expected = holds == jumpWhen ? "returned 1" : "returned 0";
                }
                const std::string fieldEnd = std::to_string(b.addressOf("check", "const"));
                const std::string callEnd = std::to_string(b.addressOf("main", "back"));
                for (std::size_t at = expected.find('$'); at != std::string::npos; at = expected.find('$')) {
                    expected.replace(at, 1, callEnd);
                }
                for (std::size_t at = expected.find('#'); at != std::string::npos; at = expected.find('#')) {
                    expected.replace(at, 1, fieldEnd);
                }
                const auto setUp = [&](VirtualMachine& vm) {
                    if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                };
                const Value record = c.holder == 2 ? Value::fromInt(7) : gateRecord();
                const long before = c.holder == 2 ? 0 : record.asStruct().use_count();
                EXPECT_EQ(outcomeOnBothBodies(program, {record}, setUp, 2), expected + " stack 0");
                if (c.holder != 2) {
                    EXPECT_EQ(record.asStruct().use_count(), before);
                }
            }
        }
    }
}

// A loop whose test at the bottom jumps back while r.coin != 0, counting
// r.coin down from n, taken while the JIT counts back edges: every turn
// runs, and the loop ends where the field says.
TEST(FieldCompare, ABackwardBranchLoopsAsItsInstructions) {
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT counting" : "JIT off");
        // main(n): locals 1 r, 2 the turns
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 1, 3);
        m.newStruct("Gate").loadLocal(0).setField("coin").storeLocal(1).pushInt(0).storeLocal(2);
        m.label("top").loadLocal(2).pushInt(1).addInt().storeLocal(2);
        m.loadLocal(1).loadLocal(1).getField("coin").pushInt(1).subInt().setField("coin").pop();
        m.label("seq").loadLocal(1).getField("coin").pushInt(0).neqInt().jumpIfTrue("top");
        m.loadLocal(2).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::FieldDiffersConst));
        const auto setUp = [&](VirtualMachine& vm) {
            if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
        };
        EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(3)}, setUp), "returned 3 stack 0");
        EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(500)}, setUp), "returned 500 stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
