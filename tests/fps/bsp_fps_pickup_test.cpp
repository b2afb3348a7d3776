// Pickup, carry and throw over a real physics world and session: candidate
// checks with their "[pickup]" reasons, the choice between candidates, the
// hold distance from the pickup distance, the placement against walls and
// the player, throw speeds, turning, the collision-mask bit and the
// interaction notifications.

#include "fps/bsp_fps_pickup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_fps_vec.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

// Non-finite arguments are treated in two ways below: a throw falls back to strength 1, while
// turning and setting the distance refuse them.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The player stands at the origin of a Y-up world looking along +z, so the
// eye is (0, 1.6, 0). No level is loaded unless a test loads one: the
// session's rays then miss.
class Pickup : public LevelFilesTest {
protected:
    BspFpsSession session;
    EntityRegistry registry;
    // Takes the registry's address, so the registry is declared before it and is destroyed after
    // it.
    DynamicPhysics physics{&registry};
    float cameraHeight = 1.6f;
    // -1 stands for nothing held. The functions under test write through the pointer in state, so
    // tests read the outcome here and may also set it to begin a carry without a pickup.
    int64_t heldId = -1;
    float heldDistance = 2.0f;
    // Holds only pointers to the fixture's members. A copy with one pointer set to null stands for
    // a host that lacks that piece, while the others still reach the same members.
    ScriptBspFpsHostState state{.session = &session,
                                .cameraHeight = &cameraHeight,
                                .heldObjectId = &heldId,
                                .heldDistance = &heldDistance,
                                .entities = &registry,
                                .physics = &physics};
    std::vector<Notification> posted;

    static constexpr Vec3 kEye{0.0f, 1.6f, 0.0f};

    void SetUp() override {
        // The base fixture is set up first, and only then is the process-wide hub emptied, since
        // what earlier tests left queued would be counted by the first Posted() call.
        LevelFilesTest::SetUp();
        NotificationHub::Instance().Pump(1u << 20);  // nothing left over from other tests
    }

    // Creates the entity, gives it a body and then a position, and returns its id in the signed
    // form that the pickup functions take, where -1 is reserved for no particular body. A body
    // stays in the world until the test removes it.
    int64_t AddBody(Vec3 pos, DynamicBodyDesc desc = {}) {
        const EntityId entity = registry.CreateEntity();
        EXPECT_TRUE(physics.AddBody(entity, desc));
        EXPECT_TRUE(registry.SetPosition(entity, pos));
        return static_cast<int64_t>(EntityIdToU64(entity));
    }
    static DynamicBodyDesc Sphere(float radius) {
        return DynamicBodyDesc{.colliderKind = ColliderKind::Sphere, .radius = radius};
    }
    // Dereferences the lookup unchecked, so the entity must still exist. Mask() below demands the
    // same of the body.
    Vec3 Pos(int64_t id) const { return *registry.GetPosition(EntityIdFromU64(static_cast<uint64_t>(id))); }
    uint32_t Mask(int64_t id) const {
        return physics.GetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(id)))->collisionMask;
    }

    // The room with a wall across the view whose face toward the player lies
    // at z = wallZ.
    void LoadWallAt(float wallZ) {
        LevelBuilder level = RoomLevel();
        level.AddBox({-3, 0, wallZ}, {3, 3.5f, wallZ + 0.3f});
        MetaBuilder meta;
        meta.PlayerStart({0, 0, -5});
        // The metadata goes beside the level under the same name with .json added, and is written
        // first so that it is in place when the session loads.
        Write("maps/wall.vhbsp.json", meta.Text());
        std::string error;
        ASSERT_TRUE(session.Load(nullptr, Write("maps/wall.vhbsp", level.Bytes()).string(), &error)) << error;
        // Loading sets up the session's own player and view, so they are put back to the origin
        // and +z here; otherwise kEye and Ahead() would not describe the scene.
        session.player.pos = {0, 0, 0};
        session.camera.forward = {0, 0, 1};
        session.camera.right = {1, 0, 0};
    }

    // The notifications posted on the process-wide hub since the last call.
    std::vector<Notification> Posted() {
        std::vector<Notification> seen;
        NotificationHub& hub = NotificationHub::Instance();
        // The hub delivers when pumped and not when posted, so an observer added only now still
        // receives what was posted earlier.
        const int64_t observer = hub.AddObserver("", [&](const Notification& n) { seen.push_back(n); });
        hub.Pump(1u << 20);
        // The observer writes to a local vector by reference, so it has to go before this function
        // returns.
        hub.RemoveObserver(observer);
        return seen;
    }

    // Picks the lines that start with the tag out of the log text. Nothing is cleared between
    // calls, so a line from an earlier case in the same test still counts; most expected lines
    // carry the entity id to keep cases apart.
    std::vector<std::string> PickupLines() const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[pickup]", 0) == 0) lines.push_back(line);
        return lines;
    }
    // Compares whole lines, so a changed number format or an added field fails the test too.
    bool Logged(const std::string& line) const {
        for (const std::string& l : PickupLines())
            if (l == line) return true;
        return false;
    }
};

