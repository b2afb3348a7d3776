/*
 * Checks fonts from file to screen: decoding UTF-8, loading and sharing atlases, measuring,
 * drawing, and the messages of refused loads. Expected values come from the loaded font's own
 * glyph records, so most tests do not depend on exact metrics of the installed font. Drawing is
 * checked in two ways, by reading pixels back and by catching the vertices the device submits.
 * Tests on the fixture need the Liberation fonts and a graphics device, and are skipped without
 * the fonts.
 */
#include "platform/font.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixture.h"
#include "platform/resource_cache.h"
#include "tests/app/services_test_util.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Encodes one code point, the reverse of DecodeUtf8, to build long test strings. For 0x20AC the
// third branch gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC. Surrogates are
// encoded like any other value, and 0 gives a zero byte, which would end a C string.
std::string Utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(Utf8, DecodesCodePointsAndStepsOverBrokenSequences) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        uint32_t codePoint;
        size_t consumed;
    };
    // A cut sequence yields the bits read so far in their final position, and consumes only the
    // bytes that fit. For E2 82 that is 0x2 << 12 plus 0x02 << 6, or 0x2080, after 2 bytes. Some
    // literals are split in two because a hex escape takes every hex digit that follows, so
    // "\xC3A" would be read as one escape.
    const Case cases[] = {
        {"ascii", "A", 0x41, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"lone lead at the end yields its bits", "\xC3", 0xC0, 1},
        {"lead followed by ascii keeps the ascii",
         "\xC3"
         "A",
         0xC0, 1},
        {"three-byte cut after two", "\xE2\x82", 0x2080, 2},
        {"three-byte cut after one", "\xE2Z", 0x2000, 1},
        {"four-byte cut after three", "\xF0\x9F\x98", 0x1F600 & ~0x3Fu, 3},
        {"stray continuation byte",
         "\x80"
         "A",
         0, 1},
        {"0xF8 is no lead", "\xF8\x80", 0, 1},
        {"0xFF", "\xFF", 0, 1},
        {"overlong form is not checked", "\xC0\x80", 0, 2},
        {"surrogate is not checked", "\xED\xA0\x80", 0xD800, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 0 makes the final position equal to the bytes consumed. Even a bad byte has
        // to move it by 1, or a loop over the text would never end.
        size_t pos = 0;
        EXPECT_EQ(DecodeUtf8(c.bytes, pos), c.codePoint);
        EXPECT_EQ(pos, c.consumed);
    }
}

class FontTest : public DeviceTest {
protected:
    void SetUp() override {
        // Checked before the base class sets up, so a machine without the fonts skips without
        // creating a device.
        if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-liberation2 is not installed";
        DeviceTest::SetUp();
    }
    // The map gives an index into the glyph records. A code point the font lacks makes at() throw,
    // which fails the test instead of reading a wrong record. The reference points into the font
    // and must not be used after the font is unloaded.
    const VYR_GlyphRecord& Glyph(VYR_Font* f, uint32_t cp) {
        return f->glyphs[static_cast<size_t>(f->codePoints.at(cp))];
    }
};

TEST_F(FontTest, LoadsAndSharesByAllFourKeyParts) {
    VYR_Font* a = VYR_LoadFont(device, kSans, 16, 32, 95);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->atlasWidth, 4096);
    EXPECT_EQ(a->atlasHeight, 4096);
    EXPECT_EQ(a->pixelSize, 16);
    // The load asked for 95 characters but the font holds more, because every code point of the
    // file that has a glyph is packed.
    EXPECT_GT(a->glyphCount, 95);
    EXPECT_EQ(a->glyphCount, static_cast<int>(a->codePoints.size()));
    EXPECT_EQ(a->atlas->width, 4096);
    EXPECT_GT(a->atlas->mipLevels, 1);
    EXPECT_TRUE(a->codePoints.contains(0xE9));
    EXPECT_FALSE(a->codePoints.contains('\n'));

    // The same four arguments give the same pointer and a second reference, not a second atlas.
    // Each successful load therefore needs its own unload.
    EXPECT_EQ(VYR_LoadFont(device, kSans, 16, 32, 95), a);
    VYR_Font* first65 = VYR_LoadFont(device, kSans, 16, 65, 1);
    VYR_Font* size17 = VYR_LoadFont(device, kSans, 17, 32, 95);
    ASSERT_NE(first65, nullptr);
    ASSERT_NE(size17, nullptr);
    EXPECT_NE(first65, a);
    EXPECT_NE(size17, a);
    EXPECT_EQ(first65->glyphCount, a->glyphCount) << "firstChar and charCount select no glyphs";
    // Three entries for four loads: the first font, the one starting at 65 and the one of size 17.
    EXPECT_EQ(CachedFontCount(), 3);
    const std::string key = FontCacheKey(kSans, 16, 32, 95);
    EXPECT_EQ(CachedFontRefCount(key), 2);
    VYR_UnloadFont(a);
    EXPECT_EQ(CachedFontRefCount(key), 1);
    // The second unload drops the last reference and removes the entry, so the pointer is dead
    // from here on. The other two fonts stay cached.
    VYR_UnloadFont(a);
    EXPECT_EQ(CachedFontRefCount(key), 0);
    EXPECT_EQ(CachedFontCount(), 2);
}

