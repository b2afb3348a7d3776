// The runtime helpers of generated code. None of them throws: bad input is
// answered as documented in the header, and failures the interpreter would
// raise, an allocation that fails included, are recorded in the dispatch
// table.

#include "script/jit/jit_runtime_helpers.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sys/single_threaded.h>

#include "script/jit/jit_layout_probes.h"
#include "script/stdlib/core_functions.h"
#include "script/stdlib/str_functions.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/dict_key.h"
#include "script/vm/field_sites.h"
#include "script/vm/host_call.h"
#include "script/vm/interp_operators.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/value_convert.h"
#include "script/vm/value_text.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

std::string_view textOf(const std::string* s) noexcept { return s == nullptr ? std::string_view() : *s; }

std::int64_t scalarAsInt(const Value& v) noexcept {
    if (v.is(ValueKind::Int)) return v.asInt();
    if (v.is(ValueKind::Bool)) return v.asBool() ? 1 : 0;
    return 0;
}

// A Value's own string, reachable through its shared reference.
std::string* stringIn(Value& v) noexcept {
    if (!v.is(ValueKind::String) || v.hasNullReference()) return nullptr;
    return v.asSharedString().get();
}

}  // namespace

// ---- pending failures -------------------------------------------------------

namespace {

thread_local JitDispatchTable* tRunningTable = nullptr;
// Static thread-local storage of the program itself, so at one offset from
// the thread pointer on every thread (jitExceptionFlagOffset).
[[gnu::tls_model("initial-exec")]] thread_local std::uint8_t tExceptionFlag = 0;

void recordException(JitPendingFailure& failure) noexcept {
    failure.kind = JitFailureKind::Exception;
    failure.exception = std::current_exception();
    tExceptionFlag = 1;
}

// The failure's text, copied out of line: inlined into the helpers that call
// jit_fail_error on their failure paths, the copy made their common path
// save and restore registers. Without memory for the copy, the interpreter
// would not have made its error either: what stopped the copy is recorded.
[[gnu::noinline]] void setFailureMessage(JitPendingFailure& failure, const char* message) noexcept {
    try {
        failure.message = message;
    } catch (...) {
        recordException(failure);
    }
}

}  // namespace

void jit_fail_exception(JitDispatchTable* table) noexcept {
    if (table->failure.kind == JitFailureKind::None) recordException(table->failure);
}

void jit_fail_exception_running() noexcept {
    JitDispatchTable* table = tRunningTable;
    if (table == nullptr) std::terminate();
    jit_fail_exception(table);
}

namespace {

thread_local Runtime::StructObject tFailedStruct;

}  // namespace

std::string* jit_failed_text() noexcept {
    static std::string empty;
    return &empty;
}

Runtime::StructObject* jit_failed_struct() noexcept { return &tFailedStruct; }

std::optional<std::int32_t> jitExceptionFlagOffset() noexcept {
    const std::intptr_t offset =
        reinterpret_cast<std::intptr_t>(&tExceptionFlag) - reinterpret_cast<std::intptr_t>(__builtin_thread_pointer());
    if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(offset);
}

JitRunningTable::JitRunningTable(JitDispatchTable* table) noexcept : table_(table), before_(tRunningTable) {
    tRunningTable = table;
    // A helper called outside a native call (a test's) may have set it.
    tExceptionFlag = 0;
}

JitRunningTable::~JitRunningTable() {
    tRunningTable = before_;
    if (table_->failure.kind != JitFailureKind::None) tFailedStruct.fields = Runtime::StructFieldMap();
    tExceptionFlag = 0;
}

void jit_fail_error(JitDispatchTable* table, const char* message, std::uint64_t ip) noexcept {
    if (table->failure.kind != JitFailureKind::None) return;
    table->failure.kind = JitFailureKind::Error;
    table->failure.ip = ip;
    setFailureMessage(table->failure, message);
}

namespace {

// Records the script throw of an "Error" struct, as Mod by zero raises.
void jit_fail_throw_error_struct(JitDispatchTable* table, std::uint64_t ip) noexcept {
    if (table->failure.kind != JitFailureKind::None) return;
    try {
        table->failure.thrown = Value::fromStruct(std::make_shared<Runtime::StructObject>("Error"));
    } catch (...) {
        recordException(table->failure);
        return;
    }
    table->failure.kind = JitFailureKind::Throw;
    table->failure.ip = ip;
}

}  // namespace

void jit_fail_bad_variant_access(JitDispatchTable* table) noexcept {
    if (table->failure.kind == JitFailureKind::None) table->failure.kind = JitFailureKind::BadVariantAccess;
}

// ---- frames and globals ----------------------------------------------------

std::int64_t jit_frame_init(Value* frame, std::int32_t count) noexcept {
    // Fresh slots hold no value yet: writing zeros (Nil) releases nothing.
    for (std::int32_t i = 0; i < count; ++i) new (&frame[i]) Value();
    return count;
}

void jit_frame_release(Value* frame, std::int32_t count) noexcept {
    // As `= Value()`, without the out-of-line assignment for a slot a move
    // emptied.
    for (std::int32_t i = 0; i < count; ++i) InterpDetail::clearSlot(frame[i]);
}

void jit_frame_drop(Value* frame, std::int32_t count) noexcept {
    for (std::int32_t i = 0; i < count; ++i) {
        if (!InterpDetail::ownsNothing(frame[i])) Value::dropShare(InterpDetail::payloadOf(frame[i]));
    }
}

// Mostly an argument into a callee's new frame, whose slot owns nothing: the
// share taken in line, as the run loop copies a Value.
void jit_frame_copy_slot(Value* dst, std::int32_t dstSlot, const Value* src, std::int32_t srcSlot) noexcept {
    Value& to = dst[dstSlot];
    const Value& from = src[srcSlot];
    InterpDetail::replaceSlot(to, [&] { InterpDetail::copyInto(to, from); });
}

void jit_frame_move_slot(Value* frame, std::int32_t dstSlot, std::int32_t srcSlot) noexcept {
    if (dstSlot != srcSlot) InterpDetail::assignValue(frame[dstSlot], std::move(frame[srcSlot]));
    InterpDetail::clearSlot(frame[srcSlot]);
}

void jit_frame_set_string_raw(Value* frame, std::int32_t slot, std::string* text) noexcept {
    if (text == nullptr) {
        // Never met where compiled code hands in a constant's text, so no
        // call is tested: a failure is raised as the native call returns.
        try {
            frame[slot] = Value::fromString(std::string());
        } catch (...) {
            jit_fail_exception_running();
        }
        return;
    }
    // Aliasing an empty owner: the slot refers to the text and releases nothing.
    frame[slot] = Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), text));
}

std::string* jit_frame_get_string(Value* frame, std::int32_t slot) noexcept { return stringIn(frame[slot]); }

JitArray* jit_frame_get_array(Value* frame, std::int32_t slot) noexcept {
    const Value& v = frame[slot];
    if (InterpDetail::kindOf(v) != InterpDetail::kArrayKind) return nullptr;
    Runtime::ArrayObject* array = InterpDetail::arrayOf(v);
    return array != nullptr ? &array->values() : nullptr;
}

void jit_frame_new_array(Value* frame, std::int32_t slot) noexcept {
    try {
        frame[slot] = Value::fromArray(Runtime::makeArrayObject());
    } catch (...) {
        jit_fail_exception_running();
    }
}

void jit_frame_set_result(JitDispatchTable* table, const Value* frame, std::int32_t slot) noexcept {
    table->result = frame[slot];
}

JitArray* jit_frame_take_result(JitDispatchTable* table, Value* frame, std::int32_t slot) noexcept {
    frame[slot] = std::exchange(table->result, Value());
    return jit_frame_get_array(frame, slot);
}

