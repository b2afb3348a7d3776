// The renderer's tile-map members, called the way a script calls them, on a
// real headless device: loads, bakes and draws read back as pixels, failure
// results and ids, a tileset texture destroyed under a map, the device
// teardown, the members that need no device, and a program built with the
// bytecode writer.

#include <limits>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "platform/assets/asset_paths.h"
#include "script/vm/virtual_machine.h"
#include "scripting/host_api_spec.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/framework2d/tile_map_test_util.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace TileMapTesting;
using namespace BindingTesting;
using vh::platform::test::kBlackPx;

// The low 32 bits of 2^32 are all zero, so a cast that cut it to 32 bits would give 0, a valid
// cell, tile or layer. Passing it shows that a member checks the range first.
constexpr std::int64_t kBeyondInt32 = std::int64_t{1} << 32;

// Runs the tile-map members by name through a host API table, on the device the base fixture
// provides. The Renderer's device, map table and id counter are globals shared by all these tests,
// so each test hands its device to the Renderer and TearDown empties that state again. This is why
// tests can expect their first map to have id 0.
class TileMapBindingTest : public TileMapDeviceTest {
public:
    // The base goes first because the device is copied into the Renderer global straight after it.
    // The tileset image is written beside the map files so that a plain TILESET tiles.png line
    // finds it.
    void SetUp() override {
        TileMapDeviceTest::SetUp();
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        ASSERT_TRUE(WriteTilesetPng(dir.File("tiles.png")));
    }
    // The fixture's own tileset goes while the device still exists. The Renderer then destroys the
    // device, so the pointer is cleared before the base TearDown can see it. A test that has
    // already torn the device down leaves both pointers null and passes through here a second
    // time.
    void TearDown() override {
        VYR_DestroyTexture(tileset);
        tileset = nullptr;
        // As at shutdown: the registries go, then the device.
        Renderer::DestroyGraphicsDevice();
        // This global outlives the test, so a target selected by one script must not carry over
        // into the next.
        Renderer::currentRenderTarget = nullptr;
        device = nullptr;
        TileMapDeviceTest::TearDown();
    }

    // Results come back as a script Value: callers read ids with asInt, where -1 means failure,
    // and success flags with asBool.
    Value R(std::string_view function, const Args& args = {}) { return Call(api, "renderer", function, args); }

    // The test tileset as a script texture.
    std::int64_t ScriptTileset() {
        const std::int64_t id = R("createTexture", {I(kTilesetWidth), I(kTilesetHeight), I(0)}).asInt();
        const std::vector<uint8_t> px = TilesetPixels();
        // The pixels travel as a script string of raw bytes. Building it from iterators keeps zero
        // bytes, which a C string would end at.
        EXPECT_TRUE(R("updateTextureRgba", {I(id), S(std::string(px.begin(), px.end()))}).asBool());
        return id;
    }

    // Sizes are in cells of kTile pixels. A fresh map holds tile 0 in its cells, which is why
    // tests see the first tileset colour without setting anything.
    std::int64_t CreateMap(std::int64_t texture, std::int64_t w = 16, std::int64_t h = 12) {
        return R("createTileMap", {I(w), I(h), I(kTile), I(kTile), I(texture)}).asInt();
    }

    // Looks the record up under the engine lock, which is released on return. The pointer is
    // borrowed and holds only until the map is destroyed; an unknown id gives null.
    TileMap* Map(std::int64_t id) {
        std::lock_guard lock(Renderer::engineMutex);
        auto it = Renderer::tileMaps.find(id);
        return it == Renderer::tileMaps.end() ? nullptr : it->second;
    }

    Game::Scripting::HostApi api;
    vh::platform::test::TempDir dir;
};

