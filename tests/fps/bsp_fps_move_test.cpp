// The movement step over one table of situations, run three ways: against a
// brute-force caster over the level's triangles, and through the level-mesh
// raycast on the Y-up level and on its Z-up twin. The three runs must agree
// step by step, the axes exchanged.

#include "fps/bsp_fps_move.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_camera.h"
#include "tests/fps/fps_test_worlds.h"
#include "tests/support/level_fixtures.h"

namespace {

using namespace BrackwenFrameWork;
using namespace VantaHollow::Testing;

// What one step leaves behind. Positions are turned back to Y-up before they are stored, so traces
// from either world can be compared and checked with the same numbers.
struct StepRecord {
    Vec3 pos;  // Y-up coordinates
    float vUp = 0.0f;
    bool onGround = false;
    // Taken from the step's result, while the other fields are read from the player's state after
    // the step.
    bool groundMiss = false;
};
using Trace = std::vector<StepRecord>;

// One row of the table. The rows use designated initializers, which must follow the order of
// declaration, so moving a field here means moving it in the rows too. Fields a row leaves out
// keep these defaults.
struct Scenario {
    std::string_view name;
    LevelBuilder (*level)();
    Vec3 start;  // Y-up
    bool onGround = true;
    float yawDeg = 0.0f;  // 0 walks along +x
    BspFpsMoveInput input{};
    float dt = 0.05f;
    int steps = 1;
    // The cosine of this angle is 0.6. The limit lies between the two ramps in the table: 50
    // degrees must be walkable and 60 must not.
    float slopeDeg = 53.1301f;
    // Starting value of the player's hold timer. A row that sets 1.25 begins with the hold used
    // up, so its first step over a gap already misses the ground.
    float stepHoldTime = 0.0f;
    std::vector<int> jumpAt{};  // a jump is requested before these steps
    // Only sets the flag. The remembered position itself stays at the player state's default,
    // which the corner row expects to be the origin.
    bool lastGroundAtOrigin = false;
    // Receives a Y-up trace whichever world produced it, and is run once for each of the three
    // runs.
    std::function<void(const Trace&)> check;
};

// At the default step of 0.05 s this is 0.2 units a step.
constexpr float kWalk = 4.0f;
// Seconds that a jump request stays pending. It has to outlast the 0.1 s between request and
// landing in the landing row.
constexpr float kJumpRequest = 0.15f;

BspFpsMoveInput Forward(float speed = kWalk) { return BspFpsMoveInput{.forward = 1.0f, .speed = speed}; }

// Plays a scenario from a fresh player and camera, so runs share nothing but the scenario. For the
// Z-up twin the start goes in through SwapYZ and each position comes out through it again, the
// exchange being its own inverse.
Trace RunScenario(const Scenario& s, const RayWorld& world, bool zUp) {
    BspFpsMoveTuning tuning;
    tuning.maxWalkableSlopeDeg = s.slopeDeg;
    BspFpsPlayerState player;
    player.pos = zUp ? SwapYZ(s.start) : s.start;
    player.onGround = s.onGround;
    player.stepHoldTime = s.stepHoldTime;
    player.hasLastGround = s.lastGroundAtOrigin;
    BspFpsCamera camera;
    // The up axis is chosen before the angles are given, so the forward and right vectors passed
    // to the step belong to that axis.
    camera.SetZUp(zUp);
    camera.SetAngles(s.yawDeg * 0.017453292f, 0.0f);
    const Vec3 up = zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    Trace trace;
    for (int i = 0; i < s.steps; ++i) {
        // The request is written before the step is taken, so step i itself can already jump.
        // Writing it afterwards would shift every jump row by one step.
        if (std::find(s.jumpAt.begin(), s.jumpAt.end(), i) != s.jumpAt.end()) player.jumpBuffer = kJumpRequest;
        // A new result for each step, so a groundMiss from an earlier step cannot linger in the
        // trace.
        BspFpsMoveResult result;
        // The callback's context is passed as a non-const pointer, hence the cast on a world that
        // this function only receives as const.
        BspFpsMove(result, tuning, player, s.input, s.dt, up, camera.forward, camera.right, &RayWorld::Callback,
                   const_cast<RayWorld*>(&world), nullptr, nullptr);
        // The step reports its position twice, in the result and in the player state; the two must
        // be identical, not merely close.
        EXPECT_EQ(result.pos.x, player.pos.x);
        trace.push_back({zUp ? SwapYZ(player.pos) : player.pos, player.vUp, player.onGround, result.groundMiss});
    }
    return trace;
}

// A platform 0.75 high over x <= 0 across the room.
LevelBuilder DropLevel() {
    LevelBuilder b = RoomLevel();
    b.AddBox({-10, 0, -10}, {0, 0.75f, 10});
    return b;
}

// A slab whose underside is 2.2 above the floor around the origin.
LevelBuilder CeilingLevel() {
    LevelBuilder b = RoomLevel();
    b.AddBox({-3, 2.2f, -3}, {3, 2.4f, 3});
    return b;
}

// An 88 degree slope rising along +x from x = -2 to x = -1.9.
LevelBuilder SteepLevel() {
    LevelBuilder b = RoomLevel();
    // With a run of only 0.1 the slope still rises 0.1 * tan(88 degrees), about 2.86, so the start
    // halfway along it is well above the floor.
    b.AddRamp({-2, 0, -3}, 0.1f, 6, 88);
    return b;
}

// Surface height of the SteepLevel slope, meaningful only for x from -2 to -1.9. At x = -1.95 it
// is 0.05 * 28.636, about 1.432.
float SteepHeightAt(float x) { return (x + 2.0f) * std::tan(88.0f * 0.017453292f); }

// Index of the first matching step, or -1 when there is none; a caller must rule out -1 before
// indexing with it.
int FirstWhere(const Trace& t, const std::function<bool(const StepRecord&)>& pred) {
    for (std::size_t i = 0; i < t.size(); ++i)
        if (pred(t[i])) return static_cast<int>(i);
    return -1;
}

// Builds the table. The expected numbers are tied to each row's step length and count, so changing
// dt or steps means working the checks out again.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> rows;
    rows.push_back({.name = "walks at the given speed on flat ground",
                    .level = RoomLevel,
                    .start = {0, 0, 0},
                    .input = Forward(),
                    .steps = 20,
                    .check = [](const Trace& t) {
                        // 20 steps of 0.05 s at 4 units a second make 4.0 units.
                        EXPECT_NEAR(t.back().pos.x, 4.0f, 1e-4f);
                        EXPECT_NEAR(t.back().pos.z, 0.0f, 1e-5f);
                        for (const StepRecord& r : t) {
                            EXPECT_TRUE(r.onGround);
                            EXPECT_NEAR(r.pos.y, 0.0f, 1e-5f);
                        }
                    }});
    rows.push_back({.name = "climbs a 0.4 step",
                    .level = StepsLevel,
                    .start = {1, 0, 0},
                    .input = Forward(),
                    .steps = 12,
                    .check = [](const Trace& t) {
                        EXPECT_GT(t.back().pos.x, 3.0f);
                        // The feet come to rest 0.005 above the 0.4 top, and the tolerance is
                        // tight enough to tell 0.405 from 0.4.
                        EXPECT_NEAR(t.back().pos.y, 0.405f, 1e-4f);
                        EXPECT_TRUE(t.back().onGround);
                    }});
    rows.push_back({.name = "a 0.6 step blocks",
                    .level = StepsLevel,
                    .start = {4.3f, 0, 0},
                    .input = Forward(),
                    .steps = 12,
                    .check = [](const Trace& t) {
                        // The feet stop short of the face and stay on the floor.
                        EXPECT_LT(t.back().pos.x, 5.0f);
                        // Exact equality with the position three steps earlier shows that the
                        // player has come to rest and is not still creeping towards the face.
                        EXPECT_EQ(t.back().pos.x, t[t.size() - 4].pos.x);
                        for (const StepRecord& r : t) {
                            EXPECT_LT(r.pos.y, 0.01f);
                            EXPECT_TRUE(r.onGround);
                        }
                    }});
    rows.push_back({.name = "walks up a 50 degree ramp",
                    .level = RampsLevel,
                    .start = {-3, 0, -6.5f},
                    .input = Forward(2.0f),
                    .steps = 30,
                    .check = [](const Trace& t) {
                        // Unhindered on the flat, 30 steps at speed 2 would cover 3 units. Both
                        // height and distance are checked, so neither stalling at the foot nor
                        // passing through the ramp would do.
                        EXPECT_GT(t.back().pos.y, 1.5f);
                        EXPECT_GT(t.back().pos.x, -1.0f);
                        EXPECT_TRUE(t.back().onGround);
                    }});
    rows.push_back({.name = "a 60 degree ramp is not walkable",
                    .level = RampsLevel,
                    .start = {-3, 0, 6.5f},
                    .input = Forward(2.0f),
                    .steps = 30,
                    .check = [](const Trace& t) {
                        // A little height gained at the foot is tolerated. Without the slope limit
                        // the walk would carry on well past x = -1.6.
                        EXPECT_LT(t.back().pos.y, 0.6f);
                        EXPECT_LT(t.back().pos.x, -1.6f);
                    }});
    // Starts in the air 0.02 above the surface with no input, so the single step is decided by the
    // slope limit alone.
    rows.push_back({.name = "with the limit at 89 an 88 degree slope is ground",
                    .level = SteepLevel,
                    .start = {-1.95f, SteepHeightAt(-1.95f) + 0.02f, 0},
                    .onGround = false,
                    .steps = 1,
                    .slopeDeg = 89.0f,
                    .check = [](const Trace& t) {
                        EXPECT_TRUE(t[0].onGround);
                        EXPECT_NEAR(t[0].pos.y, SteepHeightAt(-1.95f), 1e-3f);
                    }});
    rows.push_back({.name = "with the default limit an 88 degree slope is not ground",
                    .level = SteepLevel,
                    .start = {-1.95f, SteepHeightAt(-1.95f) + 0.02f, 0},
                    .onGround = false,
                    .steps = 1,
                    .check = [](const Trace& t) { EXPECT_FALSE(t[0].onGround); }});
    // Nobody moves here: the player stands over the gap for 40 steps, 2 s in all, which leaves
    // room for the hold to run out and for a visible fall after it.
    rows.push_back({.name = "holds the height over a gap for 1.25 s, then misses and falls",
                    .level = HoleLevel,
                    .start = {0, 0, 0},
                    .steps = 40,
                    .check = [](const Trace& t) {
                        const int miss = FirstWhere(t, [](const StepRecord& r) { return r.groundMiss; });
                        // The lines below index the trace with this value. A failed ASSERT leaves
                        // only this lambda; the comparison between the runs still follows.
                        ASSERT_GE(miss, 0);
                        // Held steps: every one before the miss, on ground at the old height.
                        EXPECT_GE(miss * 0.05f, 1.25f - 1e-4f);
                        // One step of slack: 25 held steps make exactly 1.25 s, and rounding in
                        // the summed time may add a 26th.
                        EXPECT_LE(miss * 0.05f, 1.30f + 1e-4f);
                        for (int i = 0; i < miss; ++i) {
                            EXPECT_TRUE(t[i].onGround) << i;
                            EXPECT_EQ(t[i].pos.y, 0.0f) << i;
                        }
                        EXPECT_FALSE(t[miss].onGround);
                        EXPECT_LT(t.back().pos.y, -0.5f);
                        EXPECT_LT(t.back().vUp, 0.0f);
                    }});
    rows.push_back({.name = "a jump is still possible while the height is held",
                    .level = HoleLevel,
                    .start = {0, 0, 0},
                    .steps = 12,
                    .jumpAt = {10},
                    .check = [](const Trace& t) {
                        // After ten steps only 0.5 s of the 1.25 s hold has gone, so the player
                        // still counts as standing when the request comes.
                        EXPECT_TRUE(t[9].onGround);
                        EXPECT_GT(t[10].vUp, 0.0f);
                        EXPECT_GT(t[10].pos.y, 0.0f);
                    }});
    rows.push_back({.name = "follows a 0.75 drop by at most 0.3 a step",
                    .level = DropLevel,
                    .start = {-0.6f, 0.75f, 0},
                    .input = Forward(),
                    .steps = 10,
                    .check = [](const Trace& t) {
                        float prev = 0.75f;
                        for (const StepRecord& r : t) {
                            EXPECT_TRUE(r.onGround);
                            // From 0.75 to the floor this takes at least three steps, for example
                            // 0.3, 0.3 and 0.15, with the player on the ground throughout instead
                            // of falling.
                            EXPECT_LE(prev - r.pos.y, 0.3f + 1e-4f);
                            prev = r.pos.y;
                        }
                        EXPECT_NEAR(t.back().pos.y, 0.0f, 1e-4f);
                    }});
    rows.push_back({.name = "a jump asked 0.1 s before landing fires on landing",
                    .level = RoomLevel,
                    .start = {0, 1.0f, 0},
                    .onGround = false,
                    .dt = 0.02f,
                    .steps = 30,
                    // Falling from 1.0 lands in step 13; the request comes five
                    // steps of 0.02 s before the landing.
                    .jumpAt = {9},
                    .check = [](const Trace& t) {
                        // Pins the landing to step 13. If gravity, dt or the start height changes,
                        // this index, the request in jumpAt and the indices below must move
                        // together.
                        EXPECT_FALSE(t[12].onGround);
                        ASSERT_TRUE(t[13].onGround);
                        // The landing step only lands; the jump comes in the next one. Its speed
                        // of 8 has already lost one step of gravity, giving 7.6.
                        EXPECT_NEAR(t[14].vUp, 8.0f - 20.0f * 0.02f, 1e-4f);
                    }});
    rows.push_back({.name = "a jump 0.12 s after leaving the ground fires, a second in the air does not",
                    .level = HoleLevel,
                    .start = {0, 0, 0},
                    .dt = 0.06f,
                    .steps = 10,
                    .stepHoldTime = 1.25f,
                    .jumpAt = {2, 6},
                    .check = [](const Trace& t) {
                        EXPECT_TRUE(t[0].groundMiss);
                        EXPECT_LT(t[1].vUp, 0.0f);
                        // The row asks for steps of 0.06 s, yet the expected loss is 20 * 0.05,
                        // giving 7.0: the step is expected to cap its time at 0.05 s.
                        EXPECT_NEAR(t[2].vUp, 8.0f - 20.0f * 0.05f, 1e-4f);
                        // Each step must be slower than the one before. A second jump, from the
                        // request at step 6, would throw the speed back up and break the sequence.
                        for (int i = 3; i < 10; ++i) EXPECT_LT(t[i].vUp, t[i - 1].vUp) << i;
                    }});
    rows.push_back({.name = "a jump under a low ceiling stops 0.05 below it",
                    .level = CeilingLevel,
                    .start = {0, 0, 0},
                    .steps = 30,
                    .jumpAt = {0},
                    .check = [](const Trace& t) {
                        float top = 0.0f;
                        for (const StepRecord& r : t) top = std::max(top, r.pos.y);
                        // The head is 1.75 above the feet, so the feet peak at 2.2 - 0.05 - 1.75 =
                        // 0.4. Unhindered, a speed of 8 against gravity 20 would rise 1.6.
                        EXPECT_NEAR(top + 1.75f, 2.2f - 0.05f, 1e-4f);
                        EXPECT_TRUE(t.back().onGround);
                        EXPECT_NEAR(t.back().pos.y, 0.0f, 1e-4f);
                    }});
    rows.push_back({.name = "sliding along a wall met at 45 degrees keeps the tangential part",
                    .level = RoomLevel,
                    .start = {8.5f, 0, 0},
                    .yawDeg = 45.0f,
                    .input = Forward(),
                    .steps = 30,
                    .check = [](const Trace& t) {
                        EXPECT_LT(t.back().pos.x, 10.0f - 0.2f);
                        // The part of a 0.2 step that runs along the wall, 0.2 * 0.7071 or about
                        // 0.141. The check compares steps 19 and 29, by which time the wall has
                        // been reached, so only sliding is measured.
                        const float along = kWalk * 0.05f * std::sqrt(0.5f);
                        EXPECT_NEAR(t[29].pos.z - t[19].pos.z, 10 * along, 1e-3f);
                        EXPECT_NEAR(t[29].pos.x, t[19].pos.x, 1e-3f);
                    }});
    rows.push_back({.name = "a player wedged in a corner goes back to its last ground",
                    .level = RoomLevel,
                    .start = {9.95f, 1.0f, 9.95f},
                    .onGround = false,
                    .steps = 1,
                    .lastGroundAtOrigin = true,
                    .check = [](const Trace& t) {
                        // The recovery is a full reset and not just a move: the player, in the air
                        // before the step, is standing at the remembered spot with no vertical
                        // speed.
                        EXPECT_TRUE(t[0].onGround);
                        EXPECT_EQ(t[0].pos.x, 0.0f);
                        EXPECT_EQ(t[0].pos.y, 0.0f);
                        EXPECT_EQ(t[0].vUp, 0.0f);
                    }});
    return rows;
}

