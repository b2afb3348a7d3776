// Map and tileset text files read from a temporary tree: line ends and
// keywords, tile sizes, tile numbers, portals, flags, animations, tileset
// images with their paths, and sizes that must be refused before anything is
// allocated (these run under AddressSanitizer too).

#include "framework2d/tile_map_loader.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/framework2d/tile_map_test_util.h"

namespace {

using namespace TileMapTesting;

// Each test writes small text files into a temporary folder, loads them with TileMap_Load on a
// real device and reads the fields of the resulting map directly. The tileset image is written
// once per test, and most maps name it beside them or through a tileset file. Loaded maps are held
// in a MapPtr, so they are released before the device is torn down.
class TileMapLoaderTest : public TileMapDeviceTest {
public:
    void SetUp() override {
        TileMapDeviceTest::SetUp();
        ASSERT_TRUE(WriteTilesetPng(dir.File("tiles.png")));
    }

    // Writes the map (and any other files, relative to the folder) and loads it.
    MapPtr Load(const std::string& mapText, const std::vector<std::pair<std::string, std::string>>& files = {},
                const std::string& mapName = "a.map") {
        // The tileset files have to exist before the map is loaded, since the loader opens them
        // while reading it. No fallback tileset is passed, so any tileset on the result came from
        // the map's own files. Loads with the default name overwrite a.map each time.
        for (const auto& [name, text] : files) WriteText(dir.File(name), text);
        WriteText(dir.File(mapName), mapText);
        return MapPtr(TileMap_Load(device, dir.File(mapName).c_str(), nullptr));
    }

    // Copies the base layer row by row. The map must not be null, so tests assert that first.
    std::vector<int32_t> Tiles(const TileMap* map) {
        return std::vector<int32_t>(map->baseTiles, map->baseTiles + map->width * map->height);
    }

