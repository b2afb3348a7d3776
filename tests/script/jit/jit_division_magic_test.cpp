// The multipliers the JIT divides by in place of a division instruction
// answer exactly over the whole range each claims, for divisors of every
// size: small ones, primes, the greatest below 2^31, powers of two and a
// sample of random ones.

#include "script/jit/jit_division_magic.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VantaHollow::Testing::JitDivisionMagicTests {
namespace {

using BrackwenScript::Script::VM::kSmallDividendBound;
using BrackwenScript::Script::VM::remainderMagic;
using BrackwenScript::Script::VM::smallDivisionMagic;

std::vector<std::uint64_t> divisorsToCheck() {
    std::vector<std::uint64_t> divisors = {1,    2,     3,     5,     6,      7,       9,        10,        11,
                                           13,   31,    64,    100,   641,    1000,    1009,     1013,      3000,
                                           7500, 10007, 65521, 65537, 100003, 1000003, 1u << 20, 2147483647};
    for (int k = 1; k < 31; k += 5) divisors.push_back(std::uint64_t{1} << k);
    std::mt19937_64 rng(19);
    for (int i = 0; i < 12; ++i) {
        const int width = std::uniform_int_distribution<int>(2, 31)(rng);
        divisors.push_back(std::uniform_int_distribution<std::uint64_t>(2, (std::uint64_t{1} << width) - 1)(rng));
    }
    return divisors;
}

// The largest n at most top with n mod d equal to residue (residue < d <= top).
std::uint64_t largestWithResidue(std::uint64_t top, std::uint64_t d, std::uint64_t residue) {
    return top - (top % d + d - residue) % d;
}

// (n * multiplier) >> shift is n / d for every n below 2^31. The product
// is at most n / d plus a part that grows with n, so the quotient is right
// throughout [k * d, k * d + d - 1] where it is right at both ends (the
// multiply never decreases), and right for every n of a residue where it
// is right for the largest n of that residue: the cheaper of the two walks
// covers every dividend.
TEST(JitDivisionMagic, SmallDividendQuotientsAreExactBelowTheBound) {
    const std::uint64_t top = kSmallDividendBound - 1;
    for (const std::uint64_t d : divisorsToCheck()) {
        SCOPED_TRACE("divisor " + std::to_string(d));
        const auto magic = smallDivisionMagic(d);
        ASSERT_LT(magic.multiplier, std::uint64_t{1} << 32);
        ASSERT_LE(magic.shift, 62);
        // The product of the largest dividend fits in 63 bits.
        ASSERT_LT(magic.multiplier, (std::uint64_t{1} << 63) / top);
        const auto quotient = [&](std::uint64_t n) { return (n * magic.multiplier) >> magic.shift; };
        std::uint64_t wrong = 0;
        if (d * d <= top) {
            for (std::uint64_t residue = 0; residue < d; ++residue) {
                const std::uint64_t n = largestWithResidue(top, d, residue);
                if (quotient(n) != n / d) ++wrong;
            }
        } else {
            for (std::uint64_t k = 0; k * d <= top; ++k) {
                const std::uint64_t last = std::min(k * d + d - 1, top);
                if (quotient(k * d) != k || quotient(last) != k) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The remainder as the compiled code makes it: the low word of c * n,
// split into 32-bit halves, each times d, the low half's product shifted
// down and added to the high half's, shifted right by 32.
std::uint64_t remainderBySplit(std::uint64_t c, std::uint64_t d, std::uint64_t n) {
    const std::uint64_t low = c * n;
    const std::uint64_t lowHalf = (low & 0xFFFFFFFFu) * d;
    return ((low >> 32) * d + (lowHalf >> 32)) >> 32;
}

// The remainder is right for every n below 2^bits: its error grows with n
// within a residue, so the largest n of each residue below the bound
// answers for all the others (every residue of divisors up to 2^20, the
// lowest, highest and a sample of the rest above). At least 33 bits.
TEST(JitDivisionMagic, RemaindersFromTheLowWordAreExactBelowTheirBound) {
    std::mt19937_64 rng(23);
    for (const std::uint64_t d : divisorsToCheck()) {
        SCOPED_TRACE("divisor " + std::to_string(d));
        const auto magic = remainderMagic(d);
        ASSERT_GE(magic.bits, 33);
        ASSERT_LE(magic.bits, 63);
        const std::uint64_t top = (std::uint64_t{1} << magic.bits) - 1;
        std::vector<std::uint64_t> residues;
        if (d <= (1u << 20)) {
            for (std::uint64_t residue = 0; residue < d; ++residue) residues.push_back(residue);
        } else {
            for (std::uint64_t i = 0; i < 4096; ++i) {
                residues.push_back(i);
                residues.push_back(d - 1 - i);
                residues.push_back(std::uniform_int_distribution<std::uint64_t>(0, d - 1)(rng));
            }
        }
        std::uint64_t wrong = 0;
        for (const std::uint64_t residue : residues) {
            const std::uint64_t n = largestWithResidue(top, d, residue);
            if (remainderBySplit(magic.multiplier, d, n) != residue) ++wrong;
        }
        // Small dividends, each residue's first.
        for (std::uint64_t n = 0; n < 5000; ++n) {
            if (remainderBySplit(magic.multiplier, d, n) != n % d) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDivisionMagicTests
