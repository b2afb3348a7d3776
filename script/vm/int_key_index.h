#pragma once
// The Int-key index of a pooled hash table (hash_table.h): an open-addressed
// array of (key, node) slots in which a key's first slot is the key itself
// modulo a prime, as a table whose keys were plain numbers would place them.
//
// A table's bucket order is fixed by the keys' FNV-1a hashes, which scatter
// consecutive keys over the whole bucket array, so every lookup there waits
// on a random bucket and then on a node. Here keys 0, 1, 2 or 0, 7, 14 take
// slots in a row (a prime modulus shares no factor with the strides scripts
// use), and a walk over such keys reads memory in order. The slot holds the
// key folded to 32 bits, which is all its first slot depends on, so a probe
// past other keys reads no node and growth reads none at all; the node a
// probe stops at confirms the whole key, and the table reads that node
// anyway. A slot is 12 bytes rather than 16: a quarter less memory for a
// large index, all of which strided keys touch.
//
// Linear probing, no further than kIntIndexMaxProbe slots from a key's first
// slot; the slots past the last modulus residue are kept for that overflow,
// so a probe never wraps. Removal shifts later slots of the run back
// (no tombstones), which only brings keys nearer their first slot.
// The load stays at most three quarters while keys have to probe: past it,
// probes for keys spread at random grow long. Keys that sit in their own
// first slots (dense or strided keys, which the modulus spreads without a
// collision) cost no probe at any load, so while the entries are on
// average within an eighth of a slot of their first slots the index fills
// to 31/32 before it grows: half the memory, all of which such keys touch,
// and one rehash less. Keys chosen to share one residue
// can overflow the probe bound: the table then grows the index or, when the
// index is already sparse, spreads its keys (below) or, when they are
// spread already, gives the index up and falls back to its buckets.
//
// Small keys that sit in their own first slots (a memo filled from 12 up)
// form one run of full slots, and a large key whose first slot falls inside
// that run has to probe past the run's end: in a sparse index that is a run
// the index cannot outgrow, since the small keys keep their slots at every
// modulus. Such an index is rebuilt spread: every key's first slot is then
// its fold multiplied by an odd mixing constant, the product's high bits
// taken into [0, modulus) (multiplicative hashing), no key being its own
// slot, and small keys scatter like the large ones. The slots hold the same
// folds, and every walk, removal and growth finds first slots through
// home(), so they follow the index's placement, which growth keeps. Keys
// that overflow the probe bound of a spread index were chosen against the
// constant: the table gives that index up.
//
// The index also keeps the range its keys span (the least and the greatest
// placed since it last held none; removals leave it), and a lookup of a key
// outside it answers at once without reading a slot. A table filled in
// order of its keys (a memo of results by argument, ids handed out in turn)
// is mostly asked for keys past the greatest it holds, whose first slots lie
// anywhere in a large index: each would be a cache miss to find nothing.
//
// A large index also remembers runs of keys that were inserted in order and
// got their nodes one after another (see Run): a lookup of such a key asks
// for its node while it reads the slot, so the two misses overlap.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "script/vm/block_pool.h"

namespace BrackwenScript::Script::Runtime {

// The largest prime below each power of two from 2^4 to 2^32. A large
// index's block runs a few slots past its power of two, into a huge page
// that only probes past the last residue touch. Primes just far enough
// below for each index to end on a huge page boundary made lookups of keys
// spread by some strides (i * 7919) about half again as slow, the order in
// which they reached the slots being less kind to the caches.
inline constexpr std::uint32_t kIntIndexModuli[] = {
    13U,        31U,        61U,         127U,        251U,        509U,      1021U,     2039U,
    4093U,      8191U,      16381U,      32749U,      65521U,      131071U,   262139U,   524287U,
    1048573U,   2097143U,   4194301U,    8388593U,    16777213U,   33554393U, 67108859U, 134217689U,
    268435399U, 536870909U, 1073741789U, 2147483647U, 4294967291U,
};
inline constexpr std::size_t kIntIndexModulusCount = sizeof(kIntIndexModuli) / sizeof(kIntIndexModuli[0]);
// A few cache lines of slots: long enough that keys spread at random into an
// index three quarters full rarely reach it.
inline constexpr std::size_t kIntIndexMaxProbe = 48;

// NodeKey::of(node) is the Int key of a node the index holds.
template <class Node, class NodeKey>
class IntKeyIndex {
public:
    // The node's address in two halves, so that a slot needs only 4-byte
    // alignment.
    struct Slot {
        std::uint32_t folded;
        std::uint32_t nodeLow;
        std::uint32_t nodeHigh;

        // Null: the slot is free.
        Node* node() const noexcept { return reinterpret_cast<Node*>((std::uintptr_t{nodeHigh} << 32) | nodeLow); }
        void setNode(Node* n) noexcept {
            const auto bits = reinterpret_cast<std::uintptr_t>(n);
            nodeLow = static_cast<std::uint32_t>(bits);
            nodeHigh = static_cast<std::uint32_t>(bits >> 32);
        }
        bool isFree() const noexcept { return (nodeLow | nodeHigh) == 0; }
    };
    static_assert(sizeof(Slot) == 12 && sizeof(std::uintptr_t) == 8);
    // Where the absent `key` goes, `distance` slots past its first slot.
    struct Place {
        Slot* slot;
        std::uint32_t folded;
        std::uint32_t distance;
        std::int64_t key;
    };

