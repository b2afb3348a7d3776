#include "script/stdlib/json_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "script/vm/block_pool.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal {

namespace {

constexpr std::size_t kKindCount = 7;

// The names are interned once, not looked up per value.
struct JsonValueNames {
    Runtime::SharedName type{"JsonValue"};
    Runtime::SharedName kind{"kind"};
    // By kind number; null has no payload.
    std::array<Runtime::SharedName, kKindCount> payload{Runtime::SharedName(),         Runtime::SharedName("bool"),
                                                        Runtime::SharedName("int"),    Runtime::SharedName("float"),
                                                        Runtime::SharedName("string"), Runtime::SharedName("array"),
                                                        Runtime::SharedName("object")};
    // A JsonValue of each kind with its payload field still Nil, built
    // field by field once; values are copies of its bytes (it holds only
    // scalars), their fields already in walk order, and the payload is put
    // in its slot.
    std::array<Runtime::StructObject, kKindCount> prototype;
    std::array<std::uint32_t, kKindCount> payloadSlot{};

    JsonValueNames() {
        for (std::size_t k = 0; k < kKindCount; ++k) {
            prototype[k].typeName = type;
            Runtime::structFieldsEmplace(prototype[k].fields, kind, Value::fromInt(static_cast<std::int64_t>(k)));
            if (k != 0) {
                const auto field = Runtime::structFieldsEmplace(prototype[k].fields, payload[k], Value()).first;
                payloadSlot[k] = static_cast<std::uint32_t>(field - prototype[k].fields.begin());
            }
        }
    }
};

const JsonValueNames& jsonValueNames() {
    static const JsonValueNames names;
    return names;
}

// A parsed document is mostly small blocks of a few sizes (the value structs,
// strings, containers), made together and dropped together: they come from
// the block pool.
template <class T, class... Args>
std::shared_ptr<T> makePooled(Args&&... args) {
    return std::allocate_shared<T>(Runtime::PoolAllocator<T>(), std::forward<Args>(args)...);
}

// The first eight bytes of a name (zero past its end) as a number that
// orders as the bytes do; names that share it are compared whole.
// Read as whole words, the bytes of a name and no byte past it: from four
// bytes on, two loads that may overlap, each shifted to its bytes' places
// (an overlap puts equal bytes in equal places).
std::uint64_t namePrefix(std::string_view name) noexcept {
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return __builtin_bswap64(word);
    }
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        return std::uint64_t{__builtin_bswap32(first)} << 32 | std::uint64_t{__builtin_bswap32(last)} << (64 - 8 * n);
    }
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < n; ++i) {
        prefix |= std::uint64_t{static_cast<unsigned char>(p[i])} << (56 - 8 * i);
    }
    return prefix;
}

// A hash of a short text for the table of recent strings, eight bytes at a
// step, every bit of the text reaching the low bits that pick the slot.
std::uint64_t shortTextHash(std::string_view text) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
    std::uint64_t h = text.size() * kMultiplier;
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * kMultiplier;
        h ^= h >> 32;
    };
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        mix(word);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < left; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
        mix(word);
    }
    h ^= h >> 29;
    h *= kMultiplier;
    return h ^ (h >> 32);
}

// Most objects have a handful of members: those are sorted in place, with
// none of the scratch block a merge sort asks for. Stable either way.
constexpr std::size_t kInsertionSortMax = 16;
// Strings up to this length are looked up among the recent ones.
constexpr std::size_t kMaxSharedText = 24;
constexpr std::size_t kMaxTextSlots = 16384;

}  // namespace

JsonTreeMaker::JsonTreeMaker(std::size_t textSize)
    : textSlots_(std::bit_ceil(std::clamp<std::size_t>(textSize / 256, 16, kMaxTextSlots))) {}

