// The `arr` module through the registry and through small programs: search,
// the sorts, script predicates and key functions, and what each failure
// leaves behind.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "script/stdlib/arr_module.h"
#include "script/stdlib/list_module.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerStdlibVM_arr;
using BrackwenScript::Script::Stdlib::registerStdlibVM_list;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// Each test calls the `arr` functions on one virtual machine, either directly as host calls or
// from small assembled programs, and compares the result with a literal. Tables of cases turn
// results and thrown errors alike into strings, so one comparison covers success and failure. The
// fixture registers the modules, then assembles one program of predicates, orderings and key
// functions. Some of those scripts count their calls in the global `calls`, which a later call on
// the same machine reads back. Functions that take a script name need a current program, so the
// direct calls set that pointer first.
Value ArrOf(Args elements) {
    auto a = BrackwenScript::Script::Runtime::makeArrayObject();
    a->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(a));
}

// Arrays as their elements, anything else as its display text, and a failure
// (host error or machine error) as its message.
std::string outcome(const std::function<Value()>& call) {
    // Both error types end up as plain text, so a table row can expect a message just as it
    // expects a value. An exception of another type passes through and fails the test.
    try {
        const Value v = call();
        // The null check comes before the elements are read: a null array has none to list and is
        // shown by its display text instead.
        return v.is(ValueKind::Array) && !v.hasNullReference() ? elementsText(v) : text(v);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const VMError& e) {
        return e.message;
    }
}

// GoogleTest builds a new fixture for each test, so registrations, script globals and the current
// program do not carry over from one test to the next. Within a test they do, which the call
// counters rely on.
class ArrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT here keeps the test body from running on a machine without the module.
        ASSERT_TRUE(registerStdlibVM_arr(vm_));
        // `list` is needed only by the script `grows`, which calls `list.len` and `list.push` to
        // enlarge the array during a search.
        ASSERT_TRUE(registerStdlibVM_list(vm_));
        // Answers whether the argument modulo 2 equals 0: 4 gives true and 3 gives false.
        builder_.function("isEven", 1, 1).loadLocal(0).pushInt(2).mod().pushInt(0).eq().ret();
        // True when the first argument is the larger, so an ordering that uses it as "comes
        // before" sorts descending.
        builder_.function("greater", 2, 2).loadLocal(0).loadLocal(1).gt().ret();
        // Says of each pair that neither comes first, which makes all elements equal to the sort.
        builder_.function("never", 2, 2).pushBool(false).ret();
        // Returns an Int where a Bool is required, to reach the check on a predicate's answer.
        // `pairAnswersInt` does the same with the two parameters an ordering takes.
        builder_.function("answersInt", 1, 1).pushInt(1).ret();
        builder_.function("pairAnswersInt", 2, 2).pushInt(1).ret();
        // Computes 0 - x, so ascending keys mean descending elements: 1, 3, 2 get the keys -1, -3,
        // -2 and come out as 3, 2, 1.
        builder_.function("negate", 1, 1).pushInt(0).loadLocal(0).sub().ret();
        // Uses element 0 of an array as its key, which lets a test give two elements equal keys,
        // or keys of different kinds, while the elements stay distinguishable.
        builder_.function("firstOf", 1, 1).loadLocal(0).pushInt(0).arrLoad().ret();
        // Reads the counter in a separate call, so the count is available even when the call that
        // raised it ended in an error.
        builder_.function("readCalls", 0, 0).loadGlobal("calls").ret();
        // Key function that counts its calls; the element 2 has no usable key.
        builder_.function("countedKey", 1, 1)
            .loadGlobal("calls")
            .pushInt(1)
            .add()
            .storeGlobal("calls")
            .loadLocal(0)
            .pushInt(2)
            .eq()
            .jumpIfFalse("keep")
            .pushNil()
            .ret()
            .label("keep")
            .loadLocal(0)
            .ret();
        // Sets the counter to 0 before sorting, so each run reports its own calls even when a test
        // runs it twice on the same machine.
        builder_.function("sortByCounted", 1, 1)
            .pushInt(0)
            .storeGlobal("calls")
            .loadLocal(0)
            .pushString("countedKey")
            .callHost("arr", "sortBy", 2)
            .ret();
        // Ordering that compares twice, then throws a value no handler takes.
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
            .lt()
            .ret()
            .label("fail")
            .pushString("boom")
            .throwValue();
        // Resets the counter first because `throwsLater` decides by it: calls 1 and 2 are below 3
        // and compare, and call 3 throws.
        builder_.function("sortInPlaceThrowing", 1, 1)
            .pushInt(0)
            .storeGlobal("calls")
            .loadLocal(0)
            .pushString("throwsLater")
            .callHost("arr", "sortInPlaceWhere", 2)
            .ret();
        // Predicate that appends to the global array while it holds fewer than
        // 6 elements, counting its calls, and never accepts.
        builder_.function("grows", 1, 1)
            .loadGlobal("calls")
            .pushInt(1)
            .add()
            .storeGlobal("calls")
            .loadGlobal("array")
            .callHost("list", "len", 1)
            .pushInt(6)
            .lt()
            .jumpIfFalse("done")
            .loadGlobal("array")
            .pushInt(0)
            .callHost("list", "push", 2)
            .pop()
            .label("done")
            .pushBool(false)
            .ret();
        // Builds `walk_findIndexWhere` and `walk_findWhere`, which differ only in the host
        // function called. Each stores its argument in the global `array`, so that `grows` appends
        // to the very array being searched, then drops the search result and returns the number of
        // predicate calls.
        for (std::string_view fn : {"findIndexWhere", "findWhere"}) {
            builder_.function("walk_" + std::string(fn), 1, 1)
                .pushInt(0)
                .storeGlobal("calls")
                .loadLocal(0)
                .storeGlobal("array")
                .loadLocal(0)
                .pushString("grows")
                .callHost("arr", fn, 2)
                .pop()
                .loadGlobal("calls")
                .ret();
        }
        // Loading comes last, once every function above has been added to the builder.
        program_ = builder_.load();
    }
    // Members are destroyed in reverse order, `program_` before `vm_`, so the machine must drop
    // its pointer while the program still exists.
    void TearDown() override { vm_.currentProgram = nullptr; }

    // Goes straight to the host function and leaves the current program as it is, so a test can
    // choose to run with or without one.
    Value call(std::string_view fn, const Args& args) { return vm_.callHostModuleFunction("arr", fn, args); }
    // A host call as a script makes it: with this test's program current.
    Value callInProgram(std::string_view fn, const Args& args) {
        // The pointer is not restored afterwards: later plain calls in the same test still see the
        // program until something sets it again.
        vm_.currentProgram = &program_;
        return call(fn, args);
    }

    VirtualMachine vm_;
    ProgramBuilder builder_;
    // Must outlive each call made through `callInProgram`, since the machine holds only its
    // address.
    BytecodeProgram program_;
};

