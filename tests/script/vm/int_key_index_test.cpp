// The Int-key index on its own, against a plain set of keys: its record of
// how far entries sit past their first slots (which decides when it grows)
// must match a recount after every fill, removal and growth, and its bound
// on the farthest (where a probe for an absent key stops) must hold; every
// key must be found (an insert's combined probe answering as a lookup and a
// search for room would), and the load it grows at must follow the keys: keys
// in their own first slots fill it to 31/32, keys that probe grow it at
// three quarters. The range it keeps for its keys, which turns lookups away
// without a probe, must cover every key held, removals and growth
// included.

#include "script/vm/int_key_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/script/vm/dict_order_model.h"

namespace {

using namespace BrackwenScript::Script::Runtime;
using BrackwenScript::Script::Runtime::Testing::SplitMix;

struct TestNode {
    std::int64_t key;
};
struct TestNodeKey {
    static std::int64_t of(const TestNode* n) noexcept { return n->key; }
};
using TestIndex = IntKeyIndex<TestNode, TestNodeKey>;

// An index with its nodes, grown as the hash table grows it.
class IndexUnderTest {
public:
    explicit IndexUnderTest(std::size_t rank = 0) : index_(TestIndex::make(rank)) {}
    IndexUnderTest(const IndexUnderTest&) = delete;
    IndexUnderTest& operator=(const IndexUnderTest&) = delete;
    ~IndexUnderTest() { TestIndex::destroy(index_); }

    TestIndex& index() { return *index_; }

