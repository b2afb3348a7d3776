#include "script/vm/value.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/value_text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace BrackwenScript::Script::Runtime {

void Value::throwWrongKind() { throw std::bad_variant_access{}; }

constinit ValueDetail::TextBlockShape ValueDetail::gTextBlockShape;

namespace {

// Every reference kind's payload is a std::shared_ptr<T> for its own T, yet
// what a release, a new share or a null test does is the same for every T:
// the element pointer is only carried, and the count lives in the control
// block, which calls the destructor recorded when the object was made. So
// those go through the payload as a std::shared_ptr<void>. That relies on
// every std::shared_ptr<T> being laid out alike (the element pointer and the
// control block pointer): the asserts below check size and alignment, and
// the value tests follow every kind's count through copies, moves and
// releases made this way.
using AnyShare = std::shared_ptr<void>;

template <class... T>
constexpr bool sharesAreAlike() {
    return ((sizeof(std::shared_ptr<T>) == sizeof(AnyShare) && alignof(std::shared_ptr<T>) == alignof(AnyShare)) &&
            ...);
}
static_assert(sharesAreAlike<std::string, EnumValue, StructObject, ArrayObject, SetObject, DictObject, QueueObject,
                             FunctionObject, ClosureObject>());

// Releasing an object releases what it holds, depth first on the machine
// stack: a script's list of a few hundred thousand structs, each holding the
// next, would overflow it. Past this depth a last share is set aside
// instead, and the outermost release drops the set-aside shares one by one,
// each again at most this deep. Everything is released before the outermost
// release returns, as before.
constexpr int kNestedReleaseLimit = 64;
thread_local int tReleaseDepth = 0;
thread_local std::vector<AnyShare>* tSetAside = nullptr;

[[gnu::noinline, gnu::cold]] bool setAside(AnyShare& share) noexcept {
    try {
        if (tSetAside == nullptr) {
            tSetAside = new std::vector<AnyShare>();
        }
        tSetAside->push_back(std::move(share));
        return true;
    } catch (const std::bad_alloc&) {
        // Without room to set it aside, it goes depth first after all.
        return false;
    }
}

// A String's text as fromString makes it: with its hash, in one block with
// the share count (56 bytes, in the 64 the C library's allocator took for a
// text and its count alone).
struct TextBlock {
    explicit TextBlock(std::string&& t) noexcept : text(std::move(t)) {}
    explicit TextBlock(std::string_view t) : text(t) {}
    // The packed text's bytes written as two words into the string's own
    // buffer (no copy of a variable length), then cut to its length. The
    // length byte gives way to the string's end: byte 15 is where a text of
    // 15 bytes ends.
    explicit TextBlock(Value::PackedText t) : text(Value::kPackedTextLimit, '\0') {
        const std::uint64_t high = t.hi & ~(std::uint64_t{0xff} << 56);
        std::memcpy(text.data(), &t.lo, sizeof t.lo);
        std::memcpy(text.data() + sizeof t.lo, &high, sizeof high);
        // Never more than the bytes written (a packed text's length never is):
        // said so that the cut is only a shorter end.
        text.resize(std::min<std::size_t>(t.hi >> 56, Value::kPackedTextLimit));
    }
    std::string text;
    TextKeyHash hash;
};
static_assert(offsetof(TextBlock, hash) - offsetof(TextBlock, text) == ValueDetail::kKeyHashAfterText);

// Each thread keeps the text blocks it freed last (up to kMostKept) for the
// texts it makes next: a text made and dropped in every round of a loop
// (`"item" + i`) then costs a push and a pop of a list rather than the C
// library's free and malloc. Not from the block pool, whose lock a process
// with more than one thread takes for every block (building text ran 7-16 %
// slower there). A block may be freed on another thread than the one that
// made it; it joins that thread's list, and every block comes from and goes
// back to operator new and delete. A thread's list is emptied as it ends
// (by a thread_local owner, made at its first block kept); a block freed
// later still, by another thread_local's destructor, goes straight back.
// Under the address sanitizer, a kept block is poisoned as a freed one would
// be.
struct KeptTextBlock {
    KeptTextBlock* next;
};
enum class KeptTextBlocks : std::uint8_t { NotYet, Kept, Gone };
constexpr std::uint32_t kMostKept = 256;
thread_local constinit KeptTextBlock* tKeptTextBlocks = nullptr;
thread_local constinit std::uint32_t tKeptTextBlockCount = 0;
thread_local constinit KeptTextBlocks tKeptTextBlocksState = KeptTextBlocks::NotYet;

void poisonKept([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
void unpoisonKept([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

// The size of every block kept: a text block with its share count, asked
// for exactly (the C library's allocator makes 56 bytes a 64-byte chunk, 64
// bytes an 80-byte one).
constexpr std::size_t kKeptBlockBytes = sizeof(void*) + 2 * sizeof(int) + sizeof(TextBlock);

struct KeptTextBlocksOwner {
    KeptTextBlocksOwner() = default;
    KeptTextBlocksOwner(const KeptTextBlocksOwner&) = delete;
    KeptTextBlocksOwner& operator=(const KeptTextBlocksOwner&) = delete;
    ~KeptTextBlocksOwner() {
        tKeptTextBlocksState = KeptTextBlocks::Gone;
        while (KeptTextBlock* block = tKeptTextBlocks) {
            unpoisonKept(block, kKeptBlockBytes);
            tKeptTextBlocks = block->next;
            ::operator delete(block, kKeptBlockBytes);
        }
        tKeptTextBlockCount = 0;
    }
};

// Puts a freed block on this thread's list, which is in use and has room.
inline void keepTextBlock(void* p) noexcept {
    auto* block = static_cast<KeptTextBlock*>(p);
    block->next = tKeptTextBlocks;
    tKeptTextBlocks = block;
    ++tKeptTextBlockCount;
    poisonKept(block, kKeptBlockBytes);
}

// A freed block where the list is not in use yet (it is made now), no
// longer (the thread is ending) or full.
[[gnu::noinline, gnu::cold]] void keepOrFreeTextBlock(void* p) noexcept {
    if (tKeptTextBlocksState == KeptTextBlocks::NotYet) {
        static thread_local KeptTextBlocksOwner owner;
        tKeptTextBlocksState = KeptTextBlocks::Kept;
    }
    if (tKeptTextBlocksState == KeptTextBlocks::Gone || tKeptTextBlockCount >= kMostKept) {
        ::operator delete(p, kKeptBlockBytes);
        return;
    }
    keepTextBlock(p);
}

// What allocate_shared gets text blocks (with their share counts) from.
template <class T>
struct TextBlockAllocator {
    using value_type = T;
    static_assert(sizeof(T) <= kKeptBlockBytes && alignof(T) <= alignof(std::max_align_t));
    TextBlockAllocator() noexcept = default;
    template <class U>
    TextBlockAllocator(const TextBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n == 1) {
            if (KeptTextBlock* block = tKeptTextBlocks) {
                unpoisonKept(block, kKeptBlockBytes);
                tKeptTextBlocks = block->next;
                --tKeptTextBlockCount;
                return reinterpret_cast<T*>(block);
            }
            return static_cast<T*>(::operator new(kKeptBlockBytes));
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        if (tKeptTextBlocksState != KeptTextBlocks::Kept || tKeptTextBlockCount >= kMostKept) {
            keepOrFreeTextBlock(p);
            return;
        }
        keepTextBlock(p);
    }
    template <class U>
    bool operator==(const TextBlockAllocator<U>&) const noexcept {
        return true;
    }
};

// Learns where texts keep their hash from `share`, one made as fromString
// makes them, whose block's text and hash stand at `text` and `hash`.
bool learnTextBlockShape(const std::shared_ptr<std::string>& share, const void* text, const void* hash) noexcept {
    const unsigned char* words[2];
    static_assert(sizeof(share) == sizeof(words));
    std::memcpy(words, static_cast<const void*>(&share), sizeof(words));
    const unsigned char* control = words[1];
    const auto* textAt = static_cast<const unsigned char*>(text);
    // The block lies inside the control block's allocation, after its counts.
    if (words[0] != textAt || control == nullptr || textAt <= control || textAt - control > 64) {
        return false;
    }
    const void* vtable;
    std::memcpy(&vtable, control, sizeof(vtable));
    ValueDetail::TextBlockShape& shape = ValueDetail::gTextBlockShape;
    shape.textOffset.store(textAt - control, std::memory_order_relaxed);
    shape.hashOffset.store(static_cast<const unsigned char*>(hash) - control, std::memory_order_relaxed);
    shape.vtable.store(vtable, std::memory_order_release);
    return true;
}

// A new block holding text (a std::string moved in, or bytes copied in).
template <class Text>
[[gnu::always_inline]] inline std::shared_ptr<std::string> newTextBlock(Text&& text) {
    auto block = std::allocate_shared<TextBlock>(TextBlockAllocator<TextBlock>(), std::forward<Text>(text));
    std::string* const at = &block->text;
    const TextKeyHash* const kept = &block->hash;
    std::shared_ptr<std::string> share(std::move(block), at);
    [[maybe_unused]] static const bool learned = learnTextBlockShape(share, at, kept);
    return share;
}

// The short texts a thread made last, each held by a share: 2-way sets
// picked by the text's key (textKey), the text a set gave or took last
// first. A text of up to Value::kPackedTextLimit bytes is its own key (its
// bytes and length, as Value::PackedText holds them), so a hit compares two
// words and reads nothing of the cached text's block; a longer one's key is
// its length and hash (shortTextHash), and a hit compares its bytes too.
// Made at a thread's first short text and freed, with the shares it holds,
// when the thread ends (by a thread_local owner; a text made later still, by
// another thread_local's destructor, is made without it).
//
// Where texts are seldom made twice (every one a new name, number or
// message) the cache only costs: each text made is looked up, enters it and
// later pushes out a text made long before, touching its cold block; and a
// number's text made only to be joined no longer lets the sum be made in
// its own bytes, as the cache shares it. A hit saves an allocation but a
// miss costs more than that, so the cache pays only where most texts made
// are found (word counts find nearly all; ten thousand words made in turn
// through its four thousand places find a quarter and ran 1.2 times as
// long with it). So the misses are counted over windows of kWindow texts,
// and after a window with fewer than kFewestHits texts found, the next
// short texts are made without the cache: one
// window's worth after the first such window, twice as many after each
// further one in a row (up to kMostSkipped), none after a window with
// enough hits. A run of new texts then pays for one window in a thousand.
// (Misses are counted rather than hits: a hit, the common case, then
// writes only the window's count.)
struct ShortTextCache {
    static constexpr std::size_t kSets = 2048;
    static constexpr std::uint32_t kWindow = 256;
    static constexpr std::uint32_t kFewestHits = kWindow * 3 / 4;
    static constexpr std::uint32_t kMostSkipped = kWindow << 10;
    // The key of a way that holds no text: its length byte is one no text has.
    static constexpr Value::PackedText kNoText = {0, ~std::uint64_t{0}};
    struct alignas(64) Set {
        Value::PackedText key[2] = {kNoText, kNoText};
        std::shared_ptr<std::string> share[2];
    };
    Set sets[kSets];
    std::uint32_t windowLeft = kWindow;
    std::uint32_t windowMisses = 0;
    // Texts to skip after the next window with too few hits.
    std::uint32_t nextSkipped = kWindow;
};
static_assert(sizeof(ShortTextCache::Set) == 64);
thread_local constinit ShortTextCache* tShortTexts = nullptr;
thread_local constinit bool tShortTextsGone = false;
// Short texts still to be made without the cache.
thread_local constinit std::uint32_t tShortTextsSkipped = 0;

struct ShortTextCacheOwner {
    ShortTextCacheOwner() = default;
    ShortTextCacheOwner(const ShortTextCacheOwner&) = delete;
    ShortTextCacheOwner& operator=(const ShortTextCacheOwner&) = delete;
    ~ShortTextCacheOwner() {
        delete tShortTexts;
        tShortTexts = nullptr;
        tShortTextsGone = true;
    }
};

[[gnu::noinline, gnu::cold]] ShortTextCache* makeShortTextCache() noexcept {
    if (tShortTextsGone) {
        return nullptr;
    }
    static thread_local ShortTextCacheOwner owner;
    tShortTexts = new (std::nothrow) ShortTextCache();
    return tShortTexts;
}

// Where the cache looks a short text up: a few multiplies over the text's
// words (the first and last ones overlapping), not its key hash, which would
// cost a multiply per byte for every text made, used as a key or not. A
// text found in the cache has its key hash kept from its first use as a
// key, so it is still hashed once.
[[gnu::always_inline]] inline std::uint64_t shortTextHash(std::string_view text) noexcept {
    constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ULL;
    const std::size_t n = text.size();
    const char* p = text.data();
    std::uint64_t h = (n + 1) * kMix;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            h = (h ^ w) * kMix;
        }
        std::uint64_t last;
        std::memcpy(&last, p + n - 8, sizeof last);
        h = (h ^ last) * kMix;
    } else if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        h = (h ^ (first | (std::uint64_t{last} << 32))) * kMix;
    } else if (n > 0) {
        const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        h = (h ^ (byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16))) * kMix;
    }
    return h ^ (h >> 29);
}

// Whether this short text is to be looked for in the cache (false while
// texts are made without it).
inline bool shortTextLookedUp() noexcept {
    if (tShortTextsSkipped == 0) {
        return true;
    }
    --tShortTextsSkipped;
    return false;
}

// A new block holding text, or owned's bytes (the same) when owned is not null.
std::shared_ptr<std::string> newTextBlock(std::string_view text, std::string* owned) {
    if (owned != nullptr) {
        return newTextBlock(std::move(*owned));
    }
    return newTextBlock(text);
}

// The cache's key of a text of at most Value::kSharedTextLimit bytes: the
// text packed, or for a longer one its hash and its length (in the top
// byte, as a packed text has it, so that no long text's key is a short
// one's).
[[gnu::always_inline]] inline Value::PackedText textKey(std::string_view text) noexcept {
    if (text.size() <= Value::kPackedTextLimit) {
        return packedText(packBytes(text.data(), text.size()), text.size());
    }
    return {shortTextHash(text), std::uint64_t{text.size()} << 56};
}

// A new block holding the text whose key's words are lo and hi
// (sharedShortText's arguments).
[[gnu::noinline]] std::shared_ptr<std::string> newTextBlock(std::uint64_t lo, std::uint64_t hi, const char* bytes,
                                                            std::string* owned) {
    if (bytes == nullptr) {
        return newTextBlock(Value::PackedText{lo, hi});
    }
    return newTextBlock(std::string_view(bytes, hi >> 56), owned);
}

// Whether the way of the set holds the text whose key's words are lo and hi.
[[gnu::always_inline]] inline bool holdsText(const ShortTextCache::Set& set, int way, std::uint64_t lo,
                                             std::uint64_t hi, const char* bytes) noexcept {
    const std::size_t size = hi >> 56;
    return set.key[way].lo == lo && set.key[way].hi == hi &&
           (size <= Value::kPackedTextLimit || sameText(*set.share[way], std::string_view(bytes, size)));
}

// A text of at most Value::kSharedTextLimit bytes, whose key's words
// (textKey) are lo and hi, as a share of the cached equal text, or of a new
// block that the cache then holds too. bytes is the text's, or null for a
// packed text made in registers; owned, when not null, holds the same bytes
// and may be moved into a new block. A long text's hit compares the bytes,
// not only the key. The key comes as two words, never as one 16-byte copy:
// the caller has just made them, and a 16-byte read of them as stored word
// by word would wait for both stores to reach the cache.
[[gnu::noinline]] std::shared_ptr<std::string> sharedShortText(std::uint64_t lo, std::uint64_t hi, const char* bytes,
                                                               std::string* owned) {
    ShortTextCache* cache = tShortTexts;
    if (cache == nullptr && (cache = makeShortTextCache()) == nullptr) {
        return newTextBlock(lo, hi, bytes, owned);
    }
    if (--cache->windowLeft == 0) {
        if (cache->windowMisses > ShortTextCache::kWindow - ShortTextCache::kFewestHits) {
            tShortTextsSkipped = cache->nextSkipped;
            cache->nextSkipped = std::min(2 * cache->nextSkipped, ShortTextCache::kMostSkipped);
        } else {
            cache->nextSkipped = ShortTextCache::kWindow;
        }
        cache->windowLeft = ShortTextCache::kWindow;
        cache->windowMisses = 0;
    }
    // The set is picked by the top bits of the key's words, each stirred by
    // its own multiply (which every bit of either word reaches), or of a long
    // text's hash.
    constexpr int kSetBits = std::countr_zero(ShortTextCache::kSets);
    const std::uint64_t stirred =
        (hi >> 56) <= Value::kPackedTextLimit ? (lo * 0x9e3779b97f4a7c15ULL ^ hi * 0xc2b2ae3d27d4eb4fULL) : lo;
    ShortTextCache::Set& set = cache->sets[stirred >> (64 - kSetBits)];
    if (holdsText(set, 0, lo, hi, bytes)) {
        return set.share[0];
    }
    if (holdsText(set, 1, lo, hi, bytes)) {
        std::swap(set.share[0], set.share[1]);
        set.key[1] = set.key[0];
        set.key[0].lo = lo;
        set.key[0].hi = hi;
        return set.share[0];
    }
    ++cache->windowMisses;
    std::shared_ptr<std::string> share = newTextBlock(lo, hi, bytes, owned);
    set.share[1] = std::move(set.share[0]);
    set.key[1] = set.key[0];
    set.share[0] = share;
    set.key[0].lo = lo;
    set.key[0].hi = hi;
    return share;
}

[[gnu::always_inline]] inline std::shared_ptr<std::string> sharedShortText(std::string_view text, std::string* owned) {
    const Value::PackedText key = textKey(text);
    return sharedShortText(key.lo, key.hi, text.data(), owned);
}

[[gnu::noinline, gnu::cold]] void dropSetAside() noexcept {
    std::vector<AnyShare>* const list = tSetAside;
    ++tReleaseDepth;
    while (!list->empty()) {
        AnyShare share = std::move(list->back());
        list->pop_back();
        share.reset();
    }
    --tReleaseDepth;
    tSetAside = nullptr;
    delete list;
}

}  // namespace

