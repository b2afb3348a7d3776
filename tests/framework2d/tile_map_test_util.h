#pragma once
// Shared by the tile-map tests: a headless device with a tileset of eight
// solid 8x8 tiles, the engine clock set by hand, files in a temporary tree
// and the map read back as pixels.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework2d/tile_map.h"
#include "platform/timer.h"
#include "tests/app/services_test_util.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"

namespace TileMapTesting {

using vh::platform::test::Rgba;

inline constexpr int kTile = 8;
inline constexpr int kTilesetWidth = 32;  // four tiles per row, two rows
inline constexpr int kTilesetHeight = 16;

// The colour of each tile of the test tileset; tile 7 is half transparent.
inline constexpr std::array<Rgba, 8> kTileColours = {{{255, 0, 0, 255},
                                                      {0, 255, 0, 255},
                                                      {0, 0, 255, 255},
                                                      {255, 255, 255, 255},
                                                      {255, 255, 0, 255},
                                                      {255, 0, 255, 255},
                                                      {0, 255, 255, 255},
                                                      {128, 128, 128, 128}}};

inline std::vector<uint8_t> TilesetPixels() {
    return vh::platform::test::MakePixels(kTilesetWidth, kTilesetHeight, [](int x, int y) {
        const Rgba& c = kTileColours[static_cast<size_t>(y / kTile * 4 + x / kTile)];
        return std::array<uint8_t, 4>{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    });
}

inline bool WriteTilesetPng(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return vh::platform::test::WritePng(path, kTilesetWidth, kTilesetHeight, TilesetPixels());
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The engine clock reads ms milliseconds from now on, until Restore.
class FakeClock {
public:
    ~FakeClock() { Restore(); }
    void Set(int64_t ms) {
        const VYR_Timer& engine = vh::platform::EngineTimer();
        counter_ = engine.start + ms * engine.frequency / 1000;
        vh::platform::SetClockSource({&Counter, engine.frequency});
    }
    static void Restore() { vh::platform::SetClockSource({nullptr, 0}); }

private:
    static int64_t Counter() { return counter_; }
    static inline int64_t counter_ = 0;
};

struct MapDeleter {
    void operator()(TileMap* map) const { TileMap_Free(map); }
};
using MapPtr = std::unique_ptr<TileMap, MapDeleter>;

// A device with the test tileset uploaded as a plain texture.
class TileMapDeviceTest : public vh::platform::test::DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        tileset = MakeTexture(kTilesetWidth, kTilesetHeight, Words(TilesetPixels()));
        ASSERT_NE(tileset, nullptr);
        ClearTo(vh::platform::test::kBlack);
    }
    void TearDown() override {
        FakeClock::Restore();
        VYR_DestroyTexture(tileset);
        DeviceTest::TearDown();
    }

    static std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // Draws the baked image at (0, 0) over the cleared back buffer.
    void ShowBaked(const TileMap* map, VYR_Color clear = vh::platform::test::kBlack) {
        ClearTo(clear);
        int w = 0, h = 0;
        VYR_GetTextureSize(map->bakedTarget, &w, &h);
        const VYR_Rect whole{0, 0, float(w), float(h)};
        const VYR_Color white{1, 1, 1, 1};
        VYR_DrawTexture(device, map->bakedTarget, &whole, &white);
    }

    // Colour only: drawing a transparent texel over the back buffer keeps its
    // colour but writes the texel's alpha.
    static void ExpectRgb(const Rgba& got, const Rgba& want) {
        ExpectNear(Rgba{got[0], got[1], got[2], 0}, Rgba{want[0], want[1], want[2], 0});
    }

    // The centre pixel of a cell of kTile-pixel tiles.
    Rgba Cell(int col, int row) { return Pixel(col * kTile + kTile / 2, row * kTile + kTile / 2); }

    VYR_Texture* tileset = nullptr;
};

}  // namespace TileMapTesting
