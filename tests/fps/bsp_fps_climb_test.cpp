// Whole sessions over small levels, in the Y-up level and its Z-up twin: a
// ladder climbed from the floor and left at its top, a descent that stops on
// the floor, a climb that stops under a ceiling, walks that meet a step too
// high to climb exactly at the end of a move, steps of several heights walked
// into from starts around exact contact, and a player standing and walking on
// sloped terrain.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

constexpr float kFrame = 1.0f / 60.0f;

class SessionMoves : public LevelFilesTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        session_.Unload(nullptr);
        LevelFilesTest::TearDown();
    }

    bool ZUp() const { return GetParam(); }
    // A Y-up place in the level's own frame.
    Vec3 At(Vec3 v) const { return ZUp() ? Vec3{v.x, v.z, v.y} : v; }
    float UpOf(Vec3 p) const { return ZUp() ? p.z : p.y; }
    float Feet() const { return UpOf(session_.player.pos); }

    void Load(LevelBuilder level, const MetaBuilder& meta) {
        level.exchangeYZ = ZUp();
        Write("maps/level.vhbsp.json", meta.Text());
        const std::string path = Write("maps/level.vhbsp", level.Bytes()).string();
        std::string error;
        ASSERT_TRUE(session_.Load(nullptr, path, &error)) << error;
        ASSERT_EQ(session_.zUp, ZUp());
        session_.camera.SetAngles(0.0f, 0.0f);
        ASSERT_NEAR(session_.camera.forward.x, 1.0f, 1e-6f);  // walking means +x in both frames
    }
    // The room with a ladder volume against nothing, reaching from below the
    // floor to y = 3.
    void LoadLadderRoom(Vec3 ladderCentre = {-4, 1.25f, 0}, Vec3 ladderHalf = {0.5f, 1.75f, 1}) {
        MetaBuilder meta;
        meta.PlayerStart(At({-7, 1, 0}))
            .Entity(R"({"kind":"Ladder","pos":)" + JsonVec3(At(ladderCentre)) + R"(,"halfExtents":)" +
                    JsonVec3(At(ladderHalf)) + "}");
        Load(RoomLevel(), meta);
    }
    void Place(Vec3 yUp, bool snap) {
        const Vec3 p = At(yUp);
        session_.SetPlayerPos(p.x, p.y, p.z, snap);
    }
    size_t Recoveries() const { return CountOccurrences(LogText(), "FPS session recovery"); }

    BspFpsSession session_;
};

TEST_P(SessionMoves, ALadderIsClimbedFromTheFloor) {
    LoadLadderRoom();
    ASSERT_TRUE(session_.player.onGround);
    ASSERT_NEAR(Feet(), 0.0f, 1e-4f);
    // Half a second of walking reaches the volume, the rest climbs.
    for (int i = 0; i < 65; ++i) session_.StepFromAxes(kFrame, 1, 0, 0, false);
    EXPECT_GT(Feet(), 2.0f);
    EXPECT_FALSE(session_.player.onGround);
    EXPECT_NEAR(session_.player.pos.x, -4.5f, 0.01f);  // no sideways drift while climbing
    EXPECT_EQ(Recoveries(), 0u);
}

TEST_P(SessionMoves, ALadderIsLeftAtItsTop) {
    // A volume ending at y = 1.5, well under the ceiling.
    LoadLadderRoom({-4, 0.5f, 0}, {0.5f, 1, 1});
    float highest = Feet();
    for (int i = 0; i < 90; ++i) {
        session_.StepFromAxes(kFrame, 1, 0, 0, false);
        highest = std::max(highest, Feet());
    }
    EXPECT_GT(highest, 1.5f);
    EXPECT_LT(highest, 1.5f + 0.2f);
}

TEST_P(SessionMoves, ClimbingDownStopsOnTheFloor) {
    LoadLadderRoom();
    Place({-4, 1.5f, 0}, false);
    float lowest = Feet();
    for (int i = 0; i < 80; ++i) {
        session_.StepFromAxes(kFrame, -1, 0, 0, false);
        lowest = std::min(lowest, Feet());
    }
    EXPECT_GE(lowest, -0.01f);
    EXPECT_NEAR(Feet(), 0.0f, 0.01f);
    EXPECT_NEAR(session_.player.pos.x, -4.0f, 1e-4f);
    EXPECT_EQ(Recoveries(), 0u);

    // Standing on the floor in the volume, backing down goes nowhere.
    for (int i = 0; i < 10; ++i) session_.StepFromAxes(kFrame, -1, 0, 0, false);
    EXPECT_NEAR(Feet(), 0.0f, 0.01f);
}