TEST_F(FontTest, MeasuresAdvanceWidthAndInkHeight) {
    VYR_Font* f = VYR_LoadFont(device, kSans, 24, 32, 95);
    ASSERT_NE(f, nullptr);
    const auto& A = Glyph(f, 'A');
    const auto& g = Glyph(f, 'g');
    const auto& space = Glyph(f, ' ');
    // The row of spaces expects a height of 0, which holds only if the space has no ink.
    ASSERT_EQ(space.yoff, space.yoff2) << "the space glyph has an empty box";

    struct Case {
        std::string_view name;
        const char* text;
        float width, height;
    };
    // Width is the plain sum of advances, with no kerning. Height runs from the highest top to the
    // lowest bottom of the glyphs drawn, so "Ag" takes its top from one letter and its bottom from
    // the other where they differ. Skipped characters add to neither.
    const Case cases[] = {
        {"empty text", "", 0, 0},
        {"null text", nullptr, 0, 0},
        {"spaces advance with no ink", "   ", 3 * space.xadvance, 0},
        {"two letters", "Ag", A.xadvance + g.xadvance, std::max(A.yoff2, g.yoff2) - std::min(A.yoff, g.yoff)},
        {"line feed is skipped", "A\ng", A.xadvance + g.xadvance,
         std::max(A.yoff2, g.yoff2) - std::min(A.yoff, g.yoff)},
        {"code point beyond the map is skipped", "A\xF0\x9F\x98\x80", A.xadvance, A.yoff2 - A.yoff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that empty and null text really write 0 and do not just leave the
        // outputs alone.
        float w = -1, h = -1;
        VYR_MeasureText(device, f, c.text, &w, &h);
        EXPECT_FLOAT_EQ(w, c.width);
        EXPECT_FLOAT_EQ(h, c.height);
    }
    float w = -1, h = -1;
    VYR_MeasureText(nullptr, f, "A", &w, &h);
    VYR_MeasureText(device, nullptr, "A", &w, &h);
    EXPECT_EQ(w, -1) << "outputs untouched without a device or font";
    EXPECT_EQ(h, -1);
    VYR_MeasureText(device, f, "A", nullptr, &h);
    EXPECT_FLOAT_EQ(h, A.yoff2 - A.yoff);
}

TEST_F(FontTest, DrawsGlyphsOnTheBaselineAndSkipsLineFeeds) {
    VYR_Font* f = VYR_LoadFont(device, kSans, 32, 32, 95);
    ASSERT_NE(f, nullptr);
    const VYR_Color white{1, 1, 1, 1};
    // Clears first, so each result holds only its own text and two renders can be compared pixel
    // by pixel.
    auto render = [&](const char* text) {
        ClearTo(kBlack);
        VYR_DrawText(device, f, {10, 50}, text, &white);
        return device->ReadPixels(0, 0, kWidth, kHeight);
    };
    const auto ab = render("AB");
    EXPECT_EQ(render("A\nB"), ab);
    EXPECT_NE(render("BA"), ab);

    // Ink of 'A' lies inside its quad and nowhere left of it.
    const auto& A = Glyph(f, 'A');
    // Repeats the rounding of the draw code, where each edge of the quad goes to the nearest whole
    // pixel. With an offset of 0.3, floor(10 + 0.3 + 0.5) gives 10.
    const int left = static_cast<int>(std::floor(10 + A.xoff + 0.5f));
    const int top = static_cast<int>(std::floor(50 + A.yoff + 0.5f));
    const int bottom = static_cast<int>(std::floor(50 + A.yoff2 + 0.5f));
    const auto a = render("A");
    int inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // White on black makes the first byte of a pixel a measure of coverage. Below 128 it
            // is a faint edge or background and does not count as ink.
            if (a[(static_cast<size_t>(y) * kWidth + x) * 4] < 128) continue;
            ++inked;
            EXPECT_GE(x, left);
            EXPECT_GE(y, top);
            EXPECT_LT(y, bottom);
        }
    // Without this a blank picture would pass, since the loop above checks only pixels with ink.
    EXPECT_GT(inked, 30);
    EXPECT_LT(top, 50);  // above the baseline

    // Text is queued as vertices, so an unchanged count shows that a null device, font or text
    // added nothing.
    const size_t before = device->BatchVertexCount();
    VYR_DrawText(nullptr, f, {0, 0}, "A", &white);
    VYR_DrawText(device, nullptr, {0, 0}, "A", &white);
    VYR_DrawText(device, f, {0, 0}, nullptr, &white);
    EXPECT_EQ(device->BatchVertexCount(), before);
}

