// Dictionary and set keys: which values have keys, struct keys, conversions
// back to values, the pinned hashes, and find-or-insert on dicts and sets.

#include "script/vm/dict_key.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value_text.h"

namespace {

using namespace BrackwenScript::Script::Runtime;

// Turns script values into dictionary keys and checks how those keys compare, hash, convert back
// and behave inside the hash tables. The two helpers build enum and struct values. A typical test
// passes such a value through valueToDictKey, then compares the result with a key made directly by
// a DictKey factory or with a pinned constant. Table tests go through dictFindOrInsert or
// keySetInsert, where the returned pair gives the entry and whether it was new. The tests share no
// state, so each one builds its own values and tables.
Value makeEnum(std::string type, std::string caseName, std::optional<std::int64_t> raw = std::nullopt) {
    auto e = std::make_shared<EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    // The flag and the raw value are set together, so an enum made without one keeps the defaults
    // of EnumValue.
    if (raw) {
        e->hasRawValue = true;
        e->rawValue = *raw;
    }
    return Value::fromEnum(std::move(e));
}

// Fields go in one by one in the order of the vector, so a caller decides the insertion order. The
// field order test relies on this to build the same struct in two orders.
Value makeStruct(std::string type, std::vector<std::pair<std::string, Value>> fields) {
    auto s = std::make_shared<StructObject>(std::move(type));
    for (auto& [name, value] : fields) {
        structFieldsEmplace(s->fields, name, std::move(value));
    }
    return Value::fromStruct(std::move(s));
}

TEST(DictKey, WhichValuesHaveKeys) {
    Value text = Value::fromString("1");
    Value movedString = Value::fromString("x");
    Value movedEnum = makeEnum("E", "A");
    // These two moves empty movedString and movedEnum, and the emptied sources are what the table
    // tests. They must yield no key without raising, unlike a valueless Value, which throws
    // std::bad_variant_access.
    Value keepString(std::move(movedString));
    Value keepEnum(std::move(movedEnum));
    Value unresolved = Value::fromRef(nullptr);

    struct Case {
        std::string_view name;
        Value value;
        // An empty optional means that the conversion must refuse the value. This is distinct from
        // DictKey(), which is the valid key for nil.
        std::optional<DictKey> expected;
    };
    // The ref case stores the address of text, so text has to be declared outside the table and
    // outlive it. Float 1.0 must be refused and not folded into the key for Int 1.
    const Case cases[] = {
        {"nil", Value(), DictKey()},
        {"bool true", Value::fromBool(true), DictKey::fromBool(true)},
        {"int 1", Value::fromInt(1), DictKey::fromInt(1)},
        {"string is copied", text, DictKey::fromString("1")},
        {"enum keeps type and case", makeEnum("Color", "Red"), DictKey::fromEnum("Color", "Red")},
        {"ref to a string is the string's key", Value::fromRef(&text), DictKey::fromString("1")},
        {"float never, not even integral", Value::fromFloat(1.0), std::nullopt},
        {"array", Value::fromArray(makeArrayObject()), std::nullopt},
        {"dict", Value::fromDict(makeDictObject()), std::nullopt},
        {"set", Value::fromSet(std::make_shared<SetObject>()), std::nullopt},
        {"queue", Value::fromQueue(std::make_shared<QueueObject>()), std::nullopt},
        {"function", Value::fromFunction(std::make_shared<FunctionObject>()), std::nullopt},
        {"closure", Value::fromClosure(std::make_shared<ClosureObject>()), std::nullopt},
        {"null ref", unresolved, std::nullopt},
        {"moved-from string", movedString, std::nullopt},
        {"moved-from enum", movedEnum, std::nullopt},
        {"moved-from struct", Value::fromStruct(nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DictKey> key = valueToDictKey(c.value);
        // The assertion comes before the comparisons because they dereference c.expected. Once
        // both sides agree, testing key alone is enough to know that both hold a value.
        ASSERT_EQ(key.has_value(), c.expected.has_value());
        if (key) {
            EXPECT_EQ(key->kind(), c.expected->kind());
            EXPECT_TRUE(dictKeysEqual(*key, *c.expected));
            EXPECT_EQ(hashDictKey(*key), hashDictKey(*c.expected));
        }
    }
}

TEST(DictKey, OneTrueAndTextOneAreThreeKeys) {
    auto dict = makeDictObject();
    const Value values[] = {Value::fromInt(1), Value::fromBool(true), Value::fromString("1"), Value::fromInt(1)};
    std::vector<bool> inserted;
    for (const Value& v : values) {
        // The second member of the pair is true for a new entry. Int 1, Bool true and String "1"
        // each add one, and the repeated Int 1 finds the first, which gives true, true, true,
        // false and a size of 3.
        inserted.push_back(dictFindOrInsert(dict->map, *valueToDictKey(v)).second);
    }
    EXPECT_EQ(inserted, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(dict->map.size(), 3u);
}

TEST(DictKey, StructKeysIgnoreFieldOrder) {
    Value a = makeStruct("P", {{"x", Value::fromInt(1)}, {"y", Value::fromInt(2)}});
    Value b = makeStruct("P", {{"y", Value::fromInt(2)}, {"x", Value::fromInt(1)}});
    const auto ka = valueToDictKey(a);
    const auto kb = valueToDictKey(b);
    ASSERT_TRUE(ka && kb);
    EXPECT_TRUE(dictKeysEqual(*ka, *kb));
    EXPECT_EQ(hashDictKey(*ka), hashDictKey(*kb));

    // The struct key is taken from ka before the struct changes and is read again afterwards, so
    // the later check sees the contents that were captured by the conversion.
    const auto& sk = ka->asStructKey();
    EXPECT_EQ(sk->typeName, "P");
    ASSERT_EQ(sk->fields.size(), 2u);
    EXPECT_EQ(sk->fields[0].first, "x");
    EXPECT_EQ(sk->fields[1].first, "y");

    // The key is a snapshot: later field changes do not reach it.
    a.asStruct()->fields.find(std::string_view("x"))->second = Value::fromInt(5);
    EXPECT_EQ(sk->fields[0].second.asInt(), 1);
    // Converting a again reads the changed field, so the new key has x = 5 while kb still has x =
    // 1.
    EXPECT_FALSE(dictKeysEqual(*valueToDictKey(a), *kb));

    struct Case {
        std::string_view name;
        Value other;
    };
    // Each entry departs from P{x: 1, y: 2} in a single respect, so a comparison that skips the
    // type name, the field count, a field name, a value or a key kind fails under its own case
    // name.
    const Case differing[] = {
        {"other type name", makeStruct("Q", {{"x", Value::fromInt(1)}, {"y", Value::fromInt(2)}})},
        {"other field value", makeStruct("P", {{"x", Value::fromInt(1)}, {"y", Value::fromInt(3)}})},
        {"fewer fields", makeStruct("P", {{"x", Value::fromInt(1)}})},
        {"field of another key kind", makeStruct("P", {{"x", Value::fromInt(1)}, {"y", Value::fromString("2")}})},
        {"other field name", makeStruct("P", {{"x", Value::fromInt(1)}, {"z", Value::fromInt(2)}})},
    };
    for (const Case& c : differing) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dictKeysEqual(*kb, *valueToDictKey(c.other)));
    }
}

TEST(DictKey, StructFieldsDecideWhetherThereIsAKey) {
    Value withArray = makeStruct("S", {{"items", Value::fromArray(makeArrayObject())}});
    // One field without a key denies the whole struct a key. valueToDictKey reports this as an
    // empty optional, and valueToStructKey as a null pointer.
    EXPECT_FALSE(valueToDictKey(withArray).has_value());
    EXPECT_EQ(valueToStructKey(withArray), nullptr);

    Value nested = makeStruct("Outer", {{"in", makeStruct("Inner", {{"v", Value::fromInt(7)}})}});
    const auto key = valueToStructKey(nested);
    ASSERT_NE(key, nullptr);
    // A struct inside a struct becomes a complete StructKey of its own, so the conversion recurses
    // and keeps the inner type name and fields.
    const DictKey& inner = key->fields.at(0).second;
    ASSERT_EQ(inner.kind(), DictKeyKind::StructKey);
    EXPECT_EQ(inner.asStructKey()->typeName, "Inner");
    EXPECT_EQ(inner.asStructKey()->fields.at(0).second.asInt(), 7);

    // The same struct reached twice without a cycle is fine.
    Value shared = makeStruct("Leaf", {});
    // Detecting cycles by remembering each struct ever visited would wrongly refuse this value. A
    // struct counts as a cycle when it is met again while its own fields are still being
    // converted.
    Value twice = makeStruct("Pair", {{"a", shared}, {"b", shared}});
    EXPECT_TRUE(valueToDictKey(twice).has_value());
    EXPECT_EQ(valueToStructKey(Value::fromInt(1)), nullptr);
}

TEST(DictKey, StructThatReachesItselfHasNoKey) {
    Value self = makeStruct("Node", {{"id", Value::fromInt(1)}});
    // Copying a struct Value shares the underlying object, so this field refers back to the struct
    // that holds it.
    structFieldsEmplace(self.asStruct()->fields, "next", self);
    EXPECT_FALSE(valueToDictKey(self).has_value());

    Value a = makeStruct("A", {});
    // b receives a before a has its "to" field. As both refer to the same object, adding that
    // field later closes the loop a to b to a, and the conversion must refuse it from either end.
    Value b = makeStruct("B", {{"back", a}});
    structFieldsEmplace(a.asStruct()->fields, "to", b);
    EXPECT_FALSE(valueToDictKey(a).has_value());
    EXPECT_FALSE(valueToDictKey(b).has_value());

    // Break the cycles so the objects are reclaimed.
    self.asStruct()->fields.clear();
    // Clearing a is enough for the pair: a then no longer holds b, so neither object is kept alive
    // by the other.
    a.asStruct()->fields.clear();
}

TEST(DictKey, NestingDeeperThanTheLimitHasNoKey) {
    // Builds exactly depth nested structs: one empty struct to start with, then depth - 1
    // wrappers. A depth of 3 runs the loop for i = 1 and 2 and gives three levels.
    auto chain = [](int depth) {
        Value v = makeStruct("N", {});
        for (int i = 1; i < depth; ++i) {
            v = makeStruct("N", {{"next", v}});
        }
        return v;
    };
    // The limit is inclusive: kMaxStructKeyDepth levels still have a key, and one more gives an
    // empty optional and not an exception.
    EXPECT_TRUE(valueToDictKey(chain(kMaxStructKeyDepth)).has_value());
    EXPECT_FALSE(valueToDictKey(chain(kMaxStructKeyDepth + 1)).has_value());
}

TEST(DictKey, EnumRawValueIsNotPartOfTheKey) {
    const auto plain = valueToDictKey(makeEnum("E", "A"));
    const auto raw = valueToDictKey(makeEnum("E", "A", 4));
    ASSERT_TRUE(plain && raw);
    // The raw value 4 is ignored, so both enums address the same dictionary entry. The type name
    // does count, as the F.A case shows.
    EXPECT_TRUE(dictKeysEqual(*plain, *raw));
    EXPECT_FALSE(dictKeysEqual(*plain, *valueToDictKey(makeEnum("F", "A"))));
}

TEST(DictKey, KeysConvertBackToFreshValues) {
    Value original = makeStruct("P", {{"x", Value::fromInt(1)}, {"name", Value::fromString("n")}});
    const DictKey key = *valueToDictKey(original);
    Value back = dictKeyToValue(key);
    ASSERT_EQ(back.kind(), ValueKind::Struct);
    // The conversion allocates a new struct. Although its fields hold the same contents,
    // valuesEqual tells it from the original, whereas keys made from structs compare by contents.
    EXPECT_NE(back.asStruct(), original.asStruct());
    EXPECT_FALSE(valuesEqual(back, original));
    EXPECT_EQ(back.asStruct()->typeName, "P");
    EXPECT_EQ(back.asStruct()->fields.size(), 2u);
    EXPECT_TRUE(valuesEqual(back.asStruct()->fields.find(std::string_view("x"))->second, Value::fromInt(1)));
    EXPECT_TRUE(valuesEqual(back.asStruct()->fields.find(std::string_view("name"))->second, Value::fromString("n")));

    struct Case {
        std::string_view name;
        DictKey key;
        std::string text;
    };
    const Case cases[] = {
        {"nil", DictKey(), "nil"},
        {"bool", DictKey::fromBool(false), "false"},
        {"int", DictKey::fromInt(-9), "-9"},
        {"string", DictKey::fromString("abc"), "abc"},
        {"enum", DictKey::fromEnum("Color", "Red"), "Color.Red"},
        {"empty struct key", DictKey::fromStructKey(nullptr), "<struct:null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueToString(dictKeyToValue(c.key)), c.text);
    }
    // Since the key never held a raw value, converting back cannot restore one, and the enum comes
    // out without it.
    const Value e = dictKeyToValue(DictKey::fromEnum("Color", "Red"));
    EXPECT_FALSE(e.asEnum()->hasRawValue);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(e.asEnum()->rawValue));
}

// Pinned values: FNV-1a 64 with the standard offset basis and prime, and the
// combine step; dictionaries' iteration order depends on every one of them.
TEST(DictKey, HashesArePinned) {
    // This key is put together by hand, so its fields must be added in the order a converted
    // struct would have, x before y. The combine step depends on that order.
    auto structKey = std::make_shared<StructKey>();
    structKey->typeName = "P";
    structKey->fields.emplace_back("x", DictKey::fromInt(1));
    structKey->fields.emplace_back("y", DictKey::fromInt(2));

    struct Case {
        std::string_view name;
        DictKey key;
        std::uint64_t hash;
    };
    // The kind is not mixed into a scalar's hash. Bool true hashes the single byte 1, just as a
    // one-byte text holding that byte does, and nil and an empty struct key both give 0. Equality
    // therefore has to tell kinds apart. Empty text folds in no bytes and so stays at the offset
    // basis.
    const Case cases[] = {
        {"nil", DictKey(), 0},
        {"empty string", DictKey::fromString(""), 0xcbf29ce484222325ULL},
        {"string a", DictKey::fromString("a"), 0xaf63dc4c8601ec8cULL},
        {"bool true is the byte 1", DictKey::fromBool(true), 0xaf63bc4c8601b62cULL},
        {"bool false is the byte 0", DictKey::fromBool(false), 0xaf63bd4c8601b7dfULL},
        {"int 1, little-endian bytes", DictKey::fromInt(1), 0x89cd31291d2aefa4ULL},
        {"int -1", DictKey::fromInt(-1), 0x8cf51a8bfca3883dULL},
        {"enum", DictKey::fromEnum("Color", "Red"), 0x6aa997c11988282fULL},
        {"struct key", DictKey::fromStructKey(structKey), 0x839ec58d0a64fa3dULL},
        {"empty struct key", DictKey::fromStructKey(nullptr), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hashDictKey(c.key), c.hash);
    }
    // Being a static_assert, this also requires fnv1a64 to stay usable in constant expressions.
    static_assert(fnv1a64("") == kFnvOffsetBasis);
}

// An Int key's hash is FNV-1a over all eight bytes, lowest first, whatever
// shortcut computes it: at every byte boundary and across the range.
TEST(DictKey, IntHashesCoverEveryByte) {
    // The slow reference version. Shifting an unsigned copy extracts the bytes lowest first on any
    // host, negative numbers included: 258 becomes 2, 1 and six zeros. The explicit length of 8
    // keeps those zero bytes in the hashed text.
    const auto plain = [](std::int64_t v) {
        char bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff);
        }
        return fnv1a64(std::string_view(bytes, 8));
    };
    std::vector<std::int64_t> keys = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
    // Stops at bit 62 because 1 << 63 does not fit in a signed 64-bit integer; the extremes are
    // already listed above. For bit 8 this adds 256, 255, 257, -256 and -257, which lie on both
    // sides of a byte boundary.
    for (int bit = 0; bit < 63; ++bit) {
        const std::int64_t p = std::int64_t{1} << bit;
        keys.insert(keys.end(), {p, p - 1, p + 1, -p, -p - 1});
    }
    // The fixed start makes each run test the same keys, and the unsigned arithmetic wraps by
    // definition. The growing shift varies the magnitude: a shift of 0 keeps all 64 bits, and a
    // shift of 63 leaves just 0 or 1.
    std::uint64_t x = 0x243f6a8885a308d3ULL;
    for (int i = 0; i < 1000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        keys.push_back(static_cast<std::int64_t>(x >> (i % 64)));
    }
    for (const std::int64_t k : keys) {
        ASSERT_EQ(hashIntKey(k), plain(k)) << k;
        ASSERT_EQ(hashDictKey(DictKey::fromInt(k)), plain(k)) << k;
    }
    // With eight zero bytes the xor changes nothing, so what remains is the basis multiplied by
    // the prime eight times.
    static_assert(hashIntKey(0) == fnvPrimePower(8) * kFnvOffsetBasis);
}

