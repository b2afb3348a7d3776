#pragma once
// Vector arithmetic used inside the physics folder only: operators written
// over the shared helpers of core/vec3_math.h (so the same floats, bit for
// bit), those helpers brought in by name, and the quaternion and clamp
// helpers. They live in a namespace of their own so they never meet another
// folder's helpers; the physics sources bring them in with a using-directive.

#include <cmath>

#include "core/vec3_math.h"
#include "physics/physics_math.h"

namespace vh::physics {

using vh::core::Cross;
using vh::core::Dot;
using vh::core::IsFinite;
using vh::core::Length;
using vh::core::LengthSq;

inline Vec3 operator+(Vec3 a, Vec3 b) { return vh::core::Add(a, b); }
inline Vec3 operator-(Vec3 a, Vec3 b) { return vh::core::Sub(a, b); }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return vh::core::Scale(a, s); }
inline Vec3 operator*(float s, Vec3 a) { return vh::core::Scale(a, s); }
inline bool IsFinite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// max and min that return the bound for a NaN value.
inline float AtLeast(float v, float bound) { return v > bound ? v : bound; }
inline float AtMost(float v, float bound) { return v < bound ? v : bound; }
inline float Clamp(float v, float lo, float hi) { return AtMost(AtLeast(v, lo), hi); }

}  // namespace vh::physics
