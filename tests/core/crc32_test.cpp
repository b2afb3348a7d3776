/*
 * Compares vh::core::Crc32 with known checksums of short texts, zero bytes and no input at all.
 */
#include "core/crc32.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// The span only borrows the text's storage, which must outlive it; here the case table does.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, PublishedCheckValues) {
    std::string everyByte;
    // Appending char by char keeps the zero byte at i = 0, which a C string would end at.
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    struct Case {
        std::string_view name;
        std::string bytes;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"no bytes", "", 0x00000000},
        {"the check string", "123456789", 0xCBF43926},
        {"a sentence", "The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"zero bytes still count", std::string(32, '\0'), 0x190A55AD},
        {"every byte value once", everyByte, 0x29058C73},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vh::core::Crc32(AsBytes(c.bytes)), c.crc);
    }
}

}  // namespace
