// Fonts: UTF-8 decoding, atlas packing (CPU half, any thread), the GL half on
// the main thread, drawing and measuring.
#include "platform/font.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <epoxy/gl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The glyph packing is split into its steps here (boxes, places, rasterising),
// which hand rectangles between them. The system's library packs with the
// skyline packer; its rectangle record comes from that header, included first
// as the library asks.
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include "core/log.h"
#include "platform/font_validation.h"
#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "platform/texture_files.h"
#include "platform/upload_queue.h"

// BuildFontAtlas copies stb_truetype's records over as raw bytes. This checks the size only; the
// order and types of the fields have to be kept in step by hand.
static_assert(sizeof(VYR_GlyphRecord) == sizeof(stbtt_packedchar));

namespace vh::platform {

namespace {

bool IsContinuation(std::string_view text, size_t pos) {
    return pos < text.size() && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80;
}

}  // namespace

// The lead byte gives the top bits and the number of bytes to follow. E2 82 AC: 0x2000 from the
// lead, 0x80 and 0x2C from the rest, together 0x20AC. At the end of the text it returns 0 without
// moving pos, so loops must test pos against the size themselves.
uint32_t DecodeUtf8(std::string_view text, size_t& pos) {
    if (pos >= text.size()) return 0;
    const uint8_t lead = static_cast<uint8_t>(text[pos++]);
    if (lead < 0x80) return lead;
    int more = 0;
    uint32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        value = (lead & 0x1Fu) << 6;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        value = (lead & 0x0Fu) << 12;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        value = (lead & 0x07u) << 18;
    } else {
        return 0;  // stray continuation byte or 0xF8-0xFF
    }
    // Stops at the first byte that is not a continuation and leaves it unread, so it starts the
    // next code point: C3 41 gives 0xC0, then 0x41.
    for (int shift = 6 * (more - 1); more > 0 && IsContinuation(text, pos); --more, shift -= 6)
        value |= (static_cast<uint8_t>(text[pos++]) & 0x3Fu) << shift;
    return value;
}

namespace {

constexpr VYR_GlyphQuad kNoGlyph{{0, 0, 0, 0}, 0, 0, 0, 0, 0, -1};

// The index must be valid, as nothing checks it here. Note the change of order: the record holds
// left, top, right, bottom, the box left, right, top, bottom. Texture coordinates are fractions of
// the atlas, so x0 = 1024 in a 4096 atlas gives u0 = 0.25.
VYR_GlyphQuad QuadOf(const VYR_Font& font, int32_t index) {
    const VYR_GlyphRecord& g = font.glyphs[static_cast<size_t>(index)];
    const float aw = static_cast<float>(font.atlasWidth);
    const float ah = static_cast<float>(font.atlasHeight);
    return {{g.xoff, g.xoff2, g.yoff, g.yoff2}, g.xadvance, g.x0 / aw, g.y0 / ah, g.x1 / aw, g.y1 / ah, index};
}

}  // namespace

VYR_GlyphQuad FindGlyph(const VYR_Font& font, uint32_t codePoint) {
    // Code points the font lacks are in the table too, with index -1, so a miss below kLowGlyphs
    // needs no map lookup either.
    if (font.lowGlyphsReady && codePoint < VYR_Font::kLowGlyphs) return font.lowGlyphs[codePoint];
    const auto it = font.codePoints.find(codePoint);
    return it == font.codePoints.end() ? kNoGlyph : QuadOf(font, it->second);
}

namespace {

// Needs the records, the map and the atlas size in place. The flag is cleared first because
// FindGlyph would otherwise answer from the very table being filled, and set only when every entry
// is written. A later change to the records or the map needs another call.
void BuildLowGlyphTable(VYR_Font* font) {
    font->lowGlyphsReady = false;
    for (uint32_t cp = 0; cp < VYR_Font::kLowGlyphs; ++cp) font->lowGlyphs[cp] = FindGlyph(*font, cp);
    font->lowGlyphsReady = true;
}

using StatClock = std::chrono::steady_clock;

std::mutex gStatsMutex;
FontLoadStats gStats;

double MsSince(StatClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(StatClock::now() - t0).count();
}

// The pointer to member picks the figure to add to, so all steps share this one locked addition;
// loads on several threads may report at once.
void AddStat(double FontLoadStats::*field, double ms) {
    std::lock_guard lock(gStatsMutex);
    gStats.*field += ms;
}

}  // namespace

