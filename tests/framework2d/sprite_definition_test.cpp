// Sprite definition text: every keyword line applied to a load state with a
// real device behind its texture loads, and whole-line reads from the disk and
// from a pack. When textures load, and with which key, is drawn and read back
// in drawing/sprite_draw_test.cpp.

#include "framework2d/sprite_definition.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework2d/sprite_sheet_loader.h"
#include "platform/assets/asset_packs.h"
#include "platform/resource_cache.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using SpriteTesting::Rgba;

// One line per animation: name, loop, texture name, then its frames as
// [x,y,w,h duration cCX,CY,CW,CH].
std::string Dump(const std::vector<SpriteAnimDef>& defs) {
    std::string out;
    for (const SpriteAnimDef& def : defs) {
        out += def.name + " loop=" + std::to_string(def.loop) + " tex=" + def.textureName + ":";
        for (const SpriteFrame& f : def.frames) {
            // A longer text would be cut by snprintf rather than overrun the buffer. The %g format
            // rounds to six significant digits, so 0.1f prints as 0.1, and an infinite duration
            // prints as inf.
            char text[160];
            std::snprintf(text, sizeof text, " [%d,%d,%d,%d %g c%g,%g,%g,%g]", f.x, f.y, f.w, f.h, f.duration, f.cx,
                          f.cy, f.cw, f.ch);
            out += text;
        }
        out += "\n";
    }
    return out;
}

// The same for a built sheet, with the scale.
std::string Dump(const SpriteSheet& sheet) {
    std::vector<SpriteAnimDef> defs;
    for (int i = 0; i < sheet.animCount; ++i) {
        const SpriteAnim& a = sheet.anims[i];
        // Stays "null" when the animation's texture pointer matches none of the sheet's textures,
        // which is how a failed texture load shows in the dump.
        std::string texture = "null";
        for (int t = 0; t < sheet.textureCount; ++t)
            if (sheet.textures[t] == a.texture) texture = sheet.textureNames[t];
        // Turns the built animation back into a definition, copying its frame array, so the
        // overload above formats both and the two dumps can be compared as text.
        defs.push_back(
            SpriteAnimDef{a.name, a.loop, std::vector<SpriteFrame>(a.frames, a.frames + a.frameCount), texture});
    }
    return "scale=" + std::to_string(sheet.scale) + "\n" + Dump(defs);
}

using SpriteDefinitionTest = SpriteTesting::SpriteDefinitionTextTest;

