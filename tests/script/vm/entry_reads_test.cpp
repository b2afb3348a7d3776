// A dictionary entry read into a local, dictionary and key in locals
// (`node = nodes[id]`), by the plain body's form that pushes neither: the
// value lands in the local with the shares the get and the store would give
// it, whoever else holds the dictionary, the value or the local's old value,
// and whatever the local, the key or the dictionary's local are (the same
// slot, a Ref, another kind). Every case runs on the plain and the
// instrumented body (the original code one instruction at a time) with the
// same outcome, message, offset and call stack, and gives back every share.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace EntryReadsCases {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

void callCore(FunctionBuilder& f, const char* function, std::uint32_t argCount) {
    const auto id = VM::findHostFunctionId("core", function);
    ASSERT_TRUE(id.has_value()) << function;
    f.callHostId(id->moduleId, id->fnId, argCount);
}

std::string shown(const Value& v) {
    if (!v.is(ValueKind::Struct)) return Runtime::valueToString(v);
    std::string text = "{";
    for (const auto& field : v.asStruct()->fields)
        text += field.first.text() + "=" + Runtime::valueToString(field.second) + " ";
    return text + "}";
}

// What the host holds: a record r, its text t, and d = {1: r, 3: 30, "k": t}.
struct Held {
    Value r;
    Value t = Value::fromString("text");
    Value d;
    Held() {
        auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
        Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(1));
        r = Value::fromStruct(std::move(record));
        auto dict = Runtime::makeDictObject();
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromInt(1))).first->second = r;
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromInt(3))).first->second =
            Value::fromInt(30);
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromString("k"))).first->second = t;
        d = Value::fromDict(std::move(dict));
    }
    std::string counts() const {
        return std::to_string(r.asStruct().use_count()) + " " + std::to_string(d.asDict().use_count()) + " " +
               std::to_string(t.asSharedString().use_count());
    }
};