    vh::platform::test::TempDir dir;
};

// The same text is loaded with three kinds of line end and must give the same map each time.
TEST_F(TileMapLoaderTest, ReadsTheMapFileWithAnyLineEndsAndIndentation) {
    const std::string unix =
        "NAME town\nWIDTH 3\nHEIGHT 2\nTILEW 8\nTILEH 8\nNORTH up\nSOUTH down\nEAST right\nWEST left\n"
        "TILESET tiles.png\nSTART 2 1\nTRIGGER 1 1 bell\nDATA\n0 1 2\n3 4 5\n";
    std::string windows;
    // Each line feed becomes CR LF, two blanks and a tab, so all lines after the first are
    // indented, the tile rows included.
    for (char c : unix) windows += c == '\n' ? std::string("\r\n  \t") : std::string(1, c);
    std::string oldMac = unix;
    for (char& c : oldMac) c = c == '\n' ? '\r' : c;
    for (const auto& [name, text] : {std::pair{"LF", unix}, {"CR LF and indentation", windows}, {"CR", oldMac}}) {
        SCOPED_TRACE(name);
        MapPtr map = Load(text);
        ASSERT_TRUE(map);
        EXPECT_STREQ(map->name, "town");
        EXPECT_EQ(map->width, 3);
        EXPECT_EQ(map->height, 2);
        EXPECT_EQ(map->tileW, 8);
        EXPECT_STREQ(map->north, "up");
        EXPECT_STREQ(map->south, "down");
        EXPECT_STREQ(map->east, "right");
        EXPECT_STREQ(map->west, "left");
        EXPECT_STREQ(map->tilesetName, "tiles.png");
        // START is given in cells and stored in pixels: 2 * 8 = 16 and 1 * 8 = 8.
        EXPECT_EQ(map->startX, 16);
        EXPECT_EQ(map->startY, 8);
        ASSERT_EQ(map->triggerCount, 1);
        EXPECT_STREQ(map->triggers[0].name, "bell");
        EXPECT_EQ(Tiles(map.get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_NE(map->tileset, nullptr);
    }
}

// The map's own sizes win, then those of the tileset, then 64. A map that gives only a width does
// not mix it with a default height: both become 64.
TEST_F(TileMapLoaderTest, TileSizesComeFromTheMapThenTheTilesetThenDefault) {
    struct Case {
        std::string_view name;
        std::string mapLines;
        std::string tilesetLines;
        int32_t tileW, tileH;
    };
    const Case cases[] = {
        {"the map file wins", "TILEW 16\nTILEH 16\n", "TILEW 32\nTILEH 32\n", 16, 16},
        {"the tileset gives them when the map does not", "", "TILEW 8\nTILEH 4\n", 8, 4},
        {"the last tileset line wins", "", "TILEW 8\nTILEH 8\nTILEW 12\n", 12, 8},
        {"neither gives them", "", "", 64, 64},
        {"only a width: both become 64", "TILEW 16\n", "", 64, 64},
        {"START with 16-pixel tiles", "TILEW 16\nTILEH 16\nSTART 2 3\n", "", 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sizes under test are placed before the TILESET line, in the map or in the tileset
        // file, and the other lines stay the same, so only the source of the size varies.
        MapPtr map = Load("WIDTH 4\nHEIGHT 4\n" + c.mapLines + "TILESET set.tileset\nDATA\n",
                          {{"set.tileset", "TEXTURE tiles.png\n" + c.tilesetLines}});
        ASSERT_TRUE(map);
        EXPECT_EQ(map->tileW, c.tileW);
        EXPECT_EQ(map->tileH, c.tileH);
    }
    // START is scaled with the map's 16-pixel tiles: 2 * 16 = 32 and 3 * 16 = 48.
    MapPtr started = Load("WIDTH 4\nHEIGHT 4\nTILEW 16\nTILEH 16\nSTART 2 3\nDATA\n");
    EXPECT_EQ(started->startX, 32);
    EXPECT_EQ(started->startY, 48);
}

// The reader picks numbers out of the text after the DATA line and passes over what is not part of
// one. Missing cells become tile 0.
TEST_F(TileMapLoaderTest, TileNumbersAreReadWhateverSeparatesThem) {
    struct Case {
        std::string_view name;
        std::string data;
        std::vector<int32_t> tiles;  // 2 x 2
    };
    // In -1 +7 - 5 x9 the lone minus is dropped and does not negate the 5, and the x is passed
    // over before the 9. In 1-2+3 a sign ends one number and starts the next. The smallest int32
    // is written as -2147483647 - 1 because 2147483648 does not fit in an int.
    const Case cases[] = {
        {"commas, blanks and line breaks", "1,2\n 3\t,4", {1, 2, 3, 4}},
        {"fewer numbers leave tile 0", "5", {5, 0, 0, 0}},
        {"surplus numbers are ignored", "1 2 3 4 5 6", {1, 2, 3, 4}},
        {"signs, and a sign without a digit", "-1 +7 - 5 x9", {-1, 7, 5, 9}},
        {"numbers run into each other", "1-2+3", {1, -2, 3, 0}},
        {"out of range saturates", "99999999999 -99999999999", {2147483647, -2147483647 - 1, 0, 0}},
        {"a huge tile number", "2000000000", {2000000000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three eights share the line with the keyword. They must be ignored, or the first
        // cells would hold 8.
        MapPtr map = Load("WIDTH 2\nHEIGHT 2\nDATA 8 8 8\n" + c.data);
        ASSERT_TRUE(map);
        EXPECT_EQ(Tiles(map.get()), c.tiles) << "numbers on the DATA line are not read";
        EXPECT_EQ(map->tileFlagsCount, 256) << "tile numbers grow no table";
    }
}

// Portals, triggers and flags are collected only up to the DATA line. Flags from the tileset file
// are applied before those of the map.
TEST_F(TileMapLoaderTest, SecondPassAddsPortalsTriggersAndMapFlags) {
    MapPtr map = Load(
        "WIDTH 4\nHEIGHT 4\nTILEW 8\nTILEH 8\nTILESET set.tileset\n"
        "PORTAL 1 2 3 cave 10.5 20\n"
        "PORTAL 1 2 3 short 10.5\n"
        "PORTAL 0 0 -1 hidden 1 1\n"
        "PROPERTIES\n5 0\n9 4\n-3 1\nTRIGGER 2 2 door\nENDPROPERTIES\n"
        "7 1\n"
        "DATA\nPORTAL 3 3 3 late 1 1\n",
        {{"set.tileset", "TEXTURE tiles.png\nPROPERTIES\n5 1\n6 2\nENDPROPERTIES\n"}});
    ASSERT_TRUE(map);
    ASSERT_EQ(map->portalCount, 2) << "a five-value portal and one after DATA add nothing";
    const TileMapPortal& p = map->portals[0];
    // The portal is given in cells and stored in pixels: column 1 and row 2 with 8-pixel tiles
    // give (8, 16), and its size is one tile. The target position is kept as written.
    EXPECT_EQ(p.x, 8.0f);
    EXPECT_EQ(p.y, 16.0f);
    EXPECT_EQ(p.w, 8.0f);
    EXPECT_EQ(p.h, 8.0f);
    EXPECT_STREQ(p.target, "cave");
    EXPECT_FLOAT_EQ(p.targetX, 10.5f);
    EXPECT_FLOAT_EQ(p.targetY, 20.0f);
    EXPECT_EQ(p.col, 1);
    EXPECT_EQ(p.row, 2);
    EXPECT_EQ(p.tile, 3);
    EXPECT_EQ(map->portals[1].tile, -1) << "stored, though never drawn";
    ASSERT_EQ(map->triggerCount, 1) << "recognised inside PROPERTIES too";
    EXPECT_EQ(map->triggers[0].col, 2);
    EXPECT_STREQ(map->triggers[0].name, "door");
    // The tileset gives tile 5 the flag 1 and the map gives it 0, so an explicit 0 in the map
    // clears a flag. Tile 6 is not named by the map and keeps the tileset's 2.
    EXPECT_EQ(map->tileFlags[5], 0) << "the map's flags override the tileset's";
    EXPECT_EQ(map->tileFlags[6], 2);
    EXPECT_EQ(map->tileFlags[9], 4);
    EXPECT_EQ(map->tileFlags[7], 0) << "flag lines count only inside PROPERTIES";
}

// One tileset file mixes good, repeated, short and negative lines, so each check below shows which
// line took effect and which was dropped.
TEST_F(TileMapLoaderTest, TilesetFileGivesRegionsChoicesAndAnimations) {
    MapPtr map = Load("WIDTH 2\nHEIGHT 2\nTILESET set.tileset\nDATA\n",
                      {{"set.tileset",
                        "TEXTURE tiles.png 1 2 3 4\nTILEW 8\nTILEH 8\n"
                        "REGION 3 8 0 8 8\nREGION 3 0 8 8 8\nREGION 4 1 2\nREGION -2 0 0 8 8\n"
                        "TILE_TEXTURE 300 0\nTILE_TEXTURE 2 1\n"
                        "ANIM 3\nFRAME 4 0.25\nFRAME 5 0.5\nENDANIM\nFRAME 6 1.0\n"
                        "ANIM 3\nFRAME 7 1\nENDANIM\nANIM 9\n"}});
    ASSERT_TRUE(map);
    EXPECT_EQ(map->originX, 1);
    EXPECT_EQ(map->originY, 2);
    EXPECT_EQ(map->reserved1, 3);
    EXPECT_EQ(map->reserved2, 4);
    EXPECT_EQ(map->regions[3].x, 0.0f) << "the last REGION for an index wins";
    EXPECT_EQ(map->regions[3].y, 8.0f);
    EXPECT_EQ(map->regions[4].w, 0.0f) << "a short REGION changes nothing";
    // The choice for tile 300 made the table grow, and not just to 301 entries: 428 is 300 + 128.
    EXPECT_EQ(map->tileTilesetCount, 428);
    EXPECT_EQ(map->tileTileset[2], 1);
    // ANIM 3 twice and ANIM 9 once make three entries.
    ASSERT_EQ(map->animCount, 3) << "animations for one index are not merged";
    EXPECT_EQ(map->anims[0].tile, 3);
    ASSERT_EQ(map->anims[0].frameCount, 2) << "a FRAME after ENDANIM adds nothing";
    EXPECT_EQ(map->anims[0].frames[1].tile, 5);
    // 0.25 + 0.5 seconds. The stray frame after ENDANIM would have made it 1.75.
    EXPECT_FLOAT_EQ(map->anims[0].total, 0.75f);
    EXPECT_EQ(map->anims[1].frames[0].tile, 7);
    // The last ANIM has neither frames nor an ENDANIM, yet it is kept as an empty animation.
    EXPECT_EQ(map->anims[2].frameCount, 0);

    // The second TEXTURE line names the same image without numbers, so the 1 2 3 4 of the first
    // must not remain.
    MapPtr alone = Load("WIDTH 2\nHEIGHT 2\nTILESET set.tileset\nDATA\n",
                        {{"set.tileset", "TEXTURE tiles.png 1 2 3 4\nTEXTURE tiles.png\n"}});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->originX, 0) << "TEXTURE with the name alone resets the numbers";
    EXPECT_EQ(alone->originY, 0);
    EXPECT_EQ(alone->reserved1, 0);
    EXPECT_EQ(alone->reserved2, 0);
    EXPECT_NE(alone->tileset, nullptr);
}

// Two steps of relative paths: the tileset file is found from the map's folder, and the images
// from the tileset file's folder, not the map's.
TEST_F(TileMapLoaderTest, TilesetImagesLoadRelativeToTheirFiles) {
    // The map in maps/, its tileset file in sets/, the images beside that.
    ASSERT_TRUE(WriteTilesetPng(dir.File("sets/img/main.png")));
    ASSERT_TRUE(WriteTilesetPng(dir.File("sets/img/second.png")));
    // Captures the log from before the first load, since both loads are judged by what they
    // report.
    vh::test::LogCapture log;
    MapPtr map = Load(
        "WIDTH 2\nHEIGHT 2\nTILESET ../sets/./world.tileset\nDATA\n",
        {{"sets/world.tileset", "TEXTURE img/main.png\nADD_TEXTURE img/missing.png\nADD_TEXTURE img\\second.png\n"}},
        "maps/a.map");
    ASSERT_TRUE(map);
    EXPECT_NE(map->tileset, nullptr);
    EXPECT_TRUE(map->ownsTileset);
    // The stored path holds at most 63 characters, so the expected one is cut to the same length.
    EXPECT_EQ(std::string(map->texturePath), dir.File("sets/img/main.png").substr(0, 63));
    ASSERT_EQ(map->extraCount, 1) << "the image that loads becomes tileset number 1";
    EXPECT_EQ(std::string(map->extraTilesetNames[0]), dir.File("sets/img/second.png"));
    // This has to be checked before the second load, which writes to the same log.
    EXPECT_EQ(log.Err(), "") << "without a colour key a missing image is silent";

    // The same missing image, now with a colour key: the load still succeeds, but the failure is
    // logged.
    MapPtr keyed = Load("WIDTH 2\nHEIGHT 2\nTILESET ../sets/keyed.tileset\nDATA\n",
                        {{"sets/keyed.tileset",
                          "KEY_COLOR 1 0 0\nTOLERANCE 260\nTEXTURE img/main.png\n"
                          "ADD_TEXTURE img/missing.png\nADD_TEXTURE img/second.png\n"}},
                        "maps/b.map");
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->keyColorEnabled);
    // Kept as written, although it is above the 255 a colour channel can reach.
    EXPECT_EQ(keyed->tolerance, 260);
    EXPECT_EQ(keyed->extraCount, 1);
    EXPECT_NE(log.Err().find("[ERROR] Failed to load additional tileset: " + dir.File("sets/img/missing.png")),
              std::string::npos)
        << log.Err();
}

// Tile 0 of the test tileset is red, the key colour, so after baking its cell must let the blue
// background through, while tile 1 stays solid.
TEST_F(TileMapLoaderTest, ColourKeyMakesTheKeyTransparent) {
    MapPtr map = Load("WIDTH 2\nHEIGHT 1\nTILEW 8\nTILEH 8\nTILESET set.tileset\nDATA\n0 1\n",
                      {{"set.tileset", "TEXTURE tiles.png\nKEY_COLOR 1.0 0.0 0.0\nTOLERANCE 2\n"}});
    ASSERT_TRUE(map);
    TileMap_Bake(device, map.get());
    ShowBaked(map.get(), vh::platform::test::kBlue);
    ExpectRgb(Cell(0, 0), vh::platform::test::kBluePx);  // red tile 0 is keyed out
    ExpectNear(Cell(1, 0), kTileColours[1]);
}

// Several loads in one test, each on a different way of naming a tileset. Their order matters near
// the end, where a.map is loaded again as the previous step left it.
TEST_F(TileMapLoaderTest, TilesetNamesAndPathsEdgeCases) {
    // A ".TILESET" in capitals is an image, whatever its contents.
    ASSERT_TRUE(WriteTilesetPng(dir.File("image.TILESET")));
    MapPtr capital = Load("WIDTH 1\nHEIGHT 1\nTILESET image.TILESET\nDATA\n");
    ASSERT_TRUE(capital);
    EXPECT_NE(capital->tileset, nullptr);
    EXPECT_EQ(std::string(capital->texturePath), dir.File("image.TILESET").substr(0, 63));

    // The disk's one case-insensitive retry.
    MapPtr cased = Load("WIDTH 1\nHEIGHT 1\nTILESET TILES.PNG\nDATA\n");
    ASSERT_TRUE(cased);
    EXPECT_NE(cased->tileset, nullptr);

    // An image path longer than the stored field still loads in full.
    const std::string deep = "a_folder_name_of_some_length/another_folder_name_of_some_length/";
    // The two folder names take 64 characters with their slashes, so the path is over the 63 that
    // the field holds even without the temporary folder in front.
    ASSERT_TRUE(WriteTilesetPng(dir.File(deep + "tiles.png")));
    MapPtr longPath = Load("WIDTH 1\nHEIGHT 1\nTILESET tiles.png\nDATA\n", {}, deep + "a.map");
    ASSERT_TRUE(longPath);
    EXPECT_NE(longPath->tileset, nullptr);
    // Only the stored copy is cut; the image was opened by its full path.
    EXPECT_EQ(std::strlen(longPath->texturePath), 63u);

    // A tileset that does not load leaves the map without one (or with the fallback).
    MapPtr missing = Load("WIDTH 1\nHEIGHT 1\nTILESET none.tileset\nDATA\n");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->tileset, nullptr);
    // This reads the a.map written just above, whose tileset does not load, so the tileset passed
    // in is used instead.
    MapPtr fallback(TileMap_Load(device, dir.File("a.map").c_str(), tileset));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->tileset, tileset);
    // The fallback belongs to the fixture. If the map claimed it, releasing the map would destroy
    // a texture that TearDown destroys too.
    EXPECT_FALSE(fallback->ownsTileset);

    // A word longer than 63 characters empties its field.
    MapPtr longName = Load("WIDTH 1\nHEIGHT 1\nNAME " + std::string(64, 'n') + "\nTILESET tiles.png\nDATA\n");
    ASSERT_TRUE(longName);
    EXPECT_STREQ(longName->name, "");
}

// A refused file gives a null map. For the oversized maps the refusal comes from the header
// values, as the text after DATA holds three numbers at most.
TEST_F(TileMapLoaderTest, RefusedAndUnreadableFilesGiveNoMap) {
    struct Case {
        std::string_view name;
        std::string text;
    };
    // Both large cases overflow 32 bits when multiplied: 100000 * 100000 is 10^10 cells, and 70000
    // * 40000 is 2800000000 pixels. WIDTHS is matched as WIDTH followed by S 2, which is not a
    // number, so the map has no width.
    const Case cases[] = {
        {"no DATA line", "WIDTH 2\nHEIGHT 2\n"},
        {"no width", "HEIGHT 2\nDATA\n"},
        {"negative width", "WIDTH -2\nHEIGHT 2\nDATA\n"},
        {"width and height of 100000", "WIDTH 100000\nHEIGHT 100000\nDATA\n1 2 3"},
        {"baked width beyond int32", "WIDTH 70000\nHEIGHT 1\nTILEW 40000\nTILEH 1\nDATA\n"},
        {"negative tile width", "WIDTH 2\nHEIGHT 2\nTILEW -8\nTILEH 8\nDATA\n"},
        {"a longer word is the keyword with a bad value", "WIDTHS 2\nHEIGHT 2\nDATA\n"},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Load(c.text));
    }
    // Here the rest of the word is the number 2, so the width is valid.
    EXPECT_TRUE(Load("WIDTH2\nHEIGHT 2\nDATA\n")) << "a value may follow the keyword directly";
    EXPECT_EQ(TileMap_Load(device, dir.File("nowhere.map").c_str(), nullptr), nullptr);
    EXPECT_EQ(TileMap_Load(device, dir.path.c_str(), nullptr), nullptr) << "a folder";
    // a.map still holds the valid text of the last Load, so the missing device is the only reason
    // for this refusal.
    EXPECT_EQ(TileMap_Load(nullptr, dir.File("a.map").c_str(), nullptr), nullptr);
    EXPECT_EQ(TileMap_Load(device, "", nullptr), nullptr);
    EXPECT_EQ(TileMap_Load(device, nullptr, nullptr), nullptr);
}

// The map and its tileset file exist only in the hook's memory, under a folder that is not on
// disk, so loading them shows that the hook is asked first.
TEST_F(TileMapLoaderTest, FilesComeThroughTheFileReadHookFirst) {
    vh::platform::test::MemoryHook hook;
    const std::string text = "WIDTH 2\nHEIGHT 1\nTILEW 8\nTILEH 8\nTILESET packed.tileset\nDATA\n3 2\n";
    hook.files["packed/a.map"] = std::vector<uint8_t>(text.begin(), text.end());
    // The image is named by its path in the temporary folder and is not in the hook, so it has to
    // come from disk.
    const std::string ts = "TEXTURE " + dir.File("tiles.png") + "\nTILE_TEXTURE 2 0\n";
    hook.files["packed/packed.tileset"] = std::vector<uint8_t>(ts.begin(), ts.end());
    MapPtr map(TileMap_Load(device, "packed/a.map", nullptr));
    ASSERT_TRUE(map);
    EXPECT_EQ(Tiles(map.get()), (std::vector<int32_t>{3, 2}));
    EXPECT_NE(map->tileset, nullptr);
    std::string out;
    EXPECT_TRUE(TileMap_ReadWholeFile("packed/a.map", &out));
    EXPECT_EQ(out, text);
    EXPECT_FALSE(TileMap_ReadWholeFile("packed/none.map", &out));
    // The string still held the map text from the call before, so a failed read must empty it and
    // not leave old contents.
    EXPECT_EQ(out, "");
}

// Works on strings alone, so it needs neither the fixture nor a device.
TEST(TileMapPathTest, ResolveRelativeJoinsAndFolds) {
    struct Case {
        std::string_view name;
        std::string_view base, relative, want;
    };
    // The base loses its file name and the relative name is joined on. For maps/a.map and
    // ../sets/./img/../t.png, the first dot-dot cancels maps, the dot vanishes and the second
    // dot-dot cancels img, leaving sets/t.png. A dot-dot with nothing to cancel is kept in a
    // relative path but dropped at the root. An empty name stays empty, so it does not turn into
    // the base folder.
    const Case cases[] = {
        {"beside the base file", "maps/a.map", "set.tileset", "maps/set.tileset"},
        {"dot and dot-dot fold", "maps/a.map", "../sets/./img/../t.png", "sets/t.png"},
        {"a base without a folder", "a.map", "t.png", "t.png"},
        {"dot-dot above a relative start stays", "a.map", "../t.png", "../t.png"},
        {"backslashes are separators", "maps\\a.map", "sub\\t.png", "maps/sub/t.png"},
        {"an absolute name is only normalised", "/m/a.map", "/abs//x/../t.png", "/abs/t.png"},
        {"nothing above the root", "/m/a.map", "../../../t.png", "/t.png"},
        {"a file in the root", "/a.map", "t.png", "/t.png"},
        {"a drive letter is absolute", "/m/a.map", "C:\\x\\y.png", "C:/x/y.png"},
        {"a network root is absolute", "/m/a.map", "\\\\srv\\share\\t.png", "//srv/share/t.png"},
        {"an empty name", "/m/a.map", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileMap_ResolveRelative(c.base, c.relative), c.want);
    }
}

}  // namespace
