#pragma once
// Tile maps: a grid of tile indices drawn from one main tileset texture and
// optional extra tilesets, with per-tile-index tables (flags, source regions,
// tileset choice), tile animations, portals and triggers. A map is baked once
// into a render target and drawn from there; TileMap_Draw adds line-of-sight
// shading from the player's cell, animated tiles and portal tiles.
//
// The record is flat: fixed-size NUL-terminated names and plain heap arrays
// that grow by reallocation. Every function accepts null arguments and then
// does nothing or answers null / false; failures are logged, never thrown.
// Main thread only; the renderer bindings hold the engine mutex around every
// use of a registered map.
//
// Size limits (checked before anything is allocated): at most kMaxTileMapCells
// cells, and a baked size (width * tileW by height * tileH) that fits a signed
// 32-bit value. The per-index tables grow only for indices below
// kMaxTileTableIndex; a larger index can sit in a cell but has no table entry,
// which every reader treats as "no flags, no region, main tileset".

#include <cstdint>

#include "platform/vyr_types.h"

inline constexpr int32_t kMaxTileMapCells = int32_t{1} << 26;
inline constexpr int32_t kMaxTileTableIndex = int32_t{1} << 20;
// Room a per-index table gets beyond the index that made it grow.
inline constexpr int32_t kTileTableSlack = 128;
inline constexpr int32_t kInitialTileTableCount = 256;
inline constexpr int kTileMapNameSize = 64;

struct TileMapLayer {
    char name[kTileMapNameSize];
    bool visible;    // only visible layers are baked
    int32_t* tiles;  // width * height indices, row-major; negative is an empty cell
    float opacity;   // alpha of the tint the layer is baked with
};

// A source rectangle in tileset pixels; set when w > 0.
struct TileRegion {
    float x, y, w, h;
};

struct TileAnimFrame {
    int32_t tile;    // the index shown
    float duration;  // seconds
};

struct TileAnimation {
    int32_t tile;  // the index that is animated
    int32_t frameCount;
    TileAnimFrame* frames;  // owned
    float total;            // sum of the frame durations, seconds
};

struct TileMapPortal {
    float x, y, w, h;  // map pixels: col * tileW, row * tileH, tileW, tileH
    char target[kTileMapNameSize];
    float targetX, targetY;
    int32_t col, row;
    int32_t tile;  // drawn over the portal; negative draws nothing
};

struct TileMapTrigger {
    int32_t col, row;
    char name[kTileMapNameSize];
};

struct TileMap {
    char name[kTileMapNameSize];
    char tilesetName[kTileMapNameSize];  // as written in the map file
    int32_t startX, startY;              // pixels
    int32_t width, height;               // cells
    int32_t tileW, tileH;                // pixels
    TileMapLayer* layers;
    int32_t layerCount, layerCapacity;
    int32_t currentLayer;  // written by TileMap_SetTile, read by the sight test
    int32_t* baseTiles;    // layer 0's array (not a copy): the animated-tile passes read it
    int32_t* tileFlags;    // per index; bit 0 blocks sight
    int32_t tileFlagsCount;
    VYR_Texture* tileset;  // may be null
    bool ownsTileset;      // set when the loader loaded it
    int32_t originX, originY;
    int32_t reserved1, reserved2;  // stored from the tileset file, never read
    VYR_Texture** extraTilesets;   // owned when named
    char** extraTilesetNames;      // parallel; owned; null for a tileset the map borrows
    int32_t extraCount, extraCapacity;
    char texturePath[kTileMapNameSize];  // the main tileset image as loaded, cut to 63 characters
    bool keyColorEnabled;
    VYR_Color keyColor;
    int32_t tolerance;
    TileRegion* regions;
    int32_t regionCount;
    int32_t* tileTileset;  // per index: 0 the main tileset, 1..extraCount an extra one
    int32_t tileTilesetCount;
    TileAnimation* anims;
    int32_t animCount, animCapacity;
    VYR_Texture* bakedTarget;  // owned; null when the device could not make it
    char north[kTileMapNameSize], south[kTileMapNameSize], east[kTileMapNameSize], west[kTileMapNameSize];
    TileMapPortal* portals;
    int32_t portalCount, portalCapacity;
    TileMapTrigger* triggers;
    int32_t triggerCount, triggerCapacity;
};

