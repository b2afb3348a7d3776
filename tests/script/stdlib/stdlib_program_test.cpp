// The standard library as scripts see it: registration into a machine, and
// small programs that call `core` by name and by dense id, with script
// functions as predicates and orderings.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::BytecodeStructInfo;
using BrackwenScript::Script::Stdlib::registerDefaultStdlibVM;
using BrackwenScript::Script::Stdlib::registerStdlibVM_core;
using BrackwenScript::Script::VM::kAnyArity;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
namespace Core = BrackwenScript::Script::Stdlib::Core;

// Checks the standard library from the script's side: what registration puts into a machine, and
// what small assembled programs get back when they call it. The registration tests use a machine
// of their own and look at the names and numeric slots it then holds. The fixture tests collect
// script functions in a builder, load them as a program and call into it, so a predicate has to be
// added before the load. Results are mostly compared as display text, failures by their exact
// message.
std::size_t countWithPrefix(const std::vector<std::string>& names, std::string_view prefix) {
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); }));
}

TEST(StdlibRegistrationTest, RegistersEveryModuleOnce) {
    VirtualMachine vm;
    ASSERT_TRUE(registerDefaultStdlibVM(vm));
    const auto names = vm.listHostModuleFunctions();
    EXPECT_EQ(countWithPrefix(names, "core."), 81u);
    // Every core function is reachable by its dense ids as well.
    for (std::uint32_t fn = 1; fn <= 81; ++fn) {
        // Module id 8 is core. Its function ids start at 1 and have no gaps, so the 81 names fill
        // slots 1 to 81.
        EXPECT_NE(vm.hostRegistry.boundSlot(8, fn), nullptr) << "fnId " << fn;
    }
    EXPECT_EQ(vm.hostFunctionArity("core", "newArray"), kAnyArity);
    EXPECT_EQ(vm.hostFunctionArity("core", "arrayInsert"), 3u);

    // A second run stops at the first function and adds nothing.
    EXPECT_FALSE(registerDefaultStdlibVM(vm));
    EXPECT_EQ(vm.listHostModuleFunctions(), names);
}

TEST(StdlibRegistrationTest, RegistersAllFifteenModulesWithTheirCounts) {
    struct ModuleCount {
        std::string_view module;
        std::size_t functions;
    };
    // The names carry their dot because they go straight to countWithPrefix, which compares plain
    // text. A function added to a module changes its count here and the total of 276 in this test
    // and the next.
    constexpr ModuleCount kModules[] = {
        {"core.", 81}, {"math.", 45}, {"str.", 39}, {"arr.", 14},   {"list.", 5},
        {"dict.", 27}, {"fs.", 14},   {"hash.", 1}, {"base64.", 2}, {"sqlite.", 5},
        {"json.", 11}, {"debug.", 1}, {"time.", 5}, {"task.", 10},  {"reflect.", 16},
    };
    VirtualMachine vm;
    ASSERT_TRUE(registerDefaultStdlibVM(vm));
    const auto names = vm.listHostModuleFunctions();
    EXPECT_EQ(names.size(), 276u);
    std::size_t total = 0;
    for (const auto& m : kModules) {
        SCOPED_TRACE(m.module);
        EXPECT_EQ(countWithPrefix(names, m.module), m.functions);
        total += m.functions;
    }
    // The fifteen counts add up to 276, the size of the list, so no function is registered under a
    // module that the table leaves out.
    EXPECT_EQ(total, names.size());
    EXPECT_FALSE(registerDefaultStdlibVM(vm));
    EXPECT_EQ(vm.listHostModuleFunctions().size(), 276u);
}

