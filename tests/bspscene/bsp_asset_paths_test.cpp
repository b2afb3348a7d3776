/*
 * Checks how asset references found in level and material files become paths. The fixture tests
 * put small files under a temporary root and ask the resolvers, whose answers depend on what
 * exists on disk, so each test controls exactly which files are there. Tests that allow fallbacks
 * set the asset base directory before they resolve anything. The last two tests only turn text
 * into text and need no files.
 */
#include "bspscene/bsp_asset_paths.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/assets/asset_paths.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

class BspAssetPathsTest : public LevelFilesTest {
protected:
    // For each candidate in turn, only it and the candidates after it exist:
    // the resolver must pick exactly that one, which proves the order.
    void ExpectOrder(const std::string& label, const std::string& base, const std::string& reference, bool useFallbacks,
                     const std::vector<std::string>& ordered) {
        // With candidates A, B and C the rounds leave A B C, then B C, then C on disk, and expect
        // A, B and C in turn.
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            // Everything is removed first, because the winner of the previous round would
            // otherwise win again. Removing a file that is not there is no error.
            for (const std::string& name : ordered) fs::remove(root_ / name);
            for (std::size_t j = i; j < ordered.size(); ++j) Write(ordered[j], "x");
            // An empty base stands for "no document" and is passed on as an empty path, not as the
            // root folder.
            const auto got = ResolveBspAssetPath(base.empty() ? fs::path{} : root_ / base, reference, useFallbacks);
            ASSERT_TRUE(got.has_value()) << label << " candidate " << ordered[i];
            // Both sides are made comparable first, so a relative answer or one with dot segments
            // still counts as the same file.
            EXPECT_EQ(fs::absolute(*got).lexically_normal(), (root_ / ordered[i]).lexically_normal())
                << label << " candidate " << i;
        }
        // The calls within a test share one root, so a file left here could answer a later call.
        for (const std::string& name : ordered) fs::remove(root_ / name);
    }
};

TEST_F(BspAssetPathsTest, ResolveBspAssetPathTriesItsStepsInOrder) {
    // The walk example: the folder of the META document, its parent and
    // grandparent, then at the "vhassets" folder of the walk the sibling root.
    ExpectOrder("vhassets walk", "proj/vhassets/maps/level.json", "vhassets/tex/a.png", false,
                {"proj/vhassets/maps/vhassets/tex/a.png", "proj/vhassets/vhassets/tex/a.png", "proj/vhassets/tex/a.png",
                 "proj/assets/tex/a.png"});
    ExpectOrder("backslashes", "proj/maps/level.json", "textures\\wall.png", false,
                {"textures/wall.png", "proj/maps/textures/wall.png", "proj/textures/wall.png"});
    // An "assets/" reference walks to a folder named "assets" and from there
    // also looks under its sibling "vhassets".
    ExpectOrder("assets walk", "proj/assets/maps/deep/level.json", "assets/tex/b.png", false,
                {"proj/assets/maps/deep/assets/tex/b.png", "proj/assets/maps/assets/tex/b.png",
                 "proj/assets/assets/tex/b.png", "proj/assets/tex/b.png", "proj/vhassets/tex/b.png"});

    Assets::SetBaseDirectory(root_ / "game");
    // The "import" prefix matches in another case and the folder is looked up in lower case,
    // "Props" as "props", while the file name keeps its capital. The reference as written, under
    // the base directory, comes last.
    ExpectOrder("import", "", "IMPORT/Props/Chair.png", true,
                {"game/assets/props/Chair.png", "game/assets/props/textures/Chair.png", "game/IMPORT/Props/Chair.png"});
    ExpectOrder("import, other case", "", "Import/props/Chair.png", true,
                {"game/assets/props/Chair.png", "game/assets/props/textures/Chair.png"});
}

TEST_F(BspAssetPathsTest, AWalkOnlyStopsAtTheReferencesOwnRoot) {
    // Under a folder named "vhassets" an "assets/" reference never takes the
    // sibling-root step.
    Write("proj/assets/tex/c.png", "x");
    // The extra "deep" folder matters: the walk tries deep, maps and vhassets but not proj, from
    // where the reference would match the file.
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/vhassets/maps/deep/level.json", "assets/tex/c.png", false));
    // A root's bare name with no path behind it resolves to nothing, and neither does an empty
    // reference, even with fallbacks allowed.
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/vhassets/maps/level.json", "vhassets", false));
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/maps/level.json", "", true));
}

TEST_F(BspAssetPathsTest, FallbacksAreOnlyAskedForWhenAllowed) {
    Write("game/tex/d.png", "x");
    Assets::SetBaseDirectory(root_ / "game");
    // The file lies only under the base directory, outside the document's folders. This call and
    // the one that succeeds below differ in nothing but the last argument.
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/level.json", "tex/d.png", false));
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/level.json", "import/d.png", false));
    const auto found = ResolveBspAssetPath(root_ / "proj/level.json", "tex/d.png", true);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(*found).lexically_normal(), root_ / "game/tex/d.png");
}

