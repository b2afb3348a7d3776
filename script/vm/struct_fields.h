#pragma once
// A struct's type name and fields.
//
// Names are interned: every field or type name with the same text is one
// record, so a name is a pointer, two names compare by address, and the hash
// is computed once. Records are never freed; names come from loaded programs
// and the library's own fixed names, a bounded set.
//
// Fields sit in one flat block (the first two inside the map itself, which is
// all a JSON value needs). Scripts observe field order (listings, JSON text),
// and that order is the one the engine has always had: by bucket (FNV-1a of
// the name masked by a bucket count that starts at 8 and doubles whenever one
// more field would exceed it), then by insertion. The block is kept sorted in
// that order, so a walk is a plain loop, and past a few fields a lookup
// binary-searches the bucket runs instead of scanning.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "script/vm/block_pool.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

struct InternedName {
    std::uint64_t hash;
    std::string text;
};

// The one record for `text`; safe to call from any thread.
const InternedName* internName(std::string_view text);

class SharedName {
public:
    // The empty name.
    SharedName() noexcept;
    explicit SharedName(std::string_view text) : record_(internName(text)) {}
    // `record` comes from internName.
    static SharedName fromRecord(const InternedName* record) noexcept { return SharedName(record, 0); }

    const std::string& text() const noexcept { return record_->text; }
    std::uint64_t hash() const noexcept { return record_->hash; }
    const InternedName* record() const noexcept { return record_; }
    bool empty() const noexcept { return record_->text.empty(); }
    std::size_t size() const noexcept { return record_->text.size(); }
    operator const std::string&() const noexcept { return record_->text; }

    friend bool operator==(const SharedName& a, const SharedName& b) noexcept { return a.record_ == b.record_; }
    friend bool operator==(const SharedName& a, std::string_view b) noexcept { return a.record_->text == b; }
    friend std::string operator+(const char* a, const SharedName& b) { return a + b.text(); }
    friend std::string operator+(const std::string& a, const SharedName& b) { return a + b.text(); }
    friend std::string operator+(const SharedName& a, const char* b) { return a.text() + b; }
    friend std::string operator+(const SharedName& a, const std::string& b) { return a.text() + b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedName& n) { return out << n.text(); }

private:
    SharedName(const InternedName* record, int) noexcept : record_(record) {}
    const InternedName* record_;
};

struct StructField {
    SharedName first;
    Value second;
};

class StructFieldMap {
public:
    using value_type = StructField;
    using iterator = StructField*;
    using const_iterator = const StructField*;
    using size_type = std::size_t;

    // Fields held inside the map before the block moves to the heap.
    static constexpr std::uint32_t kInlineFields = 2;
    // Up to this many fields a lookup scans; past it, it searches the buckets.
    static constexpr std::uint32_t kScanLimit = 8;
    static constexpr std::uint8_t kInitialBucketLog = 3;