Runtime::StructObject* jit_frame_take_struct(JitDispatchTable* table, Value* frame, std::int32_t slot) noexcept {
    frame[slot] = std::exchange(table->result, Value());
    const Value& v = frame[slot];
    return v.is(ValueKind::Struct) && !v.hasNullReference() ? v.asStruct().get() : nullptr;
}

JitArray* jit_frame_load_global(Value* frame, std::int32_t slot, const Value* globals, std::int32_t g) noexcept {
    frame[slot] = globals[g];
    return jit_frame_get_array(frame, slot);
}

JitArray* jit_frame_load_field_array(Value* frame, std::int32_t slot, const Runtime::StructField* block,
                                     std::int32_t position) noexcept {
    frame[slot] = block[position].second;
    return jit_frame_get_array(frame, slot);
}

std::int64_t jit_global_get_int(const Value* globals, std::int32_t g) noexcept { return scalarAsInt(globals[g]); }

double jit_global_get_float(const Value* globals, std::int32_t g) noexcept {
    const Value& v = globals[g];
    if (v.is(ValueKind::Float)) return v.asFloat();
    if (v.is(ValueKind::Int)) return static_cast<double>(v.asInt());
    return 0.0;
}

void jit_global_set_int(Value* globals, std::int32_t g, std::int64_t v) noexcept { globals[g] = Value::fromInt(v); }

void jit_global_set_bool(Value* globals, std::int32_t g, std::int64_t v) noexcept {
    globals[g] = Value::fromBool(v != 0);
}

void jit_global_set_float(Value* globals, std::int32_t g, double x) noexcept { globals[g] = Value::fromFloat(x); }

// ---- arrays and structs ----------------------------------------------------

std::int64_t jit_array_count(const JitArray* array) noexcept {
    return array == nullptr ? 0 : static_cast<std::int64_t>(array->size());
}

namespace {

// Records what the library function run in place of a call by id threw,
// worded as the registry words it. Call only from inside a catch handler.
// Without memory for the text, what stopped it is recorded, as the
// registry's own wording would have let it go.
void failLibraryCall(JitDispatchTable* table, std::uint32_t moduleId, std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        const ByIdWording wording{moduleId, fnId};
        std::string message;
        try {
            throw;
        } catch (const VMError& e) {
            message = wording.vmError(e.message);
        } catch (const std::exception& e) {
            message = wording.stdException(e.what());
        } catch (...) {
            message = wording.unknown();
        }
        jit_fail_error(table, message.c_str(), ip);
    } catch (...) {
        jit_fail_exception(table);
    }
}

constexpr std::uint32_t kCoreModuleId = 8;
constexpr std::uint32_t kArrayPushId = 32;
constexpr std::uint32_t kArrayFillId = 81;

bool inRange(const JitArray* array, std::int64_t i) noexcept {
    return i >= 0 && static_cast<std::uint64_t>(i) < array->size();
}

}  // namespace

std::int64_t jit_array_load_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                    std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return 0;
    }
    return scalarAsInt((*array)[static_cast<std::size_t>(i)]);
}

void jit_array_store_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, std::int64_t v,
                             std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    (*array)[static_cast<std::size_t>(i)] = Value::fromInt(v);
}

// Arrays of Floats: every element is one, checked where compiled code got
// the array.
double jit_array_load_float_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                    std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return 0.0;
    }
    return (*array)[static_cast<std::size_t>(i)].asFloat();
}

void jit_array_store_float_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, double v,
                                   std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    (*array)[static_cast<std::size_t>(i)] = Value::fromFloat(v);
}

Runtime::StructField* jit_array_load_fields_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                                    std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return nullptr;
    }
    return (*array)[static_cast<std::size_t>(i)].asStruct()->fields.begin();
}

namespace {

// Over an array's Values or its packed Bools.
template <class Elements, class Element>
void pushChecked(JitDispatchTable* table, Elements* array, const Element& v, std::uint64_t ip) noexcept {
    try {
        array->push_back(v);
    } catch (...) {
        failLibraryCall(table, kCoreModuleId, kArrayPushId, ip);
    }
}

template <class Elements, class Element>
void fillChecked(JitDispatchTable* table, Elements* array, std::int64_t count, const Element& v,
                 std::uint64_t ip) noexcept {
    if (count < 0) {
        const std::string message =
            ByIdWording{kCoreModuleId, kArrayFillId}.stdException("core.arrayFill count must be >= 0");
        jit_fail_error(table, message.c_str(), ip);
        return;
    }
    // The very call the library makes, so a count too large to hold fails
    // with the same exception text.
    try {
        array->assign(static_cast<std::size_t>(count), v);
    } catch (...) {
        failLibraryCall(table, kCoreModuleId, kArrayFillId, ip);
    }
}

}  // namespace

void jit_array_push_checked(JitDispatchTable* table, JitArray* array, std::int64_t v, std::uint64_t ip) noexcept {
    pushChecked(table, array, Value::fromInt(v), ip);
}

void jit_array_push_function_checked(JitDispatchTable* table, JitArray* array, std::int64_t f,
                                     std::uint64_t ip) noexcept {
    Value function;
    try {
        function = Value::fromScriptFunction(static_cast<std::uint32_t>(f));
    } catch (...) {
        // Where the interpreter's MakeFunction lets the same failure go.
        jit_fail_exception(table);
        return;
    }
    pushChecked(table, array, function, ip);
}

std::int64_t jit_array_load_function_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                             std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return 0;
    }
    return (*array)[static_cast<std::size_t>(i)].asFunction()->functionIndex;
}

void jit_array_fill_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, std::int64_t v,
                            std::uint64_t ip) noexcept {
    fillChecked(table, array, count, Value::fromInt(v), ip);
}

void jit_array_push_nil_checked(JitDispatchTable* table, JitArray* array, std::uint64_t ip) noexcept {
    pushChecked(table, array, Value(), ip);
}

void jit_array_fill_nil_checked(JitDispatchTable* table, JitArray* array, std::int64_t count,
                                std::uint64_t ip) noexcept {
    fillChecked(table, array, count, Value(), ip);
}

namespace {

// A String value's text, read in place (the share's element pointer, as
// Value::textKeyHash reads it): the checked accessors are out of line.
const std::string* textAt(const Value& v) noexcept {
    const std::string* text = nullptr;
    std::memcpy(&text, reinterpret_cast<const unsigned char*>(&v) + Value::kPayloadOffset, sizeof text);
    return text;
}

// Drops the share a slot's payload held (its bytes as they were read): one
// that others hold too is counted down in place, as the library's release
// would, without its call; the last one, or any while threads run, goes the
// run loop's way.
[[gnu::always_inline]] inline void dropOldShare(unsigned char* payload) noexcept {
    unsigned char* control = nullptr;
    std::memcpy(&control, payload + sizeof(void*), sizeof control);
    if (control == nullptr) return;
    const std::int32_t at = jitShareCountOffset();
    if (at >= 0 && __libc_single_threaded != 0) {
        std::int32_t count;
        std::memcpy(&count, control + at, sizeof count);
        if (count > 1) {
            --count;
            std::memcpy(control + at, &count, sizeof count);
            return;
        }
    }
    Value::dropShare(payload);
}

// dst takes a share of src, which what dst held (let go only after) may
// own: the interpreter's inline copy and release.
[[gnu::always_inline]] inline Value& shareOver(Value& dst, const Value& src) noexcept {
    if (InterpDetail::ownsNothing(dst)) {
        InterpDetail::copyInto(dst, src);
        return dst;
    }
    // The old share read word by word, as it was stored.
    alignas(Value) std::uint64_t words[2];
    std::memcpy(words, InterpDetail::payloadOf(dst), sizeof words);
    InterpDetail::copyInto(dst, src);
    dropOldShare(reinterpret_cast<unsigned char*>(words));
    return dst;
}

// frame[slot] takes a share of src likewise.
[[gnu::always_inline]] inline Value& shareInto(Value* frame, std::int32_t slot, const Value& src) noexcept {
    return shareOver(frame[slot], src);
}

// The value a String handed to an array helper stands for (see the header).
Value heldString(const Value* frame, std::int32_t slot, std::string* text) noexcept {
    if (slot >= 0) return frame[slot];
    // Aliasing an empty owner: the constant stays where the program keeps it.
    return Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), text));
}

}  // namespace

