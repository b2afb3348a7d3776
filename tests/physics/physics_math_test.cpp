/*
 * Checks the quaternion and vector helpers on ordinary values and on the zero, tiny, NaN and
 * infinite inputs they must turn into something usable. Each row holds a function to run and the
 * four numbers it should give; vectors are padded to four so that one loop can compare both kinds
 * of result.
 */
#include "physics/physics_math.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using Four = std::array<float, 4>;

Four Of(Quat q) { return {q.x, q.y, q.z, q.w}; }
// The padding is 0, so the last expected number of a vector row must be 0 too.
Four Of(Vec3 v) { return {v.x, v.y, v.z, 0.0f}; }

constexpr float kPhysicsMathNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPhysicsMathInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;
// Sine and cosine of 45 degrees, the half angle that a quarter turn stores in its quaternion.
const float kHalf = std::sqrt(0.5f);

TEST(PhysicsMath, HelperCases) {
    struct Case {
        std::string_view name;
        std::function<Four()> run;
        Four expected;
    };
    // About (0.7071, 0, 0, 0.7071). Multiplied by y90 its z is 0.7071 * 0.7071 = 0.5; in the other
    // order z is -0.5, which is how the rows tell the orders apart.
    const Quat x90 = QuatFromAxisAngle({1, 0, 0}, kPi / 2);
    const Quat y90 = QuatFromAxisAngle({0, 1, 0}, kPi / 2);
    const Vec3 up{0, 1, 0};
    const Case cases[] = {
        {"identity", [] { return Of(QuatIdentity()); }, {0, 0, 0, 1}},
        {"normalize zero is identity",
         [] {
             return Of(QuatNormalize({0, 0, 0, 0}));
         },
         {0, 0, 0, 1}},
        {"normalize tiny is identity",
         [] {
             return Of(QuatNormalize({1e-7f, 0, 0, 0}));
         },
         {0, 0, 0, 1}},
        {"normalize scales to unit",
         [] {
             return Of(QuatNormalize({0, 0, 0, 2}));
         },
         {0, 0, 0, 1}},
        {"normalize NaN is identity",
         [] {
             return Of(QuatNormalize({kPhysicsMathNaN, 0, 0, 1}));
         },
         {0, 0, 0, 1}},
        {"normalize infinite is identity",
         [] {
             // Dividing by an infinite length would give infinity over infinity, a NaN, so the
             // identity is expected instead.
             return Of(QuatNormalize({kPhysicsMathInf, 0, 0, 1}));
         },
         {0, 0, 0, 1}},
        {"multiply a x b", [&] { return Of(QuatMultiply(x90, y90)); }, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"multiply b x a differs", [&] { return Of(QuatMultiply(y90, x90)); }, {0.5f, 0.5f, -0.5f, 0.5f}},
        {"axis angle normalises the axis",
         [] {
             return Of(QuatFromAxisAngle({0, 0, 5}, kPi / 2));
         },
         {0, 0, kHalf, kHalf}},
        {"axis angle zero axis turns nothing",
         [] {
             // Checked by turning a vector, so the row asks only that nothing turns, not for
             // particular quaternion components.
             return Of(QuatRotateVec3(QuatFromAxisAngle({0, 0, 0}, 1.3f), {1, 2, 3}));
         },
         {1, 2, 3, 0}},
        {"axis angle NaN axis turns nothing",
         [] {
             return Of(QuatRotateVec3(QuatFromAxisAngle({kPhysicsMathNaN, 0, 0}, 1.3f), {1, 2, 3}));
         },
         {1, 2, 3, 0}},
        {"rotate by identity",
         [] {
             return Of(QuatRotateVec3(QuatIdentity(), {1, -2, 3}));
         },
         {1, -2, 3, 0}},
        {"rotate 90 about z",
         [] {
             return Of(QuatRotateVec3(QuatFromAxisAngle({0, 0, 1}, kPi / 2), {1, 0, 0}));
         },
         {0, 1, 0, 0}},
        {"integrate zero velocity only normalises",
         [] {
             // The length of 3 shows that the rotation is still normalised when there is no turn
             // to apply.
             return Of(QuatIntegrate({0, 0, 0, 3}, {0, 0, 0}, 1));
         },
         {0, 0, 0, 1}},
        {"integrate 1e-9 only normalises",
         [] {
             return Of(QuatIntegrate({0, 0, 0, 3}, {1e-9f, 0, 0}, 1));
         },
         {0, 0, 0, 1}},
        {"integrate dt 0 only normalises",
         [] {
             return Of(QuatIntegrate({0, 0, 0, 3}, {0, kPi, 0}, 0));
         },
         {0, 0, 0, 1}},
        {"integrate negative dt only normalises",
         [] {
             return Of(QuatIntegrate({0, 0, 0, 3}, {0, kPi, 0}, -1));
         },
         {0, 0, 0, 1}},
        {"integrate half turn about y",
         [] {
             // Pi radians per second for one second has a half angle of 90 degrees, so y = sin = 1
             // and w = cos = 0.
             return Of(QuatIntegrate(QuatIdentity(), {0, kPi, 0}, 1));
         },
         {0, 1, 0, 0}},
        {"integrate applies in the body frame",
         [&] {
             // The turn is multiplied on the right, about the body's own Y. Applied about the
             // world's Y it would give y90 times x90, with z = -0.5.
             return Of(QuatIntegrate(x90, {0, kPi / 2, 0}, 1));
         },
         Of(QuatMultiply(x90, y90))},
        {"integrate NaN velocity keeps the rotation",
         [&] {
             return Of(QuatIntegrate(x90, {kPhysicsMathNaN, 0, 0}, 1));
         },
         Of(x90)},
        {"normalize-or zero gives fallback",
         [&] {
             return Of(Vec3NormalizeOr({0, 0, 0}, up, 1e-6f));
         },
         {0, 1, 0, 0}},
        {"normalize-or shorter than minimum",
         [&] {
             return Of(Vec3NormalizeOr({1e-7f, 0, 0}, up, 1e-6f));
         },
         {0, 1, 0, 0}},
        {"normalize-or exactly the minimum",
         [&] {
             // The length must exceed the minimum: at exactly 0.5 the fallback is returned, where
             // dividing would give (1, 0, 0).
             return Of(Vec3NormalizeOr({0.5f, 0, 0}, up, 0.5f));
         },
         {0, 1, 0, 0}},
        {"normalize-or NaN",
         [&] {
             return Of(Vec3NormalizeOr({kPhysicsMathNaN, 1, 0}, up, 1e-6f));
         },
         {0, 1, 0, 0}},
        {"normalize-or infinite",
         [&] {
             return Of(Vec3NormalizeOr({kPhysicsMathInf, 0, 0}, up, 1e-6f));
         },
         {0, 1, 0, 0}},
        {"normalize-or divides",
         [&] {
             // The length is 5, giving 3 / 5 and 4 / 5.
             return Of(Vec3NormalizeOr({3, 0, 4}, up, 1e-6f));
         },
         {0.6f, 0, 0.8f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Four got = c.run();
        // Compared component by component, so a negated quaternion fails although it is the same
        // rotation. A NaN fails as well, since it is near nothing.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << "component " << i;
    }
}

}  // namespace
