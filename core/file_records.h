#pragma once
// For the readers of the binary file formats (meshes, skinned meshes, levels):
// little-endian floats, vectors and whole records copied out of a byte buffer
// at any alignment. The caller has checked that the bytes are there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/byte_reader.h"
#include "core/vec3.h"

namespace vh::core {

static_assert(std::endian::native == std::endian::little,
              "file records are copied byte for byte; a big-endian host needs field-wise reads");

[[nodiscard]] inline float LoadF32(const std::uint8_t* p) noexcept {
    return std::bit_cast<float>(vh::core::LoadU32(p));
}

[[nodiscard]] inline Vec3 LoadVec3(const std::uint8_t* p) noexcept {
    return {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)};
}

// Record i of a table of packed records whose layout is T's.
template <typename T>
[[nodiscard]] T LoadRecord(const std::uint8_t* table, std::size_t i) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T record;
    std::memcpy(&record, table + i * sizeof(T), sizeof(T));
    return record;
}

}  // namespace vh::core