std::string* jit_array_load_string_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i, Value* frame,
                                           std::int32_t slot, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return nullptr;
    }
    return const_cast<std::string*>(textAt(shareInto(frame, slot, (*array)[static_cast<std::size_t>(i)])));
}

JitArray* jit_array_load_row_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i, Value* frame,
                                     std::int32_t slot, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return nullptr;
    }
    frame[slot] = (*array)[static_cast<std::size_t>(i)];
    return jit_frame_get_array(frame, slot);
}

const Value* jit_array_element_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                       std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return nullptr;
    }
    return &(*array)[static_cast<std::size_t>(i)];
}

void jit_array_store_string_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, const Value* frame,
                                    std::int32_t slot, std::string* text, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    (*array)[static_cast<std::size_t>(i)] = heldString(frame, slot, text);
}

void jit_array_push_string_checked(JitDispatchTable* table, JitArray* array, const Value* frame, std::int32_t slot,
                                   std::string* text, std::uint64_t ip) noexcept {
    pushChecked(table, array, heldString(frame, slot, text), ip);
}

void jit_array_push_slot_checked(JitDispatchTable* table, JitArray* array, const Value* frame, std::int32_t slot,
                                 std::uint64_t ip) noexcept {
    pushChecked(table, array, frame[slot], ip);
}

Runtime::StructField* jit_array_load_record_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                                    Value* frame, std::int32_t slot, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return nullptr;
    }
    const Value& held = shareInto(frame, slot, (*array)[static_cast<std::size_t>(i)]);
    // A hole of an array of records or nil reads as nil, block 0.
    if (InterpDetail::kindOf(held) != InterpDetail::kStructKind) return nullptr;
    return InterpDetail::structOf(held)->fields.begin();
}

void jit_array_store_slot_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, const Value* frame,
                                  std::int32_t slot, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    // Copied, then the old element let go: a record stored over itself
    // keeps its share.
    const Value nil;
    shareOver((*array)[static_cast<std::size_t>(i)], slot < 0 ? nil : frame[slot]);
}

void jit_array_fill_string_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, const Value* frame,
                                   std::int32_t slot, std::string* text, std::uint64_t ip) noexcept {
    fillChecked(table, array, count, heldString(frame, slot, text), ip);
}

void jit_array_store_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, std::int64_t v,
                                  std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    (*array)[static_cast<std::size_t>(i)] = Value::fromBool(v != 0);
}

void jit_array_push_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t v, std::uint64_t ip) noexcept {
    pushChecked(table, array, Value::fromBool(v != 0), ip);
}

void jit_array_fill_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, std::int64_t v,
                                 std::uint64_t ip) noexcept {
    fillChecked(table, array, count, Value::fromBool(v != 0), ip);
}

void jit_frame_new_bools(Value* frame, std::int32_t slot) noexcept {
    try {
        auto array = Runtime::makeArrayObject();
        array->keepBoolsPacked();
        frame[slot] = Value::fromArray(std::move(array));
    } catch (...) {
        jit_fail_exception_running();
    }
}

JitBools* jit_frame_get_bools(Value* frame, std::int32_t slot) noexcept {
    Value& v = frame[slot];
    if (!v.is(ValueKind::Array) || v.hasNullReference()) return nullptr;
    return &v.asArray()->bools();
}

JitBools* jit_frame_take_bools(JitDispatchTable* table, Value* frame, std::int32_t slot) noexcept {
    frame[slot] = std::exchange(table->result, Value());
    return jit_frame_get_bools(frame, slot);
}

std::int64_t jit_bools_count(JitBools* bools) noexcept {
    return bools == nullptr ? 0 : static_cast<std::int64_t>(Runtime::ArrayObject::holding(*bools).size());
}

std::int64_t jit_bools_load_checked(JitDispatchTable* table, JitBools* bools, std::int64_t i,
                                    std::uint64_t ip) noexcept {
    const Runtime::ArrayObject& array = Runtime::ArrayObject::holding(*bools);
    if (i < 0 || static_cast<std::uint64_t>(i) >= array.size()) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return 0;
    }
    const auto at = static_cast<std::size_t>(i);
    return array.packed() ? (*bools)[at] : scalarAsInt(array.values()[at]);
}

void jit_bools_store_checked(JitDispatchTable* table, JitBools* bools, std::int64_t i, std::int64_t v,
                             std::uint64_t ip) noexcept {
    Runtime::ArrayObject& array = Runtime::ArrayObject::holding(*bools);
    if (i < 0 || static_cast<std::uint64_t>(i) >= array.size()) {
        jit_fail_error(table, "ArrStore: index out of range", ip);
        return;
    }
    const auto at = static_cast<std::size_t>(i);
    if (array.packed()) {
        (*bools)[at] = v != 0 ? 1 : 0;
    } else {
        array.values()[at] = Value::fromBool(v != 0);
    }
}

void jit_bools_push_checked(JitDispatchTable* table, JitBools* bools, std::int64_t v, std::uint64_t ip) noexcept {
    Runtime::ArrayObject& array = Runtime::ArrayObject::holding(*bools);
    if (!array.packed()) {
        pushChecked(table, &array.values(), Value::fromBool(v != 0), ip);
    } else {
        pushChecked(table, bools, static_cast<std::uint8_t>(v != 0 ? 1 : 0), ip);
    }
}

void jit_bools_fill_checked(JitDispatchTable* table, JitBools* bools, std::int64_t count, std::int64_t v,
                            std::uint64_t ip) noexcept {
    Runtime::ArrayObject& array = Runtime::ArrayObject::holding(*bools);
    if (!array.packed() || count > Runtime::ArrayObject::kLargestPackedFill) {
        fillChecked(table, &array.values(), count, Value::fromBool(v != 0), ip);
    } else {
        fillChecked(table, bools, count, static_cast<std::uint8_t>(v != 0 ? 1 : 0), ip);
    }
}

void jit_array_push_float_checked(JitDispatchTable* table, JitArray* array, double v, std::uint64_t ip) noexcept {
    pushChecked(table, array, Value::fromFloat(v), ip);
}

void jit_array_fill_float_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, double v,
                                  std::uint64_t ip) noexcept {
    fillChecked(table, array, count, Value::fromFloat(v), ip);
}

void jit_field_block_set_string(Runtime::StructField* block, std::int32_t position, const Value* frame,
                                std::int32_t slot, std::string* text) noexcept {
    block[position].second = heldString(frame, slot, text);
}

std::string* jit_field_block_get_string(Value* frame, std::int32_t slot, const Runtime::StructField* block,
                                        std::int32_t position) noexcept {
    return const_cast<std::string*>(textAt(shareInto(frame, slot, block[position].second)));
}

std::int64_t jit_struct_field_get_int(const Runtime::StructObject* object, const std::string* field) noexcept {
    const auto found = object->fields.find(std::string_view(*field));
    return found == object->fields.end() ? 0 : scalarAsInt(found->second);
}

