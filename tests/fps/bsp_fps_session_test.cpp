// The session: loading with the player start, reload and unload, explicit
// placement, recovery, the slope setter, mouse look, the trigger sounds'
// unloading, the spawn de-overlap and the session's raycasts.

#include "fps/bsp_fps_session.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sound_registry.h"
#include "fps/bsp_fps_spawn.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/fps/fps_test_worlds.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;
using namespace BrackwenFrameWork;

// Compares component by component. A tolerance of 0 asks for exact equality, which the tests use
// where a value must be a plain copy, and a NaN component fails at any tolerance.
void BspFpsSessionExpectVec(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Shared base of the file tests. Level writes the files a session loads, Lines reads the log back,
// and FloorRayHits checks the scene's raycast first, so that a broken ray is not mistaken for a
// broken snap.
class FpsSession : public LevelFilesTest {
protected:
    // A level at relative with its META document beside it (none when empty).
    std::string Level(const std::string& relative, const MetaBuilder* meta, LevelBuilder builder, bool zUp = false) {
        // The builder comes by value, so turning on the exchange here leaves the caller's builder
        // y up.
        builder.exchangeYZ = zUp;
        // The sidecar's name is the whole level name with .json after it, as in
        // maps/room.vhbsp.json. With a null meta nothing is written here, so a level that must
        // lack one needs a name no earlier call gave a sidecar.
        if (meta) Write(relative + ".json", meta->Text());
        return Write(relative, builder.Bytes()).string();
    }

    // Whole lines starting with the prefix, in log order. The log keeps growing through a test, so
    // a caller that wants only new lines has to compare with the count it took before, as the
    // de-overlap test does.
    std::vector<std::string> Lines(std::string_view prefix) const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }

    // The tests below stand on the scene's own world raycast: straight down
    // from 2 above the origin it meets the room's floor, 2 away.
    static ::testing::AssertionResult FloorRayHits(const BspFpsSession& session) {
        // Taking the up axis from the session makes the same ray serve both kinds of level: it
        // starts at (0, 2, 0) with y up and at (0, 0, 2) with z up.
        const Vec3 up = session.Up();
        const WorldRaycastHit hit =
            session.GetScene().RaycastWorld({up.x * 2, up.y * 2, up.z * 2}, {-up.x, -up.y, -up.z}, 10.0f, false);
        if (!hit.hit) return ::testing::AssertionFailure() << "the ray down to the floor missed";
        // A hit alone is not enough: a surface nearer or farther than the floor would also stop
        // the ray, so the distance has to be 2 within 0.0001.
        if (std::fabs(hit.distance - 2.0f) > 1e-4f)
            return ::testing::AssertionFailure() << "the ray down met something " << hit.distance << " away";
        return ::testing::AssertionSuccess();
    }
};

// A start with every placement field written out. yOffset is a single height along the up axis,
// while offset is a vector in the level's own axes, so a caller with a Z-up level must exchange
// pos and offset but not yOffset.
std::string StartEntity(Vec3 pos, float yawDeg, float yOffset, Vec3 offset) {
    return R"({"type":1,"kind":"player_start","pos":)" + JsonVec3(pos) + R"(,"yawDeg":)" + std::to_string(yawDeg) +
           R"(,"yOffset":)" + std::to_string(yOffset) + R"(,"offset":)" + JsonVec3(offset) + "}";
}

TEST_F(FpsSession, LoadStartsAtTheFirstPlayerStartInBothUpAxes) {
    // Over the room's hole nothing lies below, so the start's snap finds no
    // ground and the offsets show unchanged.
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        // Places are written y up and exchanged for the Z-up twin, so one set of numbers serves
        // both rounds.
        const auto level = [&](Vec3 v) { return zUp ? SwapYZ(v) : v; };
        MetaBuilder meta;
        // The crate comes before the starts and a second start follows at (5, 0, 5). A load that
        // took the first entity of any type, or the last start, would end at a different place.
        meta.Entity(R"({"type":2,"kind":"crate","pos":[3,0,3]})")
            .Entity(StartEntity(level({0.5f, 1.0f, -0.5f}), 90.0f, 0.5f, level({0.1f, 0.0f, 0.1f})))
            .Entity(StartEntity(level({5, 0, 5}), 0.0f, 0.0f, {}));
        const std::string path = Level(zUp ? "maps/twin.vhbsp" : "maps/hole.vhbsp", &meta, HoleLevel(), zUp);

        BspFpsSession session;
        std::string error;
        ASSERT_TRUE(session.Load(nullptr, path, &error)) << error;
        EXPECT_TRUE(session.IsLevelLoaded());
        EXPECT_EQ(session.zUp, zUp);
        EXPECT_EQ(session.camera.zUp, zUp);
        // Position, yOffset along up and offset add up: 0.5 + 0.1 = 0.6, 1.0 + 0.5 + 0 = 1.5 and
        // -0.5 + 0.1 = -0.4. In the Z-up twin the 1.5 is found in z.
        BspFpsSessionExpectVec(session.player.pos, level({0.6f, 1.5f, -0.4f}));
        // The document gives the yaw in degrees and the camera holds radians: 90 degrees become
        // 1.5707963.
        EXPECT_NEAR(session.camera.yaw, 1.5707963f, 1e-6f);
        EXPECT_EQ(session.camera.pitch, 0.0f);
        // The basis follows the start's yaw: a quarter turn looks along the
        // horizontal axis that is not x.
        BspFpsSessionExpectVec(session.camera.forward, zUp ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
        EXPECT_FALSE(session.player.onGround);
        EXPECT_FALSE(session.player.hasLastGround);
        EXPECT_EQ(session.loadedPath, path);
        EXPECT_TRUE(session.hasSafePos);
        // A load records the safe position itself, as an exact copy of where the player ended up,
        // so Recover works before SetPlayerPos has been called.
        BspFpsSessionExpectVec(session.safePos, session.player.pos, 0);
        EXPECT_EQ(session.safeYaw, session.camera.yaw);
    }
}

// The same load with a floor below. The start hangs 1.5 above it, so a load that skipped the snap
// would leave the player in the air with onGround false. The safe position must be the snapped
// one.
TEST_F(FpsSession, LoadSnapsTheStartToTheFloor) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        const auto level = [&](Vec3 v) { return zUp ? SwapYZ(v) : v; };
        MetaBuilder meta;
        meta.PlayerStart(level({2, 1.5f, -3}));
        BspFpsSession session;
        ASSERT_TRUE(session.Load(nullptr, Level(zUp ? "maps/twin.vhbsp" : "maps/room.vhbsp", &meta, RoomLevel(), zUp)));
        ASSERT_TRUE(FloorRayHits(session));
        BspFpsSessionExpectVec(session.player.pos, level({2, 0, -3}));
        EXPECT_TRUE(session.player.onGround);
        EXPECT_EQ(session.player.vUp, 0.0f);
        BspFpsSessionExpectVec(session.safePos, session.player.pos, 0);
    }
}

TEST_F(FpsSession, LoadFailuresKeepThePlayerCameraAndPath) {
    MetaBuilder start;
    start.PlayerStart({2, 0, 2});
    const std::string good = Level("maps/good.vhbsp", &start, RoomLevel());
    MetaBuilder noStart;
    // A sidecar that exists but holds no entity of type 1. Its error names the sidecar's path,
    // while the level without a sidecar gets a text saying that none was found.
    noStart.Entity(R"({"type":2,"kind":"crate","pos":[3,0,3]})");
    const std::string withoutStart = Level("maps/nostart.vhbsp", &noStart, RoomLevel());
    const std::string withoutMeta = Level("maps/nometa.vhbsp", nullptr, RoomLevel());

    BspFpsSession session;
    ASSERT_TRUE(session.Load(nullptr, good));
    // Angles and position are moved off what the load set. If a failed load put the player back at
    // the start (2, 0, 2) or reset the camera, expectKept would see it.
    session.camera.SetAngles(0.7f, 0.1f);
    session.player.pos = {1, 2, 3};

    const auto expectKept = [&] {
        BspFpsSessionExpectVec(session.player.pos, {1, 2, 3}, 0);
        EXPECT_EQ(session.camera.yaw, 0.7f);
        EXPECT_EQ(session.loadedPath, good);
    };
    std::string error;
    EXPECT_FALSE(session.Load(nullptr, withoutStart, &error));
    // Stops the test here when the scene has no sidecar path, since the next line dereferences the
    // optional.
    ASSERT_TRUE(session.GetScene().metaPath.has_value());
    EXPECT_EQ(error, "Missing playerStart entity (type=1) in VHBSP_META1: " + session.GetScene().metaPath->string());
    expectKept();
    // The scene stays as its load left it: a level without a start.
    EXPECT_TRUE(session.IsLevelLoaded());

    EXPECT_FALSE(session.Load(nullptr, withoutMeta, &error));
    EXPECT_EQ(error, "Missing playerStart entity (type=1) in VHBSP_META1 (meta sidecar not found)");
    expectKept();

    // Empties the text of the failure before, so the comparison below can only pass with what this
    // load writes.
    error.clear();
    EXPECT_FALSE(session.Load(nullptr, (root_ / "maps/none.vhbsp").string(), &error));
    // The session passes the scene's own error on unchanged. A separate scene loading the same
    // absent file supplies the expected text, so the wording is not repeated here.
    BspScene reference;
    std::string sceneError;
    ASSERT_FALSE(reference.Load(nullptr, root_ / "maps/none.vhbsp", &sceneError));
    EXPECT_EQ(error, sceneError);
    expectKept();
    // Without an error text only the result reports the failure.
    EXPECT_FALSE(session.Load(nullptr, withoutStart, nullptr));

    // Reload loads the remembered level again.
    ASSERT_TRUE(session.Reload(nullptr, &error)) << error;
    // loadedPath still names the good level after four failed loads, so Reload returns to it and
    // places the player at its start again, away from the (1, 2, 3) set by hand.
    BspFpsSessionExpectVec(session.player.pos, {2, 0, 2}, 1e-4f);
}

