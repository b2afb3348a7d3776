// Fonts: UTF-8 decoding, atlas packing (CPU half, any thread), the GL half on
// the main thread, drawing and measuring.
#include "platform/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <stb/stb_truetype.h>

#include "core/log.h"
#include "platform/font_validation.h"
#include "platform/graphics_device.h"
#include "platform/resource_cache.h"
#include "platform/texture.h"
#include "platform/texture_files.h"
#include "platform/upload_queue.h"

static_assert(sizeof(VYR_GlyphRecord) == sizeof(stbtt_packedchar));

namespace vh::platform {

namespace {

bool IsContinuation(std::string_view text, size_t pos) {
    return pos < text.size() && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80;
}

}  // namespace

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
    for (int shift = 6 * (more - 1); more > 0 && IsContinuation(text, pos); --more, shift -= 6)
        value |= (static_cast<uint8_t>(text[pos++]) & 0x3Fu) << shift;
    return value;
}

bool BuildFontAtlas(const char* path, float pixelSize, int atlasEdge, FontAtlasImage* out) {
    if (!path || !out || !(pixelSize > 0) || atlasEdge <= 0) return false;
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file) || file.empty()) return false;
    std::string why;
    if (!ValidateTrueTypeFont(file, &why)) {
        VYR_LogError("[font] %s refused: %s", path, why.c_str());
        return false;
    }

    const int offset = stbtt_GetFontOffsetForIndex(file.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, file.data(), offset)) return false;

    std::vector<int> codePoints;
    for (int cp = 32; cp <= 65535 && static_cast<int>(codePoints.size()) < kFontMaxGlyphs; ++cp)
        if (stbtt_FindGlyphIndex(&info, cp) != 0) codePoints.push_back(cp);
    if (codePoints.empty()) return false;
    const int count = static_cast<int>(codePoints.size());

    try {
        std::vector<uint8_t> coverage(static_cast<size_t>(atlasEdge) * atlasEdge, 0);
        std::vector<stbtt_packedchar> records(codePoints.size());
        stbtt_pack_context pack;
        bool packed = stbtt_PackBegin(&pack, coverage.data(), atlasEdge, atlasEdge, atlasEdge, 1, nullptr) != 0;
        if (packed) {
            stbtt_PackSetOversampling(&pack, 1, 1);
            stbtt_PackSetSkipMissingCodepoints(&pack, 0);
            stbtt_pack_range range{};
            range.font_size = pixelSize;
            range.array_of_unicode_codepoints = codePoints.data();
            range.num_chars = count;
            range.chardata_for_range = records.data();
            packed = stbtt_PackFontRanges(&pack, file.data(), 0, &range, 1) != 0;
            stbtt_PackEnd(&pack);
        }
        if (!packed) {
            char message[256];
            std::snprintf(message, sizeof message, "VYR Error: Failed to pack font %s (%d glyphs) into %dx%d.\n", path,
                          count, atlasEdge, atlasEdge);
            std::fputs(message, stdout);
            std::fflush(stdout);
            return false;
        }

        out->atlasEdge = atlasEdge;
        out->glyphs.resize(records.size());
        std::memcpy(out->glyphs.data(), records.data(), records.size() * sizeof(VYR_GlyphRecord));
        out->codePoints.clear();
        out->codePoints.reserve(codePoints.size());
        for (int i = 0; i < count; ++i) out->codePoints.emplace(static_cast<uint32_t>(codePoints[i]), i);

        out->rgba.resize(coverage.size() * 4);
        for (size_t i = 0; i < coverage.size(); ++i) {
            uint8_t* p = &out->rgba[i * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = coverage[i];
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

VYR_Font* LoadFontUncached(GraphicsDevice* device, const char* path, float pixelSize, int charCount) {
    if (!device || !path || !(pixelSize > 0) || charCount < 1) return nullptr;
    auto image = std::make_unique<FontAtlasImage>();
    if (!BuildFontAtlas(path, pixelSize, kFontAtlasEdge, image.get())) return nullptr;

    VYR_Texture* atlas = nullptr;
    const bool ran = RunOnMainThread(
        [&] { atlas = CreateMipmappedTexture(device, image->rgba.data(), image->atlasEdge, image->atlasEdge); });
    if (!ran || !atlas) return nullptr;

    auto* font = new (std::nothrow) VYR_Font;
    if (!font) {
        PostToMainThread([atlas] { ReleaseTexture(atlas); });
        return nullptr;
    }
    font->atlas = atlas;
    font->glyphs = std::move(image->glyphs);
    font->atlasWidth = image->atlasEdge;
    font->atlasHeight = image->atlasEdge;
    font->pixelSize = pixelSize;
    font->glyphCount = static_cast<int32_t>(font->glyphs.size());
    font->codePoints = std::move(image->codePoints);
    return font;
}

void FreeFont(VYR_Font* font) {
    if (!font) return;
    if (VYR_Texture* atlas = font->atlas) PostToMainThread([atlas] { ReleaseTexture(atlas); });
    delete font;
}

}  // namespace vh::platform

namespace {

bool FontUsable(const VYR_Font* font) {
    return !font->glyphs.empty() && font->atlas && font->glyphCount > 0 && font->atlasWidth > 0 &&
           font->atlasHeight > 0;
}

}  // namespace

VYR_Font* VYR_LoadFont(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount) {
    if (!device || !path) return nullptr;
    return vh::platform::AcquireFont(device, path, pixelSize, firstChar, charCount);
}

void VYR_UnloadFont(VYR_Font* font) { vh::platform::ReleaseFontHandle(font); }

void VYR_DrawText(GraphicsDevice* device, VYR_Font* font, VYR_Vec2 position, const char* text, const VYR_Color* color) {
    if (!device || !font || !text || !color || !FontUsable(font)) return;
    const std::string_view view(text);
    const float aw = static_cast<float>(font->atlasWidth);
    const float ah = static_cast<float>(font->atlasHeight);
    float pen = position.x;
    for (size_t pos = 0; pos < view.size();) {
        const uint32_t cp = vh::platform::DecodeUtf8(view, pos);
        const auto it = font->codePoints.find(cp);
        if (it == font->codePoints.end()) continue;
        const VYR_GlyphRecord& g = font->glyphs[static_cast<size_t>(it->second)];
        const float left = std::floor(pen + g.xoff + 0.5f);
        const float right = std::floor(pen + g.xoff2 + 0.5f);
        const float top = std::floor(position.y + g.yoff + 0.5f);
        const float bottom = std::floor(position.y + g.yoff2 + 0.5f);
        const VYR_Vec2 corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        device->AppendQuad(font->atlas, corners, g.x0 / aw, g.y0 / ah, g.x1 / aw, g.y1 / ah, *color);
        pen += g.xadvance;
    }
}

void VYR_MeasureText(GraphicsDevice* device, VYR_Font* font, const char* text, float* width, float* height) {
    if (!device || !font) return;
    float w = 0, h = 0;
    if (FontUsable(font) && text && *text) {
        const std::string_view view(text);
        float bottom = -100000.0f, top = 100000.0f;
        bool any = false;
        for (size_t pos = 0; pos < view.size();) {
            const auto it = font->codePoints.find(vh::platform::DecodeUtf8(view, pos));
            if (it == font->codePoints.end()) continue;
            const VYR_GlyphRecord& g = font->glyphs[static_cast<size_t>(it->second)];
            w += g.xadvance;
            bottom = std::max(bottom, g.yoff2);
            top = std::min(top, g.yoff);
            any = true;
        }
        h = any ? bottom - top : 0.0f;
    }
    if (width) *width = w;
    if (height) *height = h;
}
