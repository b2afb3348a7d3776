// The block pool: blocks of every size hold their bytes apart from each other,
// a region stops being in use once its blocks are back, and blocks may be
// freed on another thread than the one that made them. What becomes of an
// emptied region is block_pool_policy_test.cpp's.

#include "script/vm/block_pool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace {

using namespace BrackwenScript::Script::Runtime;

// Whether the kernel gives huge pages to mappings advised to use them.
bool hugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char fill;
};

void fill(Block& b) { std::memset(b.bytes, b.fill, b.size); }

bool intact(const Block& b) {
    for (std::size_t i = 0; i < b.size; ++i) {
        if (b.bytes[i] != b.fill) {
            return false;
        }
    }
    return true;
}

// Region memory holding blocks, leaving out emptied regions kept for reuse.
std::size_t inUseBytes() { return poolMappedBytes() - poolSpareBytes(); }

// Every size up to the largest small block and past it, and each side of
// every medium step up to the largest medium block and past it, interleaved,
// with some freed and made again in between.
TEST(BlockPool, BlocksOfEverySizeKeepTheirBytes) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= kPoolMaxBlock + 64; size += 7) {
        sizes.push_back(size);
    }
    for (std::size_t quarter = kPoolMaxBlock / 4; quarter <= kPoolMaxMediumBlock / 8; quarter *= 2) {
        for (std::size_t q = 5; q <= 8; ++q) {
            sizes.insert(sizes.end(), {q * quarter - 1, q * quarter, q * quarter + 1});
        }
    }
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t size : sizes) {
            auto* p = static_cast<unsigned char*>(poolAllocate(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPoolAlignment, 0u) << size;
            blocks.push_back({p, size, static_cast<unsigned char>(blocks.size() * 31 + 1)});
            fill(blocks.back());
        }
        // Free every third block and make it again at the same size.
        for (std::size_t i = round; i < blocks.size(); i += 3) {
            poolDeallocate(blocks[i].bytes, blocks[i].size);
            blocks[i].bytes = static_cast<unsigned char*>(poolAllocate(blocks[i].size));
            blocks[i].fill = static_cast<unsigned char>(blocks[i].fill + 101);
            fill(blocks[i]);
        }
    }
    for (const Block& b : blocks) {
        EXPECT_TRUE(intact(b)) << "size " << b.size;
    }
    for (const Block& b : blocks) {
        poolDeallocate(b.bytes, b.size);
    }
}

// Blocks of a large table's size are mappings of their own: each keeps its
// bytes beside the others, the first and last byte included, and goes back
// whole (a mapping cut short or placed wrong faults on the fill).
TEST(BlockPool, LargeBlocksKeepTheirBytes) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    std::vector<Block> blocks;
    for (const std::size_t size :
         {kRegion / 2 - 8, kRegion / 2, kRegion - 8, kRegion, kRegion + 8, 3 * kRegion + 4104, 7 * kRegion}) {
        auto* p = static_cast<unsigned char*>(poolAllocate(size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPoolAlignment, 0u) << size;
        blocks.push_back({p, size, static_cast<unsigned char>(blocks.size() * 53 + 7)});
        fill(blocks.back());
    }
    for (const Block& b : blocks) {
        EXPECT_TRUE(intact(b)) << "size " << b.size;
        poolDeallocate(b.bytes, b.size);
    }
}

// A grown block keeps its old bytes and is zero past them, whether both
// sizes are pooled, both are mappings of their own (whose pages move) or the
// block crosses from one to the other; it goes back under its new size.
// A large block may be filled up to the size the pool says it holds. A
// block of the new size was just freed full of other bytes, so a grown
// block that reuses it must not show them.
TEST(BlockPool, GrownBlocksKeepTheirBytesAndAreZeroPastThem) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {24, 1000},
        {1000, 70000},
        {70000, kRegion / 2 + 8},
        {kRegion / 2 - 8, kRegion / 2},
        {kRegion / 2, kRegion + 4096},
        {kRegion, 2 * kRegion},
        {kRegion + 8, 5 * kRegion + 8},
        {3 * kRegion, 3 * kRegion + 16},
        {2 * kRegion + 32, 3 * kRegion},
        {kRegion / 2, 2 * kRegion + 4096},
        {2 * kRegion + 4096, 4 * kRegion + 4096},
    };
    for (const auto& [oldSize, newSize] : sizes) {
        SCOPED_TRACE(::testing::Message() << oldSize << " to " << newSize);
        auto* stale = static_cast<unsigned char*>(poolAllocate(newSize));
        std::memset(stale, 0xcd, newSize);
        poolDeallocate(stale, newSize);
        auto* old = static_cast<unsigned char*>(poolAllocateZeroed(oldSize));
        for (std::size_t i = 0; i < oldSize; ++i) {
            old[i] = static_cast<unsigned char>(i * 7 + 1);
        }
        auto* grown = static_cast<unsigned char*>(poolGrowZeroed(old, oldSize, newSize));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(grown) % kPoolAlignment, 0u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < newSize; ++i) {
            wrong += grown[i] != (i < oldSize ? static_cast<unsigned char>(i * 7 + 1) : 0) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        const std::size_t usable = poolUsableBytes(newSize);
        EXPECT_GE(usable, newSize);
        std::memset(grown, 0x5a, usable);
        poolDeallocate(grown, usable);
    }
}

