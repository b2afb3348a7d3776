#pragma once
// A pen seen through the static hook: the benchmark's room as planes, for the
// tests that run its scenes at small sizes.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace vh_physics_test {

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

// Adds a body of the benchmark's scenes (mass 1, the descriptor's defaults
// otherwise) at a position with a starting velocity, and keeps its id.
inline EntityId AddSceneBody(EntityRegistry& registry, DynamicPhysics& world, std::vector<EntityId>& ids,
                             ColliderKind kind, Vec3 position, Vec3 velocity, float radius) {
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

}  // namespace vh_physics_test
