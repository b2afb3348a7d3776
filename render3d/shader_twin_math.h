#pragma once
// The few vector helpers the C++ twins of the shaders share, written as the
// shader code is so that the twins and the GPU agree to the last bit.

#include <algorithm>
#include <cmath>

namespace vh::render3d {

struct V3 {
    float x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
// Normalised, or fallback for a vector too short to have a direction.
inline V3 SafeNormalize(V3 v, V3 fallback) {
    const float d = Dot(v, v);
    return d > 1e-10f ? v * (1.0f / std::sqrt(d)) : fallback;
}
inline float Saturate(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace vh::render3d