// An object's share moves word by word, as copyPayload moves a payload: it
// was stored word by word just before (the result of making the object),
// and one 16-byte read of it cannot be forwarded from those stores, so it
// waits for them, and for every store before them (the new object's own,
// into memory that may not be in the cache yet), to reach the cache. The
// source is left empty, as a moved-from pointer is. A text's share moves
// whole: its block is most often found made already (a shared short text).
template <class T>
void Value::constructShared(ValueKind k, std::shared_ptr<T>&& p) noexcept {
    kind_ = static_cast<std::uint8_t>(k);
    if constexpr (std::is_same_v<T, std::string>) {
        ::new (static_cast<void*>(payload_)) std::shared_ptr<T>(std::move(p));
    } else {
        static_assert(sizeof(std::shared_ptr<T>) == sizeof(payload_));
        auto* from = reinterpret_cast<unsigned char*>(std::addressof(p));
        copyPayload(payload_, from);
        storePayload(from, 0, 0);
    }
}

template <class T>
const std::shared_ptr<T>& Value::sharedAs(ValueKind k) const {
    if (kind_ != static_cast<std::uint8_t>(k)) {
        throwWrongKind();
    }
    return *std::launder(reinterpret_cast<const std::shared_ptr<T>*>(payload_));
}

bool Value::hasNullReference() const noexcept { return isReferenceKind() && anyShare(payload_) == nullptr; }

