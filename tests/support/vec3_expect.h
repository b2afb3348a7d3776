#pragma once
// One component-wise check for vectors, so a failure names the component
// that is off.

#include <gtest/gtest.h>

#include "core/vec3.h"

namespace VantaHollow::Testing {

inline void ExpectVec3Near(Vec3 got, Vec3 want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace VantaHollow::Testing