// Drawing and measuring read low code points from a table filled at load and
// the rest from the map: both must give the glyph, offsets and texture box of
// the map and the records, for every code point of the UI fonts.
TEST_F(FontTest, DirectGlyphTableAgreesWithTheMapOnTheUiFonts) {
    if (!std::filesystem::exists(kSansBold)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* path;
        float size;
    };
    const Case cases[] = {{kSans, 16}, {kSans, 12}, {kSansBold, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " at " << c.size);
        VYR_Font* f = VYR_LoadFont(device, c.path, c.size, 32, 96);
        ASSERT_NE(f, nullptr);
        // Without the table every lookup could fall back to the map, and the comparison below
        // would prove nothing about it.
        ASSERT_TRUE(f->lowGlyphsReady);
        const float aw = static_cast<float>(f->atlasWidth), ah = static_cast<float>(f->atlasHeight);
        int present = 0, presentHigh = 0, missingLow = 0;
        // Covers all of Unicode, 0 to 0x10FFFF. The checks inside are ASSERTs, so a broken table
        // stops at the first bad code point instead of printing a million failures.
        for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            const auto it = f->codePoints.find(cp);
            const VYR_GlyphQuad q = FindGlyph(*f, cp);
            if (it == f->codePoints.end()) {
                ASSERT_EQ(q.index, -1) << "code point " << cp;
                missingLow += cp < VYR_Font::kLowGlyphs;
                continue;
            }
            ASSERT_EQ(q.index, it->second) << "code point " << cp;
            const VYR_GlyphRecord& g = f->glyphs[static_cast<size_t>(it->second)];
            const float want[] = {g.xoff,    g.yoff,    g.xoff2,   g.yoff2,  g.xadvance,
                                  g.x0 / aw, g.y0 / ah, g.x1 / aw, g.y1 / ah};
            // The box holds left, right, top, bottom, while the list above goes left, top, right,
            // bottom; hence the indexes 0, 2, 1, 3.
            const float got[] = {q.box[0], q.box[2], q.box[1], q.box[3], q.xadvance, q.u0, q.v0, q.u1, q.v1};
            for (size_t i = 0; i < std::size(want); ++i) ASSERT_EQ(got[i], want[i]) << "code point " << cp;
            ++present;
            presentHigh += cp >= VYR_Font::kLowGlyphs;
        }
        EXPECT_EQ(present, f->glyphCount);
        // Together with the next check this shows that the loop met glyphs beyond the table and
        // gaps inside it, not just the simple case.
        EXPECT_GT(presentHigh, 0);
        EXPECT_GT(missingLow, 0);
        // Far above the last code point, so a lookup that used it as an index without a range
        // check would read out of bounds.
        EXPECT_EQ(FindGlyph(*f, 0xFFFFFFFFu).index, -1);

        // Through the draw and the measure: every code point below 0x180 and a
        // few beyond (missing ones included), each glyph's quad at the pen.
        std::vector<uint32_t> text;
        // Starts at 1 because the text is passed as a C string, which a zero byte would end.
        for (uint32_t cp = 1; cp < 0x180; ++cp) text.push_back(cp);
        for (uint32_t cp : {0x20ACu, 0x2122u, 0xFFFDu, 0x1F600u, 0x10FFFFu}) text.push_back(cp);
        std::string bytes;
        for (uint32_t cp : text) bytes += Utf8(cp);
        std::vector<vh::platform::Vertex2D> drawn;
        // Copies the vertices of each submitted batch and appends them, so the result is complete
        // even if the text is sent in several batches.
        device->SetBatchSubmitHook([&](const VYR_Texture*, const vh::platform::Vertex2D* v, size_t n, const uint16_t*,
                                       size_t) { drawn.insert(drawn.end(), v, v + n); });
        device->SetScissorCulling(false);  // the line runs far past the window
        const VYR_Color white{1, 1, 1, 1};
        // Start values beyond any glyph, so the first one replaces both. Unlike width they are not
        // reset for each position, because glyph offsets do not depend on where the pen is.
        float width = 0, bottom = -100000.0f, top = 100000.0f;
        // Fractions, a pen that crosses zero, one that crosses 2^23, where
        // floats are whole, and one beyond the range of 32-bit integers.
        for (const VYR_Vec2 at : {VYR_Vec2{3.25f, 40.5f}, VYR_Vec2{-1000.75f, -3.5f}, VYR_Vec2{8388000.25f, -8388600},
                                  VYR_Vec2{-3e9f, 3e9f}}) {
            SCOPED_TRACE(testing::Message() << "at " << at.x << ", " << at.y);
            drawn.clear();
            VYR_DrawText(device, f, at, bytes.c_str(), &white);
            // Vertices wait in the batch until a flush, so without this the hook would not have
            // seen the end of the text.
            device->FlushBatch();
            float pen = at.x;
            width = 0;
            size_t v = 0;
            for (uint32_t cp : text) {
                const auto it = f->codePoints.find(cp);
                // A missing code point draws nothing and leaves the pen where it was, as in the
                // measured width.
                if (it == f->codePoints.end()) continue;
                const VYR_GlyphRecord& g = f->glyphs[static_cast<size_t>(it->second)];
                // Stops before reading past the end if fewer quads were drawn than expected.
                ASSERT_LE(v + 4, drawn.size());
                // Edges are rounded but the pen keeps its fraction, so rounding errors do not add
                // up along the line. Floor matters left of zero: -1000.75 + 0.5 is -1000.25, which
                // floor takes to -1001 and a cast to int would take to -1000.
                const float l = std::floor(pen + g.xoff + 0.5f), r = std::floor(pen + g.xoff2 + 0.5f);
                const float t = std::floor(at.y + g.yoff + 0.5f), b = std::floor(at.y + g.yoff2 + 0.5f);
                // Corner order is top left, top right, bottom left, bottom right, with the
                // matching corners of the glyph's box in the atlas.
                const float want[4][4] = {{l, t, g.x0 / aw, g.y0 / ah},
                                          {r, t, g.x1 / aw, g.y0 / ah},
                                          {l, b, g.x0 / aw, g.y1 / ah},
                                          {r, b, g.x1 / aw, g.y1 / ah}};
                for (const auto& w : want) {
                    const vh::platform::Vertex2D& d = drawn[v++];
                    ASSERT_EQ(d.x, w[0]) << "code point " << cp;
                    ASSERT_EQ(d.y, w[1]) << "code point " << cp;
                    ASSERT_EQ(d.u, w[2]) << "code point " << cp;
                    ASSERT_EQ(d.v, w[3]) << "code point " << cp;
                }
                // Advances are added one at a time, in text order, as the exact comparison needs:
                // near 8388000 a float keeps only halves, so another order of adding could give
                // another result.
                pen += g.xadvance;
                width += g.xadvance;
                bottom = std::max(bottom, g.yoff2);
                top = std::min(top, g.yoff);
            }
            // Nothing may be left over either, for instance a quad for a missing code point.
            EXPECT_EQ(v, drawn.size());
        }
        // The hook holds a reference to drawn, which ends with this pass of the loop, so it must
        // be removed before then.
        device->SetBatchSubmitHook(nullptr);
        float w = -1, h = -1;
        VYR_MeasureText(device, f, bytes.c_str(), &w, &h);
        // Compared exactly, which works because both sides start at 0 and add the same advances in
        // the same order.
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, bottom - top);
        VYR_UnloadFont(f);
    }
}