void Value::releasePayload(unsigned char* payload) noexcept {
    static_assert(layoutIsFixed());
    AnyShare& share = anyShare(payload);
    if (tReleaseDepth >= kNestedReleaseLimit && share.use_count() == 1 && setAside(share)) {
        share.~AnyShare();
        return;
    }
    ++tReleaseDepth;
    share.~AnyShare();
    if (--tReleaseDepth == 0 && tSetAside != nullptr) {
        dropSetAside();
    }
}

void Value::copyFrom(const Value& other) noexcept { shareFrom(other); }

Value& Value::assignSlow(const Value& other) noexcept {
    if (this != &other) {
        // A plain value over a share another holder keeps (an element or a
        // field read over its container on the interpreter's operand stack,
        // the container a record's field or a row of a grid): the share is
        // dropped in line where the process runs one thread, and what
        // `other` lies in stays alive, held elsewhere.
        if (!other.isReferenceKind() && isReferenceKind() && VM::InterpDetail::dropShareInLine(*this)) {
            copyScalar(other);
            return *this;
        }
        // Take the new share before dropping the old one: the old payload may
        // be the last owner of the object that holds `other`.
        Value copy(other);
        moveAssignSlow(copy);
    }
    return *this;
}

Value& Value::moveAssignSlow(Value& other) noexcept {
    if (this != &other) {
        // The source's payload is taken before the old one is released, for
        // the same reason as above.
        const bool ownedShare = isReferenceKind() && !payloadIsClear();
        alignas(AnyShare) unsigned char old[sizeof(payload_)];
        copyPayload(old, payload_);
        copyScalar(other);
        if (other.isReferenceKind()) {
            other.clearPayload();
        }
        if (ownedShare) {
            dropShare(old);
        }
    }
    return *this;
}

