#pragma once
// Raycast callbacks for the first-person tests over one level's geometry:
// a brute-force caster over the builder's triangles (no level file, no tree),
// and the engine's level-mesh raycast over the built level image with its
// collision tree, in the Y-up form or its Z-up twin.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_level_raycast.h"
#include "bspscene/bsp_scene.h"
#include "core/vec3_math.h"
#include "tests/support/level_builder.h"

namespace VantaHollow::Testing {

inline Vec3 SwapYZ(Vec3 v) { return {v.x, v.z, v.y}; }

class RayWorld {
public:
    virtual ~RayWorld() = default;
    virtual WorldRaycastHit Cast(Vec3 origin, Vec3 direction, float maxDistance) const = 0;

    // The callback shape the movement takes; the context is the world.
    static WorldRaycastHit Callback(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
        return static_cast<const RayWorld*>(context)->Cast(origin, direction, maxDistance);
    }
};

// Every triangle of the builder, tested from both sides; hits at 1e-4 or
// nearer are refused so a ray starting on a surface leaves it.
class TriangleSoupWorld final : public RayWorld {
public:
    explicit TriangleSoupWorld(const LevelBuilder& level) {
        for (const LevelFace& face : level.faces)
            for (std::size_t i = 0; i + 2 < face.corners.size(); i += 3)
                triangles_.push_back({face.corners[i], face.corners[i + 1], face.corners[i + 2]});
    }

    WorldRaycastHit Cast(Vec3 o, Vec3 d, float maxDistance) const override {
        using vh::core::Cross;
        using vh::core::Dot;
        using vh::core::Sub;
        WorldRaycastHit best;
        float bestT = maxDistance;
        for (const Triangle& t : triangles_) {
            const Vec3 e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a);
            const Vec3 p = Cross(d, e2);
            const float det = Dot(e1, p);
            if (std::fabs(det) < 1e-12f) continue;
            const float inv = 1.0f / det;
            const Vec3 s = Sub(o, t.a);
            const float u = Dot(s, p) * inv;
            if (u < 0.0f || u > 1.0f) continue;
            const Vec3 q = Cross(s, e1);
            const float v = Dot(d, q) * inv;
            if (v < 0.0f || u + v > 1.0f) continue;
            const float dist = Dot(e2, q) * inv;
            if (dist <= 1e-4f || dist > bestT) continue;
            bestT = dist;
            const Vec3 n = Cross(e1, e2);
            const float len = std::sqrt(Dot(n, n));
            best = WorldRaycastHit{.hit = true,
                                   .distance = dist,
                                   .point = {o.x + d.x * dist, o.y + d.y * dist, o.z + d.z * dist},
                                   .normal = {n.x / len, n.y / len, n.z / len},
                                   .faceIndex = -1,
                                   .propIndex = -1};
        }
        return best;
    }

private:
    struct Triangle {
        Vec3 a, b, c;
    };

    std::vector<Triangle> triangles_;
};

// The built level image through the level-mesh raycast with its tree.
class LevelMeshWorld final : public RayWorld {
public:
    LevelMeshWorld(LevelBuilder level, bool zUp) {
        level.exchangeYZ = zUp;
        bytes_ = level.Bytes();
        std::ostringstream errors;
        view_ = ParseBsp1(bytes_, errors);
        BuildBspCollisionBvh(view_, bvh_, BvhBuildParams{});
    }

    bool Valid() const { return view_.valid && bvh_.root >= 0; }

    WorldRaycastHit Cast(Vec3 o, Vec3 d, float maxDistance) const override {
        BspRayHit hit;
        RaycastBspLevelMesh(hit, view_, &bvh_, nullptr, nullptr, o.x, o.y, o.z, d.x, d.y, d.z, maxDistance);
        if (!hit.hit) return WorldRaycastHit{};
        return WorldRaycastHit{.hit = true,
                               .distance = hit.distance,
                               .point = hit.position,
                               .normal = hit.normal,
                               .faceIndex = hit.faceIndex,
                               .propIndex = -1};
    }

private:
    std::vector<std::uint8_t> bytes_;
    BspLevelView view_;
    BspCollisionBvh bvh_;
};

}  // namespace VantaHollow::Testing
