// The rectangle, ellipse and rounded-rectangle fills, checked against the
// inside tests written out pixel by pixel.

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bindings/fills/fill_test_util.h"

namespace {

using namespace FillTesting;
using namespace Game;

// Both corners belong to the box, so x0 == x1 is one column and x1 must stay below width.
struct Box {
    std::uint32_t width, height, x0, y0, x1, y1;
};

// Six header words, then the words particular to the fill, then the pixels. One extra word
// (colour) makes a 28-byte header, two (radius, colour) make 32.
std::string BoxPayload(const Box& b, std::vector<std::uint32_t> extra, std::uint32_t background) {
    Payload p;
    p.U32(b.width).U32(b.height).U32(b.x0).U32(b.y0).U32(b.x1).U32(b.y1);
    for (std::uint32_t v : extra) p.U32(v);
    return p.Pixels(std::size_t(b.width) * b.height, background).bytes;
}

// Scales the offset of the pixel centre from the box centre by the half axes and tests against the
// unit circle. In a 4x4 box the corner pixel gives 0.75 on both axes, 1.125 in sum, and is out; in
// a 3x3 box it gives about 0.89 and is in. The + 1 for inclusive corners keeps the half axes at
// 0.5 or more, so the division is never by zero.
bool InEllipse(const Box& b, std::uint32_t x, std::uint32_t y) {
    const float rx = float(b.x1 - b.x0 + 1) * 0.5f, ry = float(b.y1 - b.y0 + 1) * 0.5f;
    const float cx = float(b.x0) + rx, cy = float(b.y0) + ry;
    const float nx = (float(x) + 0.5f - cx) / rx, ny = (float(y) + 0.5f - cy) / ry;
    return nx * nx + ny * ny <= 1.0f;
}

// Just the pixels beyond a centre line on both axes are held against a corner circle; the rest of
// the box is inside. Signed 64-bit values let r exceed the coordinates without wrapping.
bool InRounded(const Box& b, std::int64_t r, std::int64_t x, std::int64_t y) {
    const std::int64_t cl = b.x0 + r, cr = r > b.x1 ? b.x1 : b.x1 - r;
    const std::int64_t ct = b.y0 + r, cb = r > b.y1 ? b.y1 : b.y1 - r;
    if (!((x < cl || x > cr) && (y < ct || y > cb))) return true;
    std::int64_t px, py;
    // With a large radius the zones overlap, so the order of these tests matters. For a box of 0
    // to 5 and r 5, cl is 5 and cr is 0, and pixel 2,2 lies in all four zones; the top left one
    // decides.
    if (x < cl && y < ct)
        px = cl, py = ct;
    else if (x > cr && y < ct)
        px = cr, py = ct;
    else if (x > cr && y > cb)
        px = cr, py = cb;
    else
        px = cl, py = cb;
    // The pixel is sampled at its centre, but the corner centre is a whole coordinate. With a box
    // of 1 to 4 and r 1, pixel 1,1 gives 0.5 and is in, while pixel 4,4 gives 4.5 and is out.
    const float dx = float(x) + 0.5f - float(px), dy = float(y) + 0.5f - float(py);
    return dx * dx + dy * dy <= float(r) * float(r);
}

// The blob holds colour exactly where inside says so within the box.
void ExpectShape(const Outcome& out, const Box& b, std::uint32_t colour, std::uint32_t background,
                 const std::function<bool(std::uint32_t, std::uint32_t)>& inside) {
    // Has to come first and stop the helper, since At reads the blob without a bounds check.
    ASSERT_EQ(out.blob.size(), std::size_t(b.width) * b.height * 4);
    std::size_t painted = 0;
    for (std::uint32_t y = 0; y < b.height; ++y)
        for (std::uint32_t x = 0; x < b.width; ++x) {
            // The box limits are tested first, so inside is asked just about pixels of the box.
            const bool in = x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1 && inside(x, y);
            painted += in;
            ASSERT_EQ(out.At(b.width, x, y), in ? colour : background) << "at " << x << "," << y;
        }
    EXPECT_EQ(out.result, painted > 0 ? 1 : 0);
    EXPECT_EQ(out.hasRect, painted > 0);
    if (painted) {
        // The reported rect is the box itself, not the bounds of the pixels that were painted.
        EXPECT_EQ(out.rect, (std::array<std::int32_t, 4>{std::int32_t(b.x0), std::int32_t(b.y0), std::int32_t(b.x1),
                                                         std::int32_t(b.y1)}));
    }
    EXPECT_EQ(out.progress, 100);
}

TEST(BoxFills, RectanglePaintsTheInclusiveBoxAndReportsOnlyChanges) {
    const Box b{8, 6, 2, 1, 5, 4};
    const Outcome out = RunFill(RectFillRgbaPacked, BoxPayload(b, {kRed}, kBlack));
    ExpectShape(out, b, kRed, kBlack, [](auto, auto) { return true; });
    // Columns 2 to 5 and rows 1 to 4, both inclusive, give 4 x 4 pixels.
    EXPECT_EQ(out.Count(kRed), 16u);

    // Already the fill colour: result 0, the block back unchanged, no rect.
    const std::string same = BoxPayload(b, {kRed}, kRed);
    const Outcome unchanged = RunFill(RectFillRgbaPacked, same);
    EXPECT_TRUE(unchanged.ok);
    EXPECT_EQ(unchanged.result, 0);
    // Skips the seven header words of 4 bytes, leaving the pixel block.
    EXPECT_EQ(unchanged.blob, same.substr(28));
    EXPECT_FALSE(unchanged.hasRect);
    EXPECT_EQ(unchanged.progress, 100);
}

TEST(BoxFills, EllipseAndRoundedRectangleMatchTheirInsideTests) {
    EXPECT_EQ(RunFill(CircleFillRgbaPacked, BoxPayload({3, 3, 1, 1, 1, 1}, {kRed}, kBlack)).Count(kRed), 1u)
        << "a 1x1 box paints its pixel";
    // The fixed seed gives the same 200 boxes on each run, so a failing case can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        Box b{};
        b.width = 1 + rng() % 70;
        b.height = 1 + rng() % 70;
        b.x0 = rng() % b.width;
        // Keeps x0 <= x1 < width: with width 10 and x0 3, the remainder is 0 to 6 and x1 at most
        // 9.
        b.x1 = b.x0 + rng() % (b.width - b.x0);
        b.y0 = rng() % b.height;
        b.y1 = b.y0 + rng() % (b.height - b.y0);
        // Up to 39 against sides of up to 70, so many boxes are narrower than two radii.
        const std::uint32_t r = rng() % 40;
        SCOPED_TRACE(testing::Message() << "box " << b.width << "x" << b.height << " (" << b.x0 << "," << b.y0 << ")-("
                                        << b.x1 << "," << b.y1 << ") r " << r);
        ExpectShape(RunFill(CircleFillRgbaPacked, BoxPayload(b, {kRed}, kBlack)), b, kRed, kBlack,
                    [&](std::uint32_t x, std::uint32_t y) { return InEllipse(b, x, y); });
        ExpectShape(RunFill(RoundedRectFillRgbaPacked, BoxPayload(b, {r, kRed}, kBlack)), b, kRed, kBlack,
                    [&](std::uint32_t x, std::uint32_t y) { return InRounded(b, r, x, y); });
    }
}

TEST(BoxFills, RoundedRectangleEdgeRadii) {
    struct Case {
        std::string_view name;
        Box box;
        std::uint32_t radius;
        int painted;  // -1: the inside test alone decides
    };
    const std::vector<Case> cases = {
        {"radius 0 paints the whole box", {6, 6, 1, 1, 4, 4}, 0, 16},
        {"radius past half the box: overlapping zones, first match decides", {6, 6, 0, 0, 5, 5}, 5, -1},
        {"radius larger than the right edge uses x1 as the right centre", {4, 4, 0, 0, 3, 3}, 9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(RoundedRectFillRgbaPacked, BoxPayload(c.box, {c.radius, kRed}, kBlack));
        ExpectShape(out, c.box, kRed, kBlack,
                    [&](std::uint32_t x, std::uint32_t y) { return InRounded(c.box, c.radius, x, y); });
        // A count written by hand checks the fill without relying on InRounded.
        if (c.painted >= 0) {
            EXPECT_EQ(out.Count(kRed), std::size_t(c.painted));
        }
    }
}

}  // namespace