    // An empty index of the modulus at `rank` in kIntIndexModuli. Throws
    // std::bad_alloc.
    static IntKeyIndex* make(std::size_t rank) {
        const std::size_t modulus = kIntIndexModuli[rank];
        Run* kept = modulus >= kRunsFromModulus ? makeKeptRuns() : nullptr;
        void* block = nullptr;
        try {
            // Zero bytes are free slots.
            block = poolAllocateZeroed(bytesFor(modulus));
        } catch (...) {
            dropKeptRuns(kept);
            throw;
        }
        auto* index = ::new (block) IntKeyIndex(modulus);
        index->kept_ = kept;
        return index;
    }
    static void destroy(IntKeyIndex* index) noexcept {
        if (index != nullptr) {
            dropKeptRuns(index->kept_);
            const std::size_t bytes = bytesFor(index->modulus_);
            index->~IntKeyIndex();
            poolDeallocate(static_cast<void*>(index), bytes);
        }
    }
    // The smallest rank whose index holds `entries` within the load for
    // keys that probe.
    static std::size_t rankFor(std::size_t entries) noexcept {
        std::size_t rank = 0;
        while (rank + 1 < kIntIndexModulusCount && !holds(kIntIndexModuli[rank], entries)) {
            ++rank;
        }
        return rank;
    }
    // Found from the modulus (only growth asks), so that the header holds
    // no word for it.
    std::size_t rank() const noexcept {
        return static_cast<std::size_t>(
            std::lower_bound(std::begin(kIntIndexModuli), std::end(kIntIndexModuli), modulus_) -
            std::begin(kIntIndexModuli));
    }
    std::size_t size() const noexcept { return count_; }
    // Whether one more entry would pass the load: three quarters, or 31/32
    // while the entries sit near their first slots.
    bool full() const noexcept {
        const std::size_t entries = count_ + 1;
        if (holds(modulus_, entries)) {
            return false;
        }
        return entries * 32 > modulus_ * 31 || displaced_ * 8 > count_;
    }
    // How far the entries sit past their first slots, all told, and a bound
    // on how far one entry sits, as kept for full() and find(); and both as
    // counted afresh from the slots (for tests).
    std::size_t displaced() const noexcept { return displaced_; }
    std::size_t farthest() const noexcept { return farthest_; }
    struct Distances {
        std::size_t total = 0;
        std::size_t farthest = 0;
    };
    Distances countDistances() const noexcept {
        Distances counted;
        const Slot* s = slots();
        for (std::size_t i = 0; i < slotCount(); ++i) {
            if (!s[i].isFree()) {
                const std::size_t distance = i - home(s[i].folded);
                counted.total += distance;
                counted.farthest = std::max(counted.farthest, distance);
            }
        }
        return counted;
    }
    // Whether the index is so sparse that a probe overflow shows keys chosen
    // to collide rather than too little room.
    bool sparse() const noexcept { return count_ * 4 < modulus_; }
    // Whether every key's first slot is its fold mixed (no key is its own).
    bool spread() const noexcept { return ownBelow_ == 0; }
    // Whether `key` lies within the range kept for the keys: false proves it
    // absent.
    bool inRange(std::int64_t key) const noexcept {
        return static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lowest_) <= span_;
    }
    // The range inRange() tests, as its least key and span.
    std::int64_t lowest() const noexcept { return lowest_; }
    std::uint64_t span() const noexcept { return span_; }

    // No entry sits further than farthest_ past its first slot, so a probe
    // for an absent key stops there: in an index filled past three quarters
    // by keys in their own first slots, at the first slot itself. A key
    // outside the keys' range reads no slot.
    Node* find(std::int64_t key) const noexcept {
        if (!inRange(key)) {
            return nullptr;
        }
        if (key >= runsFloor_) [[unlikely]] {
            prefetchRunNode(key);
        }
        const std::uint32_t f = fold(key);
        const Slot* s = slots() + home(f);
        for (std::size_t i = 0; i <= farthest_ && !s[i].isFree(); ++i) {
            if (s[i].folded == f) {
                Node* n = s[i].node();
                if (NodeKey::of(n) == key) {
                    return n;
                }
            }
        }
        return nullptr;
    }
    // find() answering with the key's slot, for a removal to take the key
    // out of that slot (eraseAt) without probing for it again. Apart from
    // find(), whose code the run loop inlines as it is (written as
    // findSlot's node, it changed the run loop's registers around it).
    [[gnu::always_inline]] Slot* findSlot(std::int64_t key) const noexcept {
        if (!inRange(key)) {
            return nullptr;
        }
        if (key >= runsFloor_) [[unlikely]] {
            prefetchRunNode(key);
        }
        const std::uint32_t f = fold(key);
        Slot* s = const_cast<Slot*>(slots()) + home(f);
        for (std::size_t i = 0; i <= farthest_ && !s[i].isFree(); ++i) {
            if (s[i].folded == f) {
                if (NodeKey::of(s[i].node()) == key) {
                    return s + i;
                }
            }
        }
        return nullptr;
    }

