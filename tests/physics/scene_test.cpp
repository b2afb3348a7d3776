// The benchmark's scenes at small sizes, our side only: a floor and the walls
// of a pen as planes seen through the hook, stacks of boxes, a mixed pile and
// small spheres shot at a thin wall.
#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace {

constexpr float kSceneStep = 1.0f / 60.0f;

// The floor at y = 0, the inner faces of the pen's walls at x, z = +-half,
// and optionally a wall 0.1 thick from x = wallX.
struct Pen {
    float half = 10.0f;
    float wallX = INFINITY;

    static void Plane(float origin, float direction, float at, float normal, float maxDistance, float& best,
                      float& bestNormal) {
        if (direction * normal >= -1e-6f) return;  // moving away from the face
        const float t = (at - origin) / direction;
        if (t >= 0.0f && t <= maxDistance && t < best) {
            best = t;
            bestNormal = normal;
        }
    }

    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 o, Vec3 d, float maxDistance) {
        const Pen& pen = *static_cast<const Pen*>(context);
        result = {};
        float best = INFINITY;
        float nx = 0, ny = 0, nz = 0;
        Plane(o.y, d.y, 0.0f, 1.0f, maxDistance, best, ny);
        const float before = best;
        Plane(o.x, d.x, pen.half, -1.0f, maxDistance, best, nx);
        Plane(o.x, d.x, -pen.half, 1.0f, maxDistance, best, nx);
        if (std::isfinite(pen.wallX)) {
            if (o.x <= pen.wallX) Plane(o.x, d.x, pen.wallX, -1.0f, maxDistance, best, nx);
            if (o.x >= pen.wallX + 0.1f) Plane(o.x, d.x, pen.wallX + 0.1f, 1.0f, maxDistance, best, nx);
        }
        const float afterX = best;
        Plane(o.z, d.z, pen.half, -1.0f, maxDistance, best, nz);
        Plane(o.z, d.z, -pen.half, 1.0f, maxDistance, best, nz);
        if (!std::isfinite(best)) return result;
        Vec3 normal{0, 1, 0};
        if (best < afterX) {
            normal = {0, 0, nz};
        } else if (best < before) {
            normal = {nx, 0, 0};
        }
        result = {true, best, {o.x + d.x * best, o.y + d.y * best, o.z + d.z * best}, normal};
        return result;
    }
};

struct SceneRun {
    Pen pen;
    EntityRegistry registry;
    DynamicPhysics world{&registry};
    std::vector<EntityId> ids;

    SceneRun() { world.SetStaticRaycast(StaticRaycastHook{&Pen::Cast, &pen, 0.06f}); }
    EntityId Add(ColliderKind kind, Vec3 position, Vec3 velocity = {}, float radius = 0.5f) {
        DynamicBodyDesc desc;
        desc.colliderKind = kind;
        desc.radius = radius;
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, position);
        EXPECT_TRUE(world.AddBody(id, desc));
        world.SetLinearVelocity(id, velocity);
        ids.push_back(id);
        return id;
    }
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
        const int x = i % 12, z = (i / 12) % 12, y = i / 144;
        s.Add(kinds[i % 3], {-8.25f + 1.5f * x, 1.0f + 1.5f * y, -8.25f + 1.5f * z});
    }
    s.Run(10.0f);
    EXPECT_EQ(s.LeftThePen(), 0);
    EXPECT_GE(s.Asleep(), 75);
}

TEST(Scenes, SmallSpheresShotAtAThinWallStayInFrontOfIt) {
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
