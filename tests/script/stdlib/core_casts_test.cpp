// core casts: kinds, sizes, enum types and struct base chains.

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Core = BrackwenScript::Script::Stdlib::Core;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::BytecodeStructInfo;
using BrackwenScript::Script::VM::VirtualMachine;

// Runs the two variants of a cast on the same value. They must agree on what matches and differ
// only in how they report a mismatch: nil from the tentative one, an error from the forced one.
TEST(CoreCastsTest, KindCasts) {
    using Fn = Value (*)(const Args&);
    struct Case {
        std::string_view name;
        Fn tentative;
        Fn forced;
        Value value;
        // Decides both expectations: true means a non-nil result and no error, false means nil and
        // "forced cast failed".
        bool matches;
    };
    // Shared by several rows and by the push after the loop. It is not const because fromRef needs
    // a changeable Value.
    Value array = Arr({I(1)});
    const Case cases[] = {
        {"array of nil", Core::tryAsArray, Core::asArray, Nil(), false},
        {"array of an Int", Core::tryAsArray, Core::asArray, I(1), false},
        {"array of a Dict", Core::tryAsArray, Core::asArray, Core::newDict({}), false},
        {"array of an array", Core::tryAsArray, Core::asArray, array, true},
        {"array through a Ref", Core::tryAsArray, Core::asArray, Value::fromRef(&array), true},
        {"moved-from array", Core::tryAsArray, Core::asArray, EmptyRefOf(Arr({})), false},
        {"dict", Core::tryAsDict, Core::asDict, Core::newDict({}), true},
        {"dict of an array", Core::tryAsDict, Core::asDict, array, false},
        {"queue", Core::tryAsQueue, Core::asQueue, Core::queueNew({}), true},
        {"queue of a set", Core::tryAsQueue, Core::asQueue, Core::setNew({}), false},
        {"set", Core::tryAsSet, Core::asSet, Core::setNew({}), true},
        {"set of a String", Core::tryAsSet, Core::asSet, S("x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value tentative = c.tentative({c.value});
        EXPECT_EQ(!tentative.isNil(), c.matches);
        // Matters for the row that passes the array through a Ref: the cast must give the array
        // and not the Ref it came in.
        EXPECT_FALSE(tentative.is(ValueKind::Ref));
        EXPECT_EQ(errorOf([&] { c.forced({c.value}); }), c.matches ? "" : "forced cast failed");
    }
    // The cast hands back the same object: pushing through it changes the
    // referenced array.
    Core::arrayPush({Core::tryAsArray({Value::fromRef(&array)}), I(2)});
    // The 2 was pushed through the cast result, so seeing it here proves that no copy was made.
    EXPECT_EQ(elementsText(array), "[1, 2]");
    // A wrong argument count gives the shape message and not "forced cast failed", so a faulty
    // call can be told from a value that doesn't match.
    EXPECT_EQ(errorOf([] { Core::asArray({I(1), I(2)}); }), "core.asArray expected (Any)");
    EXPECT_EQ(errorOf([] { Core::asSet({}); }), "core.asSet expected (Any)");
}

TEST(CoreCastsTest, FixedSizes) {
    struct Case {
        std::string_view name;
        Value (*fn)(const Args&);
        Args args;
        // Holds either the display text or the error message, as resultOrError folds both into one
        // string.
        std::string result;
    };
    const Value empty = Arr({});
    const Value dict = Core::newDict({S("a"), I(1)});
    // The size is compared exactly, with negatives raised to 0 first: -3 matches the empty array,
    // while 1 doesn't. A Float size is an error even in the tentative cast, because it is a faulty
    // call and not a mismatch.
    const Case cases[] = {
        {"empty array size 0", Core::tryAsFixedArray, {empty, I(0)}, "<array size=0>"},
        {"negative size counts as 0", Core::tryAsFixedArray, {empty, I(-3)}, "<array size=0>"},
        {"size mismatch", Core::tryAsFixedArray, {empty, I(1)}, "nil"},
        {"Float size", Core::tryAsFixedArray, {empty, F(0.0)}, "core.tryAsFixedArray expected (Any, Int)"},
        {"forced mismatch", Core::asFixedArray, {empty, I(2)}, "forced cast failed"},
        {"dict size", Core::tryAsFixedDict, {dict, I(1)}, "<dict size=1>"},
        {"dict size mismatch", Core::tryAsFixedDict, {dict, I(0)}, "nil"},
        {"dict of an array", Core::asFixedDict, {empty, I(0)}, "forced cast failed"},
        {"dict shape", Core::tryAsFixedDict, {dict}, "core.tryAsFixedDict expected (Any, Int)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultOrError([&] { return c.fn(c.args); }), c.result);
    }
}

TEST(CoreCastsTest, EnumsByTypeName) {
    const Value red = RawEnum("Color", "Red");
    // The second argument names the enum type, and a match hands back the same enum.
    EXPECT_EQ(Core::tryAsEnum({red, S("Color")}).asEnum(), red.asEnum());
    EXPECT_TRUE(Core::tryAsEnum({red, S("Shape")}).isNil());
    // "Red" is the case name and not the type name, so it must not match.
    EXPECT_TRUE(Core::tryAsEnum({red, S("Red")}).isNil());
    EXPECT_TRUE(Core::tryAsEnum({I(1), S("Color")}).isNil());
    // A type name that is no String is an error even for the tentative cast, unlike the value of
    // the wrong kind above.
    EXPECT_EQ(errorOf([&] { Core::tryAsEnum({red, I(1)}); }), "core.tryAsEnum expected (Any, String)");
}

// Struct types C : B : A, plus a separate D, and a cycle X : Y : X.
BytecodeProgram structProgram() {
    // Builds only names and bases, which is all that the walk along the base chain needs here.
    BytecodeProgram program;
    const auto add = [&](std::string name, std::optional<std::string> base) {
        BytecodeStructInfo info;
        info.name = std::move(name);
        info.base = std::move(base);
        program.structs.push_back(std::move(info));
    };
    add("A", std::nullopt);
    // Added before its base B, so a lookup that expects bases to come first in the list would
    // fail.
    add("C", "B");
    add("B", "A");
    add("D", std::nullopt);
    // Together with the next entry this forms a loop, which a walk without a stop would follow
    // forever.
    add("X", "Y");
    add("Y", "X");
    return program;
}

TEST(CoreCastsTest, StructsFollowTheBaseChain) {
    VirtualMachine vm;
    // An ASSERT, because the struct casts below take this machine and mean little if the
    // registration failed.
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_core(vm));
    // The machine gets only a pointer to this, so it must live as long as currentProgram refers to
    // it.
    const BytecodeProgram program = structProgram();
    struct Case {
        std::string_view name;
        std::string type;
        std::string wanted;
        bool withProgram;
        bool matches;
    };
    // The walk goes from the instance's type towards its bases, so C matches A but B doesn't match
    // C. The own name matches without a program, whereas a base needs the program's struct list.
    // For X the walk passes Y and returns to X, so it must end with no match for "Z" and still
    // find "Y".
    const Case cases[] = {
        {"own type", "C", "C", true, true},
        {"base", "C", "B", true, true},
        {"base of base", "C", "A", true, true},
        {"unrelated", "C", "D", true, false},
        {"descendant", "B", "C", true, false},
        {"own type without a program", "C", "C", false, true},
        {"base without a program", "C", "B", false, false},
        {"type not in the program", "Q", "A", true, false},
        {"cyclic bases end", "X", "Z", true, false},
        {"cyclic bases still match", "X", "Y", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, since the machine is shared and would otherwise keep the program
        // of the row before.
        vm.currentProgram = c.withProgram ? &program : nullptr;
        const Value instance = StructOf(c.type);
        const Value tentative = Core::tryAsStruct(vm, {instance, S(c.wanted)});
        EXPECT_EQ(!tentative.isNil(), c.matches);
        EXPECT_EQ(errorOf([&] { Core::asStruct(vm, {instance, S(c.wanted)}); }), c.matches ? "" : "forced cast failed");
    }
    // Clears the pointer so that the remaining checks run without a program; enum casts compare
    // the type name and succeed without one.
    vm.currentProgram = nullptr;
    EXPECT_EQ(errorOf([&] { Core::asStruct(vm, {StructOf("A"), I(1)}); }), "core.asStruct expected (Any, String)");
    EXPECT_EQ(errorOf([&] { Core::asEnum(vm, {RawEnum("E", "a"), S("F")}); }), "forced cast failed");
    EXPECT_EQ(text(Core::asEnum(vm, {RawEnum("E", "a"), S("E")})), "E.a");
    EXPECT_EQ(errorOf([&] { Core::asEnum(vm, {RawEnum("E", "a")}); }), "core.asEnum expected (Any, String)");
}

}  // namespace
