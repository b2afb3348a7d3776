// Every fill's payload checks, in the order they run, and headers whose sizes
// would wrap around in 64-bit arithmetic.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bindings/fills/fill_test_util.h"

namespace {

using namespace FillTesting;
using namespace Game;

// One payload that a fill must refuse, with the exact error text it must leave in the job.
struct Case {
    std::string_view name;
    FillBody fill;
    std::string payload;
    std::string_view message;
};

// Header words only, without a pixel block.
std::string Header(std::vector<std::uint32_t> words) {
    Payload p;
    for (std::uint32_t w : words) p.U32(w);
    return p.bytes;
}

// As both width and height this gives 2^62 pixels, or 2^64 bytes at 4 bytes each, which is 0 in
// 64-bit arithmetic. A length test using the wrapped product would accept a payload with no pixel
// block.
constexpr std::uint32_t k2p31 = 0x80000000u;

// Where a payload breaks several rules, the expected message fixes which check runs first. The
// flood with height 0 and seed 9,9 is also outside its buffer, yet must report its size.
TEST(FillRejections, EachCheckHasItsMessageAndTouchesNothingElse) {
    // The too-short payloads are one byte below the header size, such as 19 for five words or 35
    // for nine. They are zero-filled, so their width would be zero too, and the message shows that
    // the length is tested before the size. A polygon needs three vertices and an outline two, at
    // 8 bytes each. Box corners are inclusive, so a right edge of 4 is already outside width 4,
    // and a zero width fails as bounds because no right edge lies below it.
    const std::vector<Case> cases = {
        {"flood: shorter than the header", FloodFillRgbaPacked, std::string(19, '\0'),
         "floodFillRgbaPacked: payload too small"},
        {"flood: zero width", FloodFillRgbaPacked, Header({0, 4, 0, 0, kWhite}), "floodFillRgbaPacked: invalid size"},
        {"flood: zero height before the seed test", FloodFillRgbaPacked, Header({4, 0, 9, 9, kWhite}),
         "floodFillRgbaPacked: invalid size"},
        {"flood: block short by a byte", FloodFillRgbaPacked, Header({2, 2, 0, 0, kWhite}) + std::string(15, '\0'),
         "floodFillRgbaPacked: rgba length mismatch"},
        {"flood: 2^31 x 2^31 wraps to zero bytes in 64 bits", FloodFillRgbaPacked, Header({k2p31, k2p31, 0, 0, kWhite}),
         "floodFillRgbaPacked: rgba length mismatch"},
        {"gradient: shorter than the header", GradientFillRgbaPacked, std::string(35, '\0'),
         "gradientFillRgbaPacked: payload too small"},
        {"gradient: zero width", GradientFillRgbaPacked, Header({0, 1, 0, 0, 0, 0, 0, 0, kWhite}),
         "gradientFillRgbaPacked: invalid size"},
        {"gradient: 2^31 x 2^31", GradientFillRgbaPacked, Header({k2p31, k2p31, 0, 0, 0, 0, 1, 0, kWhite}),
         "gradientFillRgbaPacked: rgba length mismatch"},
        {"polygon: below 16 bytes", PolygonFillRgbaPacked, std::string(15, '\0'),
         "polygonFillRgbaPacked: payload too small"},
        {"polygon: two vertices", PolygonFillRgbaPacked, Header({4, 4, 2, kWhite, 0, 0, 1, 1}),
         "polygonFillRgbaPacked: invalid size or numVerts"},
        {"polygon: zero height", PolygonFillRgbaPacked, Header({4, 0, 3, kWhite}),
         "polygonFillRgbaPacked: invalid size or numVerts"},
        {"polygon: vertex list cut short", PolygonFillRgbaPacked, Header({1, 1, 3, kWhite, 0, 0, 1, 1}),
         "polygonFillRgbaPacked: payload length mismatch"},
        {"polygon: n = 2^32 - 1", PolygonFillRgbaPacked, Header({1, 1, 0xFFFFFFFFu, kWhite, 0, 0, 0, 0, 0, 0, 0}),
         "polygonFillRgbaPacked: payload length mismatch"},
        {"polygon: 2^31 x 2^31", PolygonFillRgbaPacked, Header({k2p31, k2p31, 3, kWhite, 0, 0, 1, 0, 0, 1}),
         "polygonFillRgbaPacked: payload length mismatch"},
        {"outline: below 20 bytes", PolygonOutlineRgbaPacked, std::string(19, '\0'),
         "polygonOutlineRgbaPacked: payload too small"},
        {"outline: one vertex", PolygonOutlineRgbaPacked, Header({4, 4, 1, 1, kWhite, 0, 0}),
         "polygonOutlineRgbaPacked: invalid size or numVerts"},
        {"outline: n = 2^32 - 1", PolygonOutlineRgbaPacked, Header({1, 1, 0xFFFFFFFFu, 1, kWhite, 0, 0, 0, 0, 0}),
         "polygonOutlineRgbaPacked: payload length mismatch"},
        {"outline: 2^31 x 2^31", PolygonOutlineRgbaPacked, Header({k2p31, k2p31, 2, 1, kWhite, 0, 0, 1, 1}),
         "polygonOutlineRgbaPacked: payload length mismatch"},
        {"rect: shorter than the header", RectFillRgbaPacked, std::string(27, '\0'),
         "rectFillRgbaPacked: payload too small"},
        {"rect: right edge at width", RectFillRgbaPacked, Header({4, 4, 0, 0, 4, 3, kWhite}),
         "rectFillRgbaPacked: invalid bounds"},
        {"rect: bottom at height", RectFillRgbaPacked, Header({4, 4, 0, 0, 3, 4, kWhite}),
         "rectFillRgbaPacked: invalid bounds"},
        {"rect: right left of left", RectFillRgbaPacked, Header({4, 4, 2, 0, 1, 3, kWhite}),
         "rectFillRgbaPacked: invalid bounds"},
        {"rect: bottom above top", RectFillRgbaPacked, Header({4, 4, 0, 2, 3, 1, kWhite}),
         "rectFillRgbaPacked: invalid bounds"},
        {"rect: zero width", RectFillRgbaPacked, Header({0, 4, 0, 0, 0, 0, kWhite}),
         "rectFillRgbaPacked: invalid bounds"},
        {"rect: block missing", RectFillRgbaPacked, Header({4, 4, 0, 0, 3, 3, kWhite}),
         "rectFillRgbaPacked: payload length mismatch"},
        {"rect: 2^31 x 2^31", RectFillRgbaPacked, Header({k2p31, k2p31, 0, 0, 1, 1, kWhite}),
         "rectFillRgbaPacked: payload length mismatch"},
        {"ellipse: shorter than the header", CircleFillRgbaPacked, std::string(27, '\0'),
         "circleFillRgbaPacked: payload too small"},
        {"ellipse: right edge at width", CircleFillRgbaPacked, Header({4, 4, 0, 0, 4, 3, kWhite}),
         "circleFillRgbaPacked: invalid bounds"},
        {"ellipse: 2^31 x 2^31", CircleFillRgbaPacked, Header({k2p31, k2p31, 0, 0, 1, 1, kWhite}),
         "circleFillRgbaPacked: payload length mismatch"},
        {"rounded: shorter than the header", RoundedRectFillRgbaPacked, std::string(31, '\0'),
         "roundedRectFillRgbaPacked: payload too small"},
        {"rounded: bottom at height", RoundedRectFillRgbaPacked, Header({4, 4, 0, 0, 3, 4, 1, kWhite}),
         "roundedRectFillRgbaPacked: invalid bounds"},
        {"rounded: 2^31 x 2^31", RoundedRectFillRgbaPacked, Header({k2p31, k2p31, 0, 0, 1, 1, 1, kWhite}),
         "roundedRectFillRgbaPacked: payload length mismatch"},
    };
    for (const Case& c : cases) {
        // Puts the case name into each failure message below, as all cases share these checks.
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(c.fill, c.payload);
        EXPECT_FALSE(out.ok);
        // A refused payload gives -1, which sets it apart from the 0 of a fill that ran and
        // changed nothing.
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.error, c.message);
        // Progress stays at 0 on a refusal, while a fill that finishes reports 100 even if it
        // painted nothing.
        EXPECT_EQ(out.progress, 0);
        // No pixels come back either, unlike a fill that changes nothing, which returns its block.
        EXPECT_TRUE(out.blob.empty());
        EXPECT_FALSE(out.hasRect);
    }
}

