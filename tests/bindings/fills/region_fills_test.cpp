// The flood fill and the gradient fill of a flood region.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bindings/fills/fill_test_util.h"

namespace {

using namespace FillTesting;
using namespace Game;

// Cells with an even x + y are black and the others white, written row by row as one 32-bit colour
// each. Every black cell therefore has only white cells above, below and beside it, and touches
// other black cells only at its corners.
std::string Checkerboard(std::uint32_t size) {
    Payload p;
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) p.U32((x + y) % 2 ? kWhite : kBlack);
    return p.bytes;
}

// Each case fills a square image with red and checks the status values, the number of red pixels
// and the rectangle around them. None of the input blocks contains red, so the count is exactly
// what the fill painted.
TEST(FloodFill, FillsTheConnectedRegionOnly) {
    struct Case {
        std::string_view name;
        std::uint32_t size;
        std::string block;
        std::uint32_t seedX, seedY;
        // Expected number of red pixels in the returned image.
        std::size_t painted;
        // Left, top, right and bottom of the painted area, with the right and bottom edges
        // included.
        std::array<std::int32_t, 4> rect;
    };
    // A 5x5 black field split by a white column at x = 2.
    Payload split;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) split.U32(x == 2 ? kWhite : kBlack);
    // In the wall case the seed (4, 3) lies right of the white column, so the region is columns 3
    // and 4 over five rows: 10 pixels, rectangle 3..4 by 0..4. The ten black cells left of the
    // wall would make it 20 if the fill leaked through.
    const std::vector<Case> cases = {
        {"4x4 black from the corner", 4, Payload().Pixels(16, kBlack).bytes, 0, 0, 16, {0, 0, 3, 3}},
        {"checkerboard: diagonal cells are not joined", 6, Checkerboard(6), 2, 2, 1, {2, 2, 2, 2}},
        {"a wall stops the region", 5, split.bytes, 4, 3, 10, {3, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header is width, height, seed x, seed y and fill colour, in that order, and the
        // pixels follow directly. The size is sent twice because the images are square.
        const Outcome out = RunFill(
            FloodFillRgbaPacked, Payload().U32(c.size).U32(c.size).U32(c.seedX).U32(c.seedY).U32(kRed).bytes + c.block);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.progress, 100);
        // The fill returns the whole image, not just the region, so the sizes must match before
        // counting pixels makes sense.
        ASSERT_EQ(out.blob.size(), c.block.size());
        EXPECT_EQ(out.Count(kRed), c.painted);
        EXPECT_TRUE(out.hasRect);
        EXPECT_EQ(out.rect, c.rect);
    }
}

// Nothing to paint is not an error: the call is still ok and reaches 100 percent, and only the
// result 0, the empty blob and the absent rectangle tell the two outcomes apart.
TEST(FloodFill, SeedAlreadyTheFillColourPaintsNothing) {
    const Outcome out =
        RunFill(FloodFillRgbaPacked, Payload().U32(2).U32(2).U32(1).U32(1).U32(kWhite).Pixels(4, kWhite).bytes);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.progress, 100);
    EXPECT_TRUE(out.blob.empty());
    EXPECT_FALSE(out.hasRect);
}

TEST(FloodFill, MatchesAllFourBytesExactly) {
    // Same colour but alpha 254: a different colour, left alone.
    const std::uint32_t nearBlack = Rgba(0, 0, 0, 254);
    // A 3x1 row seeded at its left end. The last pixel equals the seed colour but is cut off by
    // the middle one, so it has to stay black as well.
    const Outcome out =
        RunFill(FloodFillRgbaPacked,
                Payload().U32(3).U32(1).U32(0).U32(0).U32(kRed).U32(kBlack).U32(nearBlack).U32(kBlack).bytes);
    EXPECT_EQ(out.At(3, 0, 0), kRed);
    EXPECT_EQ(out.At(3, 1, 0), nearBlack);
    EXPECT_EQ(out.At(3, 2, 0), kBlack);
}

