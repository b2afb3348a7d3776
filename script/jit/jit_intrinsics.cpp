// The table of standard-library functions compiled code runs itself.

#include "script/jit/jit_intrinsics.h"

#include "script/jit/jit_runtime_helpers.h"

namespace BrackwenScript::Script::VM {

namespace {

constexpr std::uint32_t kMathModule = 1;
constexpr std::uint32_t kDebugModule = 5;
constexpr JitKind kInt = JitKind::Int;

// Only rows whose every result, failure and side effect matches the
// registered function for arguments of these kinds. math.abs (whose smallest
// Int is a domain error), the Float functions (whose helpers round and print
// differently from the library in places) and the string functions stay with
// the registry for now.
const std::array<JitIntrinsic, 6> kIntrinsics{{
    {kMathModule, 1, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntAdd, nullptr, "math.add"},
    {kMathModule, 2, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntSub, nullptr, "math.sub"},
    {kMathModule, 3, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMul, nullptr, "math.mul"},
    {kMathModule, 7, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMin, nullptr, "math.min"},
    {kMathModule, 8, 2, {kInt, kInt}, kInt, JitIntrinsicEmit::IntMax, nullptr, "math.max"},
    // The display text of an Int is its decimal text; the answer is nil.
    {kDebugModule, 1, 1, {kInt}, JitKind::Nil, JitIntrinsicEmit::PrintValue,
     reinterpret_cast<const void*>(&jit_print_int), "debug.print"},
}};

}  // namespace

const JitIntrinsic* findJitIntrinsic(std::uint32_t module, std::uint32_t function, std::uint32_t argCount) noexcept {
    for (const JitIntrinsic& row : kIntrinsics) {
        if (row.module == module && row.function == function && row.argCount == argCount) return &row;
    }
    return nullptr;
}

}  // namespace BrackwenScript::Script::VM
