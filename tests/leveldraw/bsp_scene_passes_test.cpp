// The level draw passes against the recording 3D layer: pass order and scope
// names, the flags each pass leaves, the world's vertex forms and draw shapes,
// prop batches, nested instances and the frame statistics of the box room.
#include "leveldraw/bsp_scene_passes.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/profiler.h"
#include "app/settings.h"
#include "leveldraw/bsp_culling.h"
#include "render3d/math3d.h"
#include "tests/leveldraw/level_pass_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using namespace vh::leveldraw::test;

class ScenePassTest : public ::testing::Test {
public:
    void SetUp() override {
        BuildBoxRoom(scene);
        FillWorldVertices(scene);
        params.blobShadows = false;
    }
    void TearDown() override { UpkeepOcclusionQueryCache(nullptr, nullptr, false); }

    void Draw() { RenderBspScene3D(FakeDevice(), &scene, params); }
    std::vector<PassRecordingCalls::PassDraw> WorldDraws() const {
        std::vector<PassRecordingCalls::PassDraw> out;
        for (const auto& d : calls.passDraws)
            if (d.vertexCount == static_cast<int>(std::max(scene.worldVertices.size(), scene.worldVerticesNT.size())))
                out.push_back(d);
        return out;
    }

    PassRecordingCalls calls;
    BspScene scene;
    BspSceneDrawParams params;
};

TEST_F(ScenePassTest, PassesRunInOrderUnderTheirScopesAndLeaveTheFlagsSet) {
    const uint32_t batch = AddPropBatch(scene, FakeTexture(1), true, false);
    AddBoxProp(scene, batch, {-1, 0, -1}, {1, 1, 1});
    AddTerrainChunk(scene, {-5, 0, -5}, {5, 0, 5});
    scene.skinnedProps.emplace_back();  // drawn by the scene; only the count matters here
    AddNestedInstance(scene, {30, 0, 0});
    params.shadowsActive = true;
    params.blobShadows = true;
    params.useTextures = false;

    ScopeRecorder scopes;
    Draw();
    // Scopes report as they close: the nested room's (no vertices of its own)
    // sit inside Instances.
    const std::vector<std::string> want{kWorldShadowPrepassScope, kPropShadowPrepassScope, kWorldDrawScope,
                                        kTerrainDrawScope,        kBlobShadowsScope,       kPropDrawScope,
                                        kSkinnedPropsScope,       kBlobShadowsScope,       kInstancesScope,
                                        kSceneDrawScope,          kInstancesScope,         kSceneDrawScope};
    EXPECT_EQ(scopes.names, want);

    // The prepasses draw with shadow-only on; the world after them with cast
    // shadows off; the prop with it on; the skinned props leave depth on.
    ASSERT_FALSE(calls.passDraws.empty());
    EXPECT_TRUE(calls.passDraws.front().flags.shadowOnly);
    for (const auto& d : WorldDraws()) EXPECT_TRUE(d.flags.shadowOnly || !d.flags.castShadows);
    EXPECT_EQ(calls.CountOf("skinned 0"), 1u);

    PassRecordingCalls::Flags left;
    left.worldMode = true;  // from the skinned props
    left.depthTest = true;
    left.castShadows = true;
    EXPECT_EQ(calls.flags, left);
    EXPECT_TRUE(PassRecordingCalls::IsIdentity(calls.model));
}

