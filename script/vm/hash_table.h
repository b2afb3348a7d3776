#pragma once
// The chained hash table behind dictionaries and sets.
//
// Scripts observe iteration order, so it is pinned here rather than left to a
// standard container: buckets are visited in index order (bucket = hash masked
// by the bucket count minus one) and, inside a bucket, entries in the order
// they were inserted. The table starts with 8 buckets and doubles whenever one
// more entry would exceed a load factor of 1.0. Doubling splits bucket i into
// buckets i and i + old count without reordering either half, so two entries
// that share a bucket keep their relative order across growth.
//
// Every entry is one node holding key, value and the key's hash (growth never
// rehashes keys; struct keys are costly to hash). A node never moves once made
// (iterators and references stay valid across inserts). A pooled table
// (dictionaries, sets) carves its nodes from chunks it owns, each chunk half
// as large as all earlier ones together: n entries cost about log1.5(n)
// allocations rather than n, and growing leaves at most a third of the node
// storage unused. Below kHashTableDoublingChunkNodes entries a chunk is as
// large as all earlier ones (a table made and dropped with a few dozen
// entries takes 6 chunks rather than 9, for at most a few hundred bytes
// unused). A fresh chunk's nodes are handed out in address order as
// they are needed, so its memory is first touched by the insert that uses it.
// Removed nodes are kept for the next insert; the chunks go back when the
// table is cleared, emptied or destroyed. Other tables allocate
// each node on its own, which costs less memory for a handful of entries.
//
// While a table has its first 8 buckets, most of them would be empty: the
// table holds them as one chain kept in the order a walk of the 8 would give
// (by bucket, then by insertion), and its bucket array is a single head. Its
// first doubling spreads that chain over 16 real buckets in chain order,
// which is exactly the split the 8 buckets would have had. A lookup there by
// a key the Hasher finds cheaper to compare than to hash (ComparesUnhashed:
// numbers, short text) compares it with each of the at most 8 keys instead.
//
// A pooled table whose Hasher can tell Int keys (an Int key equals no key of
// another kind) also finds them through an index that places each key by
// its own value (int_key_index.h), once it has more than 8 buckets (and
// keeps it, as it keeps its buckets, when removals empty it). The
// order above depends only on each entry's bucket and, within it, on when
// it was inserted, so a new Int entry need not join its bucket's chain at
// once: it goes on a list of pending nodes in insertion order, and that list
// is linked in, each node at its bucket's tail, before anything reads or
// changes the chains (a walk, a removal, a copy, an insert of another kind
// of key). Lookups and inserts of Int keys then touch the index and the node
// alone, memory that strided keys read in order. A pending node's hash is
// made when it is linked, not when it is inserted: a table that is never
// walked never hashes its Int keys. Doubling splits the linked
// chains only; pending nodes take their bucket under the count in force
// when they are linked, which is where the split would have put them. A
// walk links them too, so even a const table is read by one thread at a
// time (the runtime's tables never leave their machine's thread).
//
// A pooled map with an Int index may also hold a dense part: the values of
// the Int keys base, base + stride, ..., base + (count - 1) * stride, each
// inserted as the next of that run, in one array with no key, hash, node or
// index slot (24 bytes an entry where a node and its slot take about 70:
// ids handed out in turn or in tens, counters under timestamps a minute
// apart). Every entry held in nodes was inserted before every entry of the
// dense part, so a walk's order is the one those entries would have as Int
// nodes appended in the run's order; dissolveDense makes them exactly that
// (as pending nodes where the index is live) before anything reads or
// changes the nodes in a way that would see the difference: a walk, a
// lookup that hands out an entry or an iterator, an insert of any key but
// the run's next, a removal of any of its keys but the first or the last, a
// copy. The
// Int paths that ask for a value alone (findIntValue, tryEmplaceIntValue)
// answer from the array by a multiply, a rotate and one compare (see
// DenseHead). A run starts only in a table with kDenseFirstNodes entries in
// nodes (most small dictionaries never make one), and a table that
// dissolved kDenseRestarts runs, or one long run, starts no more: a table
// whose Int keys come in no order pays a few dissolves of one or two
// entries, then nothing.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/vm/block_pool.h"
#include "script/vm/int_key_index.h"

namespace BrackwenScript::Script::Runtime {

inline constexpr std::size_t kHashTableInitialBuckets = 8;
// Nodes in a pooled table's first chunk: many dictionaries and sets hold one
// or two entries.
inline constexpr std::size_t kHashTableFirstChunkNodes = 2;
// Below this many entries a new chunk doubles the node storage; from it on,
// it adds half.
inline constexpr std::size_t kHashTableDoublingChunkNodes = 64;

// The bucket count less one, by the count's log2 (a table's shape keeps
// the log): a load, where the mask made from the count takes five
// instructions, a shift by a register among them.
inline constexpr std::array<std::uint64_t, 64> kHashTableLowBits = [] {
    std::array<std::uint64_t, 64> masks{};
    for (std::size_t i = 0; i < masks.size(); ++i) {
        masks[i] = (std::uint64_t{1} << i) - 1;
    }
    return masks;
}();

// Table stamps: each value is handed out once in the process's life, so a
// stamp names one table in one state (see ChainedHashTable::stamp), even
// against a table freed and another made at the same address, or on another
// thread. A thread takes them in blocks, so that making or changing a table
// costs no atomic operation.
namespace HashTableStamps {
inline constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
inline std::atomic<std::uint64_t> nextBlock{1};
struct Source {
    std::uint64_t next = 0;
    std::uint64_t end = 0;
};
inline thread_local Source source;
[[gnu::noinline]] inline std::uint64_t refill() noexcept {
    source.next = nextBlock.fetch_add(1, std::memory_order_relaxed) * kBlock;
    source.end = source.next + kBlock;
    return source.next++;
}
inline std::uint64_t fresh() noexcept {
    Source& s = source;
    if (s.next == s.end) [[unlikely]] {
        return refill();
    }
    return s.next++;
}
}  // namespace HashTableStamps

// A Hasher that can tell Int keys: `Hasher::intKeyOf(key, out)` is true, with
// the Int in `out`, exactly for the keys that equal only Int keys of the same
// value, and `Hasher::intLookupKey(i)` is a lookup key equal to the Int i.
template <class Hasher, class K>
concept HashesIntKeys = requires(const K& key, std::int64_t& out) {
    { Hasher::intKeyOf(key, out) } -> std::same_as<bool>;
    // A lookup key equal to the Int key `out`.
    Hasher::intLookupKey(out);
};

// A Hasher whose keys keep the table's copy of their hash, its bits under
// `Hasher::kStoredHashMask`, in spare bytes of their own: an entry is then a
// word smaller. `storeHash` writes a key the table owns (a const key, whose
// value it does not change), `storedHash` reads it back and `storedHashIs`
// compares it with a hash under the mask.
template <class Hasher, class K>
concept StoresHashInKey = requires(const K& key, std::uint64_t h) {
    Hasher::storeHash(key, h);
    { Hasher::storedHash(key) } -> std::same_as<std::uint64_t>;
    { Hasher::storedHashIs(key, h) } -> std::same_as<bool>;
    { Hasher::kStoredHashMask } -> std::convertible_to<std::uint64_t>;
};

// A Hasher whose lookup keys of type K are at times cheaper to compare with
// every key of a table of at most 8 entries than to hash:
// `Hasher::comparesUnhashed(key)` says whether this one is.
template <class Hasher, class K>
concept ComparesUnhashed = requires(const K& key) {
    { Hasher::comparesUnhashed(key) } -> std::same_as<bool>;
};

// A Hasher whose text lookup keys of type K may carry their hash already:
// `Hasher::keptTextHash(*Hasher::textKeyOf(key))` is what Hasher::hashText
// gives for it where the text keeps it, zero where it keeps none (reading
// it never hashes).
template <class Hasher, class K>
concept KeepsTextHash = requires(const K& key) {
    { Hasher::keptTextHash(*Hasher::textKeyOf(key)) } -> std::same_as<std::uint64_t>;
};

// A Hasher that tells lookup keys of type K holding text:
// `Hasher::textKeyOf(key)` is null for every other key, `Hasher::hashText` of
// what it gives is the key's hash and `Hasher::holdsText(stored, text)` what
// Equal says of the two; the chains then walk without asking the key's kind
// again at every step.
template <class Hasher, class Key, class K>
concept FindsTextKeys = requires(const K& key, const Key& stored) {
    { Hasher::hashText(*Hasher::textKeyOf(key)) } -> std::same_as<std::uint64_t>;
    { Hasher::holdsText(stored, *Hasher::textKeyOf(key)) } -> std::same_as<bool>;
};

// Keys that keep the table's copy of their hash (StoresHashInKey) in their
// first word, beside their kind and their text's length: `Key::textHead(n,
// h)` is the word a key holding a text of n bytes has when its stored hash
// is h (under Hasher::kStoredHashMask), `stored.head()` a key's word, and
// `stored.holdsTextOfHead(text)` whether a key with the word of `text`
// holds it. Text lookup keys of type T (FindsTextKeys) hold their text in
// `text`. A chain then passes over every key but the wanted text's by one
// compare each.
template <class Hasher, class Key, class T>
concept KeyHeadsText = StoresHashInKey<Hasher, Key> && requires(const Key& stored, const T& wanted, std::uint64_t h) {
    { Key::textHead(wanted.text.size(), h) } -> std::same_as<std::uint64_t>;
    { stored.head() } -> std::same_as<std::uint64_t>;
    { stored.holdsTextOfHead(wanted.text) } -> std::same_as<bool>;
    // The same for a text of at most Key::kInlineText bytes, which the key
    // holds itself.
    { stored.holdsInlineTextOfHead(wanted.text) } -> std::same_as<bool>;
    { Key::kInlineText } -> std::convertible_to<std::size_t>;
};

// Hasher: callable on Key and on every lookup type, giving std::uint64_t.
// Equal: callable as (const Key& stored, const Lookup& wanted).
// Mapped = void makes a set whose entries are the keys themselves.
template <class Key, class Mapped, class Hasher, class Equal, bool Pooled = false>
class ChainedHashTable {
    static constexpr bool kIsSet = std::is_void_v<Mapped>;
    static constexpr bool kIndexed = Pooled && HashesIntKeys<Hasher, Key>;
    static constexpr bool kHashInKey = StoresHashInKey<Hasher, Key>;
    static constexpr bool kDense = kIndexed && !kIsSet;

public:
    using key_type = Key;
    using value_type = std::conditional_t<kIsSet, const Key, std::pair<const Key, Mapped>>;
    using size_type = std::size_t;

private:
    struct NoHash {};
    struct Node {
        // In a pending node, the next pending one with the low bit set.
        Node* next;
        // Held by the key itself where the Hasher allows.
        [[no_unique_address]] std::conditional_t<kHashInKey, NoHash, std::uint64_t> hash;
        value_type entry;
    };
    static_assert(!kHashInKey || sizeof(Node) == sizeof(Node*) + sizeof(value_type));
    struct NodeIntKey {
        static std::int64_t of(const Node* n) noexcept {
            std::int64_t key = 0;
            intKeyOf(keyOf(n->entry), key);
            return key;
        }
    };
    using Index = IntKeyIndex<Node, NodeIntKey>;
    // What a removed node's storage holds until it is used again.
    struct FreeSlot {
        FreeSlot* next;
    };
    // Header of a block of node storage; the nodes follow it.
    struct alignas(alignof(Node)) Chunk {
        Chunk* next;
        std::size_t nodes;
    };
    // A pooled table's bookkeeping, kept in front of its bucket array so that
    // the table itself stays three members.
    struct Storage {
        // Newest first.
        Chunk* chunks;
        // Removed nodes, and nodes of an older chunk left when a newer one
        // came.
        FreeSlot* free;
        // The part of the newest chunk never handed out.
        unsigned char* unused;
        unsigned char* unusedEnd;
    };
    static constexpr std::size_t kStorageBytes = Pooled ? sizeof(Storage) : 0;
    // The dense part's block: this head, then `capacity` values, the first
    // `count` of them live (the values of keys base, base + stride, ...,
    // base + (count - 1) * stride, as 64-bit words wrapping). While the run
    // holds entries no Int key joins the nodes (any such insert dissolves
    // the run first), so the nodes' Int keys stay within [nodeLowest,
    // nodeLowest + nodeSpan] (as the index's range test reads them) and a
    // key outside it extends the run without a lookup.
    //
    // The bucket count grows as if the run's entries were nodes (a walk
    // after removals would otherwise find fewer buckets than the entries
    // ever needed); `room` is how far count may grow with neither the array
    // nor the buckets growing (0 without a run), from `start` on.
    //
    // A key's position is its distance from base divided by the stride,
    // found without a divide and without a test of the remainder: the
    // distance times `inverse` (the inverse, modulo 2^64, of the stride's
    // odd part) rotated right by `shift` (the stride's trailing zero bits).
    // For a multiple of the stride that is the quotient; for any other
    // distance it exceeds (2^64 - 1) / stride, which `room` never passes, so
    // one compare with count tells both. A stride of 1 makes the position
    // the distance itself. A run of one entry has no stride yet: the key
    // that extends it to two fixes it.
    struct DenseHead {
        std::int64_t base;
        std::uint64_t count;
        std::uint64_t inverse;
        std::uint64_t shift;
        // The run's first value sits this far into the array: removing the
        // first key (a queue of ids taken from its head) moves no value.
        std::uint64_t start;
        std::uint64_t room;
        std::uint64_t capacity;
        std::int64_t nodeLowest;
        std::uint64_t nodeSpan;
        // Runs dissolved so far.
        std::uint64_t dissolved;
        std::uint64_t stride;
    };
    // A table with no dense block points at one of these (count 0, never
    // written): idle may start a run, barred never again until cleared.
    static inline DenseHead idleDense_{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    static inline DenseHead barredDense_{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    struct DenseSlot {
        DenseHead* head = &idleDense_;
    };
    struct NoDenseSlot {};
    // The table's third word: the bucket count's log2 in its top byte and,
    // below, the address of the Int index (zero while there is none) and a
    // bit telling that the table gave its index up. An Int lookup then
    // reaches the index from the table itself, not through its bucket array:
    // one dependent load less on every lookup's path to its entry. An index
    // whose address needs more bits is not kept (the table gives it up and
    // goes on with its buckets), so the packing never decides an answer.
    // One more bit tells that the dense part holds entries, so that a lookup
    // in a table without one reads nothing more to know it.
    static constexpr int kCountShift = 56;
    static constexpr std::uintptr_t kGivenUpBit = std::uintptr_t{1} << 55;
    static constexpr std::uintptr_t kDenseBit = std::uintptr_t{1} << 54;
    static constexpr std::uintptr_t kIndexBits = kDenseBit - 1;
    static constexpr std::uintptr_t kCountBits = ~std::uintptr_t{0} << kCountShift;
    // What a change of the index state leaves.
    static constexpr std::uintptr_t kKeptBits = kCountBits | kDenseBit;
    static_assert(sizeof(std::uintptr_t) == 8 && kHashTableInitialBuckets == 8);
    static constexpr std::uintptr_t kInitialShape = std::uintptr_t{3} << kCountShift;
    static_assert(sizeof(Node) >= sizeof(FreeSlot) && alignof(Node) >= alignof(FreeSlot));
    static_assert(alignof(Chunk) <= kPoolAlignment);
    static_assert(sizeof(Storage) % alignof(Node*) == 0);

    static bool isPendingLink(const Node* next) noexcept { return (reinterpret_cast<std::uintptr_t>(next) & 1) != 0; }
    static Node* pendingLink(Node* next) noexcept {
        return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(next) | 1);
    }
    static Node* pendingNext(const Node* n) noexcept {
        return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(n->next) & ~kPendingBits);
    }
    // A pending node whose entry was removed (see dropPending) has this bit
    // set in its link beside the pending one.
    static constexpr std::uintptr_t kDroppedBit = 2;
    static constexpr std::uintptr_t kPendingBits = 1 | kDroppedBit;
    static_assert(alignof(Node) > kPendingBits);
    static bool isDropped(const Node* n) noexcept {
        return (reinterpret_cast<std::uintptr_t>(n->next) & kDroppedBit) != 0;
    }