// The cells of the two rows all differ, so a flipped image would show up: tile 3 would appear at
// the top left instead of tile 0.
TEST_F(TileMapBindingTest, LoadedMapBakesAndDrawsUpright) {
    WriteText(dir.File("a.map"), "WIDTH 3\nHEIGHT 2\nTILEW 8\nTILEH 8\nTILESET tiles.png\nDATA\n0 1 2\n3 -1 4\n");
    EXPECT_EQ(R("loadTileMap", {S(dir.File("nowhere.map"))}).asInt(), -1);
    EXPECT_EQ(R("loadTileMap", {S("")}).asInt(), -1);
    const std::int64_t map = R("loadTileMap", {S(dir.File("a.map"))}).asInt();
    EXPECT_EQ(map, 0) << "failed loads take no id";
    EXPECT_FALSE(R("drawTileMapBaked", {I(map + 1)}).asBool());
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    EXPECT_TRUE(R("drawTileMapBaked", {I(map)}).asBool());
    ExpectNear(Cell(0, 0), kTileColours[0]);
    ExpectNear(Cell(1, 0), kTileColours[1]);
    ExpectNear(Cell(2, 0), kTileColours[2]);
    ExpectNear(Cell(0, 1), kTileColours[3]);
    ExpectRgb(Cell(1, 1), kBlackPx);
    ExpectNear(Cell(2, 1), kTileColours[4]);
    // Column 3 lies just outside the three-column map, so the background must be untouched there.
    ExpectNear(Cell(3, 0), kBlackPx);
    EXPECT_EQ(R("loadTileMap", {S(dir.File("a.map"))}).asInt(), 1) << "each load is a map of its own";
    // The first destroy removes the id from the table, so a second destroy and a bake with the
    // same id both find nothing and answer false.
    EXPECT_TRUE(R("destroyTileMap", {I(map)}).asBool());
    EXPECT_FALSE(R("destroyTileMap", {I(map)}).asBool());
    EXPECT_FALSE(R("bakeTileMap", {I(map)}).asBool());
}

// Sight runs from the player's cell and stops at an empty cell or a flagged tile. The blocking
// cell itself is still seen; those behind it are painted black.
TEST_F(TileMapBindingTest, DrawTileMapBlacksOutCellsOutOfSight) {
    const std::int64_t map = CreateMap(ScriptTileset());
    ASSERT_EQ(map, 0);
    EXPECT_TRUE(R("setTile", {I(map), I(6), I(5), I(-1)}).asBool());
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    // A blue background separates the two outcomes: blue means nothing was drawn in a cell, black
    // means it was hidden on purpose.
    ClearTo(vh::platform::test::kBlue);
    // The player's top-left at (40, 40): cell (5, 5).
    EXPECT_TRUE(R("drawTileMap", {I(map), I(0), I(0), I(40), I(40)}).asBool());
    ExpectNear(Cell(4, 5), kTileColours[0]);
    ExpectRgb(Cell(6, 5), vh::platform::test::kBluePx);  // the empty cell itself is seen
    ExpectNear(Cell(7, 5), kBlackPx);
    ExpectNear(Cell(15, 5), kBlackPx);
    // Six rows straight below the player and in the last row of the map: with nothing in between,
    // sight reaches the edge.
    ExpectNear(Cell(5, 11), kTileColours[0]);

    // A wall from the map file's flags.
    std::string data;
    for (int i = 0; i < 16 * 12; ++i) data += i == 5 * 16 + 7 ? "1 " : "0 ";
    WriteText(
        dir.File("walls.map"),
        "WIDTH 16\nHEIGHT 12\nTILEW 8\nTILEH 8\nTILESET tiles.png\nPROPERTIES\n1 1\nENDPROPERTIES\nDATA\n" + data);
    const std::int64_t walls = R("loadTileMap", {S(dir.File("walls.map"))}).asInt();
    EXPECT_TRUE(R("bakeTileMap", {I(walls)}).asBool());
    ClearTo(vh::platform::test::kBlue);
    EXPECT_TRUE(R("drawTileMap", {I(walls), I(0), I(0), I(40), I(40)}).asBool());
    ExpectNear(Cell(6, 5), kTileColours[0]);
    ExpectNear(Cell(7, 5), kTileColours[1]);  // the wall itself
    ExpectNear(Cell(8, 5), kBlackPx);
}

