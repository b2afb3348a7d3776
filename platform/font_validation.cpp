// Sections: reading helpers; the table directory; the character maps; the
// glyph outlines (simple and composite); the whole check.
#include "platform/font_validation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vh::platform {

namespace {

// Composite glyphs nest; deeper chains (and every cycle) are refused.
constexpr int kMaxCompositeDepth = 16;

// ---------------------------------------------------------------- reading

struct Reader {
    std::span<const uint8_t> bytes;

    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]); }
    int16_t S16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const {
        return static_cast<uint32_t>(bytes[offset]) << 24 | static_cast<uint32_t>(bytes[offset + 1]) << 16 |
               static_cast<uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
    }
};

struct Table {
    uint64_t offset = 0;
    uint64_t length = 0;
};

bool Fail(std::string* why, std::string_view reason) {
    if (why) *why = std::string(reason);
    return false;
}

// ---------------------------------------------------------------- tables

// The first table with the tag, as stb_truetype finds it; every record was
// checked to lie inside the file.
std::optional<Table> FindTable(const Reader& r, uint64_t font, const char* tag) {
    const uint16_t count = r.U16(font + 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t record = font + 12 + 16 * i;
        if (std::memcmp(r.bytes.data() + record, tag, 4) == 0) return Table{r.U32(record + 8), r.U32(record + 12)};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- character maps

// One subtable of a format stb_truetype reads; the binary search of format 4
// only stays inside its arrays when the search fields are the ones the
// segment count implies. Every glyph a character can map to must exist:
// stb_truetype reads a glyph's metrics without checking its number.
bool CheckCharacterMap(const Reader& r, const Table& cmap, uint64_t at, uint64_t glyphCount, std::string* why) {
    const uint64_t end = cmap.offset + cmap.length;
    if (at + 4 > end) return Fail(why, "character map outside its table");
    const uint16_t format = r.U16(at);
    if (format == 0 || format == 4 || format == 6) {
        const uint64_t length = r.U16(at + 2);
        if (length < 6 || at + length > end) return Fail(why, "character map longer than its table");
        constexpr std::string_view kNoGlyph = "character map names a glyph that does not exist";
        if (format == 0) {
            if (length < 6 + 256) return Fail(why, "short byte character map");
            // Characters up to length - 6 are looked up, not only the first 256.
            for (uint64_t i = 6; i < length; ++i)
                if (r.bytes[at + i] >= glyphCount) return Fail(why, kNoGlyph);
            return true;
        }
        if (format == 6) {
            if (length < 10) return Fail(why, "short trimmed character map");
            const uint64_t entries = r.U16(at + 8);
            if (10 + 2 * entries > length) return Fail(why, "trimmed character map overruns");
            for (uint64_t i = 0; i < entries; ++i)
                if (r.U16(at + 10 + 2 * i) >= glyphCount) return Fail(why, kNoGlyph);
            return true;
        }
        if (length < 16) return Fail(why, "short segment character map");
        const uint64_t segments = r.U16(at + 6) / 2;
        const uint64_t searchRange = r.U16(at + 8) / 2;
        const uint64_t entrySelector = r.U16(at + 10);
        const uint64_t rangeShift = r.U16(at + 12) / 2;
        if (segments == 0 || 16 + 8 * segments > length) return Fail(why, "segment arrays overrun the character map");
        if (entrySelector > 15 || searchRange != (uint64_t{1} << entrySelector) || searchRange > segments ||
            2 * searchRange <= segments || rangeShift != segments - searchRange)
            return Fail(why, "inconsistent segment search fields");
        for (uint64_t i = 0; i < segments; ++i) {
            const uint64_t endCode = r.U16(at + 14 + 2 * i);
            const uint64_t startCode = r.U16(at + 16 + 2 * segments + 2 * i);
            const uint64_t rangeOffsetAt = at + 16 + 6 * segments + 2 * i;
            const uint64_t rangeOffset = r.U16(rangeOffsetAt);
            if (startCode > endCode) continue;  // never matched
            if (rangeOffset == 0) {
                // The character plus the segment's delta, in 16 bits.
                const uint64_t delta = r.U16(at + 16 + 4 * segments + 2 * i);
                const uint64_t first = (startCode + delta) & 0xFFFF;
                const uint64_t last = (endCode + delta) & 0xFFFF;
                const bool wraps = last < first;
                if (wraps || last >= glyphCount) return Fail(why, kNoGlyph);
                continue;
            }
            if (rangeOffsetAt + rangeOffset + 2 * (endCode - startCode) + 2 > at + length)
                return Fail(why, "segment glyph ids outside the character map");
            // The stored glyph is taken as it is, without the delta.
            for (uint64_t c = 0; c <= endCode - startCode; ++c)
                if (r.U16(rangeOffsetAt + rangeOffset + 2 * c) >= glyphCount) return Fail(why, kNoGlyph);
        }
        return true;
    }
    if (format == 12 || format == 13) {
        if (at + 16 > end) return Fail(why, "short group character map");
        const uint64_t length = r.U32(at + 4);
        const uint64_t groups = r.U32(at + 12);
        if (length < 16 || at + length > end || 16 + 12 * groups > length)
            return Fail(why, "group character map overruns its table");
        for (uint64_t i = 0; i < groups; ++i) {
            const uint64_t group = at + 16 + 12 * i;
            const uint64_t startChar = r.U32(group), endChar = r.U32(group + 4), startGlyph = r.U32(group + 8);
            if (startChar > endChar) continue;  // never matched
            // Format 12 counts up from the group's glyph; 13 maps the whole group to it.
            const uint64_t lastGlyph = format == 12 ? startGlyph + (endChar - startChar) : startGlyph;
            if (lastGlyph >= glyphCount) return Fail(why, "character map names a glyph that does not exist");
        }
        return true;
    }
    return Fail(why, "unsupported character map format");
}

bool CheckCharacterMaps(const Reader& r, const Table& cmap, uint64_t glyphCount, std::string* why) {
    if (cmap.length < 4) return Fail(why, "short cmap table");
    const uint64_t count = r.U16(cmap.offset + 2);
    if (4 + 8 * count > cmap.length) return Fail(why, "cmap records overrun the table");
    bool any = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t record = cmap.offset + 4 + 8 * i;
        const uint16_t platform = r.U16(record);
        const uint16_t encoding = r.U16(record + 2);
        // The records stb_truetype may pick: Unicode, and Windows BMP or full.
        if (platform != 0 && !(platform == 3 && (encoding == 1 || encoding == 10))) continue;
        if (!CheckCharacterMap(r, cmap, cmap.offset + r.U32(record + 4), glyphCount, why)) return false;
        any = true;
    }
    return any ? true : Fail(why, "no Unicode character map");
}

// ---------------------------------------------------------------- glyphs

// The range of a glyph's vertex coordinates as stb_truetype builds them:
// its points, and 0, which it stores as the control point of every line.
struct Extent {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

struct Glyphs {
    const Reader& r;
    Table glyf;
    std::vector<uint64_t> starts;  // numGlyphs + 1 offsets into glyf
    std::vector<int8_t> depth;     // -1 unknown, -2 being checked, else composite depth
    std::vector<Extent> extents;   // per glyph, once checked
};

bool CheckGlyph(Glyphs& g, uint32_t index, int level, std::string* why);

bool CheckSimpleGlyph(const Reader& r, uint64_t at, uint64_t end, int contours, Extent* extent, std::string* why) {
    uint64_t p = at + 10;
    if (p + 2 * uint64_t(contours) + 2 > end) return Fail(why, "glyph contour ends overrun the glyph");
    int last = -1;
    std::vector<int> ends;
    ends.reserve(static_cast<size_t>(contours));
    for (int c = 0; c < contours; ++c) {
        const int endPoint = r.U16(p + 2 * uint64_t(c));
        if (endPoint <= last) return Fail(why, "glyph contour ends out of order");
        last = endPoint;
        ends.push_back(endPoint);
    }
    const uint64_t points = uint64_t(last) + 1;
    p += 2 * uint64_t(contours);
    p += 2 + uint64_t{r.U16(p)};
    std::vector<uint8_t> flags;
    flags.reserve(points);
    while (flags.size() < points) {
        if (p >= end) return Fail(why, "glyph flags overrun the glyph");
        const uint8_t flag = r.bytes[p++];
        uint64_t repeat = 1;
        if (flag & 8) {
            if (p >= end) return Fail(why, "glyph flags overrun the glyph");
            repeat += r.bytes[p++];
        }
        for (uint64_t i = 0; i < repeat && flags.size() < points; ++i) flags.push_back(flag);
    }
    // A contour that starts off the outline is started from its next point;
    // for a contour of one such point that is the next contour's, or past
    // the last point.
    int first = 0;
    for (const int endPoint : ends) {
        if (endPoint == first && !(flags[static_cast<size_t>(first)] & 1))
            return Fail(why, "glyph contour of one point off the outline");
        first = endPoint + 1;
    }
    uint64_t xBytes = 0;
    uint64_t yBytes = 0;
    for (const uint8_t flag : flags) {
        xBytes += (flag & 2) ? 1 : (flag & 16) ? 0 : 2;
        yBytes += (flag & 4) ? 1 : (flag & 32) ? 0 : 2;
    }
    if (p + xBytes + yBytes > end) return Fail(why, "glyph coordinates overrun the glyph");
    // The outline inside the glyph's box: the rasteriser sizes its bitmap by
    // the box and stops on an assertion for edges far outside it.
    const int32_t box[4] = {r.S16(at + 2), r.S16(at + 4), r.S16(at + 6), r.S16(at + 8)};
    for (int axis = 0; axis < 2; ++axis) {
        const uint8_t shortBit = axis == 0 ? 2 : 4;
        const uint8_t sameBit = axis == 0 ? 16 : 32;
        int32_t value = 0;
        for (const uint8_t flag : flags) {
            if (flag & shortBit) {
                value += (flag & sameBit) ? r.bytes[p] : -int32_t{r.bytes[p]};
                p += 1;
            } else if (!(flag & sameBit)) {
                value += r.S16(p);
                p += 2;
            }
            // Control points may lie outside (the curve bends toward them,
            // at most half-way); points on the outline may not.
            const int32_t slack = (flag & 1) ? 0 : box[axis + 2] - box[axis];
            if (value < box[axis] - slack || value > box[axis + 2] + slack)
                return Fail(why, "glyph point outside the glyph's box");
            if (axis == 0)
                extent->Add(value, 0);
            else
                extent->Add(0, value);
        }
    }
    return true;
}

// A component's transform as stb_truetype applies it: x' = m (a x + c y + e),
// y' = n (b x + d y + f), with m and n the lengths of the matrix columns;
// every result must fit the 16-bit coordinates it is stored in.
bool PlaceComponent(const Reader& r, uint64_t p, uint16_t flags, const Extent& part, Extent* whole, std::string* why) {
    double mtx[6] = {1, 0, 0, 1, 0, 0};
    if (flags & 1) {
        mtx[4] = r.S16(p), mtx[5] = r.S16(p + 2);
        p += 4;
    } else {
        mtx[4] = static_cast<int8_t>(r.bytes[p]), mtx[5] = static_cast<int8_t>(r.bytes[p + 1]);
        p += 2;
    }
    if (flags & 8) {
        mtx[0] = mtx[3] = r.S16(p) / 16384.0;
    } else if (flags & 0x40) {
        mtx[0] = r.S16(p) / 16384.0, mtx[3] = r.S16(p + 2) / 16384.0;
    } else if (flags & 0x80) {
        for (int i = 0; i < 4; ++i) mtx[i] = r.S16(p + 2 * uint64_t(i)) / 16384.0;
    }
    const double m = std::sqrt(mtx[0] * mtx[0] + mtx[1] * mtx[1]);
    const double n = std::sqrt(mtx[2] * mtx[2] + mtx[3] * mtx[3]);
    // Linear in x and y: the extremes lie at the corners of the part's range.
    for (const double x : {part.minX, part.maxX}) {
        for (const double y : {part.minY, part.maxY}) {
            const double px = m * (mtx[0] * x + mtx[2] * y + mtx[4]);
            const double py = n * (mtx[1] * x + mtx[3] * y + mtx[5]);
            if (!(px > -32768.0 && px < 32767.0 && py > -32768.0 && py < 32767.0))
                return Fail(why, "composite glyph places a component beyond 16-bit coordinates");
            whole->Add(px, py);
        }
    }
    return true;
}

bool CheckCompositeGlyph(Glyphs& g, uint64_t at, uint64_t end, uint32_t index, int level, std::string* why) {
    const Reader& r = g.r;
    uint64_t p = at + 10;
    int deepest = 0;
    for (;;) {
        if (p + 4 > end) return Fail(why, "composite glyph overruns the glyph");
        const uint16_t flags = r.U16(p);
        const uint32_t component = r.U16(p + 2);
        // Components placed by matching points rather than by offsets stop
        // stb_truetype on an assertion.
        if (!(flags & 2)) return Fail(why, "composite glyph placed by matching points");
        const uint64_t arguments = p + 4;
        p += 4 + ((flags & 1) ? 4 : 2);
        p += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
        if (p > end) return Fail(why, "composite glyph overruns the glyph");
        if (component + 1 >= g.starts.size()) return Fail(why, "composite glyph names a glyph that does not exist");
        if (g.depth[component] == -2) return Fail(why, "composite glyph contains itself");
        if (!CheckGlyph(g, component, level + 1, why)) return false;
        if (!PlaceComponent(r, arguments, flags, g.extents[component], &g.extents[index], why)) return false;
        deepest = std::max<int>(deepest, g.depth[component]);
        if (!(flags & 0x20)) break;
    }
    if (deepest + 1 > kMaxCompositeDepth) return Fail(why, "composite glyphs nested too deep");
    g.depth[index] = static_cast<int8_t>(deepest + 1);
    return true;
}

bool CheckGlyph(Glyphs& g, uint32_t index, int level, std::string* why) {
    if (g.depth[index] >= 0) return true;
    // Bounds the recursion as well as the nesting stb_truetype follows.
    if (level > kMaxCompositeDepth) return Fail(why, "composite glyphs nested too deep");
    const uint64_t start = g.starts[index];
    const uint64_t stop = g.starts[index + 1];
    g.depth[index] = 0;
    if (start == stop) return true;
    if (stop - start < 10) return Fail(why, "glyph shorter than its header");
    const Reader& r = g.r;
    const uint64_t at = g.glyf.offset + start;
    const uint64_t end = g.glyf.offset + stop;
    if (r.S16(at + 2) > r.S16(at + 6) || r.S16(at + 4) > r.S16(at + 8)) return Fail(why, "glyph box inside out");
    const int contours = r.S16(at);
    if (contours >= 0) return CheckSimpleGlyph(r, at, end, contours, &g.extents[index], why);
    g.depth[index] = -2;
    return CheckCompositeGlyph(g, at, end, index, level, why);
}

}  // namespace

// ---------------------------------------------------------------- the check

bool ValidateTrueTypeFont(std::span<const uint8_t> file, std::string* why) {
    const Reader r{file};
    uint64_t font = 0;
    if (!r.Has(0, 12)) return Fail(why, "shorter than a font header");
    if (std::memcmp(file.data(), "ttcf", 4) == 0) {
        if (!r.Has(0, 16) || r.U32(8) == 0) return Fail(why, "empty font collection");
        font = r.U32(12);
        if (!r.Has(font, 12)) return Fail(why, "collection points outside the file");
    }
    const uint32_t version = r.U32(font);
    if (version != 0x00010000 && std::memcmp(file.data() + font, "true", 4) != 0)
        return Fail(
            why, std::memcmp(file.data() + font, "OTTO", 4) == 0 ? "CFF outlines are not read" : "not a TrueType font");
    const uint64_t tableCount = r.U16(font + 4);
    if (!r.Has(font + 12, 16 * tableCount)) return Fail(why, "table directory outside the file");
    for (uint64_t i = 0; i < tableCount; ++i) {
        const uint64_t record = font + 12 + 16 * i;
        if (!r.Has(r.U32(record + 8), r.U32(record + 12))) return Fail(why, "a table lies outside the file");
    }
    const auto cmap = FindTable(r, font, "cmap");
    const auto head = FindTable(r, font, "head");
    const auto hhea = FindTable(r, font, "hhea");
    const auto hmtx = FindTable(r, font, "hmtx");
    const auto maxp = FindTable(r, font, "maxp");
    const auto loca = FindTable(r, font, "loca");
    const auto glyf = FindTable(r, font, "glyf");
    if (!cmap || !head || !hhea || !hmtx || !maxp) return Fail(why, "a required table is missing");
    if (!loca || !glyf) return Fail(why, "CFF outlines are not read");
    if (head->length < 54 || hhea->length < 36 || maxp->length < 6) return Fail(why, "a required table is too short");

    const uint64_t glyphCount = r.U16(maxp->offset + 4);
    const uint16_t locFormat = r.U16(head->offset + 50);
    if (glyphCount == 0) return Fail(why, "no glyphs");
    if (locFormat > 1) return Fail(why, "unknown glyph location format");
    if (r.S16(hhea->offset + 4) - r.S16(hhea->offset + 6) <= 0) return Fail(why, "ascent not above descent");
    const uint64_t metrics = r.U16(hhea->offset + 34);
    if (metrics == 0 || metrics > glyphCount || 4 * metrics + 2 * (glyphCount - metrics) > hmtx->length)
        return Fail(why, "horizontal metrics overrun their table");

    if (!CheckCharacterMaps(r, *cmap, glyphCount, why)) return false;

    const uint64_t entrySize = locFormat == 0 ? 2 : 4;
    if ((glyphCount + 1) * entrySize > loca->length) return Fail(why, "glyph locations overrun their table");
    Glyphs glyphs{r, *glyf, {}, std::vector<int8_t>(glyphCount, -1), std::vector<Extent>(glyphCount)};
    glyphs.starts.resize(glyphCount + 1);
    for (uint64_t i = 0; i <= glyphCount; ++i) {
        const uint64_t at = loca->offset + i * entrySize;
        glyphs.starts[i] = locFormat == 0 ? 2 * uint64_t{r.U16(at)} : r.U32(at);
        if (glyphs.starts[i] > glyf->length || (i > 0 && glyphs.starts[i] < glyphs.starts[i - 1]))
            return Fail(why, "glyph locations out of order or outside the glyph table");
    }
    for (uint32_t i = 0; i < glyphCount; ++i)
        if (!CheckGlyph(glyphs, i, 0, why)) return false;
    return true;
}

}  // namespace vh::platform
