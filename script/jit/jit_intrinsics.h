#pragma once
// Standard-library functions that compiled code runs inline or through a
// runtime helper instead of the host-function registry. Each row names the
// function by the machine's dense (module id, function id), fixes its
// argument count and the kinds its arguments must have, and says how the
// code generator emits it. A call whose arguments have other kinds keeps the
// function interpreted: the registry's own checks decide those cases.

#include <array>
#include <cstdint>
#include <string>

#include "script/jit/jit_block_analysis.h"
#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// A String followed by an Int's text into frame[slot], as jit_string_add_int
// and jit_lib_str_concat_int make it (same arguments). Where the slot alone
// holds a text that is not a's, that text is written over with the sum (its
// kept key hash forgotten) rather than let go and a new one made: nothing
// else sees it, so no value can tell, and a loop making `"item" + i` into a
// local every round takes no block and gives none back. Otherwise those
// helpers make the sum.
std::string* jit_string_add_int_over(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                     std::int64_t v) noexcept;
// jit_string_add_int_over for a function whose dictionaries or sets take
// String keys: a sum written over a text that keeps key hashes, with a of 4
// bytes or more, keeps its hash too (a's, kept by a's bytes from the last
// such join, carried over the digits), so that the lookup it goes to finds
// its bucket without hashing the bytes. `front` is a's hash as a key where
// a is the program's constant (taken when the code was made), else 0.
std::string* jit_string_add_int_keyed(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                      std::int32_t aFrom, std::int64_t v, std::uint64_t front) noexcept;
// The lookups of a key a + v that nothing but the lookup takes, by the
// key's bytes alone: no text is made. jit_dict_find_text's and
// jit_set_find_text's answers (the entry's value or 1, null or 0 where the
// key is missing, kJitDictAskTable or kJitSetAskTable where the text must be
// made and the full helper asked). `front` is a's hash as a key where a is
// the program's constant, else 0.
Runtime::Value* jit_dict_find_joined(Runtime::DictMap* map, const std::string* a, std::int64_t v,
                                     std::uint64_t front) noexcept;
std::int64_t jit_set_find_joined(Runtime::KeySet* set, const std::string* a, std::int64_t v,
                                 std::uint64_t front) noexcept;
// The store of a number under a key a + v that nothing but the store takes
// (dictSet): the entry for the key's bytes, inserted holding nil where it is
// new, as jit_dict_place_text places a made text's, with no text made for
// it. Null after a failure, recorded as that helper records it;
// kJitDictAskTable, with nothing done, where the text must be made.
Runtime::Value* jit_dict_place_joined(JitDispatchTable* table, Runtime::DictMap* map, const std::string* a,
                                      std::int64_t v, std::uint64_t front, std::uint32_t fnId,
                                      std::uint64_t ip) noexcept;
// Add of two Strings, as jit_string_add makes it (same arguments). Where
// aFrom holds a and shares it (a cached short text, or a text another value
// holds too), a sum longer than the short texts the cache shares is a text
// of its own: the joins after it in a chain then append to it in place
// rather than each make it anew.
std::string* jit_string_add_own(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                const std::string* b, std::int32_t bFrom) noexcept;
// Add of two Strings whose sum the next Add takes as its left text (the
// inner sums of a chain a + b + c): written over the text frame[slot] alone
// holds, where it holds one that is neither a nor b (its kept key hash
// forgotten), else made a text of the slot's own as jit_string_add_own
// makes a long sum, so that the same sum made next time finds a text to
// write over: a chain in a loop makes no inner text and looks none up.
// Same arguments as jit_string_add.
std::string* jit_string_add_over(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                 const std::string* b, std::int32_t bFrom) noexcept;
// Add of two Strings whose sum goes back into the local `slot` that holds a
// (s = s + t, or the first sum of a chain stored into s): appended to a in
// place where only the slot holds it, else made a text of the slot's own as
// jit_string_add_own makes it, so the sum neither moves through another
// slot nor makes a new text. bFrom as for jit_string_add.
std::string* jit_string_add_into(Runtime::Value* frame, std::int32_t slot, const std::string* a, const std::string* b,
                                 std::int32_t bFrom) noexcept;