TEST_F(ScenePassTest, ShadowPrepassesFollowShadowsAndTheDepthTest) {
    AddBoxProp(scene, AddPropBatch(scene, nullptr, true, false), {-1, 0, -1}, {1, 1, 1});
    struct Case {
        bool shadows, depthTest, worldPrepass, propPrepass;
    };
    for (const Case& c :
         {Case{true, true, true, true}, Case{true, false, false, true}, Case{false, true, false, false}}) {
        params.shadowsActive = c.shadows;
        params.depthTest = c.depthTest;
        ScopeRecorder scopes;
        calls.passDraws.clear();
        Draw();
        auto has = [&](const char* s) { return std::count(scopes.names.begin(), scopes.names.end(), s) == 1; };
        EXPECT_EQ(has(kWorldShadowPrepassScope), c.worldPrepass) << c.shadows << c.depthTest;
        EXPECT_EQ(has(kPropShadowPrepassScope), c.propPrepass) << c.shadows << c.depthTest;
        size_t shadowOnly = 0;
        for (const auto& d : calls.passDraws) shadowOnly += d.flags.shadowOnly;
        EXPECT_EQ(shadowOnly, size_t{c.worldPrepass} * 2 + size_t{c.propPrepass}) << c.shadows << c.depthTest;
        // Whatever ran, the world draws without casting and the prop with.
        EXPECT_EQ(calls.passDraws.back().flags.castShadows, true);
        EXPECT_FALSE(calls.flags.shadowOnly);
        EXPECT_EQ(calls.flags.depthTest, c.depthTest);
    }
}

TEST_F(ScenePassTest, WorldFormsAndShapes) {
    scene.materialAlbedoCache = {{1, FakeTexture(1)}, {2, FakeTexture(2)}};
    scene.materialNormalCache = {{1, FakeTexture(11)}, {2, FakeTexture(12)}};
    const auto cam = BuildLookAtPerspective({0, 2, 0}, {0, 2, -1}, {0, 1, 0}, 1.0471975f, 1.0f, 0.05f, 500.0f);
    struct Case {
        const char* name;
        bool nt, drawBatches, cull, useTextures;
        size_t draws;
        bool textured;
    };
    const Case cases[] = {
        {"whole list, untextured though textures are on", false, false, false, true, 1, false},
        {"per material batch", false, true, false, true, 2, true},
        {"visible faces in one list", true, false, true, true, 1, false},
        {"visible faces per material", true, true, true, true, 2, true},
        {"batches without textures", true, true, false, false, 2, false},
    };
    for (const Case& c : cases) {
        FillWorldVertices(scene, !c.nt, c.nt);
        params.shadowsActive = true;
        params.drawBatches = c.drawBatches;
        params.useTextures = c.useTextures;
        params.frustumCullWorld = c.cull;
        params.viewProj = &cam.m[0][0];
        calls.passDraws.clear();
        Draw();
        const auto draws = WorldDraws();
        ASSERT_EQ(draws.size(), c.draws * 2) << c.name;  // the shadow prepass draws the same shape
        for (size_t i = 0; i < draws.size(); ++i) {
            const bool prepass = i < c.draws;
            EXPECT_EQ(draws[i].nt, c.nt) << c.name;
            EXPECT_EQ(draws[i].flags.shadowOnly, prepass) << c.name;
            EXPECT_EQ(draws[i].texture != nullptr, c.textured && !prepass) << c.name;
            EXPECT_EQ(draws[i].normal != nullptr, c.nt && c.textured && !prepass) << c.name;
        }
        EXPECT_EQ(draws[c.draws].texture, c.textured ? FakeTexture(1) : nullptr) << c.name;
        // Culled: the floor and the wall ahead (2 faces, 12 indices) of 5 faces.
        size_t indices = 0;
        for (size_t i = c.draws; i < draws.size(); ++i) indices += draws[i].indices.size();
        EXPECT_EQ(indices, c.cull ? 12u : 30u) << c.name;
    }
}

TEST_F(ScenePassTest, EmptyPiecesIssueNoDraw) {
    // A batch of NT vertices only, an empty material batch, a chunk without indices.
    AddBoxProp(scene, AddPropBatch(scene, FakeTexture(1), false, true), {-1, 0, -1}, {1, 1, 1});
    scene.worldBatches.push_back({7, {}});
    AddTerrainChunk(scene, {-5, 0, -5}, {5, 0, 5});
    scene.terrainChunks.back().indices.clear();
    params.shadowsActive = true;
    params.useTextures = false;
    Draw();
    EXPECT_EQ(calls.passDraws.size(), 2u * 2u);  // the two world batches, prepass and draw
    EXPECT_EQ(WorldDraws().size(), calls.passDraws.size());

    // A chunk with indices draws once, NT, with its textures when asked.
    scene.terrainChunks.clear();
    AddTerrainChunk(scene, {-5, 0, -5}, {5, 0, 5});
    scene.terrainChunks.back().albedoTexture = FakeTexture(3);
    params.useTextures = true;
    scene.materialAlbedoCache = {{1, nullptr}, {2, nullptr}};
    scene.materialNormalCache = scene.materialAlbedoCache;
    calls.passDraws.clear();
    Draw();
    ASSERT_EQ(calls.passDraws.size(), 5u);
    EXPECT_TRUE(calls.passDraws.back().nt);
    EXPECT_EQ(calls.passDraws.back().texture, FakeTexture(3));
}

TEST_F(ScenePassTest, PropBatchesDrawCastersThenTheRestInTextureOrder) {
    const uint32_t late = AddPropBatch(scene, FakeTexture(9), true, false);
    const uint32_t early = AddPropBatch(scene, FakeTexture(2), true, true);
    AddBoxProp(scene, late, {-1, 0, -1}, {1, 1, 1});
    const uint32_t quiet = AddBoxProp(scene, early, {2, 0, 2}, {3, 1, 3});
    AddBoxProp(scene, early, {4, 0, 4}, {5, 1, 5});
    scene.props[quiet].castShadow = false;
    params.drawBatches = false;
    Draw();
    // After the world's one draw: the lower texture first, casting list, then not.
    const auto& d = calls.passDraws;
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[1].texture, FakeTexture(2));
    EXPECT_TRUE(d[1].nt);
    EXPECT_TRUE(d[1].flags.castShadows);
    EXPECT_EQ(d[1].indices.size(), 36u);
    EXPECT_EQ(d[2].texture, FakeTexture(2));
    EXPECT_FALSE(d[2].flags.castShadows);
    EXPECT_EQ(d[3].texture, FakeTexture(9));
    EXPECT_FALSE(d[3].nt);

    // An item reaching past its batch's indices is skipped alone; alpha-tested
    // props draw with the test on and leave it off.
    scene.propDrawItems[late][0].firstIndex = 30;
    params.propAlphaTest = true;
    calls.passDraws.clear();
    Draw();
    ASSERT_EQ(calls.passDraws.size(), 3u);
    EXPECT_FALSE(calls.passDraws[0].flags.alphaTest);
    EXPECT_TRUE(calls.passDraws[1].flags.alphaTest);
    EXPECT_TRUE(calls.passDraws[2].flags.alphaTest);
    EXPECT_FALSE(calls.flags.alphaTest);
}

TEST_F(ScenePassTest, InstancesDrawWithTheirOwnMatrixAndEndAtIdentity) {
    AddNestedInstance(scene, {30, 0, 0});
    AddNestedInstance(scene, {-30, 0, 0});
    AddNestedInstance(scene, {60, 0, 0});
    scene.instances[2].entity.visible = false;
    for (int i = 0; i < 2; ++i) FillWorldVertices(*scene.instances[static_cast<size_t>(i)].scene);
    params.drawBatches = false;
    Draw();
    const std::vector<std::string> models{"model identity", "model 30.000000", "model -30.000000", "model identity"};
    std::vector<std::string> got;
    for (const auto& c : calls.calls)
        if (c.rfind("model", 0) == 0) got.push_back(c);
    EXPECT_EQ(got, models);
    ASSERT_EQ(calls.passDraws.size(), 3u);
    EXPECT_EQ(calls.passDraws[1].model[12], 30.0f);
    EXPECT_EQ(calls.passDraws[2].model[12], -30.0f);

    // A frustum that holds only x < 10 skips the instance at +30.
    const auto cam = BuildLookAtPerspective({0, 2, 0}, {-1, 2, 0}, {0, 1, 0}, 1.0f, 1.0f, 0.05f, 500.0f);
    params.frustumCullWorld = true;
    params.viewProj = &cam.m[0][0];
    calls.calls.clear();
    Draw();
    EXPECT_EQ(calls.CountOf("model 30.000000"), 0u);
    EXPECT_EQ(calls.CountOf("model -30.000000"), 1u);

    // Without instances the matrix is set once, at the start, and a nested
    // call (not top level) does not set it at all.
    scene.instances.clear();
    calls.calls.clear();
    Draw();
    EXPECT_EQ(calls.CountOf("model identity"), 1u);
    params.isTopLevel = false;
    calls.calls.clear();
    Draw();
    EXPECT_EQ(calls.CountOf("model identity"), 0u);
}

TEST_F(ScenePassTest, TheLevelOfDetailRefreshRunsFirstOnlyWhenTheSettingIsOn) {
    const uint32_t batch = AddPropBatch(scene, FakeTexture(1), true, false);
    AddBoxProp(scene, batch, {-1, 0, -1}, {1, 1, 1});
    Game::Settings& settings = Game::GetSettings();
    const bool saved = settings.textureDistanceLodEnabled;
    for (const bool on : {false, true}) {
        settings.textureDistanceLodEnabled = on;
        std::vector<std::string> names;  // every scope, as it closes
        SetProfileRecordObserverForTesting([&](const char* name, double) { names.emplace_back(name); });
        Draw();
        SetProfileRecordObserverForTesting(nullptr);
        const auto refresh = std::find(names.begin(), names.end(), "RefreshPropDrawItemsLodOnly");
        ASSERT_EQ(refresh != names.end(), on);
        if (!on) continue;
        const auto firstPass = std::find_if(names.begin(), names.end(),
                                            [](const std::string& n) { return n.starts_with("RenderBspScene3D"); });
        EXPECT_LT(refresh - names.begin(), firstPass - names.begin());
    }
    settings.textureDistanceLodEnabled = saved;
}

TEST_F(ScenePassTest, AnEmptyNestedSceneCostsOnlyItsScopes) {
    BspLevelInstance inst;
    inst.scene = std::make_unique<BspScene>();
    scene.instances.push_back(std::move(inst));
    params.drawBatches = false;
    ScopeRecorder scopes;
    Draw();
    EXPECT_EQ(calls.passDraws.size(), 1u);  // the room's own world draw
    const std::vector<std::string> tail(scopes.names.end() - 4, scopes.names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{kInstancesScope, kSceneDrawScope, kInstancesScope, kSceneDrawScope}));
}

TEST_F(ScenePassTest, BoxRoomStatisticsMatchHandCounts) {
    // Standing in the middle looking at the wall at z = -10: the floor and
    // that wall are in view, the other three walls are not.
    const auto cam = BuildLookAtPerspective({0, 2, 0}, {0, 2, -1}, {0, 1, 0}, 1.0471975f, 1.0f, 0.05f, 500.0f);
    const Vec3 eye{0, 2, 0};
    const uint32_t batch = AddPropBatch(scene, nullptr, true, false);
    AddBoxProp(scene, batch, {-1, 0, -6}, {1, 1, -4});  // ahead
    AddBoxProp(scene, batch, {-1, 0, 4}, {1, 1, 6});    // behind
    BspMetaEntity marker;
    marker.kind = "trigger";
    scene.props.push_back(marker);  // no asset
    AddTerrainChunk(scene, {-5, 0, -5}, {5, 0, 5});
    params.frustumCullWorld = params.frustumCullProps = true;
    params.viewProj = &cam.m[0][0];
    params.cameraPosition = &eye;
    params.gpuQueriesEnabled = true;
    params.preferGpuOcclusion = 1;
    params.propOcclusion.enabled = true;  // asked for, queries not probed: CPU culling
    BspSceneFrameStats stats;
    stats.queryResultsZero = 99;  // reset by the draw
    params.stats = &stats;
    Draw();

    EXPECT_TRUE(stats.frustumCulling);
    EXPECT_TRUE(stats.occlusionCulling);
    EXPECT_TRUE(stats.cpuOcclusion);
    EXPECT_FALSE(stats.gpuOcclusion);
    EXPECT_TRUE(stats.gpuFallback);
    EXPECT_TRUE(stats.drawBatches);
    EXPECT_EQ(std::vector<uint32_t>({stats.nodeCount, stats.leafCount, stats.faceCount, stats.indexCount}),
              std::vector<uint32_t>({4, 5, 5, 30}));
    EXPECT_EQ(std::vector<uint32_t>({stats.nodesVisited, stats.nodesCulled, stats.leavesTested, stats.leavesCulled,
                                     stats.leavesVisible, stats.leavesOccluded}),
              std::vector<uint32_t>({4, 0, 5, 3, 2, 0}));
    EXPECT_EQ(std::vector<uint64_t>({stats.facesDrawn, stats.facesCulled, stats.indicesDrawn, stats.indicesCulled}),
              std::vector<uint64_t>({2, 3, 12, 18}));
    EXPECT_EQ(stats.worldDrawCalls, 3u);  // two material batches and the terrain chunk
    EXPECT_EQ(stats.propDrawCalls, 1u);
    EXPECT_EQ(stats.propsWithAsset, 2u);
    EXPECT_EQ(std::vector<uint32_t>({stats.propItemsConsidered, stats.propItemsCulled, stats.propItemsDrawn,
                                     stats.propOcclusionTests, stats.propOcclusionCulled, stats.queryResultsZero}),
              std::vector<uint32_t>({2, 1, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<uint64_t>({stats.propIndicesTotal, stats.propIndicesCulled, stats.propIndicesDrawn}),
              std::vector<uint64_t>({72, 36, 36}));

    // Without culling nothing counts as culled and every item is drawn.
    params.frustumCullWorld = params.frustumCullProps = false;
    Draw();
    EXPECT_FALSE(stats.frustumCulling);
    EXPECT_FALSE(stats.occlusionCulling);
    EXPECT_EQ(std::vector<uint64_t>({stats.facesDrawn, stats.facesCulled, stats.indicesDrawn, stats.indicesCulled}),
              std::vector<uint64_t>({5, 0, 30, 0}));
    EXPECT_EQ(stats.leavesTested, 0u);
    EXPECT_EQ(stats.propItemsDrawn, 2u);
    EXPECT_EQ(stats.propIndicesDrawn, 72u);
    EXPECT_EQ(stats.propItemsConsidered, 0u);

    // With working queries each kept item is a draw of its own under its query.
    params.frustumCullWorld = params.frustumCullProps = true;
    params.queriesProbed = params.queriesSupported = true;
    calls.passDraws.clear();
    Draw();
    EXPECT_TRUE(stats.gpuOcclusion);
    EXPECT_FALSE(stats.gpuFallback);
    EXPECT_EQ(stats.leavesOccluded, 0u);
    EXPECT_EQ(stats.queriesIssued, 1u);
    EXPECT_EQ(stats.propDrawCalls, 1u);
    EXPECT_EQ(calls.CountOf("begin 1"), 1u);
}

TEST_F(ScenePassTest, ANullDeviceOrSceneDrawsNothing) {
    ScopeRecorder scopes;
    RenderBspScene3D(nullptr, &scene, params);
    RenderBspScene3D(FakeDevice(), nullptr, params);
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(scopes.names, (std::vector<std::string>{kSceneDrawScope, kSceneDrawScope}));
}

}  // namespace
