#pragma once
// The process's one game window and one graphics device, and the renderer's
// registries through which scripts name textures, fonts, tile maps, sprite
// sheets, sprites and background images by integer id.
//
// Registry rules: every stored value is owned by its registry; an id is the
// counter's value at a successful registration (a failed creation takes no
// id); ids are never reused while the device lives. Texture ids start at 1 (0
// and below select the back buffer), the others at 0; the device's teardown
// frees everything and resets every counter.
//
// Locking: engineMutex guards textures, tileMaps, spriteSheets, sprites and
// backgroundCache, their counters and the objects reached through them; hold
// it for a whole lookup and use. The job worker takes it for background
// images. Lock order: the audio mutex before engineMutex, never the other way.
// Not guarded, main thread only: fonts, nextFontId, clearColor, graphicsDevice
// and gameWindow.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework2d/sprite_sheet.h"
#include "platform/vyr_types.h"

struct TileMap;
struct VYR_Font;
struct VYR_Texture;
struct VYR_Window;

namespace Game {
class Settings;
}

namespace Renderer {

struct TextureEntry {
  VYR_Texture* texture = nullptr;  // owned; never null in a stored entry
  int32_t width = 0;               // the size given at creation
  int32_t height = 0;
};

struct SpriteEntry {
  int64_t sheetId = 0;  // the spriteSheets id the instance was created from
  Sprite sprite;
};

extern GraphicsDevice* graphicsDevice;
extern VYR_Color clearColor;                // opaque black at start
extern VYR_Texture* currentRenderTarget;    // not owned; null is the back buffer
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

// The back buffer is the screen's size in full-screen modes, the configured
// window size otherwise. Null (logged) when the platform cannot create it; the
// current device is then left as it was. makeCurrent stores the device in
// graphicsDevice.
GraphicsDevice* CreateGraphicsDevice(VYR_Window* window, bool makeCurrent, const Game::Settings& settings);
// Frees every registry entry, resets the counters and destroys the device.
// Nothing at all without a device.
void DestroyGraphicsDevice();
GraphicsDevice* GetGraphicsDevice();

// Clears the current render target with clearColor.
void BeginFrame();
// Draws the pending batch and presents, when a device exists.
void Present();
// One-pixel outline of the rectangle.
void DrawRectOutline(float x, float y, float width, float height, VYR_Color color);

}  // namespace Renderer

namespace Window {

extern VYR_Window* gameWindow;  // owned

// Creates the game window and stores it in gameWindow; null when the platform
// failed (no log line here: the caller reports it).
VYR_Window* Create(int32_t width, int32_t height, const char* title);
// False, silently, without a window.
bool Destroy();
VYR_Window* GetWindow();
// Nonzero: borderless, covering the primary screen; 0: captioned window of its
// stored client size, centred. Nothing without a window.
void SetFullscreenMode(int32_t videoMode);

}  // namespace Window