// Returns a copy taken under the lock. A load still running may have added only its first steps.
FontLoadStats GetFontLoadStats() {
    std::lock_guard lock(gStatsMutex);
    return gStats;
}

void ResetFontLoadStats() {
    std::lock_guard lock(gStatsMutex);
    gStats = {};
}

namespace {

constexpr uint32_t kBlankTexel = 0x00FFFFFFu;  // (255, 255, 255, 0) in memory order
// Coverage is shifted into the top 8 bits of the texel, which is the fourth byte in memory, alpha,
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Rasterises the packed glyphs into the coverage bitmap, spread over the
// cores: every glyph writes only its own rectangle, so slices of the glyph
// list run side by side, each with its own copy of the pack context (the
// library changes a few of its fields while it runs). The result is the one
// a single pass gives. False when a glyph did not fit.
bool RasteriseGlyphs(const stbtt_pack_context& pack, const stbtt_fontinfo& info, const stbtt_pack_range& range,
                     stbrp_rect* rects) {
    const int count = range.num_chars;
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Roughly one slice per 256 glyphs, so small fonts do not pay for threads: 200 glyphs make one
    // slice and start no thread, 1000 make at most four.
    const int slices = static_cast<int>(std::min<unsigned>(cores, static_cast<unsigned>(count / 256 + 1)));
    // Elements are char because vector<bool> packs its flags into shared words, and slices writing
    // neighbouring flags at the same time would race.
    std::vector<char> ok(static_cast<size_t>(slices), 0);
    auto work = [&](int slice) {
        // Each slice begins where the one before ends, so no glyph is missed or done twice: 1000
        // glyphs in 3 slices give 0-333, 333-666 and 666-1000. The product is taken in 64 bits so
        // that it cannot overflow an int.
        const int begin = static_cast<int>(static_cast<int64_t>(count) * slice / slices);
        const int end = static_cast<int>(static_cast<int64_t>(count) * (slice + 1) / slices);
        stbtt_pack_context local = pack;
        stbtt_pack_range part = range;
        // Code points, records and rectangles are parallel arrays, so all three must be moved on
        // by the same begin.
        part.array_of_unicode_codepoints = range.array_of_unicode_codepoints + begin;
        part.chardata_for_range = range.chardata_for_range + begin;
        part.num_chars = end - begin;
        ok[static_cast<size_t>(slice)] =
            stbtt_PackFontRangesRenderIntoRects(&local, &info, &part, 1, rects + begin) != 0 ? 1 : 0;
    };
    std::vector<std::thread> threads;
    try {
        // threads[k] runs slice k + 1, because slice 0 is kept for the calling thread. That is why
        // the catch block resumes at threads.size() + 1, the first slice without a thread.
        for (int slice = 1; slice < slices; ++slice) threads.emplace_back(work, slice);
    } catch (const std::system_error&) {
        // No more threads: the calling thread takes the slices left over.
        for (int slice = static_cast<int>(threads.size()) + 1; slice < slices; ++slice) work(slice);
    }
    work(0);
    // The threads use this function's locals by reference, so they must all be joined before the
    // flags are read and before it returns.
    for (std::thread& t : threads) t.join();
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

// Level 0: coverage c becomes (255, 255, 255, c).
void ExpandCoverage(const uint8_t* coverage, int edge, int rows, FontAtlasLevel* level) {
    level->edge = edge;
    level->rows = rows;
    level->rgba.resize(static_cast<size_t>(edge) * static_cast<size_t>(rows) * 4);
    uint8_t* out = level->rgba.data();
    const size_t n = static_cast<size_t>(edge) * static_cast<size_t>(rows);
    for (size_t i = 0; i < n; ++i) {
        // Coverage 128 becomes 0x80FFFFFF, stored as the bytes FF FF FF 80.
        const uint32_t texel = kBlankTexel | static_cast<uint32_t>(coverage[i]) << 24;
        std::memcpy(out + i * 4, &texel, 4);
    }
}

// The next level down; source rows past the held ones are blank.
void HalveLevel(const FontAtlasLevel& src, FontAtlasLevel* dst) {
    const int edge = std::max(1, src.edge / 2);
    // Rounded up, since an output row with only one held source row can still differ from blank: 5
    // held rows give 3.
    const int rows = std::min(edge, (src.rows + 1) / 2);
    dst->edge = edge;
    dst->rows = rows;
    dst->rgba.resize(static_cast<size_t>(edge) * static_cast<size_t>(rows) * 4);
    static constexpr uint8_t kBlank[4] = {255, 255, 255, 0};
    const size_t srcPitch = static_cast<size_t>(src.edge) * 4;
    for (int y = 0; y < rows; ++y) {
        // The clamp matters only for a source one texel high, which then pairs its row with
        // itself.
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, src.edge - 1);
        const uint8_t* r0 = y0 < src.rows ? src.rgba.data() + static_cast<size_t>(y0) * srcPitch : nullptr;
        // With an odd number of held rows the last pair has only its upper one. With 5 held,
        // output row 2 averages row 4 with a blank row 5.
        const uint8_t* r1 = y1 < src.rows ? src.rgba.data() + static_cast<size_t>(y1) * srcPitch : nullptr;
        uint8_t* out = dst->rgba.data() + static_cast<size_t>(y) * edge * 4;
        for (int x = 0; x < edge; ++x) {
            const size_t x0 = static_cast<size_t>(2 * x) * 4;
            const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, src.edge - 1)) * 4;
            for (int c = 0; c < 4; ++c) {
                const int a = r0 ? r0[x0 + c] : kBlank[c], b = r0 ? r0[x1 + c] : kBlank[c];
                const int d = r1 ? r1[x0 + c] : kBlank[c], e = r1 ? r1[x1 + c] : kBlank[c];
                // Alphas 255, 0 over 0, 0 give 128 and 0, then 64. Colour channels are 255 in held
                // and blank texels alike and stay 255 through the rounding, so glyph edges do not
                // darken in the smaller levels.
                out[static_cast<size_t>(x) * 4 + c] =
                    static_cast<uint8_t>((((a + b + 1) >> 1) + ((d + e + 1) >> 1) + 1) >> 1);
            }
        }
    }
}

