// Sheet loading: the choice between JSON, sprite documents and definition
// text; the sheet JSON's fields; the loader's sprite-document rules; the
// texture cache; and where a sheet JSON's image path points. Real files in a
// temporary folder, a real device. Colour keys are drawn and read back in
// drawing/sprite_draw_test.cpp.

#include "framework2d/sprite_sheet_loader.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource_cache.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using SpriteTesting::DocBytes;
using SpriteTesting::Pixels;
using SpriteTesting::Rgba;

// Writes a sheet as text, the scale first and then one line per animation with its frames, so a
// whole load can be checked with a single string comparison.
std::string SpriteSheetLoaderDump(const SpriteSheet& sheet) {
    std::string out = "scale=" + std::to_string(sheet.scale) + "\n";
    for (int i = 0; i < sheet.animCount; ++i) {
        const SpriteAnim& a = sheet.anims[i];
        // Textures are matched by pointer, and the name printed is the one stored at the same
        // index in textureNames. A texture that failed to load matches nothing and stays "null".
        std::string texture = "null";
        for (int t = 0; t < sheet.textureCount; ++t)
            if (sheet.textures[t] == a.texture) texture = sheet.textureNames[t];
        out += std::string(a.name) + " loop=" + std::to_string(a.loop) + " tex=" + texture + ":";
        for (int f = 0; f < a.frameCount; ++f) {
            const SpriteFrame& fr = a.frames[f];
            char text[160];
            // With %g a duration of 40 ms reads 0.04 instead of showing float noise, so the
            // expected strings can be written by hand. A text over 159 characters would be cut.
            std::snprintf(text, sizeof text, " [%d,%d,%d,%d %g c%g,%g,%g,%g]", fr.x, fr.y, fr.w, fr.h, fr.duration,
                          fr.cx, fr.cy, fr.cw, fr.ch);
            out += text;
        }
        out += "\n";
    }
    return out;
}

// Wraps fields in an object that already has a valid version and sheet image. The fixed part ends
// in a comma, so fields has to hold at least one key and value and no trailing comma.
std::string SheetJson(const std::string& fields) {
    return R"({"schemaVersion": 1, "sheetSpritePath": "art.vhsprite", "sheetDocName": "Walk", )" + fields + "}";
}

class SpriteSheetLoaderTest : public SpriteTesting::SpriteTest {
protected:
    // The base SetUp comes first, because it prepares the temporary working folder these relative
    // paths are written to.
    void SetUp() override {
        SpriteTest::SetUp();
        const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
        // The first entry is 2 x 1 and the others 1 x 1, so the frame size in a dump tells which
        // image was used. The mixed case of "__Sheet" lets a case check that the lookup ignores
        // case.
        WriteText("art.vhsprite",
                  SpriteTesting::Version2({{"walk", 2, 1, red}, {"other", 1, 1, green}, {"__Sheet", 1, 1, blue}}));
        // Version 3: the preview is blue, the visible layer red over a hidden green one.
        WriteText("layers.vhsprite", DocBytes::Header(3)
                                         .U32(1)
                                         .Document("Hero", 1, 1, 2, Pixels(1, blue))
                                         .Layer(false, Pixels(1, green))
                                         .Layer(true, Pixels(1, red))
                                         .bytes);
        // The first x declares 3 bytes where a 1 x 1 image needs 4, and a second entry has the
        // same name with the right count.
        WriteText("bad2.vhsprite", DocBytes::Header(2)
                                       .U32(1)
                                       .Str("g")
                                       .U32(2)
                                       .Entry("x", 1, 1, Pixels(1, red), 3)
                                       .Entry("x", 1, 1, Pixels(1, red))
                                       .bytes);
        // The first document is 0 pixels wide and has an empty preview; the second is complete.
        // The cases expect neither to load.
        WriteText(
            "bad3.vhsprite",
            DocBytes::Header(3).U32(2).Document("zero", 0, 1, 0, "").Document("ok", 1, 1, 0, Pixels(1, red)).bytes);
        // Width times height is 2^31 * 2^31 = 2^62, and four bytes per pixel make 2^64, which
        // wraps to 0 in 64 bits. That equals the declared byte count of 0, so a plain comparison
        // of the two would accept the entry.
        WriteText("huge.vhsprite",
                  DocBytes::Header(2).U32(1).Str("g").U32(1).Str("x").U32(0x80000000u).U32(0x80000000u).U32(0).bytes);
    }