// Every library function is found by its name and by the ids the table
// gives its name, on both roads the same function with the same arity.
TEST(StdlibRegistrationTest, EveryFunctionIsFoundByNameAndByItsIds) {
    VirtualMachine vm;
    ASSERT_TRUE(registerDefaultStdlibVM(vm));
    const auto names = vm.listHostModuleFunctions();
    ASSERT_EQ(names.size(), 276u);
    for (const std::string& qualified : names) {
        SCOPED_TRACE(qualified);
        const std::size_t dot = qualified.find('.');
        const std::string module = qualified.substr(0, dot);
        const std::string function = qualified.substr(dot + 1);
        const auto ids = BrackwenScript::Script::VM::lookupHostFunctionId(
            BrackwenScript::Script::VM::fnv1a32(module), BrackwenScript::Script::VM::fnv1a32(function));
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(ids, BrackwenScript::Script::VM::findHostFunctionId(module, function));
        const auto* slot = vm.hostRegistry.boundSlot(ids->moduleId, ids->fnId);
        ASSERT_NE(slot, nullptr);
        const auto* functions = vm.hostRegistry.findModule(module);
        ASSERT_NE(functions, nullptr);
        // The name leads to entry and the ids lead to slot. Comparing the arity and both members
        // of target() shows a name whose ids are bound to some other function.
        const auto* entry = BrackwenScript::Script::VM::HostRegistry::findFunction(*functions, function);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->arity, slot->arity);
        EXPECT_EQ(vm.hostFunctionArity(module, function), slot->arity);
        EXPECT_EQ(entry->target().plain, slot->target().plain);
        EXPECT_EQ(entry->target().direct, slot->target().direct);
    }
}

TEST(StdlibRegistrationTest, StopsAtTheFirstRefusal) {
    VirtualMachine vm;
    // Fourth in core's order: the first three register, the rest do not.
    ASSERT_TRUE(vm.registerHostModuleFunction("core", "arraySet", 3, [](const Args&) { return Value(); }));
    // The clash makes registration return false but leaves the functions registered before it in
    // place; there is no rollback. The list comes back sorted: arraySet went in first and still
    // stands second.
    EXPECT_FALSE(registerStdlibVM_core(vm));
    EXPECT_EQ(vm.listHostModuleFunctions(),
              (std::vector<std::string>{"core.arrayGet", "core.arraySet", "core.newArray", "core.newDict"}));
}

// A machine with the standard library and a program built by the test.
class CoreProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerDefaultStdlibVM(vm_)); }

    // Loads the builder anew at each call, so functions added since the last run are included. The
    // program stays in program_, where a test can call more of its functions without another load.
    Value run(std::string_view function = "main") {
        program_ = builder_.load();
        return vm_.callFunction(program_, function, {});
    }
    // Gives the message of a VMError and "" for a run that succeeds, so an expected message also
    // proves that the call failed. Exceptions of other types pass through and fail the test.
    std::string errorOfRun(std::string_view function = "main") {
        try {
            run(function);
        } catch (const VMError& e) {
            return e.message;
        }
        return "";
    }
    // Helper script functions used as predicates and orderings.
    void addPredicates() {
        // The numbers after the name are the parameters and the local slots, parameters included:
        // less takes two and reads them from slots 0 and 1. isEven(4) computes 4 mod 2 = 0,
        // compares that with 0 and returns true.
        builder_.function("isEven", 1, 1).loadLocal(0).pushInt(2).mod().pushInt(0).eq().ret();
        builder_.function("less", 2, 2).loadLocal(0).loadLocal(1).lt().ret();
        builder_.function("greater", 2, 2).loadLocal(0).loadLocal(1).gt().ret();
        // Returns an Int, which the library has to refuse as an answer instead of taking 1 for
        // true; answersNil does the same with nil.
        builder_.function("answersInt", 1, 1).pushInt(1).ret();
        builder_.function("answersNil", 1, 1).pushNil().ret();
        // Says that either value comes before the other, whichever way round they are passed, so
        // it is no valid ordering.
        builder_.function("alwaysTrue", 2, 2).pushBool(true).ret();
        // Orders [key, tag] pairs by key, descending.
        builder_.function("keyGreater", 2, 2)
            .loadLocal(0)
            .pushInt(0)
            .arrLoad()
            .loadLocal(1)
            .pushInt(0)
            .arrLoad()
            .gt()
            .ret();
    }

    VirtualMachine vm_;
    ProgramBuilder builder_;
    BytecodeProgram program_;
};

