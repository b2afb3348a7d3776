// The 3D layer's pixels on headless GL against the C++ reference of the
// surface shading. The camera looks straight down on a floor at y = 0 with an
// orthographic projection: world x runs to the right and world z down the
// screen, so each pixel's world position is known exactly.
#include <array>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

using vh::platform::test::Pack;

class Device3DPixelTest : public Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        ClearTo({0, 0, 0, 1});
        VYR3D_SetViewProj(device, kTopDown);
        VYR3D_SetWorldMode(device, 1);
        VYR3D_SetCameraPos(device, 0, 1, 0);
    }

    static float WorldX(int px) { return (px + 0.5f) / kWidth * 2.0f - 1.0f; }
    static float WorldZ(int py) { return (py + 0.5f) / kHeight * 2.0f - 1.0f; }

    // The floor quad over x, z in -1..1 at height y; uv 0..uvMax.
    void Floor(VYR_Texture* tex, const VYR_Color& c, float y = 0.0f, float uvMax = 1.0f) {
        const VYR3D_Vertex v[4] = {V(-1, y, -1, c.r, c.g, c.b, c.a, 0, 0), V(1, y, -1, c.r, c.g, c.b, c.a, uvMax, 0),
                                   V(1, y, 1, c.r, c.g, c.b, c.a, uvMax, uvMax),
                                   V(-1, y, 1, c.r, c.g, c.b, c.a, 0, uvMax)};
        const uint32_t i[6] = {0, 1, 2, 0, 2, 3};
        VYR3D_DrawIndexedTriangles(device, tex, v, 4, i, 6);
    }

    // What the reference says pixel (px, py) of the floor at y = 0 shows.
    std::array<float, 4> Reference(int px, int py, const VYR_Color& base, float shadow = 1.0f,
                                   std::array<float, 3> normal = {0, 1, 0}) {
        const auto cb = PackCb0(*State(), true);
        SurfaceInput in{};
        in.base[0] = base.r;
        in.base[1] = base.g;
        in.base[2] = base.b;
        in.base[3] = base.a;
        for (int k = 0; k < 4; ++k) in.vertexColor[k] = in.base[k];
        for (int k = 0; k < 3; ++k) in.normal[k] = normal[k];
        in.wpos[0] = WorldX(px);
        in.wpos[1] = 0.0f;
        in.wpos[2] = WorldZ(py);
        in.shadow = shadow;
        return ReferenceShade(cb, PackPointLights(*State()), PackSpotLights(*State()), in);
    }

    void ExpectPixel(int px, int py, const std::array<float, 4>& want) {
        const auto got = Pixel(px, py);
        for (int k = 0; k < 3; ++k) {
            const int w = static_cast<int>(std::lround(want[k] * 255.0f));
            EXPECT_LE(std::abs(got[k] - w), 2)
                << "pixel " << px << "," << py << " channel " << k << " got " << got[k] << " want " << w;
        }
    }
};

TEST_F(Device3DPixelTest, UntexturedQuadFollowsAmbientDiffuseAndColour) {
    struct Case {
        float ambient, diffuse;
        VYR_Color colour;
        float pointIntensity;
        int expectWhite;  // -1: no check beyond the reference
    };
    const Case cases[] = {
        {0.55f, 1.0f, {1, 1, 1, 1}, 0, -1},          {0.0f, 1.0f, {0.5f, 0.8f, 0.2f, 1}, 0, -1},
        {0.3f, 0.0f, {1, 0.5f, 0.25f, 1}, 0, -1},    {1.0f, 2.0f, {0.2f, 0.4f, 0.6f, 1}, 0, -1},
        {1.0f, 1.0f, {1, 1, 1, 1}, 50, 255},  // the lighting stops at 3: sqrt(saturate(3)) = 1
        {1.0f, 1.0f, {0.2f, 0.2f, 0.2f, 1}, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ambient << " " << c.diffuse << " " << c.colour.r);
        VYR3D_SetShadeParams(device, c.ambient, c.diffuse);
        const VYR3D_PointLight light{0, 0.5f, 0, 100, 1, 1, 1, c.pointIntensity};
        VYR3D_SetPointLights(device, &light, c.pointIntensity > 0 ? 1 : 0);
        ClearTo({0, 0, 0, 1});
        Floor(nullptr, c.colour);
        for (auto [px, py] : {std::pair{64, 48}, std::pair{10, 10}, std::pair{120, 90}}) {
            ExpectPixel(px, py, Reference(px, py, c.colour));
        }
        if (c.expectWhite >= 0) {
            EXPECT_EQ(Pixel(64, 48)[0], c.expectWhite);
        }
    }
}

