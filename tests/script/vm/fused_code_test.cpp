// The plain body's fused sequences must be invisible: where the loader fuses
// (and where it must not), and every fused sequence against the instrumented
// body, which runs the original code one instruction at a time.

#include "script/vm/fused_code.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "script/vm/code_proof.h"
#include "script/vm/heap_objects.h"
#include "script/vm/instruments.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::VM::Opcode;
namespace VM = BrackwenScript::Script::VM;

// The offsets whose byte the plain body's copy changed, each with its new byte.
// A returned local, fused wherever it stands (return_local_test.cpp), is left
// out: the cases here end in one and list the forms before it.
std::vector<std::pair<std::uint32_t, std::uint8_t>> changedBytes(const BytecodeProgram& program) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> changed;
    EXPECT_TRUE(VM::codeProofHolds(program));
    for (std::uint32_t i = 0; i < program.code.size(); ++i) {
        const std::uint8_t byte = program.proof.runCode[i];
        if (byte != program.code[i] && byte != VM::fusedByte(VM::FusedForm::ReturnLocal)) changed.emplace_back(i, byte);
    }
    return changed;
}

// A value's text, with the elements of arrays (whose own text is only their
// size) and the fields of structs.
std::string describeValue(const Value& v, int depth = 0) {
    std::string text = BrackwenScript::Script::Runtime::valueToString(v);
    if (depth > 2) return text;
    if (v.kind() == BrackwenScript::Script::Runtime::ValueKind::Array && v.asArray()) {
        text += "[";
        for (const Value& element : v.asArray()->values()) text += describeValue(element, depth + 1) + ",";
        text += "]";
    }
    if (v.kind() == BrackwenScript::Script::Runtime::ValueKind::Struct && v.asStruct()) {
        text += "{";
        for (const auto& field : v.asStruct()->fields)
            text += field.first.text() + "=" + describeValue(field.second, depth + 1) + ",";
        text += "}";
    }
    return text;
}

// What an execution of main showed: result or error with offset and call
// stack, and the stack it left behind.
std::string fusedCaseOutcome(VirtualMachine& vm, const BytecodeProgram& program, const std::vector<Value>& args) {
    return runOutcomeText(vm, [&] {
        const Value v = vm.callFunction(program, "main", args);
        return std::to_string(static_cast<int>(v.kind())) + ":" + describeValue(v);
    });
}

// Plain (fused) beside instrumented (a profile: the original code, one
// instruction at a time), on two machines made once.
struct FusedAndUnfused {
    FusedAndUnfused() { single.profileCounters = &counters; }
    void expectSame(const BytecodeProgram& program, const std::vector<Value>& args) {
        EXPECT_EQ(fusedCaseOutcome(plain, program, args), fusedCaseOutcome(single, program, args));
    }
    // main(x, y) for every x of xs and y of ys, `runs` times each (a second
    // run meets the caches the first one filled).
    void expectSameOverPairs(const BytecodeProgram& program, const std::string& label, const std::vector<Value>& xs,
                             const std::vector<Value>& ys, int runs = 1) {
        for (const Value& x : xs) {
            for (const Value& y : ys) {
                SCOPED_TRACE(label + " of " + BrackwenScript::Script::Runtime::valueToString(x) + ", " +
                             BrackwenScript::Script::Runtime::valueToString(y));
                for (int run = 0; run < runs; ++run) expectSame(program, {x, y});
            }
        }
    }
    VirtualMachine plain;
    VirtualMachine single;
    VM::ProfileCounters counters{};
};

void expectSameFusedAndUnfused(const BytecodeProgram& program, const std::vector<Value>& args) {
    FusedAndUnfused both;
    both.expectSame(program, args);
}

constexpr std::uint8_t byteFor(std::string_view name) {
    for (std::size_t i = 0; i < VM::kFusedForms.size(); ++i) {
        if (VM::kFusedFormTexts[i].name == name) return VM::kFusedForms[i].byte;
    }
    return 0;
}