// Main thread: the texture with its full chain, each level's held rows from
// the image and the blank rest from one reused block of blank rows.
VYR_Texture* UploadAtlas(GraphicsDevice* device, const FontAtlasImage& image) {
    const int levels = static_cast<int>(image.levels.size());
    VYR_Texture* tex = CreateGlTexture(device, image.atlasEdge, image.atlasEdge, VYR_TEXTURE_STATIC, levels);
    if (!tex) return nullptr;
    static constexpr int kBlankRows = 64;
    // Built on the first upload and kept for later ones. It is a count of texels, not a fixed
    // shape, so narrower levels can read more rows from it.
    static const std::vector<uint32_t> blank(static_cast<size_t>(kFontAtlasEdge) * kBlankRows, kBlankTexel);
    device->Activate();
    // The binding is put back at the end, so code that relies on its bound texture is not
    // disturbed.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    // The rows in memory follow each other without gaps; a row length or alignment left by another
    // upload would make GL read them skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int l = 0; l < levels; ++l) {
        const FontAtlasLevel& level = image.levels[static_cast<size_t>(l)];
        if (level.rows > 0)
            glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, level.edge, level.rows, GL_RGBA, GL_UNSIGNED_BYTE,
                            level.rgba.data());
        // As many rows as the blank block can fill at this width: 64 at edge 4096, 256 at edge
        // 1024. Small levels are finished in one call.
        const int blankRows = std::max(1, kBlankRows * kFontAtlasEdge / std::max(level.edge, 1));
        for (int y = level.rows; y < level.edge; y += blankRows) {
            const int n = std::min(blankRows, level.edge - y);
            // Keeps GL from reading past the end of the blank block when a single row is wider
            // than the whole block.
            if (static_cast<size_t>(level.edge) * n > blank.size()) break;
            glTexSubImage2D(GL_TEXTURE_2D, l, 0, y, level.edge, n, GL_RGBA, GL_UNSIGNED_BYTE, blank.data());
        }
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return tex;
}

