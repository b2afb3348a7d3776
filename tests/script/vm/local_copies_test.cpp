// A local copied into a local (`prev = p`) and a field written from a local
// (`p.next = prev`) run in one dispatch each on the plain body. What they
// share, what they write through a Ref and what they raise must be what
// LoadLocal, StoreLocal and StructSetField give one by one: the same
// outcome on both bodies, with the JIT off and counting, and the callers'
// counts back where they were.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// The cases become small programs: main hands r and q on to inner, which prepares its locals, runs
// the sequence under test and returns a value that shows its effect. The sequence is first checked
// to have been fused, then the program runs with the JIT off and with it counting, and the outcome
// text and the share counts of r and q are compared. A share lost or kept shows in the counts even
// where the returned value is right.
TEST(LocalCopies, CopiesAndFieldWritesFromLocalsShareAndFailAsTheirInstructions) {
    enum class Form { Copy, FieldWrite };
    using enum Form;
    struct Case {
        std::string_view name;
        Form form;
        // inner(r, q), r = P{v: 1} and q = [7] from the caller; locals 2 and
        // 3 free, 4 for a Ref. `before` runs ahead of the sequence, `after`
        // leaves inner's result on the stack.
        std::function<void(FunctionBuilder&)> before;
        // Copy: LoadLocal from; StoreLocal to. FieldWrite: LoadLocal to;
        // LoadLocal from; StructSetField field; Pop.
        std::uint32_t from;
        // In a FieldWrite this is the local with the record to write, loaded first so that it lies
        // under the value, and "from" is the value's local.
        std::uint32_t to;
        std::function<void(FunctionBuilder&)> after;
        // The outcome, or with `fails` the error the StructSetField raises.
        std::string_view outcome;
        bool fails = false;
    };
    const auto none = [](FunctionBuilder&) {};
    // The failing cases end with this: the StructSetField raises before it runs, but inner's code
    // still has to leave a result for its ret.
    const auto pushNil = [](FunctionBuilder& f) { f.pushNil(); };
    // T{w: 0} in local 2. StructSetField leaves the record on the stack, so the store takes the
    // record itself; for the same reason a FieldWrite sequence ends in a Pop.
    const auto freshRecordIn2 = [](FunctionBuilder& f) { f.newStruct("T").pushInt(0).setField("w").storeLocal(2); };
    const std::string_view notARecord = "StructSetField requires Struct base";
    const Case cases[] = {
        {"an Int", Copy, [](FunctionBuilder& f) { f.pushInt(4).storeLocal(2); }, 2, 3,
         [](FunctionBuilder& f) { f.loadLocal(3); }, "returned 4"},
        {"a record over the last share of another", Copy,
         [](FunctionBuilder& f) { f.newStruct("T").pushInt(8).setField("w").storeLocal(2); }, 0, 2,
         [](FunctionBuilder& f) { f.loadLocal(2).getField("v"); }, "returned 1"},
        {"an array over the last share of another", Copy,
         [](FunctionBuilder& f) {
             // Local 2 starts as [5] and is overwritten with the caller's q = [7], so element 0
             // reads 7 if the copy took place and 5 if it did not.
             callCore(f, "newArray", 0).storeLocal(2);
             f.loadLocal(2).pushInt(5);
             callCore(f, "arrayPush", 2).pop();
         },
         1, 2, [](FunctionBuilder& f) { f.loadLocal(2).pushInt(0).arrLoad(); }, "returned 7"},
        {"a record onto itself, its local the last holder", Copy,
         [](FunctionBuilder& f) { f.newStruct("T").pushInt(8).setField("w").storeLocal(2); }, 2, 2,
         [](FunctionBuilder& f) { f.loadLocal(2).getField("w"); }, "returned 8"},
        {"the caller's record onto itself", Copy, none, 0, 0, [](FunctionBuilder& f) { f.loadLocal(0).getField("v"); },
         "returned 1"},
        {"a text over the caller's record", Copy, [](FunctionBuilder& f) { f.pushString("t").storeLocal(2); }, 2, 0,
         [](FunctionBuilder& f) { f.loadLocal(0); }, "returned t"},
        {"from a local holding a Ref, which is read through", Copy,
         [](FunctionBuilder& f) { f.refLocal(0).storeLocal(4); }, 4, 3,
         [](FunctionBuilder& f) { f.pushNil().storeLocal(4).loadLocal(3).getField("v"); }, "returned 1"},
        {"into a local holding a Ref, which is written through", Copy,
         [](FunctionBuilder& f) { f.refLocal(2).storeLocal(4); }, 0, 4,
         [](FunctionBuilder& f) { f.loadLocal(2).getField("v"); }, "returned 1"},
        {"into a Ref to the source", Copy, [](FunctionBuilder& f) { f.refLocal(0).storeLocal(4); }, 0, 4,
         [](FunctionBuilder& f) { f.loadLocal(0).getField("v"); }, "returned 1"},
        {"an Int into a field", FieldWrite, [](FunctionBuilder& f) { f.pushInt(4).storeLocal(2); }, 2, 0,
         [](FunctionBuilder& f) { f.loadLocal(0).getField("w"); }, "returned 4"},
        {"a record over the field's last share of another", FieldWrite,
         [](FunctionBuilder& f) {
             // Builds T{w: U{w: 8}}: the first setField fills U, the second puts that U into T.
             // The sequence then overwrites the outer w, which drops U{w: 8}, and reading w.w
             // gives 9.
             f.newStruct("T").newStruct("U").pushInt(8).setField("w").setField("w").storeLocal(2);
             f.newStruct("U").pushInt(9).setField("w").storeLocal(3);
         },
         3, 2, [](FunctionBuilder& f) { f.loadLocal(2).getField("w").getField("w"); }, "returned 9"},
        {"the caller's array into a field", FieldWrite, freshRecordIn2, 1, 2,
         [](FunctionBuilder& f) { f.loadLocal(2).getField("w").pushInt(0).arrLoad(); }, "returned 7"},
        {"a record into its own field, the cycle then broken", FieldWrite, freshRecordIn2, 2, 2,
         [](FunctionBuilder& f) {
             // Local 2's record p now has p.w = p. Local 3 takes p through that field, then p.w is
             // set to nil; without this p would hold a share of itself and its count could not
             // fall to zero.
             f.loadLocal(2).getField("w").storeLocal(3).loadLocal(2).pushNil().setField("w").pop();
             f.loadLocal(3).pushInt(5).setField("x").pop().loadLocal(2).getField("x");
         },
         "returned 5"},
        {"a field the record lacks, added", FieldWrite, freshRecordIn2, 0, 2,
         [](FunctionBuilder& f) { f.loadLocal(2).getField("w").getField("v"); }, "returned 1"},
        {"a field through a local holding a Ref to the record", FieldWrite,
         [&](FunctionBuilder& f) {
             freshRecordIn2(f);
             // The Ref in local 4 leads to local 2, so the sequence's load of local 4 yields the
             // record and not the Ref; the 6 is read back through local 2 itself.
             f.refLocal(2).storeLocal(4).pushInt(6).storeLocal(3);
         },
         3, 4, [](FunctionBuilder& f) { f.loadLocal(2).getField("w"); }, "returned 6"},
        {"a field from a local holding a Ref, which is read through", FieldWrite,
         [&](FunctionBuilder& f) {
             freshRecordIn2(f);
             // Local 4 is a Ref to local 3, which holds 6. Local 3 is set to 1 after the sequence,
             // and the field must still read 6: it got the value, not the Ref.
             f.pushInt(6).storeLocal(3).refLocal(3).storeLocal(4);
         },
         4, 2, [](FunctionBuilder& f) { f.pushInt(1).storeLocal(3).loadLocal(2).getField("w"); }, "returned 6"},
        {"an Int for the record", FieldWrite,
         [](FunctionBuilder& f) { f.loadLocal(1).pushInt(0).arrLoad().storeLocal(2); }, 0, 2, pushNil, notARecord,
         true},
        {"a nil for the record", FieldWrite, none, 0, 2, pushNil, notARecord, true},
        {"an array for the record", FieldWrite, none, 0, 1, pushNil, notARecord, true},
    };
    for (const Case& c : cases) {
        for (const bool jit : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (jit ? ", JIT counting" : ""));
            ProgramBuilder b;
            // main comes first and is the same in every case, so its return address in the
            // expected error text can be the constant 15.
            b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
            FunctionBuilder& f = b.function("inner", 2, 5);
            c.before(f);
            f.label("seq").loadLocal(c.form == Copy ? c.from : c.to);
            if (c.form == Copy) {
                f.storeLocal(c.to);
            } else {
                f.loadLocal(c.from).label("set").setField("w").pop();
            }
            c.after(f);
            f.ret();
            const BytecodeProgram program = b.load();
            ASSERT_TRUE(VM::codeProofHolds(program));
            // Shows that the run code starts the sequence with the fused form. Without this check
            // the outcomes could agree with both bodies running single instructions, and the fused
            // form would go untested.
            ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")],
                      VM::fusedByte(c.form == Copy ? VM::FusedForm::CopyLocal : VM::FusedForm::StoreFieldFromLocal));

            // Built anew for each pass, since some cases write into the caller's record, such as
            // the Int 4 put into field w of local 0.
            auto record = Runtime::makeStructObject(Runtime::SharedName(std::string("P")));
            Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(1));
            const Value r = Value::fromStruct(std::move(record));
            auto array = Runtime::makeArrayObject();
            array->values() = {Value::fromInt(7)};
            const Value q = Value::fromArray(std::move(array));
            const auto counts = [&] {
                return std::to_string(r.asStruct().use_count()) + " " + std::to_string(q.asArray().use_count());
            };
            // Taken before the argument list copies r and q; those copies are gone by the end of
            // the statement that runs the program, so the second reading compares like with like.
            const std::string before = counts();

            std::string expected = std::string(c.outcome) + " stack 0";
            if (c.fails) {
                // Raised at the end of the StructSetField's operand, its
                // frame there; main's past its Call.
                const std::string at = std::to_string(b.addressOf("inner", "set") + 5);
                // With the StructSetField at 40, for instance, the text is "error StructSetField
                // requires Struct base at 45 / inner@45 / main@15 stack 0".
                expected = "error " + std::string(c.outcome) + " at " + at + " / inner@" + at + " / main@15 stack 0";
            }
            const auto setUp = [&](VirtualMachine& vm) {
                if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
            };
            EXPECT_EQ(outcomeOnBothBodies(program, {r, q}, setUp, 2), expected);
            EXPECT_EQ(counts(), before);
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