TEST(FusedCode, FusesOnlySequencesEnteredAtTheirStart) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
        // Labels of the fused starts with their internal instruction.
        std::vector<std::pair<std::string, const char*>> fused;
    };
    const Case cases[] = {
        {"a counting loop",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("top");
             f.label("test").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("end");
             f.label("sum").loadLocal(1).loadLocal(2).addInt().storeLocal(1);
             f.label("step").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top");
             f.label("end").loadLocal(1).ret();
         },
         {{"test", "BranchLtInt"}, {"sum", "StoreAddInt"}, {"step", "LoopAddIntLt"}}},
        {"counting loops to a limit included, and left by JumpIfTrue",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
             f.label("t1").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("o1");
             f.label("s1").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("t1").label("o1");
             f.label("t2").loadLocal(1).pushInt(5).geInt().jumpIfTrue("o2");
             f.label("s2").loadLocal(1).pushInt(2).addInt().storeLocal(1).jump("t2").label("o2");
             f.loadLocal(1).ret();
         },
         {{"t1", "BranchLeInt"}, {"s1", "LoopAddIntLe"}, {"t2", "BranchGeIntConst"}, {"s2", "LoopAddIntConst"}}},
        {"steps that are no counting loop's: by a local, into another local, back to a test of another "
         "local or of Floats, forward",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
             f.label("t1").loadLocal(2).loadLocal(0).gtInt().jumpIfTrue("o1");
             f.label("s1").loadLocal(2).loadLocal(0).addInt().storeLocal(2).jump("t1").label("o1");
             f.label("t2").loadLocal(2).loadLocal(0).geInt().jumpIfTrue("o2");
             f.label("s2").loadLocal(2).pushInt(1).addInt().storeLocal(1).jump("t2").label("o2");
             f.label("t3").loadLocal(1).loadLocal(0).leInt().jumpIfFalse("o3");
             f.label("b3").loadLocal(1).pushInt(2).addInt().storeLocal(1);
             f.label("s3").loadLocal(2).pushInt(1).subInt().storeLocal(2).jump("t3").label("o3");
             f.label("t4").loadLocal(2).loadLocal(0).lt().jumpIfFalse("o4");
             f.label("s4").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("t4").label("o4");
             f.label("s5").loadLocal(2).pushInt(1).subInt().storeLocal(2).jump("o5").label("o5");
             f.label("s6").loadLocal(2).pushInt(3).subInt().storeLocal(2).jump("t6");
             f.label("t6").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("o6").label("o6").loadLocal(1).ret();
         },
         {{"t1", "BranchGtInt"},
          {"s1", "StoreJumpAddInt"},
          {"t2", "BranchGeInt"},
          {"s2", "StoreJumpAddIntConst"},
          {"t3", "BranchLeInt"},
          {"b3", "StoreAddIntConst"},
          {"s3", "StoreJumpSubIntConst"},
          {"t4", "BranchLt"},
          {"s4", "StoreJumpAddIntConst"},
          {"s5", "StoreJumpSubIntConst"},
          {"s6", "StoreJumpSubIntConst"},
          {"t6", "BranchLtInt"}}},
        {"a counting-down loop against a constant",
         [](FunctionBuilder& f) {
             f.label("test").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("end");
             f.label("step").loadLocal(0).pushInt(1).subInt().storeLocal(0).jump("test");
             f.label("end").loadLocal(0).ret();
         },
         {{"test", "BranchGtIntConst"}, {"step", "LoopSubIntConst"}}},
        {"Float compares and stores, JumpIfTrue",
         [](FunctionBuilder& f) {
             f.label("a").loadLocal(0).pushFloat(1.5).ge().jumpIfTrue("b").label("b");
             f.label("c").loadLocal(0).loadLocal(0).mul().storeLocal(1).loadLocal(1).ret();
         },
         {{"a", "BranchGe"}, {"c", "StoreMul"}}},
        {"a jump onto the second push",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.loadLocal(0).label("m").pushInt(1).ltInt().jumpIfFalse("q").label("q").loadLocal(1).ret();
             f.label("via").pushInt(7).jump("m");
         },
         {}},
        {"a jump onto the compare",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.loadLocal(0).pushInt(1).label("m").ltInt().jumpIfFalse("q").label("q").loadLocal(1).ret();
             f.label("via").pushInt(7).pushInt(8).jump("m");
         },
         {}},
        {"a jump onto the branch",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.loadLocal(0).pushInt(1).ltInt().label("m").jumpIfFalse("q").label("q").loadLocal(1).ret();
             f.label("via").pushBool(true).jump("m");
         },
         {}},
        {"a jump onto the store",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.label("p").loadLocal(0).pushInt(1).addInt().label("m").storeLocal(1).loadLocal(1).ret();
             f.label("via").pushInt(7).jump("m");
         },
         {{"p", "PushAddIntConst"}}},
        {"a handler lands on the second push",
         [](FunctionBuilder& f) {
             f.pushInt(5).pushHandler("h").loadLocal(0).label("h").pushInt(1).ltInt().jumpIfFalse("q").label("q");
             f.popHandler().ret();
         },
         {}},
        {"jumps onto the first instruction, and onto a trailing Jump",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("j").jump("first");
             f.label("back").loadLocal(0).ret();
             f.label("first").loadLocal(0).pushInt(1).subInt().storeLocal(0).label("j").jump("back");
         },
         {{"first", "StoreSubIntConst"}}},
        {"an element written from locals, after a plain one",
         [](FunctionBuilder& f) {
             f.label("w").loadLocal(0).loadLocal(1).loadLocal(2).arrStore().pop();
             f.label("s").loadLocal(1).loadLocal(2).addInt().storeLocal(1).loadLocal(1).ret();
         },
         {{"w", "StoreElement"}, {"s", "StoreAddInt"}}},
        {"a jump onto an element write's Pop: the array lent to the write alone",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.label("w").loadLocal(0).loadLocal(1).loadLocal(2).arrStore().label("m").pop().loadLocal(1).ret();
             f.label("via").pushNil().jump("m");
         },
         {{"w", "BorrowForElementWrite"}}},
        {"a jump onto an element write's value",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.loadLocal(0).loadLocal(1).label("m").loadLocal(2).arrStore().pop().loadLocal(1).ret();
             f.label("via").pushNil().pushNil().jump("m");
         },
         {}},
        {"element writes whose result is kept, or whose value is computed: the array lent to the write; one of a "
         "constant",
         [](FunctionBuilder& f) {
             f.label("w1").loadLocal(0).loadLocal(1).loadLocal(2).arrStore().storeLocal(1);
             f.label("w2").loadLocal(0).loadLocal(1).pushInt(4).arrStore().pop();
             f.label("w3").loadLocal(0).loadLocal(1).label("v").loadLocal(2).pushInt(1).addInt().arrStore().pop();
             f.loadLocal(1).ret();
         },
         {{"w1", "BorrowForElementWrite"},
          {"w2", "StoreElement"},
          {"w3", "BorrowForElementWrite"},
          {"v", "PushAddIntConst"}}},
        {"element reads into locals, one entered at its store",
         [](FunctionBuilder& f) {
             f.label("r").loadLocal(0).loadLocal(1).arrLoad().storeLocal(2);
             f.pushBool(false).jumpIfTrue("via");
             f.loadLocal(0).loadLocal(1).arrLoad().label("m").storeLocal(2).loadLocal(2).ret();
             f.label("via").pushNil().jump("m");
         },
         {{"r", "LoadElement"}}},
        {"field writes whose value is a local, or reads the struct and computes",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushInt(1).setField("x").storeLocal(2);
             f.label("w1").loadLocal(2).loadLocal(0).label("e1").setField("x").pop();
             f.label("w2").loadLocal(2).label("g").loadLocal(2).getField("x").loadLocal(0).dup().mul().sub();
             f.label("e2").setField("x").pop();
             f.label("w3").loadLocal(2).pushFloat(0.5).loadLocal(0).toFloat().div();
             f.label("e3").setField("y").pop().loadLocal(2).ret();
         },
         {{"w1", "StoreFieldFromLocal"},
          {"w2", "StoreField"},
          {"g", "LoadField"},
          {"e2", "FieldWriteEnd"},
          {"w3", "StoreField"},
          {"e3", "FieldWriteEnd"}}},
        {"field writes whose value calls, stores, reaches the struct's slot or is kept",
         [](FunctionBuilder& f) {
             f.newStruct("P").storeLocal(2);
             f.loadLocal(2).label("call").loadLocal(0).call("main").setField("x").pop();
             f.loadLocal(2).label("copy").loadLocal(0).storeLocal(1).loadLocal(1).setField("x").pop();
             f.label("sum").loadLocal(2).loadLocal(0).add().loadLocal(0).setField("x").pop();
             f.loadLocal(2).loadLocal(0).setField("x").storeLocal(1);
             f.loadLocal(2).ret();
         },
         {{"call", "CallLocals1"}, {"copy", "CopyLocal"}, {"sum", "PushAdd"}}},
        {"a jump onto a field write's StructSetField or into its value",
         [](FunctionBuilder& f) {
             f.newStruct("P").storeLocal(2).pushBool(false).jumpIfTrue("via").pushBool(false).jumpIfTrue("via2");
             f.loadLocal(2).loadLocal(0).label("m").setField("x").pop();
             f.loadLocal(2).loadLocal(0).label("n").loadLocal(0).addInt().setField("x").pop().loadLocal(2).ret();
             f.label("via").loadLocal(2).pushInt(1).jump("m");
             f.label("via2").loadLocal(2).pushInt(1).jump("n");
         },
         {{"n", "TopAddInt"}}},
        {"two fields combined into a local, and pairs that are kept, divided or entered at their second struct",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushFloat(1.5).setField("x").storeLocal(2);
             f.label("pair").loadLocal(2).getField("x").label("pair2").loadLocal(2).getField("x").mul().storeLocal(1);
             f.label("kept").loadLocal(2).getField("x").label("kept2").loadLocal(2).getField("x").sub().pop();
             f.label("div").loadLocal(2).getField("x").label("div2").loadLocal(2).getField("x").div().storeLocal(1);
             f.pushBool(false).jumpIfTrue("via");
             f.label("entered").loadLocal(2).getField("x").label("m").loadLocal(2).getField("x").add().storeLocal(1);
             f.loadLocal(1).ret();
             f.label("via").pushFloat(2.0).jump("m");
         },
         {{"pair", "StoreFieldPair"},
          {"pair2", "LoadField"},
          {"kept", "LoadField"},
          {"kept2", "LoadField"},
          {"div", "LoadField"},
          {"div2", "LoadField"},
          {"entered", "LoadField"},
          {"m", "LoadField"}}},
        {"fields updated by a product, and writes of nearly that shape",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushFloat(1.5).setField("x").pushFloat(0.5).setField("y").storeLocal(2);
             f.pushFloat(2.0).storeLocal(1);
             f.label("u1").loadLocal(2).label("g1").loadLocal(2).getField("x");
             f.label("p1").loadLocal(1).loadLocal(1).mul().sub().label("e1").setField("x").pop();
             f.label("u2").loadLocal(2).label("g2").loadLocal(2).getField("y");
             f.pushFloat(0.5).loadLocal(1).mul().add().label("e2").setField("y").pop();
             // Another field written, another struct read, a quotient, a product of the sum.
             f.label("n1").loadLocal(2).label("h1").loadLocal(2).getField("x");
             f.label("q1").loadLocal(1).loadLocal(1).mul().sub().label("f1").setField("y").pop();
             f.newStruct("P").pushFloat(1.0).setField("x").storeLocal(1);
             f.label("n2").loadLocal(2).label("h2").loadLocal(1).getField("x");
             f.pushFloat(2.0).pushFloat(3.0).mul().sub().label("f2").setField("x").pop();
             f.label("n3").loadLocal(2).label("h3").loadLocal(2).getField("x");
             f.pushFloat(2.0).pushFloat(3.0).div().sub().label("f3").setField("x").pop();
             f.label("n4").loadLocal(2).label("h4").loadLocal(2).getField("x");
             f.pushFloat(2.0).pushFloat(3.0).mul().mul().label("f4").setField("x").pop();
             // By a field of the same struct, and of another.
             f.label("u3").loadLocal(2).label("g3").loadLocal(2).getField("x");
             f.pushFloat(2.0).label("y3").loadLocal(2).getField("y").mul().add().label("e3").setField("x").pop();
             f.label("n5").loadLocal(2).label("h5").loadLocal(2).getField("x");
             f.pushFloat(2.0).label("i5").loadLocal(1).getField("x").mul().add().label("f5").setField("x").pop();
             f.loadLocal(2).ret();
         },
         {{"u1", "FieldUpdate"},        {"g1", "LoadField"},     {"p1", "PushMul"},       {"e1", "FieldWriteEnd"},
          {"u2", "FieldUpdate"},        {"g2", "LoadField"},     {"e2", "FieldWriteEnd"}, {"n1", "StoreField"},
          {"h1", "LoadField"},          {"q1", "PushMul"},       {"f1", "FieldWriteEnd"}, {"n2", "StoreField"},
          {"h2", "LoadField"},          {"f2", "FieldWriteEnd"}, {"n3", "StoreField"},    {"h3", "LoadField"},
          {"f3", "FieldWriteEnd"},      {"n4", "StoreField"},    {"h4", "LoadField"},     {"f4", "FieldWriteEnd"},
          {"u3", "FieldUpdateByField"}, {"g3", "LoadField"},     {"y3", "LoadField"},     {"e3", "FieldWriteEnd"},
          {"n5", "StoreField"},         {"h5", "LoadField"},     {"i5", "LoadField"},     {"f5", "FieldWriteEnd"}}},
        {"a field combined with a local or constant into a local, and one divided, kept or entered at its "
         "operand",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushFloat(1.5).setField("x").storeLocal(2);
             f.label("o1").loadLocal(2).getField("x").loadLocal(0).mul().storeLocal(1);
             f.label("o2").loadLocal(2).getField("x").pushFloat(2.0).sub().storeLocal(1);
             f.label("d").loadLocal(2).getField("x").loadLocal(0).div().storeLocal(1);
             f.label("k").loadLocal(2).getField("x").label("kt").loadLocal(0).add().pop();
             f.pushBool(false).jumpIfTrue("via");
             f.label("e").loadLocal(2).getField("x").label("m").loadLocal(0).add().storeLocal(1);
             f.loadLocal(1).ret();
             f.label("via").pushFloat(2.0).jump("m");
         },
         {{"o1", "StoreFieldOperand"},
          {"o2", "StoreFieldOperand"},
          {"d", "LoadField"},
          {"k", "LoadField"},
          {"kt", "TopAdd"},
          {"e", "LoadField"},
          {"m", "TopAdd"}}},
        {"constants by kind: an Int operation fused only with an Int constant, a generic one with an Int "
         "constant as its Int form, with a Float constant as its Float form, with a String not at all",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushFloat(1.5).addInt().storeLocal(1);
             f.loadLocal(0).pushFloat(1.5).ltInt().jumpIfFalse("x1").label("x1");
             f.label("gi").loadLocal(0).pushInt(2).mul().storeLocal(1);
             f.label("gf").loadLocal(0).pushFloat(2.5).sub().storeLocal(1);
             f.label("pi").loadLocal(0).pushInt(2).add().pop();
             f.label("pf").loadLocal(0).pushFloat(2.5).mul().pop();
             f.loadLocal(0).pushString("s").add().storeLocal(1);
             f.label("ji").loadLocal(0).pushInt(1).sub().storeLocal(1).jump("j1").label("j1");
             f.label("jf").loadLocal(0).pushFloat(1.5).add().storeLocal(1).jump("j2").label("j2");
             f.label("cf").loadLocal(0).pushInt(1).lt().jumpIfFalse("x2").label("x2").loadLocal(1).ret();
         },
         {{"gi", "StoreMulIntConst"},
          {"gf", "StoreSubFloatConst"},
          {"pi", "PushAddIntConst"},
          {"pf", "PushMulFloatConst"},
          {"ji", "StoreJumpSubIntConst"},
          {"jf", "StoreJumpAdd"},
          {"cf", "BranchLt"}}},
        {"counting loops to a limit included and below one, stepped by 2: the step for any head",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
             f.label("t1").loadLocal(1).loadLocal(0).leInt().jumpIfFalse("o1");
             f.label("s1").loadLocal(1).pushInt(2).addInt().storeLocal(1).jump("t1").label("o1");
             f.label("t2").loadLocal(2).pushInt(9).ltInt().jumpIfFalse("o2");
             f.label("s2").loadLocal(2).pushInt(2).addInt().storeLocal(2).jump("t2").label("o2");
             f.label("r").loadLocal(1).loadLocal(2).addInt().ret();
         },
         {{"t1", "BranchLeInt"},
          {"s1", "LoopAddInt"},
          {"t2", "BranchLtIntConst"},
          {"s2", "LoopAddIntConst"},
          {"r", "PushAddInt"}}},
        {"a counting loop whose step is no Int, and one whose limit is a Float constant",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(1);
             f.label("t1").loadLocal(1).loadLocal(0).leInt().jumpIfFalse("o1");
             f.loadLocal(1).pushFloat(1.0).addInt().storeLocal(1).jump("t1").label("o1");
             f.label("t2").loadLocal(1).pushFloat(9.0).lt().jumpIfFalse("o2");
             f.label("s2").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("t2").label("o2");
             f.loadLocal(1).ret();
         },
         {{"t1", "BranchLeInt"}, {"t2", "BranchLt"}, {"s2", "StoreJumpAddIntConst"}}},
        {"operations that are not fused, and a sum only pushed",
         [](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(0).div().storeLocal(1);
             f.loadLocal(0).loadLocal(0).eq().jumpIfFalse("x").label("x");
             f.label("pushed").loadLocal(0).loadLocal(0).addInt().pop();
             f.pushInt(1).label("top").loadLocal(0).addInt().storeLocal(1).loadLocal(1).ret();
         },
         {{"pushed", "PushAddInt"}, {"top", "TopAddInt"}}},
        {"the stack top with a local or constant, by operation and the constant's kind",
         [](FunctionBuilder& f) {
             f.pushInt(1).label("a").loadLocal(0).addInt().label("b").pushInt(3).mulInt();
             f.label("c").pushInt(2).sub().label("d").pushInt(4).div().label("e").loadLocal(0).mul();
             f.label("o").pushInt(1).div().toFloat().label("f").pushFloat(0.5).add();
             f.label("g").pushFloat(2.0).div().storeLocal(1).loadLocal(1).ret();
         },
         {{"a", "TopAddInt"},
          {"b", "TopMulIntConst"},
          {"c", "TopSubIntConst"},
          {"d", "TopDivIntConst"},
          {"e", "TopMul"},
          {"o", "TopDivIntConst"},
          {"f", "TopAddFloatConst"},
          {"g", "TopDivFloatConst"}}},
        {"the stack top divided by a local, by no power of two, by a Float zero, with a String, an Int remainder, an "
         "Int operation with a Float constant, and a push entered at its operation",
         [](FunctionBuilder& f) {
             f.pushBool(false).jumpIfTrue("via");
             f.pushInt(9).loadLocal(0).div().pushInt(3).div().pushInt(-2).div().label("md").pushInt(2).mod();
             f.toFloat().pushFloat(0.0).div().pushString("s").add().pop();
             f.pushInt(1).loadLocal(0).label("m").addInt().pushFloat(1.5).addInt().ret();
             f.label("via").pushInt(7).pushInt(8).jump("m");
         },
         {{"md", "TopModIntConst"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.body(b.function("main", 1, 3));
        const BytecodeProgram program = b.load();
        std::vector<std::pair<std::uint32_t, std::uint8_t>> expected;
        for (const auto& [label, internal] : c.fused)
            expected.emplace_back(b.addressOf("main", label), byteFor(internal));
        EXPECT_EQ(changedBytes(program), expected);
        expectSameFusedAndUnfused(program, {Value::fromInt(3)});
    }
}

// An internal byte in a program's own code is no instruction on either body:
// every form's byte.
TEST(FusedCode, InternalBytesInAProgramFailAsUnknownOpcodes) {
    for (std::size_t i = 0; i < VM::kFusedForms.size(); ++i) {
        const VM::FusedFormInfo& form = VM::kFusedForms[i];
        SCOPED_TRACE(VM::kFusedFormTexts[i].name);
        ProgramBuilder b;
        b.function("main", 1, 3).loadLocal(0).pop().label("bad").raw({form.byte, 0, 0, 0, 0});
        const BytecodeProgram program = b.load();
        const std::uint32_t bad = b.addressOf("main", "bad");
        EXPECT_EQ(changedBytes(program), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{bad, 0}}));
        VirtualMachine vm;
        const auto error = vmErrorOf(vm, program, "main", {Value::fromInt(1)});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "unknown opcode");
        EXPECT_EQ(error->ip, bad + 1);
        expectSameFusedAndUnfused(program, {Value::fromInt(1)});
    }
}

// Every fused compare and arithmetic with every kind of operand and
// destination (a local, or the stack), inside a callee (so that errors carry
// a call stack): the plain body must show what the original instructions
// show.
TEST(FusedCode, FusedSequencesBehaveAsTheirInstructions) {
    constexpr std::int64_t kBig = (std::int64_t{1} << 53) + 1;  // differs from its double
    const std::vector<Value> values = {
        Value::fromInt(-4),
        Value::fromInt(kBig),
        Value::fromInt(std::numeric_limits<std::int64_t>::max()),
        Value::fromFloat(2.5),
        Value::fromFloat(static_cast<double>(kBig)),
        Value(),
        Value::fromString("s"),
    };
    const Opcode compares[] = {Opcode::LtInt,  Opcode::LeInt, Opcode::GtInt, Opcode::GeInt, Opcode::EqInt,
                               Opcode::NeqInt, Opcode::Lt,    Opcode::Le,    Opcode::Gt,    Opcode::Ge};
    const Opcode arithmetic[] = {Opcode::AddInt, Opcode::SubInt, Opcode::MulInt, Opcode::Add, Opcode::Sub,
                                 Opcode::Mul,    Opcode::Mod,    Opcode::BitAnd, Opcode::Shr};
    // The second operand: a local, or one constant of each plain kind (a
    // small Int too, which a shift takes as its count).
    enum class Second { Local, IntConstant, SmallIntConstant, FloatConstant };
    const Second seconds[] = {Second::Local, Second::IntConstant, Second::SmallIntConstant, Second::FloatConstant};
    // What the destination local holds before the store.
    enum class Dest { Plain, String, Ref };
    const Dest dests[] = {Dest::Plain, Dest::String, Dest::Ref};

    const auto pushSecond = [](FunctionBuilder& f, Second second) {
        if (second == Second::Local) f.loadLocal(1);
        if (second == Second::IntConstant) f.pushInt(kBig);
        if (second == Second::SmallIntConstant) f.pushInt(3);
        if (second == Second::FloatConstant) f.pushFloat(2.5);
    };
    // main(a, b) calls inner(a, b) and adds 1000 to what it returns.
    const auto withCaller = [](ProgramBuilder& b) {
        b.function("main", 2, 2).pushInt(1000).loadLocal(0).loadLocal(1).call("inner").add().ret();
    };

    FusedAndUnfused both;
    int programs = 0;
    // inner's sequence at "seq" is fused, unless an Int operation meets a
    // Float constant (its instructions can only fail) or a remainder, an and
    // or a shift meets no Int constant, and every pair of arguments shows
    // what the original instructions show.
    const auto expectFusedAsUnfused = [&](ProgramBuilder& b, Opcode op, Second second) {
        const BytecodeProgram program = b.load();
        const std::string_view name = VM::opcodeName(static_cast<std::uint8_t>(op));
        // A remainder, an and or a shift only by an Int constant.
        const bool byIntOnly = op == Opcode::Mod || op == Opcode::BitAnd || op == Opcode::Shr;
        const bool intConstant = second == Second::IntConstant || second == Second::SmallIntConstant;
        const bool fused = byIntOnly ? intConstant : !(second == Second::FloatConstant && name.ends_with("Int"));
        ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")] != program.code[b.addressOf("inner", "seq")],
                  fused);
        // A constant second operand makes the second argument moot.
        both.expectSameOverPairs(program, std::string(name) + " program " + std::to_string(programs), values,
                                 second == Second::Local ? values : std::vector<Value>{Value()});
        ++programs;
    };
    for (const Opcode op : compares) {
        for (const Second second : seconds) {
            for (const Opcode branch : {Opcode::JumpIfFalse, Opcode::JumpIfTrue}) {
                ProgramBuilder b;
                withCaller(b);
                FunctionBuilder& f = b.function("inner", 2, 2);
                f.label("seq").loadLocal(0);
                pushSecond(f, second);
                f.emit(op);
                if (branch == Opcode::JumpIfFalse) {
                    f.jumpIfFalse("yes");
                } else {
                    f.jumpIfTrue("yes");
                }
                f.pushInt(0).ret().label("yes").pushInt(1).ret();
                ASSERT_NO_FATAL_FAILURE(expectFusedAsUnfused(b, op, second));
            }
        }
    }
    for (const Opcode op : arithmetic) {
        for (const Second second : seconds) {
            // The result pushed and returned, one added to it first.
            ProgramBuilder b;
            withCaller(b);
            FunctionBuilder& f = b.function("inner", 2, 2);
            f.label("seq").loadLocal(0);
            pushSecond(f, second);
            f.emit(op).pushInt(1).add().ret();
            ASSERT_NO_FATAL_FAILURE(expectFusedAsUnfused(b, op, second));
            for (const Dest dest : dests) {
                for (const bool withJump : {false, true}) {
                    // inner(a, b): local 2 takes the result (or, through a Ref
                    // in local 3, local 2 does); returns local 2.
                    ProgramBuilder b;
                    withCaller(b);
                    FunctionBuilder& f = b.function("inner", 2, 4);
                    const std::uint32_t target = dest == Dest::Ref ? 3 : 2;
                    if (dest == Dest::String) f.pushString("old").storeLocal(2);
                    if (dest == Dest::Ref) f.pushInt(0).storeLocal(2).refLocal(2).storeLocal(3);
                    f.label("seq").loadLocal(0);
                    pushSecond(f, second);
                    f.emit(op).storeLocal(target);
                    if (withJump) f.jump("out").pushInt(-1).ret().label("out");
                    f.loadLocal(2).ret();
                    ASSERT_NO_FATAL_FAILURE(expectFusedAsUnfused(b, op, second));
                }
            }
        }
    }
}

// The stack top combined with a local or constant, every kind of operand on
// either side, inside a callee: the plain body must show what the push and
// the operation show one after the other.
TEST(FusedCode, StackTopOperationsBehaveAsTheirInstructions) {
    constexpr std::int64_t kBig = (std::int64_t{1} << 53) + 1;  // differs from its double
    const std::vector<Value> values = {
        Value::fromInt(-7),
        Value::fromInt(12),
        Value::fromInt(kBig),
        Value::fromInt(std::numeric_limits<std::int64_t>::max()),
        Value::fromInt(std::numeric_limits<std::int64_t>::min()),
        Value::fromFloat(2.5),
        Value::fromFloat(-0.75),
        Value(),
        Value::fromString("s"),
    };
    const Opcode operations[] = {Opcode::AddInt, Opcode::SubInt, Opcode::MulInt, Opcode::Add,    Opcode::Sub,
                                 Opcode::Mul,    Opcode::Div,    Opcode::Mod,    Opcode::BitAnd, Opcode::Shr};
    // The right operand: the second argument, a Ref to it, or a constant.
    struct Second {
        const char* name;
        std::function<void(FunctionBuilder&)> push;
        bool intConstant;
        bool floatConstant;
        bool divisible;  // a Div by it is fused
    };
    const Second seconds[] = {
        {"local", [](FunctionBuilder& f) { f.loadLocal(1); }, false, false, false},
        {"Ref local", [](FunctionBuilder& f) { f.loadLocal(3); }, false, false, false},
        {"big Int", [](FunctionBuilder& f) { f.pushInt(kBig); }, true, false, false},
        {"Int 4", [](FunctionBuilder& f) { f.pushInt(4); }, true, false, true},
        {"Int 1", [](FunctionBuilder& f) { f.pushInt(1); }, true, false, true},
        {"Int 2^62", [](FunctionBuilder& f) { f.pushInt(std::int64_t{1} << 62); }, true, false, true},
        {"Int 3", [](FunctionBuilder& f) { f.pushInt(3); }, true, false, false},
        {"Int -4", [](FunctionBuilder& f) { f.pushInt(-4); }, true, false, false},
        {"Int 0", [](FunctionBuilder& f) { f.pushInt(0); }, true, false, false},
        {"Int 63", [](FunctionBuilder& f) { f.pushInt(63); }, true, false, false},
        {"Int 64", [](FunctionBuilder& f) { f.pushInt(64); }, true, false, true},
        {"Int -1", [](FunctionBuilder& f) { f.pushInt(-1); }, true, false, false},
        {"Float 2.5", [](FunctionBuilder& f) { f.pushFloat(2.5); }, false, true, true},
        {"Float 0", [](FunctionBuilder& f) { f.pushFloat(0.0); }, false, true, false},
    };
    FusedAndUnfused both;
    for (const Opcode op : operations) {
        const std::string_view name = VM::opcodeName(static_cast<std::uint8_t>(op));
        for (const Second& second : seconds) {
            for (const bool stored : {false, true}) {
                SCOPED_TRACE(std::string(name) + " by " + second.name + (stored ? ", stored" : ""));
                // main(a, b) adds 1000 to inner(a, b); inner leaves a on the
                // stack (through a jump, so that no other sequence takes it),
                // combines it with the second operand, and returns the result
                // or stores it into local 2, which holds a String.
                ProgramBuilder b;
                b.function("main", 2, 2).pushInt(1000).loadLocal(0).loadLocal(1).call("inner").add().ret();
                FunctionBuilder& f = b.function("inner", 2, 4);
                f.pushString("old").storeLocal(2).refLocal(1).storeLocal(3).loadLocal(0).jump("seq").label("seq");
                second.push(f);
                f.emit(op);
                if (stored) f.storeLocal(2).loadLocal(2);
                f.ret();
                const BytecodeProgram program = b.load();
                // A remainder, an and or a shift only by an Int constant.
                const bool byIntOnly = op == Opcode::Mod || op == Opcode::BitAnd || op == Opcode::Shr;
                const bool fused = byIntOnly           ? second.intConstant
                                   : op == Opcode::Div ? second.divisible
                                                       : !(second.floatConstant && name.ends_with("Int"));
                const std::uint32_t seq = b.addressOf("inner", "seq");
                ASSERT_EQ(program.proof.runCode[seq] != program.code[seq], fused);
                for (const Value& x : values) {
                    for (const Value& y :
                         second.intConstant || second.floatConstant ? std::vector<Value>{Value()} : values) {
                        SCOPED_TRACE(BrackwenScript::Script::Runtime::valueToString(x) + ", " +
                                     BrackwenScript::Script::Runtime::valueToString(y));
                        both.expectSame(program, {x, y});
                    }
                }
            }
        }
    }
}