void BspFpsPickupExpectVec(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A point at eye height, so its distance from the eye lies wholly in the horizontal plane.
// Positive angles turn towards +x: Ahead(2, 30) is (1.0, 1.6, 1.732).
Vec3 Ahead(float distance, float degreesRight = 0.0f) {
    const float a = degreesRight * 3.14159265f / 180.0f;
    return {distance * std::sin(a), 1.6f, distance * std::cos(a)};
}

// Asks for one given body at a time, so each refusal can be tied to a single reason in the log.
// The table brackets the limits for reach and aim, and its last row breaks two rules at once to
// fix which is tested first.
TEST_F(Pickup, RequestedIdIsCheckedInOrderWithItsReason) {
    struct Case {
        const char* name;
        Vec3 pos;
        float weight;
        const char* reason;  // nullptr: accepted
    };
    const Case cases[] = {
        {"4.4 ahead is within reach", Ahead(4.4f), 1.0f, nullptr},
        {"4.6 ahead is too far", Ahead(4.6f), 1.0f, "distance"},
        {"30 degrees off passes the aim test", Ahead(2.0f, 30.0f), 1.0f, nullptr},
        {"65 degrees off fails it", Ahead(2.0f, 65.0f), 1.0f, "aim"},
        {"at the eye itself", kEye, 1.0f, "distance"},
        {"heavier than the ability force", Ahead(2.0f), 12.0f, "not-carryable"},
        {"too far and too heavy: the weight is tested first", Ahead(9.0f), 12.0f, "not-carryable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t id = AddBody(c.pos, DynamicBodyDesc{.objectWeight = c.weight});
        const PickupCandidate got = ResolvePickupCandidate(state, id);
        EXPECT_EQ(got.found, c.reason == nullptr);
        if (c.reason) {
            // hitT stays at -1.000 for these reasons; only the occluded refusal in the next test
            // shows a real hit distance.
            EXPECT_TRUE(Logged("[pickup] requested=" + std::to_string(id) + " rejected=" + c.reason + " hitT=-1.000"))
                << LogText();
        } else {
            EXPECT_EQ(got.id, id);
            // The height difference is left out because accepted bodies are at the height of the
            // eye.
            EXPECT_NEAR(got.distance, std::sqrt(c.pos.x * c.pos.x + c.pos.z * c.pos.z), 1e-4f);
        }
        ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    }

    // Not a body, a body whose entity has gone, and no registry.
    const EntityId plain = registry.CreateEntity();
    EXPECT_FALSE(ResolvePickupCandidate(state, static_cast<int64_t>(EntityIdToU64(plain))).found);
    EXPECT_TRUE(
        Logged("[pickup] requested=" + std::to_string(EntityIdToU64(plain)) + " rejected=not-dynamic hitT=-1.000"));
    // The body is still in the physics world when its entity goes. The position comes from the
    // registry, so the refusal is missing-pos and not not-dynamic.
    const int64_t orphan = AddBody(Ahead(2.0f));
    ASSERT_TRUE(registry.DestroyEntity(EntityIdFromU64(static_cast<uint64_t>(orphan))));
    EXPECT_FALSE(ResolvePickupCandidate(state, orphan).found);
    EXPECT_TRUE(Logged("[pickup] requested=" + std::to_string(orphan) + " rejected=missing-pos hitT=-1.000"));
    ScriptBspFpsHostState noRegistry = state;
    noRegistry.entities = nullptr;
    // Id 5 belongs to no body, yet the reason is missing-state: the pointers are tested before the
    // id is looked up.
    EXPECT_FALSE(ResolvePickupCandidate(noRegistry, 5).found);
    EXPECT_TRUE(Logged("[pickup] requested=5 rejected=missing-state hitT=-1.000"));
}

// The body's centre is 3.0 away. A wall 0.1 short of it is accepted and one 0.2 short is not, so
// the slack lies between the two.
TEST_F(Pickup, AWallMoreThanTheSlackShortOfTheBodyHidesIt) {
    struct Case {
        float wallZ;
        bool found;
    };
    for (const Case c : {Case{2.9f, true}, Case{2.8f, false}}) {
        SCOPED_TRACE(c.wallZ);
        LoadWallAt(c.wallZ);
        const int64_t id = AddBody(Ahead(3.0f));
        EXPECT_EQ(ResolvePickupCandidate(state, id).found, c.found);
        if (!c.found) {
            EXPECT_TRUE(Logged("[pickup] requested=" + std::to_string(id) + " rejected=occluded hitT=2.800"))
                << LogText();
            // -1 asks for a search over all bodies instead of one given id.
            heldId = -1;
            EXPECT_FALSE(PickupDynamicObject(state, -1));
            // One body gives occ=2 because a failed search tries it in both passes, the sphere
            // list and then the snapshots. The request made just above is not part of this count.
            EXPECT_NE(LogText().find("fail{state=0 notDyn=0 carry=0 pos=0 dist=0 aim=0 occ=2}"), std::string::npos)
                << LogText();
        } else {
            EXPECT_TRUE(Logged("[pickup] requested=" + std::to_string(id) + " accepted dist=3.000 aimDot=1.000"));
        }
        ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    }
}

TEST_F(Pickup, BestCandidateHasTheHighestScoreAndTheEarlierWinsATie) {
    // 3 * aim - 0.25 * distance: straight ahead at 4 scores 2.0 and beats
    // the nearer body 40 degrees off at 1.5 (1.923) listed before it.
    const int64_t offside = AddBody(Ahead(1.5f, 40.0f));
    const int64_t ahead = AddBody(Ahead(4.0f));
    PickupCandidate got = ResolvePickupCandidate(state, -1);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.id, ahead);
    // Both lists hold two bodies but only two attempts are counted: the first pass found a
    // candidate, so the second was not needed.
    EXPECT_TRUE(
        Logged("[pickup] resolved entity=" + std::to_string(ahead) + " dist=4.000 attempts=2 obstacles=2 snapshots=2"))
        << LogText();
    ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(ahead))));
    ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(offside))));

    // A mirrored pair ties: the earlier one stays.
    const int64_t left = AddBody(Ahead(2.0f, -20.0f));
    AddBody(Ahead(2.0f, 20.0f));
    // Equal angles and distances on either side give equal scores, so a later body must score
    // strictly higher to replace an earlier one.
    got = ResolvePickupCandidate(state, -1);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.id, left);
}