// Whether a map of these sizes can be built: each at least 1, at most
// kMaxTileMapCells cells, baked width and height within int32.
bool TileMap_SizeAllowed(int32_t width, int32_t height, int32_t tileW, int32_t tileH);
// Sizes of at least 1 within the limits above; null otherwise or when memory
// runs out. The tileset is borrowed. Without a device (or when the device
// refuses the size) the map has no baked target and bakes and draws nothing.
TileMap* TileMap_Create(GraphicsDevice* device, int32_t width, int32_t height, int32_t tileW, int32_t tileH,
                        VYR_Texture* tileset);
// Frees what the map owns: its arrays, named extra tilesets, the baked target
// and a tileset it loaded. A borrowed tileset is never touched (at device
// teardown it is already gone). Null is accepted.
void TileMap_Free(TileMap* map);

// Writes a cell of the current layer (or of the given layer) and grows the
// three per-index tables for the tile; nothing outside the map or for a layer
// that does not exist.
void TileMap_SetTile(TileMap* map, int32_t col, int32_t row, int32_t tile);
void TileMap_SetTileOnLayer(TileMap* map, int32_t layer, int32_t col, int32_t row, int32_t tile);
// True when stored: false for a null map, a negative tile or one whose table
// cannot grow.
bool TileMap_SetTileRegion(TileMap* map, int32_t tile, int32_t x, int32_t y, int32_t w, int32_t h);
bool TileMap_SetTileFlags(TileMap* map, int32_t tile, int32_t flags);
// Which tileset tile is drawn from (0 the main one); false as for regions.
bool TileMap_SetTileTileset(TileMap* map, int32_t tile, int32_t set);
// Appends a borrowed extra tileset; its 1-based number, or -1.
int32_t TileMap_AddTileset(TileMap* map, VYR_Texture* texture);
// Nothing when tile already has an animation. False only when memory runs out.
bool TileMap_AddTileAnimation(TileMap* map, int32_t tile);
// Appends a frame to the first animation of tile, creating it when missing.
bool TileMap_AddTileAnimationFrame(TileMap* map, int32_t tile, int32_t frameTile, float duration);
// Appends an animation with a copy of its frames, never merged with one for
// the same tile (the first one for a tile is the one drawn).
bool TileMap_AppendAnimation(TileMap* map, int32_t tile, const TileAnimFrame* frames, int32_t frameCount, float total);
bool TileMap_AddPortal(TileMap* map, const TileMapPortal& portal);
bool TileMap_AddTrigger(TileMap* map, const TileMapTrigger& trigger);
// Lets go of a tileset that is about to be destroyed by its owner: the main
// tileset when it is that texture. True when the map held it.
bool TileMap_ForgetTileset(TileMap* map, const VYR_Texture* texture);

// Where tile t (t >= 0) is drawn from: the texture (null without a tileset)
// and the source rectangle in its pixels. Regions are skipped when
// useRegions is false (portal tiles ignore them).
struct TileSource {
    VYR_Texture* texture;
    VYR_Rect source;
};
TileSource TileMap_TileSource(const TileMap* map, int32_t tile, bool useRegions = true);
// The rectangle of cell (col, row) in map pixels.
VYR_Rect TileMap_CellRect(const TileMap* map, int32_t col, int32_t row);

// Every visible layer into the baked target. Both leave the back buffer
// selected; the bindings select the script's render target again.
void TileMap_Bake(GraphicsDevice* device, TileMap* map);
// One cell: cleared to transparent, then redrawn from every visible layer.
void TileMap_BakeTile(GraphicsDevice* device, TileMap* map, int32_t col, int32_t row);

// The cell a tile-sized player whose top-left is at position stands on.
void TileMap_PlayerCell(const TileMap* map, VYR_Vec2 player, int32_t* col, int32_t* row);
// Whether cell (col, row) is hidden from the player's cell (pc, pr).
bool TileMap_SightBlocked(const TileMap* map, int32_t pc, int32_t pr, int32_t col, int32_t row);
// The frame of an animation shown at engine time nowMs; -1 when it never
// draws (no frames, or a total that is not above 0).
int32_t TileMap_AnimationFrameAt(const TileAnimation& anim, uint32_t nowMs);

// The baked image at (0, 0), line-of-sight shading of the visible cells,
// animated tiles and portals. view is the top-left of the visible area,
// player the player's position, both in map pixels.
void TileMap_Draw(GraphicsDevice* device, TileMap* map, VYR_Vec2 view, VYR_Vec2 player);
// Only the animated cells inside the rectangle, over a map drawn before.
void TileMap_DrawAnimated(GraphicsDevice* device, TileMap* map, int32_t viewX, int32_t viewY, int32_t viewW,
                          int32_t viewH);
