// The table of standard-library functions compiled code runs itself.

#include "script/jit/jit_intrinsics.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/dict_key.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::VM {

namespace {

constexpr std::uint32_t kMathModule = 1;
constexpr std::uint32_t kStrModule = 2;
constexpr std::uint32_t kDebugModule = 5;
constexpr JitKind kInt = JitKind::Int;
constexpr JitKind kBool = JitKind::Bool;
constexpr JitKind kString = JitKind::String;
constexpr JitKind kFloat = JitKind::Float;

// The registry wraps a domain error as a failed call by id; compiled code
// must fail with the very same text.
constexpr const char* kAbsOverflow = "host module id call failed: moduleId=1, fnId=6: math.abs overflow";
constexpr const char* kClampBounds =
    "host module id call failed: moduleId=1, fnId=9: math.clamp invalid bounds (lo > hi)";

#define VH_MATH_FAILURE(id, name, rest) "host module id call failed: moduleId=1, fnId=" #id ": math." name rest
#define VH_FLOAT_TEXTS(id, name) \
    VH_MATH_FAILURE(id, name, " expected finite Float"), VH_MATH_FAILURE(id, name, " produced non-finite Float")

template <class F>
const void* helperOf(F* fn) {
    return reinterpret_cast<const void*>(fn);
}

// Only rows whose every result, failure and side effect matches the
// registered function for arguments of these kinds. The Float rows run the
// library's checks in its order (finite arguments, domain, finite result) and
// its C maths functions; minf and maxf are inline, and keep the library's
// operand on a tie of +0.0 and -0.0. The clampf helper tests its bounds in
// the other order, which only matters when lo > hi, and that is refused first;
// the dot and cross helpers multiply the same pairs and add or subtract them
// in the library's order. The string predicates answer Bool as the library
// does; String operands reaching compiled code are never null references, so
// the helpers' null handling does not come into play. Every other `str` row
// runs the registered function itself through a jit_lib_str_ helper: the
// library answers nil or fails where a simpler copy of it would clamp or
// substitute (an empty needle, a negative count or width, a fill that is not
// one byte, a size past what a string can hold), and only its own code gives
// its texts and sizes. str.concat takes the text of a library result that
// only its own slot holds for its answer (appended to, or inserted in front
// of), as the interpreter's in-place call does, so that a chain of calls
// builds its text without a copy at every step. codeAt, fromCode and sub may
// answer nil, so their results are the optional kinds, which compiled code
// only tests, unwraps, moves, drops or prints. debug.print writes the
// display text the registered function writes (a Float with six significant
// digits, nil as "nil") to the same stream, for every kind but the
// containers.
const JitIntrinsic kIntrinsics[] = {
    {kMathModule, 1, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntAdd, nullptr, "math.add"},
    {kMathModule, 2, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntSub, nullptr, "math.sub"},
    {kMathModule, 3, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMul, nullptr, "math.mul"},
    {kMathModule, 7, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMin, nullptr, "math.min"},
    {kMathModule, 8, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMax, nullptr, "math.max"},
    // The helper is chosen by the argument's kind; the answer is nil.
    {kDebugModule, 1, 1, {JitKind::Unknown}, JitKind::Nil, JitIntrinsicEmit::PrintValue, nullptr, "debug.print"},
    {kMathModule, 6, 1, {kInt}, kInt, JitIntrinsicEmit::IntAbs, nullptr, "absResult", kAbsOverflow},
    {kMathModule, 9, 3, {kInt, kInt, kInt}, kInt, JitIntrinsicEmit::IntClamp, nullptr, "clampResult", kClampBounds},
    {kStrModule, 2, 1, {kString}, kInt, JitIntrinsicEmit::Helper, helperOf(&jit_str_len), "strLen"},
    {kStrModule, 4, 1, {kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_is_empty), "strIsEmpty"},
    {kStrModule, 3, 2, {kString, kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_contains), "strContains"},
    {kStrModule,
     5,
     2,
     {kString, kString},
     kBool,
     JitIntrinsicEmit::Helper,
     helperOf(&jit_str_has_prefix),
     "strHasPrefix"},
    {kStrModule,
     6,
     2,
     {kString, kString},
     kBool,
     JitIntrinsicEmit::Helper,
     helperOf(&jit_str_has_suffix),
     "strHasSuffix"},
    {kMathModule, 21, 0, {}, kFloat, JitIntrinsicEmit::FloatPi, nullptr, "pi"},
    {kMathModule,
     10,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatSqrt,
     helperOf(&jit_math_sqrt),
     "sqrt",
     VH_MATH_FAILURE(10, "sqrt", " domain error (x < 0)"),
     VH_FLOAT_TEXTS(10, "sqrt"),
     JitFloatDomain::NotNegative},
    {kMathModule,
     11,
     2,
     {kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_pow),
     "pow",
     nullptr,
     VH_FLOAT_TEXTS(11, "pow")},
    {kMathModule,
     12,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_floor),
     "floor",
     nullptr,
     VH_FLOAT_TEXTS(12, "floor")},
    {kMathModule,
     13,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_ceil),
     "ceil",
     nullptr,
     VH_FLOAT_TEXTS(13, "ceil")},
    {kMathModule,
     15,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_sin),
     "sin",
     nullptr,
     VH_FLOAT_TEXTS(15, "sin")},
    {kMathModule,
     16,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_cos),
     "cos",
     nullptr,
     VH_FLOAT_TEXTS(16, "cos")},
    {kMathModule,
     34,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_absf),
     "absf",
     nullptr,
     VH_FLOAT_TEXTS(34, "absf")},
    {kMathModule,
     35,
     2,
     {kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatMin,
     nullptr,
     "minf",
     nullptr,
     VH_FLOAT_TEXTS(35, "minf")},
    {kMathModule,
     36,
     2,
     {kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatMax,
     nullptr,
     "maxf",
     nullptr,
     VH_FLOAT_TEXTS(36, "maxf")},
    {kMathModule,
     14,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_round),
     "round",
     nullptr,
     VH_FLOAT_TEXTS(14, "round")},
    {kMathModule,
     17,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_tan),
     "tan",
     nullptr,
     VH_FLOAT_TEXTS(17, "tan")},
    {kMathModule,
     18,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_atan),
     "atan",
     nullptr,
     VH_FLOAT_TEXTS(18, "atan")},
    {kMathModule,
     19,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_deg2rad),
     "deg2rad",
     nullptr,
     VH_FLOAT_TEXTS(19, "deg2rad")},
    {kMathModule,
     20,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_rad2deg),
     "rad2deg",
     nullptr,
     VH_FLOAT_TEXTS(20, "rad2deg")},
    {kMathModule,
     23,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_asin),
     "asin",
     VH_MATH_FAILURE(23, "asin", " domain error (|x| > 1)"),
     VH_FLOAT_TEXTS(23, "asin"),
     JitFloatDomain::ClosedUnit},
    {kMathModule,
     24,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_acos),
     "acos",
     VH_MATH_FAILURE(24, "acos", " domain error (|x| > 1)"),
     VH_FLOAT_TEXTS(24, "acos"),
     JitFloatDomain::ClosedUnit},
    {kMathModule,
     25,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_log),
     "log",
     VH_MATH_FAILURE(25, "log", " domain error (x <= 0)"),
     VH_FLOAT_TEXTS(25, "log"),
     JitFloatDomain::Positive},
    {kMathModule,
     26,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_exp),
     "exp",
     nullptr,
     VH_FLOAT_TEXTS(26, "exp")},
    {kMathModule,
     27,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_log10),
     "log10",
     VH_MATH_FAILURE(27, "log10", " domain error (x <= 0)"),
     VH_FLOAT_TEXTS(27, "log10"),
     JitFloatDomain::Positive},
    {kMathModule,
     28,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_ln1p),
     "ln1p",
     VH_MATH_FAILURE(28, "ln1p", " domain error (x <= -1)"),
     VH_FLOAT_TEXTS(28, "ln1p"),
     JitFloatDomain::AboveMinusOne},
    {kMathModule,
     29,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_expm1),
     "expm1",
     nullptr,
     VH_FLOAT_TEXTS(29, "expm1")},
    {kMathModule,
     30,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_sinh),
     "sinh",
     nullptr,
     VH_FLOAT_TEXTS(30, "sinh")},
    {kMathModule,
     31,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_cosh),
     "cosh",
     nullptr,
     VH_FLOAT_TEXTS(31, "cosh")},
    {kMathModule,
     32,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_tanh),
     "tanh",
     nullptr,
     VH_FLOAT_TEXTS(32, "tanh")},
    {kMathModule,
     33,
     1,
     {kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_atanh),
     "atanh",
     VH_MATH_FAILURE(33, "atanh", " domain error (|x| >= 1)"),
     VH_FLOAT_TEXTS(33, "atanh"),
     JitFloatDomain::OpenUnit},
    {kMathModule,
     22,
     2,
     {kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_atan2),
     "atan2",
     nullptr,
     VH_FLOAT_TEXTS(22, "atan2")},
    {kMathModule,
     37,
     3,
     {kFloat, kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_clampf),
     "clampf",
     VH_MATH_FAILURE(37, "clampf", " invalid bounds (lo > hi)"),
     VH_FLOAT_TEXTS(37, "clampf"),
     JitFloatDomain::OrderedBounds},
    {kMathModule,
     38,
     4,
     {kFloat, kFloat, kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_dot),
     "dot",
     nullptr,
     VH_FLOAT_TEXTS(38, "dot")},
    {kMathModule,
     39,
     4,
     {kFloat, kFloat, kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_cross),
     "cross",
     nullptr,
     VH_FLOAT_TEXTS(39, "cross")},
    {kMathModule,
     40,
     2,
     {kFloat, kFloat},
     kFloat,
     JitIntrinsicEmit::FloatHelper,
     helperOf(&jit_math_length),
     "length",
     nullptr,
     VH_FLOAT_TEXTS(40, "length")},
    // ---- str and debug rows beyond the predicates ----
    {kStrModule,
     25,
     2,
     {kString, kInt},
     JitKind::OptInt,
     JitIntrinsicEmit::LibraryOptInt,
     helperOf(&jit_lib_str_code_at),
     "codeAt"},
    {kStrModule,
     22,
     2,
     {kString, kString},
     kInt,
     JitIntrinsicEmit::LibraryInt,
     helperOf(&jit_lib_str_count_of),
     "strCountOf"},
    {kStrModule, 38, 2, {kString, kString}, kInt, JitIntrinsicEmit::LibraryInt, helperOf(&jit_lib_str_find), "strFind"},
    {kStrModule,
     1,
     2,
     {kString, kString},
     kString,
     JitIntrinsicEmit::LibraryStringReusing,
     helperOf(&jit_lib_str_concat),
     "strConcat"},
    {kStrModule, 33, 1, {kString}, kString, JitIntrinsicEmit::LibraryString, helperOf(&jit_lib_str_trim), "strTrim"},
    {kStrModule, 34, 1, {kString}, kString, JitIntrinsicEmit::LibraryString, helperOf(&jit_lib_str_upper), "strUpper"},
    {kStrModule, 35, 1, {kString}, kString, JitIntrinsicEmit::LibraryString, helperOf(&jit_lib_str_lower), "strLower"},
    {kStrModule,
     37,
     1,
     {kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_from_int),
     "strFromInt"},
    {kStrModule,
     26,
     1,
     {kInt},
     JitKind::OptString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_from_code),
     "strFromCode"},
    {kStrModule,
     15,
     2,
     {kString, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_take),
     "strTake"},
    {kStrModule,
     16,
     2,
     {kString, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_drop),
     "strDrop"},
    {kStrModule,
     17,
     2,
     {kString, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_take_last),
     "strTakeLast"},
    {kStrModule,
     18,
     2,
     {kString, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_drop_last),
     "strDropLast"},
    {kStrModule,
     19,
     2,
     {kString, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_repeat),
     "strRepeat"},
    {kStrModule,
     39,
     3,
     {kString, kInt, kInt},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_substring),
     "strSubstring"},
    {kStrModule,
     12,
     3,
     {kString, kInt, kInt},
     JitKind::OptString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_sub),
     "strSub"},
    {kStrModule,
     9,
     3,
     {kString, kString, kString},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_replace_all),
     "strReplaceAll"},
    {kStrModule,
     23,
     3,
     {kString, kString, kString},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_replace_first),
     "strReplFirst"},
    {kStrModule,
     13,
     3,
     {kString, kInt, kString},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_pad_left),
     "strPadLeft"},
    {kStrModule,
     14,
     3,
     {kString, kInt, kString},
     kString,
     JitIntrinsicEmit::LibraryString,
     helperOf(&jit_lib_str_pad_right),
     "strPadRight"},
    // ---- core array rows ----
    // Arrays live in a frame slot of the function, and what goes in is the
    // one kind the array holds (an Int, a Bool or a Float, the analysis
    // checks), so every element read has that kind. The helpers, chosen by
    // that kind, fail as the registered functions do (moduleId=8 and the
    // function's id).
    {8, 1, 0, {}, JitKind::Array, JitIntrinsicEmit::ArrayNew, nullptr, "newArray"},
    {8, 32, 2, {JitKind::Array, JitKind::Unknown}, JitKind::Nil, JitIntrinsicEmit::ArrayPush, nullptr, "arrayPush"},
    {8,
     81,
     3,
     {JitKind::Array, kInt, JitKind::Unknown},
     JitKind::Nil,
     JitIntrinsicEmit::ArrayFill,
     nullptr,
     "arrayFill"},
    {8, 7, 1, {JitKind::Array}, kInt, JitIntrinsicEmit::ArrayCount, helperOf(&jit_array_count), "arrCount"},
};