    static constexpr std::size_t entryKeyOffset() noexcept {
        if constexpr (kIsSet) {
            return 0;
        } else {
            return offsetof(value_type, first);
        }
    }
    static const Key& keyOf(const value_type& e) noexcept {
        if constexpr (kIsSet) {
            return e;
        } else {
            return e.first;
        }
    }

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ChainedHashTable::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const || kIsSet, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const || kIsSet, const value_type*, value_type*>;

        Iter() = default;
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other)
            : node_(other.node_), bucket_(other.bucket_), end_(other.end_), table_(other.table_) {}

        reference operator*() const { return node_->entry; }
        pointer operator->() const { return &node_->entry; }
        Iter& operator++() {
            if constexpr (kIndexed) {
                // Entries inserted since the walk began (or, for an iterator
                // a lookup gave, before) join their buckets first, as they
                // would have at once.
                table_->settleDense();
                if (table_->hasPending()) {
                    table_->linkPending();
                }
                // An iterator made at a pending node learns its bucket once
                // the node is in it.
                if (bucket_ == nullptr) {
                    bucket_ = table_->bucketOf(node_);
                    end_ = table_->buckets_ + table_->physicalBuckets();
                }
            }
            node_ = node_->next;
            while (node_ == nullptr && ++bucket_ != end_) {
                node_ = *bucket_;
            }
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.node_ == b.node_; }

    private:
        friend class ChainedHashTable;
        template <bool>
        friend class Iter;
        Iter(Node* node, Node* const* bucket, Node* const* end, const ChainedHashTable* table)
            : node_(node), bucket_(bucket), end_(end), table_(table) {}
        Node* node_ = nullptr;
        Node* const* bucket_ = nullptr;
        Node* const* end_ = nullptr;
        const ChainedHashTable* table_ = nullptr;
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    ChainedHashTable() noexcept = default;
    ChainedHashTable(const ChainedHashTable& other) { copyFrom(other); }
    ChainedHashTable(ChainedHashTable&& other) noexcept { stealFrom(other); }
    ChainedHashTable& operator=(const ChainedHashTable& other) {
        if (this != &other) {
            ChainedHashTable copy(other);
            clearAndRelease();
            stealFrom(copy);
        }
        return *this;
    }
    ChainedHashTable& operator=(ChainedHashTable&& other) noexcept {
        if (this != &other) {
            clearAndRelease();
            stealFrom(other);
        }
        return *this;
    }
    ~ChainedHashTable() { clearAndRelease(); }

    size_type size() const noexcept { return size_ + denseCount(); }
    bool empty() const noexcept { return size() == 0; }
    // Changes with every removal or clear and with a move out of the table;
    // never equal to another table's, nor to this one's before such a
    // change. While it stays the same, every entry the table held stays
    // where it was, holding its key (its value may change): a caller that
    // kept an entry's address with the stamp may use the entry again for as
    // long as the stamp holds. Inserts and growth leave it, as they move no
    // entry (nodes never move), but for a dense part whose array moves as
    // it grows or dissolves.
    std::uint64_t stamp() const noexcept { return stamp_; }
    size_type bucketCount() const noexcept { return size_type{1} << (shape_ >> kCountShift); }
    static constexpr double maxLoadFactor() noexcept { return 1.0; }
    size_type maxSize() const noexcept {
        constexpr size_type bySize = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(Node);
        if constexpr (kHashInKey) {
            // Bucket numbers stay within the bits a key keeps.
            return std::min(bySize, static_cast<size_type>(Hasher::kStoredHashMask / 2));
        } else {
            return bySize;
        }
    }