// Short text is held in the key, longer text in a block of its own: at
// every length a key holds inline (each copied in by its own loads) and
// past it, every key keeps its exact bytes (a NUL among them) through
// copies, moves and assignments, is made alike from a view, equals only
// the same text, hashes as its bytes do, and is found again by key and by
// view in a table that has grown and been copied.
TEST(DictKey, TextOfEveryLengthSurvivesCopiesMovesAndTables) {
    std::vector<std::size_t> lengths;
    // Runs one past the inline limit to cross into separately stored text. The lengths must stay
    // distinct, because the table below expects one entry per text; kInlineText + 1 therefore has
    // to stay below 24.
    for (std::size_t length = 0; length <= DictKey::kInlineText + 1; ++length) lengths.push_back(length);
    lengths.push_back(24);
    lengths.push_back(100);
    std::vector<std::string> texts;
    for (const std::size_t length : lengths) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) t.push_back(static_cast<char>('a' + i % 26));
        texts.push_back(t);
        // From three bytes up, a second variant has a NUL at index 1 with text after it, such as
        // a, NUL, c. Code that stops at a NUL would cut it to one byte.
        if (length > 2) {
            t[1] = '\0';
            texts.push_back(t);
        }
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const DictKey key = DictKey::fromString(text);
        EXPECT_EQ(key.asString(), text);
        EXPECT_EQ(hashDictKey(key), fnv1a64(text));
        DictKey copy = key;
        EXPECT_EQ(copy, key);
        DictKey moved = std::move(copy);
        EXPECT_EQ(moved.asString(), text);
        // A moved-from key keeps its String kind. Its text is not checked, but it must still
        // accept the assignment that follows.
        EXPECT_EQ(copy.kind(), DictKeyKind::String);  // NOLINT(bugprone-use-after-move): left holding text
        copy = moved;
        EXPECT_EQ(copy.asString(), text);
        // Switching to an Int first makes the next line move text into a key of another kind, and
        // not over existing text.
        copy = DictKey::fromInt(1);
        copy = std::move(moved);
        EXPECT_EQ(copy.asString(), text);
        // The view reads from a temporary Value that lives until the end of this full expression,
        // so the key has to take its own copy of the text.
        EXPECT_EQ(DictKey(*ScalarKeyView::of(Value::fromString(text))), key);
        EXPECT_EQ(DictKey(TextKeyView{text, nullptr}).asString(), text);
        // Comparing each pair covers texts that differ in length alone as well as texts of equal
        // length that differ just at the NUL.
        for (const std::string& other : texts) {
            EXPECT_EQ(DictKey::fromString(other) == key, other == text) << testing::PrintToString(other);
        }
    }

    DictMap map;
    initDictMap(map);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        dictFindOrInsert(map, DictKey::fromString(texts[i])).first->second =
            Value::fromInt(static_cast<std::int64_t>(i));
    }
    const DictMap copied = map;
    // The source is emptied before the lookups, so the copied table must own its keys. Text shared
    // with the original without ownership would be gone by now.
    map.clear();
    ASSERT_EQ(copied.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto byKey = copied.find(DictKey::fromString(texts[i]));
        ASSERT_NE(byKey, copied.end()) << i;
        EXPECT_EQ(byKey->first.asString(), texts[i]);
        EXPECT_EQ(byKey->second.asInt(), static_cast<std::int64_t>(i));
        // A lookup by view must land on the very entry that the lookup by key found, not merely on
        // one with an equal value.
        const auto byView = copied.find(*ScalarKeyView::of(Value::fromString(texts[i])));
        EXPECT_EQ(byView, byKey) << i;
    }
}

