// The tile-map record: its per-index tables, where tiles are drawn from,
// baking, the player's cell and line of sight, animated tiles on the engine
// clock, the "Player Tile" line and what freeing destroys. Drawing is checked
// on pixels read back from a headless device.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework2d/tile_map.h"
#include "framework2d/tile_map_loader.h"
#include "platform/resource_cache.h"
#include "tests/framework2d/tile_map_test_util.h"

namespace {

using namespace TileMapTesting;
using vh::platform::test::kBlackPx;

// Runs with a device, an 8-tile tileset and a back buffer cleared to black, set up afresh by the
// base class for each test. Tests that look at the record alone pass a null device and skip
// drawing; tests that draw need the bake, then the clock, then the draw, then the pixel read.
class TileMapRecordTest : public TileMapDeviceTest {};

// Uses one number for both tile width and tile height. The returned pointer releases the map
// through TileMap_Free, so a test must not free it again.
MapPtr Make(GraphicsDevice* device, int32_t w, int32_t h, int32_t tile, VYR_Texture* tileset) {
    return MapPtr(TileMap_Create(device, w, h, tile, tile, tileset));
}

// Cells are stored row by row: in a map 4 wide, (1, 2) is entry 1 + 2 * 4 = 9. Nothing is
// range-checked here, so callers pass cells and layers that exist.
int32_t CellOf(const TileMap* map, int32_t col, int32_t row, int32_t layer = 0) {
    return map->layers[layer].tiles[col + row * map->width];
}

TEST_F(TileMapRecordTest, NewMapBakesTileZeroEverywhereAndEditsShowAfterTheNextBake) {
    MapPtr map = Make(device, 4, 3, kTile, tileset);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->layerCount, 1);
    EXPECT_EQ(map->layerCapacity, 4);
    EXPECT_STREQ(map->layers[0].name, "Layer 1");
    EXPECT_EQ(map->baseTiles, map->layers[0].tiles);
    ASSERT_NE(map->bakedTarget, nullptr);

    TileMap_Bake(device, map.get());
    ShowBaked(map.get());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) ExpectNear(Cell(c, r), kTileColours[0]);
    // The map is 4 * 8 = 32 pixels wide, and this reads pixel (36, 4), just past the baked image,
    // where the cleared background must remain.
    ExpectNear(Cell(4, 0), kBlackPx);

    // One edit in the top row and one in the bottom row, with different tiles, so an image baked
    // upside down would show the wrong colours.
    TileMap_SetTile(map.get(), 1, 0, 1);
    TileMap_SetTile(map.get(), 0, 2, 2);
    ShowBaked(map.get());
    ExpectNear(Cell(1, 0), kTileColours[0]);  // not visible before the next bake
    TileMap_Bake(device, map.get());
    ShowBaked(map.get());
    // Row 2 is the bottom row: the baked image comes out upright.
    ExpectNear(Cell(1, 0), kTileColours[1]);
    ExpectNear(Cell(0, 2), kTileColours[2]);
    ExpectNear(Cell(0, 0), kTileColours[0]);
}

