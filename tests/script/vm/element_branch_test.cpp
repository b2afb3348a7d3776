// An Int element of an array a local holds, compared with an Int local and
// branched on in one dispatch: the same answers and errors (offset and call
// stack) as the instructions one by one, on both bodies, with the JIT off and
// counting, through Refs, and the array's share count exact.

#include <memory>
#include <string>
#include <string_view>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Picks the compare instruction a case emits, and with it the fused form expected for the
// sequence: Lt and Le go with ElementBranchBelow, Gt and Ge with ElementBranchAbove.
enum class Compare { Lt, Le, Gt, Ge };

// Each case is built and run four ways, with the operands direct or through Refs and the JIT off
// or on. Before running, the test asserts that the run code at "seq" holds the fused form. Without
// that check the outcomes could still match while the instructions ran one by one, and the fused
// path would go untested.
TEST(ElementBranch, AnElementComparedWithALocalBranchesAsTheInstructionsDo) {
    struct Case {
        std::string_view name;
        Compare compare;
        bool jumpIfTrue;
        // Valid indexes are 0 to 4, so -1 and 5 miss the array by one on either side.
        std::int64_t i;  // index into [3, 7, 1.5, "t", nil]
        Value bound;     // the local the element is compared with
        std::string_view outcome;
        // Set where arrLoad itself fails. Those cases are checked piecewise for message, offset
        // and frame, the others by their whole outcome text.
        bool failsAtRead = false;
    };
    // The Int compares take nothing else, on either body.
    constexpr std::string_view kIntOnly = "raised bad variant access";
    // "yes" means the jump was taken and "no" that control fell through, whichever way the compare
    // went. For example, "at most, on false" tests 7 <= 3, which is false, so jumpIfFalse jumps
    // and gives "yes"; "at least, negative bound" tests 3 >= -8, which is true, so jumpIfFalse
    // falls through and gives "no".
    const Case cases[] = {
        {"below, taken on true", Compare::Lt, true, 0, Value::fromInt(4), "returned yes"},
        {"below, equal not taken", Compare::Lt, true, 0, Value::fromInt(3), "returned no"},
        {"at most, equal taken", Compare::Le, true, 0, Value::fromInt(3), "returned yes"},
        {"at most, on false", Compare::Le, false, 1, Value::fromInt(3), "returned yes"},
        {"above, taken on true", Compare::Gt, true, 1, Value::fromInt(6), "returned yes"},
        {"above, equal on false", Compare::Gt, false, 1, Value::fromInt(7), "returned yes"},
        {"at least, equal taken", Compare::Ge, true, 1, Value::fromInt(7), "returned yes"},
        {"at least, negative bound", Compare::Ge, false, 0, Value::fromInt(-8), "returned no"},
        {"index past the end", Compare::Lt, true, 5, Value::fromInt(1), "ArrLoad: index out of range", true},
        {"index before the start", Compare::Ge, true, -1, Value::fromInt(1), "ArrLoad: index out of range", true},
        {"a Float element", Compare::Lt, true, 2, Value::fromInt(1), kIntOnly},
        {"a text element", Compare::Gt, false, 3, Value::fromInt(1), kIntOnly},
        {"a nil element", Compare::Le, true, 4, Value::fromInt(1), kIntOnly},
        {"a Float bound", Compare::Lt, true, 0, Value::fromFloat(4.0), kIntOnly},
        {"a text bound", Compare::Ge, false, 0, Value::fromString("x"), kIntOnly},
    };
    for (const Case& c : cases) {
        for (const bool throughRef : {false, true}) {
            for (const bool jit : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (throughRef ? ", through Refs" : "") + (jit ? ", JIT on" : ""));
                // main(a, i, x): locals 3..5 Refs to a, i and x.
                ProgramBuilder b;
                FunctionBuilder& m = b.function("main", 3, 6);
                // The slots the sequence loads from: the arguments themselves, unless the Ref
                // variant below moves them to 3, 4 and 5.
                std::uint32_t a = 0, i = 1, x = 2;
                if (throughRef) {
                    // The Refs are stored ahead of "seq", so the label still marks the first load
                    // of the sequence in both variants.
                    m.refLocal(0).storeLocal(a = 3).refLocal(1).storeLocal(i = 4).refLocal(2).storeLocal(x = 5);
                }
                // The element is pushed before x and is therefore the left operand: with a[0] = 3
                // and x = 4, ltInt answers 3 < 4.
                m.label("seq").loadLocal(a).loadLocal(i).label("read").arrLoad().loadLocal(x).label("compare");
                switch (c.compare) {
                    case Compare::Lt:
                        m.ltInt();
                        break;
                    case Compare::Le:
                        m.leInt();
                        break;
                    case Compare::Gt:
                        m.gtInt();
                        break;
                    case Compare::Ge:
                        m.geInt();
                        break;
                }
                if (c.jumpIfTrue) {
                    m.jumpIfTrue("yes");
                } else {
                    m.jumpIfFalse("yes");
                }
                m.pushString("no").ret();
                m.label("yes").pushString("yes").ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                const bool below = c.compare == Compare::Lt || c.compare == Compare::Le;
                // Only the direction of the compare selects the form. Whether equality counts and
                // which outcome jumps leave the expected byte unchanged.
                ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                          VM::fusedByte(below ? VM::FusedForm::ElementBranchBelow : VM::FusedForm::ElementBranchAbove));

                auto arrayObject = Runtime::makeArrayObject();
                arrayObject->values() = {Value::fromInt(3), Value::fromInt(7), Value::fromFloat(1.5),
                                         Value::fromString("t"), Value()};
                const Value array = Value::fromArray(std::move(arrayObject));
                // Read while this test holds the array, as the baseline for the check after the
                // run.
                const long before = array.asArray().use_count();

                const auto setUp = [&](VirtualMachine& vm) {
                    if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                };
                const std::string outcome =
                    outcomeOnBothBodies(program, {array, Value::fromInt(c.i), c.bound}, setUp, 2);
                if (!c.failsAtRead) {
                    // The cases that raise on a wrong kind come here too, so they must also leave
                    // the stack empty.
                    EXPECT_EQ(outcome, std::string(c.outcome) + " stack 0");
                } else {
                    // The read reports its own offset, the frame the one past it.
                    const std::uint32_t at = b.addressOf("main", "read");
                    const std::string where = " at " + std::to_string(at) + " / main@" + std::to_string(at + 1);
                    // "error " is six characters long, so the message is compared from index 6,
                    // and only for the length of the expected text.
                    EXPECT_EQ(outcome.substr(0, 6), "error ");
                    EXPECT_NE(outcome.find(where), std::string::npos) << outcome;
                    EXPECT_EQ(outcome.substr(6, c.outcome.size()), c.outcome);
                }
                // Holds after failed runs as well: a share taken for the read must be given back
                // when the read or the compare raises.
                EXPECT_EQ(array.asArray().use_count(), before);
            }
        }
    }
}

