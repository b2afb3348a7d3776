// Containers a caller's locals hold, passed to a call: the call moves the
// shares its arguments took into the callee's slots (leaving the operand
// stack's slots Nil by their kind word alone), and a frame's release drops
// only the shares its slots hold (the rest keep what they held). Whatever
// the callee does with what it was passed (keeps it in a global or a
// container, returns it, writes into it, stores over its parameter, passes
// it on, throws after keeping it, is left by a throw or an error, runs past a
// chunk of locals), every count must come back exact, none dropped twice,
// and the plain body must answer as the instrumented one (which runs the
// original instructions), with the JIT counting calls or not.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/jit_interface.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace CallArgumentsDetail {

// Arrays as their elements, records as their fields, the rest as its text.
std::string describeArguments(const Value& v, int depth = 0) {
    if (depth <= 2 && v.is(ValueKind::Array) && v.asArray()) {
        std::string text = "[";
        for (const Value& element : v.asArray()->values()) text += describeArguments(element, depth + 1) + ",";
        return text + "]";
    }
    if (depth <= 2 && v.is(ValueKind::Struct) && v.asStruct()) {
        std::string text = "{";
        for (const auto& field : v.asStruct()->fields) {
            text += field.first.text() + "=" + describeArguments(field.second, depth + 1) + ",";
        }
        return text + "}";
    }
    return Runtime::valueToString(v);
}

}  // namespace CallArgumentsDetail
using namespace CallArgumentsDetail;

// The host's array a = [1, 2] and record r = P{v: 3}; main(a, r) passes them
// to g(k, a, r) and then reads them itself.
struct ArgumentsHeld {
    Value a;
    Value r;
    ArgumentsHeld() {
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

TEST(CallArguments, CountsStayExactWhateverTheCalleeDoesWithThem) {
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
        {"passes a on to h, which keeps it in a global",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).call("h");
             b.function("h", 2, 2).loadLocal(1).storeGlobal("kept").loadLocal(0).ret();
         },
         "[1,[1,2,],{v=3,},[1,2,],]"},
        {"keeps a in a global and throws r, which main catches",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeGlobal("kept").loadLocal(2).throwValue(); },
         "[{v=3,},[1,2,],{v=3,},[1,2,],]"},
        {"throws from h, two frames down, to main's handler",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).loadLocal(2).call("h");
             b.function("h", 3, 3).loadLocal(1).storeGlobal("kept").pushString("thrown").throwValue();
         },
         "[thrown,[1,2,],{v=3,},[1,2,],]"},
        {"fails with an error two frames down",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.pushInt(1).loadLocal(1).loadLocal(2).call("h");
             b.function("h", 3, 3).loadLocal(1).storeGlobal("kept").loadLocal(2).pushInt(1).arrLoad().ret();
         },
         ""},
        {"recurses 600 deep passing a and r on at each level (past a chunk of locals), then keeps a",
         [](ProgramBuilder& b, FunctionBuilder& g) {
             g.loadLocal(0).pushInt(3).ltInt().jumpIfFalse("bottom");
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
            ArgumentsHeld held;
            const std::string before = held.counts();
            {
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (machine == Machine::Instrumented) vm.profileCounters = &counters;
                if (machine == Machine::CountingJit) vm.enableJit(std::make_unique<CountingOnlyJit>());
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                outcomes[static_cast<int>(machine)] = runOutcomeText(vm, [&] {
                    return describeArguments(vm.callFunction(program, "main", {held.a, held.r}));
                });
            }
            // Every share the run took is given back, none twice.
            EXPECT_EQ(held.counts(), before);
        }
        if (!c.expected.empty()) {
            EXPECT_EQ(outcomes[0], "returned " + std::string(c.expected) + " stack 0");
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0], outcomes[2]);
    }
}

