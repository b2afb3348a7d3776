#pragma once
// CRC-32 of pack entries and directories: the standard checksum (reflected
// polynomial 0xEDB88320, initial and final value 0xFFFFFFFF), the same value
// core::Crc32 gives, computed as fast as the processor allows because every
// byte read out of a pack goes through it.

#include <cstdint>
#include <span>

namespace Assets {

// Continues `crc` (0 to start) over bytes, so a buffer checked piece by piece
// gives the value of the whole: PackCrc32(PackCrc32(0, a), b) == PackCrc32(0, ab).
[[nodiscard]] std::uint32_t PackCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace Assets