TEST_F(BspAssetPathsTest, AbsoluteReferences) {
    const fs::path existing = Write("abs/e.png", "x");
    EXPECT_EQ(ResolveBspAssetPath({}, existing.string(), false), existing);
    // A missing absolute path goes on to the later steps and finds nothing.
    EXPECT_FALSE(ResolveBspAssetPath(root_ / "proj/level.json", (root_ / "abs/missing.png").string(), true));
    // A drive-letter reference is relative here and found under the base.
    Write("proj/D:/tex/f.png", "x");
    EXPECT_EQ(ResolveBspAssetPath(root_ / "proj/level.json", "D:/tex/f.png", false), root_ / "proj/D:/tex/f.png");
}

TEST_F(BspAssetPathsTest, ResolveMaterialReferenceCases) {
    Write("mesh/processed/p.png", "x");
    Write("mesh/b.png", "x");
    Write("mesh/sub/c.png", "x");
    // This file has the same name as the one in "sub". It shows that the path as written is tried
    // before the bare file name.
    Write("mesh/c.png", "x");
    const fs::path sidecar = root_ / "mesh/rock.materials.json";
    // The expected strings are joined with forward slashes, so the root has to be in that form
    // too.
    const std::string r = root_.generic_string();
    struct Case {
        std::string raw, want;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"vhads://pack/tex.png", "vhads://pack/tex.png"},
        {"vhads://pack\\tex.png", "vhads://pack\\tex.png"},
        {"..\\textures\\a.png", r + "/textures/a.png"},
        {"Assets\\tex\\a.png", "Assets/tex/a.png"},
        {"VHASSETS/tex/a.png", "VHASSETS/tex/a.png"},
        {"assetsx/a.png", r + "/mesh/assetsx/a.png"},
        {r + "/x/../y/a.png", r + "/y/a.png"},
        {"far/away/b.png", r + "/mesh/b.png"},
        {"sub/c.png", r + "/mesh/sub/c.png"},
        {"elsewhere/p.png", r + "/mesh/processed/p.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveMaterialReference(sidecar, c.raw), c.want) << c.raw;
}

TEST(BspAssetPathText, MeshPathFromSourceModelAndSlashes) {
    // The extension is matched without regard to case. A name without one gains it, and an unknown
    // extension is left alone.
    EXPECT_EQ(MeshPathFromSourceModel("Tree.GLB"), fs::path("Tree.vhmesh"));
    EXPECT_EQ(MeshPathFromSourceModel("models/tree.gltf"), fs::path("models/tree.vhmesh"));
    EXPECT_EQ(MeshPathFromSourceModel("rock"), fs::path("rock.vhmesh"));
    EXPECT_EQ(MeshPathFromSourceModel("rock.vhmesh2"), fs::path("rock.vhmesh2"));
    // Slashes are swapped one for one, so a doubled backslash stays a doubled slash.
    EXPECT_EQ(NormalizeSlashes("a\\b/c\\\\d"), "a/b/c//d");
}

TEST(BspTextureCandidates, NamesInOrder) {
    struct Case {
        std::string raw;
        std::vector<std::string> want;
    };
    // For "tex/wall_hq.png" the names without the quality suffix come before the "_src" forms, and
    // the plain ".vhtex" follows them. A map kind adds a folder form at the end, which replaces
    // the last folder: "m/t/stone-_normal.vhtex" gives "m/stone/normal.vhtex". A stem already
    // ending in "_src" gets no second one, and a name without an extension gets no ".vhtex" form.
    const std::vector<Case> cases = {
        {"", {}},
        {"textures/rock_hq_albedo.png",
         {"textures/rock_hq_albedo.png", "textures/rock_hq_albedo_src.png", "textures/rock_hq_albedo_src.vhtex",
          "textures/rock_hq_albedo.vhtex", "rock_hq/albedo.png"}},
        {"tex/wall_hq.png",
         {"tex/wall_hq.png", "tex/wall.png", "tex/wall.vhtex", "tex/wall_hq_src.png", "tex/wall_hq_src.vhtex",
          "tex/wall_hq.vhtex"}},
        {"a\\tex\\wall_LOW.PNG",
         {"a/tex/wall_LOW.PNG", "a/tex/wall.PNG", "a/tex/wall.vhtex", "a/tex/wall_LOW_src.PNG",
          "a/tex/wall_LOW_src.vhtex", "a/tex/wall_LOW.vhtex"}},
        // Stems that are only a suffix give no quality or map-kind variant.
        {"t/_hq.png", {"t/_hq.png", "t/_hq_src.png", "t/_hq_src.vhtex", "t/_hq.vhtex"}},
        {"t/_albedo.png", {"t/_albedo.png", "t/_albedo_src.png", "t/_albedo_src.vhtex", "t/_albedo.vhtex"}},
        // A ".vhtex" reference: itself, its "_src" form and its folder form.
        {"m/t/stone-_normal.vhtex", {"m/t/stone-_normal.vhtex", "m/t/stone-_normal_src.vhtex", "m/stone/normal.vhtex"}},
        {"a_src.dds", {"a_src.dds"}},
        {"plain", {"plain", "plain_src"}},
    };
    // Comparing whole lists checks the order and also that no extra name appears.
    for (const Case& c : cases) EXPECT_EQ(BuildTextureCandidates(c.raw), c.want) << c.raw;
}

}  // namespace
}  // namespace VantaHollow::Testing
