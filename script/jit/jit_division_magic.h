#pragma once

// Multipliers and shifts that divide an Int by a constant without a
// division instruction, for the JIT's Div and Mod.

#include <bit>
#include <cstdint>

namespace BrackwenScript::Script::VM {

// The multiplier and shift that divide by the constant d (not 0, 1, -1 or
// the least Int) with a multiply: the high word of multiplier * n, adjusted
// by n where the multiplier's sign differs from d's, shifted right by
// `shift`, plus one where that is negative, is n / d rounded toward zero for
// every 64-bit n (the signed magic numbers of Granlund and Montgomery,
// found by doubling remainders rather than by a wide division).
struct DivisionMagic {
    std::int64_t multiplier;
    int shift;
};
inline DivisionMagic divisionMagic(std::int64_t d) {
    const std::uint64_t two63 = std::uint64_t{1} << 63;
    const std::uint64_t ad = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    const std::uint64_t t = two63 + (static_cast<std::uint64_t>(d) >> 63);
    const std::uint64_t anc = t - 1 - t % ad;
    int p = 63;
    std::uint64_t q1 = two63 / anc;
    std::uint64_t r1 = two63 - q1 * anc;
    std::uint64_t q2 = two63 / ad;
    std::uint64_t r2 = two63 - q2 * ad;
    std::uint64_t delta = 0;
    do {
        ++p;
        q1 *= 2;
        r1 *= 2;
        if (r1 >= anc) {
            ++q1;
            r1 -= anc;
        }
        q2 *= 2;
        r2 *= 2;
        if (r2 >= ad) {
            ++q2;
            r2 -= ad;
        }
        delta = ad - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    const std::uint64_t m = d < 0 ? 0 - (q2 + 1) : q2 + 1;
    return {static_cast<std::int64_t>(m), p - 64};
}

// Dividends below this bound divide by a multiply whose whole product fits
// in 64 bits (smallDivisionMagic).
inline constexpr std::uint64_t kSmallDividendBound = std::uint64_t{1} << 31;

// The multiplier and shift that divide every n with 0 <= n < 2^31 by the
// constant d (1 <= d < 2^31): (n * multiplier) >> shift is n / d, the
// product below 2^63, the multiplier below 2^32. With m = ceil(2^s / d)
// and e = m * d - 2^s (0 <= e < d), n * m / 2^s is n / d plus n * e / (d *
// 2^s), which stays below 1 / d, so under the next multiple of d, where
// 2^31 * e <= 2^s. That holds at the latest for s = 31 + ceil(log2 d)
// (e < d <= 2^(s - 31)); the least such s is taken, whose multiplier is the
// smallest (one below 2^31 is an instruction's immediate).
struct SmallDivisionMagic {
    std::uint64_t multiplier;
    int shift;
};
inline SmallDivisionMagic smallDivisionMagic(std::uint64_t d) {
    const int last = 31 + std::bit_width(d - 1);
    for (int s = 0;; ++s) {
        const std::uint64_t power = std::uint64_t{1} << s;
        const std::uint64_t m = power / d + (power % d != 0 ? 1 : 0);
        const std::uint64_t e = m * d - power;
        if (s == last || (e << 31) <= power) return {m, s};
    }
}

// The remainder of n by the constant d (1 <= d < 2^31) for every n with
// 0 <= n < 2^bits, straight from the low word of a multiply: with c =
// ceil(2^64 / d) and e = c * d - 2^64 (0 <= e < d), the low 64 bits of
// c * n are (n mod d) * 2^64 / d + n * e / d, so their product with d,
// shifted right by 64, is n mod d where n * e < 2^64, that is for n below
// 2^(64 - ceil(log2 e)) (2^33 at the least; `bits` is at most 63, and 63
// where d is a power of two, e then 0).
struct RemainderMagic {
    std::uint64_t multiplier;
    int bits;
};
inline RemainderMagic remainderMagic(std::uint64_t d) {
    const std::uint64_t c = ~std::uint64_t{0} / d + 1;
    const std::uint64_t e = c * d;
    const int bits = e == 0 ? 63 : 64 - std::bit_width(e - 1);
    return {c, bits < 63 ? bits : 63};
}

}  // namespace BrackwenScript::Script::VM
