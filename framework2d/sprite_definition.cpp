/*
 * Applies sprite definition text line by line, with the load state as the memory between lines.
 * Path, tile size and colour lines store settings there; animation lines append to animDefs and
 * use the settings in force at that moment, so the order of lines matters. The state's current
 * field is the index of the animation opened by ANIM, or -1 when none is open, and decides where
 * later frame lines go. An animation line that fails to scan is dropped and leaves the state as it
 * was.
 */
#include "framework2d/sprite_definition.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vyr_platform.h"

namespace {

// snprintf ends the copy with a NUL and cuts a longer path at kSpritePathSize - 1 characters, so
// the array cannot overflow.
void CopyPath(char (&dest)[kSpritePathSize], const char* text) { std::snprintf(dest, sizeof dest, "%s", text); }

void AddDef(SpriteSheetLoadState* state, const char* name, int32_t loop, const std::string& textureName) {
    state->animDefs.push_back(SpriteAnimDef{.name = name, .loop = loop, .frames = {}, .textureName = textureName});
}

// The frame of one tile of a tileset texture, counted row by row. False when
// there is no texture, no tile size, or the texture is narrower than one tile
// (no columns to count in).
bool TileFrame(const SpriteSheetLoadState* state, VYR_Texture* texture, int index, float duration, SpriteFrame& out) {
    if (!texture || state->tileW <= 0 || state->tileH <= 0) return false;
    int width = 0, height = 0;
    VYR_GetTextureSize(texture, &width, &height);
    const int columns = width / state->tileW;
    // A 64-pixel texture with 16-pixel tiles has 4 columns, so index 6 is column 2, row 1, and its
    // frame starts at x 32, y 16.
    if (columns <= 0) return false;
    // In 64 bits: a large index must not overflow; the result wraps like any
    // int32 conversion.
    const int64_t column = int64_t(index) % columns;
    const int64_t row = int64_t(index) / columns;
    out = SpriteFrame{.x = int32_t(column * state->tileW),
                      .y = int32_t(row * state->tileH),
                      .w = state->tileW,
                      .h = state->tileH,
                      .duration = duration,
                      .cx = 0.0f,
                      .cy = 0.0f,
                      .cw = float(state->tileW),
                      .ch = float(state->tileH)};
    return true;
}

// The definition is added before the texture is requested, so the name exists, with no frames,
// even when the texture or tile size cannot be used.
void DefTile(SpriteSheetLoadState* state, const char* line) {
    char name[32] = {};
    int index = 0;
    if (std::sscanf(line, "DEF_TILE %31s %d", name, &index) < 2) return;
    const std::string tileset = state->tilesetPath;
    AddDef(state, name, 0, tileset);
    // Kept as an index because a reference into animDefs would dangle if the vector grew.
    const size_t at = state->animDefs.size() - 1;
    VYR_Texture* texture = SpriteSheet_GetTexture(state, tileset);
    SpriteFrame frame;
    if (TileFrame(state, texture, index, 0.0f, frame)) state->animDefs[at].frames.push_back(frame);
    // Closes any open ANIM: FRAME and INDEX lines are then ignored, while COLLISION_RECT falls
    // back to the last definition, which is this tile.
    state->current = -1;
}

void AnimStrip(SpriteSheetLoadState* state, const char* line) {
    char name[32] = {};
    char path[kSpritePathSize] = {};
    int loop = 0, count = 0;
    float fps = 0.0f;
    // All five fields are required. A shorter line returns here, before the open animation is
    // closed.
    if (std::sscanf(line, "ANIM_STRIP %31s %d %255s %d %f", name, &loop, path, &count, &fps) < 5) return;
    AddDef(state, name, loop, path);
    const size_t at = state->animDefs.size() - 1;
    state->current = -1;
    VYR_Texture* texture = SpriteSheet_GetTexture(state, path);
    if (!texture || count <= 0) return;
    int width = 0, height = 0;
    VYR_GetTextureSize(texture, &width, &height);
    // More frames than pixel columns would all be zero pixels wide; such a
    // count (up to two billion) is refused rather than allocated.
    if (count > width) return;
    // Integer division: a 100-pixel strip of 3 frames gives 33-pixel frames at x 0, 33 and 66, and
    // the last pixel column is unused.
    const int frameW = width / count;
    const float duration = 1.0f / fps;  // fps 0: a frame that never ends
    std::vector<SpriteFrame>& frames = state->animDefs[at].frames;
    frames.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        frames.push_back(SpriteFrame{.x = i * frameW,
                                     .y = 0,
                                     .w = frameW,
                                     .h = height,
                                     .duration = duration,
                                     .cx = 0.0f,
                                     .cy = 0.0f,
                                     .cw = float(frameW),
                                     .ch = float(height)});
    }
}

// Overwrites the rectangle of frames that already exist. Frames added by later lines keep their
// own, so this line has to follow the frames it is meant for.
void CollisionRect(SpriteSheetLoadState* state, const char* line) {
    float cx = 0, cy = 0, cw = 0, ch = 0;
    if (std::sscanf(line, "COLLISION_RECT %f %f %f %f", &cx, &cy, &cw, &ch) < 4) return;
    int target = state->current;
    // With no animation open, the last definition is the target, which lets the line follow
    // DEF_TILE, ANIM_STRIP or END.
    if (target < 0) target = int(state->animDefs.size()) - 1;
    if (target < 0) return;
    for (SpriteFrame& frame : state->animDefs[size_t(target)].frames) {
        frame.cx = cx;
        frame.cy = cy;
        frame.cw = cw;
        frame.ch = ch;
    }
}