// A font the game asks for every frame would repeat the line every frame:
// each file is logged once per reason.
void LogFontNotLoaded(const char* path, const std::string& reason) {
    static std::mutex mutex;
    static std::unordered_set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        // Bounds the memory spent on remembered lines. After the clearing, a line logged earlier
        // can appear once more.
        if (logged.size() >= 4096) logged.clear();
        // The lock covers the set only; the logging itself runs after the scope has ended.
        if (!logged.insert(std::string(path) + '\n' + reason).second) return;
    }
    VYR_LogError("[font] %s not loaded: %s", path, reason.c_str());
}

// Why a path gave no bytes: the disk says what is there (a file that only the
// file-read hook can deliver is there when the hook delivers it).
std::string WhyUnread(const char* path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    // On failure file_size returns the largest value and sets ec, so an unreadable size is not
    // taken for an empty file.
    if (status.type() == std::filesystem::file_type::regular && std::filesystem::file_size(path, ec) == 0 && !ec)
        return "the file is empty";
    return "the file cannot be read";
}

}  // namespace

// Reads and checks the file, lists its code points, places the glyphs, rasterises them and halves
// the result down to 1 x 1. out is written only once packing has succeeded, but running out of
// memory after that can leave it partly filled, so its contents count only when the result is
// true.
bool BuildFontAtlas(const char* path, float pixelSize, int atlasEdge, FontAtlasImage* out) {
    // Written as !(pixelSize > 0) so that NaN is refused as well.
    if (!path || !out || !(pixelSize > 0) || atlasEdge <= 0) return false;
    auto t0 = StatClock::now();
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file)) {
        LogFontNotLoaded(path, WhyUnread(path));
        return false;
    }
    if (file.empty()) {
        LogFontNotLoaded(path, "the file is empty");
        return false;
    }
    std::string why;
    // Has to come before the first stb_truetype call: that library follows the offsets in the file
    // without checking them against its size.
    if (!ValidateTrueTypeFont(file, &why)) {
        VYR_LogError("[font] %s refused: %s", path, why.c_str());
        return false;
    }

    const int offset = stbtt_GetFontOffsetForIndex(file.data(), 0);
    // Keeps pointers into file rather than a copy, so file must stay alive and unchanged until
    // rasterising is done.
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, file.data(), offset)) {
        LogFontNotLoaded(path, "its tables cannot be read");
        return false;
    }

    std::vector<int> codePoints;
    // Ascending order fixes the glyph indices. A font with more glyphs than kFontMaxGlyphs keeps
    // those with the lowest code points. Glyph index 0 is the font's missing-glyph box, so such
    // code points are left out.
    for (int cp = 32; cp <= 65535 && static_cast<int>(codePoints.size()) < kFontMaxGlyphs; ++cp)
        if (stbtt_FindGlyphIndex(&info, cp) != 0) codePoints.push_back(cp);
    if (codePoints.empty()) {
        LogFontNotLoaded(path, "it has no glyph for any code point from 32 to 65535");
        return false;
    }
    const int count = static_cast<int>(codePoints.size());
    AddStat(&FontLoadStats::readMs, MsSince(t0));

    try {
        t0 = StatClock::now();
        // Entry i of codePoints, records and rects belongs to the same glyph throughout.
        std::vector<stbtt_packedchar> records(codePoints.size());
        std::vector<stbrp_rect> rects(codePoints.size());
        // No bitmap yet: the glyphs' places come first, and the bitmap need
        // only cover the rows they reach (the rest of the atlas is blank).
        stbtt_pack_context pack;
        // The stride equals the atlas width, and one texel of padding separates neighbouring
        // glyphs so that filtering does not mix them.
        bool packed = stbtt_PackBegin(&pack, nullptr, atlasEdge, atlasEdge, atlasEdge, 1, nullptr) != 0;
        std::vector<uint8_t> coverage;
        int rows = 0;
        if (packed) {
            stbtt_PackSetOversampling(&pack, 1, 1);
            stbtt_PackSetSkipMissingCodepoints(&pack, 0);
            stbtt_pack_range range{};
            range.font_size = pixelSize;
            range.array_of_unicode_codepoints = codePoints.data();
            range.num_chars = count;
            range.chardata_for_range = records.data();
            const int n = stbtt_PackFontRangesGatherRects(&pack, &info, &range, 1, rects.data());
            // Glyphs that find no place are only marked here, with was_packed 0; the rendering
            // step then reports the failure.
            stbtt_PackFontRangesPackRects(&pack, rects.data(), n);
            // Rendering moves a glyph in by the padding and shrinks its rectangle by as much, so
            // its pixels end at y + h. A rectangle at y = 100 with h = 21 therefore needs 121
            // rows.
            for (int i = 0; i < n; ++i)
                if (rects[static_cast<size_t>(i)].was_packed)
                    rows = std::max(rows, rects[static_cast<size_t>(i)].y + rects[static_cast<size_t>(i)].h);
            rows = std::min(rows, atlasEdge);
            coverage.assign(static_cast<size_t>(atlasEdge) * static_cast<size_t>(rows), 0);
            // Must be set before RasteriseGlyphs, whose slices each copy the context together with
            // this pointer.
            pack.pixels = coverage.data();
            AddStat(&FontLoadStats::packMs, MsSince(t0));
            t0 = StatClock::now();
            packed = RasteriseGlyphs(pack, info, range, rects.data());
            pack.pixels = nullptr;
            stbtt_PackEnd(&pack);
            AddStat(&FontLoadStats::rasteriseMs, MsSince(t0));
        }
        // Also reached when PackBegin itself failed. The context was not set up then, which is why
        // PackEnd is called only inside the branch above.
        if (!packed) {
            char message[256];
            std::snprintf(message, sizeof message, "VYR Error: Failed to pack font %s (%d glyphs) into %dx%d.\n", path,
                          count, atlasEdge, atlasEdge);
            std::fputs(message, stdout);
            std::fflush(stdout);
            char reason[128];
            std::snprintf(reason, sizeof reason, "its %d glyphs at %g px do not fit a %dx%d atlas", count,
                          static_cast<double>(pixelSize), atlasEdge, atlasEdge);
            LogFontNotLoaded(path, reason);
            return false;
        }

        t0 = StatClock::now();
        out->atlasEdge = atlasEdge;
        out->glyphs.resize(records.size());
        std::memcpy(out->glyphs.data(), records.data(), records.size() * sizeof(VYR_GlyphRecord));
        out->codePoints.clear();
        out->codePoints.reserve(codePoints.size());
        // Position i in the list is also the record's index, the link FindGlyph follows from code
        // point to glyph.
        for (int i = 0; i < count; ++i) out->codePoints.emplace(static_cast<uint32_t>(codePoints[i]), i);

        // One level for each halving down to 1: 4096 has bit width 13, for the 13 edges 4096, 2048
        // and so on to 1. An edge of 1000 gives 10.
        const int levels = std::bit_width(static_cast<unsigned>(atlasEdge));
        out->levels.assign(static_cast<size_t>(levels), {});
        ExpandCoverage(coverage.data(), atlasEdge, rows, &out->levels[0]);
        // Must run in order, as each level is made from the one before. All levels are allocated
        // up front, so the references stay valid.
        for (int l = 1; l < levels; ++l)
            HalveLevel(out->levels[static_cast<size_t>(l - 1)], &out->levels[static_cast<size_t>(l)]);
        AddStat(&FontLoadStats::pixelsMs, MsSince(t0));
    } catch (const std::bad_alloc&) {
        LogFontNotLoaded(path, "out of memory for its atlas");
        return false;
    }
    return true;
}

