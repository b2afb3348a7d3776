/*
 * Checks on a headless device how a scene loads, caches and gives back textures, and how it draws
 * its skinned props. The fixture writes small images below a temporary working folder; the tests
 * load them through the scene or straight into its caches, then compare reference counts, the
 * release counter and the texture log with values worked out from those files. Texture counts are
 * kept outside the scenes, so a test has to unload what it loaded before it expects zero.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "platform/assets/asset_layer_testing.h"
#include "platform/resource_cache.h"
#include "render3d/device3d_state.h"
#include "tests/bspscene/device/scene_folder_fixture.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"

namespace {

namespace fs = std::filesystem;
using vh::platform::CachedTextureCount;
using vh::platform::CachedTextureRefCount;

class SceneDeviceTest : public VantaHollow::Testing::SceneFolderDeviceTest {
protected:
    // A failed write is reported with EXPECT because ASSERT needs a function returning void. The
    // returned path uses forward slashes, the form in which the tests pass it to the loader and to
    // CachedTextureRefCount.
    std::string Png(const std::string& relative, int w = 4, int h = 2) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        const auto px = vh::platform::test::MakePixels(w, h, [](int, int) {
            return std::array<uint8_t, 4>{9, 8, 7, 255};
        });
        EXPECT_TRUE(vh::platform::test::WritePng(path.string(), w, h, px));
        return path.generic_string();
    }
    std::string Vhtex(const std::string& relative, int w = 2, int h = 2) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        const std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
        vh::platform::test::WriteBytes(path.string(), vh::platform::test::MakeVhtex(w, h, px));
        return path.generic_string();
    }
    std::string Garbage(const std::string& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The file exists but cannot be decoded, a different case from a missing one. The
        // temporary stream closes at the end of the statement, so the text is written out before
        // the path is returned.
        std::ofstream(path) << "not an image";
        return path.generic_string();
    }
    std::string LogFile() const {
        // Binary mode keeps the "\r\n" line ends that the tests compare; a log that was not
        // created reads as an empty string.
        std::ifstream in(root_ / kBspTextureLogFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Loading the same image again adds a reference to the cached texture, so each returned handle
    // needs its own release.
    VYR_Texture* Load(const std::string& path) { return VYR_LoadTexture(device, path.c_str(), nullptr, nullptr); }

    // A scene whose META document lists materials.
    static void AddMaterial(BspScene& scene, uint32_t id, std::string albedo, std::string normal = {}) {
        if (!scene.meta) scene.meta.emplace();
        BspMetaMaterial material;
        material.id = id;
        material.albedoPath = std::move(albedo);
        material.normalPath = std::move(normal);
        scene.meta->materials.push_back(material);
    }
};

// Fills the four caches of a scene with one cached image, one uncached
// ".vhtex" and a null handle; returns how many handles are non-null.
int FillCaches(BspScene& scene, const std::function<VYR_Texture*(const std::string&)>& load, const std::string& png,
               const std::string& vhtex) {
    // Two of the handles are the same PNG, so each filled scene adds 2 to its reference count. The
    // returned 4 is counted by hand and must change together with these entries.
    scene.materialAlbedoCache = {{1, load(png)}, {2, nullptr}};
    scene.materialNormalCache = {{1, load(vhtex)}};
    scene.propTextureCache = {{"p", load(png)}, {"q", nullptr}};
    scene.terrainTextureCache = {{"t", load(vhtex)}};
    return 4;
}

TEST_F(SceneDeviceTest, UnloadReleasesEveryCachedHandleOnceOnlyWithADevice) {
    const std::string png = Png("tex/a.png");
    const std::string vhtex = Vhtex("tex/b.vhtex");
    const int baseCount = CachedTextureCount();
    const auto load = [this](const std::string& path) { return Load(path); };

    // A parent with two levels of nested instances, each with textures.
    BspScene scene;
    // Three scenes of four handles each make 12 releases, and two PNG handles in each make the 6
    // references expected below.
    int handles = FillCaches(scene, load, png, vhtex);
    BspLevelInstance& child = scene.instances.emplace_back();
    child.scene = std::make_unique<BspScene>();
    handles += FillCaches(*child.scene, load, png, vhtex);
    BspLevelInstance& grandchild = child.scene->instances.emplace_back();
    grandchild.scene = std::make_unique<BspScene>();
    handles += FillCaches(*grandchild.scene, load, png, vhtex);
    scene.instances.emplace_back();  // an instance without a scene
    EXPECT_EQ(CachedTextureRefCount(png), 6);

    // Without a device: everything forgotten, nothing released.
    {
        BspScene forgetful;
        // Unload without a device clears the caches but releases nothing, so the test copies the
        // handles first and destroys them itself. The PNG count goes from 6 to 8 while they live,
        // and back to 6 afterwards.
        std::vector<VYR_Texture*> kept;
        FillCaches(forgetful, load, png, vhtex);
        for (const auto& entry : forgetful.materialAlbedoCache) kept.push_back(entry.second);
        for (const auto& entry : forgetful.materialNormalCache) kept.push_back(entry.second);
        for (const auto& entry : forgetful.propTextureCache) kept.push_back(entry.second);
        for (const auto& entry : forgetful.terrainTextureCache) kept.push_back(entry.second);
        const uint64_t before = BspSceneTextureReleaseCountForTesting();
        forgetful.Unload(nullptr);
        EXPECT_EQ(BspSceneTextureReleaseCountForTesting(), before);
        EXPECT_TRUE(forgetful.materialAlbedoCache.empty() && forgetful.terrainTextureCache.empty());
        EXPECT_EQ(CachedTextureRefCount(png), 8);
        for (VYR_Texture* texture : kept) VYR_DestroyTexture(texture);
    }
    EXPECT_EQ(CachedTextureRefCount(png), 6);

    const uint64_t before = BspSceneTextureReleaseCountForTesting();
    scene.Unload(device);
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting() - before, static_cast<uint64_t>(handles));
    EXPECT_EQ(CachedTextureRefCount(png), 0);
    EXPECT_EQ(CachedTextureCount(), baseCount);
    EXPECT_TRUE(scene.instances.empty());
    EXPECT_EQ(scene.worldRadius, 10.0f);

    // A second unload has nothing left to release.
    scene.Unload(device);
    // Still measured from before the first unload: the total stays at 12, so the second call added
    // nothing.
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting() - before, static_cast<uint64_t>(handles));
}

TEST_F(SceneDeviceTest, MaterialTexturesFromTheMetaThenConventionalNames) {
    const std::string wall = Png("maps/tex/wall.png", 4, 2);
    const std::string bad = Garbage("maps/tex/bad.png");
    // The conventional name holds the id padded to four digits and is found below the working
    // folder, while META paths are found relative to the folder of metaPath.
    Vhtex("assets/materials/Mat_0003_albedo.vhtex", 2, 2);
    Vhtex("assets/materials/Mat_0007_albedo.vhtex", 2, 2);
    {
        // A normal map present only as ".tga".
        const auto px = vh::platform::test::MakePixels(2, 2, [](int, int) {
            return std::array<uint8_t, 4>{1, 2, 3, 255};
        });
        ASSERT_TRUE(stbi_write_tga((root_ / "assets/materials/Mat_0007_normal.tga").c_str(), 2, 2, 4, px.data()));
    }
    const std::string r = root_.generic_string();

    BspScene scene;
    scene.metaPath = root_ / "maps/level.json";
    // Id 3 names a missing file but has a conventional one, id 4 has a good albedo and a missing
    // normal map, and id 5 names a file that exists but cannot be decoded.
    AddMaterial(scene, 3, "tex/missing.png");
    AddMaterial(scene, 4, "tex/wall.png", "tex/missing_n.png");
    AddMaterial(scene, 5, "tex/bad.png");
    AddMaterial(scene, 4, "tex/other.png");  // only the first entry of an id counts

    // Without a device nothing is cached, not even a null; a cached null would make the later load
    // of id 3 fail.
    EXPECT_EQ(scene.LoadMaterialAlbedo(nullptr, 3), nullptr);
    EXPECT_TRUE(scene.materialAlbedoCache.empty());

    ::testing::internal::CaptureStdout();
    VYR_Texture* three = scene.LoadMaterialAlbedo(device, 3);
    EXPECT_NE(three, nullptr);  // the conventional name after the missing one
    EXPECT_EQ(scene.LoadMaterialAlbedo(device, 3), three);
    VYR_Texture* four = scene.LoadMaterialAlbedo(device, 4);
    EXPECT_NE(four, nullptr);
    EXPECT_EQ(scene.LoadMaterialNormal(device, 4), nullptr);
    EXPECT_EQ(scene.LoadMaterialAlbedo(device, 5), nullptr);
    EXPECT_EQ(scene.LoadMaterialAlbedo(device, 5), nullptr);  // cached failure, not retried
    EXPECT_NE(scene.LoadMaterialAlbedo(device, 7), nullptr);  // no META entry, no log line
    EXPECT_NE(scene.LoadMaterialNormal(device, 7), nullptr);  // third extension
    EXPECT_EQ(scene.LoadMaterialNormal(device, 8), nullptr);
    const std::string echoed = ::testing::internal::GetCapturedStdout();

    // Lines appear in the order of the calls above. The repeated requests for ids 3 and 5 add
    // none, and ids 7 and 8 have no META entry to report.
    const std::string want =
        "[VHBSP] material 3 texture missing: raw='tex/missing.png'\r\n"
        "[VHBSP] material 4 loaded texture 4x2: '" +
        r + "/maps/tex/wall.png'\r\n" + "[VHBSP] material 4 normal missing: raw='tex/missing_n.png'\r\n" +
        "[VHBSP] material 5 failed to load texture: '" + r + "/maps/tex/bad.png'\r\n";
    EXPECT_EQ(LogFile(), want);
    std::string wantEcho = want;
    for (size_t at; (at = wantEcho.find("\r\n")) != std::string::npos;) wantEcho.replace(at, 2, "\n");
    EXPECT_EQ(echoed, wantEcho);
    // Failures count as entries: albedo holds ids 3, 4, 5 and 7, with null for 5; normal holds 4,
    // 7 and 8, with null for 4 and 8.
    EXPECT_EQ(scene.materialAlbedoCache.size(), 4u);
    EXPECT_EQ(scene.materialNormalCache.size(), 3u);
    EXPECT_EQ(scene.materialNormalCache.at(8), nullptr);

    // The same missing texture in a second level is not logged again.
    BspScene second;
    // Same folder and raw path as before, but a new scene with empty caches: the lookup runs
    // again, and only a record of logged textures kept outside the scene can silence it.
    second.metaPath = root_ / "maps/level.json";
    AddMaterial(second, 3, "tex/missing.png");
    ::testing::internal::CaptureStdout();
    EXPECT_NE(second.LoadMaterialAlbedo(device, 3), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LogFile(), want);

    second.Unload(device);
    scene.Unload(device);
    EXPECT_EQ(CachedTextureRefCount(wall), 0);
    (void)bad;
}

// Keeps the arguments of each draw instead of rendering. Element 12 of the column-major matrix is
// the x translation, enough to tell whose matrix was passed.
class RecordingMesh : public SkinnedMesh {
public:
    void Draw(GraphicsDevice*, const float model[16], bool withBaseTexture, bool withNormalTexture) override {
        calls.push_back({model[12], withBaseTexture, withNormalTexture});
    }
    struct Call {
        float x;
        bool base, normal;
    };
    std::vector<Call> calls;
};

TEST_F(SceneDeviceTest, SkinnedPropsDrawWithTheirMatrixAndPassFlag) {
    BspScene scene;
    const size_t states = vh::render3d::DeviceStateCount();
    scene.DrawSkinnedProps(device, 1);
    EXPECT_EQ(vh::render3d::DeviceStateCount(), states);  // no 3D state touched

    auto mesh = std::make_unique<RecordingMesh>();
    // The scene takes ownership of the mesh below, so a plain pointer is kept to read the calls.
    // It stays valid when skinnedProps grows, since the mesh itself stays where it is on the heap.
    RecordingMesh* recorder = mesh.get();
    scene.skinnedProps.emplace_back().model[12] = 5.0f;
    scene.skinnedProps.back().mesh = std::move(mesh);
    scene.skinnedProps.emplace_back();  // no mesh: skipped
    scene.DrawSkinnedProps(device, 1);
    scene.DrawSkinnedProps(device, 0);
    // One call for each pass, from the only prop with a mesh; pass 1 asks for the base texture and
    // pass 0 does not.
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[0].x, 5.0f);
    EXPECT_TRUE(recorder->calls[0].base);
    EXPECT_FALSE(recorder->calls[1].base);
    EXPECT_FALSE(recorder->calls[0].normal);
}

}  // namespace
