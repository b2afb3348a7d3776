// Two element forms of code that keeps a position in a small array shared by
// calls (`tokens[at[0]]`, `at[0] = at[0] + 1`) run as one fused instruction
// on the plain body: an element read at an index that is itself an element,
// pushed or stored into a local, and an element at a constant index stepped
// in place. Every answer, error (its text, offset and call stack) and share
// count must be what the instructions give one by one: the plain body
// against the instrumented one, with the JIT off and counting, and with an
// array reached through a Ref (which the read follows and the step leaves
// to the instructions).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Assembles a small main for each case in which k picks an element of c and that element picks an
// element of a, then checks the text that the run gives. With k = 1, c[1] is 2 and a[2] is the
// text; with k = 3, c[3] is 7, past the five elements of a, so the outer load fails. Before the
// run it asserts that the program is proved and, without a Ref, that the sequence starts with the
// fused byte, since a sequence that stopped fusing would still give the right answers and leave
// the fused form untested.
TEST(CellElements, AnElementAtAnElementIndexAnswersAndFailsAsItsInstructions) {
    struct Case {
        std::string_view name;
        // The cases hold only Int and Float values here, because the constant form below pushes k
        // by its kind; a case with another kind needs its own branch there.
        Value k;  // the index into c
        // The result, or with `at` the error's text and the label of the
        // ArrLoad that raises it; a text starting "raised" stands alone.
        std::string_view outcome;
        // Names a label set while main is built: "inner" is the load that reads c[k], "outer" the
        // one that reads a at the result. Left empty when the case expects no offset.
        std::string_view at = {};
        // Puts the Int 7 in place of a, so c[k] is still read and only the outer load fails;
        // cNotArray puts an Int in place of c, which stops the inner load first.
        bool aNotArray = false;
        bool cNotArray = false;
    };
    const std::string_view outOfRange = "ArrLoad: index out of range";
    const std::string_view noArray = "ArrLoad: expected Array on stack";
    const std::string_view badAccess = "raised bad variant access";
    const Value text = Value::fromString("a text long enough to stand alone");
    // a = [10, 2.5, text, nil, [1]], c = [0, 2, 4, 7, -1, 1.5, nil, 3]
    const Case cases[] = {
        {"an Int element", Value::fromInt(0), "10"},
        {"a text element, shares exact", Value::fromInt(1), "a text long enough to stand alone"},
        {"a row element, shares exact", Value::fromInt(2), "[1, ]"},
        {"a nil element", Value::fromInt(7), "nil"},
        {"an index past the end", Value::fromInt(3), outOfRange, "outer"},
        {"a negative index", Value::fromInt(4), outOfRange, "outer"},
        {"a Float index", Value::fromInt(5), badAccess},
        {"a nil index", Value::fromInt(6), badAccess},
        {"the cell past the end", Value::fromInt(8), outOfRange, "inner"},
        {"a cell before the start", Value::fromInt(-1), outOfRange, "inner"},
        {"a Float cell index", Value::fromFloat(0.0), badAccess},
        {"no array", Value::fromInt(0), noArray, "outer", true},
        {"no cell array", Value::fromInt(0), noArray, "inner", false, true},
    };
    for (const Case& c : cases) {
        // Each case runs in 24 forms: k from a constant or a local, the element pushed or stored,
        // three ways to reach the arrays, and the JIT off or on.
        for (const bool constantIndex : {false, true}) {
            for (const bool stored : {false, true}) {
                for (const int throughRef : {0, 1, 2}) {  // none, a's local, c's local
                    for (const bool jit : {false, true}) {
                        SCOPED_TRACE(std::string(c.name) + (constantIndex ? ", a constant index" : "") +
                                     (stored ? ", stored" : ", pushed") +
                                     (throughRef == 1   ? ", a through a Ref"
                                      : throughRef == 2 ? ", c through a Ref"
                                                        : "") +
                                     (jit ? ", JIT on" : ""));
                        // main(a, c, k): local 3 the result, 4 a Ref.
                        ProgramBuilder b;
                        FunctionBuilder& m = b.function("main", 3, 5);
                        std::uint32_t a = 0;
                        std::uint32_t cells = 1;
                        // The assignment inside the argument does two things: it names local 4 as
                        // the place for the Ref and makes the sequence below load that local
                        // instead of the array's own.
                        if (throughRef == 1) m.refLocal(0).storeLocal(a = 4);
                        if (throughRef == 2) m.refLocal(1).storeLocal(cells = 4);
                        m.label("seq").loadLocal(a).loadLocal(cells);
                        if (constantIndex) {
                            if (c.k.kind() == Runtime::ValueKind::Int) {
                                m.pushInt(c.k.asInt());
                            } else {
                                m.pushFloat(c.k.asFloat());
                            }
                        } else {
                            m.loadLocal(2);
                        }
                        // The stack holds a, c, k. The first load takes c and k and leaves the
                        // element above a, and the second takes a and that element as its index,
                        // so a must be pushed first although it is read last.
                        m.label("inner").arrLoad().label("outer").arrLoad();
                        if (stored) m.storeLocal(3).loadLocal(3);
                        m.ret();
                        const BytecodeProgram program = b.load();
                        // A program that the proof refuses runs on the checked body, where this
                        // test would say nothing about the fused instruction.
                        ASSERT_TRUE(VM::codeProofHolds(program));
                        // The byte is looked up at the address of the sequence's first
                        // instruction, the load of a. Only the form without a Ref is held to it.
                        if (throughRef == 0) {
                            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                                      VM::fusedByte(VM::FusedForm::IndirectElement));
                        }
                        // Builds new arrays at each call but puts the same text in each, so a
                        // share of the text that a run fails to give back shows in its count.
                        const auto args = [&] {
                            const Value first = c.aNotArray
                                                    ? Value::fromInt(7)
                                                    : arrayOfValues({Value::fromInt(10), Value::fromFloat(2.5), text,
                                                                     Value(), arrayOfValues({Value::fromInt(1)})});
                            const Value second =
                                c.cNotArray ? Value::fromInt(0)
                                            : arrayOfValues({Value::fromInt(0), Value::fromInt(2), Value::fromInt(4),
                                                             Value::fromInt(7), Value::fromInt(-1),
                                                             Value::fromFloat(1.5), Value(), Value::fromInt(3)});
                            return std::vector<Value>{first, second, c.k};
                        };
                        std::string expected = "returned " + std::string(c.outcome) + " stack 0";
                        if (c.outcome.starts_with("raised")) expected = std::string(c.outcome) + " stack 0";
                        if (!c.at.empty()) {
                            const std::uint32_t at = b.addressOf("main", c.at);
                            // The error gives the offset of the load itself, while the call stack
                            // gives the position after that one-byte instruction: a load at 16
                            // reads "at 16 / main@17".
                            expected = "error " + std::string(c.outcome) + " at " + std::to_string(at) + " / main@" +
                                       std::to_string(at + 1) + " stack 0";
                        }
                        EXPECT_EQ(outcomeWithSharesKept(program, args, text, jit), expected);
                    }
                }
            }
        }
    }
}

