#pragma once
// The small vector and rotation values the physics world, the level scene and
// the first-person mode share, and the pure helpers on them. Single precision.
//
// Degenerate input never divides: a vector whose length is at or below the
// stated minimum, or not finite, takes the stated fallback, and a quaternion
// whose squared length is 1e-12 or less, or not finite, normalises to the
// identity. So NaN or infinite input yields a fallback value, never NaNs.

#include "core/vec3.h"

// (x, y, z) is the vector part, w the scalar part; rotations are unit length.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

inline Quat QuatIdentity() { return Quat{0.0f, 0.0f, 0.0f, 1.0f}; }

[[nodiscard]] Quat QuatNormalize(Quat q);
// Hamilton product, a on the left; not normalised.
[[nodiscard]] Quat QuatMultiply(Quat a, Quat b);
// Unit rotation by angle (radians) about axis; a zero axis gives no rotation.
[[nodiscard]] Quat QuatFromAxisAngle(Vec3 axis, float angle);
// v rotated by q, which is taken to be unit length.
[[nodiscard]] Vec3 QuatRotateVec3(Quat q, Vec3 v);
// q advanced by the angular velocity (rad/s) over dt seconds, the increment
// applied in the body's own frame (q on the left); normalised.
[[nodiscard]] Quat QuatIntegrate(Quat q, Vec3 angularVelocity, float dt);
// v / |v|, or fallback when |v| <= minLength or |v| is not finite.
[[nodiscard]] Vec3 Vec3NormalizeOr(Vec3 v, Vec3 fallback, float minLength);
