// Containers a caller's locals hold, lent to a call: pushed borrowed after a
// run of plain instructions and handed to the callee's slot without a share
// where its callee reads the parameter as a container and never stores into
// it nor takes a Ref to it. Whatever the callee then does (keeps the
// container, returns it, passes it on down past a chunk of locals, throws,
// fails, or replaces the holder through a Ref passed beside it), and wherever
// the run between push and Call fails, every count must come back exact and
// the plain body must answer as the instrumented one, with the JIT counting
// calls or not.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/instruments.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace LentArgumentsDetail {

// Arrays as their elements, records as their fields, the rest as its text.
std::string described(const Value& v, int depth = 0) {
    if (depth <= 2 && v.is(ValueKind::Array) && v.asArray()) {
        std::string text = "[";
        for (const Value& element : v.asArray()->values()) text += described(element, depth + 1) + ",";
        return text + "]";
    }
    if (depth <= 2 && v.is(ValueKind::Struct) && v.asStruct()) {
        std::string text = "{";
        for (const auto& field : v.asStruct()->fields) {
            text += field.first.text() + "=" + described(field.second, depth + 1) + ",";
        }
        return text + "}";
    }
    return Runtime::valueToString(v);
}

// The host's array a = [1, 2] and record r = P{v: 3}.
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

// How many of the plain body's bytes are form's.
std::size_t bytesOf(const BytecodeProgram& program, VM::FusedForm form) {
    std::size_t n = 0;
    for (const std::uint8_t byte : program.proof.runCode) n += byte == VM::fusedByte(form) ? 1 : 0;
    return n;
}

}  // namespace LentArgumentsDetail
using namespace LentArgumentsDetail;

TEST(LentArguments, CountsStayExactAndAnswersMatchWhateverTheCalleeDoes) {
    struct Case {
        std::string_view name;
        // g(k, a, r) has read a[0] + r.v into local 3 before this body; its
        // locals 4 and 5 are spare. It returns what the body leaves.
        std::function<void(ProgramBuilder&, FunctionBuilder&)> body;
        std::string_view outcome;  // main's: [g's result, a, r, the global kept]
    };
    // h(a, r, x): reads a[x] + r.v; lent to by g.
    const auto addH = [](ProgramBuilder& b) {
        b.function("h", 3, 3).loadLocal(0).loadLocal(2).arrLoad().loadLocal(1).getField("v").addInt().ret();
    };
    const Case cases[] = {
        {"reads them and returns an Int", [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(3); },
         "returned [4,[1,2,],{v=3,},nil,] stack 0"},
        {"keeps a in a global and returns r",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeGlobal("kept").loadLocal(2); },
         "returned [{v=3,},[1,2,],{v=3,},[1,2,],] stack 0"},
        {"keeps r in an array it returns",
         [](ProgramBuilder&, FunctionBuilder& g) {
             callCore(g, "newArray", 0);
             g.storeLocal(4).loadLocal(4).loadLocal(2);
             callCore(g, "arrayPush", 2);
             g.pop().loadLocal(4);
         },
         "returned [[{v=3,},],[1,2,],{v=3,},nil,] stack 0"},
        {"writes an element of a and a field of r, reads them back and restores them",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadLocal(1).pushInt(0).pushInt(5).arrStore().pop();
             g.loadLocal(2).pushInt(9).setField("v").pop();
             g.loadLocal(1).pushInt(0).arrLoad().loadLocal(2).getField("v").addInt().storeLocal(4);
             g.loadLocal(1).pushInt(0).pushInt(1).arrStore().pop();
             g.loadLocal(2).pushInt(3).setField("v").pop().loadLocal(4);
         },
         "returned [14,[1,2,],{v=3,},nil,] stack 0"},
        {"lends them on to h after a computed argument",
         [addH](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(1).loadLocal(2).loadLocal(0).pushInt(1).addInt().call("h");
             addH(b);
         },
         "returned [5,[1,2,],{v=3,},nil,] stack 0"},
        {"lends them down 600 calls (past a chunk of locals), keeps a at the bottom",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadLocal(0).pushInt(600).ltInt().jumpIfFalse("bottom");
             g.loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).call("g").ret();
             g.label("bottom").loadLocal(1).storeGlobal("kept").loadLocal(0);
         },
         "returned [600,[1,2,],{v=3,},[1,2,],] stack 0"},
        {"keeps a in a global and throws r, which main catches",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeGlobal("kept").loadLocal(2).throwValue(); },
         "returned [{v=3,},[1,2,],{v=3,},[1,2,],] stack 0"},
        {"lends them to h, which throws, two frames down, to main's handler",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(1).loadLocal(2).pushInt(0).call("h");
             FunctionBuilder& h = b.function("h", 3, 3);
             h.loadLocal(0).pushInt(0).arrLoad().loadLocal(1).getField("v").addInt().throwValue();
         },
         "returned [4,[1,2,],{v=3,},nil,] stack 0"},
        {"lends them to h, which fails with an error",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(1).loadLocal(2).pushInt(7).call("h");
             b.function("h", 3, 3).loadLocal(0).loadLocal(2).arrLoad().loadLocal(1).getField("v").addInt().ret();
         },
         ""},
        {"fails between the lent pushes and the call",
         [addH](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(1).loadLocal(2).loadLocal(1).pushInt(9).arrLoad().call("h");
             addH(b);
         },
         ""},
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
        FunctionBuilder& g = b.function("g", 3, 6);
        g.loadLocal(1).pushInt(0).arrLoad().loadLocal(2).getField("v").addInt().storeLocal(3);
        c.body(b, g);
        g.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        // main's call lends both, as every call of g and h made here does.
        EXPECT_GE(bytesOf(program, VM::FusedForm::LendArgument), 2u);
        EXPECT_GE(bytesOf(program, VM::FusedForm::LendCall), 1u);

        enum class Machine { Plain, Instrumented, CountingJit };
        std::string outcomes[3];
        for (const Machine machine : {Machine::Plain, Machine::Instrumented, Machine::CountingJit}) {
            LentHeld held;
            const std::string before = held.counts();
            {
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (machine == Machine::Instrumented) vm.profileCounters = &counters;
                if (machine == Machine::CountingJit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                // Twice on one machine: a share a release missed or dropped
                // twice shows in the second run or in the counts.
                for (int run = 0; run < 2; ++run) {
                    const std::string outcome = runOutcomeText(vm, [&] {
                        return described(vm.callFunction(program, "main", {held.a, held.r}));
                    });
                    if (run == 0) outcomes[static_cast<int>(machine)] = outcome;
                    EXPECT_EQ(outcome, outcomes[static_cast<int>(machine)]);
                }
            }
            // Every share the run took is given back, none twice.
            EXPECT_EQ(held.counts(), before);
        }
        if (!c.outcome.empty()) {
            EXPECT_EQ(outcomes[0], c.outcome);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0], outcomes[2]);
    }
}

