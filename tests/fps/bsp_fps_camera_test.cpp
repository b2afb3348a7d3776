// The view basis, mouse look without a window, the ground snap and the
// placement at a start (the window's recentring is in window/).

#include "fps/bsp_fps_camera.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/math3d.h"
#include "tests/fps/fps_test_worlds.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/vec3_expect.h"

namespace {

using namespace BrackwenFrameWork;
using namespace VantaHollow::Testing;

TEST(BspFpsCamera, BasisForBothUpAxes) {
    struct Case {
        std::string_view name;
        bool zUp;
        float yaw, pitch;
        // Right is forward cross up, brought to unit length. Along +x that is (1,0,0) x (0,1,0) =
        // (0,0,1) with Y up, but (1,0,0) x (0,0,1) = (0,-1,0) with Z up: positive yaw turns toward
        // the right in the first and away from it in the second.
        Vec3 forward, right;
    };
    // Sine and cosine of 45 degrees, the two parts of forward when looking up by that angle.
    const float s = std::sqrt(0.5f);
    // Yaw turns +x toward the level's z (Y up) or y (Z up) axis; right is what
    // the picture shows on its right.
    const Case cases[] = {
        {"Y up, level, looking along +x", false, 0, 0, {1, 0, 0}, {0, 0, 1}},
        {"Z up, level, looking along +x", true, 0, 0, {1, 0, 0}, {0, -1, 0}},
        {"Y up, quarter turn", false, 1.5707964f, 0, {0, 0, 1}, {-1, 0, 0}},
        {"Z up, quarter turn", true, 1.5707964f, 0, {0, 1, 0}, {1, 0, 0}},
        {"Y up, quarter turn back", false, -1.5707964f, 0, {0, 0, -1}, {1, 0, 0}},
        {"Z up, quarter turn back", true, -1.5707964f, 0, {0, -1, 0}, {-1, 0, 0}},
        {"Y up, half turn", false, 3.1415927f, 0, {-1, 0, 0}, {0, 0, -1}},
        {"Z up, half turn", true, 3.1415927f, 0, {-1, 0, 0}, {0, 1, 0}},
        // Right stays unit length and horizontal while looking up.
        {"Y up, looking up 45 degrees", false, 0, 0.78539819f, {s, s, 0}, {0, 0, 1}},
        {"Z up, looking up 45 degrees", true, 0, 0.78539819f, {s, 0, s}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspFpsCamera camera;
        // The up axis is chosen first, so that SetAngles works out the basis for it.
        camera.SetZUp(c.zUp);
        camera.SetAngles(c.yaw, c.pitch);
        ExpectVec3Near(camera.forward, c.forward, 1e-6f);
        ExpectVec3Near(camera.right, c.right, 1e-6f);
    }
}

// A point ahead and to the camera's right lands right of the picture's middle
// and level with it, through the same view matrix the renderer draws with;
// one up the camera's up axis lands above the middle.
TEST(BspFpsCamera, RightIsTheRightOfThePicture) {
    for (const bool zUp : {false, true}) {
        for (const float yaw : {0.0f, 0.7f, 2.5f, -1.9f}) {
            for (const float pitch : {0.0f, 0.6f, -1.2f}) {
                SCOPED_TRACE(::testing::Message() << (zUp ? "Z up" : "Y up") << ", yaw " << yaw << ", pitch " << pitch);
                BspFpsCamera camera;
                camera.SetZUp(zUp);
                camera.SetAngles(yaw, pitch);
                const Vec3 up = zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
                const Vec3 eye{3, -2, 5};
                const Vec3 f = camera.forward, r = camera.right;
                const vh::platform::Mat4 view =
                    BuildLookAtPerspective(eye, {eye.x + f.x, eye.y + f.y, eye.z + f.z}, up, 1.0f, 1.0f, 0.1f, 100);
                // Multiplies the point as a row vector with the matrix, its fourth row being the
                // translation, then divides by clip[3] to get picture coordinates with 0 in the
                // middle.
                const auto screen = [&](Vec3 p) {
                    float clip[4];
                    for (int j = 0; j < 4; ++j)
                        clip[j] = p.x * view.m[0][j] + p.y * view.m[1][j] + p.z * view.m[2][j] + view.m[3][j];
                    return std::pair{clip[0] / clip[3], clip[1] / clip[3]};
                };
                // Four units ahead keeps both test points in front of the eye. The one to the
                // right has depth 4; the one up the axis has 4 + sin(pitch), still about 3.07 at
                // pitch -1.2. A point behind the eye would change sign in the divide.
                const Vec3 ahead{eye.x + 4 * f.x, eye.y + 4 * f.y, eye.z + 4 * f.z};
                const auto [x, y] = screen({ahead.x + r.x, ahead.y + r.y, ahead.z + r.z});
                EXPECT_GT(x, 0.3f);
                EXPECT_NEAR(y, 0.0f, 1e-5f);
                const auto [ux, uy] = screen({ahead.x + up.x, ahead.y + up.y, ahead.z + up.z});
                EXPECT_NEAR(ux, 0.0f, 1e-5f);
                // The bound is lower than the one for x because a steep pitch shortens the up axis
                // in the picture: at -1.2 only cos(1.2), about 0.36 of it, is seen.
                EXPECT_GT(uy, 0.1f);
            }
        }
    }
}

// Moving the mouse right turns the view toward the camera's right, and
// moving it up looks up, whichever axis is up.
TEST(BspFpsCamera, MouseLookTurnsTheWayTheMouseMoves) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        BspFpsCamera camera;
        camera.SetZUp(zUp);
        camera.SetAngles(0.4f, 0.0f);
        // Taken before the turn; the new forward is measured against this old right.
        const Vec3 right = camera.right;
        camera.mouseLook.active = true;
        // The first motion only sets the point to measure from; the next one, 40 pixels to the
        // right, turns the view.
        camera.OnMouseMotion(100, 100, nullptr);
        camera.OnMouseMotion(140, 100, nullptr);
        // Only the size of the turn is compared, 40 * 0.0025 = 0.1, because its sign depends on
        // the up axis: turning right raises yaw with Y up and lowers it with Z up.
        EXPECT_NEAR(std::fabs(camera.yaw - 0.4f), 40 * 0.0025f, 1e-6f);
        const Vec3 f = camera.forward;
        // A turn of 0.1 toward the right gives a dot product of sin(0.1), about 0.0998. A turn the
        // wrong way would give the same number below zero.
        EXPECT_GT(f.x * right.x + f.y * right.y + f.z * right.z, 0.09f);
        // Window y grows downward, so going from 100 to 60 is 40 pixels up and must raise the
        // pitch.
        camera.OnMouseMotion(140, 60, nullptr);
        EXPECT_NEAR(camera.pitch, 40 * 0.0025f, 1e-6f);
        EXPECT_GT(zUp ? camera.forward.z : camera.forward.y, 0.09f);
    }
}

