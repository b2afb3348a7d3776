// The benchmark's scenes at small sizes, our side only: a floor and the walls
// of a pen as planes seen through the hook, stacks of boxes, a mixed pile and
// small spheres shot at a thin wall.
#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"
#include "tests/physics/pen_hook.h"

namespace {

constexpr float kSceneStep = 1.0f / 60.0f;

using vh_physics_test::Pen;

struct SceneRun {
    Pen pen;
    // Declared before world, which is given its address and so must be destroyed first. The hook
    // likewise holds the address of pen, so a SceneRun has to stay where it was built.
    EntityRegistry registry;
    DynamicPhysics world{&registry};
    std::vector<EntityId> ids;

    SceneRun() { world.SetStaticRaycast(StaticRaycastHook{&Pen::Cast, &pen, 0.06f}); }
    EntityId Add(ColliderKind kind, Vec3 position, Vec3 velocity = {}, float radius = 0.5f) {
        return vh_physics_test::AddSceneBody(registry, world, ids, kind, position, velocity, radius);
    }
    // Rounds to whole steps, so 10 seconds is 600, and throws away each step's contact events
    // because no scene looks at them.
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0f)); ++i) {
            world.Step(kSceneStep);
            (void)world.TakeContactEvents();
        }
    }
    Vec3 At(EntityId id) const { return *registry.GetPosition(id); }
    int LeftThePen() const {
        int left = 0;
        for (const EntityId id : ids) {
            const Vec3 p = At(id);
            // Written as a negated in-bounds test so that a NaN position also counts as outside.
            // With half at 19 the limit is 20 either way, and 1 below the floor.
            left += !(std::fabs(p.x) <= pen.half + 1.0f && std::fabs(p.z) <= pen.half + 1.0f && p.y > -1.0f);
        }
        return left;
    }
    int Asleep() const {
        int asleep = 0;
        for (const EntityId id : ids) asleep += world.GetBodyDesc(id)->sleeping;
        return asleep;
    }
};

TEST(Scenes, StacksOfTenStand) {
    SceneRun s;
    s.pen.half = 19.0f;
    for (int column = 0; column < 4; ++column)
        for (int level = 0; level < 10; ++level) s.Add(ColliderKind::Box, {-3.0f + 1.5f * column, 0.5f + level, 2.0f});
    s.Run(10.0f);
    EXPECT_EQ(s.LeftThePen(), 0);
    // Bodies were added column by column, so i / 10 is the column and i % 10 the level: box 23
    // belongs at x 0 and y 3.5.
    for (size_t i = 0; i < s.ids.size(); ++i) {
        SCOPED_TRACE(i);
        const Vec3 p = s.At(s.ids[i]);
        EXPECT_NEAR(p.x, -3.0f + 1.5f * static_cast<float>(i / 10), 1e-3f);  // nothing falls over
        EXPECT_NEAR(p.y, 0.5f + static_cast<float>(i % 10), 0.4f);
        if (i % 10 != 0) {
            EXPECT_GT(p.y - s.At(s.ids[i - 1]).y, 0.9f);
        }
    }
}

TEST(Scenes, AMixedPileStaysInThePenAndMostOfItSleeps) {
    SceneRun s;
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    for (int i = 0; i < 150; ++i) {
        // A layer holds 12 by 12 bodies 1.5 apart, so the first 144 fill the lower one and the
        // last 6 start 1.5 above it.
        const int x = i % 12, z = (i / 12) % 12, y = i / 144;
        s.Add(kinds[i % 3], {-8.25f + 1.5f * x, 1.0f + 1.5f * y, -8.25f + 1.5f * z});
    }
    s.Run(10.0f);
    EXPECT_EQ(s.LeftThePen(), 0);
    EXPECT_GE(s.Asleep(), 75);
}

TEST(Scenes, SmallSpheresShotAtAThinWallStayInFrontOfIt) {
    // At 60 a sphere covers 1 unit per step, ten times its radius, so a check of end positions
    // alone could miss the wall.
    for (const float speed : {20.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(speed);
        SceneRun s;
        s.pen.wallX = 5.0f;
        for (int i = 0; i < 50; ++i)
            s.Add(ColliderKind::Sphere, {-5.0f, 0.5f + 0.3f * (i / 10), -4.5f + 1.0f * (i % 10)}, {speed, 0, 0}, 0.1f);
        s.Run(3.0f);
        EXPECT_EQ(s.LeftThePen(), 0);
        for (const EntityId id : s.ids) EXPECT_LT(s.At(id).x, 5.0f);
    }
}

}  // namespace