// Four bodies, each refused for its own reason, with the totals of both passes checked in a single
// line.
TEST_F(Pickup, AFailedSearchCountsEveryReason) {
    AddBody(Ahead(6.0f));
    const int64_t side = AddBody(Ahead(2.0f, 80.0f));
    AddBody(Ahead(2.0f), DynamicBodyDesc{.objectWeight = 12.0f});
    // Weight 0: not in the sphere list, only in the second pass.
    AddBody(Ahead(2.0f), DynamicBodyDesc{.objectWeight = 0.0f, .pickupEnabled = false});
    EXPECT_FALSE(ResolvePickupCandidate(state, -1).found);
    // Attempts are 3 from the sphere list plus 4 snapshots. The far body counts twice under dist
    // and the side one twice under aim; the heavy one counts twice under carry and the weightless
    // one once, so 2 + 2 + 3 = 7.
    EXPECT_TRUE(Logged("[pickup] resolve failed attempts=7 obstacles=3 snapshots=4 dyn=4 carryable=2 nearest{id=" +
                       std::to_string(side) +
                       " dist=2.000 aim=0.174} fail{state=0 notDyn=0 carry=3 pos=0 dist=2 aim=2 occ=0}"))
        << LogText();

    // With no bodies at all the nearest is reported as none.
    EntityRegistry noEntities;
    // A registry and a physics world of their own, so the four bodies above do not appear in the
    // counts.
    DynamicPhysics empty{&noEntities};
    ScriptBspFpsHostState bare = state;
    bare.entities = &noEntities;
    bare.physics = &empty;
    EXPECT_FALSE(ResolvePickupCandidate(bare, -1).found);
    EXPECT_TRUE(
        Logged("[pickup] resolve failed attempts=0 obstacles=0 snapshots=0 dyn=0 carryable=0 "
               "nearest{id=0 dist=-1.000 aim=-1.000} fail{state=0 notDyn=0 carry=0 pos=0 dist=0 aim=0 occ=0}"))
        << LogText();
}