    iterator begin() { return makeBegin<iterator>(); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const { return makeBegin<const_iterator>(); }
    const_iterator end() const noexcept { return const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    template <class K>
    iterator find(const K& key) {
        settleDenseFor(key);
        Node* n = findNode(key);
        return n == nullptr ? end() : iteratorAt(n);
    }
    template <class K>
    const_iterator find(const K& key) const {
        return const_cast<ChainedHashTable*>(this)->find(key);
    }
    template <class K>
    bool contains(const K& key) const {
        if constexpr (kDense) {
            std::int64_t intKey = 0;
            if (intKeyOf(key, intKey) && denseAt(intKey) != nullptr) {
                return true;
            }
        }
        return const_cast<ChainedHashTable*>(this)->findNode(key) != nullptr;
    }
    // The entry with an equal key, or null: a lookup for callers that read or
    // write the entry and never walk on from it.
    template <class K>
    value_type* findEntry(const K& key) {
        settleDenseFor(key);
        Node* n = findNode(key);
        return n == nullptr ? nullptr : &n->entry;
    }
    template <class K>
    const value_type* findEntry(const K& key) const {
        return const_cast<ChainedHashTable*>(this)->findEntry(key);
    }
    // findEntry for the Int key `key` held as an Int: what findEntry gives
    // for a lookup key equal to it, without one made where the Int index or
    // the small table's walk answers (the run loop's gets and contains).
    [[gnu::always_inline]] value_type* findIntEntry(std::int64_t key) requires(kIndexed) {
        settleDense();
        Node* n = nullptr;
        if (!findIntInline(key, n)) {
            n = findIntInChains(key);
        }
        return n == nullptr ? nullptr : &n->entry;
    }

    // The value under the Int `key` held as an Int, or null: the dense part
    // by one compare, then findIntEntry's way. For callers that read or
    // write the value and hold its address across no insert or removal.
    [[gnu::always_inline]] Mapped* findIntValue(std::int64_t key) requires(kDense) {
        value_type* entry = nullptr;
        return findIntValue(key, entry);
    }
    // findIntValue that gives the entry too where a node holds the key
    // (null where the dense part does: its values are no entries).
    [[gnu::always_inline]] Mapped* findIntValue(std::int64_t key, value_type*& entry) requires(kDense) {
        if (Mapped* v = denseAt(key); v != nullptr) {
            return v;
        }
        Node* n = nullptr;
        if (!findIntInline(key, n)) {
            n = findIntInChains(key);
        }
        if (n == nullptr) {
            return nullptr;
        }
        entry = &n->entry;
        return &n->entry.second;
    }
    // tryEmplaceInt for callers that want the value alone (as findIntValue):
    // the run's next key extends the dense part, its other keys are found
    // there, and every other key takes tryEmplaceInt's way.
    [[gnu::always_inline]] std::pair<Mapped*, bool> tryEmplaceIntValue(std::int64_t key) requires(kDense) {
        DenseHead* d = dense_.head;
        if (d == &barredDense_) {
            // The index's insert called straight, as tryEmplaceInt would
            // (a barred table holds no run to settle).
            if (Index* ints = liveIndex(); ints != nullptr) [[likely]] {
                const auto [entry, inserted] = tryEmplaceIntIndexed(ints, key);
                return {&entry->second, inserted};
            }
            const auto [entry, inserted] = tryEmplaceInt(key);
            return {&entry->second, inserted};
        }
        const std::uint64_t at = densePosition(d, key);
        if (at < d->count) {
            return {denseValues(d) + at, false};
        }
        if (at == d->count && at < d->room && !nodesMayHold(d, key)) [[likely]] {
            ++d->count;
            return {makeValueAt(denseValues(d) + at), true};
        }
        if (d->count == 0 && !denseMayStart()) {
            const auto [entry, inserted] = tryEmplaceInt(key);
            return {&entry->second, inserted};
        }
        return tryEmplaceIntValueElsewhere(key);
    }
    // tryEmplaceIntValue where it calls nothing (compiled code's in-line
    // insert): the value, found or inserted, or null with nothing changed
    // where the caller has to ask tryEmplaceIntValue. The run's own cases
    // come first and save no register; every other insert goes on to the
    // index's (a jump, so a table without a run pays one compare more).
    [[gnu::always_inline]] Mapped* tryEmplaceIntValueInLine(std::int64_t key) noexcept requires(kDense) {
        if (DenseHead* d = dense_.head; d != &barredDense_) [[unlikely]] {
            const std::uint64_t at = densePosition(d, key);
            if (at < d->count) {
                return denseValues(d) + at;
            }
            // room is 0 while the run holds nothing.
            if (at == d->count && at < d->room && !nodesMayHold(d, key)) {
                ++d->count;
                return makeValueAt(denseValues(d) + at);
            }
            if (d->count != 0 || denseMayStart()) {
                return nullptr;
            }
        }
        return emplaceIntValueIndexed(key);
    }

private:
    // tryEmplaceIntValueInLine's insert where no run is in its way: the
    // index's, as a table had before it had a dense part.
    [[gnu::noinline]] Mapped* emplaceIntValueIndexed(std::int64_t key) noexcept requires(kDense) {
        Index* ints = liveIndex();
        if (ints == nullptr) {
            return nullptr;
        }
        bool inserted = false;
        Node* n = emplaceIntInLine(ints, key, inserted);
        return n != nullptr ? &n->entry.second : nullptr;
    }

public:
    // For code generated elsewhere that finds an Int key in the dense part
    // without a call: the offset of the table's pointer to its dense head
    // (never null; count 0 when there is no run), and the head's words.
    static constexpr std::size_t denseOffset() noexcept requires(kDense) { return offsetof(ChainedHashTable, dense_); }
    static constexpr std::size_t denseBaseOffset() noexcept { return offsetof(DenseHead, base); }
    static constexpr std::size_t denseCountOffset() noexcept { return offsetof(DenseHead, count); }
    // The words densePosition() multiplies by and rotates by.
    static constexpr std::size_t denseInverseOffset() noexcept { return offsetof(DenseHead, inverse); }
    static constexpr std::size_t denseShiftOffset() noexcept { return offsetof(DenseHead, shift); }
    // The run's first value's place in the array that follows the head.
    static constexpr std::size_t denseStartOffset() noexcept { return offsetof(DenseHead, start); }
    static constexpr std::size_t denseValuesOffset() noexcept { return sizeof(DenseHead); }
    // Entries in the dense part (tests, and the bench's notes).
    size_type denseCount() const noexcept {
        if constexpr (kDense) {
            return dense_.head->count;
        } else {
            return 0;
        }
    }

    // findEntry for a lookup key the Hasher tells holds text (textKeyOf gives
    // it): its hash (the one the text keeps, where it keeps one), then each
    // key of its bucket, or of a small table's one chain, compared at that
    // hash as text. For callers that know the key is text, so that no Int
    // test or compare of keys of every kind comes first. Text keys are
    // never pending.
    template <class K>
    value_type* findTextEntry(const K& key) requires FindsTextKeys<Hasher, Key, K> {
        if (buckets_ == nullptr) {
            return nullptr;
        }
        const std::uint64_t h = Hasher::hashText(key);
        for (Node* n = buckets_[bucketIndex(h)]; n != nullptr; n = n->next) {
            if (hashIs(n, h) && Hasher::holdsText(keyOf(n->entry), key)) {
                return &n->entry;
            }
        }
        return nullptr;
    }
    // findTextEntry where the caller inlines it, for a table past its first
    // 8 buckets (which always has its bucket array): true, with the entry or
    // null in `found`. False for a small table, nothing looked at: its
    // single chain is better walked by findEntry, which compares short
    // text outright rather than hash a text that keeps no hash.
    template <class K>
    [[gnu::always_inline]] bool findTextInBuckets(const K& key,
                                                  value_type*& found) requires FindsTextKeys<Hasher, Key, K> {
        if (compact()) {
            return false;
        }
        const std::uint64_t h = Hasher::hashText(key);
        Node* n = buckets_[h & (bucketCount() - 1)];
        while (n != nullptr && !(hashIs(n, h) && Hasher::holdsText(keyOf(n->entry), key))) {
            n = n->next;
        }
        found = n == nullptr ? nullptr : &n->entry;
        return true;
    }

    // findTextInBuckets for lookups that mostly find their text: each key
    // of the chain is compared by its first word where the keys keep one
    // (holdsWantedText), so a key passed over costs one compare and the one
    // found no further test of its kind or length. That word takes a few
    // instructions more to make than the hash's bits, which a miss in an
    // empty bucket (most of an insert's lookups) pays for nothing. Not for
    // the run loop, which inlines findTextInBuckets and whose registers are
    // allocated around that walk as it is (with this one there, programs
    // that look nothing up took up to 2 % more instructions).
    template <class K>
    [[gnu::always_inline]] bool findTextByHead(const K& key,
                                               value_type*& found) requires FindsTextKeys<Hasher, Key, K> {
        const auto countLog = static_cast<std::size_t>(shape_ >> kCountShift);
        if (countLog == kCompactCountLog) {
            return false;
        }
        const std::uint64_t h = Hasher::hashText(key);
        const std::uint64_t wanted = textWanted(key, h);
        Node* n = buckets_[h & kHashTableLowBits[countLog]];
        while (n != nullptr && !holdsWantedText(n, key, wanted)) {
            n = n->next;
        }
        found = n == nullptr ? nullptr : &n->entry;
        return true;
    }

    // tryEmplace for a text lookup key where the caller inlines it, in a
    // table past its first 8 buckets: true, with the entry (the value
    // value-initialised when inserted) and whether it was inserted in
    // `placed`. The walk that finds no equal key ends where the new entry
    // goes, so a new key costs one walk; the insert itself is out of line.
    // False for a small table, nothing looked at.
    // InsertInline: the insert in line too (insertAfterWalkInline).
    template <bool InsertInline = false, class K>
    [[gnu::always_inline]] bool tryEmplaceText(const K& key, std::pair<value_type*, bool>& placed) requires
        FindsTextKeys<Hasher, Key, K> {
        if (compact()) {
            return false;
        }
        settleDense();
        const std::uint64_t h = Hasher::hashText(key);
        Node** link = buckets_ + (h & (bucketCount() - 1));
        for (Node* n = *link; n != nullptr; link = &n->next, n = *link) {
            if (hashIs(n, h) && Hasher::holdsText(keyOf(n->entry), key)) {
                placed = {&n->entry, false};
                return true;
            }
        }
        if constexpr (InsertInline) {
            placed = {&insertAfterWalkInline(h, link, key)->entry, true};
        } else {
            placed = {&insertAfterWalk(h, link, key)->entry, true};
        }
        return true;
    }

    // The new entry for a text lookup key that a walk of its bucket at its
    // hash h has just found absent (compiled code's in-line probe), with
    // nothing since that could change the table: placed where tryEmplace
    // would place it, at the end of the bucket's chain, found again without
    // comparing a key. True, with the entry in `placed`, past the first 8
    // buckets; false for a small table, nothing done. The insert is in line:
    // the caller is a helper that does little else.
    template <class K>
    bool insertAbsentText(const K& key, std::uint64_t h, value_type*& placed) requires FindsTextKeys<Hasher, Key, K> {
        if (compact()) {
            return false;
        }
        settleDense();
        Node** link = buckets_ + (h & (bucketCount() - 1));
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        placed = &insertAfterWalkInline(h, link, key)->entry;
        return true;
    }

    // Finds the entry with an equal key, or inserts one built from the key and
    // `mapped...` (the value is value-initialised when none is given). The
    // second member tells whether an entry was inserted.
    template <class K, class... Args>
    std::pair<iterator, bool> tryEmplace(K&& key, Args&&... mapped) {
        settleDense();
        if constexpr (kIndexed) {
            std::int64_t intKey = 0;
            if (buckets_ != nullptr && !compact() && intKeyOf(key, intKey)) {
                if (Index* ints = indexForInsert(); ints != nullptr) {
                    typename Index::Place place{};
                    if (Node* n = ints->findOrPlace(intKey, place); n != nullptr) {
                        return {iteratorAt(n), false};
                    }
                    if (place.slot == nullptr || ints->full()) [[unlikely]] {
                        std::tie(ints, place) = roomFor(ints, intKey);
                    }
                    if (ints != nullptr) {
                        return insertPending(ints, place, std::forward<K>(key), std::forward<Args>(mapped)...);
                    }
                }
            }
        }
        // Whether the small table's keys were all compared with this one.
        bool comparedAll = false;
        if constexpr (ComparesUnhashed<Hasher, std::remove_cvref_t<K>>) {
            // An entry already there is found as findNode finds it; only a new
            // one needs the hash.
            if (buckets_ != nullptr && compact() && Hasher::comparesUnhashed(key)) {
                for (Node* n = buckets_[0]; n != nullptr; n = n->next) {
                    if (Equal{}(keyOf(n->entry), key)) {
                        return {iteratorAt(n), false};
                    }
                }
                comparedAll = true;
            }
        }
        // A text key is hashed and compared as text, without the kind
        // dispatch of every key (as findNodeInChains walks).
        const auto* text = textKeyOrNull(key);
        const std::uint64_t h = hashKey(key, text);
        // Where the bucket's chain ends, while no growth has moved it (a
        // small table finds its place again below).
        Node** tail = nullptr;
        if (buckets_ != nullptr && !comparedAll) {
            Node** bucket = buckets_ + bucketIndex(h);
            Node** link = bucket;
            for (Node* n = *link; n != nullptr; link = &n->next, n = *link) {
                if (hashIs(n, h) && keyIs(keyOf(n->entry), key, text)) {
                    return {iterator(n, bucket, buckets_ + physicalBuckets(), this), false};
                }
            }
            tail = link;
        }
        if (size_ >= maxSize()) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        if (buckets_ == nullptr) {
            buckets_ = allocateBuckets(bucketCount());
        }
        Node* node = makeNode(h, std::forward<K>(key), std::forward<Args>(mapped)...);
        return {linkNew(node, h, tail), true};
    }

    // The entry tryEmplace would insert for a key the caller knows the
    // table does not hold (a reader whose member names are ordered and free
    // of repeats), placed where tryEmplace would place it, with no key
    // compared on the way.
    template <class K, class... Args>
    iterator emplaceAbsent(K&& key, Args&&... mapped) {
        if constexpr (kIndexed) {
            // Int keys may go to the index, whose insert looks them up anyway.
            if (std::int64_t intKey = 0; intKeyOf(key, intKey)) {
                return tryEmplace(std::forward<K>(key), std::forward<Args>(mapped)...).first;
            }
        }
        settleDense();
        const std::uint64_t h = hashKey(key, textKeyOrNull(key));
        if (size_ >= maxSize()) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        if (buckets_ == nullptr) {
            buckets_ = allocateBuckets(bucketCount());
        }
        Node* node = makeNode(h, std::forward<K>(key), std::forward<Args>(mapped)...);
        return linkNew(node, h, nullptr);
    }

    // tryEmplace for the Int key `key` held as an Int, the value
    // value-initialised: the entry and whether it was inserted. Where the
    // Int index takes the key, or the small table's chain holds Ints alone
    // and has room without growing, no lookup key is made for a key already
    // there, the hash is the Int's own, and no iterator is built; elsewhere
    // it is tryEmplace itself.
    //
    // Inline, a choice among three calls, each of which then keeps its
    // registers for its own path rather than save them for paths it does
    // not take: where the table has its Int index, the index's insert, whose
    // common case alone (the key found, or a free slot for it within the
    // load) is in the function called; a small table's insert; and every
    // other case (no index yet, an index given up or to grow).
    std::pair<value_type*, bool> tryEmplaceInt(std::int64_t key) requires(kIndexed) {
        settleDense();
        if (Index* ints = liveIndex(); ints != nullptr) {
            return tryEmplaceIntIndexed(ints, key);
        }
        if (compact()) {
            return tryEmplaceIntWhileCompact(key);
        }
        return tryEmplaceIntElsewhere(key);
    }
    // tryEmplaceInt where the Int index takes the key without a call (see
    // emplaceIntInLine), for compiled code: the entry, with `inserted` set,
    // or null, with nothing changed, where the caller has to ask
    // tryEmplaceInt (no index, or a case that calls).
    value_type* tryEmplaceIntInLine(std::int64_t key, bool& inserted) noexcept requires(kIndexed) {
        Index* ints = liveIndex();
        if (ints == nullptr || denseCount() != 0) {
            return nullptr;
        }
        Node* n = emplaceIntInLine(ints, key, inserted);
        return n != nullptr ? &n->entry : nullptr;
    }

private:
    // The index's insert: its common case (emplaceIntInLine) in the
    // function called, every other case a jump to tryEmplaceIntWithCalls.
    [[gnu::noinline]] std::pair<value_type*, bool> tryEmplaceIntIndexed(Index* ints, std::int64_t key) {
        bool inserted = false;
        if (Node* n = emplaceIntInLine(ints, key, inserted); n != nullptr) [[likely]] {
            return {&n->entry, inserted};
        }
        return tryEmplaceIntWithCalls(ints, key);
    }
    // The Int index's insert where it calls nothing, so that it saves no
    // registers: the node under `key` found, or the absent key inserted
    // where the table neither grows nor needs a chunk; null, with nothing
    // changed, in every other case (no room within the load or the probe
    // bound, growth, a new chunk, the maximum size, a run of the index's
    // ended where it is long enough to keep).
    [[gnu::always_inline]] Node* emplaceIntInLine(Index* ints, std::int64_t key, bool& inserted) noexcept {
        typename Index::Place place{};
        if (Node* n = ints->findOrPlace(key, place); n != nullptr) {
            inserted = false;
            return n;
        }
        Storage& st = storage();
        if (place.slot == nullptr || ints->full() || size_ >= bucketCount() || size_ >= maxSize() ||
            (st.free == nullptr && st.unused == st.unusedEnd)) [[unlikely]] {
            return nullptr;
        }
        void* slot = st.free != nullptr ? static_cast<void*>(st.free) : static_cast<void*>(st.unused);
        if (ints->keepsRuns() && ints->endsRunToKeep(key, static_cast<Node*>(slot))) [[unlikely]] {
            return nullptr;
        }
        if (st.free != nullptr) {
            FreeSlot* spare = st.free;
            st.free = spare->next;
            spare->~FreeSlot();
        } else {
            st.unused += sizeof(Node);
        }
        // No hash yet (see chainHashOf), as insertPendingNode makes it.
        Node* node;
        if constexpr (kIsSet) {
            node = ::new (slot) Node{nullptr, {}, Key(Hasher::intLookupKey(key))};
        } else {
            node =
                ::new (slot) Node{nullptr,
                                  {},
                                  value_type(std::piecewise_construct, std::forward_as_tuple(Hasher::intLookupKey(key)),
                                             std::forward_as_tuple())};
        }
        setHash(node, kHashNotMade);
        ints->fillInLine(place, node);
        appendPending(ints, node);
        ++size_;
        inserted = true;
        return node;
    }
    // tryEmplaceIntIndexed where the insert may call: one that grows the
    // index or the table, takes a chunk or keeps a run (the probe is made
    // again, a few times per chunk).
    [[gnu::noinline]] std::pair<value_type*, bool> tryEmplaceIntWithCalls(Index* ints, std::int64_t key) {
        typename Index::Place place{};
        if (Node* n = ints->findOrPlace(key, place); n != nullptr) {
            return {&n->entry, false};
        }
        if (place.slot == nullptr || ints->full()) [[unlikely]] {
            return tryEmplaceIntElsewhere(key);
        }
        return {&insertPendingNode(ints, place, Hasher::intLookupKey(key))->entry, true};
    }

    // tryEmplaceInt past a table's first 8 buckets where the index's common
    // case does not apply: no index yet (built here), an index given up (the
    // insert of every kind), or the absent `key` finding no free slot within
    // the live index's load (grown here, or given up). The insert itself is
    // then tryEmplaceIntIndexed's, which finds room in an index just built
    // or grown for it.
    [[gnu::noinline]] std::pair<value_type*, bool> tryEmplaceIntElsewhere(std::int64_t key) {
        if (buckets_ != nullptr) {
            Index* ints = liveIndex();
            ints = ints != nullptr ? roomFor(ints, key).first : indexForInsert();
            if (ints != nullptr) {
                return tryEmplaceIntIndexed(ints, key);
            }
            if (!compact()) {
                return tryEmplaceIntInChains(key);
            }
        }
        const auto [it, inserted] = tryEmplace(Hasher::intLookupKey(key));
        return {&*it, inserted};
    }

    // tryEmplace of the Int `key` in a table past its first 8 buckets that
    // has no index (it gave it up), so every entry is in its chain and none
    // is pending: the key's bucket walked with the Int's hash and compares,
    // as findIntInChains walks it, and a new entry, its key made as an Int,
    // put at the walk's end (at its chain's end after a growth).
    std::pair<value_type*, bool> tryEmplaceIntInChains(std::int64_t key) {
        const auto lookup = Hasher::intLookupKey(key);
        const std::uint64_t h = Hasher{}(lookup);
        Node** link = buckets_ + bucketIndex(h);
        for (Node* n = *link; n != nullptr; link = &n->next, n = *link) {
            if (hashIs(n, h) && Equal{}(keyOf(n->entry), lookup)) {
                return {&n->entry, false};
            }
        }
        if (size_ >= maxSize()) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        Node* node = makeNodeInline(h, lookup);
        if (growForInsert(node)) {
            link = buckets_ + bucketIndex(h);
            while (*link != nullptr) {
                link = &(*link)->next;
            }
        }
        *link = node;
        ++size_;
        return {&node->entry, true};
    }

public:
    // Makes room for `count` more entries in one block of node storage, for
    // a caller that knows how many inserts follow. Placement, and so the
    // iteration order, does not depend on where a node's storage came from.
    void reserveEntries(size_type count) {
        static_assert(Pooled, "only a pooled table keeps spare nodes");
        if (count == 0) {
            return;
        }
        if (buckets_ == nullptr) {
            buckets_ = allocateBuckets(bucketCount());
        }
        const Storage& st = storage();
        size_type spare = static_cast<size_type>(st.unusedEnd - st.unused) / sizeof(Node);
        for (const FreeSlot* f = st.free; f != nullptr && spare < count; f = f->next) {
            ++spare;
        }
        if (spare < count) {
            addChunk(count - spare);
        }
    }

    template <class K>
    size_type erase(const K& key) {
        return eraseWith(key, [](auto&) noexcept {});
    }
    // erase(key) for a map, the entry's value moved into `removed` before
    // the entry goes: 1 when there was one, else 0 with `removed` as it was.
    // One lookup, where a find and an erase of what it found would walk on
    // to the next entry as well.
    template <class K, class M = Mapped>
    size_type eraseInto(const K& key, M& removed) requires(!kIsSet) {
        return eraseWith(key, [&removed](Mapped& v) noexcept { removed = std::move(v); });
    }
    // eraseInto for the Int `key` held as an Int: what eraseInto does for a
    // lookup key equal to it, with none made where the Int index answers
    // (the run loop's removal by an Int).
    // Flattened: the index's probe and removal, the pending list's and the
    // node's release are one path with no call (each call saved registers
    // that the whole removal hardly needs); the rare cases stay calls.
    template <class M = Mapped>
    [[gnu::flatten]] size_type eraseIntInto(std::int64_t key, M& removed) requires(kDense) {
        auto taking = [&removed](Mapped& v) noexcept { removed = std::move(v); };
        if ((shape_ & kDenseBit) == 0) [[likely]] {
            if (Index* ints = liveIndex(); ints != nullptr) [[likely]] {
                return eraseIndexed(ints, key, taking);
            }
        }
        return eraseIntElsewhere(key, taking);
    }

    // Removes the entry at `pos` and returns the one after it.
    [[gnu::always_inline]] iterator erase(const_iterator pos) {
        linkPending();
        Node* target = pos.node_;
        // An iterator made at a pending node has its bucket to find (and
        // the bucket array's end to take again with it).
        const bool placed = pos.bucket_ != nullptr;
        Node* const* bucket = placed ? pos.bucket_ : bucketOf(target);
        iterator next(target, bucket, placed ? pos.end_ : buckets_ + physicalBuckets(), this);
        ++next;
        Node** link = const_cast<Node**>(bucket);
        while (*link != target) {
            link = &(*link)->next;
        }
        *link = target->next;
        if constexpr (kIndexed) {
            std::int64_t intKey = 0;
            if (Index* ints = liveIndex(); ints != nullptr && intKeyOf(keyOf(target->entry), intKey)) {
                ints->erase(intKey, target);
            }
        }
        --size_;
        restamp();
        destroyNode(target);
        // An emptied table has no next entry, so the chunks can go.
        releaseChunksIfEmpty();
        return next;
    }
    [[gnu::always_inline]] iterator erase(iterator pos) { return erase(const_iterator(pos)); }

    // Removes every entry; the bucket count stays.
    void clear() noexcept {
        releaseDense();
        if (buckets_ != nullptr) {
            // Pending nodes are in no bucket: when every node is pending the
            // buckets are empty already.
            const bool linked = pendingCount() != size_;
            if (kIsSet && kIndexed && !linked) {
                // Every entry of the set waits on the pending list, so each
                // is an Int key (as is a dropped pending node's), which
                // holds nothing to release: the chunks go without a walk.
            } else if (destroyInAddressOrder()) {
                if (linked) {
                    std::fill(buckets_, buckets_ + physicalBuckets(), nullptr);
                }
            } else {
                for (size_type i = 0; i < physicalBuckets(); ++i) {
                    Node* n = buckets_[i];
                    buckets_[i] = nullptr;
                    while (n != nullptr) {
                        Node* next = n->next;
                        n->~Node();
                        if constexpr (!Pooled) {
                            ::operator delete(static_cast<void*>(n));
                        }
                        n = next;
                    }
                }
                if constexpr (kIndexed) {
                    if (Index* ints = liveIndex(); ints != nullptr) {
                        for (Node* n = ints->pendingHead; n != nullptr;) {
                            Node* next = pendingNext(n);
                            n->~Node();
                            n = next;
                        }
                    }
                }
            }
        }
        size_ = 0;
        restamp();
        releaseChunks();
    }

    // Back to the state of a new table: empty, 8 buckets.
    void resetToInitial() noexcept { clearAndRelease(); }

    // For code generated elsewhere that finds an Int key as findNode does,
    // without a call: byte offsets of the table's words and of a node's
    // parts, and what the third word holds. While the bucket count is
    // kCompactBuckets every entry is in the one chain buckets_[0] heads
    // (null before the first insert); past it, the bits under
    // kShapeIndexBits are the Int index's address (int_key_index.h), zero
    // when there is none, and every Int key is in it.
    using IntIndex = Index;
    static constexpr int kShapeCountShift = kCountShift;
    static constexpr std::uintptr_t kShapeIndexBits = kIndexBits;
    static constexpr int kShapeDenseBit = std::countr_zero(kDenseBit);
    static constexpr std::uintptr_t kCompactBuckets = kHashTableInitialBuckets;
    static constexpr std::size_t bucketsOffset() noexcept { return offsetof(ChainedHashTable, buckets_); }
    static constexpr std::size_t shapeOffset() noexcept { return offsetof(ChainedHashTable, shape_); }
    static constexpr std::size_t nodeNextOffset() noexcept { return offsetof(Node, next); }
    static constexpr std::size_t nodeKeyOffset() noexcept { return offsetof(Node, entry) + entryKeyOffset(); }
    static constexpr std::size_t nodeMappedOffset() noexcept requires(!kIsSet) {
        return offsetof(Node, entry) + offsetof(value_type, second);
    }

private:
    // Removes the entry with an equal key, `taking` given it first. A
    // pending Int entry stays on the pending list as a dropped node (see
    // dropPending): the other pending entries are not linked for it.
    template <class K, class F>
    size_type eraseWith(const K& key, F&& taking) {
        if constexpr (kDense) {
            // The run's first and last keys go from the array alone; any
            // other of its keys leaves a gap the run cannot hold.
            std::int64_t intKey = 0;
            DenseHead* d = dense_.head;
            if ((shape_ & kDenseBit) != 0 && intKeyOf(key, intKey) && denseAt(intKey) != nullptr) [[unlikely]] {
                const std::uint64_t at = densePosition(d, intKey);
                if (at + 1 == d->count) {
                    Mapped& v = denseValues(d)[at];
                    taking(v);
                    v.~Mapped();
                    // An empty run's node range is no longer kept.
                    if (--d->count == 0) {
                        d->room = 0;
                        markDense(false);
                    }
                    restamp();
                    return 1;
                }
                if (at == 0) {
                    // The run then begins a stride later, a value later in
                    // its array, and its end may come a value nearer.
                    Mapped& v = denseValues(d)[0];
                    taking(v);
                    v.~Mapped();
                    d->base = denseKeyAt(d, 1);
                    ++d->start;
                    --d->count;
                    --d->room;
                    restamp();
                    return 1;
                }
                dissolveDense();
            }
        }
        if (buckets_ == nullptr) {
            return 0;
        }
        if constexpr (kIndexed) {
            std::int64_t intKey = 0;
            if (Index* ints = liveIndex(); ints != nullptr && intKeyOf(key, intKey)) {
                return eraseIndexed(ints, intKey, taking);
            }
        }
        const std::uint64_t h = Hasher{}(key);
        for (Node** link = buckets_ + bucketIndex(h); *link != nullptr; link = &(*link)->next) {
            Node* n = *link;
            if (hashIs(n, h) && Equal{}(keyOf(n->entry), key)) {
                takeEntry(taking, n);
                *link = n->next;
                --size_;
                restamp();
                destroyNode(n);
                releaseChunksIfEmpty();
                return 1;
            }
        }
        return 0;
    }

    // eraseWith for the Int `intKey` where no live index alone answers (a
    // dense part holds entries, or the table has no index).
    template <class F>
    [[gnu::noinline]] size_type eraseIntElsewhere(std::int64_t intKey, F& taking) requires(kIndexed) {
        return eraseWith(Hasher::intLookupKey(intKey), taking);
    }

    // The removal of the Int `intKey` from a table whose index is live: a
    // pending entry leaves the pending list (dropPending), a linked one its
    // bucket's chain.
    template <class F>
    [[gnu::always_inline]] size_type eraseIndexed(Index* ints, std::int64_t intKey, F& taking) {
        typename Index::Slot* slot = ints->findSlot(intKey);
        if (slot == nullptr) {
            return 0;
        }
        Node* n = slot->node();
        takeEntry(taking, n);
        ints->eraseAt(slot);
        --size_;
        restamp();
        if (isPendingLink(n->next)) {
            dropPending(ints, n);
            return 1;
        }
        Node** link = buckets_ + bucketIndex(hashOf(n));
        while (*link != n) {
            link = &(*link)->next;
        }
        *link = n->next;
        destroyNode(n);
        releaseChunksIfEmpty();
        return 1;
    }

    template <class F>
    static void takeEntry(F& taking, Node* n) noexcept {
        if constexpr (kIsSet) {
            taking(n->entry);
        } else {
            taking(n->entry.second);
        }
    }

    // An Int key the index holds is found here, inline in the caller (the
    // run loop's in-place get knows the key is an Int), and so is an Int in
    // a table of at most 8 entries, by a walk of its one chain: a call and
    // the hashing path's spills would cost as much as the probe or the walk
    // itself (out of line, the walk was an eighth of the run of a register
    // machine whose registers sit in such a table).
    template <class K>
    [[gnu::always_inline]] Node* findNode(const K& key) {
        if constexpr (kIndexed) {
            std::int64_t intKey = 0;
            if (intKeyOf(key, intKey)) {
                if (Node* n = nullptr; findIntInline(intKey, n)) {
                    return n;
                }
            }
        }
        return findNodeInChains(key);
    }

    // True, with the node under the Int `intKey` (or null) in `found`, when
    // the index or the walk of a table of at most 8 entries answers; false
    // when the chains must (no index, or a key of another kind ahead of the
    // answer in the small table's chain).
    [[gnu::always_inline]] bool findIntInline(std::int64_t intKey, Node*& found) const noexcept {
        if (Index* ints = liveIndex(); ints != nullptr) {
            found = ints->find(intKey);
            return true;
        }
        if (!compact()) {
            return false;
        }
        // Stored Ints compared as Ints. A key of another kind ahead of the
        // answer sends the lookup on to findNodeInChains, which compares
        // keys of any kind in order (inline here, that compare would make
        // every caller build the whole lookup key).
        bool otherKinds = false;
        for (Node* n = buckets_ == nullptr ? nullptr : buckets_[0]; n != nullptr; n = n->next) {
            std::int64_t stored = 0;
            if (!intKeyOf(keyOf(n->entry), stored)) {
                otherKinds = true;
            } else if (stored == intKey) {
                found = n;
                return !otherKinds;
            }
        }
        found = nullptr;
        return !otherKinds;
    }

    // The chains' answer for an Int key, with the lookup key the Hasher
    // makes of it: out of line, so that callers holding the key as an Int
    // build none on their inline paths. Past the first 8 buckets (a table
    // without its index: one that gave it up, or has had no Int inserted
    // since it grew) the key's kind is known here, so its hash and each
    // compare are an Int's alone, without the dispatch on the lookup key's
    // kind that findNodeInChains makes for keys of every kind.
    [[gnu::noinline]] Node* findIntInChains(std::int64_t intKey) {
        const auto lookup = Hasher::intLookupKey(intKey);
        if (buckets_ == nullptr || compact()) {
            return findNodeInChains(lookup);
        }
        const std::uint64_t h = Hasher{}(lookup);
        for (Node* n = buckets_[bucketIndex(h)]; n != nullptr; n = n->next) {
            if (hashIs(n, h) && Equal{}(keyOf(n->entry), lookup)) {
                return n;
            }
        }
        return nullptr;
    }

    // A text a key holds inline that keeps its hash already passes over
    // each key of the small table's chain but its own by one compare of the
    // key's first word, as findTextByHead walks a bucket: a walk that calls
    // nothing and so saves no register. Every other lookup goes on to
    // findNodeInAnyChain.
    template <class K>
    [[gnu::noinline]] Node* findNodeInChains(const K& key) {
        if constexpr (KeepsTextHash<Hasher, K> && KeyHeadsText<Hasher, Key, K>) {
            if (const auto* text = Hasher::textKeyOf(key);
                text != nullptr && text->text.size() <= Key::kInlineText && compact() && buckets_ != nullptr) {
                if (const std::uint64_t h = Hasher::keptTextHash(*text); h != 0) {
                    const std::uint64_t wanted = textWanted(*text, h);
                    Node* n = buckets_[0];
                    while (n != nullptr &&
                           !(keyOf(n->entry).head() == wanted && keyOf(n->entry).holdsInlineTextOfHead(text->text))) {
                        n = n->next;
                    }
                    return n;
                }
            }
        }
        return findNodeInAnyChain(key);
    }
    template <class K>
    [[gnu::noinline]] Node* findNodeInAnyChain(const K& key) {
        if (buckets_ == nullptr) {
            return nullptr;
        }
        if constexpr (ComparesUnhashed<Hasher, K>) {
            // At most 8 entries, in one chain: comparing each key outright
            // costs less than hashing the wanted one.
            if (compact() && Hasher::comparesUnhashed(key)) {
                for (Node* n = buckets_[0]; n != nullptr; n = n->next) {
                    if (Equal{}(keyOf(n->entry), key)) {
                        return n;
                    }
                }
                return nullptr;
            }
        }
        if constexpr (FindsTextKeys<Hasher, Key, K>) {
            if (const auto* text = Hasher::textKeyOf(key); text != nullptr && !compact()) {
                const std::uint64_t h = Hasher::hashText(*text);
                for (Node* n = buckets_[h & (bucketCount() - 1)]; n != nullptr; n = n->next) {
                    if (hashIs(n, h) && Hasher::holdsText(keyOf(n->entry), *text)) {
                        return n;
                    }
                }
                return nullptr;
            }
        }
        const std::uint64_t h = Hasher{}(key);
        for (Node* n = buckets_[bucketIndex(h)]; n != nullptr; n = n->next) {
            if (hashIs(n, h) && Equal{}(keyOf(n->entry), key)) {
                return n;
            }
        }
        return nullptr;
    }

    template <class It>
    It makeBegin() const {
        settleDense();
        if (size_ == 0) {
            return It();
        }
        linkPending();
        Node* const* b = buckets_;
        Node* const* e = buckets_ + physicalBuckets();
        while (*b == nullptr) {
            ++b;
        }
        return It(*b, b, e, this);
    }

    // A node's hash, where the table keeps it; under kHashInKey its low bits
    // only, which hold every bucket number (see maxSize).
    static std::uint64_t hashOf(const Node* n) noexcept {
        if constexpr (kHashInKey) {
            return Hasher::storedHash(keyOf(n->entry));
        } else {
            return n->hash;
        }
    }
    // An Int entry the index placed keeps no hash until it joins a chain
    // (its hash reads as kHashNotMade); this makes and keeps it first, for
    // linkPendingOf. A key whose hash is kHashNotMade itself is only hashed
    // again, to the same value. The stored key is hashed, by the Hasher's
    // call for keys of every kind (an Int key never throws there): inline,
    // the Int's own hash weighed on what the compiler inlined elsewhere in
    // the files that link pending nodes.
    static constexpr std::uint64_t kHashNotMade = 0;
    static std::uint64_t chainHashOf(Node* n) noexcept {
        std::uint64_t h = hashOf(n);
        if constexpr (kIndexed) {
            if (h == kHashNotMade) {
                h = Hasher{}(keyOf(n->entry));
                setHash(n, h);
                h = hashOf(n);
            }
        }
        return h;
    }

    // The text a lookup key holds where the Hasher tells text keys, else
    // null (a null of a type the walk never reads for other lookups).
    template <class K>
    static auto textKeyOrNull(const K& key) noexcept {
        if constexpr (FindsTextKeys<Hasher, Key, K>) {
            return Hasher::textKeyOf(key);
        } else {
            return static_cast<const K*>(nullptr);
        }
    }
    // The hash of a lookup key and whether a stored key equals it, as text
    // where textKeyOrNull found text.
    template <class K, class T>
    static std::uint64_t hashKey(const K& key, const T* text) {
        if constexpr (FindsTextKeys<Hasher, Key, K>) {
            if (text != nullptr) {
                return Hasher::hashText(*text);
            }
        }
        return hashOtherKey(key);
    }
    // Keys of every other kind, hashed out of line: what the compiler
    // chose for tryEmplace's many instantiations, held whatever else the
    // file inlines.
    template <class K>
    [[gnu::noinline]] static std::uint64_t hashOtherKey(const K& key) {
        return Hasher{}(key);
    }
    template <class K, class T>
    static bool keyIs(const Key& stored, const K& key, const T* text) {
        if constexpr (FindsTextKeys<Hasher, Key, K>) {
            if (text != nullptr) {
                return Hasher::holdsText(stored, *text);
            }
        }
        return Equal{}(stored, key);
    }
    static bool hashIs(const Node* n, std::uint64_t h) noexcept {
        if constexpr (kHashInKey) {
            return Hasher::storedHashIs(keyOf(n->entry), h & Hasher::kStoredHashMask);
        } else {
            return n->hash == h;
        }
    }
    // What a chain walk for the text lookup key `text`, whose hash is h,
    // compares each key with (holdsWantedText): the first word its key
    // has where the keys keep one (KeyHeadsText), else the hash.
    template <class T>
    static std::uint64_t textWanted(const T& text, std::uint64_t h) noexcept {
        if constexpr (KeyHeadsText<Hasher, Key, T>) {
            return Key::textHead(text.text.size(), h & Hasher::kStoredHashMask);
        } else {
            return h;
        }
    }
    // Whether the node's key is the text `text`, `wanted` its textWanted.
    // By the first word, a key with a hash of the text's is of its kind:
    // no key in a table is valueless (an insert hashes its key first, and a
    // valueless key has no hash), which the compare of keys of every kind
    // would raise for.
    template <class T>
    static bool holdsWantedText(const Node* n, const T& text, std::uint64_t wanted) {
        if constexpr (KeyHeadsText<Hasher, Key, T>) {
            return keyOf(n->entry).head() == wanted && keyOf(n->entry).holdsTextOfHead(text.text);
        } else {
            return hashIs(n, wanted) && Hasher::holdsText(keyOf(n->entry), text);
        }
    }
    static void setHash(Node* n, std::uint64_t h) noexcept {
        if constexpr (kHashInKey) {
            Hasher::storeHash(keyOf(n->entry), h & Hasher::kStoredHashMask);
        } else {
            n->hash = h;
        }
    }

    // At a pending node, the iterator's bucket is left for operator++ to
    // find (the node has no hash yet: see chainHashOf); most iterators a
    // lookup or an insert gives are never advanced.
    iterator iteratorAt(Node* n) noexcept {
        if constexpr (kIndexed) {
            if (isPendingLink(n->next)) {
                return iterator(n, nullptr, buckets_ + physicalBuckets(), this);
            }
        }
        return iterator(n, bucketOf(n), buckets_ + physicalBuckets(), this);
    }
    // The bucket of a linked node.
    Node* const* bucketOf(const Node* n) const noexcept { return buckets_ + bucketIndex(hashOf(n)); }

    // ---- The dense part ----

    // A run starts in a table with this many entries in nodes: most
    // dictionaries of a few entries never take a block for one.
    static constexpr size_type kDenseFirstNodes = 8;
    // Runs a table may dissolve before it starts no more, and the longest
    // run whose dissolving leaves it free to start another.
    static constexpr std::uint64_t kDenseRestarts = 8;
    static constexpr std::uint64_t kDenseLongRun = 64;
    // Values in a run's first block.
    static constexpr std::uint64_t kDenseFirstCapacity = 16;
    // The widest stride a run takes: its count times the stride stays
    // far below 2^64 (see DenseHead).
    static constexpr std::uint64_t kDenseLongestStride = std::uint64_t{1} << 32;

    // The run's values, from its first key's.
    static Mapped* denseValues(DenseHead* d) noexcept requires(kDense) { return denseArray(d) + d->start; }
    static Mapped* denseArray(DenseHead* d) noexcept requires(kDense) {
        return std::launder(reinterpret_cast<Mapped*>(d + 1));
    }
    // The run's values moved to the array's start (a Value's move is its
    // bytes).
    static void compactDense(DenseHead* d) noexcept requires(kDense) {
        if (d->start != 0) {
            std::memmove(static_cast<void*>(denseArray(d)), static_cast<const void*>(denseValues(d)),
                         static_cast<std::size_t>(d->count) * sizeof(Mapped));
            d->start = 0;
        }
    }
    // A value-initialised Mapped made at `where`, its bytes zeroed by plain
    // stores: made as Mapped() in place, the zeroing was compiled to a string
    // store, slow to start, on every append to a run.
    static Mapped* makeValueAt(void* where) noexcept requires(kDense) {
        static_assert(sizeof(Mapped) % sizeof(std::uint64_t) == 0);
        auto* bytes = static_cast<unsigned char*>(where);
        for (std::size_t i = 0; i < sizeof(Mapped); i += sizeof(std::uint64_t)) {
            const std::uint64_t zero = 0;
            std::memcpy(bytes + i, &zero, sizeof zero);
        }
        return ::new (where) Mapped;
    }
    static std::size_t denseBytes(std::uint64_t capacity) noexcept requires(kDense) {
        return sizeof(DenseHead) + static_cast<std::size_t>(capacity) * sizeof(Mapped);
    }
    // The dense part's value under `key`, or null.
    [[gnu::always_inline]] Mapped* denseAt(std::int64_t key) const noexcept requires(kDense) {
        if ((shape_ & kDenseBit) == 0) {
            return nullptr;
        }
        const DenseHead* d = dense_.head;
        const std::uint64_t at = densePosition(d, key);
        return at < d->count ? denseValues(dense_.head) + at : nullptr;
    }
    // The position of `key` in the run (see DenseHead): below count exactly
    // for the run's keys.
    static std::uint64_t densePosition(const DenseHead* d, std::int64_t key) noexcept {
        const std::uint64_t distance = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(d->base);
        return std::rotr(distance * d->inverse, static_cast<int>(d->shift));
    }
    // The key at `position` of the run.
    static std::int64_t denseKeyAt(const DenseHead* d, std::uint64_t position) noexcept {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(d->base) + position * d->stride);
    }
    // The run's stride, fixed while it holds one entry.
    static void setDenseStride(DenseHead* d, std::uint64_t stride) noexcept {
        const int shift = std::countr_zero(stride);
        const std::uint64_t odd = stride >> shift;
        // Newton's step doubles the low bits that are right: 3 * odd ^ 2
        // has five of them, so four steps give all 64.
        std::uint64_t inverse = (3 * odd) ^ 2;
        for (int i = 0; i < 4; ++i) {
            inverse *= 2 - odd * inverse;
        }
        d->stride = stride;
        d->inverse = inverse;
        d->shift = static_cast<std::uint64_t>(shift);
    }
    // False proves the nodes lack the Int `key` while the run holds entries.
    static bool nodesMayHold(const DenseHead* d, std::int64_t key) noexcept {
        return static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(d->nodeLowest) <= d->nodeSpan;
    }
    void markDense(bool holdsEntries) noexcept { shape_ = holdsEntries ? shape_ | kDenseBit : shape_ & ~kDenseBit; }
    bool denseMayStart() const noexcept requires(kDense) {
        return dense_.head != &barredDense_ && size_ >= kDenseFirstNodes;
    }

    // Dissolves the dense part where it holds entries: the one step every
    // path that reads or changes the nodes in a way the run would show
    // takes first (as it links the pending nodes).
    [[gnu::always_inline]] void settleDense() const {
        if constexpr (kDense) {
            if (dense_.head->count != 0) [[unlikely]] {
                const_cast<ChainedHashTable*>(this)->dissolveDense();
            }
        }
    }
    // settleDense for a lookup by `key`: only an Int key can be the run's,
    // and only a lookup that may hand out an entry or an iterator needs its
    // node.
    template <class K>
    [[gnu::always_inline]] void settleDenseFor(const K& key) {
        if constexpr (kDense) {
            std::int64_t intKey = 0;
            if (dense_.head->count != 0 && intKeyOf(key, intKey)) {
                dissolveDense();
            }
        }
    }

    // The run's entries become Int nodes inserted in key order, which is
    // the order they were inserted in, after every node (where the index
    // is live, as pending nodes). Should an insert throw, the entries not
    // yet moved stay the run.
    [[gnu::noinline]] void dissolveDense() requires(kDense) {
        DenseHead* d = dense_.head;
        Mapped* values = denseValues(d);
        const std::uint64_t count = d->count;
        dense_.head = &idleDense_;
        markDense(false);
        restamp();
        std::uint64_t moved = 0;
        try {
            for (; moved < count; ++moved) {
                const std::int64_t key = denseKeyAt(d, moved);
                tryEmplaceInt(key).first->second = std::move(values[moved]);
                values[moved].~Mapped();
            }
        } catch (...) {
            for (std::uint64_t i = moved; i < count; ++i) {
                ::new (static_cast<void*>(values + (i - moved))) Mapped(std::move(values[i]));
                values[i].~Mapped();
            }
            d->base = denseKeyAt(d, moved);
            d->count = count - moved;
            d->room = d->count;
            dense_.head = d;
            markDense(true);
            throw;
        }
        d->count = 0;
        d->room = 0;
        d->start = 0;
        ++d->dissolved;
        if (d->dissolved >= kDenseRestarts || count > kDenseLongRun) {
            poolDeallocate(d, denseBytes(d->capacity));
            dense_.head = &barredDense_;
        } else {
            dense_.head = d;
        }
    }

    // Back to no dense part, its values destroyed (the table is being
    // cleared).
    void releaseDense() noexcept {
        if constexpr (kDense) {
            DenseHead* d = dense_.head;
            markDense(false);
            if (d == &idleDense_ || d == &barredDense_) {
                dense_.head = &idleDense_;
                return;
            }
            Mapped* values = denseValues(d);
            for (std::uint64_t i = 0; i < d->count; ++i) {
                values[i].~Mapped();
            }
            poolDeallocate(d, denseBytes(d->capacity));
            dense_.head = &idleDense_;
        }
    }

    // tryEmplaceIntValue past its inline cases: the run's next key where
    // the array is full or the nodes' range holds the key, a key the nodes
    // hold, a new run, or an insert that dissolves the run first.
    [[gnu::noinline]] std::pair<Mapped*, bool> tryEmplaceIntValueElsewhere(std::int64_t key) requires(kDense) {
        DenseHead* d = dense_.head;
        std::uint64_t at = densePosition(d, key);
        Node* n = nullptr;
        // A run of one entry takes its stride from the key that follows,
        // where that key lies above the first, near enough (whatever stride
        // the run had before removals left it one entry).
        const std::uint64_t distance = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(d->base);
        const bool fixesStride = d->count == 1 && distance != 0 && distance <= kDenseLongestStride;
        const bool extends = d->count != 0 && (at == d->count || fixesStride);
        if (!extends || nodesMayHold(d, key)) {
            if (!findIntInline(key, n)) {
                n = findIntInChains(key);
            }
            if (n != nullptr) {
                return {&n->entry.second, false};
            }
        }
        if (extends) {
            if (fixesStride) {
                setDenseStride(d, distance);
                at = 1;
            }
            if (d->start + at == d->capacity) {
                // Where the removed values' room is half the array, the run
                // takes it again: each value moved is one such removal's.
                if (d->start * 2 >= d->capacity) {
                    compactDense(d);
                } else {
                    d = growDense(d);
                }
            }
            makeDenseRoom(d);
            ++d->count;
            return {makeValueAt(denseValues(d) + at), true};
        }
        settleDense();
        if (denseMayStart()) {
            return {startDense(key), true};
        }
        auto [entry, inserted] = tryEmplaceInt(key);
        return {&entry->second, inserted};
    }

    // The buckets grown where the run's next entry, as a node, would grow
    // them, and `room` set for the entries that fit.
    // A table that leaves its first 8 buckets so takes its Int index at
    // once: lookups that miss the run then probe the index (in line in
    // compiled code) rather than hash and walk a chain out of line.
    void makeDenseRoom(DenseHead* d) requires(kDense) {
        if (size_ + d->count >= bucketCount()) {
            if (compact() && size_ == kHashTableInitialBuckets && !indexGivenUp() && allIntKeys()) {
                // As growIntoIndex grows such a table: its chain becomes
                // the pending list, not spread over buckets to be taken
                // back off them.
                growCompactIntoIndex();
            } else {
                grow();
            }
            if (liveIndex() == nullptr && !indexGivenUp()) {
                // Sized as an Int table leaving its first 8 buckets sizes
                // it (growIntoIndex).
                buildIndex(kFirstIndexEntries);
            }
        }
        d->room = std::min<std::uint64_t>(
            {d->capacity - d->start, bucketCount() - size_, std::numeric_limits<std::uint64_t>::max() / d->stride});
    }

    // Whether a small table's chain holds Int keys alone.
    bool allIntKeys() const noexcept {
        std::int64_t intKey = 0;
        for (const Node* n = buckets_ == nullptr ? nullptr : buckets_[0]; n != nullptr; n = n->next) {
            if (!intKeyOf(keyOf(n->entry), intKey)) {
                return false;
            }
        }
        return true;
    }

    // Whether a dense block of `bytes` comes from poolAllocateZeroed: one
    // with a mapping of its own, which the kernel zeroes page by page as it
    // is first touched and which then grows by moving its pages. A smaller
    // one is not zeroed: the pool would write every byte of it.
    static bool denseZeroed(std::size_t bytes) noexcept { return bytes > kPoolMaxMediumBlock; }

    // The array of a full run, twice as large: a large block grows where it
    // is or by moving its pages, without copying or zeroing them again.
    // Values are moved as their bytes (a Value's move is its bytes).
    [[gnu::noinline]] DenseHead* growDense(DenseHead* d) requires(kDense) {
        compactDense(d);
        const std::uint64_t capacity = d->capacity;
        if (capacity > (std::numeric_limits<std::size_t>::max() / 2 - sizeof(DenseHead)) / sizeof(Mapped)) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        std::uint64_t grown = capacity * 2;
        grown = (poolUsableBytes(denseBytes(grown)) - sizeof(DenseHead)) / sizeof(Mapped);
        if (denseZeroed(denseBytes(capacity))) {
            d = static_cast<DenseHead*>(poolGrowZeroed(d, denseBytes(capacity), denseBytes(grown)));
        } else {
            // The head and the live values move; the rest is never read
            // before a value is made there.
            void* fresh = denseZeroed(denseBytes(grown)) ? poolAllocateZeroed(denseBytes(grown))
                                                         : poolAllocate(denseBytes(grown));
            std::memcpy(fresh, static_cast<const void*>(d), denseBytes(d->count));
            poolDeallocate(d, denseBytes(capacity));
            d = static_cast<DenseHead*>(fresh);
        }
        d->capacity = grown;
        dense_.head = d;
        restamp();
        return d;
    }

    // A run of the absent Int `key` alone, in the kept block or a new one.
    Mapped* startDense(std::int64_t key) requires(kDense) {
        DenseHead* d = dense_.head;
        if (d == &idleDense_) {
            const std::uint64_t capacity =
                (poolUsableBytes(denseBytes(kDenseFirstCapacity)) - sizeof(DenseHead)) / sizeof(Mapped);
            d = ::new (poolAllocate(denseBytes(capacity))) DenseHead{0, 0, 1, 0, 0, 0, capacity, 0, 0, 0, 1};
            dense_.head = d;
        }
        d->base = key;
        d->count = 0;
        d->start = 0;
        setDenseStride(d, 1);
        makeDenseRoom(d);
        d->count = 1;
        markDense(true);
        // The nodes' Int keys, as the index keeps their range, or by a walk
        // of a small table's chain; a table that gave its index up is
        // asked by lookup for every key.
        if (const Index* ints = liveIndex(); ints != nullptr) {
            d->nodeLowest = ints->lowest();
            d->nodeSpan = ints->span();
        } else if (compact()) {
            std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
            std::int64_t highest = std::numeric_limits<std::int64_t>::min();
            std::int64_t stored = 0;
            for (const Node* n = buckets_ == nullptr ? nullptr : buckets_[0]; n != nullptr; n = n->next) {
                if (intKeyOf(keyOf(n->entry), stored)) {
                    lowest = std::min(lowest, stored);
                    highest = std::max(highest, stored);
                }
            }
            d->nodeLowest = lowest;
            d->nodeSpan = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
        } else {
            d->nodeLowest = std::numeric_limits<std::int64_t>::min();
            d->nodeSpan = std::numeric_limits<std::uint64_t>::max();
        }
        return makeValueAt(denseValues(d));
    }

    // ---- The Int-key index and the pending nodes ----

    template <class K>
    static bool intKeyOf(const K& key, std::int64_t& out) noexcept {
        if constexpr (HashesIntKeys<Hasher, K>) {
            return Hasher::intKeyOf(key, out);
        } else {
            return false;
        }
    }

    // The index while the table has one (only ever past its first 8
    // buckets).
    Index* liveIndex() const noexcept {
        if constexpr (kIndexed) {
            return reinterpret_cast<Index*>(shape_ & kIndexBits);
        } else {
            return nullptr;
        }
    }
    // Whether the table gave its index up; the next emptying of the table
    // lets it build one again.
    bool indexGivenUp() const noexcept { return (shape_ & kGivenUpBit) != 0; }
    // False, with nothing kept, for an address that does not fit.
    bool keepIndex(Index* ints) noexcept {
        const auto bits = reinterpret_cast<std::uintptr_t>(ints);
        if ((bits & ~kIndexBits) != 0) {
            return false;
        }
        shape_ = (shape_ & kKeptBits) | bits;
        return true;
    }
    void dropIndexState() noexcept { shape_ &= kKeptBits; }

    bool hasPending() const noexcept {
        const Index* ints = liveIndex();
        return ints != nullptr && ints->pendingHead != nullptr;
    }
    // Entries on the pending list (its dropped nodes hold none).
    size_type pendingCount() const noexcept {
        const Index* ints = liveIndex();
        return ints != nullptr ? ints->pendingCount - ints->pendingDropped : 0;
    }

    // The index for an Int insert (the table is past its first 8 buckets),
    // built from the entries already there when there is none yet; null when
    // the table gave it up.
    [[gnu::always_inline]] Index* indexForInsert() {
        if (Index* live = liveIndex(); live != nullptr) {
            return live;
        }
        if (indexGivenUp()) {
            return nullptr;
        }
        return buildIndex();
    }
    // indexForInsert's index built, once per table: out of line, so that
    // every later insert reaches the live index without a call.
    [[gnu::noinline]] Index* buildIndex(size_type atLeast = 0) {
        // No index, so nothing is pending: every entry is in a chain.
        size_type intCount = 0;
        std::int64_t intKey = 0;
        for (size_type i = 0; i < physicalBuckets(); ++i) {
            for (const Node* n = buckets_[i]; n != nullptr; n = n->next) {
                intCount += intKeyOf(keyOf(n->entry), intKey) ? 1 : 0;
            }
        }
        Index* ints = Index::make(Index::rankFor(std::max(intCount + 1, atLeast)));
        // When every entry is an Int, they wait like later ones, taken from
        // their chains as they are placed, chain by chain, which keeps each
        // bucket's order. With no entry in a chain, growth need not read
        // the old bucket array, and a large table's buckets stay untouched
        // until a walk.
        const bool allInts = intCount == size_;
        for (size_type i = 0; i < physicalBuckets(); ++i) {
            Node* n = allInts ? std::exchange(buckets_[i], nullptr) : buckets_[i];
            while (n != nullptr) {
                Node* next = n->next;
                if (intKeyOf(keyOf(n->entry), intKey)) {
                    const typename Index::Place place = ints->placeFor(intKey);
                    if (place.slot == nullptr) {
                        if (allInts) {
                            // The entries taken go back to the tails of
                            // their chains, where the chains taken whole
                            // and this one's first part were; the rest of
                            // this chain follows its first part.
                            linkPendingOf(ints);
                            Node** tail = &buckets_[i];
                            while (*tail != nullptr) {
                                tail = &(*tail)->next;
                            }
                            *tail = n;
                        }
                        Index::destroy(ints);
                        shape_ |= kGivenUpBit;
                        return nullptr;
                    }
                    ints->fill(place, n);
                }
                if (allInts) {
                    appendPending(ints, n);
                }
                n = next;
            }
        }
        if (!keepIndex(ints)) {
            giveUpIndex(ints);
            return nullptr;
        }
        return ints;
    }

    // The index, grown if need be, and the place where the absent `intKey`
    // goes; null and nowhere when the table gives the index up.
    std::pair<Index*, typename Index::Place> roomFor(Index* ints, std::int64_t intKey) {
        for (;;) {
            if (!ints->full()) {
                if (const typename Index::Place place = ints->placeFor(intKey); place.slot != nullptr) {
                    return {ints, place};
                }
                if (ints->sparse()) {
                    // A run of keys in their own first slots, which no
                    // growth shortens: the keys spread; keys that overflow
                    // even so give the index up.
                    if (ints->spread()) {
                        break;
                    }
                    const auto [spread, placed] = Index::respread(ints);
                    ints = spread;
                    if (!placed || !keepIndex(spread)) {
                        break;
                    }
                    continue;
                }
            }
            if (ints->rank() + 1 == kIntIndexModulusCount) {
                break;
            }
            const auto [grown, placed] = Index::grow(ints);
            ints = grown;
            if (!placed || !keepIndex(grown)) {
                break;
            }
        }
        giveUpIndex(ints);
        return {nullptr, {}};
    }

    // Links the pending nodes `ints` keeps and drops it until the table is
    // next emptied; Int keys then take the chains like any other.
    void giveUpIndex(Index* ints) noexcept {
        linkPendingOf(ints);
        Index::destroy(ints);
        shape_ = (shape_ & kKeptBits) | kGivenUpBit;
    }

    // tryEmplaceInt in a table of at most 8 buckets: its one chain walked
    // for the Int as findIntInline walks it and, while the table has room
    // for one more entry without growing, the new entry placed in that
    // chain as tryEmplace places it (after the entries of lower or equal
    // bucket). An insert that grows a table of Int keys alone gives it its
    // Int index at once (growIntoIndex). A key of another kind in the
    // chain goes to tryEmplace.
    [[gnu::noinline]] std::pair<value_type*, bool> tryEmplaceIntWhileCompact(std::int64_t key) {
        if (Node* n = nullptr; findIntInline(key, n)) {
            if (n != nullptr) {
                return {&n->entry, false};
            }
            if (size_ == kHashTableInitialBuckets) {
                if (Node* node = growIntoIndex(key); node != nullptr) {
                    return {&node->entry, true};
                }
                const auto [it, inserted] = tryEmplace(Hasher::intLookupKey(key));
                return {&*it, inserted};
            }
            if (buckets_ == nullptr) {
                buckets_ = allocateBuckets(bucketCount());
            }
            const auto lookup = Hasher::intLookupKey(key);
            const std::uint64_t h = Hasher{}(lookup);
            Node* node = makeNode(h, lookup);
            constexpr std::uint64_t mask = kHashTableInitialBuckets - 1;
            Node** link = buckets_;
            while (*link != nullptr && (hashOf(*link) & mask) <= (h & mask)) {
                link = &(*link)->next;
            }
            node->next = *link;
            *link = node;
            ++size_;
            return {&node->entry, true};
        }
        const auto [it, inserted] = tryEmplace(Hasher::intLookupKey(key));
        return {&*it, inserted};
    }

    // The insert of the absent Int `key` that grows a table of 8 Int entries
    // (the walk of its one chain found no key of another kind): the table
    // takes its 16 buckets and its Int index together, every entry pending,
    // rather than spread its chain over the new buckets for the index to
    // take the entries back off them at the next insert. The chain lists
    // the entries by bucket of 8 and, within one, in insertion order; the
    // split of each of those buckets in two keeps that order, so the chain
    // as the pending list links each entry at its bucket's tail in the order
    // that bucket had. Null, with the entries in their buckets and the
    // index given up, where the index cannot be kept (tryEmplace then
    // inserts the key).
    //
    // The index is made for kFirstIndexEntries: a set of values met or a
    // memo per call, made afresh and dropped, mostly ends with a few dozen
    // entries, and an index sized for the table's next 16 would be filled
    // to three quarters (keys that probe then probe several slots on every
    // insert and lookup) and rebuilt, both costing more than the zeroing of
    // the larger block. It is the index such a table reached at its 24th
    // entry before, so only tables that end with 9 to 23 entries hold a
    // larger one (about a kilobyte more).
    static constexpr size_type kFirstIndexEntries = 64;
    [[gnu::noinline]] Node* growIntoIndex(std::int64_t key) {
        Index* ints = growCompactIntoIndex();
        if (ints == nullptr) {
            return nullptr;
        }
        return insertPendingNode(ints, ints->placeFor(key), Hasher::intLookupKey(key));
    }
    // growIntoIndex's growth without its insert: the table of 8 Int entries
    // in its 16 buckets with every entry pending in its new index, or, null,
    // with the entries in their buckets and the index given up.
    Index* growCompactIntoIndex() {
        constexpr size_type kGrownCount = 2 * kHashTableInitialBuckets;
        Index* ints = Index::make(Index::rankFor(kFirstIndexEntries));
        Node** fresh = nullptr;
        try {
            fresh = allocateBuckets(kGrownCount);
        } catch (...) {
            Index::destroy(ints);
            throw;
        }
        storageOf(fresh) = storage();
        Node* chain = buckets_[0];
        freeBuckets(buckets_, kHashTableInitialBuckets);
        buckets_ = fresh;
        setBucketCount(kGrownCount);
        for (Node* n = chain; n != nullptr;) {
            Node* next = n->next;
            // 8 keys leave every key's probe bound room.
            ints->fill(ints->placeFor(NodeIntKey::of(n)), n);
            appendPending(ints, n);
            n = next;
        }
        if (!keepIndex(ints)) {
            giveUpIndex(ints);
            return nullptr;
        }
        return ints;
    }

    // Out of line: tryEmplace's own walk for keys of every other kind, and
    // for tables that gave their index up, keeps its registers.
    template <class K, class... Args>
    [[gnu::noinline]] std::pair<iterator, bool> insertPending(Index* ints, const typename Index::Place& place, K&& key,
                                                              Args&&... mapped) {
        return {iteratorAt(insertPendingNode(ints, place, std::forward<K>(key), std::forward<Args>(mapped)...)), true};
    }
    // Inline, so that the hash of a key whose kind the caller fixed is that
    // kind's own.
    template <class K, class... Args>
    [[gnu::always_inline]] Node* insertPendingNode(Index* ints, const typename Index::Place& place, K&& key,
                                                   Args&&... mapped) {
        if (size_ >= maxSize()) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        // No hash yet (see chainHashOf): the index finds the node by its
        // Int, and many tables are never walked.
        Node* node = makeNodeInline(kHashNotMade, std::forward<K>(key), std::forward<Args>(mapped)...);
        growForInsert(node);
        ints->fill(place, node);
        appendPending(ints, node);
        ++size_;
        return node;
    }

    static void appendPending(Index* ints, Node* node) noexcept {
        node->next = pendingLink(nullptr);
        if (Node* tail = ints->pendingTail; tail != nullptr) {
            // The tail keeps its dropped bit.
            tail->next = reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(tail->next) |
                                                 reinterpret_cast<std::uintptr_t>(node));
        } else {
            ints->pendingHead = node;
        }
        ints->pendingTail = node;
        ++ints->pendingCount;
    }