Value::Value(std::shared_ptr<std::string> text) noexcept { constructShared(ValueKind::String, std::move(text)); }
Value::Value(std::shared_ptr<EnumValue> e) noexcept { constructShared(ValueKind::Enum, std::move(e)); }
Value::Value(std::shared_ptr<StructObject> s) noexcept { constructShared(ValueKind::Struct, std::move(s)); }
Value::Value(std::shared_ptr<ArrayObject> a) noexcept { constructShared(ValueKind::Array, std::move(a)); }
Value::Value(std::shared_ptr<SetObject> s) noexcept { constructShared(ValueKind::Set, std::move(s)); }
Value::Value(std::shared_ptr<DictObject> d) noexcept { constructShared(ValueKind::Dict, std::move(d)); }
Value::Value(std::shared_ptr<QueueObject> q) noexcept { constructShared(ValueKind::Queue, std::move(q)); }
Value::Value(std::shared_ptr<FunctionObject> f) noexcept { constructShared(ValueKind::Function, std::move(f)); }
Value::Value(std::shared_ptr<ClosureObject> c) noexcept { constructShared(ValueKind::Closure, std::move(c)); }
Value::Value(Value* ref) noexcept {
    kind_ = static_cast<std::uint8_t>(ValueKind::Ref);
    std::memcpy(payload_, &ref, sizeof(ref));
}

