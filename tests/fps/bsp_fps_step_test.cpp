// The session step on the room fixtures: time capping, speeds, the wish
// direction, ladders, flight, jumps, the ground-miss diagnostics, the safe
// position and the recoveries.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

// A yaw of half a turn. Yaw 0 looks along +x, so with this one moveX = 1 walks towards -x.
constexpr float kFacingMinusX = std::numbers::pi_v<float>;

class SessionStep : public LevelFilesTest {
protected:
    void TearDown() override {
        session_.Unload(nullptr);
        LevelFilesTest::TearDown();
    }
    // Writes the META text beside the level under the level's name plus ".json". Load is given the
    // level path alone, so the two names have to agree. A failed ASSERT here leaves this helper,
    // not the calling test.
    void Load(LevelBuilder level, MetaBuilder meta) {
        Write("maps/level.vhbsp.json", meta.Text());
        const std::string path = Write("maps/level.vhbsp", level.Bytes()).string();
        std::string error;
        ASSERT_TRUE(session_.Load(nullptr, path, &error)) << error;
        // Set after loading, so the axes have a known direction whatever view the load has chosen.
        session_.camera.SetAngles(0.0f, 0.0f);  // forward +x
    }
    void LoadRoom(Vec3 start = {0, 0, 0}) {
        MetaBuilder meta;
        meta.PlayerStart(start);
        Load(RoomLevel(), meta);
    }
    // Steps n times with the same input.
    void Run(int n, float dt, BspFpsSessionInput input) {
        for (int i = 0; i < n; ++i) session_.Step(dt, input);
    }
    // Searches the log text as it stands at the call, so lines from earlier steps of the same test
    // are counted too.
    size_t Count(const std::string& needle) const { return CountOccurrences(LogText(), needle); }

    BspFpsSession session_;
};

