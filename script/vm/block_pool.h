#pragma once
// Small fixed-size blocks for the runtime's many small heap objects (parsed
// JSON values, hash table buckets and entry chunks, arrays' elements).
//
// Blocks are carved from 2 MB regions in size classes (multiples of 8 bytes,
// and past 1 KB quarter steps between powers of two)
// with no per-block header: a block's region is found by masking its
// address, and a freed block is kept for the next block of its class in that
// region. Against the C library's allocator this saves its 8-byte header and
// its rounding to 16 bytes, and once the pool has outgrown its first two
// regions, further regions are made resident whole in one call: a fresh
// process building a large tree then goes into the kernel once per 2 MB
// rather than taking a page fault per 4 KB. A region whose blocks have all come back is kept, its pages
// resident, for the next region the pool needs: a document parsed and dropped
// every frame is built in the same pages each time and faults none in.
// Emptied regions are kept up to the most regions in use of the last few
// seconds and go back to the system once that surplus has lasted. Safe to
// use from any thread: one lock, not taken while the process has a single
// thread (a script host that runs alone makes and drops blocks by the
// million).

#include <cstddef>
#include <new>

namespace BrackwenScript::Script::Runtime {

// Blocks up to this size come in steps of 8 bytes; larger ones, up to
// kPoolMaxMediumBlock, in steps of a quarter of a power of two (at most a
// quarter more than asked), from the same regions: an array's elements or a
// parser's stack, made and dropped every frame, are kept with the rest.
inline constexpr std::size_t kPoolMaxBlock = 1024;
// Larger requests go to operator new and back to operator delete, and from
// 1 MB on to mappings of their own that ask for huge pages.
inline constexpr std::size_t kPoolMaxMediumBlock = std::size_t{512} << 10;
// Blocks are aligned to this; types that need more do not come from the pool.
inline constexpr std::size_t kPoolAlignment = 8;

// `bytes` must be the same at both ends. Throws std::bad_alloc.
void* poolAllocate(std::size_t bytes);
// As poolAllocate, every byte zero. A block of a mapping of its own is zero
// as the kernel hands it over, so its pages are left untouched until used:
// a large array most of which stays zero costs no page faults for that part.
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

}  // namespace BrackwenScript::Script::Runtime