// main(d, r, x) calls f(d, r, x): locals 0 d, 1 r, 2 x, 3 to 7 the case's.
std::string runBoth(const BytecodeProgram& program, const Value& x) {
    std::string outcomes[2];
    for (const bool instrumented : {false, true}) {
        Held held;
        const std::string before = held.counts();
        {
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
            outcomes[instrumented] = runOutcomeText(vm, [&] {
                return shown(vm.callFunction(program, "main", {held.d, held.r, x}));
            });
        }
        EXPECT_EQ(held.counts(), before) << (instrumented ? "instrumented" : "plain");
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    return outcomes[0];
}

using Emit = std::function<void(FunctionBuilder&)>;

TEST(EntryReads, IntoLocalsAsTheirInstructions) {
    struct Case {
        std::string_view name;
        Emit prime;  // before the loop
        std::uint32_t container, key, dest;
        Value x;
        std::string_view expected;
        // The locals main passes as inout Refs (bit i: local i); with any,
        // main returns f's result, or its own local 1 where f wrote it
        // through.
        unsigned inout = 0;
    };
    const Emit nothing = [](FunctionBuilder&) {};
    const Emit recordIn3 = [](FunctionBuilder& f) { f.loadLocal(1).storeLocal(3); };
    const Emit ownRecordIn3 = [](FunctionBuilder& f) { f.newStruct("Q").pushInt(9).setField("w").storeLocal(3); };
    // A dictionary only local 4 holds, {1: a record only it holds}.
    const Emit ownDictIn4 = [](FunctionBuilder& f) {
        callCore(f, "newDict", 0);
        f.storeLocal(4).loadLocal(4).pushInt(1).newStruct("Q").pushInt(9).setField("w");
        callCore(f, "dictSet", 3);
        f.pop();
    };
    // main's call returns to 20; f starts at 21.
    const Case cases[] = {
        {"a record over nil", nothing, 0, 2, 3, Value::fromInt(1), "returned {v=1 } stack 0"},
        {"a record over the same record", recordIn3, 0, 2, 3, Value::fromInt(1), "returned {v=1 } stack 0"},
        {"a record over a record only the local holds", ownRecordIn3, 0, 2, 3, Value::fromInt(1),
         "returned {v=1 } stack 0"},
        {"an Int over a record", recordIn3, 0, 2, 3, Value::fromInt(3), "returned 30 stack 0"},
        {"a text by a text key over a text only the local holds",
         [](FunctionBuilder& f) { f.pushString("old ").pushString("text").add().storeLocal(3); }, 0, 2, 3,
         Value::fromString("k"), "returned text stack 0"},
        {"a missing key over a record", recordIn3, 0, 2, 3, Value::fromInt(7), "returned nil stack 0"},
        {"a nil key", recordIn3, 0, 2, 3, Value(), "returned nil stack 0"},
        {"a Float key", recordIn3, 0, 2, 3, Value::fromFloat(1.0), "returned nil stack 0"},
        {"a Bool key", recordIn3, 0, 2, 3, Value::fromBool(true), "returned nil stack 0"},
        {"over the dictionary's own local (a record the second time)", nothing, 0, 2, 0, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 41 / f@54 / "
         "main@20 stack 0"},
        {"over the local holding the only share of the dictionary (a record the second time)", ownDictIn4, 4, 2, 4,
         Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 98 / f@111 / "
         "main@20 stack 0"},
        {"a record only the dictionary holds over one the local holds", ownDictIn4, 4, 2, 3, Value::fromInt(1),
         "returned {w=9 } stack 0"},
        {"over the key's own local (missing the second time)", nothing, 0, 2, 2, Value::fromInt(3),
         "returned nil stack 0"},
        {"the dictionary as an inout parameter", nothing, 0, 2, 3, Value::fromInt(1), "returned {v=1 } stack 0", 1},
        {"the key as an inout parameter", nothing, 0, 2, 3, Value::fromInt(3), "returned 30 stack 0", 4},
        {"over an inout parameter, written through", nothing, 0, 2, 1, Value::fromInt(3), "returned 30 stack 0", 2},
        {"an array for a dictionary",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4);
         },
         4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 59 / f@72 / "
         "main@20 stack 0"},
        {"an Int for a dictionary", [](FunctionBuilder& f) { f.pushInt(4).storeLocal(4); }, 4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 51 / f@64 / "
         "main@20 stack 0"},
        {"nil for a dictionary", [](FunctionBuilder& f) { f.pushNil().storeLocal(4); }, 4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 51 / f@64 / "
         "main@20 stack 0"},
        {"a text for a dictionary", [](FunctionBuilder& f) { f.pushString("d").storeLocal(4); }, 4, 2, 3,
         Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 51 / f@64 / "
         "main@20 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 3, 4);
        if (c.inout != 0) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                if ((c.inout >> i) & 1u) {
                    main.refLocal(i);
                } else {
                    main.loadLocal(i);
                }
            }
            main.call("f").storeLocal(3).loadLocal(c.dest == 1 ? 1 : 3).ret();
        } else {
            main.loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        }
        FunctionBuilder& f = b.function("f", 3, 8);
        c.prime(f);
        // Twice, in a loop: the second read meets the local the first wrote.
        f.pushInt(0).storeLocal(7).label("loop");
        f.label("seq").loadLocal(c.container).loadLocal(c.key);
        callCore(f, "dictGet", 2);
        f.storeLocal(c.dest);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).loadLocal(7).pushInt(2).ltInt().jumpIfTrue("loop");
        f.loadLocal(c.dest).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf("f", "seq")], VM::fusedByte(VM::FusedForm::LoadEntry));
        EXPECT_EQ(runBoth(program, c.x), c.expected);
    }
}

// A host's own dictGet in the library's slot is called, as the instructions
// call it.
TEST(EntryReads, HostFunctionInTheLibrarySlotIsCalled) {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 2, 3);
    f.label("seq").loadLocal(0).loadLocal(1);
    callCore(f, "dictGet", 2);
    f.storeLocal(2).loadLocal(2).ret();
    const BytecodeProgram program = b.load();
    EXPECT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::LoadEntry));
    for (const bool instrumented : {false, true}) {
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        ASSERT_TRUE(vm.registerHostModuleFunction("core", "dictGet", 2, [](const std::vector<Value>& args) {
            return Value::fromInt(static_cast<std::int64_t>(args.size()) + 40);
        }));
        const Held held;
        EXPECT_EQ(runOutcomeText(vm,
                                 [&] {
                                     return shown(vm.callFunction(program, "main", {held.d, Value::fromInt(1)}));
                                 }),
                  "returned 42 stack 0")
            << (instrumented ? "instrumented" : "plain");
    }
}

}  // namespace EntryReadsCases
}  // namespace
}  // namespace VantaHollow::Testing