// The hold is 0.9 of the pickup distance but no less than half the body's size plus 0.65, which is
// 1.15 for the unit box. From 2.0 it is 1.8; from 1.0 it would be 0.9 and is raised to 1.15.
TEST_F(Pickup, HoldDistanceComesFromThePickupDistance) {
    struct Case {
        float from, hold;
    };
    for (const Case c : {Case{2.0f, 1.8f}, Case{1.0f, 1.15f}, Case{4.5f, 4.05f}}) {
        SCOPED_TRACE(c.from);
        const int64_t id = AddBody(Ahead(c.from));
        ASSERT_TRUE(PickupDynamicObject(state, id)) << LogText();
        EXPECT_NEAR(heldDistance, c.hold, 1e-4f);
        EXPECT_EQ(heldId, id);
        // The pickup itself places the body at its hold distance, with no separate placement call.
        BspFpsPickupExpectVec(Pos(id), Ahead(c.hold));
        // Dropped before it is removed, so that nothing is held when the next case picks up.
        ASSERT_TRUE(DropHeldDynamicObject(state));
        ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    }
}

TEST_F(Pickup, PickupPostsBothNotificationsWithItsPayload) {
    registry.CreateEntity();  // so that the box is entity 4294967298 (slot 2, generation 1)
    const int64_t id = AddBody(Ahead(2.0f));
    // Generation 1 in the upper 32 bits and slot 2 in the lower give 4294967296 + 2. The strings
    // below spell the number out, so the test stops if ids are handed out differently.
    ASSERT_EQ(id, 4294967298);
    ASSERT_TRUE(PickupDynamicObject(state, id));
    EXPECT_TRUE(Logged("[pickup] pickupDynamicObject begin requested=4294967298"));
    EXPECT_TRUE(Logged("[pickup] pickupDynamicObject success id=4294967298 holdDistance=1.800 pickupDistance=2.000"));

    const std::vector<Notification> seen = Posted();
    ASSERT_EQ(seen.size(), 2u);
    // Every action posts twice, first under its own name and then under the general one, with the
    // same sender and payload.
    EXPECT_EQ(seen[0].name, "dynamic.interaction.pickup");
    EXPECT_EQ(seen[1].name, "dynamic.interaction");
    for (const Notification& n : seen) {
        EXPECT_EQ(n.sender, "4294967298");
        // The distance is the one at which the body was picked up, 2.0, and not the hold of 1.8
        // that drop and throw report.
        EXPECT_EQ(n.payload,
                  "action=pickup;entityId=4294967298;strengthScale=1.000000;speed=0.000000;distance=2.000000");
    }

    // Refused before any search, even for the body already in hand, and nothing is posted.
    EXPECT_FALSE(PickupDynamicObject(state, id));
    EXPECT_TRUE(Logged("[pickup] pickupDynamicObject blocked: already holding id=4294967298"));
    EXPECT_TRUE(Posted().empty());
}

