/*
 * Checks how ResolvePath turns a requested name into a path on disk. ResolvePathTest builds a
 * folder tree, enters a/b/c, and the tests create files and compare the result with the expected
 * place. Results depend on three things shared by the whole process or tree: the working
 * directory, the base directory and the files present. The table test therefore restores all three
 * after each row, and the other tests move or clear them on purpose.
 */
#include <gtest/gtest.h>

#include "platform/assets/asset_paths.h"
#include "tests/platform/assets/asset_test_fixture.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// The working directory sits three folders below the tree's top, so every
// parent and "bin" candidate stays inside the temporary tree.
class ResolvePathTest : public AssetLayerTest {
protected:
    // The base class goes first because root_ must be set before the tree is built from it.
    void SetUp() override {
        AssetLayerTest::SetUp();
        top_ = root_;
        cwd_ = top_ / "a/b/c";
        fs::create_directories(cwd_);
        fs::current_path(cwd_);
    }

    // Only existence matters to the lookup, so the content is a single dummy byte.
    void Touch(const fs::path& pathFromTop) { WriteFileBytes(top_ / pathFromTop, "x"); }

    fs::path top_;
    fs::path cwd_;
};

TEST_F(ResolvePathTest, Candidates) {
    struct Case {
        std::string_view name;
        std::vector<std::string> files;  // below the tree's top
        std::string baseFromTop;         // base directory, when not empty
        std::string request;
        std::string expectedFromTop;  // "=" : the request comes back unchanged
    };
    // Read together, the rows give the order: base directory, maps folders for bare level names,
    // the working directory and its parents up to three levels, then bin at the same levels. The
    // maps subfolder is the name without its last extension, so level1.vhbsp looks in maps/level1
    // but level1.vhbsp.json in maps/level1.vhbsp. Exact spelling is tried over all candidates
    // before letter case is ignored, which is why a distant bin/sub/f.txt beats a nearby
    // SUB/f.txt.
    const std::vector<Case> cases = {
        {"in the working directory", {"a/b/c/assets/x.png"}, "", "assets/x.png", "a/b/c/assets/x.png"},
        {"two levels up", {"a/assets/x.png"}, "", "assets/x.png", "a/assets/x.png"},
        {"three levels up", {"assets/x.png"}, "", "assets/x.png", "assets/x.png"},
        {"nearest parent first", {"a/assets/x.png", "a/b/assets/x.png"}, "", "assets/x.png", "a/b/assets/x.png"},
        {"bin below the working directory", {"a/b/c/bin/x.png"}, "", "x.png", "a/b/c/bin/x.png"},
        {"parent before bin", {"a/b/c/bin/x.png", "x.png"}, "", "x.png", "x.png"},
        {"bin three levels up", {"bin/x.png"}, "", "x.png", "bin/x.png"},
        {"base directory first", {"lvl/assets/x.png", "a/b/c/assets/x.png"}, "lvl", "assets/x.png", "lvl/assets/x.png"},
        {"level in its stem folder",
         {"a/b/c/maps/level1/level1.vhbsp"},
         "",
         "level1.vhbsp",
         "a/b/c/maps/level1/level1.vhbsp"},
        {"level directly in maps wins",
         {"a/b/c/maps/level1/level1.vhbsp", "a/b/c/maps/level1.vhbsp"},
         "",
         "level1.vhbsp",
         "a/b/c/maps/level1.vhbsp"},
        {"level in maps two levels up", {"a/maps/level1.vhbsp"}, "", "level1.vhbsp", "a/maps/level1.vhbsp"},
        {"level maps before the working directory",
         {"a/b/c/level1.vhbsp", "a/b/maps/level1.vhbsp"},
         "",
         "level1.vhbsp",
         "a/b/maps/level1.vhbsp"},
        {"level json in the folder named by its stem",
         {"a/b/c/maps/level1.vhbsp/level1.vhbsp.json"},
         "",
         "level1.vhbsp.json",
         "a/b/c/maps/level1.vhbsp/level1.vhbsp.json"},
        {"level json not in the plain level folder",
         {"a/b/c/maps/level1/level1.vhbsp.json"},
         "",
         "level1.vhbsp.json",
         "="},
        {"plain json gets no maps folders", {"a/b/c/maps/level1.json"}, "", "level1.json", "="},
        {"level with a folder part gets no maps folders",
         {"a/b/c/maps/levels/level1.vhbsp"},
         "",
         "levels/level1.vhbsp",
         "="},
        {"upper-case extension gets no maps folders", {"a/b/c/maps/LEVEL1.VHBSP"}, "", "LEVEL1.VHBSP", "="},
        {"missing name comes back unchanged", {}, "", "x/../y.png", "="},
        {"found name comes back normalised", {"a/b/c/x/keep", "a/b/c/y.png"}, "", "x/../y.png", "a/b/c/y.png"},
        {"a folder counts", {"a/b/c/maps/dir/keep"}, "", "maps/dir", "a/b/c/maps/dir"},
        {"backslash separators", {"a/b/c/sub/f.txt"}, "", "sub\\f.txt", "a/b/c/sub/f.txt"},
        {"letter case ignored when nothing matches exactly", {"a/b/Sub/F.Txt"}, "", "sub/f.txt", "a/b/Sub/F.Txt"},
        {"an exact match anywhere beats a case-insensitive one",
         {"a/b/c/SUB/f.txt", "bin/sub/f.txt"},
         "",
         "sub/f.txt",
         "bin/sub/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& file : c.files) Touch(file);
        if (!c.baseFromTop.empty()) Assets::SetBaseDirectory(top_ / c.baseFromTop);
        // "=" expects the request exactly as written, which is how ResolvePath reports that
        // nothing was found.
        const std::string expected = c.expectedFromTop == "=" ? c.request : (top_ / c.expectedFromTop).string();
        EXPECT_EQ(Assets::ResolvePath(c.request), expected);
        // The base directory outlives the call and would otherwise be searched first in the next
        // row.
        Assets::ClearBaseDirectory();
        // Step out of a/b/c before deleting it, since the working directory must not be inside the
        // removed tree. Leftover files would change which candidate wins in the next row.
        fs::current_path(top_);
        for (const fs::path& entry : fs::directory_iterator(top_)) fs::remove_all(entry);
        fs::create_directories(cwd_);
        fs::current_path(cwd_);
    }
}

TEST_F(ResolvePathTest, AbsoluteAndEmptyInputs) {
    Touch("a/file.txt");
    // From a/b/c, two steps up lead to a/file.txt, which exists. An absolute path still comes back
    // as spelled, dots included, unlike a relative one that is found.
    const std::string withDots = cwd_.string() + "/../../file.txt";
    EXPECT_EQ(Assets::ResolvePath(withDots), withDots);
    const std::string doubled = top_.string() + "//a//file.txt";
    EXPECT_EQ(Assets::ResolvePath(doubled), doubled);
    // Backslashes become slashes, yet the ".." part stays.
    EXPECT_EQ(Assets::ResolvePath(top_.string() + "\\a\\..\\a\\file.txt"), top_.string() + "/a/../a/file.txt");
    const std::string missing = top_.string() + "/a/missing/../none.txt";
    EXPECT_EQ(Assets::ResolvePath(missing), missing);
    EXPECT_EQ(Assets::ResolvePath(""), "");
    // Only the case-insensitive match changes the spelling: the result carries the letter case
    // found on disk.
    EXPECT_EQ(Assets::ResolvePath(top_.string() + "/A/FILE.txt"), (top_ / "a/file.txt").string());
}

TEST_F(ResolvePathTest, BaseDirectoryIsFixedWhenSet) {
    Touch("a/b/c/lvl/vh_level_tex_7f3a.png");
    // A decoy: were "lvl" looked up against the current directory at each call, the move to a/b
    // would select this file.
    Touch("a/b/lvl/vh_level_tex_7f3a.png");
    Assets::SetBaseDirectory("lvl");  // against a/b/c
    fs::current_path(top_ / "a/b");
    EXPECT_EQ(Assets::ResolvePath("vh_level_tex_7f3a.png"), (top_ / "a/b/c/lvl/vh_level_tex_7f3a.png").string());

    // An empty base directory means none, so the name is found nowhere and comes back unchanged.
    Assets::SetBaseDirectory("");
    EXPECT_EQ(Assets::ResolvePath("vh_level_tex_7f3a.png"), "vh_level_tex_7f3a.png");
    // Taken against a/b this time, and cleaned of the dot and the trailing slash, it names
    // a/b/c/lvl again.
    Assets::SetBaseDirectory("c/./lvl/");
    EXPECT_EQ(Assets::ResolvePath("vh_level_tex_7f3a.png"), (top_ / "a/b/c/lvl/vh_level_tex_7f3a.png").string());
    Assets::ClearBaseDirectory();
    // Clearing when nothing is set has no effect.
    Assets::ClearBaseDirectory();
    EXPECT_EQ(Assets::ResolvePath("vh_level_tex_7f3a.png"), "vh_level_tex_7f3a.png");
}

}  // namespace
}  // namespace VantaHollow::Testing
