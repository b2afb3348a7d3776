/*
 * Checks how DynamicPhysics keeps its bodies and what its setters accept, clamp, wake or refuse.
 * The tests share a fixture with one entity registry and one world on top of it: an entity is
 * created in the registry first and then given a body, and either can go away without the other.
 * Changes made while the world is stepping go into a queue that ApplyPendingCommands works through
 * later; tests raise the stepping flag by hand to reach that path. The last test measures shapes
 * on their own, without a world.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "physics/body_shape.h"
#include "physics/dynamic_physics.h"
#include "tests/physics/physics_test_access.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class BodyWorld : public ::testing::Test {
protected:
    // Leaves the position alone; tests that depend on it set it through the registry.
    EntityId Body(const DynamicBodyDesc& desc = {}) {
        const EntityId id = registry.CreateEntity();
        EXPECT_TRUE(world.AddBody(id, desc));
        return id;
    }

    // Must be declared before the world, which is built with its address and is destroyed first.
    EntityRegistry registry;
    DynamicPhysics world{&registry};
};

TEST_F(BodyWorld, AddAndRemove) {
    const EntityId dead = registry.CreateEntity();
    registry.DestroyEntity(dead);
    // A body needs a living entity: a destroyed one and the default id are both refused.
    EXPECT_FALSE(world.AddBody(dead, {}));
    EXPECT_FALSE(world.AddBody(EntityId{}, {}));

    const EntityId id = registry.CreateEntity();
    DynamicBodyDesc first;
    first.mass = 3.0f;
    EXPECT_TRUE(world.AddBody(id, first));
    // A second add is refused and does not overwrite: the mass stays 3, not the default 1.
    EXPECT_FALSE(world.AddBody(id, {}));
    EXPECT_EQ(world.GetBodyDesc(id)->mass, 3.0f);

    EXPECT_TRUE(world.RemoveBody(id));
    EXPECT_FALSE(world.RemoveBody(id));
    EXPECT_FALSE(world.HasBody(id));
    // Only the body goes. The entity lives on, and the body getters answer with empty optionals.
    EXPECT_TRUE(registry.IsAlive(id));
    EXPECT_FALSE(world.GetBodyDesc(id).has_value());
    EXPECT_FALSE(world.GetLinearVelocity(id).has_value());
    EXPECT_FALSE(world.GetRotation(id).has_value());
}

TEST_F(BodyWorld, BodyStore) {
    EXPECT_TRUE(world.ListBodyIds().empty());
    const EntityId a = registry.CreateEntity();
    const EntityId b = registry.CreateEntity();
    const EntityId c = registry.CreateEntity();
    DynamicBodyDesc scaled;
    // Not unit length on purpose: the state should hold it normalised, with w = 1, and the
    // all-zero rotation below should become the identity.
    scaled.initialRotation = Quat{0, 0, 0, 2};
    DynamicBodyDesc zero;
    zero.initialRotation = Quat{0, 0, 0, 0};
    ASSERT_TRUE(world.InsertBody(c, scaled));
    ASSERT_TRUE(world.InsertBody(a, zero));
    ASSERT_TRUE(world.InsertBody(b, {}));

    DynamicBodyDesc other;
    other.mass = 9.0f;
    // A mark on the state: if the refused insert below rebuilt the entry, the timer would no
    // longer read 0.5.
    world.FindBodyState(c)->restTimer = 0.5f;
    EXPECT_FALSE(world.InsertBody(c, other));
    EXPECT_EQ(world.FindBodyDesc(c)->mass, 1.0f);
    EXPECT_EQ(world.FindBodyState(c)->restTimer, 0.5f);

    // Held across the erase and the insert below, to show at the end that it still points at c's
    // state.
    const DynamicBodyState* sc = world.FindBodyState(c);
    EXPECT_EQ(sc->entity, c);
    EXPECT_EQ(sc->rotation.w, 1.0f);
    EXPECT_EQ(world.FindBodyState(a)->rotation.w, 1.0f);
    EXPECT_EQ(world.FindBodyDesc(c)->initialRotation.w, 2.0f);  // the description is copied as given

    // Insertion order, kept across an erase in the middle.
    EXPECT_TRUE(world.EraseBody(a));
    EXPECT_FALSE(world.EraseBody(a));
    EXPECT_EQ(world.FindBodyDesc(a), nullptr);
    EXPECT_EQ(world.FindBodyState(a), nullptr);
    // Inserting a again puts it at the end instead of its old place, so the order c, a, b becomes
    // c, b, a.
    ASSERT_TRUE(world.InsertBody(a, {}));
    const std::vector<EntityId> ids = world.ListBodyIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], c);
    EXPECT_EQ(ids[1], b);
    EXPECT_EQ(ids[2], a);
    EXPECT_EQ(sc, world.FindBodyState(c));  // references survive other entries' changes
}

TEST_F(BodyWorld, SettersWakeRules) {
    DynamicBodyDesc sleeping;
    sleeping.sleeping = true;
    const EntityId id = Body(sleeping);

    // A non-zero timer shows whether a setter restarts the count toward sleep.
    world.FindBodyState(id)->restTimer = 0.2f;
    // Turning a body does not wake it: both the sleeping flag and the timer stay. The all-zero
    // rotation is stored as the identity.
    EXPECT_TRUE(world.SetRotation(id, Quat{0, 0, 0, 0}));
    EXPECT_EQ(world.GetRotation(id)->w, 1.0f);
    EXPECT_TRUE(world.GetBodyDesc(id)->sleeping);
    EXPECT_EQ(world.FindBodyState(id)->restTimer, 0.2f);

    // Setting a velocity wakes the body and clears its rest timer; the angular setter below does
    // the same.
    EXPECT_TRUE(world.SetLinearVelocity(id, {1, 2, 3}));
    EXPECT_FALSE(world.GetBodyDesc(id)->sleeping);
    EXPECT_EQ(world.FindBodyState(id)->restTimer, 0.0f);
    EXPECT_EQ(world.GetLinearVelocity(id)->z, 3.0f);

    // Put back to sleep by writing to the store directly, which goes around the setters and their
    // side effects.
    world.FindBodyDesc(id)->sleeping = true;
    world.FindBodyState(id)->restTimer = 0.2f;
    EXPECT_TRUE(world.SetAngularVelocity(id, {0, 4, 0}));
    EXPECT_FALSE(world.GetBodyDesc(id)->sleeping);
    EXPECT_EQ(world.FindBodyState(id)->restTimer, 0.0f);
    EXPECT_EQ(world.GetAngularVelocity(id)->y, 4.0f);

    // A replaced description brings its own sleeping flag; the state stays.
    world.SetRotation(id, QuatFromAxisAngle({0, 1, 0}, 1.0f));
    const Quat turned = *world.GetRotation(id);
    EXPECT_TRUE(world.SetBodyDesc(id, sleeping));
    EXPECT_TRUE(world.GetBodyDesc(id)->sleeping);
    // The replacement's initialRotation is not applied to a body that already exists; it keeps the
    // turn it had.
    EXPECT_EQ(world.GetRotation(id)->y, turned.y);

    const EntityId none = registry.CreateEntity();
    // The entity is alive but has no body, and the setters report that instead of creating one.
    EXPECT_FALSE(world.SetBodyDesc(none, {}));
    EXPECT_FALSE(world.SetLinearVelocity(none, {}));
    EXPECT_FALSE(world.SetAngularVelocity(none, {}));
    EXPECT_FALSE(world.SetRotation(none, {}));
}

TEST_F(BodyWorld, ABodyPutToSleepHasNoVelocity) {
    // A moving body put to sleep through its description (as a script's
    // rigid-body text or the game layer's fixed props do) reports no motion,
    // and once woken it starts from rest, not with the motion it had.
    struct Case {
        std::string_view name;
        bool duringAStep;
    };
    const Case cases[] = {{"at once", false}, {"queued during a step", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityId id = Body();
        registry.SetPosition(id, {0, 10, 0});
        ASSERT_TRUE(world.SetLinearVelocity(id, {1, 2, 3}));
        ASSERT_TRUE(world.SetAngularVelocity(id, {0, 4, 0}));
        // Default apart from the flag, so sleeping is the only thing asked for.
        DynamicBodyDesc asleep;
        asleep.sleeping = true;
        // With the flag up, SetBodyDesc queues its change; with it down, the change takes effect
        // at once. Both ways must end in the same state.
        DynamicPhysicsTestAccess::SetStepping(world, c.duringAStep);
        ASSERT_TRUE(world.SetBodyDesc(id, asleep));
        DynamicPhysicsTestAccess::SetStepping(world, false);
        // Has work to do in the queued case only.
        world.ApplyPendingCommands();
        ASSERT_TRUE(world.GetBodyDesc(id)->sleeping);
        const Vec3 v = *world.GetLinearVelocity(id);
        const Vec3 w = *world.GetAngularVelocity(id);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(w.x, 0.0f);
        EXPECT_EQ(w.y, 0.0f);
        EXPECT_EQ(w.z, 0.0f);

        // Woken by a description again: one step of falling from rest.
        ASSERT_TRUE(world.SetBodyDesc(id, {}));
        world.Step(1.0f / 60.0f);
        const Vec3 fallen = *world.GetLinearVelocity(id);
        EXPECT_EQ(fallen.x, 0.0f);
        // One step of gravity, 9.81 / 60 = 0.1635, scaled by 1 - 0.04 / 60, gives about -0.16339.
        // Had the old velocity survived the sleep, y would start from 2 and x would be near 1.
        EXPECT_NEAR(fallen.y, -9.81f / 60.0f * (1.0f - 0.04f / 60.0f), 1e-5f);
        EXPECT_EQ(fallen.z, 0.0f);
        // Both cases put their body at (0, 10, 0), so the first must be gone before the second
        // falls there.
        ASSERT_TRUE(world.RemoveBody(id));
    }
}

TEST_F(BodyWorld, NonFiniteInputIsRefused) {
    const EntityId id = Body();
    struct Case {
        std::string_view name;
        // The lambdas capture by reference, so the descriptions and the id above must outlive the
        // table.
        std::function<bool()> set;
    };
    DynamicBodyDesc badSize;
    badSize.halfExtents.y = kNaN;
    DynamicBodyDesc badMass;
    badMass.mass = kInf;
    DynamicBodyDesc badRotation;
    badRotation.initialRotation.x = kNaN;
    const Case cases[] = {
        {"add with NaN size", [&] { return world.AddBody(registry.CreateEntity(), badSize); }},
        {"description with infinite mass", [&] { return world.SetBodyDesc(id, badMass); }},
        {"description with NaN rotation", [&] { return world.SetBodyDesc(id, badRotation); }},
        {"NaN linear velocity",
         [&] {
             return world.SetLinearVelocity(id, {kNaN, 0, 0});
         }},
        {"infinite angular velocity",
         [&] {
             return world.SetAngularVelocity(id, {0, -kInf, 0});
         }},
        {"NaN rotation",
         [&] {
             return world.SetRotation(id, {0, kNaN, 0, 1});
         }},
        {"infinite throw strength",
         [&] {
             return world.SetThrowTuning({10, kInf, 0, 30});
         }},
    };
    // The cases run in turn on the same body, and the checks after the loop show that none of them
    // left a trace, even in part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.set());
    }
    // The refused add left no body behind, though its entity was created.
    EXPECT_EQ(world.ListBodyIds().size(), 1u);
    EXPECT_EQ(world.GetBodyDesc(id)->mass, 1.0f);
    EXPECT_EQ(world.GetLinearVelocity(id)->x, 0.0f);
    EXPECT_EQ(world.GetAngularVelocity(id)->y, 0.0f);
    EXPECT_EQ(world.GetRotation(id)->w, 1.0f);
    // The whole tuning is dropped, including its finite values; the strength is still the default
    // 6.
    EXPECT_EQ(world.GetThrowTuning().throwStrength, 6.0f);
}

TEST_F(BodyWorld, CarryAndThrow) {
    const EntityId light = Body();
    DynamicBodyDesc heavyDesc;
    // Cannot be carried at this weight, yet still gets a throw speed: 10 / 12 * 6 = 5, below the
    // maximum of 30 and so not clamped.
    heavyDesc.objectWeight = 12.0f;
    const EntityId heavy = Body(heavyDesc);
    DynamicBodyDesc lockedDesc;
    lockedDesc.pickupEnabled = false;
    const EntityId locked = Body(lockedDesc);

    EXPECT_TRUE(world.CanCarry(light));
    EXPECT_FLOAT_EQ(world.GetMaxThrowSpeed(light), 30.0f);  // 10 / 1 * 6 = 60, clamped
    EXPECT_FALSE(world.CanCarry(heavy));
    EXPECT_FLOAT_EQ(world.GetMaxThrowSpeed(heavy), 5.0f);
    EXPECT_FALSE(world.CanCarry(locked));
    EXPECT_FALSE(world.CanCarry(EntityId{}));
    // Without a body the speed is 0, not the tuning's minimum.
    EXPECT_EQ(world.GetMaxThrowSpeed(EntityId{}), 0.0f);

    // Finite but odd values are accepted and repaired, unlike infinite ones: the negatives become
    // 0, and a maximum of 5 below the minimum of 20 is raised to 20.
    EXPECT_TRUE(world.SetThrowTuning({-1.0f, -2.0f, 20.0f, 5.0f}));
    const DynamicThrowTuning t = world.GetThrowTuning();
    EXPECT_EQ(t.abilityForce, 0.0f);
    EXPECT_EQ(t.throwStrength, 0.0f);
    EXPECT_EQ(t.minThrowSpeed, 20.0f);
    EXPECT_EQ(t.maxThrowSpeed, 20.0f);
    EXPECT_FLOAT_EQ(world.GetMaxThrowSpeed(light), 20.0f);  // 0 raised to the minimum
}

TEST_F(BodyWorld, CandidateLists) {
    DynamicBodyDesc box;
    // The sphere made from this box gets radius 0.4; the half height of 1.0 does not set it.
    box.halfExtents = {0.2f, 1.0f, 0.4f};
    DynamicBodyDesc ball;
    ball.colliderKind = ColliderKind::Sphere;
    // No usable radius, so the list reports 0.5 instead.
    ball.radius = 0.0f;
    DynamicBodyDesc weightless;
    // Weight 0 keeps the body out of the sphere list but not out of the position list.
    weightless.objectWeight = 0.0f;
    const EntityId a = Body(box);
    const EntityId b = Body(ball);
    const EntityId c = Body(weightless);
    const EntityId dead = Body();
    registry.SetPosition(a, {1, 2, 3});
    // The entity dies while its body stays in the store. Both lists must skip it, although HasBody
    // still finds it.
    registry.DestroyEntity(dead);

    const std::vector<DynamicBodySphere> spheres = world.CollectBodySpheres();
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_EQ(spheres[0].entity, a);
    EXPECT_FLOAT_EQ(spheres[0].radius, 0.4f);
    EXPECT_EQ(spheres[0].position.z, 3.0f);
    EXPECT_EQ(spheres[1].entity, b);
    EXPECT_FLOAT_EQ(spheres[1].radius, 0.5f);

    const std::vector<DynamicBodyPosition> positions = world.CollectBodyPositions();
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[2].entity, c);
    EXPECT_TRUE(world.HasBody(dead));  // until a step erases it
}

TEST_F(BodyWorld, HookSkinAndUpAxis) {
    // A negative skin is raised to 0, while a positive one is kept as given.
    world.SetStaticRaycast(StaticRaycastHook{.skin = -0.3f});
    EXPECT_EQ(world.GetStaticRaycast().skin, 0.0f);
    world.SetStaticRaycast(StaticRaycastHook{.skin = 0.06f});
    EXPECT_FLOAT_EQ(world.GetStaticRaycast().skin, 0.06f);

    EXPECT_FALSE(world.IsUpAxisZ());
    EXPECT_EQ(world.GetGravity().y, -9.81f);
    // Gravity moves over to the new up axis as a whole: the old component becomes 0 instead of
    // staying beside the new one. Switching back restores it.
    world.SetUpAxisZ(true);
    EXPECT_EQ(world.GetGravity().x, 0.0f);
    EXPECT_EQ(world.GetGravity().y, 0.0f);
    EXPECT_EQ(world.GetGravity().z, -9.81f);
    world.SetUpAxisZ(false);
    EXPECT_EQ(world.GetGravity().y, -9.81f);
    EXPECT_EQ(world.GetGravity().z, 0.0f);

    EXPECT_TRUE(world.TakeContactEvents().empty());
}

TEST_F(BodyWorld, ChangesDuringAStepAreQueued) {
    const EntityId stored = Body();
    const EntityId fresh = registry.CreateEntity();
    const EntityId unknown = registry.CreateEntity();
    // Puts the world in the state it has inside a step without running one, so the queue can be
    // looked at.
    DynamicPhysicsTestAccess::SetStepping(world, true);

    EXPECT_TRUE(world.AddBody(fresh, {}));
    EXPECT_FALSE(world.HasBody(fresh));
    // The pending view counts queued adds and removes, while HasBody looks at the store alone.
    EXPECT_TRUE(world.HasBodyIncludingPending(fresh));
    EXPECT_TRUE(world.SetLinearVelocity(fresh, {0, 5, 0}));
    EXPECT_TRUE(world.RemoveBody(fresh));
    EXPECT_FALSE(world.HasBodyIncludingPending(fresh));
    // The queued remove already cancels the queued add, so there is nothing left to remove and the
    // call is refused.
    EXPECT_FALSE(world.RemoveBody(fresh));

    // No body, stored or pending: refused on the spot and not queued.
    EXPECT_FALSE(world.SetLinearVelocity(unknown, {1, 0, 0}));
    EXPECT_FALSE(world.SetBodyDesc(unknown, {}));
    DynamicBodyDesc heavier;
    heavier.mass = 7.0f;
    heavier.sleeping = true;
    EXPECT_TRUE(world.SetBodyDesc(stored, heavier));
    EXPECT_TRUE(world.SetRotation(stored, {0, 0, 0, 3}));
    EXPECT_TRUE(world.SetAngularVelocity(stored, {0, 2, 0}));
    EXPECT_EQ(world.GetBodyDesc(stored)->mass, 1.0f);  // getters read the store only
    // Three commands for fresh (add, velocity, remove) and three for stored (description,
    // rotation, angular velocity). The refused calls added nothing. Index 4 is the rotation,
    // normalised from w = 3 to 1 when it was queued.
    EXPECT_EQ(DynamicPhysicsTestAccess::Pending(world).size(), 6u);
    EXPECT_EQ(DynamicPhysicsTestAccess::Pending(world)[4].rotation.w, 1.0f);

    DynamicPhysicsTestAccess::SetStepping(world, false);
    // Commands run in the order they were queued. If the description came after the angular
    // velocity, stored would end up asleep.
    world.ApplyPendingCommands();
    EXPECT_TRUE(DynamicPhysicsTestAccess::Pending(world).empty());
    EXPECT_FALSE(world.HasBody(fresh));  // added, then erased again
    EXPECT_EQ(world.GetBodyDesc(stored)->mass, 7.0f);
    EXPECT_FALSE(world.GetBodyDesc(stored)->sleeping);  // the later velocity command woke it
    EXPECT_EQ(world.GetAngularVelocity(stored)->y, 2.0f);
    EXPECT_EQ(world.GetRotation(stored)->w, 1.0f);
}

TEST_F(BodyWorld, QueuedCommandsOnVanishedBodiesAreDropped) {
    const EntityId doomed = registry.CreateEntity();
    DynamicPhysicsTestAccess::SetStepping(world, true);
    // True here means only that the change was queued; whether it takes hold is decided when the
    // queue is applied.
    EXPECT_TRUE(world.AddBody(doomed, {}));
    EXPECT_TRUE(world.SetLinearVelocity(doomed, {1, 0, 0}));
    // Dies between queueing and applying, so the add finds no living entity and the velocity after
    // it finds no body. Both must be dropped quietly.
    registry.DestroyEntity(doomed);
    DynamicPhysicsTestAccess::SetStepping(world, false);
    world.ApplyPendingCommands();
    EXPECT_FALSE(world.HasBody(doomed));
    EXPECT_TRUE(world.ListBodyIds().empty());
}

// BodySupportExtent tells how far a turned shape reaches from its centre along a direction. The
// direction is normalised first, so its length does not matter.
TEST(BodySupportExtent, Cases) {
    struct Case {
        std::string_view name;
        DynamicBodyDesc desc;
        Quat rotation;
        Vec3 direction;
        float expected;
    };
    auto shape = [](ColliderKind kind, Vec3 half, float radius) {
        DynamicBodyDesc d;
        d.colliderKind = kind;
        d.halfExtents = half;
        d.radius = radius;
        return d;
    };
    // A quarter turn about z lays a cylinder's y axis along x; the second rotation turns a box by
    // 45 degrees about y.
    const Quat tilt = QuatFromAxisAngle({0, 0, 1}, 3.14159265f / 2);
    const Quat yaw45 = QuatFromAxisAngle({0, 1, 0}, 3.14159265f / 4);
    // The 9s sit in fields the shape should ignore. Along its axis the cylinder reaches half
    // height plus radius, 0.5 + 0.3 = 0.8. The turned unit box reaches 0.5 * 0.7071 twice,
    // 0.70711. The wedge, measured as a box along (1, 1, 0), reaches (1 + 2) / 1.41421 = 2.12132.
    // Zero sizes count as 0.001, a negative height as 0.
    const Case cases[] = {
        {"sphere any direction", shape(ColliderKind::Sphere, {9, 9, 9}, 0.3f), {}, {1, 2, 3}, 0.3f},
        {"sphere radius clamped", shape(ColliderKind::Sphere, {}, 0.0f), {}, {0, 1, 0}, 0.001f},
        {"upright cylinder along its axis", shape(ColliderKind::Cylinder, {9, 0.5f, 9}, 0.3f), {}, {0, -1, 0}, 0.8f},
        {"upright cylinder across", shape(ColliderKind::Cylinder, {9, 0.5f, 9}, 0.3f), {}, {1, 0, 0}, 0.3f},
        {"tilted cylinder", shape(ColliderKind::Cylinder, {9, 0.5f, 9}, 0.3f), tilt, {1, 0, 0}, 0.8f},
        {"cylinder negative height", shape(ColliderKind::Cylinder, {0, -1, 0}, 0.3f), {}, {0, 1, 0}, 0.3f},
        {"unit box along x", shape(ColliderKind::Box, {0.5f, 0.5f, 0.5f}, 0), {}, {1, 0, 0}, 0.5f},
        {"unit box turned 45 about y", shape(ColliderKind::Box, {0.5f, 0.5f, 0.5f}, 0), yaw45, {1, 0, 0}, 0.70711f},
        {"box along a diagonal", shape(ColliderKind::Wedge, {1, 2, 3}, 0), {}, {1, 1, 0}, 2.12132f},
        {"zero half extents clamped", shape(ColliderKind::Plane, {0, 0, 0}, 0), {}, {0, 1, 0}, 0.001f},
        {"zero direction is +x", shape(ColliderKind::MeshProxyBox, {0.2f, 0.7f, 0.9f}, 0), {}, {0, 0, 0}, 0.2f},
        {"NaN direction is +x", shape(ColliderKind::Box, {0.2f, 0.7f, 0.9f}, 0), {}, {kNaN, 1, 0}, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(BodySupportExtent(c.desc, c.rotation, c.direction), c.expected, 1e-5f);
    }
}

}  // namespace