Value Value::fromString(std::string text) {
    if (text.size() <= kSharedTextLimit && shortTextLookedUp()) {
        return madeText(sharedShortText(text, &text));
    }
    return madeText(newTextBlock(std::move(text)));
}

namespace {

// fromText's share of a text, inline where an Int's text is made too.
[[gnu::always_inline]] inline std::shared_ptr<std::string> textShare(std::string_view text) {
    if (text.size() <= Value::kSharedTextLimit && shortTextLookedUp()) {
        return sharedShortText(text, nullptr);
    }
    return newTextBlock(text);
}

}  // namespace

Value Value::fromText(std::string_view text) { return madeText(textShare(text)); }

Value Value::fromOwnSum(std::string_view a, std::string_view b) {
    // One allocation of the sum's size at most (none for a short one, which
    // the string keeps in its own bytes).
    std::string sum;
    sum.reserve(a.size() + b.size());
    sum.append(a).append(b);
    return madeText(newTextBlock(std::move(sum)));
}

namespace {

// fromPackedText's share of a text, inline where an Int's text is made too.
[[gnu::always_inline]] inline std::shared_ptr<std::string> packedTextShare(Value::PackedText text) {
    if (shortTextLookedUp()) {
        return sharedShortText(text.lo, text.hi, nullptr, nullptr);
    }
    return newTextBlock(text);
}

}  // namespace