    // The error lines logged from line `from` on.
    std::vector<std::string> ErrorsSince(std::size_t from) const {
        std::vector<std::string> out;
        // The log keeps growing over the whole test, so callers note the number of lines before a
        // load and pass it as from; errors of earlier loads are then left out.
        const auto lines = LogLines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("[ERROR] ", 0) == 0) out.push_back(lines[i]);
        return out;
    }
};

// One load: the files to write first, the path to load and the two results to compare, the dumped
// sheet and the logged errors. A load can succeed and still log errors, for instance when its
// texture is missing.
struct LoadCase {
    std::string_view name;
    // Maps a path to its text. Empty when the case uses a document from SetUp or a file that
    // should not exist.
    std::map<std::string, std::string> files;
    std::string path;
    std::optional<std::string> sheet;  // the dump; none: the load fails
    // Every error line, in order; a line ending in "*" matches by its prefix.
    std::vector<std::string> errors;
};

void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Stops before the loop indexes past the shorter list. An ASSERT leaves only this function, so
    // the calling test continues. The first logged error is printed to show what went wrong.
    ASSERT_EQ(got.size(), want.size()) << (got.empty() ? std::string("(no errors)") : got.front());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Compares as many characters as stand before the star. Used for parse errors, whose
        // wording after the prefix comes from the JSON library.
        if (!want[i].empty() && want[i].back() == '*') {
            EXPECT_EQ(got[i].substr(0, want[i].size() - 1), want[i].substr(0, want[i].size() - 1));
        } else {
            EXPECT_EQ(got[i], want[i]);
        }
    }
}