TEST_F(FontTest, RefusedLoadsLogWhyNamingTheFile) {
    TempDir dir;
    WriteBytes(dir.File("junk.ttf"), std::vector<uint8_t>(2000, 0x5A));
    WriteBytes(dir.File("empty.ttf"), {});
    std::filesystem::create_directories(dir.File("folder.ttf"));
    struct Case {
        std::string_view name;
        GraphicsDevice* device;
        std::string path;
        float size;
        int count;
        std::string logged;  // the error line, empty for none
    };
    // The last row stops after "refused: ", so the reason given for a broken font may change
    // without failing the test. A null device is the one row that expects no message, in line with
    // the rule for null handles.
    const Case cases[] = {
        {"null device", nullptr, kSans, 16, 95, ""},
        {"pixel size 0", device, kSans, 0, 95,
         "[font] " + std::string(kSans) + " not loaded: pixel size 0 is not positive"},
        {"negative pixel size", device, kSans, -3, 95,
         "[font] " + std::string(kSans) + " not loaded: pixel size -3 is not positive"},
        {"char count 0", device, kSans, 16, 0,
         "[font] " + std::string(kSans) + " not loaded: character count 0 is below 1"},
        {"missing file", device, dir.File("none.ttf"), 16, 95,
         "[font] " + dir.File("none.ttf") + " not loaded: no such file"},
        {"empty file", device, dir.File("empty.ttf"), 16, 95,
         "[font] " + dir.File("empty.ttf") + " not loaded: the file is empty"},
        {"a folder", device, dir.File("folder.ttf"), 16, 95,
         "[font] " + dir.File("folder.ttf") + " not loaded: the file cannot be read"},
        {"not a font", device, dir.File("junk.ttf"), 16, 95, "[font] " + dir.File("junk.ttf") + " refused: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so a message from one load cannot satisfy the next.
        vh::test::LogCapture log;
        EXPECT_EQ(VYR_LoadFont(c.device, c.path.c_str(), c.size, 32, c.count), nullptr);
        const std::string errors = log.Err();
        if (c.logged.empty())
            EXPECT_EQ(errors, "");
        else
            EXPECT_NE(errors.find("[ERROR] " + c.logged), std::string::npos) << errors;
    }
    EXPECT_EQ(VYR_LoadFont(device, nullptr, 16, 32, 95), nullptr);
    // Refused loads must leave no cache entry, or a later request could be handed a font that
    // never loaded.
    EXPECT_EQ(CachedFontCount(), 0);
}

TEST_F(FontTest, AFontAskedForAgainAndAgainIsLoggedOnce) {
    TempDir dir;
    vh::test::LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VYR_LoadFont(device, dir.File("gone.ttf").c_str(), 16, 32, 95), nullptr);
    const std::string errors = log.Err();
    const size_t first = errors.find("gone.ttf");
    ASSERT_NE(first, std::string::npos) << errors;
    // Looks for the name a second time after the first hit. This relies on the message naming the
    // file once, so a second hit means a repeated message.
    EXPECT_EQ(errors.find("gone.ttf", first + 1), std::string::npos) << errors;
}