    // find() and placeFor() in one probe, for an insert: the node under
    // `key`, or null with `place` set to where the absent key would go (a
    // null slot when every slot within the probe bound is taken). Linear
    // probing keeps each run unbroken, so the first free slot ends the
    // search as it ends find's; entries further than farthest_ from their
    // first slot are only passed over.
    Node* findOrPlace(std::int64_t key, Place& place) const noexcept {
        const std::uint32_t f = fold(key);
        Slot* s = const_cast<Slot*>(slots()) + home(f);
        for (std::size_t i = 0; i < kIntIndexMaxProbe; ++i) {
            if (s[i].isFree()) {
                place = {s + i, f, static_cast<std::uint32_t>(i), key};
                return nullptr;
            }
            if (s[i].folded == f && i <= farthest_) {
                Node* n = s[i].node();
                if (NodeKey::of(n) == key) {
                    return n;
                }
            }
        }
        place = {nullptr, f, 0, key};
        return nullptr;
    }

    // Where an absent key would go: a null slot when every slot within the
    // probe bound is taken.
    Place placeFor(std::int64_t key) noexcept {
        const std::uint32_t f = fold(key);
        Slot* s = slots() + home(f);
        for (std::size_t i = 0; i < kIntIndexMaxProbe; ++i) {
            if (s[i].isFree()) {
                return {s + i, f, static_cast<std::uint32_t>(i), key};
            }
        }
        return {nullptr, f, 0, key};
    }
    [[gnu::always_inline]] void fill(const Place& place, Node* node) noexcept {
        fillWithoutRuns(place, node);
        // Only a large index keeps runs (a run begins nowhere else).
        if (keepsRuns()) {
            if (endsRunToKeep(place.key, node)) [[unlikely]] {
                keepRun(place.key);
            }
            followRun(place.key, node);
        }
    }
    // fill() where the caller knows the fill ends no run long enough to
    // keep (endsRunToKeep), so that it calls nothing.
    [[gnu::always_inline]] void fillInLine(const Place& place, Node* node) noexcept {
        fillWithoutRuns(place, node);
        if (keepsRuns()) {
            followRun(place.key, node);
        }
    }
    // Whether filling `key` with `node` ends run_ where it is long enough to
    // keep (fill() then keeps it, a call).
    bool endsRunToKeep(std::int64_t key, const Node* node) const noexcept {
        return !extendsRun(key, node) && run_.count >= kShortestKeptRun;
    }

    // fill() but for the runs: all of it in an index that keeps none.
    [[gnu::always_inline]] void fillWithoutRuns(const Place& place, Node* node) noexcept {
        place.slot->folded = place.folded;
        place.slot->setNode(node);
        lowest_ = std::min(lowest_, place.key);
        highest_ = std::max(highest_, place.key);
        span_ = static_cast<std::uint64_t>(highest_) - static_cast<std::uint64_t>(lowest_);
        ++count_;
        displaced_ += place.distance;
        farthest_ = std::max<std::size_t>(farthest_, place.distance);
    }
    // Whether the index keeps the runs of keys inserted in order (see Run):
    // only a large one does.
    bool keepsRuns() const noexcept { return modulus_ >= kRunsFromModulus; }

private:
    bool extendsRun(std::int64_t key, const Node* node) const noexcept {
        return static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(run_.first) == run_.count &&
               node == run_.node + run_.count;
    }
    // run_ extended by `key` and `node`, or begun afresh at them.
    [[gnu::always_inline]] void followRun(std::int64_t key, Node* node) noexcept {
        if (extendsRun(key, node)) {
            ++run_.count;
        } else {
            run_ = Run{key, 1, node};
        }
    }

public:
    // `node`, under `key`, must be present.
    [[gnu::always_inline]] void erase(std::int64_t key, const Node* node) noexcept {
        Slot* s = slots() + home(fold(key));
        while (s->node() != node) {
            ++s;
        }
        eraseAt(s);
    }
    // Takes out the entry of `slot`, one findSlot() gave with nothing
    // changed since.
    [[gnu::always_inline]] void eraseAt(Slot* slot) noexcept {
        Slot* s = slots();
        std::size_t hole = static_cast<std::size_t>(slot - s);
        displaced_ -= hole - home(slot->folded);
        // Every later slot of the run whose first slot is at or before the
        // hole moves into it, leaving a hole of its own. An entry more than
        // farthest_ past the hole sits further than that from such a first
        // slot, so the walk ends there: a removal from a long run of keys in
        // their own first slots (dense keys) reads a slot or two, not the
        // rest of the run.
        const Homes homeAt = homes();
        for (std::size_t next = hole + 1; next < slotCount() && !s[next].isFree(); ++next) {
            if (homeAt(s[next].folded) <= hole) {
                s[hole] = s[next];
                displaced_ -= next - hole;
                hole = next;
            } else if (next - hole >= farthest_) {
                break;
            }
        }
        s[hole] = Slot{0, 0, 0};
        if (--count_ == 0) {
            lowest_ = kNoLowest;
            highest_ = kNoHighest;
            span_ = kNoSpan;
        }
    }

