#pragma once
// The operator instructions' arithmetic and their out-of-line slow paths
// (Refs, Strings, mixed kinds, errors). The run loop handles two Ints or two
// Floats inline and comes here for everything else.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "script/vm/opcode.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM::InterpDetail {

// What arithmetic reports for operands of the wrong kinds: an Add of a text
// beside another kind, and any other mix that is not two numbers. Compiled
// code fails with the same words.
inline constexpr const char* kAddOperandsMessage = "Add requires (String, String) or numeric operands";
inline constexpr const char* kArithmeticOperandsMessage = "arithmetic requires numeric operands";

// Two's-complement wrap-around, computed unsigned so that overflow is defined.
inline std::int64_t wrapAdd(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapSub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapMul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// a + b and a * b with a as the hardware instruction's first operand: of two
// NaNs the result keeps a's bits, as compiled code's does. Written plainly,
// the compiler takes both as commutative and may swap the operands with
// the registers it happens to give them. Neither is contracted into a fused
// multiply-add either.
inline double sumInOrder(double a, double b) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("addsd %1, %0" : "+x"(a) : "xm"(b));
    return a;
#else
    return a + b;
#endif
}
inline double productInOrder(double a, double b) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("mulsd %1, %0" : "+x"(a) : "xm"(b));
    return a;
#else
    return a * b;
#endif
}
// The generic Add, Sub or Mul a fused instruction names, by two flags read
// once per instruction: Ints wrap, Floats as the hardware gives them.
inline std::int64_t addSubOrMul(bool adds, bool subtracts, std::int64_t a, std::int64_t b) noexcept {
    return adds ? wrapAdd(a, b) : subtracts ? wrapSub(a, b) : wrapMul(a, b);
}
inline double addSubOrMul(bool adds, bool subtracts, double a, double b) noexcept {
    return adds ? sumInOrder(a, b) : subtracts ? a - b : productInOrder(a, b);
}
// b != 0. The one quotient that does not fit, -2^63 / -1, wraps to -2^63.
// A power of two divides by a shift, a negative a first raised by 2^k - 1 so
// that the shift rounds toward zero as the division does: the hardware
// divide is the slowest instruction of a run loop's arithmetic, and halving
// the commonest division.
// divisor a positive power of two.
inline std::int64_t shiftingDiv(std::int64_t a, std::uint64_t divisor) noexcept {
    const std::uint64_t raise = static_cast<std::uint64_t>(a >> 63) & (divisor - 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + raise) >> std::countr_zero(divisor);
}
inline bool isPositivePowerOfTwo(std::int64_t b) noexcept {
    const auto divisor = static_cast<std::uint64_t>(b);
    return b > 0 && (divisor & (divisor - 1)) == 0;
}
inline std::int64_t truncatingDiv(std::int64_t a, std::int64_t b) noexcept {
    if (isPositivePowerOfTwo(b)) return shiftingDiv(a, static_cast<std::uint64_t>(b));
    return b == -1 ? wrapSub(0, a) : a / b;
}
// b != 0. Has the sign of a; anything mod -1 is 0 (the hardware traps on -2^63 % -1).
inline std::int64_t truncatingMod(std::int64_t a, std::int64_t b) noexcept { return b == -1 ? 0 : a % b; }

enum class ArithmeticOutcome {
    Result,      // left holds the result, right owns nothing
    ThrowError,  // Mod by zero: both slots own nothing, the "Error" struct is to be thrown
};

// Add, Sub, Mul, Div or Mod of the two operand slots, dereferenced. Raises
// the instruction's VMErrors with ip.
ArithmeticOutcome arithmeticSlow(Opcode op, Runtime::Value& left, Runtime::Value& right, std::uint64_t ip);

// Add of two Strings in place of a copy. When the left slot holds a String
// of its own (no Ref): appends the right text into the left one where no
// other value can see the change, that is when the left slot holds the only
// reference, or the only other one is held by `owner` (a local the sum will
// be stored into next), which then drops it. Otherwise, when the right slot
// holds the only reference to its text (no Ref), inserts the left text in
// front of it and moves it into the left slot. Either way the left slot holds
// the sum and the right one owns nothing. False, with nothing changed, when
// both texts are shared further or either operand is no String; the caller
// then copies.
bool appendStringInPlace(Runtime::Value& left, Runtime::Value& right, Runtime::Value* owner);

// Add of the left slot's String (no Ref, its text present) and the text
// ToString makes of v, done at once: the digits appended where
// appendStringInPlace would append a text (the left slot the only holder, or
// `owner` with it, which then drops its share), else the sum made once by
// joinedIntText. The left slot holds the sum.
void appendIntText(Runtime::Value& left, std::int64_t v, Runtime::Value* owner);

// text becomes prefix followed by what it held; prefix lies elsewhere (the
// sums' "prefix" + fresh step, which the JIT's helpers take too). The text
// is lengthened and its bytes moved up, rather than replaced through the
// general insert, which weighs overlaps and reallocation at every step.
inline void prependText(std::string& text, std::string_view prefix) {
    const std::size_t held = text.size();
    text.append(prefix.size(), '\0');
    char* const at = text.data();
    std::memmove(at + prefix.size(), at, held);
    std::memcpy(at, prefix.data(), prefix.size());
}

// Lt, Le, Gt or Ge of the two operands, dereferenced.
bool relationalSlow(Opcode op, const Runtime::Value& left, const Runtime::Value& right, std::uint64_t ip);

}  // namespace BrackwenScript::Script::VM::InterpDetail
