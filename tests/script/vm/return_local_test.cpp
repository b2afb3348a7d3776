// `LoadLocal; Return` runs as one fused dispatch in the plain body: a plain
// local is written straight to the caller's top and the frame left as
// Return leaves it. Everything else (a share, a Ref, values left under the
// result, the entry frame) runs as the two instructions, so every case must
// answer as the instrumented body does, with the JIT counting calls or not,
// and give back every share it took.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;

TEST(ReturnLocal, AnswersAsTheInstructionsWithExactShares) {
    struct Case {
        std::string_view name;
        // Defines main(t, a), t a text and a an array from the host, and what
        // it calls; the label `ret` of function `at` stands at a LoadLocal
        // followed by a Return.
        std::function<void(ProgramBuilder&)> build;
        std::string_view at;
        std::string_view expected;
    };
    // same(x) returns its argument.
    const auto same = [](ProgramBuilder& b) { b.function("same", 1, 1).label("ret").loadLocal(0).ret(); };
    const Case cases[] = {
        {"a recursion's leaves and joins return Int locals, a text and an array passed beside them",
         [](ProgramBuilder& b) {
             b.function("main", 2, 2).loadLocal(0).loadLocal(1).pushInt(4).pushInt(1).call("pick").ret();
             // pick(t, a, d, acc): locals 4 left, 5 right
             FunctionBuilder& f = b.function("pick", 4, 6);
             f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("split").label("ret").loadLocal(3).ret();
             f.label("split").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
             f.loadLocal(3).pushInt(1).addInt().call("pick").storeLocal(4);
             f.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt();
             f.loadLocal(3).pushInt(3).mulInt().pushInt(7).mod().call("pick").storeLocal(5);
             f.loadLocal(4).loadLocal(5).ltInt().jumpIfFalse("left").loadLocal(5).ret();
             f.label("left").loadLocal(4).ret();
         },
         "pick", "returned 8 stack 0"},
        {"a Float, a Bool and Nil come back as they were",
         [&](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 2, 2);
             callCore(main, "newArray", 0);
             main.dup().pushFloat(1.5).call("same");
             callCore(main, "arrayPush", 2).pop().dup().pushBool(true).call("same");
             callCore(main, "arrayPush", 2).pop().dup().pushNil().call("same");
             callCore(main, "arrayPush", 2).pop().ret();
             same(b);
         },
         "same", "returned [1.5, true, nil, ] stack 0"},
        {"a text returned takes its share",
         [&](ProgramBuilder& b) {
             b.function("main", 2, 2).loadLocal(0).call("same").ret();
             same(b);
         },
         "same", "returned text stack 0"},
        {"an array returned takes its share",
         [&](ProgramBuilder& b) {
             b.function("main", 2, 2).loadLocal(1).call("same").ret();
             same(b);
         },
         "same", "returned [1, 2, ] stack 0"},
        {"a Ref parameter returns the value it points at",
         [](ProgramBuilder& b) {
             b.function("main", 2, 3).pushInt(4).storeLocal(2).refLocal(2).call("bump").loadLocal(2).addInt().ret();
             FunctionBuilder& f = b.function("bump", 1, 1);
             f.loadLocal(0).pushInt(1).addInt().storeLocal(0).label("ret").loadLocal(0).ret();
         },
         "bump", "returned 10 stack 0"},
        {"values the callee left under its result are dropped, the caller's kept",
         [](ProgramBuilder& b) {
             b.function("main", 2, 2).pushInt(1).loadLocal(0).pushInt(10).call("leaves").addInt().ret();
             // leaves(t, x): t and an Int left on the stack under the result.
             b.function("leaves", 2, 2).loadLocal(0).pushInt(7).label("ret").loadLocal(1).ret();
         },
         "leaves", "returned 11 stack 0"},
        {"a handler the callee pushed goes with its frame",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 2, 2);
             main.pushHandler("caught").pushInt(3).call("guarded").pop().pushString("thrown").throwValue();
             main.label("caught").ret();
             FunctionBuilder& f = b.function("guarded", 1, 1);
             f.pushHandler("mine").label("ret").loadLocal(0).ret();
             f.label("mine").pushString("caught by a frame that had gone").ret();
         },
         "guarded", "returned thrown stack 0"},
        {"an error after the return is the caller's, at the caller's offset",
         [&](ProgramBuilder& b) {
             b.function("main", 2, 2).pushInt(3).call("same").pushInt(0).arrLoad().ret();
             same(b);
         },
         "same", ""},
        {"returns from 600 frames, past a chunk of locals, drop the text and array each frame holds",
         [](ProgramBuilder& b) {
             b.function("main", 2, 2).loadLocal(0).loadLocal(1).pushInt(600).call("depth").ret();
             // depth(t, a, d): local 3 the callee's answer plus one, 4 to 7 spare.
             FunctionBuilder& f = b.function("depth", 3, 8);
             f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("more").loadLocal(2).ret();
             f.label("more").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(1).subInt().call("depth");
             f.pushInt(1).addInt().storeLocal(3).label("ret").loadLocal(3).ret();
         },
         "depth", "returned 600 stack 0"},
        {"main's own return of a local leaves the run",
         [](ProgramBuilder& b) { b.function("main", 2, 3).pushInt(5).storeLocal(2).label("ret").loadLocal(2).ret(); },
         "main", "returned 5 stack 0"},
    };
    const Value text = Value::fromString("text");
    const auto args = [&] { return std::vector<Value>{text, arrayOfValues({Value::fromInt(1), Value::fromInt(2)})}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf(c.at, "ret")], VM::fusedByte(VM::FusedForm::ReturnLocal));
        const std::string outcome = outcomeWithSharesKept(program, args, text, false);
        EXPECT_EQ(outcomeWithSharesKept(program, args, text, true), outcome);
        if (!c.expected.empty()) {
            EXPECT_EQ(outcome, c.expected);
        } else {
            EXPECT_EQ(outcome.rfind("error ", 0), 0u) << outcome;
        }
    }
}

// A Return a jump lands on is entered from elsewhere: the LoadLocal before it
// stays itself, and both ways in answer as the instructions.
TEST(ReturnLocal, AReturnAJumpLandsOnIsNotJoined) {
    ProgramBuilder b;
    // main(x, flag): locals 2 y
    FunctionBuilder& main = b.function("main", 2, 3);
    main.pushInt(9).storeLocal(2).loadLocal(0).loadLocal(1).jumpIfTrue("ret").pop();
    main.label("load").loadLocal(2).label("ret").ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    const std::uint32_t load = b.addressOf("main", "load");
    EXPECT_EQ(program.proof.runCode[load], program.code[load]);
    EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(4), Value::fromBool(true)}), "returned 4 stack 0");
    EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(4), Value::fromBool(false)}), "returned 9 stack 0");
}

}  // namespace
}  // namespace VantaHollow::Testing
