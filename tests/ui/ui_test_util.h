#pragma once
// The fixture of the toolkit's tests: the recording fake installed and the
// Dark theme current, both restored afterwards.

#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/ui_fake_platform.h"
#include "ui/theme.h"

namespace vh::ui::test {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { VYR::UITheme::Dark().ApplyAsCurrent(); }
    void TearDown() override { VYR::UITheme::Dark().ApplyAsCurrent(); }

    FakePlatform fake;
};

inline void ExpectRect(const VYR_Rect& got, float x, float y, float w, float h) {
    EXPECT_NEAR(got.x, x, 0.01f);
    EXPECT_NEAR(got.y, y, 0.01f);
    EXPECT_NEAR(got.width, w, 0.01f);
    EXPECT_NEAR(got.height, h, 0.01f);
}

inline bool SameColor(const VYR_Color& a, const VYR_Color& b) {
    return std::fabs(a.r - b.r) < 1e-5f && std::fabs(a.g - b.g) < 1e-5f && std::fabs(a.b - b.b) < 1e-5f &&
           std::fabs(a.a - b.a) < 1e-5f;
}

}  // namespace vh::ui::test