// A frame's release drops the shares its slots hold in line where another
// holder keeps the object; the first last share goes the general way, and
// the slots after it are still released. main(a, r, t) hands g, in slot
// order, a, a fresh array whose one share is the argument's (holding r),
// r and t; g's body decides how its frame ends. Counts of a, r and t must
// come back exact: the fresh array's release gives back its share of r.
TEST(CallArguments, AFrameReleasedPastALastShareReleasesEverySlot) {
    struct Case {
        std::string_view name;
        // g(a, fresh, r, t): locals 4 and 5 spare; returns what it leaves.
        std::function<void(ProgramBuilder&, FunctionBuilder&)> callee;
        std::string_view outcome;
    };
    const Case cases[] = {
        {"returns an Int", [](ProgramBuilder&, FunctionBuilder& g) { g.pushInt(4); }, "returned 4 stack 0"},
        {"returns the fresh array", [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1); },
         "returned [<struct P>, ] stack 0"},
        {"stores r over a and t over fresh",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadLocal(2).storeLocal(0).loadLocal(3).storeLocal(1).pushInt(5);
         },
         "returned 5 stack 0"},
        {"keeps the fresh array in a spare local and reads past its end",
         [](ProgramBuilder&, FunctionBuilder& g) { g.loadLocal(1).storeLocal(5).loadLocal(5).pushInt(3).arrLoad(); },
         "error ArrLoad: index out of range at 84 / g@85 / main@63 stack 0"},
        {"recurses 600 deep handing all four on, then fails at the bottom",
         [](ProgramBuilder&, FunctionBuilder& g) {
             g.loadGlobal("depth").pushInt(600).ltInt().jumpIfFalse("bottom");
             g.loadGlobal("depth").pushInt(1).addInt().storeGlobal("depth").loadLocal(0);
             callCore(g, "newArray", 0);
             g.dup().loadLocal(2);
             callCore(g, "arrayPush", 2);
             g.pop().loadLocal(2).loadLocal(3).call("g").storeLocal(4).loadLocal(4).ret();
             g.label("bottom").loadLocal(1).pushInt(3).arrLoad();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // main(a, r, t)
        FunctionBuilder& main = b.function("main", 3, 3);
        main.pushInt(0).storeGlobal("depth").loadLocal(0);
        callCore(main, "newArray", 0);
        main.dup().loadLocal(1);
        callCore(main, "arrayPush", 2);
        main.pop().loadLocal(1).loadLocal(2).call("g").ret();
        FunctionBuilder& g = b.function("g", 4, 6);
        c.callee(b, g);
        g.ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));

        auto array = Runtime::makeArrayObject();
        array->values() = {Value::fromInt(0)};
        const Value a = Value::fromArray(std::move(array));
        const Value r = Value::fromStruct(Runtime::makeStructObject(Runtime::SharedName("P")));
        const Value t = Value::fromString("one");
        const auto counts = [&] {
            return std::to_string(a.asArray().use_count()) + " " + std::to_string(r.asStruct().use_count()) + " " +
                   std::to_string(t.asSharedString().use_count());
        };
        const std::string before = counts();
        // Twice on one machine (outcomeOnBothBodies says why).
        const std::string outcome = outcomeOnBothBodies(program, {a, r, t}, {}, 2);
        if (!c.outcome.empty()) {
            EXPECT_EQ(outcome, c.outcome);
        }
        EXPECT_EQ(counts(), before);
    }
}

// Frames drop shares in line by reading the count where this library keeps
// it: a second share must show there as 2, and its drop as 1 again. Only
// while the process runs one thread (other tests of this program start
// threads): after that, every drop goes through the library.
TEST(CallArguments, TheShareCountLiesWhereFramesDropItInLine) {
    if constexpr (!VM::InterpDetail::kShareCountsInLine) GTEST_SKIP() << "counts go through the library here";
    Value held = Value::fromArray(Runtime::makeArrayObject());
    const auto countInBlock = [&] {
        unsigned char* control;
        std::memcpy(&control, reinterpret_cast<const unsigned char*>(&held) + VM::InterpDetail::kShareControlOffset,
                    sizeof control);
        std::int32_t count;
        std::memcpy(&count, control + VM::InterpDetail::kShareCountOffset, sizeof count);
        return count;
    };
    EXPECT_EQ(countInBlock(), 1);
    {
        const Value second = held;
        EXPECT_EQ(countInBlock(), 2);
        Value third = held;
        if (__libc_single_threaded) {
            ASSERT_TRUE(VM::InterpDetail::dropShareInLine(third));
            EXPECT_EQ(countInBlock(), 2);
            std::memset(static_cast<void*>(&third), 0, sizeof third);
        } else {
            EXPECT_FALSE(VM::InterpDetail::dropShareInLine(third));
        }
    }
    EXPECT_EQ(countInBlock(), 1);
    EXPECT_FALSE(VM::InterpDetail::dropShareInLine(held));
    EXPECT_EQ(held.asArray().use_count(), 1);
}

// A Ref beside a container in the same call: g(ref, a) stores a new array
// through the Ref into the local that held a (only that local held it), then
// reads a, whose share the call moved into g's slot.
TEST(CallArguments, AContainerStaysWhenARefBesideItReplacesItsLocal) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    callCore(main, "newArray", 0);
    main.storeLocal(0).loadLocal(0).pushInt(7);
    callCore(main, "arrayPush", 2);
    main.pop().refLocal(0).loadLocal(0).call("g").ret();
    FunctionBuilder& g = b.function("g", 2, 2);
    callCore(g, "newArray", 0);
    g.storeLocal(0).loadLocal(1).pushInt(0).arrLoad().ret();
    EXPECT_EQ(outcomeOnBothBodies(b.load(), {}), "returned 7 stack 0");
}