#undef VH_FLOAT_TEXTS
#undef VH_MATH_FAILURE

// Room past four times the new text's length that a text written over may
// keep: a long text the slot no longer needs is let go, as the interpreter
// lets it go, rather than kept for short ones.
constexpr std::size_t kSpareRoom = 64;

// The text v alone holds, where it is not a (read for what is written over
// it); null otherwise. Tested before anything is made, since a text shared
// (a dictionary's key, an array's element, a cached short text) is the
// common case where it fails.
std::string* soleText(const Runtime::Value& v, const std::string* a) noexcept {
    std::string* const text = InterpDetail::textIn(v);
    return text != nullptr && text != a && InterpDetail::shareCount(v) == 1 ? text : nullptr;
}

// text, v's sole text, made ready to be written over with `size` bytes: its
// kept key hash forgotten and room for the bytes made, so that writing them
// cannot fail. False where it keeps far more room than needed or no room can
// be had. Inline in both joins that write over a text: out of line, the
// Int join's common case paid for a call.
[[gnu::always_inline]] inline bool readyToWriteOver(const Runtime::Value& v, std::string& text,
                                                    std::size_t size) noexcept {
    if (text.capacity() / 4 > size + kSpareRoom) return false;
    if (text.capacity() < size) {
        // Grown empty: nothing of the old bytes is copied.
        text.clear();
        try {
            text.reserve(size);
        } catch (...) {
            return false;
        }
    }
    if (const Runtime::TextKeyHash* kept = v.textKeyHash()) kept->forget();
    return true;
}

