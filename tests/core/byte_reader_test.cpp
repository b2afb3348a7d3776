#include "core/byte_reader.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every byte distinct, so a swapped or shifted byte shows; the last two have
// their high bit set, so a sign extension shows too. Held on the heap at its
// exact size: the sanitizer build catches a read one past the end.
const std::vector<std::uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                          0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF, 0x80};

TEST(ByteReader, LittleEndianAtAnyOffsetUpToTheLastByte) {
    struct Case {
        std::string_view name;
        int width;
        std::size_t at;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"u16 at the start", 16, 0, 0x0201},
        {"u16 ending on the last byte", 16, 14, 0x80FF},
        {"u32 at an odd offset", 32, 1, 0x05040302},
        {"u32 ending on the last byte", 32, 12, 0x80FF0E0D},
        {"u64 at an odd offset", 64, 3, 0x0B0A090807060504},
        {"u64 ending on the last byte", 64, 8, 0x80FF0E0D0C0B0A09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t* p = kBytes.data() + c.at;
        switch (c.width) {
            case 16:
                EXPECT_EQ(vh::core::LoadU16(p), c.value);
                break;
            case 32:
                EXPECT_EQ(vh::core::LoadU32(p), c.value);
                break;
            case 64:
                EXPECT_EQ(vh::core::LoadU64(p), c.value);
                break;
        }
    }
    EXPECT_EQ(vh::core::LoadLittleEndian<std::uint8_t>(kBytes.data() + 15), 0x80u);
}

}  // namespace
