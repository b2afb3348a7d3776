// An element of an array held by a local, combined in place with a local or
// constant (`h[k] = h[k] + 1`) or with a product of one and another element
// (`r[j] = r[j] - f * s[j]`), runs as one fused instruction on the plain
// body. Every answer, error (its text, offset and call stack) and share
// count must be what the instructions give one by one: the plain body
// against the instrumented one, with the JIT off and counting, and with the
// array reached through a Ref, where the update runs unfused.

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

// Every case is built and run four times: the array in its own local or behind a Ref, with the JIT
// off or on. outcomeWithSharesKept gets the program, a maker of arguments and a reader of share
// counts, and the text it gives back is held against the one worked out here.
TEST(ElementUpdates, AnUpdateInPlaceAnswersAndFailsAsItsInstructions) {
    // The form settles two things below: whether a product is emitted before the operation (Update
    // alone has one), and which fused byte the loader must have put at the start of the sequence.
    // StepInt goes with the typed Int operations, Step and Update with the generic ones.
    enum class Form { StepInt, Step, Update };
    using enum Form;
    using Op = FunctionBuilder& (FunctionBuilder::*)();
    // An empty outcome means no text is compared here. With `at` set, the outcome holds just the
    // message, and the offset and frame are worked out from the label's address, so a change in
    // the emitted code needs no new numbers.
    struct Case {
        std::string_view name;
        Form form;
        Op op;
        std::int64_t i;
        Value x;
        // Passed in all forms but loaded by Update alone. With a[0] = 5, x = 2 and j = 0, an add
        // gives 5 + 2 * b[0] = 5 + 2 * 3 = 11; with a[4] = 2^63 - 1 and x = 1 the sum wraps to
        // -2^63 + 2.
        std::int64_t j = 0;  // the product's index (an update)
        // The outcome (runOutcomeText, without the stack) or, with `at`, the
        // error's text and the label of the instruction that raises it.
        std::string_view outcome;
        // Must be a label the emitter below places: "read" or "source" for the two loads, "mul" or
        // "op" for the arithmetic. "source" and "mul" exist in the Update form alone.
        std::string_view at = {};
        bool xConstant = false;
        bool aNotArray = false;
    };
    const std::string_view outOfRange = "ArrLoad: index out of range";
    const std::string_view noArray = "ArrLoad: expected Array on stack";
    const std::string_view badKinds = "arithmetic requires numeric operands";
    // What a typed Int operation gives for a Float operand. The text has no offset or call stack,
    // so the cases expecting it leave `at` empty.
    const std::string_view badAccess = "raised bad variant access";
    // One text shared by all the cases: it sits in a[2] and is also handed to
    // outcomeWithSharesKept, so a share lost or kept by an update of a[2] can be seen.
    const Value text = Value::fromString("a text long enough to stand alone");
    // a = [5, 2.5, text, nil, 2^63 - 1, [1]], b = [3, 0.5, "u", nil]
    const Case cases[] = {
        {"an Int stepped by an Int", StepInt, &FunctionBuilder::addInt, 0, Value::fromInt(4), 0,
         "returned [9, 2.5, a text long enough to stand alone, nil, 9223372036854775807, [1, ], ]"},
        {"an Int stepped by a constant",
         StepInt,
         &FunctionBuilder::subInt,
         0,
         Value::fromInt(1),
         0,
         "returned [4, 2.5, a text long enough to stand alone, nil, 9223372036854775807, [1, ], ]",
         {},
         true},
        {"an Int wrapped past the top", StepInt, &FunctionBuilder::addInt, 4, Value::fromInt(1), 0,
         "returned [5, 2.5, a text long enough to stand alone, nil, -9223372036854775808, [1, ], ]"},
        {"a Float stepped by an Int operation", StepInt, &FunctionBuilder::addInt, 1, Value::fromInt(1), 0, badAccess},
        {"an Int stepped by a Float", StepInt, &FunctionBuilder::mulInt, 0, Value::fromFloat(1.0), 0, badAccess},
        {"past the end", StepInt, &FunctionBuilder::addInt, 6, Value::fromInt(1), 0, outOfRange, "read"},
        {"before the start", StepInt, &FunctionBuilder::addInt, -1, Value::fromInt(1), 0, outOfRange, "read"},
        {"no array", StepInt, &FunctionBuilder::addInt, 0, Value::fromInt(1), 0, noArray, "read", false, true},
        {"a Float less a Float", Step, &FunctionBuilder::sub, 1, Value::fromFloat(0.25), 0,
         "returned [5, 2.25, a text long enough to stand alone, nil, 9223372036854775807, [1, ], ]"},
        {"an Int times an Int, wrapped", Step, &FunctionBuilder::mul, 4, Value::fromInt(2), 0,
         "returned [5, 2.5, a text long enough to stand alone, nil, -2, [1, ], ]"},
        {"a Float plus an Int constant", Step, &FunctionBuilder::add, 1, Value::fromInt(1), 0, "", {}, true},
        {"a text joined with a text, shares exact", Step, &FunctionBuilder::add, 2, Value::fromString("!"), 0,
         "returned [5, 2.5, a text long enough to stand alone!, nil, 9223372036854775807, [1, ], ]"},
        {"nil plus an Int", Step, &FunctionBuilder::add, 3, Value::fromInt(1), 0, badKinds, "op"},
        {"a row times an Int, shares exact", Step, &FunctionBuilder::mul, 5, Value::fromInt(2), 0, badKinds, "op"},
        {"an Int less nil", Step, &FunctionBuilder::sub, 0, Value(), 0, badKinds, "op"},
        {"a Float less a product of Floats", Update, &FunctionBuilder::sub, 1, Value::fromFloat(3.0), 1,
         "returned [5, 1, a text long enough to stand alone, nil, 9223372036854775807, [1, ], ]"},
        {"an Int plus a product of Ints", Update, &FunctionBuilder::add, 0, Value::fromInt(2), 0,
         "returned [11, 2.5, a text long enough to stand alone, nil, 9223372036854775807, [1, ], ]"},
        {"an Int plus a product past the top, wrapped", Update, &FunctionBuilder::add, 4, Value::fromInt(1), 0,
         "returned [5, 2.5, a text long enough to stand alone, nil, -9223372036854775806, [1, ], ]"},
        {"a Float less a product of an Int and a Float", Update, &FunctionBuilder::sub, 1, Value::fromInt(2), 1, ""},
        {"a product's element past the end", Update, &FunctionBuilder::sub, 1, Value::fromFloat(1.0), 4, outOfRange,
         "source"},
        {"the element past the end", Update, &FunctionBuilder::sub, 6, Value::fromFloat(1.0), 1, outOfRange, "read"},
        {"a Float less a Float times an Int element", Update, &FunctionBuilder::sub, 1, Value::fromFloat(2.0), 0, ""},
        {"a Float less a Float times nil", Update, &FunctionBuilder::sub, 1, Value::fromFloat(2.0), 3, badKinds, "mul"},
        {"a product with a text", Update, &FunctionBuilder::add, 0, Value::fromInt(1), 2, badKinds, "mul"},
        {"a text less a product, shares exact", Update, &FunctionBuilder::sub, 2, Value::fromFloat(1.0), 1, badKinds,
         "op"},
        {"nil plus a product", Update, &FunctionBuilder::add, 3, Value::fromFloat(1.0), 1, badKinds, "op"},
    };
    for (const Case& c : cases) {
        for (const bool throughRef : {false, true}) {
            // The builder and program are made anew inside this loop, so no run meets a program
            // that an earlier run has used.
            for (const bool jit : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (throughRef ? ", through a Ref" : "") + (jit ? ", JIT on" : ""));
                // main(a, i, x, b, j): local 5 a Ref to a.
                ProgramBuilder b;
                FunctionBuilder& m = b.function("main", 5, 6);
                std::uint32_t a = 0;
                // Local 5 takes the Ref and `a` becomes 5, so the loads of the array below go
                // through it. Without a Ref `a` stays 0 and local 5 is unused.
                if (throughRef) m.refLocal(0).storeLocal(a = 5);
                // The first array and index wait on the stack for the arrStore, and the second
                // pair is taken by the arrLoad. An index out of range therefore fails at "read",
                // before x or the product is evaluated.
                m.label("seq").loadLocal(a).loadLocal(1).loadLocal(a).loadLocal(1).label("read").arrLoad();
                // A constant x must be an Int or a Float, since whatever is not an Int is pushed
                // with asFloat. Local 2 still receives x as an argument but is not loaded.
                if (c.xConstant) {
                    if (c.x.kind() == Runtime::ValueKind::Int) {
                        m.pushInt(c.x.asInt());
                    } else {
                        m.pushFloat(c.x.asFloat());
                    }
                } else {
                    m.loadLocal(2);
                }
                // Leaves x * b[j] above the a[i] already read, so the operation sees a[i] on its
                // left. For a[1] = 2.5, x = 3 and b[1] = 0.5, sub gives 2.5 - 1.5 = 1. A bad
                // operand of the product fails at "mul", before "op" is reached.
                if (c.form == Update) m.loadLocal(3).loadLocal(4).label("source").arrLoad().label("mul").mul();
                m.label("op");
                (m.*c.op)();
                // Returns the whole array from local 0, not just the element, so a write to a
                // wrong slot would show in the text as well.
                m.arrStore().pop().loadLocal(0).ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                const VM::FusedForm form = c.form == StepInt ? VM::FusedForm::ElementStepInt
                                           : c.form == Step  ? VM::FusedForm::ElementStep
                                                             : VM::FusedForm::ElementUpdate;
                // Without this check a sequence the loader left unfused would still pass, with the
                // plain instructions compared to themselves. Through a Ref the byte is not
                // checked.
                if (!throughRef) {
                    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(form));
                }

                // Makes new arrays on each call, because the update writes into `a` in place and a
                // second run on the same array would start from the first one's result.
                const auto args = [&] {
                    const Value first =
                        c.aNotArray ? Value::fromInt(7)
                                    : arrayOfValues({Value::fromInt(5), Value::fromFloat(2.5), text, Value(),
                                                     Value::fromInt(INT64_MAX), arrayOfValues({Value::fromInt(1)})});
                    // The order is that of main's locals 0 to 4. The counts below rely on it too:
                    // `a` is values[0] and b is values[3].
                    return std::vector<Value>{
                        first, Value::fromInt(c.i), c.x,
                        arrayOfValues({Value::fromInt(3), Value::fromFloat(0.5), Value::fromString("u"), Value()}),
                        Value::fromInt(c.j)};
                };
                const auto counts = [&](const std::vector<Value>& values) {
                    std::string out = std::to_string(values[3].asArray().use_count());
                    // In the "no array" case values[0] is the Int 7, which has no array to count.
                    if (!c.aNotArray) {
                        const auto& array = values[0].asArray();
                        out += " " + std::to_string(array.use_count());
                        const Value& row = array->values()[5];
                        // Element 5 is the nested row, whose own count must not move when
                        // multiplying it fails. The kind is tested first because asArray fits only
                        // while the element is still an array.
                        if (row.kind() == Runtime::ValueKind::Array)
                            out += " " + std::to_string(row.asArray().use_count());
                    }
                    return out;
                };
                std::string expected = std::string(c.outcome) + " stack 0";
                if (!c.at.empty()) {
                    // An ArrLoad fails at itself, the frame past it; an
                    // operation past itself, as its frame.
                    const std::uint32_t at = b.addressOf("main", c.at);
                    // With the label at address 30, a failed ArrLoad reads "at 30 / main@31" and a
                    // failed operation "at 31 / main@31": the frame is the same and only the
                    // offset differs.
                    const bool operation = c.at == "op" || c.at == "mul";
                    expected = "error " + std::string(c.outcome) + " at " + std::to_string(operation ? at + 1 : at) +
                               " / main@" + std::to_string(at + 1) + " stack 0";
                }
                const std::string outcome = outcomeWithSharesKept(program, args, text, jit, counts);
                // The cases with an empty outcome mix Ints and Floats, such as 2.5 + 1; for them
                // the checks made within outcomeWithSharesKept are all there is.
                if (!c.outcome.empty()) {
                    EXPECT_EQ(outcome, expected);
                }
            }
        }
    }
}