// Distance in the x-z plane. Height is left out because a recovery may set the player down at
// another height, which the tests check separately.
float Horizontal(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Flight keeps gravity and walls out of the sum. A step of 0.2 s is cut to 0.05 s, so at speed 5
// the player moves 0.25 and not 1.0.
TEST_F(SessionStep, TimeIsCappedAndZeroTimeDoesNothing) {
    LoadRoom();
    session_.noclip = true;
    const Vec3 start = session_.player.pos;
    session_.Step(0.0f, {.moveX = 1});
    session_.Step(-1.0f, {.moveX = 1});
    // NaN needs its own case because comparisons with it are false, so a plain "dt <= 0" test
    // would let it through. The exact comparison below would also fail if the position had become
    // NaN.
    session_.Step(std::nanf(""), {.moveX = 1});
    EXPECT_EQ(session_.player.pos.x, start.x);
    session_.Step(0.2f, {.moveX = 1});
    EXPECT_NEAR(session_.player.pos.x - start.x, 5.0f * 0.05f, 1e-4f);
}

// Speed is 2 % of the world radius but at least 5: radius 100 gives 2, raised to 5, and radius
// 1000 gives 20. Over 0.05 s that is 0.25 and 1.0. The wish vector is brought to unit length, so
// 0.3 on one axis or 1 on two axes covers the same distance.
TEST_F(SessionStep, SpeedFollowsTheWorldRadiusSprintAndANormalisedWish) {
    LoadRoom();
    session_.noclip = true;  // straight lines, no collision
    struct Case {
        const char* what;
        float radius;
        BspFpsSessionInput input;
        float distance;  // in one 0.05 s step
    };
    const Case cases[] = {
        {"radius 100 walks at 5", 100.0f, {.moveX = 1}, 0.25f},
        {"radius 1000 walks at 20", 1000.0f, {.moveX = 1}, 1.0f},
        {"sprinting doubles it", 1000.0f, {.moveX = 1, .sprint = true}, 2.0f},
        {"a small input moves at full speed", 100.0f, {.moveX = 0.3f}, 0.25f},
        {"diagonals are not faster", 100.0f, {.moveX = 1, .moveY = 1}, 0.25f},
        {"flying up", 100.0f, {.moveUp = 1}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session_.GetScene().worldRadius = c.radius;
        const Vec3 before = session_.player.pos;
        session_.Step(0.05f, c.input);
        const Vec3 after = session_.player.pos;
        // The length is taken over all three axes because the last case moves in y.
        const float moved =
            std::sqrt((after.x - before.x) * (after.x - before.x) + (after.y - before.y) * (after.y - before.y) +
                      (after.z - before.z) * (after.z - before.z));
        EXPECT_NEAR(moved, c.distance, 1e-3f);
        // Every case starts from the same place, and the last one also leaves the player at y = 1
        // with radius 100, which the 1.25 below relies on: 1 + 5 * 0.05.
        session_.SetPlayerPos(0, 1, 0, false);
    }
    // In flight the up axis moves and requests no jump.
    session_.StepFromAxes(0.05f, 0, 0, 1, false);
    EXPECT_EQ(session_.player.jumpBuffer, 0.0f);
    EXPECT_NEAR(session_.player.pos.y, 1.25f, 1e-3f);
}

// Climbing runs at 85 % of walking speed. At the minimum speed of 5 that is 4.25, or 0.2125 in one
// step. The test compares against a step without input, so it does not need to know the fall in
// that step.
TEST_F(SessionStep, LaddersClimbWithTheForwardAxisOnly) {
    MetaBuilder meta = LadderShaftMeta();
    Load(LadderShaftLevel(), meta);
    const float speed = std::max(session_.GetScene().worldRadius * 0.02f, 5.0f);
    const float rate = std::max(speed * 0.85f, 1.0f);
    // One step from the same place; gravity's share is the same in each.
    const auto stepFrom = [&](BspFpsSessionInput input) {
        session_.SetPlayerPos(7, -4, 7, false);
        session_.Step(0.05f, input);
        return session_.player.pos;
    };
    const Vec3 still = stepFrom({});
    // The sideways axis is pressed too, yet x and z stay put and the climb is not slowed, unlike a
    // diagonal on foot.
    const Vec3 up = stepFrom({.moveX = 1, .moveY = 1});
    EXPECT_NEAR(up.y - still.y, rate * 0.05f, 1e-4f);
    EXPECT_NEAR(up.x, 7.0f, 1e-4f);
    EXPECT_NEAR(up.z, 7.0f, 1e-4f);
    EXPECT_FALSE(session_.player.onGround);
    EXPECT_EQ(session_.player.vUp, 0.0f);
    EXPECT_NEAR(stepFrom({.moveX = -1}).y - still.y, -rate * 0.05f, 1e-4f);
    // The up axis climbs as well and keeps its size: 0.5 gives half the rate, where a walking wish
    // would be scaled to full speed.
    EXPECT_NEAR(stepFrom({.moveUp = 0.5f}).y - still.y, rate * 0.025f, 1e-4f);
}

TEST_F(SessionStep, AHeldUpAxisJumpsOncePerPress) {
    LoadRoom();
    Run(10, 0.05f, {});
    ASSERT_TRUE(session_.player.onGround);
    // A takeoff is a step that starts on the ground and ends with upward speed, so the rest of the
    // rise is not counted again. The 60 held steps cover three seconds and may still give one
    // takeoff; the released steps after them make the third call a new press.
    const auto hold = [&](int frames, float up) {
        int takeoffs = 0;
        for (int i = 0; i < frames; ++i) {
            const bool grounded = session_.player.onGround;
            session_.StepFromAxes(0.05f, 0, 0, up, false);
            if (grounded && session_.player.vUp > 0.0f) ++takeoffs;
        }
        return takeoffs;
    };
    EXPECT_EQ(hold(60, 1.0f), 1);
    EXPECT_EQ(hold(30, 0.0f), 0);
    EXPECT_EQ(hold(30, 1.0f), 1);
}

TEST_F(SessionStep, GroundMissLinesAreRateLimitedAndOnlyWithTheProbesFlag) {
    MetaBuilder meta;
    meta.PlayerStart({5, 0, 5});
    Load(HoleLevel(), meta);
    // One of the two copies of the log goes into this folder, and opening a file for writing does
    // not create folders.
    std::filesystem::create_directories("bin");
    // Placed afresh over the hole every frame, the player misses the ground
    // every frame.
    const auto missFor = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            session_.SetPlayerPos(0, 1, 0, false);
            session_.Step(0.05f, {});
        }
    };
    missFor(40);
    EXPECT_EQ(Count("GROUND_MISS"), 0u);
    session_.debugGroundProbes = true;
    missFor(40);  // two seconds
    const size_t lines = Count("GROUND_MISS up=Y wasOnGround=false pos=(0.000,");
    // Forty steps of 0.05 s make two seconds. Seven or eight lines in that time mean about one per
    // quarter second instead of one per step; the spare line allows for rounding in the summed
    // step times.
    EXPECT_GE(lines, 7u);
    EXPECT_LE(lines, 8u);
    for (const char* file : {"VantaHollow_PosLog.txt", "bin/VantaHollow_PosLog.txt"}) {
        // Opened in binary, since text mode on Windows would turn "\r\n" into "\n" and the
        // line-end count would come out as zero.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(CountOccurrences(text.str(), "GROUND_MISS up=Y"), lines) << file;
        EXPECT_EQ(CountOccurrences(text.str(), "\r\n"), lines) << file;
    }
}