TEST_F(FontTest, ReadsThroughTheHook) {
    MemoryHook hook;
    // The path exists only in the hook, so a load that went straight to the disk would find
    // nothing.
    hook.files["packed/sans.ttf"] = ReadBytes(kSans);
    VYR_Font* f = VYR_LoadFont(device, "packed/sans.ttf", 12, 32, 95);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->codePoints.contains('A'));
}

TEST_F(FontTest, PackingFailurePrintsAndLogsTheMessageAndGivesNull) {
    FontAtlasImage small;
    // Builds a small atlas that fits, just to learn the glyph count. Both messages below quote
    // that number, and it depends on the installed font.
    ASSERT_TRUE(BuildFontAtlas(kSans, 8, 4096, &small));
    const int glyphs = static_cast<int>(small.glyphs.size());
    vh::test::LogCapture log;
    testing::internal::CaptureStdout();
    // At 400 pixels a few hundred glyphs already need more area than 4096x4096 has, so packing has
    // to fail.
    VYR_Font* f = VYR_LoadFont(device, kSans, 400, 32, 95);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f, nullptr);
    // The plain line on standard output and the log entry are separate messages with different
    // wording, so each has its own capture and check.
    EXPECT_EQ(out, "VYR Error: Failed to pack font " + std::string(kSans) + " (" + std::to_string(glyphs) +
                       " glyphs) into 4096x4096.\n");
    EXPECT_NE(log.Err().find("[ERROR] [font] " + std::string(kSans) + " not loaded: its " + std::to_string(glyphs) +
                             " glyphs at 400 px do not fit a 4096x4096 atlas"),
              std::string::npos)
        << log.Err();
    EXPECT_EQ(CachedFontCount(), 0);
}

}  // namespace
}  // namespace vh::platform::test
