/*
 * Checks the contacts DynamicPhysics generates between bodies and the static world, and between
 * pairs of bodies. For the static side, a fake raycast hook (a flat floor or a table of scripted
 * hits) answers the six axis rays cast for a body; without a hook the world falls back to a ground
 * plane. For pairs, the tests look at which ones are found, in what order, and with what depth,
 * normal and approach speed. The last test rebuilds the expected pair list with its own grid and
 * compares it entry by entry.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace {

// A static world of one floor at up coordinate 0 with normal +Y; counts rays.
struct Floor {
    // Goes up on hits and misses alike, so a test can tell that a body cast no rays at all.
    int rays = 0;
    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                 float maxDistance) {
        // The hook passes its context untyped, so it must really point to a Floor.
        auto* self = static_cast<Floor*>(context);
        ++self->rays;
        // Cleared up front, so a miss does not hand back an earlier hit.
        result = StaticRaycastHit{};
        // The floor is one-sided: upward and level rays miss, and so does a ray starting below it.
        // This also keeps the division below away from zero.
        if (direction.y < 0.0f && origin.y >= 0.0f) {
            // For a direction of unit length t is the distance: from height 0.5 straight down it
            // is 0.5.
            const float t = origin.y / -direction.y;
            if (t <= maxDistance) {
                result = StaticRaycastHit{
                    true, t, {origin.x + direction.x * t, 0.0f, origin.z + direction.z * t}, {0.0f, 1.0f, 0.0f}};
            }
        }
        return result;
    }
};

// Answers each of the six axis rays with a scripted hit.
struct Scripted {
    // Ordered +X, -X, +Y, -Y, +Z, -Z, the order in which the tests expect the rays to be handled.
    StaticRaycastHit byRay[6];
    static int RayIndex(Vec3 d) {
        if (d.x > 0.5f) return 0;
        if (d.x < -0.5f) return 1;
        if (d.y > 0.5f) return 2;
        if (d.y < -0.5f) return 3;
        return d.z > 0.5f ? 4 : 5;
    }
    // Ignores the origin and the maximum distance, so scripted hits come back even where a real
    // ray could not give them, such as at a negative distance.
    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3, Vec3 direction, float) {
        result = static_cast<Scripted*>(context)->byRay[RayIndex(direction)];
        return result;
    }
};

class ContactGeneration : public ::testing::Test {
protected:
    EntityId Body(DynamicBodyDesc desc, Vec3 position) {
        const EntityId id = registry.CreateEntity();
        // Set before the body is added, so the body already stands in its place.
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        return id;
    }
    // The hook keeps a pointer to the fixture's floor. Tests that do not install a hook get the
    // ground plane instead.
    void UseFloor(float skin = 0.06f) {
        world.SetStaticRaycast(StaticRaycastHook{.callback = &Floor::Cast, .context = &floor, .skin = skin});
    }

    static DynamicBodyDesc Ball(float radius = 0.5f) {
        DynamicBodyDesc d;
        d.colliderKind = ColliderKind::Sphere;
        d.radius = radius;
        return d;
    }

    EntityRegistry registry;
    DynamicPhysics world{&registry};
    Floor floor;
};

// The expected depth is the shape's extent along the ray plus the skin minus the hit distance. A
// ball of radius 0.5 at height 0.5 gives 0.5 + 0.06 - 0.5 = 0.06, and at 0.56 nothing is left, so
// there is no contact. The box turned by 45 degrees reaches 0.70711, so at height 0.60711 it gives
// 0.16.
TEST_F(ContactGeneration, StaticProbesMeasureTheShapeAlongEachRay) {
    struct Case {
        std::string_view name;
        DynamicBodyDesc desc;
        Quat rotation;
        float height;
        int contacts;
        float depth;
    };
    DynamicBodyDesc cylinder;
    cylinder.colliderKind = ColliderKind::Cylinder;
    cylinder.halfExtents = {0.3f, 0.5f, 0.3f};
    cylinder.radius = 0.3f;
    const Quat tilted = QuatFromAxisAngle({0, 0, 1}, 3.14159265f / 4);
    const Case cases[] = {
        {"sphere resting at its radius", Ball(), {}, 0.5f, 1, 0.06f},
        {"sphere at radius plus skin", Ball(), {}, 0.56f, 0, 0.0f},
        {"sphere above", Ball(), {}, 0.6f, 0, 0.0f},
        {"unit box on the floor reports the skin", DynamicBodyDesc{}, {}, 0.5f, 1, 0.06f},
        {"cylinder on the floor reports the skin", cylinder, {}, 0.8f, 1, 0.06f},
        {"box turned 45 degrees on its edge", DynamicBodyDesc{}, tilted, 0.70711f, 1, 0.06f},
        {"box turned 45 degrees sunk by 0.1", DynamicBodyDesc{}, tilted, 0.60711f, 1, 0.16f},
    };
    UseFloor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off the origin in x and z, so the check of the contact point shows that it lies below
        // the body.
        const EntityId id = Body(c.desc, {2.0f, c.height, -1.0f});
        world.SetRotation(id, c.rotation);
        const std::vector<DynamicContact> contacts = world.GenerateContacts();
        ASSERT_EQ(static_cast<int>(contacts.size()), c.contacts);
        if (c.contacts == 1) {
            const DynamicContact& k = contacts[0];
            EXPECT_EQ(k.a, id);
            // A default id on the b side marks a contact with the static world.
            EXPECT_EQ(k.b, EntityId{});
            EXPECT_NEAR(k.depth, c.depth, 1e-4f);
            EXPECT_NEAR(k.normal.y, 1.0f, 1e-6f);
            EXPECT_NEAR(k.position.x, 2.0f, 1e-6f);
            EXPECT_NEAR(k.position.y, 0.0f, 1e-6f);
            EXPECT_NEAR(k.position.z, -1.0f, 1e-6f);
            EXPECT_FALSE(k.trigger);
        }
        // Each case expects its own contacts only, so the body must go before the next one
        // arrives.
        world.RemoveBody(id);
    }
}

TEST_F(ContactGeneration, StaticProbesSixRaysMaskTriggerAndSpeed) {
    UseFloor();
    DynamicBodyDesc trigger = Ball();
    // Layer bit 8 makes the body a trigger: its contact is still reported, but flagged.
    trigger.collisionLayer = 8;
    DynamicBodyDesc ghost = Ball();
    // 14 is every bit of 15 but the lowest, and that bit is the one that lets a body meet the
    // static world.
    ghost.collisionMask = 14;
    const EntityId t = Body(trigger, {0, 0.5f, 0});
    Body(ghost, {5, 0.3f, 0});
    world.SetLinearVelocity(t, {1, -2, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    EXPECT_EQ(floor.rays, 6);  // the masked-out body casts nothing
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_TRUE(contacts[0].trigger);
    // Only the part of (1, -2, 0) going into the floor counts, which is 2; the sideways 1 does
    // not.
    EXPECT_FLOAT_EQ(contacts[0].relativeSpeed, 2.0f);
}

TEST_F(ContactGeneration, StaticHitsMerge) {
    Scripted hook;
    // Divided by the length of (-0.1, 1, 0), the root of 1.01, to make a unit normal. It is close
    // enough to +Y for the two hits to merge.
    const Vec3 tilted{-0.1f / std::sqrt(1.01f), 1.0f / std::sqrt(1.01f), 0.0f};  // 0.995 from +Y
    // +X meets the floor's edge first; -Y then meets the same spot deeper
    // and replaces it. +Z meets it 0.06 away (too far to merge), -Z with a
    // normal too different to merge.
    hook.byRay[0] = {true, 0.40f, {0.01f, -0.4f, 0}, tilted};
    hook.byRay[3] = {true, 0.30f, {0, -0.4f, 0}, {0, 1, 0}};
    hook.byRay[4] = {true, 0.45f, {0.06f, -0.4f, 0}, {0, 1, 0}};
    hook.byRay[5] = {true, 0.45f, {0, -0.4f, 0}, {0, 0, 1}};
    // The hook points at a local object, so contacts may be generated only while this test is
    // running.
    world.SetStaticRaycast(StaticRaycastHook{.callback = &Scripted::Cast, .context = &hook, .skin = 0.06f});
    Body(Ball(), {0, 0, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    ASSERT_EQ(contacts.size(), 3u);
    // Reach 0.5 + 0.06 minus distance 0.30 gives 0.26, against 0.16 for the +X hit it replaced.
    // The deeper hit takes over the first one's place in the list, so the order stays that of the
    // rays.
    EXPECT_NEAR(contacts[0].depth, 0.26f, 1e-5f);
    EXPECT_NEAR(contacts[0].normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(contacts[1].position.x, 0.06f, 1e-6f);
    EXPECT_NEAR(contacts[2].normal.z, 1.0f, 1e-6f);

    // A shallower later hit at the same spot is dropped instead.
    hook.byRay[3].distance = 0.5f;
    // The -Y hit now has depth 0.56 - 0.5 = 0.06, less than the 0.16 already held, so the first
    // hit keeps both its depth and its tilted normal.
    const std::vector<DynamicContact> again = world.GenerateContacts();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_NEAR(again[0].depth, 0.16f, 1e-5f);
    EXPECT_NEAR(again[0].normal.x, tilted.x, 1e-6f);
}

TEST_F(ContactGeneration, HitNormalsPointBackAtTheBody) {
    Scripted hook;
    hook.byRay[0] = {true, 0.4f, {0.4f, 0, 0}, {1, 0, 0}};    // along the ray: turned around
    hook.byRay[2] = {true, 0.4f, {0, 0.4f, 0}, {0, 0, 0}};    // degenerate: the reversed ray
    hook.byRay[4] = {true, -0.1f, {0, 0, 0.4f}, {0, 0, -1}};  // behind the origin: no contact
    world.SetStaticRaycast(StaticRaycastHook{.callback = &Scripted::Cast, .context = &hook, .skin = 0.06f});
    Body(Ball(), {0, 0, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    // Two of the three scripted hits count; the one at a negative distance is left out.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].normal.x, -1.0f);
    // The ray went along +Y and the hit had no normal, so its reverse, -Y, is used.
    EXPECT_EQ(contacts[1].normal.y, -1.0f);
}

TEST_F(ContactGeneration, GroundPlaneWithoutAHook) {
    struct Case {
        std::string_view name;
        bool zUp;
        DynamicBodyDesc desc;
        Vec3 position;
        bool touching;
        Vec3 normal;
        float depth;
        Vec3 point;
    };
    DynamicBodyDesc noStatic = Ball();
    // Without bit 0 in the mask the ground plane is ignored, even with the body's centre below it.
    noStatic.collisionMask = 2;
    // No skin is added here, unlike with the hook: a ball of radius 0.5 at height 0.3 has depth
    // 0.5 - 0.3 = 0.2. The contact point is the centre dropped onto the plane, so (1, 0.3, 2)
    // gives (1, 0, 2).
    const Case cases[] = {
        {"sphere sunk into y = 0", false, Ball(), {1, 0.3f, 2}, true, {0, 1, 0}, 0.2f, {1, 0, 2}},
        {"sphere above y = 0", false, Ball(), {1, 0.6f, 2}, false, {}, 0, {}},
        {"unit box measured by its extent", false, DynamicBodyDesc{}, {0, 0.4f, 0}, true, {0, 1, 0}, 0.1f, {0, 0, 0}},
        {"z up: sphere sunk into z = 0", true, Ball(), {1, 2, 0.3f}, true, {0, 0, 1}, 0.2f, {1, 2, 0}},
        {"z up: low y is not below ground", true, Ball(), {1, -5, 3}, false, {}, 0, {}},
        {"mask without bit 0", false, noStatic, {1, -1, 2}, false, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.SetUpAxisZ(c.zUp);
        const EntityId id = Body(c.desc, c.position);
        // Different speeds along y and z show which axis was taken as up: 3 with y up, 4 with z
        // up.
        world.SetLinearVelocity(id, {0, -3, -4});
        const std::vector<DynamicContact> contacts = world.GenerateContacts();
        ASSERT_EQ(contacts.size(), c.touching ? 1u : 0u);
        if (c.touching) {
            const DynamicContact& k = contacts[0];
            EXPECT_EQ(k.normal.x, c.normal.x);
            EXPECT_EQ(k.normal.y, c.normal.y);
            EXPECT_EQ(k.normal.z, c.normal.z);
            EXPECT_NEAR(k.depth, c.depth, 1e-5f);
            EXPECT_NEAR(k.position.x, c.point.x, 1e-6f);
            EXPECT_NEAR(k.position.y, c.point.y, 1e-6f);
            EXPECT_NEAR(k.position.z, c.point.z, 1e-6f);
            EXPECT_FLOAT_EQ(k.relativeSpeed, c.zUp ? 4.0f : 3.0f);
        }
        // Leaves the world empty, so the next case sees one body and may switch the up axis.
        world.RemoveBody(id);
    }
}

// The speed a contact reports is how fast the two sides close along its
// normal: bodies moving apart, resting, or sliding past each other report 0,
// whichever shape they have and whichever side of the other they lie on.
TEST_F(ContactGeneration, ContactSpeedIsTheApproachAlongTheNormal) {
    struct Motion {
        std::string_view name;
        float vA, vB;  // along the line from A's centre toward B's
        Vec3 slide;    // added to both, across that line
        float speed;
    };
    // The expected speed is vA - vB, held at 0 from below: closing head on gives 1 + 2 = 3,
    // chasing 3 - 1 = 2, and moving apart -6, reported as 0.
    const Motion motions[] = {
        {"closing head on", 1.0f, -2.0f, {}, 3.0f},
        {"one chasing the other", 3.0f, 1.0f, {}, 2.0f},
        {"moving apart", -3.0f, 3.0f, {}, 0.0f},
        {"one leaving the other", 0.0f, 2.0f, {}, 0.0f},
        {"resting", 0.0f, 0.0f, {}, 0.0f},
        {"sliding side by side", 0.0f, 0.0f, {4.0f, 0.0f, 0.0f}, 0.0f},
        {"closing while sliding", 0.5f, -0.5f, {4.0f, 0.0f, 0.0f}, 1.0f},
    };
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Wedge, ColliderKind::Sphere,
                                  ColliderKind::MeshProxyBox};
    for (const ColliderKind kind : kinds) {
        DynamicBodyDesc desc;
        desc.colliderKind = kind;
        desc.collisionMask = 14;  // pairs only
        // B lies 0.9 from A along +z, then along -z: the normal turns with it.
        for (const float side : {1.0f, -1.0f}) {
            for (const Motion& m : motions) {
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", B on the "
                                                  << (side > 0 ? "+z" : "-z") << " side, " << m.name);
                // These hide the fixture's members of the same name. A new world for each motion
                // keeps earlier contacts and events from carrying over into the next.
                EntityRegistry registry;
                DynamicPhysics pair(&registry);
                const EntityId a = registry.CreateEntity();
                const EntityId b = registry.CreateEntity();
                registry.SetPosition(a, {0, 10, 0});
                registry.SetPosition(b, {0, 10, 0.9f * side});
                ASSERT_TRUE(pair.AddBody(a, desc));
                ASSERT_TRUE(pair.AddBody(b, desc));
                // Multiplying by side turns the motion along with B: with B on the -z side, a vA
                // of 1 becomes a z velocity of -1, still toward B.
                pair.SetLinearVelocity(a, {m.slide.x, m.slide.y, m.slide.z + m.vA * side});
                pair.SetLinearVelocity(b, {m.slide.x, m.slide.y, m.slide.z + m.vB * side});
                const std::vector<DynamicContact> contacts = pair.GenerateContacts();
                ASSERT_EQ(contacts.size(), 1u);
                EXPECT_EQ(contacts[0].a, a);
                // The normal points from a to b, so it changes sign with the side B lies on.
                EXPECT_NEAR(contacts[0].normal.z, side, 1e-5f);
                EXPECT_NEAR(contacts[0].relativeSpeed, m.speed, 1e-5f);

                // The step's event carries the same speed.
                pair.StepOnce(1.0f / 60.0f);
                // Taken after the step, yet the event must report the speed the two bodies met
                // with.
                const std::vector<DynamicContactEvent> events = pair.TakeContactEvents();
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].phase, 0u);
                EXPECT_NEAR(events[0].relativeSpeed, m.speed, 1e-5f);
            }
        }
    }
}

// Against the level: falling onto the floor reports the fall's speed, lifting
// off or resting on it 0, for every shape.
TEST_F(ContactGeneration, StaticContactSpeedIsTheApproachTowardTheSurface) {
    // The floor's normal is +Y, so the expected speed is the downward part of the velocity: (3,
    // -1, 0) gives 1, and moving up gives 0.
    struct Motion {
        std::string_view name;
        Vec3 velocity;
        float speed;
    };
    const Motion motions[] = {
        {"falling", {0, -2, 0}, 2.0f},    {"falling while sliding", {3, -1, 0}, 1.0f},
        {"lifting off", {0, 2, 0}, 0.0f}, {"resting", {0, 0, 0}, 0.0f},
        {"sliding", {3, 0, -1}, 0.0f},
    };
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Wedge, ColliderKind::Sphere,
                                  ColliderKind::MeshProxyBox};
    UseFloor();
    for (const ColliderKind kind : kinds) {
        DynamicBodyDesc desc;
        desc.colliderKind = kind;
        for (const Motion& m : motions) {
            SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", " << m.name);
            const EntityId id = Body(desc, {0, 0.5f, 0});
            world.SetLinearVelocity(id, m.velocity);
            const std::vector<DynamicContact> contacts = world.GenerateContacts();
            // A body lifting off still has its contact while it is within reach; only the speed
            // drops to 0.
            ASSERT_EQ(contacts.size(), 1u);
            EXPECT_NEAR(contacts[0].relativeSpeed, m.speed, 1e-5f);
            world.RemoveBody(id);
        }
    }
}

TEST_F(ContactGeneration, PairsAreFoundOnceWithTheEarlierBodyFirst) {
    // At height 10 the balls are out of the floor's reach, so what remains are the pairs.
    world.SetStaticRaycast(StaticRaycastHook{.callback = &Floor::Cast, .context = &floor, .skin = 0.06f});
    // Three mutually overlapping balls high above the floor, added out of
    // spatial order: c's visit finds a, then b; a's visit finds b.
    const EntityId c = Body(Ball(), {0.8f, 10, 0});
    const EntityId a = Body(Ball(), {0.0f, 10, 0});
    const EntityId b = Body(Ball(), {0.4f, 10, 0});
    world.SetLinearVelocity(a, {2, 0, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].a, c);
    // The body added first is a, whatever their places in space. The normal therefore runs from c
    // at 0.8 back to a at 0, along -x, and the depth is 0.5 + 0.5 - 0.8 = 0.2.
    EXPECT_EQ(contacts[0].b, a);
    EXPECT_NEAR(contacts[0].normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(contacts[0].depth, 0.2f, 1e-6f);
    // Body a moves at 2 along +x, toward c and against the normal, which counts as closing.
    EXPECT_FLOAT_EQ(contacts[0].relativeSpeed, 2.0f);
    EXPECT_EQ(contacts[1].a, c);
    EXPECT_EQ(contacts[1].b, b);
    EXPECT_EQ(contacts[2].a, a);
    EXPECT_EQ(contacts[2].b, b);
    EXPECT_NEAR(contacts[2].normal.x, 1.0f, 1e-6f);
}

TEST_F(ContactGeneration, TheFilterMustMatchBothWays) {
    struct Case {
        std::string_view name;
        uint32_t layerA, maskA, layerB, maskB;
        bool contact;
        bool trigger;
    };
    // A pair needs A's layer in B's mask and B's layer in A's mask. With layers 2 and 4 and masks
    // 4 and 2 both tests pass, although the layers share no bit. A mask of 1 fits neither layer 2
    // nor layer 4. Layer 12 contains bit 8 and so counts as a trigger too.
    const Case cases[] = {
        {"default layers", 4, 15, 4, 15, true, false}, {"a ignores b", 4, 1, 4, 15, false, false},
        {"b ignores a", 4, 15, 2, 1, false, false},    {"disjoint but crossing", 2, 4, 4, 2, true, false},
        {"trigger on b", 4, 15, 8, 15, true, true},    {"trigger on a", 12, 15, 4, 15, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Again a separate world for each case, hiding the fixture's own.
        EntityRegistry registry;
        DynamicPhysics world(&registry);
        const EntityId a = registry.CreateEntity();
        const EntityId b = registry.CreateEntity();
        registry.SetPosition(a, {0, 10, 0});
        registry.SetPosition(b, {0.5f, 10, 0});
        DynamicBodyDesc da = Ball();
        da.collisionLayer = c.layerA;
        da.collisionMask = c.maskA & ~1u;  // keep the floor out of it
        DynamicBodyDesc db = Ball();
        db.collisionLayer = c.layerB;
        db.collisionMask = c.maskB & ~1u;
        world.AddBody(a, da);
        world.AddBody(b, db);
        const std::vector<DynamicContact> contacts = world.GenerateContacts();
        ASSERT_EQ(contacts.size(), c.contact ? 1u : 0u);
        if (c.contact) {
            EXPECT_EQ(contacts[0].trigger, c.trigger);
        }
    }
}

TEST_F(ContactGeneration, LargeBodiesMeetAcrossDistantCells) {
    // Half extent 2: the centres 3.9 apart lie in cells -1 and 1 of a 2.5 grid,
    // which are not neighbours; the grid grows with the largest body.
    DynamicBodyDesc big;
    // Half extent 2 means a bounding radius of at least 2, so cells twice that wide are at least
    // 4. Then -0.1 lies in cell -1 and 3.8 in cell 0, which are neighbours. With 2.5 wide cells
    // they would be -1 and 1, and the pair would be missed.
    big.halfExtents = {2, 2, 2};
    big.collisionMask = 14;
    const EntityId a = Body(big, {-0.1f, 0, 0});
    const EntityId b = Body(big, {3.8f, 0, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].a, a);
    EXPECT_EQ(contacts[0].b, b);
    // The half extents add up to 4 and the centres are 3.9 apart.
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-3f);
}

// Static contacts are listed for all bodies before the first pair, and a sleeping body takes part
// in both kinds.
TEST_F(ContactGeneration, StaticContactsComeFirstAndSleepersTakePart) {
    DynamicBodyDesc sleeper = Ball();
    sleeper.sleeping = true;
    const EntityId a = Body(sleeper, {0, 0.4f, 0});
    // 0.9 from a with radii adding up to 1.0, so the two touch, and at height 0.4 both are sunk
    // into the ground plane by 0.1.
    const EntityId b = Body(Ball(), {0.9f, 0.4f, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].a, a);
    EXPECT_EQ(contacts[1].a, b);
    EXPECT_EQ(contacts[0].b.index, 0u);
    EXPECT_EQ(contacts[1].b.index, 0u);
    EXPECT_EQ(contacts[2].a, a);
    EXPECT_EQ(contacts[2].b, b);
}

TEST_F(ContactGeneration, BadPositionsNeitherCrashNorSpread) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Still finite, but far too large for a cell number in 64 bits, so the grid has to clamp it
    // before converting.
    constexpr float kBig = 3e38f;
    // A body at a NaN position must not show up in a contact, nor keep the others from theirs.
    const EntityId lost = Body(Ball(), {kNaN, 0, 0});
    const EntityId far = Body(Ball(), {kBig, -kBig, kBig});
    const EntityId farToo = Body(Ball(), {kBig, -kBig, kBig});
    Body(Ball(), {0, 0.3f, 0});
    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    for (const DynamicContact& k : contacts) {
        EXPECT_NE(k.a, lost);
        EXPECT_NE(k.b, lost);
    }
    // The far pair still shares a (saturated) cell and meets.
    bool farPair = false;
    for (const DynamicContact& k : contacts) farPair = farPair || (k.a == far && k.b == farToo);
    EXPECT_TRUE(farPair);
    // The body at NaN gives no static contact, so the second body added comes first in the list.
    EXPECT_EQ(contacts[0].a, far);  // deep below the ground plane
}

}  // namespace

// The pairs of a dense crowd come out exactly as a plain walk of the grid
// finds them: each proxy in order, its 27 cells (z, then y, then x), each
// cell's proxies in order, a set of the pairs already seen. Cells near the
// origin share keys by chance ((0, -1, 1) and (0, 1, -1) among them), so the
// crowd crosses such cells too.
TEST(ContactBroadphase, PairsComeInTheOrderOfAPlainGridWalk) {
    EntityRegistry registry;
    DynamicPhysics world(&registry);
    // A fixed start gives the same number sequence on every run. The unsigned multiplication wraps
    // around by design.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Keeps the upper 24 bits and divides by 2^24, which a float holds exactly: the result is
        // at least 0 and below 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<EntityId> ids;
    for (int i = 0; i < 400; ++i) {
        DynamicBodyDesc desc;
        desc.colliderKind = std::array{ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder}[i % 3];
        desc.radius = 0.3f + 0.4f * next();
        desc.halfExtents = {0.2f + 0.5f * next(), 0.2f + 0.5f * next(), 0.2f + 0.5f * next()};
        // The added 0.1 keeps the axis from being zero.
        desc.initialRotation = QuatFromAxisAngle({next(), next(), next() + 0.1f}, 3.0f * next());
        desc.collisionMask = 14;  // no static world: only pairs
        const EntityId id = registry.CreateEntity();
        // Spreads the bodies over -6 to 6 on each axis, close enough for many of them to overlap.
        registry.SetPosition(id, {12.0f * next() - 6.0f, 12.0f * next() - 6.0f, 12.0f * next() - 6.0f});
        ASSERT_TRUE(world.AddBody(id, desc));
        ids.push_back(id);
    }

    // Built in the order the bodies were added, so a smaller index means an earlier body.
    std::vector<DynamicBodyProxy> proxies;
    float largest = 0.0f;
    for (const EntityId id : ids) {
        proxies.push_back(
            MakeBodyProxy(id, *world.FindBodyDesc(id), *world.FindBodyState(id), *registry.GetPosition(id)));
        largest = std::max(largest, proxies.back().boundingRadius);
    }
    // Two bodies that touch are at most two bounding radii apart, so with cells this wide they lie
    // in the same or neighbouring cells. 2.5 is the lower limit for crowds of small bodies.
    const float cell = std::max(2.0f * largest, 2.5f);
    // Rounds down, not toward zero: -0.1 belongs to cell -1. Truncating would merge the cells on
    // both sides of the origin.
    auto coord = [cell](float v) { return static_cast<int64_t>(std::floor(v / cell)); };
    // The factors are odd, and negating an odd number flips every bit but the lowest. Flipping
    // either operand changes the result alike, so (0, -1, 1) and (0, 1, -1) get the same key.
    auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); };
    // Cells that share a key share one list, so a walk can meet bodies from a distant cell here;
    // the collision test below sorts them out.
    std::unordered_map<int64_t, std::vector<uint32_t>> grid;
    for (uint32_t i = 0; i < proxies.size(); ++i) {
        const Vec3 p = proxies[i].position;
        grid[key(coord(p.x), coord(p.y), coord(p.z))].push_back(i);
    }
    std::set<std::pair<uint32_t, uint32_t>> seen;
    std::vector<DynamicContact> expected;
    for (uint32_t i = 0; i < proxies.size(); ++i) {
        const Vec3 p = proxies[i].position;
        // The nesting fixes the order of the expected list: x runs fastest and z slowest. Swapping
        // the loops would find the same pairs in another order and fail the comparison.
        for (int64_t dz = -1; dz <= 1; ++dz)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    const auto listed = grid.find(key(coord(p.x) + dx, coord(p.y) + dy, coord(p.z) + dz));
                    if (listed == grid.end()) continue;
                    for (const uint32_t j : listed->second) {
                        // Skips the body itself before touching the set, then any pair already
                        // met, whether from its other side or through a second cell with the same
                        // key. A pair is marked before it is tested, so it is tested once.
                        if (j == i || !seen.insert({std::min(i, j), std::max(i, j)}).second) continue;
                        // The earlier body is a, as in the contacts the world reports.
                        const DynamicBodyProxy& a = proxies[std::min(i, j)];
                        const DynamicBodyProxy& b = proxies[std::max(i, j)];
                        DynamicContact c{.a = a.id, .b = b.id};
                        if (DynamicPhysics::CollideProxies(a, b, c.normal, c.depth, c.position)) expected.push_back(c);
                    }
                }
    }

    const std::vector<DynamicContact> contacts = world.GenerateContacts();
    // Guards against an empty comparison: a crowd that hardly touched would prove nothing about
    // the order.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(contacts.size(), expected.size());
    for (size_t k = 0; k < contacts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(contacts[k].a, expected[k].a);
        EXPECT_EQ(contacts[k].b, expected[k].b);
        // Compared exactly, without a tolerance: the same collision test on the same proxies has
        // to give the same bits.
        EXPECT_EQ(contacts[k].depth, expected[k].depth);
        EXPECT_EQ(contacts[k].normal.x, expected[k].normal.x);
    }
}
