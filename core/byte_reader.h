#pragma once
// Little-endian integers from raw bytes: every file format of the engine and
// the bytecode's operands store them that way. The bytes are copied out, so
// the pointer needs no alignment and may point into any byte buffer. The caller
// guarantees that sizeof(T) bytes are readable at p.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vh::core {

// On a little-endian host this is one unaligned load.
template <std::unsigned_integral T>
[[nodiscard]] inline T LoadLittleEndian(const std::uint8_t* p) noexcept {
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof value; ++i) value |= static_cast<T>(T{p[i]} << (8 * i));
    }
    return value;
}

[[nodiscard]] inline std::uint16_t LoadU16(const std::uint8_t* p) noexcept {
    return LoadLittleEndian<std::uint16_t>(p);
}
[[nodiscard]] inline std::uint32_t LoadU32(const std::uint8_t* p) noexcept {
    return LoadLittleEndian<std::uint32_t>(p);
}
[[nodiscard]] inline std::uint64_t LoadU64(const std::uint8_t* p) noexcept {
    return LoadLittleEndian<std::uint64_t>(p);
}

}  // namespace vh::core