Value Value::fromIntText(std::int64_t i) {
    const IntText text(i);
    if (text.size() <= kPackedTextLimit) {
        return madeText(packedTextShare(packedText(text.packed(), text.size())));
    }
    char digits[IntText::kMostBytes];
    text.writeEndingAt(digits + text.size());
    return madeText(textShare(std::string_view(digits, text.size())));
}

Value Value::fromPackedText(PackedText text) { return madeText(packedTextShare(text)); }

Value Value::fromSharedString(std::shared_ptr<std::string> text) noexcept { return Value(std::move(text)); }
// The share a text maker gives is read word by word, as constructShared
// reads other kinds' shares: a new block's share was just stored so (by
// std::shared_ptr's constructor), and one 16-byte read of it waited for both
// stores to reach the cache; a cached text's share, stored whole, forwards
// to two 8-byte reads as well.
Value Value::madeText(std::shared_ptr<std::string>&& p) noexcept {
    Value v;
    v.kind_ = static_cast<std::uint8_t>(ValueKind::String);
    auto* from = reinterpret_cast<unsigned char*>(std::addressof(p));
    copyPayload(v.payload_, from);
    storePayload(from, 0, 0);
    return v;
}
// Made in place from the share (constructShared): handing it on to the
// constructor would move it into that one's parameter with a 16-byte read.
template <class T>
Value Value::madeShared(ValueKind k, std::shared_ptr<T>&& p) noexcept {
    Value v;
    v.constructShared(k, std::move(p));
    return v;
}
Value Value::fromEnum(std::shared_ptr<EnumValue> e) noexcept { return madeShared(ValueKind::Enum, std::move(e)); }
Value Value::fromStruct(std::shared_ptr<StructObject> s) noexcept {
    return madeShared(ValueKind::Struct, std::move(s));
}
Value Value::fromArray(std::shared_ptr<ArrayObject> a) noexcept { return madeShared(ValueKind::Array, std::move(a)); }
Value Value::fromSet(std::shared_ptr<SetObject> s) noexcept { return madeShared(ValueKind::Set, std::move(s)); }
Value Value::fromDict(std::shared_ptr<DictObject> d) noexcept { return madeShared(ValueKind::Dict, std::move(d)); }
Value Value::fromQueue(std::shared_ptr<QueueObject> q) noexcept { return madeShared(ValueKind::Queue, std::move(q)); }
Value Value::fromFunction(std::shared_ptr<FunctionObject> f) noexcept {
    return madeShared(ValueKind::Function, std::move(f));
}
Value Value::fromScriptFunction(std::uint32_t index) {
    auto object = std::make_shared<FunctionObject>();
    object->functionIndex = index;
    object->isVmFunction = true;
    return fromFunction(std::move(object));
}
Value Value::fromClosure(std::shared_ptr<ClosureObject> c) noexcept {
    return madeShared(ValueKind::Closure, std::move(c));
}
Value Value::fromRef(Value* target) noexcept { return Value(target); }