    // The index of a table just emptied by removals, which keeps it for the
    // entries to come: every slot is free already (each removal freed its
    // own), and what the old nodes left is forgotten. The pending list goes
    // (its dropped nodes go with the table's chunks), and so do the runs,
    // whose nodes no longer exist: a fetch ahead at a stale run wastes a
    // fetch on every lookup, but no slot would ever trust it.
    void emptied() noexcept {
        farthest_ = 0;
        displaced_ = 0;
        run_ = Run{};
        runsLooked_ = 0;
        runsFloor_ = std::numeric_limits<std::int64_t>::max();
        keptLowest_ = 0;
        keptSpan_ = 0;
        pendingHead = nullptr;
        pendingTail = nullptr;
        pendingCount = 0;
        pendingDropped = 0;
    }

    // The index of the next modulus, and whether every entry found a slot
    // within the probe bound. When one did not, its slots are of no use and
    // the caller destroys it. `index` is gone either way. Throws
    // std::bad_alloc, leaving `index` as it was.
    //
    // An index that keeps runs is grown in its own block (by poolGrowZeroed,
    // so that a large index's pages are reused rather than faulted in and
    // zeroed again beside a fresh block) and rehashed there. A smaller one
    // sits in a block the pool would copy to grow it anyway: its entries go
    // straight into a fresh block instead, one read of each occupied slot
    // and no marking pass, and only the slots entries can occupy are read
    // (at most farthest_ past the last residue), not the whole overflow
    // area, which in the first few indices is larger than the residues.
    static std::pair<IntKeyIndex*, bool> grow(IntKeyIndex* index) {
        const std::size_t rank = grownRank(index->rank());
        const std::size_t modulus = kIntIndexModuli[rank];
        if (modulus < kRunsFromModulus) {
            return growApart(index, rank);
        }
        const std::size_t oldSlots = index->slotCount();
        Run* const kept = index->kept_ == nullptr && modulus >= kRunsFromModulus ? makeKeptRuns() : index->kept_;
        void* block = nullptr;
        try {
            block = poolGrowZeroed(static_cast<void*>(index), bytesFor(index->modulus_), bytesFor(modulus));
        } catch (...) {
            if (kept != index->kept_) {
                dropKeptRuns(kept);
            }
            throw;
        }
        auto* grown = std::launder(static_cast<IntKeyIndex*>(block));
        grown->kept_ = kept;
        grown->placeUnder(modulus);
        if (modulus >= kRunsFromModulus) {
            grown->keepRunsIfLong();
        }
        return {grown, grown->rehash(oldSlots)};
    }

    // The index of the same modulus with its keys spread (see the top of
    // this file), and whether every entry found a slot within the probe
    // bound; as grow(), `index` is gone either way and, where an entry did
    // not, the caller destroys the new one. The count, the range, the runs
    // and the pending list carry over. Throws std::bad_alloc, leaving
    // `index` as it was.
    [[gnu::noinline]] static std::pair<IntKeyIndex*, bool> respread(IntKeyIndex* index) {
        // Zero bytes are free slots.
        void* block = poolAllocateZeroed(bytesFor(index->modulus_));
        auto* spreadIndex = ::new (block) IntKeyIndex(*index);
        spreadIndex->ownBelow_ = 0;
        spreadIndex->magic_ = kSpreadMagic;
        const bool placed = spreadIndex->placeAll(index->slots(), index->modulus_ + index->farthest_);
        // The kept runs now belong to the new index.
        index->kept_ = nullptr;
        destroy(index);
        return {spreadIndex, placed};
    }

    // The key folded to 32 bits (keys that fit in 32 bits stay themselves).
    static std::uint32_t fold(std::int64_t key) noexcept {
        const auto bits = static_cast<std::uint64_t>(key);
        return static_cast<std::uint32_t>(bits ^ (bits >> 32));
    }
    // A folded key's first slot under `modulus`: (magic * x mod 2^64) *
    // modulus / 2^64, the high bits of the second product. Where `magic` is
    // the modulus' inverse that is x mod modulus for every 32-bit x and
    // modulus, found by multiplying instead of dividing; where it is a
    // mixing constant (a spread index), x scattered over [0, modulus). A key
    // whose fold is below `ownBelow` (the modulus, or 0 in a spread index)
    // is its own first slot: the two multiplies sit on every lookup's path
    // to its slot, and most tables' keys are small.
    static std::size_t homeOf(std::uint32_t folded, std::uint64_t ownBelow, std::uint64_t modulus,
                              std::uint64_t magic) noexcept {
        if (folded < ownBelow) {
            return folded;
        }
        const std::uint64_t fraction = magic * folded;
        __extension__ using Wide = unsigned __int128;
        return static_cast<std::size_t>((static_cast<Wide>(fraction) * modulus) >> 64);
    }

