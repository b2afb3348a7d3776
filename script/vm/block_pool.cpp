#include "script/vm/block_pool.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <sys/mman.h>
#include <sys/single_threaded.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace BrackwenScript::Script::Runtime {

constinit PoolDetail::Pool PoolDetail::gPool;

namespace {

// Under the address sanitizer, blocks not handed out are poisoned, so that
// a use after free is caught as it would be with operator delete.
void poison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
}

void unpoison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

using PoolDetail::ClassLink;
using PoolDetail::FreeBlock;
using PoolDetail::kClassCount;
using PoolDetail::kClassWords;
using PoolDetail::kClockCheckBudget;
using PoolDetail::kFreeCharge;
using PoolDetail::kMediumLog;
using PoolDetail::kRegionBytes;
using PoolDetail::kSmallClasses;
using PoolDetail::Pool;
using PoolDetail::Region;

constexpr std::size_t kRegionHeaderBytes = 4096;
static_assert(sizeof(Region) <= kRegionHeaderBytes);

// Made before any code runs and never destroyed (nothing to destroy): blocks
// may be made and come back while static objects are built and torn down,
// and no call pays for a first-use check.
static_assert(std::is_trivially_destructible_v<Pool>);

Pool& thePool() noexcept { return PoolDetail::gPool; }

long long steadyMilliseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long nowMs(const Pool& pool) noexcept { return pool.clock != nullptr ? pool.clock() : steadyMilliseconds(); }

// `bytes` up to kPoolMaxMediumBlock.
std::size_t classOf(std::size_t bytes) noexcept {
    if (bytes <= kPoolMaxBlock) {
        return bytes == 0 ? 0 : (bytes - 1) / kPoolAlignment;
    }
    // 2^e < bytes <= 2^(e + 1); the class is the least quarter step of 2^e
    // that holds `bytes`.
    const int e = std::bit_width(bytes - 1) - 1;
    const std::size_t quarter = std::size_t{1} << (e - 2);
    const std::size_t q = (bytes + quarter - 1) / quarter - 4;
    return kSmallClasses + 4 * static_cast<std::size_t>(e - kMediumLog) + q - 1;
}

std::size_t classBytes(std::size_t cls) noexcept {
    if (cls < kSmallClasses) {
        return (cls + 1) * kPoolAlignment;
    }
    const std::size_t m = cls - kSmallClasses;
    const int e = kMediumLog + static_cast<int>(m / 4);
    return (4 + m % 4 + 1) << (e - 2);
}

Region* regionOf(void* block) noexcept {
    return reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(block) & ~(kRegionBytes - 1));
}

unsigned char* firstBlock(Region* r) noexcept { return reinterpret_cast<unsigned char*>(r) + kRegionHeaderBytes; }

void linkClass(Pool& pool, std::size_t cls, Region* r) noexcept {
    r->withFreeBits[cls / 64] |= std::uint64_t{1} << (cls % 64);
    r->links[cls] = {nullptr, pool.withFree[cls]};
    if (pool.withFree[cls] != nullptr) {
        pool.withFree[cls]->links[cls].prev = r;
    }
    pool.withFree[cls] = r;
}

void unlinkClass(Pool& pool, std::size_t cls, Region* r) noexcept {
    r->withFreeBits[cls / 64] &= ~(std::uint64_t{1} << (cls % 64));
    ClassLink& l = r->links[cls];
    if (l.prev != nullptr) {
        l.prev->links[cls].next = l.next;
    } else {
        pool.withFree[cls] = l.next;
    }
    if (l.next != nullptr) {
        l.next->links[cls].prev = l.prev;
    }
    l = {};
}

// Forgets every free block of the region (all of its blocks are free).
void forgetFreeBlocks(Pool& pool, Region* r) noexcept {
    for (std::size_t word = 0; word < kClassWords; ++word) {
        for (std::uint64_t bits = r->withFreeBits[word]; bits != 0; bits &= bits - 1) {
            const std::size_t cls = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            unlinkClass(pool, cls, r);
            r->free[cls] = nullptr;
        }
    }
}