std::int64_t jit_struct_field_get_function(const Runtime::StructObject* object, const std::string* field) noexcept {
    const auto found = object->fields.find(std::string_view(*field));
    return found != object->fields.end() && found->second.is(ValueKind::Function)
               ? static_cast<std::int64_t>(found->second.asFunction()->functionIndex)
               : -1;
}

double jit_struct_field_get_float(const Runtime::StructObject* object, const std::string* field) noexcept {
    const auto found = object->fields.find(std::string_view(*field));
    return found != object->fields.end() && found->second.is(ValueKind::Float) ? found->second.asFloat() : 0.0;
}

// ---- dictionaries -----------------------------------------------------------

namespace {

constexpr std::uint32_t kDictModuleId = 8;

// A String key's view as the value holding it gives it: its text and the
// hash the text keeps as a key.
[[gnu::always_inline]] inline Runtime::ScalarKeyView textKeyView(const Value& value) noexcept {
    // A String entry's slot, and a String constant, always hold a String.
    Runtime::ScalarKeyView key;
    const std::string* text = textAt(value);
    key.kind = Runtime::DictKeyKind::String;
    if (text != nullptr) key.text = *text;
    key.textHash = value.textKeyHash();
    return key;
}

// The entry of the String key the value holds, inserted (its value nil, for
// a dictionary) where the table lacks it, as the interpreter's inserts place
// it: past a table's first 8 buckets one walk of the key's bucket finds the
// key or the place for it (tryEmplaceText), with the key made from the text
// in its node; a small table's one chain takes the table's own insert.
template <class Table>
std::pair<typename Table::value_type*, bool> emplaceText(Table& table, const Value& value) {
    const std::string* text = textAt(value);
    const Runtime::TextKeyView view{text != nullptr ? std::string_view(*text) : std::string_view(),
                                    value.textKeyHash()};
    std::pair<typename Table::value_type*, bool> placed;
    if (table.template tryEmplaceText<true>(view, placed)) return placed;
    const auto [it, inserted] = table.tryEmplace(textKeyView(value));
    return {&*it, inserted};
}

// The key as the interpreter's lookups read a Nil, Bool, Int or String value
// in place: it hashes and compares as the key an insert makes of it.
Runtime::ScalarKeyView dictKeyView(std::int64_t keyKind, std::int64_t keyWord) noexcept {
    Runtime::ScalarKeyView key;
    switch (keyKind) {
        case kJitDictKeyBool:
            key.kind = Runtime::DictKeyKind::Bool;
            key.b = keyWord != 0;
            break;
        case kJitDictKeyInt:
            key.kind = Runtime::DictKeyKind::Int;
            key.i = keyWord;
            break;
        case kJitDictKeyString: {
            key.kind = Runtime::DictKeyKind::String;
            const auto* text = reinterpret_cast<const std::string*>(keyWord);
            if (text != nullptr) key.text = *text;
            break;
        }
        case kJitDictKeyStringValue:
            key = textKeyView(*reinterpret_cast<const Value*>(keyWord));
            break;
        default:
            key.kind = Runtime::DictKeyKind::Nil;
            break;
    }
    return key;
}

void setDictValue(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord, Value v,
                  std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        if (keyKind == kJitDictKeyInt) {
            *map->tryEmplaceIntValue(keyWord).first = std::move(v);
            return;
        }
        Runtime::dictFindOrInsert(*map, dictKeyView(keyKind, keyWord)).first->second = std::move(v);
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
    }
}

// The value the key maps to, every value of the dictionary a T; *isNil 1
// (and 0 answered) for a missing key.
template <class T>
T readDictValue(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                std::int64_t* isNil, std::uint32_t fnId, std::uint64_t ip) noexcept {
    *isNil = 1;
    try {
        const Value* found = nullptr;
        if (keyKind == kJitDictKeyInt) {
            found = map->findIntValue(keyWord);
        } else if (const auto* entry = map->findEntry(dictKeyView(keyKind, keyWord)); entry != nullptr) {
            found = &entry->second;
        }
        if (found == nullptr) return T{};
        *isNil = 0;
        if constexpr (std::is_same_v<T, double>) {
            return found->asFloat();
        } else {
            return found->asInt();
        }
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return T{};
    }
}

}  // namespace

void jit_fail_dict_call(JitDispatchTable* table, std::uint32_t fnId, std::uint64_t ip) noexcept {
    failLibraryCall(table, kDictModuleId, fnId, ip);
}

Runtime::DictMap* jit_frame_new_dict(Value* frame, std::int32_t slot) noexcept {
    try {
        frame[slot] = Value::fromDict(Runtime::makeDictObject());
    } catch (...) {
        jit_fail_exception_running();
        return nullptr;
    }
    return &frame[slot].asDict()->map;
}

Runtime::DictMap* jit_frame_get_dict(Value* frame, std::int32_t slot) noexcept {
    Value& v = frame[slot];
    if (!v.is(ValueKind::Dict) || v.hasNullReference()) return nullptr;
    return &v.asDict()->map;
}

JitArray* jit_frame_dict_keys(Value* frame, std::int32_t slot, std::int32_t dictSlot) noexcept {
    try {
        Value keys = Stdlib::Core::dictKeysSnapshot({frame[dictSlot]});
        frame[slot] = std::move(keys);
    } catch (...) {
        jit_fail_exception_running();
        return nullptr;
    }
    return jit_frame_get_array(frame, slot);
}

Value* jit_dict_find_text(Runtime::DictMap* map, const Value* key) noexcept {
    try {
        auto* entry = map->findTextEntry(textKeyView(*key));
        return entry == nullptr ? nullptr : &entry->second;
    } catch (...) {
        return reinterpret_cast<Value*>(kJitDictAskTable);
    }
}

Value* jit_dict_find_int(Runtime::DictMap* map, std::int64_t key) noexcept {
    try {
        return map->findIntValue(key);
    } catch (...) {
        return reinterpret_cast<Value*>(kJitDictAskTable);
    }
}

Value* jit_dict_place_text(JitDispatchTable* table, Runtime::DictMap* map, const Value* key, std::uint32_t fnId,
                           std::uint64_t ip) noexcept {
    try {
        return &emplaceText(*map, *key).first->second;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return nullptr;
    }
}

Value* jit_dict_insert_text(JitDispatchTable* table, Runtime::DictMap* map, const Value* key, std::uint32_t fnId,
                            std::uint64_t ip) noexcept {
    try {
        return &emplaceText(*map, *key).first->second;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return nullptr;
    }
}

Value* jit_dict_place_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t key, std::uint32_t fnId,
                          std::uint64_t ip) noexcept {
    try {
        return map->tryEmplaceIntValue(key).first;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return nullptr;
    }
}

Value* jit_dict_place_int_in_line(Runtime::DictMap* map, std::int64_t key) noexcept {
    return map->tryEmplaceIntValueInLine(key);
}

std::int64_t jit_dict_count(const Runtime::DictMap* map) noexcept { return static_cast<std::int64_t>(map->size()); }

std::int64_t jit_dict_contains(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                               std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        return map->contains(dictKeyView(keyKind, keyWord)) ? 1 : 0;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

std::int64_t jit_dict_get_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                              std::int64_t keyWord, std::int64_t* isNil, std::uint32_t fnId,
                              std::uint64_t ip) noexcept {
    return readDictValue<std::int64_t>(table, map, keyKind, keyWord, isNil, fnId, ip);
}

double jit_dict_get_float(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                          std::int64_t* isNil, std::uint32_t fnId, std::uint64_t ip) noexcept {
    return readDictValue<double>(table, map, keyKind, keyWord, isNil, fnId, ip);
}

