#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"
#include "tests/physics/physics_test_access.h"

namespace {

class ContactSolver : public ::testing::Test {
protected:
    EntityId Body(Vec3 position, Vec3 velocity = {}, float mass = 1.0f, float restitution = 0.0f,
                  float friction = 0.2f) {
        DynamicBodyDesc desc;
        desc.mass = mass;
        desc.restitution = restitution;
        desc.friction = friction;
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        world.SetLinearVelocity(id, velocity);
        return id;
    }
    void Sleep(EntityId id, float restTimer = 0.3f) {
        world.FindBodyDesc(id)->sleeping = true;
        world.FindBodyState(id)->restTimer = restTimer;
    }
    Vec3 Pos(EntityId id) { return *registry.GetPosition(id); }
    Vec3 Vel(EntityId id) { return *world.GetLinearVelocity(id); }
    bool Asleep(EntityId id) { return world.GetBodyDesc(id)->sleeping; }
    float Rest(EntityId id) { return world.FindBodyState(id)->restTimer; }
    void Solve(std::vector<DynamicContact> contacts) { world.SolveContacts(contacts); }

    static DynamicContact Floor(EntityId id, float depth = 0.1f) {
        return DynamicContact{.a = id, .normal = {0, 1, 0}, .depth = depth};
    }
    static DynamicContact Pair(EntityId a, EntityId b, float depth, Vec3 normal = {1, 0, 0}) {
        return DynamicContact{.a = a, .b = b, .normal = normal, .depth = depth};
    }

