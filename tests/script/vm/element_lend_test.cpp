// An element read out of an array, at an index computed on the stack, and
// taken at once by a library dictionary get or contains, a set contains or
// insert (lent, no share taken or dropped) or str.len (the length pushed
// without the text) must be invisible. Each case against the instrumented
// body, which runs the original code one instruction at a time, with the
// library's function and with a host's own function in the library's slot.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/dict_key.h"
#include "script/vm/element_reads.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/fused_call_machines.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

Value elementArrayOf(std::vector<Value> elements) {
    auto array = Runtime::makeArrayObject();
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(array));
}

Value elementRecord() {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "x", Value::fromInt(3));
    return Value::fromStruct(std::move(record));
}

Value elementDictOf(std::vector<std::pair<Value, Value>> entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

Value elementSetOf(std::vector<Value> keys) {
    auto set = std::make_shared<Runtime::SetObject>();
    Runtime::initKeySet(set->set);
    for (const Value& key : keys) Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(key));
    return Value::fromSet(std::move(set));
}

TEST(ElementLend, ReadTakenAtOnceBehavesAsTheInstructions) {
    // inner(a, i, c) in a function main calls (errors then carry a call
    // stack); locals: 0 a, 1 i, 2 c. "seq" is the element read's LoadLocal,
    // which the plain body pushes borrowed; the index i + 0 is computed, so
    // the read's own instruction lends the element. After the call both
    // elements are replaced (the read one's last share) and the locals
    // overwritten; the container, which the test holds, is shown after the
    // run (a set insert must have kept its own share of the key).
    struct Case {
        const char* module;
        const char* function;
        std::uint32_t argCount;
    };
    const Case cases[] = {
        {"str", "len", 1},          {"core", "dictGet", 2},   {"core", "dictContains", 2},
        {"core", "setContains", 2}, {"core", "setInsert", 2},
    };
    const std::function<Value()> elements[] = {
        [] { return Value::fromString("e"); },
        [] { return Value::fromString("a text longer than a few words"); },
        [] { return Value::fromString(""); },
        [] { return Value::fromInt(7); },
        [] { return Value(); },
        [] { return elementRecord(); },
        [] { return elementArrayOf({Value::fromString("e")}); },
    };
    const std::function<Value(const Case&)> containers[] = {
        [](const Case& c) {
            return std::string_view(c.function).starts_with("dict")
                       ? elementDictOf({{Value::fromString("e"), Value::fromString("found")},
                                        {Value::fromInt(7), Value::fromInt(8)}})
                       : elementSetOf({Value::fromString("e"), Value::fromInt(7)});
        },
        [](const Case&) { return Value::fromInt(1); },
    };
    const std::int64_t indices[] = {0, 1, -1, 2};

    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, const Value& array, std::int64_t index,
                        const Value& container) {
        return runOutcomeText(vm,
                              [&] {
                                  return Runtime::valueToString(
                                      vm.callFunction(program, "main", {array, Value::fromInt(index), container}));
                              }) +
               " with " + Runtime::valueToString(container);
    };
    for (const Case& c : cases) {
        const bool takesContainer = c.argCount == 2;
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
        FunctionBuilder& f = b.function("inner", 3, 3);
        if (takesContainer) f.loadLocal(2);
        f.label("seq").loadLocal(0).loadLocal(1).pushInt(0).addInt().arrLoad();
        const auto id = VM::findHostFunctionId(c.module, c.function);
        ASSERT_TRUE(id.has_value()) << c.function;
        f.callHostId(id->moduleId, id->fnId, c.argCount);
        for (const std::int64_t at : {0, 1}) f.loadLocal(0).pushInt(at).pushInt(5).arrStore().pop();
        f.pushInt(0).storeLocal(0).pushInt(0).storeLocal(2);
        f.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf("inner", "seq")],
                  VM::fusedByte(VM::FusedForm::BorrowForElementRead))
            << c.function;

        FusedCallMachines m;
        ASSERT_TRUE(m.setUp(c.module, c.function, c.argCount));
        for (const auto& element : elements) {
            for (const auto& container : containers) {
                for (const std::int64_t index : indices) {
                    // Fresh values for each run: the overwritten locals make
                    // the run drop the last shares of the array and container.
                    const auto array = [&] { return elementArrayOf({element(), Value::fromString("x")}); };
                    SCOPED_TRACE(std::string(c.function) + " of " + Runtime::valueToString(element()) + " at " +
                                 std::to_string(index) + " in " + Runtime::valueToString(container(c)));
                    EXPECT_EQ(run(m.plain, program, array(), index, container(c)),
                              run(m.single, program, array(), index, container(c)));
                    EXPECT_EQ(run(m.hosted, program, array(), index, container(c)),
                              run(m.hostedSingle, program, array(), index, container(c)));
                }
            }
        }
    }
}

Value namedRecord(const char* type, std::vector<std::pair<const char*, Value>> fields) {
    auto record = Runtime::makeStructObject(Runtime::SharedName(type));
    for (auto& [name, value] : fields) Runtime::structFieldsEmplace(record->fields, name, std::move(value));
    return Value::fromStruct(std::move(record));
}