// A branch back to a loop's head (`repeat i = i + 1 until a[k] <= i`), taken
// while the JIT counts back edges: every turn runs, and the loop ends where
// the element says.
TEST(ElementBranch, ABackwardBranchLoopsAsTheInstructionsDo) {
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        // main(a, k): locals 2 i, 3 turns.
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 2, 4);
        m.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
        // i grows before the compare, so the body runs at least once.
        m.label("head").loadLocal(2).pushInt(1).addInt().storeLocal(2);
        // Adds 10 a turn in a local of its own, so a skipped or repeated turn shows in the result
        // even if i ends at the right value.
        m.loadLocal(3).pushInt(10).addInt().storeLocal(3);
        // Jumps back while a[k] > i and falls through to the return once i reaches the element.
        m.label("seq").loadLocal(0).loadLocal(1).arrLoad().loadLocal(2).gtInt().jumpIfTrue("head");
        m.loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::ElementBranchAbove));
        auto arrayObject = Runtime::makeArrayObject();
        arrayObject->values() = {Value::fromInt(2), Value::fromInt(300)};
        const Value array = Value::fromArray(std::move(arrayObject));
        const auto setUp = [&](VirtualMachine& vm) {
            if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
        };
        // With k = 1 the element is 300: the jump is taken for i = 1 to 299 and not at 300, so 300
        // turns give 3000. With k = 0 the element is 2, and two turns give 20.
        EXPECT_EQ(outcomeOnBothBodies(program, {array, Value::fromInt(1)}, setUp), "returned 3000 stack 0");
        EXPECT_EQ(outcomeOnBothBodies(program, {array, Value::fromInt(0)}, setUp), "returned 20 stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