Value JsonTreeMaker::make(JsonKind kind, Value payload) {
    const JsonValueNames& names = jsonValueNames();
    const auto k = static_cast<std::size_t>(kind);
    const Runtime::StructObject& prototype = names.prototype[k];
    auto object =
        makePooled<Runtime::StructObject>(prototype.typeName, Runtime::StructFieldMap::ScalarCopy{}, prototype.fields);
    if (kind != JsonKind::Null) {
        // The slot holds Nil, which has nothing to release: the payload is
        // made in its place rather than assigned.
        std::construct_at(&object->fields.at(names.payloadSlot[k]).second, std::move(payload));
    }
    return Value::fromStruct(std::move(object));
}

Value JsonTreeMaker::null() { return make(JsonKind::Null, Value()); }
Value JsonTreeMaker::boolean(bool value) { return make(JsonKind::Bool, Value::fromBool(value)); }
Value JsonTreeMaker::integer(std::int64_t value) { return make(JsonKind::Int, Value::fromInt(value)); }
Value JsonTreeMaker::number(double value) { return make(JsonKind::Float, Value::fromFloat(value)); }
Value JsonTreeMaker::string(std::string_view text) {
    return make(JsonKind::String, Value::fromSharedString(sharedText(text)));
}

// Short strings repeat in most documents (names, enum-like values): an equal
// text seen lately gives its block again instead of a new one. The String
// values then share a text as copies of one String value do, and a change to
// one of them still makes its own text first.
std::shared_ptr<std::string> JsonTreeMaker::sharedText(std::string_view text) {
    if (text.size() > kMaxSharedText) {
        return makePooled<std::string>(text);
    }
    if (recentTexts_.empty()) {
        recentTexts_.resize(textSlots_);
    }
    std::shared_ptr<std::string>& slot = recentTexts_[shortTextHash(text) & (textSlots_ - 1)];
    if (!slot || *slot != text) {
        slot = makePooled<std::string>(text);
    }
    return slot;
}

OpenArray JsonTreeMaker::openArray() {
    auto array = makePooled<Runtime::ArrayObject>();
    Runtime::ArrayObject* raw = array.get();
    return {make(JsonKind::Array, Value::fromArray(std::move(array))), raw};
}

void JsonTreeMaker::closeArray(const OpenArray& open, std::span<Value> elements) {
    // Exactly as large as the array.
    open.array->values().assign(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
}

OpenObject JsonTreeMaker::openObject() {
    auto dict = makePooled<Runtime::DictObject>();
    Runtime::initDictMap(dict->map);
    Runtime::DictObject* raw = dict.get();
    return {make(JsonKind::Object, Value::fromDict(std::move(dict))), raw};
}

void JsonTreeMaker::closeObject(const OpenObject& open, std::span<const std::string_view> names,
                                std::span<Value> values) {
    const std::size_t count = names.size();
    order_.resize(count);
    prefixes_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        order_[i] = static_cast<std::uint32_t>(i);
        prefixes_[i] = namePrefix(names[i]);
    }
    // Byte order of names: their first eight bytes decide most pairs.
    const auto byName = [names, prefixes = prefixes_.data()](std::uint32_t a, std::uint32_t b) {
        return prefixes[a] != prefixes[b] ? prefixes[a] < prefixes[b] : names[a] < names[b];
    };
    if (count > kInsertionSortMax) {
        std::stable_sort(order_.begin(), order_.end(), byName);
    } else {
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint32_t moving = order_[i];
            std::size_t j = i;
            for (; j > 0 && byName(moving, order_[j - 1]); --j) {
                order_[j] = order_[j - 1];
            }
            order_[j] = moving;
        }
    }
    Runtime::DictMap& map = open.dict->map;
    map.reserveEntries(count);
    // Members come out in ascending byte order of their names. A name
    // given more than once is one sorted run, in the order given: its entry
    // goes where the run's first would, holding the run's last value. Every
    // name inserted is then new to the table, so none is looked up.
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint32_t i = order_[at];
        if (at + 1 < count && prefixes_[order_[at + 1]] == prefixes_[i] && names[order_[at + 1]] == names[i]) {
            continue;
        }
        Runtime::ScalarKeyView key;
        key.kind = Runtime::DictKeyKind::String;
        key.text = names[i];
        map.emplaceAbsent(key, std::move(values[i]));
    }
}

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal
