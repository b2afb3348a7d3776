// Renderer members 31 to 43: tile maps. Each validates its arguments, looks
// the map up under engineMutex and forwards to the 2D framework; loads read
// their files before the lock is taken. Script Ints that the framework takes
// as 32-bit values answer the failure result when they do not fit, rather
// than wrapping to another cell, tile or size.

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "framework2d/tile_map.h"
#include "framework2d/tile_map_loader.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"

namespace Renderer {
namespace {

// Both ends count as fitting: 2147483647 passes, while 2147483648 fails, which a bare cast would
// turn into -2147483648.
bool FitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

template <typename... T>
bool AllFitInt32(T... values) {
    // The fold stops at the first value that does not fit, so a caller may cast every value it
    // passed once this has answered true.
    return (FitsInt32(values) && ...);
}

// Caller holds engineMutex.
TileMap* FindMap(std::int64_t id) {
    // find rather than operator[], which would store a null map under an unknown id and break the
    // rule that a stored value is owned and usable.
    auto it = tileMaps.find(id);
    return it == tileMaps.end() ? nullptr : it->second;
}

// Caller holds engineMutex.
std::int64_t Register(TileMap* map) {
    // The first map after a reset gets id 0, so success is tested as id >= 0. The counter moves on
    // here, which is why callers come only with a map that is not null.
    const std::int64_t id = nextTileMapId++;
    tileMaps[id] = map;
    return id;
}

std::int64_t LoadTileMap(std::string_view path) {
    GraphicsDevice* device = graphicsDevice;
    // The resolved path is handed on as a C string, which ends at the first NUL: without this test
    // "a.map", a NUL and "x" would quietly load "a.map".
    if (!device || path.empty() || path.find('\0') != std::string_view::npos) return -1;
    // The files are read without the lock; the map is private until registered.
    const std::string resolved = Assets::ResolvePath(path);
    TileMap* map = TileMap_Load(device, resolved.c_str(), nullptr);
    if (!map) return -1;
    // Taken only now, so a slow read does not hold up the job worker or a draw that needs
    // engineMutex.
    std::lock_guard lock(engineMutex);
    return Register(map);
}

std::int64_t CreateTileMap(std::int64_t width, std::int64_t height, std::int64_t tileWidth, std::int64_t tileHeight,
                           std::int64_t tilesetTexture) {
    // The lower bounds and the 32-bit check both come before the casts below: a width of
    // 4294967297 is above 0 but would be cut to 1.
    if (!graphicsDevice || width < 1 || height < 1 || tileWidth < 1 || tileHeight < 1 ||
        !AllFitInt32(width, height, tileWidth, tileHeight)) {
        return -1;
    }
    // One lock covers the texture lookup, the creation and the registration.
    // ForgetRegisteredTexture reaches only maps in tileMaps, so if the texture were destroyed
    // before the new map was registered there, the map would keep borrowing a freed tileset.
    std::lock_guard lock(engineMutex);
    auto texture = textures.find(tilesetTexture);
    // Texture ids start at 1, so the back buffer's 0 and negative ids end here as well: a map
    // cannot be created without a registered texture.
    if (texture == textures.end()) return -1;
    TileMap* map = TileMap_Create(graphicsDevice, std::int32_t(width), std::int32_t(height), std::int32_t(tileWidth),
                                  std::int32_t(tileHeight), texture->second.texture);
    // A failed creation answers -1 and uses up no id.
    return map ? Register(map) : -1;
}

bool DestroyTileMap(std::int64_t id) {
    std::lock_guard lock(engineMutex);
    auto it = tileMaps.find(id);
    if (it == tileMaps.end()) return false;
    // The map is freed through the iterator, so the entry goes second. With the lock held across
    // both steps, no other holder can find the freed pointer, and a second destroy of the same id
    // answers false.
    TileMap_Free(it->second);
    tileMaps.erase(it);
    return true;
}

// Bakes change the target only for their own drawing: the script's target is
// selected again afterwards.
bool BakeTileMap(std::int64_t id) {
    if (!graphicsDevice) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    TileMap_Bake(graphicsDevice, map);
    // A null currentRenderTarget selects the back buffer. Without this call the script's next
    // draws would land wherever the bake had been drawing. It runs under the same lock, since
    // currentRenderTarget is cleared under it at teardown.
    VYR_SetRenderTarget(graphicsDevice, currentRenderTarget);
    // True tells that the map exists, not that anything was baked: a map whose tileset was
    // forgotten bakes nothing and still answers true.
    return true;
}

bool BakeTileMapTile(std::int64_t id, std::int64_t column, std::int64_t row) {
    if (!graphicsDevice || !AllFitInt32(column, row)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    // Column and row are only known to fit 32 bits here; they are not compared with the map's size
    // before the call.
    TileMap_BakeTile(graphicsDevice, map, std::int32_t(column), std::int32_t(row));
    VYR_SetRenderTarget(graphicsDevice, currentRenderTarget);
    return true;
}

bool SetTileRegion(std::int64_t id, std::int64_t tile, std::int64_t x, std::int64_t y, std::int64_t width,
                   std::int64_t height) {
    // Tile index 0 is accepted, a width or height of 0 is not. The position x, y has no lower
    // bound here and only has to fit.
    if (tile < 0 || width <= 0 || height <= 0 || !AllFitInt32(tile, x, y, width, height)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    // False also for an index too large for the tables to grow to.
    return map && TileMap_SetTileRegion(map, std::int32_t(tile), std::int32_t(x), std::int32_t(y), std::int32_t(width),
                                        std::int32_t(height));
}

bool DrawTileMap(std::int64_t id, std::int64_t viewX, std::int64_t viewY, std::int64_t playerX, std::int64_t playerY) {
    if (!graphicsDevice) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    // No 32-bit check is needed for these, as a conversion to float rounds instead of wrapping.
    // Whole numbers are exact up to 16777216; 16777217 becomes 16777216.
    TileMap_Draw(graphicsDevice, map, VYR_Vec2{float(viewX), float(viewY)}, VYR_Vec2{float(playerX), float(playerY)});
    return true;
}

bool DrawTileMapBaked(std::int64_t id) {
    if (!graphicsDevice) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    // A map with no baked image answers false, so the script can tell this from a finished draw.
    if (!map || !map->bakedTarget) return false;
    // Starting from 0 makes a size query that writes nothing end in the failure below.
    int w = 0, h = 0;
    VYR_GetTextureSize(map->bakedTarget, &w, &h);
    if (w <= 0 || h <= 0) return false;
    // Serves as source and destination alike, so the image is drawn unscaled from the origin: one
    // of 640 by 480 covers 0, 0 to 640, 480.
    const VYR_Rect whole{0, 0, float(w), float(h)};
    VYR_DrawTextureRegion(graphicsDevice, map->bakedTarget, &whole, &whole, 0.0f, VYR_Vec2{0, 0}, 0, &kWhite);
    return true;
}

bool SetTile(std::int64_t id, std::int64_t column, std::int64_t row, std::int64_t tile) {
    if (!AllFitInt32(column, row, tile)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    // The call's outcome is not passed on: true means only that the ids and values were usable and
    // the map was found.
    TileMap_SetTile(map, std::int32_t(column), std::int32_t(row), std::int32_t(tile));
    return true;
}

bool SetTileOnLayer(std::int64_t id, std::int64_t layer, std::int64_t column, std::int64_t row, std::int64_t tile) {
    if (!AllFitInt32(layer, column, row, tile)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    TileMap_SetTileOnLayer(map, std::int32_t(layer), std::int32_t(column), std::int32_t(row), std::int32_t(tile));
    return true;
}

bool AddTileAnimation(std::int64_t id, std::int64_t tile) {
    if (!FitsInt32(tile)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    // An unknown id stops at the null test, before the framework is called; otherwise the
    // framework's own answer is returned, unlike in SetTile.
    return map && TileMap_AddTileAnimation(map, std::int32_t(tile));
}

bool AddTileAnimationFrame(std::int64_t id, std::int64_t tile, std::int64_t frameTile, double duration) {
    if (!AllFitInt32(tile, frameTile)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    return map && TileMap_AddTileAnimationFrame(map, std::int32_t(tile), std::int32_t(frameTile), float(duration));
}

bool DrawTileMapAnimated(std::int64_t id, std::int64_t viewX, std::int64_t viewY, std::int64_t viewWidth,
                         std::int64_t viewHeight) {
    // The view is passed on in 32-bit integers, so it is checked here, where DrawTileMap converts
    // its positions to float and need not.
    if (!graphicsDevice || !AllFitInt32(viewX, viewY, viewWidth, viewHeight)) return false;
    std::lock_guard lock(engineMutex);
    TileMap* map = FindMap(id);
    if (!map) return false;
    TileMap_DrawAnimated(graphicsDevice, map, std::int32_t(viewX), std::int32_t(viewY), std::int32_t(viewWidth),
                         std::int32_t(viewHeight));
    return true;
}

}  // namespace

// Only stores functions, so it needs neither a device nor the lock; each member that needs a
// device tests for it when called.
void AttachHostApiTileMaps(Game::Scripting::HostApiRenderer& api) {
    api.loadTileMap = LoadTileMap;
    api.destroyTileMap = DestroyTileMap;
    api.bakeTileMap = BakeTileMap;
    api.createTileMap = CreateTileMap;
    api.setTileRegion = SetTileRegion;
    api.drawTileMap = DrawTileMap;
    api.drawTileMapBaked = DrawTileMapBaked;
    api.bakeTileMapTile = BakeTileMapTile;
    api.setTile = SetTile;
    api.setTileOnLayer = SetTileOnLayer;
    api.addTileAnimation = AddTileAnimation;
    api.addTileAnimationFrame = AddTileAnimationFrame;
    api.drawTileMapAnimated = DrawTileMapAnimated;
}

}  // namespace Renderer