    // Links every pending node, in insertion order, at its bucket's tail.
    // Changes no entry and no order a walk can see, so a const table does it
    // too.
    void linkPending() const noexcept { linkPendingOf(liveIndex()); }
    void linkPendingOf(Index* ints) const noexcept {
        if (ints != nullptr && ints->pendingHead != nullptr) {
            linkPendingList(ints);
        }
    }
    void linkPendingList(Index* ints) const noexcept {
        const size_type mask = bucketCount() - 1;
        Node** const b = buckets_;
        // The buckets some nodes ahead are fetched meanwhile, so that their
        // misses overlap rather than come one after another.
        constexpr int kAhead = 16;
        Node* ahead = ints->pendingHead;
        for (int i = 0; i < kAhead && ahead != nullptr; ++i) {
            if (!isDropped(ahead)) {
                __builtin_prefetch(b + (chainHashOf(ahead) & mask), 1);
            }
            ahead = pendingNext(ahead);
        }
        for (Node* n = ints->pendingHead; n != nullptr;) {
            Node* next = pendingNext(n);
            if (ahead != nullptr) {
                if (!isDropped(ahead)) {
                    __builtin_prefetch(b + (chainHashOf(ahead) & mask), 1);
                }
                ahead = pendingNext(ahead);
            }
            if (isDropped(n)) {
                // Its storage is free at last; the table's entries are not
                // changed by that either.
                const_cast<ChainedHashTable*>(this)->destroyNode(n);
                n = next;
                continue;
            }
            // The look ahead made the hash.
            Node** link = b + (hashOf(n) & mask);
            while (*link != nullptr) {
                link = &(*link)->next;
            }
            *link = n;
            n->next = nullptr;
            n = next;
        }
        ints->pendingHead = nullptr;
        ints->pendingTail = nullptr;
        ints->pendingCount = 0;
        ints->pendingDropped = 0;
    }

