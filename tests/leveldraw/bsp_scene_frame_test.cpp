// The frame around the level draw, against the recording 3D layer: missing
// inputs, the planes from the level's size, the eased eye height, fog and the
// far clip, lights, and what the frame hands to the draw.
#include <cmath>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "render3d/math3d.h"
#include "tests/leveldraw/scene_pass_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using namespace vh::scene::test;

class SceneFrameTest : public ::testing::Test {
public:
    void SetUp() override {
        BuildBoxRoom(scene);
        FillWorldVertices(scene, true, false);
        settings.blobShadowsEnabled = false;
        input.device = FakeDevice();
        input.scene = &scene;
        input.settings = &settings;
        input.feetPosition = {1, 0, 2};
        input.forward = {0, 0, -1};
    }
    void TearDown() override { UpkeepOcclusionQueryCache(nullptr, nullptr, false); }

    BspSceneFrameResult Frame() { return renderer.RenderFrame(input); }
    std::array<float, 16> Expected(Vec3 eye, float nearPlane, float farPlane) const {
        const auto m =
            BuildLookAtPerspective(eye, {eye.x + input.forward.x, eye.y + input.forward.y, eye.z + input.forward.z},
                                   input.up, input.fovY, input.aspect, nearPlane, farPlane);
        std::array<float, 16> out{};
        for (int i = 0; i < 16; ++i) out[static_cast<size_t>(i)] = m.m[i / 4][i % 4];
        return out;
    }
    static void ExpectMatrix(const std::array<float, 16>& got, const std::array<float, 16>& want) {
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f * std::max(1.0f, std::fabs(want[i]))) << i;
    }

    PassRecordingCalls calls;
    BspScene scene;
    Game::Settings settings;
    BspSceneRenderInput input;
    BspSceneRenderer renderer;
};

TEST_F(SceneFrameTest, AMissingInputGivesTheDefaultResultAndNoDraw) {
    for (int missing = 0; missing < 3; ++missing) {
        BspSceneRenderInput in = input;
        if (missing == 0) in.device = nullptr;
        if (missing == 1) in.scene = nullptr;
        if (missing == 2) in.settings = nullptr;
        const BspSceneFrameResult r = renderer.RenderFrame(in);
        EXPECT_FALSE(r.shadowEnabled || r.lightMatrixValid || r.skyDrawn || r.skyLoaded) << missing;
        EXPECT_TRUE(r.skyTexturePath.empty());
        EXPECT_EQ(r.lightViewProj, (std::array<float, 16>{}));
        EXPECT_EQ(r.stats.worldDrawCalls, 0u);
    }
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(renderer.queries.frameCounter, 0u);
    EXPECT_FALSE(renderer.smoothingValid);
}

TEST_F(SceneFrameTest, PlanesFollowTheLevelSizeUnlessGiven) {
    struct Case {
        float radius, nearIn, farIn, nearWant, farWant;
    };
    for (const Case& c : {Case{0.5f, 0, 0, 0.05f, 500}, Case{200, 0, 0, 0.2f, 10000}, Case{200, 0.5f, 40, 0.5f, 40}}) {
        scene.worldRadius = c.radius;
        input.nearPlane = c.nearIn;
        input.farPlane = c.farIn;
        Frame();
        ExpectMatrix(calls.viewProj, Expected({1, 1.6f, 2}, c.nearWant, c.farWant));
    }
}

TEST_F(SceneFrameTest, TheEyeHeightIsEasedAndSnapsAfterALevelChange) {
    const float k = 1.0f - std::exp(-7.0f / 60.0f);
    Frame();
    EXPECT_EQ(calls.camera.y, 1.6f);  // the first frame snaps

    // A 0.5 step up rises at most 1.25 units a second; x and z follow at once.
    input.feetPosition = {3, 0.5f, 2};
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 1.6f + 1.25f / 60.0f);
    EXPECT_EQ(calls.camera.x, 3.0f);
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_NEAR(calls.camera.y, 2.1f, 0.021f);

    // A difference of 0.02 or less is jitter: the smoothed height stays.
    renderer.smoothedHeight = 2.1f - 0.015f;
    Frame();
    EXPECT_FLOAT_EQ(renderer.smoothedHeight, 2.1f - 0.015f);
    EXPECT_FLOAT_EQ(calls.camera.y, 2.1f - 0.015f);
    const float settled = calls.camera.y;

    // A 2-unit drop falls at most 4.5 units a second.
    input.feetPosition.y = -1.5f;
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, settled - 4.5f / 60.0f);
    // Small differences ease by the fixed factor.
    renderer.smoothedHeight = 0.1f + 0.05f;
    input.feetPosition.y = -1.5f;
    Frame();
    EXPECT_NEAR(renderer.smoothedHeight, 0.15f + (0.1f - 0.15f) * k, 1e-6f);

    renderer.ReleaseGpuResources();
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 0.1f);
    input.feetPosition.y = 3.0f;
    renderer.SyncSkyDome(FakeDevice(), &scene);
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 4.6f);
}

TEST_F(SceneFrameTest, FogAndTheFarClipOnlyWithAllowFog) {
    scene.meta = AtmosphereMeta();  // exponential fog ending at 80
    input.allowFog = false;
    Frame();
    EXPECT_EQ(calls.CountOf("fog"), 0u);
    EXPECT_EQ(calls.CountOf("volumes"), 0u);
    ExpectMatrix(calls.viewProj, Expected({1, 1.6f, 2}, 0.05f, 500));

    calls.calls.clear();
    input.allowFog = true;
    const BspSceneFrameResult r = Frame();
    ExpectMatrix(calls.viewProj, Expected({1, 1.6f, 2}, 0.05f, 90));
    // Reset first, then the level's fog; the lights follow the world mode.
    const std::vector<std::string> order = calls.CallsFrom("fog null");
    ASSERT_GE(order.size(), 7u);
    EXPECT_EQ(
        std::vector<std::string>(order.begin(), order.begin() + 7),
        (std::vector<std::string>{"fog null", "volumes null", "fog", "volumes", "world on", "depth on", "debug 0"}));
    EXPECT_EQ(calls.CountOf("points 1"), 1u);
    EXPECT_EQ(calls.CountOf("spots 1"), 1u);
    EXPECT_FALSE(r.skyDrawn);  // no sky section: nothing is drawn before the fog
    EXPECT_FALSE(r.skyLoaded);
    EXPECT_EQ(calls.CountOf("sky"), 0u);
    EXPECT_TRUE(r.shadowEnabled);
    EXPECT_TRUE(r.lightMatrixValid);
    EXPECT_EQ(calls.mapSize, 2048);

    // Without a meta document both light lists are cleared.
    scene.meta.reset();
    calls.calls.clear();
    Frame();
    EXPECT_EQ(calls.CountOf("points 0 null"), 1u);
    EXPECT_EQ(calls.CountOf("spots 0 null"), 1u);
    EXPECT_EQ(calls.CountOf("fog"), 0u);
}

TEST_F(SceneFrameTest, TheDrawGetsTheFrameSettingsAndReportsIntoTheResult) {
    settings.shadowMapEnabled = false;
    input.drawBatches = false;
    input.depthTest = false;
    input.debugVisualizeMode = 2;
    const BspSceneFrameResult r = Frame();
    EXPECT_FALSE(r.shadowEnabled);
    EXPECT_EQ(calls.CountOf("shadows off"), 1u);
    EXPECT_EQ(calls.CountOf("debug 2"), 1u);
    EXPECT_EQ(calls.CountOf("shadow-only on"), 0u);
    EXPECT_FALSE(calls.flags.depthTest);
    EXPECT_TRUE(r.stats.frustumCulling);
    EXPECT_FALSE(r.stats.drawBatches);
    EXPECT_EQ(r.stats.worldDrawCalls, 1u);
    ASSERT_EQ(calls.passDraws.size(), 1u);
    EXPECT_FALSE(calls.passDraws[0].flags.castShadows);
    // The query pool takes the device at the first frame and counts from there.
    EXPECT_EQ(renderer.queries.queryDevice, FakeDevice());
    Frame();
    EXPECT_EQ(renderer.queries.frameCounter, 1u);
}

}  // namespace