// `r = grid[i]; r[j] = r[j] - f * s[j]` with the row r also held outside the
// grid: the write lands in the one row every holder sees, its count and the
// grid's exact, on both bodies, with s another row or r itself.
TEST(ElementUpdates, AWriteThroughARowHeldElsewhereLandsInTheSharedRow) {
    for (const bool sameRow : {false, true}) {
        SCOPED_TRACE(sameRow ? "s the row itself" : "s another row");
        // main(grid, j, f, s): local 4 r.
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 4, 5);
        // r is grid[1], so during the update the row is held by the host, the grid and local 4 at
        // once.
        m.loadLocal(0).pushInt(1).arrLoad().storeLocal(4);
        // With s the row itself, the element read for the product is the very one about to be
        // written, so both reads must come before the write.
        const std::uint32_t s = sameRow ? 4 : 3;
        m.label("seq").loadLocal(4).loadLocal(1).loadLocal(4).loadLocal(1).arrLoad();
        m.loadLocal(2).loadLocal(s).loadLocal(1).arrLoad().mul().sub().arrStore().pop();
        m.loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::ElementUpdate));

        const Value row = arrayOfValues({Value::fromFloat(1.0), Value::fromFloat(4.0)});
        const Value other = arrayOfValues({Value::fromFloat(0.5), Value::fromFloat(0.25)});
        // The host keeps its own handles to both rows besides the grid's, which lets it count
        // their holders and read the result directly.
        const Value grid = arrayOfValues({other, row});
        const auto counts = [&] {
            return std::to_string(row.asArray().use_count()) + " " + std::to_string(grid.asArray().use_count()) + " " +
                   std::to_string(other.asArray().use_count());
        };
        const std::string before = counts();
        std::vector<std::string> outcomes;
        // Both runs use the same grid, so the instrumented run starts from what the plain run
        // wrote. The order of the two values here is part of the expected answers.
        for (const bool instrumented : {false, true}) {
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
            outcomes.push_back(runOutcomeText(vm, [&] {
                return shownWithEntries(
                    vm.callFunction(program, "main", {grid, Value::fromInt(1), Value::fromFloat(2.0), other}));
            }));
            // The returned grid and the argument list are gone by now but the VM is still alive,
            // so a share left behind in the VM would show.
            EXPECT_EQ(counts(), before);
        }
        // 4 - 2 * 0.25 = 3.5, then 3.5 - 2 * 0.25 = 3; by itself 4 - 2 * 4
        // = -4, then -4 - 2 * -4 = 4.
        EXPECT_EQ(outcomes[0], sameRow ? "returned [[0.5, 0.25, ], [1, -4, ], ] stack 0"
                                       : "returned [[0.5, 0.25, ], [1, 3.5, ], ] stack 0");
        EXPECT_EQ(outcomes[1], sameRow ? "returned [[0.5, 0.25, ], [1, 4, ], ] stack 0"
                                       : "returned [[0.5, 0.25, ], [1, 3, ], ] stack 0");
        // Read through the host's handle, not the returned grid: a write that had copied the row
        // first would leave the old value here.
        EXPECT_EQ(row.asArray()->values()[1].asFloat(), sameRow ? 4.0 : 3.0);
    }
}