JitFieldSite* jitNewFieldSite(const Runtime::InternedName* name) {
    // A deque never moves what it holds.
    static std::mutex lock;
    static std::deque<JitFieldSite> sites;
    const std::lock_guard<std::mutex> held(lock);
    JitFieldSite& site = sites.emplace_back();
    site.name = name;
    return &site;
}

namespace {

// The function value field `field` of `found` holds (null: no value), as
// jit_dict_field_function answers it. Every call through a handler table
// comes here: the kinds are tested where they lie and the objects read
// without the checked accessors' calls, in each helper's own body (a call
// between them cost gatesteps 13 instructions a step).
[[gnu::always_inline]] inline std::int64_t fieldFunctionOf(const Value* found, JitFieldSite* field) noexcept {
    if (found == nullptr || InterpDetail::kindOf(*found) != InterpDetail::kStructKind) return kJitFieldNotStruct;
    Runtime::StructObject* object = InterpDetail::structOf(*found);
    if (object == nullptr) return kJitFieldNullStruct;
    const Runtime::StructField* at =
        Runtime::FieldSites::cachedIn(object->fields, field->slot.load(std::memory_order_relaxed), field->name);
    if (at == nullptr) {
        // Names are interned: the field's is the one record of its text.
        const auto named = object->fields.find(Runtime::SharedName::fromRecord(field->name));
        if (named == object->fields.end()) return kJitFieldMissing;
        const auto slot = static_cast<std::size_t>(named - object->fields.begin());
        if (slot < JitFieldSite::kNoSlot) {
            field->slot.store(static_cast<std::uint8_t>(slot), std::memory_order_relaxed);
        }
        at = &*named;
    }
    if (InterpDetail::kindOf(at->second) != InterpDetail::kFunctionKind) return kJitFieldNoFunction;
    const auto* function = InterpDetail::objectOf<const Runtime::FunctionObject>(at->second);
    if (function == nullptr) return kJitFieldNoFunction;
    if (!function->isVmFunction) return kJitFieldHostFunction;
    return static_cast<std::int64_t>(function->functionIndex);
}

}  // namespace

std::int64_t jit_dict_field_function(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t key,
                                     JitFieldSite* field, std::uint32_t fnId, std::uint64_t ip) noexcept {
    const Value* found = nullptr;
    try {
        found = map->findIntValue(key);
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return kJitFieldNoFunction;
    }
    return fieldFunctionOf(found, field);
}

std::int64_t jit_array_field_function(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                      JitFieldSite* field, std::uint64_t ip) noexcept {
    if (!inRange(array, i)) {
        jit_fail_error(table, "ArrLoad: index out of range", ip);
        return kJitFieldNoFunction;
    }
    return fieldFunctionOf(&(*array)[static_cast<std::size_t>(i)], field);
}

std::int64_t jit_dict_get_int_present(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                      std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept {
    std::int64_t isNil = 0;
    const std::int64_t v = jit_dict_get_int(table, map, keyKind, keyWord, &isNil, fnId, ip);
    if (isNil != 0) jit_fail_bad_variant_access(table);
    return v;
}

void jit_dict_set_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                      std::int64_t v, std::uint32_t fnId, std::uint64_t ip) noexcept {
    setDictValue(table, map, keyKind, keyWord, Value::fromInt(v), fnId, ip);
}

void jit_dict_set_bool(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                       std::int64_t v, std::uint32_t fnId, std::uint64_t ip) noexcept {
    setDictValue(table, map, keyKind, keyWord, Value::fromBool(v != 0), fnId, ip);
}

void jit_dict_set_float(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                        double v, std::uint32_t fnId, std::uint64_t ip) noexcept {
    setDictValue(table, map, keyKind, keyWord, Value::fromFloat(v), fnId, ip);
}