// A block grown again and again keeps its bytes through every step, across
// the sizes at which a block starts to keep a head on a small page in front
// (an Int index past 512 K slots) and back, each step from the block the
// last one gave.
TEST(BlockPool, BlocksGrownStepByStepKeepTheirBytes) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    struct Case {
        std::string_view name;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"an index's sizes", {786864, 1573500, 3146424, 6292080, 12583512}},
        {"without a head, then with one", {kRegion + 4097, 3 * kRegion, 3 * kRegion + 16, 5 * kRegion + 16}},
        {"with a head, then without", {kRegion + 8, 2 * kRegion + 8, 3 * kRegion + 8192, 4 * kRegion + 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* block = static_cast<unsigned char*>(poolAllocateZeroed(c.sizes[0]));
        std::size_t filled = 0;
        for (std::size_t step = 1; step < c.sizes.size(); ++step) {
            const std::size_t oldSize = c.sizes[step - 1];
            for (std::size_t i = (filled + 996) / 997 * 997; i < oldSize; i += 997) {
                block[i] = static_cast<unsigned char>(i % 251 + 1);
            }
            filled = oldSize;
            block = static_cast<unsigned char*>(poolGrowZeroed(block, oldSize, c.sizes[step]));
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < c.sizes[step]; ++i) {
                const bool written = i < filled && i % 997 == 0;
                wrong += block[i] != (written ? static_cast<unsigned char>(i % 251 + 1) : 0) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0U) << "step " << step;
        }
        poolDeallocate(block, c.sizes.back());
    }
}

// Each look at it two surplus windows after the last: the pool keeps no
// large block's mapping given back from one look to the next, so every
// large block is a fresh mapping. (Unused where the sanitizer skips the test.)
[[maybe_unused]] long long leapingClock() noexcept {
    static long long now = 0;
    return now += 2 * kPoolSurplusWindowMs;
}

// A large block whose size passes whole huge pages by at most a small page
// (a header in front of an array whose size is a power of two) keeps those
// bytes on a small page of their own: writing the header alone makes no page
// of a fresh array resident, whether or not the kernel gives huge pages.
TEST(BlockPool, AHeaderBeforeWholeHugePagesTouchesNoneOfThem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "large blocks come from operator new under the address sanitizer";
#else
    poolSetClock(&leapingClock);
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    constexpr std::size_t kPage = 4096;
    for (const std::size_t pages : {1, 2, 5}) {
        for (const std::size_t head : {std::size_t{8}, std::size_t{32}, kPage}) {
            const std::size_t size = pages * kRegion + head;
            SCOPED_TRACE(::testing::Message() << pages << " huge pages and " << head << " bytes");
            auto* p = static_cast<unsigned char*>(poolAllocateZeroed(size));
            std::memset(p, 0x7e, head);
            const auto firstArrayPage = (reinterpret_cast<std::uintptr_t>(p) + head) & ~(kPage - 1);
            unsigned char resident = 1;
            ASSERT_EQ(::mincore(reinterpret_cast<void*>(firstArrayPage), kPage, &resident), 0);
            EXPECT_EQ(resident & 1, 0);
            p[size - 1] = 0x11;
            EXPECT_EQ(p[head], 0);
            EXPECT_EQ(poolUsableBytes(size), size);
            poolDeallocate(p, size);
        }
    }
    poolSetClock(nullptr);
#endif
}

// A new region is resident as a whole once its first block is written (a
// huge page, where the kernel gives them), rather than faulted in page by
// page as its blocks are used.
TEST(BlockPool, RegionsOfAGrowingPoolAreResidentWhole) {
    if (!hugePagesOnRequest()) {
        GTEST_SKIP() << "the kernel gives no huge pages on request";
    }
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kSize = 512;
    std::vector<void*> blocks;
    const std::size_t mappedBefore = poolMappedBytes();
    // Blocks until three more regions than before are mapped: the last of
    // them is past the first few whatever the pool held before.
    while (poolMappedBytes() < mappedBefore + 3 * kRegion) {
        blocks.push_back(poolAllocate(kSize));
    }
    const auto newest = reinterpret_cast<std::uintptr_t>(blocks.back());
    const auto lastPage = (newest & ~(kRegion - 1)) + kRegion - kPage;
    ASSERT_GT(lastPage, newest);
    unsigned char resident = 0;
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(lastPage), kPage, &resident), 0);
    EXPECT_EQ(resident & 1, 1);
    for (void* b : blocks) {
        poolDeallocate(b, kSize);
    }
}