// Builds the pixels on the calling thread and goes to the main thread only for the texture. The
// caller owns the font and gives it back through FreeFont. Except for a null device or path, which
// is refused silently, failures are logged with their reason.
VYR_Font* LoadFontUncached(GraphicsDevice* device, const char* path, float pixelSize, int charCount) {
    if (!device || !path) return nullptr;
    if (!(pixelSize > 0) || charCount < 1) {
        char reason[96];
        if (!(pixelSize > 0))
            std::snprintf(reason, sizeof reason, "pixel size %g is not positive", static_cast<double>(pixelSize));
        else
            std::snprintf(reason, sizeof reason, "character count %d is below 1", charCount);
        LogFontNotLoaded(path, reason);
        return nullptr;
    }
    auto image = std::make_unique<FontAtlasImage>();
    if (!BuildFontAtlas(path, pixelSize, kFontAtlasEdge, image.get())) return nullptr;

    VYR_Texture* atlas = nullptr;
    // The task writes atlas and reads image through references to this frame, so this relies on
    // RunOnMainThread not returning while the task can still run. If the task was not run, atlas
    // is still null.
    const bool ran = RunOnMainThread([&] {
        const auto t0 = StatClock::now();
        atlas = UploadAtlas(device, *image);
        AddStat(&FontLoadStats::uploadMs, MsSince(t0));
    });
    if (!ran || !atlas) {
        LogFontNotLoaded(path, ran ? "its atlas texture cannot be created" : "the engine is shutting down");
        return nullptr;
    }

    auto* font = new (std::nothrow) VYR_Font;
    if (!font) {
        // Nothing else refers to the texture yet, so it has to be given up here. The release is
        // posted because the texture belongs to the main thread, and the pointer is captured by
        // value because this frame is gone by then.
        PostToMainThread([atlas] { ReleaseTexture(atlas); });
        LogFontNotLoaded(path, "out of memory for its record");
        return nullptr;
    }
    font->atlas = atlas;
    font->glyphs = std::move(image->glyphs);
    font->atlasWidth = image->atlasEdge;
    font->atlasHeight = image->atlasEdge;
    font->pixelSize = pixelSize;
    // Counted from the font's own vector, since the image's was emptied by the move above.
    font->glyphCount = static_cast<int32_t>(font->glyphs.size());
    font->codePoints = std::move(image->codePoints);
    // Comes last because it reads the records, the map and the atlas size set above.
    BuildLowGlyphTable(font);
    return font;
}

