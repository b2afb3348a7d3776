/*
 * Checks how a prop's mesh, texture, tint and UV flip are chosen, using small files written under
 * root_. Resolve builds an entity and hands it to ResolvePropAssets with scene_; the tests then
 * compare the returned paths with At and look for lines in the texture log. Files hold dummy bytes
 * such as "m" or "t", since it matters here which path is picked and not what a mesh or image
 * contains. The two once-only records must be reset around a test, or a line already reported by
 * another test would be absent here.
 */
#include "bspscene/bsp_prop_textures.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Gives a test a scene whose META path lies in maps/, the folder beneath which the tests put their
// assets. level.json itself is not written: its folder is enough for relative asset paths to be
// found.
class PropTexturesTest : public LevelFilesTest {
protected:
    void SetUp() override {
        LevelFilesTest::SetUp();
        ResetBspTextureLogForTesting();
        ResetMissingSkinnedMeshPathsForTesting();
        scene_.metaPath = root_ / "maps/level.json";
    }
    void TearDown() override {
        // Resets again so that nothing remembered here silences a line that a later test in the
        // same process expects.
        ResetBspTextureLogForTesting();
        ResetMissingSkinnedMeshPathsForTesting();
        LevelFilesTest::TearDown();
    }
    // Returns the raw bytes with their \r\n line ends, so an expected string can include the line
    // end and prove that the line stops there.
    std::string TextureLog() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(root_ / kBspTextureLogFile);
        return std::string(bytes.begin(), bytes.end());
    }
    // Resolves one prop as entity 4, the number that appears as "ent=4" in the log. An empty
    // albedoPath means that the entity names no texture.
    PropAssetResolution Resolve(std::string assetPath, std::string albedoPath = {}) {
        BspMetaEntity prop;
        prop.assetPath = std::move(assetPath);
        prop.albedoPath = std::move(albedoPath);
        return ResolvePropAssets(scene_, 4, prop);
    }
    std::string At(const std::string& relative) const { return (root_ / relative).generic_string(); }

    BspScene scene_;
};

TEST_F(PropTexturesTest, MeshResolutionOrder) {
    Write("maps/crate.vhmesh", "m");
    Write("maps/assets/props/lamp.vhmesh", "m");
    Write("maps/vhassets/props/lamp.vhmesh2", "m");
    Write("maps/props/rock.vhmesh2", "m");
    Write("maps/props/tree.vhmesh", "m");
    Write("maps/props/plain.vhmesh", "m");
    Write("maps/guy.VHSKMESH", "m");
    const struct {
        const char* asset;
        const char* want;  // empty: missing
    } cases[] = {
        {"crate.glb", "maps/crate.vhmesh"},
        {"crate.GLTF", "maps/crate.vhmesh"},
        {"crate", "maps/crate.vhmesh"},
        // The other root comes before the other format.
        {"vhassets/props/lamp.vhmesh", "maps/assets/props/lamp.vhmesh"},
        {"props/rock.vhmesh", "maps/props/rock.vhmesh2"},
        {"props\\ROCK.vhmesh", "maps/props/rock.vhmesh2"},
        // A sidecar that is missing: the mesh beside its name.
        {"props/tree.materials.json", "maps/props/tree.vhmesh"},
        {"props/plain.vhmesh2", "maps/props/plain.vhmesh"},
        {"guy.vhskmesh", "maps/guy.VHSKMESH"},
        {"props/none.vhmesh", ""},
    };
    for (const auto& c : cases) {
        const PropAssetResolution r = Resolve(c.asset);
        EXPECT_EQ(r.meshFound, c.want[0] != '\0') << c.asset;
        // An empty want is the row for a mesh that does not exist, so there is no path to compare.
        if (!r.meshFound) continue;
        EXPECT_EQ(r.meshText, At(c.want)) << c.asset;
        EXPECT_EQ(r.skinned, std::string(c.asset) == "guy.vhskmesh") << c.asset;
    }
    // assetIsSidecar follows from the name alone: tree.materials.json does not exist, so the
    // sidecar fields keep their defaults while the mesh is still found.
    const PropAssetResolution tree = Resolve("props/tree.materials.json");
    EXPECT_TRUE(tree.assetIsSidecar);
    EXPECT_FALSE(tree.sidecar.hasBaseColorFactor || tree.sidecar.hasFlipV);
    EXPECT_TRUE(tree.sidecar.albedoPath.empty());
    const std::string log = TextureLog();
    EXPECT_EQ(CountOccurrences(log, "[VHBSP] prop mesh missing: raw='props/none.vhmesh'\r\n"), 1u);
    // The empty fields show that neither a sidecar nor the entity named an albedo and that no
    // texture was found by name either.
    EXPECT_NE(log.find("[VHBSP] prop resolve: ent=4 asset='crate.glb' mesh='" + At("maps/crate.vhmesh") +
                       "' sidecarAlbedo='' entityAlbedo='' resolvedTex=''\r\n"),
              std::string::npos)
        << log;
}

