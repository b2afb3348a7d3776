// Frustum planes, the level tree walk, screen rectangles and CPU occluders,
// the culling modes, and GPU occlusion of prop items against a recording
// stand-in of the 3D layer.
#include "leveldraw/bsp_culling.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "render3d/math3d.h"
#include "tests/leveldraw/level_device_calls_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using vh::leveldraw::test::FakeDevice;
using vh::leveldraw::test::RecordingCalls;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

FrustumPlanes OnePlane(float a, float b, float c, float d) {
    FrustumPlanes p;
    p.planes[0] = {a, b, c, d};
    return p;
}

TEST(Frustum, PlanesOfTheUnitClipBoxAndBoxesAgainstThem) {
    // Clip = world: x and y in -1..1, depth z in 0..1.
    const FrustumPlanes p = ExtractFrustumPlanes(kIdentity);
    const std::array<std::array<float, 4>, 6> want{
        {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.planes[i][k], want[i][k], 1e-6f) << i << "," << k;

    // A scaled matrix gives the same planes, normalised.
    float scaled[16];
    for (int i = 0; i < 16; ++i) scaled[i] = kIdentity[i] * 4.0f;
    const FrustumPlanes q = ExtractFrustumPlanes(scaled);
    EXPECT_NEAR(q.planes[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(q.planes[0][3], 1.0f, 1e-6f);

    struct Case {
        Vec3 min, max;
        bool in;
    };
    const Case cases[] = {
        {{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, true}, {{0.5f, 0.5f, 0.5f}, {3, 3, 3}, true},  // straddles
        {{1.5f, 0, 0.5f}, {2, 1, 0.6f}, false},           {{0, 0, -2}, {0.1f, 0.1f, -1}, false},  // behind
        {{0, 0, 1.5f}, {0.1f, 0.1f, 2}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AabbInFrustum(c.min, c.max, p), c.in) << c.min.x << "," << c.min.z;
        EXPECT_TRUE(AabbInFrustum(c.min, c.max, FrustumPlanes{}));  // zero planes: culling off
    }

    // A perspective camera at the origin looking down -z.
    const auto cam = BuildLookAtPerspective({0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 1.0f, 0.1f, 100.0f);
    const FrustumPlanes persp = ExtractFrustumPlanes(&cam.m[0][0]);
    EXPECT_TRUE(AabbInFrustum({-1, -1, -11}, {1, 1, -9}, persp));
    EXPECT_FALSE(AabbInFrustum({-1, -1, 9}, {1, 1, 11}, persp));
    EXPECT_FALSE(AabbInFrustum({-1, -1, -300}, {1, 1, -200}, persp));
}

TEST(Frustum, TreeWalkCountsNodesAndLeaves) {
    BspScene scene;
    BuildBoxRoom(scene);  // leaves 0 floor, 1 wall x=+10, 2 wall x=-10, 3 and 4 walls at z = +-10
    const BspLevelView& view = scene.level.view;
    std::vector<uint32_t> leaves;
    LeafCullCounters c;

    // The walk pops the last pushed node first: node 2's side, then node 1's.
    CullBspLeaves(view, FrustumPlanes{}, leaves, &c);
    EXPECT_EQ(leaves, (std::vector<uint32_t>{2, 3, 4, 0, 1}));
    EXPECT_EQ(c.nodesVisited, 4u);
    EXPECT_EQ(c.leavesTested, 5u);
    EXPECT_EQ(c.leavesVisible, 5u);

    // Only x >= 5 is visible: the wall at x = -10 and nothing else goes.
    c = {};
    CullBspLeaves(view, OnePlane(1, 0, 0, -5), leaves, &c);
    EXPECT_EQ(leaves, (std::vector<uint32_t>{3, 4, 0, 1}));
    EXPECT_EQ(c.nodesVisited, 4u);
    EXPECT_EQ(c.nodesCulled, 0u);
    EXPECT_EQ(c.leavesCulled, 1u);

    // Only z >= 9.5: node 1 (floor and x = +10 wall) survives by the floor,
    // node 3's box reaches z = 10, the wall at z = -10 is culled.
    c = {};
    CullBspLeaves(view, OnePlane(0, 0, 1, -9.5f), leaves, &c);
    EXPECT_EQ(leaves, (std::vector<uint32_t>{2, 3, 0, 1}));
    EXPECT_EQ(c.leavesCulled, 1u);

    // Terrain chunk boxes take the same test.
    AddTerrainChunk(scene, {20, 0, 0}, {40, 1, 20});
    const TerrainRenderChunk& chunk = scene.terrainChunks[0];
    auto chunkIn = [&](const FrustumPlanes& p) { return AabbInFrustum(chunk.boundsMin, chunk.boundsMax, p); };
    EXPECT_TRUE(chunkIn(OnePlane(1, 0, 0, -5)));
    EXPECT_FALSE(chunkIn(OnePlane(-1, 0, 0, 5)));

    // Above the room: the root is culled and nothing else is visited.
    c = {};
    CullBspLeaves(view, OnePlane(0, 1, 0, -50), leaves, &c);
    EXPECT_TRUE(leaves.empty());
    EXPECT_EQ(c.nodesVisited, 1u);
    EXPECT_EQ(c.nodesCulled, 1u);
    EXPECT_EQ(c.leavesTested, 0u);
}

TEST(Frustum, ABrokenTreeStillEndsAndReadsNothingPastItsTables) {
    Bsp1File f = BoxRoomFile();
    f.nodes[3].back = 0;     // points back up to the root
    f.nodes[2].front = 2;    // points at itself
    f.nodes[1].back = -100;  // a leaf past the leaf table
    f.nodes[1].front = 57;   // a node past the node table
    BspScene scene;
    ASSERT_TRUE(SetSceneLevel(scene, f));
    std::vector<uint32_t> leaves;
    LeafCullCounters c;
    CullBspLeaves(scene.level.view, FrustumPlanes{}, leaves, &c);
    EXPECT_EQ(leaves, (std::vector<uint32_t>{3}));
    EXPECT_EQ(c.nodesVisited, 4u);

    // Without nodes every leaf is tested in order.
    f = BoxRoomFile();
    f.nodes.clear();
    ASSERT_TRUE(SetSceneLevel(scene, f));
    c = {};
    CullBspLeaves(scene.level.view, OnePlane(-1, 0, 0, -5), leaves, &c);
    EXPECT_EQ(leaves, (std::vector<uint32_t>{0, 2, 3, 4}));
    EXPECT_EQ(c.leavesTested, 5u);
    EXPECT_EQ(c.nodesVisited, 0u);
}

TEST(Occlusion, ProjectionRejectsBoxesReachingBehindTheEye) {
    // w = z: the eye plane is z = 0.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0};
    OcclusionRect r;
    float area = -1;
    EXPECT_TRUE(ProjectAabbToScreen(m, {-1, -1, 2}, {1, 1, 4}, r, area));
    EXPECT_NEAR(r.minX, -0.5f, 1e-6f);
    EXPECT_NEAR(r.maxX, 0.5f, 1e-6f);
    EXPECT_NEAR(r.depth, 0.5f, 1e-6f);
    EXPECT_NEAR(area, 0.25f, 1e-6f);
    EXPECT_FALSE(ProjectAabbToScreen(m, {-1, -1, -1}, {1, 1, 4}, r, area));
    EXPECT_FALSE(ProjectAabbToScreen(m, {-1, -1, 0}, {1, 1, 4}, r, area));
    EXPECT_FALSE(ProjectAabbToScreen(nullptr, {-1, -1, 2}, {1, 1, 4}, r, area));
    // Off screen: nothing left after clamping.
    EXPECT_FALSE(ProjectAabbToScreen(kIdentity, {2, 0, 0.5f}, {3, 1, 0.6f}, r, area));
}

// Leaves seen through the identity camera: clip x, y = world x, y; depth = z.
BspLeafRecord Strip(float x0, float x1, float z0) { return {{x0, -1, z0}, {x1, 1, z0 + 0.1f}, 0, 0}; }

TEST(Occlusion, WorldOccludersStopAt96) {
    for (const int strips : {95, 97}) {
        Bsp1File f = BoxRoomFile();
        f.nodes.clear();
        f.leaves.clear();
        const float w = 2.0f / strips;
        for (int i = 0; i < strips; ++i) f.leaves.push_back(Strip(-1 + i * w, -1 + (i + 1) * w, 0.1f));
        f.leaves.push_back(Strip(1 - w, 1, 0.5f));  // behind the last strip
        BspScene scene;
        ASSERT_TRUE(SetSceneLevel(scene, f));
        std::vector<uint32_t> leaves;
        for (uint32_t i = 0; i <= static_cast<uint32_t>(strips); ++i) leaves.push_back(strips - i);
        uint64_t occluded = 0;
        // From far to the left, the strips come front to back in x order.
        OccludeWorldLeaves(scene.level.view, kIdentity, {-100, 0, 0}, leaves, 0.01f, 0.03f, &occluded);
        const uint32_t last = static_cast<uint32_t>(strips);
        const bool kept = std::find(leaves.begin(), leaves.end(), last) != leaves.end();
        // With 95 strips the 96th occluder hides it; the 97th strip is no occluder.
        EXPECT_EQ(kept, strips == 97) << strips;
        EXPECT_EQ(occluded, strips == 97 ? 0u : 1u);
        EXPECT_EQ(leaves.size(), static_cast<size_t>(strips) + (kept ? 1 : 0));
        EXPECT_EQ(leaves.front(), 0u);
    }
}

// A batch with a near occluder in front of several props, seen through the
// identity camera (depth = z).
class PropOcclusion : public ::testing::Test {
protected:
    void SetUp() override {
        batch = AddPropBatch(scene, nullptr);
        AddBoxProp(scene, batch, {-0.9f, -0.9f, 0.1f}, {0.9f, 0.9f, 0.15f});  // 0: the occluder
        AddBoxProp(scene, batch, {-0.2f, -0.2f, 0.6f}, {0.2f, 0.2f, 0.7f});   // 1: behind it
        AddBoxProp(scene, batch, {-0.2f, -0.2f, 0.6f}, {0.2f, 0.2f, 0.7f}, "NPC_Combat");
        AddBoxProp(scene, batch, {-0.2f, -0.2f, 0.6f}, {0.2f, 0.2f, 0.7f});  // 3: override collider
        scene.props[3].collisionUseOverride = true;
        AddBoxProp(scene, batch, {5, 5, 0.5f}, {6, 6, 0.6f}, "npc_COMBAT");  // 4: off screen
        AddBoxProp(scene, batch, {5, 5, 0.5f}, {6, 6, 0.6f});                // 5: off screen, override
        scene.props[5].collisionUseOverride = true;
        params.cullProps = true;
        params.cpuPropOcclusion = true;
        params.planes = &planes;
        params.viewProj = kIdentity;
        params.camera = &camera;
    }
    std::vector<uint32_t> Kept() {
        std::vector<const PropDrawItem*> kept;
        CullPropBatch(scene, batch, params, stats, kept);
        std::vector<uint32_t> props;
        for (const auto* item : kept) props.push_back(item->propIndex);
        return props;
    }
    BspScene scene;
    uint32_t batch = 0;
    FrustumPlanes planes = ExtractFrustumPlanes(kIdentity);
    Vec3 camera{0, 0, -1};
    PropCullParams params;
    PropCullStats stats;
};

TEST_F(PropOcclusion, AlwaysDrawnKindsAndOverrideCollidersAreNeverOccluded) {
    EXPECT_EQ(Kept(), (std::vector<uint32_t>{0, 2, 3, 4}));
    EXPECT_EQ(stats.propItemsConsidered, 6u);
    EXPECT_EQ(stats.propItemsCulled, 2u);  // prop 1 hidden, prop 5 off screen
    EXPECT_EQ(stats.propOcclusionCulled, 1u);
    EXPECT_EQ(stats.propIndicesOccluded, 36u);
    EXPECT_EQ(stats.propOcclusionTests, 2u);  // props 0 and 1
    EXPECT_EQ(stats.propItemsDrawn, 4u);
}

TEST_F(PropOcclusion, SmallItemsAndAlphaTestedPropsHideNothing) {
    params.minScreenArea = 0.9f;
    EXPECT_EQ(Kept().size(), 5u);
    params.minScreenArea = 0.01f;
    params.propAlphaTest = true;
    EXPECT_EQ(Kept().size(), 5u);
    // Without frustum culling there is no occlusion either.
    params.propAlphaTest = false;
    params.cullProps = false;
    EXPECT_EQ(Kept().size(), 6u);
}

TEST(CullingModes, QueriesOnlyWhenPreferredAndWorking) {
    CullingInputs in;
    in.frustumCullWorld = in.frustumCullProps = in.hasViewProj = in.hasCameraPosition = true;
    in.gpuQueriesEnabled = in.queriesReady = in.preferGpuOcclusion = true;
    in.worldOcclusionEnabled = in.propOcclusionEnabled = in.levelTreeAvailable = true;

    CullingModes m = ChooseCullingModes(in);
    EXPECT_TRUE(m.gpuOcclusion);
    EXPECT_FALSE(m.cpuWorldOcclusion);  // world leaves are never occlusion-culled under GPU occlusion
    EXPECT_FALSE(m.cpuPropOcclusion);
    EXPECT_TRUE(m.statGpuOcclusion);
    EXPECT_FALSE(m.gpuFallback);
    EXPECT_TRUE(m.levelTreeWalk);

    in.preferGpuOcclusion = false;
    m = ChooseCullingModes(in);
    EXPECT_FALSE(m.gpuOcclusion);
    EXPECT_TRUE(m.cpuWorldOcclusion && m.cpuPropOcclusion && m.statCpuOcclusion);
    EXPECT_FALSE(m.gpuFallback);

    in.preferGpuOcclusion = true;
    in.queriesReady = false;  // the probe failed
    m = ChooseCullingModes(in);
    EXPECT_FALSE(m.gpuOcclusion);
    EXPECT_TRUE(m.cpuWorldOcclusion && m.cpuPropOcclusion);
    EXPECT_TRUE(m.gpuFallback && m.occlusionCulling);

    in.hasViewProj = false;
    m = ChooseCullingModes(in);
    EXPECT_FALSE(m.cullWorld || m.cullProps || m.levelTreeWalk || m.occlusionCulling || m.gpuFallback);
}

// ---------------------------------------------------------------- GPU occlusion

class GpuOcclusion : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyCachedOcclusionQueries(FakeDevice());
        batch = AddPropBatch(scene, nullptr);
        AddBoxProp(scene, batch, {-0.5f, -0.5f, 0.4f}, {0.5f, 0.5f, 0.6f});
        calls.calls.clear();
    }
    void TearDown() override { DestroyCachedOcclusionQueries(FakeDevice()); }

    // One frame: upkeep, then the batch; returns the items drawn.
    int Frame() {
        ++calls.frame;
        UpkeepOcclusionQueryCache(FakeDevice(), &scene, true);
        int drawn = 0;
        DrawPropBatchGpuOccluded(FakeDevice(), scene, batch, planes, stats, [&](const PropDrawItem&) { ++drawn; });
        return drawn;
    }

    RecordingCalls calls;
    BspScene scene;
    uint32_t batch = 0;
    FrustumPlanes planes = ExtractFrustumPlanes(kIdentity);
    PropCullStats stats;
};

TEST_F(GpuOcclusion, ANewItemIsDrawnAndQueriedAndAnUnansweredOneAgain) {
    calls.answerDelay = 1000;  // never answers
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(calls.calls,
              (std::vector<std::string>{"create 1", "cast on", "begin 1", "blend on", "draw", "blend off", "end 1"}));
    ASSERT_EQ(calls.draws.size(), 1u);
    EXPECT_EQ(calls.draws[0].vertices.size(), 8u);
    EXPECT_EQ(calls.draws[0].indices.size(), 36u);
    EXPECT_EQ(calls.draws[0].vertices[6].x, 0.5f);
    EXPECT_EQ(calls.draws[0].vertices[6].a, 0.0f);
    EXPECT_EQ(stats.queryResultsPending, 0u);  // a fresh query is not read

    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(stats.queryResultsPending, 1u);
    EXPECT_EQ(stats.queriesIssued, 2u);
    EXPECT_EQ(calls.CountOf("create 1"), 1u);
    EXPECT_EQ(stats.propDrawCalls, 2u);
}

TEST_F(GpuOcclusion, AHiddenItemStaysHiddenWhileItsRetestIsPending) {
    // Answers arrive one or two frames after their query (a re-issued query
    // replaces an unanswered one, as on GL). The occluder moves away before frame 5.
    struct Step {
        uint64_t delay;
        uint64_t samples;
        int drawn;
    };
    const Step steps[] = {
        {1, 0, 1},    // new: drawn and queried
        {2, 0, 0},    // answered 0: hidden, re-tested
        {1, 0, 0},    // re-test pending: still hidden
        {1, 0, 0},    // answered 0
        {2, 500, 0},  // answer of frame 4: 0
        {1, 500, 0},  // pending: still hidden
        {1, 500, 1},  // answered with samples: drawn
        {1, 500, 1},
    };
    int frame = 0;
    for (const Step& s : steps) {
        ++frame;
        calls.answerDelay = s.delay;
        calls.samplesAtEnd = s.samples;
        EXPECT_EQ(Frame(), s.drawn) << "frame " << frame;
    }
    EXPECT_EQ(stats.queriesIssued, 8u);  // hidden items keep querying
    EXPECT_EQ(stats.queryResultsPending, 2u);
    EXPECT_EQ(stats.queryResultsZero, 3u);
    EXPECT_EQ(stats.queryResultsVisible, 2u);
    EXPECT_EQ(stats.propOcclusionCulled, 5u);
    EXPECT_EQ(stats.propDrawCalls, 3u);
}

TEST_F(GpuOcclusion, ExemptItemsAndFailedCreationsAreDrawnUnqueried) {
    scene.props[0].kind = "weapon_pickup";
    calls.samplesAtEnd = 0;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(stats.queriesIssued, 0u);

    DestroyCachedOcclusionQueries(FakeDevice());
    scene.props[0].kind = "prop";
    calls.createWorks = false;
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(stats.queriesIssued, 0u);
    EXPECT_TRUE(GetOcclusionQueryCache().entries.empty());

    // Off screen: culled before any query.
    calls.createWorks = true;
    planes = OnePlane(1, 0, 0, -5);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(stats.propItemsCulled, 1u);
    EXPECT_EQ(stats.propOcclusionTests, 4u);
}

TEST_F(GpuOcclusion, CacheKeysAgeAndCap) {
    EXPECT_EQ(OcclusionQueryKey(1, 2, 3, 4), 0xac3ef0acd440fecdull);
    EXPECT_NE(OcclusionQueryKey(1, 2, 4, 3), OcclusionQueryKey(1, 2, 3, 4));

    OcclusionQueryCache& cache = GetOcclusionQueryCache();
    UpkeepOcclusionQueryCache(FakeDevice(), &scene, true);
    const uint64_t next = cache.frameCounter + 1000 + 1;  // the counter after the next upkeep
    cache.frameCounter += 1000;
    cache.entries[1] = {1, next - 180};
    cache.entries[2] = {2, next - 181};
    UpkeepOcclusionQueryCache(FakeDevice(), &scene, true);
    EXPECT_EQ(cache.entries.count(1), 1u);
    EXPECT_EQ(cache.entries.count(2), 0u);
    EXPECT_EQ(calls.destroyed, std::vector<int>{2});

    cache.entries.clear();
    calls.destroyed.clear();
    const uint64_t now = cache.frameCounter + 1;
    for (int i = 0; i < 5000; ++i) cache.entries[static_cast<uint64_t>(i)] = {i + 1, i < 904 ? now - 100 : now - 10};
    UpkeepOcclusionQueryCache(FakeDevice(), &scene, true);
    EXPECT_EQ(cache.entries.size(), 4096u);
    ASSERT_EQ(calls.destroyed.size(), 904u);
    std::sort(calls.destroyed.begin(), calls.destroyed.end());
    EXPECT_EQ(calls.destroyed.front(), 1);
    EXPECT_EQ(calls.destroyed.back(), 904);
}

TEST_F(GpuOcclusion, ChangingSceneOrTurningQueriesOffEmptiesTheCache) {
    Frame();
    ASSERT_EQ(GetOcclusionQueryCache().entries.size(), 1u);
    // A nested scene drawn in the same frame empties the cache: the top
    // scene's item is new again when it is met next.
    AddNestedInstance(scene, {30, 0, 0});
    const BspScene& nested = *scene.instances[0].scene;
    UpkeepOcclusionQueryCache(FakeDevice(), &nested, true);
    EXPECT_TRUE(GetOcclusionQueryCache().entries.empty());
    EXPECT_EQ(calls.destroyed, std::vector<int>{1});
    calls.samplesAtEnd = 0;
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(Frame(), 1);
        UpkeepOcclusionQueryCache(FakeDevice(), &nested, true);
    }
    EXPECT_EQ(stats.queryResultsZero, 0u);

    Frame();
    UpkeepOcclusionQueryCache(FakeDevice(), &scene, false);
    EXPECT_TRUE(GetOcclusionQueryCache().entries.empty());
}

TEST(OcclusionQueryPoolTest, FillsTo64ReadsPendingAndReleases) {
    RecordingCalls calls;
    Game::Settings settings;
    OcclusionQueryPool pool;
    UpdateOcclusionQueryPool(pool, FakeDevice(), settings);
    EXPECT_TRUE(pool.gpuQueriesActive);
    EXPECT_EQ(pool.queryPool.size(), 64u);
    EXPECT_EQ(pool.queryResults.size(), 64u);

    calls.EndOcclusionQuery(FakeDevice(), 5);
    pool.pendingQueryIds = {5};
    pool.frameCounter = 7;
    UpdateOcclusionQueryPool(pool, FakeDevice(), settings);
    EXPECT_EQ(calls.queries.size(), 64u);
    EXPECT_TRUE(pool.queryResults[5].valid);
    EXPECT_EQ(pool.queryResults[5].samples, 100u);
    EXPECT_EQ(pool.queryResults[5].frame, 7u);

    settings.preferGpuOcclusion = false;
    UpdateOcclusionQueryPool(pool, FakeDevice(), settings);
    EXPECT_FALSE(pool.gpuQueriesActive);
    EXPECT_TRUE(pool.queryPool.empty());
    EXPECT_EQ(calls.destroyed.size(), 64u);
    EXPECT_EQ(pool.pendingQueryIds.size(), 1u);

    ReleaseOcclusionQueries(pool);
    EXPECT_EQ(calls.destroyed.size(), 65u);
    EXPECT_EQ(pool.queryDevice, nullptr);
    EXPECT_TRUE(pool.queryResults.empty());

    calls.probeAnswer = false;
    settings.preferGpuOcclusion = true;
    UpdateOcclusionQueryPool(pool, FakeDevice(), settings);
    EXPECT_FALSE(pool.gpuQueriesActive);
}

}  // namespace
