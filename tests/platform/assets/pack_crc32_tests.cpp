#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "platform/assets/pack_crc32.h"

namespace {

// The wide path folds 256, 64 and 16 bytes at a time and hands the rest on;
// lengths either side of each step, at every alignment the loads can meet,
// must give zlib's value.
TEST(PackCrc32Test, MatchesTheStandardChecksumAtEveryStepBoundary) {
    std::mt19937 random(57);
    std::vector<std::uint8_t> bytes(4096 + 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t offset : {0, 1, 3, 8, 63}) {
        for (std::size_t size = 0; size <= 1100; ++size) {
            const std::span<const std::uint8_t> part(bytes.data() + offset, size);
            ASSERT_EQ(Assets::PackCrc32(0, part), vh::core::Crc32(part)) << "offset " << offset << " size " << size;
        }
        const std::span<const std::uint8_t> whole(bytes.data() + offset, 4096);
        ASSERT_EQ(Assets::PackCrc32(0, whole), vh::core::Crc32(whole)) << "offset " << offset;
    }
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Assets::PackCrc32(0, check), 0xCBF43926u);
}

TEST(PackCrc32Test, PiecesContinueToTheWholeValue) {
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    const std::uint32_t whole = vh::core::Crc32(bytes);
    for (std::size_t cut : {0, 5, 255, 256, 300, 1024, 2999, 3000}) {
        const std::span<const std::uint8_t> all(bytes);
        const std::uint32_t first = Assets::PackCrc32(0, all.first(cut));
        EXPECT_EQ(Assets::PackCrc32(first, all.subspan(cut)), whole) << "cut at " << cut;
    }
}

}  // namespace
