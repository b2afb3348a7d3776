/*
 * Hashes a message with SHA-256, 64 bytes at a time. Update completes any block left over from the
 * previous call, runs further whole blocks through Transform and keeps the rest in pending_, so
 * state_ covers every block finished so far. Finish sends the padding through Update too, reads
 * the digest out of state_ and resets the hasher.
 */
#include "core/sha256.h"

#include <algorithm>
#include <cstring>

namespace vh::core {

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1..31, as a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void Sha256Hasher::Transform(const std::uint8_t* block) {
    // SHA-256 reads its words big-endian, unlike the engine's file formats.
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    // Each word needs the ones 2, 7, 15 and 16 places back, so they are filled in order; the sums
    // wrap modulo 2^32 by design.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These are copies: state_ must keep its old value through the rounds, to be added back at the
    // end.
    auto [a, b, c, d, e, f, g, h] = state_;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i) state_[i] += add[i];
}

void Sha256Hasher::Update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t count = bytes.size();
    if (count == 0) return;  // an empty span may carry a null pointer, which memcpy must not see
    totalBytes_ += count;
    if (pendingSize_ > 0) {
        // With 36 bytes pending, a call of 40 gives 28 to complete the block and leaves 12, which
        // end up at the start of pending_.
        const std::size_t take = std::min(count, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        count -= take;
        if (pendingSize_ < pending_.size()) return;
        Transform(pending_.data());
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's bytes, no copy.
    for (; count >= 64; data += 64, count -= 64) Transform(data);
    if (count > 0) {
        std::memcpy(pending_.data(), data, count);
        pendingSize_ = count;
    }
}

Sha256Digest Sha256Hasher::Finish() {
    // Taken before the padding goes through Update, which adds to totalBytes_ as well.
    const std::uint64_t bitCount = totalBytes_ * 8;
    // One 0x80 byte, zeros up to 56 mod 64, then the length in bits, big-endian.
    std::array<std::uint8_t, 64 + 8> tail{};
    tail[0] = 0x80;
    // With 3 bytes pending, 53 of padding and 8 of length fill one block. With 60 pending the
    // length no longer fits, so 60 + 8 more run to the end of a second. The longest case, 56
    // pending, needs 64 + 8, exactly the size of tail.
    const std::size_t padLength = pendingSize_ < 56 ? 56 - pendingSize_ : 120 - pendingSize_;
    for (int i = 0; i < 8; ++i) tail[padLength + i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
    Update(std::span(tail).first(padLength + 8));

    Sha256Digest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
    *this = Sha256Hasher();
    return digest;
}

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    Sha256Hasher hasher;
    hasher.Update(bytes);
    return hasher.Finish();
}

}  // namespace vh::core
