// Executions: globals across calls, deep call chains holding Refs, and Refs
// that would otherwise outlive the slot they point at.

#include <functional>

#include "script/vm/heap_objects.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

TEST(InterpreterEntry, GlobalsPersistPerProgramAndResetWithADifferentGlobalCount) {
    ProgramBuilder first;
    first.function("set", 1, 1).loadLocal(0).storeGlobal("a").pushNil().ret();
    first.function("get", 0, 0).loadGlobal("a").ret();
    first.function("touchB", 0, 0).loadGlobal("b").ret();
    const BytecodeProgram one = first.load();
    ProgramBuilder second;
    second.function("get", 0, 0).loadGlobal("x").ret();
    const BytecodeProgram other = second.load();

    VirtualMachine vm;
    (void)vm.callFunction(one, "set", {Value::fromInt(42)});
    EXPECT_EQ(intResult(vm, one, "get"), 42);
    EXPECT_TRUE(vm.callFunction(other, "get", {}).isNil());  // one global instead of two: all Nil
    EXPECT_TRUE(vm.callFunction(one, "get", {}).isNil());
}

// Every frame holds a Ref to its own local across the recursive call and
// adds through an inout Ref to the entry frame's local, so thousands of live
// locals are reached through Refs while the locals storage spans many chunks.
TEST(InterpreterEntry, RefsToLocalsStayValidThroughDeepRecursion) {
    ProgramBuilder b;
    // down(total: inout, n): mine = n; if n > 0 { down(total, n - 1) } total = total + mine; return &mine
    b.function("down", 2, 4)
        .loadLocal(1)
        .storeLocal(2)
        .refLocal(2)
        .storeLocal(3)
        .loadLocal(1)
        .pushInt(0)
        .gtInt()
        .jumpIfFalse("leaf")
        .refLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .call("down")
        .pop()
        .label("leaf")
        .loadLocal(0)
        .loadLocal(3)
        .addInt()
        .storeLocal(0)
        .refLocal(2)
        .ret();
    b.function("main", 1, 2)
        .pushInt(0)
        .storeLocal(1)
        .refLocal(1)
        .loadLocal(0)
        .call("down")
        .storeLocal(0)
        .loadLocal(1)
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const std::int64_t depth = 5000;
    EXPECT_EQ(intResult(vm, program, "main", {Value::fromInt(depth)}), depth * (depth + 1) / 2);
}

// Each case makes `escape` leave a Ref to its own local somewhere that
// outlives the call, then `clobber` reuses the same slots. The escaped value
// must still read 5.
TEST(InterpreterEntry, RefsNeverOutliveTheirLocal) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> escape;  // local 1 holds 5; arg 0 is an inout Ref
        std::function<void(FunctionBuilder&)> read;    // main: local 0 holds the struct/array, 1 the result
    };
    const Case cases[] = {
        {"Return of a Ref to the returning frame's local", [](auto& f) { f.refLocal(1).ret(); },
         [](auto& f) { f.loadLocal(1); }},
        {"StoreGlobal of a Ref to a local", [](auto& f) { f.refLocal(1).storeGlobal("g").pushNil().ret(); },
         [](auto& f) { f.loadGlobal("g"); }},
        {"StructSetField of a Ref to a local",
         [](auto& f) { f.loadGlobal("s").refLocal(1).setField("v").pop().pushNil().ret(); },
         [](auto& f) { f.loadGlobal("s").getField("v"); }},
        {"ArrStore of a Ref to a local",
         [](auto& f) { f.loadGlobal("arr").pushInt(0).refLocal(1).arrStore().pop().pushNil().ret(); },
         [](auto& f) { f.loadGlobal("arr").pushInt(0).arrLoad(); }},
        {"StoreLocal through a caller's Ref of a Ref to the callee's own local",
         [](auto& f) { f.refLocal(1).storeLocal(0).pushNil().ret(); }, [](auto& f) { f.loadLocal(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& escape = b.function("escape", 1, 2);
        escape.pushInt(5).storeLocal(1);
        c.escape(escape);
        b.function("clobber", 0, 4)
            .pushInt(999)
            .storeLocal(0)
            .pushInt(999)
            .storeLocal(1)
            .pushInt(999)
            .storeLocal(2)
            .pushInt(999)
            .storeLocal(3)
            .pushNil()
            .ret();
        FunctionBuilder& main = b.function("main", 1, 3);
        main.newStruct("S")
            .storeGlobal("s")
            .loadLocal(0)
            .storeGlobal("arr")
            .refLocal(2)
            .call("escape")
            .storeLocal(1)
            .call("clobber")
            .pop();
        c.read(main);
        main.ret();
        const BytecodeProgram program = b.load();
        VirtualMachine vm;
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values().resize(1);
        const Value result = vm.callFunction(program, "main", {Value::fromArray(array)});
        ASSERT_EQ(result.kind(), ValueKind::Int) << BrackwenScript::Script::Runtime::valueToString(result);
        EXPECT_EQ(result.asInt(), 5);
    }
}

TEST(InterpreterEntry, EntryFrameReturningARefGivesTheValue) {
    ProgramBuilder b;
    b.function("local", 0, 1).pushInt(7).storeLocal(0).refLocal(0).ret();
    b.function("global", 0, 0).pushInt(8).storeGlobal("g").refGlobal("g").ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const Value fromLocal = vm.callFunction(program, "local", {});
    const Value fromGlobal = vm.callFunction(program, "global", {});
    ASSERT_EQ(fromLocal.kind(), ValueKind::Int);
    EXPECT_EQ(fromLocal.asInt(), 7);
    ASSERT_EQ(fromGlobal.kind(), ValueKind::Int);
    EXPECT_EQ(fromGlobal.asInt(), 8);
}

// A Ref to a global stored in an array the host keeps outlives the execution
// that took it. Later programs with more or fewer globals must not free the
// storage it points into: it keeps reading its own execution's value.
TEST(InterpreterEntry, RefToAGlobalKeptByTheHostSurvivesOtherGlobalCounts) {
    ProgramBuilder first;
    first.function("main", 1, 1)
        .pushInt(8)
        .storeGlobal("g")
        .loadLocal(0)
        .pushInt(0)
        .refGlobal("g")
        .arrStore()
        .pop()
        .pushNil()
        .ret();
    ProgramBuilder wide;
    FunctionBuilder& fill = wide.function("main", 0, 0);
    for (int i = 0; i < 300; ++i) fill.pushInt(i).storeGlobal("w" + std::to_string(i));
    fill.pushNil().ret();
    ProgramBuilder none;
    none.function("main", 0, 0).pushNil().ret();
    const BytecodeProgram firstProgram = first.load();
    const BytecodeProgram wideProgram = wide.load();
    const BytecodeProgram noneProgram = none.load();

    VirtualMachine vm;
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values().resize(1);
    (void)vm.callFunction(firstProgram, "main", {Value::fromArray(array)});
    ASSERT_EQ(array->values()[0].kind(), ValueKind::Ref);
    for (const BytecodeProgram* next : {&wideProgram, &noneProgram}) {
        (void)vm.callFunction(*next, "main", {});
        const Value* target = BrackwenScript::Script::Runtime::derefValue(&array->values()[0]);
        ASSERT_EQ(target->kind(), ValueKind::Int);
        EXPECT_EQ(target->asInt(), 8);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
