#include "framework2d/tile_map.h"

// No tile map can exist before the tile-map code does, so there is nothing to
// free yet.
void TileMap_Free(TileMap*) {}
