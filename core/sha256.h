#pragma once
// SHA-256 as published in FIPS 180-4, in one call or fed in pieces. The
// bytecode integrity check and the tools that write its sidecars share it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vh::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Pieces of any size, in order, give the digest of their concatenation.
class Sha256Hasher {
public:
    void Update(std::span<const std::uint8_t> bytes);
    // Ends the message and starts the next one: the hasher is as new afterwards.
    [[nodiscard]] Sha256Digest Finish();

private:
    void Transform(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_ = kInitialState;
    std::array<std::uint8_t, 64> pending_{};  // the start of a block not yet complete
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;

    static constexpr std::array<std::uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

[[nodiscard]] Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

}  // namespace vh::core
