// Dictionary and set tables: iteration order under long mixed edit
// sequences, entries that never move, and failed inserts and copies.
//
// Scripts see the order (walks, key snapshots, JSON texts), so however the
// table stores its entries, the order must stay what it has always been:
// buckets in index order, insertion order inside a bucket, buckets split in
// place when the table doubles past a load factor of one. The reference below
// is that rule written plainly; the recorded digests were taken from the
// one-node-per-entry table, so a reference that drifted with the table would
// still be caught.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "tests/script/vm/dict_order_model.h"

namespace {

using namespace BrackwenScript::Script::Runtime;
using BrackwenScript::Script::Runtime::Testing::OrderModel;
using BrackwenScript::Script::Runtime::Testing::SplitMix;

// Keys of every kind, with short and heap-sized strings and enough Ints to
// make the table grow several times.
std::vector<DictKey> makeKeyPool() {
    std::vector<DictKey> keys;
    keys.push_back(DictKey::nil());
    keys.push_back(DictKey::fromBool(false));
    keys.push_back(DictKey::fromBool(true));
    for (std::int64_t i = -8; i < 48; ++i) {
        keys.push_back(DictKey::fromInt(i));
    }
    keys.push_back(DictKey::fromInt(INT64_MIN));
    keys.push_back(DictKey::fromInt(INT64_MAX));
    for (const char* text : {"", "a", "b", "apple", "banana", "cherry", "date", "elder", "fig", "grape", "honeydew",
                             "kiwi", "a key long enough to live on the heap", "another key well past the short form"}) {
        keys.push_back(DictKey::fromString(text));
    }
    keys.push_back(DictKey::fromEnum("Color", "Red"));
    keys.push_back(DictKey::fromEnum("Color", "Green"));
    keys.push_back(DictKey::fromEnum("Shape", "Red"));
    auto point = std::make_shared<StructKey>();
    point->typeName = "Point";
    point->fields = {{"x", DictKey::fromInt(1)}, {"y", DictKey::fromInt(2)}};
    keys.push_back(DictKey::fromStructKey(point));
    auto other = std::make_shared<StructKey>(*point);
    other->fields[1].second = DictKey::fromString("2");
    keys.push_back(DictKey::fromStructKey(other));
    return keys;
}

// The pool's keys by hash (no two share one), so that a walk maps back to key
// indices cheaply.
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<DictKey>& pool) : pool_(&pool) {
        for (std::size_t i = 0; i < pool.size(); ++i) {
            hashes_.push_back(hashDictKey(pool[i]));
            EXPECT_TRUE(byHash_.emplace(hashes_.back(), i).second) << "two pool keys share a hash";
        }
    }
    const std::vector<std::uint64_t>& hashes() const { return hashes_; }
    std::size_t operator()(const DictKey& key) const {
        const auto it = byHash_.find(hashDictKey(key));
        if (it == byHash_.end() || !dictKeysEqual((*pool_)[it->second], key)) {
            ADD_FAILURE() << "walk returned a key that was never inserted";
            return pool_->size();
        }
        return it->second;
    }

private:
    const std::vector<DictKey>* pool_;
    std::vector<std::uint64_t> hashes_;
    std::unordered_map<std::uint64_t, std::size_t> byHash_;
};

template <class Table>
std::vector<OrderModel::Entry> walk(const Table& table, const KeyIndex& keyIndex) {
    std::vector<OrderModel::Entry> out;
    for (const auto& entry : table) {
        if constexpr (std::is_same_v<Table, KeySet>) {
            out.emplace_back(keyIndex(entry), 0);
        } else {
            out.emplace_back(keyIndex(entry.first), entry.second.asInt());
        }
    }
    return out;
}

std::uint64_t mix(std::uint64_t digest, std::uint64_t x) { return hashCombine(digest, x); }

