// Whole first-person frames on headless GL: the sky as the frame sets it up
// (its texture looked for once per level request), and the box room drawn
// with fog, a light, the shadow map and the sky, then 2D drawing after it.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "bspscene/bsp_world_geometry.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"
#include "render3d/math3d.h"
#include "tests/leveldraw/level_pass_fake.h"
#include "tests/render3d/device/device3d_fixture.h"
#include "tests/support/scene_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace VantaHollow::Testing;

class SceneFrameGlTest : public vh::render3d::test::Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        root_ = fs::temp_directory_path() / ("vh_frame_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "maps");
        Assets::SetBaseDirectory(root_);
        BuildBoxRoom(scene);
        std::vector<uint32_t> indices;
        BuildWorldBuffers(scene.level.view, scene.worldVertices, scene.worldVerticesNT, indices);
        BuildWorldNormals(scene.level.view, indices, scene.worldVerticesNT);
        scene.metaPath = root_ / "maps/level.json";
        input.device = device;
        input.scene = &scene;
        input.settings = &settings;
        input.aspect = static_cast<float>(kWidth) / kHeight;
        input.useTextures = false;  // the room has no material files
    }
    void TearDown() override {
        renderer.ReleaseGpuResources();
        UpkeepOcclusionQueryCache(nullptr, nullptr, false);
        Assets::ClearBaseDirectory();
        Device3DTest::TearDown();
        fs::remove_all(root_);
    }
    void Image(const std::string& relative) {
        fs::create_directories((root_ / relative).parent_path());
        const uint8_t pixel[4] = {40, 90, 200, 255};
        ASSERT_TRUE(vh::platform::WritePngFile((root_ / relative).string().c_str(), pixel, 1, 1, 4));
    }
    void Sky(std::optional<std::string> texture) {
        BspMetaSkydome sky;
        sky.texturePath = std::move(texture);
        if (!scene.meta) scene.meta.emplace();
        scene.meta->skydome = sky;
    }

    fs::path root_;
    BspScene scene;
    Game::Settings settings;
    BspSceneRenderInput input;
    BspSceneRenderer renderer;
};

TEST_F(SceneFrameGlTest, TheSkyIsDrawnFirstAndAMissingTextureIsLookedForOnce) {
    vh::leveldraw::test::PassRecordingCalls calls;  // draws recorded; textures load on the real device
    Sky("sky/missing.png");
    const uint64_t before = SkyDomeTextureLoadCountForTesting();
    BspSceneFrameResult r = renderer.RenderFrame(input);
    const uint64_t firstFrame = SkyDomeTextureLoadCountForTesting() - before;
    EXPECT_GE(firstFrame, 2u);  // the level's name, then the default panorama
    EXPECT_TRUE(r.skyLoaded);
    EXPECT_TRUE(r.skyDrawn);
    EXPECT_EQ(r.skyTexturePath, "sky/missing.png");
    for (int i = 0; i < 3; ++i) renderer.RenderFrame(input);
    EXPECT_EQ(SkyDomeTextureLoadCountForTesting() - before, firstFrame);

    // The sky comes before anything else, without world mode, depth or fog.
    const auto frame = calls.CallsFrom("fog null");
    ASSERT_GE(frame.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(frame.begin(), frame.begin() + 6),
              (std::vector<std::string>{"fog null", "volumes null", "world off", "depth off", "sky", "fog null"}));
    EXPECT_FALSE(calls.sky.flags.worldMode);
    EXPECT_FALSE(calls.sky.flags.depthTest);
    EXPECT_FLOAT_EQ(calls.sky.radius, 500.0f * 0.98f);
    EXPECT_EQ(calls.sky.zAxis.z, 1.0f);

    // A missing name whose fallback loads: searched once as well.
    Image(kDefaultSkyDomeTexture);
    Sky("sky/other.png");
    const uint64_t switched = SkyDomeTextureLoadCountForTesting();
    r = renderer.RenderFrame(input);
    EXPECT_EQ(r.skyTexturePath, kDefaultSkyDomeTexture);
    EXPECT_NE(renderer.skyDome.texture, nullptr);
    const uint64_t afterSwitch = SkyDomeTextureLoadCountForTesting();
    EXPECT_GT(afterSwitch, switched);
    renderer.RenderFrame(input);
    renderer.RenderFrame(input);
    EXPECT_EQ(SkyDomeTextureLoadCountForTesting(), afterSwitch);

    // A Z-up frame lays the dome's z axis along y; a level without a sky
    // section draws none.
    input.up = {0, 0, 1};
    input.forward = {0, 1, 0};
    renderer.RenderFrame(input);
    EXPECT_EQ(calls.sky.zAxis.y, 1.0f);
    scene.meta->skydome.reset();
    calls.calls.clear();
    r = renderer.RenderFrame(input);
    EXPECT_FALSE(r.skyDrawn);
    EXPECT_FALSE(r.skyLoaded);
    EXPECT_EQ(calls.CountOf("sky"), 0u);
}