// A block may be given back under any size from what it asked for up to
// what the pool says it holds: every such size must name the same kind of
// block and the same mapping, at the edges between the kinds too.
TEST(BlockPool, UsableSizesStayWithTheirBlock) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    for (const std::size_t size :
         {std::size_t{1024}, std::size_t{1025}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
          kRegion / 2 - 4097, kRegion / 2 - 100, kRegion / 2 - 1, kRegion / 2, kRegion - 1, kRegion, kRegion + 1}) {
        const std::size_t usable = poolUsableBytes(size);
        EXPECT_GE(usable, size) << size;
        EXPECT_EQ(poolUsableBytes(usable), usable) << size;
        auto* p = static_cast<unsigned char*>(poolAllocate(size));
        std::memset(p, 0x33, usable);
        poolDeallocate(p, usable);
    }
}

// Far more than one region's worth, of two sizes, freed in an order unlike
// the order they were made in: every region but the one new blocks come from
// stops being in use.
TEST(BlockPool, RegionsEmptyOnceTheirBlocksAreBack) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    const std::size_t inUseBefore = inUseBytes();
    std::vector<std::pair<void*, std::size_t>> blocks;
    for (std::size_t i = 0; i < 200000; ++i) {
        const std::size_t size = i % 3 == 0 ? 40 : 96;
        blocks.emplace_back(poolAllocate(size), size);
    }
    // Counted by the blocks' own regions: free blocks that earlier users of
    // the pool left in regions still in use take some of them.
    std::set<std::uintptr_t> regions;
    for (const auto& [block, size] : blocks) {
        regions.insert(reinterpret_cast<std::uintptr_t>(block) & ~(kRegion - 1));
    }
    EXPECT_GE(regions.size(), 7u);
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        poolDeallocate(blocks[i].first, blocks[i].second);
    }
    for (std::size_t i = 1; i < blocks.size(); i += 2) {
        poolDeallocate(blocks[i].first, blocks[i].second);
    }
    EXPECT_LE(inUseBytes(), inUseBefore + kRegion);
}

// The inline paths for a size known where the caller is compiled take and
// give back the plain paths' blocks: blocks taken either way, freed either
// way in an order unlike the order they were made in and taken again, hold
// their bytes apart, and every region but the one new blocks come from
// stops being in use once they are all back.
TEST(BlockPool, TheInlinePathsShareThePlainPathsBlocks) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    struct Way {
        const char* name;
        bool takeInline;
        bool giveInline;
    };
    const Way ways[] = {{"inline both ways", true, true},
                        {"taken inline, given back plain", true, false},
                        {"taken plain, given back inline", false, true}};
    const auto take = [](bool inline_, std::size_t size) {
        if (!inline_) return poolAllocate(size);
        return size == 40 ? poolAllocateSmall<40>() : poolAllocateSmall<96>();
    };
    const auto give = [](bool inline_, void* block, std::size_t size) {
        if (!inline_) {
            poolDeallocate(block, size);
        } else if (size == 40) {
            poolDeallocateSmall<40>(block);
        } else {
            poolDeallocateSmall<96>(block);
        }
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::size_t inUseBefore = inUseBytes();
        std::vector<Block> blocks;
        for (std::size_t i = 0; i < 100000; ++i) {
            const std::size_t size = i % 3 == 0 ? 40 : 96;
            blocks.push_back({static_cast<unsigned char*>(take(way.takeInline, size)), size,
                              static_cast<unsigned char>(i * 31 + 1)});
            fill(blocks.back());
        }
        // Every other block back, then taken again the other way.
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            give(way.giveInline, blocks[i].bytes, blocks[i].size);
        }
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            blocks[i].bytes = static_cast<unsigned char*>(take(!way.takeInline, blocks[i].size));
            blocks[i].fill = static_cast<unsigned char>(blocks[i].fill + 101);
            fill(blocks[i]);
        }
        std::set<const unsigned char*> distinct;
        for (const Block& b : blocks) {
            EXPECT_TRUE(intact(b)) << "size " << b.size;
            distinct.insert(b.bytes);
        }
        EXPECT_EQ(distinct.size(), blocks.size());
        for (std::size_t i = 1; i < blocks.size(); i += 2) {
            give(way.giveInline, blocks[i].bytes, blocks[i].size);
        }
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            give(!way.giveInline, blocks[i].bytes, blocks[i].size);
        }
        EXPECT_LE(inUseBytes(), inUseBefore + kRegion);
    }
}

