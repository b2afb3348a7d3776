#include "script/vm/heap_objects.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/vm/block_pool.h"

namespace BrackwenScript::Script::Runtime {

static_assert(std::is_standard_layout_v<ArrayObject>);

ArrayObject& ArrayObject::holding(PackedBools& bools) noexcept {
    static_assert(offsetof(ArrayObject, bools_) == 0);
    return *reinterpret_cast<ArrayObject*>(&bools);
}

// Unpacking a large array that cannot get the memory for its Values has no
// way to report it: the process ends, as a failed allocation does elsewhere.
void ArrayObject::unpack() const noexcept {
    values_.reserve(bools_.size());
    for (const std::uint8_t b : bools_) values_.push_back(Value::fromBool(b != 0));
    PackedBools().swap(bools_);
    packed_ = false;
}

void ArrayObject::fillPackedBools(std::size_t count, bool b) {
    PackedBools filled(count, b ? 1 : 0);
    // The old Values go last, the array whole again: what they release
    // runs no code of the array's.
    ArrayElements old;
    old.swap(values_);
    bools_.swap(filled);
    packed_ = true;
}

std::shared_ptr<ArrayObject> makeArrayObject() {
    return std::allocate_shared<ArrayObject>(PoolAllocator<ArrayObject>());
}

namespace {

// What allocate_shared gets a struct's block (the struct and its count)
// from: the pool, by the inline paths for a block of its size, so that a
// record made and dropped by the million takes and gives back its block
// without a call in the common case.
template <class T>
struct StructBlockAllocator {
    using value_type = T;
    static_assert(alignof(T) <= kPoolAlignment);
    StructBlockAllocator() noexcept = default;
    template <class U>
    StructBlockAllocator(const StructBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if constexpr (sizeof(T) <= kPoolMaxBlock) {
            if (n == 1) return static_cast<T*>(poolAllocateSmall<sizeof(T)>());
        }
        return PoolAllocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if constexpr (sizeof(T) <= kPoolMaxBlock) {
            if (n == 1) {
                poolDeallocateSmall<sizeof(T)>(p);
                return;
            }
        }
        PoolAllocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const StructBlockAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace

std::shared_ptr<StructObject> makeStructObject(const SharedName& typeName) {
    return std::allocate_shared<StructObject>(StructBlockAllocator<StructObject>(), typeName);
}

StructObject* makeStructObjectIn(Value& slot, SharedName typeName) {
    // The share is made in storage of its own and never destroyed: its two
    // words become the slot's payload, each stored alone as Value stores a
    // payload, and the count it took is the slot's.
    using Share = std::shared_ptr<StructObject>;
    static_assert(sizeof(Share) == 2 * sizeof(std::uint64_t));
    alignas(Share) unsigned char place[sizeof(Share)];
    const Share* made = ::new (static_cast<void*>(place))
        Share(std::allocate_shared<StructObject>(StructBlockAllocator<StructObject>(), typeName));
    StructObject* raw = made->get();
    std::uint64_t words[2];
    std::memcpy(words, place, sizeof words);
    auto* bytes = reinterpret_cast<unsigned char*>(&slot);
    // The kind word whole, its padding zero as a Value made any other way.
    const std::uint64_t kind = static_cast<std::uint8_t>(ValueKind::Struct);
    std::memcpy(bytes + Value::kKindOffset, &kind, sizeof kind);
    __atomic_store_n(reinterpret_cast<std::uint64_t*>(bytes + Value::kPayloadOffset), words[0], __ATOMIC_RELAXED);
    __atomic_store_n(reinterpret_cast<std::uint64_t*>(bytes + Value::kPayloadOffset + sizeof(std::uint64_t)), words[1],
                     __ATOMIC_RELAXED);
    return raw;
}

std::shared_ptr<DictObject> makeDictObject() {
    auto dict = std::make_shared<DictObject>();
    initDictMap(dict->map);
    return dict;
}

void initDictMap(DictMap& map) noexcept { map.resetToInitial(); }
void initKeySet(KeySet& set) noexcept { set.resetToInitial(); }

std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, std::string_view name,
                                                              const Value& value) {
    if (const auto found = fields.find(name); found != fields.end()) {
        return {found, false};
    }
    return fields.tryEmplace(SharedName(name), value);
}

std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, std::string_view name,
                                                              Value&& value) {
    // Only consumed when the field is new; a refused value stays with the caller.
    // Interning takes a lock: only a new field needs its name's record.
    if (const auto found = fields.find(name); found != fields.end()) {
        return {found, false};
    }
    return fields.tryEmplace(SharedName(name), std::move(value));
}

std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, const DictKey& key) { return map.tryEmplace(key); }
std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, DictKey&& key) {
    return map.tryEmplace(std::move(key));
}
std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, const ScalarKeyView& key) {
    return map.tryEmplace(key);
}
std::pair<KeySet::iterator, bool> keySetInsert(KeySet& set, const DictKey& key) { return set.tryEmplace(key); }
std::pair<KeySet::iterator, bool> keySetInsert(KeySet& set, DictKey&& key) { return set.tryEmplace(std::move(key)); }

}  // namespace BrackwenScript::Script::Runtime
