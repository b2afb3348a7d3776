// An element or a field read off a container that stands on the operand
// stack (pushed by a field read, an element read or a call) takes the
// container's place by assignment: a plain part over a container another
// holder keeps drops the container's share in line, anything else takes the
// part before the container's share (maybe its last) goes. Counts must come
// back exact, on both bodies, with the same answers and errors.

#include <functional>
#include <string>
#include <string_view>

#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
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

}  // namespace
}  // namespace VantaHollow::Testing