TEST_P(SessionMoves, ClimbingUpStopsUnderTheCeiling) {
    // The volume reaches past the room's ceiling at y = 4.
    LoadLadderRoom({-4, 2.5f, 0}, {0.5f, 3, 1});
    Place({-4, 1, 0}, false);
    const float height = session_.tuning.height;
    float highest = Feet();
    for (int i = 0; i < 54; ++i) {
        session_.StepFromAxes(kFrame, 1, 0, 0, false);
        highest = std::max(highest, Feet());
    }
    EXPECT_LE(highest + height, kRoomHeight - 0.04f);
    EXPECT_GT(highest + height, kRoomHeight - 0.3f);  // it did climb up to it
}

// A 0.6 block from x = 0 to 10 on a floor that ends at its face: the step-up
// lifts over it, the cast down beyond the face meets the floor under the
// block, and only the face between says no.
LevelBuilder BlockLevel() {
    LevelBuilder b;
    b.AddBox({-10, -0.5f, -10}, {0, 0, 10});
    b.AddBox({0, 0, -10}, {10, 0.6f, 10});
    return b;
}

TEST_P(SessionMoves, AStepTooHighStopsWalksThatMeetItsFaceAtTheEndOfAMove) {
    MetaBuilder meta;
    meta.PlayerStart(At({-7, 0, -3.5f}));
    Load(BlockLevel(), meta);
    struct Start {
        float x;
        float dt;  // of the first step; the walk goes on at 1/12 s (0.05 once capped)
    };
    std::vector<Start> starts{{-4.0f, 1 / 12.0f}, {-4.037f, 1 / 12.0f}, {-3.96f, 1 / 12.0f}};
    // Starts one move short of the face (give or take a few units in the last
    // place and small offsets), for moves of several lengths: the first move
    // ends on the face or just before it.
    for (const float dt : {0.05f, 0.031f, 0.017f, 0.005f}) {
        const float contact = -5.0f * dt;  // walking speed 5
        for (const float offset : {-1e-3f, -1e-5f, 0.0f, 1e-5f}) starts.push_back({contact + offset, dt});
        float x = contact;
        for (int ulp = 0; ulp < 3; ++ulp) {
            x = std::nextafter(x, -1.0f);
            starts.push_back({x, dt});
        }
    }
    for (const Start& start : starts) {
        SCOPED_TRACE("start x " + std::to_string(start.x) + " first step " + std::to_string(start.dt));
        Place({start.x, 0.5f, -3.5f}, true);
        ASSERT_NEAR(Feet(), 0.0f, 1e-3f);
        session_.Step(start.dt, {.moveX = 1});
        float furthest = session_.player.pos.x;
        for (int i = 0; i < 100; ++i) {
            session_.StepFromAxes(1 / 12.0f, 1, 0, 0, false);
            furthest = std::max(furthest, session_.player.pos.x);
        }
        // The feet never reach the face's plane, and the player ends in front.
        EXPECT_LT(furthest, -1e-3f);
        EXPECT_LT(Feet(), 0.05f);
    }
}

// A block of the given height from x = 0 to 10 with nothing under it, the
// floor (top at 0) before and after it, and a ceiling at 4 over all of it
// (the placement's ground snap starts under the world's top).
LevelBuilder StepUpLevel(float height) {
    LevelBuilder b;
    b.AddBox({-10, -0.5f, -10}, {0, 0, 10});
    b.AddBox({0, 0, -10}, {10, height, 10});
    b.AddBox({10, -0.5f, -10}, {20, 0, 10});
    b.AddQuad({-10, 4, -10}, {20, 4, -10}, {20, 4, 10}, {-10, 4, 10});
    return b;
}

