// The 3D layer's CPU side: light and fog validation, the light buffers and
// the C++ reference of the fog formulas.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render3d/device3d_state.h"

namespace {

using namespace vh::render3d;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The colour 2, 0.5, -1 leaves the range 0..1 on both sides to show the clamping, and x tells the
// records apart after they are stored.
VYR3D_PointLight Point(float x, float range = 2.0f) { return {x, 0, 0, range, 2, 0.5f, -1, 1}; }

TEST(Device3DLights, PointLightsSkipBadRecordsAndStopAtEight) {
    VYR3D_DeviceState s;
    VYR3D_PointLight nine[9];
    for (int i = 0; i < 9; ++i) nine[i] = Point(static_cast<float>(i));
    StorePointLights(s, nine, 9);
    EXPECT_EQ(s.pointLightCount, 8);
    EXPECT_EQ(s.pointPosRange[7][0], 7.0f);

    // A bad record is skipped without using up a slot: record 2 moves into slot 1, and record 8,
    // left out before, now fills slot 7.
    nine[1].range = kNaN;
    StorePointLights(s, nine, 9);
    EXPECT_EQ(s.pointLightCount, 8);
    EXPECT_EQ(s.pointPosRange[1][0], 2.0f);
    EXPECT_EQ(s.pointPosRange[7][0], 8.0f);  // the ninth is used

    // Record 0 survives with its range raised; the infinite intensity and the NaN position drop
    // the other two.
    VYR3D_PointLight odd[3] = {Point(0, 0), Point(1), Point(2)};
    odd[1].intensity = kInf;
    odd[2].z = kNaN;
    StorePointLights(s, odd, 3);
    ASSERT_EQ(s.pointLightCount, 1);
    EXPECT_EQ(s.pointPosRange[0][3], 0.05f);  // range 0 acts as 0.05
    EXPECT_EQ(s.pointColorIntensity[0][0], 1.0f);
    EXPECT_EQ(s.pointColorIntensity[0][2], 0.0f);
    // Cleared entries: position 0, range 1, no colour.
    EXPECT_EQ(s.pointPosRange[1][3], 1.0f);
    EXPECT_EQ(s.pointColorIntensity[1][3], 0.0f);
    const auto packed = PackPointLights(s);
    // The packed buffer starts with the count as a float in a block of four, then come position
    // and range of each light, so 4 + 3 is the range of the first.
    EXPECT_EQ(packed[0], 1.0f);
    EXPECT_EQ(packed[4 + 3], 0.05f);

    // A null array counts as no lights, whatever the count says.
    StorePointLights(s, nullptr, 4);
    EXPECT_EQ(s.pointLightCount, 0);
}

TEST(Device3DLights, SpotLightsNormaliseAndOrderTheirCone) {
    VYR3D_DeviceState s;
    const VYR3D_SpotLight spots[3] = {
        {0, 1, 0, 3, 0, 0, 0, 0.5f, 1, 1, 1, 1, 0.9f},    // zero direction: skipped
        {0, 1, 0, 3, 0, -4, 0, 0.8f, 1, 1, 1, 1, 0.5f},   // inner below outer
        {0, 1, 0, 0, 3, 0, 4, -2.0f, 1, 1, 1, -1, 2.0f},  // limits
    };
    StoreSpotLights(s, spots, 3);
    ASSERT_EQ(s.spotLightCount, 2);
    EXPECT_FLOAT_EQ(s.spotDirOuter[0][1], -1.0f);
    EXPECT_EQ(s.spotDirOuter[0][3], 0.8f);
    EXPECT_EQ(s.spotInnerPad[0][0], 0.8f);  // inner = outer: the 1e-4 floor makes a hard edge
    // The direction (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    EXPECT_FLOAT_EQ(s.spotDirOuter[1][0], 0.6f);
    EXPECT_FLOAT_EQ(s.spotDirOuter[1][2], 0.8f);
    // The outer value -2 and the inner value 2 are limited to -1 and 1.
    EXPECT_EQ(s.spotDirOuter[1][3], -1.0f);
    EXPECT_EQ(s.spotInnerPad[1][0], 1.0f);
    EXPECT_EQ(s.spotPosRange[1][3], 0.05f);
    EXPECT_EQ(s.spotColorIntensity[1][3], 0.0f);
    // Cleared entries point down with the widest cone.
    EXPECT_EQ(s.spotDirOuter[2][1], -1.0f);
    EXPECT_EQ(s.spotDirOuter[2][3], -1.0f);
    EXPECT_EQ(s.spotInnerPad[2][0], -1.0f);
}

TEST(Device3DFog, BaseFogValidation) {
    VYR3D_DeviceState s;
    VYR3D_FogDesc fog{1, 0, 1, 1, 1, 0, 10, 1, 0, 1, 1, 0};
    StoreFog(s, &fog);  // mode 0: off
    EXPECT_FALSE(s.fogEnabled);
    // Most values here are out of range: the colour 2, -1 is clamped to 1 and 0, the falloff is
    // raised to 0.001, and the unknown axis 5 becomes 1.
    fog = {1, 2, 2, -1, 0.5f, 1, 5, -3, 4, 8, -1, 5};
    StoreFog(s, &fog);
    EXPECT_TRUE(s.fogEnabled);
    EXPECT_EQ(s.fogDensity, 0.0f);  // negative density: exponential fog stays 0
    EXPECT_EQ(s.fogColor[0], 1.0f);
    EXPECT_EQ(s.fogColor[1], 0.0f);
    EXPECT_EQ(s.fogHeightFalloff, 0.001f);
    EXPECT_EQ(s.fogHeightAxis, 1);
    const float far[3] = {0, 0, 100};
    EXPECT_EQ(ReferenceBaseFog(PackCb0(s, true), far), 0.0f);
    // A null description switches the fog off and also resets the mode.
    StoreFog(s, nullptr);
    EXPECT_FALSE(s.fogEnabled);
    EXPECT_EQ(s.fogMode, 0);
}

TEST(Device3DFog, LinearFogWithEqualStartAndEndJumps) {
    VYR3D_DeviceState s;
    const VYR3D_FogDesc fog{1, 1, 1, 1, 1, 5, 5, 0, 0, 1, 1, 0};
    StoreFog(s, &fog);
    const auto cb = PackCb0(s, true);
    // The points lie 0.01 on either side of the shared distance 5, where a ramp of zero width has
    // to go from 0 to 1 at once.
    const float before[3] = {0, 0, 4.99f}, after[3] = {0, 0, 5.01f};
    EXPECT_EQ(ReferenceBaseFog(cb, before), 0.0f);
    EXPECT_EQ(ReferenceBaseFog(cb, after), 1.0f);
}

TEST(Device3DFog, FogVolumesLookAtTheFirstFourOnly) {
    VYR3D_DeviceState s;
    VYR3D_FogVolumeDesc v[5] = {};
    for (int i = 0; i < 5; ++i) {
        // Here center[0] is the index, so the stored volumes can be told apart.
        v[i] = {static_cast<float>(i), 0, 0, -1, 1, 1, -2, 1, 1, 1, 1, 1, 0, 1, -1, 0, 1, 0, 3};
    }
    v[0].enabled = 0;
    StoreFogVolumes(s, v, 5);
    // Of the first four, number 0 is disabled and 1 to 3 are stored. Number 4 does not move up
    // into the free place, unlike the ninth point light above.
    ASSERT_EQ(s.fogVolumeCount, 3);
    EXPECT_EQ(s.fogVolumes[0].center[0], 1.0f);
    EXPECT_EQ(s.fogVolumes[2].center[0], 3.0f);
    EXPECT_EQ(s.fogVolumes[0].half[0], 0.0f);
    EXPECT_EQ(s.fogVolumes[0].feather, 0.0f);
    EXPECT_EQ(s.fogVolumes[0].density, 0.0f);
    EXPECT_EQ(s.fogVolumes[0].heightFalloff, 0.001f);
    EXPECT_EQ(s.fogVolumes[0].heightAxis, 1);
}

// The camera above a unit box, looking down through it at a point below:
// chord 1, feather 1 gives 1 * 1 / 4; a point in front of the box is not fogged.
TEST(Device3DFog, VolumeChordAndFeather) {
    VYR3D_DeviceState s;
    s.cameraPos[1] = 5;
    // The box reaches from y 1.5 to 2.5, so a ray from the camera at y 5 down to 0 crosses it over
    // a length of 1.
    const VYR3D_FogVolumeDesc v{0, 2, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0};
    StoreFogVolumes(s, &v, 1);
    const auto cb = PackCb0(s, true);
    std::array<float, kPointLightFloats> points{};
    std::array<float, kSpotLightFloats> spots{};
    SurfaceInput in{};
    // A black surface without lights gives no colour of its own, so the result is the fog alone.
    for (float& c : in.base) c = 0.0f;
    in.base[3] = 1;
    in.normal[1] = 1;
    in.shadow = 1;
    in.wpos[1] = 0;  // behind the volume
    EXPECT_NEAR(ReferenceShade(cb, points, spots, in)[0], 0.25f, 1e-5f);
    // At y 3 the ray ends above the top of the box.
    in.wpos[1] = 3;  // in front of it
    EXPECT_EQ(ReferenceShade(cb, points, spots, in)[0], 0.0f);
    in.volumes = false;
    in.wpos[1] = 0;
    EXPECT_EQ(ReferenceShade(cb, points, spots, in)[0], 0.0f);
}

TEST(Device3DCb0, PaletteBeyondItsJointsIsIdentity) {
    VYR3D_DeviceState s;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    // The state holds transposed matrices and packing turns them back, so the translation 3 is
    // found at element 12 again.
    for (int i = 0; i < 3; ++i) s.skinPalette.push_back(Transposed(m));
    const auto palette = PackSkinPalette(s, true);
    EXPECT_EQ(palette[2 * 16 + 12], 3.0f);
    // Elements 0, 5, 10 and 15 are the diagonal, so this expects the identity for joints 3 to 127.
    for (int j = 3; j < 128; ++j)
        for (int k = 0; k < 16; ++k) ASSERT_EQ(palette[j * 16 + k], k % 5 == 0 ? 1.0f : 0.0f);
}

}  // namespace
