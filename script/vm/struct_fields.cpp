#include "script/vm/struct_fields.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "script/vm/dict_key.h"

namespace BrackwenScript::Script::Runtime {

namespace {

struct NameTable {
    std::mutex mutex;
    std::unordered_map<std::string_view, const InternedName*> byText;
};

NameTable& nameTable() {
    // Never destroyed: names stay valid through every static destructor.
    static NameTable* table = new NameTable();
    return *table;
}

const InternedName* emptyName() {
    static const InternedName* empty = internName({});
    return empty;
}

// A field is a name pointer and a Value, and neither holds its own address:
// the block moves fields as bytes, without a move and a destruction each.
void relocate(StructField* to, const StructField* from, std::size_t count) noexcept {
    std::memmove(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(StructField));
}

// One field, to a place that does not overlap it: a few moves, not a call.
void relocateOne(StructField* to, const StructField* from) noexcept {
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(StructField));
}

}  // namespace

const InternedName* internName(std::string_view text) {
    NameTable& table = nameTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.byText.find(text);
    if (found != table.byText.end()) {
        return found->second;
    }
    const auto* record = new InternedName{fnv1a64(text), std::string(text)};
    table.byText.emplace(std::string_view(record->text), record);
    return record;
}

SharedName::SharedName() noexcept : record_(emptyName()) {}

StructFieldMap::StructFieldMap(const StructFieldMap& other) { copyFrom(other); }

StructFieldMap::StructFieldMap(StructFieldMap&& other) noexcept { stealFrom(other); }

StructFieldMap& StructFieldMap::operator=(const StructFieldMap& other) {
    if (this != &other) {
        StructFieldMap copy(other);
        release();
        stealFrom(copy);
    }
    return *this;
}

StructFieldMap& StructFieldMap::operator=(StructFieldMap&& other) noexcept {
    if (this != &other) {
        release();
        stealFrom(other);
    }
    return *this;
}