// The stack top with an element of an array in a local, against the
// original instructions: every generic and Int operation with the top and
// the element of each kind (Ints that wrap, Floats, mixed, no number),
// indices in and out of range or no Int, no array, a Ref to the array or the
// index; then the same product accumulated into a local (s = s + x * a[i],
// s = s - x * a[i]), with an accumulator of each kind.
TEST(FusedCode, StackTopWithAnElementBehavesAsItsInstructions) {
    const auto makeArray = [] {
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values() = {Value::fromInt(3), Value::fromFloat(2.5),
                           Value::fromInt(std::numeric_limits<std::int64_t>::max()), Value::fromString("e"), Value()};
        return Value::fromArray(std::move(array));
    };
    const std::vector<std::function<Value()>> containers = {makeArray, [] { return Value::fromInt(5); },
                                                            [] { return Value(); }};
    const std::vector<Value> indices = {Value::fromInt(0),  Value::fromInt(1), Value::fromInt(2),    Value::fromInt(3),
                                        Value::fromInt(-1), Value::fromInt(5), Value::fromFloat(1.0)};
    const std::vector<Value> tops = {Value::fromInt(-4), Value::fromInt(std::numeric_limits<std::int64_t>::min()),
                                     Value::fromFloat(1.5), Value::fromString("t"), Value()};
    enum class RefTo { None, Array, Index };
    FusedAndUnfused both;
    for (const Opcode op : {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::AddInt, Opcode::SubInt, Opcode::MulInt}) {
        const bool intOperation = op == Opcode::AddInt || op == Opcode::SubInt || op == Opcode::MulInt;
        for (const char* shape : {"pushed", "accumulated with Add", "accumulated with Sub"}) {
            for (const RefTo ref : {RefTo::None, RefTo::Array, RefTo::Index}) {
                const bool accumulates = std::string_view(shape) != "pushed";
                // main(a, i, x, s) returns inner(a, i, x, s); inner pushes x
                // (after s when it accumulates), combines it with a[i] and
                // returns it, or adds it to or takes it from s, stores that
                // into s and returns s. Local 4 holds the Ref.
                ProgramBuilder b;
                b.function("main", 4, 4).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("inner").ret();
                FunctionBuilder& f = b.function("inner", 4, 5);
                std::uint32_t slots[2] = {0, 1};
                if (ref != RefTo::None) {
                    const std::uint32_t held = ref == RefTo::Array ? 0u : 1u;
                    f.refLocal(held).storeLocal(4);
                    slots[held] = 4;
                }
                if (accumulates) f.loadLocal(3);
                f.loadLocal(2).label("seq").loadLocal(slots[0]).loadLocal(slots[1]).arrLoad().emit(op);
                if (accumulates) {
                    f.emit(std::string_view(shape).ends_with("Add") ? Opcode::Add : Opcode::Sub).storeLocal(3);
                    f.loadLocal(3);
                }
                f.ret();
                const BytecodeProgram program = b.load();
                ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")],
                          VM::fusedByte(intOperation ? VM::FusedForm::TopElementInt : VM::FusedForm::TopElement));
                for (std::size_t c = 0; c < containers.size(); ++c) {
                    for (const Value& index : indices) {
                        for (const Value& x : tops) {
                            for (const Value& sum : accumulates ? tops : std::vector<Value>{Value()}) {
                                SCOPED_TRACE(std::string(VM::opcodeName(static_cast<std::uint8_t>(op))) + " " + shape +
                                             " ref " + std::to_string(static_cast<int>(ref)) + " container " +
                                             std::to_string(c) + " index " +
                                             BrackwenScript::Script::Runtime::valueToString(index) + " x " +
                                             BrackwenScript::Script::Runtime::valueToString(x) + " s " +
                                             BrackwenScript::Script::Runtime::valueToString(sum));
                                both.expectSame(program, {containers[c](), index, x, sum});
                            }
                        }
                    }
                }
            }
        }
    }
}

// A sum of elements into a local (`s = s + a[k]`, by AddInt or Add) against
// the original instructions, with the JIT's dispatch table too: sums that
// wrap, Floats, every kind the operations refuse, each way the element read
// fails, a Ref in each local, and the sum kept in the array's own local. The
// loop sums a[k] for k from i to i + 2, so that a failure in a later turn
// shows the turns before it. Each run gets an array of its own.
TEST(FusedCode, ElementSumsIntoALocalBehaveAsTheirInstructions) {
    const std::function<Value()> freshArray = [] {
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values() = {Value::fromInt(3),       Value::fromInt(std::numeric_limits<std::int64_t>::max()),
                           Value::fromInt(-5),      Value::fromFloat(2.5),
                           Value::fromFloat(-0.75), Value::fromFloat(1.25),
                           Value::fromString("e"),  Value()};
        return Value::fromArray(std::move(array));
    };
    const std::vector<std::function<Value()>> containers = {freshArray, [] { return Value::fromInt(5); },
                                                            [] { return Value(); }};
    const std::vector<Value> starts = {Value::fromInt(0),  Value::fromInt(2), Value::fromInt(3),    Value::fromInt(5),
                                       Value::fromInt(-1), Value::fromInt(7), Value::fromFloat(1.0)};
    const std::vector<Value> sums = {Value::fromInt(1), Value::fromInt(std::numeric_limits<std::int64_t>::max()),
                                     Value::fromFloat(0.5), Value::fromString("s"), Value()};
    enum class RefTo { None, Sum, Array, Index, SumInArray };
    for (const Opcode op : {Opcode::AddInt, Opcode::Add}) {
        for (const RefTo ref : {RefTo::None, RefTo::Sum, RefTo::Array, RefTo::Index, RefTo::SumInArray}) {
            // main(a, i, s) returns inner(a, i, s); inner sums a[k] into s for
            // k from i while k < i + 3 and returns s (or, with the sum in the
            // array's local, the local). Local 5 holds the Ref.
            ProgramBuilder b;
            b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
            FunctionBuilder& f = b.function("inner", 3, 6);
            std::uint32_t array = 0;
            std::uint32_t sum = ref == RefTo::SumInArray ? 0u : 2u;
            std::uint32_t index = 3;
            f.loadLocal(1).storeLocal(3).loadLocal(1).pushInt(3).addInt().storeLocal(4);
            if (ref == RefTo::Sum || ref == RefTo::Array) {
                const std::uint32_t held = ref == RefTo::Sum ? 2u : 0u;
                f.refLocal(held).storeLocal(5);
                (ref == RefTo::Sum ? sum : array) = 5;
            } else if (ref == RefTo::Index) {
                f.refLocal(3).storeLocal(5);
                index = 5;
            }
            f.label("loop").loadLocal(3).loadLocal(4).ltInt().jumpIfFalse("done");
            f.label("seq").loadLocal(sum).loadLocal(array).loadLocal(index).arrLoad().emit(op).storeLocal(sum);
            f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("loop");
            f.label("done").loadLocal(sum).ret();
            const BytecodeProgram program = b.load();
            ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(VM::FusedForm::AddElement));
            FusedAndUnfused both;
            VirtualMachine counting;
            counting.enableJit(std::make_unique<CountingOnlyJit>());
            for (std::size_t c = 0; c < containers.size(); ++c) {
                for (const Value& start : starts) {
                    for (const Value& s0 : sums) {
                        SCOPED_TRACE(std::string(VM::opcodeName(static_cast<std::uint8_t>(op))) + " ref " +
                                     std::to_string(static_cast<int>(ref)) + " container " + std::to_string(c) +
                                     " start " + BrackwenScript::Script::Runtime::valueToString(start) + " sum " +
                                     BrackwenScript::Script::Runtime::valueToString(s0));
                        const std::string expected =
                            fusedCaseOutcome(both.single, program, {containers[c](), start, s0});
                        EXPECT_EQ(fusedCaseOutcome(both.plain, program, {containers[c](), start, s0}), expected);
                        EXPECT_EQ(fusedCaseOutcome(counting, program, {containers[c](), start, s0}), expected);
                    }
                }
            }
        }
    }
}

// Element writes from locals against the original instructions: arrays
// held only by the local being written, shared with another local, or
// passed in; a Ref in each of the three locals; every way ArrStore fails;
// elements and values that share. Each run gets arrays of its own, so that
// a wrong write on one body cannot show up in the other's result.
TEST(FusedCode, ElementWritesBehaveAsTheirInstructions) {
    const auto arrayOfValues = [](std::vector<Value> elements) -> Value {
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values().assign(elements.begin(), elements.end());
        return Value::fromArray(std::move(array));
    };
    const std::function<Value()> freshArray = [&] {
        return arrayOfValues({Value::fromInt(1), Value::fromString("old"), Value::fromFloat(2.5)});
    };
    enum class Holder { Argument, OnlyTheLocal, AliasedLocal };
    enum class RefIn { None, Container, Index, Value };
    const std::vector<std::function<Value()>> containers = {freshArray, [] { return Value::fromInt(5); },
                                                            [] { return Value(); }};
    const std::vector<Value> indices = {
        Value::fromInt(0), Value::fromInt(1),     Value::fromInt(2), Value::fromInt(-1),
        Value::fromInt(3), Value::fromFloat(1.0), Value(),           Value::fromString("0")};
    const std::vector<std::function<Value()>> writes = {
        [] { return Value::fromInt(9); }, [] { return Value::fromFloat(0.5); }, [] { return Value::fromString("new"); },
        [&] { return arrayOfValues({Value::fromInt(7)}); }, [] { return Value(); }};

    FusedAndUnfused both;
    for (const Holder holder : {Holder::Argument, Holder::OnlyTheLocal, Holder::AliasedLocal}) {
        for (const RefIn ref : {RefIn::None, RefIn::Container, RefIn::Index, RefIn::Value}) {
            // main(a, i, v) calls inner(a, i, v), which writes a[i] = v and
            // returns the array (through the alias in local 3 when there is
            // one). Local 4 holds the Ref.
            ProgramBuilder b;
            b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
            FunctionBuilder& f = b.function("inner", 3, 5);
            if (holder != Holder::Argument) f.callHost("t", "fresh", 0).storeLocal(0);
            if (holder == Holder::AliasedLocal) f.loadLocal(0).storeLocal(3);
            std::uint32_t slots[3] = {0, 1, 2};
            if (ref != RefIn::None) {
                const std::uint32_t held = static_cast<std::uint32_t>(ref) - 1;
                f.refLocal(held).storeLocal(4);
                slots[held] = 4;
            }
            f.label("seq").loadLocal(slots[0]).loadLocal(slots[1]).loadLocal(slots[2]).arrStore().pop();
            f.loadLocal(holder == Holder::AliasedLocal ? 3 : 0).ret();
            const BytecodeProgram program = b.load();
            ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(VM::FusedForm::StoreElement));
            for (VirtualMachine* vm : {&both.plain, &both.single}) {
                vm->registerHostModuleFunction("t", "fresh", 0,
                                               [&](const std::vector<Value>&) -> Value { return freshArray(); });
            }
            for (std::size_t c = 0; c < containers.size(); ++c) {
                for (const Value& index : indices) {
                    for (std::size_t w = 0; w < writes.size(); ++w) {
                        SCOPED_TRACE("holder " + std::to_string(static_cast<int>(holder)) + " ref " +
                                     std::to_string(static_cast<int>(ref)) + " container " + std::to_string(c) +
                                     " index " + BrackwenScript::Script::Runtime::valueToString(index) + " value " +
                                     std::to_string(w));
                        EXPECT_EQ(fusedCaseOutcome(both.plain, program, {containers[c](), index, writes[w]()}),
                                  fusedCaseOutcome(both.single, program, {containers[c](), index, writes[w]()}));
                    }
                }
            }
        }
    }
}

