#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "physics/body_shape.h"
#include "physics/dynamic_physics.h"
#include "tests/physics/physics_test_access.h"

namespace {

constexpr float kRestingStep = 1.0f / 60.0f;
constexpr float kSkin = 0.06f;

// A floor at height 0 across the up axis.
struct RestingFloor {
    bool zUp = false;
    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                 float maxDistance) {
        const bool zUp = static_cast<RestingFloor*>(context)->zUp;
        result = {};
        const float height = zUp ? origin.z : origin.y;
        const float down = zUp ? -direction.z : -direction.y;
        if (down > 1e-6f && height >= 0.0f && height / down <= maxDistance) {
            result = {true, height / down, {}, zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0}};
        }
        return result;
    }
};

DynamicBodyDesc Shape(ColliderKind kind) {
    DynamicBodyDesc desc;
    desc.colliderKind = kind;
    if (kind == ColliderKind::Cylinder) {
        desc.radius = 0.4f;
        desc.halfExtents = {0.4f, 0.5f, 0.4f};
    }
    return desc;
}

// A world of its own over a floor, for each case of a table.
struct FloorWorld {
    explicit FloorWorld(RestingFloor& floor) {
        physics.SetUpAxisZ(floor.zUp);
        physics.SetStaticRaycast(StaticRaycastHook{&RestingFloor::Cast, &floor, kSkin});
    }
    EntityId Add(Vec3 at, const DynamicBodyDesc& desc = {}) {
        const EntityId id = entities.CreateEntity();
        entities.SetPosition(id, at);
        EXPECT_TRUE(physics.AddBody(id, desc));
        return id;
    }
    bool Asleep(EntityId id) const { return physics.GetBodyDesc(id)->sleeping; }
    Vec3 Pos(EntityId id) const { return *entities.GetPosition(id); }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) physics.Step(kRestingStep);
    }

    EntityRegistry entities;
    DynamicPhysics physics{&entities};
};

class Resting : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        floor.zUp = GetParam();
        world.SetUpAxisZ(floor.zUp);
        world.SetStaticRaycast(StaticRaycastHook{&RestingFloor::Cast, &floor, kSkin});
    }
    // Horizontal placement (a, b) and height above the floor.
    Vec3 At(float a, float b, float height) const { return floor.zUp ? Vec3{a, b, height} : Vec3{a, height, b}; }
    Vec3 At(Vec3 yUp) const { return At(yUp.x, yUp.z, yUp.y); }  // a size or place given Y-up
    float Height(Vec3 p) const { return floor.zUp ? p.z : p.y; }
    Vec3 Down() const { return floor.zUp ? Vec3{0, 0, -1} : Vec3{0, -1, 0}; }
    EntityId Drop(Vec3 position, DynamicBodyDesc desc) {
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        return id;
    }
    float Lowest(EntityId id) {
        const DynamicBodyDesc desc = *world.GetBodyDesc(id);
        return Height(*registry.GetPosition(id)) - BodySupportExtent(desc, *world.GetRotation(id), Down());
    }
    bool Asleep(EntityId id) { return world.GetBodyDesc(id)->sleeping; }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0f)); ++i) world.Step(kRestingStep);
    }

    RestingFloor floor;
    EntityRegistry registry;
    DynamicPhysics world{&registry};
};

