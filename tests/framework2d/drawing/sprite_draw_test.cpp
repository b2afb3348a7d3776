// Sprites drawn on a headless device and read back: the sheet's scale,
// sprites with nothing to show, when definition-text textures load and with
// which colour key, and the two tolerance rules of document and image
// textures.

#include <array>
#include <string>
#include <vector>

#include "framework2d/sprite_definition.h"
#include "framework2d/sprite_sheet.h"
#include "framework2d/sprite_sheet_loader.h"
#include "platform/resource_cache.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using SpriteTesting::AnimSpec;
using SpriteTesting::DocBytes;
using SpriteTesting::kBlack;
using SpriteTesting::kRed;
using SpriteTesting::MakeSheet;
using SpriteTesting::Pixels;
using SpriteTesting::Rgba;
using SpriteTesting::SheetPtr;

// Calls the sprite and sheet functions directly on the device, with no ids or registries between.
// Sheets come either from MakeSheet around a plain red texture or from definition text, and what
// Sprite_DrawFrame leaves on the target is read back pixel by pixel.
class SpriteDrawTest : public SpriteTesting::SpriteTest {
protected:
    // Fills the texture from a temporary string of w * h red pixels. The raw pointer goes straight
    // into MakeSheet in the tests below.
    VYR_Texture* RedTexture(int w, int h) {
        VYR_Texture* texture = VYR_CreateTexture(device, w, h, VYR_TEXTURE_STATIC);
        const std::string px = SpriteTesting::Pixels(std::size_t(w) * h, kRed);
        // The last argument is the length of one row in bytes, 4 per pixel: 256 for a width of 64.
        VYR_UpdateTexture(device, texture, reinterpret_cast<const std::uint8_t*>(px.data()), w * 4);
        return texture;
    }
};

TEST_F(SpriteDrawTest, DrawsTheFrameShrunkByTheSheetScale) {
    struct Case {
        std::string_view name;
        int scale;
        int drawnW, drawnH;
    };
    const Case cases[] = {
        {"scale 2 halves a 64 x 32 frame", 2, 32, 16},
        {"scale 0 draws at 1:1", 0, 64, 32},
        {"a negative scale draws at 1:1", -3, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Red left over from the previous case would hide a frame that is drawn too small.
        Clear();
        SheetPtr sheet = MakeSheet({{"a", 1, {1.0f}}}, RedTexture(64, 32), c.scale);
        Sprite sprite;
        Sprite_Init(&sprite, sheet.get());
        Sprite_DrawFrame(device, &sprite, VYR_Vec2{10, 20});
        EXPECT_EQ(Pixel(10, 20), kRed);
        // Checks the last pixel inside, then the first one outside on each axis. At scale 2 these
        // are (41, 35), (42, 20) and (10, 36).
        EXPECT_EQ(Pixel(10 + c.drawnW - 1, 20 + c.drawnH - 1), kRed);
        EXPECT_EQ(Pixel(10 + c.drawnW, 20), kBlack);
        EXPECT_EQ(Pixel(10, 20 + c.drawnH), kBlack);
    }
}

TEST_F(SpriteDrawTest, SpritesWithNothingToShowDrawNothing) {
    SheetPtr empty = MakeSheet({}, RedTexture(64, 32));
    Sprite idle;
    Sprite_Init(&idle, empty.get());
    EXPECT_EQ(idle.anim, -1) << "a sheet without animations";
    // An animation index of -1 must get through both the update and the draw without being used to
    // look up an animation.
    Sprite_Update(&idle, 1.0f);
    Sprite_DrawFrame(device, &idle, VYR_Vec2{0, 0});

    SheetPtr frameless = MakeSheet({{"none", 1, {}}}, RedTexture(64, 32));
    Sprite noFrames;
    Sprite_Init(&noFrames, frameless.get());
    Sprite_DrawFrame(device, &noFrames, VYR_Vec2{0, 0});

    // No texture is passed, so the sheet has a frame to show but no image to take it from.
    SheetPtr untextured = MakeSheet({{"a", 1, {1.0f}}});
    Sprite noTexture;
    Sprite_Init(&noTexture, untextured.get());
    Sprite_DrawFrame(device, &noTexture, VYR_Vec2{0, 0});
    Sprite_DrawFrame(device, nullptr, VYR_Vec2{0, 0});

    EXPECT_EQ(Pixel(0, 0), kBlack);
    EXPECT_EQ(Pixel(30, 15), kBlack);
}

using SpriteKeyTest = SpriteTesting::SpriteDefinitionTextTest;

TEST_F(SpriteKeyTest, TileAndStripTexturesLoadWhileParsedWithTheKeyThenInEffect) {
    // One state runs through both Parse calls and the build, so a key set in the second text can
    // affect a texture named in the first.
    SpriteSheetLoadState state;
    Parse(state, "TEXTURE strip.png\nANIM a 1\nFRAME 0 0 4 4 1\nEND\nTILESET tiles.png 16 16\nDEF_TILE t 0");
    EXPECT_EQ(state.loadedNames, std::vector<std::string>{"tiles.png"}) << "TEXTURE waits for the build";
    EXPECT_EQ(vh::platform::CachedTextureRefCount("tiles.png"), 1) << "loaded without a key, through the cache";

    Parse(state, "KEY_COLOR 1 0 1\nANIM_STRIP s 1 narrow.png 1 1");
    EXPECT_EQ(vh::platform::CachedTextureRefCount("narrow.png"), 0) << "keyed textures bypass the cache";
    // TEXTURE is loaded here with the key now in effect, although KEY_COLOR came after it in the
    // text.
    SpriteSheet* sheet = SpriteSheet_Build(&state);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("strip.png"), 0) << "TEXTURE loaded at the build, keyed";
    // tiles.png, narrow.png and strip.png, one each.
    EXPECT_EQ(sheet->textureCount, 3);
    EXPECT_TRUE(state.loadedTextures.empty()) << "the sheet owns the textures";

    // The keyed strip is see-through; the tileset loaded before the key is not.
    Sprite keyed;
    // A new sprite starts on the sheet's first animation, here a, which shows strip.png.
    Sprite_Init(&keyed, sheet);
    Sprite_DrawFrame(device, &keyed, VYR_Vec2{0, 0});
    Sprite tile;
    Sprite_Init(&tile, sheet);
    ASSERT_TRUE(Sprite_PlayAnimation(&tile, "t"));
    // Drawn 40 pixels to the right, so the two sprites cannot cover each other.
    Sprite_DrawFrame(device, &tile, VYR_Vec2{40, 0});
    EXPECT_EQ(Colour(2, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Colour(42, 2), (std::array<int, 3>{255, 0, 255}));
    // Freed by hand because the next check depends on the reference having been given back.
    SpriteSheet_Free(sheet);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("tiles.png"), 0) << "freeing the sheet releases its reference";
}