void FreeFont(VYR_Font* font) {
    if (!font) return;
    // The task holds the atlas pointer itself, not the font, so the record can be deleted at once
    // even if the release runs later.
    if (VYR_Texture* atlas = font->atlas) PostToMainThread([atlas] { ReleaseTexture(atlas); });
    delete font;
}

}  // namespace vh::platform

namespace {

// The font must not be null; callers test that first.
bool FontUsable(const VYR_Font* font) {
    return !font->glyphs.empty() && font->atlas && font->glyphCount > 0 && font->atlasWidth > 0 &&
           font->atlasHeight > 0;
}

}  // namespace

namespace {

// The glyph of the code point at text[pos], pos moved past it: a single
// byte below 0x80 goes straight to the direct table, without the decoder.
const VYR_GlyphQuad& NextGlyph(const VYR_Font& font, std::string_view text, size_t& pos, VYR_GlyphQuad& scratch) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x80 && font.lowGlyphsReady) {
        ++pos;
        return font.lowGlyphs[lead];
    }
    // Malformed lead bytes decode to 0. Loaded fonts start at code point 32, so these come back
    // with index -1 and are skipped.
    scratch = vh::platform::FindGlyph(font, vh::platform::DecodeUtf8(text, pos));
    return scratch;
}

// A glyph's quad at the pen, its corners top-left, top-right, bottom-left,
// bottom-right: each edge std::floor(pen + offset + 0.5f), all four at once
// where the processor allows.
#if defined(__SSE2__)
void GlyphCorners(const VYR_GlyphQuad& g, float penX, float penY, VYR_Vec2 corners[4]) {
    // _mm_set_ps takes the highest lane first, so the lanes become penX, penX, penY, penY,
    // matching the box's left, right, top, bottom.
    const __m128 x = _mm_add_ps(_mm_add_ps(_mm_set_ps(penY, penY, penX, penX), _mm_loadu_ps(g.box)), _mm_set1_ps(0.5f));
    // The floor: truncation, one less where that went up (below zero), the
    // sign kept (-0 stays -0); from 2^23 up, and for NaN, x is its own floor.
    const __m128 sign = _mm_set1_ps(-0.0f);
    // The "not less than" comparison is also true for NaN. From 2^23 up a float has no fraction,
    // and these lanes keep x itself because the conversion to int below fails for values outside
    // its range.
    const __m128 whole = _mm_cmpnlt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    // For -2.3 truncation gives -2, which is greater than x, so 1 is taken off: -3. For 3.7 it
    // gives 3, which stays.
    t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
    t = _mm_or_ps(t, _mm_and_ps(x, sign));
    // Picks per lane: x where whole is set, the computed floor elsewhere.
    const __m128 edges = _mm_or_ps(_mm_and_ps(whole, x), _mm_andnot_ps(whole, t));  // left, right, top, bottom
    float out[8];
    _mm_storeu_ps(out, _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(2, 1, 2, 0)));      // left, top, right, top
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(3, 1, 3, 0)));  // left, bottom, right, bottom
    // Copies 32 bytes over the four corners, which needs VYR_Vec2 to be exactly two floats, x
    // first.
    std::memcpy(corners, out, sizeof(out));
}
#else
// Adds in the same order as the SSE2 version, pen plus offset and then 0.5, so that both round
// alike. Pen 10.2 with offset 1.5 gives 12.2, so the edge is at 12.
void GlyphCorners(const VYR_GlyphQuad& g, float penX, float penY, VYR_Vec2 corners[4]) {
    const float left = std::floor(penX + g.box[0] + 0.5f);
    const float right = std::floor(penX + g.box[1] + 0.5f);
    const float top = std::floor(penY + g.box[2] + 0.5f);
    const float bottom = std::floor(penY + g.box[3] + 0.5f);
    corners[0] = {left, top};
    corners[1] = {right, top};
    corners[2] = {left, bottom};
    corners[3] = {right, bottom};
}
#endif

}  // namespace

