#pragma once
// The first pass over one function: which kind every operand-stack entry and
// every local holds before each reachable instruction, found by a forward
// data-flow walk, and whether the function stays inside what compiled code can
// reproduce exactly.
//
// Compiled code must answer exactly as the interpreter does, so the analysis
// tells Nil, Bool, Int, Float and String apart (the interpreter does) and
// accepts a function only when every instruction's behaviour follows from the
// kinds alone: either a result of a known kind, or a failure that the
// interpreter would raise there for every value of those kinds. Anything that
// depends on run-time kinds keeps the function interpreted. What each
// opcode does to the kinds is its rule, beside its code (jit_opcode_rules.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/vm/bytecode_program.h"

namespace BrackwenScript::Script::VM {

struct JitIntrinsic;
struct JitRequest;

// What compiled code knows about a value. Unknown marks a local whose kind
// differs between the paths that meet; it cannot be read. OptInt and
// OptString are a library result that is either that kind or Nil. Array and
// Struct are containers that live in a frame slot of the function itself.
enum class JitKind : std::uint8_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    OptInt = 5,
    OptString = 6,
    Array = 7,
    Struct = 8,
    // A struct one of the function's arrays of structs holds, or a struct
    // parameter: its fields are the function's shape, the value the address
    // of its field block.
    ShapedStruct = 9,
    // A global holding an array of Ints, of Floats or of Bools, as it was
    // entered; read, it is an Array in a frame slot of its own.
    GlobalIntArray = 10,
    GlobalFloatArray = 11,
    GlobalBoolArray = 12,
    // A dictionary the function built, in its local's frame slot, or one a
    // parameter was given (Int, Bool or Float values); every value of the one
    // kind (Int, Bool, Float, or records of one shape) its stores put in,
    // kept with an array's element kind (JitFunctionAnalysis::elements). A
    // parameter's dictionary of structs has the element kind Struct: its
    // values are of no kind known at entry, and the function only reads the
    // function value a named field of one holds, checked as it is read.
    Dict = 13,
    // A struct NewStruct pushed that takes its fields on the operand stack
    // until a dictionary store takes it; a frame slot of that instruction
    // holds it (the entry's owner), and the value is the object's address.
    FreshStruct = 14,
    // In JitFunctionAnalysis::elements only: the local's dictionaries are
    // sets of keys (core.setNew), which hold no values.
    KeySet = 15,
    // A function value (MakeFunction) a local holds, always one of the
    // functions JitFunctionAnalysis::functionTargets names for that local,
    // or one on the stack that no local holds (made there, or read from an
    // array of them: elements of this kind), one of madeFunctions; its index
    // is the value. It goes only into its local, onto the stack, onto an
    // array of them, to the CallValue that calls it, or is dropped.
    Function = 16,
    // In JitFunctionAnalysis::elements only: an array parameter given
    // structs of no one shape compiled code reads by position (a field holds
    // a function value). Its elements are of no kind known at entry: the
    // function only reads the function value a named field of one holds,
    // checked as it is read, or passes the array on to a parameter of this
    // kind.
    CheckedStruct = 17,
    // A struct of one of the function's record shapes
    // (JitFunctionAnalysis::recordShapes), shape i being Record + i, or nil:
    // a value of a dictionary whose values are records, read by reference.
    // The value is the address of its field block, 0 for nil; a frame slot
    // (the local's, or one of the reading instruction) holds a share of it.
    Record = 32,
    Unknown = 255,
};

// The record shapes a function may hold.
inline constexpr std::uint32_t kJitRecordShapes = 16;
constexpr bool isRecordKind(JitKind k) noexcept {
    return static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(JitKind::Record) < kJitRecordShapes;
}
constexpr JitKind recordKind(std::size_t shape) noexcept {
    return static_cast<JitKind>(static_cast<std::size_t>(JitKind::Record) + shape);
}
constexpr std::size_t recordShapeOf(JitKind k) noexcept {
    return static_cast<std::size_t>(k) - static_cast<std::size_t>(JitKind::Record);
}
// A struct on the operand stack that a frame slot keeps, not a local's
// register: neither may stand where paths meet.
constexpr bool isHeldStructKind(JitKind k) noexcept { return k == JitKind::FreshStruct || isRecordKind(k); }