// `length` bytes (a whole number of pages) starting `lead` bytes before a
// region boundary.
unsigned char* mapAligned(std::size_t length, std::size_t lead = 0) {
    if (length > std::size_t(-1) - kRegionBytes) {
        throw std::bad_alloc();
    }
    void* raw = ::mmap(nullptr, length + kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = ((start + lead + kRegionBytes - 1) & ~(kRegionBytes - 1)) - lead;
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    const std::uintptr_t tail = aligned + length;
    if (start + length + kRegionBytes > tail) {
        ::munmap(reinterpret_cast<void*>(tail), start + length + kRegionBytes - tail);
    }
    return reinterpret_cast<unsigned char*>(aligned);
}

// A region aligned to its size, so that masking a block's address finds it,
// advised to use a huge page: where the kernel has one free, the region's
// first touch makes all of it resident in one fault. On a virtual machine a
// fault costs far more than the zeroing of its page: here a 4 KB fault took
// about 30 us (7 to 8 ms per MB), making a region resident ahead in small
// pages 3 to 4 ms per MB, and a huge page 0.1 to 0.2 ms per MB where the
// host held its memory already and 2 to 4 ms where it did not (a process
// taking 1 GB of fresh memory). Even a program that makes a few small
// objects touches a few dozen of the first region's pages, so that one is a
// huge page too: 2 MB held for a fault or two.
Region* mapRegion() {
    unsigned char* base = mapAligned(kRegionBytes);
    // Only a hint: without huge pages the region works the same, faulted in
    // 4 KB at a time.
    ::madvise(base, kRegionBytes, MADV_HUGEPAGE);
    poison(base + kRegionHeaderBytes, kRegionBytes - kRegionHeaderBytes);
    return ::new (base) Region();
}

std::size_t mappedRegions(const Pool& pool) noexcept { return pool.inUse + pool.spareCount; }

// Starts a new window once the current one has run its length; a window with
// no look at the clock at all counts as one without need, so after a long
// quiet spell only the regions in use are needed. A clock that went back (a
// clock put in place of another) starts a window there.
void rollWindow(Pool& pool, long long now) noexcept {
    const long long elapsed = now - pool.windowStart;
    if (elapsed >= 0 && elapsed < kPoolSurplusWindowMs) {
        return;
    }
    pool.peakBefore = elapsed >= 0 && elapsed < 2 * kPoolSurplusWindowMs ? pool.peakNow : pool.inUse;
    pool.peakNow = pool.inUse;
    pool.windowStart = now;
}

void trimKept(long long now) noexcept;

// Keeps as many emptied regions as could be in use again at the recent peak;
// the rest go back to the system, and so do kept large mappings past their
// time.
void trimSpares(Pool& pool, long long now) noexcept {
    rollWindow(pool, now);
    trimKept(now);
    const std::size_t keep = std::max(pool.peakNow, pool.peakBefore) - pool.inUse;
    while (pool.spareCount > keep) {
        Region* r = pool.spare;
        pool.spare = r->nextSpare;
        --pool.spareCount;
        unpoison(r, kRegionBytes);
        ::munmap(static_cast<void*>(r), kRegionBytes);
    }
}

// Every block of `r` is back: its pages are kept for the next region the pool
// needs, unless the recent need has fallen below it.
void releaseRegion(Pool& pool, Region* r) noexcept {
    forgetFreeBlocks(pool, r);
    poison(firstBlock(r), kRegionBytes - kRegionHeaderBytes);
    --pool.inUse;
    r->nextSpare = pool.spare;
    pool.spare = r;
    ++pool.spareCount;
    trimSpares(pool, nowMs(pool));
}

// A region for new blocks: the last one emptied, else a new mapping.
Region* takeRegion(Pool& pool) {
    rollWindow(pool, nowMs(pool));
    Region* r = pool.spare;
    if (r != nullptr) {
        pool.spare = r->nextSpare;
        --pool.spareCount;
        r->nextSpare = nullptr;
    } else {
        r = mapRegion();
    }
    ++pool.inUse;
    pool.peakNow = std::max(pool.peakNow, pool.inUse);
    return r;
}

// Blocks from this size on (the bucket arrays and entry chunks of large
// tables, large arrays' elements) are mappings of their own, starting on a
// huge page boundary and advised to use huge pages: a large table is read at
// random places, and with 4 KB pages nearly every read would also miss the
// address cache, and filling it would take a page fault per 4 KB. From just
// past the pool's largest class rather than from a whole huge page: a page
// fault costs far more than the zeroing of its 4 KB here (see mapRegion),
// and blocks between the two went to the C library, which maps each anew in
// small pages: they took more than a third of the faults of a table grown
// to a million Int keys. The mapping is a whole huge page, so such a block
// may hold up to 1.5 MB more than it asked for; a chunk hands all of it out
// as nodes.
// Under the address sanitizer they stay with operator new, whose leaks it
// reports.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMappedBlockMin = std::size_t(-1);
#else
constexpr std::size_t kMappedBlockMin = kPoolMaxMediumBlock + 1;
#endif

// The largest block a mapping of its own can hold: its length, rounded up to
// huge pages and aligned, must not overflow.
constexpr std::size_t kMappedBlockMax = std::size_t(-1) - 2 * kRegionBytes;

// A block that passes whole huge pages by at most a small page (a header in
// front of an array whose size is a power of two: a large table's buckets)
// starts those few bytes before a huge page boundary, at the end of a small
// page of its own. The array then fills whole huge pages instead of touching
// one more for its last few bytes, and a header alone in use (a table whose
// Int entries need no buckets yet) makes 4 KB resident rather than 2 MB.
constexpr std::size_t kSmallPage = 4096;
std::size_t headBytes(std::size_t bytes) noexcept {
    const std::size_t tail = bytes % kRegionBytes;
    return tail <= kSmallPage ? tail : 0;
}
// Where a block of `bytes` begins in its mapping.
std::size_t blockOffset(std::size_t bytes) noexcept {
    const std::size_t head = headBytes(bytes);
    return head == 0 ? 0 : kSmallPage - head;
}

// Otherwise a whole number of huge pages: a mapping's last huge page would
// be cut short and its part in use faulted in 4 KB at a time (or, once a
// grown block's pages moved past it, leave a hole of small pages in its
// middle). Pages never touched cost nothing.
std::size_t mappedLength(std::size_t bytes) noexcept {
    const std::size_t head = headBytes(bytes);
    if (head != 0) {
        return kSmallPage + (bytes - head);
    }
    return (bytes + kRegionBytes - 1) / kRegionBytes * kRegionBytes;
}

// The whole mapping, so that it stays one area that mremap can move: a
// block's small page has no huge page to be part of anyway, as the 2 MB
// around it are not all inside the mapping.
void adviseHuge(unsigned char* mapping, std::size_t bytes) noexcept {
    // Only a hint: without huge pages the block works the same.
    ::madvise(mapping, mappedLength(bytes), MADV_HUGEPAGE);
}

void startRegion(Pool& pool, Region* r) noexcept {
    pool.current = r;
    pool.bump = firstBlock(r);
    pool.end = reinterpret_cast<unsigned char*>(r) + kRegionBytes;
}

// The first free block of class `cls` in `r`, which holds one; the caller
// excludes other threads.
[[gnu::always_inline]] inline void* takeFreeBlock(Pool& pool, Region* r, std::size_t cls,
                                                  std::size_t blockBytes) noexcept {
    FreeBlock* taken = r->free[cls];
    unpoison(taken, blockBytes);
    r->free[cls] = taken->next;
    taken->~FreeBlock();
    if (r->free[cls] == nullptr) {
        unlinkClass(pool, cls, r);
    }
    ++r->live;
    return taken;
}

// A block of class `cls`; the caller excludes other threads.
void* allocateFromPool(Pool& pool, std::size_t cls) {
    const std::size_t blockBytes = classBytes(cls);
    if (Region* r = pool.withFree[cls]; r != nullptr) {
        return takeFreeBlock(pool, r, cls, blockBytes);
    }
    if (static_cast<std::size_t>(pool.end - pool.bump) < blockBytes) {
        Region* fresh = takeRegion(pool);
        Region* old = pool.current;
        startRegion(pool, fresh);
        if (old != nullptr && old->live == 0) {
            releaseRegion(pool, old);
        }
    }
    void* block = pool.bump;
    pool.bump += blockBytes;
    ++pool.current->live;
    unpoison(block, blockBytes);
    return block;
}

// Takes back a block of class `cls`; the caller excludes other threads.
void returnToPool(Pool& pool, void* block, std::size_t cls) noexcept {
    Region* r = regionOf(block);
    if (r->free[cls] == nullptr) {
        linkClass(pool, cls, r);
    }
    r->free[cls] = ::new (block) FreeBlock{r->free[cls]};
    poison(block, classBytes(cls));
    if (pool.spareCount != 0) {
        pool.bytesToClockCheck -= static_cast<std::ptrdiff_t>(classBytes(cls) + kFreeCharge);
        if (pool.bytesToClockCheck <= 0) {
            pool.bytesToClockCheck = kClockCheckBudget;
            trimSpares(pool, nowMs(pool));
        }
    }
    if (--r->live > 0) {
        return;
    }
    if (r == pool.current) {
        // Every block is back: the region starts again from its first block.
        forgetFreeBlocks(pool, r);
        poison(firstBlock(r), kRegionBytes - kRegionHeaderBytes);
        startRegion(pool, r);
    } else {
        releaseRegion(pool, r);
    }
}

// The pool's lock, taken only while the process has more than one thread.
// With one thread there is no one to exclude, and no thread can start while
// the only one is inside the pool; once a second thread has started, the C
// library keeps reporting more than one.
class LockUnlessAlone {
public:
    explicit LockUnlessAlone(std::mutex& lock) : lock_(__libc_single_threaded ? nullptr : &lock) {
        if (lock_ != nullptr) {
            lock_->lock();
        }
    }
    LockUnlessAlone(const LockUnlessAlone&) = delete;
    LockUnlessAlone& operator=(const LockUnlessAlone&) = delete;
    ~LockUnlessAlone() {
        if (lock_ != nullptr) {
            lock_->unlock();
        }
    }

private:
    std::mutex* lock_;
};

// Mappings of large blocks given back, kept for the next large blocks: a
// table or array built and dropped again and again (a frame's scratch
// storage) is then built in pages already resident each time, where a
// fresh mapping takes a fault per huge page and the kernel's zeroing of it,
// and where a drop would hand its pages back only for the next build to
// fault them in again. A few mappings and a bounded total are kept; one
// kept unused for two surplus windows goes back to the system (at the
// pool's next look at the clock).
struct KeptMapping {
    unsigned char* start = nullptr;
    std::size_t length = 0;
    // kSmallPage for a mapping with a head's small page in front, else 0.
    std::size_t small = 0;
    long long keptAt = 0;
};
constexpr std::size_t kKeptMappings = 8;
constexpr std::size_t kKeptBytesMax = std::size_t{256} << 20;
constexpr long long kKeptMs = 2 * kPoolSurplusWindowMs;
struct KeptMappings {
    KeptMapping entries[kKeptMappings] = {};
    std::size_t count = 0;
    std::size_t bytes = 0;
};
// Guarded by the pool's lock, as the regions are.
constinit KeptMappings gKept;

void forgetKept(std::size_t i) noexcept {
    gKept.bytes -= gKept.entries[i].length;
    gKept.entries[i] = gKept.entries[--gKept.count];
    gKept.entries[gKept.count] = {};
}

// Gives back the mappings kept longer than kKeptMs; the caller holds the lock.
void trimKept(long long now) noexcept {
    for (std::size_t i = 0; i < gKept.count;) {
        const KeptMapping& k = gKept.entries[i];
        if (now - k.keptAt >= kKeptMs || now < k.keptAt) {
            ::munmap(k.start, k.length);
            forgetKept(i);
        } else {
            ++i;
        }
    }
}

// Keeps the mapping of a block given back, else unmaps it; the oldest kept
// make room for it.
void keepMapping(unsigned char* start, std::size_t length, std::size_t small) noexcept {
    if (length > kKeptBytesMax) {
        ::munmap(start, length);
        return;
    }
    Pool& pool = thePool();
    const LockUnlessAlone guard(pool.lock);
    const long long now = nowMs(pool);
    trimKept(now);
    while (gKept.count == kKeptMappings || gKept.bytes + length > kKeptBytesMax) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < gKept.count; ++i) {
            if (gKept.entries[i].keptAt < gKept.entries[oldest].keptAt) {
                oldest = i;
            }
        }
        ::munmap(gKept.entries[oldest].start, gKept.entries[oldest].length);
        forgetKept(oldest);
    }
    gKept.entries[gKept.count++] = {start, length, small, now};
    gKept.bytes += length;
}