    // The node of `key`, where a run kept holds it, asked for ahead of the
    // probe that reads its slot, as find() asks for itself: for code
    // generated elsewhere that probes the slots as find() does, where the
    // key is not below runsFloorOffset()'s word.
    void prefetchFor(std::int64_t key) const noexcept { prefetchRunNode(key); }

    // For code generated elsewhere that walks a key's run as find() does,
    // without a call: byte offsets from the index's address of its modulus,
    // multiplier and own-slot bound (64-bit words, the operands of homeOf), of the bound on
    // the walk and of the first slot, and within a slot of its folded key
    // and of its node's address, whose two halves read as one little-endian
    // 8-byte word (null for a free slot). The class mixes public and private members, so it
    // is not standard-layout and offsetof is only conditionally supported;
    // GCC and Clang place the members of a class without virtual functions
    // or bases in declaration order, which is what they report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr std::size_t modulusOffset() noexcept { return offsetof(IntKeyIndex, modulus_); }
    static constexpr std::size_t magicOffset() noexcept { return offsetof(IntKeyIndex, magic_); }
    // The bound below which a key is its own first slot (a 64-bit word,
    // homeOf's ownBelow): the modulus, or 0 in a spread index.
    static constexpr std::size_t ownBelowOffset() noexcept { return offsetof(IntKeyIndex, ownBelow_); }
    // The bound find() walks a run to (a 64-bit word).
    static constexpr std::size_t farthestOffset() noexcept { return offsetof(IntKeyIndex, farthest_); }
    // The least key placed and the keys' span, as inRange() reads them (a
    // 64-bit word each).
    static constexpr std::size_t lowestOffset() noexcept { return offsetof(IntKeyIndex, lowest_); }
    static constexpr std::size_t spanOffset() noexcept { return offsetof(IntKeyIndex, span_); }
    // The least key a kept run may hold (a 64-bit word), below which
    // find() asks for no node ahead (prefetchFor).
    static constexpr std::size_t runsFloorOffset() noexcept { return offsetof(IntKeyIndex, runsFloor_); }
#pragma GCC diagnostic pop
    static constexpr std::size_t slotsOffset() noexcept { return sizeof(IntKeyIndex); }
    static constexpr std::size_t kSlotBytes = sizeof(Slot);
    static constexpr std::size_t kSlotFoldedOffset = offsetof(Slot, folded);
    static constexpr std::size_t kSlotNodeOffset = offsetof(Slot, nodeLow);
    static_assert(offsetof(Slot, nodeHigh) == kSlotNodeOffset + sizeof(std::uint32_t));
    static_assert(std::endian::native == std::endian::little);

    // Nodes the owning table has not yet linked into their buckets, in
    // insertion order (the table's own list, kept here because only a table
    // with an index has one).
    Node* pendingHead = nullptr;
    Node* pendingTail = nullptr;
    std::size_t pendingCount = 0;
    // Nodes of that list whose entries the table has removed since
    // (counted in pendingCount too).
    std::size_t pendingDropped = 0;

private:
    explicit IntKeyIndex(std::size_t modulus) noexcept
        : magic_(magicFor(modulus)), ownBelow_(modulus), modulus_(modulus) {}

    static std::uint64_t magicFor(std::size_t modulus) noexcept { return ~std::uint64_t{0} / modulus + 1; }
    // A spread index's multiplier: odd, its bits in no pattern a stride
    // shares (2^64 over the golden ratio), so that consecutive or strided
    // folds land far apart.
    static constexpr std::uint64_t kSpreadMagic = 0x9E3779B97F4A7C15ULL;
    // The first-slot words of a grown index of `modulus`: a spread index
    // stays spread.
    void placeUnder(std::size_t modulus) noexcept {
        if (!spread()) {
            magic_ = magicFor(modulus);
            ownBelow_ = modulus;
        }
        modulus_ = modulus;
    }

    // A slot not yet moved by rehash() carries its node with the low bit set
    // (nodes are aligned).
    static bool unmoved(const Slot& s) noexcept { return (s.nodeLow & 1) != 0; }
    static void toggle(Slot& s) noexcept { s.nodeLow ^= 1; }

