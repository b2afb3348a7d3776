#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final
// value 0xFFFFFFFF), as asset packs and ".vhtex" files store it: zlib's, so
// the table and the fast paths are shared with the decompressor.

#include <cstdint>
#include <span>

namespace vh::core {

// "123456789" gives 0xCBF43926; no bytes give 0.
[[nodiscard]] std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace vh::core