TEST_P(Resting, DroppedBodiesSettleOnTheFloorAndFallAsleep) {
    DynamicBodyDesc tilted;
    tilted.initialRotation = QuatFromAxisAngle({1, 0, 1}, 0.5f);
    const std::vector<EntityId> ids = {
        Drop(At(0, 0, 2), Shape(ColliderKind::Sphere)),
        Drop(At(4, 0, 2), Shape(ColliderKind::Box)),
        Drop(At(8, 0, 2), tilted),
        Drop(At(12, 0, 2), Shape(ColliderKind::Cylinder)),
    };
    Run(1.5f);
    for (const EntityId id : ids) EXPECT_TRUE(Asleep(id)) << id.index;
    Run(0.5f);
    std::vector<Vec3> rest;
    for (const EntityId id : ids) {
        EXPECT_GE(Lowest(id), 0.0f);
        EXPECT_LE(Lowest(id), kSkin + 1e-4f);
        rest.push_back(*registry.GetPosition(id));
    }
    for (int step = 0; step < 600; ++step) {
        world.Step(kRestingStep);
        const std::vector<DynamicContactEvent> events = world.TakeContactEvents();
        for (const EntityId id : ids) {
            int stays = 0;
            for (const DynamicContactEvent& e : events) stays += e.self == id && e.phase == 1;
            ASSERT_EQ(stays, 1) << "step " << step << " body " << id.index;
        }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const Vec3 p = *registry.GetPosition(ids[i]);
        EXPECT_EQ(p.x, rest[i].x);
        EXPECT_EQ(p.y, rest[i].y);
        EXPECT_EQ(p.z, rest[i].z);
        EXPECT_TRUE(Asleep(ids[i]));
    }

    EXPECT_TRUE(world.SetLinearVelocity(ids[0], At(1, 0, 0)));
    EXPECT_FALSE(Asleep(ids[0]));
    world.Step(kRestingStep);
    EXPECT_NE(registry.GetPosition(ids[0])->x, rest[0].x);
}

TEST_P(Resting, BouncyBodiesComeToRestAndSleepWithNoVelocity) {
    // A body lying still picks up one step of gravity and its contact takes
    // it back; bounced back by the restitution instead, it would hop by a
    // hair for ever, never sleep, and report a fall it does not make.
    struct Case {
        std::string_view name;
        float restitution;
        bool stacked;  // on another body of the same kind instead of the floor
    };
    const Case cases[] = {
        {"restitution 0.15 on the floor", 0.15f, false},
        {"restitution 0.5 on the floor", 0.5f, false},
        {"restitution 0.15 on another body", 0.15f, true},
    };
    float place = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicBodyDesc desc{
            .halfExtents = {0.25f, 0.25f, 0.25f}, .mass = 4.0f, .restitution = c.restitution, .friction = 0.7f};
        std::vector<EntityId> ids = {Drop(At(place, 0, 1.0f), desc)};
        if (c.stacked) ids.push_back(Drop(At(place, 0, 1.6f), desc));
        place += 3.0f;
        Run(5.0f);
        for (const EntityId id : ids) {
            EXPECT_TRUE(Asleep(id)) << "body " << id.index;
            const Vec3 v = *world.GetLinearVelocity(id);
            EXPECT_EQ(v.x, 0.0f) << "body " << id.index;
            EXPECT_EQ(v.y, 0.0f) << "body " << id.index;
            EXPECT_EQ(v.z, 0.0f) << "body " << id.index;
        }
    }
}

TEST_P(Resting, ABouncyBallStillBounces) {
    // Dropped from 2 m with restitution 0.5 it meets the floor at about
    // 6.3 m/s and leaves at about half that, rising about 0.5 m again.
    DynamicBodyDesc ball = Shape(ColliderKind::Sphere);
    ball.radius = 0.2f;
    ball.restitution = 0.5f;
    const EntityId id = Drop(At(0, 0, 2.2f), ball);
    bool fell = false;
    float highest = 0.0f;
    for (int step = 0; step < 180; ++step) {
        world.Step(kRestingStep);
        const float low = Lowest(id);
        if (low < 0.1f) fell = true;
        if (fell) highest = std::max(highest, low);
    }
    EXPECT_TRUE(fell);
    EXPECT_GT(highest, 0.3f);
    EXPECT_LT(highest, 0.7f);
}