TEST(BspFpsCamera, ConstructedStateHoldsUntilTheFirstBasis) {
    const BspFpsCamera camera;
    // These are set values, not the basis of the angles: SetAngles(0, 0) would give forward +x,
    // not +z. Code that reads them before a first SetAngles or mouse turn gets this fixed pair.
    ExpectVec3Near(camera.forward, {0, 0, 1}, 0);
    ExpectVec3Near(camera.right, {1, 0, 0}, 0);
    EXPECT_EQ(camera.pitchLimit, 1.45f);
    EXPECT_EQ(camera.mouseLook.sensitivity, 0.0025f);
    EXPECT_FALSE(camera.mouseLook.active);
}

TEST(BspFpsCamera, SetAnglesClampsPitchAndKeepsYaw) {
    BspFpsCamera camera;
    camera.SetAngles(100.0f, 3.0f);
    EXPECT_EQ(camera.yaw, 100.0f);
    // The limit of 1.45 lies short of a quarter turn, about 1.571, so forward never runs along the
    // up axis, where forward cross up would vanish and right would have no direction.
    EXPECT_EQ(camera.pitch, 1.45f);
    camera.SetAngles(-7.0f, -2.0f);
    EXPECT_EQ(camera.yaw, -7.0f);
    EXPECT_EQ(camera.pitch, -1.45f);
    EXPECT_NEAR(camera.forward.y, std::sin(-1.45f), 1e-6f);
}

TEST(BspFpsCamera, MouseLookTurnsFromTheSecondMotionAndClampsPitch) {
    BspFpsCamera camera;
    camera.OnMouseMotion(10, 10, nullptr);  // button up: nothing
    // A motion with the button up is not remembered either. Otherwise the first motion after
    // pressing would turn the view by the whole way the mouse had gone in between.
    EXPECT_FALSE(camera.mouseLook.hasLast);

    camera.mouseLook.active = true;
    camera.OnMouseMotion(100, 50, nullptr);
    EXPECT_EQ(camera.yaw, 0.0f);
    EXPECT_EQ(camera.pitch, 0.0f);
    EXPECT_TRUE(camera.mouseLook.hasLast);
    EXPECT_EQ(camera.mouseLook.lastX, 100);

    camera.OnMouseMotion(140, 30, nullptr);  // 40 right, 20 up
    EXPECT_NEAR(camera.yaw, 40 * 0.0025f, 1e-7f);
    EXPECT_NEAR(camera.pitch, 20 * 0.0025f, 1e-7f);
    EXPECT_EQ(camera.mouseLook.lastX, 140);
    EXPECT_EQ(camera.mouseLook.lastY, 30);

    camera.OnMouseMotion(140, -100000, nullptr);  // far up: clamped
    // The motion is worth about 250 radians, yet the pitch stops at the limit. The excess is not
    // stored: the next motion starts from 1.45 and runs to the other limit.
    EXPECT_EQ(camera.pitch, 1.45f);
    camera.OnMouseMotion(140, 100000, nullptr);
    EXPECT_EQ(camera.pitch, -1.45f);
    // Yaw is never wrapped.
    camera.OnMouseMotion(1000140, 100000, nullptr);
    // The last step is 1000000 pixels, so yaw ends near 2500.1. The tolerance is wide because a
    // float of that size no longer resolves the small differences checked above.
    EXPECT_NEAR(camera.yaw, 40 * 0.0025f + 1000000 * 0.0025f, 1e-2f);
}

