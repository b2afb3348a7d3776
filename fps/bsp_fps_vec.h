#pragma once
// Small vector helpers private to the first-person mode. Every place that
// needs "the up coordinate" takes the dot product with the up vector, so one
// body of code serves Y-up and Z-up levels.

#include <cmath>

#include "core/vec3.h"

namespace BrackwenFrameWork::FpsVec {

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
inline bool IsFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// p moved along up so that its up coordinate is height.
inline Vec3 WithUp(Vec3 p, Vec3 up, float height) { return Add(p, Mul(up, height - Dot(p, up))); }

// v without its part along up.
inline Vec3 Horizontal(Vec3 v, Vec3 up) { return Sub(v, Mul(up, Dot(v, up))); }

// v / |v| when |v| is finite and above minLength, else v unchanged.
inline Vec3 SafeNormalize(Vec3 v, float minLength) {
    const float len = Length(v);
    if (!std::isfinite(len) || len <= minLength) return v;
    return Mul(v, 1.0f / len);
}

}  // namespace BrackwenFrameWork::FpsVec