TEST(DictKey, FindOrInsertReturnsTheSameEntry) {
    auto dict = makeDictObject();
    auto [entry, inserted] = dictFindOrInsert(dict->map, DictKey::fromString("k"));
    EXPECT_TRUE(inserted);
    // A newly inserted entry starts with a nil value, and the caller fills it in through the
    // returned iterator.
    EXPECT_TRUE(entry->second.isNil());
    entry->second = Value::fromInt(10);

    auto [again, insertedAgain] = dictFindOrInsert(dict->map, DictKey::fromString("k"));
    EXPECT_FALSE(insertedAgain);
    // No insertion took place in between, so the first iterator is still valid to compare with.
    EXPECT_EQ(again, entry);
    EXPECT_EQ(again->second.asInt(), 10);

    auto set = std::make_shared<SetObject>();
    // A SetObject made directly needs its table initialised before the first insert, whereas the
    // result of makeDictObject is used as it is.
    initKeySet(set->set);
    EXPECT_TRUE(keySetInsert(set->set, DictKey::fromInt(3)).second);
    EXPECT_FALSE(keySetInsert(set->set, DictKey::fromInt(3)).second);
    EXPECT_TRUE(keySetInsert(set->set, DictKey::fromBool(true)).second);
    EXPECT_EQ(set->set.size(), 2u);
    EXPECT_TRUE(set->set.contains(DictKey::fromInt(3)));
}