    // Places the entries of the first `oldSlots` slots, which the previous
    // modulus placed, under this one, in place. Each entry not yet moved is
    // taken out and probes from its new first slot over moved entries only:
    // it takes the first free slot, or the slot of an entry not yet moved,
    // which then moves in its turn. A slot is emptied only while its entry
    // moves, and no moved entry has probed past an unmoved one, so every run
    // of moved entries stays unbroken, as linear probing needs.
    //
    // Keys placed before a run of dense keys reached their first slots (a
    // few far keys, then keys 1, 2, 3, ...) can have their new first slots
    // deep inside such a run, which the keys of the run, moved earlier, fill
    // past the probe bound. Such an entry then walks the run taking the slot
    // of the first moved entry that sits nearer its own first slot than the
    // walker sits to its own, the entry it displaced walking on in its turn
    // (each of the run's entries ends a slot further on, as the inserts had
    // placed them). Each such key walks the rest of the run, so the walks
    // are kept to kWalkStepsPerSlot steps a slot in all: a dozen keys over
    // a run the length of the index, while keys spread over a dense run at
    // random, which no bound on the walks could place, cost a bounded
    // rehash before the table gives the index up. False when an entry finds
    // no slot.
    //
    // A spread index first moves what it can from the top down
    // (moveSpreadDown); only the slots below where that stops are placed as
    // above.
    bool rehash(std::size_t oldSlots) noexcept {
        Slot* s = slots();
        displaced_ = 0;
        farthest_ = 0;
        std::size_t walkSteps = oldSlots * kWalkStepsPerSlot;
        const std::size_t unmovedSlots = spread() ? moveSpreadDown(oldSlots) : oldSlots;
        const Homes homeAt = homes();
        for (std::size_t i = 0; i < unmovedSlots; ++i) {
            if (!s[i].isFree()) {
                toggle(s[i]);
            }
        }
        for (std::size_t i = 0; i < unmovedSlots; ++i) {
            if (!unmoved(s[i])) {
                continue;
            }
            Slot moving = s[i];
            toggle(moving);
            s[i] = Slot{0, 0, 0};
            for (;;) {
                Slot* first = s + homeAt(moving.folded);
                std::size_t j = 0;
                while (j < kIntIndexMaxProbe && !first[j].isFree() && !unmoved(first[j])) {
                    ++j;
                }
                if (j == kIntIndexMaxProbe) {
                    const WalkEnd end = walkByDistance(moving, walkSteps);
                    if (end == WalkEnd::Failed) {
                        return false;
                    }
                    if (end == WalkEnd::Placed) {
                        break;
                    }
                    continue;
                }
                // A moved entry stays where it lands.
                displaced_ += j;
                farthest_ = std::max(farthest_, j);
                if (first[j].isFree()) {
                    first[j] = moving;
                    break;
                }
                Slot next = first[j];
                toggle(next);
                first[j] = moving;
                moving = next;
            }
        }
        if (walkSteps != oldSlots * kWalkStepsPerSlot) {
            // The walks moved entries already counted.
            const Distances counted = countDistances();
            displaced_ = counted.total;
            farthest_ = counted.farthest;
        }
        return true;
    }

    // rehash()'s first pass in a spread index. A first slot there is the
    // key's mixed fold scaled to the modulus, so a larger modulus keeps the
    // first slots' order, each about as many times further on as the index
    // grew: walked from the last old slot down, the entries land at about
    // as many times their old places, going down too, and both the reads
    // and the writes move through memory in order (rehash()'s own
    // pass sends each entry to the slot of one further on, a cache miss
    // apiece in a large index). An entry whose new first slot lies at or
    // past its old slot probes over entries moved here only (every slot
    // above it was emptied or filled by this pass, and every entry moved
    // here has its first slot above it), so it is placed at once. The pass
    // stops at the first entry whose new first slot lies below its old slot
    // (a few dozen slots from the start at most, where the entries probed
    // past their first slots by more than those slots grew by) or that
    // finds no free slot within the probe bound, and answers how many of
    // the first slots it left, none of them moved and every entry moved
    // here having its first slot above them.
    std::size_t moveSpreadDown(std::size_t oldSlots) noexcept {
        Slot* s = slots();
        const Homes homeAt = homes();
        for (std::size_t i = oldSlots; i-- > 0;) {
            if (s[i].isFree()) {
                continue;
            }
            const std::size_t first = homeAt(s[i].folded);
            if (first < i) {
                return i + 1;
            }
            const Slot moving = s[i];
            s[i] = Slot{0, 0, 0};
            std::size_t j = 0;
            while (j < kIntIndexMaxProbe && !s[first + j].isFree()) {
                ++j;
            }
            if (j == kIntIndexMaxProbe) [[unlikely]] {
                s[i] = moving;
                return i + 1;
            }
            s[first + j] = moving;
            displaced_ += j;
            farthest_ = std::max(farthest_, j);
        }
        return 0;
    }

    // The rank an index of `rank` grows to: two steps on (about four times
    // the slots) while its modulus is below kQuadrupledBelow, else the next.
    // A table of a few dozen Int keys made afresh and dropped (the values
    // met in a walk, the cells a frame touches) would otherwise rehash at
    // 23 and again at 45 entries, each time into a block whose overflow
    // slots alone outnumber its residues; the larger index costs at most a
    // kilobyte or so more, and larger indices grow as before.
    static std::size_t grownRank(std::size_t rank) noexcept {
        const std::size_t step = kIntIndexModuli[rank] < kQuadrupledBelow ? 2 : 1;
        return std::min(rank + step, kIntIndexModulusCount - 1);
    }
    static constexpr std::size_t kQuadrupledBelow = 127;

    // grow() for a new index without runs (so neither index has kept_).
    // Out of line: it runs once per growth, and inline it would only add to
    // the code of every file that inserts Int keys, where the compiler then
    // left other calls out of line (a text conversion's release of its
    // shared string among them).
    [[gnu::noinline]] static std::pair<IntKeyIndex*, bool> growApart(IntKeyIndex* index, std::size_t rank) {
        const std::size_t modulus = kIntIndexModuli[rank];
        // Zero bytes are free slots.
        void* block = poolAllocateZeroed(bytesFor(modulus));
        // The count, the range and the pending list carry over.
        auto* grown = ::new (block) IntKeyIndex(*index);
        grown->placeUnder(modulus);
        const bool placed = grown->placeAll(index->slots(), index->modulus_ + index->farthest_);
        destroy(index);
        return {grown, placed};
    }