void Frame(SpriteSheetLoadState* state, const char* line) {
    if (state->current < 0) return;
    int x = 0, y = 0, w = 0, h = 0;
    float duration = 0, cx = 0, cy = 0, cw = 0, ch = 0;
    const int n = std::sscanf(line, "FRAME %d %d %d %d %f %f %f %f %f", &x, &y, &w, &h, &duration, &cx, &cy, &cw, &ch);
    // The collision rectangle is given whole or not at all; a line with 6 to 8 numbers is dropped.
    if (n != 5 && n != 9) return;
    // Without a rectangle the whole frame collides: FRAME 0 0 16 24 0.1 gets 0 0 16 24.
    if (n == 5) {
        cx = 0;
        cy = 0;
        cw = float(w);
        ch = float(h);
    }
    state->animDefs[size_t(state->current)].frames.push_back(
        SpriteFrame{.x = x, .y = y, .w = w, .h = h, .duration = duration, .cx = cx, .cy = cy, .cw = cw, .ch = ch});
}

void Index(SpriteSheetLoadState* state, const char* line) {
    if (state->current < 0) return;
    int index = 0;
    float duration = 0;
    if (std::sscanf(line, "INDEX %d %f", &index, &duration) < 2) return;
    const size_t at = size_t(state->current);
    // The texture is the one recorded when ANIM opened the animation, so a later TEXTURE line does
    // not affect it. The tile size, however, is the state's present one.
    const std::string textureName = state->animDefs[at].textureName;
    VYR_Texture* texture = SpriteSheet_GetTexture(state, textureName);
    SpriteFrame frame;
    if (TileFrame(state, texture, index, duration, frame)) state->animDefs[at].frames.push_back(frame);
}

}  // namespace

void SpriteDef_ParseLine(SpriteSheetLoadState* state, const char* line) {
    if (!state || !line) return;
    while (*line == ' ' || *line == '\t') ++line;
    // The blanks had to go first: the formats below start with the keyword itself, and literal
    // text in a sscanf format does not skip white space.
    if (*line == '\0' || *line == '\n' || *line == '\r' || *line == '#') return;
    char word[32] = {};
    if (std::sscanf(line, "%31s", word) != 1) return;

    if (std::strcmp(word, "TEXTURE") == 0) {
        char path[kSpritePathSize] = {};
        if (std::sscanf(line, "TEXTURE %255s", path) == 1) CopyPath(state->texturePath, path);
    } else if (std::strcmp(word, "TEXTURE_PACK") == 0) {
        char path[kSpritePathSize] = {};
        char document[128] = {};
        if (std::sscanf(line, "TEXTURE_PACK %255s %127s", path, document) == 2) {
            // The document name is lowered but the path keeps its case: "art/ui.vhsp Hero" becomes
            // "art/ui.vhsp|hero".
            const std::string reference = std::string(path) + "|" + ToLowerAscii(document);
            CopyPath(state->texturePath, reference.c_str());  // cut to 255 characters
        }
    } else if (std::strcmp(word, "TILESET") == 0) {
        char path[kSpritePathSize] = {};
        int tileW = 0, tileH = 0;
        const int n = std::sscanf(line, "TILESET %255s %d %d", path, &tileW, &tileH);
        if (n >= 1) CopyPath(state->tilesetPath, path);
        // A missing number keeps the earlier tile size, so TILESET with a path alone switches the
        // texture and leaves the grid as it was.
        if (n >= 2) state->tileW = tileW;
        if (n >= 3) state->tileH = tileH;
        // The tileset also becomes the current texture, so an ANIM that follows can use INDEX
        // without a TEXTURE line of its own.
        CopyPath(state->texturePath, state->tilesetPath);
    } else if (std::strcmp(word, "KEY_COLOR") == 0) {
        float r = 0, g = 0, b = 0;
        if (std::sscanf(line, "KEY_COLOR %f %f %f", &r, &g, &b) == 3) {
            state->keyColorEnabled = true;
            state->keyColor = VYR_Color{r, g, b, 1.0f};
        }
    } else if (std::strcmp(word, "TOLERANCE") == 0) {
        int tolerance = 0;
        if (std::sscanf(line, "TOLERANCE %d", &tolerance) == 1) state->tolerance = tolerance;
    } else if (std::strcmp(word, "SCALE") == 0) {
        int scale = 0;
        // Zero and negative scales are ignored and the earlier value stays.
        if (std::sscanf(line, "SCALE %d", &scale) == 1 && scale > 0) state->scale = scale;
    } else if (std::strcmp(word, "DEF_TILE") == 0) {
        DefTile(state, line);
    } else if (std::strcmp(word, "ANIM") == 0) {
        char name[32] = {};
        int loop = 0;
        if (std::sscanf(line, "ANIM %31s %d", name, &loop) == 2) {
            // The texture path is copied into the definition here; TEXTURE lines after this one
            // apply to later animations.
            AddDef(state, name, loop, state->texturePath);
            state->current = int(state->animDefs.size()) - 1;
        }
    } else if (std::strcmp(word, "ANIM_STRIP") == 0) {
        AnimStrip(state, line);
    } else if (std::strcmp(word, "COLLISION_RECT") == 0) {
        CollisionRect(state, line);
    } else if (std::strcmp(word, "FRAME") == 0) {
        Frame(state, line);
    } else if (std::strcmp(word, "INDEX") == 0) {
        Index(state, line);
    } else if (std::strcmp(word, "END") == 0) {
        state->current = -1;
    }
}
