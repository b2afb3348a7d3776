// Containers a caller's locals hold, passed to a parameter the callee never
// stores into nor takes a Ref to, are lent to the call: pushed and moved into
// the callee's slot without a share, and made Nil instead of released when
// the frame goes. Where the loader places the argument forms, and, whatever
// the callee does with what it was lent (keeps it in a global or a
// container, returns it, writes into it, lends it on, throws after keeping
// it, is left by a throw or an error), every count must come back exact and
// the plain body (which lends) must answer as the instrumented one (which
// runs the original instructions and lends nothing), with the JIT counting
// calls or not.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace LentArgumentsDetail {

void callCore(FunctionBuilder& f, const char* function, std::uint32_t argCount) {
    const auto id = VM::findHostFunctionId("core", function);
    ASSERT_TRUE(id.has_value()) << function;
    f.callHostId(id->moduleId, id->fnId, argCount);
}

constexpr std::uint8_t lentByteFor(std::string_view name) {
    for (std::size_t i = 0; i < VM::kFusedForms.size(); ++i) {
        if (VM::kFusedFormTexts[i].name == name) return VM::kFusedForms[i].byte;
    }
    return 0;
}

// A compiler that compiles nothing, so that every call the machine counts
// asks it first and then runs interpreted.
class CallCountingJit : public VM::JitCompiler {
public:
    VM::JitCompileResult compile(const BytecodeProgram&, std::uint64_t, VM::JitCallCountMap*) override {
        return {VM::JitCompileStatus::Deferred, {}};
    }
    VM::JitDispatchTable* dispatchTable() override { return &table_; }

private:
    VM::JitDispatchTable table_;
};

// Arrays as their elements, records as their fields, the rest as its text.
std::string describeLent(const Value& v, int depth = 0) {
    if (depth <= 2 && v.is(ValueKind::Array) && v.asArray()) {
        std::string text = "[";
        for (const Value& element : v.asArray()->values()) text += describeLent(element, depth + 1) + ",";
        return text + "]";
    }
    if (depth <= 2 && v.is(ValueKind::Struct) && v.asStruct()) {
        std::string text = "{";
        for (const auto& field : v.asStruct()->fields) {
            text += field.first.text() + "=" + describeLent(field.second, depth + 1) + ",";
        }
        return text + "}";
    }
    return Runtime::valueToString(v);
}

}  // namespace LentArgumentsDetail
using namespace LentArgumentsDetail;

// g(k, a, r) with a = [1, 2] and r = P{v: 3} lent from main's locals: the
// argument forms sit on main's LoadLocals of a and r exactly where g's code
// neither stores into nor takes a Ref to that parameter.
TEST(LentArguments, FormsSitWhereTheCalleeOnlyReadsTheParameter) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> callee;  // g's body before `LoadLocal 0; Return`
        bool lendsA;
        bool lendsR;
    };
    const Case cases[] = {
        {"reads both", [](FunctionBuilder& f) { f.loadLocal(1).loadLocal(2).pop().pop(); }, true, true},
        {"stores into a", [](FunctionBuilder& f) { f.pushNil().storeLocal(1); }, false, true},
        {"takes a Ref to r", [](FunctionBuilder& f) { f.refLocal(2).pop(); }, true, false},
        {"stores into k only", [](FunctionBuilder& f) { f.pushInt(1).storeLocal(0); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 2, 2);
        main.pushInt(0).label("a").loadLocal(0).label("r").loadLocal(1).call("g").ret();
        // The same locals where they are no argument: below the arguments,
        // and pushed for a host call.
        FunctionBuilder& other = b.function("other", 2, 2);
        other.label("below").loadLocal(0).pushInt(0).loadLocal(0).loadLocal(1).call("g").pop().ret();
        FunctionBuilder& g = b.function("g", 3, 3);
        c.callee(g);
        g.loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        const auto& run = program.proof.runCode;
        EXPECT_EQ(run[b.addressOf("main", "a")],
                  c.lendsA ? lentByteFor("LendArgument2") : static_cast<std::uint8_t>(VM::Opcode::LoadLocal));
        EXPECT_EQ(run[b.addressOf("main", "r")],
                  c.lendsR ? lentByteFor("LendArgument1") : static_cast<std::uint8_t>(VM::Opcode::LoadLocal));
        EXPECT_EQ(run[b.addressOf("other", "below")], static_cast<std::uint8_t>(VM::Opcode::LoadLocal));
    }
}

// The host's array a = [1, 2] and record r = P{v: 3}; main(a, r) lends them
// to g(k, a, r) and then reads them itself.
struct LentHeld {
    Value a;
    Value r;
    LentHeld() {
        auto array = Runtime::makeArrayObject();
        array->values() = {Value::fromInt(1), Value::fromInt(2)};
        a = Value::fromArray(std::move(array));
        auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
        Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(3));
        r = Value::fromStruct(std::move(record));
    }
    std::string counts() const {
        return std::to_string(a.asArray().use_count()) + " " + std::to_string(r.asStruct().use_count());
    }
};

