// Tile maps: sections in order are the heap helpers, creation and freeing,
// the edits, where a tile is drawn from, baking, and drawing with the
// line-of-sight shading and the animated overlays.

#include "framework2d/tile_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"

namespace {

// Builds tile maps on the heap, paints their layers into one render target and draws that image
// with sight shading, animated tiles and portals on top. Edits change cell arrays and per-index
// tables but not the painted image, so a changed cell shows after TileMap_Bake or
// TileMap_BakeTile. TileMap_TileSource turns a tile index into a texture and rectangle for baking,
// animation and portals alike. The per-index tables and lists grow by reallocation, so a pointer
// into one goes stale once an entry is added.
constexpr int32_t kInitialLayerCapacity = 4;
constexpr int32_t kInitialExtraCapacity = 4;
constexpr int32_t kInitialListCapacity = 10;  // animations, portals, triggers
// Bit 0 of a tileFlags entry; SightBlocked tests it and ignores the other bits.
constexpr int32_t kSightBlocksFlag = 1;
constexpr uint32_t kPlayerTileLogIntervalMs = 1000;
constexpr VYR_Color kWhite{1, 1, 1, 1};
constexpr VYR_Color kShade{0, 0, 0, 1};
constexpr VYR_Color kTransparent{0, 0, 0, 0};

// The time of the last "Player Tile" line; the only process-wide state here.
uint32_t gLastPlayerTileLog = 0;

// ---------------------------------------------------------------- heap helpers

template <typename T>
T* AllocZeroed(int64_t count) {
    // At least one element is requested, because calloc may answer null for a zero size and
    // callers take null to mean out of memory.
    return static_cast<T*>(std::calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(T)));
}

// Grows a per-index table so that index has an entry: to index + slack
// entries, the new ones zero. A negative index never grows a table; an index
// at or above kMaxTileTableIndex is refused (t + slack must stay small enough
// for a table that is actually allocated).
template <typename T>
bool GrowTable(T*& table, int32_t& count, int32_t index) {
    if (index < 0) return false;
    if (index < count) return true;
    // This cap also keeps the sum below from overflowing: the largest table has 2^20 - 1 + 128
    // entries.
    if (index >= kMaxTileTableIndex) return false;
    // Index 300 in a table of 256 entries gives 428 entries, so the next 127 higher indices need
    // no reallocation.
    const int32_t grownCount = index + kTileTableSlack;
    T* grown = static_cast<T*>(std::realloc(table, sizeof(T) * static_cast<size_t>(grownCount)));
    if (!grown) return false;
    // realloc leaves the added tail undefined. Zero is the neutral entry in the three tables: no
    // flags, a region of width 0 (unset), and the main tileset.
    std::memset(static_cast<void*>(grown + count), 0, sizeof(T) * static_cast<size_t>(grownCount - count));
    // Pointer and count change together, and only after success; a failed realloc leaves the old
    // block valid and still owned by the map.
    table = grown;
    count = grownCount;
    return true;
}

// Doubles an array's capacity when count has reached it; new entries zero.
template <typename T>
bool Reserve(T*& array, int32_t count, int32_t& capacity) {
    if (count < capacity) return true;
    // Refuses before the doubling could overflow int32.
    if (capacity > std::numeric_limits<int32_t>::max() / 2) return false;
    const int32_t grownCapacity = capacity < 1 ? 4 : capacity * 2;
    T* grown = static_cast<T*>(std::realloc(array, sizeof(T) * static_cast<size_t>(grownCapacity)));
    if (!grown) return false;
    std::memset(static_cast<void*>(grown + capacity), 0,
                sizeof(T) * static_cast<size_t>(grownCapacity - std::max(capacity, 0)));
    array = grown;
    capacity = grownCapacity;
    return true;
}