// Removes one pointer at a time and checks both the refusal and its log line. Each call has to
// give up quietly, without posting a notification.
TEST_F(Pickup, MissingPiecesRefuseWithTheirLines) {
    ScriptBspFpsHostState s = state;
    s.physics = nullptr;
    EXPECT_FALSE(PickupDynamicObject(s, -1));
    EXPECT_TRUE(Logged("[pickup] pickupDynamicObject blocked: missing physics or held-state ptr"));
    EXPECT_FALSE(ResolvePickupCandidate(s, -1).found);
    EXPECT_TRUE(Logged("[pickup] resolve failed: missing dynamicPhysics"));
    EXPECT_EQ(GetDynamicObjectMaxThrowSpeed(s, 1), 0.0f);

    s = state;
    s.session = nullptr;
    EXPECT_FALSE(PickupDynamicObject(s, -1));
    // The eye and the view come from the session, so without one the search fails first and the
    // pickup then logs its own failure on top.
    EXPECT_TRUE(Logged("[pickup] resolve failed: missing eye/fwd"));
    EXPECT_TRUE(Logged("[pickup] pickupDynamicObject failed: no resolvable candidate (requested=-1)"));
    EXPECT_FALSE(applyHeldDynamic(s));
    EXPECT_TRUE(Logged("[pickup] applyHeldDynamic failed: missing state pointers"));

    EXPECT_FALSE(applyHeldDynamic(state));
    EXPECT_TRUE(Logged("[pickup] applyHeldDynamic skipped: no held entity"));
    // An id that no body has, written straight into the held state. The failed placement also
    // resets it to -1, so the log line does not repeat on every frame.
    heldId = 12345;
    EXPECT_FALSE(applyHeldDynamic(state));
    EXPECT_TRUE(Logged("[pickup] applyHeldDynamic failed: held entity missing in dynamic set id=12345"));
    EXPECT_EQ(heldId, -1);

    s = state;
    s.heldObjectId = nullptr;
    s.heldDistance = nullptr;
    EXPECT_FALSE(DropHeldDynamicObject(s));
    EXPECT_FALSE(ThrowHeldDynamicObject(s, 1.0f));
    EXPECT_FALSE(RotateHeldDynamicObject(s, 1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(SetHeldDynamicDistance(s, 1.0f));
    // The pointer is null, so this 2.0 is the getter's fallback and not the fixture's value, which
    // merely happens to be equal.
    EXPECT_EQ(GetHeldDynamicDistance(s), 2.0f);
    EXPECT_EQ(GetHeldDynamicObjectId(s), -1);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(Pickup, ACarriedSphereStopsShortOfAWallAndTheMinimumHoldGivesWayToIt) {
    struct Case {
        std::string_view name;
        float wallZ, clipped, ahead;
    };
    // Radius 0.1: margin 0.16 and minimum hold 0.75; the wall is 0.3 thick.
    const Case cases[] = {
        {"no wall within the hold", 2.5f, 2.0f, 2.0f},
        {"short of the wall", 1.0f, 0.84f, 0.84f},
        {"a wall just beyond the minimum hold", 0.85f, 0.69f, 0.69f},
        // The clip's nearest point, 0.35, and the minimum hold both lie
        // inside the wall or beyond it.
        {"a wall nearer than the minimum hold", 0.3f, 0.35f, 0.14f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadWallAt(c.wallZ);
        const int64_t id = AddBody(Ahead(0.5f), Sphere(0.1f));
        // The body is put in the hand directly instead of being picked up, because a pickup would
        // choose its own hold distance in place of the 2.0 set below.
        heldId = id;
        heldDistance = 2.0f;
        // The clip alone is checked first, then the full placement. They differ only in the last
        // case, where the clip gives 0.35, inside the wall, and the placement goes on to 0.3 -
        // 0.16 = 0.14.
        EXPECT_NEAR(ClipHoldPoint(&session, kEye, Ahead(2.0f), 0.16f, 0.07f).z, c.clipped, 1e-5f);
        ASSERT_TRUE(applyHeldDynamic(state)) << LogText();
        BspFpsPickupExpectVec(Pos(id), Ahead(c.ahead));
        ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    }
    // Without a session, or with the target at the eye, the target stands.
    BspFpsPickupExpectVec(ClipHoldPoint(nullptr, kEye, Ahead(2.0f), 0.16f, 0.07f), Ahead(2.0f));
    // With the target at the eye there is no direction to cast a ray in.
    BspFpsPickupExpectVec(ClipHoldPoint(&session, kEye, kEye, 0.16f, 0.07f), kEye);
}

// The physics world sees the session's level, as the game layer's hook lets
// it.
StaticRaycastHit SessionLevelHook(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                  float maxDistance) {
    // The context must be the session given when the hook was registered; nothing here checks its
    // type.
    const WorldRaycastHit hit =
        static_cast<const BspFpsSession*>(context)->RaycastWorld(origin, direction, maxDistance);
    // The result is filled in as a miss first, so a ray that hits nothing does not leave the
    // values of an earlier one behind.
    result = StaticRaycastHit{.hit = false, .distance = 0.0f, .point = {}, .normal = {0.0f, 1.0f, 0.0f}};
    if (hit.hit) result = {.hit = true, .distance = hit.distance, .point = hit.point, .normal = hit.normal};
    return result;
}

TEST_F(Pickup, ACarriedBodyStaysOnThePlayersSideOfAWallAndInTheLevelWhenPutDown) {
    // The player faces the room's outer wall (its face at z = 10, nothing
    // behind it) from wallAhead away along the view, carrying a body as the
    // game does: a physics step, then the placement, frame after frame. Then
    // the body is put down and left to the physics. Places are written y up
    // and exchanged for the Z-up twin.
    struct Case {
        std::string_view name;
        // Below the minimum hold, which is 0.9 for the crate and 0.75 for the ball, the wanted
        // place is beyond the wall and only the wall rule keeps the body inside.
        float wallAhead;  // from the eye, along the horizontal view
        float degreesRight;
        float pitchDegrees;
        DynamicBodyDesc body;
    };
    const DynamicBodyDesc crate{.halfExtents = {0.25f, 0.25f, 0.25f}, .mass = 4.0f};
    const DynamicBodyDesc ball = Sphere(0.1f);
    const Case cases[] = {
        {"a crate pressed against the wall", 0.31f, 0, 0, crate},
        {"pressed, looking down", 0.31f, 0, -35, crate},
        {"pressed, looking up", 0.31f, 0, 35, crate},
        {"pressed, turned 40 degrees", 0.31f, 40, 0, crate},
        {"a step from the wall", 0.6f, 0, 0, crate},
        {"the minimum hold from the wall", 0.9f, 0, 0, crate},
        {"well clear of the wall", 2.5f, 0, 0, crate},
        {"a small ball pressed against the wall", 0.31f, 0, 0, ball},
        {"a small ball a step from the wall", 0.5f, 0, 0, ball},
    };
    using namespace FpsVec;
    constexpr float kWall = kRoomHalfWidth;
    constexpr float kStep = 1.0f / 60.0f;
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        // Turns a place written y up into the coordinates of the level being tested, unchanged for
        // the Y-up one.
        const auto at = [zUp](Vec3 v) { return zUp ? Vec3{v.x, v.z, v.y} : v; };
        LevelBuilder level = RoomLevel();
        level.exchangeYZ = zUp;
        MetaBuilder meta;
        meta.PlayerStart(at({0, 0, 0}));
        const std::string name = zUp ? "maps/outer_z.vhbsp" : "maps/outer.vhbsp";
        Write(name + ".json", meta.Text());
        std::string error;
        ASSERT_TRUE(session.Load(nullptr, Write(name, level.Bytes()).string(), &error)) << error;
        // The physics has to agree with the level about up, or gravity would pull the body
        // sideways once it is put down.
        physics.SetUpAxisZ(zUp);
        physics.SetStaticRaycast(StaticRaycastHook{.callback = &SessionLevelHook, .context = &session, .skin = 0.06f});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const float turn = c.degreesRight * 3.14159265f / 180.0f;
            // Measures the distance along the horizontal view and not straight at the wall: turned
            // 40 degrees with 0.31 ahead, the player stands 0.31 * 0.766, about 0.24, from it.
            session.player.pos = at({0, 0, kWall - c.wallAhead * std::cos(turn)});
            // Yaw 90 degrees faces +z in the Y-up room and +y in the Z-up one.
            session.camera.SetAngles(1.5707964f + (zUp ? turn : -turn), c.pitchDegrees * 3.14159265f / 180.0f);
            const Vec3 eye = Add(session.player.pos, Scale(session.Up(), 1.6f));
            // For the near walls this point already lies behind the wall. The held id is set
            // directly, so no occlusion test refuses the body, and the first placement has to
            // bring it back inside.
            const int64_t id = AddBody(Add(eye, Scale(session.camera.forward, 2.0f)), c.body);
            heldId = id;
            heldDistance = 2.0f;
            // How far the body's centre is past the wall face; negative means on the player's
            // side.
            const auto depth = [&] { return (zUp ? Pos(id).y : Pos(id).z) - kWall; };
            float deepest = -kWall;
            for (int frame = 0; frame < 30; ++frame) {
                physics.Step(kStep);
                ASSERT_TRUE(applyHeldDynamic(state));
                // Keeps the worst frame, so a body that slips through for a single frame fails
                // even if the next placement brings it back.
                deepest = std::max(deepest, depth());
            }
            EXPECT_LT(deepest, 0.0f) << "carried through the wall";
            ASSERT_TRUE(DropHeldDynamicObject(state));
            // Two seconds without placement, enough for a body left overlapping the wall or the
            // floor to be pushed out on the wrong side.
            for (int frame = 0; frame < 120; ++frame) physics.Step(kStep);
            EXPECT_LT(depth(), 0.0f) << "on the far side once put down";
            EXPECT_GT(Dot(session.Up(), Pos(id)), 0.0f) << "fell out of the level";
            ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
        }
        // The next round loads the twin into the same session.
        session.Unload(nullptr);
    }
}

TEST_F(Pickup, PlacementKeepsClearOfThePlayersFeet) {
    // Looking nearly straight down from a low eye: the minimum hold would put
    // the body at the feet, so it is pushed out along the same line.
    cameraHeight = 0.3f;
    heldDistance = 0.5f;  // raised to the minimum hold, 0.2 + 0.65
    session.camera.forward = {0.0f, -1.0f, 0.05f};
    const int64_t id = AddBody(Ahead(1.0f), Sphere(0.2f));
    heldId = id;
    ASSERT_TRUE(applyHeldDynamic(state));
    const Vec3 p = Pos(id);
    // The player's feet are at the origin, so this length is the distance from them. The minimum
    // hold alone would leave the body about 0.55 away; the clearance demands its radius plus 0.57,
    // here 0.77.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 0.2f + 0.57f, 1e-4f);
    EXPECT_LT(p.y, 0.0f);  // still along the view, below the feet
    EXPECT_GT(p.z, 0.0f);
    EXPECT_NEAR(heldDistance, 0.85f, 1e-6f);  // the clearance leaves the stored hold alone

    // A held body never keeps its velocity.
    ASSERT_TRUE(physics.SetLinearVelocity(EntityIdFromU64(static_cast<uint64_t>(id)), {3, 3, 3}));
    ASSERT_TRUE(applyHeldDynamic(state));
    BspFpsPickupExpectVec(*physics.GetLinearVelocity(EntityIdFromU64(static_cast<uint64_t>(id))), {0, 0, 0});
}

// The speed is the full one times the scale. Zero, negative and non-finite strengths count as 1,
// and the others are kept within 0.1 to 4.
TEST_F(Pickup, ThrowStrengthIsClampedAndSetsTheVelocity) {
    // Weight 5: 10 / 5 * 6 = 12 m/s at full strength.
    struct Case {
        float strength, scale;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-3.0f, 1.0f}, {kNaN, 1.0f}, {kInf, 1.0f}, {10.0f, 4.0f}, {0.01f, 0.1f}};
    session.camera.forward = {0.0f, 0.0f, 2.0f};  // used as stored, not normalised
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        const int64_t id = AddBody(Ahead(2.0f), DynamicBodyDesc{.objectWeight = 5.0f});
        EXPECT_EQ(GetDynamicObjectMaxThrowSpeed(state, id), 12.0f);
        ASSERT_TRUE(PickupDynamicObject(state, id));
        // While held, the bit of value 2 is out of the body's collision mask; the throw must put
        // it back.
        EXPECT_EQ(Mask(id) & 2u, 0u);
        // Discards the pickup's notifications so that only those of the throw are counted below.
        Posted();
        ASSERT_TRUE(ThrowHeldDynamicObject(state, c.strength));
        EXPECT_EQ(heldId, -1);
        EXPECT_EQ(Mask(id), 15u);
        const float speed = 12.0f * c.scale;
        // The stored view times the speed, plus a lift of 0.2 of the speed along up. For strength
        // 10 the speed is 48 and the velocity (0, 9.6, 96).
        BspFpsPickupExpectVec(*physics.GetLinearVelocity(EntityIdFromU64(static_cast<uint64_t>(id))),
                              {0.0f, 0.2f * speed, 2.0f * speed});
        const std::vector<Notification> seen = Posted();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].name, "dynamic.interaction.throw");
        char expected[160];
        // %f prints six decimals, as the payload does. The distance is the hold, 0.9 * 2.0.
        std::snprintf(expected, sizeof expected,
                      "action=throw;entityId=%lld;strengthScale=%f;speed=%f;distance=1.800000",
                      static_cast<long long>(id), static_cast<double>(c.scale), static_cast<double>(speed));
        EXPECT_EQ(seen[1].payload, expected);
        ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    }
    EXPECT_FALSE(ThrowHeldDynamicObject(state, 1.0f));  // nothing held
    EXPECT_EQ(GetDynamicObjectMaxThrowSpeed(state, -1), 0.0f);
}