    // False when the keys overflow the probe bound of a sparse index (the
    // table would give it up).
    bool insert(std::int64_t key) {
        for (;;) {
            if (!index_->full()) {
                const TestIndex::Place place = index_->placeFor(key);
                if (place.slot != nullptr) {
                    nodes_.push_back(std::make_unique<TestNode>(TestNode{key}));
                    index_->fill(place, nodes_.back().get());
                    return true;
                }
                if (index_->sparse()) return false;
            }
            if (index_->rank() + 1 == kIntIndexModulusCount) return false;
            const auto [grown, placed] = TestIndex::grow(index_);
            index_ = grown;
            if (!placed) return false;
        }
    }
    // Rebuilds the index with its keys spread (as the table does once a
    // run of small keys overflows a sparse index). False when a key finds
    // no slot.
    bool spreadKeys() {
        const auto [spread, placed] = TestIndex::respread(index_);
        index_ = spread;
        return placed;
    }
    // By the node (a removal by iterator) or at the slot the probe found (a
    // removal by key), in turn.
    void erase(std::int64_t key) {
        TestIndex::Slot* slot = index_->findSlot(key);
        ASSERT_NE(slot, nullptr) << key;
        ASSERT_EQ(slot->node()->key, key);
        if ((erasures_++ & 1) != 0) {
            index_->eraseAt(slot);
        } else {
            index_->erase(key, slot->node());
        }
    }

private:
    TestIndex* index_;
    std::vector<std::unique_ptr<TestNode>> nodes_;
    std::size_t erasures_ = 0;
};

void expectConsistent(IndexUnderTest& t, const std::set<std::int64_t>& keys, const char* where) {
    ASSERT_EQ(t.index().displaced(), t.index().countDistances().total) << where;
    ASSERT_EQ(t.index().size(), keys.size()) << where;
    for (const std::int64_t key : keys) {
        const TestNode* n = t.index().find(key);
        ASSERT_NE(n, nullptr) << where << ", key " << key;
        ASSERT_EQ(n->key, key) << where;
    }
}

// Families mixed at random, with removals: the record stays exact as runs
// move back on removal and entries move on growth.
TEST(IntKeyIndex, DisplacementRecordMatchesTheSlots) {
    struct Shape {
        const char* name;
        std::int64_t (*key)(SplitMix&);
        int steps;
    };
    const Shape shapes[] = {
        {"dense", [](SplitMix& r) { return static_cast<std::int64_t>(r.below(6000)); }, 9000},
        {"strided", [](SplitMix& r) { return static_cast<std::int64_t>(r.below(6000)) * 7; }, 9000},
        {"random 64-bit", [](SplitMix& r) { return static_cast<std::int64_t>(r.next()); }, 6000},
        // Multiples of 13 * 31, which share one residue under the first two
        // moduli, and dense keys among them.
        {"colliding and dense",
         [](SplitMix& r) {
             return r.percent(50) ? static_cast<std::int64_t>(r.below(300)) * 403
                                  : static_cast<std::int64_t>(r.below(3000));
         },
         9000},
        // INT64_MIN + i and INT64_MAX - i fold alike, so they share a slot.
        {"extremes and negatives",
         [](SplitMix& r) {
             if (r.percent(80)) return -5 * static_cast<std::int64_t>(r.below(2000)) - 1;
             const std::int64_t i = static_cast<std::int64_t>(r.below(20));
             return r.percent(50) ? INT64_MIN + i : INT64_MAX - i;
         },
         6000},
    };
    std::uint64_t seed = 5;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        SplitMix rng{++seed};
        IndexUnderTest t;
        std::set<std::int64_t> keys;
        for (int step = 0; step < shape.steps; ++step) {
            const std::int64_t key = shape.key(rng);
            // An insert's one probe answers as a lookup and then a search
            // for room would.
            TestIndex::Place place{};
            const TestNode* found = t.index().findOrPlace(key, place);
            ASSERT_EQ(found, t.index().find(key)) << "step " << step;
            if (found == nullptr) {
                const TestIndex::Place expected = t.index().placeFor(key);
                ASSERT_EQ(place.slot, expected.slot) << "step " << step;
                ASSERT_EQ(place.folded, expected.folded) << "step " << step;
                ASSERT_EQ(place.distance, expected.distance) << "step " << step;
            }
            if (keys.count(key) != 0) {
                if (rng.percent(40)) {
                    t.erase(key);
                    keys.erase(key);
                }
            } else if (t.insert(key)) {
                keys.insert(key);
            } else {
                FAIL() << "the index gave up on step " << step;
            }
            ASSERT_EQ(t.index().displaced(), t.index().countDistances().total) << "step " << step;
            ASSERT_GE(t.index().farthest(), t.index().countDistances().farthest) << "step " << step;
            if (step % 1000 == 0) {
                expectConsistent(t, keys, "part-way");
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        expectConsistent(t, keys, "at the end");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The load an index grows at: dense and strided keys sit in their own
// first slots and fill 31/32 of it; keys spread at random probe and grow it
// at three quarters.
TEST(IntKeyIndex, GrowsAtTheLoadItsKeysCanBear) {
    constexpr std::size_t kRank = 9;  // 8191 slots
    const std::size_t modulus = kIntIndexModuli[kRank];
    const std::size_t threeQuarters = modulus * 3 / 4;
    const std::size_t packed = modulus * 31 / 32;
    struct Case {
        const char* name;
        std::int64_t (*key)(std::int64_t i);
        std::size_t holdsAtRank;
    };
    const Case cases[] = {
        {"dense", [](std::int64_t i) { return i; }, packed},
        {"stride 7", [](std::int64_t i) { return i * 7; }, packed},
        {"negative, stride 3", [](std::int64_t i) { return -3 * i - 1; }, packed},
        {"random",
         [](std::int64_t i) {
             SplitMix r{static_cast<std::uint64_t>(i) + 1};
             return static_cast<std::int64_t>(r.next());
         },
         threeQuarters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexUnderTest t;
        std::int64_t i = 0;
        // Up to the rank, then as far as the case's load allows.
        while (t.index().rank() < kRank) ASSERT_TRUE(t.insert(c.key(i++)));
        const std::size_t first = t.index().size();
        ASSERT_LE(first, threeQuarters);
        while (t.index().rank() == kRank) ASSERT_TRUE(t.insert(c.key(i++)));
        // The insert that grew it is in; the rank held one fewer.
        const std::size_t held = t.index().size() - 1;
        if (c.holdsAtRank == packed) {
            EXPECT_EQ(held, packed) << first;
        } else {
            // Random keys may overflow the probe bound a little earlier.
            EXPECT_LE(held, threeQuarters);
            EXPECT_GE(held, threeQuarters * 9 / 10);
        }
    }
}

// The range kept for the keys: each case's keys inserted, with growth, the
// range is exactly their least to their greatest (taken as signed, though
// kept as wrapping words); keys just past either end read as out of range
// and are not found. A removal leaves the range while keys remain (the key
// removed is not found, and found again once reinserted); an index emptied
// and filled again keeps the new key's range alone.
TEST(IntKeyIndex, RangeCoversTheKeysHeld) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> keys;
        std::vector<std::int64_t> outside;
    };
    std::vector<std::int64_t> ascending;
    for (std::int64_t i = 1; i <= 3000; ++i) ascending.push_back(i);
    std::vector<std::int64_t> descendingNegative;
    for (std::int64_t i = 1; i <= 3000; ++i) descendingNegative.push_back(-7 * i);
    std::vector<std::int64_t> spread;
    SplitMix rng{11};
    for (int i = 0; i < 3000; ++i) spread.push_back(static_cast<std::int64_t>(rng.below(1'000'000'000)) + 5);
    const Case cases[] = {
        {"one key", {42}, {41, 43, 0, INT64_MIN, INT64_MAX}},
        {"dense, ascending", ascending, {0, -1, 3001, 1'000'000'007, INT64_MAX, INT64_MIN}},
        {"negative, descending", descendingNegative, {0, -6, -21'001, INT64_MIN, INT64_MAX}},
        {"across zero", {5, -3, 0, 17, -40}, {-41, 18, INT64_MIN, INT64_MAX}},
        {"spread", spread, {0, 4, 1'000'000'005, INT64_MAX, INT64_MIN}},
        {"greatest Int, then least", {INT64_MAX, 3, INT64_MIN}, {}},
        {"least Ints", {INT64_MIN, INT64_MIN + 1}, {INT64_MIN + 2, 0, INT64_MAX}},
        {"greatest Ints", {INT64_MAX, INT64_MAX - 1}, {INT64_MAX - 2, 0, INT64_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexUnderTest t;
        std::set<std::int64_t> keys;
        for (const std::int64_t key : c.keys) {
            ASSERT_TRUE(t.insert(key)) << key;
            keys.insert(key);
        }
        expectConsistent(t, keys, "filled");
        if (::testing::Test::HasFatalFailure()) return;
        const std::int64_t least = *keys.begin();
        const std::int64_t greatest = *keys.rbegin();
        EXPECT_TRUE(t.index().inRange(least));
        EXPECT_TRUE(t.index().inRange(greatest));
        if (least > INT64_MIN) {
            EXPECT_FALSE(t.index().inRange(least - 1));
        }
        if (greatest < INT64_MAX) {
            EXPECT_FALSE(t.index().inRange(greatest + 1));
        }
        for (const std::int64_t key : c.outside) {
            EXPECT_FALSE(t.index().inRange(key)) << key;
            EXPECT_EQ(t.index().find(key), nullptr) << key;
        }

        // The greatest removed: the key is absent, the range stays while
        // other keys remain, and the key is found again once back.
        t.erase(greatest);
        keys.erase(greatest);
        EXPECT_EQ(t.index().find(greatest), nullptr);
        EXPECT_EQ(t.index().inRange(greatest), !keys.empty());
        ASSERT_TRUE(t.insert(greatest));
        keys.insert(greatest);
        expectConsistent(t, keys, "reinserted");
        if (::testing::Test::HasFatalFailure()) return;

        // Emptied, then one key far from the old ones.
        for (const std::int64_t key : keys) t.erase(key);
        const std::int64_t fresh = least == INT64_MIN ? INT64_MAX / 2 : INT64_MIN / 2;
        ASSERT_TRUE(t.insert(fresh));
        expectConsistent(t, {fresh}, "emptied and refilled");
        EXPECT_FALSE(t.index().inRange(greatest)) << "the range before emptying was kept";
        EXPECT_EQ(t.index().find(least), nullptr);
    }
}

// Keys placed before a run of dense keys reached their first slots find
// their new first slots inside that run when the index grows: the rehash
// must still place them (each entry of the run a slot further on, within
// the probe bound), through every growth, with its record of distances
// exact. Keys spread at random over a long dense run cannot all be placed;
// the index then reports it (the table gives the index up) rather than
// walking without end.
TEST(IntKeyIndex, FarKeysBeforeADenseRunSurviveGrowth) {
    std::vector<std::int64_t> legacy;
    for (std::int64_t k = 0; k < 8; ++k) legacy.push_back(900000007 + k * 1000003);
    const std::vector<std::int64_t> farSets[] = {{1, 2, 145, 40585, 169, 363601, 1454, 871, 45361, 872, 45362}, legacy};
    for (const std::vector<std::int64_t>& far : farSets) {
        IndexUnderTest t;
        std::set<std::int64_t> keys;
        for (const std::int64_t key : far) {
            ASSERT_TRUE(t.insert(key)) << key;
            keys.insert(key);
        }
        for (std::int64_t key = 1; key <= 60000; ++key) {
            if (keys.count(key) != 0) continue;
            const std::size_t rank = t.index().rank();
            ASSERT_TRUE(t.insert(key)) << "dense key " << key << " after " << far.front();
            keys.insert(key);
            if (t.index().rank() != rank) {
                ASSERT_EQ(t.index().displaced(), t.index().countDistances().total) << "grown at " << key;
                ASSERT_GE(t.index().farthest(), t.index().countDistances().farthest) << "grown at " << key;
            }
        }
        expectConsistent(t, keys, "dense run over far keys");
        if (::testing::Test::HasFatalFailure()) return;
    }

    IndexUnderTest spread;
    SplitMix rng{21};
    std::set<std::int64_t> held;
    bool gaveUp = false;
    for (std::int64_t key = 0; key < 20000 && !gaveUp; ++key) {
        const std::int64_t wide = static_cast<std::int64_t>(rng.next() >> 4);
        for (const std::int64_t k : {key, wide}) {
            if (held.count(k) != 0) continue;
            if (!spread.insert(k)) {
                gaveUp = true;
                break;
            }
            held.insert(k);
        }
    }
    EXPECT_TRUE(gaveUp);
}

// Small indices grow about four-fold (two moduli on) below 127 slots and by
// one modulus from there, each growth into a fresh block: from either first
// size, for keys of each family with removals between the inserts, every
// growth lands on the rank the rule gives and keeps every key (found, the
// record of distances exact, the range and the owner's pending list carried
// over).
TEST(IntKeyIndex, SmallIndicesGrowFourFoldKeepingEveryKey) {
    struct Case {
        const char* name;
        std::int64_t (*key)(std::int64_t i);
    };
    const Case cases[] = {
        {"dense", [](std::int64_t i) { return i; }},
        {"stride 7", [](std::int64_t i) { return i * 7; }},
        {"negative, stride 3", [](std::int64_t i) { return -3 * i - 1; }},
        {"past 32 bits", [](std::int64_t i) { return (i << 40) | i; }},
        // One residue under 13, 31, 61 and 127.
        {"sharing one slot under the first moduli", [](std::int64_t i) { return i * 3122041; }},
        {"random",
         [](std::int64_t i) {
             SplitMix r{static_cast<std::uint64_t>(i) + 7};
             return static_cast<std::int64_t>(r.next());
         }},
    };
    const auto grownRank = [](std::size_t rank) { return kIntIndexModuli[rank] < 127 ? rank + 2 : rank + 1; };
    for (const std::size_t firstRank : {std::size_t{0}, std::size_t{1}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", from rank " << firstRank);
            IndexUnderTest t(firstRank);
            TestNode pendingMark{-1};
            t.index().pendingHead = &pendingMark;
            t.index().pendingTail = &pendingMark;
            t.index().pendingCount = 12345;
            std::set<std::int64_t> keys;
            std::size_t rank = firstRank;
            for (std::int64_t i = 0; rank < 6; ++i) {
                ASSERT_TRUE(t.insert(c.key(i))) << i;
                keys.insert(c.key(i));
                if (i % 5 == 4) {
                    // A key inserted a few steps back goes again.
                    t.erase(c.key(i - 3));
                    keys.erase(c.key(i - 3));
                }
                if (t.index().rank() != rank) {
                    ASSERT_EQ(t.index().rank(), grownRank(rank)) << "after " << keys.size() << " keys";
                    rank = t.index().rank();
                    expectConsistent(t, keys, "grown");
                    if (::testing::Test::HasFatalFailure()) return;
                    ASSERT_GE(t.index().farthest(), t.index().countDistances().farthest);
                    ASSERT_TRUE(t.index().inRange(*keys.begin()) && t.index().inRange(*keys.rbegin()));
                    ASSERT_EQ(t.index().pendingHead, &pendingMark);
                    ASSERT_EQ(t.index().pendingTail, &pendingMark);
                    ASSERT_EQ(t.index().pendingCount, 12345U);
                }
            }
        }
    }
}

// A far key placed before a dense run filled in, whose first slot under the
// next modulus lies at the start of that run, more than the probe bound
// before the run's end: the growth into a fresh block must walk the run to
// place it (each key after its first slot moving a slot on) rather than give
// the index up. The key sits in slot 50 under 61 and has first slot 1 under
// 251, the dense keys 0 .. 58 but 50 around it.
TEST(IntKeyIndex, SmallGrowthWalksAFarKeyThroughADenseRun) {
    std::int64_t far = 1000;
    while (far % 61 != 50 || far % 251 != 1) ++far;
    IndexUnderTest t;
    std::set<std::int64_t> keys{far};
    ASSERT_TRUE(t.insert(far));
    for (std::int64_t key = 0; key <= 59; ++key) {
        if (key == 50) continue;
        ASSERT_TRUE(t.insert(key)) << key;
        keys.insert(key);
    }
    ASSERT_EQ(t.index().rank(), 4U);  // 251 slots
    expectConsistent(t, keys, "grown past the far key");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(t.index().countDistances().farthest, 1U);
    EXPECT_GE(t.index().farthest(), 1U);
}

// A spread index past the size at which growth rehashes in place moves its
// entries from the top down, each to about twice its old slot, and places
// the few near the start (whose new first slots lie below their old slots)
// as any index does: for keys of several families spread at a large size,
// with removals between the inserts, every growth keeps every key (found,
// the record of distances exact, the bound on the farthest held).
TEST(IntKeyIndex, LargeSpreadIndicesGrowInPlaceKeepingEveryKey) {
    struct Case {
        const char* name;
        std::int64_t (*key)(std::int64_t i);
    };
    const Case cases[] = {
        {"dense", [](std::int64_t i) { return i; }},
        {"stride 7919", [](std::int64_t i) { return i * 7919; }},
        {"past 32 bits", [](std::int64_t i) { return (i << 36) + i * 3; }},
        {"random",
         [](std::int64_t i) {
             SplitMix r{static_cast<std::uint64_t>(i) + 11};
             return static_cast<std::int64_t>(r.next());
         }},
        // Halvings of large keys beside small ones, as a memo fills.
        {"memo of halvings", [](std::int64_t i) { return i % 3 == 0 ? i / 3 : (i * 131004323) >> (i % 9); }},
    };
    constexpr std::size_t kFirstRank = 12;  // 65521 slots, the first grown in place
    // Keys whose first slots under the next modulus lie in its first 40,
    // found by where an empty spread index of that modulus would put them:
    // a cluster at the start, whose entries sit further past their first
    // slots than those slots move on growth.
    std::vector<std::int64_t> crowded;
    {
        IndexUnderTest probe(kFirstRank + 1);
        ASSERT_TRUE(probe.spreadKeys());
        std::vector<std::pair<const void*, std::int64_t>> places;
        SplitMix r{3};
        for (int i = 0; i < 300000; ++i) {
            const auto key = static_cast<std::int64_t>(r.next() >> 8);
            places.emplace_back(probe.index().placeFor(key).slot, key);
        }
        std::sort(places.begin(), places.end());
        const auto* start = static_cast<const unsigned char*>(places.front().first);
        for (const auto& [slot, key] : places) {
            if (static_cast<const unsigned char*>(slot) - start <
                    40 * static_cast<std::ptrdiff_t>(TestIndex::kSlotBytes) &&
                crowded.size() < 24) {
                crowded.push_back(key);
            }
        }
        ASSERT_EQ(crowded.size(), 24U);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexUnderTest t(kFirstRank);
        ASSERT_TRUE(t.spreadKeys());
        std::set<std::int64_t> keys;
        for (const std::int64_t key : crowded) {
            ASSERT_TRUE(t.insert(key)) << key;
            keys.insert(key);
        }
        std::size_t rank = kFirstRank;
        for (std::int64_t i = 0; rank < kFirstRank + 2; ++i) {
            const std::int64_t key = c.key(i);
            if (keys.count(key) != 0) continue;
            ASSERT_TRUE(t.insert(key)) << i;
            keys.insert(key);
            if (i % 7 == 6) {
                // A key inserted a few steps back goes again.
                if (keys.erase(c.key(i - 4)) != 0) t.erase(c.key(i - 4));
            }
            if (t.index().rank() != rank) {
                ASSERT_EQ(t.index().rank(), rank + 1);
                ASSERT_TRUE(t.index().spread());
                rank = t.index().rank();
                expectConsistent(t, keys, "grown");
                if (::testing::Test::HasFatalFailure()) return;
                ASSERT_GE(t.index().farthest(), t.index().countDistances().farthest);
            }
        }
    }
}

}  // namespace
