#pragma once
// The renderer's registries through which scripts name textures, fonts, tile
// maps, sprite sheets, sprites and background images by integer id.
//
// Registry rules: every stored value is owned by its registry; an id is the
// counter's value at a successful registration (a failed creation takes no
// id); ids are never reused while the device lives. Texture ids start at 1 (0
// and below select the back buffer), the others at 0; the device's teardown
// frees everything and resets every counter (the renderer binder hands the
// shell ReleaseDeviceResources for that).
//
// Locking: engineMutex guards textures, tileMaps, spriteSheets, sprites and
// backgroundCache, their counters and the objects reached through them; hold
// it for a whole lookup and use. The job worker takes it for background
// images. Lock order: the audio mutex before engineMutex, never the other way.
// Not guarded, main thread only: fonts and nextFontId.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework2d/sprite_sheet.h"

struct TileMap;
struct VYR_Font;
struct VYR_Texture;

namespace Renderer {

// Untinted drawing: leaves a texture's texels as they are.
inline constexpr VYR_Color kWhite{1, 1, 1, 1};

struct TextureEntry {
    VYR_Texture* texture = nullptr;  // owned; never null in a stored entry
    int32_t width = 0;               // the size given at creation
    int32_t height = 0;
};

struct SpriteEntry {
    int64_t sheetId = 0;  // the spriteSheets id the instance was created from
    Sprite sprite;
};

extern VYR_Texture* currentRenderTarget;  // not owned; null is the back buffer
extern std::mutex engineMutex;
extern std::unordered_map<int64_t, TextureEntry> textures;
extern int64_t nextTextureId;
extern std::unordered_map<int64_t, VYR_Font*> fonts;
extern int64_t nextFontId;
extern std::unordered_map<int64_t, TileMap*> tileMaps;
extern int64_t nextTileMapId;
extern std::unordered_map<int64_t, SpriteSheet*> spriteSheets;
extern int64_t nextSpriteSheetId;
extern std::unordered_map<int64_t, SpriteEntry> sprites;
extern int64_t nextSpriteId;
// Keyed by the full resolved file path, byte for byte.
extern std::unordered_map<std::string, VYR_Texture*> backgroundCache;

// The backgroundCache key of a script's image path: the resolved path. The
// draw, the preload and the release all key through it.
std::string BackgroundCacheKey(std::string_view path);

// Puts the image into backgroundCache unless its key is there already; true
// when it is there afterwards. False without a device or when the image does
// not load. Runs on the job worker: the load waits for its upload on the main
// thread, so engineMutex is held only around the lookup and the insert.
bool PreloadBackgroundTexture(const char* path);
// Removes the image's entry and releases its texture reference; true when
// there was an entry. A draw already batched this frame still shows it: the
// platform frees the texture on the main thread after the pending batch.
bool ReleaseBackgroundTexture(const char* path);

// Sprite instances by id without hashing, for the draws made every frame:
// ids count up from 0 and are never reused while the device lives, so the
// first kDenseSpriteIds of them index spriteSlots, each null or pointing into
// `sprites` (whose entries never move). Later ids, and entries put into
// `sprites` by other means, are found through the map. Callers of the
// functions below hold engineMutex, as for `sprites` itself.
inline constexpr int64_t kDenseSpriteIds = int64_t{1} << 20;  // at most 8 MB of slots
extern std::vector<SpriteEntry*> spriteSlots;
SpriteEntry* FindSpriteEntry(int64_t id);
// Registers the instance under the id, replacing any there.
void SetSpriteEntry(int64_t id, const SpriteEntry& entry);
// Every removal from `sprites` goes through here (or ReleaseDeviceResources),
// so that no slot outlives its entry.
bool EraseSpriteEntry(int64_t id);
void EraseSpritesOfSheet(int64_t sheetId);

// Runs whenever a texture leaves `textures` (a script's destroy, a video's
// stop), with engineMutex held and before the texture itself is freed, so
// that nothing registered keeps borrowing it.
void ForgetRegisteredTexture(VYR_Texture* texture);

// Frees every registry entry and resets the counters; the current render
// target is forgotten (it is one of the freed textures). Called by the
// shell's device teardown, while the device still exists, after the job
// worker (the only other user of the background cache) has been joined.
void ReleaseDeviceResources();

}  // namespace Renderer