// Element reads into locals against the original instructions: the array
// passed in or held by the destination itself, a Ref in each of the three
// locals, every way ArrLoad fails, elements and destinations of every kind
// (structs, which share, included).
TEST(FusedCode, ElementReadsIntoLocalsBehaveAsTheirInstructions) {
    const auto structOfX = [](std::int64_t x) {
        ProgramBuilder b;
        b.function("make", 0, 0).newStruct("P").pushInt(x).setField("x").ret();
        VirtualMachine vm;
        return vm.callFunction(b.load(), "make", {});
    };
    const std::function<Value()> freshArray = [&] {
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values() = {Value::fromInt(1), Value::fromString("old"), structOfX(7), Value()};
        return Value::fromArray(std::move(array));
    };
    enum class RefIn { None, Container, Index, Dest };
    const std::vector<std::function<Value()>> containers = {freshArray, [] { return Value::fromInt(5); },
                                                            [] { return Value(); }};
    const std::vector<Value> indices = {Value::fromInt(0),  Value::fromInt(1), Value::fromInt(2),     Value::fromInt(3),
                                        Value::fromInt(-1), Value::fromInt(4), Value::fromFloat(1.0), Value()};
    const std::vector<std::function<Value()>> befores = {
        [] { return Value::fromInt(9); }, [] { return Value::fromString("held"); }, [&] { return structOfX(3); }};

    FusedAndUnfused both;
    for (const bool intoContainer : {false, true}) {
        for (const RefIn ref : {RefIn::None, RefIn::Container, RefIn::Index, RefIn::Dest}) {
            if (intoContainer && ref == RefIn::Dest) continue;
            // main(a, i, d) calls inner(a, i, d), which reads a[i] into d (or
            // into a itself) and returns [d, a] as an array built by a host
            // function. Local 4 holds the Ref.
            ProgramBuilder b;
            b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
            FunctionBuilder& f = b.function("inner", 3, 5);
            std::uint32_t slots[3] = {0, 1, intoContainer ? 0u : 2u};
            if (ref != RefIn::None) {
                const std::uint32_t held = static_cast<std::uint32_t>(ref) - 1;
                f.refLocal(held).storeLocal(4);
                slots[held] = 4;
            }
            f.label("seq").loadLocal(slots[0]).loadLocal(slots[1]).arrLoad().storeLocal(slots[2]);
            f.loadLocal(2).loadLocal(0).callHost("t", "pair", 2).ret();
            const BytecodeProgram program = b.load();
            ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(VM::FusedForm::LoadElement));
            for (VirtualMachine* vm : {&both.plain, &both.single}) {
                vm->registerHostModuleFunction("t", "pair", 2, [](const std::vector<Value>& args) -> Value {
                    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
                    array->values().assign(args.begin(), args.end());
                    return Value::fromArray(std::move(array));
                });
            }
            for (std::size_t c = 0; c < containers.size(); ++c) {
                for (const Value& index : indices) {
                    for (std::size_t d = 0; d < befores.size(); ++d) {
                        SCOPED_TRACE(std::string(intoContainer ? "into the array" : "into d") + " ref " +
                                     std::to_string(static_cast<int>(ref)) + " container " + std::to_string(c) +
                                     " index " + BrackwenScript::Script::Runtime::valueToString(index) + " before " +
                                     std::to_string(d));
                        EXPECT_EQ(fusedCaseOutcome(both.plain, program, {containers[c](), index, befores[d]()}),
                                  fusedCaseOutcome(both.single, program, {containers[c](), index, befores[d]()}));
                    }
                }
            }
        }
    }
}

// Field writes through the local that holds the struct, against the
// original instructions: a struct passed in, held by the local alone,
// shared with another local, or reached through a Ref; no struct at all;
// values that read the struct being written, fail, throw to a handler in
// the same function, or share; a field the struct has and one it gets.
// Each run gets structs of its own, so that a wrong write on one body
// cannot show up in the other's result.
TEST(FusedCode, FieldWritesBehaveAsTheirInstructions) {
    enum class Holder { Argument, OnlyTheLocal, AliasedLocal, ThroughRef, NotAStruct };
    struct ValueRun {
        std::string_view name;
        std::function<void(FunctionBuilder&, std::uint32_t)> push;
        VM::FusedForm form = VM::FusedForm::StoreField;
    };
    const ValueRun runs[] = {
        {"a local", [](FunctionBuilder& f, std::uint32_t) { f.loadLocal(1); }, VM::FusedForm::StoreFieldFromLocal},
        {"its own field and a local",
         [](FunctionBuilder& f, std::uint32_t s) { f.loadLocal(s).getField("x").loadLocal(1).add(); },
         VM::FusedForm::FieldStep},
        {"a quotient", [](FunctionBuilder& f, std::uint32_t) { f.pushFloat(1.0).loadLocal(1).div(); }},
        {"a remainder by zero", [](FunctionBuilder& f, std::uint32_t) { f.loadLocal(1).pushInt(0).mod(); }},
        {"a square and a compare",
         [](FunctionBuilder& f, std::uint32_t) { f.loadLocal(1).dup().mul().pushInt(3).lt(); }},
    };
    const std::vector<std::function<Value()>> writes = {
        [] { return Value::fromInt(2); }, [] { return Value::fromFloat(0.5); }, [] { return Value::fromInt(0); },
        [] { return Value::fromString("s"); }, [] { return Value(); }};

    FusedAndUnfused both;
    for (const Holder holder :
         {Holder::Argument, Holder::OnlyTheLocal, Holder::AliasedLocal, Holder::ThroughRef, Holder::NotAStruct}) {
        for (const ValueRun& run : runs) {
            for (const char* field : {"x", "w"}) {
                for (const bool handled : {false, true}) {
                    // main(v) makes P{x = 1} and calls inner(p, v), which
                    // writes the field (of a struct of its own, for some
                    // holders) and returns the struct (through the alias in
                    // local 3 when there is one). Local 4 holds the Ref; a
                    // handler leaves what it caught in local 2.
                    ProgramBuilder b;
                    b.function("main", 1, 2).newStruct("P").pushInt(1).setField("x").loadLocal(0).call("inner").ret();
                    FunctionBuilder& f = b.function("inner", 2, 5);
                    if (holder == Holder::OnlyTheLocal || holder == Holder::AliasedLocal) {
                        f.newStruct("P").pushInt(1).setField("x").storeLocal(0);
                    }
                    if (holder == Holder::AliasedLocal) f.loadLocal(0).storeLocal(3);
                    if (holder == Holder::NotAStruct) f.pushInt(5).storeLocal(0);
                    std::uint32_t s = 0;
                    if (holder == Holder::ThroughRef) {
                        f.refLocal(0).storeLocal(4);
                        s = 4;
                    }
                    if (handled) f.pushHandler("caught");
                    f.label("seq").loadLocal(s);
                    run.push(f, s);
                    f.setField(field).pop();
                    if (handled) f.popHandler().jump("done").label("caught").storeLocal(2).label("done");
                    f.loadLocal(holder == Holder::AliasedLocal ? 3 : 0).ret();
                    const BytecodeProgram program = b.load();
                    // A local's value by its own form, a step of the field it
                    // reads; any other field is written by the general form.
                    const VM::FusedForm form =
                        std::string_view(field) == "x" || run.form == VM::FusedForm::StoreFieldFromLocal
                            ? run.form
                            : VM::FusedForm::StoreField;
                    ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(form)) << run.name;
                    for (const auto& write : writes) {
                        SCOPED_TRACE("holder " + std::to_string(static_cast<int>(holder)) + " value " +
                                     std::string(run.name) + " field " + field + (handled ? " handled" : "") + " of " +
                                     BrackwenScript::Script::Runtime::valueToString(write()));
                        both.expectSame(program, {write()});
                    }
                }
            }
        }
    }
}

// Local 18 starts a chain of Refs through locals 17 down to 2 to local 1,
// which holds main's argument (a Ref stored into a local must point at a
// slot that lives as long, one below it): a LoadLocal of local 18 follows
// 16 links and pushes the last Ref itself, which the instructions after it
// must refuse as they refuse any Ref, however the fused code pushes what a
// local holds.
TEST(FusedCode, ARefChainTooLongToFollowIsNoContainer) {
    struct Case {
        std::string_view name;
        std::function<Value()> held;                // what local 1 holds: main's argument
        std::function<void(FunctionBuilder&)> use;  // uses the value LoadLocal 18 pushed
        const char* fused;                          // the form at the LoadLocal
    };
    const auto array = [] {
        auto object = BrackwenScript::Script::Runtime::makeArrayObject();
        object->values() = {Value::fromInt(1), Value::fromInt(2)};
        return Value::fromArray(std::move(object));
    };
    const Case cases[] = {
        {"a field written",
         [] {
             auto object =
                 BrackwenScript::Script::Runtime::makeStructObject(BrackwenScript::Script::Runtime::SharedName("P"));
             return Value::fromStruct(std::move(object));
         },
         [](FunctionBuilder& f) { f.pushInt(2).setField("x").pop(); }, "StoreField"},
        {"an element read at a computed index", array,
         [](FunctionBuilder& f) { f.pushInt(0).pushInt(1).addInt().arrLoad().pop(); }, "BorrowForElementRead"},
        {"an element written", array, [](FunctionBuilder& f) { f.pushInt(0).pushInt(5).arrStore().pop(); },
         "BorrowForElementWrite"},
    };
    constexpr std::uint32_t kLinks = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 1, kLinks + 2);
        // Local k + 1 refers to local k. Each link is made while neither end
        // holds a Ref yet (a RefLocal of a Ref takes its target, a StoreLocal
        // into one writes through it), from the top down.
        for (std::uint32_t link = kLinks; link >= 1; --link) f.refLocal(link).storeLocal(link + 1);
        f.loadLocal(0).storeLocal(1);
        f.label("use").loadLocal(kLinks + 1);
        c.use(f);
        f.pushInt(7).ret();
        const BytecodeProgram program = b.load();
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "use")], byteFor(c.fused));
        FusedAndUnfused both;
        both.expectSame(program, {c.held()});
        // The case is the one it says: the instructions refuse the Ref.
        EXPECT_TRUE(vmErrorOf(both.single, program, "main", {c.held()}));
    }
}

// Back edges taken by a fused branch and by a fused trailing Jump count for
// the JIT as the instructions count them; forward ones do not.
TEST(FusedCode, BackEdgesCountForTheJit) {
    ProgramBuilder b;
    // do { i += 1 } while (i < n); then while (j < n) j += 1.
    FunctionBuilder& f = b.function("main", 1, 3);
    f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
    f.label("do").loadLocal(1).pushInt(1).addInt().storeLocal(1);
    f.loadLocal(1).loadLocal(0).ltInt().jumpIfTrue("do");
    f.label("while").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("end");
    f.label("step").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("while");
    f.label("end").loadLocal(1).loadLocal(2).addInt().ret();
    const BytecodeProgram program = b.load();
    ASSERT_EQ(changedBytes(program).size(), 5u);
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "step")], byteFor("LoopAddIntLt"));
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented ? "instrumented" : "plain");
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        vm.enableJit(std::make_unique<CountingOnlyJit>());
        EXPECT_EQ(intResult(vm, program, "main", {Value::fromInt(5)}), 10);
        // Four jumps back to "do", five back to "while".
        EXPECT_EQ(vm.jitCallCounts->at(0).backEdges, 9u);
    }
}