// Runs `sequences` edit sequences of `steps` edits on a Table and the
// reference side by side, comparing the walk after every edit, and gives a
// digest of every walk seen.
template <class Table>
void runSequences(std::uint64_t seed, int sequences, int steps, std::uint64_t& digest) {
    constexpr bool kIsSet = std::is_same_v<Table, KeySet>;
    const std::vector<DictKey> pool = makeKeyPool();
    const KeyIndex keyIndex(pool);
    SplitMix rng{seed};
    digest = kFnvOffsetBasis;
    for (int s = 0; s < sequences; ++s) {
        // Small key ranges churn a few buckets; the whole pool grows the table.
        const std::size_t range = std::size_t{4} << rng.below(5);
        const std::size_t keyCount = range < pool.size() ? range : pool.size();
        const std::size_t firstKey = rng.below(pool.size() - keyCount + 1);
        Table table;
        OrderModel reference(keyIndex.hashes());
        for (int step = 0; step < steps; ++step) {
            // Streamed only when an expectation fails.
            const auto where = [&] { return ::testing::Message() << "sequence " << s << " step " << step; };
            const std::size_t key = firstKey + rng.below(keyCount);
            const std::int64_t value = kIsSet ? 0 : step;
            const std::size_t op = rng.below(100);
            if (op < 50) {
                // Insert, or overwrite in place.
                if constexpr (kIsSet) {
                    const std::size_t sizeBefore = reference.size();
                    reference.set(key, value);
                    EXPECT_EQ(keySetInsert(table, pool[key]).second, reference.size() != sizeBefore) << where();
                } else {
                    dictFindOrInsert(table, pool[key]).first->second = Value::fromInt(value);
                    reference.set(key, value);
                }
            } else if (op < 78) {
                EXPECT_EQ(table.erase(pool[key]), reference.erase(key) ? 1u : 0u) << where();
            } else if (op < 92) {
                // Remove the n-th entry of a walk; the walk goes on from the
                // entry that followed it.
                if (!table.empty()) {
                    const auto before = reference.order();
                    const std::size_t n = rng.below(before.size());
                    auto it = table.begin();
                    std::advance(it, static_cast<std::ptrdiff_t>(n));
                    auto next = table.erase(it);
                    reference.erase(before[n].first);
                    const std::vector<OrderModel::Entry> rest(before.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                                                              before.end());
                    std::vector<OrderModel::Entry> seen;
                    for (; next != table.end(); ++next) {
                        if constexpr (kIsSet) {
                            seen.emplace_back(keyIndex(*next), 0);
                        } else {
                            seen.emplace_back(keyIndex(next->first), next->second.asInt());
                        }
                    }
                    EXPECT_EQ(seen, rest) << where();
                }
            } else if (op < 95) {
                Table copy = table;
                table = std::move(copy);
            } else if (op < 97) {
                Table moved(std::move(table));
                EXPECT_TRUE(table.empty()) << where();  // NOLINT(bugprone-use-after-move)
                EXPECT_EQ(table.bucketCount(), kHashTableInitialBuckets) << where();
                table = moved;
            } else if (op < 99) {
                table.clear();
                reference.clear();
            } else {
                table.resetToInitial();
                reference.reset();
            }
            const auto seen = walk(table, keyIndex);
            ASSERT_EQ(seen, reference.order()) << where();
            ASSERT_EQ(table.size(), reference.size()) << where();
            ASSERT_EQ(table.bucketCount(), reference.bucketCount()) << where();
            digest = mix(digest, table.bucketCount());
            for (const auto& [k, v] : seen) {
                digest = mix(mix(digest, k), static_cast<std::uint64_t>(v));
            }
        }
    }
}