// The ramp goes from the seed colour, black, to white. Start and end give only its direction; its
// length comes from how far the region itself reaches along that direction.
TEST(GradientFill, RampsAlongTheDirectionOverTheRegionsOwnExtent) {
    struct Case {
        std::string_view name;
        std::uint32_t width, height;
        std::uint32_t startX, startY, endX, endY;
        std::vector<int> red;  // red channel of each pixel, row-major
    };
    // In the reversed case the direction points to -x, so x = 4 is where the ramp begins and x = 0
    // where it ends. The column has no extent along +x and the single pixel none at all, so both
    // stay at the ramp's beginning.
    const std::vector<Case> cases = {
        // t = x / 4: 0, 63.75, 127.5, 191.25, 255, each + 0.5 then truncated.
        {"start and end coincide: runs along +x", 5, 1, 3, 0, 3, 0, {0, 64, 128, 191, 255}},
        {"a column with coinciding start and end keeps the seed colour", 1, 3, 0, 0, 0, 0, {0, 0, 0}},
        {"distance between start and end does not matter", 5, 1, 0, 0, 1000, 0, {0, 64, 128, 191, 255}},
        {"reversed direction", 5, 1, 4, 0, 0, 0, {255, 191, 128, 64, 0}},
        {"one-pixel region stays at the seed colour", 1, 1, 0, 0, 5, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = std::size_t(c.width) * c.height;
        // The header is width, height, seed x and y, start x and y, end x and y, then the end
        // colour. The two literal zeros are the seed, which is separate from the start point.
        const Outcome out = RunFill(GradientFillRgbaPacked, Payload()
                                                                .U32(c.width)
                                                                .U32(c.height)
                                                                .U32(0)
                                                                .U32(0)
                                                                .U32(c.startX)
                                                                .U32(c.startY)
                                                                .U32(c.endX)
                                                                .U32(c.endY)
                                                                .U32(kWhite)
                                                                .Pixels(n, kBlack)
                                                                .bytes);
        EXPECT_TRUE(out.ok);
        // The column and the single pixel also answer 1 with a full rectangle, although their
        // colour ends up unchanged.
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.progress, 100);
        ASSERT_EQ(out.blob.size(), n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(std::uint8_t(out.blob[i * 4]), c.red[i]) << "pixel " << i;
            EXPECT_EQ(std::uint8_t(out.blob[i * 4 + 3]), 255) << "pixel " << i;
        }
        EXPECT_TRUE(out.hasRect);
        EXPECT_EQ(out.rect, (std::array<std::int32_t, 4>{0, 0, std::int32_t(c.width) - 1, std::int32_t(c.height) - 1}));
    }
}

TEST(GradientFill, EndColourEqualToTheSeedPaintsNothingAndWallsStayPut) {
    // One black pixel with black as the end colour.
    const Outcome same =
        RunFill(GradientFillRgbaPacked,
                Payload().U32(1).U32(1).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0).U32(kBlack).U32(kBlack).bytes);
    EXPECT_EQ(same.result, 0);
    EXPECT_TRUE(same.blob.empty());
    EXPECT_FALSE(same.hasRect);

    const Outcome walled = RunFill(GradientFillRgbaPacked, Payload()
                                                               .U32(3)
                                                               .U32(1)
                                                               .U32(0)
                                                               .U32(0)
                                                               .U32(0)
                                                               .U32(0)
                                                               .U32(2)
                                                               .U32(0)
                                                               .U32(kWhite)
                                                               .U32(kBlack)
                                                               .U32(kBlack)
                                                               .U32(kRed)
                                                               .bytes);
    // The end point lies on this red pixel, but its colour differs from the seed's, so it is
    // outside the region and not painted.
    EXPECT_EQ(walled.At(3, 2, 0), kRed);
    EXPECT_EQ(walled.rect, (std::array<std::int32_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(walled.At(3, 1, 0), kWhite);  // the region's own far side reaches the end colour
}

}  // namespace
