/*
 * Converts script values to dictionary keys and back, and hashes and compares those keys. A key is
 * a tagged union: the kind byte says which member is alive, and the storage code constructs and
 * destroys members by hand around it. Conversion recurses between dictKeyOf and structKeyOf, which
 * share one path of the structs in progress, and a single field without a key leaves the whole
 * struct without one. Struct fields are sorted on the way in, because hashing and equality later
 * walk them by position.
 */
#include "script/vm/dict_key.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <variant>

#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Runtime {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void throwWrongKind() { throw std::bad_variant_access{}; }

// Lets the raw kind byte be switched on directly; that byte can also hold kValuelessKind, which is
// no DictKeyKind enumerator.
constexpr std::uint8_t kindByte(DictKeyKind k) { return static_cast<std::uint8_t>(k); }

}  // namespace

// ---- DictKey storage -------------------------------------------------------

void DictKey::reset() noexcept {
    switch (kind_) {
        case kindByte(DictKeyKind::String):
            // Only long text owns a block; for inline text spare_ is a length from 0 to 16 and
            // there is nothing to free.
            if (spare_ == kLongText) {
                delete[] long_.data;
            }
            // moveFrom writes this byte for String keys only, so without the clearing the
            // long-text mark would outlive the freed block.
            spare_ = 0;
            break;
        case kindByte(DictKeyKind::Enum):
            e_.~shared_ptr();
            break;
        case kindByte(DictKeyKind::StructKey):
            sk_.~shared_ptr();
            break;
        default:
            break;
    }
    // With the kind valueless, a second reset or the destructor finds nothing left to release.
    kind_ = kValuelessKind;
}

// Builds into a valueless key, so a throw while copying leaves it valueless.
void DictKey::copyFrom(const DictKey& other) {
    kind_ = kValuelessKind;
    switch (other.kind_) {
        case kindByte(DictKeyKind::Nil):
            break;
        case kindByte(DictKeyKind::Bool):
            b_ = other.b_;
            break;
        case kindByte(DictKeyKind::Int):
            i_ = other.i_;
            break;
        case kindByte(DictKeyKind::String):
            setText(other.textOfString());
            break;
        case kindByte(DictKeyKind::Enum):
            ::new (&e_) std::shared_ptr<const EnumKey>(other.e_);
            break;
        case kindByte(DictKeyKind::StructKey):
            ::new (&sk_) std::shared_ptr<const StructKey>(other.sk_);
            break;
        // A valueless source gives a valueless copy rather than an error.
        default:
            return;
    }
    // Set last, once the member is fully built: reset trusts the kind and would otherwise free
    // text or a pointer that was not constructed.
    kind_ = other.kind_;
}

// Into a key holding no text (its kind still unset, so a throw leaves it
// as it was).
void DictKey::setText(std::string_view text) { setTextInline(text); }

// Constructs over raw union storage without destroying what was there, so the destination must own
// nothing: either new or just reset. The stored hash bits are not carried over.
void DictKey::moveFrom(DictKey& other) noexcept {
    kind_ = other.kind_;
    switch (other.kind_) {
        case kindByte(DictKeyKind::Bool):
            b_ = other.b_;
            break;
        case kindByte(DictKeyKind::Int):
            i_ = other.i_;
            break;
        case kindByte(DictKeyKind::String):
            // The text's bytes, or its block, move; the key left behind
            // holds empty text.
            spare_ = other.spare_;
            std::memcpy(text_, other.text_, kInlineText);
            other.spare_ = 0;
            break;
        case kindByte(DictKeyKind::Enum):
            // Shared, not taken: a key left behind by a move still has its names.
            ::new (&e_) std::shared_ptr<const EnumKey>(other.e_);
            break;
        // The source stays a StructKey but with a null pointer, which is why hashing, equality and
        // dictKeyToValue each accept a null struct key.
        case kindByte(DictKeyKind::StructKey):
            ::new (&sk_) std::shared_ptr<const StructKey>(std::move(other.sk_));
            break;
        default:
            break;
    }
}

DictKey::DictKey(const DictKey& other) { copyFrom(other); }
DictKey::DictKey(DictKey&& other) noexcept { moveFrom(other); }

