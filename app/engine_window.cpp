#include "app/engine_window.h"

#include "app/settings.h"
#include "framework2d/tile_map.h"
#include "platform/vyr_platform.h"

namespace Renderer {

GraphicsDevice* graphicsDevice = nullptr;
VYR_Color clearColor{0.0f, 0.0f, 0.0f, 1.0f};
VYR_Texture* currentRenderTarget = nullptr;
std::mutex engineMutex;
std::unordered_map<int64_t, TextureEntry> textures;
int64_t nextTextureId = 1;
std::unordered_map<int64_t, VYR_Font*> fonts;
int64_t nextFontId = 0;
std::unordered_map<int64_t, TileMap*> tileMaps;
int64_t nextTileMapId = 0;
std::unordered_map<int64_t, SpriteSheet*> spriteSheets;
int64_t nextSpriteSheetId = 0;
std::unordered_map<int64_t, SpriteEntry> sprites;
int64_t nextSpriteId = 0;
std::unordered_map<std::string, VYR_Texture*> backgroundCache;

GraphicsDevice* CreateGraphicsDevice(VYR_Window* window, bool makeCurrent, const Game::Settings& settings) {
  int width = settings.windowWidth;
  int height = settings.windowHeight;
  if (settings.videoMode != 0) {
    width = VYR_GetScreenMetric(0);
    height = VYR_GetScreenMetric(1);
  }
  GraphicsDevice* device =
      VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), width, height, settings.msaaSamples);
  if (!device) {
    VYR_LogError("Failed to create graphics device");
    return nullptr;
  }
  VYR_Log("Graphics device created: %dx%d", width, height);
  if (makeCurrent) graphicsDevice = device;
  return device;
}

void DestroyGraphicsDevice() {
  if (!graphicsDevice) return;
  {
    std::lock_guard lock(engineMutex);
    // The target is one of the textures freed below.
    currentRenderTarget = nullptr;
    sprites.clear();
    for (auto& [id, entry] : textures)
      if (entry.texture) VYR_DestroyTexture(entry.texture);
    textures.clear();
    nextTextureId = 1;
    for (auto& [id, sheet] : spriteSheets)
      if (sheet) SpriteSheet_Free(sheet);
    spriteSheets.clear();
    nextSpriteSheetId = 0;
    nextSpriteId = 0;
    for (auto& [id, map] : tileMaps)
      if (map) TileMap_Free(map);
    tileMaps.clear();
    nextTileMapId = 0;
  }
  // Fonts are main-thread only, and the job worker (the only other user of the
  // background cache) has been joined before the device goes.
  for (auto& [id, font] : fonts)
    if (font) VYR_UnloadFont(font);
  fonts.clear();
  nextFontId = 0;
  for (auto& [path, texture] : backgroundCache)
    if (texture) VYR_DestroyTexture(texture);
  backgroundCache.clear();
  VYR_DestroyGraphicsDevice(graphicsDevice);
  graphicsDevice = nullptr;
  VYR_Log("Graphics device destroyed");
}

GraphicsDevice* GetGraphicsDevice() { return graphicsDevice; }

void BeginFrame() {
  const VYR_Color color = clearColor;
  VYR_Clear(graphicsDevice, &color);
}

void Present() {
  if (graphicsDevice) VYR_Present(graphicsDevice);
}

void DrawRectOutline(float x, float y, float width, float height, VYR_Color color) {
  const VYR_Rect rect{x, y, width, height};
  VYR_DrawRect(graphicsDevice, &rect, &color);
}

}  // namespace Renderer

namespace Window {

VYR_Window* gameWindow = nullptr;

VYR_Window* Create(int32_t width, int32_t height, const char* title) {
  gameWindow = VYR_CreateWindow(title, width, height);
  if (gameWindow) VYR_Log("Window created: %s (%dx%d)", title ? title : "", width, height);
  return gameWindow;
}

bool Destroy() {
  if (!gameWindow) return false;
  VYR_DestroyWindow(gameWindow);
  gameWindow = nullptr;
  VYR_Log("Window destroyed");
  return true;
}

VYR_Window* GetWindow() { return gameWindow; }

void SetFullscreenMode(int32_t videoMode) {
  if (gameWindow) VYR_SetFullscreen(gameWindow, videoMode);
}

}  // namespace Window