TEST_F(Device3DPixelTest, PointLightsLightTheSideFacingTheViewerAndTheSunBoth) {
    VYR3D_SetShadeParams(device, 0.1f, 0.0f);
    const VYR_Color white{1, 1, 1, 1};
    const VYR3D_PointLight above{0, 0.5f, 0, 1.5f, 1, 0.8f, 0.6f, 1};
    VYR3D_SetPointLights(device, &above, 1);
    Floor(nullptr, white);
    const auto litAbove = Pixel(64, 48);
    ExpectPixel(64, 48, Reference(64, 48, white));
    ExpectPixel(40, 30, Reference(40, 30, white));

    const VYR3D_PointLight below{0, -0.5f, 0, 1.5f, 1, 0.8f, 0.6f, 1};
    VYR3D_SetPointLights(device, &below, 1);
    ClearTo({0, 0, 0, 1});
    Floor(nullptr, white);
    const int ambientOnly = static_cast<int>(std::lround(std::sqrt(0.1f) * 255.0f));
    EXPECT_NEAR(Pixel(64, 48)[0], ambientOnly, 2);
    EXPECT_GT(litAbove[0], ambientOnly + 50);

    // The sun lights both faces alike.
    VYR3D_SetPointLights(device, nullptr, 0);
    VYR3D_SetShadeParams(device, 0.1f, 0.7f);
    VYR3D_SetShadowLightDir(device, 0.3f, -1, 0);
    ClearTo({0, 0, 0, 1});
    Floor(nullptr, white);
    const auto fromAbove = Pixel(64, 48);
    ExpectPixel(64, 48, Reference(64, 48, white));
    VYR3D_SetShadowLightDir(device, 0.3f, 1, 0);
    ClearTo({0, 0, 0, 1});
    Floor(nullptr, white);
    ExpectNear(Pixel(64, 48), fromAbove, 1);
}

TEST_F(Device3DPixelTest, SpotConeEdge) {
    VYR3D_SetShadeParams(device, 0.0f, 0.0f);
    const VYR3D_SpotLight spot{0, 1, 0, 3, 0, -1, 0, 0.9f, 1, 1, 1, 1, 0.97f};
    VYR3D_SetSpotLights(device, &spot, 1);
    const VYR_Color white{1, 1, 1, 1};
    Floor(nullptr, white);
    // Along the middle row: inside, across the soft edge, outside.
    for (int px = 64; px < 128; px += 3) ExpectPixel(px, 48, Reference(px, 48, white));
    EXPECT_GT(Pixel(64, 48)[0], 200);
    EXPECT_EQ(Pixel(120, 48)[0], 0);
}

TEST_F(Device3DPixelTest, LinearFogAndAFogVolumeChord) {
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    const VYR_Color grey{0.25f, 0.25f, 0.25f, 1};
    const VYR3D_FogDesc fog{1, 1, 1, 0, 0, 0, 2, 0, 0, 1, 1, 0};  // linear 0..2, red
    VYR3D_SetFog(device, &fog);
    Floor(nullptr, grey);
    // The camera is 1 above the middle: half way into the fog.
    const auto mid = Reference(64, 48, grey);
    EXPECT_NEAR(mid[0], 0.5f * 0.5f + 0.5f, 1e-3f);
    ExpectPixel(64, 48, mid);
    ExpectPixel(5, 5, Reference(5, 5, grey));

    // A volume between camera and floor, neither inside it: fogged by the chord.
    VYR3D_SetFog(device, nullptr);
    VYR3D_SetCameraPos(device, 0, 3, 0);
    const VYR3D_FogVolumeDesc volume{0, 1.5f, 0, 0.3f, 0.5f, 0.3f, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0};
    VYR3D_SetFogVolumes(device, &volume, 1);
    ClearTo({0, 0, 0, 1});
    Floor(nullptr, grey);
    const auto chord = Reference(64, 48, grey);
    EXPECT_NEAR(chord[2], 0.5f * 0.5f + 0.5f, 1e-2f);  // chord 1 of linear 0..2
    ExpectPixel(64, 48, chord);
    ExpectPixel(0, 0, Reference(0, 0, grey));  // the segment misses the volume
    EXPECT_NEAR(Pixel(0, 0)[2], 128, 2);
}