TEST_F(FpsSession, UnloadResetsThePlayerAndCameraAndReloadNeedsALoad) {
    MetaBuilder start;
    start.PlayerStart({2, 0, 2});
    // Written z up on purpose: only then does a false zUp on session and camera after Unload show
    // a reset and not just the value they began with.
    const std::string path = Level("maps/room.vhbsp", &start, RoomLevel(), true);
    BspFpsSession session;
    std::string error;
    EXPECT_FALSE(session.Reload(nullptr, &error));
    EXPECT_EQ(error, "No loaded path to reload");

    // The player's choices are set before the load, so they have to outlast a load, a reload and
    // an unload to pass the checks at the end.
    session.noclip = true;
    session.debugGroundProbes = true;
    session.SetMaxWalkableSlopeDeg(30.0f);
    ASSERT_TRUE(session.Load(nullptr, path));
    ASSERT_TRUE(session.Reload(nullptr));
    EXPECT_EQ(session.UnloadCount(), 0u);  // a reload does not unload
    // Dirties movement and look state that the load left at rest, so that each reset expected
    // after Unload is a visible change.
    session.camera.mouseLook.active = true;
    session.player.vUp = 3.0f;
    session.upHeld = true;
    session.groundMissLogCooldown = 0.2f;

    session.Unload(nullptr);
    EXPECT_EQ(session.UnloadCount(), 1u);
    EXPECT_FALSE(session.IsLevelLoaded());
    EXPECT_FALSE(session.loadedPath.has_value());
    EXPECT_FALSE(session.zUp);
    EXPECT_FALSE(session.hasSafePos);
    EXPECT_FALSE(session.upHeld);
    EXPECT_EQ(session.groundMissLogCooldown, 0.0f);
    BspFpsSessionExpectVec(session.player.pos, {}, 0);
    EXPECT_EQ(session.player.vUp, 0.0f);
    EXPECT_FALSE(session.player.hasLastGround);
    EXPECT_FALSE(session.camera.zUp);
    EXPECT_FALSE(session.camera.mouseLook.active);
    // The camera's basis is reset along with its flags: it looks along +z, the direction a yaw of
    // 90 degrees gives with y up.
    BspFpsSessionExpectVec(session.camera.forward, {0, 0, 1}, 0);
    // What the player chose survives.
    EXPECT_TRUE(session.noclip);
    EXPECT_TRUE(session.debugGroundProbes);
    EXPECT_EQ(session.GetMaxWalkableSlopeDeg(), 30.0f);

    // Unload forgot the path, so Reload fails with the same text as on a new session. It also has
    // to accept a null error pointer, and a ray cast without a level is a miss.
    EXPECT_FALSE(session.Reload(nullptr, &error));
    EXPECT_EQ(error, "No loaded path to reload");
    EXPECT_FALSE(session.Reload(nullptr, nullptr));
    EXPECT_EQ(session.RaycastWorld({0, 1, 0}, {0, -1, 0}, 10).hit, false);
}

// The physics world's sleepers probe the level again when this count or the
// unload count changes, so a reload (which does not unload) must change it.
TEST_F(FpsSession, EveryLoadAndReloadCountsEvenOneThatFails) {
    MetaBuilder start;
    start.PlayerStart({2, 0, 2});
    const std::string path = Level("maps/room.vhbsp", &start, RoomLevel());
    BspFpsSession session;
    EXPECT_EQ(session.LoadCount(), 0u);
    ASSERT_TRUE(session.Load(nullptr, path));
    EXPECT_EQ(session.LoadCount(), 1u);
    ASSERT_TRUE(session.Reload(nullptr));
    EXPECT_EQ(session.LoadCount(), 2u);
    // No file has this name, so the load fails, yet the count still goes from 2 to 3. Code that
    // compares the count may therefore see a change although no new level came in.
    EXPECT_FALSE(session.Load(nullptr, path + ".missing"));
    EXPECT_EQ(session.LoadCount(), 3u);
    session.Unload(nullptr);
    // Unload leaves this count alone and raises its own, so whoever watches for level changes has
    // to compare both.
    EXPECT_EQ(session.LoadCount(), 3u);
}

