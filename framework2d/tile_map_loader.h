#pragma once
// Tile map text files and the tileset text files (".tileset") they name.
//
// A map file gives the size, tile size, neighbour names, start cell, portals,
// triggers, tile flags and, after a "DATA" line, the tile numbers; a tileset
// file gives the main image with its colour key, extra images, per-tile
// regions, per-tile image choice, flags and animations. Lines are matched by
// their first word (case-sensitive, first keyword in table order wins);
// unknown and malformed lines are skipped without a message.
//
// Files and images are read through the engine file-read hook first, then
// from the disk, where a path that does not exist as spelled gets the asset
// layer's one case-insensitive retry.

#include <string>
#include <string_view>

#include "framework2d/tile_map.h"

// A new map, or null: without a device or path, when the map file cannot be
// read, has no "DATA" line, or a size that is missing, not positive or beyond
// the limits of tile_map.h (refused before anything is allocated). The
// fallback tileset, borrowed, is used when the files give no image that
// loads. The map is not baked.
TileMap* TileMap_Load(GraphicsDevice* device, const char* path, VYR_Texture* fallbackTileset);

// The whole file as text: the file-read hook, else the disk. False when it
// cannot be opened or read in full.
[[nodiscard]] bool TileMap_ReadWholeFile(const char* path, std::string* out);

// name relative to the folder of the file basePath: empty for an empty name;
// an absolute name ("/" or "\" first, a drive letter with ":" and a
// separator, or a network root) is only normalised. Normalising is lexical:
// separators become "/", empty and "." parts go, ".." folds into its parent.
std::string TileMap_ResolveRelative(std::string_view basePath, std::string_view name);