TEST_P(Resting, AFallingBoxWakesASleeperAndAStackStaysStacked) {
    const EntityId bottom = Drop(At(0, 0, 0.55f), {});
    Run(1.0f);
    ASSERT_TRUE(Asleep(bottom));
    const EntityId middle = Drop(At(0, 0, 3), {});
    bool woke = false;
    for (int i = 0; i < 120 && !woke; ++i) {
        world.Step(kRestingStep);
        woke = !Asleep(bottom);
    }
    EXPECT_TRUE(woke);
    const EntityId top = Drop(At(0, 0, 4), {});
    Run(5.0f);
    const float floorLow = Lowest(bottom);
    EXPECT_GE(floorLow, 0.0f);
    EXPECT_LE(floorLow, kSkin + 1e-4f);
    EXPECT_NEAR(Lowest(middle), Height(*registry.GetPosition(bottom)) + 0.5f, 0.025f);
    EXPECT_NEAR(Lowest(top), Height(*registry.GetPosition(middle)) + 0.5f, 0.025f);
}

TEST_P(Resting, ASixHighStackStands) {
    std::vector<EntityId> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(Drop(At(0, 0, 0.5f + i), {}));
    Run(2.0f);
    for (int step = 0; step < 300; ++step) {
        world.Step(kRestingStep);
        SCOPED_TRACE(step);
        ASSERT_GE(Lowest(ids[0]), 0.0f);
        ASSERT_LE(Lowest(ids[0]), kSkin + 1e-4f);
        for (size_t i = 1; i < ids.size(); ++i)
            ASSERT_NEAR(Lowest(ids[i]), Height(*registry.GetPosition(ids[i - 1])) + 0.5f, 0.025f) << i;
    }
}

TEST_P(Resting, ATenHighStackStandsAndFallsAsleep) {
    std::vector<EntityId> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(Drop(At(0, 0, 0.5f + i), {}));
    Run(3.0f);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Asleep(ids[i]));
        if (i == 0) {
            EXPECT_GE(Lowest(ids[0]), 0.0f);
            EXPECT_LE(Lowest(ids[0]), kSkin + 1e-4f);
        } else {
            EXPECT_NEAR(Lowest(ids[i]), Height(*registry.GetPosition(ids[i - 1])) + 0.5f, 0.025f);
        }
    }
}

TEST_P(Resting, ABallDroppedOnASleepingStackWakesItAndItSleepsAgain) {
    std::vector<EntityId> stack;
    for (int i = 0; i < 5; ++i) stack.push_back(Drop(At(0, 0, 0.5f + i), {}));
    Run(3.0f);
    std::vector<Vec3> rest;
    for (const EntityId id : stack) {
        ASSERT_TRUE(Asleep(id));
        rest.push_back(*registry.GetPosition(id));
    }
    // At rest the steps change nothing and report the same stays.
    (void)world.TakeContactEvents();
    world.Step(kRestingStep);
    const std::vector<DynamicContactEvent> stays = world.TakeContactEvents();
    ASSERT_EQ(stays.size(), stack.size());  // the floor and four boxes below others
    Run(1.0f);
    for (int i = 0; i < 3; ++i) {
        world.Step(kRestingStep);
        const std::vector<DynamicContactEvent> again = world.TakeContactEvents();
        ASSERT_EQ(again.size(), stays.size());
        for (size_t k = 0; k < again.size(); ++k) {
            EXPECT_EQ(again[k].phase, 1u);
            EXPECT_EQ(again[k].self, stays[k].self);
            EXPECT_EQ(again[k].other, stays[k].other);
        }
    }
    for (size_t i = 0; i < stack.size(); ++i) EXPECT_EQ(Height(*registry.GetPosition(stack[i])), Height(rest[i]));

    DynamicBodyDesc ballDesc = Shape(ColliderKind::Sphere);
    ballDesc.radius = 0.3f;
    ballDesc.mass = 2.0f;
    const EntityId ball = Drop(At(0.2f, 0.1f, 7.0f), ballDesc);
    std::vector<bool> woke(stack.size(), false), moved(stack.size(), false);
    for (int step = 0; step < 240; ++step) {
        world.Step(kRestingStep);
        for (size_t i = 0; i < stack.size(); ++i) {
            woke[i] = woke[i] || !Asleep(stack[i]);
            moved[i] = moved[i] || Height(*registry.GetPosition(stack[i])) != Height(rest[i]);
        }
    }
    // The wake runs down the stack to the bottom box.
    for (size_t i = 0; i < stack.size(); ++i) {
        EXPECT_TRUE(woke[i]) << i;
        EXPECT_TRUE(moved[i]) << i;
    }
    Run(6.0f);
    EXPECT_TRUE(Asleep(ball));
    for (size_t i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Asleep(stack[i]));
        if (i > 0) {
            EXPECT_NEAR(Lowest(stack[i]), Height(*registry.GetPosition(stack[i - 1])) + 0.5f, 0.025f);
        }
    }
}

