#pragma once
// The readers' tests hand them bytes in a heap block of exactly the file's
// size: a vector's spare capacity would hide a read past the end from
// AddressSanitizer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

class ExactBytes {
public:
    explicit ExactBytes(std::span<const std::uint8_t> bytes, std::size_t shift = 0)
        : block_(new std::uint8_t[bytes.size() + shift]), size_(bytes.size()), shift_(shift) {
        if (!bytes.empty()) std::memcpy(block_.get() + shift_, bytes.data(), bytes.size());
    }
    explicit ExactBytes(const std::vector<std::uint8_t>& bytes, std::size_t shift = 0)
        : ExactBytes(std::span<const std::uint8_t>(bytes), shift) {}

    // shift bytes into the block, so a test can place the file at an odd address.
    [[nodiscard]] std::span<const std::uint8_t> Span() const { return {block_.get() + shift_, size_}; }

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_;
    std::size_t shift_;
};
