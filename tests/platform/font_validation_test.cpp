// Malformed fonts are refused before stb_truetype reads them, with a log
// line naming the file and the reason; the fonts the engine ships still load.

#include "platform/font_validation.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/font.h"

namespace vh::platform {
namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Offset of the directory record of a table.
size_t RecordOf(const std::vector<uint8_t>& font, std::string_view tag) {
    for (size_t i = 0; i < U16(font, 4); ++i)
        if (std::string_view(reinterpret_cast<const char*>(font.data()) + 12 + 16 * i, 4) == tag) return 12 + 16 * i;
    return 0;
}

TEST(FontValidation, MalformedFontsAreRefusedWithAReason) {
    if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    const std::vector<uint8_t> good = ReadFile(kSans);
    std::string why;
    ASSERT_TRUE(ValidateTrueTypeFont(good, &why)) << why;

    auto tableOutside = good;
    const size_t glyf = RecordOf(good, "glyf");
    tableOutside[glyf + 12] = 0x7F;  // length far past the end

    auto searchFields = good;
    const size_t cmap = U32(good, RecordOf(good, "cmap") + 8);
    size_t format4 = 0;
    for (size_t i = 0; i < U16(good, cmap + 2); ++i)
        if (U16(good, cmap + 4 + 8 * i) == 3 && U16(good, cmap + 6 + 8 * i) == 1)
            format4 = cmap + U32(good, cmap + 8 + 8 * i);
    ASSERT_EQ(U16(good, format4), 4);
    Put16(searchFields, format4 + 10, 0xFFFF);  // entrySelector: a search of 65535 steps

    // A segment whose characters map past the last glyph: stb_truetype reads
    // such a glyph's metrics beyond the metrics table.
    auto glyphPastTheCount = good;
    const uint16_t glyphCount = U16(good, U32(good, RecordOf(good, "maxp") + 8) + 4);
    const size_t segments = U16(good, format4 + 6) / 2;
    size_t deltaSegment = segments;
    for (size_t i = 0; i < segments && deltaSegment == segments; ++i)
        if (U16(good, format4 + 16 + 6 * segments + 2 * i) == 0 && U16(good, format4 + 14 + 2 * i) < 0x8000)
            deltaSegment = i;
    ASSERT_LT(deltaSegment, segments);
    Put16(glyphPastTheCount, format4 + 16 + 4 * segments + 2 * deltaSegment, glyphCount);

    // Glyph 0 rewritten as a composite whose one component is glyph 0.
    auto selfComposite = good;
    const size_t glyph0 = U32(good, glyf + 8);
    Put16(selfComposite, glyph0, 0xFFFF);
    Put16(selfComposite, glyph0 + 10, 0x0002);  // placed by offsets
    Put16(selfComposite, glyph0 + 12, 0);
    // The same with glyph 1 placed by matching points, which stb_truetype
    // cannot do.
    auto matchingPoints = selfComposite;
    Put16(matchingPoints, glyph0 + 10, 0x0000);
    Put16(matchingPoints, glyph0 + 12, 1);
    // Glyph 0 rewritten as a composite placing the first simple glyph with
    // points 32600 units to the right: stb_truetype would store coordinates
    // past 16 bits.
    auto farComponent = good;
    const size_t loca = U32(good, RecordOf(good, "loca") + 8);
    const bool longLoca = U16(good, U32(good, RecordOf(good, "head") + 8) + 50) == 1;
    auto glyphStart = [&](size_t i) { return longLoca ? U32(good, loca + 4 * i) : 2u * U16(good, loca + 2 * i); };
    uint16_t simpleGlyph = 1;
    while (glyphStart(simpleGlyph) == glyphStart(simpleGlyph + 1u) ||
           static_cast<int16_t>(U16(good, glyph0 + glyphStart(simpleGlyph) - glyphStart(0))) <= 0)
        ++simpleGlyph;
    Put16(farComponent, glyph0, 0xFFFF);
    Put16(farComponent, glyph0 + 10, 0x0003);  // 16-bit offsets
    Put16(farComponent, glyph0 + 12, simpleGlyph);
    Put16(farComponent, glyph0 + 14, 32600);
    Put16(farComponent, glyph0 + 16, 0);
    // Glyph 0 rewritten as one contour of one point off the outline, at its
    // box's corner: stb_truetype starts such a contour from the point after
    // it, past the glyph's last point.
    auto lonePoint = good;
    Put16(lonePoint, glyph0, 1);
    Put16(lonePoint, glyph0 + 10, 0);  // the contour ends at point 0
    Put16(lonePoint, glyph0 + 12, 0);  // no instructions
    lonePoint[glyph0 + 14] = 0;        // off the outline, 16-bit x and y
    Put16(lonePoint, glyph0 + 15, U16(good, glyph0 + 2));
    Put16(lonePoint, glyph0 + 17, U16(good, glyph0 + 4));
    // Glyph 0 squeezed to a box of no width: its outline lies outside.
    auto outsideBox = good;
    Put16(outsideBox, glyph0 + 6, U16(good, glyph0 + 2));

    auto flatLine = good;
    const size_t hhea = U32(good, RecordOf(good, "hhea") + 8);
    Put16(flatLine, hhea + 6, U16(good, hhea + 4));  // descent = ascent

    struct Case {
        std::string_view name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"one byte", {0x00}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"a table past the end of the file", tableOutside},
        {"character map search fields that do not match its segments", searchFields},
        {"a character mapped to a glyph past the glyph count", glyphPastTheCount},
        {"a composite glyph that contains itself", selfComposite},
        {"a composite glyph placed by matching points", matchingPoints},
        {"a composite glyph placing a component beyond 16-bit coordinates", farComponent},
        {"a contour of one point off the outline", lonePoint},
        {"an outline outside its glyph's box", outsideBox},
        {"ascent equal to descent", flatLine},
        {"CFF outlines", {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        why.clear();
        EXPECT_FALSE(ValidateTrueTypeFont(c.bytes, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(FontValidation, AtlasBuildLogsTheRefusal) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vh_font_validation";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "one_byte.ttf").string();
    std::ofstream(path, std::ios::binary).put('\0');
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    SetLogConsoleStreams(log, log);
    FontAtlasImage atlas;
    const bool built = BuildFontAtlas(path.c_str(), 16, 256, &atlas);
    SetLogConsoleStreams(nullptr, nullptr);
    std::rewind(log);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(built);
    EXPECT_NE(text.find("[font] " + path + " refused: shorter than a font header"), std::string::npos) << text;
}

}  // namespace
}  // namespace vh::platform