// A seed outside the buffer is a finished fill with nothing to paint, not an error. The test for
// it runs after the size check and before the block length is compared, so these payloads can
// leave out their pixels.
TEST(FillRejections, SeedOutsideTheBufferEndsBeforeTheLengthTest) {
    struct SeedCase {
        std::string_view name;
        FillBody fill;
        std::string payload;
    };
    // The header words are width, height, seed x and seed y, then the rest. The limits are
    // exclusive: y 2 is outside height 2, and x 8 is outside width 8. An 8x1 buffer would need a
    // 32-byte block, and its absence must not be reported.
    const std::vector<SeedCase> cases = {
        {"flood seed x past width 8, no block at all", FloodFillRgbaPacked, Header({8, 1, 9, 0, kWhite})},
        {"flood seed y past height", FloodFillRgbaPacked, Header({8, 2, 0, 2, kWhite})},
        {"gradient seed x past width", GradientFillRgbaPacked, Header({8, 1, 8, 0, 0, 0, 1, 0, kWhite})},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(c.fill, c.payload);
        // Success with result 0 tells the caller that nothing changed.
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.progress, 100);
        EXPECT_TRUE(out.error.empty());
        // The one success in these tests without a blob: the fill ends before it has accepted a
        // pixel block to hand back.
        EXPECT_TRUE(out.blob.empty());
        EXPECT_FALSE(out.hasRect);
    }
}

}  // namespace
