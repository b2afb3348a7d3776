#include <cmath>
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

class Resting : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        floor.zUp = GetParam();
        world.SetUpAxisZ(floor.zUp);
        world.SetStaticRaycast(StaticRaycastHook{&RestingFloor::Cast, &floor, kSkin});
    }
    // Horizontal placement (a, b) and height above the floor.
    Vec3 At(float a, float b, float height) const { return floor.zUp ? Vec3{a, b, height} : Vec3{a, height, b}; }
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
