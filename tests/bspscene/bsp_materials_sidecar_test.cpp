/*
 * Feeds small material documents to ParseMaterialsSidecar and checks the mesh path, albedo path,
 * texture flip and tint it settles on. Most cases are rows of one table, each run in a freshly
 * emptied folder, because the result depends on which neighbouring files exist as well as on the
 * JSON. Two helpers, the choice of a source texture variant and the reading of a tint, are also
 * tested directly for inputs the table does not reach.
 */
#include "bspscene/bsp_materials_sidecar.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// One row of the table. The defaults describe a document that sets neither flip nor tint, so a row
// spells those fields out only when it expects something else.
struct SidecarCase {
    std::string label;
    std::string sidecar;  // file name under m/
    std::string document;
    std::vector<std::string> files;  // other files under m/
    std::string wantMesh;            // "{root}" is the working folder
    std::string wantAlbedo;
    bool wantHasFlip = false;
    bool wantFlip = false;
    bool wantHasFactor = false;
    std::array<float, 4> wantFactor{1.0f, 1.0f, 1.0f, 1.0f};
};

class MaterialsSidecarTest : public LevelFilesTest {};

TEST_F(MaterialsSidecarTest, DocumentsTable) {
    // Several rows turn on which value wins. The clamped tint [2, 0.5, -1] becomes 1, 0.5, 0 and
    // keeps alpha 1. In a material, a flipV of "yes" hides the uvFlipV after it, so the document's
    // true applies; at document level a flipV of "no" does not hide flipY. Image index 1.0 is
    // refused for being fractional in form, so the first material finds nothing and the second
    // yields late.png. With unreadable JSON or an array root, not even the fallback names are
    // tried, although matching files exist.
    const std::vector<SidecarCase> cases = {
        {"source variant of a missing albedo",
         "rock.materials.json",
         R"({"vhmesh":"rock.vhmesh2","materials":[{"baseColorFile":"rock_d.png"}]})",
         {"rock_d_src_hq.png", "rock_d_src_mq.png"},
         "{root}/m/rock.vhmesh2",
         "{root}/m/rock_d_src_hq.png"},
        {"glTF tables with a clamped tint",
         "a.materials.json",
         R"({"vhmesh":"a.vhmesh2","images":[{"file":"a.png","index":0}],"textures":[{"index":0,"source":0}],
             "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"baseColorFactor":[2,0.5,-1]}}]})",
         {"a.png"},
         "{root}/m/a.vhmesh2",
         "{root}/m/a.png",
         false,
         false,
         true,
         {1.0f, 0.5f, 0.0f, 1.0f}},
        {"flip of an earlier material without albedo",
         "f.materials.json",
         R"({"vhmesh":"f.vhmesh2","flipV":false,"materials":[{"flipV":true},{"flipV":false,"baseColorFile":"f.png"},
             {"baseColorFile":"g.png","flipY":true}]})",
         {"f.png"},
         "{root}/m/f.vhmesh2",
         "{root}/m/f.png",
         true,
         true},
        {"a non-boolean first flip key hides the later ones",
         "s.materials.json",
         R"({"vhmesh":"s.vhmesh2","uvFlipV":true,"materials":[{"flipV":"yes","uvFlipV":false,"baseColorFile":"s.png"}]})",
         {"s.png"},
         "{root}/m/s.vhmesh2",
         "{root}/m/s.png",
         true,
         true},
        {"document flip from an alias",
         "d.materials.json",
         R"({"vhmesh":"d.vhmesh2","flipV":"no","flipY":true})",
         {},
         "{root}/m/d.vhmesh2",
         "",
         true,
         true},
        {"fractional and negative indices are skipped",
         "i.materials.json",
         R"({"vhmesh":"i.vhmesh2","images":[{"file":"one.png","index":1.0},{"file":"neg.png","index":-1},
             {"file":"two.png","index":2},{"file":"late.png","index":2}],
             "materials":[{"baseColorImageIndex":1},{"baseColorImageIndex":2,"baseColorFactor":[0.5,0.25,"x",0.5]}]})",
         {"one.png", "late.png"},
         "{root}/m/i.vhmesh2",
         "{root}/m/late.png",
         false,
         false,
         true,
         {0.5f, 0.25f, 1.0f, 0.5f}},
        {"texture file before its image; albedoPath last",
         "t.materials.json",
         R"({"vhmesh":"t.vhmesh2","images":[{"file":"img.png","index":0}],
             "textures":[{"index":3,"file":"tex.png","imageIndex":0}],
             "materials":[{"baseColorTextureIndex":3,"albedoPath":"other.png"}]})",
         {"img.png", "tex.png", "other.png"},
         "{root}/m/t.vhmesh2",
         "{root}/m/tex.png"},
        {"vhads references pass through",
         "v.materials.json",
         R"({"vhmesh":"vhads://pack/v.vhmesh2","materials":[{"albedoPath":"vhads://pack/v.png"}]})",
         {},
         "vhads://pack/v.vhmesh2",
         "vhads://pack/v.png"},
        {"mesh fallback to an existing .vhmesh",
         "crate.materials.json",
         R"({})",
         {"crate.vhmesh"},
         "{root}/m/crate.vhmesh",
         ""},
        {"mesh fallback with no mesh present", "crate2.MATERIALS.JSON", R"({})", {}, "{root}/m/crate2.vhmesh2", ""},
        {"conventional albedo names in order",
         "c.materials.json",
         R"({"materials":[{"baseColorImageIndex":9}]})",
         {"albedo.png", "c_albedo.png"},
         "{root}/m/c.vhmesh2",
         "{root}/m/albedo.png"},
        {"conventional name from the mesh's stem",
         "k.materials.json",
         R"({"vhmesh":"sub/../tree.vhmesh2"})",
         {"tree_basecolor.png"},
         "{root}/m/tree.vhmesh2",
         "{root}/m/tree_basecolor.png"},
        {"invalid JSON gives the defaults, no fallbacks",
         "bad.materials.json",
         R"({"vhmesh":)",
         {"albedo.png"},
         "",
         ""},
        {"an array root gives the defaults", "arr.materials.json", R"([1,2])", {"arr.vhmesh"}, "", ""},
    };
    for (const SidecarCase& c : cases) {
        // Leftover files would change later rows, since fallback names such as albedo.png are
        // looked up in this folder.
        fs::remove_all(root_ / "m");
        // The content is a single letter, so these rows can depend only on the files being
        // present, not on valid images or meshes.
        for (const std::string& file : c.files) Write("m/" + file, "x");
        const fs::path sidecar = Write("m/" + c.sidecar, c.document);
        const MaterialsSidecarInfo info = ParseMaterialsSidecar(sidecar);
        EXPECT_EQ(info.meshPath, At(c.wantMesh)) << c.label;
        EXPECT_EQ(info.albedoPath, At(c.wantAlbedo)) << c.label;
        EXPECT_EQ(info.hasFlipV, c.wantHasFlip) << c.label;
        EXPECT_EQ(info.flipV, c.wantFlip) << c.label;
        EXPECT_EQ(info.hasBaseColorFactor, c.wantHasFactor) << c.label;
        EXPECT_EQ(info.baseColorFactor, c.wantFactor) << c.label;
    }
    // A sidecar that does not exist gives the same empty paths as an unreadable one, without an
    // exception.
    const MaterialsSidecarInfo missing = ParseMaterialsSidecar(root_ / "m/none.materials.json");
    EXPECT_TRUE(missing.meshPath.empty());
    EXPECT_TRUE(missing.albedoPath.empty());
}