// `a = a[c[0]]`: the store drops the local's share of the array the element
// is read from, maybe its last, after taking its own share of the element.
TEST(CellElements, AnElementStoredOverItsOwnArrayKeepsSharesExact) {
    const Value text = Value::fromString("a text long enough to stand alone");
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        // main(c): local 1 a, made here so that it holds the only share.
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 1, 2);
        callCore(m, "newArray", 0).storeLocal(1);
        m.loadLocal(1).pushInt(5);
        callCore(m, "arrayPush", 2).pop();
        // Does a[c[0]] = c[1]. With c = [0, text] this turns a from [5] into [text]; the 5 pushed
        // before gives the array the element 0 that this store writes over.
        m.loadLocal(1).loadLocal(0).pushInt(0).arrLoad().loadLocal(0).pushInt(1).arrLoad().arrStore().pop();
        // Local 1 is both the array read and the place stored to. Were the old array let go before
        // the text had its own share, the read element could go with it.
        m.label("seq").loadLocal(1).loadLocal(0).pushInt(0).arrLoad().arrLoad().storeLocal(1);
        m.loadLocal(1).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::IndirectElement));
        // Taken before any arrays hold the text, so it is the count to which each run must return.
        const long textShares = VM::InterpDetail::shareCount(text);
        for (const bool instrumented : {false, true}) {
            {
                // The machine and the cells live in an inner block so that both are gone, with any
                // shares they held, before the text is counted below it.
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (instrumented) vm.profileCounters = &counters;
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                const Value cells = arrayOfValues({Value::fromInt(0), text});
                EXPECT_EQ(
                    runOutcomeText(vm, [&] { return shownWithEntries(vm.callFunction(program, "main", {cells})); }),
                    "returned a text long enough to stand alone stack 0");
                // Only this local may still hold the cells after the call; a higher count would
                // mean that main's argument or a value on the stack kept a share.
                EXPECT_EQ(cells.asArray().use_count(), 1);
            }
            EXPECT_EQ(VM::InterpDetail::shareCount(text), textShares) << (instrumented ? "instrumented" : "plain");
        }
    }
}