// Pins the ids as well as the names, because assembled programs can call by number: module 3 must
// have a function bound at every id from 1 to 14.
TEST_F(ArrTest, RegistersFourteenFunctionsByNameAndDenseId) {
    const auto names = vm_.listHostModuleFunctions();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("arr."); }),
              14);
    for (std::uint32_t fn = 1; fn <= 14; ++fn) {
        EXPECT_NE(vm_.hostRegistry.boundSlot(3, fn), nullptr) << "fnId " << fn;
    }
    EXPECT_EQ(vm_.hostFunctionArity("arr", "sortInPlace"), 1u);
    EXPECT_EQ(vm_.hostFunctionArity("arr", "sortBy"), 2u);
    // A second registration must report false and leave the list of names exactly as the first one
    // made it.
    EXPECT_FALSE(registerStdlibVM_arr(vm_));
    EXPECT_EQ(vm_.listHostModuleFunctions(), names);
}

TEST_F(ArrTest, SearchAndStandardSortResultsAndErrors) {
    // Not const because a reference to it is taken below. It also serves as a needle with the same
    // contents as a nested array, 7 and 8, but a different identity, so `find` gives nil.
    Value inner = Arr({I(7), I(8)});
    const Value dict = Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject());
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // A wrong kind and a null array have separate messages. The four `If` stubs answer with their
    // own message whatever they are given, even two Ints. A lone nil sorts because nothing is
    // compared, while nil beside 1 fails. Strings go by byte value, so B (66) precedes a (97) and
    // b (98), and enums go by raw value, so E.B with 1 precedes E.A with 2.
    const Case cases[] = {
        {"count", "count", {Arr({I(1), S("x"), Nil()})}, "3"},
        {"count through a reference", "count", {Value::fromRef(&inner)}, "2"},
        {"findIndex of a missing value is nil", "findIndex", {Arr({I(1)}), I(5)}, "nil"},
        {"findIndex compares Int and Float by value", "findIndex", {Arr({I(1), F(2.0)}), I(2)}, "1"},
        {"findIndex of nil", "findIndex", {Arr({I(1), Nil()}), Nil()}, "1"},
        {"findIndex takes the first match", "findIndex", {Arr({S("a"), S("b"), S("b")}), S("b")}, "1"},
        {"find of a missing value is nil", "find", {Arr({I(1)}), I(5)}, "nil"},
        {"find compares containers by identity", "find", {Arr({Arr({I(7), I(8)})}), inner}, "nil"},
        {"sort mixes Int and Float", "sort", {Arr({I(3), F(1.5), I(2)})}, "[1.5, 2, 3]"},
        {"sort orders bytes", "sort", {Arr({S("b"), S("B"), S("a")})}, "[B, a, b]"},
        {"sort of one nil never compares", "sort", {Arr({Nil()})}, "[nil]"},
        {"sort of an empty array", "sort", {Arr({})}, "[]"},
        {"sort enums by raw value", "sort", {Arr({IntEnum("E", "A", 2), IntEnum("E", "B", 1)})}, "[E.B, E.A]"},
        {"sort with nil", "sort", {Arr({Nil(), I(1)})}, "arr.sort does not support nil elements"},
        {"sort of mixed kinds", "sort", {Arr({S("a"), I(1)})}, "arr.sort elements must have the same type"},
        {"sort of dictionaries",
         "sort",
         {Arr({dict, dict})},
         "arr.sort unsupported element type (supported: Bool, Int/Float, String, raw-value enums)"},
        {"count of a String", "count", {S("abc")}, "arr.count expected (Array<Any>)"},
        {"findIndex of an Int", "findIndex", {I(1), I(1)}, "arr.findIndex expected (Array<Any>, Any)"},
        {"find of a Dict", "find", {dict, I(1)}, "arr.find expected (Array<Any>, Any)"},
        {"sort of nil", "sort", {Nil()}, "arr.sort expected (Array<Any>)"},
        {"sortInPlace of a Float", "sortInPlace", {F(1)}, "arr.sortInPlace expected (Array<Any>)"},
        {"count of a null array", "count", {EmptyRefOf(Arr({}))}, "arr.count expected non-null Array"},
        {"findIndex of a null array",
         "findIndex",
         {EmptyRefOf(Arr({})), I(1)},
         "arr.findIndex expected non-null Array"},
        {"find of a null array", "find", {EmptyRefOf(Arr({})), I(1)}, "arr.find expected non-null Array"},
        {"sort of a null array", "sort", {EmptyRefOf(Arr({}))}, "arr.sort expected non-null Array"},
        {"sortInPlace of a null array",
         "sortInPlace",
         {EmptyRefOf(Arr({}))},
         "arr.sortInPlace expected non-null Array"},
        {"findIndexIf",
         "findIndexIf",
         {I(1), I(2)},
         "arr.findIndexIf is not supported in bytecode VM; use arr.findIndexWhere (named predicate) or compile with "
         "lowering"},
        {"findIf",
         "findIf",
         {Arr({}), S("f")},
         "arr.findIf is not supported in bytecode VM; use arr.findWhere (named predicate) or compile with lowering"},
        {"sortIf",
         "sortIf",
         {Nil(), Nil()},
         "arr.sortIf is not supported in bytecode VM; use arr.sortWhere (named predicate) or compile with lowering"},
        {"sortInPlaceIf",
         "sortInPlaceIf",
         {Arr({I(2), I(1)}), S("greater")},
         "arr.sortInPlaceIf is not supported in bytecode VM; use arr.sortInPlaceWhere (named predicate) or compile "
         "with lowering"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return call(c.function, c.args); }), c.expected);
    }
    // find hands back the element itself, not the needle.
    const Value found = call("find", {Arr({I(1), F(2.0)}), I(2)});
    // The needle is Int 2 and the matching element Float 2.0. They compare equal, so only the kind
    // shows which of the two came back.
    EXPECT_TRUE(found.is(ValueKind::Float));
}