TEST_F(Device3DPixelTest, ShadowedAndLitPixelsUnderACaster) {
    VYR3D_SetShadeParams(device, 0.2f, 0.8f);
    VYR3D_SetShadowLightDir(device, 0, -1, 0);
    VYR3D_SetShadowMapEnabled(device, 1);
    VYR3D_SetShadowParams(device, 1.0f, 0.0025f);
    // The caster lands on rows 96 to 160 of the 256-texel map, below the
    // 96-row target: the 2D scissor must not clip the shadow pass.
    VYR3D_SetShadowMapSize(device, 256);
    VYR3D_SetShadowLightViewProj(device, kTopDown);
    const VYR_Color white{1, 1, 1, 1};

    VYR3D_Begin(device);
    VYR3D_SetShadowOnlyPass(device, 1);
    const VYR3D_Vertex caster[4] = {V(-0.25f, 0.5f, -0.25f), V(0.25f, 0.5f, -0.25f), V(0.25f, 0.5f, 0.25f),
                                    V(-0.25f, 0.5f, 0.25f)};
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    VYR3D_DrawIndexedTriangles(device, nullptr, caster, 4, quad, 6);
    VYR3D_SetShadowOnlyPass(device, 0);
    Floor(nullptr, white);
    VYR3D_End(device);

    ExpectPixel(64, 48, Reference(64, 48, white, 0.0f));  // under the caster
    ExpectPixel(10, 10, Reference(10, 10, white, 1.0f));  // in the open
    EXPECT_LT(Pixel(64, 48)[0], Pixel(10, 10)[0] - 50);

    // Debug view 1: the shadow factor as grey, white outside the shadow map.
    const float wide[16] = {2, 0, 0, 0, 0, 0, -0.1f, 0, 0, -2, 0, 0, 0, 0, 0.5f, 1};
    VYR3D_SetShadowLightViewProj(device, wide);
    VYR3D_SetDebugVisualizeMode(device, 1);
    ClearTo({0, 0, 0, 1});
    VYR3D_Begin(device);
    VYR3D_SetShadowOnlyPass(device, 1);
    VYR3D_DrawIndexedTriangles(device, nullptr, caster, 4, quad, 6);
    VYR3D_SetShadowOnlyPass(device, 0);
    Floor(nullptr, white);
    VYR3D_End(device);
    EXPECT_EQ(Pixel(64, 48)[0], 0);
    EXPECT_EQ(Pixel(2, 2)[0], 255);    // outside the map
    EXPECT_EQ(Pixel(40, 48)[0], 255);  // inside the map, lit
}

TEST_F(Device3DPixelTest, AlphaTestDiscardsBelowHalf) {
    ClearTo({0, 1, 0, 1});
    VYR3D_SetAlphaTest(device, 1);
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    VYR_Texture* below = MakeTexture(1, 1, {Pack(255, 0, 0, 125)});  // 0.49
    VYR_Texture* at = MakeTexture(1, 1, {Pack(255, 0, 0, 128)});     // just over 0.5
    Floor(below, {1, 1, 1, 0.2f});
    ExpectNear(Pixel(64, 48), {0, 255, 0, 255}, 1);
    Floor(at, {1, 1, 1, 0.2f});
    EXPECT_EQ(Pixel(64, 48)[0], 255);
    EXPECT_EQ(Pixel(64, 48)[1], 0);
    VYR_DestroyTexture(below);
    VYR_DestroyTexture(at);
}

TEST_F(Device3DPixelTest, ATextureReleasedInsideAPassIsDrawnWhileItStillExists) {
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    VYR_Texture* red = MakeTexture(1, 1, {Pack(255, 0, 0, 255)});
    VYR3D_Begin(device);
    VYR3D_SetViewProj(device, kTopDown);
    Floor(red, {1, 1, 1, 1});
    VYR_DestroyTexture(red);  // before the pass's batch for it is drawn
    const VYR_Color green{0, 1, 0, 1};
    Floor(nullptr, green, -0.5f);  // the pass goes on, below the red floor
    VYR3D_End(device);
    // The red floor was drawn before the texture went; the untextured green
    // floor beneath it then fails the depth test.
    const auto p = Pixel(64, 48);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
}

TEST_F(Device3DPixelTest, NormalMappedQuad) {
    VYR3D_SetShadeParams(device, 0.2f, 1.0f);
    VYR3D_SetShadowLightDir(device, -1, 0, 0);  // the sun shines along -x: lights surfaces facing +x
    VYR_Texture* normalMap = MakeTexture(1, 1, {Pack(255, 128, 128, 255)});
    VYR3D_VertexNT v[4] = {VN(-1, 0, -1, 0, 1, 0), VN(1, 0, -1, 0, 1, 0), VN(1, 0, 1, 0, 1, 0), VN(-1, 0, 1, 0, 1, 0)};
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    const VYR_Color white{1, 1, 1, 1};
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, v, 4, quad, 6);
    ExpectPixel(64, 48, Reference(64, 48, white));  // vertex normal up: the sun grazes it
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, normalMap, v, 4, quad, 6);
    // m = (1, 0.004, 0.004) in tangent (+x), bitangent (cross(n, T) = -z) and normal (+y).
    const float m[3] = {255 / 255.0f * 2 - 1, 128 / 255.0f * 2 - 1, 128 / 255.0f * 2 - 1};
    std::array<float, 3> n{m[0], m[2], -m[1]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= len;
    State()->hasNormalMap = true;
    const auto want = Reference(64, 48, white, 1.0f, n);
    State()->hasNormalMap = false;
    ExpectPixel(64, 48, want);
    EXPECT_GT(Pixel(64, 48)[0], 240);
    VYR_DestroyTexture(normalMap);
}

