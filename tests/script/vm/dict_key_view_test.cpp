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

// A table of at most 8 entries finds a number or a short text by comparing
// it with every key rather than by its hash: every byte of a text up to past
// the inline length must count, and no key of another kind may match.
TEST(DictKeyView, SmallTablesCompareEveryByteAndKind) {
    const std::string letters = "abcdefghijklmnopqrstu";
    for (std::size_t length = 0; length <= 18; ++length) {
        const std::string text = letters.substr(0, length);
        // Beside the text: the same text one byte shorter and longer, and
        // keys of the other kinds that a loose compare could take for it.
        std::vector<Value> stored = {Value::fromString(text), Value::fromString(letters.substr(0, length + 1)),
                                     Value::fromInt(static_cast<std::int64_t>(length)), Value::fromBool(false),
                                     Value()};
        if (length > 0) stored.push_back(Value::fromString(letters.substr(0, length - 1)));
        DictMap map;
        initDictMap(map);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            dictFindOrInsert(map, *valueToDictKey(stored[i])).first->second = Value::fromInt(static_cast<int>(i));
        }
        ASSERT_EQ(map.bucketCount(), kHashTableInitialBuckets);

        struct Lookup {
            std::string name;
            Value key;
            std::optional<std::int64_t> found;
        };
        std::vector<Lookup> lookups;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            lookups.push_back({"stored " + std::to_string(i), stored[i], static_cast<std::int64_t>(i)});
        }
        for (std::size_t at = 0; at < length; ++at) {
            std::string changed = text;
            changed[at] = '#';
            lookups.push_back({"byte " + std::to_string(at) + " changed", Value::fromString(changed), std::nullopt});
        }
        lookups.push_back({"the length as text", Value::fromString(std::to_string(length)), std::nullopt});
        lookups.push_back({"true", Value::fromBool(true), std::nullopt});
        lookups.push_back({"another number", Value::fromInt(static_cast<std::int64_t>(length) + 100), std::nullopt});

        for (const Lookup& l : lookups) {
            SCOPED_TRACE("length " + std::to_string(length) + ": " + l.name);
            const ScalarKeyView view = *ScalarKeyView::of(l.key);
            const auto* entry = map.findEntry(view);
            // The hashed path, by the key itself, agrees.
            const auto byKey = map.find(*valueToDictKey(l.key));
            ASSERT_EQ(entry != nullptr, l.found.has_value());
            EXPECT_EQ(byKey != map.end(), l.found.has_value());
            EXPECT_EQ(map.contains(view), l.found.has_value());
            if (l.found) {
                EXPECT_EQ(entry->second.asInt(), *l.found);
                EXPECT_EQ(&*byKey, entry);
                EXPECT_EQ(&*map.find(view), entry);
                const auto [it, inserted] = dictFindOrInsert(map, view);
                EXPECT_FALSE(inserted);
                EXPECT_EQ(&*it, entry);
            }
        }
        EXPECT_EQ(map.size(), stored.size());
    }
}

}  // namespace