TEST(CellElements, AStepAtAConstantIndexAnswersAndFailsAsItsInstructions) {
    using Op = FunctionBuilder& (FunctionBuilder::*)();
    struct Case {
        std::string_view name;
        // A pointer to the builder method that emits the arithmetic, so one body serves add,
        // subtract and multiply.
        Op op;
        std::int64_t i;
        Value x;
        // The result, or with `at` the error's text and the label of the
        // instruction that raises it; a text starting "raised" stands alone.
        std::string_view outcome;
        std::string_view at = {};
        // Pushes x as a constant in the code instead of loading it from local 1. The constant is
        // pushed as an Int, so x must be one; a Float x has to come through the local.
        bool xConstant = false;
        bool aNotArray = false;
    };
    const std::string_view outOfRange = "ArrLoad: index out of range";
    const std::string_view noArray = "ArrLoad: expected Array on stack";
    const std::string_view badAccess = "raised bad variant access";
    const Value text = Value::fromString("a text long enough to stand alone");
    // a = [5, 2.5, text, nil, 2^63 - 1]
    const Case cases[] = {
        {"an Int stepped by an Int", &FunctionBuilder::addInt, 0, Value::fromInt(4),
         "[9, 2.5, a text long enough to stand alone, nil, 9223372036854775807, ]"},
        {"an Int stepped down by a constant",
         &FunctionBuilder::subInt,
         0,
         Value::fromInt(1),
         "[4, 2.5, a text long enough to stand alone, nil, 9223372036854775807, ]",
         {},
         true},
        {"an Int times an Int", &FunctionBuilder::mulInt, 0, Value::fromInt(3),
         "[15, 2.5, a text long enough to stand alone, nil, 9223372036854775807, ]"},
        {"an Int wrapped past the top", &FunctionBuilder::addInt, 4, Value::fromInt(1),
         "[5, 2.5, a text long enough to stand alone, nil, -9223372036854775808, ]"},
        {"a Float stepped by an Int operation", &FunctionBuilder::addInt, 1, Value::fromInt(1), badAccess},
        {"a text stepped, shares exact", &FunctionBuilder::addInt, 2, Value::fromInt(1), badAccess},
        {"an Int stepped by a Float", &FunctionBuilder::mulInt, 0, Value::fromFloat(1.0), badAccess},
        {"past the end", &FunctionBuilder::addInt, 5, Value::fromInt(1), outOfRange, "read"},
        {"before the start", &FunctionBuilder::addInt, -1, Value::fromInt(1), outOfRange, "read"},
        {"no array", &FunctionBuilder::addInt, 0, Value::fromInt(1), noArray, "read", false, true},
    };
    for (const Case& c : cases) {
        // Each case runs in four forms: the array direct or through a Ref, with the JIT off or on.
        for (const bool throughRef : {false, true}) {
            for (const bool jit : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (throughRef ? ", through a Ref" : "") + (jit ? ", JIT on" : ""));
                // main(a, x): local 2 a Ref to a.
                ProgramBuilder b;
                FunctionBuilder& m = b.function("main", 2, 3);
                std::uint32_t a = 0;
                if (throughRef) m.refLocal(0).storeLocal(a = 2);
                // Pushes array and index twice: the load uses up the upper pair and the lower pair
                // waits for the store. For an index out of range or a value that is no array, the
                // load fails first, so the errors name "read" and the store is not reached.
                m.label("seq").loadLocal(a).pushInt(c.i).loadLocal(a).pushInt(c.i).label("read").arrLoad();
                if (c.xConstant) {
                    m.pushInt(c.x.asInt());
                } else {
                    m.loadLocal(1);
                }
                (m.*c.op)();
                // The store's own result is dropped and the whole array returned, so the text
                // shows the changed element and that the others stayed as they were. With i = 0
                // and x = 4, 5 + 4 gives "[9, 2.5, ...".
                m.arrStore().pop().loadLocal(0).ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                // Through a Ref the byte is not checked, only the outcome, which has to be the
                // same as without one.
                if (!throughRef) {
                    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                              VM::fusedByte(VM::FusedForm::CellStepInt));
                }
                const auto args = [&] {
                    // The last element is the largest Int, so that adding 1 at index 4 has to wrap
                    // to -9223372036854775808 and not raise an error or turn into a Float.
                    const Value first = c.aNotArray ? Value::fromInt(7)
                                                    : arrayOfValues({Value::fromInt(5), Value::fromFloat(2.5), text,
                                                                     Value(), Value::fromInt(INT64_MAX)});
                    return std::vector<Value>{first, c.x};
                };
                std::string expected = "returned " + std::string(c.outcome) + " stack 0";
                if (c.outcome.starts_with("raised")) expected = std::string(c.outcome) + " stack 0";
                if (!c.at.empty()) {
                    const std::uint32_t at = b.addressOf("main", c.at);
                    expected = "error " + std::string(c.outcome) + " at " + std::to_string(at) + " / main@" +
                               std::to_string(at + 1) + " stack 0";
                }
                EXPECT_EQ(outcomeWithSharesKept(program, args, text, jit), expected);
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