// After two edits, one to an empty cell and one to another tile, baking just those cells must give
// the same image as baking the whole map.
TEST_F(TileMapBindingTest, BakingOneCellMatchesAFullBake) {
    const std::int64_t map = CreateMap(ScriptTileset(), 4, 1);
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    EXPECT_TRUE(R("setTile", {I(map), I(1), I(0), I(-1)}).asBool());
    EXPECT_TRUE(R("setTile", {I(map), I(2), I(0), I(7)}).asBool());
    EXPECT_TRUE(R("bakeTileMapTile", {I(map), I(1), I(0)}).asBool());
    EXPECT_TRUE(R("bakeTileMapTile", {I(map), I(2), I(0)}).asBool());
    // Column 9 fits in 32 bits but not in a four-column map. That counts as success with no work,
    // unlike a column beyond 32 bits, which is refused.
    EXPECT_TRUE(R("bakeTileMapTile", {I(map), I(9), I(0)}).asBool()) << "outside the map: nothing to do";
    ClearTo(vh::platform::test::kGreen);
    EXPECT_TRUE(R("drawTileMapBaked", {I(map)}).asBool());
    ExpectNear(Cell(0, 0), kTileColours[0]);
    // The first bake had put tile 0 here, so baking an empty cell has to erase old pixels and not
    // merely skip the drawing.
    ExpectRgb(Cell(1, 0), vh::platform::test::kGreenPx);  // transparent after the re-bake
    // The colour is kept and compared with the full bake below, so the test does not depend on
    // what tile 7 looks like.
    const Rgba oneCell = Cell(2, 0);

    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    ClearTo(vh::platform::test::kGreen);
    EXPECT_TRUE(R("drawTileMapBaked", {I(map)}).asBool());
    ExpectNear(Cell(2, 0), oneCell);
    ExpectRgb(Cell(1, 0), vh::platform::test::kGreenPx);
}

// A bake draws into the map's own image, so it must select the script's target again afterwards.
// Each rectangle is drawn right after a bake, one after a full bake and one after a single cell,
// and both must land in the script's texture.
TEST_F(TileMapBindingTest, BakesSelectTheScriptsRenderTargetAgain) {
    const std::int64_t map = CreateMap(ScriptTileset(), 4, 1);
    const std::int64_t target = R("createTexture", {I(32), I(32), I(2)}).asInt();
    ASSERT_TRUE(R("setRenderTarget", {I(target)}).asBool());
    R("clearRGBA", {I(0), I(0), I(0), I(255)});
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    R("drawFilledRectRGBA", {I(0), I(0), I(8), I(8), I(0), I(255), I(0), I(255)});
    EXPECT_TRUE(R("bakeTileMapTile", {I(map), I(0), I(0)}).asBool());
    R("drawFilledRectRGBA", {I(8), I(0), I(8), I(8), I(0), I(0), I(255), I(255)});
    ASSERT_TRUE(R("setRenderTarget", {I(0)}).asBool());
    ClearTo(vh::platform::test::kBlack);
    // The 32 x 32 target is drawn at its own size at (64, 64), so its pixel (4, 4) in the green
    // square appears at (68, 68) and (12, 4) in the blue one at (76, 68).
    EXPECT_TRUE(R("drawTexture", {I(target), I(64), I(64), I(32), I(32)}).asBool());
    ExpectNear(Pixel(68, 68), vh::platform::test::kGreenPx);
    ExpectNear(Pixel(76, 68), vh::platform::test::kBluePx);
    ExpectNear(Pixel(4, 4), kBlackPx);  // nothing reached the back buffer
}