// A new session holds 53.1301, which is what an ignored input must leave behind. The sign is
// judged before the clamp: -5 is dropped and not raised to 1, while 0.5 is positive and does
// become 1.
TEST(FpsSessionSlope, SetterIgnoresNonPositiveAndClamps) {
    struct Case {
        std::string_view name;
        float input, stored;
    };
    const Case cases[] = {
        {"zero is ignored", 0.0f, 53.1301f},
        {"negative is ignored", -5.0f, 53.1301f},
        {"NaN is ignored", std::numeric_limits<float>::quiet_NaN(), 53.1301f},
        {"above 89 is clamped", 95.0f, 89.0f},
        {"below 1 is raised", 0.5f, 1.0f},
        {"in range is kept", 30.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so an ignored input is compared with the default and not
        // with what the case before stored.
        BspFpsSession session;
        session.SetMaxWalkableSlopeDeg(c.input);
        EXPECT_EQ(session.GetMaxWalkableSlopeDeg(), c.stored);
    }
}

TEST_F(FpsSession, RecoverReturnsToTheSafePositionOrTheWorldCentre) {
    MetaBuilder start;
    start.PlayerStart({0, 0, 0});
    const std::string path = Level("maps/hole.vhbsp", &start, HoleLevel());
    BspFpsSession session;
    ASSERT_TRUE(session.Load(nullptr, path));

    // Over the hole there is nothing to snap to: the safe position as taken.
    session.camera.SetAngles(0.4f, 0.2f);
    // Records the safe position together with the camera's angles at this moment, so SetAngles has
    // to come first. The lines after it then spoil position, speed, air time and angles, and
    // Recover must undo them all.
    session.SetPlayerPos(0.5f, 1.0f, 0.5f, false);
    session.player.pos = {7, -30, 7};
    session.player.vUp = -12.0f;
    session.player.airTime = 3.0f;
    session.camera.SetAngles(2.0f, -1.0f);
    session.Recover("belowWorld");
    BspFpsSessionExpectVec(session.player.pos, {0.5f, 1.0f, 0.5f}, 0);
    EXPECT_EQ(session.player.vUp, 0.0f);
    EXPECT_EQ(session.player.airTime, 0.0f);
    EXPECT_EQ(session.camera.yaw, 0.4f);
    EXPECT_EQ(session.camera.pitch, 0.2f);
    // The reason goes into the log as given, and one recovery writes exactly one line.
    EXPECT_EQ(Lines("FPS session recovery:"), std::vector<std::string>{"FPS session recovery: belowWorld"});

    // Without one: the world centre, angles kept, and no line without a reason.
    session.hasSafePos = false;
    session.camera.SetAngles(2.0f, -1.0f);
    session.Recover(nullptr);
    const BspScene& scene = session.GetScene();
    EXPECT_EQ(session.player.pos.x, scene.worldCenter.x);
    EXPECT_EQ(session.player.pos.z, scene.worldCenter.z);
    EXPECT_EQ(session.camera.yaw, 2.0f);
    EXPECT_EQ(session.camera.pitch, -1.0f);
    // Recovering to the centre records that place as the new safe position, so the next recovery
    // has one to return to.
    EXPECT_TRUE(session.hasSafePos);
    // Still the one line from the first recovery: the null reason added none.
    EXPECT_EQ(Lines("FPS session recovery:").size(), 1u);
}

// The fallback to the centre also snaps. Only the height comes from the floor; x and z come from
// the scene's centre and not from the (5, 5) where the player fell.
TEST_F(FpsSession, RecoverWithoutSafePositionSnapsAtTheWorldCentre) {
    MetaBuilder start;
    start.PlayerStart({2, 0, 2});
    const std::string path = Level("maps/room.vhbsp", &start, RoomLevel());
    BspFpsSession session;
    ASSERT_TRUE(session.Load(nullptr, path));
    ASSERT_TRUE(FloorRayHits(session));
    session.hasSafePos = false;
    session.player.pos = {5, -50, 5};
    session.Recover("nan");
    BspFpsSessionExpectVec(session.player.pos,
                           {session.GetScene().worldCenter.x, 0.0f, session.GetScene().worldCenter.z});
    EXPECT_TRUE(session.player.onGround);
}

TEST_F(FpsSession, SetPlayerPosSnapsWhenAskedAndNeverRecordsANonFinitePosition) {
    MetaBuilder start;
    start.PlayerStart({0, 0, 0});
    const std::string path = Level("maps/room.vhbsp", &start, RoomLevel());
    BspFpsSession session;
    ASSERT_TRUE(session.Load(nullptr, path));
    // Leftovers of a jump. A placement has to clear them, or the player would carry the old upward
    // speed and held key to the new place.
    session.upHeld = true;
    session.player.vUp = 4.0f;
    session.player.onGround = true;

    session.SetPlayerPos(3, 2, -3, false);
    BspFpsSessionExpectVec(session.player.pos, {3, 2, -3}, 0);
    // Without the snap the player hangs 2 above the floor, so onGround must drop even though it
    // was true before the call.
    EXPECT_FALSE(session.player.onGround);
    EXPECT_EQ(session.player.vUp, 0.0f);
    EXPECT_FALSE(session.upHeld);
    BspFpsSessionExpectVec(session.safePos, {3, 2, -3}, 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The player does take the bad position, but the safe one stays at (3, 2, -3). Were it
    // overwritten, Recover would put the NaN straight back.
    session.SetPlayerPos(nan, 1, std::numeric_limits<float>::infinity(), true);
    EXPECT_TRUE(std::isnan(session.player.pos.x));
    BspFpsSessionExpectVec(session.safePos, {3, 2, -3}, 0);
    session.Recover("nan");
    // Back above the safe position, snapped to the floor.
    ASSERT_TRUE(FloorRayHits(session));
    // The snap changes the height alone, 2 down to 0, so x and z are compared exactly.
    EXPECT_EQ(session.player.pos.x, 3.0f);
    EXPECT_EQ(session.player.pos.z, -3.0f);
    EXPECT_EQ(session.player.pos.y, 0.0f);

    session.SetPlayerPos(-4, 3, 4, true);
    BspFpsSessionExpectVec(session.player.pos, {-4, 0, 4});
    EXPECT_TRUE(session.player.onGround);
    // What is recorded is the place after the snap, at height 0, and not the height of 3 that was
    // asked for.
    BspFpsSessionExpectVec(session.safePos, {-4, 0, 4});
}

TEST_F(FpsSession, EverySnapLandsOnTheFirstFloorBelowThePlaceAsked) {
    // The level start, SetPlayerPos with snap and recovery to the safe
    // position share one snap. Places written y up, exchanged for the Z-up
    // twin.
    std::vector<FloorBelowPlace> cases(RoofAndBalconyFloors().begin(), RoofAndBalconyFloors().end());
    // Nothing below: the highest surface of that column, as before.
    cases.push_back({"under the whole level: the highest surface there", {7, -30, 0}, 3.8f});
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        const auto level = [&](Vec3 v) { return zUp ? SwapYZ(v) : v; };
        for (const FloorBelowPlace& c : cases) {
            SCOPED_TRACE(c.name);
            // The expected place keeps the x and z asked for and takes its height from the table.
            // For the last case that means (7, -30, 0) ends at (7, 3.8, 0).
            const Vec3 want = level({c.place.x, c.floorUp, c.place.z});
            MetaBuilder meta;
            meta.PlayerStart(level(c.place));
            BspFpsSession session;
            std::string error;
            ASSERT_TRUE(session.Load(
                nullptr, Level(zUp ? "maps/roofs_z.vhbsp" : "maps/roofs.vhbsp", &meta, RoofAndBalconyLevel(), zUp),
                &error))
                << error;
            BspFpsSessionExpectVec(session.player.pos, want);
            EXPECT_TRUE(session.player.onGround);

            const Vec3 asked = level(c.place);
            // Moves the player away, and the safe position with it, so the checks below cannot
            // pass on what the load left behind.
            session.SetPlayerPos(0, 0, 0, false);
            session.SetPlayerPos(asked.x, asked.y, asked.z, true);
            BspFpsSessionExpectVec(session.player.pos, want);
            EXPECT_TRUE(session.player.onGround);

            // Fallen out of the level: back to the safe position, on the same
            // floor.
            session.player.pos = level({0, -40, 0});
            // The height recorded as safe is already that of the floor, so this also shows that a
            // snap from a place on a floor stays on it and does not drop to the one below.
            session.Recover("belowWorld");
            BspFpsSessionExpectVec(session.player.pos, want);
        }
    }
}

// ---- Trigger sounds -------------------------------------------------------------

struct UnloadRecord {
    int64_t id;
    bool mutexHeld;
};
// Global because the unloader hook is a plain function without a user pointer. It outlives each
// test, so the fixture clears it in SetUp.
std::vector<UnloadRecord> g_unloads;

// Stands in for the real unloader: it frees nothing and notes the id and whether the audio mutex
// was held during the call.
void RecordUnload(int64_t id) {
    // Another thread cannot take the mutex while the session holds it.
    bool taken = false;
    // The probe needs its own thread, since calling try_lock on a std::mutex the calling thread
    // already owns is undefined behaviour. try_lock does not wait, so the join returns even while
    // the session holds the mutex, and only after it may taken be read.
    std::thread probe([&] {
        std::mutex& m = Game::GetAudioRegistries().audioMutex;
        taken = m.try_lock();
        if (taken) m.unlock();
    });
    probe.join();
    g_unloads.push_back({id, !taken});
}

// Swaps in RecordUnload for the length of a test. The hook belongs to no session, so TearDown has
// to clear it again or it would outlast the test.
class FpsSessionSounds : public FpsSession {
protected:
    void SetUp() override {
        FpsSession::SetUp();
        g_unloads.clear();
        SetBspFpsSoundUnloaderForTesting(&RecordUnload);
    }
    void TearDown() override {
        SetBspFpsSoundUnloaderForTesting(nullptr);
        FpsSession::TearDown();
    }
    // Three states but two sounds: the default one in the middle must cause no unload call, so the
    // tests expect two records, 3 and then 7.
    static std::vector<BspFpsTriggerState> Triggers() {
        return {{.soundId = 3, .cooldown = 1.0f}, {}, {.soundId = 7, .cooldown = 2.0f, .stopOnExit = true}};
    }
};

TEST_F(FpsSessionSounds, LoadAndUnloadFreeTriggerSoundsWithTheAudioMutexHeld) {
    BspFpsSession session;
    session.triggerStates = Triggers();
    // A failed load has already let the sounds go; the states stay, cleared.
    EXPECT_FALSE(session.Load(nullptr, (root_ / "missing.vhbsp").string()));
    ASSERT_EQ(g_unloads.size(), 2u);
    EXPECT_EQ(g_unloads[0].id, 3);
    EXPECT_EQ(g_unloads[1].id, 7);
    EXPECT_TRUE(g_unloads[0].mutexHeld);
    EXPECT_TRUE(g_unloads[1].mutexHeld);
    // A failed load keeps the list's length and resets each entry, unlike Unload and a successful
    // load, which empty the list.
    ASSERT_EQ(session.triggerStates.size(), 3u);
    for (const BspFpsTriggerState& s : session.triggerStates) {
        EXPECT_EQ(s.soundId, -1);
        EXPECT_EQ(s.cooldown, 0.0f);
        EXPECT_FALSE(s.stopOnExit);
    }
    // The mutex is free again afterwards.
    ASSERT_TRUE(Game::GetAudioRegistries().audioMutex.try_lock());
    Game::GetAudioRegistries().audioMutex.unlock();

    g_unloads.clear();
    // The failed load reset the states to soundId -1, so they are filled again; otherwise Unload
    // would have nothing to free.
    session.triggerStates = Triggers();
    session.Unload(nullptr);
    ASSERT_EQ(g_unloads.size(), 2u);
    EXPECT_EQ(g_unloads[1].id, 7);
    EXPECT_TRUE(g_unloads[0].mutexHeld && g_unloads[1].mutexHeld);
    EXPECT_TRUE(session.triggerStates.empty());
}

TEST_F(FpsSessionSounds, ASuccessfulLoadEmptiesTheTriggerStates) {
    MetaBuilder start;
    start.PlayerStart({0, 0, 0});
    const std::string path = Level("maps/room.vhbsp", &start, RoomLevel());
    BspFpsSession session;
    session.triggerStates = Triggers();
    ASSERT_TRUE(session.Load(nullptr, path));
    EXPECT_EQ(g_unloads.size(), 2u);
    EXPECT_TRUE(session.triggerStates.empty());
}

// ---- Spawn de-overlap -------------------------------------------------------------

TEST_F(FpsSession, SpawnDeOverlapLiftsBoxByBoxAtMostEightTimes) {
    // A column of ten unit boxes standing on the room's floor around the origin.
    std::vector<ColliderBox> column;
    // Box i spans heights i to i + 1, so each box begins where the one below ends and a lift out
    // of one lands inside the next.
    for (int i = 0; i < 10; ++i) column.push_back({{-1, static_cast<float>(i), -1}, {1, static_cast<float>(i + 1), 1}});
    const std::vector<ColliderBox> three(column.begin(), column.begin() + 3);
    const std::vector<ColliderBox> floating{{{-1, 1, -1}, {1, 2, 1}}};
    const LevelBuilder room = RoomLevel();
    // The snap's rays see only the room's mesh and not the collider boxes. That is why a snap can
    // land inside a box and has to be turned down.
    const LevelMeshWorld world(room, false);

    struct Case {
        std::string_view name;
        std::vector<ColliderBox> boxes;
        Vec3 start;
        bool levelLoaded;
        int lifts;
        Vec3 end;
        std::string line;
    };
    // Each lift ends 0.35 above the top of the box it leaves. From 0.5 in the stack of three:
    // 1.35, 2.35, 3.35, then free. In the column of ten the eighth lift ends at 8.35, still inside
    // the ninth box, and the climbing stops there. The start at x 1.005 counts as inside because
    // the side at 1 reaches to 1.01. The floating box gives 1.5 to 2.35, and the floor at 0 lies
    // outside it, so that snap is taken.
    const Case cases[] = {
        {"no boxes: nothing happens", {}, {0, 0.5f, 0}, true, 0, {0, 0.5f, 0}, ""},
        {"outside every box", three, {5, 0, 5}, true, 0, {5, 0, 5}, ""},
        {"a stack is climbed box by box; the snap would fall back inside and is not taken",
         three,
         {0, 0.5f, 0},
         true,
         3,
         {0, 3.35f, 0},
         "FPS session spawn de-overlap applied: pos=(0.000, 3.350, 0.000)"},
        {"at most eight lifts",
         column,
         {0, 0.5f, 0},
         true,
         8,
         {0, 8.35f, 0},
         "FPS session spawn de-overlap applied: pos=(0.000, 8.350, 0.000)"},
        {"the bounds count 0.01 wider",
         three,
         {1.005f, 0.5f, 0},
         true,
         3,
         {1.005f, 3.35f, 0},
         "FPS session spawn de-overlap applied: pos=(1.005, 3.350, 0.000)"},
        {"no level: lifted, neither snapped nor logged", three, {0, 0.5f, 0}, false, 3, {0, 3.35f, 0}, ""},
        {"lifted off a floating box, then snapped to the floor below it",
         floating,
         {0, 1.5f, 0},
         true,
         1,
         {0, 0, 0},
         "FPS session spawn de-overlap applied: pos=(0.000, 0.000, 0.000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log runs on from case to case, so each one is judged by the lines it adds.
        const std::size_t before = Lines("FPS session spawn").size();
        BspFpsPlayerState player;
        player.pos = c.start;
        // An upward speed to lose: after at least one lift it must be 0, or the player would go on
        // rising from the new place.
        player.vUp = 2.0f;
        player.onGround = true;
        // The callback's user pointer is not const while the world is, hence the cast. The return
        // value is the number of lifts, which stays 0 when no box holds the player.
        EXPECT_EQ(BspFpsSpawnDeOverlap(player, {0, 1, 0}, c.boxes, c.levelLoaded, room.WorldMin(), room.WorldMax(),
                                       &RayWorld::Callback, const_cast<LevelMeshWorld*>(&world)),
                  c.lifts);
        BspFpsSessionExpectVec(player.pos, c.end);
        const std::vector<std::string> lines = Lines("FPS session spawn");
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), before);
        } else {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.line);
        }
        if (c.lifts > 0) {
            EXPECT_EQ(player.vUp, 0.0f);
        }
    }
}

