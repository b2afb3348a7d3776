// Arrays of Bools the interpreter keeps packed, a byte each, from the first
// Bool pushed or filled into an empty array: every read, write, push, failure
// and library call must come out as it does for the same Bools held as
// Values, on the plain run loop (fused reads and writes) and the
// instrumented one (the instructions themselves).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "tests/script/vm/both_bodies.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;

// Emits a host call by id, looked up by name while the program is being built. The arguments must
// already be on the stack, in order. ASSERT_TRUE returns from this helper only: on an unknown name
// the test is marked failed, no call is emitted and the caller carries on.
void call(FunctionBuilder& f, const char* module, const char* function, std::uint32_t argCount) {
    const auto id = VM::findHostFunctionId(module, function);
    ASSERT_TRUE(id.has_value()) << module << "." << function;
    f.callHostId(id->moduleId, id->fnId, argCount);
}

// for (i = 0; i < 5; ++i) body, i in local 2.
void eachIndex(FunctionBuilder& f, const std::function<void()>& body) {
    // The label names are fixed and a function may not define a label twice, so this can be used
    // once per program. The body must leave local 2 alone, since it drives the loop, and should
    // leave the stack as it found it.
    f.pushInt(0).storeLocal(2).label("each").loadLocal(2).pushInt(5).ltInt().jumpIfFalse("eachEnd");
    // Called once, while building. What it emits is the part that runs five times.
    body();
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("each").label("eachEnd");
}

struct PackedCase {
    const char* name;
    // main's body after the flags are made; it returns.
    std::function<void(FunctionBuilder&)> body;
    // The text outcomeOnBothBodies gives: "returned", the value and the stack depth, or "error",
    // the message, two code offsets and the depth. Arrays print with a comma and a space after
    // every element, the last included.
    std::string expected;
};

// main(asValues): locals 0 asValues, 1 flags, 2 i, 3 x, 4 acc. flags is
// [true, false, true, true, false] made by pushes (packed), or with asValues
// a snapshot of it (Values); the same code either way, so that offsets
// agree.
BytecodeProgram programOf(const PackedCase& c) {
    ProgramBuilder b;
    // One parameter and five locals in all, the parameter being local 0.
    FunctionBuilder& f = b.function("main", 1, 5);
    call(f, "core", "newArray", 0);
    f.storeLocal(1);
    for (const bool flag : {true, false, true, true, false}) {
        // Each round pushes the array and the flag, and arrayPush leaves one result, which is
        // popped, so the stack stays level.
        f.loadLocal(1).pushBool(flag);
        call(f, "core", "arrayPush", 2);
        f.pop();
    }
    // With asValues false the jump skips the snapshot and local 1 keeps the packed array; with
    // true the snapshot replaces it.
    f.loadLocal(0).jumpIfFalse("packed").loadLocal(1);
    call(f, "core", "arraySnapshot", 1);
    f.storeLocal(1).label("packed");
    // The body starts at offset 171: 18 bytes make the array, 5 rounds of 24 fill it and 33 choose
    // the form. The error offsets expected in the tests count from here, so a change to this
    // prologue moves them all.
    c.body(f);
    return b.load();
}

// Packed and as Values, each on both bodies: one outcome for all four.
void expectAlike(const std::vector<PackedCase>& cases) {
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once and run with both arguments, so the two forms cannot differ in their code,
        // only in the branch taken at the start.
        const BytecodeProgram program = programOf(c);
        const std::string packed = outcomeOnBothBodies(program, {Value::fromBool(false)});
        // Compared with the packed outcome, not with the expected text, so a difference between
        // the two forms is reported apart from a wrong expectation.
        EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromBool(true)}), packed);
        EXPECT_EQ(packed, c.expected);
    }
}

// The returned value, as the plain run loop left it.
Value plainResult(const PackedCase& c) {
    // A new machine for each call, with the library registered because even the prologue makes
    // core calls. The machine is gone when the caller looks at the result, so the returned Value
    // has to keep its array alive by itself.
    VirtualMachine vm;
    // EXPECT, not ASSERT: a fatal check returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
    return vm.callFunction(programOf(c), "main", {Value::fromBool(false)});
}