TEST_F(Pickup, DropGivesTheMaskBitBackAndLeavesTheBodyWhereItIs) {
    const int64_t id = AddBody(Ahead(2.0f));
    ASSERT_TRUE(PickupDynamicObject(state, id));
    // 15 without the bit of value 2; the other three bits must survive both the pickup and the
    // drop.
    EXPECT_EQ(Mask(id), 13u);
    EXPECT_EQ(GetHeldDynamicObjectId(state), id);
    Posted();
    ASSERT_TRUE(DropHeldDynamicObject(state));
    EXPECT_EQ(Mask(id), 15u);
    EXPECT_EQ(heldId, -1);
    // The body stays at the hold distance and does not return to where it was picked up.
    BspFpsPickupExpectVec(Pos(id), Ahead(1.8f));
    const std::vector<Notification> seen = Posted();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "dynamic.interaction.drop");
    EXPECT_EQ(seen[1].payload, "action=drop;entityId=" + std::to_string(id) +
                                   ";strengthScale=1.000000;speed=0.000000;distance=1.800000");
    EXPECT_FALSE(DropHeldDynamicObject(state));

    // A mask without the bit to begin with gets it on drop; one already
    // without it while held is left alone.
    EXPECT_TRUE(SetHeldCollisionBit(&physics, EntityIdFromU64(static_cast<uint64_t>(id)), true));
    // A new entity has no body, so there is no mask to change.
    EXPECT_FALSE(SetHeldCollisionBit(&physics, registry.CreateEntity(), true));
}