// A host function that turns the JIT on while a loop runs: from the next
// back edge on, the plain body counts exactly what the original
// instructions count, for each instruction that takes a Jump back by itself.
TEST(FusedCode, BackEdgesCountFromTheMomentAHostTurnsTheJitOn) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> step;  // i += 1, back to "head"
        const char* fused;
    };
    const Case cases[] = {
        {"a loop step, the limit in a local",
         [](FunctionBuilder& f) { f.label("step").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("head"); },
         "LoopAddIntLt"},
        {"an Int store with a trailing Jump",
         [](FunctionBuilder& f) {
             f.loadLocal(1).pushInt(1).addInt().storeLocal(2).loadLocal(2).storeLocal(1);
             f.label("step").loadLocal(2).loadLocal(3).addInt().storeLocal(3).jump("head");
         },
         "StoreJumpAddInt"},
        {"a generic store with an Int constant and a trailing Jump",
         [](FunctionBuilder& f) {
             f.loadLocal(1).pushInt(1).add().storeLocal(1);
             f.label("step").loadLocal(1).pushInt(2).mul().storeLocal(3).jump("head");
         },
         "StoreJumpMulIntConst"},
        {"a local copy with a trailing Jump",
         [](FunctionBuilder& f) {
             f.loadLocal(1).pushInt(1).addInt().storeLocal(2);
             f.label("step").loadLocal(2).storeLocal(1).jump("head");
         },
         "CopyLocal"},
    };
    // test.turnJitOn turns on a JIT that reads back edge counts or not.
    const auto turnsJitOn = [](VirtualMachine& vm, bool readsCounts) {
        return vm.hostRegistry.registerFunction("test", "turnJitOn", 0,
                                                [readsCounts](VirtualMachine& machine, const std::vector<Value>&) {
                                                    machine.enableJit(std::make_unique<CountingOnlyJit>(readsCounts));
                                                    return Value();
                                                });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // main(n): for (i = 0; i < n; ++i) { if (i == 3) turnJitOn(); ... }
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 1, 4);
        f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(3);
        f.label("head").loadLocal(1).loadLocal(0).ltInt().jumpIfFalse("out");
        f.loadLocal(1).pushInt(3).eqInt().jumpIfFalse("on");
        f.callHost("test", "turnJitOn", 0).pop().label("on");
        c.step(f);
        f.label("out").loadLocal(1).loadLocal(3).addInt().ret();
        const BytecodeProgram program = b.load();
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "step")], byteFor(c.fused));
        std::uint64_t backEdges[2] = {};
        std::string outcomes[2];
        for (const bool instrumented : {false, true}) {
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            ASSERT_TRUE(turnsJitOn(vm, true));
            outcomes[instrumented] = fusedCaseOutcome(vm, program, {Value::fromInt(10)});
            ASSERT_NE(vm.jitCallCounts, nullptr);
            backEdges[instrumented] = vm.jitCallCounts->at(0).backEdges;
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(backEdges[0], backEdges[1]);
        // The jumps back after i == 3, i.e. from i = 3 to 9.
        EXPECT_EQ(backEdges[0], 7u);
        // A JIT that reads no counts: the plain body keeps its fused jumps,
        // with the same answer and nothing counted.
        VirtualMachine vm;
        ASSERT_TRUE(turnsJitOn(vm, false));
        EXPECT_EQ(fusedCaseOutcome(vm, program, {Value::fromInt(10)}), outcomes[0]);
        EXPECT_EQ(vm.jitCallCounts->at(0).backEdges, 0u);
    }
}

// A counting loop's step and test in one dispatch against the original
// instructions: every Int compare and branch sense, limits in a local or a
// constant, counters and limits at the ends of the Int range (the step
// wraps), steps that are no Int, and a counter or limit that turns into
// another kind in the middle of the loop. Each case also runs with the JIT
// counting back edges (which must count exactly as the Jump does) and with a
// JIT that reads no counts. A guard leaves after 40 passes, so that every
// loop ends.
TEST(FusedCode, CountingLoopsBehaveAsTheirInstructions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::vector<Value> starts = {Value::fromInt(0), Value::fromInt(kMax - 1), Value::fromInt(kMin + 1)};
    const std::vector<Value> limits = {Value::fromInt(3), Value::fromInt(kMax), Value::fromInt(kMin),
                                       Value::fromFloat(2.5), Value::fromString("s")};
    const std::vector<Value> intruders = {Value::fromFloat(2.5), Value::fromString("x"), Value::fromInt(7), Value()};
    enum class Intrude { None, Counter, Limit };
    struct Shape {
        Opcode compare;
        bool jumpIfTrue;
        bool constantLimit;
        Opcode step;
        Value by;  // the step's constant
        Intrude intrude;
    };
    std::vector<Shape> shapes;
    for (const Opcode compare :
         {Opcode::LtInt, Opcode::LeInt, Opcode::GtInt, Opcode::GeInt, Opcode::EqInt, Opcode::NeqInt}) {
        for (const bool jumpIfTrue : {false, true}) {
            for (const bool constantLimit : {false, true}) {
                for (const Opcode step : {Opcode::AddInt, Opcode::SubInt}) {
                    shapes.push_back({compare, jumpIfTrue, constantLimit, step, Value::fromInt(1), Intrude::None});
                }
            }
        }
    }
    for (const Intrude intrude : {Intrude::None, Intrude::Counter, Intrude::Limit}) {
        for (const Value& by : {Value::fromInt(3), Value::fromInt(kMax), Value::fromFloat(1.5)}) {
            shapes.push_back({Opcode::NeqInt, false, false, Opcode::AddInt, by, intrude});
            shapes.push_back({Opcode::GeInt, true, true, Opcode::SubInt, by, intrude});
            shapes.push_back({Opcode::LeInt, false, false, Opcode::AddInt, by, intrude});
            shapes.push_back({Opcode::LtInt, false, true, Opcode::AddInt, by, intrude});
        }
    }

    std::uint64_t countedBackEdges = 0;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        const Shape& shape = shapes[s];
        // main(i, limit, x): counts passes in local 3; returns passes * 1000 + i.
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 3, 4);
        f.pushInt(0).storeLocal(3);
        f.label("head").loadLocal(0);
        if (shape.constantLimit) {
            f.pushInt(kMax - 2);
        } else {
            f.loadLocal(1);
        }
        f.emit(shape.compare);
        if (shape.jumpIfTrue) {
            f.jumpIfTrue("out");
        } else {
            f.jumpIfFalse("out");
        }
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        f.loadLocal(3).pushInt(40).gtInt().jumpIfTrue("out");
        if (shape.intrude != Intrude::None) {
            f.loadLocal(3).pushInt(2).eqInt().jumpIfFalse("skip");
            f.loadLocal(2).storeLocal(shape.intrude == Intrude::Counter ? 0 : 1).label("skip");
        }
        f.label("step").loadLocal(0);
        if (shape.by.kind() == BrackwenScript::Script::Runtime::ValueKind::Int) {
            f.pushInt(shape.by.asInt());
        } else {
            f.pushFloat(shape.by.asFloat());
        }
        f.emit(shape.step).storeLocal(0).jump("head");
        f.label("out").loadLocal(3).pushInt(1000).mulInt().loadLocal(0).add().ret();
        const BytecodeProgram program = b.load();
        std::string loop = shape.step == Opcode::AddInt ? "LoopAddInt" : "LoopSubInt";
        // The usual loops, stepped by 1, have bytes of their own.
        const bool byOne = shape.by.kind() == BrackwenScript::Script::Runtime::ValueKind::Int && shape.by.asInt() == 1;
        if (byOne && shape.step == Opcode::AddInt && !shape.jumpIfTrue && shape.compare == Opcode::LeInt) {
            loop = "LoopAddIntLe";
        }
        if (byOne && shape.step == Opcode::AddInt && !shape.jumpIfTrue && shape.compare == Opcode::LtInt) {
            loop = "LoopAddIntLt";
        }
        if (shape.constantLimit) loop += "Const";
        // A step that is no Int is no counting loop's, nor any Int sum's.
        const std::uint8_t expected = shape.by.kind() == BrackwenScript::Script::Runtime::ValueKind::Int
                                          ? byteFor(loop.c_str())
                                          : static_cast<std::uint8_t>(Opcode::LoadLocal);
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "step")], expected) << "shape " << s;

        FusedAndUnfused both;
        // With the JIT's counts: plain and instrumented, back edges read or
        // not. Each run has machines of its own, whose JIT keeps main's fate
        // open for it.
        struct Counted {
            explicit Counted(bool reads) {
                single.profileCounters = &counters;
                plain.enableJit(std::make_unique<CountingOnlyJit>(reads));
                single.enableJit(std::make_unique<CountingOnlyJit>(reads));
            }
            VirtualMachine plain;
            VirtualMachine single;
            VM::ProfileCounters counters{};
        };
        std::uint64_t readBackEdges = 0;
        const std::vector<Value> noIntruder = {Value()};
        for (const Value& start : starts) {
            for (const Value& limit : shape.constantLimit ? std::vector<Value>{Value()} : limits) {
                for (const Value& x : shape.intrude == Intrude::None ? noIntruder : intruders) {
                    SCOPED_TRACE("shape " + std::to_string(s) + " of " +
                                 BrackwenScript::Script::Runtime::valueToString(start) + ", " +
                                 BrackwenScript::Script::Runtime::valueToString(limit) + ", " +
                                 BrackwenScript::Script::Runtime::valueToString(x));
                    const std::vector<Value> args = {start, limit, x};
                    both.expectSame(program, args);
                    Counted reading(true);
                    Counted notReading(false);
                    for (Counted* counted : {&reading, &notReading}) {
                        EXPECT_EQ(fusedCaseOutcome(counted->plain, program, args),
                                  fusedCaseOutcome(counted->single, program, args));
                        EXPECT_EQ(counted->plain.jitCallCounts->at(0).backEdges,
                                  counted->single.jitCallCounts->at(0).backEdges);
                    }
                    // Counts are kept only where they are read.
                    readBackEdges += reading.plain.jitCallCounts->at(0).backEdges;
                    EXPECT_EQ(notReading.plain.jitCallCounts->at(0).backEdges, 0u);
                }
            }
        }
        countedBackEdges += readBackEdges;
    }
    EXPECT_GT(countedBackEdges, 0u);
}

