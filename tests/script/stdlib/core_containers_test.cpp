// core dictionaries, sets, queues and generic indexing, called directly.

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Core = BrackwenScript::Script::Stdlib::Core;

// Works for the count functions of dictionaries, sets and queues alike, as they share one
// signature and return an Int.
std::int64_t countOf(Value (*fn)(const Args&), const Value& container) { return fn({container}).asInt(); }

TEST(CoreDictTest, NewDictTakesPairsInOrder) {
    // Six arguments make three pairs. The key "a" comes twice, so the later 2 replaces 1 and two
    // entries remain.
    const Value d = Core::newDict({S("a"), I(1), S("a"), I(2), I(3), S("x")});
    EXPECT_EQ(countOf(Core::dictCount, d), 2);
    EXPECT_EQ(text(Core::dictGet({d, S("a")})), "2");
    EXPECT_EQ(text(Core::dictGet({d, I(3)})), "x");
    EXPECT_EQ(countOf(Core::dictCount, Core::newDict({})), 0);

    // Three arguments leave "b" without a value, and the call refuses the whole list instead of
    // filling in nil.
    EXPECT_EQ(errorOf([] {
                  Core::newDict({S("a"), I(1), S("b")});
              }),
              "core.newDict expected even argument count (key/value pairs)");
    // A Float can't be a key, and building a dictionary from one is an error just as storing under
    // one is.
    EXPECT_EQ(errorOf([] { Core::newDict({F(1.5), I(1)}); }), "core.newDict invalid Dict key type");
}

TEST(CoreDictTest, AccessAndUpdate) {
    const Value d = Core::newDict({});
    Core::dictSet({d, S("k"), I(1)});
    // Nil is a valid key, which the later lookups and the key snapshot must find like any other.
    Core::dictSet({d, Nil(), S("nil key")});
    EXPECT_EQ(text(Core::dictGet({d, S("k")})), "1");
    EXPECT_EQ(text(Core::dictGet({d, Nil()})), "nil key");
    // A missing key reads as nil, the same answer a stored nil would give, so dictContains is the
    // way to tell them apart.
    EXPECT_EQ(text(Core::dictGet({d, S("missing")})), "nil");
    EXPECT_TRUE(Core::dictContains({d, Nil()}).asBool());
    EXPECT_FALSE(Core::dictContains({d, S("missing")}).asBool());

    const Value keys = Core::dictKeysSnapshot({d});
    EXPECT_EQ(keys.asArray()->size(), 2u);
    // Looks for the key instead of comparing the whole list, so the test doesn't depend on the
    // order of the keys.
    EXPECT_TRUE(Core::arrayContains({keys, Nil()}).asBool());

    // Removing an absent key gives nil and must leave the count at 2; removing a present one gives
    // back its value.
    EXPECT_EQ(text(Core::dictRemove({d, S("missing")})), "nil");
    EXPECT_EQ(countOf(Core::dictCount, d), 2);
    EXPECT_EQ(text(Core::dictRemove({d, S("k")})), "1");
    EXPECT_EQ(countOf(Core::dictCount, d), 1);
    Core::dictClear({d});
    EXPECT_EQ(countOf(Core::dictCount, d), 0);
}

// Arrays and Floats can't be keys. Reading, testing or removing with one acts as if the key were
// absent, while storing must fail loudly, or the value would be lost without notice.
TEST(CoreDictTest, ValuesWithoutKeys) {
    const Value d = Core::newDict({S("a"), I(1)});
    const Value arrayKey = Arr({});
    // Reads treat them as absent; stores refuse them.
    EXPECT_TRUE(Core::dictGet({d, arrayKey}).isNil());
    EXPECT_FALSE(Core::dictContains({d, F(1.0)}).asBool());
    EXPECT_TRUE(Core::dictRemove({d, arrayKey}).isNil());
    EXPECT_EQ(errorOf([&] { Core::dictSet({d, arrayKey, I(1)}); }), "core.dictSet unsupported key type");
    // Neither the refused store nor the earlier remove may have changed the single entry.
    EXPECT_EQ(countOf(Core::dictCount, d), 1);
}

TEST(CoreDictTest, StoredValuesAreResolved) {
    const Value d = Core::newDict({});
    Value local = I(4);
    // Container, key and value are all passed as Refs. The const_cast is needed because d is const
    // and fromRef takes a pointer to a changeable Value.
    Core::dictSet({Value::fromRef(const_cast<Value*>(&d)), Value::fromRef(&local), Value::fromRef(&local)});
    // Changes the variable after the store. The entry must still be found under 4 and hold 4; a
    // stored Ref would now lead to 5.
    local = I(5);
    EXPECT_EQ(text(Core::dictGet({d, I(4)})), "4");
}

TEST(CoreSetTest, InsertContainsRemove) {
    const Value s = Core::setNew({});
    // The result tells whether the element was new: true for the first 3 and false for the second,
    // which leaves the count at 1.
    EXPECT_TRUE(Core::setInsert({s, I(3)}).asBool());
    EXPECT_FALSE(Core::setInsert({s, I(3)}).asBool());
    EXPECT_EQ(countOf(Core::setCount, s), 1);
    EXPECT_TRUE(Core::setContains({s, I(3)}).asBool());
    // Same split as for dictionary keys: testing for an unsupported kind gives false, while
    // inserting it is an error.
    EXPECT_FALSE(Core::setContains({s, F(2.5)}).asBool());
    EXPECT_EQ(errorOf([&] { Core::setInsert({s, F(2.5)}); }), "core.setInsert unsupported element type");
    EXPECT_EQ(elementsText(Core::setKeysSnapshot({s})), "[3]");
    EXPECT_FALSE(Core::setRemove({s, I(4)}).asBool());
    // An array can never be an element, so removing one reports false instead of failing.
    EXPECT_FALSE(Core::setRemove({s, Arr({})}).asBool());
    EXPECT_TRUE(Core::setRemove({s, I(3)}).asBool());
    EXPECT_EQ(countOf(Core::setCount, s), 0);
}