// inner(a, i) returning a[i + 0].<field> (locals: 0 a, 1 i), its element
// read at "seq", its field read at "get"; after the read both elements are
// replaced and the array's local overwritten, so that the field must have
// been taken with a share of its own.
BytecodeProgram recordFieldProgram(ProgramBuilder& b, const char* field) {
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    FunctionBuilder& f = b.function("inner", 2, 2);
    f.label("seq").loadLocal(0).loadLocal(1).pushInt(0).addInt().arrLoad().label("get").getField(field);
    for (const std::int64_t at : {0, 1}) f.loadLocal(0).pushInt(at).pushInt(5).arrStore().pop();
    f.pushInt(0).storeLocal(0).ret();
    return b.load();
}

TEST(ElementLend, RecordFieldReadBehavesAsTheInstructions) {
    // The element's field is read out of the record the array keeps where the
    // field's remembered slot holds it; records of another shape (the field
    // in another slot, or missing), elements that are no records and indices
    // out of range run as the instructions, with the same errors at the same
    // offsets. Every case runs twice on the plain body, so that the second
    // run finds the slots the first remembered, and the cases of a program
    // follow one another on the same caches.
    const std::function<Value()> elements[] = {
        [] {
            return namedRecord("P", {{"x", Value::fromInt(3)}, {"name", Value::fromString("a name")}});
        },
        [] {
            return namedRecord("Q", {{"name", Value::fromString("q")}, {"x", Value::fromFloat(1.5)}});
        },
        [] {
            return namedRecord("R", {{"name", elementArrayOf({Value::fromString("held")})}});
        },
        [] { return namedRecord("E", {}); },
        [] { return Value::fromInt(7); },
        [] { return Value(); },
        [] { return Value::fromString("e"); },
        [] { return elementArrayOf({Value::fromInt(1)}); },
    };
    const std::int64_t indices[] = {0, 1, -1, 2};
    for (const char* field : {"name", "x"}) {
        ProgramBuilder b;
        const BytecodeProgram program = recordFieldProgram(b, field);
        ASSERT_TRUE(VM::codeProofHolds(program));
        ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")],
                  VM::fusedByte(VM::FusedForm::BorrowForElementRead));
        VirtualMachine plain;
        VirtualMachine single;
        VM::ProfileCounters counters{};
        single.profileCounters = &counters;
        const auto run = [&](VirtualMachine& vm, const Value& array, std::int64_t index) {
            return runOutcomeText(vm, [&] {
                return shownWithEntries(vm.callFunction(program, "main", {array, Value::fromInt(index)}));
            });
        };
        for (const auto& element : elements) {
            for (const std::int64_t index : indices) {
                const auto array = [&] {
                    return elementArrayOf(
                        {element(), namedRecord("P", {{"x", Value::fromInt(4)}, {"name", Value::fromString("b")}})});
                };
                SCOPED_TRACE(std::string(field) + " of " + Runtime::valueToString(element()) + " at " +
                             std::to_string(index));
                const std::string expected = run(single, array(), index);
                EXPECT_EQ(run(plain, array(), index), expected);
                EXPECT_EQ(run(plain, array(), index), expected);
            }
        }
    }
}

TEST(ElementLend, RecordFieldIsPushedWhereItsSlotIsRemembered) {
    // The step itself: before any run nothing is remembered and the record
    // is pushed for the StructGetField to run; once a run has found the
    // field, the field is pushed and the StructGetField passed by, for a
    // record that has the field in that slot only.
    ProgramBuilder b;
    const BytecodeProgram program = recordFieldProgram(b, "name");
    const std::uint8_t* get = program.proof.runCode.data() + b.addressOf("inner", "get");
    const std::uint8_t* after = get + VM::instructionLength(VM::Opcode::StructGetField);
    const Value record = namedRecord("P", {{"x", Value::fromInt(3)}, {"name", Value::fromString("a name")}});
    const Value other = namedRecord("E", {{"x", Value::fromInt(3)}});
    const auto step = [&](const Value& element) {
        Value top[1];
        const VM::ElementReadStep s = VM::pushOwnedElement(element, top, get, 0, program);
        EXPECT_EQ(s.top, top + 1);
        return std::pair{s.pc, Runtime::valueToString(top[0])};
    };
    EXPECT_EQ(step(record), std::pair(get, Runtime::valueToString(record)));

    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
    EXPECT_EQ(
        Runtime::valueToString(vm.callFunction(program, "main", {elementArrayOf({record, other}), Value::fromInt(0)})),
        "a name");
    EXPECT_EQ(step(record), std::pair(after, std::string("a name")));
    EXPECT_EQ(step(other), std::pair(get, Runtime::valueToString(other)));
    EXPECT_EQ(step(Value::fromString("t")), std::pair(get, std::string("t")));
}

}  // namespace
}  // namespace VantaHollow::Testing
