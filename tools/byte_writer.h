#pragma once
// Test tooling: appends little-endian fields to a growing byte buffer, the
// layout every binary file format of the engine uses.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vec3.h"

namespace VantaHollow::Testing {

class ByteWriter {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { Little(v, 2); }
    void U32(std::uint32_t v) { Little(v, 4); }
    void I32(std::int32_t v) { Little(static_cast<std::uint32_t>(v), 4); }
    void U64(std::uint64_t v) { Little(v, 8); }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    // The characters as they are, no terminator.
    void Text(std::string_view t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }
    void Zeros(std::size_t n) { bytes_.resize(bytes_.size() + n, 0); }
    // A fixed-width text field: cut to width, padded with zeros.
    void FixedText(std::string_view t, std::size_t width) {
        t = t.substr(0, width);
        Text(t);
        Zeros(width - t.size());
    }
    void Vec(Vec3 v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }

    // Overwrite a field written earlier (offsets and sizes known only later).
    void PatchU32(std::size_t at, std::uint32_t v) { Patch(at, v, 4); }
    void PatchU64(std::size_t at, std::uint64_t v) { Patch(at, v, 8); }

    [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
    [[nodiscard]] const std::vector<std::uint8_t>& Data() const { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    void Little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Patch(std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t> bytes_;
};

// A count field: the real count unless a test overrides it to build a file
// that lies about its contents.
inline std::uint32_t CountOr(std::optional<std::uint32_t> override, std::size_t real) {
    return override ? *override : static_cast<std::uint32_t>(real);
}

}  // namespace VantaHollow::Testing
