#pragma once
// The heap objects that the reference kinds of Value point at. Each is made
// with std::make_shared or std::allocate_shared (object and count in one
// allocation) and lives as long as any Value, element or key refers to it;
// cycles are never reclaimed.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "script/vm/block_pool.h"
#include "script/vm/dict_key.h"
#include "script/vm/hash_table.h"
#include "script/vm/struct_fields.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

struct DictKeyHasher {
    std::uint64_t operator()(const DictKey& k) const { return hashDictKey(k); }
    std::uint64_t operator()(const ScalarKeyView& k) const noexcept { return hashDictKey(k); }
    // An Int key equals only Int keys of its value (dictKeysEqual), so the
    // tables may find Int keys by value alone.
    static bool intKeyOf(const DictKey& k, std::int64_t& out) noexcept {
        const std::int64_t* i = k.intIfInt();
        if (i == nullptr) {
            return false;
        }
        out = *i;
        return true;
    }
    static bool intKeyOf(const ScalarKeyView& k, std::int64_t& out) noexcept {
        out = k.i;
        return k.kind == DictKeyKind::Int;
    }
    static const ScalarKeyView* textKeyOf(const ScalarKeyView& k) noexcept {
        return k.kind == DictKeyKind::String ? &k : nullptr;
    }
    static std::uint64_t hashText(const ScalarKeyView& k) noexcept { return hashTextKey(k.text, k.textHash); }
    static bool holdsText(const DictKey& stored, const ScalarKeyView& k) { return holdsText(stored, k.text); }
    static std::uint64_t keptTextHash(const ScalarKeyView& k) noexcept {
        return k.textHash == nullptr ? 0 : k.textHash->kept();
    }
    static const TextKeyView* textKeyOf(const TextKeyView& k) noexcept { return &k; }
    static std::uint64_t hashText(const TextKeyView& k) noexcept { return hashTextKey(k.text, k.textHash); }
    static bool holdsText(const DictKey& stored, const TextKeyView& k) { return holdsText(stored, k.text); }
    static bool holdsText(const DictKey& stored, std::string_view text) {
        if (stored.kind() != DictKeyKind::String) {
            if (stored.isValueless()) {
                throwValuelessKey();
            }
            return false;
        }
        return sameText(stored.textOfString(), text);
    }
    static ScalarKeyView intLookupKey(std::int64_t i) noexcept {
        return ScalarKeyView{.kind = DictKeyKind::Int, .b = false, .i = i, .text = {}};
    }
    // Every kind but text longer than a key holds inline compares in a few
    // loads, less than its hash costs.
    static bool comparesUnhashed(const ScalarKeyView& k) noexcept {
        return k.kind != DictKeyKind::String || k.text.size() <= DictKey::kInlineText;
    }
    // The tables keep an entry's hash in its key's spare bytes: an entry of
    // DictMap is 56 bytes rather than 64, and 1 M of them 8 MB less to fault
    // in and zero.
    static constexpr std::uint64_t kStoredHashMask = (std::uint64_t{1} << DictKey::kStoredHashBits) - 1;
    static void storeHash(const DictKey& k, std::uint64_t h) noexcept { k.storeHash(h); }
    static std::uint64_t storedHash(const DictKey& k) noexcept { return k.storedHash(); }
    // `h` already under kStoredHashMask.
    static bool storedHashIs(const DictKey& k, std::uint64_t h) noexcept { return k.storedHashIs(h); }
};
static_assert(sizeof(DictKey) == 24);
struct DictKeyEqual {
    bool operator()(const DictKey& a, const DictKey& b) const { return dictKeysEqual(a, b); }
    bool operator()(const DictKey& a, const ScalarKeyView& b) const { return dictKeysEqual(a, b); }
};
// Entries are std::pair<const DictKey, Value>; they come from the table's pool.
class DictMap : public ChainedHashTable<DictKey, Value, DictKeyHasher, DictKeyEqual, true> {
public:
    using ChainedHashTable::ChainedHashTable;
};

// Entries are const DictKey; they come from the table's pool.
class KeySet : public ChainedHashTable<DictKey, void, DictKeyHasher, DictKeyEqual, true> {
public:
    using ChainedHashTable::ChainedHashTable;
};

// An array's elements come from the block pool, as the objects they hold
// do: a tree made and dropped every frame is built in the same pages each
// time, whatever the C library's allocator would have done with them.
using ArrayElements = std::vector<Value, PoolAllocator<Value>>;

// Bools one byte each, as compiled code keeps the arrays of Bools it builds:
// a sieve of 2 M flags is 2 MB rather than 48 MB to fault in, fill and walk.
using PackedBools = std::vector<std::uint8_t, PoolAllocator<std::uint8_t>>;

// Its elements are Values, or (an array that has held Bools alone since it
// was empty) packed Bools. Compiled code and the run loop's element reads,
// writes and pushes take packed Bools as they are; everything else asks for
// values(), which turns them into Values first, for good.
class ArrayObject {
public:
    // The largest fill kept packed: one whose Values a fill would surely
    // have got the memory for too, so that a larger fill makes the Values and
    // fails where it always did.
    static constexpr std::int64_t kLargestPackedFill = std::int64_t{1} << 26;

