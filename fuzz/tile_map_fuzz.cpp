// Tile map files and the tileset files they name. The input is the map file
// up to its first NUL byte; what follows is "set.tileset" beside it, so one
// input reaches both readers. The loader needs a device (the tileset images
// become textures), so one headless window and device are opened on the
// first input and kept for the process's life, and the images the seeds name
// ("tiles.png", "extra.png") are written beside the map once, so the paths
// past a loaded image run too.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework2d/tile_map.h"
#include "framework2d/tile_map_loader.h"
#include "fuzz/fuzz_support.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"
#include "tools/gl_driver_pin.h"

namespace {

// Both kept reachable until exit, so the leak check stays quiet about them.
VYR_Window* window = nullptr;

GraphicsDevice* HeadlessDevice() {
    static GraphicsDevice* device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        window = VYR_CreateWindow("tile map fuzz", 64, 64);
        GraphicsDevice* made = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 64, 64, 1) : nullptr;
        if (!made) std::abort();  // a harness that cannot reach the parser must not pass quietly
        vh::platform::test::KeepGlDriverLoaded();
        std::vector<std::uint8_t> rgba(16 * 16 * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::uint8_t> png;
        if (!vh::platform::EncodePng(rgba.data(), 16, 16, &png)) std::abort();
        for (const char* name : {"maps/tiles.png", "maps/extra.png"})
            vh::fuzz::WriteScratchFile(name, png.data(), png.size());
        return made;
    }();
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vh::fuzz::QuietLog();
    GraphicsDevice* device = HeadlessDevice();
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t mapSize = split ? static_cast<std::size_t>(split - data) : size;
    const std::string map = vh::fuzz::WriteScratchFile("maps/level.map", data, mapSize);
    const std::uint8_t* set = split ? split + 1 : data + size;
    vh::fuzz::WriteScratchFile("maps/set.tileset", set, static_cast<std::size_t>(data + size - set));
    if (TileMap* loaded = TileMap_Load(device, map.c_str(), nullptr)) TileMap_Free(loaded);
    return 0;
}
