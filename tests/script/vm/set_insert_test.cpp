// core.setInsert runs on the operand stack (the set and key lent, a key made
// only for one the set lacks): it must be invisible. Each case against the
// instrumented body, which runs the original code one instruction at a time,
// with the library's function and with a host's own function in its slot;
// the result, errors (offset, call stack) and what the set holds after.

#include <functional>
#include <string>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/fused_call_machines.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// inserts the key the stack holds above the set, the answer appended as
// text to the one below both.
void insertAndAppend(FunctionBuilder& f) {
    callCore(f, "setInsert", 2);
    f.toString().add();
}

Value insertTestSetOf(std::vector<Value> keys) {
    auto set = std::make_shared<Runtime::SetObject>();
    Runtime::initKeySet(set->set);
    for (const Value& key : keys) Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(key));
    return Value::fromSet(std::move(set));
}

// A set's keys with their kinds, in its order; any other value as its text.
std::string heldKeys(const Value& v) {
    if (!v.is(ValueKind::Set) || v.hasNullReference()) return Runtime::valueToString(v);
    std::string out = "{";
    for (const auto& key : v.asSet()->set) {
        const Value k = Runtime::dictKeyToValue(key);
        out += std::to_string(static_cast<int>(k.kind())) + ":" + Runtime::valueToString(k) + ",";
    }
    return out + "}";
}

TEST(SetInsertInPlace, BehavesAsTheCall) {
    // inner(s, k) in a function main calls (errors then carry a call stack);
    // locals: 0 s, 1 k, 2 the case's own. Each case leaves one text; "seq" is
    // the first insert's call, which the plain body fuses.
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
    };
    const Case cases[] = {
        {"the key a local holds, inserted twice, then asked for",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).loadLocal(1).label("seq");
             insertAndAppend(f);
             f.loadLocal(0).loadLocal(1);
             insertAndAppend(f);
             f.loadLocal(0).loadLocal(1);
             callCore(f, "setContains", 2);
             f.toString().add();
         }},
        {"text and Int constants, each twice",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushString("text").label("seq");
             insertAndAppend(f);
             f.loadLocal(0).pushString("text");
             insertAndAppend(f);
             f.loadLocal(0).pushInt(7);
             insertAndAppend(f);
             f.loadLocal(0).pushInt(7);
             insertAndAppend(f);
         }},
        {"Nil, Bool, Float and struct constants",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushNil().label("seq");
             insertAndAppend(f);
             f.loadLocal(0).pushBool(true);
             insertAndAppend(f);
             f.loadLocal(0).pushFloat(1.5);
             insertAndAppend(f);
             f.loadLocal(0).pushEnum("Color", "Red");
             insertAndAppend(f);
             f.loadLocal(0).newStruct("P");
             insertAndAppend(f);
         }},
        {"a text made on the stack, its only share the argument's",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).pushString("made-").loadLocal(1).toString().add().label("seq");
             insertAndAppend(f);
             f.loadLocal(0).pushString("made-").loadLocal(1).toString().add();
             callCore(f, "setContains", 2);
             f.toString().add();
         }},
        {"the set replaced in its local between inserts of the same key",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(0).loadLocal(1).label("seq");
             insertAndAppend(f);
             callCore(f, "setNew", 0);
             f.storeLocal(0).loadLocal(0).loadLocal(1);
             insertAndAppend(f);
             f.loadLocal(0).loadLocal(1);
             insertAndAppend(f);
         }},
        {"the key's local overwritten after the insert",
         [](FunctionBuilder& f) {
             f.pushString("").loadLocal(1).toString().pushString("!").add().storeLocal(2);
             f.loadLocal(0).loadLocal(2).label("seq");
             insertAndAppend(f);
             f.pushInt(0).storeLocal(2).loadLocal(0).loadLocal(1).toString().pushString("!").add();
             callCore(f, "setContains", 2);
             f.toString().add();
         }},
        {"the set through a Ref a local holds",
         [](FunctionBuilder& f) {
             f.refLocal(0).storeLocal(2).pushString("").loadLocal(2).loadLocal(1).label("seq");
             insertAndAppend(f);
             f.loadLocal(2).loadLocal(1);
             insertAndAppend(f);
         }},
    };
    const std::function<Value()> sets[] = {
        [] { return insertTestSetOf({}); },
        [] {
            return insertTestSetOf({Value::fromString("text"), Value::fromInt(7), Value()});
        },
        [] {
            auto dict = Runtime::makeDictObject();
            return Value::fromDict(std::move(dict));
        },
        [] { return Value::fromInt(7); },
        [] { return Value(); },
    };
    const std::function<Value()> keys[] = {
        [] { return Value::fromString("text"); },
        [] { return Value::fromString(""); },
        [] { return Value::fromString("a key of more than thirty bytes, held in a block"); },
        [] { return Value::fromInt(7); },
        [] { return Value::fromInt(-1); },
        [] { return Value(); },
        [] { return Value::fromBool(false); },
        [] { return Value::fromFloat(2.5); },
        [] { return insertTestSetOf({}); },
    };

    FusedCallMachines m;
    ASSERT_TRUE(m.setUp("core", "setInsert", 2));
    // The set held here as well, to be read after the run; the key only by
    // the run, so that a share the fused call kept or dropped shows under the
    // sanitizers' build.
    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, const Value& set, Value key) {
        const std::string outcome = runOutcomeText(vm, [&] {
            return Runtime::valueToString(vm.callFunction(program, "main", {set, std::move(key)}));
        });
        return outcome + " holds " + heldKeys(set);
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
        FunctionBuilder& f = b.function("inner", 2, 3);
        c.body(f);
        f.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(VM::FusedForm::SetInsert))
            << c.name;
        for (const auto& set : sets) {
            for (const auto& key : keys) {
                SCOPED_TRACE(std::string(c.name) + ": " + heldKeys(set()) + ", " + Runtime::valueToString(key()));
                EXPECT_EQ(run(m.plain, program, set(), key()), run(m.single, program, set(), key()));
                EXPECT_EQ(run(m.hosted, program, set(), key()), run(m.hostedSingle, program, set(), key()));
            }
        }
    }

    // The answers themselves, not only their agreement: new, then already
    // there, for both key kinds.
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    FunctionBuilder& f = b.function("inner", 2, 3);
    cases[0].body(f);
    f.ret();
    const BytecodeProgram program = b.load();
    for (const Value& key : {Value::fromString("new"), Value::fromInt(-3)}) {
        SCOPED_TRACE(Runtime::valueToString(key));
        const std::string holds = " stack 0 holds " + heldKeys(insertTestSetOf({key}));
        EXPECT_EQ(run(m.plain, program, insertTestSetOf({}), key), "returned truefalsetrue" + holds);
        EXPECT_EQ(run(m.plain, program, insertTestSetOf({key}), key), "returned falsefalsetrue" + holds);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