// Compares two traces step by step. The flags must match exactly, so a landing or a miss that
// comes one step earlier in one run fails even when the positions are close. The vertical speed is
// not compared.
void ExpectSameTrace(const Trace& a, const Trace& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i].pos.x, b[i].pos.x, tolerance);
        EXPECT_NEAR(a[i].pos.y, b[i].pos.y, tolerance);
        EXPECT_NEAR(a[i].pos.z, b[i].pos.z, tolerance);
        EXPECT_EQ(a[i].onGround, b[i].onGround);
        EXPECT_EQ(a[i].groundMiss, b[i].groundMiss);
    }
}

// Builds three worlds from one level, plays the scenario in each, checks each trace against the
// row's own expectations and then compares the traces with one another.
TEST(BspFpsMove, SituationsAgainstTrianglesAndTheLevelInBothUpAxes) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        const LevelBuilder level = s.level();
        const TriangleSoupWorld soup(level);
        const LevelMeshWorld yUp(level, false);
        const LevelMeshWorld zUp(level, true);
        // A level mesh that failed to build would make the later checks fail for reasons unrelated
        // to movement, so the test stops here instead.
        ASSERT_TRUE(yUp.Valid());
        ASSERT_TRUE(zUp.Valid());

        const Trace bySoup = RunScenario(s, soup, false);
        const Trace byLevel = RunScenario(s, yUp, false);
        const Trace byTwin = RunScenario(s, zUp, true);
        {
            SCOPED_TRACE("triangles");
            s.check(bySoup);
        }
        {
            SCOPED_TRACE("level, Y up");
            s.check(byLevel);
        }
        {
            SCOPED_TRACE("level, Z up");
            s.check(byTwin);
        }
        // The level run is compared with both others, which also ties the triangles to the twin,
        // within the sum of the two tolerances.
        ExpectSameTrace(byLevel, byTwin, 1e-4f);
        ExpectSameTrace(bySoup, byLevel, 1e-4f);
    }
}

}  // namespace