    StructFieldMap() noexcept = default;
    StructFieldMap(const StructFieldMap& other);
    // Tag for the copy below.
    struct ScalarCopy {};
    // A copy of `shape`, whose fields are held inline and whose values hold
    // no share of anything (no reference kind): what the copy constructor
    // makes of it, as a few stores instead of a field-by-field copy.
    StructFieldMap(ScalarCopy, const StructFieldMap& shape) noexcept
        : size_(shape.size_), heapCapacityLog_(0), bucketLog_(shape.bucketLog_) {
        assert(!shape.onHeap());
        std::memcpy(inline_, shape.inline_, sizeof inline_);
    }
    StructFieldMap(StructFieldMap&& other) noexcept;
    StructFieldMap& operator=(const StructFieldMap& other);
    StructFieldMap& operator=(StructFieldMap&& other) noexcept;
    // Nothing can reach a map that is being destroyed, and none of its
    // fields can hold the last share of the struct it belongs to: the fields
    // are let go of where they lie, without clear()'s care. A field that
    // holds no share costs its kind test alone, and a share held elsewhere
    // too is dropped in place (a text shared among many records, most
    // often); only a last share takes the out-of-line release. Names hold
    // nothing to let go.
    ~StructFieldMap() {
        static_assert(std::is_trivially_destructible_v<SharedName>);
        StructField* const fields = data();
        StructField* const last = fields + size_;
        for (StructField* field = fields; field != last; ++field) {
            if (field->second.isReferenceKind()) {
                Value::dropAnyShare(reinterpret_cast<unsigned char*>(&field->second) + Value::kPayloadOffset);
            }
        }
        if (onHeap()) {
            freeBlock(heap_, capacity());
        }
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // The bucket count that decides the order; it only ever grows, and only a
    // map that is moved from or assigned starts again at 8.
    size_type bucketCount() const noexcept { return size_type{1} << bucketLog_; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // The field at `slot` in walk order (slot < size()).
    StructField& at(std::uint32_t slot) noexcept { return data()[slot]; }

    iterator find(std::string_view name) noexcept;
    const_iterator find(std::string_view name) const noexcept { return const_cast<StructFieldMap*>(this)->find(name); }
    // By the record alone: no text is compared.
    iterator find(const SharedName& name) noexcept;
    const_iterator find(const SharedName& name) const noexcept { return const_cast<StructFieldMap*>(this)->find(name); }

    // The field with that name, or a new one holding `value` (only then is the
    // value taken). The second member tells whether it was inserted. Inserting
    // moves later fields along, so earlier iterators do not survive it.
    std::pair<iterator, bool> tryEmplace(const SharedName& name, const Value& value);
    std::pair<iterator, bool> tryEmplace(const SharedName& name, Value&& value);

    // A new field holding `value`, when `name` is not a field yet, its place
    // in walk order is after the last field and it fits without a larger
    // block or more buckets: what tryEmplace would insert, and where. Null
    // (and the value untouched) otherwise.
    StructField* appendIfLast(const SharedName& name, Value&& value) noexcept {
        if (size_ >= capacity() || size_ + 1 > bucketCount()) return nullptr;
        StructField* fields = data();
        const std::size_t bucket = bucketOf(name.hash());
        // Only the last bucket's run can hold the name.
        for (std::uint32_t i = size_; i > 0; --i) {
            const std::size_t before = bucketOf(fields[i - 1].first.hash());
            if (before < bucket) break;
            if (before > bucket || fields[i - 1].first == name) return nullptr;
        }
        StructField* field = ::new (static_cast<void*>(fields + size_)) StructField{name, std::move(value)};
        ++size_;
        return field;
    }
    // As appendIfLast, a full block grown first (its fields moved as they
    // lie, with no search for the place): where placeWordsAt puts the field.
    StructField* appendIfLastGrowing(const SharedName& name, Value&& value) {
        if (size_ >= capacity()) return appendToFull(name, std::move(value));
        return appendIfLast(name, std::move(value));
    }

    // A new field at `slot`, for a caller that knows the map's history and
    // writes the value's bytes itself, as the run loop writes a slot's
    // words: `name` is not a field yet and its place in walk order is after
    // the `slot` fields there are, without more buckets (what
    // appendIfLastGrowing finds by looking); a full block grows as
    // appendIfLastGrowing's does. The field is named and counted and its
    // value's storage returned, for a value whose words the caller stores
    // there at once (nothing is constructed there, and the map is not read
    // or destroyed before). Null where the map has another count of fields.
    // Throws std::bad_alloc where the block cannot grow, the map as it was.
    Value* placeWordsAt(std::uint32_t slot, const SharedName& name) {
        if (size_ != slot) return nullptr;
        assert(slot < bucketCount() && find(name) == end());
        StructField* field = (slot < capacity() ? data() : growFull()) + slot;
        ::new (static_cast<void*>(&field->first)) SharedName(name);
        ++size_;
        return &field->second;
    }

    // As placeWordsAt, for a new field holding `value` whose place in walk
    // order is among the `count` fields there are: after each whose bucket is
    // not above its own, the later ones moved along. False (and the value
    // untouched) where the map has another count of fields or no room.
    // Whether placeAmong would make `name` a field now: it is none yet and
    // one more fits without a larger block or more buckets.
    bool fitsAmong(const SharedName& name) const noexcept {
        return size_ < capacity() && size_ < bucketCount() && find(name) == end();
    }
    bool placeAmong(std::uint32_t count, const SharedName& name, Value&& value) noexcept {
        if (size_ != count || count >= capacity()) return false;
        assert(count < bucketCount() && find(name) == end());
        StructField* fields = data();
        const std::size_t bucket = bucketOf(name.hash());
        std::uint32_t slot = count;
        for (; slot > 0 && bucketOf(fields[slot - 1].first.hash()) > bucket; --slot) {
            std::memcpy(static_cast<void*>(fields + slot), static_cast<const void*>(fields + slot - 1),
                        sizeof(StructField));
        }
        ::new (static_cast<void*>(fields + slot)) StructField{name, std::move(value)};
        ++size_;
        return true;
    }

    size_type erase(std::string_view name) noexcept;
    // Removes the field at `pos`; returns the one after it.
    iterator erase(const_iterator pos) noexcept;
    // Removes every field; the bucket count stays.
    void clear() noexcept;

private:
    // Blocks on the heap come from the block pool, as the struct does: a
    // record of a few fields made and dropped by the million takes and gives
    // back two pool blocks rather than a block of the C library's too.
    static StructField* newBlock(std::uint32_t count) {
        return static_cast<StructField*>(poolAllocate(std::size_t{count} * sizeof(StructField)));
    }
    static void freeBlock(StructField* block, std::uint32_t count) noexcept {
        poolDeallocate(static_cast<void*>(block), std::size_t{count} * sizeof(StructField));
    }
    bool onHeap() const noexcept { return heapCapacityLog_ != 0; }
    StructField* data() noexcept { return onHeap() ? heap_ : inlineFields(); }
    const StructField* data() const noexcept { return onHeap() ? heap_ : inlineFields(); }
    StructField* inlineFields() noexcept { return reinterpret_cast<StructField*>(inline_); }
    const StructField* inlineFields() const noexcept { return reinterpret_cast<const StructField*>(inline_); }
    std::uint32_t capacity() const noexcept { return onHeap() ? std::uint32_t{1} << heapCapacityLog_ : kInlineFields; }
    std::size_t bucketOf(std::uint64_t hash) const noexcept { return hash & (bucketCount() - 1); }
    // First slot whose bucket is not below `bucket`.
    std::uint32_t lowerBucket(std::size_t bucket) const noexcept;
    std::uint32_t insertSlot(std::uint64_t hash) noexcept;
    StructField* makeRoom(std::uint32_t slot);
    // appendIfLastGrowing where the block is full.
    StructField* appendToFull(const SharedName& name, Value&& value);
    // A block of twice the room for a map whose block is full, its fields
    // moved over; the new block's fields. Throws std::bad_alloc where the
    // block cannot be had, the map as it was.
    [[gnu::noinline]] StructField* growFull();
    void regroup() noexcept;
    void copyFrom(const StructFieldMap& other);
    void stealFrom(StructFieldMap& other) noexcept;
    void release() noexcept;

    // The block on the heap takes the place of the inline fields: a struct
    // object with a JSON value's two fields is then 80 bytes.
    union {
        alignas(StructField) unsigned char inline_[kInlineFields * sizeof(StructField)] = {};
        StructField* heap_;
    };
    std::uint32_t size_ = 0;
    // Counts as powers of two; a heap capacity of 0 means the fields are
    // inline (a heap block holds at least 4).
    std::uint8_t heapCapacityLog_ = 0;
    std::uint8_t bucketLog_ = kInitialBucketLog;
};

}  // namespace BrackwenScript::Script::Runtime
