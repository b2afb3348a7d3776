// The window stores its rows bottom first, render targets top first: a 3D
// frame must look the same in both, flat normals (window-space derivatives)
// and the shadow map (drawn under either target's clip origin) included.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

class TargetRowsTest : public Device3DTest {
public:
    // A floor lit by the sun and a point light above it, shadowed by a caster
    // off the centre (up and right on the screen), so that a mirrored map or
    // a turned normal shows.
    std::vector<uint8_t> DrawScene() {
        ClearTo({0, 0, 0, 1});
        VYR3D_SetViewProj(device, kTopDown);
        VYR3D_SetWorldMode(device, 1);
        VYR3D_SetCameraPos(device, 0, 1, 0);
        VYR3D_SetShadeParams(device, 0.05f, 0.15f);
        VYR3D_SetShadowLightDir(device, 0, -1, 0);
        VYR3D_SetShadowMapEnabled(device, 1);
        VYR3D_SetShadowParams(device, 1.0f, 0.0025f);
        VYR3D_SetShadowMapSize(device, 256);
        VYR3D_SetShadowLightViewProj(device, kTopDown);
        const VYR3D_PointLight light{-0.5f, 0.5f, 0.4f, 1.5f, 1, 0.8f, 0.6f, 1};
        VYR3D_SetPointLights(device, &light, 1);

        VYR3D_Begin(device);
        VYR3D_SetShadowOnlyPass(device, 1);
        const VYR3D_Vertex caster[4] = {V(0.2f, 0.5f, -0.7f), V(0.6f, 0.5f, -0.7f), V(0.6f, 0.5f, -0.3f),
                                        V(0.2f, 0.5f, -0.3f)};
        const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        VYR3D_DrawIndexedTriangles(device, nullptr, caster, 4, quad, 6);
        VYR3D_SetShadowOnlyPass(device, 0);
        const VYR3D_Vertex floor[4] = {V(-1, 0, -1), V(1, 0, -1), V(1, 0, 1), V(-1, 0, 1)};
        VYR3D_DrawIndexedTriangles(device, nullptr, floor, 4, quad, 6);
        VYR3D_End(device);
        VYR3D_SetPointLights(device, nullptr, 0);
        return device->ReadPixels(0, 0, kWidth, kHeight);
    }

    // The pixel over world (x, z).
    static size_t At(float x, float z) {
        const int px = static_cast<int>((x + 1) / 2 * kWidth), py = static_cast<int>((z + 1) / 2 * kHeight);
        return (static_cast<size_t>(py) * kWidth + px) * 4;
    }
};

TEST_F(TargetRowsTest, ALitShadowedFrameLooksTheSameInTheWindowAndInARenderTarget) {
    ASSERT_TRUE(device->DrawsIntoWindow());
    const std::vector<uint8_t> window = DrawScene();

    VYR_Texture* target = VYR_CreateTexture(device, kWidth, kHeight, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    VYR_SetRenderTarget(device, target);
    const std::vector<uint8_t> texture = DrawScene();
    VYR_SetRenderTarget(device, nullptr);
    VYR_DestroyTexture(target);

    // The scene is not trivial: shadow under the caster, light near the lamp.
    EXPECT_LT(window[At(0.4f, -0.5f)], window[At(0.4f, 0.5f)] - 40);
    EXPECT_GT(window[At(-0.5f, 0.4f)], window[At(0.5f, 0.4f)] + 40);
    ASSERT_EQ(window.size(), texture.size());
    int differing = 0;
    for (size_t i = 0; i < window.size(); ++i)
        if (std::abs(int(window[i]) - int(texture[i])) > 2) ++differing;
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace vh::render3d::test
