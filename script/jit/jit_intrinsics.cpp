// The table of standard-library functions compiled code runs itself.

#include "script/jit/jit_intrinsics.h"

#include "script/jit/jit_runtime_helpers.h"

namespace BrackwenScript::Script::VM {

namespace {

constexpr std::uint32_t kMathModule = 1;
constexpr std::uint32_t kStrModule = 2;
constexpr std::uint32_t kDebugModule = 5;
constexpr JitKind kInt = JitKind::Int;
constexpr JitKind kBool = JitKind::Bool;
constexpr JitKind kString = JitKind::String;

// The registry wraps a domain error as a failed call by id; compiled code
// must fail with the very same text.
constexpr const char* kAbsOverflow = "host module id call failed: moduleId=1, fnId=6: math.abs overflow";
constexpr const char* kClampBounds =
    "host module id call failed: moduleId=1, fnId=9: math.clamp invalid bounds (lo > hi)";

template <class F>
const void* helperOf(F* fn) {
    return reinterpret_cast<const void*>(fn);
}

// Only rows whose every result, failure and side effect matches the
// registered function for arguments of these kinds. The Float functions
// (whose helpers round and print differently from the library in places) and
// the string functions that make strings, or whose helpers answer out-of-range
// cases differently from the library (nil or a failure there), stay with the
// registry. The string predicates answer Bool as the library does; String
// operands reaching compiled code are never null references, so the helpers'
// null handling does not come into play.
const std::array<JitIntrinsic, 13> kIntrinsics{{
    {kMathModule, 1, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntAdd, nullptr, "math.add"},
    {kMathModule, 2, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntSub, nullptr, "math.sub"},
    {kMathModule, 3, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMul, nullptr, "math.mul"},
    {kMathModule, 7, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMin, nullptr, "math.min"},
    {kMathModule, 8, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMax, nullptr, "math.max"},
    // The display text of an Int is its decimal text; the answer is nil.
    {kDebugModule, 1, 1, {kInt}, JitKind::Nil, JitIntrinsicEmit::PrintValue,
     reinterpret_cast<const void*>(&jit_print_int), "debug.print"},
    {kMathModule, 6, 1, {kInt}, kInt, JitIntrinsicEmit::IntAbs, nullptr, "absResult", kAbsOverflow},
    {kMathModule, 9, 3, {kInt, kInt, kInt}, kInt, JitIntrinsicEmit::IntClamp, nullptr, "clampResult", kClampBounds},
    {kStrModule, 2, 1, {kString}, kInt, JitIntrinsicEmit::Helper, helperOf(&jit_str_len), "strLen"},
    {kStrModule, 4, 1, {kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_is_empty), "strIsEmpty"},
    {kStrModule, 3, 2, {kString, kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_contains),
     "strContains"},
    {kStrModule, 5, 2, {kString, kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_has_prefix),
     "strHasPrefix"},
    {kStrModule, 6, 2, {kString, kString}, kBool, JitIntrinsicEmit::Helper, helperOf(&jit_str_has_suffix),
     "strHasSuffix"},
}};

}  // namespace

const JitIntrinsic* findJitIntrinsic(std::uint32_t module, std::uint32_t function, std::uint32_t argCount) noexcept {
    for (const JitIntrinsic& row : kIntrinsics) {
        if (row.module == module && row.function == function && row.argCount == argCount) return &row;
    }
    return nullptr;
}

}  // namespace BrackwenScript::Script::VM