TEST_F(SpriteSheetLoaderTest, SourcesAndTheirFailures) {
    // The full 2 x 1 image as one frame of 1 second, with a collision rectangle of the same size.
    // This is what a sprite document gives when no sheet JSON describes its frames.
    const std::string walk = "[0,0,2,1 1 c0,0,2,1]";
    // The error for a document that cannot be opened contains the working folder, which differs
    // from run to run.
    const std::string cwd = root_.string();
    // JSON durations are milliseconds: the default of 40 prints as 0.04, 25 as 0.025, and an
    // object's 0 is raised to 1, giving 0.001. In an array frame a 0 takes the default, 16.0 is no
    // integer and reads as 0, and one bad collision value such as 6.5 brings back the full
    // rectangle. Object frames convert instead: 2.9 becomes 2, true becomes 1 and 1e20 is limited
    // to the largest int. Skipped animation names still use up their place, so "run" at index 3
    // takes the fourth frame list.
    const std::vector<LoadCase> cases = {
        {"a document by name in any case, cached under the lowered name",
         {},
         "art.vhsprite|Walk",
         "scale=1\nWalk loop=1 tex=art.vhsprite|walk: " + walk + "\n__sheet loop=1 tex=art.vhsprite|walk: " + walk +
             "\n",
         {}},
        {"a __sheet reference gives one animation",
         {},
         "art.vhsprite|__SHEET",
         "scale=1\n__SHEET loop=1 tex=art.vhsprite|__sheet: [0,0,1,1 1 c0,0,1,1]\n",
         {}},
        {"without a document name the first image and its stored name",
         {},
         "art.vhsprite",
         "scale=1\nwalk loop=1 tex=art.vhsprite|walk: " + walk + "\n__sheet loop=1 tex=art.vhsprite|walk: " + walk +
             "\n",
         {}},
        {"a lone | is no document name",
         {},
         "art.vhsprite|",
         "scale=1\nwalk loop=1 tex=art.vhsprite|walk: " + walk + "\n__sheet loop=1 tex=art.vhsprite|walk: " + walk +
             "\n",
         {}},
        {"the extension in capitals, the file found ignoring case",
         {},
         "ART.VHSPRITE|other",
         "scale=1\nother loop=1 tex=ART.VHSPRITE|other: [0,0,1,1 1 c0,0,1,1]\n__sheet loop=1 tex=ART.VHSPRITE|other: "
         "[0,0,1,1 1 c0,0,1,1]\n",
         {}},
        {"version 3 names its first document",
         {},
         "layers.vhsprite",
         "scale=1\nHero loop=1 tex=layers.vhsprite|hero: [0,0,1,1 1 c0,0,1,1]\n__sheet loop=1 "
         "tex=layers.vhsprite|hero: [0,0,1,1 1 c0,0,1,1]\n",
         {}},
        {"version 2: the first entry of the name decides even when a later one is valid",
         {},
         "bad2.vhsprite|x",
         std::nullopt,
         {"[ERROR] Failed to load VHSP doc 'x' from bad2.vhsprite"}},
        {"version 3: a first document of zero width spoils every name",
         {},
         "bad3.vhsprite|ok",
         std::nullopt,
         {"[ERROR] Failed to load VHSP doc 'ok' from bad3.vhsprite"}},
        {"version 3: nor is there a first document",
         {},
         "bad3.vhsprite",
         std::nullopt,
         {"[ERROR] Failed to load first doc from VHSP: bad3.vhsprite"}},
        {"sizes whose product overflows are refused, not read as empty",
         {},
         "huge.vhsprite|x",
         std::nullopt,
         {"[ERROR] Failed to load VHSP doc 'x' from huge.vhsprite"}},
        {"a missing document says where it was looked for",
         {},
         "missing.vhsprite",
         std::nullopt,
         {"[ERROR] VHSP open failed: missing.vhsprite (cwd=" + cwd + ")",
          "[ERROR] Failed to load first doc from VHSP: missing.vhsprite"}},
        {"a | without .vhsprite names a definition file",
         {{"odd|name", "SCALE 2\nANIM a 1\n"}},
         "odd|name",
         "scale=2\na loop=1 tex=null:\n",
         {"[ERROR] Failed to load texture: "}},
        {"a missing definition file",
         {},
         "none.vyr",
         std::nullopt,
         {"[ERROR] Failed to open sprite sheet file: none.vyr"}},
        {"a JSON path in capitals, its image from the document",
         {{"SHEET.JSON", SheetJson(R"("animations": ["go"], "framesByAnim": [[[0, 0, 2, 1]]])")}},
         "SHEET.JSON",
         "scale=1\ngo loop=1 tex=art.vhsprite|walk: [0,0,2,1 0.1 c0,0,2,1]\n",
         {}},
        {"schemaVersion 2",
         {{"v2.json", R"({"schemaVersion": 2})"}},
         "v2.json",
         std::nullopt,
         {"[ERROR] Unsupported AnimEditor JSON schemaVersion=2 in v2.json"}},
        {"schemaVersion missing reads as 0",
         {{"v0.json", R"({"animations": []})"}},
         "v0.json",
         std::nullopt,
         {"[ERROR] Unsupported AnimEditor JSON schemaVersion=0 in v0.json"}},
        {"animations and framesByAnim stay aligned",
         {{"align.json", SheetJson(R"("animations": ["idle", 7, "", "run"],
               "framesByAnim": [[[0, 0, 1, 1]], [[1, 1, 1, 1]], [[2, 2, 1, 1]], [[3, 0, 1, 1]]])")}},
         "align.json",
         "scale=1\nidle loop=1 tex=art.vhsprite|walk: [0,0,1,1 0.1 c0,0,1,1]\nrun loop=1 tex=art.vhsprite|walk: "
         "[3,0,1,1 0.1 c0,0,1,1]\n",
         {}},
        {"loops: the integer 0 stops looping, true leaves the default",
         {{"loops.json", SheetJson(R"("animations": ["a", "b", "c"], "framesByAnim": [], "loops": [0, true, 0.0])")}},
         "loops.json",
         "scale=1\na loop=0 tex=art.vhsprite|walk:\nb loop=1 tex=art.vhsprite|walk:\nc loop=1 tex=art.vhsprite|walk:\n",
         {}},
        {"array and object frames and their durations",
         {{"frames.json", SheetJson(R"("defaultFrameDurationMs": 40, "animations": ["a", "o"],
               "framesByAnim": [[[1, 2, 3, 4], [1, 2, 3, 4, 0], [16.0, 2, 3, 4, 25], [1, 2], "x",
                                 [0, 0, 8, 8, 10, 1, 1, 6, 6], [0, 0, 8, 8, 10, 1, 1, 6, 6.5]],
                                [{"x": 5, "w": 7, "h": 9, "durationMs": 0}, {"x": 2.9, "y": true, "cx": 1, "cw": 3},
                                 {"x": 1e20, "y": -1e20}]])")}},
         "frames.json",
         "scale=1\na loop=1 tex=art.vhsprite|walk: [1,2,3,4 0.04 c0,0,3,4] [1,2,3,4 0.04 c0,0,3,4] [0,2,3,4 0.025 "
         "c0,0,3,4] [0,0,8,8 0.01 c1,1,6,6] [0,0,8,8 0.01 c0,0,8,8]\no loop=1 tex=art.vhsprite|walk: [5,0,7,9 0.001 "
         "c0,0,7,9] [2,1,0,0 0.04 c1,0,3,0] [2147483647,-2147483648,0,0 0.04 c0,0,0,0]\n",
         {}},
        {"defaultFrameDurationMs of 0 acts as 1",
         {{"d0.json", SheetJson(R"("defaultFrameDurationMs": 0, "animations": ["a"], "framesByAnim": [[[0,0,1,1]]])")}},
         "d0.json",
         "scale=1\na loop=1 tex=art.vhsprite|walk: [0,0,1,1 0.001 c0,0,1,1]\n",
         {}},
        {"defaultFrameDurationMs below 0 acts as 1",
         {{"dn.json", SheetJson(R"("defaultFrameDurationMs": -5, "animations": ["a"], "framesByAnim": [[{}]])")}},
         "dn.json",
         "scale=1\na loop=1 tex=art.vhsprite|walk: [0,0,0,0 0.001 c0,0,0,0]\n",
         {}},
        {"an object frame whose x is a string fails the load",
         {{"badx.json", SheetJson(R"("animations": ["a"], "framesByAnim": [[{"x": "1"}]])")}},
         "badx.json",
         std::nullopt,
         {"[ERROR] Failed to parse sprite sheet JSON badx.json: [json.exception.type_error.302] *"}},
        {"malformed JSON",
         {{"broken.json", "{\"schemaVersion\": 1,"}},
         "broken.json",
         std::nullopt,
         {"[ERROR] Failed to parse sprite sheet JSON broken.json: [json.exception.parse_error.101] *"}},
        {"a top level that is no object",
         {{"list.json", "[1, 2]"}},
         "list.json",
         std::nullopt,
         {"[ERROR] Failed to parse sprite sheet JSON list.json: *"}},
        {"the sheet image must be named",
         {{"noimage.json", R"({"schemaVersion": 1, "sheetDocName": "Walk"})"}},
         "noimage.json",
         std::nullopt,
         {"[ERROR] Anim JSON missing sheetSpritePath/sheetDocName: noimage.json"}},
        {"animations must be an array",
         {{"noarray.json", SheetJson(R"("animations": {"a": 1})")}},
         "noarray.json",
         std::nullopt,
         {"[ERROR] Anim JSON missing animations/framesByAnim arrays: noarray.json"}},
        {"no animation at all",
         {{"empty.json", SheetJson(R"("animations": [""])")}},
         "empty.json",
         std::nullopt,
         {"[ERROR] Anim JSON produced no animations: empty.json"}},
        {"a sheet image that is no sprite document leaves the texture null",
         {{"png.json", R"({"schemaVersion": 1, "sheetSpritePath": "hero.png", "sheetDocName": "Walk",
               "animations": ["a"], "framesByAnim": [[[0, 0, 1, 1]]]})"}},
         "png.json",
         "scale=1\na loop=1 tex=null: [0,0,1,1 0.1 c0,0,1,1]\n",
         {"[ERROR] Failed to load texture: hero.png|walk"}},
        {"a missing JSON file", {}, "gone.json", std::nullopt, {"[ERROR] Failed to open sprite sheet JSON: gone.json"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Files stay in the folder for the rest of the test, so a new case needs file names that
        // no other case writes or expects to be missing.
        for (const auto& [path, text] : c.files) WriteText(path, text);
        // Taken after the files are written and just before the load, so the errors collected
        // below come from this load.
        const std::size_t from = LogLines().size();
        SpriteSheet* sheet = SpriteSheet_Load(device, c.path.c_str());
        // Stops on a mismatch, since the comparison below reads the expected dump, which is empty
        // for a load that should fail.
        ASSERT_EQ(sheet != nullptr, c.sheet.has_value());
        if (sheet) {
            EXPECT_EQ(SpriteSheetLoaderDump(*sheet), *c.sheet);
        }
        // The list is compared in full, so a case with no expected errors also fails when a load
        // succeeds but logs one.
        ExpectLines(ErrorsSince(from), c.errors);
        // Also called with null for the cases whose load fails. It has to come before the count,
        // because a live sheet holds references to its textures.
        SpriteSheet_Free(sheet);
        // Checked after every case, failed loads included, so a reference left behind is reported
        // under the case that caused it.
        EXPECT_EQ(vh::platform::CachedTextureCount(), 0) << "nothing stays referenced";
    }
}

TEST_F(SpriteSheetLoaderTest, AFailedLoadLeavesNoTextureReferenced) {
    WritePng("hero.png", 4, 4, {0, 255, 0, 255});
    // The state is made by hand and handed to SpriteSheet_LoadJson directly, because
    // SpriteSheet_Load would not let the test look into the state after the failure.
    SpriteSheetLoadState state;
    state.device = device;
    // Loads a texture before the JSON is read, so the failing load finds something in the state
    // that it must release.
    ASSERT_NE(SpriteSheet_GetTexture(&state, "hero.png"), nullptr);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("hero.png"), 1);
    // The string where x needs a number makes the JSON library throw a type error in the middle of
    // the frames, after the version, image path and animation names were accepted.
    WriteText("badx.json", SheetJson(R"("animations": ["a"], "framesByAnim": [[{"x": "1"}]])"));
    EXPECT_EQ(SpriteSheet_LoadJson(&state, "badx.json"), nullptr);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("hero.png"), 0) << "a failure releases what was loaded";
    // The names have to go together with the references; a name left in the list would stand for a
    // texture the state no longer holds.
    EXPECT_TRUE(state.loadedNames.empty());
}

TEST_F(SpriteSheetLoaderTest, OneLoadPerTextureNameAndFailuresAreRetried) {
    WritePng("hero.png", 4, 4, {0, 255, 0, 255});
    // Two animations share each texture name, one that exists and one that does not. They have no
    // frames, because the test is about texture loads alone.
    WriteText("two.vyr", "TEXTURE hero.png\nANIM a 1\nANIM b 1\nTEXTURE missing.png\nANIM c 1\nANIM d 1\n");
    SpriteSheet* sheet = SpriteSheet_Load(device, "two.vyr");
    ASSERT_NE(sheet, nullptr);
    // Animations a and b lead to one load and one reference, so the sheet holds a reference per
    // texture and not per animation.
    EXPECT_EQ(LogCount("Loaded texture: hero.png (4x4)"), 1u);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("hero.png"), 1);
    // Animations c and d both try the missing file, so a failure is not remembered. The newline in
    // the search text makes the match end with the file name.
    EXPECT_EQ(LogCount("[ERROR] Failed to load texture: missing.png\n"), 2u);
    // The failed name takes no place in the texture list, while its two animations still exist
    // with a null texture.
    EXPECT_EQ(sheet->textureCount, 1);
    EXPECT_EQ(sheet->anims[0].texture, sheet->anims[1].texture);
    EXPECT_EQ(sheet->anims[2].texture, nullptr);
    EXPECT_EQ(LogCount("Anim 'c': 0 frames, loop=1, tex=missing.png"), 1u);
    // Freeing drops the sheet's single reference, which the count of 0 below confirms.
    SpriteSheet_Free(sheet);
    EXPECT_EQ(vh::platform::CachedTextureRefCount("hero.png"), 0);
}

// Checks two functions that belong together: the search upward from a JSON file for the folder
// that contains assets, and the sprite path resolution that yields paths below that folder.
TEST_F(SpriteSheetLoaderTest, SheetImagePathsAndTheAssetRootWalk) {
    // root/assets exists; a1/.../a10 below root.
    std::filesystem::create_directories(root_ / "assets");
    std::filesystem::path deep = root_;
    // Builds root/a1/a2 and so on down to a10, one folder per step, to have a path on either side
    // of the search limit.
    for (int i = 1; i <= 10; ++i) deep /= "a" + std::to_string(i);
    std::filesystem::create_directories(deep);
    // The JSON's folder here is a9, so root is nine steps up. The next path lies in a10, ten steps
    // below root. Neither JSON file is created; the functions get the path as text.
    const std::string nine = (root_ / "a1/a2/a3/a4/a5/a6/a7/a8/a9/sheet.json").string();
    const std::string ten = (deep / "sheet.json").string();
    // The generic form uses forward slashes on every platform, as the expected results do.
    const std::string rootText = root_.generic_string();

    EXPECT_EQ(FindAssetRootDir(nine), root_) << "nine levels above the JSON's folder";
    EXPECT_EQ(FindAssetRootDir(ten), std::nullopt) << "ten levels is beyond the walk";
    EXPECT_EQ(FindAssetRootDir("sheet.json"), std::nullopt) << "no folder part";

    struct Case {
        std::string_view name;
        std::string json, sprite, want;
    };
    // Separators are unified and dots removed where a path is joined: data/sheets plus
    // ..\art/./hero.vhsprite becomes data/art/hero.vhsprite. The leading assets folder is
    // recognised in any case but keeps its spelling, so ASSETS\x\..\hero.vhsprite ends in
    // /ASSETS/hero.vhsprite. Absolute and drive-letter paths come back with their separators
    // untouched.
    const std::vector<Case> cases = {
        {"assets path beside an absolute JSON", nine, "assets/sprites/./hero.vhsprite",
         rootText + "/assets/sprites/hero.vhsprite"},
        {"assets path with a backslash in capitals", nine, "ASSETS\\x\\..\\hero.vhsprite",
         rootText + "/ASSETS/hero.vhsprite"},
        {"assets path with no root in reach stays", ten, "assets/hero.vhsprite", "assets/hero.vhsprite"},
        {"assets path beside a relative JSON stays", "data/sheet.json", "assets/hero.vhsprite", "assets/hero.vhsprite"},
        {"absolute sprite path stays", nine, "/art/hero.vhsprite", "/art/hero.vhsprite"},
        {"drive-letter path stays", nine, "C:\\art\\hero.vhsprite", "C:\\art\\hero.vhsprite"},
        {"relative to the JSON's folder", "data/sheets/sheet.json", "..\\art/./hero.vhsprite",
         "data/art/hero.vhsprite"},
        {"relative to the working folder for a bare JSON name", "sheet.json", "art/hero.vhsprite", "art/hero.vhsprite"},
        {"empty stays empty", nine, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the hero.vhsprite files exist, so the result has to come from the two paths and
        // the folder search, not from finding the image.
        EXPECT_EQ(ResolveSheetSpritePath(c.json, c.sprite), c.want);
    }
}

}  // namespace
