// Tile map files and the tileset files they name. The input is the map file
// up to its first NUL byte; what follows is "set.tileset" beside it, so one
// input reaches both readers. The loader needs a device (the tileset images
// become textures), so one headless window and device are opened on the
// first input and kept for the process's life, and the images the seeds name
// ("tiles.png", "extra.png") are written beside the map once, so the paths
// past a loaded image run too.

#include <cstdint>
#include <cstring>

#include "framework2d/tile_map.h"
#include "framework2d/tile_map_loader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/headless_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vh::fuzz::QuietLog();
    GraphicsDevice* device = vh::fuzz::HeadlessDevice({"maps/tiles.png", "maps/extra.png"});
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t mapSize = split ? static_cast<std::size_t>(split - data) : size;
    const std::string map = vh::fuzz::WriteScratchFile("maps/level.map", data, mapSize);
    const std::uint8_t* set = split ? split + 1 : data + size;
    vh::fuzz::WriteScratchFile("maps/set.tileset", set, static_cast<std::size_t>(data + size - set));
    if (TileMap* loaded = TileMap_Load(device, map.c_str(), nullptr)) TileMap_Free(loaded);
    return 0;
}