TEST_F(PropTexturesTest, NamedTexturesThenConventionalNames) {
    // A sidecar that names the mesh and an albedo that is missing: its albedo
    // is tried first, labelled "sidecar", then the entity's.
    Write("maps/props/tree.materials.json",
          R"({"vhmesh":"tree_lod.vhmesh2","materials":[{"baseColorFile":"bark.png","baseColorFactor":[0.5,0.25,1]}],
              "flipV":false})");
    Write("maps/props/tree_lod.vhmesh2", "m");
    Write("maps/props/leaf.png", "t");
    // bark.png is not written yet, so the sidecar's choice fails and the entity's leaf.png is
    // used.
    PropAssetResolution tree = Resolve("props/tree.materials.json", "props/leaf.png");
    EXPECT_EQ(tree.meshText, At("maps/props/tree_lod.vhmesh2"));
    EXPECT_EQ(tree.texturePath, At("maps/props/leaf.png"));
    EXPECT_TRUE(tree.sidecar.hasBaseColorFactor);
    // The sidecar gives three factors, 0.5, 0.25 and 1; the fourth value of the tint is filled
    // with 1.
    EXPECT_EQ(PropTint(tree.sidecar), (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
    std::string log = TextureLog();
    // The logged raw text is the sidecar's entry already joined to its folder, unlike the entity's
    // albedo, which is logged as written (gone.png below).
    EXPECT_NE(log.find("[VHBSP] prop texture missing (sidecar): raw='" + At("maps/props/bark.png") + "'"),
              std::string::npos)
        << log;
    // Once it exists, the sidecar's albedo wins over the entity's.
    Write("maps/props/bark.png", "t");
    EXPECT_EQ(Resolve("props/tree.materials.json", "props/leaf.png").texturePath, At("maps/props/bark.png"));

    // The entity's missing albedo, then a conventional name in the mesh's folder.
    Write("maps/crates/crate.vhmesh", "m");
    Write("maps/crates/baseColor.png", "t");
    EXPECT_EQ(Resolve("crates/crate.vhmesh", "gone.png").texturePath, At("maps/crates/baseColor.png"));
    log = TextureLog();
    EXPECT_EQ(CountOccurrences(log, "[VHBSP] prop texture missing (entity): raw='gone.png'"), 1u);
    // Two in total: bark.png from the first Resolve, and gone.png. The second Resolve found
    // bark.png and added no line.
    EXPECT_EQ(CountOccurrences(log, "prop texture missing"), 2u);

    // A row lists the textures in one folder and the one that must win. The order of the
    // conventional names decides, not the order of writing. In the last row box_albedo_hq.png only
    // begins like a known name, so no texture is chosen.
    const struct {
        std::vector<const char*> files;
        const char* want;
    } names[] = {
        {{"albedo.vhtex", "baseColor_0.png"}, "albedo.vhtex"},
        {{"ALBEDO_0.PNG", "box_baseColor_0.vhtex"}, "ALBEDO_0.PNG"},
        // Names match in any letter case: "box_baseColor.png" (27) finds this
        // file before "box_albedo.png" (28) is tried.
        {{"box_albedo.png", "box_basecolor.png"}, "box_basecolor.png"},
        {{"box_basecolor_0.png", "other_albedo.png"}, "box_basecolor_0.png"},
        {{"box_albedo_hq.png"}, ""},
    };
    int n = 0;
    for (const auto& c : names) {
        // A folder per row keeps the textures of one row out of the search of the next.
        const std::string folder = "maps/set" + std::to_string(n++) + "/";
        Write(folder + "box.vhmesh2", "m");
        for (const char* file : c.files) Write(folder + file, "t");
        const std::string want = c.want[0] ? At(folder + c.want) : std::string{};
        // substr(5) drops "maps/", so "maps/set0/" becomes "set0/", relative to the folder of the
        // META path.
        EXPECT_EQ(Resolve(folder.substr(5) + "box.vhmesh2").texturePath, want) << folder;
    }
}

TEST_F(PropTexturesTest, SkinnedSidecarAndMissingSkinnedAssets) {
    Write("maps/chars/guy.vhskmesh", "m");
    Write("maps/chars/guy.materials.json", R"({"materials":[{"baseColorFile":"skin.png"}]})");
    Write("maps/chars/skin.png", "t");
    // A skinned mesh has its sidecar looked up by its own base name, guy.materials.json.
    // assetIsSidecar stays false because the entity named the mesh.
    const PropAssetResolution guy = Resolve("chars/guy.vhskmesh");
    EXPECT_TRUE(guy.skinned);
    EXPECT_FALSE(guy.assetIsSidecar);
    EXPECT_EQ(guy.sidecar.albedoPath, At("maps/chars/skin.png"));
    EXPECT_EQ(guy.texturePath, At("maps/chars/skin.png"));
    // A static mesh does not look for a sidecar beside it.
    Write("maps/chars/box.vhmesh", "m");
    Write("maps/chars/box.materials.json", R"({"materials":[{"baseColorFile":"skin.png"}]})");
    EXPECT_TRUE(Resolve("chars/box.vhmesh").sidecar.albedoPath.empty());

    // Missing in two levels of one run: texture-log lines once, error line once.
    for (int level = 0; level < 2; ++level) {
        // A new scene per pass shows that the once-only record outlives a scene.
        BspScene other;
        other.metaPath = root_ / ("maps/level" + std::to_string(level) + ".json");
        BspMetaEntity prop;
        prop.assetPath = "chars/ghost.vhskmesh";
        EXPECT_FALSE(ResolvePropAssets(other, 0, prop).meshFound);
    }
    const std::string log = TextureLog();
    EXPECT_EQ(CountOccurrences(log, "[VHBSP] prop mesh missing: raw='chars/ghost.vhskmesh'\r\n"), 1u);
    EXPECT_EQ(CountOccurrences(log, "[VHBSP] missing .vhskmesh asset: raw='chars/ghost.vhskmesh'\r\n"), 1u);
    // The error line goes to the engine log, apart from the texture log, and adds the META path of
    // the first level that asked for the asset.
    const std::string errors = LogText();
    EXPECT_EQ(CountOccurrences(errors, "[ERROR] [VHBSP] missing .vhskmesh asset: raw='chars/ghost.vhskmesh' (meta='" +
                                           (root_ / "maps/level0.json").string() + "')"),
              1u)
        << errors;
    // Counts without the META path, so a second line naming level1.json would be noticed.
    EXPECT_EQ(CountOccurrences(errors, "missing .vhskmesh asset"), 1u);
}

// A set orientation bit gives false whatever the entity and sidecar say. Without it, a sidecar
// that has a flip value decides, even against the entity. With neither, the file's default of true
// stands although the entity's flag is false.
TEST(PropUvFlip, OrientationBitEntityAndSidecar) {
    const struct {
        bool fixed, entityFlip, sidecarHas, sidecarFlip, want;
    } cases[] = {
        {false, false, false, false, true},  // the file's default
        {false, true, false, false, true},  {false, true, true, false, false}, {false, false, true, true, true},
        {true, true, false, false, false},  // the orientation bit wins over the entity
        {true, true, true, true, false},
    };
    for (const auto& c : cases) {
        PropMesh mesh;
        mesh.uvOrientationFixed = c.fixed;
        // Keeps the two mesh flags opposite, as loaded meshes have them: a mesh with the
        // orientation bit does not flip by default.
        mesh.flipVByDefault = !c.fixed;
        BspMetaEntity prop;
        prop.flipV = c.entityFlip;
        MaterialsSidecarInfo sidecar;
        sidecar.hasFlipV = c.sidecarHas;
        sidecar.flipV = c.sidecarFlip;
        EXPECT_EQ(PropUvFlip(mesh, prop, sidecar), c.want) << c.fixed << c.entityFlip << c.sidecarHas << c.sidecarFlip;
    }
    EXPECT_EQ(PropTint(MaterialsSidecarInfo{}), (std::array<float, 4>{1, 1, 1, 1}));
    // SwapAssetRoot exchanges a leading assets/ and vhassets/ and turns '\' into '/'. The root is
    // matched with its letter case, and a root with nothing after it gives an empty string, as
    // does a path with no such root.
    EXPECT_EQ(SwapAssetRoot("vhassets\\a.vhmesh"), "assets/a.vhmesh");
    EXPECT_EQ(SwapAssetRoot("assets/a"), "vhassets/a");
    EXPECT_EQ(SwapAssetRoot("Assets/a"), "");
    EXPECT_EQ(SwapAssetRoot("assets/"), "");
}

}  // namespace
}  // namespace VantaHollow::Testing
