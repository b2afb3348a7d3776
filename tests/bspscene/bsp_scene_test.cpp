/*
 * Checks what a scene holds when new and after unloading, how texture messages are logged, and how
 * a texture name becomes a file. One helper spells out the empty state and judges both a new scene
 * and one that was filled and then unloaded, so the two are held to the same values. The asset
 * base directory and the log's memory of lines outlive a single scene, so the tests set or reset
 * them themselves. Where a graphics device is expected, null is passed.
 */
#include "bspscene/bsp_scene.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene_helpers.h"
#include "platform/assets/asset_paths.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_builder.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Empty does not mean all zero: the radius is 10, and the BVH root and the cached LOD time are -1.
// A field that is added to the scene but not checked here could survive Unload unnoticed.
void ExpectEmpty(const BspScene& s) {
    EXPECT_EQ(s.worldRadius, 10.0f);
    for (const Vec3 v : {s.worldMin, s.worldMax, s.worldCenter}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_FALSE(s.zUp);
    EXPECT_FALSE(s.meta);
    EXPECT_FALSE(s.metaPath);
    EXPECT_EQ(s.level.bvh.root, -1);
    EXPECT_FALSE(s.level.view.valid);
    EXPECT_TRUE(s.worldVertices.empty() && s.worldVerticesNT.empty() && s.worldIndices.empty() &&
                s.worldBatches.empty());
    EXPECT_TRUE(s.materialAlbedoCache.empty() && s.materialNormalCache.empty() && s.propTextureCache.empty() &&
                s.terrainTextureCache.empty());
    EXPECT_TRUE(s.props.empty() && s.propRestPoses.empty() && s.metaEntities.empty() && s.propEntityIndex.empty() &&
                s.instances.empty() && s.propColliderIndex.empty() && s.propColliderOwner.empty());
    EXPECT_TRUE(s.pfxEntities.empty() && s.pfxMetaIndices.empty() && !s.metaPfxEmitters && s.propMeshCache.empty());
    EXPECT_TRUE(s.propDrawGroups.empty() && s.terrainChunks.empty() && s.propColliders.empty() &&
                s.propLodIndex.empty() && s.propLodLogTimeMs.empty());
    EXPECT_FALSE(s.propLodCache.valid);
    EXPECT_EQ(s.propLodCache.timeMs, -1);
    EXPECT_EQ(s.propLodCache.point, (std::array<float, 3>{}));
    EXPECT_TRUE(s.faceSectorIds.empty() && s.sectorsById.empty() && s.propDrawItems.empty() && s.skinnedProps.empty() &&
                s.movementControllerStates.empty() && s.movementControllerIndexById.empty());
    EXPECT_EQ(s.propStats.counters, (std::array<uint32_t, 6>{}));
}

class BspSceneTest : public LevelFilesTest {};

TEST_F(BspSceneTest, NewAndUnloadedScenesAreEmpty) {
    BspScene scene;
    ExpectEmpty(scene);

    LevelBuilder builder;
    builder.AddBox({0, 0, 0}, {100, 100, 5});
    ASSERT_TRUE(scene.level.LoadFromFile(Write("maps/box.vhbsp", builder.Bytes())));
    BuildWorldBuffers(scene.level.view, scene.worldVertices, scene.worldVerticesNT, scene.worldIndices);
    scene.ComputeWorldBounds();
    EXPECT_TRUE(scene.zUp);
    // A radius above 49 cannot be the default of 10, so the second ExpectEmpty shows that Unload
    // put it back.
    EXPECT_GT(scene.worldRadius, 49.0f);
    scene.worldBatches = BuildWorldBatches(scene.level.view);
    scene.meta.emplace();
    scene.metaPath = root_ / "maps/box.json";
    Assets::SetBaseDirectory(root_ / "maps");
    // Handles that are never dereferenced: without a device nothing is
    // released.
    auto* fake = reinterpret_cast<VYR_Texture*>(uintptr_t{0x1000});
    scene.materialAlbedoCache = {{1, fake}, {2, nullptr}};
    scene.materialNormalCache = {{1, fake}};
    scene.propTextureCache = {{"a", fake}};
    scene.terrainTextureCache = {{"t", fake}};
    scene.props.resize(2);
    scene.propEntityIndex = {0, -1};
    scene.propColliders.resize(1);
    scene.metaPfxEmitters = std::make_unique<std::vector<MetaPfxEmitter>>(1);
    // All three members differ from their reset values, so a reset that misses one of them shows.
    scene.propLodCache = {true, {1, 2, 3}, 99};
    scene.propStats.counters[3] = 5;
    scene.faceSectorIds = {1};
    scene.sectorsById[1] = {};
    scene.skinnedProps.emplace_back().mesh = std::make_unique<SkinnedMesh>();
    scene.propDrawItems.resize(1);
    scene.movementControllerIndexById[1] = 0;
    // Instances own scenes of their own. Two levels are nested here, the first with a texture
    // handle, so unloading without a device is also tried below the top scene.
    BspLevelInstance& instance = scene.instances.emplace_back();
    instance.scene = std::make_unique<BspScene>();
    instance.scene->materialAlbedoCache = {{1, fake}};
    instance.scene->instances.emplace_back().scene = std::make_unique<BspScene>();

    const uint64_t releases = BspSceneTextureReleaseCountForTesting();
    scene.Unload(nullptr);
    ExpectEmpty(scene);
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting(), releases);
    // The asset base directory is cleared: a name under it no longer resolves.
    Write("maps/tex/a.png", "x");
    // The file does exist, so getting the name back unchanged is due to the cleared base and not
    // to a missing file.
    EXPECT_EQ(Assets::ResolvePath("tex/a.png"), "tex/a.png");
}

