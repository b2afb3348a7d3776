#pragma once
// Sprite sheet loading: one path into a SpriteSheet, from one of three
// sources that share a load state and its texture cache.
//   - the animation editor's sheet JSON (a path ending in ".json", any case):
//     frame lists over one image of a VHSP sprite document;
//   - a VHSP sprite document (".vhsprite", or "file|document" with
//     ".vhsprite" somewhere in it): one image as a one-frame animation, plus
//     "__sheet" for the same image;
//   - sprite definition text (any other path; sprite_definition.h).
//
// Texture names are plain image paths, or document references "file|doc"
// whose document name every producer lowers. Every failure is logged and
// leaves no texture loaded; nothing throws. Main thread only: callers load
// before they take the renderer's engine mutex to register the sheet.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_text.h"
#include "framework2d/sprite_anim_def.h"
#include "framework2d/sprite_sheet.h"
#include "platform/vyr_types.h"

inline constexpr int kSpritePathSize = 256;

struct SpriteSheetLoadState {
    GraphicsDevice* device = nullptr;
    // The definition text's state (sprite_definition.h).
    char texturePath[kSpritePathSize] = {};
    char tilesetPath[kSpritePathSize] = {};
    int32_t tileW = 0;
    int32_t tileH = 0;
    bool keyColorEnabled = false;  // for textures loaded from now on
    VYR_Color keyColor{0, 0, 0, 0};
    int32_t tolerance = 0;
    int32_t scale = 1;
    std::vector<SpriteAnimDef> animDefs;
    int current = -1;  // index into animDefs that frame lines extend; -1 none
    // The texture cache, keyed by exact name; parallel lists.
    std::vector<std::string> loadedNames;
    std::vector<VYR_Texture*> loadedTextures;
};

// A new sheet owned by the caller, or null (logged). A null path counts as
// empty.
SpriteSheet* SpriteSheet_Load(GraphicsDevice* device, const char* path);

// The JSON source alone (SpriteSheet_Load picks it for ".json" paths).
SpriteSheet* SpriteSheet_LoadJson(SpriteSheetLoadState* state, const std::string& path);

// The cache: an earlier load of the same name, else a new load (logged either
// way); null on failure, which is not cached, so a later request tries again.
VYR_Texture* SpriteSheet_GetTexture(SpriteSheetLoadState* state, const std::string& name);
// The sheet from the state's definitions; it takes over every cached texture.
SpriteSheet* SpriteSheet_Build(SpriteSheetLoadState* state);
// A looping one-frame animation of the whole image, one second per frame.
void SpriteSheet_AddImageAnim(SpriteSheetLoadState* state, const std::string& name, const std::string& textureName,
                              int32_t width, int32_t height);
// Releases every cached texture and empties the cache.
void SpriteSheet_ReleaseLoaded(SpriteSheetLoadState* state);

// The VHSP readers of the loader (rules in framework2d/sprite_document.h):
// the file through the file-read hook, else from the disk. Outputs are
// cleared first; false when one is missing. A file that cannot be opened logs
// "VHSP open failed".
bool ReadSpriteDocImage(const std::string& file, const std::string& name, int32_t* width, int32_t* height,
                        std::vector<uint8_t>* pixels);
bool ReadFirstSpriteDocImage(const std::string& file, std::string* name, int32_t* width, int32_t* height,
                             std::vector<uint8_t>* pixels);

// Where the sheet JSON's "sheetSpritePath" points: "assets/..." beside an
// absolute JSON path resolves against the nearest folder holding "assets";
// absolute paths stay; other paths are relative to the JSON's folder. Joined
// with "/", "." and ".." folded; "\" counts as a separator.
std::string ResolveSheetSpritePath(std::string_view jsonPath, std::string_view spritePath);
// The nearest of the file's folder and at most nine ancestors that holds an
// entry named "assets"; nothing for a path without a folder part.
std::optional<std::filesystem::path> FindAssetRootDir(std::string_view filePath);

// ASCII letters only; false when the text is shorter than the affix.
using vh::core::EndsWithNoCase;
using vh::core::StartsWithNoCase;
using vh::core::ToLowerAscii;

// Reads a whole file the way the loader's sources do: through the file-read
// hook, else from the disk (a content path missing in its exact case gets
// one case-insensitive retry). Nothing when neither has it; opened tells
// whether the disk file could be opened at all.
std::optional<std::string> ReadSpriteSourceFile(const std::string& path, bool* opened = nullptr);
