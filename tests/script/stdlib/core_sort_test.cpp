// The standard sort order, the stable sort, and the core functions that
// search and sort by it.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/sort_values.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Core = BrackwenScript::Script::Stdlib::Core;
using BrackwenScript::Script::Stdlib::sortValuesLess;
using BrackwenScript::Script::Stdlib::stableSortedCopy;

// Table-driven checks for the ordering used by the script array functions, from the bare
// comparison up to sorting, min/max and searching. A table row holds the expected answer or the
// expected error text as data, and SCOPED_TRACE puts the row's name into a failure message. Script
// arrays are shared objects, so a test that sorts in place has to look at the non-mutating result
// first. Sorting and searching use different rules: a kind with no order is an error when two
// elements are compared for sorting, while a search simply finds no match.
Value StrEnum(std::string type, std::string caseName, std::string raw) {
    auto e = std::make_shared<BrackwenScript::Script::Runtime::EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    e->hasRawValue = true;
    e->rawValue = std::move(raw);
    return Value::fromEnum(std::move(e));
}

TEST(SortValuesLessTest, OrdersWhatItCan) {
    struct Case {
        std::string_view name;
        Value a;
        Value b;
        bool less;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The table below refers to this local through its address, so it has to be declared before
    // the table and outlive it.
    Value target = I(1);
    // Expected answers follow a strict "less", so an equivalent pair gives false whichever way
    // round it is asked. Bytes count as unsigned: "\xc3" is 195 and sorts after "z" at 122,
    // whereas a signed comparison would read it as -61 and put it first.
    const Case cases[] = {
        {"ints", I(1), I(2), true},
        {"int against float", I(2), F(1.5), false},
        {"float against int", F(1.5), I(2), true},
        {"equal int and float", I(1), F(1.0), false},
        {"ints beyond double precision are equivalent", I(9007199254740993), I(9007199254740992), false},
        {"nan is never less", F(nan), I(1), false},
        {"nothing is less than nan", I(1), F(nan), false},
        {"false before true", B(false), B(true), true},
        {"true not before false", B(true), B(false), false},
        {"strings by unsigned bytes", S("B"), S("a"), true},
        {"high bytes after ascii", S("\xc3"), S("z"), false},
        {"prefix first", S("ab"), S("abc"), true},
        {"int raw values", IntEnum("E", "late", 1), IntEnum("E", "early", 2), true},
        {"equal raw values are equivalent", IntEnum("E", "a", 1), IntEnum("E", "b", 1), false},
        {"string raw values", StrEnum("E", "x", "a"), StrEnum("E", "y", "b"), true},
        {"references are resolved", Value::fromRef(&target), I(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortValuesLess(c.a, c.b), c.less);
    }
}

TEST(SortValuesLessTest, RefusesWhatItCannotOrder) {
    struct Case {
        std::string_view name;
        Value a;
        Value b;
        std::string message;
    };
    // The texts all begin with "arr.sort" because the comparison itself raises them, whichever
    // function asked for it. The last row pairs an enum value that has lost its object with an
    // ordinary one, so the null check must come before the type names and raw values are read.
    const Case cases[] = {
        {"nil first", Nil(), I(1), "arr.sort does not support nil elements"},
        {"nil second", I(1), Nil(), "arr.sort does not support nil elements"},
        {"int and string", I(1), S("a"), "arr.sort elements must have the same type"},
        {"two arrays", Arr({}), Arr({}),
         "arr.sort unsupported element type (supported: Bool, Int/Float, String, raw-value enums)"},
        {"enums of different types", IntEnum("E", "a", 1), IntEnum("F", "a", 1),
         "arr.sort cannot compare enums of different types"},
        {"raw value on one side only", IntEnum("E", "a", 1), RawEnum("E", "b"),
         "arr.sort cannot compare enums with mismatched raw-value presence"},
        {"enums without raw values", RawEnum("E", "a"), RawEnum("E", "b"),
         "arr.sort does not support enums without raw values"},
        {"int against string raw value", IntEnum("E", "a", 1), StrEnum("E", "b", "x"),
         "arr.sort cannot compare enums with different raw-value types"},
        {"moved-from enum", EmptyRefOf(RawEnum("E", "a")), RawEnum("E", "b"), "arr.sort expected non-null enum values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison's answer is dropped on purpose. errorOf gives an empty string when
        // nothing is thrown, so a pair that was wrongly accepted fails against its non-empty
        // message.
        EXPECT_EQ(errorOf([&] { sortValuesLess(c.a, c.b); }), c.message);
    }
}

TEST(StableSortTest, KeepsEqualElementsInOrder) {
    // Random keys with many ties; the payload records the original position.
    std::mt19937 rng(7);
    // Sizes 0 and 1 have nothing to reorder, and 17 and 257 lie one past a power of two, where a
    // merge by halves leaves uneven runs. With only five different keys, 17 elements already force
    // at least four to share one.
    for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 64u, 257u}) {
        SCOPED_TRACE(n);
        std::vector<Value> values;
        for (std::size_t i = 0; i < n; ++i) {
            // Each element is a pair: slot 0 holds the sort key from 0 to 4, slot 1 the position
            // it started at.
            values.push_back(Arr({I(static_cast<std::int64_t>(rng() % 5)), I(static_cast<std::int64_t>(i))}));
        }
        const auto key = [](const Value& v, std::size_t i) { return v.asArray()->values()[i].asInt(); };
        // The comparator looks at slot 0 alone, so pairs with the same key are ties to the sort
        // and slot 1 can reveal whether their order was kept.
        const auto sorted =
            stableSortedCopy(values, [&](const Value& a, const Value& b) { return key(a, 0) < key(b, 0); });
        // This has to stop the test on failure, because the loop below indexes the result up to n.
        ASSERT_EQ(sorted.size(), n);
        // Starting at 1 lets each step look back one element, and leaves nothing to do for n of 0
        // or 1.
        for (std::size_t i = 1; i < n; ++i) {
            // Within one key the start positions must rise strictly: [2, 4] then [2, 9] passes,
            // [2, 9] then [2, 4] fails.
            const bool ordered =
                key(sorted[i - 1], 0) < key(sorted[i], 0) ||
                (key(sorted[i - 1], 0) == key(sorted[i], 0) && key(sorted[i - 1], 1) < key(sorted[i], 1));
            EXPECT_TRUE(ordered) << "at " << i;
        }
    }
}

TEST(StableSortTest, HostileComparatorsStayInBounds) {
    std::vector<Value> values;
    for (int i = 0; i < 100; ++i) {
        values.push_back(I(i));
    }
    // Inconsistent answers give some permutation of the same elements.
    std::mt19937 rng(3);
    // The answer ignores both arguments, so the same pair may be "less" in both directions. No
    // order can be expected from that, only that no element is lost or repeated.
    auto shuffled = stableSortedCopy(values, [&](const Value&, const Value&) { return rng() % 2 == 0; });
    // The values are 0 to 99, so each one doubles as its own index here.
    std::vector<bool> seen(100, false);
    for (const Value& v : shuffled) {
        ASSERT_TRUE(v.is(ValueKind::Int));
        seen[static_cast<std::size_t>(v.asInt())] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 100);

    // A comparator that throws part-way leaves the source untouched.
    int calls = 0;
    // The comparator asks for descending order on ascending input, so elements must move. The case
    // relies on the sort needing at least 150 comparisons for these 100 elements; with fewer,
    // nothing would be thrown.
    EXPECT_THROW(stableSortedCopy(values,
                                  [&](const Value& a, const Value& b) {
                                      if (++calls == 150) throw std::runtime_error("stop");
                                      return a.asInt() > b.asInt();
                                  }),
                 std::runtime_error);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(values[static_cast<std::size_t>(i)].asInt(), i);
    }
}