constexpr bool isNumericKind(JitKind k) noexcept { return k == JitKind::Int || k == JitKind::Float; }
// A library result that is either the plain kind or Nil.
constexpr bool isOptionalKind(JitKind k) noexcept { return k == JitKind::OptInt || k == JitKind::OptString; }
// The kind of an optional result past its nil test.
constexpr JitKind presentKind(JitKind k) noexcept { return k == JitKind::OptInt ? JitKind::Int : JitKind::String; }
// An array, struct or dictionary of one of the function's locals, whose frame
// slot keeps it alive.
constexpr bool isContainerKind(JitKind k) noexcept {
    return k == JitKind::Array || k == JitKind::Struct || k == JitKind::Dict;
}
// The kinds an array compiled code holds keeps in every element, other than
// structs of the function's shape.
constexpr bool isScalarElementKind(JitKind k) noexcept {
    return k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float;
}
// The kinds an array the function builds may hold: the scalars, or Strings,
// each element a share of its text.
constexpr bool isBuiltElementKind(JitKind k) noexcept { return isScalarElementKind(k) || k == JitKind::String; }
constexpr bool isGlobalArrayKind(JitKind k) noexcept {
    return k == JitKind::GlobalIntArray || k == JitKind::GlobalFloatArray || k == JitKind::GlobalBoolArray;
}
// The element kind of an array whose elements are arrays of Values, every
// one all Ints, all Floats or all Bools (rows of a grid): its elements are
// read as a global's array is, a share of the row in a frame slot of the
// reading instruction. A Bool row is never kept packed (findPackedBools),
// so every row's elements are Values.
constexpr bool isRowsKind(JitKind k) noexcept { return isGlobalArrayKind(k); }
// What every element of a global array of that kind holds.
constexpr JitKind globalArrayElements(JitKind k) noexcept {
    return k == JitKind::GlobalFloatArray ? JitKind::Float
                                          : (k == JitKind::GlobalBoolArray ? JitKind::Bool : JitKind::Int);
}

// One global at some point of a compiled function. Inside compiled code only
// compiled stores change a global's kind, so what it holds is the value it
// had when the function was entered (on paths that stored nothing) or the
// kind the stores on the other paths left.
struct JitGlobalState {
    bool mayHoldEntry = true;       // some path reaching here has not stored it
    std::optional<JitKind> stored;  // kind stored by the paths that did; none: no path did
    bool operator==(const JitGlobalState&) const = default;
};

// What a compiled function takes of the globals and what it may leave in
// them, so that callers can be checked at compile time and the machine at
// entry.
struct JitGlobalSummary {
    // Globals read (also by compiled callees) as they were when the function
    // was entered, with the kind each held when it was compiled: Nil, Bool,
    // Int or Float.
    std::map<std::uint32_t, JitKind> assumes;
    // Globals stored on some path to a Return, as they stand at the Returns.
    std::map<std::uint32_t, JitGlobalState> leaves;
    bool operator==(const JitGlobalSummary&) const = default;
};

// A field of the structs in the function's arrays of structs and struct
// parameters, at its position in the struct's field block.
struct JitShapedField {
    std::string_view name;
    const void* record = nullptr;  // the interned name
    // Nil, Bool, Int or Float; in a record shape also String, or a Record
    // kind (a record of that shape, or nil).
    JitKind kind = JitKind::Nil;
    friend bool operator==(const JitShapedField&, const JitShapedField&) = default;
};

// One argument of a Call, as a callee compiled for that Call takes it: its
// kind, and for a dictionary or array the kind of every value or element
// (Int, Bool or Float); for a struct (ShapedStruct, a record the Call
// passes) its fields in their places, each Nil, Bool, Int or Float.
struct JitPassedKind {
    JitKind kind = JitKind::Int;
    JitKind elements = JitKind::Int;
    std::vector<JitShapedField> fields{};
    friend bool operator==(const JitPassedKind&, const JitPassedKind&) = default;
};

