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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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

// RunsOfIntKeysKeepTheOrder for runs whose keys step by `stride`.
void checkRunsKeepTheOrder(std::uint64_t stride, bool keptDense) {
    constexpr std::int64_t kRunLength = 60;
    // Runs from bases of every sign, one wrapping past INT64_MAX, beside
    // scattered Ints and text.
    const std::int64_t bases[] = {-100, 0, 5000, INT64_MAX - 25};
    std::vector<DictKey> pool;
    std::vector<std::int64_t> ints;
    for (const std::int64_t base : bases) {
        for (std::int64_t i = 0; i < kRunLength; ++i) {
            ints.push_back(
                static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(i) * stride));
            pool.push_back(DictKey::fromInt(ints.back()));
        }
    }
    std::vector<std::int64_t> scattered;
    for (const std::int64_t base : bases) {
        if (stride > 1) {
            // Between a run's keys: never the run's, whatever it holds.
            for (const std::uint64_t at : {std::uint64_t{5}, std::uint64_t{30}}) {
                scattered.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + at * stride + 1));
            }
        }
    }
    for (std::int64_t i = 0; i < 12; ++i) {
        scattered.push_back(100000 + 7919 * i);
    }
    for (const std::int64_t key : scattered) {
        ints.push_back(key);
        pool.push_back(DictKey::fromInt(key));
    }
    // The model names each key by one id.
    std::vector<std::int64_t> sorted = ints;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    const std::size_t intCount = pool.size();
    for (const char* text : {"a", "apple", "banana", "a key long enough to live on the heap", "fig", "kiwi"}) {
        pool.push_back(DictKey::fromString(text));
    }
    const KeyIndex keyIndex(pool);
    SplitMix rng{21};
    std::size_t stepsWithLongRuns = 0;
    std::size_t walksOfRuns = 0;
    for (int s = 0; s < 80; ++s) {
        DictMap table;
        OrderModel reference(keyIndex.hashes());
        // The run being extended: its key ids are runBase, runBase + 1, ...;
        // those below runFirst were taken from its front.
        std::size_t runBase = 0;
        std::size_t runFirst = 0;
        std::size_t runNext = 0;
        std::vector<std::size_t> touched;
        const bool calm = s % 2 == 0;
        for (int step = 0; step < 300; ++step) {
            const auto where = [&] { return ::testing::Message() << "sequence " << s << " step " << step; };
            const std::int64_t value = step;
            const auto putInt = [&](std::size_t id) {
                const auto [stored, inserted] = table.tryEmplaceIntValue(ints[id]);
                const bool expected = reference.find(id) == nullptr;
                EXPECT_EQ(inserted, expected) << where() << " key " << ints[id];
                *stored = Value::fromInt(value);
                reference.set(id, value);
                touched.push_back(id);
            };
            // Half the sequences mostly extend their run, the rest churn.
            const std::size_t op = calm && rng.percent(85) ? 0 : rng.below(100);
            if (op < 48) {
                // The run's next key.
                if (runNext < runBase + kRunLength) putInt(runNext++);
            } else if (op < 53) {
                // A new run, possibly over keys already there.
                runBase = rng.below(4) * kRunLength;
                runNext = runBase + rng.below(kRunLength - 10);
                runFirst = runNext;
                putInt(runNext++);
            } else if (op < 59) {
                putInt(rng.below(intCount));
            } else if (op < 63) {
                const std::size_t id = intCount + rng.below(pool.size() - intCount);
                dictFindOrInsert(table, pool[id]).first->second = Value::fromInt(value);
                reference.set(id, value);
            } else if (op < 68) {
                // An update of a key the run already has.
                if (runNext > runBase) putInt(runBase + rng.below(runNext - runBase));
            } else if (op < 71) {
                // The run's last key, which may go from the array alone.
                if (runNext > runBase) {
                    --runNext;
                    EXPECT_EQ(table.erase(pool[runNext]), reference.erase(runNext) ? 1u : 0u) << where();
                }
            } else if (op < 74) {
                // The run's first key, which may go from the array alone,
                // by the run loop's removal.
                if (runFirst < runNext) {
                    const std::size_t id = runFirst++;
                    Value removed = Value::fromInt(-1);
                    const OrderModel::Entry* had = reference.find(id);
                    const std::int64_t expected = had != nullptr ? had->second : -1;
                    EXPECT_EQ(table.eraseIntInto(ints[id], removed), reference.erase(id) ? 1u : 0u) << where();
                    EXPECT_EQ(removed.asInt(), expected) << where();
                }
            } else if (op < 78) {
                const std::size_t id = rng.below(pool.size());
                Value removed = Value::fromInt(-1);
                const OrderModel::Entry* had = reference.find(id);
                const std::int64_t expected = had != nullptr ? had->second : -1;
                EXPECT_EQ(table.eraseInto(pool[id], removed), reference.erase(id) ? 1u : 0u) << where();
                EXPECT_EQ(removed.asInt(), expected) << where();
            } else if (op < 86) {
                // A walk, part-way or whole, then the order.
                walksOfRuns += table.denseCount() != 0 ? 1 : 0;
                auto it = table.begin();
                for (std::size_t n = rng.below(4); n > 0 && it != table.end(); --n) ++it;
                const auto seen = walk(table, keyIndex);
                ASSERT_EQ(seen, reference.order()) << where();
                ASSERT_EQ(table.bucketCount(), reference.bucketCount()) << where();
                ASSERT_EQ(table.denseCount(), 0u) << where();
            } else if (op < 89) {
                const DictMap copy = table;
                ASSERT_EQ(walk(copy, keyIndex), reference.order()) << where();
                table = copy;
            } else if (op < 91) {
                DictMap moved(std::move(table));
                EXPECT_TRUE(table.empty()) << where();  // NOLINT(bugprone-use-after-move)
                table = std::move(moved);
            } else if (op < 92) {
                table.clear();
                reference.clear();
            } else if (op < 96) {
                // A lookup that hands out an entry (dissolves a run holding
                // the key) against one that gives the value alone.
                const std::size_t id = rng.below(intCount);
                const OrderModel::Entry* had = reference.find(id);
                const auto* entry = table.findEntry(pool[id]);
                ASSERT_EQ(entry != nullptr, had != nullptr) << where();
                if (entry != nullptr) {
                    EXPECT_EQ(entry->second.asInt(), had->second) << where();
                }
            } else {
                const std::size_t id = rng.below(pool.size());
                EXPECT_EQ(table.contains(pool[id]), reference.find(id) != nullptr) << where();
            }
            stepsWithLongRuns += table.denseCount() >= 10 ? 1 : 0;
            ASSERT_EQ(table.size(), reference.size()) << where();
            // The keys touched lately and a few others, by the Int paths
            // that leave a run as it is.
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t id =
                    k < 2 && !touched.empty() ? touched[touched.size() - 1 - k % touched.size()] : rng.below(intCount);
                const OrderModel::Entry* had = reference.find(id);
                const Value* found = table.findIntValue(ints[id]);
                ASSERT_EQ(found != nullptr, had != nullptr) << where() << " key " << ints[id];
                if (found != nullptr) {
                    ASSERT_EQ(found->asInt(), had->second) << where() << " key " << ints[id];
                }
            }
        }
        ASSERT_EQ(walk(table, keyIndex), reference.order()) << "sequence " << s;
    }
    // The sequences did build runs and walk them.
    if (keptDense) {
        EXPECT_GT(stepsWithLongRuns, 1000u);
        EXPECT_GT(walksOfRuns, 100u);
    } else {
        EXPECT_EQ(stepsWithLongRuns, 0u);
    }
}