// Equality of two texts, as the interpreter compares String values: equal
// where they are one text or hold the same bytes, a missing (null) text
// equal to no text. Runtime::textsEqual's test, with the bytes compared in
// line (that one is out of line: a comparison in a loop paid for two calls).
std::int64_t jit_texts_equal(const std::string* a, const std::string* b) noexcept;
std::string* jit_lib_str_concat_int_over(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                         const std::string* a, std::int32_t aFrom, std::int64_t v,
                                         std::uint64_t ip) noexcept;

enum class JitIntrinsicEmit : std::uint8_t {
    IntAdd,
    IntSub,
    IntMul,
    IntMin,
    IntMax,
    IntAbs,        // the library's domain error for the smallest Int, else |v|
    IntClamp,      // the library's domain error when lo > hi, else v within [lo, hi]
    Helper,        // the helper with the arguments in order, a value result
    HelperToSlot,  // the helper with (frame, temp slot, arguments...), a String result
    FloatPi,
    FloatHelper,  // finite arguments, an optional domain test, the helper, a finite result
    FloatSqrt,    // as FloatHelper, the root taken in line (correctly rounded, as the helper's)
    FloatMin,     // finite arguments; the second when it is smaller, else the first
    FloatMax,     // finite arguments; the second when it is larger, else the first
    PrintValue,   // debug.print: writes the display text, answers nil
    // ---- string rows ----
    // The registered function through its helper, which records a failure
    // as the registry words it; every call is followed by a test of the
    // pending failure.
    LibraryInt,     // (table, arguments..., ip): an Int
    LibraryOptInt,  // (table, arguments..., &isNil, ip): an Int, or nil
    LibraryString,  // (table, frame, temp slot, arguments..., ip): a String (null for nil) in the slot
    // As LibraryString, each String argument followed by the frame slot of a
    // library result nothing else reads (-1 for none), whose text the helper
    // may take for the answer.
    LibraryStringReusing,
    // ---- core array rows ----
    ArrayNew,    // core.newArray(): the array of the local it is stored into
    ArrayPush,   // an Int appended; answers nil
    ArrayFill,   // count Ints, the library's failure for a negative count; answers nil
    ArrayCount,  // the element count
};

// The core array rows: newArray, arrayPush, arrayFill, arrayCount.
[[nodiscard]] constexpr bool isArrayRow(JitIntrinsicEmit emit) noexcept {
    return emit == JitIntrinsicEmit::ArrayNew || emit == JitIntrinsicEmit::ArrayPush ||
           emit == JitIntrinsicEmit::ArrayFill || emit == JitIntrinsicEmit::ArrayCount;
}

inline constexpr std::size_t kJitIntrinsicMaxArgs = 4;

// The library's domain tests, each named by what it lets through.
enum class JitFloatDomain : std::uint8_t {
    Any,
    NotNegative,    // x >= 0, so -0.0 passes
    Positive,       // x > 0
    AboveMinusOne,  // x > -1
    ClosedUnit,     // -1 <= x <= 1
    OpenUnit,       // -1 < x < 1
    OrderedBounds,  // the second argument (lo) is not above the third (hi)
};

struct JitIntrinsic {
    std::uint32_t module = 0;
    std::uint32_t function = 0;
    std::uint32_t argCount = 0;
    // Unknown: whatever kind the row's emitter handles (debug.print).
    std::array<JitKind, kJitIntrinsicMaxArgs> args{};
    JitKind result = JitKind::Int;
    JitIntrinsicEmit emit = JitIntrinsicEmit::Helper;
    const void* helper = nullptr;
    const char* name = "";
    // IntAbs, IntClamp, FloatHelper: the interpreter's whole error text for
    // the domain error, reported at the call instruction.
    const char* failMessage = nullptr;
    // Float rows: the whole texts for an infinite or NaN argument and for an
    // infinite or NaN result.
    const char* nonFiniteArgMessage = nullptr;
    const char* nonFiniteResultMessage = nullptr;
    // FloatHelper: the arguments the library turns away with failMessage
    // once they are known to be finite.
    JitFloatDomain domain = JitFloatDomain::Any;
};

// The row for (module, function, argCount), or null when compiled code does
// not run that function.
[[nodiscard]] const JitIntrinsic* findJitIntrinsic(std::uint32_t module, std::uint32_t function,
                                                   std::uint32_t argCount) noexcept;

}  // namespace BrackwenScript::Script::VM
