// str.len of a text a local holds runs on the text lent (no share taken or
// dropped): it must be invisible. Each case against the instrumented body,
// which runs the original code one instruction at a time, with the library's
// function and with a host's own function in the library's slot.

#include <functional>
#include <string>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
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

void callStrLen(FunctionBuilder& f) {
    const auto id = VM::findHostFunctionId("str", "len");
    f.callHostId(id->moduleId, id->fnId, 1);
}

Value lentArrayOf(std::vector<Value> elements) {
    auto array = Runtime::makeArrayObject();
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(array));
}

TEST(LentText, StrLenOfALocalBehavesAsTheCall) {
    // inner(x) in a function main calls (errors then carry a call stack);
    // locals: 0 x, 1 and 2 the case's holders. "seq" is the pair the plain
    // body fuses.
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
    };
    const Case cases[] = {
        {"a text one local holds, the local overwritten after the call",
         [](FunctionBuilder& f) {
             f.pushString("ab-").loadLocal(0).toString().add().storeLocal(1);
             f.label("seq").loadLocal(1);
             callStrLen(f);
             f.pushInt(0).storeLocal(1).loadLocal(1).add();
         }},
        {"a text two locals hold, one overwritten, the other measured again",
         [](FunctionBuilder& f) {
             f.pushString("ab-").loadLocal(0).toString().add().storeLocal(1).loadLocal(1).storeLocal(2);
             f.label("seq").loadLocal(1);
             callStrLen(f);
             f.pushString("other text").storeLocal(1).loadLocal(2);
             callStrLen(f);
             f.add().loadLocal(1);
             callStrLen(f);
             f.add();
         }},
        {"the argument itself, which the caller holds too",
         [](FunctionBuilder& f) {
             f.label("seq").loadLocal(0);
             callStrLen(f);
         }},
        {"the argument through a Ref a local holds",
         [](FunctionBuilder& f) {
             f.refLocal(0).storeLocal(1).label("seq").loadLocal(1);
             callStrLen(f);
         }},
        {"an element read into a local, the array's slot overwritten after the call",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushInt(0).arrLoad().storeLocal(1);
             f.label("seq").loadLocal(1);
             callStrLen(f);
             f.loadLocal(0).pushInt(0).pushInt(5).arrStore().pop().loadLocal(1);
             callStrLen(f);
             f.add();
         }},
    };
    const std::function<Value()> arguments[] = {
        [] { return Value::fromString("text"); },
        [] { return Value::fromString(""); },
        [] { return Value::fromInt(7); },
        [] { return Value::fromFloat(1.5); },
        [] { return Value(); },
        [] { return lentArrayOf({Value::fromString("e")}); },
    };

    FusedCallMachines m;
    ASSERT_TRUE(m.setUp("str", "len", 1));
    // A share the fused call took and kept, or dropped without taking, shows
    // under the sanitizers' build as a leak or a use after release: the
    // overwritten holders make the text's last release happen in the run.
    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, const Value& argument) {
        return runOutcomeText(vm, [&] { return Runtime::valueToString(vm.callFunction(program, "main", {argument})); });
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        b.function("main", 1, 1).loadLocal(0).call("inner").ret();
        FunctionBuilder& f = b.function("inner", 1, 3);
        c.body(f);
        f.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        const std::uint32_t seq = b.addressOf("inner", "seq");
        EXPECT_EQ(program.proof.runCode[seq], VM::fusedByte(VM::FusedForm::LenOfLocal)) << c.name;
        for (const auto& argument : arguments) {
            for (const bool inArray : {false, true}) {
                // A fresh argument for each run: the element case writes to
                // the array it is given.
                const auto given = [&] { return inArray ? lentArrayOf({argument()}) : argument(); };
                SCOPED_TRACE(std::string(c.name) + " of " + Runtime::valueToString(argument()) +
                             (inArray ? " in an array" : ""));
                EXPECT_EQ(run(m.plain, program, given()), run(m.single, program, given()));
                EXPECT_EQ(run(m.hosted, program, given()), run(m.hostedSingle, program, given()));
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