TEST_F(SceneFrameGlTest, TheBoxRoomFrameShadowsTheFloorAndLeaves2DDrawingIntact) {
    // A tall box on the floor casts onto it; the light comes from above, a
    // little from +x and +z, so the shadow falls towards -x and -z.
    const uint32_t batch = AddPropBatch(scene, nullptr, true, true);
    AddBoxProp(scene, batch, {-1, 0, -1}, {1, 6, 1});
    for (auto& v : scene.propDrawGroups[batch].verticesNT) v.ny = 1;
    BspSceneMeta& meta = scene.meta.emplace();
    BspMetaFog fog;
    fog.mode = "distance";
    fog.start = 60.0f;
    fog.end = 200.0f;
    meta.fog = fog;
    BspMetaLight point;
    point.kind = "point";
    point.pos = {6, 3, 6};  // far from both sample points
    meta.lights.push_back(point);
    BspMetaShadows shadows;
    shadows.lightDir = Vec3{-0.3f, -1.0f, -0.3f};
    shadows.strength = 0.8f;
    shadows.shadeAmbient = 0.1f;  // a lit floor well away from white, a shadow well below it
    meta.shadows = shadows;
    Sky(std::nullopt);
    settings.blobShadowsEnabled = false;  // only the shadow map darkens the floor

    // Above the room, looking down at the floor around the box.
    input.feetPosition = {0, 9, 6};
    input.eyeHeight = 1.0f;
    input.forward = {0, -1.0f, -0.6f};
    input.right = {1, 0, 0};
    ClearTo({0, 0, 0, 1});
    while (glGetError() != GL_NO_ERROR) {
    }
    VYR3D_Begin(device);
    VYR3D_SetWorldMode(device, 1);
    VYR3D_SetDepthTest(device, 1);
    const BspSceneFrameResult r = renderer.RenderFrame(input);
    VYR3D_End(device);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(r.shadowEnabled);
    EXPECT_TRUE(r.skyDrawn);
    EXPECT_EQ(r.stats.propDrawCalls, 1u);

    // Floor points to pixels through the frame's own camera.
    const Vec3 eye{0, 10, 6};
    const auto vp =
        BuildLookAtPerspective(eye, {eye.x + input.forward.x, eye.y + input.forward.y, eye.z + input.forward.z},
                               input.up, input.fovY, input.aspect, 0.05f, 500.0f);
    auto pixel = [&](float x, float z) {
        const float cx = x * vp.m[0][0] + z * vp.m[2][0] + vp.m[3][0];
        const float cy = x * vp.m[0][1] + z * vp.m[2][1] + vp.m[3][1];
        const float cw = x * vp.m[0][3] + z * vp.m[2][3] + vp.m[3][3];
        const int px = static_cast<int>((cx / cw + 1) * 0.5f * kWidth);
        const int py = static_cast<int>((1 - cy / cw) * 0.5f * kHeight);
        return Pixel(std::clamp(px, 0, kWidth - 1), std::clamp(py, 0, kHeight - 1));
    };
    const auto shadowed = pixel(-2.3f, -1.0f);  // under the box's top, seen past its side
    const auto lit = pixel(3.0f, -2.0f);
    const int shadowedSum = shadowed[0] + shadowed[1] + shadowed[2];
    const int litSum = lit[0] + lit[1] + lit[2];
    EXPECT_GT(litSum, 60) << "the lit floor is not dark";
    EXPECT_LT(shadowedSum * 10, litSum * 8) << shadowedSum << " vs " << litSum;

    // 2D drawing after the 3D pass lands where it is asked to, in its colour.
    const VYR_Rect rect{4, 4, 12, 10};
    VYR_FillRect(device, &rect, &vh::platform::test::kRed);
    ExpectNear(Pixel(8, 8), vh::platform::test::kRedPx);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
