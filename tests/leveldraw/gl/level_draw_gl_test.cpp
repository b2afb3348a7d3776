// Blob shadow discs and GPU occlusion of prop items on headless GL, and the
// query cache letting go of a destroyed device.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "leveldraw/bsp_blob_shadows.h"
#include "leveldraw/bsp_culling.h"
#include "render3d/device3d.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;

// Looking straight down: clip = (x, -z, 0.5 - 0.1 y); higher is nearer.
const float kTopDown[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

class LevelDrawGlTest : public vh::platform::test::DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        ClearTo({1, 1, 1, 1});
        VYR3D_SetViewProj(device, kTopDown);
        VYR3D_SetWorldMode(device, 1);
        VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    }
    void TearDown() override {
        DestroyCachedOcclusionQueries(device);
        DeviceTest::TearDown();
    }
    // Waits (bounded) until every query of the cache has answered.
    void AwaitAnswers() {
        for (auto& [key, entry] : GetOcclusionQueryCache().entries) {
            uint64_t samples = 0;
            for (int i = 0; i < 5000 && !VYR3D_GetOcclusionQueryResult(device, entry.queryId, &samples, true); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Pixel column and row of world x, z.
    static int Px(float x) { return static_cast<int>((x + 1) * 0.5f * kWidth); }
    static int Py(float z) { return static_cast<int>((z + 1) * 0.5f * kHeight); }
};

TEST_F(LevelDrawGlTest, ABlobShadowDarkensTheCentreAndFadesToTheRim) {
    VYR3D_Begin(device);
    VYR3D_SetWorldAlphaBlend(device, 1);
    DrawBlobShadowDisc(device, {0, 0, 0}, {0, 1, 0}, 0.8f, 0.6f, 0.02f);
    VYR3D_SetWorldAlphaBlend(device, 0);
    VYR3D_End(device);
    const auto centre = Pixel(Px(0), Py(0));
    EXPECT_NEAR(centre[0], 255 * 0.4, 6);  // white under black at alpha 0.6
    const auto halfway = Pixel(Px(0.4f), Py(0));
    EXPECT_GT(halfway[0], centre[0] + 30);
    EXPECT_LT(halfway[0], 250);
    ExpectNear(Pixel(Px(0.95f), Py(0)), {255, 255, 255, 255});
}

TEST_F(LevelDrawGlTest, APropBehindAWallIsHiddenOnceItsQueryAnswers) {
    BspScene scene;
    const uint32_t b = AddPropBatch(scene, nullptr, true, false);
    AddBoxProp(scene, b, {-0.3f, 0.0f, -0.3f}, {0.3f, 0.5f, 0.3f});
    const FrustumPlanes planes = ExtractFrustumPlanes(kTopDown);
    auto frame = [&](bool wall) {
        ClearTo({1, 1, 1, 1});
        VYR3D_Begin(device);
        if (wall) {
            const VYR3D_Vertex v[4] = {{-1, 2, -1, 0, 0, 0, 0, 1, 1},
                                       {1, 2, -1, 0, 0, 0, 0, 1, 1},
                                       {1, 2, 1, 0, 0, 0, 0, 1, 1},
                                       {-1, 2, 1, 0, 0, 0, 0, 1, 1}};
            const uint32_t i[6] = {0, 1, 2, 0, 2, 3};
            VYR3D_DrawIndexedTriangles(device, nullptr, v, 4, i, 6);
        }
        UpkeepOcclusionQueryCache(device, &scene, true);
        PropCullStats stats;
        int drawn = 0;
        DrawPropBatchGpuOccluded(device, scene, b, planes, stats, [&](const PropDrawItem&) { ++drawn; });
        VYR3D_End(device);
        AwaitAnswers();
        return drawn;
    };
    EXPECT_EQ(frame(true), 1);  // new: drawn, queried behind the wall
    EXPECT_EQ(frame(true), 0);  // answered 0: hidden, queried again
    EXPECT_EQ(frame(true), 0);
    EXPECT_EQ(frame(false), 0);  // the wall is gone; the answer of the last frame still says 0
    EXPECT_EQ(frame(false), 1);  // the re-test saw it
    EXPECT_EQ(GetOcclusionQueryCache().entries.size(), 1u);
}

TEST_F(LevelDrawGlTest, ADestroyedDeviceLeavesTheQueryCacheEmpty) {
    BspScene scene;
    const uint32_t b = AddPropBatch(scene, nullptr);
    AddBoxProp(scene, b, {-0.3f, 0.0f, -0.3f}, {0.3f, 0.5f, 0.3f});
    VYR3D_Begin(device);
    UpkeepOcclusionQueryCache(device, &scene, true);
    PropCullStats stats;
    DrawPropBatchGpuOccluded(device, scene, b, ExtractFrustumPlanes(kTopDown), stats, {});
    VYR3D_End(device);
    ASSERT_EQ(GetOcclusionQueryCache().entries.size(), 1u);
    Close();
    EXPECT_TRUE(GetOcclusionQueryCache().entries.empty());
    EXPECT_EQ(GetOcclusionQueryCache().device, nullptr);
    // The next upkeep on a new device has nothing of the old one to destroy.
    Open(1);
    UpkeepOcclusionQueryCache(device, &scene, true);
    EXPECT_EQ(GetOcclusionQueryCache().device, device);
}

}  // namespace
