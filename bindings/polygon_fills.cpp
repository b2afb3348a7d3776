// The polygon fill (even-odd scan lines) and the polygon outline (integer line
// steps with a round brush). Vertices are script data and may lie billions of
// pixels away: both walk only what can reach the buffer, and give the same
// pixels, blob, rect and result as a walk of every row and every line step.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bindings/pixel_fill_canvas.h"
#include "bindings/pixel_fills.h"

namespace Game {
namespace {

using namespace FillDetail;

struct Edge {
    float xl, yl, xu, yu;  // pixel centres of the lower (smaller y) and upper end
};

// Largest s with s * s <= v.
std::int64_t ISqrt(std::int64_t v) {
    if (v <= 0) return 0;
    auto s = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(v)));
    while (s > 0 && static_cast<__int128>(s) * s > v) --s;
    while (static_cast<__int128>(s + 1) * (s + 1) <= v) ++s;
    return s;
}

// The outline's brush: every offset with ox^2 + oy^2 <= radius^2 (radius 0 is
// one pixel), clipped to the buffer before anything is visited.
class Brush {
public:
    Brush(Canvas& canvas, PaintedBox& box, std::uint32_t colour, std::int64_t radius)
        : canvas_(canvas), box_(box), colour_(colour), radius_(radius) {
        if (radius_ <= kTabledRadius) {
            for (std::int64_t oy = 0; oy <= radius_; ++oy) halfWidths_.push_back(ISqrt(radius_ * radius_ - oy * oy));
        }
    }

    std::int64_t Radius() const { return radius_; }

    void Plot(std::int64_t x, std::int64_t y) {
        const std::int64_t width = canvas_.width, height = canvas_.height;
        const std::int64_t oyFirst = std::max(-radius_, -y), oyLast = std::min(radius_, height - 1 - y);
        for (std::int64_t oy = oyFirst; oy <= oyLast; ++oy) {
            const std::int64_t half = radius_ <= kTabledRadius ? halfWidths_[std::size_t(oy < 0 ? -oy : oy)]
                                                               : ISqrt(radius_ * radius_ - oy * oy);
            const std::int64_t left = std::max(x - half, std::int64_t{0});
            const std::int64_t right = std::min(x + half, width - 1);
            if (left > right) continue;
            canvas_.FillRow(std::uint32_t(y + oy), std::uint32_t(left), std::uint32_t(right), colour_);
            box_.Add(left, right, y + oy);
        }
    }

    // True when a brush at (x, y) covers every pixel of the buffer: the
    // farthest pixel is a corner.
    bool Covers(std::int64_t x, std::int64_t y) const {
        const __int128 r2 = static_cast<__int128>(radius_) * radius_;
        for (std::int64_t cx : {std::int64_t{0}, std::int64_t(canvas_.width) - 1}) {
            for (std::int64_t cy : {std::int64_t{0}, std::int64_t(canvas_.height) - 1}) {
                const __int128 ddx = cx - x, ddy = cy - y;
                if (ddx * ddx + ddy * ddy > r2) return false;
            }
        }
        return true;
    }

    static constexpr std::int64_t kTabledRadius = 4096;

private:
    Canvas& canvas_;
    PaintedBox& box_;
    std::uint32_t colour_;
    std::int64_t radius_;
    std::vector<std::int64_t> halfWidths_;
};

