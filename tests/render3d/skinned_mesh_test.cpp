// The skinned mesh's rules that need no GL: repairing joints and weights,
// and which baked frame a play time shows. Loading and drawing are tested on
// a headless device in device/.
#include "render3d/skinned_mesh.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// The repair drops influences outside the palette, scales the remaining weights to a sum of 255
// with rounding, and lets the first largest weight absorb the rounding error. For 100 and 100,
// each becomes 127.5, rounded to 128; the sum of 256 is 1 too many, so the first drops to 127.
// Four weights of 255 give 63.75 each, rounded to 64, and again the first pays 1.
TEST(SkinnedMeshInfluences, RepairTable) {
    struct Case {
        std::string_view name;
        std::array<std::uint16_t, 4> joints;
        std::array<std::uint8_t, 4> weights;
        std::uint32_t paletteJoints;
        std::array<std::uint16_t, 4> wantJoints;
        std::array<std::uint8_t, 4> wantWeights;
        bool wantClamped;
    };
    const Case cases[] = {
        {"equal halves round up and the first largest gives back the excess",
         {0, 1, 0, 0},
         {100, 100, 0, 0},
         2,
         {0, 1, 0, 0},
         {127, 128, 0, 0},
         false},
        {"all zero puts the whole weight on joint 0",
         {3, 1, 2, 1},
         {0, 0, 0, 0},
         4,
         {0, 1, 2, 1},
         {255, 0, 0, 0},
         false},
        {"a sum of 255 is kept as it is", {0, 1, 2, 3}, {100, 100, 50, 5}, 4, {0, 1, 2, 3}, {100, 100, 50, 5}, false},
        {"a short sum raises the largest", {0, 1, 0, 0}, {10, 20, 0, 0}, 2, {0, 1, 0, 0}, {85, 170, 0, 0}, false},
        {"three equal thirds", {0, 1, 2, 0}, {1, 1, 1, 0}, 3, {0, 1, 2, 0}, {85, 85, 85, 0}, false},
        {"a joint past the palette loses its influence and the rest take all",
         {5, 150, 0, 0},
         {128, 127, 0, 0},
         128,
         {5, 0, 0, 0},
         {255, 0, 0, 0},
         true},
        {"the palette's last joint stays, the next one goes",
         {127, 128, 0, 0},
         {200, 55, 0, 0},
         128,
         {127, 0, 0, 0},
         {255, 0, 0, 0},
         true},
        {"every joint past the palette leaves joint 0 with everything",
         {200, 201, 202, 203},
         {60, 60, 60, 75},
         128,
         {0, 0, 0, 0},
         {255, 0, 0, 0},
         true},
        {"an overfull sum lowers the largest",
         {0, 1, 2, 3},
         {255, 255, 255, 255},
         4,
         {0, 1, 2, 3},
         {63, 64, 64, 64},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The repair works in place, so it gets copies of the const case.
        auto joints = c.joints;
        auto weights = c.weights;
        // The return value reports only joints outside the palette; rescaled weights alone leave
        // it false.
        EXPECT_EQ(RepairSkinInfluences(joints.data(), weights.data(), c.paletteJoints), c.wantClamped);
        EXPECT_EQ(joints, c.wantJoints);
        EXPECT_EQ(weights, c.wantWeights);
        EXPECT_EQ(weights[0] + weights[1] + weights[2] + weights[3], 255);
    }
}

TEST(SkinnedMeshFrames, FrameAtTimeTable) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string_view name;
        float time, fps;
        std::uint32_t frames, want;
    };
    // The frame is time x fps cut to a whole number, modulo the frame count: 0.35 x 30 = 10.5
    // gives 10, and 10 % 10 = 0. In the 1e12 row the float product is 30000000532480, whose low 32
    // bits are 3948937216, and that modulo 1000 is 216. Negative and infinite times, and a frame
    // count of 0, must yield 0 before any such conversion or division.
    const Case cases[] = {
        {"frame 10 of 10 wraps to frame 0", 0.35f, 30.0f, 10, 0},
        {"inside the frames", 0.1f, 30.0f, 10, 3},
        {"fps 0 plays at 30", 0.1f, 0.0f, 10, 3},
        {"negative fps plays at 30", 0.1f, -5.0f, 10, 3},
        {"the file's own fps", 0.5f, 10.0f, 10, 5},
        {"one frame always shows frame 0", 5.0f, 30.0f, 1, 0},
        {"no frames shows frame 0", 5.0f, 30.0f, 0, 0},
        {"a negative time shows the first frame", -3.0f, 30.0f, 10, 0},
        {"a frame number past 32 bits wraps as a 32-bit count", 1e12f, 30.0f, 1000, 216},
        {"an endless time shows frame 0", inf, 30.0f, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t got = SkinnedFrameAt(c.time, c.fps, c.frames);
        EXPECT_EQ(got, c.want);
    }
}

TEST(SkinnedMeshState, UnloadedMeshRefusesEverything) {
    SkinnedMesh mesh;
    EXPECT_TRUE(mesh.playing);
    EXPECT_FALSE(mesh.Load(nullptr, "anything.vhskmesh", "", ""));
    // The 7s show that a refused GetBounds leaves its output alone; the null second argument must
    // be tolerated too.
    Vec3 lo{7, 7, 7};
    EXPECT_FALSE(mesh.GetBounds(&lo, nullptr));
    EXPECT_EQ(lo.x, 7.0f);
    // Time stands still without a loaded mesh, even though playing is true.
    mesh.AdvanceTime(1.0f);
    EXPECT_EQ(mesh.time, 0.0f);
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mesh.Draw(nullptr, model, true, true);  // nothing to draw, no device: no crash
}

}  // namespace