    // Places the entries of `from`'s first `count` slots in this index,
    // whose slots are all free, each at the first free slot from its own
    // first slot. An entry whose first slot has the probe bound taken
    // after it (a key placed before a run of dense keys filled in, whose new
    // first slot falls inside that run) walks the run as rehash() walks it.
    // False when an entry finds no slot.
    bool placeAll(const Slot* from, std::size_t count) noexcept {
        Slot* s = slots();
        displaced_ = 0;
        farthest_ = 0;
        std::size_t walkSteps = count * kWalkStepsPerSlot;
        bool walked = false;
        const Homes homeAt = homes();
        for (std::size_t i = 0; i < count; ++i) {
            if (from[i].isFree()) {
                continue;
            }
            Slot* first = s + homeAt(from[i].folded);
            std::size_t j = 0;
            while (j < kIntIndexMaxProbe && !first[j].isFree()) {
                ++j;
            }
            if (j == kIntIndexMaxProbe) [[unlikely]] {
                Slot moving = from[i];
                if (walkByDistance(moving, walkSteps) != WalkEnd::Placed) {
                    return false;
                }
                walked = true;
                continue;
            }
            first[j] = from[i];
            displaced_ += j;
            farthest_ = std::max(farthest_, j);
        }
        if (walked) {
            // The walks moved entries already counted.
            const Distances counted = countDistances();
            displaced_ = counted.total;
            farthest_ = counted.farthest;
        }
        return true;
    }

    static constexpr std::size_t kWalkStepsPerSlot = 16;
    enum class WalkEnd { Placed, TookUnmoved, Failed };
    // rehash()'s and placeAll()'s walk for `moving`, whose probe bound from
    // its first slot holds moved entries only: it ends in a free slot
    // (Placed), or in the slot of an entry not yet moved, which is then
    // `moving` (TookUnmoved; placeAll's slots hold none). Every step costs
    // one of `steps`.
    [[gnu::noinline]] WalkEnd walkByDistance(Slot& moving, std::size_t& steps) noexcept {
        Slot* s = slots();
        std::size_t at = home(moving.folded);
        std::size_t distance = 0;
        for (;;) {
            if (distance == kIntIndexMaxProbe || steps == 0) {
                return WalkEnd::Failed;
            }
            --steps;
            Slot& here = s[at];
            if (here.isFree()) {
                here = moving;
                return WalkEnd::Placed;
            }
            if (unmoved(here)) {
                Slot next = here;
                toggle(next);
                here = moving;
                moving = next;
                return WalkEnd::TookUnmoved;
            }
            const std::size_t held = at - home(here.folded);
            if (held < distance) {
                std::swap(here, moving);
                distance = held;
            }
            ++at;
            ++distance;
        }
    }

    // Runs of keys inserted in order, each one above the last, whose nodes
    // came one after another from the table's storage (ids handed out in
    // turn, a memo filled by argument): within a run, the node of a key is
    // known from the key alone. A lookup in a large index asks for that node
    // while it reads the key's slot, so that the two cache misses, which
    // would come one after the other (the slot names the node), overlap. The
    // node is only fetched early, never trusted: the slot still decides, so
    // a run gone stale (its nodes removed and used again) costs a wasted
    // fetch and no wrong answer. run_ is the run the inserts extend; kept_
    // holds runs it was before, long enough to keep, newest first, in a
    // block of their own that only a large index has. Runs are kept only
    // once the index outgrows the caches' nearer levels: below that a slot
    // and its node are found as fast without.
    struct Run {
        std::int64_t first = 0;
        std::uint64_t count = 0;
        Node* node = nullptr;
    };
    static constexpr std::size_t kKeptRuns = 7;
    static constexpr std::size_t kRunsFromModulus = 65521;
    // A run shorter than this is not kept once ended.
    static constexpr std::uint64_t kShortestKeptRun = 256;

    static Run* makeKeptRuns() {
        Run* kept = static_cast<Run*>(poolAllocate(kKeptRuns * sizeof(Run)));
        std::uninitialized_value_construct_n(kept, kKeptRuns);
        return kept;
    }
    static void dropKeptRuns(Run* kept) noexcept {
        if (kept != nullptr) {
            std::destroy_n(kept, kKeptRuns);
            poolDeallocate(static_cast<void*>(kept), kKeptRuns * sizeof(Run));
        }
    }