// Checks refusals by their return values, then reads the map record to see that refused calls
// changed nothing and accepted ones were stored.
TEST_F(TileMapBindingTest, FailuresAnswerTheirResultsAndTakeNoId) {
    const std::int64_t texture = ScriptTileset();
    struct Case {
        std::string_view name;
        Args args;
    };
    // Each row breaks one limit. 2^32 + 4 would pass as width 4 if it were cut to 32 bits, 100000
    // * 100000 is 10^10 cells against a limit of 67108864, and 70000 * 40000 = 2800000000 pixels
    // is above the int32 maximum of 2147483647.
    const std::vector<Case> refused = {
        {"an unregistered texture", {I(4), I(4), I(8), I(8), I(texture + 1)}},
        {"width 0", {I(0), I(4), I(8), I(8), I(texture)}},
        {"negative tile height", {I(4), I(4), I(8), I(-8), I(texture)}},
        {"a width beyond 32 bits", {I(kBeyondInt32 + 4), I(4), I(8), I(8), I(texture)}},
        {"more than 2^26 cells", {I(100000), I(100000), I(1), I(1), I(texture)}},
        {"a baked size beyond int32", {I(70000), I(1), I(40000), I(1), I(texture)}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R("createTileMap", c.args).asInt(), -1);
    }
    // Six refusals came before this, yet the id is still 0.
    const std::int64_t map = CreateMap(texture, 4, 4);
    EXPECT_EQ(map, 0);

    struct Answer {
        std::string_view name;
        std::string_view function;
        Args args;
        bool result;
    };
    // The rows run in order on one map, and the accepted ones leave the state that is checked
    // after the loop.
    const std::vector<Answer> answers = {
        {"region for tile -1", "setTileRegion", {I(map), I(-1), I(0), I(0), I(8), I(8)}, false},
        {"region of width 0", "setTileRegion", {I(map), I(5), I(0), I(0), I(0), I(8)}, false},
        {"region of negative height", "setTileRegion", {I(map), I(5), I(0), I(0), I(8), I(-1)}, false},
        {"region for an index too large for the tables",
         "setTileRegion",
         {I(map), I(kMaxTileTableIndex), I(0), I(0), I(8), I(8)},
         false},
        {"region x beyond 32 bits", "setTileRegion", {I(map), I(5), I(kBeyondInt32), I(0), I(8), I(8)}, false},
        {"region of an unregistered map", "setTileRegion", {I(map + 1), I(5), I(0), I(0), I(8), I(8)}, false},
        {"region", "setTileRegion", {I(map), I(5), I(8), I(0), I(8), I(8)}, true},
        {"tile beyond 32 bits", "setTile", {I(map), I(0), I(0), I(kBeyondInt32)}, false},
        {"column beyond 32 bits does not wrap to 0", "setTile", {I(map), I(kBeyondInt32), I(0), I(9)}, false},
        {"a huge tile is stored", "setTile", {I(map), I(1), I(0), I(2000000000)}, true},
        {"layer beyond 32 bits", "setTileOnLayer", {I(map), I(kBeyondInt32), I(0), I(0), I(9)}, false},
        {"layer 1 of a fresh map is accepted and does nothing",
         "setTileOnLayer",
         {I(map), I(1), I(0), I(0), I(9)},
         true},
        {"animation tile beyond 32 bits", "addTileAnimation", {I(map), I(-kBeyondInt32)}, false},
        {"frame tile beyond 32 bits",
         "addTileAnimationFrame",
         {I(map), I(0), I(kBeyondInt32), Value::fromFloat(1)},
         false},
        {"frame", "addTileAnimationFrame", {I(map), I(0), I(1), Value::fromFloat(0.5)}, true},
        {"animated view beyond 32 bits", "drawTileMapAnimated", {I(map), I(0), I(0), I(kBeyondInt32), I(8)}, false},
        {"animated view", "drawTileMapAnimated", {I(map), I(0), I(0), I(64), I(64)}, true},
        {"bake of a cell beyond 32 bits", "bakeTileMapTile", {I(map), I(kBeyondInt32), I(0)}, false},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(R(a.function, a.args).asBool(), a.result);
    }
    TileMap* record = Map(map);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->regions[5].x, 8.0f);
    EXPECT_EQ(record->regionCount, 256);
    // Still 0, although the refused setTile with column 2^32 carried tile 9: a wrapped column
    // would have written it here.
    EXPECT_EQ(record->baseTiles[0], 0);
    EXPECT_EQ(record->baseTiles[1], 2000000000);
    // Storing tile 2000000000 did not grow the flag table, so a tile number alone cannot cause a
    // huge allocation.
    EXPECT_EQ(record->tileFlagsCount, 256);
    // No addTileAnimation call succeeded before, so adding a frame to tile 0 made the animation
    // itself. The refused frame was not counted.
    EXPECT_EQ(record->anims[0].frameCount, 1);
}