// `a[i] = s + t` with the array lent to the write: plain words over plain
// words are copied in place, and a text on either side keeps its shares
// exact, on both bodies.
TEST(ElementUpdates, ABorrowedWriteKeepsSharesExactOnEitherSide) {
    struct Case {
        std::string_view name;
        std::int64_t i;
        Value s;
        Value t;
        std::string_view outcome;
    };
    // Held by a[1] and, in two cases, passed as s too, so the element overwritten may be the same
    // text the sum is made from.
    const Value text = Value::fromString("a text long enough to stand alone");
    // a = [1, text]
    const Case cases[] = {
        {"an Int over an Int", 0, Value::fromInt(2), Value::fromInt(3),
         "returned [5, a text long enough to stand alone, ]"},
        {"a text over an Int", 0, text, Value::fromString("?"),
         "returned [a text long enough to stand alone?, a text long enough to stand alone, ]"},
        {"an Int over a text", 1, Value::fromInt(2), Value::fromInt(3), "returned [1, 5, ]"},
        {"a text over a text", 1, text, Value::fromString("!"), "returned [1, a text long enough to stand alone!, ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // main(a, i, s, t)
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 4, 4);
        // No element is read here: the array and index wait under s and t until the sum is stored.
        // For "an Int over a text" a[1] becomes 2 + 3 = 5 and the text there loses one holder.
        m.label("seq").loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).add().arrStore().pop().loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                  VM::fusedByte(VM::FusedForm::BorrowForElementWrite));
        // A new array for each call, since the write replaces a[i]; the text put in it is the
        // shared one.
        const auto args = [&] {
            return std::vector<Value>{arrayOfValues({Value::fromInt(1), text}), Value::fromInt(c.i), c.s, c.t};
        };
        const auto counts = [](const std::vector<Value>& values) {
            return std::to_string(values[0].asArray().use_count());
        };
        // Runs with the JIT argument false alone, and as all four cases return, the expected text
        // needs no offset or frame.
        EXPECT_EQ(outcomeWithSharesKept(program, args, text, false, counts), std::string(c.outcome) + " stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