TEST(CoreSortTest, SortedAndInPlace) {
    struct Case {
        std::string_view name;
        Value array;
        std::string sorted;  // elements, or the error text
    };
    const Case cases[] = {
        {"numbers of both kinds", Arr({I(3), F(1.5), I(2)}), "[1.5, 2, 3]"},
        {"strings by bytes", Arr({S("b"), S("B"), S("a")}), "[B, a, b]"},
        {"one nil is never compared", Arr({Nil()}), "[nil]"},
        {"nil among others", Arr({Nil(), I(1)}), "arr.sort does not support nil elements"},
        {"mixed kinds", Arr({I(1), S("a")}), "arr.sort elements must have the same type"},
        {"enums by raw value", Arr({IntEnum("E", "a", 2), IntEnum("E", "b", 1)}), "[E.b, E.a]"},
        {"enums without raw values", Arr({RawEnum("E", "a"), RawEnum("E", "b")}),
         "arr.sort does not support enums without raw values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = elementsText(c.array);
        // The element list is wrapped in a String value so that a successful sort and a refused
        // one both come back as text and can be held against the same column.
        EXPECT_EQ(resultOrError([&] { return Value::fromString(elementsText(Core::arraySorted({c.array}))); }),
                  c.sorted);
        // Sorting into a new array must leave the argument alone. This is checked before the
        // in-place call, which changes the same shared array.
        EXPECT_EQ(elementsText(c.array), before);
        const std::string inPlace = errorOf([&] { Core::arraySortInPlace({c.array}); });
        // An empty error text means the in-place sort succeeded, and then the array itself must
        // show the sorted elements.
        EXPECT_EQ(inPlace.empty() ? elementsText(c.array) : inPlace, c.sorted);
        if (!inPlace.empty()) {
            // A refused sort must not leave the array half rearranged.
            EXPECT_EQ(elementsText(c.array), before);
        }
    }
}

TEST(CoreSortTest, SortsAreStable) {
    // 1 and 1.0 are equivalent; their order shows stability.
    const Value array = Arr({F(1.0), I(0), I(1), F(0.0)});
    const Value sorted = Core::arraySorted({array});
    const auto& e = sorted.asArray()->values();
    // The zeros come first in their source order, Int 0 before Float 0.0, then the ones, Float 1.0
    // before Int 1. That gives the kinds Int, Float, Float, Int.
    EXPECT_TRUE(e[0].is(ValueKind::Int));
    EXPECT_TRUE(e[1].is(ValueKind::Float));
    EXPECT_TRUE(e[2].is(ValueKind::Float));
    EXPECT_TRUE(e[3].is(ValueKind::Int));
}

TEST(CoreSortTest, MinAndMax) {
    EXPECT_TRUE(Core::arrayMin({Arr({})}).isNil());
    EXPECT_TRUE(Core::arrayMax({Arr({})}).isNil());
    // Among equivalent elements the minimum is the first and the maximum the last: for 1 and 1.0
    // that is the Int and then the Float.
    EXPECT_TRUE(Core::arrayMin({Arr({I(1), F(1.0)})}).is(ValueKind::Int));
    EXPECT_TRUE(Core::arrayMax({Arr({I(1), F(1.0)})}).is(ValueKind::Float));
    EXPECT_EQ(text(Core::arrayMax({Arr({S("b"), S("c"), S("a")})})), "c");
    const Value dict = Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject());
    // A single element comes back without being compared, so even a dictionary, which has no sort
    // order, is accepted. The pointers are equal because it is the same object and not a copy.
    EXPECT_EQ(Core::arrayMin({Arr({dict})}).asDict(), dict.asDict());
    EXPECT_EQ(errorOf([&] {
                  Core::arrayMin({Arr({dict, dict})});
              }),
              "arr.sort unsupported element type (supported: Bool, Int/Float, String, raw-value enums)");
}