Value Value::makeValueless() noexcept {
    Value v;
    v.kind_ = kValuelessKind;
    return v;
}

const std::string& Value::asString() const {
    const auto& p = sharedAs<std::string>(ValueKind::String);
    if (!p) {
        throwWrongKind();
    }
    return *p;
}

const std::shared_ptr<std::string>& Value::asSharedString() const { return sharedAs<std::string>(ValueKind::String); }
const std::shared_ptr<EnumValue>& Value::asEnum() const { return sharedAs<EnumValue>(ValueKind::Enum); }
const std::shared_ptr<StructObject>& Value::asStruct() const { return sharedAs<StructObject>(ValueKind::Struct); }
const std::shared_ptr<ArrayObject>& Value::asArray() const { return sharedAs<ArrayObject>(ValueKind::Array); }
const std::shared_ptr<SetObject>& Value::asSet() const { return sharedAs<SetObject>(ValueKind::Set); }
const std::shared_ptr<DictObject>& Value::asDict() const { return sharedAs<DictObject>(ValueKind::Dict); }
const std::shared_ptr<QueueObject>& Value::asQueue() const { return sharedAs<QueueObject>(ValueKind::Queue); }
const std::shared_ptr<FunctionObject>& Value::asFunction() const {
    return sharedAs<FunctionObject>(ValueKind::Function);
}
const std::shared_ptr<ClosureObject>& Value::asClosure() const { return sharedAs<ClosureObject>(ValueKind::Closure); }

void swapValues(Value& a, Value& b) noexcept {
    Value tmp(std::move(a));
    a = std::move(b);
    b = std::move(tmp);
}

const Value* derefRefChain(const Value* v) noexcept {
    const Value* cur = v;
    for (int links = 0; links < kMaxRefLinks && cur->is(ValueKind::Ref); ++links) {
        const Value* next = cur->asRef();
        if (next == nullptr) {
            break;
        }
        cur = next;
    }
    return cur;
}

}  // namespace BrackwenScript::Script::Runtime