std::int64_t jit_dict_remove_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                 std::int64_t keyWord, std::int64_t* isNil, std::uint32_t fnId,
                                 std::uint64_t ip) noexcept {
    *isNil = 1;
    try {
        if (keyKind == kJitDictKeyInt) {
            // One lookup, the value taken as the entry goes: by the Int
            // index, as the run loop's removal makes it, where no dense run
            // holds entries; else by key, which asks the run first. Compiled
            // code removes so only from a dictionary of Ints, so the value
            // taken is one.
            Value removed;
            const auto erased = map->denseCount() == 0 ? map->eraseIntInto(keyWord, removed)
                                                       : map->eraseInto(Runtime::DictKey::fromInt(keyWord), removed);
            if (erased == 0) return 0;
            *isNil = 0;
            return removed.asInt();
        }
        const auto it = map->find(dictKeyView(keyKind, keyWord));
        if (it == map->end()) return 0;
        const std::int64_t removed = it->second.asInt();
        map->erase(it);
        *isNil = 0;
        return removed;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

Runtime::KeySet* jit_frame_new_set(Value* frame, std::int32_t slot) noexcept {
    try {
        frame[slot] = Stdlib::Core::setNew({});
    } catch (...) {
        jit_fail_exception_running();
        return nullptr;
    }
    return &frame[slot].asSet()->set;
}

std::int64_t jit_set_count(const Runtime::KeySet* set) noexcept { return static_cast<std::int64_t>(set->size()); }

std::int64_t jit_set_insert(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                            std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        // An Int key placed by the Int index without a lookup key made, as
        // the table's Int insert does.
        if (keyKind == kJitDictKeyInt) return set->tryEmplaceInt(keyWord).second ? 1 : 0;
        return set->tryEmplace(dictKeyView(keyKind, keyWord)).second ? 1 : 0;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

std::int64_t jit_set_insert_int_in_line(Runtime::KeySet* set, std::int64_t key) noexcept {
    bool inserted = false;
    if (set->tryEmplaceIntInLine(key, inserted) == nullptr) return kJitSetAskTable;
    return inserted ? 1 : 0;
}

std::int64_t jit_set_contains(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                              std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        // A text key as a read finds it: compared as text at the hash the
        // text keeps.
        if (keyKind == kJitDictKeyStringValue)
            return set->findTextEntry(textKeyView(*reinterpret_cast<const Value*>(keyWord))) != nullptr ? 1 : 0;
        // An Int key as the run loop's contains finds it: through the Int
        // index, or the small table's one chain.
        if (keyKind == kJitDictKeyInt) return set->findIntEntry(keyWord) != nullptr ? 1 : 0;
        return set->contains(dictKeyView(keyKind, keyWord)) ? 1 : 0;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

std::int64_t jit_set_find_text(Runtime::KeySet* set, const Value* key) noexcept {
    try {
        return set->findTextEntry(textKeyView(*key)) != nullptr ? 1 : 0;
    } catch (...) {
        return kJitSetAskTable;
    }
}

std::int64_t jit_set_insert_text(JitDispatchTable* table, Runtime::KeySet* set, const Value* key, std::uint32_t fnId,
                                 std::uint64_t ip) noexcept {
    try {
        return emplaceText(*set, *key).second ? 1 : 0;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

std::int64_t jit_set_insert_absent_text(JitDispatchTable* table, Runtime::KeySet* set, const Value* key,
                                        std::uint64_t hash, std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        const std::string* text = textAt(*key);
        const Runtime::TextKeyView view{text != nullptr ? std::string_view(*text) : std::string_view(), nullptr};
        const Runtime::DictKey* placed = nullptr;
        if (set->insertAbsentText(view, hash, placed)) return 1;
        return set->tryEmplace(textKeyView(*key)).second ? 1 : 0;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

std::int64_t jit_set_remove(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                            std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        // An Int key removed by key: no walk on to the next entry.
        if (keyKind == kJitDictKeyInt) return set->erase(Runtime::DictKey::fromInt(keyWord)) != 0 ? 1 : 0;
        const auto it = set->find(dictKeyView(keyKind, keyWord));
        if (it == set->end()) return 0;
        set->erase(it);
        return 1;
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return 0;
    }
}

namespace {

// Read in line, as the run loop reads a struct.
Runtime::StructField* fieldsOf(const Value& v) noexcept {
    if (InterpDetail::kindOf(v) != InterpDetail::kStructKind) return nullptr;
    Runtime::StructObject* object = InterpDetail::structOf(v);
    return object == nullptr ? nullptr : object->fields.begin();
}

}  // namespace

Runtime::StructField* jit_dict_get_fields(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                          std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        const auto* entry = map->findEntry(dictKeyView(keyKind, keyWord));
        return entry == nullptr ? nullptr : fieldsOf(entry->second);
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return nullptr;
    }
}

Runtime::StructField* jit_value_fields(const Value* value) noexcept { return fieldsOf(*value); }

Runtime::StructField* jit_dict_get_record(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                          std::int64_t keyWord, Value* frame, std::int32_t slot, std::uint32_t fnId,
                                          std::uint64_t ip) noexcept {
    try {
        const auto* entry = map->findEntry(dictKeyView(keyKind, keyWord));
        if (entry == nullptr) {
            frame[slot] = Value();
            return nullptr;
        }
        return fieldsOf(shareInto(frame, slot, entry->second));
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
        return nullptr;
    }
}

void jit_dict_set_slot(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                       Value* frame, std::int32_t slot, std::int32_t take, std::uint32_t fnId,
                       std::uint64_t ip) noexcept {
    setDictValue(table, map, keyKind, keyWord, take != 0 ? std::exchange(frame[slot], Value()) : frame[slot], fnId, ip);
}

void jit_dict_remove(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                     std::uint32_t fnId, std::uint64_t ip) noexcept {
    try {
        // An Int key removed by key: no walk on to the next entry.
        if (keyKind == kJitDictKeyInt) {
            map->erase(Runtime::DictKey::fromInt(keyWord));
            return;
        }
        const auto it = map->find(dictKeyView(keyKind, keyWord));
        if (it != map->end()) map->erase(it);
    } catch (...) {
        failLibraryCall(table, kDictModuleId, fnId, ip);
    }
}

// ---- arithmetic -------------------------------------------------------------

std::int64_t jit_int_div(JitDispatchTable* table, std::int64_t a, std::int64_t b, std::uint64_t ip) noexcept {
    if (b == 0) {
        jit_fail_error(table, "division by zero", ip);
        return 0;
    }
    if (b == -1) return a == kMinInt ? kMinInt : -a;  // the hardware traps on -2^63 / -1
    return a / b;
}

std::int64_t jit_int_mod(JitDispatchTable* table, std::int64_t a, std::int64_t b, std::uint64_t ip) noexcept {
    if (b == 0) {
        jit_fail_throw_error_struct(table, ip);
        return 0;
    }
    return b == -1 ? 0 : a % b;
}

double jit_float_mod(JitDispatchTable* table, double a, double b, std::uint64_t ip) noexcept {
    if (b == 0.0) {
        jit_fail_throw_error_struct(table, ip);
        return 0.0;
    }
    return std::fmod(a, b);
}

double jit_math_absf(double x) noexcept { return std::fabs(x); }
double jit_math_sqrt(double x) noexcept { return std::sqrt(x); }
double jit_math_floor(double x) noexcept { return std::floor(x); }
double jit_math_ceil(double x) noexcept { return std::ceil(x); }
double jit_math_round(double x) noexcept { return std::round(x); }
double jit_math_sin(double x) noexcept { return std::sin(x); }
double jit_math_cos(double x) noexcept { return std::cos(x); }
double jit_math_tan(double x) noexcept { return std::tan(x); }
double jit_math_atan(double x) noexcept { return std::atan(x); }
double jit_math_asin(double x) noexcept { return std::asin(x); }
double jit_math_acos(double x) noexcept { return std::acos(x); }
double jit_math_sinh(double x) noexcept { return std::sinh(x); }
double jit_math_cosh(double x) noexcept { return std::cosh(x); }
double jit_math_tanh(double x) noexcept { return std::tanh(x); }
double jit_math_atanh(double x) noexcept { return std::atanh(x); }
double jit_math_exp(double x) noexcept { return std::exp(x); }
double jit_math_expm1(double x) noexcept { return std::expm1(x); }
double jit_math_log(double x) noexcept { return std::log(x); }
double jit_math_log10(double x) noexcept { return std::log10(x); }
double jit_math_ln1p(double x) noexcept { return std::log1p(x); }
double jit_math_deg2rad(double x) noexcept { return x * 0.017453292519943295; }
double jit_math_rad2deg(double x) noexcept { return x * 57.29577951308232; }
double jit_math_atan2(double y, double x) noexcept { return std::atan2(y, x); }
double jit_math_pow(double a, double b) noexcept { return std::pow(a, b); }
double jit_math_length(double a, double b) noexcept { return std::hypot(a, b); }
double jit_math_clampf(double v, double lo, double hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
double jit_math_dot(double a, double b, double c, double d) noexcept { return a * c + b * d; }
double jit_math_cross(double a, double b, double c, double d) noexcept { return a * d - b * c; }

// ---- output and conversion --------------------------------------------------

namespace {

// A String argument read in place: the Value refers to the text without
// owning it, so nothing is copied and nothing is released.
Value borrowedText(const std::string* s) noexcept {
    return Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), const_cast<std::string*>(s)));
}

constexpr std::uint32_t kDebugModuleId = 5;
constexpr std::uint32_t kPrintId = 1;

void printDisplayText(JitDispatchTable* table, const Value& v, std::uint64_t ip) noexcept {
    try {
        Stdlib::writePrintedLine(Runtime::valueToString(v));
    } catch (...) {
        failLibraryCall(table, kDebugModuleId, kPrintId, ip);
    }
}

}  // namespace

void jit_debug_print_nil(JitDispatchTable* table, std::uint64_t ip) noexcept { printDisplayText(table, Value(), ip); }

void jit_debug_print_bool(JitDispatchTable* table, std::int64_t v, std::uint64_t ip) noexcept {
    printDisplayText(table, Value::fromBool(v != 0), ip);
}

void jit_debug_print_int(JitDispatchTable* table, std::int64_t v, std::uint64_t ip) noexcept {
    printDisplayText(table, Value::fromInt(v), ip);
}

void jit_debug_print_float(JitDispatchTable* table, double x, std::uint64_t ip) noexcept {
    printDisplayText(table, Value::fromFloat(x), ip);
}

void jit_debug_print_string(JitDispatchTable* table, const std::string* s, std::uint64_t ip) noexcept {
    printDisplayText(table, s == nullptr ? Value() : borrowedText(s), ip);
}

namespace {

// The converted value goes into the slot as the interpreter's stack would
// hold it; the three kinds always convert.
std::string* storeConverted(Value* frame, std::int32_t slot, const Value& v) noexcept {
    try {
        std::optional<Value> text = Runtime::tryConvertToString(v);
        frame[slot] = std::move(*text);
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
    return stringIn(frame[slot]);
}

}  // namespace

std::string* jit_int_to_string(Value* frame, std::int32_t slot, std::int64_t v) noexcept {
    try {
        InterpDetail::assignValue(frame[slot], Value::fromIntText(v));
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
    return stringIn(frame[slot]);
}

std::string* jit_float_to_string(Value* frame, std::int32_t slot, double x) noexcept {
    return storeConverted(frame, slot, Value::fromFloat(x));
}

std::string* jit_bool_to_string(Value* frame, std::int32_t slot, std::int64_t v) noexcept {
    return storeConverted(frame, slot, Value::fromBool(v != 0));
}

// ---- string lengths and tests (bytes) ---------------------------------------

std::int64_t jit_str_len(const std::string* s) noexcept { return static_cast<std::int64_t>(textOf(s).size()); }

std::int64_t jit_str_is_empty(const std::string* s) noexcept { return textOf(s).empty() ? 1 : 0; }

std::int64_t jit_str_contains(const std::string* s, const std::string* t) noexcept {
    return s != nullptr && t != nullptr && s->find(*t) != std::string::npos ? 1 : 0;
}

std::int64_t jit_str_has_prefix(const std::string* s, const std::string* t) noexcept {
    return s != nullptr && t != nullptr && std::string_view(*s).starts_with(*t) ? 1 : 0;
}

std::int64_t jit_str_has_suffix(const std::string* s, const std::string* t) noexcept {
    return s != nullptr && t != nullptr && std::string_view(*s).ends_with(*t) ? 1 : 0;
}

// ---- the registered `str` functions themselves ----------------------------

namespace {

namespace Str = Stdlib::Str;
using LibraryFunction = Value (*)(const Str::Args&);

constexpr std::uint32_t kStrModuleId = 2;

// The registry's ids of the functions below.
enum StrFunctionId : std::uint32_t {
    kConcat = 1,
    kReplaceAll = 9,
    kSub = 12,
    kPadLeft = 13,
    kPadRight = 14,
    kTake = 15,
    kDrop = 16,
    kTakeLast = 17,
    kDropLast = 18,
    kRepeat = 19,
    kCountOf = 22,
    kReplaceFirst = 23,
    kCodeAt = 25,
    kFromCode = 26,
    kTrim = 33,
    kUpper = 34,
    kLower = 35,
    kFromInt = 37,
    kFind = 38,
    kSubstring = 39,
};

// Runs the function as the registry runs a call by id and words a failure
// the way it does; nothing when the call failed.
std::optional<Value> callLibrary(JitDispatchTable* table, std::uint32_t fnId, LibraryFunction function,
                                 std::initializer_list<Value> args, std::uint64_t ip) noexcept {
    try {
        const Str::Args list(args);
        return function(list);
    } catch (...) {
        failLibraryCall(table, kStrModuleId, fnId, ip);
    }
    return std::nullopt;
}

std::int64_t intAnswer(const std::optional<Value>& answer, std::int64_t* isNil) noexcept {
    const bool isInt = answer && answer->is(ValueKind::Int);
    if (isNil != nullptr) *isNil = answer && !isInt ? 1 : 0;
    return isInt ? answer->asInt() : 0;
}

// Some functions answer an argument itself (padding a text that is long
// enough, replacing a needle that is absent). The slot must own what it
// holds, since the argument's owner may let go first, so that answer is
// copied.
std::string* storeAnswer(Value* frame, std::int32_t slot, std::optional<Value> answer,
                         std::initializer_list<const std::string*> args) noexcept {
    if (!answer || !answer->is(ValueKind::String)) {
        frame[slot] = Value();
        return nullptr;
    }
    std::string* text = stringIn(*answer);
    if (text != nullptr && std::find(args.begin(), args.end(), text) != args.end()) {
        try {
            frame[slot] = Value::fromString(*text);
        } catch (...) {
            jit_fail_exception_running();
            return nullptr;
        }
    } else {
        frame[slot] = std::move(*answer);
    }
    return stringIn(frame[slot]);
}

}  // namespace

std::int64_t jit_lib_str_code_at(JitDispatchTable* table, const std::string* s, std::int64_t i, std::int64_t* isNil,
                                 std::uint64_t ip) noexcept {
    return intAnswer(callLibrary(table, kCodeAt, Str::codeAt, {borrowedText(s), Value::fromInt(i)}, ip), isNil);
}

std::int64_t jit_lib_str_count_of(JitDispatchTable* table, const std::string* s, const std::string* t,
                                  std::uint64_t ip) noexcept {
    return intAnswer(callLibrary(table, kCountOf, Str::countOf, {borrowedText(s), borrowedText(t)}, ip), nullptr);
}

std::int64_t jit_lib_str_find(JitDispatchTable* table, const std::string* s, const std::string* t,
                              std::uint64_t ip) noexcept {
    return intAnswer(callLibrary(table, kFind, Str::find, {borrowedText(s), borrowedText(t)}, ip), nullptr);
}

namespace {

// A text only its own slot holds: no value anywhere else sees it change.
bool soleIn(const Value* frame, std::int32_t slot, std::int32_t from, const std::string* s) noexcept {
    return from >= 0 && from != slot && s != nullptr && InterpDetail::textIn(frame[from]) == s &&
           InterpDetail::shareCount(frame[from]) == 1;
}

// The text of frame[from], which alone holds it, about to change: the hash
// it keeps as a dictionary key forgotten.
std::string& changing(Value* frame, std::int32_t from) noexcept {
    if (const Runtime::TextKeyHash* kept = frame[from].textKeyHash()) kept->forget();
    return *InterpDetail::textIn(frame[from]);
}

// joinInto where a's or b's slot alone holds its text: the sum made in that
// text, which then moves into frame[slot].
[[gnu::noinline]] std::string* joinOnto(Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                        const std::string* b, std::int32_t bFrom) {
    if (soleIn(frame, slot, aFrom, a)) {
        changing(frame, aFrom).append(*b);
        InterpDetail::assignValue(frame[slot], std::move(frame[aFrom]));
    } else {
        InterpDetail::prependText(changing(frame, bFrom), textOf(a));
        InterpDetail::assignValue(frame[slot], std::move(frame[bFrom]));
    }
    return InterpDetail::textIn(frame[slot]);
}

// a followed by b, a new String as joinedString makes it, made where the
// caller puts the result: a sum short enough to pack is put together in
// registers, as joinedString does, without the frame its other ways take.
[[gnu::noinline]] Value textSum(std::string_view a, std::string_view b) {
    const std::size_t size = a.size() + b.size();
    if (size > Value::kPackedTextLimit) return Runtime::joinedString(a, b);
    return Value::fromPackedText(Runtime::packedText(
        Runtime::packBytes(a.data(), a.size()) | (Runtime::packBytes(b.data(), b.size()) << (8 * a.size())), size));
}

// A new String, the one sum() makes (a call out of line), into dst: made in
// dst itself, with no Value made apart, moved in and let go of. A share dst
// held is let go only after (it may be the last of a text the sum reads).
// Every text maker makes its share before the Value, so a failure leaves
// dst as it was.
// (InterpDetail::replaceSlot's way, where the maker may throw.)
template <class Sum>
[[gnu::always_inline]] inline std::string* newSumInto(Value& dst, Sum sum) {
    if (InterpDetail::ownsNothing(dst)) {
        ::new (static_cast<void*>(&dst)) Value(sum());
    } else {
        // The old share read word by word, as it was stored.
        std::uint64_t words[2];
        std::memcpy(&words[0], InterpDetail::payloadOf(dst), sizeof words[0]);
        std::memcpy(&words[1], InterpDetail::payloadOf(dst) + sizeof words[0], sizeof words[1]);
        InterpDetail::pinWord(words[0]);
        InterpDetail::pinWord(words[1]);
        alignas(Value) unsigned char old[sizeof(Value) - Value::kPayloadOffset];
        std::memcpy(old, words, sizeof old);
        ::new (static_cast<void*>(&dst)) Value(sum());
        Value::dropShare(old);
    }
    // A String: its text read in line.
    return InterpDetail::textIn(dst);
}

// a followed by b into frame[slot]. Where aFrom or bFrom (-1 for none) is a
// slot that alone holds its text, the sum is made in that text (appended
// to, or inserted in front of) and moves into the slot, as the
// interpreter's in-place sums do, so that a chain of sums builds its text
// without a copy at every step; the hash a text keeps as a dictionary key
// is forgotten first. Else a new sum, made in the slot itself (newSumInto).
// Throws only when memory runs out.
std::string* joinInto(Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom, const std::string* b,
                      std::int32_t bFrom) {
    if (a != b && (soleIn(frame, slot, aFrom, a) || soleIn(frame, slot, bFrom, b)))
        return joinOnto(frame, slot, a, aFrom, b, bFrom);
    return newSumInto(frame[slot], [a, b] { return textSum(textOf(a), textOf(b)); });
}

// joinIntInto where aFrom alone holds a: the digits appended to it, which
// then moves into frame[slot] (unless that is aFrom itself). Left to the
// compiler to place: out of line on its own it takes in the text's append,
// and the copy of that append the whole program then links is a slower one.
std::string* joinIntOnto(Value* frame, std::int32_t slot, std::int32_t aFrom, std::int64_t v) {
    Runtime::IntText(v).appendTo(changing(frame, aFrom));
    if (aFrom != slot) InterpDetail::assignValue(frame[slot], std::move(frame[aFrom]));
    return InterpDetail::textIn(frame[slot]);
}

// a followed by the decimal text of v, a new String (joinedIntText), made
// where the caller puts the result: out of line, so that joinIntInto's
// common case keeps no frame of its own.
[[gnu::noinline]] Value intSum(const std::string* a, std::int64_t v) { return Runtime::joinedIntText(textOf(a), v); }

// a followed by the decimal text of v into frame[slot], as joinInto makes
// a + fromIntText(v) without the number's own text: appended to a where
// aFrom alone holds it (which may be slot itself, a local's s = s + i),
// else made once by joinedIntText (a short sum shared with an equal cached
// text), in the slot itself (newSumInto).
std::string* joinIntInto(Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom, std::int64_t v) {
    if (aFrom >= 0 && a != nullptr && InterpDetail::textIn(frame[aFrom]) == a &&
        InterpDetail::shareCount(frame[aFrom]) == 1)
        return joinIntOnto(frame, slot, aFrom, v);
    return newSumInto(frame[slot], [a, v] { return intSum(a, v); });
}

}  // namespace

std::string* jit_string_add_int(Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                std::int64_t v) noexcept {
    try {
        return joinIntInto(frame, slot, a, aFrom, v);
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
}

std::string* jit_lib_str_concat_int(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* a,
                                    std::int32_t aFrom, std::int64_t v, std::uint64_t ip) noexcept {
    try {
        return joinIntInto(frame, slot, a, aFrom, v);
    } catch (...) {
        failLibraryCall(table, kStrModuleId, kConcat, ip);
    }
    frame[slot] = Value();
    return nullptr;
}

std::string* jit_string_add(Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                            const std::string* b, std::int32_t bFrom) noexcept {
    try {
        return joinInto(frame, slot, a, aFrom, b, bFrom);
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
}

// concat and fromInt are the interpreter's own in-place string calls: the
// result is made straight into the slot, without an argument list per call.
// A failure (only running out of memory) is worded as the registry words it.
std::string* jit_lib_str_concat(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* a,
                                std::int32_t aFrom, const std::string* b, std::int32_t bFrom,
                                std::uint64_t ip) noexcept {
    try {
        return joinInto(frame, slot, a, aFrom, b, bFrom);
    } catch (...) {
        failLibraryCall(table, kStrModuleId, kConcat, ip);
    }
    frame[slot] = Value();
    return nullptr;
}

std::string* jit_lib_str_trim(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                              std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kTrim, Str::trim, {borrowedText(s)}, ip), {s});
}

std::string* jit_lib_str_upper(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                               std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kUpper, Str::upper, {borrowedText(s)}, ip), {s});
}

std::string* jit_lib_str_lower(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                               std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kLower, Str::lower, {borrowedText(s)}, ip), {s});
}

std::string* jit_lib_str_from_int(JitDispatchTable* table, Value* frame, std::int32_t slot, std::int64_t v,
                                  std::uint64_t ip) noexcept {
    try {
        InterpDetail::assignValue(frame[slot], Value::fromIntText(v));
        return stringIn(frame[slot]);
    } catch (...) {
        failLibraryCall(table, kStrModuleId, kFromInt, ip);
    }
    frame[slot] = Value();
    return nullptr;
}

std::string* jit_lib_str_from_code(JitDispatchTable* table, Value* frame, std::int32_t slot, std::int64_t c,
                                   std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kFromCode, Str::fromCode, {Value::fromInt(c)}, ip), {});
}