// The game layer sets the up axis and the level's revision before every
// step and places entities that have no body anew: the same values again
// must not count as a change, or a world at rest would be worked out in full
// every frame.
TEST_P(Resting, TheSameValuesSetAgainLeaveAWorldAtRestUntouched) {
    const EntityId box = Drop(At(0, 0, 0.55f), {});
    const EntityId marker = registry.CreateEntity();
    registry.SetPosition(marker, At(5, 5, 5));
    world.SetStaticWorldRevision(3);
    Run(1.0f);
    ASSERT_TRUE(Asleep(box));
    const uint64_t touches = DynamicPhysicsTestAccess::Touches(world);
    const uint64_t revision = registry.Revision();
    for (int frame = 0; frame < 10; ++frame) {
        world.SetUpAxisZ(floor.zUp);
        world.SetStaticWorldRevision(3);
        EXPECT_TRUE(registry.SetPosition(marker, At(5, 5, 5)));
        world.Step(kRestingStep);
    }
    EXPECT_EQ(DynamicPhysicsTestAccess::Touches(world), touches);
    EXPECT_EQ(registry.Revision(), revision);
    // A new value is a change.
    world.SetStaticWorldRevision(4);
    EXPECT_GT(DynamicPhysicsTestAccess::Touches(world), touches);
    registry.SetPosition(marker, At(5, 5, 6));
    EXPECT_GT(registry.Revision(), revision);
}

TEST_P(Resting, BodiesRestingOnEachOtherFallAsleepTogetherAndStay) {
    // A column dropped with gaps: each body comes to rest at its own time.
    std::vector<EntityId> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(Drop(At(0, 0, 1.0f + 1.5f * i), {}));
    Run(6.0f);
    std::vector<Vec3> rest;
    for (const EntityId id : ids) {
        EXPECT_TRUE(Asleep(id));
        rest.push_back(*registry.GetPosition(id));
    }
    for (int step = 0; step < 120; ++step) {
        world.Step(kRestingStep);
        for (const EntityId id : ids) ASSERT_TRUE(Asleep(id)) << "step " << step;
    }
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Height(*registry.GetPosition(ids[i])), Height(rest[i]));
}

