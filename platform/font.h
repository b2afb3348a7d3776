#pragma once
// Fonts and text: one 4096x4096 atlas per font file and pixel size, packed
// once at load time with stb_truetype, holding every glyph the font has for
// the code points 32 to 65535 (at most 32000). Drawing and measuring decode
// UTF-8; no kerning, no line breaking, no fallback glyph: code points the
// font lacks (line feeds included) are skipped without moving the pen.

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/vyr_types.h"

// One packed glyph, laid out as stb_truetype's packed-character record.
struct VYR_GlyphRecord {
    uint16_t x0, y0, x1, y1;  // box in atlas pixels
    float xoff, yoff;         // quad top-left relative to the pen (y down)
    float xadvance;           // pen advance
    float xoff2, yoff2;       // quad bottom-right relative to the pen
};

// A glyph as drawing and measuring read it: the record's pen offsets and
// advance, and its atlas box already divided into texture coordinates.
struct VYR_GlyphQuad {
    float box[4];  // edges from the pen: left, right, top, bottom (xoff, xoff2, yoff, yoff2)
    float xadvance;
    float u0, v0, u1, v1;
    int32_t index;  // into glyphs; -1: the font has no glyph for the code point
};

struct VYR_Font {
    VYR_Texture* atlas = nullptr;         // white RGBA, coverage in alpha, full mip chain
    std::vector<VYR_GlyphRecord> glyphs;  // in code-point order
    int32_t atlasWidth = 0;
    int32_t atlasHeight = 0;
    float pixelSize = 0;
    int32_t glyphCount = 0;
    std::unordered_map<uint32_t, int32_t> codePoints;  // code point -> glyph index
    // Nearly all UI text lies below this code point: a direct table spares it
    // the map's hashing, twice per glyph for a label that measures and draws.
    // Filled by the loader from the map and the records; a record made any
    // other way leaves lowGlyphsReady false and is read through the map.
    static constexpr uint32_t kLowGlyphs = 256;
    std::array<VYR_GlyphQuad, kLowGlyphs> lowGlyphs{};
    bool lowGlyphsReady = false;
};

// Through the font cache, keyed by all four arguments (firstChar and
// charCount select nothing: every font carries the same glyph set; charCount
// only has to be at least 1). Null for a null device or a failed load.
VYR_Font* VYR_LoadFont(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount);
// One release per load; freed with the last.
void VYR_UnloadFont(VYR_Font* font);
// position.x is the starting pen, position.y the baseline.
void VYR_DrawText(GraphicsDevice* device, VYR_Font* font, VYR_Vec2 position, const char* text, const VYR_Color* color);
// Advance width and ink height of the glyphs present; 0 x 0 for empty text.
void VYR_MeasureText(GraphicsDevice* device, VYR_Font* font, const char* text, float* width, float* height);

namespace vh::platform {

inline constexpr int kFontAtlasEdge = 4096;
inline constexpr int kFontMaxGlyphs = 32000;

// Decodes one code point at text[pos] and advances pos (always by at least
// one byte). No overlong or surrogate checks; a cut sequence yields the bits
// read so far; a stray continuation byte or 0xF8-0xFF yields 0.
uint32_t DecodeUtf8(std::string_view text, size_t& pos);

// The glyph drawing and measuring use for a code point (index -1 when the
// font has none): from the direct table where it holds the code point, else
// from the map. Both give the same glyph.
VYR_GlyphQuad FindGlyph(const VYR_Font& font, uint32_t codePoint);

// The CPU half of a font load (any thread): the glyph records, the code-point
// map and the atlas pixels with every mip level. False on failure; a packing
// failure prints its message to standard output.
//
// Glyphs fill the atlas from the top, and the rest of every level is blank
// (255, 255, 255, 0): a level keeps only its top `rows` rows, the ones that
// can differ from blank. Each level is the one below it halved, every 2x2
// block averaged in pairs with rounding up: across a row, down a column,
// then the two, ((a + b + 1) / 2 + (c + d + 1) / 2 + 1) / 2 in integers.
struct FontAtlasLevel {
    int edge = 0;               // width and height of the level
    int rows = 0;               // rows held in rgba; the rows below are blank
    std::vector<uint8_t> rgba;  // edge * rows * 4
};
struct FontAtlasImage {
    std::vector<VYR_GlyphRecord> glyphs;
    std::unordered_map<uint32_t, int32_t> codePoints;
    std::vector<FontAtlasLevel> levels;  // level 0 (atlasEdge) down to 1 x 1
    int atlasEdge = 0;
};
[[nodiscard]] bool BuildFontAtlas(const char* path, float pixelSize, int atlasEdge, FontAtlasImage* out);

// Where font loads spent their time since the last reset, summed over loads
// (for the font-load benchmark). Each figure is the wall time of that step.
struct FontLoadStats {
    double readMs = 0;       // file, validation and the list of code points
    double packMs = 0;       // glyph boxes and their places in the atlas
    double rasteriseMs = 0;  // glyph coverage into the atlas
    double pixelsMs = 0;     // RGBA atlas and its mip levels on the CPU
    double uploadMs = 0;     // texture storage and upload on the main thread
};
FontLoadStats GetFontLoadStats();
void ResetFontLoadStats();

// The cache's loader: builds the atlas and uploads it on the main thread.
VYR_Font* LoadFontUncached(GraphicsDevice* device, const char* path, float pixelSize, int charCount);
// Frees the atlas (on the main thread) and the record.
void FreeFont(VYR_Font* font);

}  // namespace vh::platform