TEST_F(ArrTest, SortKeepsTheArgumentAndSortInPlaceReordersTheSharedArray) {
    const Value array = Arr({I(3), F(1.5), I(2)});
    // Copying a Value that holds an array shares the array, so `alias` later shows whether the
    // sort changed the shared object or just one handle.
    const Value alias = array;
    EXPECT_EQ(elementsText(call("sort", {array})), "[1.5, 2, 3]");
    EXPECT_EQ(elementsText(array), "[3, 1.5, 2]");

    // A non-const copy of the handle, as taking a reference requires. It still leads to the same
    // array, and the call itself returns nil.
    Value local = array;
    EXPECT_TRUE(call("sortInPlace", {Value::fromRef(&local)}).isNil());
    EXPECT_EQ(elementsText(alias), "[1.5, 2, 3]");

    // A comparison that fails part-way leaves the elements as they were.
    // (Strings, whose moves leave empty husks behind, show a half-done sort.)
    const Value failing = Arr({S("c"), S("a"), Nil(), S("b")});
    // The message names `arr.sort` although `sortInPlace` was called: the two share the comparison
    // and its texts.
    EXPECT_EQ(outcome([&] { return call("sortInPlace", {failing}); }), "arr.sort does not support nil elements");
    EXPECT_EQ(elementsText(failing), "[c, a, nil, b]");
}