TEST_F(CoreProgramTest, CallsByNameAndByDenseId) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
        std::string result;
    };
    const Case cases[] = {
        {"newArray and arrayCount by name",
         [](FunctionBuilder& f) {
             f.pushInt(1)
                 .pushString("x")
                 .pushNil()
                 .callHost("core", "newArray", 3)
                 .callHost("core", "arrayCount", 1)
                 .ret();
         },
         "3"},
        {"the same by id",
         [](FunctionBuilder& f) { f.pushInt(1).pushString("x").callHostId(8, 1, 2).callHostId(8, 7, 1).ret(); }, "2"},
        {"sort in place by id, then read by name",
         [](FunctionBuilder& f) {
             // Slot 0 keeps the array because the sort changes it in place and its own result is
             // popped. [3, 1, 2] becomes [1, 2, 3], so index 0 reads 1.
             f.pushInt(3)
                 .pushInt(1)
                 .pushInt(2)
                 .callHostId(8, 1, 3)
                 .storeLocal(0)
                 .loadLocal(0)
                 .callHostId(8, 55, 1)
                 .pop()
                 .loadLocal(0)
                 .pushInt(0)
                 .callHost("core", "arrayGet", 2)
                 .ret();
         },
         "1"},
        {"dictionary round trip by id",
         [](FunctionBuilder& f) {
             // Id 2 builds a dictionary from keys and values pushed in turn, so a count of 2 makes
             // one entry, k to 5.
             f.pushString("k")
                 .pushInt(5)
                 .callHostId(8, 2, 2)
                 .storeLocal(0)
                 .loadLocal(0)
                 .pushString("k")
                 .callHostId(8, 5, 2)
                 .ret();
         },
         "5"},
        {"reference to a local array",
         [](FunctionBuilder& f) {
             f.callHost("core", "newArray", 0)
                 .storeLocal(0)
                 .refLocal(0)
                 .pushInt(4)
                 .callHost("core", "arrayPush", 2)
                 .pop()
                 .loadLocal(0)
                 .callHostId(8, 35, 1)
                 .ret();
         },
         "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.body(b.function("main", 0, 1));
        const BytecodeProgram p = b.load();
        EXPECT_EQ(text(vm_.callFunction(p, "main", {})), c.result);
    }
}

TEST_F(CoreProgramTest, DomainErrorsReachTheCallerWorded) {
    builder_.function("main", 0, 0).callHost("core", "newArray", 0).pushInt(0).callHost("core", "arrayGet", 2).ret();
    builder_.function("byId", 0, 0).callHostId(8, 1, 0).pushInt(0).callHostId(8, 3, 2).ret();
    builder_.function("arity", 0, 0).pushInt(0).callHost("core", "arrayGet", 1).ret();
    // The wording depends on the road. A call by name is reported with the qualified name, a call
    // by id with the two numbers, and the function's own text follows in both. A wrong count is
    // refused before the function runs, so that message has only the machine's text.
    EXPECT_EQ(errorOfRun(), "CallHostModule 'core.arrayGet': core.arrayGet index out of range");
    EXPECT_EQ(errorOfRun("byId"), "host module id call failed: moduleId=8, fnId=3: core.arrayGet index out of range");
    EXPECT_EQ(errorOfRun("arity"), "CallHostModule: arity mismatch 'core.arrayGet' (expected 2, got 1)");
}