// ---- Raycasts ---------------------------------------------------------------------

BspMetaEntity Prop(std::string kind) {
    BspMetaEntity e;
    e.kind = std::move(kind);
    return e;
}

TEST(FpsSessionRaycasts, DynamicPropHitReadsThePropKind) {
    BspFpsSession session;
    BspScene& scene = session.GetScene();
    // Filled in by hand without a load, since the check needs only the list. A hit's propIndex
    // counts into this order, so index 5 is the first one past its end.
    scene.props = {Prop("dynamic_object"), Prop("Dynamic-Prop"), Prop("mydynamicthing"), Prop("crate"), Prop("dynamo")};
    struct Case {
        std::string_view name;
        WorldRaycastHit hit;
        bool dynamic;
    };
    // A prop counts as dynamic when its kind contains "dynamic" in any letter case; "dynamo"
    // shares only the first letters. The miss carries index 0, a dynamic prop, so the hit flag has
    // to be looked at as well as the kind.
    const Case cases[] = {
        {"a level kind", {.hit = true, .propIndex = 0}, true},
        {"any letter case", {.hit = true, .propIndex = 1}, true},
        {"inside a longer word", {.hit = true, .propIndex = 2}, true},
        {"a static prop", {.hit = true, .propIndex = 3}, false},
        {"a near miss of the word", {.hit = true, .propIndex = 4}, false},
        {"a miss", {.hit = false, .propIndex = 0}, false},
        {"no prop", {.hit = true, .propIndex = -1}, false},
        {"past the prop list", {.hit = true, .propIndex = 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session.IsDynamicPropHit(c.hit), c.dynamic);
    }
}

TEST_F(FpsSession, FaceNormalLookupFallsBackOutsideTheFaceTable) {
    MetaBuilder start;
    start.PlayerStart({0, 0, 0});
    BspFpsSession session;
    ASSERT_TRUE(session.Load(nullptr, Level("maps/room.vhbsp", &start, RoomLevel())));
    const BspLevelView& view = session.GetScene().level.view;
    // No face normal can equal this vector, as it is far from unit length, so getting it back
    // proves that the fallback was used.
    const Vec3 fallback{9, 9, 9};
    const Vec3 plane0 = view.PlaneAt(view.FaceAt(0).planeIndex).normal;
    BspFpsSessionExpectVec(BspFpsFaceNormal(session.GetScene().level, 0, fallback), plane0, 0);
    // faceCount is the first index past the table, the nearest one that must fall back. An empty
    // level has no faces, so there even index 0 does.
    BspFpsSessionExpectVec(BspFpsFaceNormal(session.GetScene().level, view.faceCount, fallback), fallback, 0);
    BspFpsSessionExpectVec(BspFpsFaceNormal(BspLevel{}, 0, fallback), fallback, 0);

    // Here the fallback is the hit's own normal. With face 0 the callback returns that face's
    // plane normal, and with -1, as static casts report it, the normal the hit came with.
    WorldRaycastHit hit{.hit = true, .normal = {0, 0, 1}, .faceIndex = 0};
    BspFpsSessionExpectVec(BspFpsSession::FaceNormalCallback(&session, hit), plane0, 0);
    hit.faceIndex = -1;
    BspFpsSessionExpectVec(BspFpsSession::FaceNormalCallback(&session, hit), {0, 0, 1}, 0);
    EXPECT_FALSE(BspFpsSession::RaycastSceneNoProps(nullptr, {}, {0, -1, 0}, 10).hit);
}

// The room with props placed by hand: a dynamic box at x 3 to 4, a box whose
// kind holds "dynamic" inside a longer word at z -4 to -3, and a static crate
// at z 3 to 4, all around y 0.5 to 1.5.
class FpsSessionPropRays : public FpsSession {
protected:
    void SetUp() override {
        FpsSession::SetUp();
        MetaBuilder start;
        start.PlayerStart({0, 0, 0});
        // A fatal failure in SetUp keeps the test body from running, so the ray tests do not start
        // without a level.
        ASSERT_TRUE(session_.Load(nullptr, Level("maps/room.vhbsp", &start, RoomLevel())));
        BspScene& scene = session_.GetScene();
        scene.props = {Prop("dynamic_object"), Prop("notdynamicatall"), Prop("crate")};
        scene.propColliders = {{{3, 0.5f, -0.5f}, {4, 1.5f, 0.5f}},
                               {{-0.5f, 0.5f, -4}, {0.5f, 1.5f, -3}},
                               {{-0.5f, 0.5f, 3}, {0.5f, 1.5f, 4}}};
        // Collider i belongs to prop i, so the propIndex in a hit can be read straight against the
        // list of kinds above.
        scene.propColliderOwner = {0, 1, 2};
        scene.propColliderIndex = {0, 1, 2};
    }
    BspFpsSession session_;
};

TEST_F(FpsSessionPropRays, StaticRaysSkipDynamicPropsAndFaceTheOrigin) {
    ASSERT_TRUE(FloorRayHits(session_));
    // At height 1 the eye is level with the middle of all three boxes, so a ray along an axis
    // meets the near side of a box 3 away.
    const Vec3 eye{0, 1, 0};

    // A dynamic prop in front of the wall: the level behind it.
    const WorldRaycastHit world = session_.RaycastWorld(eye, {1, 0, 0}, 50);
    ASSERT_TRUE(world.hit);
    EXPECT_EQ(world.propIndex, 0);
    EXPECT_NEAR(world.distance, 3.0f, 1e-4f);
    // The same ray goes through the dynamic box at 3 and reaches the wall at 10. The static result
    // names neither face nor prop for the level, so callers have only its normal to work with.
    const WorldRaycastHit wall = session_.RaycastWorldStatic(eye, {1, 0, 0}, 50);
    ASSERT_TRUE(wall.hit);
    EXPECT_NEAR(wall.distance, 10.0f, 1e-4f);
    EXPECT_EQ(wall.faceIndex, -1);
    EXPECT_EQ(wall.propIndex, -1);
    BspFpsSessionExpectVec(wall.normal, {-1, 0, 0});

    // Only a prop whose kind has "dynamic" inside a longer word within reach.
    const WorldRaycastHit longer = session_.RaycastWorld(eye, {0, 0, -1}, 5);
    ASSERT_TRUE(longer.hit);
    EXPECT_EQ(longer.propIndex, 1);
    const WorldRaycastHit none = session_.RaycastWorldStatic(eye, {0, 0, -1}, 5);
    // The box at 3 is skipped and nothing else lies within 5. The miss has to come back with its
    // indices at -1 and distance 0, with no trace of the skipped box.
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.faceIndex, -1);
    EXPECT_EQ(none.propIndex, -1);
    EXPECT_EQ(none.distance, 0.0f);

    // Only a static prop within reach: both casts return it.
    const WorldRaycastHit crateWorld = session_.RaycastWorld(eye, {0, 0, 1}, 5);
    const WorldRaycastHit crateStatic = session_.RaycastWorldStatic(eye, {0, 0, 1}, 5);
    ASSERT_TRUE(crateWorld.hit && crateStatic.hit);
    EXPECT_EQ(crateWorld.propIndex, 2);
    EXPECT_EQ(crateStatic.propIndex, 2);
    EXPECT_NEAR(crateStatic.distance, 3.0f, 1e-4f);
    EXPECT_EQ(crateStatic.faceIndex, -1);
    BspFpsSessionExpectVec(crateStatic.normal, {0, 0, -1});

    // Without props the scene's cast ignores the dynamic box and names no prop.
    const WorldRaycastHit noProps = BspFpsSession::RaycastSceneNoProps(&session_.GetScene(), eye, {1, 0, 0}, 50);
    ASSERT_TRUE(noProps.hit);
    EXPECT_NEAR(noProps.distance, 10.0f, 1e-4f);
    EXPECT_EQ(noProps.propIndex, -1);
    // Unlike RaycastWorldStatic, this cast keeps the index of the face it met, which a caller can
    // use to look up the plane's normal.
    EXPECT_GE(noProps.faceIndex, 0);
}