TEST_F(Pickup, RotateTurnsAboutTheViewAxes) {
    const int64_t id = AddBody(Ahead(2.0f));
    const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(id));
    EXPECT_FALSE(RotateHeldDynamicObject(state, 1.0f, 0.0f, 0.0f));  // nothing held
    ASSERT_TRUE(PickupDynamicObject(state, id));
    Posted();

    // A turn of zero succeeds but posts nothing, so a host may call this every frame without
    // filling the hub.
    EXPECT_TRUE(RotateHeldDynamicObject(state, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Posted().empty());
    // One non-finite angle is enough to refuse the whole turn, whichever axis it is for.
    EXPECT_FALSE(RotateHeldDynamicObject(state, kNaN, 0.0f, 0.0f));
    EXPECT_FALSE(RotateHeldDynamicObject(state, 0.0f, kInf, 0.0f));

    // A quarter turn about up takes the body's +z to +x.
    ASSERT_TRUE(RotateHeldDynamicObject(state, 1.5707964f, 0.0f, 0.0f));
    BspFpsPickupExpectVec(QuatRotateVec3(*physics.GetRotation(entity), {0, 0, 1}), {1, 0, 0});
    // Then a quarter roll about forward (+z) takes +x to +y.
    ASSERT_TRUE(RotateHeldDynamicObject(state, 0.0f, 0.0f, 1.5707964f));
    // The second turn is about the view's axis and comes on top of the first: the body's +z,
    // already at +x, moves on to +y. Turning about the body's own axes would give another result.
    BspFpsPickupExpectVec(QuatRotateVec3(*physics.GetRotation(entity), {0, 0, 1}), {0, 1, 0});
    const std::vector<Notification> seen = Posted();
    // Two for each of the two real turns; the zero turn and the refused ones add none.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "dynamic.interaction.rotate");
    EXPECT_EQ(seen[1].payload, "action=rotate;entityId=" + std::to_string(id) +
                                   ";strengthScale=1.000000;speed=0.000000;distance=0.000000");
}

