#include "physics/physics_math.h"

#include <cmath>

#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

// The guarded normalisation of the 3D layer, which physics may not link: v
// unchanged when its length is at or below minLength or not finite.
Vec3 NormalizeOrKeep(Vec3 v, float minLength) {
    const float length = Length(v);
    if (!std::isfinite(length) || length <= minLength) return v;
    return v * (1.0f / length);
}

}  // namespace

Quat QuatNormalize(Quat q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(s) || s <= 1e-12f) return QuatIdentity();
    const float inv = 1.0f / std::sqrt(s);
    return Quat{q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Quat QuatMultiply(Quat a, Quat b) {
    return Quat{
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

Quat QuatFromAxisAngle(Vec3 axis, float angle) {
    const Vec3 n = NormalizeOrKeep(axis, 1e-6f);
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    return QuatNormalize(Quat{n.x * s, n.y * s, n.z * s, std::cos(h)});
}

Vec3 QuatRotateVec3(Quat q, Vec3 v) {
    // v' = v + w t + u x t with t = 2 (u x v): the rotation q v q* expanded
    // for a unit q without building a matrix.
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = 2.0f * Cross(u, v);
    return v + q.w * t + Cross(u, t);
}

Quat QuatIntegrate(Quat q, Vec3 angularVelocity, float dt) {
    const float length = Length(angularVelocity);
    if (length <= 1e-8f || dt <= 0.0f) return QuatNormalize(q);
    Vec3 axis = angularVelocity;
    if (length > 1e-6f && std::isfinite(length)) axis = axis * (1.0f / length);
    const float axisLength = Length(axis);
    if (axisLength > 1e-6f && std::isfinite(axisLength)) axis = axis * (1.0f / axisLength);
    const float half = length * dt * 0.5f;
    const float s = std::sin(half);
    const Quat dq = QuatNormalize(Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(half)});
    return QuatNormalize(QuatMultiply(q, dq));
}

Vec3 Vec3NormalizeOr(Vec3 v, Vec3 fallback, float minLength) {
    const float length = Length(v);
    if (!std::isfinite(length) || length <= minLength) return fallback;
    return v * (1.0f / length);
}