// Placed from outside (as a script's setDynamicObjectPos does), a sleeper
// wakes: it falls from where it was put, and one put into another body
// parts from it. Both come to rest and sleep again.
TEST_P(Resting, ASleeperPlacedFromOutsideWakesAndPartsFromWhatItWasPutInto) {
    struct Case {
        std::string_view name;
        float a, height;  // the place, relative to the other box
        bool overlaps;
    };
    const Case cases[] = {
        {"half inside the other, beside it", 0.5f, 0.0f, true},
        {"sunk a quarter into the other's top", 0.0f, 0.75f, true},
        {"in the air far from the other", 3.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloorWorld w(floor);
        const EntityId still = w.Add(At(0, 0, 0.55f));
        const EntityId placed = w.Add(At(-3, 0, 0.55f));
        w.Run(90);
        ASSERT_TRUE(w.Asleep(still));
        ASSERT_TRUE(w.Asleep(placed));
        const Vec3 rest = w.Pos(still);
        const Vec3 shift = At(c.a, 0, c.height);
        w.entities.SetPosition(placed, Vec3{rest.x + shift.x, rest.y + shift.y, rest.z + shift.z});
        w.Run(1);
        EXPECT_FALSE(w.Asleep(placed));
        EXPECT_EQ(!w.Asleep(still), c.overlaps);
        w.Run(240);
        const Vec3 p = w.Pos(placed);
        const Vec3 q = w.Pos(still);
        // Unit boxes that do not turn: apart along one axis by a whole box,
        // give or take the overlap a resting pair keeps; on the floor or on
        // the other box.
        const Vec3 d{p.x - q.x, p.y - q.y, p.z - q.z};
        const float across = std::max(std::fabs(d.x), std::fabs(floor.zUp ? d.y : d.z));
        EXPECT_GE(std::max(across, std::fabs(Height(d))), 1.0f - 0.025f);
        const float below = Height(p) - 0.5f;
        if (c.height > 0.0f && c.a == 0.0f) {
            EXPECT_NEAR(below, Height(q) + 0.5f, 0.025f);
        } else {
            EXPECT_GE(below, 0.0f);
            EXPECT_LE(below, kSkin + 1e-4f);
        }
        EXPECT_TRUE(w.Asleep(placed));
        EXPECT_TRUE(w.Asleep(still));
    }
}

// The game layer's body of a prop that no sidecar makes movable: heavy,
// gravity-free, asleep, and placed where its prop is every frame.
DynamicBodyDesc FixedPropBody(Vec3 halfExtents) {
    DynamicBodyDesc desc;
    desc.colliderKind = ColliderKind::MeshProxyBox;
    desc.halfExtents = halfExtents;
    desc.mass = 1000000.0f;
    desc.gravityScale = 0.0f;
    desc.collisionLayer = 1;
    desc.collisionMask = 6;
    desc.sleeping = true;
    return desc;
}

// A door slid by its movement controller through a box's place pushes the
// box ahead of it whether the box sleeps or not; once the door stops, the
// box rests against it and sleeps, and the door stays where it was put.
TEST_P(Resting, AFixedPropSlidThroughABoxPushesItAsleepOrAwake) {
    for (const bool boxAsleep : {true, false}) {
        SCOPED_TRACE(boxAsleep ? "box asleep" : "box awake");
        FloorWorld w(floor);
        const EntityId box = w.Add(At(0, 0, 0.55f));
        const EntityId door = w.Add(At(-2, 0, 1.3f), FixedPropBody(At({0.1f, 1.3f, 1.2f})));
        // As the game layer's frame: the door placed where its prop is and
        // kept asleep, then a step.
        auto frame = [&](float doorX) {
            w.entities.SetPosition(door, At(doorX, 0, 1.3f));
            DynamicBodyDesc desc = *w.physics.GetBodyDesc(door);
            if (!desc.sleeping) {
                desc.sleeping = true;
                w.physics.SetBodyDesc(door, desc);
            }
            w.Run(1);
        };
        for (int i = 0; i < 90; ++i) frame(-2.0f);
        ASSERT_TRUE(w.Asleep(box));
        if (!boxAsleep) w.physics.SetLinearVelocity(box, {});
        // 3 m/s from x = -2 to 2.
        float doorX = -2.0f;
        for (int i = 1; i <= 80; ++i) {
            doorX = -2.0f + 0.05f * static_cast<float>(i);
            frame(doorX);
            // Pushed, never passed through: the box stays ahead of the door's
            // face, give or take a step of the door.
            ASSERT_GE(w.Pos(box).x, doorX + 0.1f + 0.5f - 0.06f) << "frame " << i;
        }
        for (int i = 0; i < 240; ++i) frame(doorX);
        EXPECT_TRUE(w.Asleep(box));
        EXPECT_GE(w.Pos(box).x, doorX + 0.1f + 0.5f - 0.01f);
        EXPECT_EQ(w.Pos(door).x, doorX);
    }
}

// Trigger contacts are reported, never solved: a trigger moved through a
// sleeper leaves it asleep where it was.
TEST_P(Resting, ATriggerMovedThroughASleeperWakesNothing) {
    const EntityId box = Drop(At(0, 0, 0.55f), {});
    Run(1.5f);
    ASSERT_TRUE(Asleep(box));
    const Vec3 rest = *registry.GetPosition(box);
    DynamicBodyDesc sensor;
    sensor.collisionLayer = 8;
    sensor.collisionMask = 4;
    sensor.gravityScale = 0.0f;
    const EntityId trigger = Drop(At(-2, 0, 0.55f), sensor);
    bool entered = false;
    for (int i = 1; i <= 80; ++i) {
        registry.SetPosition(trigger, At(-2.0f + 0.05f * static_cast<float>(i), 0, 0.55f));
        world.Step(kRestingStep);
        for (const DynamicContactEvent& e : world.TakeContactEvents())
            entered = entered || (e.phase == 0 && (e.self == box || e.other == box) && e.other.index != 0);
        ASSERT_TRUE(Asleep(box)) << "frame " << i;
    }
    EXPECT_TRUE(entered);
    const Vec3 p = *registry.GetPosition(box);
    EXPECT_EQ(p.x, rest.x);
    EXPECT_EQ(p.y, rest.y);
    EXPECT_EQ(p.z, rest.z);
}

// Sleepers that a new description makes overlap: a pair that begins to touch,
// or sinks deeper into each other than resting bodies do, wakes and parts; a
// resting pair pressed a little closer sleeps on.
TEST_P(Resting, SleepersMadeToOverlapWakeUnlessTheyStillRest) {
    struct Case {
        std::string_view name;
        int grown;  // 0 the box beside the bottom one, 1 the top one
        Vec3 half;  // its new half extents, Y-up
        bool wakes;
    };
    const Case cases[] = {
        {"grown into a box it did not touch", 0, {0.75f, 0.5f, 0.5f}, true},
        {"grown deep into the box it rests on", 1, {0.5f, 0.6f, 0.5f}, true},
        {"grown a little into the box it rests on", 1, {0.5f, 0.505f, 0.5f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloorWorld w(floor);
        const std::vector<EntityId> ids = {w.Add(At(0, 0, 0.55f)), w.Add(At(1.2f, 0, 0.55f)), w.Add(At(0, 0, 1.55f))};
        w.Run(180);
        for (const EntityId id : ids) ASSERT_TRUE(w.Asleep(id));
        const EntityId grown = ids[c.grown == 0 ? 1 : 2];
        DynamicBodyDesc desc = *w.physics.GetBodyDesc(grown);
        desc.halfExtents = At(c.half);
        ASSERT_TRUE(w.physics.SetBodyDesc(grown, desc));
        w.Run(1);
        EXPECT_EQ(!w.Asleep(grown), c.wakes);
        EXPECT_EQ(!w.Asleep(ids[0]), c.wakes);
        w.Run(120);
        // Parted: the centres as far apart as the half sizes along the axis
        // that joins them, give or take what a resting pair keeps.
        const Vec3 p = w.Pos(grown), q = w.Pos(ids[0]);
        const Vec3 d{p.x - q.x, p.y - q.y, p.z - q.z};
        const float apart = c.grown == 0 ? d.x : Height(d);
        EXPECT_GE(apart, (c.grown == 0 ? c.half.x : c.half.y) + 0.5f - 0.025f);
    }
}

TEST_P(Resting, TenBodiesAreAllAsleepAfterFiveSeconds) {
    std::vector<EntityId> ids;
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    for (int i = 0; i < 10; ++i)
        ids.push_back(Drop(At(3.0f * i, 1.5f * (i % 2), 1.0f + 0.3f * i), Shape(kinds[i % 3])));
    Run(5.0f);
    for (const EntityId id : ids) EXPECT_TRUE(Asleep(id)) << id.index;
}

// Drops a pile onto the floor and returns every end-of-step position and
// every event, in order.
struct Trace {
    std::vector<Vec3> positions;
    std::vector<DynamicContactEvent> events;
};

Trace RunPile(bool zUp) {
    RestingFloor floor{zUp};
    EntityRegistry registry;
    DynamicPhysics world{&registry};
    world.SetUpAxisZ(zUp);
    world.SetStaticRaycast(StaticRaycastHook{&RestingFloor::Cast, &floor, kSkin});
    std::vector<EntityId> ids;
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    for (int i = 0; i < 12; ++i) {
        const float a = 0.7f * (i % 3), b = 0.3f * (i % 2), h = 1.0f + 1.1f * i;
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, zUp ? Vec3{a, b, h} : Vec3{a, h, b});
        world.AddBody(id, Shape(kinds[i % 3]));
        ids.push_back(id);
    }
    Trace trace;
    for (int step = 0; step < 240; ++step) {
        world.Step(kRestingStep);
        for (const EntityId id : ids) trace.positions.push_back(*registry.GetPosition(id));
        for (const DynamicContactEvent& e : world.TakeContactEvents()) trace.events.push_back(e);
    }
    return trace;
}

TEST(RestingRuns, RepeatBitForBitAndZUpMirrorsYUp) {
    const Trace first = RunPile(false);
    const Trace second = RunPile(false);
    ASSERT_EQ(first.positions.size(), second.positions.size());
    for (size_t i = 0; i < first.positions.size(); ++i) {
        ASSERT_EQ(first.positions[i].x, second.positions[i].x);
        ASSERT_EQ(first.positions[i].y, second.positions[i].y);
        ASSERT_EQ(first.positions[i].z, second.positions[i].z);
    }
    ASSERT_EQ(first.events.size(), second.events.size());
    for (size_t i = 0; i < first.events.size(); ++i) {
        EXPECT_EQ(first.events[i].phase, second.events[i].phase);
        EXPECT_EQ(first.events[i].self, second.events[i].self);
        EXPECT_EQ(first.events[i].other, second.events[i].other);
        EXPECT_EQ(first.events[i].relativeSpeed, second.events[i].relativeSpeed);
    }

    // A single body in each frame: the lone drop must land at the same height.
    for (const ColliderKind kind : {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder}) {
        float rest[2] = {};
        for (const bool zUp : {false, true}) {
            RestingFloor floor{zUp};
            EntityRegistry registry;
            DynamicPhysics world{&registry};
            world.SetUpAxisZ(zUp);
            world.SetStaticRaycast(StaticRaycastHook{&RestingFloor::Cast, &floor, kSkin});
            const EntityId id = registry.CreateEntity();
            registry.SetPosition(id, Vec3{1, 2, 2});  // x 1, across 2, height 2 in both frames
            DynamicBodyDesc desc = Shape(kind);
            // A cylinder's axis is its own Y: stand it up along Z too.
            if (zUp) desc.initialRotation = QuatFromAxisAngle({1, 0, 0}, 1.5707964f);
            world.AddBody(id, desc);
            for (int step = 0; step < 180; ++step) world.Step(kRestingStep);
            const Vec3 p = *registry.GetPosition(id);
            rest[zUp] = zUp ? p.z : p.y;
            EXPECT_NEAR(p.x, 1.0f, 1e-4f);
            EXPECT_NEAR(zUp ? p.y : p.z, 2.0f, 1e-4f);
        }
        EXPECT_NEAR(rest[0], rest[1], 1e-4f) << static_cast<int>(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(UpAxis, Resting, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ZUp" : "YUp"; });

}  // namespace
