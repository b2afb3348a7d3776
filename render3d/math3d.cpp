#include "render3d/math3d.h"

#include <cmath>
#include <utility>

#include "core/vec3_math.h"

namespace {

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;
using vh::platform::Mat4;

// v / |v|, or the fallback when |v| is exactly 0.
Vec3 NormalizeOr(Vec3 v, Vec3 fallback) {
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return fallback;
    return {v.x / length, v.y / length, v.z / length};
}

struct Basis {
    Vec3 x, y, z;
};

// z points back from the view, so the view direction is -z.
Basis CameraBasis(Vec3 z, Vec3 up) {
    const Vec3 x = ViewRight(Vec3{-z.x, -z.y, -z.z}, up);
    return {x, Cross(z, x), z};
}

// The world-to-camera rows: the basis vectors as columns, then the eye moved
// to the origin.
Mat4 ViewMatrix(const Basis& b, Vec3 eye) {
    return {{{b.x.x, b.y.x, b.z.x, 0.0f},
             {b.x.y, b.y.y, b.z.y, 0.0f},
             {b.x.z, b.y.z, b.z.z, 0.0f},
             {-Dot(b.x, eye), -Dot(b.y, eye), -Dot(b.z, eye), 1.0f}}};
}

}  // namespace

Vec3 ViewRight(Vec3 forward, Vec3 up) {
    return NormalizeOr(Cross(up, Vec3{-forward.x, -forward.y, -forward.z}), Vec3{1.0f, 0.0f, 0.0f});
}

Vec3 SafeNormalize(Vec3 v, float minLength) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(length) || minLength >= length) return v;
    return {v.x / length, v.y / length, v.z / length};
}

bool IntersectRayAabb(const Ray& ray, Vec3 boxMin, Vec3 boxMax, float& tHit, float tMin, float tMax, float epsilon) {
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    float tEnter = tMin;
    float tExit = tMax;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < epsilon) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return false;
            continue;
        }
        float t1 = (lo[axis] - origin[axis]) / direction[axis];
        float t2 = (hi[axis] - origin[axis]) / direction[axis];
        if (t1 > t2) std::swap(t1, t2);
        tEnter = std::fmax(tEnter, t1);
        tExit = std::fmin(tExit, t2);
        if (tEnter > tExit) return false;
    }
    tHit = tEnter;
    return true;
}

Mat4 BuildLookAtPerspective(Vec3 eye, Vec3 target, Vec3 up, float fovY, float aspect, float nearZ, float farZ) {
    const Basis basis = CameraBasis(NormalizeOr(Sub(eye, target), Vec3{0.0f, 0.0f, 1.0f}), up);
    const float f = 1.0f / std::tan(fovY / 2.0f);
    const float a = aspect > 1e-6f ? aspect : 1e-6f;
    // Right-handed, looking down -z: z = -near maps to depth 0, z = -far to 1.
    const Mat4 projection{{{f / a, 0.0f, 0.0f, 0.0f},
                           {0.0f, f, 0.0f, 0.0f},
                           {0.0f, 0.0f, farZ / (nearZ - farZ), -1.0f},
                           {0.0f, 0.0f, nearZ * farZ / (nearZ - farZ), 0.0f}}};
    return ViewMatrix(basis, eye) * projection;
}

Mat4 BuildLookAtOrtho(Vec3 eye, Vec3 target, Vec3 up, float halfWidth, float halfHeight, float nearZ, float farZ) {
    const Vec3 z = NormalizeOr(Sub(eye, target), Vec3{0.0f, 0.0f, 1.0f});
    // cross(up, z) degenerates when up runs along the view direction; pick an
    // up that is far from it (a shadow camera looking straight down a Y-up
    // world, for instance).
    if (std::fabs(Dot(z, up)) > 0.98f) up = std::fabs(z.z) < 0.9f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Basis basis = CameraBasis(z, up);
    const Mat4 projection{{{1.0f / halfWidth, 0.0f, 0.0f, 0.0f},
                           {0.0f, 1.0f / halfHeight, 0.0f, 0.0f},
                           {0.0f, 0.0f, 1.0f / (nearZ - farZ), 0.0f},
                           {0.0f, 0.0f, nearZ / (nearZ - farZ), 1.0f}}};
    return ViewMatrix(basis, eye) * projection;
}