    ArrayElements& values() const noexcept {
        if (packed_) [[unlikely]] {
            unpack();
        }
        return values_;
    }
    // The Values as they stand: none while the Bools are packed. For the
    // run loop's element reads and writes, whose index then falls outside
    // them and which only then ask whether packed Bools lie there.
    ArrayElements& storedValues() const noexcept { return values_; }
    [[nodiscard]] bool packed() const noexcept { return packed_; }
    // The packed Bools; empty unless packed().
    PackedBools& bools() const noexcept { return bools_; }
    [[nodiscard]] std::size_t size() const noexcept { return packed_ ? bools_.size() : values_.size(); }
    // An array with no elements keeps the Bools it is given packed.
    void keepBoolsPacked() noexcept {
        if (values_.empty()) packed_ = true;
    }
    // A Bool pushed onto packed Bools, or onto an empty array, which keeps
    // its Bools packed from then on; false, nothing done, for an array that
    // holds Values.
    bool pushPackedBool(bool b) {
        if (!packed_) {
            if (!values_.empty()) return false;
            packed_ = true;
        }
        bools_.push_back(b ? 1 : 0);
        return true;
    }
    // The array becomes count copies of the Bool, packed; count is at most
    // kLargestPackedFill. The old elements stay should the memory not come.
    void fillPackedBools(std::size_t count, bool b);
    // The array whose packed Bools these are.
    static ArrayObject& holding(PackedBools& bools) noexcept;

private:
    void unpack() const noexcept;

    mutable PackedBools bools_;
    mutable ArrayElements values_;
    mutable bool packed_ = false;
};

struct DictObject {
    DictMap map;
};

struct SetObject {
    KeySet set;
};

// Used first-in first-out.
struct QueueObject {
    std::deque<Value> items;
};

// Open: starts with its type name and no fields; fields are added by name.
struct StructObject {
    StructObject() = default;
    explicit StructObject(std::string_view typeName) : typeName(typeName) {}
    explicit StructObject(const SharedName& typeName) noexcept : typeName(typeName) {}
    // `shape` as StructFieldMap's ScalarCopy asks.
    StructObject(const SharedName& typeName, StructFieldMap::ScalarCopy tag, const StructFieldMap& shape) noexcept
        : typeName(typeName), fields(tag, shape) {}

    SharedName typeName;
    StructFieldMap fields;
};
// With its shared count, one 96-byte block for a JSON value.
static_assert(sizeof(StructObject) == 80);

// Not changed after it is made. The runtime's own enum values (bytecode
// constants, dictionary keys) carry no raw value.
struct EnumValue {
    std::string typeName;
    std::string caseName;
    bool hasRawValue = false;
    std::variant<std::monostate, std::int64_t, std::string> rawValue;
};

struct FunctionObject {
    std::uint32_t functionIndex = 0;
    // The index names a script function of the loaded program.
    bool isVmFunction = false;
};

// Carried only so that the kind numbering holds; nothing makes one.
struct ClosureObject {};

// Object and count in one block of the block pool: scripts make and drop
// arrays and structs by the million, and pool blocks sit close together with
// no header.
std::shared_ptr<ArrayObject> makeArrayObject();
std::shared_ptr<StructObject> makeStructObject(const SharedName& typeName);
// The same struct made as the Value in `slot`, which owns nothing (Nil, a
// scalar or a reference whose payload is clear): no share is moved or
// dropped on the way. Returns the new object.
StructObject* makeStructObjectIn(Value& slot, SharedName typeName);
std::shared_ptr<DictObject> makeDictObject();
// Empty with 8 buckets, as a new object has it.
void initDictMap(DictMap& map) noexcept;
void initKeySet(KeySet& set) noexcept;

// Inserts the field only when the instance has no field of that name; returns
// the field with that name and whether it was inserted.
std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, std::string_view name,
                                                              const Value& value);
std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, std::string_view name,
                                                              Value&& value);
inline std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, const SharedName& name,
                                                                     const Value& value) {
    return fields.tryEmplace(name, value);
}
inline std::pair<StructFieldMap::iterator, bool> structFieldsEmplace(StructFieldMap& fields, const SharedName& name,
                                                                     Value&& value) {
    return fields.tryEmplace(name, std::move(value));
}

// The entry with an equal key (inserted false), or a new entry holding a copy
// of the key and Nil (inserted true). Callers that set a value assign it to
// the returned entry's second member.
std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, const DictKey& key);
std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, DictKey&& key);
// As above; the key is made from the view only when an entry is inserted.
std::pair<DictMap::iterator, bool> dictFindOrInsert(DictMap& map, const ScalarKeyView& key);
std::pair<KeySet::iterator, bool> keySetInsert(KeySet& set, const DictKey& key);
std::pair<KeySet::iterator, bool> keySetInsert(KeySet& set, DictKey&& key);

}  // namespace BrackwenScript::Script::Runtime