TEST_F(FpsSessionPropRays, TheBackOfAFaceTurnsTowardTheRay) {
    ASSERT_TRUE(FloorRayHits(session_));
    // The ceiling quad faces down into the room; from above, its back is met.
    const Vec3 above{1, 5, 1};
    const WorldRaycastHit world = session_.RaycastWorld(above, {0, -1, 0}, 3);
    // Both rays start 1 above the ceiling at height 4. The plain cast returns the face's own
    // normal, pointing down along the ray; the static one flips it to point up, against the ray.
    // Code that pushes away from a surface depends on which of the two it called.
    const WorldRaycastHit fixed = session_.RaycastWorldStatic(above, {0, -1, 0}, 3);
    ASSERT_TRUE(world.hit && fixed.hit);
    EXPECT_NEAR(world.distance, 1.0f, 1e-4f);
    BspFpsSessionExpectVec(world.normal, {0, -1, 0});
    BspFpsSessionExpectVec(fixed.normal, {0, 1, 0});
    EXPECT_GE(world.faceIndex, 0);
    EXPECT_EQ(fixed.faceIndex, -1);
}

TEST_F(FpsSessionPropRays, MovementWalksThroughDynamicPropsAndStopsAtStaticOnes) {
    ASSERT_TRUE(FloorRayHits(session_));
    // Walks from a fresh player at the origin for 60 steps of 0.05 at speed 4, up to 12 units,
    // which is enough to reach the wall at 10 if nothing stops the player earlier.
    const auto walk = [&](float yaw) {
        BspFpsPlayerState player;
        player.onGround = true;
        BspFpsCamera camera;
        camera.SetAngles(yaw, 0.0f);
        for (int i = 0; i < 60; ++i) {
            BspFpsMoveResult result;
            // The session is passed twice, as user pointer for the movement ray and for the face
            // normal lookup, so both callbacks work on the same scene.
            BspFpsMove(result, session_.tuning, player, {.forward = 1.0f, .speed = 4.0f}, 0.05f, session_.Up(),
                       camera.forward, camera.right, &BspFpsSession::MovementRaycastCallback, &session_,
                       &BspFpsSession::FaceNormalCallback, &session_);
        }
        return player.pos;
    };
    // Along +x the dynamic box at x 3 is no obstacle; the wall at x 10 is.
    const Vec3 east = walk(0.0f);
    // Past 9 the player must have gone through the box at 3 to 4, and below 9.7 the wall still
    // holds it off by more than 0.3.
    EXPECT_GT(east.x, 9.0f);
    EXPECT_LT(east.x, 10.0f - 0.3f);
    // Along +z the static crate at z 3 stops the player.
    const Vec3 south = walk(1.5707964f);
    EXPECT_LT(south.z, 3.0f - 0.3f + 1e-3f);
    // The lower bound shows that the player really came up to the crate. Without it, a player that
    // did not move at all would pass the check above.
    EXPECT_GT(south.z, 2.5f);
}

}  // namespace
}  // namespace VantaHollow::Testing