TEST(DictOrder, WalksFollowTheRecordedOrder) {
    struct Case {
        std::uint64_t seed;
        bool set;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {1, false, 4713064026173259898ULL},
        {2, false, 15172514171138710398ULL},
        {3, true, 13891266378654502702ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        std::uint64_t digest = 0;
        if (c.set) {
            runSequences<KeySet>(c.seed, 30, 250, digest);
        } else {
            runSequences<DictMap>(c.seed, 30, 250, digest);
        }
        EXPECT_EQ(digest, c.digest);
    }
}

// Host code keeps references into a dictionary while inserting into it.
TEST(DictStorage, EntriesStayPutAsTheTableGrows) {
    DictMap map;
    auto [first, inserted] = dictFindOrInsert(map, DictKey::fromString("first"));
    ASSERT_TRUE(inserted);
    first->second = Value::fromString("kept");
    const DictKey* key = &first->first;
    Value* value = &first->second;
    for (std::int64_t i = 0; i < 1000; ++i) {
        dictFindOrInsert(map, DictKey::fromInt(i)).first->second = Value::fromInt(i);
    }
    for (std::int64_t i = 0; i < 1000; i += 2) {
        map.erase(DictKey::fromInt(i));
    }
    for (std::int64_t i = 1000; i < 1500; ++i) {
        dictFindOrInsert(map, DictKey::fromInt(i)).first->second = Value::fromInt(i);
    }
    const auto again = map.find(DictKey::fromString("first"));
    ASSERT_NE(again, map.end());
    EXPECT_EQ(&again->first, key);
    EXPECT_EQ(&again->second, value);
    EXPECT_EQ(value->asString(), "kept");
    EXPECT_EQ(map.size(), 1001u);
    for (std::int64_t i = 1; i < 1500; i += (i < 1000 ? 2 : 1)) {
        const auto it = map.find(DictKey::fromInt(i));
        ASSERT_NE(it, map.end()) << i;
        EXPECT_EQ(it->second.asInt(), i);
    }
}

// Refuses negative values when made and copies of 13; carries a heap string so
// that a value left behind shows as a leak.
struct Fussy {
    explicit Fussy(int v) : v(v), text(40, 'x') {
        if (v < 0) {
            throw std::runtime_error("refused");
        }
    }
    Fussy(const Fussy& other) : v(other.v), text(other.text) {
        if (v == 13) {
            throw std::runtime_error("refused copy");
        }
    }
    Fussy(Fussy&&) = default;
    int v;
    std::string text;
};
struct IntHash {
    std::uint64_t operator()(int k) const { return static_cast<std::uint64_t>(k); }
};
struct IntEqual {
    bool operator()(int a, int b) const { return a == b; }
};
using FussyTable = ChainedHashTable<int, Fussy, IntHash, IntEqual, true>;

std::vector<int> keysOf(const FussyTable& table) {
    std::vector<int> keys;
    for (const auto& [k, value] : table) {
        EXPECT_EQ(value.v, k);
        keys.push_back(k);
    }
    return keys;
}

TEST(DictStorage, AFailedInsertOrCopyLeavesTheTableWhole) {
    FussyTable table;
    EXPECT_THROW(table.tryEmplace(5, -1), std::runtime_error);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());

    std::vector<int> expected;
    for (int k = 0; k < 20; ++k) {
        table.tryEmplace(k, k);
        expected.push_back(k);
        EXPECT_THROW(table.tryEmplace(100 + k, -1), std::runtime_error);
    }
    EXPECT_EQ(keysOf(table), expected);
    EXPECT_FALSE(table.contains(105));

    EXPECT_THROW(FussyTable copy(table), std::runtime_error);
    EXPECT_EQ(keysOf(table), expected);
    table.erase(13);
    const FussyTable copy(table);
    EXPECT_EQ(keysOf(copy), keysOf(table));
    EXPECT_EQ(copy.size(), 19u);
}

// Counts its live instances, so that an entry torn down twice, or never,
// or storage torn down that never held an entry, shows in the count.
struct Counted {
    static inline long live = 0;
    explicit Counted(int v) : v(v) { ++live; }
    Counted(const Counted& other) : v(other.v) { ++live; }
    ~Counted() { --live; }
    int v;
};
using CountedTable = ChainedHashTable<int, Counted, IntHash, IntEqual, true>;

// Every way a table can be emptied, after storage was handed out in each
// way it can be: fresh chunks partly used, removed nodes reused or left
// free, room reserved ahead, a copy.
TEST(DictStorage, EveryEntryIsTornDownOnce) {
    struct Case {
        const char* name;
        int inserts;
        int removeEvery;  // 0: none
        int reinserts;
        int reserved;  // before the inserts; 0: none
    };
    const Case cases[] = {
        {"one chunk partly used", 1, 0, 0, 0},
        {"several chunks, the newest partly used", 1000, 0, 0, 0},
        {"removed nodes left free", 1000, 3, 0, 0},
        {"removed nodes all taken again", 1000, 3, 334, 0},
        {"removed nodes taken again and a new chunk begun", 1000, 3, 700, 0},
        {"room reserved and partly used", 100, 0, 0, 300},
        {"room reserved after inserts", 10, 0, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool viaClear : {true, false}) {
            {
                CountedTable table;
                int key = 0;
                if (c.reserved > 0 && c.inserts > c.reserved) {
                    table.reserveEntries(static_cast<std::size_t>(c.reserved));
                }
                for (; key < c.inserts; ++key) table.tryEmplace(key, key);
                if (c.reserved > 0 && c.inserts <= c.reserved) {
                    table.reserveEntries(static_cast<std::size_t>(c.reserved));
                }
                if (c.removeEvery > 0) {
                    for (int k = 0; k < c.inserts; k += c.removeEvery) table.erase(k);
                }
                for (int i = 0; i < c.reinserts; ++i, ++key) table.tryEmplace(key, key);
                EXPECT_EQ(Counted::live, static_cast<long>(table.size()));
                const CountedTable copy(table);
                EXPECT_EQ(Counted::live, 2 * static_cast<long>(table.size()));
                if (viaClear) {
                    table.clear();
                    EXPECT_EQ(Counted::live, static_cast<long>(copy.size()));
                    EXPECT_EQ(table.begin(), table.end());
                    table.tryEmplace(7, 7);
                    EXPECT_EQ(Counted::live, static_cast<long>(copy.size()) + 1);
                }
            }
            EXPECT_EQ(Counted::live, 0);
            Counted::live = 0;
        }
    }
}

}  // namespace
