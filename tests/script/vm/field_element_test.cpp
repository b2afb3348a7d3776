// `r.f[i]`, an element of an array a record's field holds, with the record in
// a local and the index in a local or constant, runs as one fused read that
// takes no share of the array. Every answer, error (offset and call stack)
// and count must be what the instructions give one by one: on the plain body
// against the instrumented one, with the JIT off and on, and with the record
// reached through a Ref, where the read runs unfused.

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

// Named apart: the tests of this folder build as one unit.
namespace FieldElementDetail {

Value recordOf(std::string_view type, std::initializer_list<std::pair<std::string_view, Value>> fields) {
    auto record = Runtime::makeStructObject(Runtime::SharedName(std::string(type)));
    for (const auto& [name, value] : fields) Runtime::structFieldsEmplace(record->fields, name, value);
    return Value::fromStruct(std::move(record));
}

}  // namespace FieldElementDetail
using namespace FieldElementDetail;

TEST(FieldElement, AnElementOfARecordsArrayAnswersAndFailsAsItsInstructions) {
    // Where the element goes: pushed and returned, or stored into a local
    // first (one holding a record, or the record's own local, which lets go
    // of its share as it stores).
    enum class Into { Stack, Local, RecordsLocal };
    using enum Into;
    struct Case {
        std::string_view name;
        std::string_view field;
        Value index;  // held by a local, or pushed as a constant
        Into into;
        // The outcome (runOutcomeText, without the stack) or, with `at`, the
        // error's text and the label of the instruction that raises it.
        std::string_view outcome;
        std::string_view at = {};
    };
    const std::string_view outOfRange = "ArrLoad: index out of range";
    // r = Items{w: [5, "x", Q{v: 9}], v: 7, flags: packed [true, false]}
    const Case cases[] = {
        {"an Int element", "w", Value::fromInt(0), Stack, "returned 5"},
        {"a text element", "w", Value::fromInt(1), Stack, "returned x"},
        {"a record element", "w", Value::fromInt(2), Stack, "returned <struct Q>"},
        {"an Int element into a local", "w", Value::fromInt(0), Local, "returned 5"},
        {"a text element into a local", "w", Value::fromInt(1), Local, "returned x"},
        {"a record element into the record's own local", "w", Value::fromInt(2), RecordsLocal, "returned <struct Q>"},
        {"a packed Bool", "flags", Value::fromInt(1), Stack, "returned false"},
        {"a packed Bool into a local", "flags", Value::fromInt(0), Local, "returned true"},
        {"past the end", "w", Value::fromInt(3), Stack, outOfRange, "element"},
        {"before the start", "w", Value::fromInt(-1), Local, outOfRange, "element"},
        {"a Float index", "w", Value::fromFloat(0.0), Stack, "raised bad variant access"},
        {"a field holding an Int", "v", Value::fromInt(0), Stack, "ArrLoad: expected Array on stack", "element"},
        {"a field the record lacks", "u", Value::fromInt(0), Stack, "unknown struct field: u", "field"},
    };
    for (const Case& c : cases) {
        for (const bool constantIndex : {false, true}) {
            for (const bool throughRef : {false, true}) {
                for (const bool jit : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + (constantIndex ? ", constant index" : "") +
                                 (throughRef ? ", through a Ref" : "") + (jit ? ", JIT on" : ""));
                    // main(r, i): locals 2 the result, 3 a Ref to r.
                    ProgramBuilder b;
                    FunctionBuilder& m = b.function("main", 2, 4);
                    std::uint32_t r = 0;
                    if (throughRef) m.refLocal(0).storeLocal(r = 3);
                    // The local stored into holds a share of the record Q
                    // beforehand, which the store must drop.
                    if (c.into == Local) m.loadLocal(0).getField("w").pushInt(2).arrLoad().storeLocal(2);
                    m.label("seq").loadLocal(r).label("field").getField(c.field);
                    if (constantIndex) {
                        if (c.index.kind() == Runtime::ValueKind::Int) {
                            m.pushInt(c.index.asInt());
                        } else {
                            m.pushFloat(c.index.asFloat());
                        }
                    } else {
                        m.loadLocal(1);
                    }
                    m.label("element").arrLoad();
                    if (c.into == Local) m.storeLocal(2).loadLocal(2);
                    if (c.into == RecordsLocal) m.storeLocal(r).loadLocal(r);
                    m.ret();
                    const BytecodeProgram program = b.load();
                    ASSERT_TRUE(VM::codeProofHolds(program));
                    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")],
                              VM::fusedByte(VM::FusedForm::FieldElement));

                    const Value q = recordOf("Q", {{"v", Value::fromInt(9)}});
                    const Value array = arrayOfValues({Value::fromInt(5), Value::fromString("x"), q});
                    auto flagsObject = Runtime::makeArrayObject();
                    flagsObject->keepBoolsPacked();
                    flagsObject->bools().assign({1, 0});
                    const Value flags = Value::fromArray(std::move(flagsObject));
                    const Value record = recordOf("Items", {{"w", array}, {"v", Value::fromInt(7)}, {"flags", flags}});
                    const auto counts = [&] {
                        return std::to_string(array.asArray().use_count()) + " " +
                               std::to_string(flags.asArray().use_count()) + " " +
                               std::to_string(record.asStruct().use_count()) + " " +
                               std::to_string(q.asStruct().use_count());
                    };
                    const std::string before = counts();

                    std::string expected = std::string(c.outcome) + " stack 0";
                    if (!c.at.empty()) {
                        // An ArrLoad fails at itself, the frame past it; a
                        // field read at the end of its operand, as its frame.
                        const std::uint32_t start = b.addressOf("main", c.at);
                        const bool fieldRead = c.at == "field";
                        const std::uint32_t at = fieldRead ? start + 5 : start;
                        expected = "error " + std::string(c.outcome) + " at " + std::to_string(at) + " / main@" +
                                   std::to_string(fieldRead ? at : at + 1) + " stack 0";
                    }
                    const auto setUp = [&](VirtualMachine& vm) {
                        if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                    };
                    EXPECT_EQ(outcomeOnBothBodies(program, {record, c.index}, setUp, 2), expected);
                    EXPECT_EQ(counts(), before);
                }
            }
        }
    }
}

// The element read into the local that holds the record's only share: the
// store drops the record and with it the array, so the element must be
// copied out first. The program builds the only record and array, reads a
// record out of the array into the record's local, makes another record
// (which takes the place a freed one left) and reads the record it kept.
TEST(FieldElement, AnElementReadIntoTheRecordsOnlyLocalOutlivesTheArray) {
    // main(): locals 0 the record, 1 the array, 2 the element.
    ProgramBuilder b;
    FunctionBuilder& m = b.function("main", 0, 3);
    callCore(m, "newArray", 0).storeLocal(1);
    m.loadLocal(1).newStruct("Q").pushInt(9).setField("v");
    callCore(m, "arrayPush", 2).pop();
    m.newStruct("Items").loadLocal(1).setField("w").storeLocal(0).pushNil().storeLocal(1);
    m.label("seq").loadLocal(0).getField("w").pushInt(0).arrLoad().storeLocal(0);
    m.newStruct("Q").pushInt(5).setField("v").storeLocal(2);
    m.loadLocal(0).getField("v").ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::FieldElement));
    EXPECT_EQ(outcomeOnBothBodies(program, {}, {}, 2), "returned 9 stack 0");
}

}  // namespace
}  // namespace VantaHollow::Testing