TEST_F(Pickup, HoldDistanceSetterClampsAndPlaces) {
    struct Case {
        float set;
        bool ok;
        float stored;
    };
    // The order matters: the refused values expect the 0.5 stored by the case before them. Nothing
    // is held yet, so only the setter's own range of 0.5 to 5 applies.
    for (const Case c : {Case{7.0f, true, 5.0f}, Case{0.1f, true, 0.5f}, Case{kInf, false, 0.5f},
                         Case{kNaN, false, 0.5f}, Case{3.0f, true, 3.0f}}) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(SetHeldDynamicDistance(state, c.set), c.ok);
        EXPECT_EQ(GetHeldDynamicDistance(state), c.stored);
    }

    // While holding, the body moves at once, and the next placement raises a
    // hold below the minimum (1.15 for the unit box).
    const int64_t id = AddBody(Ahead(2.0f));
    ASSERT_TRUE(PickupDynamicObject(state, id));
    ASSERT_TRUE(SetHeldDynamicDistance(state, 3.0f));
    BspFpsPickupExpectVec(Pos(id), Ahead(3.0f));
    ASSERT_TRUE(SetHeldDynamicDistance(state, 0.1f));
    // The setter first clamps 0.1 to 0.5, then the placement raises that to the box's minimum and
    // writes it back. The clearance from the feet, in contrast, is not written back.
    EXPECT_NEAR(heldDistance, 1.15f, 1e-5f);
    BspFpsPickupExpectVec(Pos(id), Ahead(1.15f));
}

// The body is removed without the pickup code being told. Whichever call next looks at the held id
// has to notice and clear it, or no later pickup would be possible.
TEST_F(Pickup, AHeldBodyThatLeavesTheWorldIsLetGo) {
    const int64_t id = AddBody(Ahead(2.0f));
    ASSERT_TRUE(PickupDynamicObject(state, id));
    ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(id))));
    // Even this getter changes state: finding no body, it logs the fact and resets the held id.
    EXPECT_EQ(GetHeldDynamicObjectId(state), -1);
    EXPECT_TRUE(Logged("[pickup] held id cleared: dynamic entity missing id=" + std::to_string(id)));
    EXPECT_EQ(heldId, -1);

    const int64_t other = AddBody(Ahead(2.0f));
    ASSERT_TRUE(PickupDynamicObject(state, other));
    ASSERT_TRUE(physics.RemoveBody(EntityIdFromU64(static_cast<uint64_t>(other))));
    // The throw finds the loss by itself, with no getter called in between, and clears the id
    // although it fails.
    EXPECT_FALSE(ThrowHeldDynamicObject(state, 1.0f));
    EXPECT_EQ(heldId, -1);
}

}  // namespace
}  // namespace VantaHollow::Testing
