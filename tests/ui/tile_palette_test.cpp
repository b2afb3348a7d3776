/*
 * Cuts fake textures into palettes of tiles and checks the count, numbering, selection, markers
 * and the upper limit. A new tile size or tileset rebuilds the tiles, so the tests fetch GetTiles
 * again afterwards instead of keeping old pointers. Used markers go by index and can be set before
 * a tileset exists; they outlast a rebuild, while the selection does not.
 */
#include "ui/tile_palette.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/ui/ui_test_util.h"
#include "ui/grid_view.h"
#include "ui/image.h"

namespace vh::ui::test {
namespace {

using VYR::UITilePalette;
using VYR::UITileView;

class TilePaletteTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        palette.SetFrame({0, 0, 300, 300});
    }
    std::vector<bool> UsedFlags() const {
        std::vector<bool> flags;
        for (const UITileView* tile : palette.GetTiles()) flags.push_back(tile->IsUsed());
        return flags;
    }
    UITilePalette palette;
};

TEST_F(TilePaletteTest, TilesCutByIntegerDivision) {
    struct Case {
        std::string_view name;
        int texW, texH, tileW, tileH;
        size_t tiles;
    };
    // Only whole tiles count: 100 / 32 = 3 columns and 70 / 32 = 2 rows give 6, and the strips
    // left over, 4 and 6 pixels, get no tile. For 16 by 32 tiles, 64 / 16 = 4 columns and 64 / 32
    // = 2 rows give 8.
    for (const Case& c : {Case{"100 by 70 in 32s", 100, 70, 32, 32, 6}, Case{"narrower than a tile", 31, 64, 32, 32, 0},
                          Case{"lower than a tile", 64, 20, 32, 32, 0}, Case{"non-square tiles", 64, 64, 16, 32, 8}}) {
        SCOPED_TRACE(c.name);
        palette.SetTileSize(c.tileW, c.tileH);
        palette.SetTileset(fake.MakeTexture(c.texW, c.texH));
        EXPECT_EQ(palette.GetTiles().size(), c.tiles);
    }
    palette.SetTileSize(32, 32);
    palette.SetTileset(fake.MakeTexture(100, 70));
    const auto tiles = palette.GetTiles();
    ASSERT_EQ(tiles.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tiles[i]->GetTileIndex(), i);
    const VYR_Rect src = tiles[4]->GetImageView()->GetSourceRect();  // row 1, column 1
    ExpectRect(src, 32, 32, 32, 32);
    palette.SetTileset(nullptr);
    EXPECT_TRUE(palette.GetTiles().empty());
}

TEST_F(TilePaletteTest, UsedMarkersAndSelection) {
    palette.SetUsedTiles({1, 99, 1, -4});  // set before the tileset; unknown and repeated harmless
    palette.SetTileset(fake.MakeTexture(64, 64));
    EXPECT_EQ(UsedFlags(), (std::vector<bool>{false, true, false, false}));
    palette.SetUsedTiles({3});
    EXPECT_EQ(UsedFlags(), (std::vector<bool>{false, false, false, true}));

    std::vector<int> picked;
    palette.onTileSelected = [&](int i) { picked.push_back(i); };
    // Selecting from code moves the index without calling onTileSelected; the click below does
    // both.
    palette.SetSelectedTileIndex(2);
    EXPECT_EQ(palette.GetSelectedTileIndex(), 2);
    EXPECT_TRUE(picked.empty());
    const VYR_Rect tile = palette.GetTiles()[1]->GetAbsoluteFrame();
    palette.HandleEvent(MouseDown(int(tile.x + 5), int(tile.y + 5)));
    EXPECT_EQ(picked, (std::vector<int>{1}));
    EXPECT_EQ(palette.GetSelectedTileIndex(), 1);

    palette.SetTileSize(16, 16);  // rebuilt: selection cleared, markers kept
    EXPECT_EQ(palette.GetSelectedTileIndex(), -1);
    EXPECT_EQ(palette.GetTiles().size(), 16u);
    // Markers follow the index, not the place in the picture: tile 3 was row 1, column 1 of the 2
    // by 2 grid and is now row 0, column 3 of the 4 by 4 one.
    EXPECT_TRUE(palette.GetTiles()[3]->IsUsed());
    palette.SetTileSize(0, -5);  // raised to 1
    EXPECT_EQ(palette.GetTileWidth(), 1);
}

TEST_F(TilePaletteTest, UsedTileDrawsItsMarker) {
    palette.SetUsedTiles({0});
    palette.SetTileset(fake.MakeTexture(32, 32));
    UITileView* tile = palette.GetTiles()[0];
    fake.Clear();
    tile->Draw(fake.Device());
    const VYR_Rect a = tile->GetAbsoluteFrame();
    bool marker = false;
    for (const DrawCall& c : fake.Of(CallKind::Fill))
        marker = marker || (c.rect.x == a.x + 2 && c.rect.y == a.y + 2 && c.rect.width == 6 && c.rect.height == 6);
    EXPECT_TRUE(marker);
}

TEST_F(TilePaletteTest, HugeTileCountsStopAtTheCapWithOneLogLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    vh::platform::SetLogConsoleStreams(out, out);
    palette.SetTileSize(1, 1);
    palette.SetTileset(fake.MakeTexture(4096, 4096));
    // The log lets go of the file before it is read and closed, or later log lines would go to a
    // closed stream.
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);
    const auto tiles = palette.GetTiles();
    ASSERT_EQ(tiles.size(), static_cast<size_t>(UITilePalette::kMaxTiles));
    EXPECT_EQ(tiles.back()->GetTileIndex(), UITilePalette::kMaxTiles - 1);
    // Column 4095 of row 63 is the end of the 64th full row, so the cap comes to 64 * 4096 =
    // 262144 tiles.
    ExpectRect(tiles.back()->GetImageView()->GetSourceRect(), 4095, 63, 1, 1);
    std::rewind(out);
    std::string log;
    for (int ch; (ch = std::fgetc(out)) != EOF;) log += static_cast<char>(ch);
    std::fclose(out);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The line must name the full count asked for, 4096 * 4096.
    EXPECT_NE(log.find("16777216"), std::string::npos) << log;
}

}  // namespace
}  // namespace vh::ui::test
