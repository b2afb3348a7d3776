// core array functions called directly with argument vectors.

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Core = BrackwenScript::Script::Stdlib::Core;
using PlainFn = Value (*)(const Args&);

// A call that changes or reads a fresh array [1, 2, 3] (element 0 of args is
// replaced by it), with the expected result and the array afterwards.
struct MainCase {
    // Printed through SCOPED_TRACE when a check in the row fails, since the checks share the same
    // lines for all rows.
    std::string_view name;
    // Holds functions that need only the argument vector. A function that also takes a
    // VirtualMachine has another type and won't fit in this table.
    PlainFn fn;
    // The array can't stand in the table because the calls change it. The loop puts a fresh one in
    // front, so {I(0), S("x")} is passed as {[1, 2, 3], 0, "x"}.
    Args rest;  // arguments after the array
    // Display text of the returned value, so that one column can hold both nil and numbers.
    std::string result;
    // Filled in for pure reads too: count must return 3 and also leave "[1, 2, 3]" behind.
    std::string after;
};

// Checks both the return value and the side effect of a call, so a function that returns the right
// thing but changes the wrong element still fails.
TEST(CoreArraysTest, MainPaths) {
    // The argument order differs between functions: arraySet takes the index before the value,
    // arrayInsert the value before the index. Insert also accepts an index equal to the count, so
    // index 3 on three elements appends, and removeFirstN accepts the full count of 3.
    const MainCase cases[] = {
        {"get reads an element", Core::arrayGet, {I(1)}, "2", "[1, 2, 3]"},
        {"set replaces an element", Core::arraySet, {I(0), S("x")}, "nil", "[x, 2, 3]"},
        {"count", Core::arrayCount, {}, "3", "[1, 2, 3]"},
        {"push appends", Core::arrayPush, {I(9)}, "nil", "[1, 2, 3, 9]"},
        {"pop removes the last", Core::arrayPop, {}, "3", "[1, 2]"},
        {"first", Core::arrayFirst, {}, "1", "[1, 2, 3]"},
        {"last", Core::arrayLast, {}, "3", "[1, 2, 3]"},
        {"clear", Core::arrayClear, {}, "nil", "[]"},
        {"fill shrinks to count", Core::arrayFill, {I(2), S("z")}, "nil", "[z, z]"},
        {"fill grows to count", Core::arrayFill, {I(4), I(0)}, "nil", "[0, 0, 0, 0]"},
        {"fill with 0 empties", Core::arrayFill, {I(0), I(7)}, "nil", "[]"},
        {"insert before an index", Core::arrayInsert, {S("x"), I(1)}, "nil", "[1, x, 2, 3]"},
        {"insert at count appends", Core::arrayInsert, {S("x"), I(3)}, "nil", "[1, 2, 3, x]"},
        {"removeAt shifts later elements", Core::arrayRemoveAt, {I(0)}, "1", "[2, 3]"},
        {"removeFirst", Core::arrayRemoveFirst, {}, "1", "[2, 3]"},
        {"removeLast", Core::arrayRemoveLast, {}, "3", "[1, 2]"},
        {"removeFirstN 0 changes nothing", Core::arrayRemoveFirstN, {I(0)}, "nil", "[1, 2, 3]"},
        {"removeFirstN count empties", Core::arrayRemoveFirstN, {I(3)}, "nil", "[]"},
        {"removeLastN", Core::arrayRemoveLastN, {I(2)}, "nil", "[1]"},
        {"swapAt", Core::arraySwapAt, {I(0), I(2)}, "nil", "[3, 2, 1]"},
        {"swapAt same index", Core::arraySwapAt, {I(1), I(1)}, "nil", "[1, 2, 3]"},
        {"reverse", Core::arrayReverse, {}, "nil", "[3, 2, 1]"},
    };
    for (const MainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row so that a pop or clear doesn't reach the next one. The const
        // covers only the handle; the elements live in an object shared between copies of the
        // Value.
        const Value array = Arr({I(1), I(2), I(3)});
        // Copies the handle and not the elements. That is why a change made through args is
        // visible in array afterwards.
        Args args{array};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        // Has to run before the next check, because evaluating this expectation is what performs
        // the change.
        EXPECT_EQ(text(c.fn(args)), c.result);
        EXPECT_EQ(elementsText(array), c.after);
    }
}