// A Ref beside a lent container in the same call: g(ref, a) stores a new
// array through the Ref into the local that held a (only that local held
// it), then reads a: the call must have given a its own share.
TEST(LentArguments, AContainerStaysWhenARefBesideItReplacesItsHolder) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    callCore(main, "newArray", 0);
    main.storeLocal(0).loadLocal(0).pushInt(7);
    callCore(main, "arrayPush", 2);
    main.pop().refLocal(0).loadLocal(0).call("g").ret();
    FunctionBuilder& g = b.function("g", 2, 2);
    callCore(g, "newArray", 0);
    g.storeLocal(0).loadLocal(1).pushInt(0).arrLoad().ret();
    const BytecodeProgram program = b.load();
    EXPECT_EQ(bytesOf(program, VM::FusedForm::LendCall), 1u);
    EXPECT_EQ(outcomeOnBothBodies(program, {}, {}, 2), "returned 7 stack 0");
}

// Only parameters the callee reads as a container and never writes are
// lent; a call passing plain values to them pushes as before.
TEST(LentArguments, OnlyParametersReadAsContainersAndNeverWrittenAreLent) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> callee;  // g(a, k), returns what it leaves
        std::size_t lentCalls;
    };
    const Case cases[] = {
        {"reads a[k]", [](FunctionBuilder& g) { g.loadLocal(0).loadLocal(1).arrLoad(); }, 1},
        {"stores into a after reading it",
         [](FunctionBuilder& g) { g.loadLocal(0).loadLocal(1).arrLoad().loadLocal(1).storeLocal(0); }, 0},
        {"takes a Ref to a", [](FunctionBuilder& g) { g.loadLocal(0).loadLocal(1).arrLoad().refLocal(0).pop(); }, 0},
        {"takes a Ref to k, not to a",
         [](FunctionBuilder& g) { g.loadLocal(0).loadLocal(1).arrLoad().refLocal(1).pop(); }, 1},
        {"only passes a on", [](FunctionBuilder& g) { g.loadLocal(0).storeGlobal("kept").loadLocal(1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 1);
        callCore(main, "newArray", 0);
        main.storeLocal(0).loadLocal(0).pushInt(7);
        callCore(main, "arrayPush", 2);
        main.pop().loadLocal(0).pushInt(0).call("g").ret();
        FunctionBuilder& g = b.function("g", 2, 2);
        c.callee(g);
        g.ret();
        const BytecodeProgram program = b.load();
        EXPECT_EQ(bytesOf(program, VM::FusedForm::LendCall), c.lentCalls);
        EXPECT_EQ(outcomeOnBothBodies(program, {}).substr(0, 9), "returned ");
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