DictKey& DictKey::operator=(const DictKey& other) {
    if (this != &other) {
        // The copy is made first because it may throw; at that point this key still has its old
        // content. The remaining steps cannot throw.
        DictKey copy(other);
        reset();
        moveFrom(copy);
    }
    return *this;
}

DictKey& DictKey::operator=(DictKey&& other) noexcept {
    // On self-assignment reset would destroy the very content about to be moved.
    if (this != &other) {
        reset();
        moveFrom(other);
    }
    return *this;
}

DictKey DictKey::fromBool(bool b) noexcept {
    DictKey k;
    k.kind_ = kindByte(DictKeyKind::Bool);
    k.b_ = b;
    return k;
}

DictKey DictKey::fromInt(std::int64_t i) noexcept {
    DictKey k;
    k.kind_ = kindByte(DictKeyKind::Int);
    k.i_ = i;
    return k;
}

DictKey DictKey::fromString(std::string_view text) {
    DictKey k;
    k.setText(text);
    // Until this line the key is Nil, so if the allocation in setText throws, the destructor has
    // nothing to free.
    k.kind_ = kindByte(DictKeyKind::String);
    return k;
}

DictKey DictKey::fromEnum(std::string typeName, std::string caseName) {
    // The kind changes only after the shared pointer exists; if make_shared throws, the key is
    // destroyed as a plain Nil.
    DictKey k;
    ::new (&k.e_) std::shared_ptr<const EnumKey>(
        std::make_shared<const EnumKey>(EnumKey{std::move(typeName), std::move(caseName)}));
    k.kind_ = kindByte(DictKeyKind::Enum);
    return k;
}

// A null pointer is accepted and gives a StructKey key that equals only another null one.
DictKey DictKey::fromStructKey(std::shared_ptr<const StructKey> key) noexcept {
    DictKey k;
    ::new (&k.sk_) std::shared_ptr<const StructKey>(std::move(key));
    k.kind_ = kindByte(DictKeyKind::StructKey);
    return k;
}

void DictKey::requireKind(DictKeyKind k) const {
    if (kind_ != kindByte(k)) {
        throwWrongKind();
    }
}

bool DictKey::asBool() const {
    requireKind(DictKeyKind::Bool);
    return b_;
}
std::int64_t DictKey::asInt() const {
    requireKind(DictKeyKind::Int);
    return i_;
}
// The view points into the key itself for inline text, or into its block for long text, so it must
// not be used after the key is reset, reassigned or destroyed.
std::string_view DictKey::asString() const {
    requireKind(DictKeyKind::String);
    return textOfString();
}
const EnumKey& DictKey::asEnum() const {
    requireKind(DictKeyKind::Enum);
    // Needs no null test: fromEnum always allocates, and copies and moves both share the pointer
    // instead of taking it.
    return *e_;
}
const std::shared_ptr<const StructKey>& DictKey::asStructKey() const {
    requireKind(DictKeyKind::StructKey);
    return sk_;
}

// ---- Value -> key ------------------------------------------------------------

