// Tables with many Int keys against a plain model of the order rule, under
// long random edit sequences: the tables find Int keys by value and join
// new Int entries to their buckets only when something walks or edits the
// chains, so every kind of operation is mixed in at random points between
// those joins and checked at once, lookups after every edit and whole walks
// now and then (a walk joins everything pending, so walking after every
// edit would hide the pending state). Int keys are looked up by view and as
// Ints too (findIntEntry, the run loop's way), text keys as text alone too
// (findTextEntry, compiled code's way).
//
// Key families: dense, strided and spread Ints that fill the Int index in
// order, negative and 64-bit ones, a family that shares one slot under the
// index's first moduli (the index grows past it), one whose halves cancel
// when the index folds a key to 32 bits, so that it shares one slot under
// every modulus (the index gives itself up, the table goes on with its
// buckets), and keys of every other kind, which live in the chains only.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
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

enum class Family { Dense, Strided, Spread, Negative, Wide, Colliding, SameFold, OtherKinds };
constexpr std::size_t kFamilyCount = 8;

DictKey sameFoldKey(std::int64_t i) { return DictKey::fromInt((i << 32) | i); }

struct KeyPool {
    std::vector<DictKey> keys;
    std::vector<std::uint64_t> hashes;
    std::vector<std::size_t> byFamily[kFamilyCount];
    std::unordered_map<std::uint64_t, std::size_t> byHash;

    void add(Family family, DictKey key) {
        const std::uint64_t h = hashDictKey(key);
        if (!byHash.emplace(h, keys.size()).second) {
            return;  // the same key in another family
        }
        byFamily[static_cast<std::size_t>(family)].push_back(keys.size());
        hashes.push_back(h);
        keys.push_back(std::move(key));
    }
    std::size_t idOf(const DictKey& key) const {
        const auto it = byHash.find(hashDictKey(key));
        if (it == byHash.end() || !dictKeysEqual(keys[it->second], key)) {
            ADD_FAILURE() << "the table holds a key that was never inserted";
            return keys.size();
        }
        return it->second;
    }
};

KeyPool makeIntKeyPool() {
    KeyPool pool;
    for (std::int64_t i = 0; i < 1500; ++i) pool.add(Family::Dense, DictKey::fromInt(i));
    for (std::int64_t i = 0; i < 1500; ++i) pool.add(Family::Strided, DictKey::fromInt(i * 7));
    for (std::int64_t i = 0; i < 600; ++i) pool.add(Family::Spread, DictKey::fromInt(i * 7919));
    for (std::int64_t i = 1; i <= 300; ++i) pool.add(Family::Negative, DictKey::fromInt(-i));
    pool.add(Family::Negative, DictKey::fromInt(INT64_MIN));
    for (std::int64_t i = 1; i <= 200; ++i) pool.add(Family::Wide, DictKey::fromInt((i << 40) | i));
    pool.add(Family::Wide, DictKey::fromInt(INT64_MAX));
    // 13 * 31 * 61 * 127: one slot under each of the index's first four moduli.
    for (std::int64_t i = 1; i <= 120; ++i) pool.add(Family::Colliding, DictKey::fromInt(i * 3122041));
    for (std::int64_t i = 1; i <= 100; ++i) pool.add(Family::SameFold, sameFoldKey(i));
    pool.add(Family::OtherKinds, DictKey::nil());
    pool.add(Family::OtherKinds, DictKey::fromBool(false));
    pool.add(Family::OtherKinds, DictKey::fromBool(true));
    for (int i = 0; i < 150; ++i) pool.add(Family::OtherKinds, DictKey::fromString("s" + std::to_string(i)));
    pool.add(Family::OtherKinds, DictKey::fromString("a key long enough to live on the heap"));
    pool.add(Family::OtherKinds, DictKey::fromEnum("Color", "Red"));
    auto point = std::make_shared<StructKey>();
    point->typeName = "Point";
    point->fields = {{"x", DictKey::fromInt(1)}, {"y", DictKey::fromInt(2)}};
    pool.add(Family::OtherKinds, DictKey::fromStructKey(point));
    return pool;
}

template <class Table>
constexpr bool kIsKeySet = std::is_same_v<Table, KeySet>;

template <class Table, class It>
OrderModel::Entry entryAt(const KeyPool& pool, It it) {
    if constexpr (kIsKeySet<Table>) {
        return {pool.idOf(*it), 0};
    } else {
        return {pool.idOf(it->first), it->second.asInt()};
    }
}

template <class Table>
std::vector<OrderModel::Entry> walkTable(const Table& table, const KeyPool& pool) {
    std::vector<OrderModel::Entry> out;
    for (auto it = table.begin(); it != table.end(); ++it) out.push_back(entryAt<Table>(pool, it));
    return out;
}

// The view the run loop's in-place calls look keys up by, where the key has one.
std::optional<ScalarKeyView> viewOf(const DictKey& key) {
    switch (key.kind()) {
        case DictKeyKind::Nil:
            return ScalarKeyView{};
        case DictKeyKind::Bool:
            return ScalarKeyView{.kind = DictKeyKind::Bool, .b = key.asBool(), .i = 0, .text = {}};
        case DictKeyKind::Int:
            return ScalarKeyView{.kind = DictKeyKind::Int, .b = false, .i = key.asInt(), .text = {}};
        case DictKeyKind::String:
            return ScalarKeyView{.kind = DictKeyKind::String, .b = false, .i = 0, .text = key.asString()};
        default:
            return std::nullopt;
    }
}

// How one sequence draws its keys and how often it walks.
struct SequenceShape {
    const char* name;
    // Dense, Strided, Spread, Negative, Wide, Colliding, SameFold, OtherKinds
    std::size_t weights[kFamilyCount];
    std::size_t walkPercentTenths;  // chance of a whole walk per edit, in tenths of a percent
    std::size_t erasePercent;
    int steps;
};