TEST(PackedBools, ReadsAndWritesOfEveryFormAgreeWithValues) {
    expectAlike({
        {"reads: branch on an element, into a local, by a computed index",
         [](FunctionBuilder& f) {
             // Each of the three read forms adds its own decimal digit to acc for every true
             // element: 1, 10 and 100. Three elements are true, so the sum is 333; a 323 would
             // mean that the second form missed one.
             f.pushInt(0).storeLocal(4);
             eachIndex(f, [&] {
                 f.loadLocal(1).loadLocal(2).arrLoad().jumpIfFalse("r1");
                 f.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("r1");
                 // Here the element goes into local 3 first and the branch tests the local, unlike
                 // the read above, whose result is branched on directly.
                 f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(3);
                 f.loadLocal(3).jumpIfFalse("r2").loadLocal(4).pushInt(10).addInt().storeLocal(4).label("r2");
                 // Adding 0 leaves the index as it is but makes it the result of an addition
                 // instead of a plain local.
                 f.loadLocal(1).loadLocal(2).pushInt(0).addInt().arrLoad().jumpIfFalse("r3");
                 f.loadLocal(4).pushInt(100).addInt().storeLocal(4).label("r3");
             });
             f.loadLocal(4).ret();
         },
         "returned 333 stack 0"},
        {"Bool writes: constant, local, computed index",
         [](FunctionBuilder& f) {
             // From [true, false, true, true, false], the first write clears element 0, the second
             // sets element 4 through locals, and the third clears element 0 + 2. arrStore leaves
             // a value behind, which each write pops.
             f.loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
             f.pushBool(true).storeLocal(3).pushInt(4).storeLocal(2);
             f.loadLocal(1).loadLocal(2).loadLocal(3).arrStore().pop();
             f.pushInt(0).storeLocal(2);
             f.loadLocal(1).loadLocal(2).pushInt(2).addInt().pushBool(false).arrStore().pop();
             f.loadLocal(1).ret();
         },
         "returned [false, false, false, true, true, ] stack 0"},
        {"another kind written, then Bools",
         [](FunctionBuilder& f) {
             // The Int 7 goes to index 3, then a Bool to index 4. The Bools already there must
             // survive the change of form, and the later Bool must fit in beside the Int.
             f.pushInt(3).storeLocal(2).pushInt(7).storeLocal(3);
             f.loadLocal(1).loadLocal(2).loadLocal(3).arrStore().pop();
             f.loadLocal(1).pushInt(4).pushBool(true).arrStore().pop();
             // Reads an Int and a Bool back from the mixed array and drops both; the outcome shows
             // that neither read fails or disturbs the array.
             f.loadLocal(1).loadLocal(2).arrLoad().loadLocal(1).pushInt(4).arrLoad().pop().pop();
             f.loadLocal(1).ret();
         },
         "returned [true, false, true, 7, true, ] stack 0"},
        {"pushes: a Float, then a Bool",
         [](FunctionBuilder& f) {
             // The Float becomes element 5 and the Bool element 6. The branch then reads element
             // 6: a false there returns nil, so the expected text also proves that the last push
             // reads as true.
             f.loadLocal(1).pushFloat(2.5);
             call(f, "core", "arrayPush", 2);
             f.pop().loadLocal(1).pushBool(true);
             call(f, "core", "arrayPush", 2);
             f.pop().loadLocal(1).pushInt(6).arrLoad().jumpIfFalse("no").loadLocal(1).ret();
             f.label("no").pushNil().ret();
         },
         "returned [true, false, true, true, false, 2.5, true, ] stack 0"},
        {"a String written through a Ref",
         [](FunctionBuilder& f) {
             // The store is given a Ref to local 3 and must write the string it refers to. Local 3
             // becomes "t" afterwards, and the array must still show "s".
             f.pushString("s").storeLocal(3).loadLocal(1).pushInt(1).refLocal(3).arrStore().pop();
             f.pushString("t").storeLocal(3).loadLocal(1).ret();
         },
         "returned [true, s, true, true, false, ] stack 0"},
    });
}