TEST_F(SessionStep, WalkingIntoTheHoleRecoversOnceToTheFloorAtItsEdge) {
    MetaBuilder meta;
    meta.PlayerStart({4, 0, 0});
    Load(HoleLevel(), meta);
    session_.camera.SetAngles(kFacingMinusX, 0.0f);
    Run(20, 0.05f, {});
    ASSERT_TRUE(session_.player.onGround);
    // Into the middle of the hole, then stand still: the height hold keeps
    // the player up for a while, then it falls.
    while (session_.player.pos.x > 0.0f) session_.Step(0.05f, {.moveX = 1});
    // Ten seconds, long enough for the hold to run out, the fall, the recovery and a stretch of
    // standing. That stretch matters: a recovery to a spot over the hole would fall again and
    // raise the counts.
    Run(200, 0.05f, {});
    EXPECT_EQ(Count("FPS session recovery: belowWorld"), 1u);
    // The shorter text matches a recovery for any reason, so together with the check above it
    // shows that belowWorld was the sole one.
    EXPECT_EQ(Count("FPS session recovery"), 1u);
    EXPECT_TRUE(session_.player.onGround);
    EXPECT_NEAR(session_.player.pos.y, 0.0f, 1e-3f);
    // The hole reaches 1 from the centre. The player's centre may lie inside that edge by up to
    // its own radius, since part of its footprint is then still on the floor.
    EXPECT_GE(std::fabs(session_.player.pos.x), 1.0f - session_.tuning.radius - 1e-3f);
}

TEST_F(SessionStep, FallingOutOfTheWorldReturnsToTheSafePosition) {
    LoadRoom({3, 0, 3});
    // Lets the player settle, so that safePos holds a standing position before it is copied.
    Run(5, 0.05f, {});
    const Vec3 safe = session_.safePos;
    session_.player.pos = {3, -10, 3};  // below the floor with nothing under it
    session_.Step(0.05f, {});
    EXPECT_EQ(Count("FPS session recovery: belowWorld"), 1u);
    EXPECT_LT(Horizontal(session_.player.pos, safe), 1e-3f);
    EXPECT_NEAR(session_.player.pos.y, 0.0f, 1e-3f);

    // The step has to notice a NaN position before using it. If NaN survived, the distance below
    // would be NaN and EXPECT_LT would fail.
    session_.player.pos = {std::nanf(""), 0, 0};
    session_.Step(0.05f, {});
    EXPECT_EQ(Count("FPS session recovery: nan"), 1u);
    EXPECT_LT(Horizontal(session_.player.pos, safe), 1e-3f);
}

TEST_F(SessionStep, AfterUnloadTheStepFliesAndPostsNothing) {
    MetaBuilder meta;
    // The box is 50 in each direction, so the player is inside throughout and a volume pass after
    // the unload would post an entry.
    meta.PlayerStart({0, 0, 0}).Entity(R"({"kind":"trigger","pos":[0,0,0],"halfExtents":[50,50,50]})");
    Load(RoomLevel(), meta);
    session_.Unload(nullptr);
    auto& hub = NotificationHub::Instance();
    // Empties the queue before the observer is added, so lines left from loading and unloading are
    // not counted.
    while (hub.Pump(4096) > 0) {
    }
    int seen = 0;
    const int64_t observer = hub.AddObserver("", [&](const Notification&) { ++seen; });
    const Vec3 before = session_.player.pos;
    session_.Step(0.05f, {.moveX = 1, .moveUp = 1});
    hub.Pump(4096);
    // The callback refers to the local variable seen, so the observer has to go before this test
    // returns.
    hub.RemoveObserver(observer);
    EXPECT_EQ(seen, 0);
    EXPECT_GT(session_.player.pos.x - before.x, 0.2f);
    EXPECT_GT(session_.player.pos.y - before.y, 0.2f);
}

// The controller covers 10 units in 10 s, one unit per second. The 0.2 s step is capped to 0.05 s,
// so both its clock and the crate end at 0.05; 0.2 would mean that the raw time had been passed
// on.
TEST_F(SessionStep, MoversAndTriggersRunInsideTheStepWithItsCappedTime) {
    MetaBuilder meta;
    meta.PlayerStart({0, 0, 0})
        .Entity(R"({"kind":"trigger","pos":[0,0,0],"halfExtents":[2,2,2]})")
        .Controller(R"({"id":1,"startPos":[0,0,0],"endPos":[10,0,0],"durationSeconds":10,"loop":false})");
    Load(RoomLevel(), meta);
    BspScene& scene = session_.GetScene();
    BspMetaEntity crate;
    crate.kind = "crate";
    crate.movementControllerId = 1;
    // The crate is added to the loaded scene directly and follows the controller through the
    // matching id 1.
    scene.props.push_back(crate);
    // A step without time returns before the states of movers and triggers are even created.
    session_.Step(0.0f, {});
    EXPECT_TRUE(session_.triggerStates.empty());
    EXPECT_TRUE(scene.movementControllerStates.empty());
    session_.Step(0.2f, {});
    // States run parallel to the META entities: index 0 belongs to the player start and index 1 to
    // the trigger.
    ASSERT_EQ(session_.triggerStates.size(), 2u);
    EXPECT_TRUE(session_.triggerStates[1].inside);
    ASSERT_EQ(scene.movementControllerStates.size(), 1u);
    EXPECT_FLOAT_EQ(scene.movementControllerStates[0].time, 0.05f);
    EXPECT_NEAR(scene.props.back().pos.x, 0.05f, 1e-6f);
}

}  // namespace
}  // namespace VantaHollow::Testing
