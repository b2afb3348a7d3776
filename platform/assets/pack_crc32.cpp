#include "platform/assets/pack_crc32.h"

#include <immintrin.h>
#include <libdeflate.h>

#include <cstring>

// Stored entries are read about as fast as memory copies, so a CRC-32 at
// libdeflate's 128-bit carry-less-multiply speed would still halve their read
// rate. Where the processor multiplies four 128-bit lanes at once, the bytes
// are folded 256 at a time in 512-bit registers and only the last 16 bytes
// (plus any tail) go through libdeflate; elsewhere libdeflate does it all.
//
// Folding: the raw CRC of a message M is M(x)·x^32 mod P in the bit-reflected
// domain. A 128-bit lane L with D message bits after it contributes L·x^D;
// moving it F bits forward replaces it with L·x^F, which splits into its two
// 64-bit halves, H·x^(F+64) + Lo·x^F, each multiplied by a 32-bit constant
// reduced mod P. The reflected carry-less product comes out one bit short of
// a 128-bit lane (bit m holds x^(126-m)), hence the constants one degree lower.

namespace Assets {
namespace {

constexpr std::uint64_t kPolynomial = 0x104C11DB7;  // normal form, with x^32

constexpr std::uint32_t XPowModP(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32)) r ^= kPolynomial;
    }
    return static_cast<std::uint32_t>(r);
}

// A polynomial of degree below 64 as the reflected multiply reads it: x^d at bit 63-d.
constexpr std::uint64_t Reflect64(std::uint32_t normal) {
    std::uint64_t r = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (normal & (std::uint32_t{1} << d)) r |= std::uint64_t{1} << (63 - d);
    return r;
}

struct FoldConstants {
    std::uint64_t high;  // multiplies the lane's first 8 bytes
    std::uint64_t low;   // multiplies its last 8 bytes
};

constexpr FoldConstants FoldBy(unsigned bits) {
    return {Reflect64(XPowModP(bits + 63)), Reflect64(XPowModP(bits - 1))};
}

constexpr FoldConstants kFold128 = FoldBy(128);
constexpr FoldConstants kFold256 = FoldBy(256);
constexpr FoldConstants kFold384 = FoldBy(384);
constexpr FoldConstants kFold512 = FoldBy(512);
constexpr FoldConstants kFold2048 = FoldBy(2048);

constexpr std::size_t kWideMinimum = 256;

#define VH_WIDE_CRC_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

VH_WIDE_CRC_TARGET inline __m512i Broadcast(FoldConstants k) {
    const auto high = static_cast<long long>(k.high);
    const auto low = static_cast<long long>(k.low);
    return _mm512_set_epi64(low, high, low, high, low, high, low, high);
}

// fold(acc) ^ data, lane by lane.
VH_WIDE_CRC_TARGET inline __m512i Fold512(__m512i acc, __m512i k, __m512i data) {
    const __m512i high = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, data, 0x96);
}

VH_WIDE_CRC_TARGET inline __m128i Fold128(__m128i acc, FoldConstants k, __m128i data) {
    const __m128i kv = _mm_set_epi64x(static_cast<long long>(k.low), static_cast<long long>(k.high));
    const __m128i high = _mm_clmulepi64_si128(acc, kv, 0x00);
    const __m128i low = _mm_clmulepi64_si128(acc, kv, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), data);
}

VH_WIDE_CRC_TARGET std::uint32_t WideCrc32(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
    const __m512i k2048 = Broadcast(kFold2048);
    const __m512i k512 = Broadcast(kFold512);
    // The running value enters as the first four message bytes flipped, which
    // is what starting the raw CRC from it would do.
    __m512i x0 =
        _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    size -= 256;
    for (; size >= 256; p += 256, size -= 256) {
        x0 = Fold512(x0, k2048, _mm512_loadu_si512(p));
        x1 = Fold512(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = Fold512(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = Fold512(x3, k2048, _mm512_loadu_si512(p + 192));
    }
    x1 = Fold512(x0, k512, x1);
    x2 = Fold512(x1, k512, x2);
    x3 = Fold512(x2, k512, x3);
    for (; size >= 64; p += 64, size -= 64) x3 = Fold512(x3, k512, _mm512_loadu_si512(p));

    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, x3);
    __m128i r = Fold128(lanes[0], kFold384, lanes[3]);
    r = Fold128(lanes[1], kFold256, r);
    r = Fold128(lanes[2], kFold128, r);
    for (; size >= 16; p += 16, size -= 16)
        r = Fold128(r, kFold128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));

    // The folded lane stands for all bytes so far; its raw CRC from zero is
    // the standard CRC continued from all ones.
    std::uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), r);
    const std::uint32_t folded = static_cast<std::uint32_t>(libdeflate_crc32(0xFFFFFFFFu, lane, sizeof lane));
    return size == 0 ? folded : static_cast<std::uint32_t>(libdeflate_crc32(folded, p, size));
}

#undef VH_WIDE_CRC_TARGET

bool HasWideCarrylessMultiply() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
           __builtin_cpu_supports("pclmul");
}

}  // namespace

std::uint32_t PackCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    static const bool wide = HasWideCarrylessMultiply();
    if (bytes.empty()) return crc;
    if (wide && bytes.size() >= kWideMinimum) return WideCrc32(crc, bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(libdeflate_crc32(crc, bytes.data(), bytes.size()));
}

}  // namespace Assets