// Zeroes the resident pages of [p, p + n) (p on a page boundary), leaving
// those never touched as they are: zero, and not worth a fault.
void zeroResident(unsigned char* p, std::size_t n) noexcept {
    constexpr std::size_t kBatchPages = 512;
    unsigned char resident[kBatchPages];
    for (std::size_t at = 0; at < n; at += kBatchPages * kSmallPage) {
        const std::size_t span = std::min(n - at, kBatchPages * kSmallPage);
        const std::size_t pages = (span + kSmallPage - 1) / kSmallPage;
        if (::mincore(p + at, span, resident) != 0) {
            std::memset(p + at, 0, span);
            continue;
        }
        for (std::size_t i = 0; i < pages;) {
            if ((resident[i] & 1) == 0) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < pages && (resident[j] & 1) != 0) {
                ++j;
            }
            std::memset(p + at + i * kSmallPage, 0, std::min(j * kSmallPage, span) - i * kSmallPage);
            i = j;
        }
    }
}

// A kept mapping made into one of `length` bytes laid out as `small` says,
// or null. The least kept one that is long enough gives back its pages past
// `length`; failing that, the longest one of a block with no head moves its
// pages to the front of a fresh mapping of `length`. Kept pages that the
// block holds are zeroed where `zeroed` asks, as fresh ones are.
unsigned char* takeKept(std::size_t length, std::size_t small, bool zeroed) {
    KeptMapping k;
    {
        Pool& pool = thePool();
        const LockUnlessAlone guard(pool.lock);
        if (gKept.count == 0) {
            return nullptr;
        }
        trimKept(nowMs(pool));
        std::size_t best = gKept.count;
        for (std::size_t i = 0; i < gKept.count; ++i) {
            const KeptMapping& e = gKept.entries[i];
            if (e.small != small) {
                continue;
            }
            if (best == gKept.count) {
                best = i;
                continue;
            }
            const KeptMapping& b = gKept.entries[best];
            const bool fits = e.length >= length;
            const bool bestFits = b.length >= length;
            if (fits != bestFits ? fits : (fits ? e.length < b.length : e.length > b.length)) {
                best = i;
            }
        }
        if (best == gKept.count || (gKept.entries[best].length < length && small != 0)) {
            return nullptr;
        }
        k = gKept.entries[best];
        forgetKept(best);
    }
    if (k.length >= length) {
        if (k.length > length) {
            ::munmap(k.start + length, k.length - length);
        }
        if (zeroed) {
            zeroResident(k.start, length);
        }
        return k.start;
    }
    unsigned char* target = nullptr;
    try {
        target = mapAligned(length);
    } catch (const std::bad_alloc&) {
        ::munmap(k.start, k.length);
        throw;
    }
    void* moved = ::mremap(k.start, k.length, k.length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        // The fresh mapping serves alone.
        ::munmap(k.start, k.length);
        return target;
    }
    if (zeroed) {
        zeroResident(target, k.length);
    }
    return target;
}

void* mapBlock(std::size_t bytes, bool zeroed) {
    if (bytes > kMappedBlockMax) {
        throw std::bad_alloc();
    }
    const std::size_t small = headBytes(bytes) == 0 ? 0 : kSmallPage;
    unsigned char* mapping = takeKept(mappedLength(bytes), small, zeroed);
    if (mapping == nullptr) {
        mapping = mapAligned(mappedLength(bytes), small);
    }
    adviseHuge(mapping, bytes);
    return mapping + blockOffset(bytes);
}

}  // namespace

namespace {

// poolAllocate past its fast path: every size, the lock where it is needed.
[[gnu::noinline]] void* allocateSlow(std::size_t bytes) {
    if (bytes >= kMappedBlockMin) {
        return mapBlock(bytes, false);
    }
    if (bytes > kPoolMaxMediumBlock) {
        return ::operator new(bytes);
    }
    Pool& pool = thePool();
    const LockUnlessAlone guard(pool.lock);
    return allocateFromPool(pool, classOf(bytes));
}

// poolDeallocate past its fast path.
[[gnu::noinline]] void deallocateSlow(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (bytes >= kMappedBlockMin) {
        keepMapping(static_cast<unsigned char*>(block) - blockOffset(bytes), mappedLength(bytes),
                    headBytes(bytes) == 0 ? 0 : kSmallPage);
        return;
    }
    if (bytes > kPoolMaxMediumBlock) {
        ::operator delete(block);
        return;
    }
    Pool& pool = thePool();
    const LockUnlessAlone guard(pool.lock);
    returnToPool(pool, block, classOf(bytes));
}

}  // namespace

