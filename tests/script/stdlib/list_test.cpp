// The `list` module through the registry and through small programs: an
// array read and changed in place by index, push and pop.

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "script/stdlib/list_module.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerStdlibVM_list;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// Folds the three ways a call can end into one string: the value's text, the message of a
// std::runtime_error from a direct host call, or the message of a VMError from a running program.
// A table row can then keep a result or an error in the same column.
std::string listOutcome(const std::function<Value()>& call) {
    try {
        const Value v = call();
        // A null array still has kind Array but no elements to walk, so it goes to text instead of
        // elementsText.
        return v.is(ValueKind::Array) && !v.hasNullReference() ? elementsText(v) : text(v);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const VMError& e) {
        return e.message;
    }
}

class ListTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may assume the module is
    // registered.
    void SetUp() override { ASSERT_TRUE(registerStdlibVM_list(vm_)); }

    // Calls by name without a program, so an error arrives without the prefix that a call from
    // bytecode adds.
    Value call(std::string_view fn, const Args& args) { return vm_.callHostModuleFunction("list", fn, args); }

    VirtualMachine vm_;
};

TEST_F(ListTest, RegistersFiveFunctionsByNameAndDenseId) {
    EXPECT_EQ(vm_.listHostModuleFunctions(),
              (std::vector<std::string>{"list.get", "list.len", "list.pop", "list.push", "list.set"}));
    // Ids do not follow the sorted names: the program test below reaches len as 1, set as 3, push
    // as 4 and pop as 5.
    for (std::uint32_t fn = 1; fn <= 5; ++fn) {
        EXPECT_NE(vm_.hostRegistry.boundSlot(10, fn), nullptr) << "fnId " << fn;
    }
    EXPECT_EQ(vm_.hostFunctionArity("list", "set"), 3u);
    EXPECT_FALSE(registerStdlibVM_list(vm_));
}

TEST_F(ListTest, ResultsAndErrors) {
    // Rows hold references to index and local, so both must outlive the table and its calls.
    Value index = I(1);
    Value local = Arr({I(4), I(5)});
    // Each case gets a fresh [10, 20] as its list unless it names another.
    struct Case {
        std::string_view name;
        std::string_view function;
        // A function, because the list that goes into the arguments is made anew when the row
        // runs.
        std::function<Args(const Value& list)> args;
        std::string result;
        // Compared after failing calls too: an error must leave the list as it was.
        std::string listAfter;
    };
    const Case cases[] = {
        {"len", "len", [](const Value& l) { return Args{l}; }, "2", "[10, 20]"},
        {"len through a reference", "len", [&](const Value&) { return Args{Value::fromRef(&local)}; }, "2", "[10, 20]"},
        {"get", "get",
         [](const Value& l) {
             return Args{l, I(1)};
         },
         "20", "[10, 20]"},
        {"get through a reference to the index", "get",
         [&](const Value& l) {
             return Args{l, Value::fromRef(&index)};
         },
         "20", "[10, 20]"},
        {"get -1 is nil: no counting from the end", "get",
         [](const Value& l) {
             // Outside 0 to length - 1, get answers nil, while set further down raises an error
             // for the same indexes.
             return Args{l, I(-1)};
         },
         "nil", "[10, 20]"},
        {"get at the length is nil", "get",
         [](const Value& l) {
             return Args{l, I(2)};
         },
         "nil", "[10, 20]"},
        {"get with a Float index", "get",
         [](const Value& l) {
             return Args{l, F(1.0)};
         },
         "list.get expected (Array, Int)", "[10, 20]"},
        {"set", "set",
         [](const Value& l) {
             return Args{l, I(0), S("x")};
         },
         "nil", "[x, 20]"},
        {"set -1", "set",
         [](const Value& l) {
             return Args{l, I(-1), I(0)};
         },
         "list.set index out of bounds", "[10, 20]"},
        {"set at the length never grows", "set",
         [](const Value& l) {
             return Args{l, I(2), I(0)};
         },
         "list.set index out of bounds", "[10, 20]"},
        {"set with a String index", "set",
         [](const Value& l) {
             return Args{l, S("0"), I(0)};
         },
         "list.set expected (Array, Int, Any)", "[10, 20]"},
        {"push", "push",
         [](const Value& l) {
             return Args{l, Nil()};
         },
         "nil", "[10, 20, nil]"},
        {"push the list into itself", "push",
         [](const Value& l) {
             // The list becomes its own third element. The inner copy prints only its size, 3,
             // which keeps the text finite.
             return Args{l, l};
         },
         "nil", "[10, 20, <array size=3>]"},
        {"pop", "pop", [](const Value& l) { return Args{l}; }, "20", "[10]"},
        {"pop of an empty list", "pop", [](const Value&) { return Args{Arr({})}; }, "nil", "[10, 20]"},
        {"len of a String", "len", [](const Value&) { return Args{S("ab")}; }, "list.len expected (Array)", "[10, 20]"},
        {"len of a null array is a shape error", "len", [](const Value&) { return Args{EmptyRefOf(Arr({}))}; },
         "list.len expected (Array)", "[10, 20]"},
        {"pop of a null array", "pop", [](const Value&) { return Args{EmptyRefOf(Arr({}))}; },
         "list.pop expected (Array)", "[10, 20]"},
        {"push onto a Dict", "push",
         [](const Value&) {
             return Args{Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject()), I(1)};
         },
         "list.push expected (Array, Any)", "[10, 20]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value list = Arr({I(10), I(20)});
        // local now shares the row's list, so the row that passes a reference to it measures these
        // two elements.
        local = list;
        // The arguments are built inside the lambda, so an error raised there is also turned into
        // text.
        EXPECT_EQ(listOutcome([&] { return call(c.function, c.args(list)); }), c.result);
        EXPECT_EQ(elementsText(list), c.listAfter);
        // A list that holds itself is a cycle, which nothing reclaims.
        list.asArray()->values().clear();
    }
}