TEST_F(ArrTest, ScriptPredicatesAndOrderings) {
    struct Case {
        std::string_view name;
        std::string_view function;
        Value array;
        std::string_view script;
        std::string expected;
    };
    // No script function is called "missing", so a row that names it and still succeeds proves
    // that no call was made. `sortWhere` needs no comparison for one element, but `sortBy` asks
    // for a key even then, which is why the last row fails with "unknown function". `findWhere`
    // gives the element 4 where `findIndexWhere` gives its index 2.
    const Case cases[] = {
        {"findIndexWhere", "findIndexWhere", Arr({I(1), I(3), I(4), I(6)}), "isEven", "2"},
        {"findWhere", "findWhere", Arr({I(1), I(3), I(4), I(6)}), "isEven", "4"},
        {"findIndexWhere without a match", "findIndexWhere", Arr({I(1), I(3)}), "isEven", "nil"},
        {"findWhere on an empty array never calls", "findWhere", Arr({}), "missing", "nil"},
        {"findIndexWhere on an empty array never calls", "findIndexWhere", Arr({}), "missing", "nil"},
        {"sortWhere descending", "sortWhere", Arr({I(1), I(3), I(2)}), "greater", "[3, 2, 1]"},
        {"sortWhere that never orders keeps the order", "sortWhere", Arr({I(3), I(1), I(2)}), "never", "[3, 1, 2]"},
        {"sortWhere of one element never calls", "sortWhere", Arr({I(5)}), "missing", "[5]"},
        {"sortBy a computed key", "sortBy", Arr({I(1), I(3), I(2)}), "negate", "[3, 2, 1]"},
        {"sortBy of an empty array never calls", "sortBy", Arr({}), "missing", "[]"},
        {"findWhere with an Int answer", "findWhere", Arr({I(1)}), "answersInt",
         "arr.findWhere predicate must return Bool"},
        {"findIndexWhere with an Int answer", "findIndexWhere", Arr({I(1)}), "answersInt",
         "arr.findIndexWhere predicate must return Bool"},
        {"sortWhere with an Int answer", "sortWhere", Arr({I(1), I(2)}), "pairAnswersInt",
         "arr.sortWhere predicate must return Bool"},
        {"sortInPlaceWhere with an Int answer", "sortInPlaceWhere", Arr({I(1), I(2)}), "pairAnswersInt",
         "arr.sortInPlaceWhere predicate must return Bool"},
        {"sortBy keys of two kinds", "sortBy", Arr({Arr({I(1)}), Arr({S("a")})}), "firstOf",
         "arr.sort elements must have the same type"},
        {"an unknown script function", "sortBy", Arr({I(1)}), "missing", "unknown function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return callInProgram(c.function, {c.array, S(std::string(c.script))}); }), c.expected);
    }

    // One array goes through both calls, so the first must leave it at 1, 3, 2 and only the second
    // may reorder it.
    const Value array = Arr({I(1), I(3), I(2)});
    EXPECT_EQ(elementsText(callInProgram("sortWhere", {array, S("greater")})), "[3, 2, 1]");
    EXPECT_EQ(elementsText(array), "[1, 3, 2]");
    EXPECT_TRUE(callInProgram("sortInPlaceWhere", {array, S("greater")}).isNil());
    EXPECT_EQ(elementsText(array), "[3, 2, 1]");
}

TEST_F(ArrTest, ScriptFunctionChecksComeInTheirOrder) {
    // Declared outside the table because a row holds a reference to it. The array argument may be
    // such a reference, but the function name may not.
    Value name = S("isEven");
    struct Case {
        std::string_view name;
        bool withProgram;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // Rows with two faults show which check wins. An Int as name is reported even without a
    // program, a missing program is reported before an Int given as array, and the array's kind
    // and null checks show once a program is present.
    const Case cases[] = {
        {"no program, whatever the array",
         false,
         "sortBy",
         {I(5), S("negate")},
         "arr.sortBy unavailable (no loaded program)"},
        {"no program for findIndexWhere",
         false,
         "findIndexWhere",
         {Arr({}), S("isEven")},
         "arr.findIndexWhere unavailable (no loaded program)"},
        {"no program for sortInPlaceWhere",
         false,
         "sortInPlaceWhere",
         {Arr({}), S("isEven")},
         "arr.sortInPlaceWhere unavailable (no loaded program)"},
        {"a name is checked before the program",
         false,
         "findWhere",
         {Arr({}), I(1)},
         "arr.findWhere expected (Array<Any>, String)"},
        {"a reference to a name is refused",
         true,
         "findWhere",
         {Arr({I(1)}), Value::fromRef(&name)},
         "arr.findWhere expected (Array<Any>, String)"},
        {"not an array", true, "sortWhere", {S("x"), S("greater")}, "arr.sortWhere expected (Array<Any>, String)"},
        {"null array", true, "sortBy", {EmptyRefOf(Arr({})), S("negate")}, "arr.sortBy expected non-null Array"},
        {"null array for findWhere",
         true,
         "findWhere",
         {EmptyRefOf(Arr({})), S("isEven")},
         "arr.findWhere expected non-null Array"},
        {"null array for findIndexWhere",
         true,
         "findIndexWhere",
         {EmptyRefOf(Arr({})), S("isEven")},
         "arr.findIndexWhere expected non-null Array"},
        {"null array for sortWhere",
         true,
         "sortWhere",
         {EmptyRefOf(Arr({})), S("isEven")},
         "arr.sortWhere expected non-null Array"},
        {"null array for sortInPlaceWhere",
         true,
         "sortInPlaceWhere",
         {EmptyRefOf(Arr({})), S("isEven")},
         "arr.sortInPlaceWhere expected non-null Array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, to null as well, because the pointer from the row before would
        // otherwise stay in force.
        vm_.currentProgram = c.withProgram ? &program_ : nullptr;
        EXPECT_EQ(outcome([&] { return call(c.function, c.args); }), c.expected);
    }
    // A reference to the array is as good as the array.
    Value array = Arr({I(1), I(4)});
    // 1 is odd and 4 is even, so the match is at index 1, found through the reference.
    EXPECT_EQ(text(callInProgram("findIndexWhere", {Value::fromRef(&array), S("isEven")})), "1");
}

TEST_F(ArrTest, SortByRunsTheKeyFunctionOncePerElementEvenWhenTheSortFails) {
    // The keys are the elements themselves here, so 4, 3, 1 sorts to 1, 3, 4 after exactly three
    // key calls.
    EXPECT_EQ(outcome([&] {
                  return vm_.callFunction(program_, "sortByCounted", {Arr({I(4), I(3), I(1)})});
              }),
              "[1, 3, 4]");
    EXPECT_EQ(vm_.callFunction(program_, "readCalls", {}).asInt(), 3);

    // The element 2 gets a nil key, yet the count is 4: every key is computed before the first
    // comparison, and it is the comparison that rejects nil.
    EXPECT_EQ(outcome([&] {
                  return vm_.callFunction(program_, "sortByCounted", {Arr({I(4), I(2), I(1), I(5)})});
              }),
              "CallHostModule 'arr.sortBy': arr.sort does not support nil elements");
    EXPECT_EQ(vm_.callFunction(program_, "readCalls", {}).asInt(), 4);

    // Equal keys keep their order: pairs [key, tag] sorted by key.
    Args pairs;
    // The first entry spells out `std::pair` to give the braced list its element type; the others
    // are converted to it.
    for (auto [key, tag] : {std::pair{1, "a"}, {0, "b"}, {1, "c"}, {0, "d"}}) {
        pairs.push_back(Arr({I(key), S(tag)}));
    }
    // This is a direct host call, so it needs the program made current, unlike the runs through
    // `callFunction` above.
    const Value sorted = callInProgram("sortBy", {ArrOf(std::move(pairs)), S("firstOf")});
    std::string tags;
    for (const Value& pair : sorted.asArray()->values()) {
        tags += text(pair.asArray()->values()[1]);
    }
    // The key 0 pairs come first in their original order, b then d, followed by the key 1 pairs, a
    // then c. An unstable sort could swap either couple.
    EXPECT_EQ(tags, "bdac");
}

// Sorting five elements takes at least four comparisons, so the third one, which throws, is
// reached whatever the algorithm. Strings are used because a moved-from string would show up as a
// gap in the array.
TEST_F(ArrTest, FailingInPlaceOrderingKeepsExactlyTheFormerElements) {
    const Value array = Arr({S("e"), S("c"), S("i"), S("a"), S("g")});
    EXPECT_EQ(outcome([&] { return vm_.callFunction(program_, "sortInPlaceThrowing", {array}); }),
              "CallHostModule 'arr.sortInPlaceWhere' failed: unhandled thrown error: boom");
    EXPECT_EQ(elementsText(array), "[e, c, i, a, g]");
}

TEST_F(ArrTest, FindIndexWhereFollowsTheArrayFindWhereWalksASnapshot) {
    // The array starts with 2 elements and each of the first four calls appends one, reaching 6.
    // Calls five and six add nothing, so a walk that follows the growing array makes 6 calls.
    EXPECT_EQ(vm_.callFunction(program_, "walk_findIndexWhere", {Arr({I(1), I(2)})}).asInt(), 6);
    // The array grows here too, but the walk covers only the 2 elements present at the start, so
    // the predicate runs twice.
    EXPECT_EQ(vm_.callFunction(program_, "walk_findWhere", {Arr({I(1), I(2)})}).asInt(), 2);
}

TEST_F(ArrTest, ProgramsCallByNameAndByDenseId) {
    struct Case {
        std::string_view name;
        // Fills in the body of `main`, whose local 0 is the array 3, 1, 2.
        std::function<void(FunctionBuilder&)> body;
        std::string expected;
    };
    // Calls by name and by id must reach the same functions, but their errors are wrapped
    // differently: by id the text gives the module and function numbers, by name it gives
    // 'arr.sort'.
    const Case cases[] = {
        {"count by name", [](FunctionBuilder& f) { f.loadLocal(0).callHost("arr", "count", 1).ret(); }, "3"},
        {"count by id", [](FunctionBuilder& f) { f.loadLocal(0).callHostId(3, 1, 1).ret(); }, "3"},
        {"sort by id", [](FunctionBuilder& f) { f.loadLocal(0).callHostId(3, 8, 1).ret(); }, "[1, 2, 3]"},
        {"sortBy by id", [](FunctionBuilder& f) { f.loadLocal(0).pushString("negate").callHostId(3, 14, 2).ret(); },
         "[3, 2, 1]"},
        {"sortInPlace by id, then find by name",
         [](FunctionBuilder& f) {
             // The nil from sorting is popped and local 0 loaded again. It now holds 1, 2, 3, so 3
             // is found at index 2; before the sort it was at 0.
             f.loadLocal(0).callHostId(3, 11, 1).pop().loadLocal(0).pushInt(3).callHost("arr", "findIndex", 2).ret();
         },
         "2"},
        {"findWhere by id", [](FunctionBuilder& f) { f.loadLocal(0).pushString("isEven").callHostId(3, 5, 2).ret(); },
         "2"},
        {"a stub by id", [](FunctionBuilder& f) { f.loadLocal(0).pushString("isEven").callHostId(3, 6, 2).ret(); },
         "host module id call failed: moduleId=3, fnId=6: arr.findIndexIf is not supported in bytecode VM; use "
         "arr.findIndexWhere (named predicate) or compile with lowering"},
        {"a sort error by name", [](FunctionBuilder& f) { f.pushInt(1).callHost("arr", "sort", 1).ret(); },
         "CallHostModule 'arr.sort': arr.sort expected (Array<Any>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each row, as each defines its own `main`. The program is separate from
        // the fixture's, so it needs its own `isEven` and `negate` for the rows that pass those
        // names.
        ProgramBuilder b;
        c.body(b.function("main", 1, 1));
        b.function("isEven", 1, 1).loadLocal(0).pushInt(2).mod().pushInt(0).eq().ret();
        b.function("negate", 1, 1).pushInt(0).loadLocal(0).sub().ret();
        const BytecodeProgram p = b.load();
        EXPECT_EQ(outcome([&] { return vm_.callFunction(p, "main", {Arr({I(3), I(1), I(2)})}); }), c.expected);
    }
}

}  // namespace