// Only the corners are snapped to whole pixels; the pen keeps its fraction, so rounding does not
// add up along the line. With an advance of 7.4 and no offset, glyphs start at 0, 7 and 15, where
// a rounded pen would give 14 for the third.
void VYR_DrawText(GraphicsDevice* device, VYR_Font* font, VYR_Vec2 position, const char* text, const VYR_Color* color) {
    if (!device || !font || !text || !color || !FontUsable(font)) return;
    const std::string_view view(text);
    float pen = position.x;
    VYR_GlyphQuad scratch;
    for (size_t pos = 0; pos < view.size();) {
        const VYR_GlyphQuad& g = NextGlyph(*font, view, pos, scratch);
        // NextGlyph has already moved pos, so skipping a glyph cannot stall the loop.
        if (g.index < 0) continue;
        VYR_Vec2 corners[4];
        GlyphCorners(g, pen, position.y, corners);
        device->AppendQuad(font->atlas, corners, g.u0, g.v0, g.u1, g.v1, *color);
        pen += g.xadvance;
    }
}

// With a null device or font the outputs are left untouched; with an unusable font or no text they
// are set to 0. The width is the sum of unrounded advances, so it matches how far VYR_DrawText
// moves its pen.
void VYR_MeasureText(GraphicsDevice* device, VYR_Font* font, const char* text, float* width, float* height) {
    if (!device || !font) return;
    float w = 0, h = 0;
    if (FontUsable(font) && text && *text) {
        const std::string_view view(text);
        // Starting values that real offsets replace at the first glyph. If no glyph is found they
        // remain, and any keeps their difference out of the result.
        float bottom = -100000.0f, top = 100000.0f;
        bool any = false;
        VYR_GlyphQuad scratch;
        for (size_t pos = 0; pos < view.size();) {
            const VYR_GlyphQuad& g = NextGlyph(*font, view, pos, scratch);
            if (g.index < 0) continue;
            w += g.xadvance;
            bottom = std::max(bottom, g.box[3]);
            top = std::min(top, g.box[2]);
            any = true;
        }
        // y grows downwards, so a highest top of -12 and a lowest bottom of 3 give a height of 15.
        h = any ? bottom - top : 0.0f;
    }
    // Either output may be null when the caller wants only the other.
    if (width) *width = w;
    if (height) *height = h;
}
