#pragma once
// Small vector helpers private to the first-person mode, beside the shared
// arithmetic of core/vec3_math.h that they bring in. Every place that needs
// "the up coordinate" takes the dot product with the up vector, so one body
// of code serves Y-up and Z-up levels.

#include <cmath>

#include "core/vec3_math.h"

namespace BrackwenFrameWork::FpsVec {

using vh::core::Add;
using vh::core::Cross;
using vh::core::Dot;
using vh::core::IsFinite;
using vh::core::Length;
using vh::core::Scale;
using vh::core::Sub;

// p moved along up so that its up coordinate is height.
inline Vec3 WithUp(Vec3 p, Vec3 up, float height) { return Add(p, Scale(up, height - Dot(p, up))); }

// v without its part along up.
inline Vec3 Horizontal(Vec3 v, Vec3 up) { return Sub(v, Scale(up, Dot(v, up))); }

// v / |v| when |v| is finite and above minLength, else v unchanged.
inline Vec3 SafeNormalize(Vec3 v, float minLength) {
    const float len = Length(v);
    if (!std::isfinite(len) || len <= minLength) return v;
    return Scale(v, 1.0f / len);
}

}  // namespace BrackwenFrameWork::FpsVec
