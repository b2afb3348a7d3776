// Structs made and their fields set by interned name, for compiled code.

#include "script/jit/jit_record_helpers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/interp_value_ops.h"

namespace BrackwenScript::Script::VM {

namespace {

using Runtime::InternedName;
using Runtime::SharedName;
using Runtime::StructObject;
using Runtime::Value;

// One pass over the fields finds the name or the place a new field takes.
// False where the block could not grow (recorded for compiled code, which
// tests the table after the call): the struct and value are as they were.
bool setNamed(StructObject* object, const InternedName* name, Value&& value) noexcept {
    try {
        const auto [field, inserted] = object->fields.tryEmplace(SharedName::fromRecord(name), std::move(value));
        if (!inserted) field->second = std::move(value);
    } catch (...) {
        jit_fail_exception_running();
        return false;
    }
    return true;
}

// The one pass, out of line for the helpers of each place below, which
// leaves setNamed to the set helpers' own code.
[[gnu::noinline]] bool setNamedAnyPlace(StructObject* object, const InternedName* name, Value&& value) noexcept {
    return setNamed(object, name, std::move(value));
}

// placeWordsAt, where a full block that cannot grow is recorded as setNamed
// records it: null then, and where the struct holds another count of fields.
template <std::uint32_t At>
[[gnu::always_inline]] inline Value* placedWords(StructObject* object, const InternedName* name,
                                                 bool& failed) noexcept {
    try {
        return object->fields.placeWordsAt(At, SharedName::fromRecord(name));
    } catch (...) {
        jit_fail_exception_running();
        failed = true;
        return nullptr;
    }
}

// Where the code that builds the struct has set the fields before this one
// in the same order every time, the new field's place is known when the code
// is made: `At`, last, with nothing to move (a full block grows), and the
// value's words are stored straight into it, as the run loop writes a slot:
// no Value is made and moved, and no kind is tested. Else one pass as above,
// which a map that does not hold the `At` fields the code expects would need.
// An Int's or a Nil's words are those the run loop's setters store (an Int
// leaves the payload's second word as the block held it, as a slot's is
// left: nothing reads it past a scalar's kind).
template <std::uint32_t At>
void appendInt(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    bool failed = false;
    if (Value* field = placedWords<At>(object, name, failed)) {
        InterpDetail::setInt(*field, v);
        return;
    }
    if (!failed) setNamedAnyPlace(object, name, Value::fromInt(v));
}

// As appendInt, for a field whose place is among the `At` fields set before
// it rather than last: those of later buckets move along.
template <std::uint32_t At>
void insertInt(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    if (object->fields.placeAmong(At, SharedName::fromRecord(name), Value::fromInt(v))) return;
    setNamedAnyPlace(object, name, Value::fromInt(v));
}

template <std::uint32_t At>
void appendNil(StructObject* object, const InternedName* name) noexcept {
    bool failed = false;
    if (Value* field = placedWords<At>(object, name, failed)) {
        InterpDetail::setNil(*field);
        return;
    }
    if (!failed) setNamedAnyPlace(object, name, Value());
}

// The slot a share moved out of is left Nil, not a record that owns
// nothing: the caller's release of the frame then finds only kinds it need
// not look into. Its three words move into the field whatever its kind (a
// share's count moves with them, unchanged), and the slot's are cleared.
// Where the field could not be made, the slot keeps its share, which the
// frame's release lets go.
template <std::uint32_t At>
void appendTaken(StructObject* object, const InternedName* name, Value* frame, std::int32_t slot) noexcept {
    Value& taken = frame[slot];
    bool failed = false;
    if (Value* field = placedWords<At>(object, name, failed)) {
        InterpDetail::copyWords(*field, taken);
        std::uint64_t last;
        std::memcpy(&last, InterpDetail::bytesOf(taken) + 2 * sizeof last, sizeof last);
        InterpDetail::pinWord(last);
        std::memcpy(InterpDetail::bytesOf(*field) + 2 * sizeof last, &last, sizeof last);
    } else if (failed || !setNamedAnyPlace(object, name, std::move(taken))) {
        return;
    }
    InterpDetail::setNil(taken);
}

// The helpers of every place, by place.
template <typename Helper, template <std::uint32_t> typename Place, std::size_t... At>
constexpr std::array<Helper, sizeof...(At)> placeTable(std::index_sequence<At...>) {
    return {Place<At>::helper...};
}

template <std::uint32_t At>
struct IntPlace {
    static constexpr RecordAppendInt helper = &appendInt<At>;
};
template <std::uint32_t At>
struct IntAmong {
    static constexpr RecordAppendInt helper = &insertInt<At>;
};
template <std::uint32_t At>
struct NilPlace {
    static constexpr RecordAppendNil helper = &appendNil<At>;
};
template <std::uint32_t At>
struct TakenPlace {
    static constexpr RecordAppendTaken helper = &appendTaken<At>;
};

constexpr auto kPlaces = std::make_index_sequence<kRecordAppendPlaces>();
constexpr auto kIntPlaces = placeTable<RecordAppendInt, IntPlace>(kPlaces);
constexpr auto kIntAmong = placeTable<RecordAppendInt, IntAmong>(kPlaces);
constexpr auto kNilPlaces = placeTable<RecordAppendNil, NilPlace>(kPlaces);
constexpr auto kTakenPlaces = placeTable<RecordAppendTaken, TakenPlace>(kPlaces);

template <typename Helper>
Helper placed(const std::array<Helper, kRecordAppendPlaces>& table, std::int32_t at) noexcept {
    return at >= 0 && at < kRecordAppendPlaces ? table[static_cast<std::size_t>(at)] : nullptr;
}

}  // namespace

RecordAppendInt jit_record_append_int(std::int32_t at) noexcept { return placed(kIntPlaces, at); }

RecordAppendInt jit_record_insert_int(std::int32_t at) noexcept { return placed(kIntAmong, at); }

RecordAppendNil jit_record_append_nil(std::int32_t at) noexcept { return placed(kNilPlaces, at); }

RecordAppendTaken jit_record_append_taken(std::int32_t at) noexcept { return placed(kTakenPlaces, at); }

namespace {

// jit_record_new where the slot holds something to let go, apart so that
// the common case keeps no frame of its own. The run loop's move: the
// share's words, no count changed.
[[gnu::noinline]] StructObject* newRecordOver(Value& dst, const InternedName* typeName) noexcept {
    Value made;
    StructObject* raw = nullptr;
    try {
        raw = Runtime::makeStructObjectIn(made, SharedName::fromRecord(typeName));
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_struct();
    }
    InterpDetail::assignValue(dst, std::move(made));
    return raw;
}

}  // namespace

StructObject* jit_record_new(Value* frame, std::int32_t slot, const InternedName* typeName) noexcept {
    // From the block pool, as the interpreter makes its structs.
    Value& dst = frame[slot];
    if (InterpDetail::ownsNothing(dst)) {
        // Nothing in the slot to let go (a builder's Return left it Nil):
        // the Value is made there, with no Value between to move and drop.
        try {
            return Runtime::makeStructObjectIn(dst, SharedName::fromRecord(typeName));
        } catch (...) {
            jit_fail_exception_running();
            return jit_failed_struct();
        }
    }
    return newRecordOver(dst, typeName);
}

void jit_record_set_int(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    setNamed(object, name, Value::fromInt(v));
}

void jit_record_set_bool(StructObject* object, const InternedName* name, std::int64_t v) noexcept {
    setNamed(object, name, Value::fromBool(v != 0));
}

void jit_record_set_float(StructObject* object, const InternedName* name, double x) noexcept {
    setNamed(object, name, Value::fromFloat(x));
}

void jit_record_set_nil(StructObject* object, const InternedName* name) noexcept { setNamed(object, name, Value()); }

void jit_record_set_function(JitDispatchTable* table, StructObject* object, const InternedName* name,
                             std::int64_t f) noexcept {
    Value function;
    try {
        function = Value::fromScriptFunction(static_cast<std::uint32_t>(f));
    } catch (...) {
        // Where the interpreter's MakeFunction lets the same failure go.
        jit_fail_exception(table);
        return;
    }
    setNamed(object, name, std::move(function));
}

void jit_record_set_held(StructObject* object, const InternedName* name, const Value* frame, std::int32_t slot,
                         const std::string* text) noexcept {
    if (slot >= 0) {
        setNamed(object, name, Value(frame[slot]));
        return;
    }
    // Aliasing an empty owner: the constant stays where the program keeps it.
    setNamed(
        object, name,
        Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), const_cast<std::string*>(text))));
}

void jit_record_take_held(StructObject* object, const InternedName* name, Value* frame, std::int32_t slot) noexcept {
    // Where the field could not be made, the slot keeps its share.
    if (setNamed(object, name, std::move(frame[slot]))) InterpDetail::setNil(frame[slot]);
}

// The run loop's moves between slots: a share's words moved, no count
// changed, and the source left Nil (as appendTaken leaves it).
void jit_record_return(JitDispatchTable* table, Value* frame, std::int32_t slot) noexcept {
    InterpDetail::assignValue(table->result, std::move(frame[slot]));
    InterpDetail::setNil(frame[slot]);
}

Runtime::StructField* jit_frame_take_record(JitDispatchTable* table, Value* frame, std::int32_t slot) noexcept {
    InterpDetail::assignValue(frame[slot], std::move(table->result));
    const Value& v = frame[slot];
    StructObject* object = InterpDetail::kindOf(v) == InterpDetail::kStructKind ? InterpDetail::structOf(v) : nullptr;
    return object != nullptr ? object->fields.begin() : nullptr;
}

}  // namespace BrackwenScript::Script::VM