// The common case in a few instructions and no registers saved: a small
// block while the process has one thread, taken from a free list or from the
// current region's unused end. Everything else (a new region, the lock,
// larger sizes), as allocateFromPool does it.
void* poolAllocate(std::size_t bytes) {
    if (bytes - 1 < kPoolMaxBlock && __libc_single_threaded) [[likely]] {
        Pool& pool = thePool();
        const std::size_t cls = (bytes - 1) / kPoolAlignment;
        const std::size_t blockBytes = (cls + 1) * kPoolAlignment;
        if (Region* r = pool.withFree[cls]; r != nullptr) {
            return takeFreeBlock(pool, r, cls, blockBytes);
        }
        if (static_cast<std::size_t>(pool.end - pool.bump) >= blockBytes) {
            void* block = pool.bump;
            pool.bump += blockBytes;
            ++pool.current->live;
            unpoison(block, blockBytes);
            return block;
        }
    }
    return allocateSlow(bytes);
}

void* poolAllocateZeroed(std::size_t bytes) {
    if (bytes >= kMappedBlockMin) {
        return mapBlock(bytes, true);
    }
    void* block = poolAllocate(bytes);
    std::memset(block, 0, bytes);
    return block;
}

// The common case as poolAllocate's: a small block, one thread, other
// blocks still live in its region, and no look at the clock due.
// Everything else (a region emptied, the lock, larger sizes), as
// returnToPool does it.
void poolDeallocate(void* block, std::size_t bytes) noexcept {
    if (bytes - 1 < kPoolMaxBlock && __libc_single_threaded && block != nullptr) [[likely]] {
        Pool& pool = thePool();
        const std::size_t cls = (bytes - 1) / kPoolAlignment;
        const std::size_t blockBytes = (cls + 1) * kPoolAlignment;
        Region* r = regionOf(block);
        if (r->live > 1) {
            if (pool.spareCount != 0) {
                const std::ptrdiff_t left =
                    pool.bytesToClockCheck - static_cast<std::ptrdiff_t>(blockBytes + kFreeCharge);
                if (left <= 0) {
                    deallocateSlow(block, bytes);
                    return;
                }
                pool.bytesToClockCheck = left;
            }
            if (r->free[cls] == nullptr) {
                linkClass(pool, cls, r);
            }
            r->free[cls] = ::new (block) FreeBlock{r->free[cls]};
            poison(block, blockBytes);
            --r->live;
            return;
        }
    }
    deallocateSlow(block, bytes);
}

