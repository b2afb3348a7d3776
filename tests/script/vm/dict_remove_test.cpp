// core.dictRemove of a Dict held directly by a key with an in-place view
// runs on the operand stack, without the argument pool; everything else
// takes the host call. It must be invisible: each case runs on the library
// (plain and instrumented run loops) and against the library's own function
// registered by a host, which the stack path never takes. Compared: the
// result, errors (message, offset, call stack), the stack left, the entries
// left in their order and the shares of the dictionary.

#include <functional>
#include <string>
#include <vector>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace Runtime = BrackwenScript::Script::Runtime;
namespace Core = BrackwenScript::Script::Stdlib::Core;

Value removeTestDictOf(const std::vector<std::pair<Value, Value>>& entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

// A dictionary's entries in its order, and its shares besides the caller's;
// any other value as its text.
std::string heldEntries(const Value& v) {
    if (!v.is(ValueKind::Dict) || v.hasNullReference()) return Runtime::valueToString(v);
    std::string out = "{";
    for (const auto& [key, value] : v.asDict()->map) {
        out += Runtime::valueToString(Runtime::dictKeyToValue(key)) + ":" + Runtime::valueToString(value) + ",";
    }
    return out + "} shares " + std::to_string(v.asDict().use_count());
}

// removes the key the stack holds above the dictionary, the answer appended
// as text to the one below both ("-" for Nil, which has no text).
void removeAndAppend(FunctionBuilder& f) {
    static int uses = 0;
    const std::string nil = "nil" + std::to_string(++uses);
    const std::string done = "done" + std::to_string(uses);
    callCore(f, "dictRemove", 2);
    f.jumpIfNil(nil).toString().add().jump(done);
    f.label(nil).pushString("-").add().label(done);
}

struct RemoveMachines {
    VirtualMachine library;
    VirtualMachine counted;  // a profile taken: the instrumented run loop
    VirtualMachine hosted;   // the library's function, registered by a host
    BrackwenScript::Script::VM::ProfileCounters counters{};

    bool setUp() {
        counted.profileCounters = &counters;
        return BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(library) &&
               BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(counted) &&
               hosted.registerHostModuleFunction("core", "dictRemove", 2, Core::dictRemove);
    }
};

TEST(DictRemoveOnStack, BehavesAsTheLibraryFunction) {
    // inner(d, k) in a function main calls (errors then carry a call stack);
    // locals: 0 d, 1 k, 2 the case's own. Each case leaves one text.
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
    };
    const Case cases[] = {
        {"the key a local holds, removed twice (the second finds nothing)",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).loadLocal(1);
             removeAndAppend(f);
             f.loadLocal(0).loadLocal(1);
             removeAndAppend(f);
         }},
        {"Int, text, Nil, Bool and Float constants",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushInt(6);
             removeAndAppend(f);
             f.loadLocal(0).pushString("text");
             removeAndAppend(f);
             f.loadLocal(0).pushNil();
             removeAndAppend(f);
             f.loadLocal(0).pushBool(true);
             removeAndAppend(f);
             f.loadLocal(0).pushFloat(1.5);
             removeAndAppend(f);
         }},
        {"enum and struct keys",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushEnum("Color", "Red");
             removeAndAppend(f);
             f.loadLocal(0).newStruct("P");
             removeAndAppend(f);
         }},
        {"a text key made on the stack, its only share the argument's",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushString("te").pushString("xt").add();
             removeAndAppend(f);
         }},
        {"the dictionary and the key through Refs locals hold",
         [](FunctionBuilder& f) {
             f.refLocal(0).storeLocal(2).pushString("").loadLocal(2).loadLocal(1);
             removeAndAppend(f);
             f.refLocal(1).storeLocal(2).loadLocal(0).loadLocal(2);
             removeAndAppend(f);
         }},
        {"the result popped, then the key asked for again",
         [](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(1);
             callCore(f, "dictRemove", 2);
             f.pop().pushString("").loadLocal(0).loadLocal(1);
             removeAndAppend(f);
         }},
    };
    const std::function<Value()> dicts[] = {
        [] { return removeTestDictOf({}); },
        // Int keys 0 .. 9 in order, the table's dense run.
        [] {
            std::vector<std::pair<Value, Value>> entries;
            for (int i = 0; i < 10; ++i) entries.emplace_back(Value::fromInt(i), Value::fromInt(100 + i));
            return removeTestDictOf(entries);
        },
        // 200 Int keys 3i, far past the first buckets, values that own a share.
        [] {
            std::vector<std::pair<Value, Value>> entries;
            for (int i = 0; i < 200; ++i) {
                entries.emplace_back(Value::fromInt(3 * i), Value::fromString("v" + std::to_string(i)));
            }
            return removeTestDictOf(entries);
        },
        [] {
            return removeTestDictOf({{Value::fromString("text"), Value::fromInt(1)},
                                     {Value::fromInt(6), Value::fromString("six")},
                                     {Value(), Value::fromBool(true)},
                                     {Value::fromBool(true), Value()},
                                     {Value::fromInt(-1), Value::fromInt(-1)},
                                     {Value::fromString("a key of more than thirty bytes, held in a block"),
                                      removeTestDictOf({{Value::fromInt(1), Value::fromInt(2)}})}});
        },
        [] { return Value::fromInt(7); },
        [] { return Value(); },
        [] { return Value::fromArray(Runtime::makeArrayObject()); },
    };
    const std::function<Value()> keys[] = {
        [] { return Value::fromString("text"); },
        [] { return Value::fromString("a key of more than thirty bytes, held in a block"); },
        [] { return Value::fromString("absent"); },
        [] { return Value::fromInt(6); },
        [] { return Value::fromInt(9); },
        [] { return Value::fromInt(3); },
        [] { return Value::fromInt(-1); },
        [] { return Value::fromInt(1000); },
        [] { return Value(); },
        [] { return Value::fromBool(true); },
        [] { return Value::fromFloat(2.5); },
        [] { return removeTestDictOf({}); },
    };

    RemoveMachines m;
    ASSERT_TRUE(m.setUp());
    // The dictionary held here as well, to be read after the run; the key
    // only by the run, so that a share the stack path kept or dropped shows
    // under the sanitizers' build.
    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, const Value& dict, Value key) {
        const std::string outcome = runOutcomeText(vm, [&] {
            return Runtime::valueToString(vm.callFunction(program, "main", {dict, std::move(key)}));
        });
        return outcome + " holds " + heldEntries(dict);
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
        FunctionBuilder& f = b.function("inner", 2, 3);
        c.body(f);
        f.ret();
        const BytecodeProgram program = b.load();
        for (const auto& dict : dicts) {
            for (const auto& key : keys) {
                SCOPED_TRACE(std::string(c.name) + ": " + heldEntries(dict()) + ", " + Runtime::valueToString(key()));
                const std::string expected = run(m.hosted, program, dict(), key());
                EXPECT_EQ(run(m.library, program, dict(), key()), expected);
                EXPECT_EQ(run(m.counted, program, dict(), key()), expected);
            }
        }
    }

    // The answers themselves, not only their agreement: the value, then Nil,
    // and the entries left in their order.
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    FunctionBuilder& f = b.function("inner", 2, 3);
    cases[0].body(f);
    f.ret();
    const BytecodeProgram program = b.load();
    const Value dict = removeTestDictOf({{Value::fromInt(4), Value::fromString("four")},
                                         {Value::fromString("k"), Value::fromInt(5)},
                                         {Value::fromInt(6), Value::fromInt(7)}});
    EXPECT_EQ(run(m.library, program, dict, Value::fromString("k")),
              "returned 5- stack 0 holds {4:four,6:7,} shares 1");
}

}  // namespace
}  // namespace VantaHollow::Testing