// A caster that records its rays and answers with one fixed hit or a miss.
struct RecordingCaster {
    struct Ray {
        Vec3 origin, direction;
        float maxDistance;
    };
    std::vector<Ray> rays;
    // Left as constructed it is a miss, which the search below needs to go on to its second ray.
    WorldRaycastHit answer;

    static WorldRaycastHit Callback(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
        // The context must be the RecordingCaster itself, passed as a plain pointer beside the
        // callback.
        auto* self = static_cast<RecordingCaster*>(context);
        self->rays.push_back({origin, direction, maxDistance});
        return self->answer;
    }
};

TEST(BspFpsSnapToGround, LandsOnTheFirstSurfaceBelowThePlayer) {
    // A roof from 2.0 to 2.2 over x and z -1 to 1, well below the room's
    // ceiling at 4.
    LevelBuilder level = RoomLevel();
    level.AddBox({-1, 2.0f, -1}, {1, 2.2f, 1});
    struct Case {
        std::string_view name;
        Vec3 pos;
        float wantUp;
    };
    // The third case starts its ray at 1.6 + 0.5 = 2.1, between the roof's 2.0 and 2.2. The
    // underside, met from within, must not count as ground. On the roof the ray starts at 2.7 and
    // meets the top at 2.2 first.
    const Case cases[] = {
        {"under the roof: the floor", {0.5f, 0.0f, 0.5f}, 0.0f},
        {"on the roof: the roof", {0.5f, 2.2f, 0.5f}, 2.2f},
        {"so near under the roof that the search starts inside it: the floor", {0.5f, 1.6f, 0.5f}, 0.0f},
        {"beside the roof, in the air: the floor", {5.0f, 3.0f, 5.0f}, 0.0f},
    };
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        const LevelMeshWorld world(level, zUp);
        // Exchanging Y and Z twice gives the point back, so the same function turns the cases into
        // the level's axes and the result back into the table's.
        const auto swap = [&](Vec3 v) { return zUp ? SwapYZ(v) : v; };
        const Vec3 up = swap({0, 1, 0});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            BspFpsPlayerState player;
            player.pos = swap(c.pos);
            // A falling speed left from before, which landing must clear.
            player.vUp = -3.0f;
            ASSERT_TRUE(BspFpsSnapToGround(player, up, swap(level.WorldMin()), swap(level.WorldMax()),
                                           &RayWorld::Callback, const_cast<LevelMeshWorld*>(&world)));
            ExpectVec3Near(swap(player.pos), {c.pos.x, c.wantUp, c.pos.z}, 1e-5f);
            EXPECT_TRUE(player.onGround);
            EXPECT_EQ(player.vUp, 0.0f);
        }
    }
}

