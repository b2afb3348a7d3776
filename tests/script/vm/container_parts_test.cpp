// An element or a field read off a container that stands on the operand
// stack (pushed by a field read, an element read or a call) takes the
// container's place by assignment: a plain part over a container another
// holder keeps drops the container's share in line, anything else takes the
// part before the container's share (maybe its last) goes. Counts must come
// back exact, on both bodies, with the same answers and errors.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace ContainerPartsDetail {

Value recordOf(std::string_view type, std::initializer_list<std::pair<std::string_view, Value>> fields) {
    auto record = Runtime::makeStructObject(Runtime::SharedName(std::string(type)));
    for (const auto& [name, value] : fields) Runtime::structFieldsEmplace(record->fields, name, value);
    return Value::fromStruct(std::move(record));
}

}  // namespace ContainerPartsDetail
using namespace ContainerPartsDetail;

TEST(ContainerParts, APartReadOffTheStackTakesItsContainersPlaceWithCountsExact) {
    struct Case {
        std::string_view name;
        // main(r, q): r = P{w: a}, a = [1, "x", [7], q], q = Q{v: 9}; the body
        // leaves main's result on the stack. h() where a case needs it.
        std::function<void(ProgramBuilder&, FunctionBuilder&)> body;
        std::string_view outcome;
    };
    const Case cases[] = {
        {"an Int of an array a record holds",
         [](ProgramBuilder&, FunctionBuilder& m) { m.loadLocal(0).getField("w").pushInt(0).arrLoad(); },
         "returned 1 stack 0"},
        {"a text of an array a record holds",
         [](ProgramBuilder&, FunctionBuilder& m) { m.loadLocal(0).getField("w").pushInt(1).arrLoad(); },
         "returned x stack 0"},
        {"an Int of a row an array a record holds",
         [](ProgramBuilder&, FunctionBuilder& m) {
             m.loadLocal(0).getField("w").pushInt(2).arrLoad().pushInt(0).arrLoad();
         },
         "returned 7 stack 0"},
        {"a field of a record an array holds",
         [](ProgramBuilder&, FunctionBuilder& m) { m.loadLocal(0).getField("w").pushInt(3).arrLoad().getField("v"); },
         "returned 9 stack 0"},
        {"an Int of an array only the stack holds",
         [](ProgramBuilder&, FunctionBuilder& m) {
             callCore(m, "newArray", 0);
             m.dup().pushInt(5);
             callCore(m, "arrayPush", 2);
             m.pop().pushInt(0).arrLoad();
         },
         "returned 5 stack 0"},
        {"a field of a record a call returns, its one share",
         [](ProgramBuilder& b, FunctionBuilder& m) {
             m.call("h").getField("v");
             b.function("h", 0, 0).newStruct("T").pushInt(4).setField("v").ret();
         },
         "returned 4 stack 0"},
        {"a field of a record a call returns that a global holds too",
         [](ProgramBuilder& b, FunctionBuilder& m) {
             m.loadLocal(1).storeGlobal("kept").call("h").getField("v");
             b.function("h", 0, 0).loadGlobal("kept").ret();
         },
         "returned 9 stack 0"},
        {"past the end of an array a record holds",
         [](ProgramBuilder&, FunctionBuilder& m) { m.loadLocal(0).getField("w").pushInt(9).arrLoad(); },
         "error ArrLoad: index out of range at 15 / main@16 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 2, 2);
        c.body(b, main);
        main.ret();
        const BytecodeProgram program = b.load();

        const Value q = recordOf("Q", {{"v", Value::fromInt(9)}});
        auto array = Runtime::makeArrayObject();
        auto row = Runtime::makeArrayObject();
        row->values() = {Value::fromInt(7)};
        array->values() = {Value::fromInt(1), Value::fromString("x"), Value::fromArray(std::move(row)), q};
        const Value a = Value::fromArray(std::move(array));
        const Value r = recordOf("P", {{"w", a}});
        const auto counts = [&] {
            return std::to_string(a.asArray().use_count()) + " " + std::to_string(r.asStruct().use_count()) + " " +
                   std::to_string(q.asStruct().use_count());
        };
        const std::string before = counts();
        // Twice on one machine, on each body (outcomeOnBothBodies says why).
        EXPECT_EQ(outcomeOnBothBodies(program, {r, q}, {}, 2), c.outcome);
        EXPECT_EQ(counts(), before);
    }
}

// `a[i][j]` and `a[i].v` with the array and both indices in locals run as
// one fused read through the part, without its share. Every answer, error
// (on either level, offset and call stack) and count must be what the
// instructions give one by one: on the plain body against the instrumented
// one, with the JIT off and on, and with the array reached through a Ref,
// where the read runs unfused.
TEST(ContainerParts, AReadThroughAPartOfALocalsArrayAnswersAndFailsAsItsInstructions) {
    enum class Read { Element, Field };
    // Where the value read goes: pushed and returned, or stored into a local
    // first (the array's own local, which lets go of its share as it stores).
    enum class Into { Stack, Local, ArraysLocal };
    using enum Read;
    using enum Into;
    struct Case {
        std::string_view name;
        Read read;
        Into into;
        std::int64_t i;
        Value j;  // the inner index (an element read)
        // The outcome (runOutcomeText, without the stack) or, with `at`, the
        // error's text and the label of the instruction that raises it.
        std::string_view outcome;
        std::string_view at = {};
    };
    const std::string_view outOfRange = "ArrLoad: index out of range";
    const std::string_view noArray = "ArrLoad: expected Array on stack";
    const std::string_view noStruct = "StructGetField requires Struct base";
    // a = [row, nil, 7, Q{v: 9}, Q{w: 1}], row = [1, "x", q, 2.5]
    const Case cases[] = {
        {"an Int of a row", Element, Stack, 0, Value::fromInt(0), "returned 1"},
        {"a text of a row", Element, Stack, 0, Value::fromInt(1), "returned x"},
        {"a record of a row", Element, Stack, 0, Value::fromInt(2), "returned <struct Q>"},
        {"the last of a row", Element, Stack, 0, Value::fromInt(3), "returned 2.5"},
        {"a text of a row into a local", Element, Local, 0, Value::fromInt(1), "returned x"},
        {"a record of a row into the array's own local", Element, ArraysLocal, 0, Value::fromInt(2),
         "returned <struct Q>"},
        {"past the end of a row", Element, Stack, 0, Value::fromInt(4), outOfRange, "inner"},
        {"before the start of a row", Element, Stack, 0, Value::fromInt(-1), outOfRange, "inner"},
        {"a Float for the inner index", Element, Stack, 0, Value::fromFloat(0.0), "raised bad variant access"},
        {"past the end of the array, for a row", Element, Stack, 5, Value::fromInt(0), outOfRange, "outer"},
        {"a nil row", Element, Stack, 1, Value::fromInt(0), noArray, "inner"},
        {"an Int for a row", Element, Stack, 2, Value::fromInt(0), noArray, "inner"},
        {"a record for a row", Element, Stack, 3, Value::fromInt(0), noArray, "inner"},
        {"a field of a record", Field, Stack, 3, Value(), "returned 9"},
        {"a field of a record into a local", Field, Local, 3, Value(), "returned 9"},
        {"a field of a record into the array's own local", Field, ArraysLocal, 3, Value(), "returned 9"},
        {"a field a record lacks", Field, Stack, 4, Value(), "unknown struct field: v", "inner"},
        {"a field of a row", Field, Stack, 0, Value(), noStruct, "inner"},
        {"a field of a nil part", Field, Stack, 1, Value(), noStruct, "inner"},
        {"past the end of the array, for a record", Field, Stack, 5, Value(), outOfRange, "outer"},
    };
    for (const Case& c : cases) {
        for (const bool throughRef : {false, true}) {
            for (const bool jit : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (throughRef ? ", through a Ref" : "") + (jit ? ", JIT on" : ""));
                // main(a, i, j): locals 3 the result, 4 a Ref to a.
                ProgramBuilder b;
                FunctionBuilder& m = b.function("main", 3, 5);
                std::uint32_t a = 0;
                if (throughRef) m.refLocal(0).storeLocal(a = 4);
                m.label("seq").loadLocal(a).loadLocal(1).label("outer").arrLoad();
                if (c.read == Field) {
                    m.label("inner").getField("v");
                } else {
                    m.loadLocal(2).label("inner").arrLoad();
                }
                if (c.into == Local) m.storeLocal(3).loadLocal(3);
                if (c.into == ArraysLocal) m.storeLocal(0).loadLocal(0);
                m.ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                const VM::FusedForm form = c.read == Field ? VM::FusedForm::PartField : VM::FusedForm::PartElement;
                ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(form));

                const Value q = recordOf("Q", {{"v", Value::fromInt(9)}});
                auto rowObject = Runtime::makeArrayObject();
                rowObject->values() = {Value::fromInt(1), Value::fromString("x"), q, Value::fromFloat(2.5)};
                const Value row = Value::fromArray(std::move(rowObject));
                auto arrayObject = Runtime::makeArrayObject();
                arrayObject->values() = {row, Value(), Value::fromInt(7), q, recordOf("Q", {{"w", Value::fromInt(1)}})};
                const Value array = Value::fromArray(std::move(arrayObject));
                const auto counts = [&] {
                    return std::to_string(array.asArray().use_count()) + " " +
                           std::to_string(row.asArray().use_count()) + " " + std::to_string(q.asStruct().use_count());
                };
                const std::string before = counts();

                std::string expected = std::string(c.outcome) + " stack 0";
                if (!c.at.empty()) {
                    // An ArrLoad fails at itself, the frame past it; a field
                    // read at the end of its operand, as its frame.
                    const std::uint32_t start = b.addressOf("main", c.at);
                    const bool fieldRead = c.at == "inner" && c.read == Field;
                    const std::uint32_t at = fieldRead ? start + 5 : start;
                    expected = "error " + std::string(c.outcome) + " at " + std::to_string(at) + " / main@" +
                               std::to_string(fieldRead ? at : at + 1) + " stack 0";
                }
                const auto setUp = [&](VirtualMachine& vm) {
                    if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                };
                EXPECT_EQ(outcomeOnBothBodies(program, {array, Value::fromInt(c.i), c.j}, setUp, 2), expected);
                EXPECT_EQ(counts(), before);
            }
        }
    }
}

