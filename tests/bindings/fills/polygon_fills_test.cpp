// The polygon fill and outline: the examples, hostile coordinates, and
// equality with a plain walk of every row and every line step on cases small
// enough to walk.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bindings/fills/fill_test_util.h"

namespace {

using namespace FillTesting;
using namespace Game;

// 64 bits hold both the unsigned coordinates of the polygon fill, up to 4294967295, and the signed
// ones of the outline, and their differences do not overflow.
struct Vertex {
    std::int64_t x, y;
};

// Four header words, then the vertices as unsigned pairs, then a black buffer.
std::string PolygonPayload(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& vs, std::uint32_t colour) {
    Payload p;
    p.U32(w).U32(h).U32(std::uint32_t(vs.size())).U32(colour);
    for (const Vertex& v : vs) p.U32(std::uint32_t(v.x)).U32(std::uint32_t(v.y));
    return p.Pixels(std::size_t(w) * h, kBlack).bytes;
}

std::string OutlinePayload(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& vs, std::uint32_t thickness,
                           std::uint32_t colour) {
    Payload p;
    p.U32(w).U32(h).U32(std::uint32_t(vs.size())).U32(thickness).U32(colour);
    // Outline coordinates are signed, so a vertex may lie left of or above the buffer.
    for (const Vertex& v : vs) p.I32(std::int32_t(v.x)).I32(std::int32_t(v.y));
    return p.Pixels(std::size_t(w) * h, kBlack).bytes;
}

// The reference: painted flags plus the bounding box, as the rules read.
struct Reference {
    std::uint32_t width, height;
    std::vector<bool> painted;
    std::array<std::int32_t, 4> rect{};
    bool any = false;
    Reference(std::uint32_t w, std::uint32_t h) : width(w), height(h), painted(std::size_t(w) * h) {}
    // Does no clipping: callers must pass a pixel inside the buffer.
    void Paint(std::int64_t x, std::int64_t y) {
        painted[std::size_t(y) * width + std::size_t(x)] = true;
        // The first pixel sets all four edges; otherwise the initial zeros would hold left and top
        // at 0.
        if (!any) rect = {std::int32_t(x), std::int32_t(y), std::int32_t(x), std::int32_t(y)};
        rect = {std::min(rect[0], std::int32_t(x)), std::min(rect[1], std::int32_t(y)),
                std::max(rect[2], std::int32_t(x)), std::max(rect[3], std::int32_t(y))};
        any = true;
    }
};

// Collects, for each row, where the edges cross the row's centre, sorts the crossings and paints
// between them in pairs. Vertices are shifted by 0.5 as well, so a vertex lies exactly on the
// centre of its own row.
Reference WalkPolygon(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& vs) {
    Reference ref(w, h);
    std::uint32_t top = UINT32_MAX, bottom = 0;
    for (const Vertex& v : vs) top = std::min(top, std::uint32_t(v.y)), bottom = std::max(bottom, std::uint32_t(v.y));
    // A polygon wholly below the buffer is reduced to the last row, where no edge crosses and
    // nothing is painted.
    top = std::min(top, h - 1), bottom = std::min(bottom, h - 1);
    for (std::uint32_t y = top; y <= bottom; ++y) {
        const float yc = float(y) + 0.5f;
        std::vector<float> xs;
        for (std::size_t i = 0; i < vs.size(); ++i) {
            const Vertex& a = vs[i];
            const Vertex& b = vs[(i + 1) % vs.size()];
            const float ya = float(std::uint32_t(a.y)) + 0.5f, yb = float(std::uint32_t(b.y)) + 0.5f;
            // Horizontal edges have no single crossing and would divide by zero below. Far
            // vertices whose rows round to the same float are skipped as well.
            if (ya == yb) continue;
            const float xa = float(std::uint32_t(a.x)) + 0.5f, xb = float(std::uint32_t(b.x)) + 0.5f;
            // Orders the ends by row, so an edge gives the same crossing whichever way it is
            // listed.
            const float xl = ya < yb ? xa : xb, yl = std::min(ya, yb), xu = ya < yb ? xb : xa, yu = std::max(ya, yb);
            // The upper row limit is excluded, so a vertex joining two descending edges counts
            // once. It is also why a square from 0 to 10 paints rows 0 to 9.
            if (yl <= yc && yc < yu) xs.push_back(xl + (xu - xl) * ((yc - yl) / (yu - yl)));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Rounds inward to whole columns, with a small tolerance for crossings that miss a
            // whole number by rounding error. Crossings at 0.5 and 10.5 give columns 1 to 10.
            const auto first = std::int64_t(std::ceil(std::min(xs[i], xs[i + 1]) - 0.00001f));
            auto last = std::int64_t(std::floor(std::max(xs[i], xs[i + 1]) + 0.00001f));
            // Clamped before the comparison below, which then drops spans right of the buffer: 21
            // to 30 in width 16 becomes 21 to 15.
            last = std::min(last, std::int64_t(w) - 1);
            if (first < 0 || first > last) continue;
            for (std::int64_t x = first; x <= last; ++x) ref.Paint(x, y);
        }
    }
    return ref;
}

// Steps along each edge with an integer line walk, the closing edge from last to first vertex
// included, and stamps a round brush at each step.
Reference WalkOutline(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& vs, std::int32_t thickness) {
    Reference ref(w, h);
    // Division truncates toward zero: 3 gives 1, 4 gives 2, and both 0 and -1 give 0, a single
    // pixel. A radius below zero makes the brush loops empty, so nothing is painted.
    const std::int64_t r = thickness / 2;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        if (thickness == 1) {
            if (x >= 0 && x < w && y >= 0 && y < h) ref.Paint(x, y);
            return;
        }
        // Brush loops skipped only when no offset can land in the buffer.
        if (x + r < 0 || y + r < 0 || x - r >= std::int64_t(w) || y - r >= std::int64_t(h)) return;
        for (std::int64_t oy = -r; oy <= r; ++oy)
            for (std::int64_t ox = -r; ox <= r; ++ox) {
                // Radius 1 keeps five offsets, a plus; radius 2 keeps thirteen.
                if (ox * ox + oy * oy > r * r) continue;
                const std::int64_t px = x + ox, py = y + oy;
                if (px >= 0 && px < w && py >= 0 && py < h) ref.Paint(px, py);
            }
    };
    for (std::size_t i = 0; i < vs.size(); ++i) {
        std::int64_t x0 = vs[i].x, y0 = vs[i].y;
        const std::int64_t x1 = vs[(i + 1) % vs.size()].x, y1 = vs[(i + 1) % vs.size()].y;
        // dy is kept negative, so err = dx + dy balances the two axes in one value.
        const std::int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        std::int64_t err = dx + dy;
        for (;;) {
            plot(x0, y0);
            // Tested after plotting, so the end point is painted and an edge between equal
            // vertices still plots once.
            if (x0 == x1 && y0 == y1) break;
            // Both conditions use this one value, taken before err changes, so a single step can
            // move along both axes.
            const std::int64_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    return ref;
}

// Compares the whole buffer and then the report. The colour must differ from black, or painted and
// unpainted pixels would look alike.
void ExpectEqual(const Outcome& out, const Reference& ref, std::uint32_t colour) {
    ASSERT_EQ(out.blob.size(), ref.painted.size() * 4);
    for (std::size_t i = 0; i < ref.painted.size(); ++i) {
        ASSERT_EQ(out.At(ref.width, std::uint32_t(i % ref.width), std::uint32_t(i / ref.width)),
                  ref.painted[i] ? colour : kBlack)
            << "pixel " << i % ref.width << "," << i / ref.width;
    }
    // Holds for an empty result too: painting nothing is a success with result 0.
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, ref.any ? 1 : 0);
    EXPECT_EQ(out.hasRect, ref.any);
    if (ref.any) {
        EXPECT_EQ(out.rect, ref.rect);
    }
    EXPECT_EQ(out.progress, 100);
}

TEST(PolygonFill, Examples) {
    struct Case {
        std::string_view name;
        std::vector<Vertex> vertices;
        std::size_t painted;
        std::array<std::int32_t, 4> rect;
    };
    // The counts follow from the rounding in WalkPolygon. A left side at 2 starts at column 3, so
    // up to column 15 there are 13 columns: 52 pixels over rows 2 to 5, and 39 over rows 0 to 2.
    const std::vector<Case> cases = {
        {"10x10 square: columns 1 to 10 of rows 0 to 9", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100, {1, 0, 10, 9}},
        {"past the right edge: painted up to width - 1", {{2, 2}, {100, 2}, {100, 6}, {2, 6}}, 52, {3, 2, 15, 5}},
        {"crossings near 4.3e9 are clamped", {{2, 0}, {4294967295, 0}, {4294967295, 3}, {2, 3}}, 39, {3, 0, 15, 2}},
        {"entirely right of the buffer", {{20, 0}, {30, 0}, {30, 10}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(PolygonFillRgbaPacked, PolygonPayload(16, 16, c.vertices, kRed));
        EXPECT_TRUE(out.ok);
        // The counts written by hand check the fill independently of the reference walk used
        // below.
        EXPECT_EQ(out.Count(kRed), c.painted);
        EXPECT_EQ(out.result, c.painted ? 1 : 0);
        EXPECT_EQ(out.hasRect, c.painted > 0);
        if (c.painted) {
            EXPECT_EQ(out.rect, c.rect);
        }
        EXPECT_EQ(out.blob.size(), 16u * 16 * 4) << "the blob comes back even when nothing was painted";
        EXPECT_EQ(out.progress, 100);
        ExpectEqual(out, WalkPolygon(16, 16, c.vertices), kRed);
    }
}

TEST(PolygonFill, FarVerticesEqualThePlainWalk) {
    // Each coordinate either near the buffer or up to 100,000 pixels past it,
    // so edges from far away cross the buffer's rows and columns.
    std::mt19937 rng(11);
    // Non-negative, as the polygon payload carries unsigned coordinates. The first draw picks the
    // range, 0 to 79 or 0 to 100063.
    auto coordinate = [&] { return std::int64_t(rng() % 2 ? rng() % 80 : rng() % 100064); };
    for (int i = 0; i < 200; ++i) {
        std::vector<Vertex> vs(3 + rng() % 6);
        // Braces evaluate left to right, so the seed gives the same vertices with any compiler.
        for (Vertex& v : vs) v = {coordinate(), coordinate()};
        SCOPED_TRACE(testing::Message() << "case " << i);
        ExpectEqual(RunFill(PolygonFillRgbaPacked, PolygonPayload(64, 64, vs, kRed)), WalkPolygon(64, 64, vs), kRed);
    }
}

TEST(PolygonOutline, Examples) {
    struct Case {
        std::string_view name;
        std::vector<Vertex> vertices;
        std::uint32_t thickness;
        std::size_t painted;
    };
    // The triangle has three sides of eight pixels and three shared corners: 24 - 3 = 21.
    const std::vector<Case> cases = {
        {"coinciding vertices, thickness 1: one pixel", {{5, 5}, {5, 5}}, 1, 1},
        {"thickness 0 plots single pixels", {{5, 5}, {5, 5}}, 0, 1},
        {"thickness 3: a plus of five", {{5, 5}, {5, 5}}, 3, 5},
        {"thickness 4: a disc of thirteen", {{5, 5}, {5, 5}}, 4, 13},
        {"thickness 2^32 - 1 reads as -1: single pixels", {{5, 5}, {5, 5}}, 0xFFFFFFFFu, 1},
        {"negative radius paints nothing", {{5, 5}, {5, 5}}, 0x80000000u, 0},
        {"a closed triangle", {{1, 1}, {8, 1}, {1, 8}}, 1, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(PolygonOutlineRgbaPacked, OutlinePayload(16, 16, c.vertices, c.thickness, kRed));
        EXPECT_EQ(out.Count(kRed), c.painted);
        // The same bits are read as signed here, so 0xFFFFFFFF becomes -1.
        ExpectEqual(out, WalkOutline(16, 16, c.vertices, std::int32_t(c.thickness)), kRed);
    }
}

TEST(PolygonOutline, FarVerticesEqualThePlainWalk) {
    // Vertices near the buffer, far from it (up to 100,000 pixels out), or the
    // mirror of the previous vertex through a pixel of the buffer, so that long
    // lines cross it at every slope.
    std::mt19937 rng(5);
    // Covers radii 0, 1, 2, 4 and 70, the last wider than the 64-pixel buffer. With 240 cases,
    // each thickness gets 40.
    const std::vector<std::int32_t> thicknesses = {1, 0, 2, 5, 9, 141};
    for (int i = 0; i < 240; ++i) {
        const std::int32_t thickness = thicknesses[i % thicknesses.size()];
        // The reference walks every step with the whole brush: keep wide lines shorter.
        const std::int64_t reach = thickness > 100 ? 3000 : 100000;
        // Gives -reach to reach + 63, so both sides of the buffer are equally far. The cast comes
        // before the subtraction, which would otherwise wrap in unsigned arithmetic.
        auto far = [&] { return std::int64_t(rng() % (2 * reach + 64)) - reach; };
        auto near = [&] { return std::int64_t(rng() % 104) - 20; };
        std::vector<Vertex> vs(2 + rng() % 4);
        for (std::size_t v = 0; v < vs.size(); ++v) {
            switch (rng() % 3) {
                case 0:
                    vs[v] = {near(), near()};
                    break;
                case 1:
                    vs[v] = {far(), far()};
                    break;
                default: {
                    const Vertex previous = v ? vs[v - 1] : Vertex{far(), far()};
                    // Puts the midpoint of the edge on a buffer pixel: through column 10, a
                    // previous x of -5000 gives 5020. The first vertex has no predecessor and
                    // mirrors a random far point instead.
                    vs[v] = {2 * std::int64_t(rng() % 64) - previous.x, 2 * std::int64_t(rng() % 64) - previous.y};
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "case " << i << " thickness " << thickness);
        ExpectEqual(RunFill(PolygonOutlineRgbaPacked, OutlinePayload(64, 64, vs, std::uint32_t(thickness), kRed)),
                    WalkOutline(64, 64, vs, thickness), kRed);
    }
}

// An edge here can be 4e9 steps long, too many for WalkOutline, so the expected pixels are written
// out by hand.
TEST(PolygonOutline, HostileCoordinatesAndThicknessFinishQuickly) {
    struct Case {
        std::string_view name;
        std::vector<Vertex> vertices;
        std::uint32_t thickness;
        std::size_t painted;
        std::array<std::int32_t, 4> rect;
    };
    // Thickness 2^31 - 1 has radius 1073741823. A line through 0,0 therefore covers all 4096
    // pixels, while one at row 2e9 stays out of reach. The triangle's nearest row is -1000, which
    // a radius of 2 cannot bring into the buffer.
    const std::vector<Case> cases = {
        {"diagonal through the buffer from +-2e9",
         {{-2000000000, -2000000000}, {2000000000, 2000000000}},
         1,
         64,
         {0, 0, 63, 63}},
        {"lines that never come near", {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, -1000}}, 5, 0, {}},
        {"thickness 2^31 - 1 covers the buffer",
         {{-2000000000, 2000000000}, {2000000000, -2000000000}},
         0x7FFFFFFF,
         64 * 64,
         {0, 0, 63, 63}},
        {"a huge brush passing far away", {{-2000000000, 2000000000}, {2000000000, 2000000000}}, 0x7FFFFFFF, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunFill(PolygonOutlineRgbaPacked, OutlinePayload(64, 64, c.vertices, c.thickness, kRed));
        EXPECT_EQ(out.Count(kRed), c.painted);
        // The rect has meaning just when this flag is set, so it is compared only for cases that
        // paint.
        EXPECT_EQ(out.hasRect, c.painted > 0);
        if (c.painted) {
            EXPECT_EQ(out.rect, c.rect);
        }
    }
}

}  // namespace