// Memory for the kind lists of one function's analysis states: taken in
// blocks and given back all at once with the analysis, so recording the state
// before an instruction costs no allocation of its own. What a list gives
// back on growing stays in its block until then; a function's lists are small.
class JitAnalysisArena {
public:
    void* allocate(std::size_t bytes, std::size_t alignment) {
        std::size_t pad = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        if (next_ == nullptr || pad + bytes > left_) {
            const std::size_t size = std::max(kBlockBytes, bytes + alignment);
            blocks_.push_back(std::make_unique<std::byte[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
            pad = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        }
        std::byte* at = next_ + pad;
        next_ = at + bytes;
        left_ -= pad + bytes;
        return at;
    }

private:
    static constexpr std::size_t kBlockBytes = 4096;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

// Takes memory from an arena where it has one (a copy of a list keeps its
// source's arena), else from the heap.
template <typename T>
struct JitArenaAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    JitArenaAllocator() = default;
    explicit JitArenaAllocator(JitAnalysisArena* a) noexcept : arena(a) {}
    template <typename U>
    JitArenaAllocator(const JitArenaAllocator<U>& other) noexcept : arena(other.arena) {}

    T* allocate(std::size_t n) {
        if (arena == nullptr) return std::allocator<T>{}.allocate(n);
        return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (arena == nullptr) std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const JitArenaAllocator<U>& other) const noexcept {
        return arena == other.arena;
    }

    JitAnalysisArena* arena = nullptr;
};

template <typename T>
using JitArenaVector = std::vector<T, JitArenaAllocator<T>>;

// What a CallValue calls: the functions its value may be that take its
// argument count (ascending). One alone, and no other the value may be, is
// called as a Call of it; else the value's index picks one at run time,
// and `mismatch` says that another the value may be takes another count,
// which fails as the interpreter's CallValue does.
// The stack owner of a function value read from a struct's field: it may be
// of any function a MakeFunction anywhere in the program makes (function
// values come from nothing else), JitFunctionAnalysis::programFunctions.
inline constexpr std::int32_t kJitAnyFunctionOwner = std::numeric_limits<std::int32_t>::min();
// The stack owner of a function value read from a named field of a value of
// a dictionary, or an element of an array, whose values are checked as
// read: any of the program's functions too, or -1 where the field holds no
// function (-5: a host's function value, kJitFieldHostFunction). It goes
// only to its CallValue or a Pop, never into a field or an array.
inline constexpr std::int32_t kJitCheckedFunctionOwner = kJitAnyFunctionOwner + 1;

// `noFunction`: the value's register may hold -1, a value that is no
// function, or -5, a host's function value; each fails as the interpreter's
// CallValue does, before the count is tested.
struct JitValueCall {
    std::vector<std::uint32_t> targets;
    bool mismatch = false;
    bool noFunction = false;
    [[nodiscard]] bool chosenAtRunTime() const noexcept { return targets.size() > 1 || mismatch || noFunction; }
};

struct JitAnalysisState {
    JitArenaVector<JitKind> stack;
    JitArenaVector<JitKind> locals;
    // Per stack entry: the local whose Array or Struct it is, -1 for other
    // kinds. Kept in step with stack where the walk records a state.
    JitArenaVector<std::int32_t> stackOwners;
    // Per Struct local: each field set on every path that reaches here, with
    // the kind it holds; Unknown where the paths disagree (set on some only,
    // or with other kinds). A name that is absent was set on no path. Names
    // are the program's String constants.
    std::map<std::uint32_t, std::map<std::string_view, JitKind>> structFields;
    // Per FreshStruct on the stack, by the frame slot that holds it: the
    // fields set so far, in the order they were set, with the kind each
    // holds now.
    std::map<std::int32_t, std::vector<std::pair<std::string_view, JitKind>>> freshFields;
    // Globals the function or its callees have touched on some path; an
    // absent one holds its entry value.
    std::map<std::uint32_t, JitGlobalState> globals;
    bool operator==(const JitAnalysisState&) const = default;
};

// How the code generator treats one reachable instruction beyond its plain
// kind rules.
enum class JitInstrMode : std::uint8_t {
    Normal,
    FailAlways,  // the interpreter fails here for any value of these kinds
    Constant,    // Eq/Neq of kinds whose answer is fixed; the result in constantValue
};

struct JitInstrInfo {
    JitInstrMode mode = JitInstrMode::Normal;
    const char* failMessage = nullptr;  // FailAlways
    bool constantValue = false;         // Constant
    const JitIntrinsic* intrinsic = nullptr;
    std::int32_t tempSlot = -1;  // frame slot of a String result
    // A LoadLocal of an optional Int that a typed Int instruction takes at
    // once (JitAnalyzer::typedIntUseFollows): it pushes the Int, and nil
    // raises the bad variant access that instruction would.
    bool presentOrBadVariant = false;
    // An ArrLoad of a String whose next instruction, a dictionary or set
    // lookup, takes it as its key: the element is lent without a share.
    bool lentElement = false;
};

// What a compiled caller knows of the struct or array of structs a function
// returns, and of the records its parameters take.
struct JitStructResult {
    // Of a struct it built (or received so): the fields as every Return
    // leaves them.
    std::map<std::string_view, JitKind> fields;
    // Of a struct parameter: which one every Return gives back.
    std::int32_t parameter = -1;
    // Of an array of structs: their shape; empty for other results.
    std::vector<JitShapedField> elementShape;
    // Of a record or nil read out of an array of records or nil: its plain
    // shape; empty for other results.
    std::vector<JitShapedField> recordShape;
    // Of the function's parameters of records or nil (recordSlotsMask): the
    // records' plain shape; empty without them.
    std::vector<JitShapedField> slotsShape;
    // Struct parameters whose frame slot must hold a share of the struct
    // (the function may store it into an array), which compiled callers
    // copy into the callee's frame.
    std::uint8_t sharedStructParams = 0;
};

// Per-instruction records of one function, by code offset, in offset order:
// the interface of an ordered map kept densely. Each offset inside the range
// given to reset() has at most one slot, made at its first insertion and
// kept through erase(), so reserving one slot per instruction means the
// records never move: a reference to one stays valid while others are added.
// Offsets outside the range are never present; inserting one throws.
template <typename T>
class JitOffsetMap {
public:
    using key_type = std::uint64_t;
    using mapped_type = T;
    using value_type = std::pair<const std::uint64_t, T>;

    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const JitOffsetMap, JitOffsetMap>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = JitOffsetMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
        // A mutable iterator converts to a const one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : owner_(other.owner_), at_(other.at_) {}

        reference operator*() const { return owner_->items_[owner_->slots_[at_]]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            at_ = owner_->nextPresent(at_ + 1);
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        // As for a map, a record must lie before this one.
        Iterator& operator--() {
            at_ = owner_->previousPresent(at_);
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class JitOffsetMap;
        template <bool>
        friend class Iterator;
        Owner* owner_ = nullptr;
        std::size_t at_ = 0;  // offset from the range's start
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // Empties the map for the offsets [base, base + span), with room for
    // `slots` records before any moves.
    void reset(std::uint64_t base, std::size_t span, std::size_t slots) {
        base_ = base;
        slots_.assign(span, kNoSlot);
        items_.clear();
        items_.reserve(slots);
        present_.clear();
        present_.reserve(slots);
        count_ = 0;
    }

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    iterator begin() { return {this, nextPresent(0)}; }
    iterator end() { return {this, slots_.size()}; }
    const_iterator begin() const { return {this, nextPresent(0)}; }
    const_iterator end() const { return {this, slots_.size()}; }

    iterator find(std::uint64_t pos) { return {this, presentAt(pos) ? pos - base_ : slots_.size()}; }
    const_iterator find(std::uint64_t pos) const { return {this, presentAt(pos) ? pos - base_ : slots_.size()}; }
    [[nodiscard]] bool contains(std::uint64_t pos) const { return presentAt(pos); }
    // The first record at an offset above pos.
    const_iterator upper_bound(std::uint64_t pos) const {
        if (pos < base_) return begin();
        return {this, pos - base_ >= slots_.size() ? slots_.size() : nextPresent(pos - base_ + 1)};
    }
    T& at(std::uint64_t pos) {
        if (!presentAt(pos)) throw std::out_of_range("no record at this offset");
        return items_[slots_[pos - base_]].second;
    }
    const T& at(std::uint64_t pos) const {
        if (!presentAt(pos)) throw std::out_of_range("no record at this offset");
        return items_[slots_[pos - base_]].second;
    }
    T& operator[](std::uint64_t pos) { return try_emplace(pos).first->second; }

    template <typename... Args>
    std::pair<iterator, bool> try_emplace(std::uint64_t pos, Args&&... args) {
        if (pos < base_ || pos - base_ >= slots_.size()) throw std::out_of_range("offset outside the function");
        const std::size_t at = pos - base_;
        std::uint32_t& slot = slots_[at];
        if (slot != kNoSlot && present_[slot] != 0) return {{this, at}, false};
        if (slot == kNoSlot) {
            slot = static_cast<std::uint32_t>(items_.size());
            items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(pos),
                                std::forward_as_tuple(std::forward<Args>(args)...));
            present_.push_back(1);
        } else {
            items_[slot].second = T(std::forward<Args>(args)...);
            present_[slot] = 1;
        }
        ++count_;
        return {{this, at}, true};
    }
    std::size_t erase(std::uint64_t pos) {
        if (!presentAt(pos)) return 0;
        present_[slots_[pos - base_]] = 0;
        --count_;
        return 1;
    }

private:
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

    [[nodiscard]] bool presentAt(std::uint64_t pos) const {
        if (pos < base_ || pos - base_ >= slots_.size()) return false;
        const std::uint32_t slot = slots_[pos - base_];
        return slot != kNoSlot && present_[slot] != 0;
    }
    [[nodiscard]] std::size_t nextPresent(std::size_t at) const {
        while (at < slots_.size() && (slots_[at] == kNoSlot || present_[slots_[at]] == 0)) ++at;
        return at;
    }
    // The last present offset below at; one must exist.
    [[nodiscard]] std::size_t previousPresent(std::size_t at) const {
        do {
            --at;
        } while (slots_[at] == kNoSlot || present_[slots_[at]] == 0);
        return at;
    }

    std::uint64_t base_ = 0;
    std::vector<std::uint32_t> slots_;  // by offset from base_: index into items_
    std::vector<value_type> items_;
    std::vector<std::uint8_t> present_;  // by slot
    std::size_t count_ = 0;
};

struct JitFunctionAnalysis {
    // The memory of the states' kind lists; first, so that it outlives them
    // (a list gives nothing back to an arena: its memory goes with it).
    std::unique_ptr<JitAnalysisArena> arena;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t localCount = 0;
    std::uint32_t arity = 0;
    // Whether a dictionary or set lookup, store or removal of the function
    // takes a String key: its joins of a text and an Int then keep the sum's
    // key hash as they write it (jit_string_add_int_keyed).
    bool textKeys = false;
    std::vector<JitKind> params;  // Int, Bool, Float, String, Array, ShapedStruct or Dict
    // By local: what the elements of the array it holds are: a parameter's
    // as it was given (Struct: structs each of the shape), a callee's result
    // as the callee returns it, and for an array the function builds the
    // kind its pushes, fills and stores put in, Int where they put none.
    // Arrays hold one kind only. Struct also marks a struct
    // parameter: either way the slot keeps structs whose fields the
    // function reads through their blocks, and nothing may replace it.
    std::vector<JitKind> elements;
    // By local: its element kind is fixed (a parameter's, or one an array
    // stored there gave it); another kind of array may not go there.
    std::vector<bool> elementsFixed;
    // The fields of every struct in the function's arrays of structs and of
    // every struct parameter.
    std::vector<JitShapedField> shape;
    // What every Return gives: the declared Bool or else Int at first; a
    // Return of another kind Int, Bool, Float or Nil is kept in returnSeen and
    // the walk runs once more expecting that kind.
    JitKind returnKind = JitKind::Int;
    JitKind returnSeen = JitKind::Unknown;
    // Where the Returns give an array: its elements' kind, Int, Float or
    // Struct (of the function's shape).
    JitKind returnElements = JitKind::Unknown;
    // Where the Returns give a struct the function built: its fields as
    // every Return leaves them, Unknown where the Returns disagree; where
    // they give a struct parameter (ShapedStruct): which one.
    JitStructResult returnStruct;
    // State before each reachable instruction, by code offset.
    JitOffsetMap<JitAnalysisState> before;
    JitOffsetMap<JitInstrInfo> info;
    // Reachable jump targets.
    std::set<std::uint64_t> targets;
    // The frame slots of element reads that give a row of an array of rows
    // the function built, and of StoreLocals that keep the array the local
    // held while the operand stack still holds it (a swap through the
    // stack: `a, b = b, a`): what such a slot holds may go into a local.
    std::set<std::int32_t> rowSlots;
    // Element reads of records that go straight to a compiled callee's
    // struct parameter: lent where the array lends its records
    // (JitEmitter::findBorrowedRecords).
    std::set<std::uint64_t> recordArgReads;
    // Steps compiled as one: array, struct and dictionary constructions (the
    // offset of core.newArray(), NewStruct or core.newDict(), and the offset
    // past the StoreLocal that ends it), and a dictionary removal with the
    // Pop that drops its answer.
    std::map<std::uint64_t, std::uint64_t> constructions;
    // By local, the functions whose values MakeFunctions anywhere in the
    // function store into it (ascending), none for most; empty while no
    // MakeFunction is reached. By CallValue offset, what it calls.
    std::vector<std::vector<std::uint32_t>> functionTargets;
    std::map<std::uint64_t, JitValueCall> valueCallTargets;
    // Every function a MakeFunction of the function makes (ascending): what
    // a value pushed onto the stack bare, or read from an array of function
    // values the function builds, may be. Found with functionTargets.
    std::vector<std::uint32_t> madeFunctions;
    // Every function a MakeFunction anywhere in the program makes
    // (ascending): what any function value may be. Found with
    // functionTargets.
    std::vector<std::uint32_t> programFunctions;
    bool functionsFound = false;
    // By array local, the functions whose values its pushes of a value made
    // at once (LoadLocal, MakeFunction, core.arrayPush) put in (ascending):
    // what a value read from it may be, until a push of a function value
    // made elsewhere (arrayFunctionsExact false), after which any of
    // madeFunctions. A CallValue that took these (arrayFunctionsUsed) makes
    // such a push keep the function interpreted.
    std::map<std::uint32_t, std::vector<std::uint32_t>> arrayFunctions;
    std::set<std::uint64_t> pushesOfMade;  // those pushes' offsets
    bool arrayFunctionsExact = true;
    bool arrayFunctionsUsed = false;
    // Dictionary lookups that take the entry an earlier lookup found (by
    // that lookup's offset): the same dictionary local and the same key (a
    // local's or a constant), and nothing on any path between that could
    // change the table or the key (findEntryReuse). entryFinders: those
    // earlier lookups.
    std::map<std::uint64_t, std::uint64_t> entryReuse;
    std::set<std::uint64_t> entryFinders;
    bool usesFrame = false;
    std::uint16_t stringTemps = 0;
    std::uint8_t stringArgMask = 0;
    // String parameters only ever read for the length of one instruction
    // that takes their address (jitBorrowedStringParams): compiled callers
    // pass that address in the argument word, and the frame need not hold
    // them. usesFrame leaves them out.
    std::uint8_t borrowedStringMask = 0;
    std::uint8_t boolArgMask = 0;
    std::uint8_t arrayArgMask = 0;
    std::uint8_t floatElementMask = 0;
    std::uint8_t boolElementMask = 0;
    std::uint8_t stringElementMask = 0;
    std::uint8_t floatArgMask = 0;
    std::uint8_t structElementMask = 0;
    std::uint8_t structArgMask = 0;
    // Parameters that take a record of a shape whose fields hold records of
    // that shape (or nil): a tree or list the caller built. The function
    // then reads every record in place (lentRecords): it writes no field,
    // builds no struct and hands records only to itself, so the records its
    // parameters reach outlive the call and none is shared into a frame
    // slot.
    std::uint8_t recordArgMask = 0;
    bool lentRecords = false;
    // Array parameters whose elements are records of one plain shape or nil
    // (a heap's slots past its count, a slot table's holes): elements of
    // that Record kind, each read as a share, nil read as block 0; stores
    // put in nil or records of the shape. The machine checks every element
    // at entry against the function's one shape (structShapes) and compiled
    // callers pass it no array.
    std::uint8_t recordSlotsMask = 0;
    // Locals whose arrays the function builds by pushing or filling nil
    // (a heap's or slot table's empty slots) and then takes records of one
    // plain shape: elements of a Record kind that may be nil, as a
    // recordSlotsMask parameter's are. Such an array goes only to callees'
    // parameters of that kind.
    std::set<std::uint32_t> nilSlotLocals;
    // Struct parameters given beside those arrays, which a store may put
    // into them: the frame's slot holds the share the store copies.
    std::uint8_t sharedStructArgMask = 0;
    // Calls whose callee gives a record or nil read out of its array of
    // them (JitStructResult::recordShape): the Record kind it has here.
    std::map<std::uint64_t, JitKind> recordResults;
    // Nothing of a run of the function can be seen outside it until it
    // returns (see unseenUntilReturn): it checks each record it reads from
    // a field, and one of another shape ends the call, which the machine
    // runs again interpreted. Otherwise the machine checks the whole tree
    // at entry.
    bool recordsCheckedAsRead = false;
    JitGlobalSummary globals;
    // Where a push, fill or store puts another kind than Int into an array
    // the function builds whose element kind no walk has chosen yet: that
    // local and the kind, for the walk that runs again with it.
    std::optional<std::pair<std::uint32_t, JitKind>> elementsWanted;
    // Where a store puts a key other than an Int into a dictionary whose
    // keys the walk takes to be Ints: that local, for the walk that runs
    // again with its keys mixed.
    std::optional<std::uint32_t> keysWanted;
    // Where a local that took an array only in passing (a stretch
    // JitAnalyzer::passingStretch accepts) holds arrays of another kind
    // elsewhere: that local, for the walk that runs again with its passing
    // stretches given kinds of their own.
    std::optional<std::uint32_t> scratchWanted;
    // Where nil goes into an array the function builds that no walk has
    // taken as records or nil yet (nilSlotLocals): that local, for the walk
    // that runs again with it.
    std::optional<std::uint32_t> nilSlotsWanted;
    // Where a store puts a record into a dictionary whose value kind no walk
    // has chosen yet: that local and the record's shape, for the walk that
    // runs again with it.
    std::optional<std::pair<std::uint32_t, std::vector<JitShapedField>>> recordsWanted;
    // Where a struct built on the operand stack goes into a local and no
    // record shape holds its fields (a new shape, or a field of an existing
    // one that held only nil now given records): the shape's index and its
    // fields, for the walk that runs again with it.
    std::optional<std::pair<std::size_t, std::vector<JitShapedField>>> shapeWanted;
    // The shapes of the records the function's dictionaries hold, by the
    // index a Record kind carries: each field at its position in the
    // struct's field block.
    std::vector<std::vector<JitShapedField>> recordShapes;
    std::string rejection;  // why the function is not compilable
    // Where the rejection is a call of a function without code: that one,
    // and the kinds of the arguments the Call passes where each is an Int, a
    // Bool, a Float, a String or a dictionary or array of Ints, Bools or
    // Floats (else empty).
    std::optional<std::uint64_t> uncompiledCallee;
    std::vector<JitPassedKind> uncompiledCalleeKinds;
};

// Fills out from the request's program, table, globals, host functions and
// summaries (jit_request.h); false (with out.rejection) when the function is
// not compilable.
[[nodiscard]] bool analyzeFunction(const JitRequest& request, JitFunctionAnalysis& out);

}  // namespace BrackwenScript::Script::VM
