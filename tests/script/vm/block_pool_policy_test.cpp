// How the block pool keeps emptied regions: kept and used again while the
// program keeps needing them (a document parsed every frame faults nothing
// in again), returned once the surplus has lasted. Time is the pool's own
// clock, replaced here by one the tests move by hand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "script/vm/block_pool.h"
#include "script/vm/heap_objects.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace BrackwenScript::Script::Runtime;

constexpr std::size_t kRegionSize = std::size_t{2} << 20;
// Blocks of the largest pooled size that fill one region (its header aside).
constexpr std::size_t kBlocksPerRegion = kRegionSize / kPoolMaxBlock;
constexpr std::size_t kTreeRegions = 6;

long long fakeNow = 0;
long long fakeClock() noexcept { return fakeNow; }

// A tree's worth of blocks: `regions` regions of them.
std::vector<void*> makeTree(std::size_t regions) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < regions * kBlocksPerRegion; ++i) {
        blocks.push_back(poolAllocate(kPoolMaxBlock));
    }
    return blocks;
}

void dropTree(std::vector<void*>& blocks) {
    for (void* b : blocks) {
        poolDeallocate(b, kPoolMaxBlock);
    }
    blocks.clear();
}

// The pool reads the hand-moved clock while this lives. Emptied regions
// that earlier tests left kept are given back first, so that the pool holds
// no more than what is in use and one spare region: a region's worth of
// blocks freed once the surplus has lasted returns it, even where earlier
// tests left regions partly in use and the blocks fill their holes rather
// than a region of their own.
class FakePoolClock {
public:
    FakePoolClock() {
        fakeNow = 1'000'000;
        poolSetClock(&fakeClock);
        advance(3 * kPoolSurplusWindowMs);
        std::vector<void*> one = makeTree(1);
        dropTree(one);
    }
    ~FakePoolClock() { poolSetClock(nullptr); }
    FakePoolClock(const FakePoolClock&) = delete;
    FakePoolClock& operator=(const FakePoolClock&) = delete;
    void advance(long long ms) { fakeNow += ms; }
};

std::set<std::uintptr_t> regionsOf(const std::vector<void*>& blocks) {
    std::set<std::uintptr_t> regions;
    for (void* b : blocks) {
        regions.insert(reinterpret_cast<std::uintptr_t>(b) & ~(kRegionSize - 1));
    }
    return regions;
}

bool within(const std::set<std::uintptr_t>& regions, const std::set<std::uintptr_t>& known) {
    for (std::uintptr_t r : regions) {
        if (known.count(r) == 0) {
            return false;
        }
    }
    return true;
}

// A tree made and dropped again and again, as a document parsed once a
// frame: its regions stay mapped between frames and every later tree is
// carved from them, for far longer than the surplus window.
TEST(BlockPoolPolicy, RegionsEmptiedEachFrameAreKeptAndReused) {
    FakePoolClock clock;
    std::vector<void*> tree = makeTree(kTreeRegions);
    const std::set<std::uintptr_t> firstRegions = regionsOf(tree);
    const std::size_t mappedWithTree = poolMappedBytes();
    dropTree(tree);
    EXPECT_EQ(poolMappedBytes(), mappedWithTree);
    EXPECT_GE(poolSpareBytes(), (kTreeRegions - 1) * kRegionSize);

    constexpr long long kFrameMs = 16;
    for (long long elapsed = 0; elapsed < 3 * kPoolSurplusWindowMs; elapsed += kFrameMs) {
        clock.advance(kFrameMs);
        tree = makeTree(kTreeRegions);
        const bool reused = within(regionsOf(tree), firstRegions);
        dropTree(tree);
        ASSERT_TRUE(reused) << "a new region mapped after " << elapsed << " ms";
        ASSERT_EQ(poolMappedBytes(), mappedWithTree) << "after " << elapsed << " ms";
    }
}