TEST(BspFpsSnapToGround, FromJustAboveThePlayerThenFromTheTopOfTheWorld) {
    // The first ray starts 0.5 above the feet and reaches 25 below the
    // world's bottom; only when it misses does a second look down the whole
    // column from just below the world's top.
    struct Case {
        std::string_view name;
        Vec3 min, max;
        float feetUp;
        // The first length is the start's height above the world's bottom, at least 0, plus 25: in
        // the tall box -39.5 + 100 + 25 = 85.5, in the flat one, where the start lies below the
        // bottom, just 25. The second ray starts below the top by 0.25 or 1% of the height,
        // whichever is more, but not under the bottom. Its length is the full height plus 20, as
        // in 200 + 20 = 220.
        float firstLength, secondStartUp, secondLength;
    };
    const Case cases[] = {
        {"flat box: from its level, 20 down", {-5, 3, -5}, {5, 3, 5}, 1.0f, 25.0f, 3.0f, 20.0f},
        {"tall box: 1% below the top", {0, -100, 0}, {1, 100, 1}, -40.0f, 85.5f, 98.0f, 220.0f},
        {"short box: 0.25 below the top", {0, 0, 0}, {1, 2, 1}, 1.0f, 26.5f, 1.75f, 22.0f},
        {"box shallower than 0.25: from the bottom", {0, 0, 0}, {1, 0.1f, 1}, -40.0f, 25.0f, 0.0f, 20.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCaster caster;
        BspFpsPlayerState player;
        player.pos = {7, c.feetUp, 9};
        EXPECT_FALSE(BspFpsSnapToGround(player, {0, 1, 0}, c.min, c.max, &RecordingCaster::Callback, &caster));
        // An ASSERT, because both rays are indexed below.
        ASSERT_EQ(caster.rays.size(), 2u);
        ExpectVec3Near(caster.rays[0].origin, {7, c.feetUp + 0.5f, 9}, 1e-5f);
        EXPECT_NEAR(caster.rays[0].maxDistance, c.firstLength, 1e-4f);
        ExpectVec3Near(caster.rays[1].origin, {7, c.secondStartUp, 9}, 1e-5f);
        EXPECT_NEAR(caster.rays[1].maxDistance, c.secondLength, 1e-4f);
        for (const auto& ray : caster.rays) ExpectVec3Near(ray.direction, {0, -1, 0}, 0);
        // A miss changes nothing.
        ExpectVec3Near(player.pos, {7, c.feetUp, 9}, 0);
        // The player was not on the ground before, and a failed search must not claim that he is.
        EXPECT_FALSE(player.onGround);
    }
    // The first ray's floor ends the search.
    RecordingCaster caster;
    // The ray starts at 0.5 + 0.5 = 1, so a hit after 1.5 lies at -0.5, the height the player must
    // take over.
    caster.answer = WorldRaycastHit{.hit = true, .distance = 1.5f, .point = {7, -0.5f, 9}, .normal = {0, 1, 0}};
    BspFpsPlayerState player;
    player.pos = {7, 0.5f, 9};
    EXPECT_TRUE(BspFpsSnapToGround(player, {0, 1, 0}, {0, -5, 0}, {10, 50, 10}, &RecordingCaster::Callback, &caster));
    EXPECT_EQ(caster.rays.size(), 1u);
    ExpectVec3Near(player.pos, {7, -0.5f, 9}, 0);
    // Without a caster the search reports no ground.
    EXPECT_FALSE(BspFpsSnapToGround(player, {0, 1, 0}, {}, {}, nullptr, nullptr));
}

TEST(BspFpsPlaceAtStart, StartOrWorldCentreThenSnap) {
    const LevelBuilder level = RoomLevel();
    const LevelMeshWorld world(level, false);
    BspFpsPlayerState player;
    // Leftovers of an earlier movement; the placement has to reset all four, or the player would
    // start with a jump or fall still under way.
    player.vUp = 5.0f;
    player.jumpBuffer = 0.1f;
    player.airTime = 2.0f;
    player.stepHoldTime = 1.0f;
    float yaw = 0.3f, pitch = 0.2f;

    // The start hangs 2 above the floor, so the snap has to bring the player down to 0 while x and
    // z stay.
    BspFpsStart start{.pos = Vec3{3, 2, -4}, .yaw = 1.0f, .pitch = -0.5f};
    BspFpsPlacement placed =
        BspFpsPlaceAtStart(player, yaw, pitch, {0, 1, 0}, start, level.WorldMin(), level.WorldMax(), {0, 1.75f, 0},
                           &RayWorld::Callback, const_cast<LevelMeshWorld*>(&world));
    EXPECT_TRUE(placed.startUsed);
    EXPECT_TRUE(placed.snapped);
    ExpectVec3Near(player.pos, {3, 0, -4}, 1e-5f);
    EXPECT_EQ(yaw, 1.0f);
    EXPECT_EQ(pitch, -0.5f);
    EXPECT_EQ(player.vUp, 0.0f);
    EXPECT_EQ(player.jumpBuffer, 0.0f);
    EXPECT_EQ(player.airTime, 0.0f);
    EXPECT_EQ(player.stepHoldTime, 0.0f);
    EXPECT_TRUE(player.onGround);

    // An empty start gives no position, so the fallback point is used as it is. It gives no angles
    // either, so yaw and pitch keep the values of the first placement.
    placed = BspFpsPlaceAtStart(player, yaw, pitch, {0, 1, 0}, BspFpsStart{}, level.WorldMin(), level.WorldMax(),
                                {0, 1.75f, 0}, nullptr, nullptr);
    EXPECT_FALSE(placed.startUsed);
    EXPECT_FALSE(placed.snapped);
    ExpectVec3Near(player.pos, {0, 1.75f, 0}, 0);
    // Cleared although the first placement had set it: without a caster nothing shows that there
    // is ground below.
    EXPECT_FALSE(player.onGround);
    EXPECT_EQ(yaw, 1.0f);
    EXPECT_EQ(pitch, -0.5f);
}

}  // namespace