// What a read through a part returns holds its own share: the program
// builds the only array of records or rows, reads a record out of it
// through a part, drops the array, makes another record and reads the
// record it kept.
TEST(ContainerParts, WhatAReadThroughAPartReturnsOutlivesTheArray) {
    for (const bool field : {false, true}) {
        SCOPED_TRACE(field ? "a record in a field of a record" : "a record in a row");
        // main(): locals 0 the array, 1 the part, 2 what was read, 3 i.
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 0, 4);
        m.newStruct("Q").pushInt(9).setField("w").storeLocal(2);
        if (field) {
            m.newStruct("R").loadLocal(2).setField("v").storeLocal(1);
        } else {
            callCore(m, "newArray", 0).storeLocal(1);
            m.loadLocal(1).loadLocal(2);
            callCore(m, "arrayPush", 2).pop();
        }
        callCore(m, "newArray", 0).storeLocal(0);
        m.loadLocal(0).loadLocal(1);
        callCore(m, "arrayPush", 2).pop();
        m.pushNil().storeLocal(1).pushNil().storeLocal(2).pushInt(0).storeLocal(3);
        m.label("seq").loadLocal(0).loadLocal(3).arrLoad();
        if (field) {
            m.getField("v");
        } else {
            m.loadLocal(3).arrLoad();
        }
        // A record made after the drop takes the place a freed one left.
        m.storeLocal(2).pushNil().storeLocal(0).newStruct("Q").pushInt(5).setField("w").storeLocal(1);
        m.loadLocal(2).getField("w").ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                  VM::fusedByte(field ? VM::FusedForm::PartField : VM::FusedForm::PartElement));
        EXPECT_EQ(outcomeOnBothBodies(program, {}, {}, 2), "returned 9 stack 0");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