TEST_F(Device3DPixelTest, SkinnedTriangleMovesWithItsJoint) {
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    VYR3D_VertexSkinnedNT v[3] = {};
    v[0].base = VN(-0.9f, 0, -0.2f);
    v[1].base = VN(-0.5f, 0, -0.2f);
    v[2].base = VN(-0.9f, 0, 0.2f);
    for (auto& vert : v) {
        vert.joints[0] = 1;
        vert.weights[0] = 255;
    }
    const float joints[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.2f, 0, 0, 1}};
    VYR3D_SetSkinPalette(device, joints, 2);
    const uint32_t tri[3] = {0, 1, 2};
    VYR3D_DrawSkinnedNT(device, kIdentity16, nullptr, nullptr, v, 3, tri, 3);
    // World (-0.8, 0, -0.1) moved by 1.2 along x lands at (0.4, 0, -0.1).
    const int movedX = static_cast<int>((0.4f + 1) / 2 * kWidth), y = static_cast<int>((-0.1f + 1) / 2 * kHeight);
    const int homeX = static_cast<int>((-0.8f + 1) / 2 * kWidth);
    EXPECT_EQ(Pixel(movedX, y)[0], 255);
    EXPECT_EQ(Pixel(homeX, y)[0], 0);

    // A joint index past the palette contributes nothing: the vertex collapses.
    for (auto& vert : v) vert.joints[0] = 300;
    ClearTo({0, 0, 0, 1});
    VYR3D_DrawSkinnedNT(device, kIdentity16, nullptr, nullptr, v, 3, tri, 3);
    EXPECT_EQ(Pixel(movedX, y)[0], 0);
    EXPECT_EQ(Pixel(homeX, y)[0], 0);
}

TEST_F(Device3DPixelTest, TwoDTextureSampledWithWrap) {
    // A render target drawn by the 2D device: red left half, blue right half.
    VYR_Texture* rt = VYR_CreateTexture(device, 2, 2, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(rt, nullptr);
    VYR_SetRenderTarget(device, rt);
    VYR_Clear(device, &vh::platform::test::kBlack);
    const VYR_Rect left{0, 0, 1, 2}, right{1, 0, 1, 2};
    VYR_FillRect(device, &left, &vh::platform::test::kRed);
    VYR_FillRect(device, &right, &vh::platform::test::kBlue);
    VYR_SetRenderTarget(device, nullptr);
    ClearTo({0, 0, 0, 1});
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    VYR3D_Begin(device);
    VYR3D_SetViewProj(device, kTopDown);
    Floor(rt, {1, 1, 1, 1}, 0.0f, 2.0f);  // u runs 0..2: the texture twice
    VYR3D_End(device);
    // Bilinear between the two texels with wrap addressing (past u = 1 the
    // left texel comes back, and near u = 0 the right one blends in), then the
    // square root of the lit colour.
    for (int px : {0, 16, 40, 63, 80, 100, 127}) {
        const float u = (px + 0.5f) / kWidth * 2.0f;
        const float t = (u - std::floor(u)) * 2.0f - 0.5f;
        const int i0 = static_cast<int>(std::floor(t));
        const float f = t - std::floor(t);
        const float red0 = ((i0 % 2) + 2) % 2 == 0 ? 1.0f : 0.0f;
        const float red = red0 * (1 - f) + (1 - red0) * f;
        const auto p = Pixel(px, 48);
        EXPECT_NEAR(p[0], std::lround(std::sqrt(red) * 255), 2) << px;
        EXPECT_NEAR(p[2], std::lround(std::sqrt(1 - red) * 255), 2) << px;
    }
    EXPECT_GT(Pixel(80, 48)[0], 240);  // u = 1.26: red again, as clamping would not give
    VYR_DestroyTexture(rt);
}

TEST_F(Device3DPixelTest, TwoDDrawingAfterEndBlends) {
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    VYR3D_SetShadowMapEnabled(device, 1);
    VYR3D_SetShadowLightViewProj(device, kTopDown);
    VYR3D_Begin(device);
    Floor(nullptr, {0, 0, 1, 1});
    VYR3D_End(device);
    const VYR_Rect r{32, 24, 64, 48};
    const VYR_Color halfRed{1, 0, 0, 0.5f};
    VYR_FillRect(device, &r, &halfRed);
    const auto p = Pixel(64, 48);
    EXPECT_NEAR(p[0], 128, 2);
    EXPECT_NEAR(p[2], 128, 2);
    ExpectNear(Pixel(4, 4), {0, 0, 255, 255}, 1);
}

}  // namespace
}  // namespace vh::render3d::test