// Pixels (255, 0, 255), (211, 0, 255), (210, 0, 255), (10, 200, 30), drawn
// at 1:1 on black: a keyed pixel reads back black.
TEST_F(SpriteKeyTest, ColourKeysOnDocumentAndImageTextures) {
    const std::vector<Rgba> row{{255, 0, 255, 255}, {211, 0, 255, 255}, {210, 0, 255, 255}, {10, 200, 30, 255}};
    std::string px;
    // The same four pixels go into the document and the PNG, so a difference between their results
    // comes from the tolerance rule alone.
    for (const Rgba& c : row) px += Pixels(1, c);
    WriteText("keys.vhsprite", DocBytes::Header(2).U32(1).Str("g").U32(1).Entry("img", 4, 1, px).bytes);
    std::vector<std::uint8_t> png(px.begin(), px.end());
    ASSERT_TRUE(vh::platform::test::WritePng("keys.png", 4, 1, png));

    // A keyed pixel is see-through and shows the cleared target behind it.
    const Rgba black{0, 0, 0, 255};
    struct Case {
        std::string_view name;
        std::string texture;
        int tolerance;
        std::vector<Rgba> want;
    };
    // For the image, 300 becomes 300 - 256 = 44. Red 211 is 255 - 211 = 44 away from the key and
    // vanishes, while 210 is 45 away and stays. For the document 300 becomes 255, and no channel
    // can differ by more than that, so even (10, 200, 30) vanishes.
    const std::vector<Case> cases = {
        {"document, tolerance 0: exactly the key",
         "TEXTURE_PACK keys.vhsprite IMG",
         0,
         {black, row[1], row[2], row[3]}},
        {"document, tolerance 300 clamps to 255: every pixel",
         "TEXTURE_PACK keys.vhsprite img",
         300,
         {black, black, black, black}},
        {"image, tolerance 300 keeps its low 8 bits (44)", "TEXTURE keys.png", 300, {black, black, row[2], row[3]}},
        {"image, tolerance 0", "TEXTURE keys.png", 0, {black, row[1], row[2], row[3]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // Each case writes the definition anew under the same name, with the key and tolerance
        // ahead of the texture.
        WriteText("keys.vyr", "KEY_COLOR 1 0 1\nTOLERANCE " + std::to_string(c.tolerance) + "\n" + c.texture +
                                  "\nANIM a 1\nFRAME 0 0 4 1 1\n");
        SpriteSheet* sheet = SpriteSheet_Load(device, "keys.vyr");
        ASSERT_NE(sheet, nullptr);
        Sprite sprite;
        Sprite_Init(&sprite, sheet);
        Sprite_DrawFrame(device, &sprite, VYR_Vec2{0, 0});
        for (int x = 0; x < 4; ++x) {
            const Rgba& want = c.want[std::size_t(x)];
            EXPECT_EQ(Colour(x, 0), (std::array<int, 3>{want[0], want[1], want[2]})) << "pixel " << x;
        }
        SpriteSheet_Free(sheet);
    }
    // The two document cases ask for IMG and img, and both are logged with the entry's stored
    // name, img.
    EXPECT_EQ(LogCount("Loaded TEXTURE_PACK: keys.vhsprite|img (4x1)"), 2u);
}

}  // namespace
