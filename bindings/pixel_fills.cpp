// The flood, gradient and box fills. The polygon fills are in polygon_fills.cpp.

#include "bindings/pixel_fills.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bindings/pixel_fill_canvas.h"

namespace Game {
namespace {

using namespace FillDetail;

// The span scan both region fills share: pops seeds, widens each to its run of
// target pixels, hands the run to visit (which must make it stop matching
// target) and seeds the runs touching it above and below (4-connectivity).
template <typename Visit>
void ScanRegion(Canvas& canvas, std::uint32_t seedX, std::uint32_t seedY, std::uint32_t target, Visit&& visit) {
    const std::size_t width = canvas.width;
    const std::size_t height = canvas.height;
    std::vector<std::size_t> stack;
    stack.reserve(1024);
    // Seeds are flat indices, y * width + x; the pop splits them again with % and /, so width must
    // not be 0. The callers reject that size first.
    stack.push_back(std::size_t(seedY) * width + seedX);
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        const std::size_t x = index % width;
        const std::size_t y = index / width;
        // A seed can go stale: two runs may seed the same stretch of pixels, and the first one
        // popped repaints it. The second then no longer matches target and is dropped here.
        if (y >= height || canvas.Get(index) != target) continue;
        const std::size_t row = y * width;
        // Both walks stop at the row's own edges; without those limits the flat index would run on
        // into the neighbouring row.
        std::size_t left = x;
        while (left > 0 && canvas.Get(row + left - 1) == target) --left;
        std::size_t right = x;
        while (right + 1 < width && canvas.Get(row + right + 1) == target) ++right;
        // Must come before the seeding: if the run still matched target, the rows above and below
        // would seed it again and the loop would not end.
        visit(left, right, y);
        // Pushes one seed per stretch of matching pixels, at its first pixel within left..right.
        // With left 0, right 3 and a row reading match, match, other, match, it pushes x 0 and x
        // 3. One is enough because the pop widens it both ways, even past left or right.
        auto seedRow = [&](std::size_t ny) {
            const std::size_t nrow = ny * width;
            bool inRun = false;
            for (std::size_t nx = left; nx <= right; ++nx) {
                const bool match = canvas.Get(nrow + nx) == target;
                if (match && !inRun) stack.push_back(nrow + nx);
                inRun = match;
            }
        };
        // y is unsigned, so the top row must be excluded before y - 1 is formed.
        if (y > 0) seedRow(y - 1);
        if (y + 1 < height) seedRow(y + 1);
    }
}

// Rows y0..y1 of a box fill: shape(y, x0, x1) paints row y within x0..x1 and
// says whether a pixel changed.
template <typename Row>
void FillBox(std::string&& payload, GameInternal::Job& job, std::size_t header, Row&& row) {
    // Read before the payload is moved into the canvas; afterwards the header bytes are gone or
    // overwritten by the first rows.
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t x0 = ReadU32(payload, 8), y0 = ReadU32(payload, 12);
    const std::uint32_t x1 = ReadU32(payload, 16), y1 = ReadU32(payload, 20);
    // One pass over the block: each row moves into place and is painted while
    // it is in the cache.
    Canvas canvas(std::move(payload), header, width, height, true);
    bool changed = false;
    const std::uint64_t rows = std::uint64_t(y1) - y0 + 1;
    for (std::uint64_t y = 0; y < height; ++y) {
        // Rows outside the box are shifted as well, since the blob is the whole image. The shift
        // precedes painting, because a row painted first would be overwritten by its own move.
        canvas.ShiftRow(std::uint32_t(y));
        if (y < y0 || y > y1) continue;
        changed |= row(canvas, std::uint32_t(y), x0, x1);
        if (y % 16 == 0) SetProgress(job, std::int64_t(std::min<std::uint64_t>(100, (y - y0) * 100 / rows)));
    }
    // Drops the stale tail left once the rows have moved down, along with surplus payload bytes. A
    // 2 x 1 image behind a 28-byte header arrives as 36 bytes and leaves as 8.
    canvas.Trim();
    // The rect is the whole requested box, not the pixels that differed, and is set only if at
    // least one did. The blob is handed over in either case, with result 0 when nothing changed.
    Finish(job, changed ? 1 : 0, canvas, changed, {x0, y0, x1, y1});
}

// The box fills' checks, in their order; false when rejected (outcome written).
bool CheckBox(std::string_view payload, GameInternal::Job& job, std::size_t header, const char* tooSmall,
              const char* badBounds, const char* mismatch) {
    // Has to be the first check: the reads below take 24 bytes without testing the length
    // themselves.
    if (payload.size() < header) return Reject(job, tooSmall), false;
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t x0 = ReadU32(payload, 8), y0 = ReadU32(payload, 12);
    const std::uint32_t x1 = ReadU32(payload, 16), y1 = ReadU32(payload, 20);
    // Guarantees x0 <= x1 < width and y0 <= y1 < height, which the row painters rely on: they
    // index the buffer with no bounds test of their own.
    if (width == 0 || height == 0 || x1 < x0 || y1 < y0 || x1 >= width || y1 >= height) {
        return Reject(job, badBounds), false;
    }
    if (!PayloadHolds(payload, header, width, height)) return Reject(job, mismatch), false;
    return true;
}

// Paints x0..x1 of row y where inside(x) holds, pixel by pixel; true when a
// pixel changed.
bool PaintRun(Canvas& canvas, std::uint32_t y, std::uint64_t x0, std::uint64_t x1, std::uint32_t colour) {
    // Stores unconditionally (an equal pixel gets its own value back) and
    // folds the differences, so the loop vectorises.
    std::uint32_t differences = 0;
    char* row = canvas.pixels.data() + std::size_t(y) * canvas.width * 4;
    for (std::uint64_t x = x0; x <= x1; ++x) {
        std::uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        // Stays 0 only if each pixel already equalled colour in all four bytes; one differing bit
        // anywhere in the run leaves a bit set.
        differences |= v ^ colour;
        std::memcpy(row + x * 4, &colour, 4);
    }
    return differences != 0;
}

// The run of x in [lo, hi] where inside(x) holds, for a predicate that holds on
// one interval around guess (every row of an ellipse or a rounded corner): false
// when it holds nowhere there. Starts from an estimate and walks to the exact
// ends, so the answer is the predicate's, whatever the estimate's rounding.
template <typename Inside>
bool InsideRun(std::int64_t lo, std::int64_t hi, std::int64_t guessLeft, std::int64_t guessRight, Inside&& inside,
               std::int64_t& left, std::int64_t& right) {
    // Forces lo <= guessLeft <= guessRight <= hi, so a wild estimate costs extra steps but never
    // makes inside look beyond the range.
    guessLeft = std::clamp(guessLeft, lo, hi);
    guessRight = std::clamp(guessRight, guessLeft, hi);
    left = guessLeft;
    // From a hit the walk goes outward to the run's edge, from a miss inward. With a run of 3..6
    // and guesses 2 and 7, left steps 2 to 3 and right steps 7 to 6.
    if (inside(left)) {
        while (left > lo && inside(left - 1)) --left;
    } else {
        while (left < guessRight && !inside(left)) ++left;
        if (!inside(left)) {
            // The estimate missed a thin run: fall back to a scan of the row.
            left = lo;
            while (left <= hi && !inside(left)) ++left;
            if (left > hi) return false;
        }
    }
    // The fallback scan may have put left beyond guessRight, so right starts at whichever is
    // larger. Its inward walk ends at left at the latest, where inside is known to hold.
    right = std::max(left, guessRight);
    if (inside(right)) {
        while (right < hi && inside(right + 1)) ++right;
    } else {
        while (right > left && !inside(right)) --right;
    }
    return true;
}

}  // namespace