template <class Table>
void runShape(const KeyPool& pool, const SequenceShape& shape, std::uint64_t seed) {
    SplitMix rng{seed};
    std::vector<std::size_t> drawFrom;
    for (std::size_t f = 0; f < kFamilyCount; ++f) {
        for (std::size_t w = 0; w < shape.weights[f]; ++w) drawFrom.push_back(f);
    }
    const auto drawKey = [&] {
        const auto& family = pool.byFamily[drawFrom[rng.below(drawFrom.size())]];
        return family[rng.below(family.size())];
    };
    Table table;
    OrderModel model(pool.hashes);
    for (int step = 0; step < shape.steps; ++step) {
        const auto where = [&] { return ::testing::Message() << shape.name << ", step " << step; };
        const std::size_t key = drawKey();
        const DictKey& k = pool.keys[key];
        const std::int64_t value = kIsKeySet<Table> ? 0 : step;
        const std::size_t op = rng.below(1000);
        const std::size_t eraseEnd = shape.erasePercent * 10;
        if (op < eraseEnd) {
            // Removal by key, or through an iterator a lookup gave.
            if (rng.percent(70)) {
                ASSERT_EQ(table.erase(k), model.erase(key) ? 1U : 0U) << where();
            } else if (auto it = table.find(k); it != table.end()) {
                const std::optional<OrderModel::Entry> expected = model.after(key);
                auto next = table.erase(it);
                model.erase(key);
                if (expected) {
                    ASSERT_NE(next, table.end()) << where();
                    ASSERT_EQ(entryAt<Table>(pool, next), *expected) << where();
                } else {
                    ASSERT_EQ(next, table.end()) << where();
                }
            } else {
                ASSERT_EQ(model.find(key), nullptr) << where();
            }
        } else if (op < eraseEnd + 40) {
            // A walk that starts at an entry a lookup found.
            if (auto it = table.find(k); it != table.end()) {
                const std::optional<OrderModel::Entry> expected = model.after(key);
                ++it;
                if (expected) {
                    ASSERT_NE(it, table.end()) << where();
                    ASSERT_EQ(entryAt<Table>(pool, it), *expected) << where();
                } else {
                    ASSERT_EQ(it, table.end()) << where();
                }
            }
        } else if (op < eraseEnd + 55) {
            // A copy goes on in place of the original, or beside it.
            Table copy = table;
            ASSERT_EQ(walkTable(copy, pool), model.order()) << where();
            if (rng.percent(50)) {
                table = std::move(copy);
            }
        } else if (op < eraseEnd + 58) {
            table.clear();
            model.clear();
        } else if (op < eraseEnd + 60) {
            table.resetToInitial();
            model.reset();
        } else {
            // Insert, or overwrite in place; by key, by in-place view, or
            // an Int key held as an Int, as the run loop and compiled code
            // store one (tryEmplaceInt).
            const bool inserted = model.set(key, value);
            const std::optional<ScalarKeyView> view = viewOf(k);
            if (const std::int64_t* i = k.intIfInt(); i != nullptr && rng.percent(40)) {
                auto [entry, fresh] = table.tryEmplaceInt(*i);
                ASSERT_EQ(fresh, inserted) << where();
                if constexpr (!kIsKeySet<Table>) {
                    entry->second = Value::fromInt(value);
                }
            } else if constexpr (kIsKeySet<Table>) {
                ASSERT_EQ(keySetInsert(table, k).second, inserted) << where();
            } else {
                auto [it, fresh] =
                    view && rng.percent(50) ? dictFindOrInsert(table, *view) : dictFindOrInsert(table, k);
                ASSERT_EQ(fresh, inserted) << where();
                it->second = Value::fromInt(value);
            }
        }
        ASSERT_EQ(table.size(), model.size()) << where();
        ASSERT_EQ(table.bucketCount(), model.bucketCount()) << where();
        // Lookups, by key and by view, of keys present and absent.
        for (int probe = 0; probe < 3; ++probe) {
            const std::size_t other = probe == 0 ? key : drawKey();
            const OrderModel::Entry* expected = model.find(other);
            const auto it = table.find(pool.keys[other]);
            ASSERT_EQ(it != table.end(), expected != nullptr) << where() << ", key " << other;
            if constexpr (!kIsKeySet<Table>) {
                if (expected != nullptr) {
                    ASSERT_EQ(it->second.asInt(), expected->second) << where();
                }
            }
            if (const std::optional<ScalarKeyView> view = viewOf(pool.keys[other])) {
                ASSERT_EQ(table.contains(*view), expected != nullptr) << where() << ", key " << other;
            }
            // A text key looked up as text alone, as compiled code's are.
            if (pool.keys[other].kind() == DictKeyKind::String) {
                const auto* entry = table.findTextEntry(*viewOf(pool.keys[other]));
                ASSERT_EQ(entry != nullptr, expected != nullptr) << where() << ", text key " << other;
                if constexpr (!kIsKeySet<Table>) {
                    if (expected != nullptr) {
                        ASSERT_EQ(entry->second.asInt(), expected->second) << where();
                    }
                }
            }
            // An Int key held as an Int, as the run loop looks it up.
            if (const std::int64_t* i = pool.keys[other].intIfInt()) {
                const auto* entry = table.findIntEntry(*i);
                ASSERT_EQ(entry != nullptr, expected != nullptr) << where() << ", Int key " << other;
                if constexpr (!kIsKeySet<Table>) {
                    if (expected != nullptr) {
                        ASSERT_EQ(entry->second.asInt(), expected->second) << where();
                    }
                }
            }
        }
        if (rng.below(1000) < shape.walkPercentTenths) {
            ASSERT_EQ(walkTable(table, pool), model.order()) << where();
        }
    }
    ASSERT_EQ(walkTable(table, pool), model.order()) << shape.name;
}

const SequenceShape kShapes[] = {
    {"dense and strided Ints, rare walks", {4, 4, 1, 0, 0, 0, 0, 0}, 2, 15, 9000},
    {"every family, walks now and then", {2, 2, 2, 1, 1, 1, 1, 2}, 30, 20, 7000},
    {"Ints with other kinds between them", {1, 1, 1, 0, 0, 0, 0, 3}, 10, 25, 5000},
    {"heavy churn: as many erases as inserts", {3, 0, 1, 1, 0, 0, 0, 1}, 15, 45, 7000},
    {"keys that share one slot under small moduli", {1, 0, 0, 0, 0, 8, 0, 0}, 5, 10, 4000},
    {"keys that share one slot under every modulus", {2, 0, 0, 0, 0, 0, 3, 0}, 5, 10, 4000},
    {"spread, negative and 64-bit Ints, no walks until the end", {0, 0, 2, 1, 1, 0, 0, 0}, 0, 10, 6000},
};

TEST(DictIntKeys, DictionariesFollowTheOrderModel) {
    const KeyPool pool = makeIntKeyPool();
    std::uint64_t seed = 11;
    for (const SequenceShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        runShape<DictMap>(pool, shape, ++seed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(DictIntKeys, SetsFollowTheOrderModel) {
    const KeyPool pool = makeIntKeyPool();
    std::uint64_t seed = 101;
    for (const SequenceShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        runShape<KeySet>(pool, shape, ++seed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Tables built afresh and dropped after a few dozen edits, as scripts make
// a set of values met or a memo per call: every size from one entry past
// the small table's one chain (8), the index's first build (at 10) and its
// first growths (23 entries for keys that probe, 30 for keys in their own
// first slots, then four times the slots), with removals between inserts
// and the families mixed, each table's walk checked against the model
// at its end.
TEST(DictIntKeys, SmallTablesBuiltAfreshFollowTheOrderModel) {
    const KeyPool pool = makeIntKeyPool();
    const SequenceShape shapes[] = {
        {"dense", {1, 0, 0, 0, 0, 0, 0, 0}, 0, 10, 0},
        {"strided and spread", {0, 2, 2, 0, 0, 0, 0, 0}, 0, 15, 0},
        {"negative and 64-bit", {0, 0, 0, 1, 1, 0, 0, 0}, 0, 10, 0},
        {"sharing one slot under the first moduli, and dense", {1, 0, 0, 0, 0, 2, 0, 0}, 0, 10, 0},
        {"Ints with other kinds between them", {2, 1, 1, 0, 0, 0, 0, 1}, 0, 15, 0},
    };
    std::uint64_t seed = 301;
    for (SequenceShape shape : shapes) {
        SCOPED_TRACE(shape.name);
        for (int steps = 1; steps <= 140; steps += (steps < 40 ? 1 : 7)) {
            shape.steps = steps;
            runShape<KeySet>(pool, shape, ++seed);
            if (::testing::Test::HasFatalFailure()) return;
            runShape<DictMap>(pool, shape, ++seed);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Tables filled by Int keys held as Ints (tryEmplaceInt, the way the run
// loop and compiled code insert them), in which the insert that grows a
// table of 8 Int entries builds the Int index from its one chain: every
// size across that growth and the index's next one, for each family of
// Int keys, plain; with entries removed before the growth (their storage
// taken again) and right after it (a pending entry); emptied by clear
// (which keeps the buckets, so the refill builds the index the other way)
// or reset to a new table's state, then refilled; emptied by removals, which
// keep the index for the refill (more keys than the refill's, so that the
// index kept is a grown one): the oldest first (each the pending list's
// head), the newest first (dropped pending nodes) by the run loop's removal
// by an Int, or by iterator after a walk (linked nodes); and with a text
// key in the chain, which leaves the growth to the insert of every kind.
enum class BeforeFill : std::uint8_t {
    Nothing,
    Removals,
    Cleared,
    Reset,
    DrainedOldestFirst,
    DrainedNewestFirst,
    DrainedByIterator,
    TextKeyFirst
};

template <class Table>
void fillWithInts(const KeyPool& pool, Family family, BeforeFill before, std::size_t count) {
    const std::vector<std::size_t>& keys = pool.byFamily[static_cast<std::size_t>(family)];
    const std::size_t textKey = pool.byFamily[static_cast<std::size_t>(Family::OtherKinds)].back();
    Table table;
    OrderModel model(pool.hashes);
    const auto check = [&](std::size_t step) {
        ASSERT_EQ(table.size(), model.size()) << step;
        ASSERT_EQ(table.bucketCount(), model.bucketCount()) << step;
    };
    const auto insertInt = [&](std::size_t key, std::int64_t value) {
        const bool inserted = model.set(key, kIsKeySet<Table> ? 0 : value);
        auto [entry, fresh] = table.tryEmplaceInt(pool.keys[key].asInt());
        ASSERT_EQ(fresh, inserted) << key;
        if constexpr (!kIsKeySet<Table>) {
            entry->second = Value::fromInt(value);
        }
    };
    const auto erase = [&](std::size_t key) { ASSERT_EQ(table.erase(pool.keys[key]), model.erase(key) ? 1U : 0U); };
    if (before == BeforeFill::Cleared || before == BeforeFill::Reset) {
        for (std::size_t i = 0; i < count; ++i) insertInt(keys[i], -1);
        if (before == BeforeFill::Cleared) {
            table.clear();
            model.clear();
        } else {
            table.resetToInitial();
            model.reset();
        }
    }
    if (before == BeforeFill::DrainedOldestFirst || before == BeforeFill::DrainedNewestFirst ||
        before == BeforeFill::DrainedByIterator) {
        const std::size_t drained = std::min(count + 60, keys.size() - 4);
        for (std::size_t i = 0; i < drained; ++i) insertInt(keys[drained - 1 - i], -2 - static_cast<std::int64_t>(i));
        if (::testing::Test::HasFatalFailure()) return;
        if (before == BeforeFill::DrainedOldestFirst) {
            for (std::size_t i = drained; i-- > 0;) erase(keys[i]);
        } else if (before == BeforeFill::DrainedNewestFirst) {
            for (std::size_t i = 0; i < drained; ++i) {
                if constexpr (kIsKeySet<Table>) {
                    erase(keys[i]);
                } else {
                    // The value removed comes out with the entry.
                    Value removed;
                    const std::int64_t* expected = nullptr;
                    if (const OrderModel::Entry* e = model.find(keys[i])) expected = &e->second;
                    ASSERT_EQ(table.eraseIntInto(pool.keys[keys[i]].asInt(), removed), expected != nullptr ? 1U : 0U);
                    if (expected != nullptr) {
                        ASSERT_EQ(removed.asInt(), *expected) << i;
                    }
                    model.erase(keys[i]);
                }
            }
        } else {
            ASSERT_EQ(walkTable(table, pool), model.order());
            while (table.begin() != table.end()) {
                const std::size_t first = entryAt<Table>(pool, table.begin()).first;
                table.erase(table.begin());
                model.erase(first);
            }
        }
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(table.size(), 0U);
        ASSERT_EQ(table.begin(), table.end());
        // Every key drained is absent, found by the index kept.
        for (std::size_t i = 0; i < drained; ++i) {
            ASSERT_EQ(table.findIntEntry(pool.keys[keys[i]].asInt()), nullptr) << i;
        }
        check(0);
        if (::testing::Test::HasFatalFailure()) return;
    }
    if (before == BeforeFill::TextKeyFirst) {
        model.set(textKey, 0);
        if constexpr (kIsKeySet<Table>) {
            keySetInsert(table, pool.keys[textKey]);
        } else {
            dictFindOrInsert(table, pool.keys[textKey]).first->second = Value::fromInt(0);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        insertInt(keys[i], static_cast<std::int64_t>(i));
        if (before == BeforeFill::Removals && (i == 5 || i == 9)) {
            erase(keys[i - 4]);
            erase(keys[i - 2]);
        }
        if (::testing::Test::HasFatalFailure()) return;
        check(i);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Present and absent keys, as an Int and by key, then the walk.
    for (std::size_t i = 0; i < count + 4; ++i) {
        const OrderModel::Entry* expected = model.find(keys[i]);
        const auto* entry = table.findIntEntry(pool.keys[keys[i]].asInt());
        ASSERT_EQ(entry != nullptr, expected != nullptr) << i;
        ASSERT_EQ(table.find(pool.keys[keys[i]]) != table.end(), expected != nullptr) << i;
        if constexpr (!kIsKeySet<Table>) {
            if (expected != nullptr) {
                ASSERT_EQ(entry->second.asInt(), expected->second) << i;
            }
        }
    }
    ASSERT_EQ(walkTable(table, pool), model.order());
}

TEST(DictIntKeys, TablesOfIntKeysGrowIntoTheirIndex) {
    const KeyPool pool = makeIntKeyPool();
    const Family families[] = {Family::Dense, Family::Strided,   Family::Spread,  Family::Negative,
                               Family::Wide,  Family::Colliding, Family::SameFold};
    const std::pair<const char*, BeforeFill> befores[] = {
        {"plain", BeforeFill::Nothing},
        {"removals before and after the growth", BeforeFill::Removals},
        {"cleared and refilled", BeforeFill::Cleared},
        {"reset and refilled", BeforeFill::Reset},
        {"drained oldest first and refilled", BeforeFill::DrainedOldestFirst},
        {"drained newest first and refilled", BeforeFill::DrainedNewestFirst},
        {"drained by iterator and refilled", BeforeFill::DrainedByIterator},
        {"a text key first", BeforeFill::TextKeyFirst},
    };
    for (const Family family : families) {
        for (const auto& [name, before] : befores) {
            // Every size up to 40, then on past the first index's growth
            // (at 96 entries for keys that probe).
            const std::size_t most =
                std::min<std::size_t>(130, pool.byFamily[static_cast<std::size_t>(family)].size() - 4);
            for (std::size_t count = 1; count <= most; count += count < 40 ? 1 : 5) {
                SCOPED_TRACE(::testing::Message()
                             << "family " << static_cast<int>(family) << ", " << name << ", " << count << " keys");
                fillWithInts<KeySet>(pool, family, before, count);
                if (::testing::Test::HasFatalFailure()) return;
                fillWithInts<DictMap>(pool, family, before, count);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// Tables large enough (200,000 Int keys) that their Int index, bucket arrays
// and entry chunks pass the size from which they are mappings of their own,
// and the index grows from one such mapping to the next:
// strided and spread keys with removals and re-inserts near each growth of
// the index and each doubling, one walk part-way (everything pending joins
// its bucket; later entries are pending again) and a String key among them.
// Every key is looked up, and the final walk must follow the order rule.
template <class Table>
void runLargeTable() {
    constexpr std::int64_t kKeys = 100000;
    KeyPool pool;
    for (std::int64_t i = 0; i < kKeys; ++i) {
        pool.add(Family::Strided, DictKey::fromInt(i * 7));
        pool.add(Family::Spread, DictKey::fromInt(i * 7919 + 3));
    }
    pool.add(Family::OtherKinds, DictKey::fromString("among the Ints"));
    const std::size_t stringKey = pool.keys.size() - 1;
    // Entry counts at which the index may grow (three quarters of its
    // modulus, or 31/32 while its keys sit in their first slots) and the
    // table doubles; keys are removed and put back around each.
    std::vector<std::size_t> edges;
    for (const std::uint32_t modulus : kIntIndexModuli) {
        if (modulus >= 1000 && modulus / 4 * 3 <= 2 * kKeys) edges.push_back(modulus / 4 * 3);
        if (modulus >= 1000 && modulus / 32 * 31 <= 2 * kKeys) edges.push_back(modulus / 32 * 31);
    }
    for (std::size_t n = 16384; n <= 262144; n *= 2) edges.push_back(n);
    const auto nearEdge = [&](std::size_t size) {
        for (const std::size_t e : edges) {
            if (size + 3 >= e && size <= e + 3) return true;
        }
        return false;
    };
    Table table;
    OrderModel model(pool.hashes);
    const auto insert = [&](std::size_t key, std::int64_t value) {
        const bool inserted = model.set(key, kIsKeySet<Table> ? 0 : value);
        if constexpr (kIsKeySet<Table>) {
            ASSERT_EQ(keySetInsert(table, pool.keys[key]).second, inserted) << key;
        } else {
            auto [it, fresh] = dictFindOrInsert(table, *viewOf(pool.keys[key]));
            ASSERT_EQ(fresh, inserted) << key;
            it->second = Value::fromInt(value);
        }
    };
    const std::size_t intKeys = pool.keys.size() - 1;
    for (std::size_t step = 0; step < intKeys; ++step) {
        insert(step, static_cast<std::int64_t>(step));
        if (::testing::Test::HasFatalFailure()) return;
        if (nearEdge(table.size())) {
            // Removed, then back at the end of its bucket.
            const std::size_t back = step / 2;
            ASSERT_EQ(table.erase(pool.keys[back]), model.erase(back) ? 1U : 0U) << step;
            insert(back, -static_cast<std::int64_t>(step));
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (step == intKeys / 3) {
            ASSERT_EQ(walkTable(table, pool), model.order()) << step;
        }
        if (step == intKeys / 2) {
            insert(stringKey, 1);
            if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_EQ(table.bucketCount(), model.bucketCount()) << step;
    }
    ASSERT_EQ(table.size(), model.size());
    for (std::size_t key = 0; key < pool.keys.size(); ++key) {
        const auto it = table.find(pool.keys[key]);
        const OrderModel::Entry* expected = model.find(key);
        ASSERT_EQ(it != table.end(), expected != nullptr) << key;
        if constexpr (!kIsKeySet<Table>) {
            ASSERT_EQ(it->second.asInt(), expected->second) << key;
        }
    }
    ASSERT_EQ(walkTable(table, pool), model.order());
}

TEST(DictIntKeys, LargeTablesFollowTheOrderModel) {
    runLargeTable<DictMap>();
    if (::testing::Test::HasFatalFailure()) return;
    runLargeTable<KeySet>();
}

// A table whose every entry stays pending grows its bucket array where it
// is (the heads are all null), through sizes at which the array is a
// mapping of its own, so its header (the node storage and the Int index)
// must come through and every new head must read null: 300,000 strided
// keys, then a removal (which joins everything), a String key and a walk.
TEST(DictIntKeys, BucketsGrownWhileEveryEntryIsPending) {
    constexpr std::int64_t kKeys = 300000;
    KeyPool pool;
    for (std::int64_t i = 0; i < kKeys; ++i) pool.add(Family::Strided, DictKey::fromInt(i * 7));
    pool.add(Family::OtherKinds, DictKey::fromString("last"));
    DictMap table;
    OrderModel model(pool.hashes);
    for (std::size_t key = 0; key < pool.keys.size(); ++key) {
        if (key == static_cast<std::size_t>(kKeys)) {
            ASSERT_EQ(table.erase(pool.keys[7]), 1U);
            model.erase(7);
            ASSERT_EQ(table.find(pool.keys[7]), table.end());
        }
        ASSERT_TRUE(dictFindOrInsert(table, *viewOf(pool.keys[key])).second) << key;
        table.find(pool.keys[key])->second = Value::fromInt(static_cast<std::int64_t>(key));
        model.set(key, static_cast<std::int64_t>(key));
        ASSERT_EQ(table.bucketCount(), model.bucketCount()) << key;
    }
    for (std::size_t key = 0; key < pool.keys.size(); ++key) {
        const auto it = table.find(pool.keys[key]);
        ASSERT_EQ(it != table.end(), key != 7) << key;
        if (key != 7) {
            ASSERT_EQ(it->second.asInt(), static_cast<std::int64_t>(key)) << key;
        }
    }
    ASSERT_EQ(walkTable(table, pool), model.order());
}

// A table whose entries sit in their chains grows its bucket array where it
// is and splits each bucket in place, through every size up to arrays that
// are mappings of their own: text keys, and Int keys joined to their buckets
// by a walk, with removals after each growth. At every growth the walk must
// follow the model, and entries must stay where they were made.
TEST(DictIntKeys, ChainsSplitInPlaceAtEveryGrowth) {
    constexpr std::size_t kKeys = 300000;
    KeyPool pool;
    for (std::size_t i = 0; i < kKeys; ++i) {
        if (i % 5 == 4) {
            pool.add(Family::Spread, DictKey::fromInt(static_cast<std::int64_t>(i) * 7919));
        } else {
            pool.add(Family::OtherKinds, DictKey::fromString("inventory-slot-" + std::to_string(i)));
        }
    }
    DictMap table;
    OrderModel model(pool.hashes);
    std::vector<std::pair<std::size_t, const Value*>> kept;
    std::size_t checkedAt = 0;
    for (std::size_t key = 0; key < pool.keys.size(); ++key) {
        const auto [it, inserted] = dictFindOrInsert(table, *viewOf(pool.keys[key]));
        ASSERT_TRUE(inserted) << key;
        it->second = Value::fromInt(static_cast<std::int64_t>(key));
        model.set(key, static_cast<std::int64_t>(key));
        if (key % 4099 == 0) kept.emplace_back(key, &it->second);
        if (table.bucketCount() == checkedAt) continue;
        // Just grown: drop a few entries, then walk (which joins pending Int
        // entries to their chains, so that the next growth splits them).
        checkedAt = table.bucketCount();
        SCOPED_TRACE(::testing::Message() << checkedAt << " buckets");
        for (std::size_t gone = key / 3; gone < key; gone += key / 3 + 1) {
            if (gone % 4099 == 0) continue;
            EXPECT_EQ(table.erase(pool.keys[gone]), model.erase(gone) ? 1U : 0U);
        }
        ASSERT_EQ(table.bucketCount(), model.bucketCount());
        ASSERT_EQ(walkTable(table, pool), model.order());
    }
    EXPECT_GE(table.bucketCount(), std::size_t{1} << 18);
    ASSERT_EQ(walkTable(table, pool), model.order());
    for (const auto& [key, value] : kept) {
        const auto it = table.find(pool.keys[key]);
        ASSERT_NE(it, table.end()) << key;
        EXPECT_EQ(&it->second, value) << key;
        EXPECT_EQ(value->asInt(), static_cast<std::int64_t>(key));
    }
}

// A reference kept into an entry, before and after the table joins pending
// entries to their buckets, gives up its Int index, grows and copies.
TEST(DictIntKeys, EntriesStayPutWhilePending) {
    DictMap map;
    std::vector<std::pair<std::int64_t, Value*>> kept;
    for (std::int64_t i = 0; i < 3000; ++i) {
        Value* v = &dictFindOrInsert(map, DictKey::fromInt(i * 7)).first->second;
        *v = Value::fromInt(i);
        if (i % 97 == 0) kept.emplace_back(i, v);
        if (i == 1000) {
            // A key of another kind joins every pending entry first.
            dictFindOrInsert(map, DictKey::fromString("between")).first->second = Value::fromInt(-1);
        }
        if (i == 2000) {
            // Keys sharing one slot of the Int index: it gives itself up.
            for (std::int64_t c = 1; c <= 60; ++c) {
                dictFindOrInsert(map, sameFoldKey(c)).first->second = Value::fromInt(c);
            }
        }
    }
    const DictMap copy = map;
    for (const auto& [i, v] : kept) {
        const auto it = map.find(DictKey::fromInt(i * 7));
        ASSERT_NE(it, map.end()) << i;
        EXPECT_EQ(&it->second, v) << i;
        EXPECT_EQ(v->asInt(), i);
        EXPECT_EQ(copy.find(DictKey::fromInt(i * 7))->second.asInt(), i);
    }
    EXPECT_EQ(map.size(), 3061U);
    EXPECT_EQ(copy.size(), 3061U);
}

// Memo tables keyed by a recursion's arguments: the small arguments fill
// a run of the Int index's slots in their own first slots, and large ones
// whose first slots fall in that run cannot be placed within the probe
// bound, so the sparse index spreads its keys (no key its own first slot)
// and keeps them all, through its later growths. Filled as the recursion
// fills them (tryEmplaceInt, the run
// loop's insert), with a text key now and then and removals, every Int
// insert, lookup (findIntEntry) and the walk answer as the order model.
template <class Table>
void fillMemo(const std::vector<std::int64_t>& order, bool grows) {
    KeyPool pool;
    for (const std::int64_t key : order) pool.add(Family::Spread, DictKey::fromInt(key));
    for (int i = 0; i < 40; ++i) pool.add(Family::OtherKinds, DictKey::fromString("t" + std::to_string(i)));
    const std::vector<std::size_t>& ints = pool.byFamily[static_cast<std::size_t>(Family::Spread)];
    const std::vector<std::size_t>& texts = pool.byFamily[static_cast<std::size_t>(Family::OtherKinds)];
    Table table;
    OrderModel model(pool.hashes);
    const auto indexOf = [&table] {
        std::uintptr_t shape = 0;
        std::memcpy(&shape, reinterpret_cast<const unsigned char*>(&table) + Table::shapeOffset(), sizeof shape);
        return reinterpret_cast<const typename Table::IntIndex*>(shape & Table::kShapeIndexBits);
    };
    // The rank at which the index was first seen spread.
    std::optional<std::size_t> spreadAt;
    for (std::size_t i = 0; i < ints.size(); ++i) {
        const std::size_t key = ints[i];
        const bool inserted = model.set(key, kIsKeySet<Table> ? 0 : static_cast<std::int64_t>(i));
        auto [entry, fresh] = table.tryEmplaceInt(pool.keys[key].asInt());
        ASSERT_EQ(fresh, inserted) << i;
        if constexpr (!kIsKeySet<Table>) {
            entry->second = Value::fromInt(static_cast<std::int64_t>(i));
        }
        if (i % 64 == 63) {
            const std::size_t text = texts[(i / 64) % texts.size()];
            model.set(text, 0);
            if constexpr (kIsKeySet<Table>) {
                keySetInsert(table, pool.keys[text]);
            } else {
                dictFindOrInsert(table, pool.keys[text]).first->second = Value::fromInt(0);
            }
        }
        if (i % 50 == 49) {
            const std::size_t gone = ints[i - 17];
            ASSERT_EQ(table.erase(pool.keys[gone]), model.erase(gone) ? 1U : 0U) << i;
        }
        ASSERT_EQ(table.size(), model.size()) << i;
        // Once spread, the index stays spread as it grows.
        const auto* index = indexOf();
        if (spreadAt.has_value()) {
            ASSERT_TRUE(index != nullptr && index->spread()) << i;
        } else if (index != nullptr && index->spread()) {
            spreadAt = index->rank();
        }
    }
    const auto* index = indexOf();
    ASSERT_NE(index, nullptr) << "the table gave its Int index up";
    ASSERT_TRUE(index->spread()) << "the fixture's keys no longer overflow the index's own slots";
    if (grows) {
        EXPECT_GT(index->rank(), *spreadAt) << "the fixture's index no longer grows once spread";
    }
    const auto counted = index->countDistances();
    EXPECT_EQ(counted.total, index->displaced());
    EXPECT_LE(counted.farthest, index->farthest());
    // Every key held, every key removed, and neighbours of each (mostly
    // absent).
    for (const std::size_t key : ints) {
        const std::int64_t value = pool.keys[key].asInt();
        for (const std::int64_t probe : {value, value + 1}) {
            const auto it = pool.byHash.find(hashDictKey(DictKey::fromInt(probe)));
            const OrderModel::Entry* expected = it == pool.byHash.end() ? nullptr : model.find(it->second);
            const auto* entry = table.findIntEntry(probe);
            ASSERT_EQ(entry != nullptr, expected != nullptr) << probe;
            if constexpr (!kIsKeySet<Table>) {
                if (expected != nullptr) {
                    ASSERT_EQ(entry->second.asInt(), expected->second) << probe;
                }
            }
        }
    }
    ASSERT_EQ(walkTable(table, pool), model.order());
}

TEST(DictIntKeys, MemoTablesSpreadTheirKeysAndKeepTheirIndex) {
    // The best of keeping a coin n or splitting it into n / 2, n / 3 and
    // n / 4, memoised from 12 on, for the coins k * 1000003.
    std::vector<std::int64_t> coins;
    std::set<std::int64_t> seen;
    const std::function<void(std::int64_t)> split = [&](std::int64_t n) {
        if (n < 12 || seen.count(n) != 0) return;
        for (const std::int64_t part : {2, 3, 4}) split(n / part);
        seen.insert(n);
        coins.push_back(n);
    };
    for (std::int64_t k = 1; k <= 40; ++k) split(k * 1000003);
    // More coins: the index spread goes on growing.
    std::vector<std::int64_t> moreCoins = coins;
    for (std::int64_t k = 41; k <= 200; ++k) split(k * 1000003);
    std::swap(coins, moreCoins);
    // Collatz chain lengths, memoised for every value met.
    std::vector<std::int64_t> chains;
    seen.clear();
    const std::function<void(std::int64_t)> step = [&](std::int64_t n) {
        if (n == 1 || seen.count(n) != 0) return;
        step(n % 2 == 0 ? n / 2 : 3 * n + 1);
        seen.insert(n);
        chains.push_back(n);
    };
    for (std::int64_t n = 1; n <= 300; ++n) step(n);
    struct Memo {
        const char* name;
        const std::vector<std::int64_t>* order;
        bool grows;
    };
    for (const Memo& memo : {Memo{"coin splits", &coins, false}, Memo{"chain lengths", &chains, false},
                             Memo{"more coin splits", &moreCoins, true}}) {
        SCOPED_TRACE(memo.name);
        fillMemo<DictMap>(*memo.order, memo.grows);
        if (::testing::Test::HasFatalFailure()) return;
        fillMemo<KeySet>(*memo.order, memo.grows);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The Int index places keys by their value folded to 32 bits: i and -i - 1
// fold alike, as do 0, -1 and the extremes' neighbours. Pairs of such keys
// in one table, past its first growths, each find their own entry, lose
// only their own when one of a pair is removed (the index moving the run
// back), and keep the order rule, in a table that held only Ints when its
// index was built and in one whose first keys included another kind.
TEST(DictIntKeys, KeysThatFoldAlikeStayApart) {
    KeyPool pool;
    for (std::int64_t i = 0; i < 1200; ++i) {
        pool.add(Family::Dense, DictKey::fromInt(i));
        pool.add(Family::Negative, DictKey::fromInt(-i - 1));
    }
    for (const std::int64_t extreme : {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1}) {
        pool.add(Family::Wide, DictKey::fromInt(extreme));
    }
    pool.add(Family::OtherKinds, DictKey::fromString("first"));
    const std::size_t stringKey = pool.keys.size() - 1;
    for (const bool stringFirst : {false, true}) {
        SCOPED_TRACE(stringFirst ? "a String key first" : "Int keys only");
        DictMap table;
        OrderModel model(pool.hashes);
        const auto insert = [&](std::size_t key, std::int64_t value) {
            ASSERT_EQ(dictFindOrInsert(table, pool.keys[key]).second, model.set(key, value)) << key;
            table.find(pool.keys[key])->second = Value::fromInt(value);
        };
        if (stringFirst) insert(stringKey, -1);
        for (std::size_t key = 0; key < stringKey; ++key) {
            insert(key, static_cast<std::int64_t>(key));
            if (::testing::Test::HasFatalFailure()) return;
            if (key % 5 == 4) {
                // One of a pair that folds alike goes; the other stays.
                ASSERT_EQ(table.erase(pool.keys[key - 1]), model.erase(key - 1) ? 1U : 0U) << key;
            }
            if (key % 500 == 0) {
                ASSERT_EQ(walkTable(table, pool), model.order()) << key;
            }
        }
        for (std::size_t key = 0; key < pool.keys.size(); ++key) {
            const auto it = table.find(pool.keys[key]);
            const OrderModel::Entry* expected = model.find(key);
            ASSERT_EQ(it != table.end(), expected != nullptr) << key;
            if (expected != nullptr) {
                EXPECT_EQ(it->second.asInt(), expected->second) << key;
            }
        }
        ASSERT_EQ(walkTable(table, pool), model.order());
    }
}

// Keys inserted in order into a large table (past the index size from which
// it keeps its runs of keys whose nodes follow one another, and fetches a
// key's node early from its run): each case a list of steps, each step a
// run of consecutive keys inserted in order, or removed. Runs go stale when
// their nodes are removed and taken again by other keys; every key is then
// looked up as an Int (the run loop's way) and as a view, keys of stale
// runs must be found under their new nodes or not at all, and a walk must
// follow the order rule.
TEST(DictIntKeys, RunsOfKeysInOrderFollowTheOrderModel) {
    struct Step {
        bool insert;
        std::int64_t first;
        std::int64_t count;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    constexpr std::int64_t kRun = 70000;
    const std::vector<Case> cases = {
        {"dense 1..n", {{true, 1, kRun}}},
        // Removals from the dense run walk past the far keys' entries, which
        // sit away from their first slots.
        {"far keys, then dense, then a part removed and put back",
         {{true, 900000007, 1},
          {true, 901000010, 1},
          {true, 902000013, 1},
          {true, 1, kRun},
          {false, 2, kRun / 2},
          {true, 2, kRun / 2}}},
        {"negative", {{true, -kRun, kRun}}},
        {"through the Int extremes", {{true, INT64_MAX - kRun / 2 + 1, kRun / 2}, {true, INT64_MIN, kRun / 2}}},
        {"a run's middle removed, its nodes taken by other keys, then put back",
         {{true, 1, kRun},
          {false, kRun / 3, kRun / 3},
          {true, 5 * kRun, kRun / 3},
          {true, kRun / 3, kRun / 3},
          {false, 1, kRun / 4},
          {true, 1, kRun / 4}}},
    };
    const auto keyAt = [](std::int64_t first, std::int64_t i) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(i));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPool pool;
        for (const Step& step : c.steps) {
            for (std::int64_t i = 0; i < step.count; ++i) {
                pool.add(Family::Dense, DictKey::fromInt(keyAt(step.first, i)));
            }
        }
        // A key next to each run, never inserted.
        for (const Step& step : c.steps) {
            pool.add(Family::Dense, DictKey::fromInt(keyAt(step.first, step.count)));
        }
        std::unordered_map<std::int64_t, std::size_t> idOfInt;
        for (std::size_t id = 0; id < pool.keys.size(); ++id) idOfInt.emplace(pool.keys[id].asInt(), id);
        DictMap table;
        OrderModel model(pool.hashes);
        std::int64_t value = 0;
        for (const Step& step : c.steps) {
            for (std::int64_t i = 0; i < step.count; ++i) {
                const std::int64_t key = keyAt(step.first, i);
                const std::size_t id = idOfInt.at(key);
                if (step.insert) {
                    const auto [entry, inserted] = table.tryEmplaceInt(key);
                    ASSERT_EQ(inserted, model.set(id, ++value)) << key;
                    entry->second = Value::fromInt(value);
                } else {
                    ASSERT_EQ(table.erase(pool.keys[id]), model.erase(id) ? 1U : 0U) << key;
                }
            }
        }
        ASSERT_EQ(table.size(), model.size());
        for (std::size_t id = 0; id < pool.keys.size(); ++id) {
            const OrderModel::Entry* expected = model.find(id);
            const auto* byInt = table.findIntEntry(pool.keys[id].asInt());
            const auto* byView = table.findEntry(*viewOf(pool.keys[id]));
            ASSERT_EQ(byInt != nullptr, expected != nullptr) << pool.keys[id].asInt();
            ASSERT_EQ(byView, byInt) << pool.keys[id].asInt();
            if (expected != nullptr) {
                ASSERT_EQ(byInt->first.asInt(), pool.keys[id].asInt());
                ASSERT_EQ(byInt->second.asInt(), expected->second) << pool.keys[id].asInt();
            }
        }
        ASSERT_EQ(walkTable(table, pool), model.order());
    }
}

// Removals of Int entries that are still pending (inserted since the last
// walk): each drops its entry at once, releasing the value it held, without
// joining the other pending entries to their buckets; the node itself is
// freed later. Each case fills a dictionary with Int keys whose values hold
// a shared text, removes some (by key, or taking the value out) and goes
// on inserting; the texts show which values the table still holds, the
// order model what a walk must give. Node addresses show that a table
// removing as much as it inserts, never walked, reuses its storage.
TEST(DictIntKeys, PendingEntriesRemovedWithoutAWalk) {
    struct Case {
        const char* name;
        std::int64_t filled;  // keys 0 .. filled - 1, strided by 7
        std::int64_t window;  // then key i + filled in and key i * stride out, this many times
        std::int64_t stride;
        bool takeValue;   // removals by eraseInto rather than erase
        bool emptyAtEnd;  // every key left removed too
    };
    const Case cases[] = {
        {"a few removed from a small table", 40, 10, 3, false, false},
        {"values taken out", 40, 10, 3, true, false},
        {"a sliding window, never walked", 300, 20000, 1, false, false},
        {"every entry removed: the table empties", 500, 50, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPool pool;
        for (std::int64_t i = 0; i < c.filled + c.window; ++i) pool.add(Family::Strided, DictKey::fromInt(i * 7));
        OrderModel model(pool.hashes);
        std::vector<std::shared_ptr<std::string>> texts;
        for (std::int64_t i = 0; i < c.filled + c.window; ++i) {
            texts.push_back(std::make_shared<std::string>("value " + std::to_string(i)));
        }
        std::set<const void*> nodesSeen;
        {
            DictMap table;
            const auto insert = [&](std::int64_t i) {
                auto [entry, inserted] = table.tryEmplaceInt(i * 7);
                ASSERT_TRUE(inserted) << i;
                entry->second = Value::fromSharedString(texts[static_cast<std::size_t>(i)]);
                model.set(static_cast<std::size_t>(i), i);
                nodesSeen.insert(entry);
            };
            const auto remove = [&](std::int64_t i) {
                const auto& text = texts[static_cast<std::size_t>(i)];
                if (c.takeValue) {
                    Value removed;
                    ASSERT_EQ(table.eraseInto(pool.keys[static_cast<std::size_t>(i)], removed), 1U) << i;
                    ASSERT_EQ(removed.asSharedString(), text) << i;
                    ASSERT_EQ(text.use_count(), 2) << i;
                } else {
                    ASSERT_EQ(table.erase(*viewOf(pool.keys[static_cast<std::size_t>(i)])), 1U) << i;
                }
                // Released with its entry, not when the node is freed.
                ASSERT_EQ(text.use_count(), 1) << i;
                ASSERT_EQ(table.findIntEntry(i * 7), nullptr) << i;
                model.erase(static_cast<std::size_t>(i));
            };
            for (std::int64_t i = 0; i < c.filled; ++i) {
                insert(i);
                if (::testing::Test::HasFatalFailure()) return;
            }
            for (std::int64_t i = 0; i < c.window; ++i) {
                insert(c.filled + i);
                if (::testing::Test::HasFatalFailure()) return;
                remove(i * c.stride);
                if (::testing::Test::HasFatalFailure()) return;
                // Removed again: absent, and nothing changes.
                const auto gone = static_cast<std::size_t>(i * c.stride);
                ASSERT_EQ(table.erase(pool.keys[gone]), 0U);
                Value untouched = Value::fromInt(-1);
                ASSERT_EQ(table.eraseInto(pool.keys[gone], untouched), 0U);
                ASSERT_EQ(untouched.asInt(), -1);
            }
            if (c.emptyAtEnd) {
                for (std::size_t key = 0; key < pool.keys.size(); ++key) {
                    if (model.find(key) != nullptr) {
                        remove(static_cast<std::int64_t>(key));
                        if (::testing::Test::HasFatalFailure()) return;
                    }
                }
                ASSERT_TRUE(table.empty());
                // Made afresh after its storage went back.
                insert(0);
                if (::testing::Test::HasFatalFailure()) return;
            }
            ASSERT_EQ(table.size(), model.size());
            for (std::size_t key = 0; key < pool.keys.size(); ++key) {
                const auto* entry = table.findIntEntry(pool.keys[key].asInt());
                ASSERT_EQ(entry != nullptr, model.find(key) != nullptr) << key;
                ASSERT_EQ(texts[key].use_count(), entry != nullptr ? 2 : 1) << key;
            }
            // The walk, by keys (the values are texts here).
            std::vector<OrderModel::Entry> walked;
            for (const auto& [key, value] : table) walked.emplace_back(pool.idOf(key), key.asInt() / 7);
            ASSERT_EQ(walked, model.order());
        }
        // Dropped with the table: each text once.
        for (const auto& text : texts) ASSERT_EQ(text.use_count(), 1);
        // The removed entries' storage was used again: the nodes never
        // outnumber the entries by more than the pending ones they wait
        // beside (about twice the entries at most, with what is in use).
        EXPECT_LE(nodesSeen.size(), static_cast<std::size_t>(3 * c.filled + 64));
    }
}

// Pending Int entries removed in every order the pending list treats apart:
// its oldest entry leaves the list at once (with dropped nodes right behind
// it), any other is dropped and freed when the head reaches it or the list
// is linked. Between removals, keys go back in (an entry put back joins its
// bucket's tail) and walks link what is pending, so that removals of linked
// and pending entries mix. After every removal the key is absent and its value
// released; walks follow the model; and the nodes used stay within about
// twice the entries held at most (removed nodes are used again).
TEST(DictIntKeys, PendingEntriesLeaveInAnyOrder) {
    enum class Order { OldestFirst, NewestFirst, ScatteredThenOldest, PutBack, WalkedBetween, Emptied };
    struct Case {
        const char* name;
        Order order;
        std::int64_t filled;
    };
    const Case cases[] = {
        {"oldest first, a queue", Order::OldestFirst, 3000},
        {"newest first", Order::NewestFirst, 3000},
        {"every third, then oldest first", Order::ScatteredThenOldest, 3000},
        {"removed and put back", Order::PutBack, 2000},
        {"walked between removals", Order::WalkedBetween, 2000},
        {"every entry removed, then filled again", Order::Emptied, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPool pool;
        const std::int64_t keys = 3 * c.filled;
        for (std::int64_t i = 0; i < keys; ++i) pool.add(Family::Strided, DictKey::fromInt(i * 7));
        OrderModel model(pool.hashes);
        std::vector<std::shared_ptr<std::string>> texts;
        for (std::int64_t i = 0; i < keys; ++i) texts.push_back(std::make_shared<std::string>(std::to_string(i)));
        std::set<const void*> nodesSeen;
        std::size_t mostHeld = 0;
        {
            DictMap table;
            const auto insert = [&](std::int64_t i) {
                auto [entry, inserted] = table.tryEmplaceInt(i * 7);
                ASSERT_TRUE(inserted) << i;
                entry->second = Value::fromSharedString(texts[static_cast<std::size_t>(i)]);
                model.set(static_cast<std::size_t>(i), i);
                nodesSeen.insert(entry);
                mostHeld = std::max(mostHeld, table.size());
            };
            const auto remove = [&](std::int64_t i) {
                Value removed;
                ASSERT_EQ(table.eraseIntInto(i * 7, removed), 1U) << i;
                ASSERT_EQ(removed.asSharedString(), texts[static_cast<std::size_t>(i)]) << i;
                removed = Value{};
                ASSERT_EQ(texts[static_cast<std::size_t>(i)].use_count(), 1) << i;
                ASSERT_EQ(table.findIntEntry(i * 7), nullptr) << i;
                Value untouched = Value::fromInt(-1);
                ASSERT_EQ(table.eraseIntInto(i * 7, untouched), 0U) << i;
                ASSERT_EQ(untouched.asInt(), -1);
                model.erase(static_cast<std::size_t>(i));
                ASSERT_EQ(table.size(), model.size()) << i;
            };
            const auto walkMatches = [&] {
                std::vector<OrderModel::Entry> walked;
                for (const auto& [key, value] : table) walked.emplace_back(pool.idOf(key), key.asInt() / 7);
                ASSERT_EQ(walked, model.order());
            };
            std::int64_t next = 0;
            for (; next < c.filled; ++next) {
                insert(next);
                if (::testing::Test::HasFatalFailure()) return;
            }
            const auto step = [&](std::int64_t i, std::int64_t k) {
                remove(i);
                if (::testing::Test::HasFatalFailure()) return;
                // One new key after every second removal: the list keeps
                // gaining entries behind the ones leaving.
                if (k % 2 == 1) insert(next++);
                if (::testing::Test::HasFatalFailure()) return;
                if (k % 997 == 0) walkMatches();
            };
            switch (c.order) {
                case Order::OldestFirst:
                    for (std::int64_t i = 0; i < c.filled && !::testing::Test::HasFatalFailure(); ++i) step(i, i);
                    break;
                case Order::NewestFirst:
                    for (std::int64_t i = c.filled - 1, k = 0; i >= 0 && !::testing::Test::HasFatalFailure();
                         --i, ++k) {
                        step(i, k);
                    }
                    break;
                case Order::ScatteredThenOldest:
                    // A few keys linked by a walk stay throughout, so that
                    // the table never empties (which would free its nodes)
                    // and the pending list holds each round's keys alone.
                    for (std::int64_t i = keys - 10; i < keys && !::testing::Test::HasFatalFailure(); ++i) insert(i);
                    walkMatches();
                    for (int round = 0; round < 6 && !::testing::Test::HasFatalFailure(); ++round) {
                        for (std::int64_t i = 0; round > 0 && i < c.filled; ++i) {
                            insert(i);
                            if (::testing::Test::HasFatalFailure()) return;
                        }
                        for (std::int64_t i = 1; i < c.filled && !::testing::Test::HasFatalFailure(); i += 3) remove(i);
                        for (std::int64_t i = 0; i < c.filled && !::testing::Test::HasFatalFailure(); ++i) {
                            if (i % 3 != 1) remove(i);
                        }
                    }
                    break;
                case Order::PutBack:
                    for (std::int64_t i = 0; i < c.filled && !::testing::Test::HasFatalFailure(); i += 2) {
                        remove(i);
                        if (i % 4 == 0 && !::testing::Test::HasFatalFailure()) insert(i);
                        if (i % 500 == 0 && !::testing::Test::HasFatalFailure()) walkMatches();
                    }
                    break;
                case Order::WalkedBetween:
                    for (std::int64_t i = 0; i < c.filled && !::testing::Test::HasFatalFailure(); ++i) {
                        step((i * 7) % c.filled, i);
                        if (i % 301 == 0 && !::testing::Test::HasFatalFailure()) walkMatches();
                    }
                    break;
                case Order::Emptied:
                    for (std::int64_t i = c.filled - 1; i >= 0 && !::testing::Test::HasFatalFailure(); --i) {
                        remove(i);
                    }
                    ASSERT_TRUE(table.empty());
                    for (std::int64_t i = 0; i < c.filled && !::testing::Test::HasFatalFailure(); ++i) insert(i);
                    break;
            }
            if (::testing::Test::HasFatalFailure()) return;
            for (std::int64_t i = 0; i < keys; ++i) {
                const bool held = model.find(static_cast<std::size_t>(i)) != nullptr;
                ASSERT_EQ(table.findIntEntry(i * 7) != nullptr, held) << i;
                ASSERT_EQ(texts[static_cast<std::size_t>(i)].use_count(), held ? 2 : 1) << i;
            }
            walkMatches();
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (const auto& text : texts) ASSERT_EQ(text.use_count(), 1);
        EXPECT_LE(nodesSeen.size(), 2 * mostHeld + 64);
    }
}

// A set whose entries all wait on the pending list holds Int keys alone and
// is torn down without a walk of its nodes; one that holds a key of another
// kind (linked into a chain, so the entries are not all pending) must
// still release it, whether the key came before the Int index, after it,
// or was removed and the Int keys went on. Cleared and filled again, each
// set walks as the model does.
TEST(DictIntKeys, IntSetsTearDownReleasingKeysOfOtherKinds) {
    enum class Other { None, BeforeIndex, AfterIndex, RemovedThenInts };
    const struct {
        const char* name;
        Other other;
        std::int64_t ints;
    } cases[] = {
        {"Int keys alone, never walked", Other::None, 300},
        {"a struct key among the first eight", Other::BeforeIndex, 300},
        {"a struct key after the index was built", Other::AfterIndex, 300},
        {"a struct key removed, then more Int keys", Other::RemovedThenInts, 300},
        {"a struct key in a small set", Other::AfterIndex, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto point = std::make_shared<StructKey>();
        point->typeName = "Point";
        KeyPool pool;
        for (std::int64_t i = 0; i < c.ints; ++i) pool.add(Family::Spread, DictKey::fromInt(i * 7919));
        pool.add(Family::OtherKinds, DictKey::fromStructKey(point));
        const std::size_t structId = pool.keys.size() - 1;
        {
            KeySet set;
            OrderModel model(pool.hashes);
            for (int round = 0; round < 2; ++round) {
                const auto insertInts = [&](std::int64_t from, std::int64_t to) {
                    for (std::int64_t i = from; i < to; ++i) {
                        ASSERT_TRUE(set.tryEmplaceInt(i * 7919).second) << i;
                        model.set(static_cast<std::size_t>(i), 0);
                    }
                };
                const auto insertStruct = [&] {
                    ASSERT_TRUE(keySetInsert(set, pool.keys[structId]).second);
                    model.set(structId, 0);
                };
                const std::int64_t first = std::min<std::int64_t>(c.ints, 4);
                const std::int64_t middle = std::max(first, c.ints / 2);
                insertInts(0, first);
                if (c.other == Other::BeforeIndex) insertStruct();
                insertInts(first, middle);
                if (c.other == Other::AfterIndex || c.other == Other::RemovedThenInts) insertStruct();
                if (c.other == Other::RemovedThenInts) {
                    ASSERT_EQ(set.erase(pool.keys[structId]), 1U);
                    model.erase(structId);
                    ASSERT_EQ(point.use_count(), 2);  // the pool's key and this one
                }
                insertInts(middle, c.ints);
                if (::testing::Test::HasFatalFailure()) return;
                ASSERT_EQ(set.size(), model.size());
                if (round == 0) {
                    set.clear();
                    model.clear();
                    ASSERT_EQ(point.use_count(), 2);
                } else {
                    ASSERT_EQ(walkTable(set, pool), model.order());
                }
            }
        }
        // Dropped with the set: the struct key once, by the pool alone now.
        ASSERT_EQ(point.use_count(), 2);
    }
    // A dictionary of Int keys alone, never walked, still releases its
    // values, cleared or dropped.
    std::vector<std::shared_ptr<std::string>> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(std::make_shared<std::string>("value " + std::to_string(i)));
    for (const bool cleared : {true, false}) {
        {
            DictMap table;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                table.tryEmplaceInt(static_cast<std::int64_t>(i) * 7919).first->second =
                    Value::fromSharedString(texts[i]);
            }
            ASSERT_EQ(texts.back().use_count(), 2);
            if (cleared) {
                table.clear();
                for (const auto& text : texts) ASSERT_EQ(text.use_count(), 1);
            }
        }
        for (const auto& text : texts) ASSERT_EQ(text.use_count(), 1);
    }
}

// Large tables whose removals empty them, then filled again by other keys,
// round after round: the Int index they keep is one that fetches nodes
// ahead for runs of keys inserted in order, and those runs' nodes are gone
// with the chunks. Each round's keys come in order (runs to keep) or
// scattered, and leave oldest first, newest first or scattered; every key
// of the round before must be absent and every key of this one present
// with its value, and the final walk must give every key once.
TEST(DictIntKeys, LargeTablesDrainedAndFilledAgain) {
    constexpr std::int64_t kKeys = 70000;
    enum class Drain { OldestFirst, NewestFirst, Scattered };
    const Drain drains[] = {Drain::OldestFirst, Drain::NewestFirst, Drain::Scattered};
    DictMap table;
    std::vector<std::int64_t> previous;
    for (std::int64_t round = 0; round < 6; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        std::vector<std::int64_t> keys;
        for (std::int64_t k = 0; k < kKeys; ++k) {
            keys.push_back(round % 2 == 0 ? round * 1000 + k : (k * 40503 + round) % 131071);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto [entry, inserted] = table.tryEmplaceInt(keys[i]);
            ASSERT_TRUE(inserted) << i;
            entry->second = Value::fromInt(keys[i] * 3 + round);
        }
        std::set<std::int64_t> held(keys.begin(), keys.end());
        for (const std::int64_t key : previous) {
            if (held.count(key) == 0) {
                ASSERT_EQ(table.findIntEntry(key), nullptr) << key;
            }
        }
        for (const std::int64_t key : keys) {
            const auto* entry = table.findIntEntry(key);
            ASSERT_NE(entry, nullptr) << key;
            ASSERT_EQ(entry->second.asInt(), key * 3 + round);
        }
        ASSERT_EQ(table.size(), keys.size());
        if (round == 5) {
            // The last round stays, and is walked.
            std::vector<std::int64_t> walked;
            std::size_t count = 0;
            for (const auto& entry : table) {
                ++count;
                walked.push_back(entry.first.asInt());
            }
            ASSERT_EQ(count, keys.size());
            std::sort(walked.begin(), walked.end());
            ASSERT_TRUE(std::equal(walked.begin(), walked.end(), held.begin(), held.end()));
            break;
        }
        std::vector<std::int64_t> order = keys;
        switch (drains[round % 3]) {
            case Drain::OldestFirst:
                break;
            case Drain::NewestFirst:
                std::reverse(order.begin(), order.end());
                break;
            case Drain::Scattered:
                for (std::size_t i = 0; i < order.size(); ++i) std::swap(order[i], order[(i * 7919) % order.size()]);
                break;
        }
        for (const std::int64_t key : order) {
            Value removed;
            ASSERT_EQ(table.eraseIntInto(key, removed), 1U) << key;
            ASSERT_EQ(removed.asInt(), key * 3 + round);
        }
        ASSERT_EQ(table.size(), 0U);
        ASSERT_EQ(table.begin(), table.end());
        previous = keys;
    }
}

}  // namespace