// The tables start at 256 entries, and storing a tile at or beyond the count grows them to that
// index + 128, so 300 gives 428. Indexes from kMaxTileTableIndex up may sit in a cell but get no
// table entries.
TEST_F(TileMapRecordTest, PerIndexTablesGrowOnlyForTheTilesThatNeedThem) {
    struct Case {
        std::string_view name;
        std::function<void(TileMap*)> edit;
        int32_t cell00;      // tile at (0, 0) afterwards
        int32_t tableCount;  // every per-index table's count afterwards
    };
    const std::vector<Case> cases = {
        {"tile 300 grows the tables to 428", [](TileMap* m) { TileMap_SetTile(m, 0, 0, 300); }, 300, 428},
        {"tile -1 empties the cell and grows nothing", [](TileMap* m) { TileMap_SetTile(m, 0, 0, -1); }, -1, 256},
        {"a huge index is stored without growth", [](TileMap* m) { TileMap_SetTile(m, 0, 0, 2000000000); }, 2000000000,
         256},
        {"the largest index that grows", [](TileMap* m) { TileMap_SetTile(m, 0, 0, kMaxTileTableIndex - 1); },
         kMaxTileTableIndex - 1, kMaxTileTableIndex - 1 + 128},
        {"columns and rows outside the map change nothing",
         [](TileMap* m) {
             // One step past each side of the 4x3 map. Checking just the flat index would not be
             // enough: (4, 0) maps to entry 4, which is really cell (0, 1), and the loop over the
             // other cells would then find 300 there.
             for (auto [c, r] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}}) TileMap_SetTile(m, c, r, 300);
         },
         0, 256},
        {"an invalid current layer changes nothing",
         [](TileMap* m) {
             // A new map has room for 4 layers but uses 1, so layer 1 lies within the capacity and
             // must still be refused. The negative number below tests the other end.
             m->currentLayer = 1;
             TileMap_SetTile(m, 0, 0, 300);
             m->currentLayer = -1;
             TileMap_SetTile(m, 0, 0, 300);
         },
         0, 256},
        {"layer 1 of a fresh map changes nothing", [](TileMap* m) { TileMap_SetTileOnLayer(m, 1, 0, 0, 300); }, 0, 256},
        {"layer 0 by number", [](TileMap* m) { TileMap_SetTileOnLayer(m, 0, 0, 0, 5); }, 5, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapPtr map = Make(nullptr, 4, 3, kTile, nullptr);
        ASSERT_TRUE(map);
        // Set before the edit so that growth has a value to carry over; index 10 lies inside the
        // first 256 entries.
        ASSERT_TRUE(TileMap_SetTileFlags(map.get(), 10, 7));
        c.edit(map.get());
        EXPECT_EQ(CellOf(map.get(), 0, 0), c.cell00);
        // Entries 1 to 11 are the rest of the 12 cells; for example i = 6 is column 2, row 1. An
        // edit must not spill into them.
        for (int i = 1; i < 12; ++i) EXPECT_EQ(CellOf(map.get(), i % 4, i / 4), 0);
        // The three tables must keep equal counts, whichever tile made them grow.
        EXPECT_EQ(map->tileFlagsCount, c.tableCount);
        EXPECT_EQ(map->regionCount, c.tableCount);
        EXPECT_EQ(map->tileTilesetCount, c.tableCount);
        EXPECT_EQ(map->tileFlags[10], 7) << "growth keeps what was there";
        // Added entries must read as no flags, no region and the main tileset, which is what zero
        // means in each table. The cap of 4096 keeps the largest case short; with a count still at
        // 256 the loop does nothing.
        for (int32_t t = 256; t < std::min(c.tableCount, 4096); ++t) {
            ASSERT_EQ(map->tileFlags[t], 0) << t;
            ASSERT_EQ(map->regions[t].w, 0.0f) << t;
            ASSERT_EQ(map->tileTileset[t], 0) << t;
        }
    }
    MapPtr map = Make(nullptr, 2, 2, kTile, nullptr);
    // The limit itself is already too large, while the case above accepts kMaxTileTableIndex - 1.
    // Refused calls report false and leave the count at 256.
    EXPECT_FALSE(TileMap_SetTileRegion(map.get(), kMaxTileTableIndex, 0, 0, 8, 8));
    EXPECT_FALSE(TileMap_SetTileRegion(map.get(), -1, 0, 0, 8, 8));
    EXPECT_FALSE(TileMap_SetTileFlags(map.get(), -1, 1));
    EXPECT_EQ(map->regionCount, 256);
    // Setting a region grows the tables by the same rule as setting a tile: 500 + 128 = 628.
    EXPECT_TRUE(TileMap_SetTileRegion(map.get(), 500, 1, 2, 3, 4));
    EXPECT_EQ(map->regionCount, 628);
}

TEST_F(TileMapRecordTest, RefusesSizesThatCannotBeBuilt) {
    struct Case {
        std::string_view name;
        int32_t width, height, tileW, tileH;
    };
    // The last two cases have few cells but a large image: 70000 * 40000 is 2,800,000,000 pixels,
    // over the int32 maximum of 2,147,483,647, though the map holds just 140,000 cells.
    const Case cases[] = {
        {"zero width", 0, 4, 8, 8},
        {"negative height", 4, -1, 8, 8},
        {"zero tile width", 4, 4, 0, 8},
        {"more than 2^26 cells", 100000, 100000, 1, 1},
        {"baked width beyond int32", 70000, 2, 40000, 1},
        {"baked height beyond int32", 2, 70000, 1, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileMap_Create(device, c.width, c.height, c.tileW, c.tileH, tileset), nullptr);
    }
    // 8192 is 2^13, so the product is 2^26. With no device, the cell limit is tested apart from
    // whether a texture of that size could be made.
    MapPtr largest(TileMap_Create(nullptr, 8192, 8192, 1, 1, nullptr));
    EXPECT_TRUE(largest) << "exactly 2^26 cells is allowed";
}