TEST(LentArguments, CountsStayExactWhateverTheCalleeDoesWithThem) {
    struct Case {
        std::string_view name;
        // g(k, a, r): locals 0 k, 1 a, 2 r, 3 and 4 spares; leaves its result
        // on the stack and returns it. Further functions where it needs them.
        std::function<void(ProgramBuilder&, FunctionBuilder&)> callee;
        std::string_view expected;  // main's result: [g's result, a, r, the global kept]
    };
    const Case cases[] = {
        {"keeps a in a global",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeGlobal("kept").loadLocal(0); },
         "[0,[1,2,],{v=3,},[1,2,],]"},
        {"keeps r in an array it returns",
         [](ProgramBuilder&, FunctionBuilder& g) {
             callCore(g, "newArray", 0);
             g.storeLocal(3).loadLocal(3).loadLocal(2);
             callCore(g, "arrayPush", 2);
             g.pop().loadLocal(3);
         },
         "[[{v=3,},],[1,2,],{v=3,},nil,]"},
        {"returns a", [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1); }, "[[1,2,],[1,2,],{v=3,},nil,]"},
        {"writes an element of a and a field of r",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadLocal(1).pushInt(0).pushInt(5).arrStore().pop();
             g.loadLocal(2).pushInt(9).setField("v").pop().loadLocal(0);
         },
         "[0,[5,2,],{v=9,},nil,]"},
        {"stores into its parameter a after reading it",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadLocal(1).storeGlobal("kept");
             callCore(g, "newArray", 0);
             g.storeLocal(1).loadLocal(1);
         },
         "[[],[1,2,],{v=3,},[1,2,],]"},
        {"lends a on to h, which keeps it in a global",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).call("h");
             b.function("h", 2, 2).loadLocal(1).storeGlobal("kept").loadLocal(0).ret();
         },
         "[1,[1,2,],{v=3,},[1,2,],]"},
        {"keeps a in a global and throws r, which main catches",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeGlobal("kept").loadLocal(2).throwValue(); },
         "[{v=3,},[1,2,],{v=3,},[1,2,],]"},
        {"throws from h, two lent frames down, to main's handler",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).loadLocal(2).call("h");
             b.function("h", 3, 3).loadLocal(1).storeGlobal("kept").pushString("thrown").throwValue();
         },
         "[thrown,[1,2,],{v=3,},[1,2,],]"},
        {"fails with an error below two lent frames",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).loadLocal(2).call("h");
             b.function("h", 3, 3).loadLocal(1).storeGlobal("kept").loadLocal(2).pushInt(1).arrLoad().ret();
         },
         ""},
        {"recurses 600 deep lending a and r at each level (past a chunk of locals), then keeps a",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(0).pushInt(600).ltInt().jumpIfFalse("bottom");
             g.loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).call("g").ret();
             g.label("bottom").loadLocal(1).storeGlobal("kept").loadLocal(1).pushInt(1).arrLoad();
             (void)b;
         },
         "[2,[1,2,],{v=3,},[1,2,],]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // main(a, r): locals 0 a, 1 r, 2 g's result.
        FunctionBuilder& main = b.function("main", 2, 3);
        main.pushHandler("caught").pushInt(0).loadLocal(0).loadLocal(1).call("g").popHandler().jump("use");
        main.label("caught").label("use").storeLocal(2);
        callCore(main, "newArray", 0);
        for (const auto& push :
             std::vector<std::function<void()>>{[&] { main.loadLocal(2); }, [&] { main.loadLocal(0); },
                                                [&] { main.loadLocal(1); }, [&] { main.loadGlobal("kept"); }}) {
            main.dup();
            push();
            callCore(main, "arrayPush", 2);
            main.pop();
        }
        main.ret();
        FunctionBuilder& g = b.function("g", 3, 5);
        c.callee(b, g);
        g.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));

        enum class Machine { Plain, Instrumented, CountingJit };
        std::string outcomes[3];
        for (const Machine machine : {Machine::Plain, Machine::Instrumented, Machine::CountingJit}) {
            LentHeld held;
            const std::string before = held.counts();
            {
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (machine == Machine::Instrumented) vm.profileCounters = &counters;
                if (machine == Machine::CountingJit) vm.enableJit(std::make_unique<CallCountingJit>());
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                outcomes[static_cast<int>(machine)] = runOutcomeText(vm, [&] {
                    return describeLent(vm.callFunction(program, "main", {held.a, held.r}));
                });
            }
            // Every share the run took is given back, none twice.
            EXPECT_EQ(held.counts(), before);
        }
        if (!c.expected.empty()) EXPECT_EQ(outcomes[0], "returned " + std::string(c.expected) + " stack 0");
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0], outcomes[2]);
    }
}

// A Ref among the arguments may reach the local that lends a container: the
// call then lends nothing. main's array only main's local holds; g(ref, a)
// stores a new array through the Ref into that local, then reads a, which
// must still hold the old array.
TEST(LentArguments, ACallThatAlsoPassesARefLendsNothing) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    callCore(main, "newArray", 0);
    main.storeLocal(0).loadLocal(0).pushInt(7);
    callCore(main, "arrayPush", 2);
    main.pop().refLocal(0).label("a").loadLocal(0).call("g").ret();
    FunctionBuilder& g = b.function("g", 2, 2);
    callCore(g, "newArray", 0);
    g.storeLocal(0).loadLocal(1).pushInt(0).arrLoad().ret();
    const BytecodeProgram program = b.load();
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "a")], lentByteFor("LendArgument1"));
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented ? "instrumented" : "plain");
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
        EXPECT_EQ(intResult(vm, program, "main"), 7);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