// Overriding Draw keeps real drawing out of the test, and the call count tells whether the scene
// tried to draw.
class RecordingMesh : public SkinnedMesh {
public:
    void Draw(GraphicsDevice* device, const float model[16], bool withBaseTexture, bool withNormalTexture) override {
        ++calls;
        lastDevice = device;
        lastModel12 = model[12];
        base = withBaseTexture;
        normal = withNormalTexture;
    }
    int calls = 0;
    GraphicsDevice* lastDevice = nullptr;
    float lastModel12 = 0.0f;
    bool base = false;
    bool normal = true;
};

TEST(BspSceneSkinnedProps, NothingWithoutADevice) {
    BspScene scene;
    auto mesh = std::make_unique<RecordingMesh>();
    // The scene takes ownership in the next step, so a raw pointer is kept for reading the
    // counter. It is valid only while the scene keeps the prop.
    RecordingMesh* recorder = mesh.get();
    scene.skinnedProps.emplace_back().mesh = std::move(mesh);
    scene.DrawSkinnedProps(nullptr, 1);
    EXPECT_EQ(recorder->calls, 0);
}

TEST_F(BspSceneTest, TextureLogWritesEachLineOnce) {
    // Written lines are remembered between calls and not per scene, so the memory is cleared
    // before the test and again at its end.
    ResetBspTextureLogForTesting();
    const fs::path log = root_ / "vhbsp_textures.log";
    Write("vhbsp_textures.log", "old\r\n");
    ::testing::internal::CaptureStdout();
    BspScene::AppendTextureLog("[VHBSP] one", log);
    BspScene::AppendTextureLog("[VHBSP] two", log);
    BspScene::AppendTextureLog("[VHBSP] one", log);
    const std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(echoed, "[VHBSP] one\n[VHBSP] two\n");
    const std::vector<uint8_t> bytes = ReadFileBytes(log);
    // Existing content is kept, and the file gets CRLF line ends while the console gets a bare LF.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old\r\n[VHBSP] one\r\n[VHBSP] two\r\n");

    // A log that cannot be opened still counts the line as written.
    ::testing::internal::CaptureStdout();
    BspScene::AppendTextureLog("[VHBSP] three", root_ / "no/such/folder/log");
    BspScene::AppendTextureLog("[VHBSP] three", log);
    // One echo for two calls: the failed write already counted, so the second call stays silent
    // although its path is usable.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[VHBSP] three\n");
    ResetBspTextureLogForTesting();
}

TEST_F(BspSceneTest, ResolveTexturePathTakesTheFirstCandidateThatResolves) {
    // The base names a file, and candidates are looked up in its folder. The file itself need not
    // exist.
    const std::optional<fs::path> base = root_ / "maps/level.json";
    // Results are made absolute and normalised so that they compare with paths under root_. No
    // match becomes an empty path.
    const auto resolve = [&](const std::optional<fs::path>& b, std::string_view raw) {
        const auto found = BspScene::ResolveTexturePath(b, raw);
        return found ? fs::absolute(*found).lexically_normal() : fs::path{};
    };
    EXPECT_EQ(resolve(base, ""), fs::path{});
    EXPECT_EQ(resolve(base, "tex/wall_hq.png"), fs::path{});
    Write("maps/tex/wall_hq_src.vhtex", "x");
    EXPECT_EQ(resolve(base, "tex/wall_hq.png"), root_ / "maps/tex/wall_hq_src.vhtex");
    Write("maps/tex/wall.vhtex", "x");
    // The request is the same apart from the backslash, which acts as a folder separator. Both
    // variants exist now, so wall.vhtex must come before wall_hq_src.vhtex in the candidate order.
    EXPECT_EQ(resolve(base, "tex\\wall_hq.png"), root_ / "maps/tex/wall.vhtex");
    // Without a base only absolute names and the asset layer's lookup count.
    EXPECT_EQ(resolve(std::nullopt, "tex/wall_hq.png"), fs::path{});
    Assets::SetBaseDirectory(root_ / "maps");
    EXPECT_EQ(resolve(std::nullopt, "tex/wall_hq.png"), root_ / "maps/tex/wall.vhtex");
    EXPECT_EQ(resolve(std::nullopt, (root_ / "maps/tex/wall_hq.png").string()), root_ / "maps/tex/wall.vhtex");
}

}  // namespace
}  // namespace VantaHollow::Testing