    // The pending node `n`, whose entry is no longer in the table (no
    // longer counted, nor in the index). The list links one way, so only
    // its head leaves it at once: the oldest pending entry, which is the one
    // a queue of ids, a window of keys or keys toggled in turn remove. Any
    // other such node stays on the list as a dropped node rather than the
    // node before it be found by a walk of the list, or every pending node
    // be linked into the chains (a table filled by Int keys and then thinned
    // out would link all of them at its first removal). Its value goes now,
    // its Int key holds nothing, and its storage is freed when the head
    // reaches it or the list is linked (linkPendingOf). That happens once
    // the dropped nodes outnumber the pending entries, so that they never
    // hold more than about as much storage again as the entries waiting
    // beside them, or once the table is empty, whose chunks then go.
    // (Compacting the list instead, leaving its entries pending, reads every
    // pending node again at each compaction, one miss after another in a
    // large table: keys removed at random ran slower so.)
    void dropPending(Index* ints, Node* n) noexcept {
        if (n == ints->pendingHead) {
            // Dropped nodes right behind it go with it: the head is always
            // an entry, so a queue with a few entries removed from its
            // middle still takes each removal from its head.
            Node* next = pendingNext(n);
            --ints->pendingCount;
            while (next != nullptr && isDropped(next)) {
                Node* after = pendingNext(next);
                destroyNode(next);
                --ints->pendingCount;
                --ints->pendingDropped;
                next = after;
            }
            ints->pendingHead = next;
            if (next == nullptr) {
                ints->pendingTail = nullptr;
            } else if (ints->pendingDropped * 2 > ints->pendingCount) {
                linkPendingOf(ints);
            }
            // Off the list before its value's release, as a linked node is
            // off its chain.
            destroyNode(n);
            releaseChunksIfEmpty();
            return;
        }
        // Marked first: the value's release then finds the table whole.
        n->next = reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(n->next) | kDroppedBit);
        ++ints->pendingDropped;
        if constexpr (!kIsSet) {
            std::destroy_at(&n->entry.second);
            makeValueAt(&n->entry.second);
        }
        if (size_ == 0 || ints->pendingDropped * 2 > ints->pendingCount) {
            linkPendingOf(ints);
            releaseChunksIfEmpty();
        }
    }

    static constexpr std::uintptr_t kCompactCountLog = 3;
    bool compact() const noexcept { return shape_ >> kCountShift == kCompactCountLog; }
    static size_type physicalBucketsFor(size_type count) noexcept {
        return count == kHashTableInitialBuckets ? 1 : count;
    }
    size_type physicalBuckets() const noexcept { return physicalBucketsFor(bucketCount()); }
    size_type bucketIndex(std::uint64_t h) const noexcept {
        return compact() ? 0 : static_cast<size_type>(h & (bucketCount() - 1));
    }

    // Bucket arrays and chunks come from the block pool: most tables are
    // small, and their blocks are then one size class each, with no header.
    static Node** allocateBuckets(size_type logicalCount) {
        // Zero bytes are null bucket heads; a large array's pages are left
        // untouched until a chain needs them (while Int entries are pending,
        // none may).
        auto* block = static_cast<unsigned char*>(poolAllocateZeroed(bucketBlockBytes(logicalCount)));
        block += kStorageBytes;
        if constexpr (Pooled) {
            ::new (static_cast<void*>(block - kStorageBytes)) Storage{nullptr, nullptr, nullptr, nullptr};
        }
        return reinterpret_cast<Node**>(block);
    }
    // The bookkeeping is in front of the first bucket.
    static size_type bucketBlockBytes(size_type logicalCount) noexcept {
        return kStorageBytes + physicalBucketsFor(logicalCount) * sizeof(Node*);
    }

    static Storage& storageOf(Node** b) noexcept {
        return *std::launder(reinterpret_cast<Storage*>(reinterpret_cast<unsigned char*>(b) - sizeof(Storage)));
    }
    Storage& storage() const noexcept { return storageOf(buckets_); }

    static void freeBuckets(Node** b, size_type logicalCount) noexcept {
        if (b != nullptr) {
            poolDeallocate(static_cast<void*>(reinterpret_cast<unsigned char*>(b) - kStorageBytes),
                           bucketBlockBytes(logicalCount));
        }
    }

    // The new entry for a key a walk of its bucket, in a table past its
    // first 8 buckets, did not find; tail is where that walk ended. As
    // tryEmplace inserts: growth or pending Int entries, which move the
    // chain's end, send it to the end it then has.
    template <class K>
    [[gnu::noinline]] Node* insertAfterWalk(std::uint64_t h, Node** tail, const K& key) {
        return insertAfterWalkInline(h, tail, key);
    }
    // insertAfterWalk in line, for callers that are themselves out of line
    // and do little else (compiled code's insert helpers): the call and its
    // saved registers cost as much as the insert's own common path.
    template <class K>
    [[gnu::always_inline]] Node* insertAfterWalkInline(std::uint64_t h, Node** tail, const K& key) {
        if (size_ >= maxSize()) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        Node* node = makeNode(h, key);
        if (growForInsert(node)) {
            tail = nullptr;
        }
        if (hasPending()) {
            linkPending();
            tail = nullptr;
        }
        if (tail == nullptr) {
            tail = buckets_ + bucketIndex(h);
            while (*tail != nullptr) {
                tail = &(*tail)->next;
            }
        }
        *tail = node;
        ++size_;
        return node;
    }

    template <class K, class... Args>
    Node* makeNode(std::uint64_t h, K&& key, Args&&... mapped) {
        return makeNodeInline(h, std::forward<K>(key), std::forward<Args>(mapped)...);
    }
    // makeNode inline in the caller, for the Int index's insert: with the
    // key's kind known there, making the key is a few stores rather than a
    // call and the kind's dispatch.
    template <class K, class... Args>
    [[gnu::always_inline]] Node* makeNodeInline(std::uint64_t h, K&& key, Args&&... mapped) {
        void* slot = takeSlot();
        try {
            Node* n;
            if constexpr (kIsSet) {
                static_assert(sizeof...(Args) == 0);
                n = ::new (slot) Node{nullptr, {}, Key(std::forward<K>(key))};
            } else {
                // The key is made in its place from what was given (a view,
                // for most lookups), not made aside and moved in.
                n = ::new (slot) Node{nullptr,
                                      {},
                                      value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                                 std::forward_as_tuple(std::forward<Args>(mapped)...))};
            }
            setHash(n, h);
            return n;
        } catch (...) {
            returnSlot(slot);
            throw;
        }
    }

    void destroyNode(Node* n) noexcept {
        n->~Node();
        returnSlot(n);
    }

    // Only once the buckets exist. Short enough to be inlined in every
    // insert (out of line, the call and its spills cost a third as much
    // again as taking the slot), with adding a chunk a call.
    void* takeSlot() {
        if constexpr (Pooled) {
            Storage& st = storage();
            if (st.free != nullptr) {
                FreeSlot* slot = st.free;
                st.free = slot->next;
                slot->~FreeSlot();
                return slot;
            }
            if (st.unused == st.unusedEnd) [[unlikely]] {
                addChunkForInsert();
            }
            void* slot = st.unused;
            st.unused += sizeof(Node);
            return slot;
        } else {
            return ::operator new(sizeof(Node));
        }
    }

    // A chunk for the next insert, every node made so far being in use (so
    // size_ is what the chunks hold).
    [[gnu::noinline]] void addChunkForInsert() {
        addChunk(std::max(kHashTableFirstChunkNodes, size_ < kHashTableDoublingChunkNodes ? size_ : size_ / 2));
    }

    void returnSlot(void* slot) noexcept {
        if constexpr (Pooled) {
            Storage& st = storage();
            st.free = ::new (slot) FreeSlot{st.free};
        } else {
            ::operator delete(slot);
        }
    }

    // Adds a chunk of `count` nodes, handed out in address order after the
    // free ones.
    void addChunk(size_type count) {
        if (count > (std::numeric_limits<size_type>::max() - sizeof(Chunk)) / sizeof(Node)) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        // A large chunk takes every node its mapping has room for.
        count = (poolUsableBytes(sizeof(Chunk) + count * sizeof(Node)) - sizeof(Chunk)) / sizeof(Node);
        void* block = poolAllocate(sizeof(Chunk) + count * sizeof(Node));
        Storage& st = storage();
        // Only a reservation adds a chunk before the last one is used up.
        while (st.unused != st.unusedEnd) {
            st.unusedEnd -= sizeof(Node);
            returnSlot(st.unusedEnd);
        }
        Chunk* chunk = ::new (block) Chunk{st.chunks, count};
        st.chunks = chunk;
        st.unused = reinterpret_cast<unsigned char*>(chunk + 1);
        st.unusedEnd = st.unused + count * sizeof(Node);
    }

    // Destroys every entry of a pooled table that has no free node: then
    // every node its chunks handed out holds an entry, so they are walked in
    // address order, reading memory in sequence rather than at the random
    // places bucket order would visit in a large table. False, with nothing
    // done, otherwise.
    bool destroyInAddressOrder() noexcept {
        if constexpr (Pooled) {
            Storage& st = storage();
            if (st.free != nullptr) {
                return false;
            }
            for (Chunk* c = st.chunks; c != nullptr; c = c->next) {
                auto* node = reinterpret_cast<unsigned char*>(c + 1);
                // Only the newest chunk has a part never handed out.
                const unsigned char* end = c == st.chunks ? st.unused : node + c->nodes * sizeof(Node);
                for (; node != end; node += sizeof(Node)) {
                    std::launder(reinterpret_cast<Node*>(node))->~Node();
                }
            }
            return true;
        } else {
            return false;
        }
    }

    // Only when no node is in use.
    void releaseChunks() noexcept {
        if constexpr (Pooled) {
            if (buckets_ == nullptr) {
                return;
            }
            if constexpr (kIndexed) {
                Index::destroy(liveIndex());
                dropIndexState();
            }
            releaseNodeChunks();
        }
    }
    // The chunks of node storage alone.
    void releaseNodeChunks() noexcept {
        if constexpr (Pooled) {
            Storage& st = storage();
            st.free = nullptr;
            st.unused = nullptr;
            st.unusedEnd = nullptr;
            while (st.chunks != nullptr) {
                Chunk* next = st.chunks->next;
                const size_type bytes = sizeof(Chunk) + st.chunks->nodes * sizeof(Node);
                st.chunks->~Chunk();
                poolDeallocate(static_cast<void*>(st.chunks), bytes);
                st.chunks = next;
            }
        }
    }

    // A table emptied by removals keeps its Int index, every slot of which
    // the removals freed (as it keeps its bucket array): a table whose keys
    // all come and go, a set of work drained and filled again, would
    // otherwise build its index again and grow it step by step back to the
    // size it had, every slot written twice or more on the way. The chunks
    // go, and with them the dropped pending nodes. A table that gave its
    // index up may build one again.
    void releaseChunksIfEmpty() noexcept {
        if (size_ == 0) {
            if constexpr (kIndexed) {
                if (Index* ints = liveIndex(); ints != nullptr) {
                    ints->emptied();
                    releaseNodeChunks();
                    return;
                }
            }
            releaseChunks();
        }
    }

    // Links `node`, new to the table, of hash h, into its bucket, after any
    // growth and the Int entries waiting to be linked (the earlier of its
    // bucket go before it): at `tail`, where the bucket's chain ended before
    // the node was made, while neither moved it; in a small table's one
    // chain, in the order of the hash's low bits; else at its chain's end.
    [[gnu::always_inline]] iterator linkNew(Node* node, std::uint64_t h, Node** tail) {
        if (growForInsert(node)) {
            tail = nullptr;
        }
        if (hasPending()) {
            linkPending();
            tail = nullptr;
        }
        Node** bucket = buckets_ + bucketIndex(h);
        Node** link = bucket;
        if (tail != nullptr && !compact()) {
            link = tail;
        } else if (compact()) {
            const std::uint64_t mask = kHashTableInitialBuckets - 1;
            while (*link != nullptr && (hashOf(*link) & mask) <= (h & mask)) {
                link = &(*link)->next;
            }
            node->next = *link;
        } else {
            while (*link != nullptr) {
                link = &(*link)->next;
            }
        }
        *link = node;
        ++size_;
        return iterator(node, bucket, buckets_ + physicalBuckets(), this);
    }

    // The load factor is 1.0: one more entry than buckets grows the table.
    // True when it grew; `node`, made for the insert, goes back if growing
    // fails.
    [[gnu::always_inline]] bool growForInsert(Node* node) {
        static_assert(maxLoadFactor() == 1.0);
        if (size_ < bucketCount()) [[likely]] {
            return false;
        }
        growAround(node);
        return true;
    }
    [[gnu::noinline]] void growAround(Node* node) {
        try {
            grow();
        } catch (...) {
            destroyNode(node);
            releaseChunksIfEmpty();
            throw;
        }
    }

    void grow() {
        const size_type oldCount = bucketCount();
        if (oldCount > (std::numeric_limits<size_type>::max() - kStorageBytes) / (2 * sizeof(Node*))) {
            throw std::length_error("hash table exceeds its maximum size");
        }
        if (!compact()) {
            // The array grows where it is, and its header with it: a large
            // array keeps its pages, so those in use are neither faulted in
            // nor zeroed again beside a fresh array while the old one is
            // still live. Then each old bucket splits in place into itself
            // and the bucket oldCount above it, both halves keeping their
            // order. With every entry pending (Int entries), every chain is
            // empty and nothing splits.
            const bool linked = pendingCount() != size_;
            auto* block = static_cast<unsigned char*>(
                poolGrowZeroed(static_cast<void*>(reinterpret_cast<unsigned char*>(buckets_) - kStorageBytes),
                               bucketBlockBytes(oldCount), bucketBlockBytes(oldCount * 2)));
            buckets_ = reinterpret_cast<Node**>(block + kStorageBytes);
            setBucketCount(oldCount * 2);
            // Each node joins the tail its hash's new bit picks, read from a
            // pair by that bit rather than chosen by a branch on it (the
            // bit is as likely one as the other), and each half's end is
            // set once, after its chain.
            const int newBit = std::countr_zero(oldCount);
            for (size_type i = 0; i < oldCount && linked; ++i) {
                Node* n = buckets_[i];
                if (n == nullptr) {
                    continue;
                }
                Node** tails[2] = {&buckets_[i], &buckets_[i + oldCount]};
                do {
                    Node* next = n->next;
                    Node**& tail = tails[(hashOf(n) >> newBit) & 1];
                    *tail = n;
                    tail = &n->next;
                    n = next;
                } while (n != nullptr);
                *tails[0] = nullptr;
                *tails[1] = nullptr;
            }
            return;
        }
        // Chain order is bucket order: each new bucket gets its nodes in
        // insertion order.
        Node** fresh = allocateBuckets(oldCount * 2);
        if constexpr (Pooled) {
            storageOf(fresh) = storage();
        }
        Node** tails[2 * kHashTableInitialBuckets];
        for (size_type i = 0; i < 2 * kHashTableInitialBuckets; ++i) {
            tails[i] = &fresh[i];
        }
        for (Node* n = buckets_[0]; n != nullptr;) {
            Node* next = n->next;
            n->next = nullptr;
            Node**& tail = tails[hashOf(n) & (2 * kHashTableInitialBuckets - 1)];
            *tail = n;
            tail = &n->next;
            n = next;
        }
        freeBuckets(buckets_, oldCount);
        buckets_ = fresh;
        setBucketCount(oldCount * 2);
    }

    void restamp() noexcept { stamp_ = HashTableStamps::fresh(); }

    void setBucketCount(size_type count) noexcept {
        shape_ = (shape_ & ~kCountBits) | static_cast<std::uintptr_t>(std::countr_zero(count)) << kCountShift;
    }

    void copyFrom(const ChainedHashTable& other) {
        // The copy starts without an index or a dense part; its chains take
        // every entry.
        other.settleDense();
        shape_ = other.shape_ & kCountBits;
        if (other.buckets_ == nullptr) {
            return;
        }
        other.linkPending();
        buckets_ = allocateBuckets(bucketCount());
        try {
            if constexpr (Pooled) {
                if (other.size_ != 0) {
                    addChunk(other.size_);
                }
            }
            for (size_type i = 0; i < physicalBuckets(); ++i) {
                Node** tail = &buckets_[i];
                for (const Node* n = other.buckets_[i]; n != nullptr; n = n->next) {
                    void* slot = takeSlot();
                    try {
                        *tail = ::new (slot) Node{nullptr, {}, n->entry};
                        setHash(*tail, hashOf(n));
                    } catch (...) {
                        returnSlot(slot);
                        throw;
                    }
                    tail = &(*tail)->next;
                    ++size_;
                }
            }
        } catch (...) {
            clearAndRelease();
            throw;
        }
    }

    void stealFrom(ChainedHashTable& other) noexcept {
        buckets_ = std::exchange(other.buckets_, nullptr);
        dense_ = std::exchange(other.dense_, {});
        shape_ = std::exchange(other.shape_, kInitialShape);
        size_ = std::exchange(other.size_, 0);
        restamp();
        other.restamp();
    }

    void clearAndRelease() noexcept {
        clear();
        freeBuckets(buckets_, bucketCount());
        buckets_ = nullptr;
        shape_ = kInitialShape;
        size_ = 0;
    }

    // Allocated on the first insertion: most struct instances and many
    // dictionaries are made and dropped empty.
    Node** buckets_ = nullptr;
    std::uintptr_t shape_ = kInitialShape;
    size_type size_ = 0;
    std::uint64_t stamp_ = HashTableStamps::fresh();
    [[no_unique_address]] std::conditional_t<kDense, DenseSlot, NoDenseSlot> dense_{};
};

}  // namespace BrackwenScript::Script::Runtime