TEST_P(SessionMoves, StepsWithinTheStepHeightAreClimbedFromEveryStartAndHigherOnesNever) {
    // Moves of 1/12 from x = -4 end on the face's plane after 48 steps;
    // from -4.3 and -4.32 they end where the body or the sweep's skin meets
    // the face. Around each, starts a few units in the last place apart and
    // small offsets either side.
    std::vector<float> starts;
    for (const float contact : {-4.0f, -4.3f, -4.32f}) {
        for (const float offset : {-0.037f, -1e-3f, -1e-5f, 0.0f, 1e-5f, 1e-3f, 0.1f})
            starts.push_back(contact + offset);
        float below = contact, above = contact;
        for (int ulp = 0; ulp < 3; ++ulp) {
            below = std::nextafter(below, -10.0f);
            above = std::nextafter(above, 0.0f);
            starts.push_back(below);
            starts.push_back(above);
        }
    }
    for (const float height : {0.2f, 0.3f, 0.4f, 0.45f, 0.6f}) {
        MetaBuilder meta;
        meta.PlayerStart(At({-7, 0, -3.5f}));
        Load(StepUpLevel(height), meta);
        const bool climbable = height <= session_.tuning.stepHeight;
        for (const float start : starts) {
            SCOPED_TRACE("step " + std::to_string(height) + " start x " + std::to_string(start));
            // As a script does it: placed with the snap, ten idle frames, then
            // walking at 5 units a second.
            Place({start, 0.5f, -3.5f}, true);
            for (int i = 0; i < 10; ++i) session_.StepFromAxes(kFrame, 0, 0, 0, false);
            ASSERT_NEAR(Feet(), 0.0f, 1e-3f);
            float furthestBelow = -10.0f;  // the furthest x with the feet under the step's top
            for (int i = 0; i < 100; ++i) {
                session_.StepFromAxes(kFrame, 1, 0, 0, false);
                if (Feet() < height - 0.05f) furthestBelow = std::max(furthestBelow, session_.player.pos.x);
            }
            if (climbable) {
                EXPECT_NEAR(Feet(), height, 0.01f);
                EXPECT_GT(session_.player.pos.x, 2.0f);
            } else {
                EXPECT_LT(Feet(), 0.05f);
            }
            // Below the top, the body (radius 0.3) never enters a face that
            // the sweep meets (one above its lowest ray, 0.25 over the feet;
            // the ground probes lift the feet onto a lower step).
            if (height > 0.25f) {
                EXPECT_LE(furthestBelow, -session_.tuning.radius);
            }
        }
        session_.Unload(nullptr);
    }
    EXPECT_EQ(Recoveries(), 0u);
}

TEST_P(SessionMoves, ThePlayerStandsAndWalksOnTheTerrainsGround) {
    ASSERT_TRUE(WriteSlopeTerrain(root_ / "maps/t"));
    MetaBuilder meta;
    meta.PlayerStart(At({0, 3.5f, 0})).Entity(SlopeTerrainEntity("t", At({-8, 0, -8})));
    // The room's ceiling (y = 4) keeps the snap's start above the ground.
    Load(RoomLevel(), meta);
    // The start is snapped onto the ground.
    EXPECT_NEAR(Feet(), 2.0f, 0.01f);
    for (int i = 0; i < 30; ++i) session_.StepFromAxes(kFrame, 0, 0, 0, false);
    EXPECT_TRUE(session_.player.onGround);
    EXPECT_NEAR(Feet(), 2.0f, 0.01f);

    // Dropped over a lower part of the slope, the player lands on it.
    Place({0, 3, -4}, false);
    for (int i = 0; i < 60; ++i) session_.StepFromAxes(kFrame, 0, 0, 0, false);
    EXPECT_TRUE(session_.player.onGround);
    EXPECT_NEAR(Feet(), 1.5f, 0.01f);

    // Walking up the slope (+z) keeps the feet on it all the way.
    Place({0, 3, -6}, true);
    session_.camera.SetAngles(1.5707964f, 0.0f);
    ASSERT_NEAR(UpOf(session_.camera.forward), 0.0f, 1e-6f);
    ASSERT_NEAR(ZUp() ? session_.camera.forward.y : session_.camera.forward.z, 1.0f, 1e-6f);
    for (int i = 0; i < 54; ++i) {
        session_.StepFromAxes(kFrame, 1, 0, 0, false);
        const float z = ZUp() ? session_.player.pos.y : session_.player.pos.z;
        ASSERT_NEAR(Feet(), SlopeTerrainHeight(z), 0.03f) << "step " << i;
    }
    EXPECT_GT(ZUp() ? session_.player.pos.y : session_.player.pos.z, -1.6f);
    EXPECT_EQ(Recoveries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothUpAxes, SessionMoves, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ZUp" : "YUp"; });

}  // namespace
}  // namespace VantaHollow::Testing