    // Out of line: the lookups of small tables, inline in the run loop,
    // stay as short as they were. The empty asm tells the compiler the call
    // has an effect (a prefetch alone has none it can see, and it would drop
    // the call).
    [[gnu::noinline]] void prefetchRunNode(std::int64_t key) const noexcept {
        asm volatile("");
        const auto prefetchIn = [key](const Run& r) {
            const std::uint64_t at = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(r.first);
            if (at >= r.count) {
                return false;
            }
            // The key's Int and the value may lie on two cache lines.
            const auto* bytes = reinterpret_cast<const unsigned char*>(r.node + at);
            __builtin_prefetch(bytes);
            __builtin_prefetch(bytes + sizeof(Node) - 1);
            return true;
        };
        if (prefetchIn(run_) ||
            static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(keptLowest_) >= keptSpan_) {
            return;
        }
        for (const Run& r : std::span(kept_, runsLooked_ - 1)) {
            if (prefetchIn(r)) {
                return;
            }
        }
    }
    // Keeps run_, which has ended, first in kept_ (the oldest kept run
    // goes). Only in a large index, which has kept_.
    [[gnu::noinline]] void keepRun(std::int64_t nextFirst) noexcept {
        std::move_backward(kept_, kept_ + kKeptRuns - 1, kept_ + kKeptRuns);
        kept_[0] = run_;
        runsLooked_ = std::min(std::max<std::size_t>(runsLooked_, 1) + 1, kKeptRuns + 1);
        // The keys the kept runs span, from the least to the greatest.
        std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
        std::int64_t highest = std::numeric_limits<std::int64_t>::min();
        for (const Run& r : std::span(kept_, runsLooked_ - 1)) {
            lowest = std::min(lowest, r.first);
            highest = std::max(highest, static_cast<std::int64_t>(static_cast<std::uint64_t>(r.first) + r.count - 1));
        }
        keptLowest_ = lowest;
        keptSpan_ = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest) + 1;
        runsFloor_ = std::min(lowest, nextFirst);
    }
    // Lookups look at the runs once one is long enough to be worth a call:
    // checked when a run ends (keepRun) and when the index grows, not at
    // every insert.
    void keepRunsIfLong() noexcept {
        if (runsLooked_ == 0 && run_.count >= kShortestKeptRun) {
            runsLooked_ = 1;
            runsFloor_ = run_.first;
        }
    }

    static bool holds(std::size_t modulus, std::size_t entries) noexcept { return entries * 4 <= modulus * 3; }
    static std::size_t bytesFor(std::size_t modulus) noexcept {
        return sizeof(IntKeyIndex) + (modulus + kIntIndexMaxProbe - 1) * sizeof(Slot);
    }

    std::size_t slotCount() const noexcept { return modulus_ + kIntIndexMaxProbe - 1; }
    Slot* slots() noexcept { return std::launder(reinterpret_cast<Slot*>(this + 1)); }
    const Slot* slots() const noexcept { return std::launder(reinterpret_cast<const Slot*>(this + 1)); }

    // A folded key's first slot under this index's placement (homeOf).
    std::size_t home(std::uint32_t folded) const noexcept { return homeOf(folded, ownBelow_, modulus_, magic_); }
    // home() with the placement's words read once, for loops that store
    // slots (which the compiler cannot tell from the words) between calls.
    struct Homes {
        std::uint64_t ownBelow;
        std::uint64_t modulus;
        std::uint64_t magic;
        std::size_t operator()(std::uint32_t folded) const noexcept { return homeOf(folded, ownBelow, modulus, magic); }
    };
    Homes homes() const noexcept { return {ownBelow_, modulus_, magic_}; }

    std::uint64_t magic_;
    std::uint64_t ownBelow_;
    std::size_t modulus_;
    std::size_t count_ = 0;
    // The sum over the entries of how far each sits past its first slot,
    // and a bound on the farthest (removals only bring entries nearer).
    std::size_t displaced_ = 0;
    std::size_t farthest_ = 0;
    // Every key held lies in [lowest_, highest_]; span_ is their distance as
    // 64-bit words, which is what a lookup compares with. With no entry, the
    // range is empty: the greatest Int to the least, whose distance,
    // wrapping, is 1, so that a lookup reads those two keys alone as within
    // it (a probe finds them absent).
    static constexpr std::int64_t kNoLowest = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kNoHighest = std::numeric_limits<std::int64_t>::min();
    static constexpr std::uint64_t kNoSpan = 1;
    std::int64_t lowest_ = kNoLowest;
    std::int64_t highest_ = kNoHighest;
    std::uint64_t span_ = kNoSpan;
    Run run_;
    Run* kept_ = nullptr;
    // A lookup of a key outside the kept runs' span looks at run_ alone
    // (most keys of a memo whose first entries came before any run was kept
    // are such keys).
    std::int64_t keptLowest_ = 0;
    std::uint64_t keptSpan_ = 0;
    // Lookups of keys below this one look at no run, without a call: the
    // least first key of the runs looked at when a run was last kept (a
    // shorter run begun since may start lower; its keys are then only not
    // fetched early). While no run is looked at, the greatest Int, whose
    // lookups alone make the call (which then finds no run).
    std::int64_t runsFloor_ = std::numeric_limits<std::int64_t>::max();
    // How many runs a lookup looks at, run_ and then the first of kept_:
    // none while no run is long enough to keep.
    std::size_t runsLooked_ = 0;
};

}  // namespace BrackwenScript::Script::Runtime
