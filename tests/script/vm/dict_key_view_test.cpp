// Lookups by a key read in place from a value must find exactly what a lookup
// by the key made from that value finds, and an insert through one must store
// that key.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace {

using namespace BrackwenScript::Script::Runtime;

TEST(DictKeyView, HashesComparesAndInsertsAsTheKeyItStandsFor) {
    struct Case {
        const char* name;
        Value value;
    };
    const Case cases[] = {
        {"nil", Value()},
        {"false", Value::fromBool(false)},
        {"true", Value::fromBool(true)},
        {"zero", Value::fromInt(0)},
        {"negative", Value::fromInt(-7919)},
        {"smallest int", Value::fromInt(INT64_MIN)},
        {"empty text", Value::fromString("")},
        {"short text", Value::fromString("k42")},
        {"text past the short form", Value::fromString("a key long enough to live on the heap")},
    };
    // Every case's key in one table, plus keys that share a hash-less look
    // with them (an Int beside a String of its digits, Nil beside false).
    DictMap map;
    initDictMap(map);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        dictFindOrInsert(map, *valueToDictKey(cases[i].value)).first->second = Value::fromInt(static_cast<int>(i));
    }
    dictFindOrInsert(map, DictKey::fromString("0")).first->second = Value::fromInt(100);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::optional<ScalarKeyView> view = ScalarKeyView::of(c.value);
        ASSERT_TRUE(view.has_value());
        const DictKey key = *valueToDictKey(c.value);
        EXPECT_EQ(hashDictKey(*view), hashDictKey(key));
        EXPECT_TRUE(dictKeysEqual(key, *view));
        EXPECT_TRUE(DictKey(*view) == key);
        const auto it = map.find(*view);
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->second.asInt(), static_cast<std::int64_t>(i));

        DictMap fresh;
        initDictMap(fresh);
        EXPECT_TRUE(dictFindOrInsert(fresh, *view).second);
        EXPECT_FALSE(dictFindOrInsert(fresh, key).second);
        EXPECT_TRUE(fresh.begin()->first == key);
    }
}

TEST(DictKeyView, OtherKindsAndReferencesTakeTheKeyPath) {
    Value target = Value::fromInt(5);
    const Value ref = Value::fromRef(&target);
    const std::optional<ScalarKeyView> throughRef = ScalarKeyView::of(ref);
    ASSERT_TRUE(throughRef.has_value());
    EXPECT_TRUE(dictKeysEqual(DictKey::fromInt(5), *throughRef));

    EXPECT_FALSE(ScalarKeyView::of(Value::fromFloat(1.0)).has_value());
    EXPECT_FALSE(ScalarKeyView::of(Value::fromStruct(std::make_shared<StructObject>("Point"))).has_value());
    EXPECT_FALSE(ScalarKeyView::of(Value::makeValueless()).has_value());
    EXPECT_FALSE(dictKeysEqual(DictKey::fromString("5"), *throughRef));
}

}  // namespace