// Scripts observe dictionary order: bucket order by key hash, insertion order
// within a bucket, re-bucketed as the table doubles. banana/grape, cherry/
// honeydew and date/kiwi share buckets once there are 16.
TEST(DictKey, DictOrderAfterGrowthIsPinned) {
    struct Case {
        std::string_view name;
        std::vector<std::string> inserted;
        std::vector<std::string> order;
    };
    // Reversing the insertion swaps just the words that share a bucket: banana, grape becomes
    // grape, banana, while fig, elder and apple keep their places.
    const Case cases[] = {
        {"forward",
         {"apple", "banana", "cherry", "date", "elder", "fig", "grape", "honeydew", "kiwi"},
         {"banana", "grape", "fig", "elder", "cherry", "honeydew", "date", "kiwi", "apple"}},
        {"reversed: shared buckets keep insertion order",
         {"kiwi", "honeydew", "grape", "fig", "elder", "date", "cherry", "banana", "apple"},
         {"grape", "banana", "fig", "elder", "honeydew", "cherry", "kiwi", "date", "apple"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dict = makeDictObject();
        for (std::size_t i = 0; i < c.inserted.size(); ++i) {
            dictFindOrInsert(dict->map, DictKey::fromString(c.inserted[i])).first->second =
                Value::fromInt(static_cast<std::int64_t>(i));
        }
        // The expected orders hold for 16 buckets, so the count is checked before the order. With
        // another count, different words would share buckets.
        ASSERT_EQ(dict->map.bucketCount(), 16u);
        std::vector<std::string> order;
        for (const auto& [key, value] : dict->map) {
            order.emplace_back(key.asString());
            // Each value is the index at which its key was inserted, so this shows that keys and
            // values stayed paired when the table was re-bucketed.
            EXPECT_EQ(c.inserted.at(static_cast<std::size_t>(value.asInt())), key.asString());
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(DictKey, ValuelessKeysAndValuesRaise) {
    DictKey k = DictKey::fromString("x");
    k.reset();
    EXPECT_TRUE(k.isValueless());
    // Copying a valueless key is allowed and carries the state over; the exception comes when the
    // contents are used.
    DictKey copy = k;
    EXPECT_TRUE(copy.isValueless());

    EXPECT_THROW((void)hashDictKey(k), std::bad_variant_access);
    // The valueless key is tried on both sides, since a comparison that checks kinds first could
    // return false without raising.
    EXPECT_THROW((void)dictKeysEqual(k, DictKey()), std::bad_variant_access);
    EXPECT_THROW((void)dictKeysEqual(DictKey(), k), std::bad_variant_access);
    EXPECT_THROW((void)dictKeyToValue(k), std::bad_variant_access);
    EXPECT_THROW((void)k.asString(), std::bad_variant_access);
    EXPECT_THROW((void)valueToDictKey(Value::makeValueless()), std::bad_variant_access);
    // The exception must also pass out of a struct's field. An array in the same place would just
    // give an empty optional.
    Value inStruct = makeStruct("S", {{"bad", Value::makeValueless()}});
    EXPECT_THROW((void)valueToDictKey(inStruct), std::bad_variant_access);

    // Assignment brings a valueless key back into normal use.
    k = DictKey::fromInt(4);
    EXPECT_EQ(k.asInt(), 4);
}

}  // namespace
