// Text keys looked up in dictionaries and sets past their first 8 buckets,
// where a lookup (the general one, the run loop's inline walk, the walk by
// each key's first word, an insert's, the insert of a key found absent)
// walks its bucket's chain comparing only String keys' texts:
// by the very text that was inserted, by an equal text of its own, by a text
// whose kept hash was forgotten, and among keys that share the lookup's
// whole hash (texts of equal length, an Int key, texts inline and on the
// heap), which only their bytes or their kind tell apart.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/value.h"
#include "script/vm/value_text.h"

namespace {

namespace Runtime = BrackwenScript::Script::Runtime;
using Runtime::DictKey;
using Runtime::DictMap;
using Runtime::KeySet;
using Runtime::ScalarKeyView;
using Runtime::Value;

// Text values whose kept hashes are forced, as if their bytes hashed so.
// A short text's block is the one every equal short text of the process
// shares, so the forced hashes are forgotten when the set goes: later tests
// hash those texts afresh rather than meeting this test's hash.
class ForcedHashes {
public:
    ForcedHashes() = default;
    ForcedHashes(const ForcedHashes&) = delete;
    ForcedHashes& operator=(const ForcedHashes&) = delete;
    ~ForcedHashes() {
        for (Value& v : forced_) v.textKeyHash()->forget();
    }
    Value text(const std::string& text, std::uint64_t hash) {
        Value v = Value::fromString(text);
        v.textKeyHash()->keep(hash);
        forced_.push_back(v);
        return v;
    }

private:
    std::vector<Value> forced_;
};

// A table's keys as text, in its walk order.
std::string keysInOrder(const DictMap& map) {
    std::string out;
    for (const auto& [key, value] : map) out += Runtime::valueToString(Runtime::dictKeyToValue(key)) + ",";
    return out;
}

TEST(DictTextLookup, ChainWalksTellTextsByBytesAndKind) {
    ForcedHashes forced;
    // Ordinary keys enough for 64 buckets, then keys that share one forced
    // hash with each other and with an Int key.
    std::vector<Value> keys;
    for (int i = 0; i < 40; ++i) {
        keys.push_back(
            Value::fromString(i % 4 == 0 ? "a-text-key-long-enough-" + std::to_string(i) : "key-" + std::to_string(i)));
    }
    constexpr std::int64_t kIntKey = 77;
    const std::uint64_t shared = Runtime::hashIntKey(kIntKey);
    const std::vector<std::string> sharing = {
        "abcdefgh",         "abcdefgx",         "zbcdefgh",          "abcdefg",          "",
        "exactly-sixteen!", "exactly-sixteen?", "seventeen-bytes-a", "seventeen-bytes-b"};
    for (const std::string& t : sharing) keys.push_back(forced.text(t, shared));

    DictMap dict;
    Runtime::initDictMap(dict);
    KeySet set;
    Runtime::dictFindOrInsert(dict, DictKey::fromInt(kIntKey)).first->second = Value::fromInt(-1);
    set.tryEmplace(DictKey::fromInt(kIntKey));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ScalarKeyView view = *ScalarKeyView::of(keys[i]);
        Runtime::dictFindOrInsert(dict, view).first->second = Value::fromInt(static_cast<std::int64_t>(i));
        set.tryEmplace(view);
    }
    ASSERT_GT(dict.bucketCount(), Runtime::kHashTableInitialBuckets);
    ASSERT_EQ(set.bucketCount(), dict.bucketCount());