// Validates the header, takes over the payload as canvas and lets ScanRegion find the runs, each
// painted as it is found. The fill colour itself marks pixels as done, so no separate record of
// visited pixels is kept.
void FloodFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 20;
    if (payload.size() < kHeader) return Reject(job, "floodFillRgbaPacked: payload too small");
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t seedX = ReadU32(payload, 8), seedY = ReadU32(payload, 12);
    const std::uint32_t fill = ColourWord(payload, 16);
    if (width == 0 || height == 0) return Reject(job, "floodFillRgbaPacked: invalid size");
    // A seed outside the image is a success with result 0 and no blob. It is tested before the
    // pixel length, so such a payload is not rejected for its length.
    if (seedX >= width || seedY >= height) return NothingToPaint(job);
    if (!PayloadHolds(payload, kHeader, width, height)) return Reject(job, "floodFillRgbaPacked: rgba length mismatch");

    Canvas canvas(std::move(payload), kHeader, width, height);
    const std::uint32_t target = canvas.Get(std::size_t(seedY) * width + seedX);
    // Needed for termination as well as speed: painting target over itself would leave the runs
    // matching, and ScanRegion would revisit them forever.
    if (target == fill) return NothingToPaint(job);
    const std::uint64_t area = std::uint64_t(width) * height;
    std::uint64_t count = 0;
    PaintedBox box;
    ScanRegion(canvas, seedX, seedY, target, [&](std::size_t left, std::size_t right, std::size_t y) {
        canvas.FillRow(std::uint32_t(y), std::uint32_t(left), std::uint32_t(right), fill);
        box.Add(std::int64_t(left), std::int64_t(right), std::int64_t(y));
        const std::uint64_t before = count;
        count += right - left + 1;
        // Published at the last multiple of 4096 the run reached.
        if (count / 4096 != before / 4096) {
            // A run that takes count from 4000 to 9000 passes two multiples but takes the job's
            // lock once, publishing for 8192 pixels.
            const std::uint64_t reached = count / 4096 * 4096;
            SetProgress(job, std::int64_t(std::min<std::uint64_t>(100, reached * 100 / area)));
        }
    });
    FinishPainted(job, 1, canvas, box);
}