// Functions that build a new array from [1, 2, 3] and leave it alone.
TEST(CoreArraysTest, NewArraysFromSlices) {
    // Has no column for the array afterwards, because the source must stay [1, 2, 3] in all rows.
    struct Case {
        std::string_view name;
        PlainFn fn;
        Args rest;
        std::string result;
    };
    // Counts above the size are clamped here and are no error: suffix 9 keeps all three elements
    // and dropLastN 4 leaves none. This differs from removeFirstN and removeLastN, which refuse a
    // count of 4 on the same array.
    const Case cases[] = {
        {"snapshot", Core::arraySnapshot, {}, "[1, 2, 3]"},
        {"prefix", Core::arrayPrefix, {I(2)}, "[1, 2]"},
        {"prefix clamps the count", Core::arrayPrefix, {I(100)}, "[1, 2, 3]"},
        {"suffix keeps order", Core::arraySuffix, {I(2)}, "[2, 3]"},
        {"suffix clamps the count", Core::arraySuffix, {I(9)}, "[1, 2, 3]"},
        {"dropFirst", Core::arrayDropFirst, {}, "[2, 3]"},
        {"dropFirstN clamps", Core::arrayDropFirstN, {I(5)}, "[]"},
        {"dropFirstN", Core::arrayDropFirstN, {I(1)}, "[2, 3]"},
        {"dropLast", Core::arrayDropLast, {}, "[1, 2]"},
        {"dropLastN", Core::arrayDropLastN, {I(2)}, "[1]"},
        {"dropLastN clamps", Core::arrayDropLastN, {I(4)}, "[]"},
        {"reversed", Core::arrayReversed, {}, "[3, 2, 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value array = Arr({I(1), I(2), I(3)});
        Args args{array};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        const Value result = c.fn(args);
        // An ASSERT, because the lines below read the result as an array. It leaves the whole test
        // function, so later rows don't run after a failure here.
        ASSERT_TRUE(result.is(ValueKind::Array));
        // Compares object pointers and not contents. A prefix of 100 has the same elements as the
        // source but must still be a separate object, or a later push to one would show up in the
        // other.
        EXPECT_NE(result.asArray(), array.asArray());
        EXPECT_EQ(elementsText(result), c.result);
        EXPECT_EQ(elementsText(array), "[1, 2, 3]");
    }
}

// Covers the calls that accept an empty array, and so must give nil or a new empty array instead
// of an error.
TEST(CoreArraysTest, EmptyArrayEdges) {
    struct Case {
        std::string_view name;
        PlainFn fn;
        std::string result;
    };
    const Case cases[] = {
        {"pop gives nil", Core::arrayPop, "nil"},
        {"first gives nil", Core::arrayFirst, "nil"},
        {"last gives nil", Core::arrayLast, "nil"},
        {"dropFirst gives an empty array", Core::arrayDropFirst, "[]"},
        {"dropLast gives an empty array", Core::arrayDropLast, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value array = Arr({});
        const Value result = c.fn({array});
        // The rows mix nil with arrays, so the display helper is chosen by the kind of the result:
        // an empty array is compared as "[]", anything else by its plain text.
        EXPECT_EQ(result.is(ValueKind::Array) ? elementsText(result) : text(result), c.result);
        // Catches a call that would leave a nil element behind while producing its nil result.
        EXPECT_TRUE(array.asArray()->size() == 0);
    }
}

// Every failure leaves the array [1, 2, 3] as it was.
TEST(CoreArraysTest, ErrorsLeaveTheArrayWhole) {
    struct Case {
        std::string_view name;
        PlainFn fn;
        Args rest;
        std::string message;
    };
    // Two sorts of failure are covered. A wrong argument count or kind names the expected
    // parameters, so Float 0.0 is not accepted as index 0. Right kinds with a bad value name the
    // index or count. The limits sit one past the accepted ones: insert takes index 3 but not 4,
    // and removeFirstN takes 3 but not 4.
    const Case cases[] = {
        {"get with -1", Core::arrayGet, {I(-1)}, "core.arrayGet index out of range"},
        {"get at count", Core::arrayGet, {I(3)}, "core.arrayGet index out of range"},
        {"get with a Float index", Core::arrayGet, {F(0.0)}, "core.arrayGet expected (Array, Int)"},
        {"get with one argument too many", Core::arrayGet, {I(0), I(0)}, "core.arrayGet expected (Array, Int)"},
        {"set with a String index", Core::arraySet, {S("0"), I(1)}, "core.arraySet expected (Array, Int, Any)"},
        {"set past the end", Core::arraySet, {I(3), I(1)}, "core.arraySet index out of range"},
        {"count with an extra argument", Core::arrayCount, {I(1)}, "core.arrayCount expected (Array)"},
        {"fill with negative count", Core::arrayFill, {I(-1), I(0)}, "core.arrayFill count must be >= 0"},
        {"insert past count", Core::arrayInsert, {I(0), I(4)}, "core.arrayInsert index out of range"},
        {"insert with negative index", Core::arrayInsert, {I(0), I(-1)}, "core.arrayInsert index out of range"},
        {"insert with swapped arguments",
         Core::arrayInsert,
         {I(0), S("x")},
         "core.arrayInsert expected (Array, Any, Int)"},
        {"removeAt at count", Core::arrayRemoveAt, {I(3)}, "core.arrayRemoveAt index out of range"},
        {"removeFirstN past count", Core::arrayRemoveFirstN, {I(4)}, "core.arrayRemoveFirstN count out of range"},
        {"removeFirstN negative",
         Core::arrayRemoveFirstN,
         {I(-1)},
         "core.arrayRemoveFirstN count must be non-negative"},
        {"removeLastN past count", Core::arrayRemoveLastN, {I(4)}, "core.arrayRemoveLastN count out of range"},
        {"removeLastN negative", Core::arrayRemoveLastN, {I(-2)}, "core.arrayRemoveLastN count must be non-negative"},
        {"prefix negative", Core::arrayPrefix, {I(-1)}, "core.arrayPrefix count must be non-negative"},
        {"suffix negative", Core::arraySuffix, {I(-1)}, "core.arraySuffix count must be non-negative"},
        {"dropFirstN negative", Core::arrayDropFirstN, {I(-1)}, "core.arrayDropFirstN count must be non-negative"},
        {"dropLastN negative", Core::arrayDropLastN, {I(-1)}, "core.arrayDropLastN count must be non-negative"},
        {"swapAt with one bad index", Core::arraySwapAt, {I(0), I(3)}, "core.arraySwapAt index out of range"},
        {"appendAll of a non-array", Core::arrayAppendAll, {S("x")}, "core.arrayAppendAll expected (Array, Array)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value array = Arr({I(1), I(2), I(3)});
        Args args{array};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        // errorOf yields an empty string when nothing fails, as the cast tests rely on, so a call
        // that wrongly succeeds shows up here as a mismatch.
        EXPECT_EQ(errorOf([&] { c.fn(args); }), c.message);
        // Arguments must be checked before the first change; a fill that cleared the array and
        // then refused the count -1 would be caught here.
        EXPECT_EQ(elementsText(array), "[1, 2, 3]");
    }
}

// Differs from arrayPop, arrayFirst and arrayLast, which answer nil for an empty array. Scripts
// can tell the two families apart only by this behaviour, so they must not be merged.
TEST(CoreArraysTest, RemovalOnEmptyArrayFails) {
    EXPECT_EQ(errorOf([] { Core::arrayRemoveFirst({Arr({})}); }), "core.arrayRemoveFirst on empty Array");
    EXPECT_EQ(errorOf([] { Core::arrayRemoveLast({Arr({})}); }), "core.arrayRemoveLast on empty Array");
}

TEST(CoreArraysTest, NotAnArrayIsAShapeError) {
    struct Case {
        std::string_view name;
        Value notArray;
    };
    // The last two rows have no object behind them: an Array value whose reference is empty, and a
    // Ref that links to nothing. Both must be refused by the shape check before a pointer is
    // followed.
    const Case cases[] = {
        {"nil", Nil()},
        {"a String", S("abc")},
        {"an array with an empty reference", EmptyRefOf(Arr({I(1)}))},
        {"a Ref with a null link", Value::fromRef(nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is valid for a push, so only the first one can cause the error.
        EXPECT_EQ(errorOf([&] { Core::arrayPush({c.notArray, I(1)}); }), "core.arrayPush expected (Array, Any)");
    }
}

TEST(CoreArraysTest, ReferencesAreResolvedAndNeverStored) {
    // Not const, because fromRef takes a pointer to a changeable Value. The Ref points at this
    // variable, which therefore has to outlive the calls that use it.
    Value array = Arr({I(1)});
    Value local = I(5);
    // A Ref to the array is the array.
    Core::arrayPush({Value::fromRef(&array), Value::fromRef(&local)});
    EXPECT_EQ(elementsText(array), "[1, 5]");
    // Stores while local is still 5, so element 0 goes from 1 to 5.
    Core::arraySet({array, I(0), Value::fromRef(&local)});
    // If a Ref had been stored, the elements would now follow the variable and read 6. They must
    // stay at 5, the value at the time of the call.
    local = I(6);
    EXPECT_EQ(elementsText(array), "[5, 5]");
    // Checks the kind as well, since text made by following a Ref would look the same as text of a
    // plain value.
    EXPECT_FALSE(array.asArray()->values()[0].is(ValueKind::Ref));
    EXPECT_FALSE(array.asArray()->values()[1].is(ValueKind::Ref));

    // newArray too: a Ref among its arguments must not end up in the array.
    const Value made = Core::newArray({I(1), Value::fromRef(&local), Nil()});
    // Local is 6 by now, so the new array takes 6 and not the 5 stored earlier.
    EXPECT_EQ(elementsText(made), "[1, 6, nil]");
    EXPECT_FALSE(made.asArray()->values()[1].is(ValueKind::Ref));
    EXPECT_EQ(elementsText(Core::newArray({})), "[]");
}

TEST(CoreArraysTest, AppendAllToItselfDoublesOnce) {
    const Value array = Arr({I(1), I(2)});
    // Target and source are the same object. The number of elements to copy must be settled before
    // appending, or the loop would chase its own growing end: [1, 2] has to become four elements
    // and stop.
    Core::arrayAppendAll({array, array});
    EXPECT_EQ(elementsText(array), "[1, 2, 1, 2]");
    const Value other = Arr({S("a")});
    // The source already holds four elements from the step above, so the target ends with 1 + 4 =
    // 5.
    Core::arrayAppendAll({other, array});
    EXPECT_EQ(elementsText(other), "[a, 1, 2, 1, 2]");
}

TEST(CoreArraysTest, SnapshotCopiesElementsButSharesNestedObjects) {
    // Kept in its own variable so that the nested object can be changed later without going
    // through either outer array.
    const Value inner = Arr({});
    const Value array = Arr({inner});
    const Value snapshot = Core::arraySnapshot({array});
    // Changes only the outer array, so the snapshot taken before must keep its size of 1.
    Core::arrayPush({array, I(1)});
    // Changes the nested object, which both outer arrays refer to, so the snapshot shows the 2 as
    // well.
    Core::arrayPush({inner, I(2)});
    EXPECT_EQ(snapshot.asArray()->size(), 1u);
    EXPECT_EQ(snapshot.asArray()->values()[0].asArray(), inner.asArray());
    EXPECT_EQ(elementsText(snapshot.asArray()->values()[0]), "[2]");
}

TEST(CoreArraysTest, FillWithTheArrayItselfKeepsItAlive) {
    Value array = Arr({I(1)});
    // Watches the object without owning it, so expired() can tell at the end whether the last
    // owner is gone.
    std::weak_ptr<BrackwenScript::Script::Runtime::ArrayObject> watch = array.asArray();
    // The array is both target and fill value. Dropping the old elements or growing the storage
    // must not lose the value being copied in; afterwards the array holds itself twice.
    Core::arrayFill({array, I(2), array});
    ASSERT_EQ(array.asArray()->size(), 2u);
    EXPECT_EQ(array.asArray()->values()[0].asArray(), array.asArray());
    // Break the cycle so the test does not leak.
    array.asArray()->values().clear();
    // Drops the last handle, which frees the object only because the elements were cleared first.
    // With the self-references still inside, the object would own itself and its count would never
    // reach zero.
    array = Value();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