    EntityRegistry registry;
    DynamicPhysics world{&registry};
};

TEST_F(ContactSolver, EachContactMovesItsBodiesByItsDepthAtMost) {
    const EntityId id = Body({0, 1, 0});
    Solve({Floor(id, 0.1f)});
    EXPECT_FLOAT_EQ(Pos(id).y, 1.1f);  // four passes, one push by the depth

    // A box pressed into the floor by a box on top of it: the pair pushes
    // the lower box back down, and the floor's later passes lift it again,
    // so the lower box ends near the floor's push and the pair nearly apart
    // (a pair keeps 0.001 of its overlap).
    const EntityId low = Body({5, 0, 0});
    const EntityId high = Body({5, 0.8f, 0});
    Solve({Floor(low, 0.1f), Pair(low, high, 0.2f, {0, 1, 0})});
    EXPECT_GT(Pos(low).y, 0.07f);
    EXPECT_LE(Pos(low).y, 0.1f + 1e-6f);
    EXPECT_NEAR(Pos(high).y - Pos(low).y, 0.8f + 0.199f, 0.025f);
}

TEST_F(ContactSolver, TheLastPassHoldsTheLowerBodyOfAStack) {
    // A column of four falling at one speed onto the floor: the last pass
    // hands each body the stop of the one beneath it, so the whole column
    // leaves at rest along the normal instead of still sinking.
    std::vector<DynamicContact> contacts;
    std::vector<EntityId> column;
    for (int i = 0; i < 4; ++i) column.push_back(Body({0, 0.5f + i, 0}, {0.3f, -2, 0}));
    contacts.push_back(Floor(column[0], 0.01f));
    for (int i = 0; i < 3; ++i) contacts.push_back(Pair(column[i], column[i + 1], 0.01f, {0, 1, 0}));
    Solve(contacts);
    for (const EntityId id : column) EXPECT_NEAR(Vel(id).y, 0.0f, 1e-6f);
    EXPECT_GT(Vel(column[3]).x, 0.0f);  // sideways the pairs keep sharing

    // A pair across the up axis shares its impulse in every pass.
    const EntityId a = Body({5, 5, 0}, {1, 0, 0});
    const EntityId b = Body({6, 5, 0}, {-1, 0, 0});
    Solve({Pair(a, b, 0.01f)});
    EXPECT_NEAR(Vel(a).x, 0.0f, 1e-6f);
    EXPECT_NEAR(Vel(b).x, 0.0f, 1e-6f);
}

TEST_F(ContactSolver, StaticVelocities) {
    struct Case {
        std::string_view name;
        Vec3 velocity;
        float restitution;
        float friction;
        Vec3 expected;
    };
    const Case cases[] = {
        {"falling, no bounce", {0, -5, 0}, 0.0f, 0.0f, {0, 0, 0}},
        {"falling, half bounce", {0, -5, 0}, 0.5f, 0.0f, {0, 2.5f, 0}},
        {"sliding with friction 0.5", {3, -1, 0}, 0.0f, 0.5f, {1.5f, 0, 0}},
        {"friction floor 0.2 applies", {3, -1, 0}, 0.0f, 0.0f, {2.4f, 0, 0}},
        {"leaving the surface is untouched", {3, 1, 0}, 0.0f, 0.5f, {3, 1, 0}},
        {"restitution above 1 is clamped", {0, -2, 0}, 3.0f, 0.0f, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityId id = Body({0, 0, 0}, c.velocity, 1.0f, c.restitution, c.friction);
        Solve({Floor(id)});
        EXPECT_NEAR(Vel(id).x, c.expected.x, 1e-5f);
        EXPECT_NEAR(Vel(id).y, c.expected.y, 1e-5f);
        EXPECT_NEAR(Vel(id).z, c.expected.z, 1e-5f);
    }
}

TEST_F(ContactSolver, PairsSplitByInverseMass) {
    struct Case {
        std::string_view name;
        float massA;
        float massB;
        float depth;
        float moveA;  // along -normal
        float moveB;  // along +normal
    };
    const Case cases[] = {
        // The pair keeps 0.001 of its overlap.
        {"equal masses", 1.0f, 1.0f, 0.201f, 0.1f, 0.1f},
        {"masses 1 and 3", 1.0f, 3.0f, 0.401f, 0.3f, 0.1f},
        {"mass 0 counts as 0.001", 0.0f, 1.0f, 1.002f, 1.0f, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityId a = Body({0, 5, 0}, {1, 0, 0}, c.massA);
        const EntityId b = Body({1, 5, 0}, {-1, 0, 0}, c.massB);
        Solve({Pair(a, b, c.depth)});
        EXPECT_NEAR(Pos(a).x, -c.moveA, 1e-5f);
        EXPECT_NEAR(Pos(b).x, 1.0f + c.moveB, 1e-5f);
        // Restitution 0: both end with the same speed along the normal, and
        // the momentum is kept.
        EXPECT_NEAR(Vel(a).x, Vel(b).x, 1e-4f);
        const float ma = c.massA > 0.001f ? c.massA : 0.001f;
        EXPECT_NEAR(ma * Vel(a).x + c.massB * Vel(b).x, ma - c.massB, 1e-3f);
    }
}

TEST_F(ContactSolver, HeadOnEqualMassesStop) {
    const EntityId a = Body({0, 0, 0}, {2, 0, 0});
    const EntityId b = Body({0.9f, 0, 0}, {-2, 0, 0});
    Solve({Pair(a, b, 0.1f)});
    EXPECT_NEAR(Vel(a).x, 0.0f, 1e-6f);
    EXPECT_NEAR(Vel(b).x, 0.0f, 1e-6f);
}

TEST_F(ContactSolver, PairFrictionActsAcrossTheNormal) {
    const EntityId a = Body({0, 0, 0}, {1, 0, 0}, 1.0f, 0.0f, 0.5f);
    const EntityId b = Body({0.9f, 0, 0}, {-1, 3, 0}, 1.0f, 0.0f, 0.5f);
    Solve({Pair(a, b, 0.1f)});
    // The normal impulse (1) bounds the friction impulse to 0.5, which slows
    // the sliding (3 m/s apart) without stopping it; the later passes find
    // the bodies no longer approaching and apply no more.
    EXPECT_NEAR(Vel(a).y, 0.5f, 1e-5f);
    EXPECT_NEAR(Vel(b).y, 2.5f, 1e-5f);
    EXPECT_NEAR(Vel(a).x, 0.0f, 1e-5f);
    EXPECT_NEAR(Vel(b).x, 0.0f, 1e-5f);
}

TEST_F(ContactSolver, TriggersAndTouchingContactsChangeNothing) {
    const EntityId a = Body({0, 0, 0}, {0, -1, 0});
    const EntityId b = Body({1, 0, 0});
    Sleep(b);
    DynamicContact trigger = Pair(a, b, 0.3f);
    trigger.trigger = true;
    DynamicContact floorTrigger = Floor(a, 0.3f);
    floorTrigger.trigger = true;
    Solve({trigger, floorTrigger, Pair(a, b, 0.0f), Floor(a, 0.0f)});
    EXPECT_EQ(Pos(a).x, 0.0f);
    EXPECT_EQ(Pos(a).y, 0.0f);
    EXPECT_EQ(Pos(b).x, 1.0f);
    EXPECT_EQ(Vel(a).y, -1.0f);
    EXPECT_TRUE(Asleep(b));
    EXPECT_EQ(Rest(b), 0.3f);
}

// A woken sleeper keeps its rest time: the world zeroes it when it puts a
// body to sleep, so only a body kept asleep from outside carries one.
TEST_F(ContactSolver, SleepingBodies) {
    struct Case {
        std::string_view name;
        bool sleepA;
        bool sleepB;  // b exists only for pair contacts
        bool pair;
        float depth;
        bool began;  // the pair did not touch in the last step
        bool moved;
        bool awakeAfter;
    };
    const Case cases[] = {
        {"sleeper on the static world is left alone", true, false, false, 0.2f, false, false, false},
        {"two resting sleepers are left alone", true, true, true, 0.02f, false, false, false},
        {"two sleepers sunk deep into each other wake and part", true, true, true, 0.2f, false, true, true},
        {"two sleepers that begin to touch wake and part", true, true, true, 0.02f, true, true, true},
        {"sleeper touched by an awake body is moved and woken", true, false, true, 0.2f, false, true, true},
        {"awake body touching a sleeper wakes it", false, true, true, 0.2f, false, true, true},
        {"awake body on the static world keeps its rest timer", false, false, false, 0.2f, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityId a = Body({0, 0, 0}, {0, -1, 0});
        const EntityId b = Body({0, 1, 0}, {0, -1, 0});
        world.FindBodyState(a)->restTimer = 0.3f;
        world.FindBodyState(b)->restTimer = 0.3f;
        if (c.sleepA) Sleep(a);
        if (c.sleepB) Sleep(b);
        // b sits above a: the normal from a toward b is +Y.
        const DynamicContact contact = c.pair ? Pair(b, a, c.depth, {0, -1, 0}) : Floor(a, c.depth);
        const Vec3 before = Pos(a);
        const Vec3 velocityBefore = Vel(a);
        const std::vector<uint8_t> began{static_cast<uint8_t>(c.began)};
        world.SolveContacts(std::vector<DynamicContact>{contact}, began);
        EXPECT_EQ(Pos(a).y != before.y, c.moved);
        if (!c.moved) {
            EXPECT_EQ(Vel(a).y, velocityBefore.y);
        }
        EXPECT_EQ(!Asleep(a), c.awakeAfter);
        EXPECT_EQ(Rest(a), 0.3f);
        EXPECT_EQ(Rest(b), 0.3f);
        if (c.pair) {
            EXPECT_EQ(Asleep(a), Asleep(b));
        }
    }
}

TEST_F(ContactSolver, MissingBodies) {
    const EntityId a = Body({0, 0, 0});
    const EntityId loose = registry.CreateEntity();  // an entity without a body
    const EntityId gone = Body({5, 0, 0});
    world.RemoveBody(gone);
    Solve({Pair(a, loose, 0.2f), Floor(gone, 0.2f), Pair(gone, a, 0.2f)});
    EXPECT_EQ(Pos(a).x, 0.0f);
    EXPECT_EQ(Pos(gone).y, 0.0f);
}

TEST_F(ContactSolver, NoPassesNoChange) {
    const EntityId a = Body({0, 0, 0});
    DynamicPhysicsTestAccess::Solver(world).iterations = 0;
    Solve({Floor(a, 0.5f)});
    EXPECT_EQ(Pos(a).y, 0.0f);
}

}  // namespace