std::string* jit_lib_str_take(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                              std::int64_t k, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kTake, Str::take, {borrowedText(s), Value::fromInt(k)}, ip),
                       {s});
}

std::string* jit_lib_str_drop(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                              std::int64_t k, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kDrop, Str::drop, {borrowedText(s), Value::fromInt(k)}, ip),
                       {s});
}

std::string* jit_lib_str_take_last(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                   std::int64_t k, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot,
                       callLibrary(table, kTakeLast, Str::takeLast, {borrowedText(s), Value::fromInt(k)}, ip), {s});
}

std::string* jit_lib_str_drop_last(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                   std::int64_t k, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot,
                       callLibrary(table, kDropLast, Str::dropLast, {borrowedText(s), Value::fromInt(k)}, ip), {s});
}

std::string* jit_lib_str_repeat(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                std::int64_t k, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot, callLibrary(table, kRepeat, Str::repeat, {borrowedText(s), Value::fromInt(k)}, ip),
                       {s});
}

std::string* jit_lib_str_substring(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                   std::int64_t start, std::int64_t end, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot,
                       callLibrary(table, kSubstring, Str::substring,
                                   {borrowedText(s), Value::fromInt(start), Value::fromInt(end)}, ip),
                       {s});
}

std::string* jit_lib_str_sub(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                             std::int64_t start, std::int64_t length, std::uint64_t ip) noexcept {
    return storeAnswer(
        frame, slot,
        callLibrary(table, kSub, Str::sub, {borrowedText(s), Value::fromInt(start), Value::fromInt(length)}, ip), {s});
}