    struct Case {
        std::string name;
        Value key;
        std::int64_t expected;  // -2: absent
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const std::string text = keys[i].asString();
        cases.push_back({"the inserted text \"" + text + "\"", keys[i], index});
        if (i < 40) {
            cases.push_back({"an equal text of its own \"" + text + "\"", Value::fromString(text), index});
            // Hashed and kept, then forgotten, as an append in place does.
            Value forgotten = Value::fromString(text);
            Runtime::hashDictKey(*ScalarKeyView::of(forgotten));
            forgotten.textKeyHash()->forget();
            cases.push_back({"a text whose hash was forgotten \"" + text + "\"", forgotten, index});
        } else {
            cases.push_back({"an equal text sharing the hash \"" + text + "\"", forced.text(text, shared), index});
        }
    }
    // Texts that share the forced hash (and a length) with stored keys, or
    // an Int key's hash, but none's bytes.
    for (const std::string& t :
         {std::string("abcdefgy"), std::string("abcdefh"), std::string("x"), std::string("exactly-sixteen."),
          std::string("seventeen-bytes-c"), std::string("a-much-longer-text-than-any-stored")}) {
        cases.push_back({"an absent text sharing the hash \"" + t + "\"", forced.text(t, shared), -2});
    }
    cases.push_back({"the text of the Int key", Value::fromString("77"), -2});
    cases.push_back({"the text of the Int key with its hash", forced.text("77", shared), -2});
    cases.push_back({"the Int key itself", Value::fromInt(kIntKey), -1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScalarKeyView view = *ScalarKeyView::of(c.key);
        auto* entry = dict.findEntry(view);
        ASSERT_EQ(entry != nullptr, c.expected != -2);
        if (entry != nullptr) {
            EXPECT_EQ(entry->second.asInt(), c.expected);
        }
        EXPECT_EQ(set.contains(view), c.expected != -2);
        if (view.kind == Runtime::DictKeyKind::String) {
            // The inline walk of the run loop's text lookups answers alike.
            DictMap::value_type* inDict = nullptr;
            ASSERT_TRUE(dict.findTextInBuckets(view, inDict));
            EXPECT_EQ(inDict, entry);
            const DictKey* inSet = nullptr;
            ASSERT_TRUE(set.findTextInBuckets(view, inSet));
            EXPECT_EQ(inSet != nullptr, c.expected != -2);
            // And the walk that compares each key's first word (kind,
            // length, stored hash) before any bytes.
            const Runtime::TextKeyView text{view.text, view.textHash};
            DictMap::value_type* byHead = nullptr;
            ASSERT_TRUE(dict.findTextByHead(text, byHead));
            EXPECT_EQ(byHead, entry);
            const DictKey* inSetByHead = nullptr;
            ASSERT_TRUE(set.findTextByHead(text, inSetByHead));
            EXPECT_EQ(inSetByHead, inSet);
            // So does the inline insert, which adds the key where the
            // general one would.
            DictMap grown = dict;
            std::pair<DictMap::value_type*, bool> placed;
            ASSERT_TRUE(grown.tryEmplaceText(text, placed));
            EXPECT_EQ(placed.second, c.expected == -2);
            EXPECT_EQ(placed.first->first.textOfString(), view.text);
            if (placed.second) {
                EXPECT_TRUE(placed.first->second.isNil());
            } else {
                EXPECT_EQ(placed.first->second.asInt(), c.expected);
            }
            DictMap general = dict;
            Runtime::dictFindOrInsert(general, view);
            EXPECT_EQ(keysInOrder(grown), keysInOrder(general));
            if (c.expected == -2) {
                // And the insert of a key a walk at its hash found absent,
                // which compares no key.
                DictMap absent = dict;
                DictMap::value_type* entry = nullptr;
                ASSERT_TRUE(absent.insertAbsentText(text, Runtime::hashDictKey(view), entry));
                EXPECT_EQ(entry->first.textOfString(), view.text);
                EXPECT_TRUE(entry->second.isNil());
                EXPECT_EQ(keysInOrder(absent), keysInOrder(general));
                EXPECT_EQ(absent.findEntry(view), entry);
            }
        }
        // Inserting finds the same entry and adds nothing.
        DictMap copy = dict;
        EXPECT_EQ(Runtime::dictFindOrInsert(copy, view).second, c.expected == -2);
    }
}

TEST(DictTextLookup, WalkByFirstWordLeavesSmallTablesToTheGeneralLookup) {
    DictMap dict;
    Runtime::initDictMap(dict);
    const Value key = Value::fromString("key");
    Runtime::dictFindOrInsert(dict, *ScalarKeyView::of(key)).first->second = Value::fromInt(1);
    ASSERT_EQ(dict.bucketCount(), Runtime::kHashTableInitialBuckets);
    DictMap::value_type* entry = nullptr;
    EXPECT_FALSE(dict.findTextByHead(Runtime::TextKeyView{key.asString(), key.textKeyHash()}, entry));
    EXPECT_EQ(entry, nullptr);
    // So does the insert of a key found absent.
    const Value other = Value::fromString("other");
    EXPECT_FALSE(dict.insertAbsentText(Runtime::TextKeyView{other.asString(), nullptr},
                                       Runtime::hashDictKey(*ScalarKeyView::of(other)), entry));
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(dict.size(), 1u);
}

}  // namespace