// Calls whose arguments are all locals: fused for one to three arguments
// where the callee takes exactly that many, and only where control enters at
// the first LoadLocal.
TEST(FusedCode, CallsFromLocalsAreFusedWhereTheCalleeTakesThem) {
    ProgramBuilder b;
    b.function("one", 1, 1).loadLocal(0).ret();
    b.function("two", 2, 2).loadLocal(1).ret();
    b.function("three", 3, 3).loadLocal(2).ret();
    b.function("four", 4, 4).loadLocal(3).ret();
    FunctionBuilder& f = b.function("main", 4, 4);
    f.label("c1").loadLocal(0).call("one").pop();
    f.loadLocal(1).label("c2").loadLocal(0).loadLocal(1).call("two").pop().pop();
    f.label("c3").loadLocal(0).loadLocal(1).loadLocal(2).call("three").pop();
    // Four arguments, a constant among them, fewer locals than arguments.
    f.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("four").pop();
    f.pushInt(1).loadLocal(0).call("two").pop();
    // Entered at its second LoadLocal, and at its Call.
    f.pushBool(false).jumpIfTrue("viaIn").loadLocal(0).label("in").loadLocal(1).call("two").pop();
    f.pushBool(false).jumpIfTrue("viaCall").loadLocal(0).label("onCall").call("one");
    f.ret();
    f.label("viaIn").loadLocal(2).jump("in");
    f.label("viaCall").loadLocal(3).jump("onCall");
    const BytecodeProgram program = b.load();
    EXPECT_EQ(changedBytes(program), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{
                                         {b.addressOf("main", "c1"), byteFor("CallLocals1")},
                                         {b.addressOf("main", "c2"), byteFor("CallLocals2")},
                                         {b.addressOf("main", "c3"), byteFor("CallLocals3")}}));
    expectSameFusedAndUnfused(program, {Value::fromInt(1), Value::fromInt(2), Value::fromInt(3), Value::fromInt(4)});
}

// A call made straight from locals against the original instructions: the
// callee's result or error (with its offset and call stack) for arguments of
// every kind, plain ones copied, a Ref, a String, an array and a struct
// through the original instructions; a recursion to the depth limit; the
// JIT's counts; and the shares a callee's locals took, given back on return.
TEST(FusedCode, CallsFromLocalsBehaveAsTheirInstructions) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values() = {Value::fromInt(7)};
    auto point = std::make_shared<BrackwenScript::Script::Runtime::StructObject>("P");
    std::vector<Value> values = {Value::fromInt(6),
                                 Value::fromInt(std::numeric_limits<std::int64_t>::max()),
                                 Value::fromFloat(0.5),
                                 Value::fromBool(true),
                                 Value(),
                                 Value::fromString("s"),
                                 Value::fromArray(array),
                                 Value::fromStruct(point)};
    // main(x, y): pair(x, y) * 2 from its locals, then again through a Ref
    // to x held by the callee's first local. pair(a, b) = a + b + 1, kept in
    // a local of its own, then divided by b.
    ProgramBuilder b;
    b.function("main", 2, 3)
        .label("call")
        .loadLocal(0)
        .loadLocal(1)
        .call("pair")
        .storeLocal(2)
        .refLocal(0)
        .loadLocal(1)
        .call("viaRef")
        .loadLocal(2)
        .add()
        .ret();
    b.function("viaRef", 2, 2).loadLocal(0).loadLocal(1).call("pair").ret();
    b.function("pair", 2, 3)
        .loadLocal(0)
        .loadLocal(1)
        .add()
        .pushInt(1)
        .add()
        .storeLocal(2)
        .loadLocal(2)
        .loadLocal(1)
        .div()
        .ret();
    const BytecodeProgram program = b.load();
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "call")], byteFor("CallLocals2"));
    FusedAndUnfused both;
    both.expectSameOverPairs(program, "pair", values, values, 2);
    values.clear();
    EXPECT_EQ(array.use_count(), 1);
    EXPECT_EQ(point.use_count(), 1);

    // deep(n) = deep(n + 1) + 1 without end: the depth limit's error, from
    // the same Call with the same call stack, on both bodies.
    ProgramBuilder deep;
    deep.function("main", 1, 1).loadLocal(0).call("deep").ret();
    deep.function("deep", 1, 2)
        .loadLocal(0)
        .pushInt(1)
        .addInt()
        .storeLocal(1)
        .label("call")
        .loadLocal(1)
        .call("deep")
        .pushInt(1)
        .addInt()
        .ret();
    const BytecodeProgram deepProgram = deep.load();
    ASSERT_EQ(deepProgram.proof.runCode[deep.addressOf("deep", "call")], byteFor("CallLocals1"));
    VirtualMachine vm;
    const auto error = vmErrorOf(vm, deepProgram, "deep", {Value::fromInt(0)});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "stack overflow");
    EXPECT_EQ(error->ip, deep.addressOf("deep", "call") + 5);
    expectSameFusedAndUnfused(deepProgram, {Value::fromInt(0)});

    // With the JIT counting, every call is counted as the Call counts it.
    std::uint32_t calls[2] = {};
    for (const bool instrumented : {false, true}) {
        VirtualMachine counting;
        VM::ProfileCounters counters{};
        if (instrumented) counting.profileCounters = &counters;
        counting.enableJit(std::make_unique<CountingOnlyJit>());
        EXPECT_EQ(fusedCaseOutcome(counting, program, {Value::fromInt(6), Value::fromInt(2)}), "returned 2:8 stack 0");
        calls[instrumented] = counting.jitCallCounts->at(2).calls;
    }
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_GE(calls[0], 1u);

    // A callee's local that took a share of a String (from a global) gives
    // it back when the call returns.
    ProgramBuilder shares;
    shares.function("main", 2, 2)
        .loadLocal(1)
        .storeGlobal("g")
        .loadLocal(0)
        .call("keep")
        .pushNil()
        .storeGlobal("g")
        .ret();
    shares.function("keep", 1, 2).loadGlobal("g").storeLocal(1).loadLocal(0).ret();
    const BytecodeProgram sharesProgram = shares.load();
    ASSERT_EQ(changedBytes(sharesProgram).size(), 1u);
    const Value text = hostOnlyText("kept");
    VirtualMachine plain;
    EXPECT_EQ(intResult(plain, sharesProgram, "main", {Value::fromInt(5), text}), 5);
    EXPECT_EQ(text.asSharedString().use_count(), 1);
}

// Two fields combined into a local against the original instructions:
// Floats, Ints (wrapping), mixed and other kinds, a missing field, one
// struct read twice, a struct reached through a Ref, a destination that
// holds a String, the struct itself or a Ref. Each program runs twice on
// each body, so that the second run finds the fields at their remembered
// slots.
TEST(FusedCode, FieldPairsBehaveAsTheirInstructions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::vector<Value> fields = {Value::fromFloat(2.5), Value::fromInt(3), Value::fromInt(kMax),
                                       Value::fromString("s"), Value()};
    enum class Dest { Plain, String, Struct, Ref };
    enum class Holder { Local, Ref };
    FusedAndUnfused both;
    int programs = 0;
    for (const Opcode op : {Opcode::Add, Opcode::Sub, Opcode::Mul}) {
        for (const Dest dest : {Dest::Plain, Dest::String, Dest::Struct, Dest::Ref}) {
            for (const bool same : {false, true}) {
                for (const std::string_view second : {"x", "z"}) {
                    for (const Holder holder : {Holder::Local, Holder::Ref}) {
                        // inner(s, t): local 2 the destination, 3 a Ref.
                        ProgramBuilder b;
                        FunctionBuilder& f = b.function("inner", 2, 4);
                        f.pushInt(0).storeLocal(2);
                        if (dest == Dest::String) f.pushString("old").storeLocal(2);
                        if (dest == Dest::Ref) f.refLocal(2).storeLocal(3);
                        if (holder == Holder::Ref) f.refLocal(0).storeLocal(3);
                        const std::uint32_t from = holder == Holder::Ref ? 3 : 0;
                        const std::uint32_t into = dest == Dest::Struct ? 0 : dest == Dest::Ref ? 3 : 2;
                        if (holder == Holder::Ref && dest == Dest::Ref) continue;
                        f.label("seq").loadLocal(from).getField("x").loadLocal(1).getField(second);
                        f.emit(op).storeLocal(into);
                        f.loadLocal(dest == Dest::Struct ? 0 : 2).ret();
                        // main(a, b): inner(P{x: a, y: 1.5}, P{y: 2.5, x: b}), or the first twice.
                        FunctionBuilder& m = b.function("main", 2, 4);
                        m.newStruct("P").loadLocal(0).setField("x").pushFloat(1.5).setField("y").storeLocal(2);
                        m.newStruct("P").pushFloat(2.5).setField("y").loadLocal(1).setField("x").storeLocal(3);
                        m.loadLocal(2).loadLocal(same ? 2 : 3).call("inner").ret();
                        const BytecodeProgram program = b.load();
                        ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], byteFor("StoreFieldPair"));
                        both.expectSameOverPairs(program,
                                                 std::string(VM::opcodeName(static_cast<std::uint8_t>(op))) +
                                                     " program " + std::to_string(programs),
                                                 fields, fields, 2);
                        ++programs;
                    }
                }
            }
        }
    }
}

// s.x = s.x + v * w and s.x - v * w, v a local or constant, w a local, a
// constant or the struct's field y, on a struct from its local, through a
// Ref or no struct at all; the fields and the factors of every kind; the
// same sites meeting a struct of another type whose x sits in the other
// slot, then the first struct again, and structs without x or without y
// (errors inside a callee). Float constants stand at the factors' local
// indices and locals holding v at the constants' indices, so that a factor
// read from the wrong array shows.
TEST(FusedCode, FieldUpdatesBehaveAsTheirInstructions) {
    enum class Holder { Local, ThroughRef, NotAStruct };
    enum class Second { Local, Constant, Field };
    const std::vector<Value> fields = {Value::fromFloat(2.5), Value::fromInt(3), Value::fromString("s"), Value()};
    const std::vector<Value> firsts = {Value::fromFloat(1.5), Value::fromInt(2), Value::fromString("t")};
    const std::vector<Value> seconds = {Value::fromFloat(-4.0), Value::fromInt(3), Value()};
    FusedAndUnfused both;
    int programs = 0;
    for (const Opcode op : {Opcode::Add, Opcode::Sub}) {
        for (const Holder holder : {Holder::Local, Holder::ThroughRef, Holder::NotAStruct}) {
            for (const bool firstLocal : {true, false}) {
                for (const Second second : {Second::Local, Second::Constant, Second::Field}) {
                    // inner(s, v, w) updates s.x and returns s; local 3 the Ref.
                    ProgramBuilder b;
                    FunctionBuilder& f = b.function("inner", 3, 16);
                    f.pushFloat(100.0).pushFloat(200.0).pushFloat(300.0).pushFloat(400.0).pop().pop().pop().pop();
                    for (std::uint32_t local = 4; local < 16; ++local) f.loadLocal(1).storeLocal(local);
                    if (holder == Holder::ThroughRef) f.refLocal(0).storeLocal(3);
                    if (holder == Holder::NotAStruct) f.pushInt(5).storeLocal(0);
                    const std::uint32_t s = holder == Holder::ThroughRef ? 3 : 0;
                    f.label("seq").loadLocal(s).loadLocal(s).getField("x");
                    if (firstLocal) {
                        f.loadLocal(1);
                    } else {
                        f.pushFloat(0.25);
                    }
                    if (second == Second::Local) f.loadLocal(2);
                    if (second == Second::Constant) f.pushFloat(-3.0);
                    if (second == Second::Field) f.loadLocal(s).getField("y");
                    f.mul().emit(op).setField("x").pop().loadLocal(0).ret();
                    // main(a, v, w, other): inner on P{x: a, y: w}, then on
                    // Q{y: w, x: a} (other 0), R{y: w} (1) or S{x: a} (2), then
                    // on the first again.
                    FunctionBuilder& m = b.function("main", 4, 7);
                    m.newStruct("P").loadLocal(0).setField("x").loadLocal(2).setField("y").storeLocal(4);
                    m.loadLocal(4).loadLocal(1).loadLocal(2).call("inner").pop();
                    m.newStruct("Q").loadLocal(2).setField("y").loadLocal(0).setField("x").storeLocal(5);
                    m.loadLocal(3).pushInt(1).eqInt().jumpIfFalse("notR");
                    m.newStruct("R").loadLocal(2).setField("y").storeLocal(5);
                    m.label("notR").loadLocal(3).pushInt(2).eqInt().jumpIfFalse("call");
                    m.newStruct("S").loadLocal(0).setField("x").storeLocal(5);
                    m.label("call").loadLocal(5).loadLocal(1).loadLocal(2).call("inner").storeLocal(6);
                    m.loadLocal(4).loadLocal(1).loadLocal(2).call("inner").pop();
                    m.newStruct("Out").loadLocal(4).setField("first").loadLocal(6).setField("second").ret();
                    const BytecodeProgram program = b.load();
                    ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")],
                              second == Second::Field ? VM::fusedByte(VM::FusedForm::FieldUpdateByField)
                                                      : VM::fusedByte(VM::FusedForm::FieldUpdate));
                    for (const Value& a : fields) {
                        for (const Value& v : firsts) {
                            for (const Value& w : seconds) {
                                for (const std::int64_t other : {0, 1, 2}) {
                                    SCOPED_TRACE("program " + std::to_string(programs) + " of " +
                                                 BrackwenScript::Script::Runtime::valueToString(a) + ", " +
                                                 BrackwenScript::Script::Runtime::valueToString(v) + ", " +
                                                 BrackwenScript::Script::Runtime::valueToString(w) + ", other " +
                                                 std::to_string(other));
                                    both.expectSame(program, {a, v, w, Value::fromInt(other)});
                                }
                            }
                        }
                    }
                    ++programs;
                }
            }
        }
    }
}