// Cuts text to 63 characters plus the terminator, and null becomes an empty name. The fixed "%s"
// format keeps percent signs in a name from being read as conversions.
void CopyName(char (&field)[kTileMapNameSize], const char* text) {
    std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// Float to int32 truncated toward zero, saturating (NaN gives 0): positions
// come from scripts and may lie anywhere.
int32_t TruncateToInt32(float value) {
    if (std::isnan(value)) return 0;
    // The bounds are tested first because converting an out-of-range float to an integer is
    // undefined. The limit is written as 2^31 since INT32_MAX has no exact float value.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Takes 64-bit coordinates, so callers can pass wider values without narrowing them first. Cell
// arrays are indexed without further checks once this has passed.
bool InsideMap(const TileMap* map, int64_t col, int64_t row) {
    return col >= 0 && row >= 0 && col < map->width && row < map->height;
}

// Animations are never merged: the first one for an index is the one drawn.
TileAnimation* FirstAnimation(const TileMap* map, int32_t tile) {
    // A linear search, so list order decides: when TileMap_AppendAnimation has added a second
    // entry for the same tile, that entry is not reached.
    for (int32_t i = 0; i < map->animCount; ++i)
        if (map->anims[i].tile == tile) return &map->anims[i];
    return nullptr;
}

void DrawTileAt(GraphicsDevice* device, const TileMap* map, int32_t tile, const VYR_Rect& dst, const VYR_Color& tint,
                bool useRegions) {
    const TileSource from = TileMap_TileSource(map, tile, useRegions);
    if (!from.texture) return;
    VYR_DrawTextureRegion(device, from.texture, &from.source, &dst, 0.0f, VYR_Vec2{0, 0}, 0, &tint);
}

// Draws cell (col, row) of every visible layer, in layer order.
void DrawCellLayers(GraphicsDevice* device, const TileMap* map, int32_t col, int32_t row) {
    // The caller must have checked that the cell lies inside the map; the index below is not
    // tested again.
    const VYR_Rect dst = TileMap_CellRect(map, col, row);
    const size_t cell = static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(map->width);
    for (int32_t l = 0; l < map->layerCount; ++l) {
        const TileMapLayer& layer = map->layers[l];
        // Skipping a negative cell leaves whatever the lower layers drew there visible.
        if (!layer.visible || !layer.tiles || layer.tiles[cell] < 0) continue;
        DrawTileAt(device, map, layer.tiles[cell], dst, VYR_Color{1, 1, 1, layer.opacity}, true);
    }
}

// The animated tile of a cell of layer 0 at time nowMs, when there is one.
void DrawAnimatedCell(GraphicsDevice* device, const TileMap* map, int32_t col, int32_t row, uint32_t nowMs) {
    // Reads layer 0 through baseTiles, so animated indices on higher layers stay as they were
    // baked. Callers clamp col and row to the map.
    const int32_t tile = map->baseTiles[static_cast<size_t>(col) + static_cast<size_t>(row) * map->width];
    if (tile < 0) return;
    const TileAnimation* anim = FirstAnimation(map, tile);
    if (!anim) return;
    const int32_t frame = TileMap_AnimationFrameAt(*anim, nowMs);
    if (frame < 0) return;
    // The frame's own index goes through the normal source lookup, so it may use another region or
    // tileset than the animated tile. A negative frame tile has no source and draws nothing.
    DrawTileAt(device, map, anim->frames[frame].tile, TileMap_CellRect(map, col, row), kWhite, true);
}

}  // namespace

// ---------------------------------------------------------------- creation and freeing

bool TileMap_SizeAllowed(int32_t width, int32_t height, int32_t tileW, int32_t tileH) {
    if (width < 1 || height < 1 || tileW < 1 || tileH < 1) return false;
    // In 64 bits: a product that wrapped would give a short tile array that
    // later writes overrun.
    constexpr int64_t kMaxPixels = std::numeric_limits<int32_t>::max();
    // The cell limit is 2^26, so 8192 by 8192 just fits. A 65536 by 65536 map would wrap to 0
    // cells in 32 bits and appear to pass.
    return int64_t{width} * height <= kMaxTileMapCells && int64_t{width} * tileW <= kMaxPixels &&
           int64_t{height} * tileH <= kMaxPixels;
}

// Makes every allocation first, then tests them together, so one failure path can hand the
// half-built map to TileMap_Free. The tileset stays borrowed because ownsTileset starts as false;
// a caller that wants the map to destroy it must set that flag.
TileMap* TileMap_Create(GraphicsDevice* device, int32_t width, int32_t height, int32_t tileW, int32_t tileH,
                        VYR_Texture* tileset) {
    // Checked before any allocation.
    if (!TileMap_SizeAllowed(width, height, tileW, tileH)) return nullptr;
    const int64_t cells = int64_t{width} * height;
    const int64_t bakedW = int64_t{width} * tileW;
    const int64_t bakedH = int64_t{height} * tileH;

    // The zeroed record is a valid empty map: null pointers, zero counts and currentLayer 0.
    // TileMap_Free depends on that when a later allocation fails.
    TileMap* map = AllocZeroed<TileMap>(1);
    if (!map) return nullptr;
    map->width = width;
    map->height = height;
    map->tileW = tileW;
    map->tileH = tileH;
    map->tileset = tileset;
    map->layers = AllocZeroed<TileMapLayer>(kInitialLayerCapacity);
    map->tileFlags = AllocZeroed<int32_t>(kInitialTileTableCount);
    map->regions = AllocZeroed<TileRegion>(kInitialTileTableCount);
    map->tileTileset = AllocZeroed<int32_t>(kInitialTileTableCount);
    map->extraTilesets = AllocZeroed<VYR_Texture*>(kInitialExtraCapacity);
    map->extraTilesetNames = AllocZeroed<char*>(kInitialExtraCapacity);
    map->anims = AllocZeroed<TileAnimation>(kInitialListCapacity);
    map->portals = AllocZeroed<TileMapPortal>(kInitialListCapacity);
    map->triggers = AllocZeroed<TileMapTrigger>(kInitialListCapacity);
    if (map->layers) {
        // Recorded at once, since TileMap_Free walks layerCapacity entries to find the cell
        // arrays.
        map->layerCapacity = kInitialLayerCapacity;
        map->layers[0].tiles = AllocZeroed<int32_t>(cells);  // tile 0 everywhere, not empty
    }
    if (!map->layers || !map->layers[0].tiles || !map->tileFlags || !map->regions || !map->tileTileset ||
        !map->extraTilesets || !map->extraTilesetNames || !map->anims || !map->portals || !map->triggers) {
        TileMap_Free(map);
        return nullptr;
    }
    map->layerCount = 1;
    CopyName(map->layers[0].name, "Layer 1");
    map->layers[0].visible = true;
    map->layers[0].opacity = 1.0f;
    // An alias, not a second allocation: TileMap_Free releases the array through layers[0]. Code
    // that replaces layer 0's array must update this pointer too, or the animated passes read
    // freed memory.
    map->baseTiles = map->layers[0].tiles;
    // Table counts are set only after all the arrays are known to exist, so a count never promises
    // entries behind a null pointer.
    map->tileFlagsCount = map->regionCount = map->tileTilesetCount = kInitialTileTableCount;
    map->extraCapacity = kInitialExtraCapacity;
    map->animCapacity = map->portalCapacity = map->triggerCapacity = kInitialListCapacity;
    // Made last, and its failure does not fail the map: the cells can still be edited, while
    // baking and TileMap_Draw return early. Nothing is painted here, so the caller bakes before
    // the first draw.
    map->bakedTarget =
        VYR_CreateTexture(device, static_cast<int>(bakedW), static_cast<int>(bakedH), VYR_TEXTURE_RENDER_TARGET);
    return map;
}

void TileMap_Free(TileMap* map) {
    if (!map) return;
    // Goes by capacity rather than layerCount, because a failed creation still has layerCount 0
    // while layer 0's array may exist. Unused entries are zero, and freeing null does nothing.
    if (map->layers)
        for (int32_t l = 0; l < map->layerCapacity; ++l) std::free(map->layers[l].tiles);
    std::free(map->layers);
    std::free(map->tileFlags);
    std::free(map->regions);
    std::free(map->tileTileset);
    for (int32_t i = 0; i < map->extraCount; ++i) {
        // The name doubles as the ownership mark: a null name means a borrowed texture, which is
        // left alone.
        if (!map->extraTilesetNames || !map->extraTilesetNames[i]) continue;
        VYR_DestroyTexture(map->extraTilesets[i]);
        std::free(map->extraTilesetNames[i]);
    }
    std::free(map->extraTilesets);
    std::free(map->extraTilesetNames);
    std::free(map->portals);
    std::free(map->triggers);
    // Each animation owns its frame array, so these go before the list that points to them.
    if (map->anims)
        for (int32_t i = 0; i < map->animCount; ++i) std::free(map->anims[i].frames);
    std::free(map->anims);
    VYR_DestroyTexture(map->bakedTarget);
    if (map->ownsTileset) VYR_DestroyTexture(map->tileset);
    std::free(map);
}

// ---------------------------------------------------------------- edits

void TileMap_SetTileOnLayer(TileMap* map, int32_t layer, int32_t col, int32_t row, int32_t tile) {
    if (!map || layer < 0 || layer >= map->layerCount || !InsideMap(map, col, row)) return;
    int32_t* tiles = map->layers[layer].tiles;
    if (!tiles) return;
    // Row-major: in a map 10 cells wide, column 3 of row 2 is entry 23. The value is stored
    // unchecked, so a negative one empties the cell and one beyond the table limit is kept as
    // well.
    tiles[static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(map->width)] = tile;
    // Each table grows on its own; a refused growth leaves the index without
    // an entry, which every reader treats as none.
    GrowTable(map->tileFlags, map->tileFlagsCount, tile);
    GrowTable(map->regions, map->regionCount, tile);
    GrowTable(map->tileTileset, map->tileTilesetCount, tile);
}

void TileMap_SetTile(TileMap* map, int32_t col, int32_t row, int32_t tile) {
    if (!map) return;
    // Uses currentLayer, the same layer the sight test reads, so edits made this way also change
    // what the player can see.
    TileMap_SetTileOnLayer(map, map->currentLayer, col, row, tile);
}

bool TileMap_SetTileRegion(TileMap* map, int32_t tile, int32_t x, int32_t y, int32_t w, int32_t h) {
    // A width of 0 or less can be stored but counts as no region, which returns the tile to its
    // place in the tileset grid.
    if (!map || !GrowTable(map->regions, map->regionCount, tile)) return false;
    map->regions[tile] =
        TileRegion{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
    return true;
}

bool TileMap_SetTileFlags(TileMap* map, int32_t tile, int32_t flags) {
    if (!map || !GrowTable(map->tileFlags, map->tileFlagsCount, tile)) return false;
    map->tileFlags[tile] = flags;
    return true;
}

bool TileMap_SetTileTileset(TileMap* map, int32_t tile, int32_t set) {
    if (!map || !GrowTable(map->tileTileset, map->tileTilesetCount, tile)) return false;
    // The number is not checked against extraCount here; TileMap_TileSource does that at each
    // lookup, so a tile may be assigned before its tileset is added.
    map->tileTileset[tile] = set;
    return true;
}

int32_t TileMap_AddTileset(TileMap* map, VYR_Texture* texture) {
    if (!map || !texture) return -1;
    if (map->extraCount >= map->extraCapacity) {
        // Both arrays take the new capacity; it is recorded only once both grew.
        int32_t textureCapacity = map->extraCapacity, nameCapacity = map->extraCapacity;
        // Local copies matter when the first array grows and the second does not: the shared
        // capacity stays at the old value, and the next call simply reallocates both again.
        if (!Reserve(map->extraTilesets, map->extraCount, textureCapacity) ||
            !Reserve(map->extraTilesetNames, map->extraCount, nameCapacity)) {
            return -1;
        }
        map->extraCapacity = textureCapacity;
    }
    map->extraTilesets[map->extraCount] = texture;
    // Null marks the texture as borrowed, so TileMap_Free will not destroy it.
    map->extraTilesetNames[map->extraCount] = nullptr;
    // The first extra tileset gets number 1, because 0 in tileTileset stands for the main one.
    return ++map->extraCount;
}

bool TileMap_AddTileAnimation(TileMap* map, int32_t tile) {
    if (!map) return false;
    if (FirstAnimation(map, tile)) return true;
    if (!Reserve(map->anims, map->animCount, map->animCapacity)) return false;
    // Starts with no frames and a total of 0, which TileMap_AnimationFrameAt answers with -1, so
    // the baked tile stays visible until a frame with a duration is added.
    map->anims[map->animCount++] = TileAnimation{tile, 0, nullptr, 0.0f};
    return true;
}

bool TileMap_AddTileAnimationFrame(TileMap* map, int32_t tile, int32_t frameTile, float duration) {
    if (!map || !TileMap_AddTileAnimation(map, tile)) return false;
    // Looked up after the call above, which may have moved the list; it cannot be null once that
    // call succeeded.
    TileAnimation* anim = FirstAnimation(map, tile);
    if (anim->frameCount == std::numeric_limits<int32_t>::max()) return false;
    auto* frames = static_cast<TileAnimFrame*>(
        std::realloc(anim->frames, sizeof(TileAnimFrame) * (static_cast<size_t>(anim->frameCount) + 1)));
    if (!frames) return false;
    anim->frames = frames;
    anim->frames[anim->frameCount++] = TileAnimFrame{frameTile, duration};
    // The total is the cycle length, so it must follow each added frame: durations 0.2 and 0.3
    // give a cycle of 0.5 seconds.
    anim->total += duration;
    return true;
}

// Stores the given total without comparing it with the frame durations. The frames are copied
// before the list is touched, so a failure leaves the map's animations unchanged, and the caller
// keeps its own array.
bool TileMap_AppendAnimation(TileMap* map, int32_t tile, const TileAnimFrame* frames, int32_t frameCount, float total) {
    if (!map || frameCount < 0 || (frameCount > 0 && !frames)) return false;
    TileAnimFrame* copy = nullptr;
    if (frameCount > 0) {
        copy = static_cast<TileAnimFrame*>(std::malloc(sizeof(TileAnimFrame) * static_cast<size_t>(frameCount)));
        if (!copy) return false;
        std::memcpy(copy, frames, sizeof(TileAnimFrame) * static_cast<size_t>(frameCount));
    }
    if (!Reserve(map->anims, map->animCount, map->animCapacity)) {
        std::free(copy);
        return false;
    }
    map->anims[map->animCount++] = TileAnimation{tile, frameCount, copy, total};
    return true;
}

bool TileMap_AddPortal(TileMap* map, const TileMapPortal& portal) {
    if (!map || !Reserve(map->portals, map->portalCount, map->portalCapacity)) return false;
    map->portals[map->portalCount++] = portal;
    return true;
}

bool TileMap_AddTrigger(TileMap* map, const TileMapTrigger& trigger) {
    if (!map || !Reserve(map->triggers, map->triggerCount, map->triggerCapacity)) return false;
    map->triggers[map->triggerCount++] = trigger;
    return true;
}

bool TileMap_ForgetTileset(TileMap* map, const VYR_Texture* texture) {
    if (!map || !texture || map->tileset != texture) return false;
    // The owner destroys it; the map keeps its baked image and bakes nothing
    // until it has a tileset again.
    map->tileset = nullptr;
    // Cleared along with the pointer, so a tileset set later is not destroyed as if the map had
    // loaded it.
    map->ownsTileset = false;
    return true;
}

// ---------------------------------------------------------------- where tiles come from

TileSource TileMap_TileSource(const TileMap* map, int32_t tile, bool useRegions) {
    TileSource from{nullptr, VYR_Rect{0, 0, 0, 0}};
    if (!map || tile < 0) return from;
    from.texture = map->tileset;
    int32_t set = 0;
    if (tile < map->tileTilesetCount) set = map->tileTileset[tile];
    // Extra tilesets are numbered from 1, hence the shift; any other number keeps the main tileset
    // chosen above.
    if (set >= 1 && set <= map->extraCount) from.texture = map->extraTilesets[set - 1];
    if (!from.texture) return from;
    // A region applies to whichever texture was chosen, and its coordinates are used as they are,
    // without the origin.
    if (useRegions && tile < map->regionCount && map->regions[tile].w > 0) {
        const TileRegion& r = map->regions[tile];
        from.source = VYR_Rect{r.x, r.y, r.w, r.h};
        return from;
    }
    int textureWidth = 0;
    VYR_GetTextureSize(from.texture, &textureWidth, nullptr);
    // The grid is as wide as the texture allows: 256 pixels with 32-pixel tiles gives 8 columns,
    // so tile 19 lies in column 3, row 2, at (96, 64) before the origin is added.
    int64_t columns = map->tileW > 0 ? textureWidth / map->tileW : 0;
    // A texture narrower than one tile would give 0 columns and a division by zero below; one
    // column stacks the tiles downwards instead.
    if (columns <= 0) columns = 1;
    // A set outside 1..extraCount still draws from the main tileset, but
    // without its origin.
    const int64_t ox = set == 0 ? map->originX : 0;
    const int64_t oy = set == 0 ? map->originY : 0;
    // In 64 bits: large indices times the tile size leave the 32-bit range.
    from.source = VYR_Rect{static_cast<float>(ox + int64_t{map->tileW} * (tile % columns)),
                           static_cast<float>(oy + int64_t{map->tileH} * (tile / columns)),
                           static_cast<float>(map->tileW), static_cast<float>(map->tileH)};
    return from;
}

VYR_Rect TileMap_CellRect(const TileMap* map, int32_t col, int32_t row) {
    if (!map) return VYR_Rect{0, 0, 0, 0};
    return VYR_Rect{static_cast<float>(int64_t{col} * map->tileW), static_cast<float>(int64_t{row} * map->tileH),
                    static_cast<float>(map->tileW), static_cast<float>(map->tileH)};
}

// ---------------------------------------------------------------- baking

void TileMap_Bake(GraphicsDevice* device, TileMap* map) {
    // Returns before the clear when there is no tileset, which is how a map keeps its last image
    // after TileMap_ForgetTileset.
    if (!device || !map || !map->bakedTarget || !map->tileset) return;
    VYR_SetRenderTarget(device, map->bakedTarget);
    VYR_Clear(device, &kTransparent);
    // Later layers are painted over earlier ones, with the blend mode the device has on entry.
    // Visibility and opacity are fixed into the image here, so changing either needs a new bake.
    for (int32_t l = 0; l < map->layerCount; ++l) {
        const TileMapLayer& layer = map->layers[l];
        if (!layer.visible || !layer.tiles) continue;
        const VYR_Color tint{1, 1, 1, layer.opacity};
        for (int32_t row = 0; row < map->height; ++row)
            for (int32_t col = 0; col < map->width; ++col) {
                const int32_t tile = layer.tiles[static_cast<size_t>(col) + static_cast<size_t>(row) * map->width];
                if (tile >= 0) DrawTileAt(device, map, tile, TileMap_CellRect(map, col, row), tint, true);
            }
    }
    VYR_SetRenderTarget(device, nullptr);
}

void TileMap_BakeTile(GraphicsDevice* device, TileMap* map, int32_t col, int32_t row) {
    if (!device || !map || !map->bakedTarget || !map->tileset || !InsideMap(map, col, row)) return;
    VYR_SetRenderTarget(device, map->bakedTarget);
    // Without blending the transparent fill replaces the old pixels, so the
    // cell ends up exactly as a full bake would leave it, also when the new
    // tile is empty or partly transparent.
    const int blendMode = device->BlendMode();
    VYR_SetBlendMode(device, VYR_BLEND_OPAQUE);
    const VYR_Rect cell = TileMap_CellRect(map, col, row);
    VYR_FillRect(device, &cell, &kTransparent);
    // Restored before the layers are drawn: in opaque mode the transparent pixels of an upper tile
    // would replace the layers below it.
    VYR_SetBlendMode(device, blendMode);
    DrawCellLayers(device, map, col, row);
    VYR_SetRenderTarget(device, nullptr);
}

// ---------------------------------------------------------------- drawing

void TileMap_PlayerCell(const TileMap* map, VYR_Vec2 player, int32_t* col, int32_t* row) {
    // Leaves the outputs untouched for a tile size below 1, so callers set them beforehand.
    if (!map || map->tileW < 1 || map->tileH < 1) return;
    const float tw = static_cast<float>(map->tileW), th = static_cast<float>(map->tileH);
    // Half a tile is added so the player's centre decides: with 32-pixel tiles, x = 47 gives 63 /
    // 32, cell 1, and x = 48 gives cell 2.
    if (col) *col = TruncateToInt32((player.x + tw * 0.5f) / tw);
    if (row) *row = TruncateToInt32((player.y + th * 0.5f) / th);
}

// Walks the line between the two cell centres in half-cell steps and stops at the first cell that
// blocks. From (0, 0) to (3, 0) the samples fall at x = 1.0, 1.5, 2.0, 2.5 and 3.0, so cells 1 and
// 2 are tested and cell 3 ends the walk. A cell whose corner the line barely clips can fall
// between two samples.
bool TileMap_SightBlocked(const TileMap* map, int32_t pc, int32_t pr, int32_t col, int32_t row) {
    if (!map) return true;
    const float px = static_cast<float>(pc) + 0.5f, py = static_cast<float>(pr) + 0.5f;
    const float dx = (static_cast<float>(col) + 0.5f) - px;
    const float dy = (static_cast<float>(row) + 0.5f) - py;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // The same cell is always visible; returning here also avoids dividing by a zero distance.
    if (dist < 0.1f) return false;
    const float ux = dx / dist, uy = dy / dist;
    // Samples every half cell. s is a step count times 0.5 rather than a
    // running sum: equal below 2^23, and a sum of halves stops growing there.
    for (int64_t step = 1;; ++step) {
        const float s = 0.5f * static_cast<float>(step);
        if (s >= dist) return false;
        const int32_t cx = TruncateToInt32(px + s * ux);
        const int32_t cy = TruncateToInt32(py + s * uy);
        // The player's own cell never blocks, even when it carries the flag or is empty.
        if (cx == pc && cy == pr) continue;
        // Reaching the target ends the test before its own flags count:
        // walls themselves stay visible.
        if (cx == col && cy == row) return false;
        if (!InsideMap(map, cx, cy)) return true;
        // Without a usable current layer nothing can be shown to be open, so the target counts as
        // hidden.
        if (map->currentLayer < 0 || map->currentLayer >= map->layerCount) return true;
        const int32_t* tiles = map->layers[map->currentLayer].tiles;
        if (!tiles) return true;
        const int32_t tile = tiles[static_cast<size_t>(cx) + static_cast<size_t>(cy) * map->width];
        // Empty cells block sight just as flagged tiles do.
        if (tile < 0) return true;
        if (tile < map->tileFlagsCount && (map->tileFlags[tile] & kSightBlocksFlag)) return true;
    }
}

int32_t TileMap_AnimationFrameAt(const TileAnimation& anim, uint32_t nowMs) {
    // Written as a negated comparison so that a NaN total is refused too; a total of 0 would make
    // fmod return NaN.
    if (anim.frameCount < 1 || !anim.frames || !(anim.total > 0.0f)) return -1;
    // Only the engine clock decides, so every map shows the same phase.
    const float s = std::fmod(static_cast<float>(nowMs) / 1000.0f, anim.total);
    float sum = 0.0f;
    for (int32_t f = 0; f < anim.frameCount; ++f) {
        sum += anim.frames[f].duration;
        // With durations 0.2 and 0.3 and a clock of 1250 ms, s is 0.25: not below 0.2, but below
        // 0.5, so frame 1 is shown. A frame of duration 0 leaves the sum unchanged and is passed
        // over.
        if (s < sum) return f;
    }
    // Reached when the durations add up to less than the total, through rounding or a larger
    // stored total; frame 0 fills the rest of the cycle.
    return 0;
}

void TileMap_Draw(GraphicsDevice* device, TileMap* map, VYR_Vec2 view, VYR_Vec2 player) {
    if (!device || !map || !map->bakedTarget) return;
    int bakedW = 0, bakedH = 0;
    VYR_GetTextureSize(map->bakedTarget, &bakedW, &bakedH);
    const VYR_Rect whole{0, 0, static_cast<float>(bakedW), static_cast<float>(bakedH)};
    // Placed at the map origin whatever view is; view serves only to limit the cells handled
    // below.
    VYR_DrawTexture(device, map->bakedTarget, &whole, &kWhite);

    const auto now = static_cast<uint32_t>(VYR_GetTicks());
    int32_t pc = 0, pr = 0;
    TileMap_PlayerCell(map, player, &pc, &pr);
    // Unsigned subtraction stays correct when the tick count wraps past 2^32. The stored time is
    // shared, so several maps together log at most one line per interval.
    if (now - gLastPlayerTileLog > kPlayerTileLogIntervalMs) {
        VYR_Log("Player Tile: %d, %d", pc, pr);
        gLastPlayerTileLog = now;
    }

    // The screen bounds the work: at most (screen / tile + 2) cells each way.
    const int64_t col0 = std::max<int64_t>(0, TruncateToInt32(view.x / static_cast<float>(map->tileW)));
    const int64_t row0 = std::max<int64_t>(0, TruncateToInt32(view.y / static_cast<float>(map->tileH)));
    // One extra cell covers the part of a tile cut off at the left edge, the other the remainder
    // of the division. With view.x 100, tiles of 32 and a screen of 800, columns 3 to 29 are
    // handled, reaching pixel 960 while the screen ends at 900.
    const int64_t colEnd = std::min<int64_t>(map->width, col0 + device->BackBufferWidth() / map->tileW + 2);
    const int64_t rowEnd = std::min<int64_t>(map->height, row0 + device->BackBufferHeight() / map->tileH + 2);
    const bool animated = map->tileset && map->animCount > 0;
    for (int64_t row = row0; row < rowEnd; ++row)
        for (int64_t col = col0; col < colEnd; ++col) {
            const auto c = static_cast<int32_t>(col), r = static_cast<int32_t>(row);
            if ((c != pc || r != pr) && TileMap_SightBlocked(map, pc, pr, c, r)) {
                const VYR_Rect cell = TileMap_CellRect(map, c, r);
                VYR_FillRect(device, &cell, &kShade);
                // Skips the animation, which would otherwise be drawn on top of the shade.
                continue;
            }
            if (animated) DrawAnimatedCell(device, map, c, r, now);
        }

    // Without a tileset the baked image and the shading still appear; animations and portals are
    // left out.
    if (!map->tileset) return;
    for (int32_t i = 0; i < map->portalCount; ++i) {
        const TileMapPortal& portal = map->portals[i];
        if (portal.tile < 0) continue;
        // Placed by the portal's pixel rectangle, not its col and row, and stretched to that size.
        // Portals follow the shading pass, so they also appear over shaded cells.
        DrawTileAt(device, map, portal.tile, VYR_Rect{portal.x, portal.y, portal.w, portal.h}, kWhite, false);
    }
}

// Uses neither the baked target nor the sight test, so animated cells are drawn even where
// TileMap_Draw would have shaded them.
void TileMap_DrawAnimated(GraphicsDevice* device, TileMap* map, int32_t viewX, int32_t viewY, int32_t viewW,
                          int32_t viewH) {
    if (!device || !map || !map->tileset || map->animCount < 1 || map->tileW < 1 || map->tileH < 1) return;
    const auto now = static_cast<uint32_t>(VYR_GetTicks());
    const int64_t col0 = std::max<int64_t>(0, viewX / map->tileW);
    const int64_t row0 = std::max<int64_t>(0, viewY / map->tileH);
    // The sum is made in 64 bits so a large view cannot overflow. The extra 1 includes the cell
    // holding the right edge: 100 + 800 with 32-pixel tiles ends after column 28, which spans
    // pixels 896 to 928.
    const int64_t colEnd = std::min<int64_t>(map->width, (int64_t{viewX} + viewW) / map->tileW + 1);
    const int64_t rowEnd = std::min<int64_t>(map->height, (int64_t{viewY} + viewH) / map->tileH + 1);
    for (int64_t row = row0; row < rowEnd; ++row)
        for (int64_t col = col0; col < colEnd; ++col)
            DrawAnimatedCell(device, map, static_cast<int32_t>(col), static_cast<int32_t>(row), now);
}