// The integer line from (x0, y0) to (x1, y1) exactly as the error-term walk
// plots it, visiting only the steps whose brush can reach the buffer. Step k
// of the walk advances the major axis by k and the minor one by
// floor((2 k minor + major) / (2 major)), which is how often the walk's error
// term has crossed by then; the walk itself needs every step before k.
class Line {
public:
    Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        const std::int64_t adx = x1 > x0 ? x1 - x0 : x0 - x1, ady = y1 > y0 ? y1 - y0 : y0 - y1;
        xMajor_ = adx >= ady;
        major_ = xMajor_ ? adx : ady;
        minor_ = xMajor_ ? ady : adx;
        const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        majorStart_ = xMajor_ ? x0 : y0;
        minorStart_ = xMajor_ ? y0 : x0;
        majorSign_ = xMajor_ ? sx : sy;
        minorSign_ = xMajor_ ? sy : sx;
    }

    std::int64_t Steps() const { return major_; }  // the last step's index

    std::int64_t MinorAdvance(std::int64_t k) const {
        if (major_ == 0) return 0;
        const __int128 num = static_cast<__int128>(2) * k * minor_ + major_;
        return static_cast<std::int64_t>(num / (static_cast<__int128>(2) * major_));
    }

    void Point(std::int64_t k, std::int64_t& x, std::int64_t& y) const {
        const std::int64_t a = majorStart_ + majorSign_ * k;
        const std::int64_t b = minorStart_ + minorSign_ * MinorAdvance(k);
        x = xMajor_ ? a : b;
        y = xMajor_ ? b : a;
    }

    // Narrows [first, last] to the steps whose point lies in the box
    // [xLo, xHi] x [yLo, yHi]; false when none does.
    bool ClipToBox(std::int64_t xLo, std::int64_t xHi, std::int64_t yLo, std::int64_t yHi, std::int64_t& first,
                   std::int64_t& last) const {
        const std::int64_t majorLo = xMajor_ ? xLo : yLo, majorHi = xMajor_ ? xHi : yHi;
        const std::int64_t minorLo = xMajor_ ? yLo : xLo, minorHi = xMajor_ ? yHi : xHi;
        // Major coordinate: linear in k.
        if (majorSign_ > 0) {
            first = std::max(first, majorLo - majorStart_), last = std::min(last, majorHi - majorStart_);
        } else {
            first = std::max(first, majorStart_ - majorHi), last = std::min(last, majorStart_ - majorLo);
        }
        if (first > last) return false;
        // Minor coordinate: monotone in k, so two binary searches on the advance.
        const std::int64_t advLo = minorSign_ > 0 ? minorLo - minorStart_ : minorStart_ - minorHi;
        const std::int64_t advHi = minorSign_ > 0 ? minorHi - minorStart_ : minorStart_ - minorLo;
        std::int64_t lo = first, hi = last + 1;  // first k with advance >= advLo
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (MinorAdvance(mid) >= advLo)
                hi = mid;
            else
                lo = mid + 1;
        }
        first = lo;
        lo = first - 1, hi = last;  // last k with advance <= advHi
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (MinorAdvance(mid) <= advHi)
                lo = mid;
            else
                hi = mid - 1;
        }
        last = lo;
        return first <= last;
    }

    // Narrows [first, last] to the steps within reach (plus a margin for the
    // walk's rounding) of the point (cx2 / 2, cy2 / 2), measured along the
    // straight segment; false when the segment never comes that close.
    bool ClipToDisc(std::int64_t cx2, std::int64_t cy2, long double reach, std::int64_t& first,
                    std::int64_t& last) const {
        if (major_ == 0) return true;
        // The segment in doubled coordinates: start S, direction V per unit t,
        // step k at t = k / major.
        const __int128 vMajor = static_cast<__int128>(majorSign_) * major_;
        const __int128 vMinor = static_cast<__int128>(minorSign_) * minor_;
        const __int128 vx = xMajor_ ? vMajor : vMinor, vy = xMajor_ ? vMinor : vMajor;
        const __int128 sx = 2 * static_cast<__int128>(xMajor_ ? majorStart_ : minorStart_);
        const __int128 sy = 2 * static_cast<__int128>(xMajor_ ? minorStart_ : majorStart_);
        const __int128 wx = cx2 - sx, wy = cy2 - sy;
        const long double length2 = static_cast<long double>(vx * vx + vy * vy);
        const long double length = std::sqrt(length2);
        // Exact integer cross and dot products, then one rounding each.
        const long double distance = std::fabs(static_cast<long double>(wx * vy - wy * vx)) / length / 2;
        const long double closest = static_cast<long double>(wx * vx + wy * vy) / length2 / 2;  // in units of V
        if (distance > reach) return false;
        const long double halfChord = std::sqrt(reach * reach - distance * distance) / length;
        const long double kLo = std::floor((closest - halfChord) * major_) - 2;
        const long double kHi = std::ceil((closest + halfChord) * major_) + 2;
        if (kHi < static_cast<long double>(first) || kLo > static_cast<long double>(last)) return false;
        if (kLo > static_cast<long double>(first)) first = static_cast<std::int64_t>(kLo);
        if (kHi < static_cast<long double>(last)) last = static_cast<std::int64_t>(kHi);
        return first <= last;
    }