// A created map borrows its script texture, so destroying the texture has to clear the pointer in
// the maps that use it. The baked image belongs to the map and survives.
TEST_F(TileMapBindingTest, DestroyedTilesetLeavesTheLastBakedImage) {
    const std::int64_t texture = ScriptTileset();
    const std::int64_t map = CreateMap(texture, 4, 2);
    const std::int64_t other = CreateMap(ScriptTileset(), 4, 2);
    // Tile 0 is animated with tile 2 as its frame, so an animated draw that still had a tileset
    // would show a different colour from the baked one.
    EXPECT_TRUE(R("addTileAnimationFrame", {I(map), I(0), I(2), Value::fromFloat(1.0)}).asBool());
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    EXPECT_TRUE(R("destroyTexture", {I(texture)}).asBool());
    EXPECT_EQ(Map(map)->tileset, nullptr);
    EXPECT_NE(Map(other)->tileset, nullptr) << "a map borrowing another texture keeps it";

    // Without a tileset the edit is stored and both bakes still answer true, but the image keeps
    // tile 0 in this cell.
    EXPECT_TRUE(R("setTile", {I(map), I(0), I(0), I(1)}).asBool());
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    EXPECT_TRUE(R("bakeTileMapTile", {I(map), I(0), I(0)}).asBool());
    ClearTo(vh::platform::test::kBlack);
    EXPECT_TRUE(R("drawTileMapBaked", {I(map)}).asBool());
    EXPECT_TRUE(R("drawTileMap", {I(map), I(0), I(0), I(0), I(0)}).asBool());
    EXPECT_TRUE(R("drawTileMapAnimated", {I(map), I(0), I(0), I(32), I(16)}).asBool());
    ExpectNear(Cell(0, 0), kTileColours[0]);  // the last baked image, no animated tile
    ExpectNear(Cell(3, 1), kTileColours[0]);
    EXPECT_TRUE(R("destroyTileMap", {I(map)}).asBool());
}

// Map 0 borrows a script texture and map 1 loads its own tileset from a file. Tearing the device
// down must release both kinds and restart the ids at 0.
TEST_F(TileMapBindingTest, DeviceTeardownFreesMapsThatBorrowScriptTextures) {
    const std::int64_t map = CreateMap(ScriptTileset());
    EXPECT_TRUE(R("bakeTileMap", {I(map)}).asBool());
    WriteText(dir.File("a.map"), "WIDTH 2\nHEIGHT 2\nTILESET tiles.png\nDATA\n");
    EXPECT_EQ(R("loadTileMap", {S(dir.File("a.map"))}).asInt(), 1);
    // These are the steps of TearDown, taken early. Both pointers are cleared so that TearDown
    // does not release the same objects again.
    VYR_DestroyTexture(tileset);
    tileset = nullptr;
    Renderer::DestroyGraphicsDevice();
    device = nullptr;
    EXPECT_TRUE(Renderer::tileMaps.empty());
    EXPECT_EQ(Renderer::nextTileMapId, 0);
}

