/*
 * Header-only arithmetic on Vec3: component-wise helpers, products, a length built on Dot, a
 * finiteness test and a point-to-box distance. The functions are pure and take their arguments by
 * value.
 */
#pragma once
// Small vector arithmetic for the level drawing code.

#include <cmath>

#include "core/vec3.h"

namespace vh::scene {

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline bool Finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// Squared distance from p to the box (0 inside).
inline float BoxDistanceSquared(Vec3 p, Vec3 min, Vec3 max) {
    // With lo = 2 and hi = 5, v = 1 gives 1, v = 7 gives 2 and v = 3 gives 0. A NaN coordinate
    // fails both comparisons and counts as 0.
    auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0f); };
    const float dx = axis(p.x, min.x, max.x), dy = axis(p.y, min.y, max.y), dz = axis(p.z, min.z, max.z);
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace vh::scene