TEST_F(ListTest, StoresTheValueAReferenceLeadsTo) {
    const Value list = Arr({I(0)});
    Value local = I(1);
    call("push", {list, Value::fromRef(&local)});
    call("set", {list, I(0), Value::fromRef(&local)});
    // Changing local after both calls tells a stored value from a stored reference. The list goes
    // from [0] to [0, 1] to [1, 1] and must stay there.
    local = I(2);
    EXPECT_EQ(elementsText(list), "[1, 1]");
    // The kind is checked as well, so the result does not depend on how a reference would be
    // printed.
    EXPECT_TRUE(list.asArray()->values()[0].is(ValueKind::Int));
    EXPECT_TRUE(list.asArray()->values()[1].is(ValueKind::Int));
}

TEST_F(ListTest, ProgramsCallByNameAndByDenseId) {
    // Two locals share one list; a push through either shows in both.
    ProgramBuilder b;
    // Called with [1], the list goes to [1, 3], then [1, 3, 4], then [9, 3, 4] and, after
    // list.pop, [9, 3]. Each host call leaves a result on the stack, even nil, so a pop follows
    // before the next step.
    b.function("main", 1, 2)
        .loadLocal(0)
        .storeLocal(1)
        .loadLocal(1)
        .pushInt(3)
        .callHostId(10, 4, 2)
        .pop()
        .loadLocal(0)
        .pushInt(4)
        .callHost("list", "push", 2)
        .pop()
        .loadLocal(1)
        .pushInt(0)
        .pushInt(9)
        .callHostId(10, 3, 3)
        .pop()
        .loadLocal(0)
        .callHostId(10, 5, 1)
        .pop()
        .loadLocal(1)
        .ret();
    b.function("len", 1, 1).loadLocal(0).callHostId(10, 1, 1).ret();
    b.function("badSet", 1, 1).loadLocal(0).pushInt(5).pushInt(0).callHost("list", "set", 3).ret();
    const BytecodeProgram p = b.load();
    EXPECT_EQ(listOutcome([&] { return vm_.callFunction(p, "main", {Arr({I(1)})}); }), "[9, 3]");
    EXPECT_EQ(listOutcome([&] { return vm_.callFunction(p, "len", {Arr({I(1), I(2)})}); }), "2");
    // The machine puts the instruction and the called name in front of the module's own message.
    EXPECT_EQ(listOutcome([&] { return vm_.callFunction(p, "badSet", {Arr({})}); }),
              "CallHostModule 'list.set': list.set index out of bounds");
}

}  // namespace