TEST_F(TileMapBindingTest, EditsNeedNoDeviceButDrawingDoes) {
    const std::int64_t texture = ScriptTileset();
    const std::int64_t map = CreateMap(texture, 4, 4);
    const std::int64_t spare = CreateMap(texture, 4, 4);
    // Only the global is cleared; the fixture still holds the live device. The checks in the loop
    // are EXPECTs, so a mismatch still reaches the line that puts it back for TearDown.
    Renderer::graphicsDevice = nullptr;
    struct Answer {
        std::string_view function;
        Args args;
        bool result;
    };
    const std::vector<Answer> answers = {
        {"destroyTileMap", {I(spare)}, true},
        {"setTileRegion", {I(map), I(3), I(0), I(0), I(8), I(8)}, true},
        {"setTile", {I(map), I(0), I(0), I(3)}, true},
        {"setTileOnLayer", {I(map), I(0), I(1), I(0), I(3)}, true},
        {"addTileAnimation", {I(map), I(3)}, true},
        {"addTileAnimationFrame", {I(map), I(3), I(1), Value::fromFloat(0.25)}, true},
        {"bakeTileMap", {I(map)}, false},
        {"bakeTileMapTile", {I(map), I(0), I(0)}, false},
        {"drawTileMap", {I(map), I(0), I(0), I(0), I(0)}, false},
        {"drawTileMapBaked", {I(map)}, false},
        {"drawTileMapAnimated", {I(map), I(0), I(0), I(8), I(8)}, false},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.function);
        EXPECT_EQ(R(a.function, a.args).asBool(), a.result);
    }
    EXPECT_EQ(R("createTileMap", {I(4), I(4), I(8), I(8), I(texture)}).asInt(), -1);
    EXPECT_EQ(R("loadTileMap", {S(dir.File("tiles.png"))}).asInt(), -1);
    Renderer::graphicsDevice = device;
    TileMap* record = Map(map);
    EXPECT_EQ(record->baseTiles[0], 3);
    // This cell was written through setTileOnLayer with layer 0, which is the base layer that
    // setTile writes to.
    EXPECT_EQ(record->baseTiles[1], 3);
    EXPECT_EQ(record->regions[3].w, 8.0f);
    // The frame joined the animation that addTileAnimation had already made for tile 3.
    EXPECT_EQ(record->anims[0].frameCount, 1);
    EXPECT_EQ(Map(spare), nullptr);
}

TEST_F(TileMapBindingTest, ScriptLoadsEditsBakesAndDrawsAMapByName) {
    WriteText(dir.File("maps/level.map"), "WIDTH 2\nHEIGHT 1\nTILEW 8\nTILEH 8\nTILESET ../tiles.png\nDATA\n0 1\n");
    ASSERT_TRUE(WriteTilesetPng(dir.File("tiles.png")));
    // The script names the map relative to this directory, while the map names its tileset
    // relative to its own folder, so ../tiles.png leads from maps/ back to the base. The setting
    // is global and is cleared once the script has run.
    Assets::SetBaseDirectory(dir.path);
    BrackwenScript::Script::VM::VirtualMachine vm;
    ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    VantaHollow::Testing::ProgramBuilder b;
    // Local 0 keeps the map id between calls. The last number of callHost is how many pushed
    // values it takes: setTile takes the id, column 0, row 0 and tile 2. Results that are not
    // needed are popped to keep the stack balanced.
    b.function("main", 0, 1)
        .pushString("maps/level.map")
        .callHost("renderer", "loadTileMap", 1)
        .storeLocal(0)
        .loadLocal(0)
        .pushInt(0)
        .pushInt(0)
        .pushInt(2)
        .callHost("renderer", "setTile", 4)
        .pop()
        .loadLocal(0)
        .callHost("renderer", "bakeTileMap", 1)
        .pop()
        .loadLocal(0)
        .callHost("renderer", "drawTileMapBaked", 1)
        .pop()
        .loadLocal(0)
        .ret();
    const auto program = b.load();
    const Value id = vm.callFunction(program, "main", {});
    Assets::ClearBaseDirectory();
    EXPECT_EQ(id.asInt(), 0);
    // The file has tile 0 here, so tile 2 shows that the script's edit was made before the bake.
    // The next cell still has the file's tile 1.
    ExpectNear(Cell(0, 0), kTileColours[2]);
    ExpectNear(Cell(1, 0), kTileColours[1]);
    ExpectNear(Cell(2, 0), kBlackPx);
}

}  // namespace