std::string* jit_lib_str_replace_all(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                     const std::string* from, const std::string* to, std::uint64_t ip) noexcept {
    return storeAnswer(
        frame, slot,
        callLibrary(table, kReplaceAll, Str::replaceAll, {borrowedText(s), borrowedText(from), borrowedText(to)}, ip),
        {s, from, to});
}

std::string* jit_lib_str_replace_first(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                       const std::string* from, const std::string* to, std::uint64_t ip) noexcept {
    return storeAnswer(frame, slot,
                       callLibrary(table, kReplaceFirst, Str::replaceFirst,
                                   {borrowedText(s), borrowedText(from), borrowedText(to)}, ip),
                       {s, from, to});
}

std::string* jit_lib_str_pad_left(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                  std::int64_t width, const std::string* pad, std::uint64_t ip) noexcept {
    return storeAnswer(
        frame, slot,
        callLibrary(table, kPadLeft, Str::padLeft, {borrowedText(s), Value::fromInt(width), borrowedText(pad)}, ip),
        {s, pad});
}

std::string* jit_lib_str_pad_right(JitDispatchTable* table, Value* frame, std::int32_t slot, const std::string* s,
                                   std::int64_t width, const std::string* pad, std::uint64_t ip) noexcept {
    return storeAnswer(
        frame, slot,
        callLibrary(table, kPadRight, Str::padRight, {borrowedText(s), Value::fromInt(width), borrowedText(pad)}, ip),
        {s, pad});
}

}  // namespace BrackwenScript::Script::VM
