#pragma once
// Tile maps: a grid of tile indices drawn from tilesets, baked into a render
// target. The renderer's registry holds them by pointer. Until the tile-map
// code lands, nothing creates one.

struct TileMap;

// Destroys a tile map and everything it owns; null is accepted.
void TileMap_Free(TileMap* map);