namespace {

// The structs being converted, outermost first: a struct met again on this
// path reaches itself and has no key; so has a nesting deeper than the limit.
using StructPath = std::vector<const StructObject*>;

std::shared_ptr<const StructKey> structKeyOf(const Value& v, StructPath& path);

std::optional<DictKey> dictKeyOf(const Value& v, StructPath& path) {
    const Value& d = *derefValue(&v);
    switch (d.kind()) {
        case ValueKind::Nil:
            return DictKey();
        case ValueKind::Bool:
            return DictKey::fromBool(d.asBool());
        case ValueKind::Int:
            return DictKey::fromInt(d.asInt());
        case ValueKind::String:
            // A String value with no text behind it has no key, which keeps it distinct from an
            // empty string.
            if (d.hasNullReference()) {
                return std::nullopt;
            }
            return DictKey::fromString(d.asString());
        case ValueKind::Enum: {
            const auto& e = d.asEnum();
            if (!e) {
                return std::nullopt;
            }
            return DictKey::fromEnum(e->typeName, e->caseName);
        }
        case ValueKind::Struct: {
            auto key = structKeyOf(d, path);
            if (!key) {
                return std::nullopt;
            }
            return DictKey::fromStructKey(std::move(key));
        }
        // Listed one by one rather than under a default, so that control gets past the switch only
        // for a kind outside the enumerators.
        case ValueKind::Float:
        case ValueKind::Array:
        case ValueKind::Set:
        case ValueKind::Dict:
        case ValueKind::Queue:
        case ValueKind::Function:
        case ValueKind::Closure:
        case ValueKind::Ref:
            return std::nullopt;
    }
    throwWrongKind();  // valueless
}

std::shared_ptr<const StructKey> structKeyOf(const Value& v, StructPath& path) {
    // valueToStructKey arrives here directly, without dictKeyOf's dereference and kind test, so
    // both are done again.
    const Value& d = *derefValue(&v);
    if (d.isValueless()) {
        throwWrongKind();
    }
    if (!d.is(ValueKind::Struct) || !d.asStruct()) {
        return nullptr;
    }
    const StructObject* obj = d.asStruct().get();
    // The outermost struct sees an empty path, so 256 nested structs are accepted and the 257th is
    // refused. Only ancestors are on the path: one struct held by two sibling fields is fine,
    // while a struct whose field leads back to it is not.
    if (path.size() >= static_cast<std::size_t>(kMaxStructKeyDepth) ||
        std::find(path.begin(), path.end(), obj) != path.end()) {
        return nullptr;
    }

    using FieldEntry = StructFieldMap::value_type;
    // Pointers to the map's entries are sorted, which leaves the struct untouched and copies no
    // names or values.
    std::vector<const FieldEntry*> sorted;
    sorted.reserve(obj->fields.size());
    for (const FieldEntry& f : obj->fields) {
        sorted.push_back(&f);
    }
    // Two structs with the same fields in a different order must give the same key: {b, a} and {a,
    // b} both become a, b.
    std::sort(sorted.begin(), sorted.end(),
              [](const FieldEntry* a, const FieldEntry* b) { return a->first.text() < b->first.text(); });

    auto key = std::make_shared<StructKey>();
    key->typeName = obj->typeName;
    key->fields.reserve(sorted.size());

    path.push_back(obj);
    // Pops on every way out, including the early return below and a throw from a nested field; a
    // leftover entry would make a later sibling look like a cycle.
    struct PopOnExit {
        StructPath& p;
        ~PopOnExit() { p.pop_back(); }
    } popOnExit{path};
    for (const FieldEntry* f : sorted) {
        std::optional<DictKey> fieldKey = dictKeyOf(f->second, path);
        if (!fieldKey) {
            return nullptr;
        }
        key->fields.emplace_back(f->first, std::move(*fieldKey));
    }
    return key;
}

}  // namespace

std::optional<DictKey> valueToDictKey(const Value& v) {
    StructPath path;
    return dictKeyOf(v, path);
}

std::shared_ptr<const StructKey> valueToStructKey(const Value& v) {
    StructPath path;
    return structKeyOf(v, path);
}

// Being noexcept, it answers a valueless value with an empty result through the default case,
// where dictKeyOf would throw.
std::optional<ScalarKeyView> ScalarKeyView::of(const Value& v) noexcept {
    const Value& d = *derefValue(&v);
    switch (d.kind()) {
        case ValueKind::Nil:
            return ScalarKeyView{};
        case ValueKind::Bool:
            return ScalarKeyView{.kind = DictKeyKind::Bool, .b = d.asBool(), .i = 0, .text = {}};
        case ValueKind::Int:
            return ScalarKeyView{.kind = DictKeyKind::Int, .b = false, .i = d.asInt(), .text = {}};
        case ValueKind::String:
            if (d.hasNullReference()) {
                return std::nullopt;
            }
            return ScalarKeyView{
                .kind = DictKeyKind::String, .b = false, .i = 0, .text = d.asString(), .textHash = d.textKeyHash()};
        default:
            return std::nullopt;
    }
}

// ---- key -> Value ------------------------------------------------------------

Value enumKeyToValue(const EnumKey& k) {
    auto e = std::make_shared<EnumValue>();
    e->typeName = k.typeName;
    e->caseName = k.caseName;
    return Value::fromEnum(std::move(e));
}