// Every case feeds its text line by line into a new load state and compares the resulting
// definitions as one dump string. Order matters in these texts, since a keyword acts on the
// texture path, tileset or animation set by the lines before it.
TEST_F(SpriteDefinitionTest, KeywordLines) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string animations;
        // Checks state that the dump does not show, such as scale, tolerance and key colour. Null
        // means the dump is enough.
        std::function<void(const SpriteSheetLoadState&)> more = nullptr;
    };
    // Tile positions follow from the image size: tiles.png is 64 wide, so 16-pixel tiles give 4
    // columns, and index 5 is column 1, row 1, at 16,16, while index 6 is at 32,16. The strip is
    // 100 wide, so three frames get 100 / 3 = 33 pixels and the last column is unused; at 10 fps a
    // frame lasts 1 / 10 = 0.1 s. Nine frames on an 8-pixel image would be 8 / 9 = 0 wide, so none
    // are added.
    const std::vector<Case> cases = {
        {"a # after blanks and tabs starts a comment",
         " \t# ANIM hidden 1\n#ANIM hidden 1\nANIM a 1\nFRAME 0 0 8 8 0.5\n\t  # FRAME 1 1 1 1 1\nEND",
         "a loop=1 tex=: [0,0,8,8 0.5 c0,0,8,8]\n"},
        {"frames until END, none after it",
         "TEXTURE hero.png\nANIM walk 1\nFRAME 0 0 16 16 0.1\nFRAME 16 0 16 16 0.2\nEND\nFRAME 32 0 16 16 0.3",
         "walk loop=1 tex=hero.png: [0,0,16,16 0.1 c0,0,16,16] [16,0,16,16 0.2 c0,0,16,16]\n"},
        {"FRAME with nine numbers has its own collision rectangle; six to eight add nothing",
         "ANIM a 0\nFRAME 0 0 16 16 0.1 2 2 12 12\nFRAME 0 0 16 16 0.1 2\nFRAME 0 0 16 16 0.1 2 2\n"
         "FRAME 0 0 16 16 0.1 2 2 12\nFRAME 0 0 16 16",
         "a loop=0 tex=: [0,0,16,16 0.1 c2,2,12,12]\n"},
        {"FRAME without a current animation adds nothing", "FRAME 0 0 1 1 1\nANIM a 0", "a loop=0 tex=:\n"},
        {"DEF_TILE index 5 of 16 x 16 tiles on a 64 x 32 tileset",
         "TILESET tiles.png 16 16\nDEF_TILE t 5\nFRAME 0 0 1 1 1",
         "t loop=0 tex=tiles.png: [16,16,16,16 0 c0,0,16,16]\n"},
        {"COLLISION_RECT after DEF_TILE changes that tile's frame",
         "TILESET tiles.png 16 16\nDEF_TILE t 1\nCOLLISION_RECT 1 2 3 4",
         "t loop=0 tex=tiles.png: [16,0,16,16 0 c1,2,3,4]\n"},
        {"COLLISION_RECT reaches only the frames defined so far",
         "ANIM a 1\nFRAME 0 0 8 8 1\nCOLLISION_RECT 1 1 6 6\nFRAME 8 0 8 8 1",
         "a loop=1 tex=: [0,0,8,8 1 c1,1,6,6] [8,0,8,8 1 c0,0,8,8]\n"},
        {"DEF_TILE on a texture narrower than one tile adds no frame", "TILESET narrow.png 16 16\nDEF_TILE t 0",
         "t loop=0 tex=narrow.png:\n"},
        {"INDEX adds the tile frame to the current animation",
         "TILESET tiles.png 16 16\nANIM a 1\nINDEX 6 0.25\nINDEX 1\nEND\nINDEX 2 1",
         "a loop=1 tex=tiles.png: [32,16,16,16 0.25 c0,0,16,16]\n"},
        {"ANIM_STRIP divides the strip; fps 10 gives 0.1 s, fps 0 frames that never end, count 0 no frames",
         "ANIM_STRIP run 1 strip.png 3 10\nANIM_STRIP still 0 strip.png 3 0\nANIM_STRIP none 1 strip.png 0 10\n"
         "FRAME 0 0 1 1 1",
         "run loop=1 tex=strip.png: [0,0,33,8 0.1 c0,0,33,8] [33,0,33,8 0.1 c0,0,33,8] [66,0,33,8 0.1 c0,0,33,8]\n"
         "still loop=0 tex=strip.png: [0,0,33,8 inf c0,0,33,8] [33,0,33,8 inf c0,0,33,8] [66,0,33,8 inf "
         "c0,0,33,8]\n"
         "none loop=1 tex=strip.png:\n"},
        {"ANIM_STRIP with more frames than pixel columns adds no frame", "ANIM_STRIP thin 1 narrow.png 9 10",
         "thin loop=1 tex=narrow.png:\n"},
        {"ANIM_STRIP leaves the texture path alone", "TEXTURE hero.png\nANIM_STRIP s 1 strip.png 2 5\nANIM a 0",
         "s loop=1 tex=strip.png: [0,0,50,8 0.2 c0,0,50,8] [50,0,50,8 0.2 c0,0,50,8]\na loop=0 tex=hero.png:\n"},
        {"TILESET without numbers still switches the texture path", "TEXTURE hero.png\nTILESET tiles.png\nANIM a 1",
         "a loop=1 tex=tiles.png:\n",
         [](const SpriteSheetLoadState& s) {
             // The missing numbers leave both tile sizes at 0 although the path is taken over.
             EXPECT_EQ(s.tileW, 0);
             EXPECT_EQ(s.tileH, 0);
             EXPECT_STREQ(s.tilesetPath, "tiles.png");
         }},
        {"TEXTURE_PACK names a lowered document", "TEXTURE_PACK art.vhsprite WalkCycle\nANIM w 1",
         "w loop=1 tex=art.vhsprite|walkcycle:\n"},
        {"keywords are case-sensitive", "texture hero.png\nanim a 1\nAnim b 1\nANIMS c 1\nANIM d 1",
         "d loop=1 tex=:\n"},
        {"SCALE of 0 or below keeps the scale before", "SCALE 3\nSCALE 0\nSCALE -2\nSCALE x", "",
         [](const SpriteSheetLoadState& s) { EXPECT_EQ(s.scale, 3); }},
        {"TOLERANCE stores any integer", "TOLERANCE 300", "",
         [](const SpriteSheetLoadState& s) { EXPECT_EQ(s.tolerance, 300); }},
        {"TOLERANCE may be negative", "TOLERANCE 7\nTOLERANCE -5\nTOLERANCE", "",
         [](const SpriteSheetLoadState& s) { EXPECT_EQ(s.tolerance, -5); }},
        {"KEY_COLOR needs three numbers", "KEY_COLOR 1 0\nKEY_COLOR 1 0 1", "",
         [](const SpriteSheetLoadState& s) {
             // The line with two numbers adds nothing, and the complete one supplies red, green
             // and blue. Alpha is not part of the text and ends up as 1.
             EXPECT_TRUE(s.keyColorEnabled);
             EXPECT_EQ(s.keyColor.r, 1.0f);
             EXPECT_EQ(s.keyColor.g, 0.0f);
             EXPECT_EQ(s.keyColor.b, 1.0f);
             EXPECT_EQ(s.keyColor.a, 1.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state per case keeps a scale, path or open animation from leaking into the next
        // one.
        SpriteSheetLoadState state;
        Parse(state, c.text);
        EXPECT_EQ(Dump(state.animDefs), c.animations);
        if (c.more) c.more(state);
        // No sheet is built here to take over the textures the lines loaded, so the state has to
        // give them back before TearDown destroys the device. The checks above are EXPECTs, so
        // this is reached even when they fail.
        SpriteSheet_ReleaseLoaded(&state);
    }
}

// Loads the same text once from a file and once from a mounted pack and expects equal sheets, so
// both ways of reading must split long lines alike.
TEST_F(SpriteDefinitionTest, LongLinesReadWholeFromTheDiskAsFromAPack) {
    // A 300-character comment whose tail, cut at 255 characters, would read
    // as an animation line; then a long path that is cut to 255 characters.
    const std::string comment = "#" + std::string(287, 'x') + "ANIM ghost 1";
    // One # plus 287 filler characters plus the 12 of the animation text make 300, well over 255.
    // The test depends on that length, so a changed literal stops it here.
    ASSERT_EQ(comment.size(), 300u);
    // The path is 292 + 4 = 296 characters, so cutting it to 255 loses the extension and leaves
    // only the letter p. The \r before one of the line ends must not change how that ANIM line is
    // read.
    const std::string text =
        comment + "\nTEXTURE " + std::string(292, 'p') + ".png\nANIM real 1\r\nFRAME 0 0 4 4 0.5\nEND\n";
    WriteText("defs.vyr", text);
    VantaHollow::Testing::AssetPackWriter pack;
    // The packed copy has a name under which no file is written to disk, so a load by that name
    // can succeed only through the pack.
    pack.Add("packed/defs.vyr", text);
    VantaHollow::Testing::WriteFileBytes("defs.vhads", pack.Build());
    std::string error;
    // Without the mount the second load has nothing to find, so the test stops and shows the
    // reason.
    ASSERT_TRUE(Assets::MountAssetPack("defs.vhads", &error)) << error;

    SpriteSheet* fromDisk = SpriteSheet_Load(device, "defs.vyr");
    SpriteSheet* fromPack = SpriteSheet_Load(device, "packed/defs.vyr");
    ASSERT_NE(fromDisk, nullptr);
    ASSERT_NE(fromPack, nullptr);
    // One animation means the 300-character comment produced none. Its texture is null because no
    // image exists under the cut path.
    EXPECT_EQ(Dump(*fromDisk), "scale=1\nreal loop=1 tex=null: [0,0,4,4 0.5 c0,0,4,4]\n");
    EXPECT_EQ(Dump(*fromPack), Dump(*fromDisk));
    // Two matches, one from the disk load and one from the pack load, both carrying the 255
    // characters of the path.
    EXPECT_EQ(LogCount("Anim 'real': 1 frames, loop=1, tex=" + std::string(255, 'p')), 2u);
    SpriteSheet_Free(fromDisk);
    SpriteSheet_Free(fromPack);
}

}  // namespace
