// Tile map files and the tileset files they name. The input is the map file
// up to its first NUL byte; what follows is "set.tileset" beside it, so one
// input reaches both readers. Loaded without a device, as the renderer's
// members that need none do: every table, size and tile number path runs.

#include <cstdint>
#include <cstring>

#include "framework2d/tile_map.h"
#include "framework2d/tile_map_loader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vh::fuzz::QuietLog();
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t mapSize = split ? static_cast<std::size_t>(split - data) : size;
    const std::string map = vh::fuzz::WriteScratchFile("maps/level.map", data, mapSize);
    const std::uint8_t* set = split ? split + 1 : data + size;
    vh::fuzz::WriteScratchFile("maps/set.tileset", set, static_cast<std::size_t>(data + size - set));
    if (TileMap* loaded = TileMap_Load(nullptr, map.c_str(), nullptr)) TileMap_Free(loaded);
    return 0;
}