private:
    bool xMajor_ = true;
    std::int64_t major_ = 0, minor_ = 0;
    std::int64_t majorStart_ = 0, minorStart_ = 0, majorSign_ = 1, minorSign_ = 1;
};

// Paints one edge; returns true once the whole buffer is painted (every later
// plot would change nothing).
bool DrawEdge(Brush& brush, const Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    const Line line(x0, y0, x1, y1);
    const std::int64_t r = brush.Radius();
    std::int64_t first = 0, last = line.Steps();
    if (!line.ClipToBox(-r, std::int64_t(canvas.width) - 1 + r, -r, std::int64_t(canvas.height) - 1 + r, first, last)) {
        return false;
    }
    // A wide brush can be in the box for billions of steps while most of them
    // miss the buffer: keep only steps near enough to its centre, and stop at
    // the first one whose brush covers it all.
    const bool wide = r > 64;
    if (wide) {
        const long double halfDiagonal = std::sqrt(static_cast<long double>(canvas.width) * canvas.width +
                                                   static_cast<long double>(canvas.height) * canvas.height) /
                                         2;
        if (!line.ClipToDisc(canvas.width, canvas.height, static_cast<long double>(r) + halfDiagonal + 4, first,
                             last)) {
            return false;
        }
    }
    for (std::int64_t k = first; k <= last; ++k) {
        std::int64_t x, y;
        line.Point(k, x, y);
        if (wide && brush.Covers(x, y)) {
            brush.Plot(x, y);
            return true;
        }
        brush.Plot(x, y);
    }
    return false;
}

}  // namespace

void PolygonFillRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 16;
    if (payload.size() < kHeader) return Reject(job, "polygonFillRgbaPacked: payload too small");
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t count = ReadU32(payload, 8);
    const std::uint32_t colour = ColourWord(payload, 12);
    if (width == 0 || height == 0 || count < 3) return Reject(job, "polygonFillRgbaPacked: invalid size or numVerts");
    const unsigned __int128 header = kHeader + static_cast<unsigned __int128>(count) * 8;
    if (!PayloadHolds(payload, header, width, height)) {
        return Reject(job, "polygonFillRgbaPacked: payload length mismatch");
    }

    std::vector<std::uint32_t> xs(count), ys(count);
    for (std::size_t i = 0; i < count; ++i) {
        xs[i] = ReadU32(payload, kHeader + i * 8);
        ys[i] = ReadU32(payload, kHeader + i * 8 + 4);
    }
    const std::uint32_t top = std::min(*std::min_element(ys.begin(), ys.end()), height - 1);
    const std::uint32_t bottom = std::min(*std::max_element(ys.begin(), ys.end()), height - 1);

    // Edges sorted by their lower end; an edge is active on the rows whose
    // centre yc has yl <= yc < yu, so rows walk the list once.
    std::vector<Edge> edges;
    edges.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        const float xa = float(xs[i]) + 0.5f, ya = float(ys[i]) + 0.5f;
        const float xb = float(xs[j]) + 0.5f, yb = float(ys[j]) + 0.5f;
        if (ya == yb) continue;
        edges.push_back(ya < yb ? Edge{xa, ya, xb, yb} : Edge{xb, yb, xa, ya});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yl < b.yl; });

    // Rows move into place one by one, the painted ones just before painting.
    Canvas canvas(std::move(payload), std::size_t(header), width, height, true);
    for (std::uint32_t y = 0; y < top; ++y) canvas.ShiftRow(y);
    PaintedBox box;
    const float right = float(width);
    std::vector<const Edge*> active;
    std::vector<float> crossings;
    std::size_t nextEdge = 0;
    for (std::uint64_t y = top; y <= bottom; ++y) {
        canvas.ShiftRow(std::uint32_t(y));
        const float yc = float(y) + 0.5f;
        while (nextEdge < edges.size() && edges[nextEdge].yl <= yc) active.push_back(&edges[nextEdge++]);
        std::erase_if(active, [yc](const Edge* e) { return !(yc < e->yu); });
        crossings.clear();
        for (const Edge* e : active) {
            const float x = e->xl + (e->xu - e->xl) * ((yc - e->yl) / (e->yu - e->yl));
            // Clamped before any integer conversion: crossings reach ~4.3e9.
            crossings.push_back(std::min(x, right));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const auto firstX = static_cast<std::int64_t>(std::ceil(crossings[i] - 0.00001f));
            const std::int64_t lastX =
                std::min(static_cast<std::int64_t>(std::floor(crossings[i + 1] + 0.00001f)), std::int64_t(width) - 1);
            if (firstX < 0 || firstX > lastX) continue;
            canvas.FillRow(std::uint32_t(y), std::uint32_t(firstX), std::uint32_t(lastX), colour);
            box.Add(firstX, lastX, std::int64_t(y));
        }
        // With bottom 0 the percentage has no value at row 0: the final
        // outcome writes 100 instead.
        if (y % 256 == 0 && bottom > 0) SetProgress(job, std::int64_t(std::min<std::uint64_t>(100, y * 100 / bottom)));
    }
    for (std::uint64_t y = std::uint64_t(bottom) + 1; y < height; ++y) canvas.ShiftRow(std::uint32_t(y));
    canvas.Trim();
    FinishPainted(job, box.any ? 1 : 0, canvas, box);
}

void PolygonOutlineRgbaPacked(std::string payload, GameInternal::Job& job) {
    constexpr std::size_t kHeader = 20;
    if (payload.size() < kHeader) return Reject(job, "polygonOutlineRgbaPacked: payload too small");
    const std::uint32_t width = ReadU32(payload, 0), height = ReadU32(payload, 4);
    const std::uint32_t count = ReadU32(payload, 8);
    const auto thickness = static_cast<std::int32_t>(ReadU32(payload, 12));
    const std::uint32_t colour = ColourWord(payload, 16);
    if (width == 0 || height == 0 || count < 2) {
        return Reject(job, "polygonOutlineRgbaPacked: invalid size or numVerts");
    }
    const unsigned __int128 header = kHeader + static_cast<unsigned __int128>(count) * 8;
    if (!PayloadHolds(payload, header, width, height)) {
        return Reject(job, "polygonOutlineRgbaPacked: payload length mismatch");
    }

    std::vector<std::int64_t> xs(count), ys(count);
    for (std::size_t i = 0; i < count; ++i) {
        xs[i] = static_cast<std::int32_t>(ReadU32(payload, kHeader + i * 8));
        ys[i] = static_cast<std::int32_t>(ReadU32(payload, kHeader + i * 8 + 4));
    }
    Canvas canvas(std::move(payload), std::size_t(header), width, height);
    PaintedBox box;
    // Thickness 1 and 0 both plot single pixels; a negative radius paints nothing.
    const std::int64_t radius = thickness == 1 ? 0 : thickness / 2;
    Brush brush(canvas, box, colour, std::max<std::int64_t>(radius, 0));
    bool done = radius < 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        if (!done) done = DrawEdge(brush, canvas, xs[i], ys[i], xs[j], ys[j]);
        if (i % 16 == 0) SetProgress(job, std::int64_t(std::min<std::uint64_t>(100, i * 100 / count)));
    }
    FinishPainted(job, box.any ? 1 : 0, canvas, box);
}

}  // namespace Game