// The array has five elements, so 5 is the first index past the end. In the first case, counting
// from 171, the instructions lie at 171, 176, 181 and 186, and ArrLoad at 191. The error must name
// that offset and not 181, where the reading sequence begins; the second number is one byte
// further on.
TEST(PackedBools, IndicesOutsideFailAsForValues) {
    expectAlike({
        {"read past the end, branch form",
         [](FunctionBuilder& f) { f.pushInt(5).storeLocal(2).loadLocal(1).loadLocal(2).arrLoad().ret(); },
         "error ArrLoad: index out of range at 191 / main@192 stack 0"},
        {"read below zero, computed index",
         [](FunctionBuilder& f) { f.loadLocal(1).pushInt(0).pushInt(1).subInt().arrLoad().ret(); },
         "error ArrLoad: index out of range at 187 / main@188 stack 0"},
        {"read past the end into a local",
         [](FunctionBuilder& f) {
             f.pushInt(9).storeLocal(2).loadLocal(1).loadLocal(2).arrLoad().storeLocal(3).pushNil().ret();
         },
         "error ArrLoad: index out of range at 191 / main@192 stack 0"},
        {"Bool written past the end",
         [](FunctionBuilder& f) {
             f.pushInt(5).storeLocal(2).loadLocal(1).loadLocal(2).pushBool(true).arrStore().pop().pushNil().ret();
         },
         "error ArrStore: index out of range at 196 / main@197 stack 0"},
        {"Int written past the end, computed index",
         [](FunctionBuilder& f) {
             // The index is 2 + 3 = 5. The value is an Int, so this is a write of another kind
             // that must fail before it stores anything.
             f.loadLocal(1).pushInt(2).pushInt(3).addInt().pushInt(1).arrStore().pop().pushNil().ret();
         },
         "error ArrStore: index out of range at 192 / main@193 stack 0"},
    });
}

TEST(PackedBools, LibraryCallsSeeTheBools) {
    // Makes a body that calls one library function on flags and returns its result. The array is
    // pushed first and args pushes the rest, so argCount includes the array.
    const auto libraryCall = [](const char* module, const char* function, std::function<void(FunctionBuilder&)> args,
                                std::uint32_t argCount) {
        // Captured by value because the returned body runs after libraryCall has returned;
        // references to its parameters would dangle.
        return [=](FunctionBuilder& f) {
            f.loadLocal(1);
            args(f);
            call(f, module, function, argCount);
            f.ret();
        };
    };
    const auto none = [](FunctionBuilder&) {};
    expectAlike({
        {"count", libraryCall("core", "arrayCount", none, 1), "returned 5 stack 0"},
        {"contains",
         libraryCall(
             "core", "arrayContains", [](FunctionBuilder& f) { f.pushBool(false); }, 2),
         "returned true stack 0"},
        {"find index",
         libraryCall(
             "core", "arrayFindIndex", [](FunctionBuilder& f) { f.pushBool(false); }, 2),
         "returned 1 stack 0"},
        {"prefix",
         libraryCall(
             "core", "arrayPrefix", [](FunctionBuilder& f) { f.pushInt(2); }, 2),
         "returned [true, false, ] stack 0"},
        {"sorted", libraryCall("core", "arraySorted", none, 1), "returned [false, false, true, true, true, ] stack 0"},
        {"reversed", libraryCall("core", "arrayReversed", none, 1),
         "returned [false, true, true, false, true, ] stack 0"},
        {"json", libraryCall("json", "stringifyAny", none, 1), "returned [true,false,true,true,false] stack 0"},
        {"join fails on Bools",
         libraryCall(
             "str", "join", [](FunctionBuilder& f) { f.pushString(","); }, 2),
         "error host module id call failed: moduleId=2, fnId=11: str.join expected Array<String> at 181 / main@194 "
         "stack 0"},
        {"starts with packed Bools, elements compared",
         [](FunctionBuilder& f) {
             // This array is made by pushes and is packed in both runs, while flags is packed in
             // one and Values in the other. The comparison therefore has to work across the two
             // forms as well as within one.
             call(f, "core", "newArray", 0);
             f.storeLocal(3);
             for (const bool flag : {true, false, true}) {
                 f.loadLocal(3).pushBool(flag);
                 call(f, "core", "arrayPush", 2);
                 f.pop();
             }
             f.loadLocal(1).loadLocal(3);
             call(f, "core", "arrayStartsWith", 2);
             f.ret();
         },
         "returned true stack 0"},
        {"ends with other Bools",
         [](FunctionBuilder& f) {
             // newArray with two arguments makes [true, true]. The last two flags are true and
             // false, so the answer is false.
             f.pushBool(true).pushBool(true);
             call(f, "core", "newArray", 2);
             f.storeLocal(3).loadLocal(1).loadLocal(3);
             call(f, "core", "arrayEndsWith", 2);
             f.ret();
         },
         "returned false stack 0"},
    });
}

