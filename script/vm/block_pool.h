#pragma once
// Small fixed-size blocks for the runtime's many small heap objects (parsed
// JSON values, hash table buckets and entry chunks, arrays' elements).
//
// Blocks are carved from 2 MB regions in size classes (multiples of 8 bytes,
// and past 1 KB quarter steps between powers of two)
// with no per-block header: a block's region is found by masking its
// address, and a freed block is kept for the next block of its class in that
// region. Against the C library's allocator this saves its 8-byte header and
// its rounding to 16 bytes, and regions are advised to use huge pages: a
// fresh process building a large tree then goes into the kernel once per
// 2 MB rather than taking a page fault per 4 KB. A region whose blocks have all come back is kept, its pages
// resident, for the next region the pool needs: a document parsed and dropped
// every frame is built in the same pages each time and faults none in.
// Emptied regions are kept up to the most regions in use of the last few
// seconds and go back to the system once that surplus has lasted. Safe to
// use from any thread: one lock, not taken while the process has a single
// thread (a script host that runs alone makes and drops blocks by the
// million).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include <sys/single_threaded.h>

namespace BrackwenScript::Script::Runtime {

// Blocks up to this size come in steps of 8 bytes; larger ones, up to
// kPoolMaxMediumBlock, in steps of a quarter of a power of two (at most a
// quarter more than asked), from the same regions: an array's elements or a
// parser's stack, made and dropped every frame, are kept with the rest.
inline constexpr std::size_t kPoolMaxBlock = 1024;
// Larger requests go to mappings of their own that ask for huge pages.
inline constexpr std::size_t kPoolMaxMediumBlock = std::size_t{512} << 10;
// Blocks are aligned to this; types that need more do not come from the pool.
inline constexpr std::size_t kPoolAlignment = 8;

// `bytes` must be the same at both ends. Throws std::bad_alloc.
void* poolAllocate(std::size_t bytes);
// As poolAllocate, every byte zero. A block of a mapping of its own is zero
// as the kernel hands it over, so its pages are left untouched until used:
// a large array most of which stays zero costs no page faults for that part.
// Built in the kept mapping of a block given back, it has only that
// mapping's resident pages zeroed.
void* poolAllocateZeroed(std::size_t bytes);
void poolDeallocate(void* block, std::size_t bytes) noexcept;
// A block of `newBytes` (more than `oldBytes`) whose first `oldBytes` are
// those of `block`, a block of `oldBytes` from poolAllocateZeroed, and the
// rest zero; `block` is gone. A mapping of its own grows by moving its pages
// rather than copying them, so pages already in use are neither faulted in
// nor zeroed again. Throws std::bad_alloc, and `block` is then unchanged.
void* poolGrowZeroed(void* block, std::size_t oldBytes, std::size_t newBytes);
// What a block asked for as `bytes` may hold: more than `bytes` for a mapping
// of its own, which is a whole number of huge pages, unless the block passes
// whole huge pages by at most 4 KB (a header before a power-of-two array):
// those bytes then sit on a small page in front, and the block holds just
// `bytes`. A block may be used up to that size and given back under it.
std::size_t poolUsableBytes(std::size_t bytes) noexcept;

// Bytes of region memory the pool holds (for tests and benchmarks), and of
// those the regions emptied and kept for reuse.
std::size_t poolMappedBytes() noexcept;
std::size_t poolSpareBytes() noexcept;

// The clock that measures how long a surplus of emptied regions has lasted,
// in milliseconds. Tests put a clock of their own in its place; null
// restores the steady clock.
using PoolClock = long long (*)() noexcept;
void poolSetClock(PoolClock clock) noexcept;
// Emptied regions are kept up to the most regions in use within the current
// window of this length and the one before it; past that they go back to the
// system, so a surplus is returned once it has lasted one to two windows (at
// the program's next region made or emptied, or once a region's worth of
// blocks has come back, in whatever regions they sat).
inline constexpr long long kPoolSurplusWindowMs = 2000;

// For std::allocate_shared and containers: stateless, so the control block of
// an allocate_shared object stays as small as make_shared's.
template <class T>
struct PoolAllocator {
    using value_type = T;
    static_assert(alignof(T) <= kPoolAlignment);

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(poolAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { poolDeallocate(p, n * sizeof(T)); }

    friend bool operator==(const PoolAllocator&, const PoolAllocator&) noexcept { return true; }
};

// The pool's layout, for the inline paths below (block_pool.cpp says what
// each part is for).
namespace PoolDetail {

// The size of a transparent huge page, as the mappings of their own below
// come in whole huge pages.
inline constexpr std::size_t kRegionBytes = std::size_t{2} << 20;
inline constexpr std::size_t kSmallClasses = kPoolMaxBlock / kPoolAlignment;
// Past kPoolMaxBlock: four classes for each doubling up to
// kPoolMaxMediumBlock, (4 + q) / 4 times a power of two for q = 1..4.
inline constexpr int kMediumLog = std::bit_width(kPoolMaxBlock) - 1;
inline constexpr std::size_t kMediumClasses =
    4 * static_cast<std::size_t>(std::bit_width(kPoolMaxMediumBlock) - 1 - kMediumLog);
inline constexpr std::size_t kClassCount = kSmallClasses + kMediumClasses;
struct FreeBlock {
    FreeBlock* next;
};

struct Region;
struct ClassLink {
    Region* prev = nullptr;
    Region* next = nullptr;
};

// At the start of every region; the blocks follow it. Blocks of every size
// are handed out from one region at a time, so that only that region is
// partly used (a huge page is resident as a whole). A region is in its size
// class's list while it holds a free block of that class, and in the spare
// list while all its blocks are free and it waits to be used again.
inline constexpr std::size_t kClassWords = (kClassCount + 63) / 64;
struct Region {
    std::size_t live = 0;
    FreeBlock* free[kClassCount] = {};
    ClassLink links[kClassCount] = {};
    // A bit for each class whose list free[] holds, so that emptying a
    // region visits those classes alone: a table made and dropped again and
    // again empties the region it was made in each time.
    std::uint64_t withFreeBits[kClassWords] = {};
    Region* nextSpare = nullptr;
};

// While emptied regions are kept, the pool looks at the clock once a
// region's worth of blocks has come back, each free counting for at least
// kFreeCharge bytes (so at most every 4096 frees): a program that has stopped
// making and emptying regions still returns a surplus, and does so after the
// same amount of work whether the blocks it frees fill regions of their own
// or the holes of regions kept partly in use, and whether they are small or
// large.
inline constexpr std::size_t kFreedBytesPerClockCheck = kRegionBytes;
inline constexpr std::size_t kFreeCharge = kFreedBytesPerClockCheck / 4096;
inline constexpr auto kClockCheckBudget = static_cast<std::ptrdiff_t>(kFreedBytesPerClockCheck);

struct Pool {
    std::mutex lock;
    // Regions with a free block of each class.
    Region* withFree[kClassCount] = {};
    // Where blocks never handed out come from.
    Region* current = nullptr;
    unsigned char* bump = nullptr;
    unsigned char* end = nullptr;
    // Regions holding blocks (the current one included), and emptied ones
    // kept mapped, last emptied first: its pages are the likeliest in cache.
    std::size_t inUse = 0;
    Region* spare = nullptr;
    std::size_t spareCount = 0;
    // The most regions in use in the window that started at windowStart and
    // in the one before it (kPoolSurplusWindowMs each).
    long long windowStart = 0;
    std::size_t peakNow = 0;
    std::size_t peakBefore = 0;
    std::ptrdiff_t bytesToClockCheck = kClockCheckBudget;
    PoolClock clock = nullptr;
};

extern constinit Pool gPool;

}  // namespace PoolDetail

// A block of `Bytes` (a small size, known where the caller is compiled) in
// a few instructions where the common case holds: one thread, and a free
// block of its class in a region whose list keeps another. Else (and under
// the address sanitizer, which wants each block unpoisoned as the pool
// hands it out) as poolAllocate gives it.
template <std::size_t Bytes>
[[gnu::always_inline]] inline void* poolAllocateSmall() {
    static_assert(Bytes > 0 && Bytes <= kPoolMaxBlock);
#if !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t cls = (Bytes - 1) / kPoolAlignment;
    if (__libc_single_threaded) {
        if (PoolDetail::Region* r = PoolDetail::gPool.withFree[cls]; r != nullptr) {
            PoolDetail::FreeBlock* taken = r->free[cls];
            if (PoolDetail::FreeBlock* next = taken->next; next != nullptr) {
                r->free[cls] = next;
                taken->~FreeBlock();
                ++r->live;
                return taken;
            }
        }
    }
#endif
    return poolAllocate(Bytes);
}

// A block of `Bytes` given back as poolAllocateSmall takes one: one thread,
// other blocks still live in its region, its class's list there holding
// blocks already, and no look at the clock due. Else as poolDeallocate
// takes it.
template <std::size_t Bytes>
[[gnu::always_inline]] inline void poolDeallocateSmall(void* block) noexcept {
    static_assert(Bytes > 0 && Bytes <= kPoolMaxBlock);
#if !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t cls = (Bytes - 1) / kPoolAlignment;
    constexpr auto charge = static_cast<std::ptrdiff_t>((cls + 1) * kPoolAlignment + PoolDetail::kFreeCharge);
    if (__libc_single_threaded) {
        PoolDetail::Pool& pool = PoolDetail::gPool;
        auto* r = reinterpret_cast<PoolDetail::Region*>(reinterpret_cast<std::uintptr_t>(block) &
                                                        ~(PoolDetail::kRegionBytes - 1));
        PoolDetail::FreeBlock* head = r->free[cls];
        const std::ptrdiff_t left = pool.bytesToClockCheck - charge;
        if (r->live > 1 && head != nullptr && (pool.spareCount == 0 || left > 0)) {
            if (pool.spareCount != 0) pool.bytesToClockCheck = left;
            r->free[cls] = ::new (block) PoolDetail::FreeBlock{head};
            --r->live;
            return;
        }
    }
#endif
    poolDeallocate(block, Bytes);
}

}  // namespace BrackwenScript::Script::Runtime