TEST_F(CoreProgramTest, PredicatesByName) {
    addPredicates();
    struct Case {
        std::string_view function;  // core function, called with [1, 2, 3, 4] and the predicate
        std::string_view predicate;
        std::string result;
    };
    // In [1, 2, 3, 4] the first even value is 2 at index 1, so the first case answers the position
    // and the second the element. Two values are even, hence the filtered size 2.
    const Case cases[] = {
        {"arrayFindIndexWhere", "isEven", "1"},
        {"arrayFindWhere", "isEven", "2"},
        {"arrayAnySatisfyWhere", "isEven", "true"},
        {"arrayAllSatisfyWhere", "isEven", "false"},
        {"arrayFilterWhere", "isEven", "<array size=2>"},
        {"arraySortedWhere", "greater", "<array size=4>"},
        {"arrayFindWhere", "answersInt",
         "CallHostModule 'core.arrayFindWhere': core.arrayFindWhere predicate must return Bool"},
        {"arrayFilterWhere", "answersNil",
         "CallHostModule 'core.arrayFilterWhere': core.arrayFilterWhere predicate must return Bool"},
        {"arrayFindWhere", "missing", "CallHostModule 'core.arrayFindWhere' failed: unknown function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::string(c.predicate));
        // The distance from the start of the table is the case's index, giving call0, call1 and so
        // on. The names must differ because all these functions collect in one builder.
        const std::string name = "call" + std::to_string(&c - cases);
        builder_.function(name, 0, 0)
            .pushInt(1)
            .pushInt(2)
            .pushInt(3)
            .pushInt(4)
            .callHost("core", "newArray", 4)
            .pushString(std::string(c.predicate))
            .callHost("core", std::string(c.function), 2)
            .ret();
        try {
            EXPECT_EQ(text(run(name)), c.result);
        } catch (const VMError& e) {
            EXPECT_EQ(e.message, c.result);
            // The stack needs an entry before [0] is read. That entry is the function that made
            // the host call, even where a predicate ran before the error.
            ASSERT_FALSE(e.callStack.empty());
            EXPECT_EQ(e.callStack[0].functionName, name);
        }
    }
}

TEST_F(CoreProgramTest, EmptyArraysNeverCallThePredicate) {
    // No function is called "missing", and calling it would fail as in the table above. Both runs
    // return normally, so with no elements the name does not matter: id 72 answers true for "all",
    // id 71 false for "any".
    builder_.function("main", 0, 0).callHost("core", "newArray", 0).pushString("missing").callHostId(8, 72, 2).ret();
    builder_.function("any", 0, 0).callHost("core", "newArray", 0).pushString("missing").callHostId(8, 71, 2).ret();
    EXPECT_TRUE(run().asBool());
    EXPECT_FALSE(run("any").asBool());
}

TEST_F(CoreProgramTest, PredicateConventionChecks) {
    addPredicates();
    // Loaded by hand because run() is not used here. The core functions are called as plain C++
    // functions, so their messages come without the machine's prefix.
    program_ = builder_.load();
    Value name = S("isEven");
    const Value array = Arr({I(1)});
    // No current program: reported before the array is even looked at.
    vm_.currentProgram = nullptr;
    EXPECT_EQ(errorOf([&] {
                  Core::arrayFindWhere(vm_, {I(5), S("isEven")});
              }),
              "core.arrayFindWhere unavailable (no loaded program)");
    vm_.currentProgram = &program_;
    // A reference to the name is refused although it leads to a String: the check looks at the
    // argument as passed.
    EXPECT_EQ(errorOf([&] {
                  Core::arrayFindWhere(vm_, {array, Value::fromRef(&name)});
              }),
              "core.arrayFindWhere expected (Array, String)");
    EXPECT_EQ(errorOf([&] {
                  Core::arrayFindWhere(vm_, {S("x"), name});
              }),
              "core.arrayFindWhere expected (Array, String)");
    // The kind is still Array, so the shape check passes and the separate test for an empty
    // reference answers.
    EXPECT_EQ(errorOf([&] {
                  Core::arraySortedWhere(vm_, {EmptyRefOf(Arr({})), name});
              }),
              "core.arraySortedWhere expected non-null Array");
    EXPECT_EQ(errorOf([&] { Core::arrayFilterWhere(vm_, {array}); }), "core.arrayFilterWhere expected (Array, String)");
    // program_ is declared after vm_ and is destroyed first; without the reset the machine would
    // hold a pointer to a destroyed program during its own destruction.
    vm_.currentProgram = nullptr;
}

TEST_F(CoreProgramTest, ScriptOrderingsAreStable) {
    addPredicates();
    // [[1, a], [2, b], [1, c], [2, d]] sorted by key descending: b, d, a, c.
    FunctionBuilder& main = builder_.function("main", 0, 1);
    for (auto [key, tag] : {std::pair{1, "a"}, {2, "b"}, {1, "c"}, {2, "d"}}) {
        main.pushInt(key).pushString(tag).callHost("core", "newArray", 2);
    }
    main.callHost("core", "newArray", 4)
        .storeLocal(0)
        .loadLocal(0)
        .pushString("keyGreater")
        .callHostId(8, 56, 2)
        .pop()
        .loadLocal(0)
        .ret();
    const Value sorted = run();
    std::string tags;
    // Only the tags show stability, as equal keys look alike: b before d and a before c is the
    // order in which they went in.
    for (const Value& pair : sorted.asArray()->values()) {
        tags += text(pair.asArray()->values()[1]);
    }
    EXPECT_EQ(tags, "bdac");
}

TEST_F(CoreProgramTest, InconsistentOrderingKeepsEveryElement) {
    addPredicates();
    FunctionBuilder& main = builder_.function("main", 0, 1);
    for (int i = 0; i < 20; ++i) {
        main.pushInt(i);
    }
    main.callHost("core", "newArray", 20)
        .storeLocal(0)
        .loadLocal(0)
        .pushString("alwaysTrue")
        .callHost("core", "arraySortInPlaceWhere", 2)
        .pop()
        .loadLocal(0)
        .ret();
    const Value result = run();
    std::vector<std::int64_t> seen;
    for (const Value& v : result.asArray()->values()) {
        seen.push_back(v.asInt());
    }
    // No particular order can be expected from such an ordering, so the values are sorted first; 0
    // to 19 once each then proves that none was lost or doubled.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 20u);
    for (std::int64_t i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(CoreProgramTest, FailingOrderingLeavesTheArrayAsItWas) {
    // The ordering compares until the third call, then throws a value that no
    // handler takes; the array keeps its order.
    builder_.function("throwsLater", 2, 2)
        .loadGlobal("calls")
        .pushInt(1)
        .add()
        .storeGlobal("calls")
        .loadGlobal("calls")
        .pushInt(3)
        .lt()
        .jumpIfFalse("fail")
        .loadLocal(0)
        .loadLocal(1)
        .gt()
        .ret()
        .label("fail")
        .pushString("boom")
        .throwValue();
    FunctionBuilder& main = builder_.function("main", 0, 1);
    // The count is raised before it is tested, so calls 1 and 2 compare and call 3 throws. Five
    // elements cannot be sorted with fewer than four comparisons, so the third call is certain to
    // come.
    main.pushInt(0).storeGlobal("calls");
    for (int i : {5, 3, 9, 1, 7}) {
        main.pushInt(i);
    }
    main.callHost("core", "newArray", 5)
        .storeGlobal("array")
        .loadGlobal("array")
        .pushString("throwsLater")
        .callHost("core", "arraySortInPlaceWhere", 2)
        .ret();
    builder_.function("read", 0, 0).loadGlobal("array").ret();
    EXPECT_EQ(errorOfRun(), "CallHostModule 'core.arraySortInPlaceWhere' failed: unhandled thrown error: boom");
    // Goes through program_ and not run(), so the global is read in the program that failed,
    // without another load.
    EXPECT_EQ(elementsText(vm_.callFunction(program_, "read", {})), "[5, 3, 9, 1, 7]");
}

TEST_F(CoreProgramTest, FindIndexWhereSeesChangesTheOthersDoNot) {
    // The predicate appends to the array while it holds fewer than 6
    // elements and counts its calls.
    builder_.function("grows", 1, 1)
        .loadGlobal("calls")
        .pushInt(1)
        .add()
        .storeGlobal("calls")
        .loadGlobal("array")
        .callHost("core", "arrayCount", 1)
        .pushInt(6)
        .lt()
        .jumpIfFalse("done")
        .loadGlobal("array")
        .pushInt(0)
        .callHost("core", "arrayPush", 2)
        .pop()
        .label("done")
        .pushBool(false)
        .ret();
    // Both functions begin with [1, 2] and a count of 0, because the two runs use the same global
    // names.
    for (std::string_view fn : {"arrayFindIndexWhere", "arrayFilterWhere"}) {
        builder_.function(std::string(fn), 0, 0)
            .pushInt(0)
            .storeGlobal("calls")
            .pushInt(1)
            .pushInt(2)
            .callHost("core", "newArray", 2)
            .storeGlobal("array")
            .loadGlobal("array")
            .pushString("grows")
            .callHost("core", std::string(fn), 2)
            .pop()
            .loadGlobal("calls")
            .ret();
    }
    // The search reads the size again as it goes. Its first four calls grow the array from 2 to 6
    // elements, the last two add nothing, and since grows answers false each time, all 6 are
    // visited.
    EXPECT_EQ(run("arrayFindIndexWhere").asInt(), 6);
    // The filter visits the two elements present at the start, although its calls grow the array
    // to 4.
    EXPECT_EQ(run("arrayFilterWhere").asInt(), 2);
}

TEST_F(CoreProgramTest, StructCastsUseTheRunningProgram) {
    BytecodeStructInfo a;
    a.name = "A";
    BytecodeStructInfo b;
    b.name = "B";
    b.base = "A";
    builder_.addStruct(a).addStruct(b);
    builder_.function("main", 0, 0).newStruct("B").pushString("A").callHost("core", "asStruct", 2).ret();
    builder_.function("fails", 0, 0).newStruct("A").pushString("B").callHostId(8, 79, 2).ret();
    // The cast up to the base succeeds and hands back the value still as a B.
    EXPECT_EQ(text(run()), "<struct B>");
    EXPECT_EQ(errorOfRun("fails"), "host module id call failed: moduleId=8, fnId=79: forced cast failed");
}

}  // namespace
