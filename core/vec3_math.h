#pragma once
// The small arithmetic on Vec3 that every layer shares. Each result is the
// expression written here, term by term in this order (a dot product sums x,
// then y, then z), so every caller gets the same floats bit for bit: the
// physics determinism hash and the level raycasts depend on it. Callers bring
// the names in with using-declarations; Vec3 itself stays in the global
// namespace, so these are never found by argument lookup alone.

#include <cmath>

#include "core/vec3.h"

namespace vh::core {

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float LengthSq(Vec3 v) { return Dot(v, v); }
inline float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
inline float Distance(Vec3 a, Vec3 b) { return Length(Sub(a, b)); }
inline bool IsFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace vh::core
