/*
 * Checks how DynamicPhysics advances time and moves bodies, with small scenes whose expected
 * numbers can be worked out by hand. The fixture owns a registry, a world and a PlaneWorld; a test
 * places bodies, sets velocities, runs Step and then reads positions from the registry and
 * velocities from the world. Static geometry exists only after UsePlanes installs the raycast
 * hook, and that hook also lets a test watch ray lengths or run code in the middle of a step.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"
#include "tests/physics/physics_test_access.h"

namespace {

constexpr float kSteppingStep = 1.0f / 60.0f;

// A floor through the origin across the up axis, and optionally a wall facing
// -X at wallX; records the longest ray it was asked for.
struct PlaneWorld {
    bool zUp = false;
    // Infinity means no wall: the distance to it is then infinite and fails the comparison with a
    // finite maxDistance.
    float wallX = INFINITY;
    float longestRay = 0.0f;
    std::function<void()> onRay;

    // Leaves the nearer of floor and wall in the caller's result and returns that same object.
    // Both planes are one-sided, so an origin behind one does not hit it.
    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                 float maxDistance) {
        auto* self = static_cast<PlaneWorld*>(context);
        if (self->onRay) self->onRay();
        if (maxDistance > self->longestRay) self->longestRay = maxDistance;
        result = {};
        const float height = self->zUp ? origin.z : origin.y;
        const float down = self->zUp ? -direction.z : -direction.y;
        if (down > 1e-6f && height >= 0.0f) {
            const float t = height / down;
            if (t <= maxDistance) {
                result = {true, t, {}, self->zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0}};
            }
        }
        if (direction.x > 1e-6f && origin.x <= self->wallX) {
            const float t = (self->wallX - origin.x) / direction.x;
            if (t <= maxDistance && (!result.hit || t < result.distance)) result = {true, t, {}, Vec3{-1, 0, 0}};
        }
        return result;
    }
};

class Stepping : public ::testing::Test {
protected:
    void UsePlanes(float skin = 0.06f) { world.SetStaticRaycast(StaticRaycastHook{&PlaneWorld::Cast, &planes, skin}); }
    EntityId Body(Vec3 position, const DynamicBodyDesc& desc = {}) {
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        return id;
    }
    Vec3 Position(EntityId id) { return *registry.GetPosition(id); }
    Vec3 Velocity(EntityId id) { return *world.GetLinearVelocity(id); }
    bool Asleep(EntityId id) { return world.GetBodyDesc(id)->sleeping; }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0f)); ++i) world.Step(kSteppingStep);
    }

    EntityRegistry registry;
    DynamicPhysics world{&registry};
    PlaneWorld planes;
};

// With gravity, linear damping and collisions off, a body keeps the velocity a test gives it, so a
// change can be traced to the setting the test turns back on.
DynamicBodyDesc Floating() {
    DynamicBodyDesc desc;
    desc.gravityScale = 0.0f;
    desc.linearDamping = 0.0f;
    desc.collisionMask = 0;
    return desc;
}

TEST_F(Stepping, AccumulatorRunsWholeStepsAndDropsTheRestOfLongFrames) {
    DynamicBodyDesc desc = Floating();
    desc.gravityScale = 1.0f;
    const EntityId id = Body({0, 100, 0}, desc);
    // Without damping each step adds 9.81 / 60 to the falling speed, so the speed divided by that
    // is the number of steps run so far.
    auto steps = [&] { return std::lround(-Velocity(id).y / (9.81f * kSteppingStep)); };

    world.Step(0.0f);
    world.Step(-1.0f);
    world.Step(NAN);
    EXPECT_EQ(DynamicPhysicsTestAccess::Accumulator(world), 0.0f);
    EXPECT_EQ(Position(id).y, 100.0f);

    world.Step(0.01f);
    EXPECT_EQ(steps(), 0);
    EXPECT_FLOAT_EQ(DynamicPhysicsTestAccess::Accumulator(world), 0.01f);
    world.Step(0.01f);
    EXPECT_EQ(steps(), 1);
    EXPECT_NEAR(DynamicPhysicsTestAccess::Accumulator(world), 0.02f - kSteppingStep, 1e-5f);

    // 0.1 plus the 0.0033 left over is worth 6.2 steps, yet the count rises by four, from 1 to 5,
    // and the remainder is dropped instead of carried into later frames.
    world.Step(0.1f);
    EXPECT_EQ(steps(), 5);
    EXPECT_NEAR(DynamicPhysicsTestAccess::Accumulator(world), 0.0f, 1e-5f);
    world.Step(INFINITY);
    EXPECT_EQ(steps(), 9);
}

TEST_F(Stepping, OneStepOfGravityAndDamping) {
    DynamicBodyDesc falling;
    falling.collisionMask = 0;
    const EntityId fall = Body({0, 10, 0}, falling);

    DynamicBodyDesc coasting = Floating();
    coasting.linearDamping = 0.5f;
    const EntityId coast = Body({0, 10, 5}, coasting);
    world.SetLinearVelocity(coast, {3, 0, 0});

    DynamicBodyDesc stopping = Floating();
    // 60 / 60 takes the damping factor 1 - damping * step to 0, and 100 / 60 would take it to
    // -0.67, so it has to stop at 0 or the spin would reverse.
    stopping.linearDamping = 60.0f;
    stopping.angularDamping = 100.0f;
    const EntityId stop = Body({0, 10, 10}, stopping);
    world.SetLinearVelocity(stop, {3, 4, 0});
    world.SetAngularVelocity(stop, {1, 0, 0});

    world.Step(kSteppingStep);
    // Gravity comes first, then damping at the default 0.04, and the position moves with the new
    // velocity: vy is about -0.1634.
    const float vy = -9.81f * kSteppingStep * (1.0f - 0.04f * kSteppingStep);
    EXPECT_FLOAT_EQ(Velocity(fall).y, vy);
    EXPECT_FLOAT_EQ(Position(fall).y, 10.0f + vy * kSteppingStep);
    EXPECT_FLOAT_EQ(Velocity(coast).x, 3.0f * (1.0f - 0.5f * kSteppingStep));
    EXPECT_EQ(Velocity(coast).y, 0.0f);
    EXPECT_EQ(Velocity(stop).x, 0.0f);
    EXPECT_EQ(Velocity(stop).y, 0.0f);
    EXPECT_EQ(world.GetAngularVelocity(stop)->x, 0.0f);
    EXPECT_EQ(Position(stop).x, 0.0f);
}

TEST_F(Stepping, StaticSweepOnlyForLongMovesAndItKeepsTheSkin) {
    UsePlanes(0.05f);
    DynamicBodyDesc box = Floating();
    box.collisionMask = 1;
    const EntityId slow = Body({0, 5, 0}, box);
    world.SetLinearVelocity(slow, {6, 0, 0});  // 0.1 m a step
    world.Step(kSteppingStep);
    EXPECT_LT(planes.longestRay, 0.9f);  // only the contact probes
    EXPECT_FLOAT_EQ(Position(slow).x, 0.1f);
    world.RemoveBody(slow);

    planes.wallX = 5.0f;
    DynamicBodyDesc ball = Floating();
    ball.collisionMask = 1;
    ball.colliderKind = ColliderKind::Sphere;
    ball.radius = 0.1f;
    // One step at 60 would carry the centre from 4.3 to 5.3, through the wall. The sweep holds it
    // at 4.85, radius and skin short of the wall, and the speed of -3 is the 0.05 skin covered in
    // one step.
    const EntityId fast = Body({4.3f, 5, 0}, ball);
    world.SetLinearVelocity(fast, {60, 0, 0});
    world.Step(kSteppingStep);
    EXPECT_GT(planes.longestRay, 1.0f);
    EXPECT_NEAR(Position(fast).x, 5.0f - 0.1f - 0.05f, 1e-5f);
    EXPECT_NEAR(Velocity(fast).x, -0.05f * 60.0f, 1e-5f);
}

TEST_F(Stepping, SmallFastSpheresNeverPassAWall) {
    UsePlanes();
    planes.wallX = 5.0f;
    DynamicBodyDesc ball;
    ball.colliderKind = ColliderKind::Sphere;
    ball.radius = 0.1f;
    std::vector<EntityId> ids;
    for (const float speed : {20.0f, 30.0f, 60.0f}) {
        for (int i = 0; i < 10; ++i) {
            ids.push_back(Body({-5.0f + 0.37f * i, 0.5f + 0.3f * i, 1.0f * i + 20.0f * speed}, ball));
            world.SetLinearVelocity(ids.back(), {speed, 0, 0});
        }
    }
    Run(3.0f);
    for (const EntityId id : ids) {
        EXPECT_LT(Position(id).x, 5.0f);
        EXPECT_GE(Position(id).y, 0.0f);
    }
}

TEST_F(Stepping, SurfaceImpactVelocity) {
    // Speed into the surface is reversed and scaled by restitution, and sliding speed is scaled by
    // 1 - friction: -4 becomes 2 and 2 becomes 1.5. The other rows pin that normals are
    // normalised, that a departing velocity is unchanged, that a zero or NaN normal counts as
    // straight up, and that restitution -1 acts as 0 and friction 2 as 1.
    const struct {
        Vec3 v, n;
        float restitution, friction;
        Vec3 expected;
    } cases[] = {
        {{0, -4, 2}, {0, 1, 0}, 0.5f, 0.25f, {0, 2, 1.5f}}, {{0, -4, 2}, {0, 3, 0}, 0.5f, 0.25f, {0, 2, 1.5f}},
        {{0, 4, 2}, {0, 1, 0}, 0.5f, 0.25f, {0, 4, 2}},     {{0, -4, 2}, {0, 0, 0}, -1.0f, 2.0f, {0, 0, 0}},
        {{0, -4, 2}, {NAN, 0, 0}, 1.0f, 0.0f, {0, 4, 2}},   {{-3, 0, 0}, {1, 0, 0}, 0.0f, 0.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Vec3 out = SurfaceImpactVelocity(c.v, c.n, c.restitution, c.friction);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6f);
    }
}

TEST_F(Stepping, DeadEntitiesAreErasedAndSleepersHangStill) {
    const EntityId doomed = Body({0, 5, 0});
    DynamicBodyDesc sleeper;
    sleeper.sleeping = true;
    const EntityId hanging = Body({3, 5, 0}, sleeper);
    registry.DestroyEntity(doomed);
    Run(1.0f);
    EXPECT_FALSE(world.HasBody(doomed));
    EXPECT_EQ(Position(hanging).y, 5.0f);
    EXPECT_TRUE(Asleep(hanging));
    // Setting a velocity wakes the body even when the value is zero.
    world.SetLinearVelocity(hanging, {0, 0, 0});
    world.Step(kSteppingStep);
    EXPECT_LT(Position(hanging).y, 5.0f);
}

TEST_F(Stepping, ChangesFromInsideAHookApplyAfterTheStep) {
    UsePlanes();
    const EntityId body = Body({0, 5, 0});
    const EntityId added = registry.CreateEntity();
    const EntityId stranger = registry.CreateEntity();
    int calls = 0;
    std::vector<bool> seen;
    planes.onRay = [&] {
        if (calls++ != 0) return;
        EXPECT_TRUE(world.AddBody(added, {}));
        seen.push_back(world.HasBodyIncludingPending(added));
        EXPECT_TRUE(world.RemoveBody(added));
        seen.push_back(world.HasBodyIncludingPending(added));
        EXPECT_FALSE(world.SetLinearVelocity(stranger, {1, 0, 0}));
        EXPECT_FALSE(world.HasBody(added));
        // The add and the remove both wait in the queue instead of cancelling out, and the refused
        // velocity change adds nothing.
        EXPECT_EQ(DynamicPhysicsTestAccess::Pending(world).size(), 2u);
    };
    world.Step(kSteppingStep);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(world.HasBody(added));
    EXPECT_FALSE(world.HasBody(stranger));
    EXPECT_TRUE(world.HasBody(body));
    EXPECT_TRUE(DynamicPhysicsTestAccess::Pending(world).empty());
}

TEST_F(Stepping, EventsOfEveryStepOfACall) {
    DynamicBodyDesc desc = Floating();
    desc.collisionMask = 1;
    const EntityId id = Body({0, 0.49f, 0}, desc);  // just inside the ground plane
    world.SetLinearVelocity(id, {0, 6, 0});
    // 0.06 holds three whole steps. The body rises 0.1 in each, so it touches in the first and has
    // left by the second, and a single call returns events from both.
    world.Step(0.06f);
    const std::vector<DynamicContactEvent> events = world.TakeContactEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase, 0u);
    EXPECT_EQ(events[1].phase, 2u);
    EXPECT_EQ(events[1].self, id);
    world.Step(0.001f);  // runs no step: the list stays as it is
    EXPECT_TRUE(world.TakeContactEvents().empty());
}

}  // namespace