// Dictionaries whose Int keys come in runs, filled through the run loop's
// Int insert (tryEmplaceIntValue), which keeps a run as a dense part: runs
// made, extended, broken by other Int or text keys, shortened by removing
// their last key, dissolved by a removal in the middle, a walk, a copy or a
// lookup that hands out an entry, and started again. Contents and count are
// checked after every step without anything that would dissolve the run;
// the order at each walk, against the plain rule. The runs' keys step by
// one, or by a stride that a run takes from its second key; keys between a
// strided run's own are among the scattered ones.
TEST(DictOrder, RunsOfIntKeysKeepTheOrder) {
    struct Case {
        std::string_view name;
        std::uint64_t stride;
        // Whether the table keeps such runs as a dense part.
        bool keptDense;
    };
    const Case cases[] = {
        {"consecutive keys", 1, true},
        {"an odd stride", 3, true},
        {"an even stride", 8, true},
        {"a stride of an odd factor and a power of two", 12, true},
        {"the widest stride kept", std::uint64_t{1} << 32, true},
        {"a stride too wide to keep", (std::uint64_t{1} << 32) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkRunsKeepTheOrder(c.stride, c.keptDense);
    }
}

// A run used as a queue: keys stored at its end and taken from its front,
// the table holding a window of the latest. The run stays one array through
// every removal, the room at its front taken back as it fills, and every key
// reads as held exactly while inside the window.
TEST(DictOrder, RunsTakenFromTheFrontKeepTheirKeys) {
    struct Case {
        std::string_view name;
        std::int64_t base;
        std::uint64_t stride;
        std::int64_t window;
    };
    const Case cases[] = {
        {"consecutive keys, one held", 0, 1, 1},
        {"consecutive keys, a window past the first block", 0, 1, 100},
        {"strided keys, a long window", 7, 3, 1000},
        {"an even stride from below zero", -5000, 8, 50},
        {"keys wrapping past the greatest Int", INT64_MAX - 400, 2, 30},
    };
    constexpr std::int64_t kSteps = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keyAt = [&c](std::int64_t i) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(c.base) +
                                             static_cast<std::uint64_t>(i) * c.stride);
        };
        DictMap table;
        // Nodes first, as a run needs, under keys far from the run's.
        for (std::int64_t i = 0; i < 8; ++i) {
            *table.tryEmplaceIntValue(1'000'000'000'000 + i).first = Value::fromInt(-1);
        }
        for (std::int64_t i = 0; i < kSteps; ++i) {
            const auto [stored, inserted] = table.tryEmplaceIntValue(keyAt(i));
            ASSERT_TRUE(inserted) << i;
            *stored = Value::fromInt(i);
            const std::int64_t oldest = i - c.window;
            if (oldest >= 0) {
                Value removed;
                ASSERT_EQ(table.eraseIntInto(keyAt(oldest), removed), 1u) << i;
                ASSERT_EQ(removed.asInt(), oldest) << i;
            }
            const std::int64_t first = std::max<std::int64_t>(0, oldest + 1);
            ASSERT_EQ(table.size(), static_cast<std::size_t>(8 + i - first + 1)) << i;
            // Just before the window, its first, its last, just past it, and
            // a key between two of the run's.
            for (const std::int64_t at : {first - 1, first, i, i + 1}) {
                const Value* found = table.findIntValue(keyAt(at));
                const bool held = at >= first && at <= i;
                ASSERT_EQ(found != nullptr, held) << i << " at " << at;
                if (held) {
                    ASSERT_EQ(found->asInt(), at) << i;
                }
            }
            if (c.stride > 1) {
                ASSERT_EQ(table.findIntValue(keyAt(i) - 1), nullptr) << i;
            }
        }
        EXPECT_EQ(table.denseCount(), static_cast<std::size_t>(c.window));
        // A walk sees the window's keys once each (their order is the other
        // tests' concern).
        std::vector<std::int64_t> walked;
        for (const auto& [key, value] : table) {
            if (value.asInt() >= 0) walked.push_back(key.asInt());
        }
        std::sort(walked.begin(), walked.end(), [&](std::int64_t a, std::int64_t b) {
            return static_cast<std::uint64_t>(a - c.base) < static_cast<std::uint64_t>(b - c.base);
        });
        ASSERT_EQ(walked.size(), static_cast<std::size_t>(c.window));
        for (std::int64_t j = 0; j < c.window; ++j) {
            ASSERT_EQ(walked[static_cast<std::size_t>(j)], keyAt(kSteps - c.window + j));
        }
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