TEST(PackedBools, FillsMakeAndLeavePackedBools) {
    expectAlike({
        {"Bool fill of a new array, then writes",
         [](FunctionBuilder& f) {
             // The fill takes the array, a count and a value. Filling the empty array gives three
             // trues, and the write then clears the middle one.
             call(f, "core", "newArray", 0);
             f.storeLocal(3).loadLocal(3).pushInt(3).pushBool(true);
             call(f, "core", "arrayFill", 3);
             f.pop().loadLocal(3).pushInt(1).pushBool(false).arrStore().pop().loadLocal(3).ret();
         },
         "returned [true, false, true, ] stack 0"},
        {"Bool fill over Values, Int fill over Bools",
         [](FunctionBuilder& f) {
             // Two fills in opposite directions: Ints replaced by Bools in local 3, and Bools by
             // Ints in flags. The second also shows that a fill sets the length, as five flags
             // become [8, 8].
             f.pushInt(1).pushInt(2);
             call(f, "core", "newArray", 2);
             f.storeLocal(3).loadLocal(3).pushInt(2).pushBool(false);
             call(f, "core", "arrayFill", 3);
             f.pop().loadLocal(1).pushInt(2).pushInt(8);
             call(f, "core", "arrayFill", 3);
             // Both arrays are put into a new one, so a single returned value shows the two
             // results.
             f.pop().loadLocal(3).loadLocal(1);
             call(f, "core", "newArray", 2);
             f.ret();
         },
         "returned [[false, false, ], [8, 8, ], ] stack 0"},
        {"fill with a negative count fails",
         [](FunctionBuilder& f) {
             // A negative count must fail whichever form the array has, and at the same offset,
             // 186: three five-byte pushes after 171.
             f.loadLocal(1).pushInt(-1).pushBool(true);
             call(f, "core", "arrayFill", 3);
             f.ret();
         },
         "error host module id call failed: moduleId=8, fnId=81: core.arrayFill count must be >= 0 at 186 / main@199 "
         "stack 0"},
    });
}

// The other tests cannot tell the two forms apart, since they demand equal outcomes. This one
// looks at the form itself, so it would catch an array that gives right answers but has stopped
// being packed.
TEST(PackedBools, StayPackedUntilAnotherKindGoesIn) {
    const auto packedAfter = [](std::function<void(FunctionBuilder&)> body) {
        // The name and the expected text are left empty because plainResult uses only the body.
        // The kind is tested before asArray is called.
        const Value v = plainResult({"", std::move(body), ""});
        return v.is(ValueKind::Array) && v.asArray()->packed();
    };
    // Bool writes by constant and by computed index, then a read into a local. None of them brings
    // in another kind, so the array should still be packed afterwards.
    const auto writes = [](FunctionBuilder& f) {
        f.loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
        f.loadLocal(1).pushInt(1).pushInt(0).addInt().pushBool(true).arrStore().pop();
        f.pushInt(4).storeLocal(2).loadLocal(1).loadLocal(2).arrLoad().storeLocal(3);
    };
    EXPECT_TRUE(packedAfter([&](FunctionBuilder& f) {
        writes(f);
        f.loadLocal(1).ret();
    }));
    EXPECT_TRUE(packedAfter([&](FunctionBuilder& f) {
        call(f, "core", "newArray", 0);
        // A thousand elements from a single fill of an empty array: the packed form must also come
        // from a fill, not just from pushes.
        f.storeLocal(3).loadLocal(3).pushInt(1000).pushBool(true);
        call(f, "core", "arrayFill", 3);
        f.pop().loadLocal(3).ret();
    }));
    EXPECT_FALSE(packedAfter([&](FunctionBuilder& f) {
        writes(f);
        // The same writes as in the first check and then one Int, so the change of form is due to
        // that Int.
        f.loadLocal(1).pushInt(2).pushInt(1).arrStore().pop().loadLocal(1).ret();
    }));
    EXPECT_FALSE(packedAfter([&](FunctionBuilder& f) {
        // nil is not a Bool, so pushing it must end the packed form as well.
        f.loadLocal(1).pushNil();
        call(f, "core", "arrayPush", 2);
        f.pop().loadLocal(1).ret();
    }));
}

}  // namespace
}  // namespace VantaHollow::Testing