// A field combined with a local or a constant into a local, and a local
// combined with a field (`total = total + node.w`, by the Int operations
// too): every operation, destination (a plain local, the operand's own
// local, one that owns a String, the struct's own local, a Ref) and holder
// (the local, a Ref to it), fields and operands of every kind (Ints at the
// edge of wrapping), a missing field, and the same site meeting a struct
// whose field sits in the other slot.
TEST(FusedCode, FieldOperandsBehaveAsTheirInstructions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::vector<Value> values = {Value::fromFloat(2.5), Value::fromInt(3), Value::fromInt(kMax),
                                       Value::fromString("s"), Value()};
    enum class Dest { Plain, Operand, String, Struct, Ref };
    enum class Operand { Local, FloatConstant, IntConstant, LocalOnLeft };
    FusedAndUnfused both;
    int programs = 0;
    for (const Opcode op : {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::AddInt, Opcode::SubInt, Opcode::MulInt}) {
        const bool intTyped = op == Opcode::AddInt || op == Opcode::SubInt || op == Opcode::MulInt;
        for (const Dest dest : {Dest::Plain, Dest::Operand, Dest::String, Dest::Struct, Dest::Ref}) {
            for (const bool throughRef : {false, true}) {
                for (const Operand operand :
                     {Operand::Local, Operand::FloatConstant, Operand::IntConstant, Operand::LocalOnLeft}) {
                    for (const std::string_view field : {"x", "z"}) {
                        if (throughRef && dest == Dest::Ref) continue;
                        if (intTyped && operand != Operand::LocalOnLeft) continue;
                        // inner(s, v): local 2 the destination, 3 a Ref.
                        ProgramBuilder b;
                        FunctionBuilder& f = b.function("inner", 2, 4);
                        f.pushInt(0).storeLocal(2);
                        if (dest == Dest::String) f.pushString("old").storeLocal(2);
                        if (dest == Dest::Ref) f.refLocal(2).storeLocal(3);
                        if (throughRef) f.refLocal(0).storeLocal(3);
                        const std::uint32_t from = throughRef ? 3 : 0;
                        const std::uint32_t into = dest == Dest::Struct    ? 0
                                                   : dest == Dest::Ref     ? 3
                                                   : dest == Dest::Operand ? 1
                                                                           : 2;
                        f.label("seq");
                        if (operand == Operand::LocalOnLeft) f.loadLocal(1);
                        f.loadLocal(from).getField(field);
                        if (operand == Operand::Local) f.loadLocal(1);
                        if (operand == Operand::FloatConstant) f.pushFloat(0.5);
                        if (operand == Operand::IntConstant) f.pushInt(kMax);
                        f.emit(op).storeLocal(into);
                        f.loadLocal(dest == Dest::Struct ? 0 : dest == Dest::Operand ? 1 : 2).ret();
                        // main(a, v): inner(P{x: a, y: 1.5}, v), then inner(Q{y: 2.5, x: a}, v).
                        FunctionBuilder& m = b.function("main", 2, 4);
                        m.newStruct("P").loadLocal(0).setField("x").pushFloat(1.5).setField("y").storeLocal(2);
                        m.newStruct("Q").pushFloat(2.5).setField("y").loadLocal(0).setField("x").storeLocal(3);
                        m.newStruct("Out");
                        m.loadLocal(2).loadLocal(1).call("inner").setField("first");
                        m.loadLocal(3).loadLocal(1).call("inner").setField("second").ret();
                        const BytecodeProgram program = b.load();
                        const VM::FusedForm form = operand != Operand::LocalOnLeft ? VM::FusedForm::StoreFieldOperand
                                                   : intTyped                      ? VM::FusedForm::StoreLocalFieldInt
                                                                                   : VM::FusedForm::StoreLocalField;
                        ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(form));
                        both.expectSameOverPairs(program,
                                                 std::string(VM::opcodeName(static_cast<std::uint8_t>(op))) +
                                                     " program " + std::to_string(programs),
                                                 values, values, 2);
                        ++programs;
                    }
                }
            }
        }
    }
}

// One struct field read and written at the same sites by every path the
// plain body has (a read fused with its local's push, a push that reads the
// field past an unfused LoadLocal, a read of a struct on the stack, a write
// through the local, a write to a struct on the stack, a read through a
// Ref) against the original instructions, with structs of several layouts
// in turn, so that each site's remembered slot meets structs where that
// slot holds another field, lies past the last field, or was never kept (a
// field beyond the slots remembered); the field's kind changes, the field
// is missing, the base is no struct. Each layout runs, then the next one,
// then the first again.
TEST(FusedCode, FieldSitesBehaveAsTheirInstructionsForEveryLayout) {
    using BrackwenScript::Script::Runtime::StructObject;
    const auto structOf = [](std::string type, std::vector<std::pair<std::string, Value>> fields) {
        auto s = std::make_shared<StructObject>(std::move(type));
        for (auto& [name, value] : fields) {
            BrackwenScript::Script::Runtime::structFieldsEmplace(s->fields, name, std::move(value));
        }
        return Value::fromStruct(std::move(s));
    };
    std::vector<std::pair<std::string, Value>> wide;
    for (int i = 0; i < 300; ++i) wide.emplace_back("f" + std::to_string(i), Value::fromInt(i));
    wide.emplace_back("x", Value::fromFloat(0.25));
    std::vector<std::pair<std::string, Value>> nine;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) nine.emplace_back(name, Value::fromInt(1));
    nine.emplace_back("x", Value::fromInt(9));
    const char* const names[] = {
        "x alone",  "x after y, a String", "x among eight", "x past the remembered slots", "x and a nil", "no x",
        "no struct"};
    // A struct of its own for every run: the writes change it.
    const auto layout = [&](std::size_t i) {
        switch (i) {
            case 0:
                return structOf("P", {{"x", Value::fromInt(1)}});
            case 1:
                return structOf("P", {{"y", Value::fromFloat(2.5)}, {"x", Value::fromString("s")}});
            case 2:
                return structOf("Q", nine);
            case 3:
                return structOf("W", wide);
            case 4:
                return structOf("P", {{"x", Value::fromFloat(1.5)}, {"z", Value()}});
            case 5:
                return structOf("P", {{"y", Value::fromInt(2)}});
            default:
                return Value::fromInt(5);
        }
    };
    // inner(s, v): local 2 the results, 3 a Ref to s.
    ProgramBuilder b;
    b.function("same", 1, 1).loadLocal(0).ret();
    FunctionBuilder& f = b.function("inner", 2, 4);
    f.newStruct("R").storeLocal(2).refLocal(0).storeLocal(3);
    f.loadLocal(2).label("fused").loadLocal(0).getField("x").setField("fused").pop();
    // The LoadLocal before "pushed" runs, its StructGetField is a landing.
    f.loadLocal(2).pushInt(0).pushBool(false).jumpIfTrue("pushed").pop().loadLocal(0);
    f.label("pushed").getField("x").setField("pushed").pop();
    f.loadLocal(2).loadLocal(0).call("same").label("stacked").getField("x").setField("stacked").pop();
    f.label("write").loadLocal(0).loadLocal(1).setField("x").pop();
    f.loadLocal(0).call("same").loadLocal(1).label("write2").setField("x").storeLocal(1);
    f.loadLocal(2).loadLocal(3).getField("x").setField("through a Ref").pop();
    f.loadLocal(2).loadLocal(0).setField("s").loadLocal(1).setField("v").ret();
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    const BytecodeProgram program = b.load();
    ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "fused")], byteFor("LoadField"));
    ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "write")], VM::fusedByte(VM::FusedForm::StoreFieldFromLocal));
    FusedAndUnfused both;
    const std::size_t count = std::size(names);
    for (std::size_t first = 0; first < count; ++first) {
        for (const std::size_t i : {first, (first + 1) % count, first}) {
            SCOPED_TRACE(std::string(names[first]) + ", then " + names[i]);
            EXPECT_EQ(fusedCaseOutcome(both.plain, program, {layout(i), Value::fromInt(7)}),
                      fusedCaseOutcome(both.single, program, {layout(i), Value::fromInt(7)}));
        }
    }
}

// Structs built field by field against the original instructions: the
// fields' walk order (by bucket, then by insertion) through the growth of
// the block (two inline, then four, eight, sixteen) and of the bucket count
// past eight fields, a name written twice, and writes onto structs that
// already hold some of the names. Each is built twice on each body, so the
// second build finds every site's slot remembered.
TEST(FusedCode, StructsBuiltFieldByFieldKeepTheirFieldOrder) {
    using BrackwenScript::Script::Runtime::StructObject;
    const char* const names[] = {"left", "left", "right", "a", "item", "b", "right", "c", "d", "e", "zz", "f", "g"};
    ProgramBuilder b;
    // Half the writes to the struct on the stack, half through the local.
    FunctionBuilder& f = b.function("inner", 1, 1);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (i % 2 == 0) {
            f.loadLocal(0).pushInt(static_cast<std::int64_t>(i)).setField(names[i]).storeLocal(0);
        } else {
            f.loadLocal(0).pushInt(static_cast<std::int64_t>(i)).setField(names[i]).pop();
        }
    }
    f.loadLocal(0).ret();
    b.function("main", 1, 1).loadLocal(0).call("inner").newStruct("N").call("inner").setField("built").ret();
    const BytecodeProgram program = b.load();
    const auto given = [](std::size_t shape) {
        auto s = std::make_shared<StructObject>("N");
        const std::vector<const char*> held = shape == 0   ? std::vector<const char*>{}
                                              : shape == 1 ? std::vector<const char*>{"c"}
                                                           : std::vector<const char*>{"zz", "e", "left", "q"};
        for (const char* name : held) {
            BrackwenScript::Script::Runtime::structFieldsEmplace(s->fields, name, Value::fromString(name));
        }
        return Value::fromStruct(std::move(s));
    };
    FusedAndUnfused both;
    for (std::size_t shape = 0; shape < 3; ++shape) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("shape " + std::to_string(shape) + " run " + std::to_string(run));
            EXPECT_EQ(fusedCaseOutcome(both.plain, program, {given(shape)}),
                      fusedCaseOutcome(both.single, program, {given(shape)}));
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