TEST(CoreQueueTest, FirstInFirstOut) {
    const Value q = Core::queueNew({});
    // An empty queue gives nil and no error, like arrayPop on an empty array.
    EXPECT_TRUE(Core::queueDequeue({q}).isNil());
    for (int i = 1; i <= 3; ++i) {
        Core::queueEnqueue({q, I(i)});
    }
    // Taken before the two removals below, so it must still list all three elements when the queue
    // is down to one.
    const Value snapshot = Core::queueSnapshot({q});
    EXPECT_EQ(text(Core::queueDequeue({q})), "1");
    EXPECT_EQ(text(Core::queueDequeue({q})), "2");
    EXPECT_EQ(countOf(Core::queueCount, q), 1);
    EXPECT_EQ(elementsText(snapshot), "[1, 2, 3]");
}

TEST(CoreContainersTest, ShapeErrors) {
    using Fn = Value (*)(const Args&);
    struct Case {
        std::string_view name;
        Fn fn;
        Args args;
        std::string message;
    };
    // A valid dictionary, so the rows using it fail only by argument count or because another
    // container is wanted.
    const Value d = Core::newDict({});
    const Case cases[] = {
        {"dictGet of an Array", Core::dictGet, {Arr({}), I(1)}, "core.dictGet expected (Dict, Any)"},
        {"dictSet with two arguments", Core::dictSet, {d, I(1)}, "core.dictSet expected (Dict, Any, Any)"},
        {"dictCount of a moved-from Dict",
         Core::dictCount,
         {EmptyRefOf(Core::newDict({}))},
         "core.dictCount expected (Dict)"},
        {"setNew with an argument", Core::setNew, {I(1)}, "core.setNew expected ()"},
        {"queueNew with an argument", Core::queueNew, {I(1)}, "core.queueNew expected ()"},
        {"setInsert into a Dict", Core::setInsert, {d, I(1)}, "core.setInsert expected (Set, Any)"},
        {"queueEnqueue into a Set",
         Core::queueEnqueue,
         {Core::setNew({}), I(1)},
         "core.queueEnqueue expected (Queue, Any)"},
        {"indexGet with one argument", Core::indexGet, {d}, "core.indexGet expected (Array|Dict, Any)"},
        {"indexSet with two arguments", Core::indexSet, {d, I(1)}, "core.indexSet expected (Array|Dict, Any, Any)"},
    };
    // Each message lists all expected parameters, whichever argument was wrong, so the text must
    // match in full.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.fn(c.args); }), c.message);
    }
}

TEST(CoreIndexingTest, ArraysAndDicts) {
    const Value array = Arr({I(0), I(1), I(2), I(3), I(4)});
    const Value dict = Core::newDict({S("a"), I(1)});
    struct Case {
        std::string_view name;
        Args args;
        std::string result;  // display text, or the error message
    };
    // Arrays are strict and dictionaries lenient on reads: a String index or an index equal to the
    // count of 5 is an error for an array, whereas a Float on a dictionary reads as nil because it
    // can't be a key. These messages carry no function name, unlike the shape errors.
    const Case gets[] = {
        {"array element", {array, I(2)}, "2"},
        {"array with a String index", {array, S("0")}, "index on Array expects an Int index"},
        {"array at count", {array, I(5)}, "array index out of range"},
        {"array with -1", {array, I(-1)}, "array index out of range"},
        {"dict entry", {dict, S("a")}, "1"},
        {"dict without the key", {dict, S("b")}, "nil"},
        {"dict with a Float index", {dict, F(1.0)}, "nil"},
        {"a String container", {S("abc"), I(0)}, "indexing expects an Array or Dict"},
        {"a moved-from Array", {EmptyRefOf(Arr({I(1)})), I(0)}, "indexing expects an Array or Dict"},
    };
    for (const Case& c : gets) {
        SCOPED_TRACE(c.name);
        // Puts the value's text or the error message into one string, so rows that succeed and
        // rows that fail share the table.
        EXPECT_EQ(resultOrError([&] { return Core::indexGet(c.args); }), c.result);
    }

    // Storing is stricter than reading: the Float index that read as nil above is refused here.
    // The message says dictSet without the "core." prefix that a direct call to dictSet gives.
    const Case sets[] = {
        {"dict with a Float index", {dict, F(1.5), I(1)}, "dictSet unsupported key type"},
        {"array with a String index", {array, S("1"), I(1)}, "index on Array expects an Int index"},
        {"array past the end", {array, I(5), I(1)}, "array index out of range"},
        {"a Set container", {Core::setNew({}), I(0), I(1)}, "indexing expects an Array or Dict"},
    };
    for (const Case& c : sets) {
        SCOPED_TRACE(c.name);
        // The result column holds only error messages in this table, so errorOf is enough.
        EXPECT_EQ(errorOf([&] { Core::indexSet(c.args); }), c.result);
    }
    // Index 4 is the last valid one of five elements. It runs after the failing stores, so the
    // final contents also show that those changed nothing in the array.
    Core::indexSet({array, I(4), S("x")});
    // The key is not present yet, so indexing a dictionary must add an entry; an array never grows
    // this way.
    Core::indexSet({dict, S("new"), I(7)});
    EXPECT_EQ(elementsText(array), "[0, 1, 2, 3, x]");
    EXPECT_EQ(text(Core::dictGet({dict, S("new")})), "7");
}

}  // namespace