// A region whose blocks all come back while new blocks come from it starts
// again from its first block, forgetting its free blocks of every class,
// small and medium alike: a free block it kept would be handed out again
// over blocks made since.
TEST(BlockPool, AnEmptiedRegionForgetsTheFreeBlocksOfEveryClass) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    const auto regionOf = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kRegion - 1); };
    // Past three regions' worth, so that the region blocks now come from
    // holds ours alone.
    std::vector<void*> pages;
    for (std::size_t i = 0; i < 3 * kRegion / 4096; ++i) {
        pages.push_back(poolAllocate(4096));
    }
    const std::uintptr_t current = regionOf(pages.back());
    std::vector<std::pair<void*, std::size_t>> ours;
    for (void* p : pages) {
        if (regionOf(p) == current) {
            ours.emplace_back(p, 4096);
        } else {
            poolDeallocate(p, 4096);
        }
    }
    // Blocks of classes in each word of the pool's class bits, made until
    // some come from this region (free blocks elsewhere are taken first).
    const std::size_t sizes[] = {8, 520, 1000, 2000, 40000};
    for (const std::size_t size : sizes) {
        std::vector<void*> elsewhere;
        std::size_t here = 0;
        while (here < 6) {
            void* p = poolAllocate(size);
            if (regionOf(p) == current) {
                ours.emplace_back(p, size);
                ++here;
            } else {
                elsewhere.push_back(p);
            }
        }
        for (void* p : elsewhere) {
            poolDeallocate(p, size);
        }
    }
    // Every other block back first, so that each class has free blocks
    // here, then the rest: the region is empty.
    for (std::size_t i = 0; i < ours.size(); i += 2) {
        poolDeallocate(ours[i].first, ours[i].second);
    }
    for (std::size_t i = 1; i < ours.size(); i += 2) {
        poolDeallocate(ours[i].first, ours[i].second);
    }
    std::vector<Block> blocks;
    for (int round = 0; round < 40; ++round) {
        for (const std::size_t size : sizes) {
            auto* p = static_cast<unsigned char*>(poolAllocate(size));
            blocks.push_back({p, size, static_cast<unsigned char>(blocks.size() * 37 + 5)});
            fill(blocks.back());
        }
    }
    for (const Block& b : blocks) {
        EXPECT_TRUE(intact(b)) << "size " << b.size;
    }
    for (const Block& b : blocks) {
        poolDeallocate(b.bytes, b.size);
    }
}

// Threads make and free blocks at once, and free blocks another thread made:
// the lock the pool skips while the process has one thread is taken once a
// second one runs.
TEST(BlockPool, ThreadsShareThePool) {
    constexpr int kThreads = 4;
    constexpr std::size_t kPerThread = 20000;
    std::vector<std::vector<Block>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            for (std::size_t i = 0; i < kPerThread; ++i) {
                const std::size_t size = 8 + (i * 8 + static_cast<std::size_t>(t) * 24) % 256;
                Block b{static_cast<unsigned char*>(poolAllocate(size)), size,
                        static_cast<unsigned char>(t * 50 + i % 50)};
                fill(b);
                made[t].push_back(b);
                if (i % 4 == 3) {
                    const Block gone = made[t][made[t].size() - 2];
                    made[t].erase(made[t].end() - 2);
                    poolDeallocate(gone.bytes, gone.size);
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (const auto& list : made) {
        for (const Block& b : list) {
            ASSERT_TRUE(intact(b)) << "size " << b.size;
        }
    }
    // Each thread frees the blocks of the next one.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            for (const Block& b : made[(t + 1) % kThreads]) {
                poolDeallocate(b.bytes, b.size);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
}

// Shared objects made through the allocator release their blocks with the
// last share.
TEST(BlockPool, SharedObjectsComeAndGoThroughThePool) {
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    const std::size_t inUseBefore = inUseBytes();
    std::vector<std::shared_ptr<std::string>> texts;
    for (int i = 0; i < 100000; ++i) {
        texts.push_back(std::allocate_shared<std::string>(PoolAllocator<std::string>(), std::to_string(i)));
    }
    EXPECT_GE(inUseBytes(), inUseBefore + kRegion);
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(*texts[static_cast<std::size_t>(i)], std::to_string(i));
    }
    texts.clear();
    EXPECT_LE(inUseBytes(), inUseBefore + kRegion);
}

}  // namespace