TEST(CoreSortTest, NullArrayHasItsOwnText) {
    const Value moved = EmptyRefOf(Arr({I(1)}));
    EXPECT_EQ(errorOf([&] { Core::arraySorted({moved}); }), "core.arraySorted expected non-null Array");
    EXPECT_EQ(errorOf([&] { Core::arraySortInPlace({moved}); }), "core.arraySortInPlace expected non-null Array");
    EXPECT_EQ(errorOf([&] { Core::arraySorted({S("x")}); }), "core.arraySorted expected (Array)");
    // The minimum reports a null array with its argument-shape message, unlike the two sorts
    // above, which have a separate text for it.
    EXPECT_EQ(errorOf([&] { Core::arrayMin({moved}); }), "core.arrayMin expected (Array)");
}

TEST(CoreSearchTest, ByEquality) {
    const Value x = Arr({I(1)});
    // Equal in content to x but a separate object, which is what tells identity from deep equality
    // in the table.
    const Value twin = Arr({I(1)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string_view name;
        Value (*fn)(const Args&);
        Args args;
        std::string result;
    };
    // Numbers match by value across kinds, so 2.0 finds 2, while arrays match only as the same
    // object. An absent element gives nil rather than -1. For [7, 8, 7] the first index of 7 is 0
    // and the last is 2. An empty prefix matches, and a prefix or suffix longer than the array is
    // simply false.
    const Case cases[] = {
        {"contains by numeric value", Core::arrayContains, {Arr({I(1), I(2)}), F(2.0)}, "true"},
        {"contains compares arrays by identity", Core::arrayContains, {Arr({x}), twin}, "false"},
        {"contains finds the same array", Core::arrayContains, {Arr({x}), x}, "true"},
        {"nan is never found", Core::arrayContains, {Arr({F(nan)}), F(nan)}, "false"},
        {"find gives the element", Core::arrayFind, {Arr({F(2.0), I(2)}), I(2)}, "2"},
        {"find of a missing value", Core::arrayFind, {Arr({I(1)}), I(3)}, "nil"},
        {"findIndex", Core::arrayFindIndex, {Arr({I(7), I(8), I(7)}), I(7)}, "0"},
        {"findIndex in an empty array", Core::arrayFindIndex, {Arr({}), I(7)}, "nil"},
        {"findLastIndex", Core::arrayFindLastIndex, {Arr({I(7), I(8), I(7)}), I(7)}, "2"},
        {"findLastIndex missing", Core::arrayFindLastIndex, {Arr({I(7)}), I(8)}, "nil"},
        {"startsWith with numeric equality",
         Core::arrayStartsWith,
         {Arr({I(1), I(2), I(3)}), Arr({F(1.0), I(2)})},
         "true"},
        {"startsWith empty", Core::arrayStartsWith, {Arr({}), Arr({})}, "true"},
        {"startsWith longer", Core::arrayStartsWith, {Arr({I(1)}), Arr({I(1), I(1)})}, "false"},
        {"endsWith", Core::arrayEndsWith, {Arr({I(1), I(2), I(3)}), Arr({I(2), I(3)})}, "true"},
        {"endsWith longer", Core::arrayEndsWith, {Arr({I(1)}), Arr({I(1), I(1)})}, "false"},
        {"endsWith mismatch", Core::arrayEndsWith, {Arr({I(1), I(2)}), Arr({I(1)})}, "false"},
        {"shape", Core::arrayFind, {S("x"), I(1)}, "core.arrayFind expected (Array, Any)"},
        {"startsWith shape", Core::arrayStartsWith, {Arr({}), I(1)}, "core.arrayStartsWith expected (Array, Array)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultOrError([&] { return c.fn(c.args); }), c.result);
    }
}

}  // namespace
