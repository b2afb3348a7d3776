#include "bindings/renderer_state.h"

#include "framework2d/tile_map.h"
#include "platform/vyr_platform.h"

namespace Renderer {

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
std::vector<SpriteEntry*> spriteSlots;
std::unordered_map<std::string, VYR_Texture*> backgroundCache;

SpriteEntry* FindSpriteEntry(int64_t id) {
    if (id >= 0 && id < int64_t(spriteSlots.size()))
        if (SpriteEntry* entry = spriteSlots[size_t(id)]) return entry;
    auto it = sprites.find(id);
    return it == sprites.end() ? nullptr : &it->second;
}

void SetSpriteEntry(int64_t id, const SpriteEntry& entry) {
    auto it = sprites.insert_or_assign(id, entry).first;
    if (id < 0 || id >= kDenseSpriteIds) return;
    if (size_t(id) >= spriteSlots.size()) spriteSlots.resize(size_t(id) + 1, nullptr);
    spriteSlots[size_t(id)] = &it->second;
}

namespace {

void ForgetSlot(int64_t id) {
    if (id < 0 || id >= int64_t(spriteSlots.size())) return;
    spriteSlots[size_t(id)] = nullptr;
    // Slots past the last live instance go, so destroying the newest sprites
    // gives their slots back.
    while (!spriteSlots.empty() && !spriteSlots.back()) spriteSlots.pop_back();
}

}  // namespace

bool EraseSpriteEntry(int64_t id) {
    if (sprites.erase(id) == 0) return false;
    ForgetSlot(id);
    return true;
}

void EraseSpritesOfSheet(int64_t sheetId) {
    for (auto it = sprites.begin(); it != sprites.end();) {
        if (it->second.sheetId != sheetId) {
            ++it;
            continue;
        }
        const int64_t id = it->first;
        it = sprites.erase(it);
        ForgetSlot(id);
    }
}

void ForgetRegisteredTexture(VYR_Texture* texture) {
    if (!texture) return;
    // A map that borrowed it keeps its last baked image and bakes nothing
    // until it has a tileset again, as a map without one does.
    for (auto& [id, map] : tileMaps) TileMap_ForgetTileset(map, texture);
}

void ReleaseDeviceResources() {
    {
        std::lock_guard lock(engineMutex);
        // The target is one of the textures freed below.
        currentRenderTarget = nullptr;
        sprites.clear();
        spriteSlots.clear();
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
}

}  // namespace Renderer
