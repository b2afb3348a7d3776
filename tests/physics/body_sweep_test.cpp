#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

class BodySweep : public ::testing::Test {
protected:
    // A weightless sphere high above the ground plane.
    EntityId Ball(Vec3 position, Vec3 velocity, float radius = 0.1f, uint32_t layer = 4) {
        DynamicBodyDesc desc;
        desc.colliderKind = ColliderKind::Sphere;
        desc.radius = radius;
        desc.gravityScale = 0.0f;
        desc.linearDamping = 0.0f;
        desc.collisionLayer = layer;
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        EXPECT_TRUE(world.SetLinearVelocity(id, velocity));
        return id;
    }
    float X(EntityId id) { return registry.GetPosition(id)->x; }
    float Vx(EntityId id) { return world.GetLinearVelocity(id)->x; }

    EntityRegistry registry;
    DynamicPhysics world{&registry};
};

TEST_F(BodySweep, FastSpheresStopShortOfEachOtherAndBounce) {
    const EntityId left = Ball({-1, 10, 0}, {120, 0, 0});
    const EntityId right = Ball({1, 10, 0}, {-120, 0, 0});
    world.Step(kStep);
    // Impact after 0.0075 s, when the centres are 0.2 apart; each stops 0.01
    // short along its motion and takes the other's velocity plus the minimum
    // bounce of 0.03 of the 240 m/s approach.
    EXPECT_NEAR(X(left), -0.11f, 1e-4f);
    EXPECT_NEAR(X(right), 0.11f, 1e-4f);
    EXPECT_NEAR(Vx(left), -127.2f, 1e-3f);
    EXPECT_NEAR(Vx(right), 127.2f, 1e-3f);
}

TEST_F(BodySweep, ARestingTargetIsUntouchedAndTheAveragedResponseApplies) {
    const EntityId target = Ball({3, 10, 0}, {0, 0, 0}, 0.5f);
    DynamicBodyDesc desc = *world.GetBodyDesc(target);
    desc.restitution = 0.6f;
    desc.friction = 0.4f;
    world.SetBodyDesc(target, desc);
    const EntityId bullet = Ball({0, 10, 0}, {240, 0, 0});
    world.Step(kStep);
    EXPECT_NEAR(X(bullet), 3.0f - 0.6f - 0.01f, 1e-4f);
    EXPECT_NEAR(Vx(bullet), -0.3f * 240.0f, 1e-3f);  // (0.6 + 0) / 2 of the approach
    EXPECT_EQ(X(target), 3.0f);
    EXPECT_EQ(Vx(target), 0.0f);
}

TEST_F(BodySweep, NoSweepForOverlapsOrShortMoves) {
    // Triggers are never pushed apart, so they are still overlapping when
    // the sweep looks at them.
    const EntityId inside = Ball({0, 10, 0}, {60, 0, 0}, 0.1f, 8);
    Ball({0.15f, 10, 0}, {0, 0, 0}, 0.1f, 8);
    const EntityId creeping = Ball({0, 20, 0}, {1.2f, 0, 0}, 0.01f);  // 0.02 m a step
    Ball({0.025f, 20, 0}, {0, 0, 0}, 0.01f);
    world.Step(kStep);
    EXPECT_FLOAT_EQ(X(inside), 1.0f);
    EXPECT_FLOAT_EQ(X(creeping), 0.02f);
    EXPECT_FLOAT_EQ(Vx(creeping), 1.2f);
}

TEST_F(BodySweep, OffAboveTheBodyLimit) {
    if (BodySweepLimit() != 96) GTEST_SKIP() << "the environment sets another limit";
    const EntityId bullet = Ball({0, 10, 0}, {240, 0, 0});
    Ball({3, 10, 0}, {0, 0, 0}, 0.5f);
    for (int i = 0; i < 94; ++i) Ball({-10.0f * (1 + i / 10), 10, 10.0f * (i % 10)}, {0, 0, 0});
    world.Step(kStep);
    EXPECT_LT(X(bullet), 3.0f);  // 96 bodies: swept

    world.SetLinearVelocity(bullet, {240, 0, 0});
    registry.SetPosition(bullet, {0, 10, 0});
    Ball({-200, 10, 0}, {0, 0, 0});
    world.Step(kStep);
    EXPECT_FLOAT_EQ(X(bullet), 4.0f);  // 97 bodies: passes through
}

TEST_F(BodySweep, AbsurdSpeedsFinishTheStep) {
    for (int i = 0; i < 20; ++i) Ball({2.0f * i, 10, 0}, {0, 0, 0});
    const EntityId rocket = Ball({-5, 10, 0.05f}, {1e5f, 0, 0});
    const EntityId diagonal = Ball({-5, 12, 0}, {1e5f, 3e4f, -7e4f});
    world.Step(kStep);
    EXPECT_LT(X(rocket), 0.0f);  // stopped by the first sphere in its way
    EXPECT_TRUE(world.HasBody(diagonal));
    const EntityId huge = Ball({0, 30, 0}, {3e38f, -3e38f, 3e38f});
    world.Step(kStep);
    EXPECT_TRUE(world.HasBody(huge));
}

TEST(BodySweepLimit, ReadsTheVariableAsStrtolDoes) {
    const struct {
        const char* text;
        int32_t limit;
    } cases[] = {
        {nullptr, 96},
        {"", 96},
        {"0", 0},
        {"-5", 0},
        {"abc", 0},
        {"100000", 8192},
        {"12abc", 12},
        {" 7", 7},
        {"+20", 20},
        {"99999999999999999999", 8192},
        {"-99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(ParseBodySweepLimit(c.text), c.limit);
    }
}

// Run by CTest once per row of the table, each in its own process with the
// variable set; VH_TEST_SWEEP_LIMIT names the expected limit.
TEST(BodySweepLimit, FromTheEnvironment) {
    const char* expected = std::getenv("VH_TEST_SWEEP_LIMIT");
    if (!expected) GTEST_SKIP() << "run through CTest";
    EXPECT_EQ(BodySweepLimit(), std::stoi(expected));
    EXPECT_EQ(BodySweepLimit(), std::stoi(expected));
}

int64_t SweepCellKey(int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); }

TEST_F(BodySweep, CellsSharingAKeyByChanceAreRejectedByDistance) {
    // With spheres of radius 0.1 the cells are 1.25 m wide; cells (-1, 1, 9)
    // and (1, 1, -9), some 22 m apart, share a key.
    ASSERT_EQ(SweepCellKey(-1, 1, 9), SweepCellKey(1, 1, -9));
    const Vec3 start{-0.6f, 2.0f, 12.0f};  // in cell (-1, 1, 9)
    const EntityId mover = Ball(start, {0, 0, -60});
    const EntityId far = Ball({1.8f, 2.0f, -10.5f}, {0, 0, 0});  // in cell (1, 1, -9), ahead of the mover
    world.Step(kStep);
    EXPECT_FLOAT_EQ(registry.GetPosition(mover)->z, start.z - 1.0f);
    EXPECT_FLOAT_EQ(world.GetLinearVelocity(mover)->z, -60.0f);
    EXPECT_FLOAT_EQ(registry.GetPosition(far)->z, -10.5f);

    // The same sphere within the mover's reach stops it.
    registry.SetPosition(mover, start);
    registry.SetPosition(far, {-0.6f, 2.0f, 11.4f});
    world.Step(kStep);
    EXPECT_GT(registry.GetPosition(mover)->z, 11.4f);
}

}  // namespace