// Emptied regions nobody asks for again go back to the system, whatever the
// program does next with the pool: the surplus is kept through the window in
// which it arose and returned once it has lasted two. Only the program's
// next use of the pool sees the time that passed.
TEST(BlockPoolPolicy, SurplusThatLastsGoesBack) {
    struct Case {
        std::string_view name;
        void (*nextUse)();
    };
    const Case cases[] = {
        {"another region made and emptied",
         [] {
             std::vector<void*> tree = makeTree(1);
             dropTree(tree);
         }},
        {"small blocks made and freed in place",
         [] {
             for (int i = 0; i < 100000; ++i) {
                 poolDeallocate(poolAllocate(48), 48);
             }
         }},
        // Each block freed in a region that holds others, onto a list that
        // holds others: the frees that go by the pool's shortest way count
        // toward the clock too.
        {"small blocks freed beside others",
         [] {
             void* anchor = poolAllocate(48);
             void* kept[3] = {poolAllocate(48), poolAllocate(48), poolAllocate(48)};
             poolDeallocate(kept[0], 48);
             poolDeallocate(kept[1], 48);
             for (int i = 0; i < 100000; ++i) {
                 poolDeallocate(poolAllocate(48), 48);
             }
             poolDeallocate(kept[2], 48);
             poolDeallocate(anchor, 48);
         }},
        // Two regions' worth in a few frees, all in the region blocks are
        // carved from: no region is made or emptied.
        {"large blocks made and freed in place",
         [] {
             for (std::size_t freed = 0; freed < 2 * kRegionSize; freed += kPoolMaxMediumBlock / 2) {
                 poolDeallocate(poolAllocate(kPoolMaxMediumBlock / 2), kPoolMaxMediumBlock / 2);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePoolClock clock;
        std::vector<void*> tree = makeTree(kTreeRegions);
        dropTree(tree);
        const std::size_t mappedAfterDrop = poolMappedBytes();
        const std::size_t spareAfterDrop = poolSpareBytes();
        ASSERT_GE(spareAfterDrop, (kTreeRegions - 1) * kRegionSize);

        clock.advance(kPoolSurplusWindowMs / 2);
        c.nextUse();
        EXPECT_EQ(poolMappedBytes(), mappedAfterDrop) << "returned before it lasted";

        clock.advance(2 * kPoolSurplusWindowMs);
        c.nextUse();
        // The next use may keep the one region it needed itself.
        EXPECT_LE(poolSpareBytes(), kRegionSize);
        EXPECT_LE(poolMappedBytes() + spareAfterDrop, mappedAfterDrop + kRegionSize);
    }
}

// Arrays' elements live in the pool's regions as the rest of a tree does, so
// arrays made and dropped every frame are built in the kept pages: none of
// their storage is left to the C library's allocator, which may hand freed
// pages back to the system and fault them in again on the next frame.
TEST(BlockPoolPolicy, ArrayElementsAreKeptAndReused) {
    struct Case {
        std::string_view name;
        std::size_t elements;
    };
    const Case cases[] = {
        {"largest small block", kPoolMaxBlock / sizeof(Value)},
        {"medium block", 1000},
        {"largest medium block", kPoolMaxMediumBlock / sizeof(Value)},
    };
    const auto inUse = [] { return poolMappedBytes() - poolSpareBytes(); };
    const auto storageOf = [](const std::vector<std::shared_ptr<ArrayObject>>& arrays) {
        std::vector<void*> blocks;
        for (const auto& a : arrays) {
            blocks.push_back(a->values().data());
        }
        return blocks;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePoolClock clock;
        const std::size_t elementBytes = c.elements * sizeof(Value);
        const std::size_t count = kTreeRegions * kRegionSize / elementBytes;
        const auto makeArrays = [&] {
            std::vector<std::shared_ptr<ArrayObject>> arrays;
            for (std::size_t i = 0; i < count; ++i) {
                arrays.push_back(makeArrayObject());
                arrays.back()->values().assign(c.elements, Value::fromInt(static_cast<std::int64_t>(i)));
            }
            return arrays;
        };

        const std::size_t inUseBefore = inUse();
        auto arrays = makeArrays();
        EXPECT_GE(inUse(), inUseBefore + count * elementBytes - kRegionSize) << "elements made outside the pool";
        const std::set<std::uintptr_t> firstRegions = regionsOf(storageOf(arrays));
        const std::size_t mappedWithArrays = poolMappedBytes();
        arrays.clear();
        EXPECT_EQ(poolMappedBytes(), mappedWithArrays);

        constexpr long long kFrameMs = 160;
        for (long long elapsed = 0; elapsed < 3 * kPoolSurplusWindowMs; elapsed += kFrameMs) {
            clock.advance(kFrameMs);
            arrays = makeArrays();
            ASSERT_TRUE(within(regionsOf(storageOf(arrays)), firstRegions)) << "new storage after " << elapsed << " ms";
            arrays.clear();
            ASSERT_EQ(poolMappedBytes(), mappedWithArrays) << "after " << elapsed << " ms";
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// A block of a region kept for reuse stays poisoned until it is handed out
// again, so a use after free is caught there as anywhere else; a block handed
// out again from the kept region is usable whole.
TEST(BlockPoolPolicy, KeptRegionsStayPoisonedUntilReused) {
    FakePoolClock clock;
    std::vector<void*> tree = makeTree(kTreeRegions);
    void* early = tree.front();
    dropTree(tree);
    ASSERT_GE(poolSpareBytes(), kRegionSize);
    EXPECT_TRUE(__asan_address_is_poisoned(early));
    tree = makeTree(kTreeRegions);
    for (void* b : tree) {
        ASSERT_EQ(__asan_region_is_poisoned(b, kPoolMaxBlock), nullptr);
    }
    dropTree(tree);
}
#endif

}  // namespace

namespace {

// Whether the page at `p` is still mapped in the process (unused where the
// sanitizer skips the tests).
[[maybe_unused]] bool mapped(const void* p) {
    unsigned char resident = 0;
    const auto page = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{4095};
    return ::mincore(reinterpret_cast<void*>(page), 4096, &resident) == 0;
}

}  // namespace

// A large block given back is kept mapped, and the next large block of its
// layout is built in its pages (a frame's scratch table or array dropped and
// built again faults nothing in): at the same address where it is as long
// or longer, its pages moved to the front where it is shorter. A block asked
// for zeroed reads zero all through, whatever the kept pages held; one of
// those laid out with a head (a bucket array's) does too.
TEST(BlockPoolPolicy, LargeBlocksGivenBackAreBuiltInAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "large blocks come from operator new under the address sanitizer";
#else
    struct Case {
        std::string_view name;
        std::size_t dropped;
        std::size_t asked;
        bool zeroed;
        bool sameAddress;
    };
    const Case cases[] = {
        {"same size", 3 * kRegionSize, 3 * kRegionSize, false, true},
        {"same size, zeroed", 3 * kRegionSize, 3 * kRegionSize, true, true},
        {"shorter, zeroed", 3 * kRegionSize, kRegionSize + 8192, true, true},
        {"longer, zeroed", kRegionSize, 4 * kRegionSize + 8192, true, false},
        {"with a head, zeroed", 2 * kRegionSize + 32, 2 * kRegionSize + 32, true, true},
        {"just past the largest class, zeroed", kPoolMaxMediumBlock + 8, kPoolMaxMediumBlock + 8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePoolClock clock;
        // Mappings kept by earlier cases go back.
        clock.advance(3 * kPoolSurplusWindowMs);
        poolDeallocate(poolAllocate(kRegionSize), kRegionSize);
        auto* dropped = static_cast<unsigned char*>(poolAllocate(c.dropped));
        std::memset(dropped, 0xcd, c.dropped);
        poolDeallocate(dropped, c.dropped);
        ASSERT_TRUE(mapped(dropped));
        auto* p = static_cast<unsigned char*>(c.zeroed ? poolAllocateZeroed(c.asked) : poolAllocate(c.asked));
        if (c.sameAddress) {
            EXPECT_EQ(p, dropped);
        }
        if (c.zeroed) {
            std::size_t nonzero = 0;
            for (std::size_t i = 0; i < c.asked; ++i) {
                nonzero += p[i] != 0 ? 1 : 0;
            }
            EXPECT_EQ(nonzero, 0u);
        }
        std::memset(p, 0x5a, poolUsableBytes(c.asked));
        poolDeallocate(p, c.asked);
    }
#endif
}

// A kept mapping nobody asks for again goes back to the system once it has
// lasted two surplus windows, at the next large block given back.
TEST(BlockPoolPolicy, KeptMappingsGoBackOnceTheyLast) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "large blocks come from operator new under the address sanitizer";
#else
    FakePoolClock clock;
    void* first = poolAllocate(3 * kRegionSize);
    void* second = poolAllocate(5 * kRegionSize);
    poolDeallocate(first, 3 * kRegionSize);
    clock.advance(kPoolSurplusWindowMs);
    poolDeallocate(second, 5 * kRegionSize);
    EXPECT_TRUE(mapped(first)) << "returned before it lasted";
    clock.advance(kPoolSurplusWindowMs);
    poolDeallocate(poolAllocate(kRegionSize), kRegionSize);
    EXPECT_FALSE(mapped(first));
    EXPECT_TRUE(mapped(second));
#endif
}