// The function looks for a "_src" variant beside the requested texture and otherwise returns the
// request. Only a_src_lq.png, b.png and c_src.png exist here.
TEST_F(MaterialsSidecarTest, PreferSourceTexture) {
    Write("p/a_src_lq.png", "x");
    Write("p/b.png", "x");
    Write("p/c_src.png", "x");
    const std::string r = root_.generic_string();
    EXPECT_EQ(PreferSourceTexture(""), "");
    // a.png itself is absent, and the low quality variant is still chosen because no better one
    // exists.
    EXPECT_EQ(PreferSourceTexture(r + "/p/a.png"), r + "/p/a_src_lq.png");
    // Without a variant the path still comes back normalised, with the "./" removed.
    EXPECT_EQ(PreferSourceTexture(r + "/p/./b.png"), r + "/p/b.png");
    // A name that already ends in "_src" is returned as it is, even though no such file exists.
    EXPECT_EQ(PreferSourceTexture(r + "/p/x_src.png"), r + "/p/x_src.png");
    // c_src.png is on disk, but a request without an extension is not matched to it.
    EXPECT_EQ(PreferSourceTexture(r + "/p/c"), r + "/p/c");
    EXPECT_EQ(PreferSourceTexture(r + "/p/d.png"), r + "/p/d.png");
}

// The same info goes through all three calls. Two numbers are too few and an object is the wrong
// shape, so neither may set the flag; three numbers are enough, and alpha then stays at 1.
TEST(MaterialsSidecarTint, ReadBaseColorFactor) {
    MaterialsSidecarInfo info;
    ReadBaseColorFactor(nlohmann::json::parse("[0.2, 0.4]"), info);
    ReadBaseColorFactor(nlohmann::json::parse(R"({"r":0})"), info);
    EXPECT_FALSE(info.hasBaseColorFactor);
    ReadBaseColorFactor(nlohmann::json::parse("[0.2, 0.4, 1]"), info);
    EXPECT_TRUE(info.hasBaseColorFactor);
    EXPECT_EQ(info.baseColorFactor, (std::array<float, 4>{0.2f, 0.4f, 1.0f, 1.0f}));
}

}  // namespace
}  // namespace VantaHollow::Testing
