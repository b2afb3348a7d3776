#include "core/crc32.h"

#include <zlib.h>

namespace vh::core {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    // crc32_z takes a size_t length, so a buffer above 4 GiB is not cut short.
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

}  // namespace vh::core