// A push of a local takes a share of every kind that holds one, straight
// or through a Ref (the value, never the Ref itself), records and arrays by
// way of their read checks: main(h) keeps a value of each kind in local 1
// and a Ref to it in local 2, and hands g the value, the Ref's value and the
// value again; g keeps its second parameter in a global, writes 9 over it
// (main's local must not see it) and returns the third. The host's value
// must come back with its count, on both bodies.
TEST(CallArguments, EveryKindALocalHandsOnKeepsItsShares) {
    const auto sharesOf = [](const Value& v) -> long {
        switch (v.kind()) {
            case ValueKind::String:
                return VM::InterpDetail::shareCount(v);
            case ValueKind::Dict:
                return v.asDict().use_count();
            case ValueKind::Set:
                return v.asSet().use_count();
            case ValueKind::Queue:
                return v.asQueue().use_count();
            case ValueKind::Struct:
                return v.asStruct().use_count();
            case ValueKind::Array:
                return v.asArray().use_count();
            default:
                return 0;
        }
    };
    const auto fromHost = [](FunctionBuilder& f) { f.loadLocal(0); };
    static constexpr std::string_view kText = "a text too long to share the short texts' block";
    struct Case {
        std::string_view name;
        std::function<Value()> held;                 // what the host hands main, Nil when main makes it
        std::function<void(FunctionBuilder&)> make;  // pushes the value main keeps
        std::string_view expected;
    };
    const Case cases[] = {
        {"a text", [] { return Value::fromString(std::string(kText)); }, fromHost,
         "returned [a text too long to share the short texts' block, a text too long to share the short texts' block, "
         "a text too long to share the short texts' block, a text too long to share the short texts' block, ] stack 0"},
        {"a dictionary",
         [] {
             auto dict = Runtime::makeDictObject();
             Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromInt(1))).first->second =
                 Value::fromInt(2);
             return Value::fromDict(std::move(dict));
         },
         fromHost, "returned [{1=2 }, {1=2 }, {1=2 }, {1=2 }, ] stack 0"},
        {"a set", [] { return Value::fromSet(std::make_shared<Runtime::SetObject>()); }, fromHost,
         "returned [<set size=0>, <set size=0>, <set size=0>, <set size=0>, ] stack 0"},
        {"a queue", [] { return Value::fromQueue(std::make_shared<Runtime::QueueObject>()); }, fromHost,
         "returned [<queue size=0>, <queue size=0>, <queue size=0>, <queue size=0>, ] stack 0"},
        {"a record",
         [] {
             auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
             Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(4));
             return Value::fromStruct(std::move(record));
         },
         fromHost, "returned [<struct P>, <struct P>, <struct P>, <struct P>, ] stack 0"},
        {"an array", [] { return arrayOfValues({Value::fromInt(5)}); }, fromHost,
         "returned [[5, ], [5, ], [5, ], [5, ], ] stack 0"},
        {"a function value", [] { return Value(); }, [](FunctionBuilder& f) { f.makeFunction("g"); },
         "returned [<function vm#1>, <function vm#1>, <function vm#1>, <function vm#1>, ] stack 0"},
        {"an enum case", [] { return Value(); }, [](FunctionBuilder& f) { f.pushEnum("Colour", "Red"); },
         "returned [Colour.Red, Colour.Red, Colour.Red, Colour.Red, ] stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // main(h): locals 0 h, 1 the value, 2 a Ref to it, 3 g's result.
        FunctionBuilder& main = b.function("main", 1, 4);
        c.make(main);
        main.storeLocal(1).refLocal(1).storeLocal(2);
        main.loadLocal(1).loadLocal(2).loadLocal(1).call("g").storeLocal(3);
        callCore(main, "newArray", 0);
        for (const auto& push :
             std::vector<std::function<void()>>{[&] { main.loadLocal(3); }, [&] { main.loadLocal(1); },
                                                [&] { main.loadLocal(2); }, [&] { main.loadGlobal("kept"); }}) {
            main.dup();
            push();
            callCore(main, "arrayPush", 2);
            main.pop();
        }
        main.ret();
        // g(x, y, z): keeps y, writes over it, returns z.
        FunctionBuilder& g = b.function("g", 3, 3);
        g.loadLocal(1).storeGlobal("kept").pushInt(9).storeLocal(1).loadLocal(2).ret();
        const Value held = c.held();
        const long before = sharesOf(held);
        const std::string outcome = outcomeOnBothBodies(b.load(), {held}, {}, 2);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(sharesOf(held), before);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