std::uint32_t StructFieldMap::lowerBucket(std::size_t bucket) const noexcept {
    const StructField* fields = data();
    std::uint32_t lo = 0;
    std::uint32_t hi = size_;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (bucketOf(fields[mid].first.hash()) < bucket) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

StructFieldMap::iterator StructFieldMap::find(std::string_view name) noexcept {
    StructField* fields = data();
    if (size_ <= kScanLimit) {
        for (std::uint32_t i = 0; i < size_; ++i) {
            const std::string& text = fields[i].first.text();
            if (text.size() == name.size() && std::memcmp(text.data(), name.data(), name.size()) == 0) {
                return fields + i;
            }
        }
        return end();
    }
    const std::uint64_t hash = fnv1a64(name);
    const std::size_t bucket = bucketOf(hash);
    for (std::uint32_t i = lowerBucket(bucket); i < size_ && bucketOf(fields[i].first.hash()) == bucket; ++i) {
        if (fields[i].first.hash() == hash && fields[i].first.text() == name) {
            return fields + i;
        }
    }
    return end();
}

StructFieldMap::iterator StructFieldMap::find(const SharedName& name) noexcept {
    StructField* fields = data();
    if (size_ <= kScanLimit) {
        for (std::uint32_t i = 0; i < size_; ++i) {
            if (fields[i].first == name) {
                return fields + i;
            }
        }
        return end();
    }
    const std::size_t bucket = bucketOf(name.hash());
    for (std::uint32_t i = lowerBucket(bucket); i < size_ && bucketOf(fields[i].first.hash()) == bucket; ++i) {
        if (fields[i].first == name) {
            return fields + i;
        }
    }
    return end();
}

// A new field goes after every field of its bucket and of the buckets before.
std::uint32_t StructFieldMap::insertSlot(std::uint64_t hash) noexcept {
    const std::size_t bucket = bucketOf(hash);
    if (size_ > kScanLimit) {
        return lowerBucket(bucket + 1);
    }
    const StructField* fields = data();
    std::uint32_t slot = size_;
    while (slot > 0 && bucketOf(fields[slot - 1].first.hash()) > bucket) {
        --slot;
    }
    return slot;
}

// Doubling the bucket count splits bucket i into i and i + old count; a
// stable regrouping keeps each new bucket's fields in insertion order.
void StructFieldMap::regroup() noexcept {
    StructField* fields = data();
    for (std::uint32_t i = 1; i < size_; ++i) {
        const std::size_t bucket = bucketOf(fields[i].first.hash());
        std::uint32_t j = i;
        while (j > 0 && bucketOf(fields[j - 1].first.hash()) > bucket) {
            --j;
        }
        if (j != i) {
            alignas(StructField) unsigned char held[sizeof(StructField)];
            std::memcpy(held, static_cast<const void*>(fields + i), sizeof(StructField));
            relocate(fields + j + 1, fields + j, i - j);
            std::memcpy(static_cast<void*>(fields + j), held, sizeof(StructField));
        }
    }
}

StructField* StructFieldMap::growFull() {
    // Always a power of two, as makeRoom's blocks: 4 after the inline two.
    const std::uint32_t grown = capacity() * 2;
    StructField* block = newBlock(grown);
    if (onHeap()) {
        relocate(block, heap_, size_);
        freeBlock(heap_, capacity());
    } else {
        // The inline two whole: a few moves rather than a call.
        std::memcpy(static_cast<void*>(block), inline_, sizeof(inline_));
    }
    heap_ = block;
    heapCapacityLog_ = static_cast<std::uint8_t>(std::countr_zero(grown));
    return block;
}

StructField* StructFieldMap::appendToFull(const SharedName& name, Value&& value) {
    if (size_ + 1 > bucketCount()) return nullptr;
    const StructField* fields = data();
    const std::size_t bucket = bucketOf(name.hash());
    // Only the last bucket's run can hold the name.
    for (std::uint32_t i = size_; i > 0; --i) {
        const std::size_t before = bucketOf(fields[i - 1].first.hash());
        if (before < bucket) break;
        if (before > bucket || fields[i - 1].first == name) return nullptr;
    }
    StructField* field = ::new (static_cast<void*>(growFull() + size_)) StructField{name, std::move(value)};
    ++size_;
    return field;
}

// Opens a gap at `slot` (raw storage the caller constructs into).
StructField* StructFieldMap::makeRoom(std::uint32_t slot) {
    if (size_ < capacity()) {
        StructField* fields = data();
        relocate(fields + slot + 1, fields + slot, size_ - slot);
        return fields + slot;
    }
    if (size_ >= std::numeric_limits<std::uint32_t>::max() / 2) {
        throw std::length_error("struct has too many fields");
    }
    // Always a power of two: 4 after the inline two, then doubling.
    const std::uint32_t grown = size_ * 2;
    StructField* block = newBlock(grown);
    StructField* old = data();
    relocate(block, old, slot);
    relocate(block + slot + 1, old + slot, size_ - slot);
    if (onHeap()) {
        freeBlock(heap_, capacity());
    }
    heap_ = block;
    heapCapacityLog_ = static_cast<std::uint8_t>(std::countr_zero(grown));
    return block + slot;
}

std::pair<StructFieldMap::iterator, bool> StructFieldMap::tryEmplace(const SharedName& name, const Value& value) {
    Value copy(value);
    return tryEmplace(name, std::move(copy));
}

std::pair<StructFieldMap::iterator, bool> StructFieldMap::tryEmplace(const SharedName& name, Value&& value) {
    // A scanned map with room in its block and its buckets: one pass both
    // looks for the name and counts the fields that go before a new one
    // (the block is sorted by bucket, so those are the ones whose bucket is
    // not above its bucket).
    if (size_ <= kScanLimit && size_ < capacity() && size_ < bucketCount()) {
        StructField* fields = data();
        const std::size_t mask = bucketCount() - 1;
        const std::size_t bucket = name.hash() & mask;
        std::uint32_t slot = 0;
        for (std::uint32_t i = 0; i < size_; ++i) {
            const InternedName* record = fields[i].first.record();
            if (record == name.record()) {
                return {fields + i, false};
            }
            slot += (record->hash & mask) <= bucket ? 1 : 0;
        }
        // Fields after the slot move one place along, last first.
        for (std::uint32_t i = size_; i > slot; --i) {
            relocateOne(fields + i, fields + i - 1);
        }
        StructField* field = ::new (static_cast<void*>(fields + slot)) StructField{name, std::move(value)};
        ++size_;
        return {field, true};
    }
    if (const iterator found = find(name); found != end()) {
        return {found, false};
    }
    if (size_ + 1 > bucketCount()) {
        ++bucketLog_;
        regroup();
    }
    const std::uint32_t slot = insertSlot(name.hash());
    StructField* field = makeRoom(slot);
    ::new (static_cast<void*>(field)) StructField{name, std::move(value)};
    ++size_;
    return {field, true};
}

StructFieldMap::size_type StructFieldMap::erase(std::string_view name) noexcept {
    const iterator found = find(name);
    if (found == end()) {
        return 0;
    }
    erase(found);
    return 1;
}

StructFieldMap::iterator StructFieldMap::erase(const_iterator pos) noexcept {
    StructField* fields = data();
    const auto slot = static_cast<std::uint32_t>(pos - fields);
    // The value may hold the last share of this very struct: the field leaves
    // the block before it is destroyed, and nothing of the map is read after.
    alignas(StructField) unsigned char held[sizeof(StructField)];
    std::memcpy(held, static_cast<const void*>(fields + slot), sizeof(StructField));
    relocate(fields + slot, fields + slot + 1, size_ - slot - 1);
    --size_;
    std::launder(reinterpret_cast<StructField*>(held))->~StructField();
    return fields + slot;
}

void StructFieldMap::clear() noexcept {
    // A field may hold the last share of this very struct (a cycle being
    // broken): the fields leave the map before any of them is destroyed.
    const std::uint32_t count = std::exchange(size_, 0);
    if (onHeap()) {
        StructField* block = heap_;
        const std::uint32_t room = capacity();
        heapCapacityLog_ = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            block[i].~StructField();
        }
        freeBlock(block, room);
        return;
    }
    // All the inline bytes, used or not: a copy of fixed size is a few
    // moves rather than a call.
    alignas(StructField) unsigned char held[sizeof(inline_)];
    std::memcpy(held, inline_, sizeof(inline_));
    auto* fields = std::launder(reinterpret_cast<StructField*>(held));
    for (std::uint32_t i = 0; i < count; ++i) {
        fields[i].~StructField();
    }
}

void StructFieldMap::copyFrom(const StructFieldMap& other) {
    bucketLog_ = other.bucketLog_;
    if (other.size_ > kInlineFields) {
        const std::uint32_t room = std::bit_ceil(other.size_);
        heap_ = newBlock(room);
        heapCapacityLog_ = static_cast<std::uint8_t>(std::countr_zero(room));
    }
    StructField* fields = data();
    for (const StructField& f : other) {
        ::new (static_cast<void*>(fields + size_)) StructField{f.first, f.second};
        ++size_;
    }
}

void StructFieldMap::stealFrom(StructFieldMap& other) noexcept {
    bucketLog_ = std::exchange(other.bucketLog_, kInitialBucketLog);
    size_ = std::exchange(other.size_, 0);
    if (other.onHeap()) {
        heap_ = other.heap_;
        heapCapacityLog_ = std::exchange(other.heapCapacityLog_, 0);
    } else {
        relocate(inlineFields(), other.inlineFields(), size_);
    }
}

void StructFieldMap::release() noexcept {
    clear();
    bucketLog_ = kInitialBucketLog;
}

}  // namespace BrackwenScript::Script::Runtime