Value dictKeyToValue(const DictKey& k) {
    switch (k.kind()) {
        case DictKeyKind::Nil:
            return Value();
        case DictKeyKind::Bool:
            return Value::fromBool(k.asBool());
        case DictKeyKind::Int:
            return Value::fromInt(k.asInt());
        case DictKeyKind::String:
            return Value::fromString(std::string(k.asString()));
        case DictKeyKind::Enum:
            return enumKeyToValue(k.asEnum());
        case DictKeyKind::StructKey: {
            const auto& sk = k.asStructKey();
            // A null struct key turns into a Struct value with no object.
            if (!sk) {
                return Value::fromStruct(nullptr);
            }
            auto obj = std::make_shared<StructObject>(sk->typeName);
            for (const auto& [name, fieldKey] : sk->fields) {
                // Recurses through nested struct keys, building a new object at each level.
                structFieldsEmplace(obj->fields, name, dictKeyToValue(fieldKey));
            }
            return Value::fromStruct(std::move(obj));
        }
    }
    throwWrongKind();  // valueless
}

// ---- hash and equality ---------------------------------------------------------

std::uint64_t hashDictKey(const DictKey& k) {
    switch (k.kind()) {
        case DictKeyKind::Nil:
            return 0;
        case DictKeyKind::Bool: {
            // Hashes a single byte, 0 or 1, so true is not hashed like Int 1, which runs through
            // eight bytes.
            const char byte = k.asBool() ? 1 : 0;
            return fnv1a64(std::string_view(&byte, 1));
        }
        case DictKeyKind::Int:
            return hashIntKey(k.asInt());
        case DictKeyKind::String:
            return fnv1a64(k.asString());
        case DictKeyKind::Enum: {
            const EnumKey& e = k.asEnum();
            // Hashing the two names separately keeps the boundary between them: "ab" with "c" does
            // not feed the same bytes as "a" with "bc".
            return hashCombine(fnv1a64(e.typeName), fnv1a64(e.caseName));
        }
        case DictKeyKind::StructKey: {
            const auto& sk = k.asStructKey();
            // Shares the hash 0 with Nil; equality still tells them apart by kind.
            if (!sk) {
                return 0;
            }
            // The combination depends on order, so it relies on the fields being sorted. A struct
            // without fields hashes as its type name alone.
            std::uint64_t h = fnv1a64(sk->typeName);
            for (const auto& [name, fieldKey] : sk->fields) {
                h = hashCombine(h, fnv1a64(name));
                h = hashCombine(h, hashDictKey(fieldKey));
            }
            return h;
        }
    }
    throwWrongKind();  // valueless
}

bool structKeysEqual(const StructKey* a, const StructKey* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    // Copied keys share one StructKey, so this settles them without walking the fields.
    if (a == b) {
        return true;
    }
    // The equal field counts checked here are what allow the loop to index both vectors with one
    // counter.
    if (a->typeName != b->typeName || a->fields.size() != b->fields.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a->fields.size(); ++i) {
        if (a->fields[i].first != b->fields[i].first || !dictKeysEqual(a->fields[i].second, b->fields[i].second)) {
            return false;
        }
    }
    return true;
}

// Gives the header's inline comparison a way to raise the error, as throwWrongKind is local to
// this source file.
void throwValuelessKey() { throwWrongKind(); }

bool dictKeysEqual(const DictKey& a, const DictKey& b) {
    // Tested before the kinds are compared; otherwise a valueless key against an Int key would
    // quietly answer false instead of raising.
    if (a.isValueless() || b.isValueless()) {
        throwWrongKind();
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case DictKeyKind::Nil:
            return true;
        case DictKeyKind::Bool:
            return a.asBool() == b.asBool();
        case DictKeyKind::Int:
            return a.asInt() == b.asInt();
        case DictKeyKind::String:
            return a.asString() == b.asString();
        case DictKeyKind::Enum:
            return a.asEnum().typeName == b.asEnum().typeName && a.asEnum().caseName == b.asEnum().caseName;
        case DictKeyKind::StructKey:
            return structKeysEqual(a.asStructKey().get(), b.asStructKey().get());
    }
    throwWrongKind();
}

}  // namespace BrackwenScript::Script::Runtime
