// The frame around the level draw, against the recording 3D layer: missing
// inputs, the planes from the level's size, the eased eye height, fog and the
// far clip, lights, and what the frame hands to the draw.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "render3d/math3d.h"
#include "tests/leveldraw/level_pass_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using namespace vh::leveldraw::test;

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
    Frame();
    EXPECT_EQ(calls.camera.y, 1.6f);  // the first frame snaps

    // A 0.5 step up rises at most 1.25 units a second; x and z follow at once.
    input.feetPosition = {3, 0.5f, 2};
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 1.6f + 1.25f / 60.0f);
    EXPECT_EQ(calls.camera.x, 3.0f);
    EXPECT_FLOAT_EQ(renderer.smoothedHeight, calls.camera.y);
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 2.1f);

    // After a release or a level load the next frame snaps, even to a height
    // a step above.
    input.feetPosition.y = 0.9f;
    renderer.ReleaseGpuResources();
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 2.5f);
    input.feetPosition.y = 1.3f;
    renderer.SyncSkyDome(FakeDevice(), &scene);
    Frame();
    EXPECT_FLOAT_EQ(calls.camera.y, 2.9f);
}

// Feet heights one frame apart, at 60 frames a second unless given.
std::vector<float> Climb(float from, float to, float speed, float fps = 60.0f) {
    std::vector<float> heights;
    for (float h = from; h < to; h += speed / fps) heights.push_back(h);
    heights.push_back(to);
    return heights;
}

std::vector<float> Ballistic(float from, float speed, float floor) {
    std::vector<float> heights;
    float h = from;
    for (float v = speed; h >= floor; v -= 20.0f / 60.0f) {
        heights.push_back(h);
        h += v / 60.0f;
    }
    heights.push_back(floor);
    return heights;
}

std::vector<float> Then(std::vector<float> heights, float height, int frames) {
    heights.insert(heights.end(), static_cast<size_t>(frames), height);
    return heights;
}

class EyeHeightTest : public SceneFrameTest {
public:
    // The eye's height along up after one frame with the feet at height h
    // (y up or z up), checking that the feet's other coordinates pass through.
    float EyeAt(float h, bool zUp) {
        input.up = zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        input.forward = zUp ? Vec3{0, -1, 0} : Vec3{0, 0, -1};
        input.feetPosition = zUp ? Vec3{1, 2, h} : Vec3{1, h, 2};
        Frame();
        EXPECT_EQ(calls.camera.x, 1.0f);
        EXPECT_EQ(zUp ? calls.camera.y : calls.camera.z, 2.0f);
        return zUp ? calls.camera.z : calls.camera.y;
    }
};

TEST_F(EyeHeightTest, TheEyeFollowsContinuousVerticalMotionAtOnce) {
    struct Case {
        std::string_view name;
        std::vector<float> heights;
        float fps = 60.0f;
    };
    const Case cases[] = {
        {"a ladder climbed onto a balcony 3 up", Then(Climb(0, 3, 4.25f), 3, 5)},
        {"the same climb at 10 frames a second", Then(Climb(0, 3, 4.25f, 10), 3, 5), 10},
        {"a lift rising 2 units a second", Then(Climb(0, 4, 2), 4, 5)},
        {"a jump from the floor", Then(Ballistic(0, 8, 0), 0, 5)},
        {"a fall off the balcony", Then(Ballistic(3, 0, 0), 0, 5)},
        {"a climb down", Then(Climb(0, 3, 4.25f), 3, 1)},
        {"height jitter", {0, 0.015f, 0, 0.02f, 0.005f, 0}},
    };
    for (const bool zUp : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (zUp ? "Z up, " : "Y up, ") << c.name);
            renderer.ReleaseGpuResources();
            input.stepTime = 1.0f / c.fps;
            std::vector<float> heights = c.heights;
            if (c.name == "a climb down") std::reverse(heights.begin(), heights.end());
            for (size_t i = 0; i < heights.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_NEAR(EyeAt(heights[i], zUp), heights[i] + 1.6f, 1e-4f);
            }
        }
    }
}

TEST_F(EyeHeightTest, AStepUpIsEasedAndTheEyeStaysClearOfTheFloor) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        renderer.ReleaseGpuResources();
        EyeAt(0, zUp);
        // One 0.4 step: the eye starts where it was and rises at most 1.25
        // units a second, then settles on feet + eye height.
        float eye = EyeAt(0.4f, zUp);
        EXPECT_NEAR(eye, 1.6f + 1.25f / 60.0f, 1e-5f);
        for (int i = 0; i < 60; ++i) {
            const float next = EyeAt(0.4f, zUp);
            EXPECT_GE(next, eye);
            EXPECT_LE(next, 2.0f);
            eye = next;
        }
        EXPECT_NEAR(eye, 2.0f, 1e-5f);

        // A flight of stairs run up, 0.3 every third frame (6 units a
        // second): eased, but the eye never sinks into the lower half of the
        // player's height above the feet, nor rises past feet + eye height.
        float feet = 0.4f;
        float lowest = 1.6f, highest = 0.0f;  // of the eye above the feet
        for (int step = 0; step < 10; ++step) {
            feet += 0.3f;
            for (int frame = 0; frame < 3; ++frame) {
                eye = EyeAt(feet, zUp);
                lowest = std::min(lowest, eye - feet);
                highest = std::max(highest, eye - feet);
            }
        }
        EXPECT_GE(lowest, 0.8f - 1e-5f);
        EXPECT_LE(highest, 1.6f + 1e-5f);
        EXPECT_LT(eye, feet + 1.6f - 0.1f);  // still eased
        for (int i = 0; i < 120; ++i) eye = EyeAt(feet, zUp);
        EXPECT_NEAR(eye, feet + 1.6f, 1e-5f);

        // A step down and a teleport up are followed at once.
        EXPECT_NEAR(EyeAt(feet - 0.3f, zUp), feet - 0.3f + 1.6f, 1e-5f);
        EXPECT_NEAR(EyeAt(feet + 20, zUp), feet + 21.6f, 1e-4f);
    }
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