// The FNV-1a state after a's bytes (the hash of a as a key). A loop joins
// the one constant every round, so the last text of up to 16 bytes hashed
// is kept, told by its size and two words that between them hold every one
// of its bytes (overlapping loads), and the same bytes take its state
// without the byte-by-byte multiplies.
std::uint64_t frontHash(const std::string* a) noexcept {
    if (a == nullptr) return Runtime::kFnvOffsetBasis;
    struct Front {
        std::size_t size = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t hash = Runtime::kFnvOffsetBasis;
    };
    thread_local Front kept;
    const std::size_t n = a->size();
    const char* const p = a->data();
    if (n > 16) return Runtime::fnv1a64(*a);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (n >= 8) {
        std::memcpy(&first, p, 8);
        std::memcpy(&last, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        first = x;
        last = y;
    } else if (n > 0) {
        first = static_cast<unsigned char>(p[0]) |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    if (n == kept.size && first == kept.first && last == kept.last) return kept.hash;
    kept = {.size = n, .first = first, .last = last, .hash = Runtime::fnv1a64(*a)};
    return kept.hash;
}

// The shortest front whose hash a keyed join carries: below it, the
// lookup's own hashing of the whole text costs no more than hashing the
// digits here (a key "k" + i: +4 % instructions, where "item:" + i saved 6 %).
constexpr std::size_t kKeyedFront = 4;

// a followed by the decimal text of v, written over text, the text v alone
// holds; false where readyToWriteOver turns it down. Keyed, the text then
// keeps its key hash, a's state carried over the digits.
template <bool keyed>
bool joinIntOver(const Runtime::Value& held, std::string& text, const std::string* a, std::int64_t v,
                 std::uint64_t front = 0) noexcept {
    const std::size_t left = a == nullptr ? 0 : a->size();
    const Runtime::IntText digits(v);
    const std::size_t size = left + digits.size();
    if (!readyToWriteOver(held, text, size)) return false;
    // Within the room made ready: a shorter or longer text only moves its end.
    if (text.size() != size) text.resize(size);
    char* const bytes = text.data();
    if (left != 0) Runtime::IntText::copyFront(bytes, a->data(), left);
    digits.writeEndingAt(bytes + size);
    if constexpr (keyed) {
        if (const Runtime::TextKeyHash* kept = left >= kKeyedFront ? held.textKeyHash() : nullptr) {
            std::uint64_t h = front != 0 ? front : frontHash(a);
            for (const char* p = bytes + left; p != bytes + size; ++p) {
                h ^= static_cast<unsigned char>(*p);
                h *= Runtime::kFnvPrime;
            }
            kept->keep(h);
        }
    }
    return true;
}

// a followed by b, written over text, the text `held` alone holds (neither
// a nor b); false where readyToWriteOver turns it down.
bool joinOver(const Runtime::Value& held, std::string& text, const std::string* a, const std::string* b) noexcept {
    const std::size_t left = a->size();
    const std::size_t right = b == nullptr ? 0 : b->size();
    if (!readyToWriteOver(held, text, left + right)) return false;
    // Within the room made ready: a shorter or longer text only moves its end.
    if (text.size() != left + right) text.resize(left + right);
    char* const bytes = text.data();
    Runtime::IntText::copyFront(bytes, a->data(), left);
    if (right != 0) Runtime::IntText::copyFront(bytes + left, b->data(), right);
    return true;
}

// The helpers below test for a sole text first and pass on to the general
// helper at once where there is none (a text shared by a dictionary's key,
// an array's element or the cache of short texts), in tail calls that save
// no registers; the rest is out of line.
[[gnu::noinline]] std::string* addIntOverSole(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                              std::int32_t aFrom, std::int64_t v, std::string* text) noexcept {
    if (joinIntOver<false>(frame[slot], *text, a, v)) return text;
    return jit_string_add_int(frame, slot, a, aFrom, v);
}

[[gnu::noinline]] std::string* addIntOverSoleKeyed(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                                   std::int32_t aFrom, std::int64_t v, std::string* text,
                                                   std::uint64_t front) noexcept {
    if (joinIntOver<true>(frame[slot], *text, a, v, front)) return text;
    return jit_string_add_int(frame, slot, a, aFrom, v);
}

[[gnu::noinline]] std::string* concatIntOverSole(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                                 const std::string* a, std::int32_t aFrom, std::int64_t v,
                                                 std::uint64_t ip, std::string* text) noexcept {
    if (joinIntOver<false>(frame[slot], *text, a, v)) return text;
    return jit_lib_str_concat_int(table, frame, slot, a, aFrom, v, ip);
}

// b appended to the text frame[from] alone holds (its kept key hash
// forgotten), which then moves into frame[slot], as jit_string_add makes
// such a sum.
[[gnu::noinline]] std::string* appendOver(Runtime::Value* frame, std::int32_t slot, std::int32_t from,
                                          const std::string* b) noexcept {
    Runtime::Value& held = frame[from];
    if (const Runtime::TextKeyHash* kept = held.textKeyHash()) kept->forget();
    try {
        if (b != nullptr) InterpDetail::textIn(held)->append(*b);
    } catch (...) {
        // The text is as it was (an append gives the strong guarantee).
        jit_fail_exception_running();
        return jit_failed_text();
    }
    InterpDetail::assignValue(frame[slot], std::move(held));
    return InterpDetail::textIn(frame[slot]);
}

// a followed by b into frame[slot], as joinedString makes the sum: for a
// short one a share of the equal cached text where there is one.
[[gnu::noinline]] std::string* addSum(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                      const std::string* b) noexcept {
    try {
        InterpDetail::assignValue(frame[slot], Runtime::joinedString(*a, b == nullptr ? std::string_view() : *b));
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
    return InterpDetail::textIn(frame[slot]);
}

// a followed by b into frame[slot], a text of its own (jit_string_add_own).
[[gnu::noinline]] std::string* addOwnSum(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                         const std::string* b) noexcept {
    try {
        InterpDetail::assignValue(frame[slot], Runtime::Value::fromOwnSum(*a, b == nullptr ? std::string_view() : *b));
    } catch (...) {
        jit_fail_exception_running();
        return jit_failed_text();
    }
    return InterpDetail::textIn(frame[slot]);
}

}  // namespace

std::string* jit_string_add_int_over(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                     std::int64_t v) noexcept {
    if (std::string* const text = soleText(frame[slot], a)) return addIntOverSole(frame, slot, a, aFrom, v, text);
    return jit_string_add_int(frame, slot, a, aFrom, v);
}

std::string* jit_string_add_int_keyed(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                      std::int32_t aFrom, std::int64_t v, std::uint64_t front) noexcept {
    if (std::string* const text = soleText(frame[slot], a))
        return addIntOverSoleKeyed(frame, slot, a, aFrom, v, text, front);
    return jit_string_add_int(frame, slot, a, aFrom, v);
}

namespace {

// The most bytes a joined key is written in for a lookup: a front of up to
// 44 bytes and the longest Int (20). A longer front's key is made as a text.
constexpr std::size_t kJoinedKeyRoom = 64;

// Whether the key a followed by an Int's decimal text fits the room a
// joined key is written in; where not, the text must be made.
[[gnu::always_inline]] inline bool joinedFits(const std::string* a) noexcept {
    return (a == nullptr ? 0 : a->size()) + Runtime::IntText::kMostBytes <= kJoinedKeyRoom;
}

// Writes the key a (joinedFits) followed by the decimal text of v into
// `bytes` (of kJoinedKeyRoom) and hashes it as it is written (a's hash,
// `front` where the caller knows it, else 0, carried over the digits) into
// `kept`: its size.
[[gnu::always_inline]] inline std::size_t writeJoined(char* bytes, const Runtime::TextKeyHash& kept,
                                                      const std::string* a, std::int64_t v,
                                                      std::uint64_t front) noexcept {
    const std::size_t left = a == nullptr ? 0 : a->size();
    const Runtime::IntText digits(v);
    const std::size_t size = left + digits.size();
    if (left != 0) Runtime::IntText::copyFront(bytes, a->data(), left);
    digits.writeEndingAt(bytes + size);
    std::uint64_t h = front != 0 ? front : a == nullptr ? Runtime::kFnvOffsetBasis : Runtime::fnv1a64(*a);
    for (const char* p = bytes + left; p != bytes + size; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= Runtime::kFnvPrime;
    }
    kept.keep(h);
    return size;
}

// Finds the key a followed by the decimal text of v in `table` by those
// bytes, written on this call's stack (writeJoined): the entry, null where
// the key is missing, and `ask` set where only the table's code on a made
// text can tell (a front too long for the room, a valueless key on the
// way).
template <class Table>
auto* findJoined(Table& table, const std::string* a, std::int64_t v, std::uint64_t front, bool& ask) noexcept {
    using Entry = std::remove_pointer_t<decltype(table.findTextEntry(Runtime::TextKeyView{}))>;
    if (!joinedFits(a)) {
        ask = true;
        return static_cast<Entry*>(nullptr);
    }
    char bytes[kJoinedKeyRoom];
    const Runtime::TextKeyHash kept;
    const std::size_t size = writeJoined(bytes, kept, a, v, front);
    try {
        return table.findTextEntry(Runtime::TextKeyView{std::string_view(bytes, size), &kept});
    } catch (...) {
        ask = true;
        return static_cast<Entry*>(nullptr);
    }
}

}  // namespace

Runtime::Value* jit_dict_find_joined(Runtime::DictMap* map, const std::string* a, std::int64_t v,
                                     std::uint64_t front) noexcept {
    bool ask = false;
    auto* entry = findJoined(*map, a, v, front, ask);
    if (ask) return reinterpret_cast<Runtime::Value*>(kJitDictAskTable);
    return entry == nullptr ? nullptr : &entry->second;
}

[[gnu::flatten]] Runtime::Value* jit_dict_place_joined(JitDispatchTable* table, Runtime::DictMap* map,
                                                       const std::string* a, std::int64_t v, std::uint64_t front,
                                                       std::uint32_t fnId, std::uint64_t ip) noexcept {
    if (!joinedFits(a)) return reinterpret_cast<Runtime::Value*>(kJitDictAskTable);
    char bytes[kJoinedKeyRoom];
    const Runtime::TextKeyHash kept;
    const std::size_t size = writeJoined(bytes, kept, a, v, front);
    try {
        // As a made text's insert places it (jit_dict_place_text): one walk
        // of the key's bucket past the first 8, else the table's own insert.
        const Runtime::TextKeyView view{std::string_view(bytes, size), &kept};
        std::pair<Runtime::DictMap::value_type*, bool> placed;
        if (map->tryEmplaceText<true>(view, placed)) return &placed.first->second;
        Runtime::ScalarKeyView scalar;
        scalar.kind = Runtime::DictKeyKind::String;
        scalar.text = view.text;
        scalar.textHash = view.textHash;
        return &map->tryEmplace(scalar).first->second;
    } catch (...) {
        jit_fail_dict_call(table, fnId, ip);
        return nullptr;
    }
}

std::int64_t jit_set_find_joined(Runtime::KeySet* set, const std::string* a, std::int64_t v,
                                 std::uint64_t front) noexcept {
    bool ask = false;
    const auto* entry = findJoined(*set, a, v, front, ask);
    if (ask) return kJitSetAskTable;
    return entry != nullptr ? 1 : 0;
}

std::string* jit_lib_str_concat_int_over(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                         const std::string* a, std::int32_t aFrom, std::int64_t v,
                                         std::uint64_t ip) noexcept {
    if (std::string* const text = soleText(frame[slot], a))
        return concatIntOverSole(table, frame, slot, a, aFrom, v, ip, text);
    return jit_lib_str_concat_int(table, frame, slot, a, aFrom, v, ip);
}

namespace {

// a followed by b into frame[slot] as jit_string_add_own makes a long sum:
// appended to a text of a's or b's that only its slot holds, else a text of
// the slot's own.
[[gnu::noinline]] std::string* addInner(Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                        std::int32_t aFrom, const std::string* b, std::int32_t bFrom) noexcept {
    if (aFrom < 0 || aFrom == slot || a == b || InterpDetail::textIn(frame[aFrom]) != a) {
        if (bFrom >= 0 && bFrom != slot && a != b && InterpDetail::textIn(frame[bFrom]) == b &&
            InterpDetail::shareCount(frame[bFrom]) == 1)
            return jit_string_add(frame, slot, a, aFrom, b, bFrom);
        return addOwnSum(frame, slot, a, b);
    }
    if (InterpDetail::shareCount(frame[aFrom]) == 1) return appendOver(frame, slot, aFrom, b);
    if (bFrom >= 0 && bFrom != slot && InterpDetail::textIn(frame[bFrom]) == b &&
        InterpDetail::shareCount(frame[bFrom]) == 1)
        return jit_string_add(frame, slot, a, aFrom, b, bFrom);
    return addOwnSum(frame, slot, a, b);
}

}  // namespace

std::string* jit_string_add_over(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                 const std::string* b, std::int32_t bFrom) noexcept {
    if (std::string* const text = soleText(frame[slot], a);
        text != nullptr && text != b && joinOver(frame[slot], *text, a, b))
        return text;
    return addInner(frame, slot, a, aFrom, b, bFrom);
}

std::string* jit_string_add_own(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                const std::string* b, std::int32_t bFrom) noexcept {
    if (aFrom < 0 || aFrom == slot || a == b || InterpDetail::textIn(frame[aFrom]) != a)
        return jit_string_add(frame, slot, a, aFrom, b, bFrom);
    if (InterpDetail::shareCount(frame[aFrom]) == 1) return appendOver(frame, slot, aFrom, b);
    // A text of b's own that only its slot holds still takes a in front, as
    // jit_string_add does: no new text is made.
    if (bFrom >= 0 && bFrom != slot && InterpDetail::textIn(frame[bFrom]) == b &&
        InterpDetail::shareCount(frame[bFrom]) == 1)
        return jit_string_add(frame, slot, a, aFrom, b, bFrom);
    // A short sum is made as jit_string_add makes it, a share of an equal
    // cached text where there is one: the sum may be kept (a record's field,
    // an array's element), and a text of its own in every one of a million
    // records that hold a few labels would cost a block each.
    if (a->size() + (b == nullptr ? 0 : b->size()) <= Runtime::Value::kSharedTextLimit)
        return addSum(frame, slot, a, b);
    return addOwnSum(frame, slot, a, b);
}

std::string* jit_string_add_into(Runtime::Value* frame, std::int32_t slot, const std::string* a, const std::string* b,
                                 std::int32_t bFrom) noexcept {
    Runtime::Value& held = frame[slot];
    std::string* const text = InterpDetail::textIn(held);
    if (a == b || text != a) return jit_string_add(frame, slot, a, -1, b, bFrom);
    if (InterpDetail::shareCount(held) == 1) {
        if (const Runtime::TextKeyHash* kept = held.textKeyHash()) kept->forget();
        if (b != nullptr) {
            try {
                text->append(*b);
            } catch (...) {
                // The text is as it was (an append gives the strong guarantee).
                jit_fail_exception_running();
                return jit_failed_text();
            }
        }
        return text;
    }
    if (bFrom >= 0 && bFrom != slot && InterpDetail::textIn(frame[bFrom]) == b &&
        InterpDetail::shareCount(frame[bFrom]) == 1)
        return jit_string_add(frame, slot, a, -1, b, bFrom);
    return addOwnSum(frame, slot, a, b);
}

std::int64_t jit_texts_equal(const std::string* a, const std::string* b) noexcept {
    if (a == b) return 1;
    return a != nullptr && b != nullptr && Runtime::sameText(*a, *b) ? 1 : 0;
}

const JitIntrinsic* findJitIntrinsic(std::uint32_t module, std::uint32_t function, std::uint32_t argCount) noexcept {
    for (const JitIntrinsic& row : kIntrinsics) {
        if (row.module == module && row.function == function && row.argCount == argCount) return &row;
    }
    return nullptr;
}

}  // namespace BrackwenScript::Script::VM