namespace {

// A fresh block of `newBytes` with a copy of the old one's bytes; the old
// block goes back.
void* growByCopy(void* block, std::size_t oldBytes, std::size_t newBytes) {
    // A fresh mapping is zero already and left untouched past the copy;
    // other blocks are zeroed past it only.
    const bool mapped = newBytes >= kMappedBlockMin;
    void* grown = mapped ? poolAllocateZeroed(newBytes) : poolAllocate(newBytes);
    std::memcpy(grown, block, oldBytes);
    if (!mapped) {
        std::memset(static_cast<unsigned char*>(grown) + oldBytes, 0, newBytes - oldBytes);
    }
    poolDeallocate(block, oldBytes);
    return grown;
}

}  // namespace

void* poolGrowZeroed(void* block, std::size_t oldBytes, std::size_t newBytes) {
    // A block that does not grow (no caller asks for one) is copied too: the
    // moves below then see oldBytes bounded by newBytes, as GCC's overflow
    // check in the sanitizer build needs.
    if (oldBytes < kMappedBlockMin || newBytes > kMappedBlockMax || oldBytes >= newBytes) {
        return growByCopy(block, oldBytes, newBytes);
    }
    const std::size_t oldHead = headBytes(oldBytes);
    const std::size_t newHead = headBytes(newBytes);
    if (oldHead != newHead && oldHead != 0) {
        return growByCopy(block, oldBytes, newBytes);
    }
    // The pages on huge page boundaries move onto the new mapping's, as a
    // fresh block's would land (the mapping reserved there is replaced by
    // them); a head's small page does not move, its few bytes are copied
    // to the new mapping's own (the kernel keeps that page and the pages
    // moved beside it apart, and one move cannot take both). From a block
    // without a head to one with a head (a large Int index passes whole
    // huge pages by a few slots once it is large enough), the bytes then
    // shift down by the head's length: a copy within pages already in use
    // rather than a fresh block faulted in beside the old.
    auto* const oldStart = static_cast<unsigned char*>(block) - blockOffset(oldBytes);
    const std::size_t oldSmall = oldHead == 0 ? 0 : kSmallPage;
    const std::size_t newSmall = newHead == 0 ? 0 : kSmallPage;
    const std::size_t newLength = mappedLength(newBytes);
    unsigned char* target = mapAligned(newLength, newSmall);
    void* moved = ::mremap(oldStart + oldSmall, mappedLength(oldBytes) - oldSmall, newLength - newSmall,
                           MREMAP_MAYMOVE | MREMAP_FIXED, target + newSmall);
    if (moved == MAP_FAILED) {
        ::munmap(target, newLength);
        throw std::bad_alloc();
    }
    adviseHuge(target, newBytes);
    unsigned char* grown = target + blockOffset(newBytes);
    if (oldHead != 0) {
        std::memcpy(grown, block, oldHead);
        ::munmap(oldStart, kSmallPage);
    } else if (newHead != 0) {
        std::memmove(grown, target + newSmall, oldBytes);
        std::memset(grown + oldBytes, 0, newHead);
    }
    return grown;
}

std::size_t poolUsableBytes(std::size_t bytes) noexcept {
    // A block with a head fills its mapping exactly.
    return bytes >= kMappedBlockMin && bytes <= kMappedBlockMax ? mappedLength(bytes) - blockOffset(bytes) : bytes;
}

std::size_t poolMappedBytes() noexcept {
    Pool& pool = thePool();
    const std::lock_guard guard(pool.lock);
    return mappedRegions(pool) * kRegionBytes;
}

std::size_t poolSpareBytes() noexcept {
    Pool& pool = thePool();
    const std::lock_guard guard(pool.lock);
    return pool.spareCount * kRegionBytes;
}

void poolSetClock(PoolClock clock) noexcept {
    Pool& pool = thePool();
    const std::lock_guard guard(pool.lock);
    pool.clock = clock;
    pool.windowStart = nowMs(pool);
}

}  // namespace BrackwenScript::Script::Runtime