// Works in two passes, because the blend depends on the projection range of the whole region.
// ScanRegion first marks and collects the pixels while tracking that range; the second loop then
// replaces each marker with its blended colour.
void GradientFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 36;
    if (payload.size() < kHeader) return Reject(job, "gradientFillRgbaPacked: payload too small");
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t seedX = ReadU32(payload, 8), seedY = ReadU32(payload, 12);
    // The half moves each point to its pixel's centre, matching the projection below, which also
    // measures from centres.
    const float startX = float(ReadU32(payload, 16)) + 0.5f, startY = float(ReadU32(payload, 20)) + 0.5f;
    const float endX = float(ReadU32(payload, 24)) + 0.5f, endY = float(ReadU32(payload, 28)) + 0.5f;
    const std::uint32_t endColour = ColourWord(payload, 32);
    if (width == 0 || height == 0) return Reject(job, "gradientFillRgbaPacked: invalid size");
    if (seedX >= width || seedY >= height) return NothingToPaint(job);
    if (!PayloadHolds(payload, kHeader, width, height)) {
        return Reject(job, "gradientFillRgbaPacked: rgba length mismatch");
    }

    Canvas canvas(std::move(payload), kHeader, width, height);
    const std::uint32_t target = canvas.Get(std::size_t(seedY) * width + seedX);
    if (target == endColour) return NothingToPaint(job);
    float dx = endX - startX, dy = endY - startY;
    // Coinciding start and end points give no direction, so the gradient runs left to right.
    if (dx * dx + dy * dy <= 0.00001f) dx = 1.0f, dy = 0.0f;
    // A dot product with the unnormalised direction. Its scale does not matter, as t divides by a
    // range measured in the same units.
    auto projection = [&](std::size_t x, std::size_t y) {
        return (float(y) + 0.5f - startY) * dy + (float(x) + 0.5f - startX) * dx;
    };
    // The marker differs from target in R, so a marked pixel is never scanned again.
    std::uint8_t targetBytes[4], endBytes[4];
    std::memcpy(targetBytes, &target, 4);
    std::memcpy(endBytes, &endColour, 4);
    const std::uint8_t markerBytes[4] = {std::uint8_t(~targetBytes[0]), targetBytes[1], targetBytes[2],
                                         std::uint8_t(targetBytes[3] + 1)};
    std::uint32_t marker;
    std::memcpy(&marker, markerBytes, 4);

    const std::uint64_t area = std::uint64_t(width) * height;
    std::vector<std::size_t> region;
    region.reserve(4096);
    float smallest = 0, largest = 0;
    ScanRegion(canvas, seedX, seedY, target, [&](std::size_t left, std::size_t right, std::size_t y) {
        for (std::size_t x = left; x <= right; ++x) {
            const std::size_t index = y * width + x;
            canvas.Set(index, marker);
            const float p = projection(x, y);
            // The first pixel sets both ends; starting from the initial zeros would wrongly pull 0
            // into the range.
            if (region.empty()) {
                smallest = largest = p;
            } else {
                smallest = std::min(smallest, p);
                largest = std::max(largest, p);
            }
            region.push_back(index);
            if (region.size() % 8192 == 0) {
                SetProgress(job, std::int64_t(std::min<std::uint64_t>(50, region.size() * 50 / area)));
            }
        }
    });

    float range = largest - smallest;
    // Avoids dividing by about zero when the region is one pixel or lies square to the gradient. t
    // is then about 0 and the pixels keep the target colour.
    if (range < 0.00001f) range = 1.0f;
    PaintedBox box;
    const std::uint64_t total = std::max<std::size_t>(region.size(), 1);
    for (std::size_t i = 0; i < region.size(); ++i) {
        const std::size_t index = region[i];
        const std::size_t x = index % width, y = index / width;
        // t spans the region's own extremes, not the start and end points, which give only the
        // direction. With start x 0, end x 3 and a one-row region of x 0..7, projections run 0 to
        // 21: x 3 gets 9 / 21, about 0.43, and only x 7 reaches the end colour.
        const float t = std::clamp((projection(x, y) - smallest) / range, 0.0f, 1.0f);
        std::uint8_t out[4];
        for (int c = 0; c < 4; ++c) {
            // Adding 0.5 makes the truncation to int round to nearest: halfway from 0 to 255 gives
            // 127.5 + 0.5 = 128.
            const float v = float(targetBytes[c]) * (1.0f - t) + float(endBytes[c]) * t + 0.5f;
            out[c] = std::uint8_t(std::clamp(int(v), 0, 255));
        }
        std::uint32_t word;
        std::memcpy(&word, out, 4);
        canvas.Set(index, word);
        box.Add(std::int64_t(x), std::int64_t(x), std::int64_t(y));
        // The second pass reports 50 to 100, continuing from the scan's 0 to 50.
        if (i % 8192 == 0) SetProgress(job, 50 + std::int64_t(std::min<std::uint64_t>(50, i * 50 / total)));
    }
    FinishPainted(job, 1, canvas, box);
}

void RectFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 28;
    if (!CheckBox(payload, job, kHeader, "rectFillRgbaPacked: payload too small", "rectFillRgbaPacked: invalid bounds",
                  "rectFillRgbaPacked: payload length mismatch")) {
        return;
    }
    // Copied out first, since the lambda runs after FillBox has taken the payload's storage.
    const std::uint32_t colour = ColourWord(payload, 24);
    FillBox(std::move(payload), job, kHeader, [&](Canvas& canvas, std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        return PaintRun(canvas, y, x0, x1, colour);
    });
}

void CircleFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 28;
    if (!CheckBox(payload, job, kHeader, "circleFillRgbaPacked: payload too small",
                  "circleFillRgbaPacked: invalid bounds", "circleFillRgbaPacked: payload length mismatch")) {
        return;
    }
    const std::uint32_t x0 = ReadU32(payload, 8), y0 = ReadU32(payload, 12);
    const std::uint32_t x1 = ReadU32(payload, 16), y1 = ReadU32(payload, 20);
    const std::uint32_t colour = ColourWord(payload, 24);
    // Radii are half the pixel count, so the ellipse touches the outer pixel edges: x 2..5 gives
    // rx 2 and cx 4. They are at least 0.5, so the divisions below are defined even for a
    // one-pixel box.
    const float rx = float(std::uint64_t(x1) - x0 + 1) * 0.5f, ry = float(std::uint64_t(y1) - y0 + 1) * 0.5f;
    const float cx = float(x0) + rx, cy = float(y0) + ry;
    FillBox(std::move(payload), job, kHeader,
            [&](Canvas& canvas, std::uint32_t y, std::uint32_t bx0, std::uint32_t bx1) {
                const float ny = (float(y) + 0.5f - cy) / ry;
                const float rowTerm = ny * ny;
                auto inside = [&](std::int64_t x) {
                    const float nx = (float(x) + 0.5f - cx) / rx;
                    return nx * nx + rowTerm <= 1.0f;
                };
                // The exact test decides; the square root only says where to look.
                const double half = double(rx) * std::sqrt(std::max(0.0, 1.0 - double(rowTerm)));
                std::int64_t left = 0, right = 0;
                // For a box of 2..5 both ways, row 2 has rowTerm 0.5625 and half about 1.32, so
                // the guesses are 2 and 5. The test rejects both (0.75 squared twice is 1.125),
                // and the run narrows to 3..4.
                if (!InsideRun(bx0, bx1, std::int64_t(std::floor(double(cx) - half)),
                               std::int64_t(std::floor(double(cx) + half)), inside, left, right)) {
                    return false;
                }
                return PaintRun(canvas, y, std::uint64_t(left), std::uint64_t(right), colour);
            });
}

void RoundedRectFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 32;
    if (!CheckBox(payload, job, kHeader, "roundedRectFillRgbaPacked: payload too small",
                  "roundedRectFillRgbaPacked: invalid bounds", "roundedRectFillRgbaPacked: payload length mismatch")) {
        return;
    }
    // Signed 64-bit, so that x0 + r cannot wrap for any 32-bit radius.
    const std::int64_t x1 = ReadU32(payload, 16), y1 = ReadU32(payload, 20);
    const std::int64_t x0 = ReadU32(payload, 8), y0 = ReadU32(payload, 12);
    const std::int64_t r = ReadU32(payload, 24);
    const std::uint32_t colour = ColourWord(payload, 28);
    const std::int64_t cl = x0 + r, cr = r > x1 ? x1 : x1 - r;
    const std::int64_t ct = y0 + r, cb = r > y1 ? y1 : y1 - r;
    const float rr = float(r) * float(r);
    FillBox(std::move(payload), job, kHeader, [&](Canvas& canvas, std::uint32_t yu, std::uint32_t, std::uint32_t) {
        const std::int64_t y = yu;
        // Rows between the corner centres are full width. With radius 0 that is every row, and the
        // shape is a plain rectangle.
        if (y >= ct && y <= cb) return PaintRun(canvas, yu, std::uint64_t(x0), std::uint64_t(x1), colour);
        // Corner rows: the zones are x < cl and x > cr; between them the row is
        // inside. Each zone pixel takes the first matching centre.
        auto inside = [&](std::int64_t x) {
            if (!(x < cl || x > cr)) return true;
            std::int64_t centreX, centreY;
            // A large radius makes the zones overlap, so the order of these tests matters: in a
            // box of 0..9 with r 8, cl is 8 and cr 1, and x 5 in row 0 takes the left centre.
            if (x < cl && y < ct) {
                centreX = cl, centreY = ct;
            } else if (x > cr && y < ct) {
                centreX = cr, centreY = ct;
            } else if (x > cr && y > cb) {
                centreX = cr, centreY = cb;
            } else {
                centreX = cl, centreY = cb;
            }
            const float ddx = float(x) + 0.5f - float(centreX), ddy = float(y) + 0.5f - float(centreY);
            return ddx * ddx + ddy * ddy <= rr;
        };
        bool changed = false;
        const std::size_t base = std::size_t(yu) * canvas.width;
        for (std::int64_t x = x0; x <= x1; ++x) {
            // Pixels already in the fill colour are skipped, so changed reports a real difference,
            // as PaintRun does for the full rows.
            if (!inside(x) || canvas.Get(base + std::size_t(x)) == colour) continue;
            canvas.Set(base + std::size_t(x), colour);
            changed = true;
        }
        return changed;
    });
}

}  // namespace Game
