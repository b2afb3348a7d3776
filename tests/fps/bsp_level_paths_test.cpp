// Level paths from scripts and the settings: escapes the script compiler ate,
// level documents and their fallbacks, in temporary folder trees.
#include "fps/bsp_level_paths.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/assets/asset_layer_testing.h"
#include "tests/support/level_fixtures.h"

namespace BrackwenFrameWork {
namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::WriteFileForTest;

TEST(RepairPathEscapes, TurnsEatenEscapesAndBackslashesIntoSlashes) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, because one input holds a zero byte that would end
        // a C string early.
        std::string in;
        std::string want;
    };
    // The C++ escapes here put the real control bytes into the input. Backspace, newline, form
    // feed and carriage return each become a slash and their letter, so "a", backspace, "b" gives
    // "a/bb". The literal with other control bytes is split because a hex escape would swallow the
    // following "b" as a digit, and its length of 7 keeps the zero byte and the "d" behind it.
    const Case cases[] = {
        {"plain path unchanged", "maps/room.vhbsp", "maps/room.vhbsp"},
        {"tab is a slash and t", "maps\test.vhbsp", "maps/test.vhbsp"},
        {"the other named escapes", std::string("a\bb\nc\fd\re"), "a/bb/nc/fd/re"},
        {"vertical tab has no letter", "a\vb", "a/b"},
        {"other control bytes",
         std::string("a\x01"
                     "b\x1f"
                     "c\0d",
                     7),
         "a/b/c/d"},
        {"backslash before a plain n", "maps\\new.vhbsp", "maps/new.vhbsp"},
        {"high bytes kept", "m\xc3\xa4p", "m\xc3\xa4p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepairPathEscapes(c.in), c.want);
    }
}

// A fresh folder tree with the working folder in a sibling "cwd", so nothing
// is found through the working folder by accident.
class LevelPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // Together with the process id, the counter gives each test its own folder, also when
        // several test processes run at once.
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("vh_levelpaths_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // A folder left by an earlier process with the same id would otherwise lend its files to
        // this test.
        fs::remove_all(root_);
        fs::create_directories(root_ / "cwd");
        // canonical needs an existing path, so it follows the creation. It resolves links in the
        // temporary folder's path, which would otherwise make equal files compare as different
        // paths.
        root_ = fs::canonical(root_);
        savedCwd_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        Assets::ResetAssetLayerForTesting();
    }
    void TearDown() override {
        Assets::ResetAssetLayerForTesting();
        // Leave the tree before deleting it, since some platforms refuse to remove the working
        // folder. The error code keeps a failed cleanup from throwing.
        fs::current_path(savedCwd_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Write(const fs::path& relative, std::string_view text) {
        const fs::path path = root_ / relative;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a path.
        EXPECT_TRUE(WriteFileForTest(path, text));
        return path;
    }

    fs::path root_;
    fs::path savedCwd_;
};

TEST_F(LevelPaths, DocumentNamingABareFileFindsItBesideTheDocument) {
    const fs::path level = Write("levels/room.vhbsp", "level");
    const fs::path document = Write("levels/pick.json", R"({"vhbsp": "room.vhbsp"})");
    EXPECT_EQ(ReadLevelPathFromJson(document), level);
    EXPECT_EQ(ResolveLevelPath(document), level);
}

TEST_F(LevelPaths, DocumentWithoutAUsableNameFallsBackToItsLevelNames) {
    struct Case {
        const char* name;
        const char* document;  // written at levels/<documentName>
        const char* documentName;
        const char* level;  // written beside it
    };
    // All rows write into one folder, so each needs a level name of its own. The first row's
    // room.vhbsp is still there when the "VHBSP" row names it: a lookup that ignored case would
    // find that file instead of cell.vhbsp.
    const Case cases[] = {
        {"a number: the path without .json", R"({"vhbsp": 7})", "room.vhbsp.json", "room.vhbsp"},
        {"a number: the stem with .vhbsp", R"({"vhbsp": 7})", "hall.json", "hall.vhbsp"},
        {"not JSON", "{nope", "cave.json", "cave.vhbsp"},
        {"an array root", R"(["x.vhbsp"])", "yard.json", "yard.vhbsp"},
        {"an empty name", R"({"vhbsp": ""})", "loft.json", "loft.vhbsp"},
        {"the key is case-sensitive", R"({"VHBSP": "room.vhbsp"})", "cell.json", "cell.vhbsp"},
        {"upper-case extension", R"({"vhbsp": null})", "TOWER.JSON", "TOWER.vhbsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path document = Write(fs::path("levels") / c.documentName, c.document);
        const fs::path level = Write(fs::path("levels") / c.level, "level");
        // The empty result shows that the level found next comes from the fallback and not from
        // the document's text.
        EXPECT_TRUE(ReadLevelPathFromJson(document).empty());
        EXPECT_EQ(ResolveLevelPath(document), level);
    }
}

TEST_F(LevelPaths, UpperCaseExtensionReadsTheDocument) {
    // The level has another folder and stem than the document, so the fallback names beside
    // Pick.JSON cannot find it.
    const fs::path level = Write("levels/deep/room.vhbsp", "level");
    const fs::path document = Write("levels/Pick.JSON", R"({"vhbsp": "deep/room.vhbsp"})");
    EXPECT_EQ(ResolveLevelPath(document), level);
}

TEST_F(LevelPaths, PathsThatResolveToNothingComeBackUnchanged) {
    const fs::path missing = root_ / "levels/missing_room_49b.vhbsp";
    EXPECT_EQ(ResolveLevelPath(missing), missing);
    const fs::path missingDocument = root_ / "levels/missing_doc_49b.json";
    EXPECT_EQ(ResolveLevelPath(missingDocument), missingDocument);
    // Here a missing file gives an empty path, while ResolveLevelPath hands its input back.
    EXPECT_TRUE(ResolveAssetPathIfExists(missing).empty());
    EXPECT_TRUE(ResolveLevelPath({}).empty());
}

TEST_F(LevelPaths, DotJsonAloneIsNoDocument) {
    // The file name ".json" has no extension, so its "vhbsp" is never read
    // even though the level it names exists.
    Write("levels/room.vhbsp", "level");
    const fs::path document = Write("levels/.json", R"({"vhbsp": "room.vhbsp"})");
    EXPECT_EQ(ResolveLevelPath(document), document);
}

TEST_F(LevelPaths, RelativePathsResolveThroughTheWorkingFolder) {
    const fs::path level = Write("cwd/maps/room.vhbsp", "level");
    const fs::path resolved = ResolveLevelPath("maps/room.vhbsp");
    // Compares the files and not the spelling, so the result may be relative or absolute.
    EXPECT_TRUE(fs::equivalent(resolved, level)) << resolved;
    EXPECT_TRUE(fs::equivalent(ResolveAssetPathIfExists("maps/room.vhbsp"), level));
}

}  // namespace
}  // namespace BrackwenFrameWork
