#pragma once
// Vector arithmetic used inside the physics folder only. The operators live in
// a namespace of their own so they never meet another folder's helpers; the
// physics sources bring them in with a using-directive.

#include <cmath>

#include "physics/physics_math.h"

namespace vh::physics {

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float LengthSq(Vec3 a) { return Dot(a, a); }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline bool IsFinite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline bool IsFinite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// max and min that return the bound for a NaN value.
inline float AtLeast(float v, float bound) { return v > bound ? v : bound; }
inline float AtMost(float v, float bound) { return v < bound ? v : bound; }
inline float Clamp(float v, float lo, float hi) { return AtMost(AtLeast(v, lo), hi); }

}  // namespace vh::physics