// Grid sources count columns from the texture width. The main texture has 256 / 32 = 8, so tile 9
// is column 1, row 1, at (32, 32), or (35, 37) with the origin added. The extra one has 64 / 32 =
// 2, so tile 9 is column 1, row 4, at (32, 128), with no origin added and no clamp to the texture
// height.
TEST_F(TileMapRecordTest, TileSourceFollowsTablesAndTilesets) {
    VYR_Texture* wide = VYR_CreateTexture(device, 256, 64, VYR_TEXTURE_STATIC);
    VYR_Texture* extra = VYR_CreateTexture(device, 64, 64, VYR_TEXTURE_STATIC);
    ASSERT_TRUE(wide && extra);
    struct Case {
        std::string_view name;
        std::function<void(TileMap*)> setUp;
        int32_t tile;
        bool useRegions;
        VYR_Texture* texture;
        VYR_Rect source;
    };
    const std::vector<Case> cases = {
        {"grid cell plus the origin", [](TileMap*) {}, 9, true, wide, {35, 37, 32, 32}},
        {"a region of width 0 is ignored",
         [](TileMap* m) { TileMap_SetTileRegion(m, 9, 1, 2, 0, 5); },
         9,
         true,
         wide,
         {35, 37, 32, 32}},
        {"a set region wins", [](TileMap* m) { TileMap_SetTileRegion(m, 9, 1, 2, 3, 4); }, 9, true, wide, {1, 2, 3, 4}},
        {"portal tiles ignore regions",
         [](TileMap* m) { TileMap_SetTileRegion(m, 9, 1, 2, 3, 4); },
         9,
         false,
         wide,
         {35, 37, 32, 32}},
        {"a tileset number beyond the extras draws from the main one without origin",
         [](TileMap* m) { m->tileTileset[9] = 2; },
         9,
         true,
         wide,
         {32, 32, 32, 32}},
        {"an extra tileset with its own columns",
         [](TileMap* m) { m->tileTileset[9] = 1; },
         9,
         true,
         extra,
         {32, 128, 32, 32}},
        {"an index beyond the tables uses the grid",
         [](TileMap*) {},
         2000000000,
         true,
         wide,
         {3, 5.0f + 32.0f * 250000000.0f, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map per case keeps one case's regions and tileset numbers out of the next.
        MapPtr map = Make(nullptr, 4, 4, 32, wide);
        map->originX = 3;
        map->originY = 5;
        // Extras are numbered from 1 because 0 in the per-tile table stands for the main tileset.
        // With one extra added, number 2 is the first that matches nothing.
        ASSERT_EQ(TileMap_AddTileset(map.get(), extra), 1);
        c.setUp(map.get());
        const TileSource from = TileMap_TileSource(map.get(), c.tile, c.useRegions);
        EXPECT_EQ(from.texture, c.texture);
        EXPECT_FLOAT_EQ(from.source.x, c.source.x);
        // Tile 2000000000 lands in row 250,000,000, at y near 8e9, where neighbouring floats are
        // 512 apart. The origin's 5 is lost in rounding there, so the comparison has to be a float
        // one.
        EXPECT_FLOAT_EQ(from.source.y, c.source.y);
        EXPECT_FLOAT_EQ(from.source.width, c.source.width);
        EXPECT_FLOAT_EQ(from.source.height, c.source.height);
    }
    MapPtr bare = Make(nullptr, 2, 2, 32, nullptr);
    EXPECT_EQ(TileMap_TileSource(bare.get(), 0).texture, nullptr);
    // The maps that used these textures were freed at the end of each loop pass, so no map still
    // points at them.
    VYR_DestroyTexture(wide);
    VYR_DestroyTexture(extra);
}

// Half a tile is added before dividing: (100 + 16) / 32 = 3.625 gives 3, and 15.9 + 16 = 31.9 is
// still cell 0. Truncation toward zero puts -40 in cell 0 as well, since (-40 + 16) / 32 = -0.75.
// A result of 0 therefore doesn't prove that the player is on the map.
TEST_F(TileMapRecordTest, PlayerCellIsUnderTheCentreOfATileSizedPlayer) {
    MapPtr map = Make(nullptr, 10, 10, 32, nullptr);
    struct Case {
        std::string_view name;
        VYR_Vec2 player;
        int32_t col, row;
    };
    const Case cases[] = {
        {"(100, 100) with 32-pixel tiles", {100, 100}, 3, 3},
        {"the origin", {0, 0}, 0, 0},
        {"just before the half tile", {15.9f, 15.9f}, 0, 0},
        {"at the half tile", {16, 16}, 1, 1},
        {"left of the map truncates toward zero", {-20, -40}, 0, 0},
        {"far away saturates", {1e30f, -1e30f}, 2147483647, -2147483647 - 1},
        {"not a number", {NAN, NAN}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no case expects, so a call that wrote nothing could not pass as cell
        // (0, 0).
        int32_t col = -99, row = -99;
        TileMap_PlayerCell(map.get(), c.player, &col, &row);
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(row, c.row);
    }
}

// The player stands at (5, 5). Cells between player and target decide the result; the target's own
// tile does not, which is why a wall can be seen but hides what lies behind it.
TEST_F(TileMapRecordTest, SightStopsAtWallsAndEmptyCells) {
    MapPtr map = Make(nullptr, 12, 12, 32, nullptr);
    TileMap_SetTile(map.get(), 7, 5, 1);
    // Flags belong to the tile index, not to the cell, so any cell holding tile 1 becomes a wall.
    // The rest of the map holds tile 0, whose flags are 0.
    ASSERT_TRUE(TileMap_SetTileFlags(map.get(), 1, 1));
    TileMap_SetTile(map.get(), 5, 8, -1);
    // Lies on the diagonal from (5, 5) to (1, 1), so the sight line for that case has to pass
    // through it.
    TileMap_SetTile(map.get(), 2, 2, 3);
    ASSERT_TRUE(TileMap_SetTileFlags(map.get(), 3, 2)) << "only bit 0 blocks";
    struct Case {
        std::string_view name;
        int32_t col, row;
        bool blocked;
    };
    const Case cases[] = {
        {"the player's own cell", 5, 5, false},
        {"next to the player", 6, 5, false},
        {"the wall itself stays visible", 7, 5, false},
        {"behind the wall", 8, 5, true},
        {"further behind the wall", 11, 5, true},
        {"the empty cell itself", 5, 8, false},
        {"behind an empty cell", 5, 9, true},
        {"past a tile with other flags", 1, 1, false},
        {"open diagonal", 2, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileMap_SightBlocked(map.get(), 5, 5, c.col, c.row), c.blocked);
    }
    // With no valid layer there are no tiles to read. Cell (6, 5) is adjacent, so nothing in
    // between needs reading; (8, 5) has cells 6 and 7 in between.
    map->currentLayer = 3;
    EXPECT_FALSE(TileMap_SightBlocked(map.get(), 5, 5, 6, 5)) << "the first sample reaches the target";
    EXPECT_TRUE(TileMap_SightBlocked(map.get(), 5, 5, 8, 5)) << "an invalid layer blocks every sample";
    map->currentLayer = 0;
    EXPECT_TRUE(TileMap_SightBlocked(map.get(), 2147483647, 5, 6, 5)) << "a player far outside sees nothing";
    // The distance from the smallest int32 to 0 is 2147483648, one more than int32 holds, so this
    // case covers the overflow edge of the subtraction.
    EXPECT_TRUE(TileMap_SightBlocked(map.get(), -2147483647 - 1, -2147483647 - 1, 0, 0));
}

TEST_F(TileMapRecordTest, AnimationFrameFollowsTheEngineClock) {
    TileAnimFrame frames[] = {{1, 0.2f}, {2, 0.3f}};
    // The last value is the sum of the frame times, 0.2 + 0.3 seconds. The clock wraps on it: 1950
    // ms is 450 ms into a 500 ms cycle, past the first 200, so frame 1; 600 ms is 100 ms in, so
    // frame 0.
    const TileAnimation anim{0, 2, frames, 0.5f};
    struct Case {
        uint32_t nowMs;
        int32_t frame;
    };
    const Case cases[] = {{0, 0}, {100, 0}, {199, 0}, {250, 1}, {499, 1}, {600, 0}, {1950, 1}, {3210, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nowMs);
        EXPECT_EQ(TileMap_AnimationFrameAt(anim, c.nowMs), c.frame);
    }
    TileAnimFrame still[] = {{1, 0.0f}};
    // -1 means there is no frame to show, either because the total time is 0 or because the list
    // is empty.
    EXPECT_EQ(TileMap_AnimationFrameAt(TileAnimation{0, 1, still, 0.0f}, 100), -1);
    EXPECT_EQ(TileMap_AnimationFrameAt(TileAnimation{0, 0, nullptr, 0.0f}, 100), -1);

    // Drawn by both passes, the clock choosing the frame; an animation whose
    // total is 0 never draws.
    MapPtr map = Make(device, 4, 3, kTile, tileset);
    // Both calls for tile 0 extend one animation. With tile 3, whose frame lasts 0 seconds, and
    // tile 5, which gets no frames, that makes the count of 3 checked below.
    ASSERT_TRUE(TileMap_AddTileAnimationFrame(map.get(), 0, 1, 0.2f));
    ASSERT_TRUE(TileMap_AddTileAnimationFrame(map.get(), 0, 2, 0.3f));
    ASSERT_TRUE(TileMap_AddTileAnimationFrame(map.get(), 3, 4, 0.0f));
    ASSERT_TRUE(TileMap_AddTileAnimation(map.get(), 5));
    TileMap_SetTile(map.get(), 1, 0, 3);
    TileMap_SetTile(map.get(), 2, 0, 5);
    EXPECT_EQ(map->animCount, 3);
    TileMap_Bake(device, map.get());
    FakeClock clock;
    // Here the second number is the tile expected on screen, not a frame index: at 100 ms frame 0
    // is current, and it shows tile 1.
    const Case drawn[] = {{100, 1}, {250, 2}, {600, 1}, {1950, 2}};
    for (const Case& c : drawn) {
        SCOPED_TRACE(c.nowMs);
        clock.Set(c.nowMs);
        ShowBaked(map.get());
        // Draws over the image baked once before the loop, so the changes in cell (0, 0) come from
        // the clock and not from a new bake. Tiles 3 and 5 keep their baked colours.
        TileMap_DrawAnimated(device, map.get(), 0, 0, 32, 24);
        ExpectNear(Cell(0, 0), kTileColours[static_cast<size_t>(c.frame)]);
        ExpectNear(Cell(1, 0), kTileColours[3]);
        ExpectNear(Cell(2, 0), kTileColours[5]);
        // Wipes the first pass's pixels so that TileMap_Draw has to produce the colours itself.
        ClearTo(vh::platform::test::kBlack);
        TileMap_Draw(device, map.get(), VYR_Vec2{0, 0}, VYR_Vec2{0, 0});
        ExpectNear(Cell(0, 2), kTileColours[static_cast<size_t>(c.frame)]);
        ExpectNear(Cell(1, 0), kTileColours[3]);
    }
}

// The last cell visited is the one holding x + w, inclusive, and the first is clamped to 0. A view
// of 0 to 64 gives 64 / 32 = 2, so cells 0 to 2; one from 40 to 50 stays in cell 1; one from -64
// to 0 still visits cell 0.
TEST_F(TileMapRecordTest, DrawAnimatedCoversTheViewPlusOneCell) {
    // 32-pixel tiles: the whole map animates tile 0 into tile 1 (green),
    // stretched from its region.
    MapPtr map = Make(device, 5, 5, 32, tileset);
    ASSERT_TRUE(TileMap_SetTileRegion(map.get(), 1, 8, 0, 8, 8));
    ASSERT_TRUE(TileMap_AddTileAnimationFrame(map.get(), 0, 1, 1.0f));
    struct Case {
        std::string_view name;
        int32_t x, y, w, h;
        int32_t colEnd, rowEnd;  // cells [first, end) drawn in each direction
        int32_t col0, row0;
    };
    const Case cases[] = {
        {"view (0, 0, 64, 64) visits columns and rows 0 to 2", 0, 0, 64, 64, 3, 3, 0, 0},
        {"a view left of and above the map", -64, -64, 64, 64, 1, 1, 0, 0},
        {"a view inside one cell", 40, 40, 10, 10, 2, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two looks: the map's top three rows, then rows 1 to 3 through a
        // camera, since the screen is three cells high.
        for (int shift : {0, 1}) {
            ClearTo(vh::platform::test::kBlack);
            // Moves the view down by one 32-pixel row, so map row 1 appears at the top of the
            // screen. The camera is reset after drawing so that the next pass starts unshifted.
            VYR_SetCamera(device, VYR_Vec2{0, float(32 * shift)}, 1.0f, 0.0f);
            TileMap_DrawAnimated(device, map.get(), c.x, c.y, c.w, c.h);
            VYR_ResetCamera(device);
            for (int row = shift; row < 3 + shift; ++row)
                for (int col = 0; col < 4; ++col) {
                    const bool drawn = col >= c.col0 && col < c.colEnd && row >= c.row0 && row < c.rowEnd;
                    SCOPED_TRACE(testing::Message() << "cell " << col << ", " << row);
                    // Rows count in map cells, so the shift is taken off to find the screen pixel:
                    // with shift 1, row 3 is read at y = 2 * 32 + 16 = 80.
                    ExpectNear(Pixel(col * 32 + 16, (row - shift) * 32 + 16), drawn ? kTileColours[1] : kBlackPx);
                }
        }
    }
}

TEST_F(TileMapRecordTest, PlayerTileIsLoggedAtMostOncePerSecond) {
    MapPtr map = Make(device, 10, 10, 32, tileset);
    vh::test::LogCapture log;
    FakeClock clock;
    // Counts matching lines since the capture began, so the totals add up across the steps below.
    // Whole lines are compared, and other output is ignored.
    const auto count = [&] {
        size_t n = 0;
        for (const std::string& line : log.OutLines()) n += line == "Player Tile: 3, 3";
        return n;
    };
    clock.Set(5'000'000);
    for (int i = 0; i < 5; ++i) TileMap_Draw(device, map.get(), VYR_Vec2{0, 0}, VYR_Vec2{100, 100});
    EXPECT_EQ(count(), 1u);
    // 999 ms after the logged draw is still too soon. The next step, at 1001 ms, allows one more
    // line, and its repeated draws share that one.
    clock.Set(5'000'999);
    TileMap_Draw(device, map.get(), VYR_Vec2{0, 0}, VYR_Vec2{100, 100});
    EXPECT_EQ(count(), 1u);
    clock.Set(5'001'001);
    for (int i = 0; i < 3; ++i) TileMap_Draw(device, map.get(), VYR_Vec2{0, 0}, VYR_Vec2{100, 100});
    EXPECT_EQ(count(), 2u);
}

TEST_F(TileMapRecordTest, FreeKeepsABorrowedTilesetAndDestroysALoadedOne) {
    vh::platform::test::TempDir dir;
    const std::string png = dir.File("tiles.png");
    ASSERT_TRUE(WriteTilesetPng(png));

    VYR_Texture* borrowed = VYR_LoadTexture(device, png.c_str(), nullptr, nullptr);
    ASSERT_NE(borrowed, nullptr);
    // The map is freed at once; the reference count must stay at 1, held by the test's own load.
    TileMap_Free(TileMap_Create(device, 2, 2, kTile, kTile, borrowed));
    EXPECT_EQ(vh::platform::CachedTextureRefCount(png), 1);
    VYR_DestroyTexture(borrowed);
    // Back at 0 here, so the count of 1 after loading the map below can come from the map alone.
    EXPECT_EQ(vh::platform::CachedTextureRefCount(png), 0);

    // TILESET names the file without a folder, and the count below shows that it resolves to the
    // image next to the map file.
    WriteText(dir.File("a.map"), "WIDTH 2\nHEIGHT 2\nTILEW 8\nTILEH 8\nTILESET tiles.png\nDATA\n0 1 2 3\n");
    TileMap* loaded = TileMap_Load(device, dir.File("a.map").c_str(), nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->ownsTileset);
    EXPECT_EQ(vh::platform::CachedTextureRefCount(png), 1);
    TileMap_Free(loaded);
    EXPECT_EQ(vh::platform::CachedTextureRefCount(png), 0);
    // Freeing a null map must be harmless, so callers may pass on the result of a failed create.
    TileMap_Free(nullptr);
}

}  // namespace
