/*
 * Holds the camera and ray helpers of the 3D maths to worked-out values: normalising, ray against
 * box, and look-at matrices with a perspective or parallel projection. Tables of named cases cover
 * the vector helpers, while the camera tests push known points through the finished matrix with
 * Project and look at where they land, or compare two matrices element by element. Degenerate
 * input has a fixed outcome here too, such as a zero length, an up axis along the view or an
 * aspect of zero.
 */
#include "render3d/math3d.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using vh::platform::Mat4;

constexpr float kMath3dInf = std::numeric_limits<float>::infinity();
constexpr float kMath3dNaN = std::numeric_limits<float>::quiet_NaN();

// Compares the stored bits, so +0 and -0 differ and a NaN matches a NaN with the same bits, unlike
// with ==.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The vector is divided only if its length is finite and greater than minLength; otherwise it
// comes back as it went in.
TEST(SafeNormalize, DividesOnlyWhatItSafelyCan) {
    struct Case {
        std::string_view name;
        Vec3 v;
        float minLength;
        Vec3 expected;
    };
    // 3-4-5 has length 5, giving 3/5 and 4/5. In the overflow case the length, about 4.2e38, is
    // beyond the largest float, about 3.4e38, and dividing by infinity would give zeros.
    const Case cases[] = {
        {"3-4-5", {3, 4, 0}, 0.0f, {0.6f, 0.8f, 0.0f}},
        {"negative components", {0, 0, -2}, 1e-6f, {0, 0, -1}},
        {"zero is returned unchanged", {0, 0, 0}, 0.0f, {0, 0, 0}},
        {"length equal to the minimum is unchanged", {0, 2, 0}, 2.0f, {0, 2, 0}},
        {"length below the minimum is unchanged", {1e-7f, 0, 0}, 1e-6f, {1e-7f, 0, 0}},
        {"an infinite component is unchanged", {kMath3dInf, 1, 0}, 0.0f, {kMath3dInf, 1, 0}},
        {"a length that overflows is unchanged", {3e38f, 3e38f, 0}, 0.0f, {3e38f, 3e38f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 r = SafeNormalize(c.v, c.minLength);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.z, c.expected.z);
    }
    // NaN stays out of the table because it compares unequal to itself. The zero in y shows that
    // nothing was divided by the NaN length, which would have made y a NaN as well.
    const Vec3 nan = SafeNormalize({kMath3dNaN, 0, 0}, 0.0f);
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_TRUE(SameBits(nan.y, 0.0f));
}

// A hit reports where the ray enters the box within tMin and tMax, counted in lengths of the
// direction vector rather than in world units.
TEST(IntersectRayAabb, SlabTest) {
    const Vec3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        std::string_view name;
        Ray ray;
        float tMin, tMax;
        bool hit;
        float tHit;
    };
    // From x = -2 the face at x = 0 is reached at t = 2 with direction 1 and at t = 0.5 with
    // direction 4. A far limit of 1.5 rules the hit out; a near limit of 2.5 becomes the entry,
    // since the ray leaves only at t = 3. The ray beside the box is within the x slab for t from 2
    // to 3 but within the y slab from -20 to -10, so the two do not meet.
    const Case cases[] = {
        {"straight in along x", {{-2, 0.5f, 0.5f}, {1, 0, 0}}, 0, 100, true, 2},
        {"diagonal", {{-1, -1, -1}, {1, 1, 1}}, 0, 100, true, 1},
        {"a longer direction scales distances", {{-2, 0.5f, 0.5f}, {4, 0, 0}}, 0, 100, true, 0.5f},
        {"from inside the entry is the near limit", {{0.5f, 0.5f, 0.5f}, {0, 1, 0}}, 0, 100, true, 0},
        {"zero direction component inside its slab", {{-1, 0.5f, 0.25f}, {1, 0, 0}}, 0, 100, true, 1},
        {"zero direction component outside its slab", {{-1, 1.5f, 0.5f}, {1, 0, 0}}, 0, 100, false, 0},
        {"zero direction component on the slab's face", {{-1, 1.0f, 0.5f}, {1, 0, 0}}, 0, 100, true, 1},
        {"below epsilon counts as parallel", {{-1, 0.5f, 0.5f}, {1, 1e-9f, 0}}, 0, 100, true, 1},
        {"pointing away", {{-2, 0.5f, 0.5f}, {-1, 0, 0}}, 0, 100, false, 0},
        {"beyond the far limit", {{-2, 0.5f, 0.5f}, {1, 0, 0}}, 0, 1.5f, false, 0},
        {"the near limit moves the entry", {{-2, 0.5f, 0.5f}, {1, 0, 0}}, 2.5f, 100, true, 2.5f},
        {"passing beside the box", {{-2, 2, 0.5f}, {1, 0.1f, 0}}, 0, 100, false, 0},
        {"all zero direction inside", {{0.5f, 0.5f, 0.5f}, {0, 0, 0}}, 0, 100, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no case expects, so a write on a miss is noticed.
        float t = -7.0f;
        EXPECT_EQ(IntersectRayAabb(c.ray, lo, hi, t, c.tMin, c.tMax, 1e-8f), c.hit);
        EXPECT_FLOAT_EQ(t, c.hit ? c.tHit : -7.0f);  // untouched on a miss
    }
}

// The row vector (p, 1) times m, divided by w.
Vec3 Project(const Mat4& m, Vec3 p) {
    float out[4];
    for (int j = 0; j < 4; ++j) out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    // w must not be 0. The perspective tests pass points in front of the camera, since a point in
    // the eye's own plane has no image.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

TEST(BuildLookAtPerspective, NearAtDepthZeroFarAtOne) {
    const Vec3 eye{1, 2, 3}, target{1, 2, -7}, up{0, 1, 0};
    const Mat4 m = BuildLookAtPerspective(eye, target, up, 1.0f, 16.0f / 9.0f, 0.5f, 50.0f);
    // The camera looks along -z from z = 3, so the near plane lies at z = 2.5 and the far plane at
    // z = -47.
    const Vec3 nearPoint = Project(m, {1, 2, 3 - 0.5f});
    const Vec3 farPoint = Project(m, {1, 2, 3 - 50.0f});
    EXPECT_NEAR(nearPoint.z, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-5f);
    EXPECT_NEAR(nearPoint.x, 0.0f, 1e-6f);
    // Right of the camera is +x on screen, up is +y.
    EXPECT_GT(Project(m, {2, 2, -2}).x, 0.0f);
    EXPECT_GT(Project(m, {1, 3, -2}).y, 0.0f);
    // Translation sits in elements 12..14 of the row-major array.
    EXPECT_EQ(&m.m[3][0] - &m.m[0][0], 12);
}

TEST(BuildLookAtPerspective, AspectOfZeroOrLessIsTiny) {
    const Vec3 eye{0, 0, 5}, target{0, 0, 0}, up{0, 1, 0};
    // The reference takes an aspect of 1e-6 and otherwise the same arguments. The comparison is
    // exact, so zero and negative aspects have to act as that very value.
    const Mat4 tiny = BuildLookAtPerspective(eye, target, up, 1.0f, 1e-6f, 0.1f, 10.0f);
    for (float aspect : {0.0f, -3.0f}) {
        SCOPED_TRACE(aspect);
        const Mat4 m = BuildLookAtPerspective(eye, target, up, 1.0f, aspect, 0.1f, 10.0f);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], tiny.m[i][j]);
        // Needed beside the comparison, because two infinite elements would also compare equal.
        EXPECT_TRUE(std::isfinite(m.m[0][0]));
    }
}

// With eye and target in one place the view direction has zero length, and a plain division by it
// would put NaN into the matrix.
TEST(BuildLookAtPerspective, EyeOnTargetStaysFinite) {
    const Mat4 m = BuildLookAtPerspective({1, 1, 1}, {1, 1, 1}, {0, 0, 1}, 1.0f, 1.0f, 0.1f, 10.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m.m[i][j]));
}

// ViewRight is the picture's +x: the view matrix takes it to (1, 0, 0), unit
// length, whatever the up axis; straight along up it falls back to +x.
TEST(ViewRight, IsWhatTheViewMatrixPutsOnThePicturesRight) {
    struct Case {
        std::string_view name;
        Vec3 forward, up, right;
    };
    // The right vector follows forward x up: (1, 0, 0) x (0, 1, 0) = (0, 0, 1), and with Z up (1,
    // 0, 0) x (0, 0, 1) = (0, -1, 0).
    const Case cases[] = {
        {"Y up, looking along +x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"Z up, looking along +x", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"Y up, looking down a slope along -z", {0, -1, -1}, {0, 1, 0}, {1, 0, 0}},
        {"looking along up", {0, 2, 0}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 r = ViewRight(c.forward, c.up);
        EXPECT_NEAR(r.x, c.right.x, 1e-6f);
        EXPECT_NEAR(r.y, c.right.y, 1e-6f);
        EXPECT_NEAR(r.z, c.right.z, 1e-6f);
        const Vec3 eye{1, 2, 3};
        const Mat4 m =
            BuildLookAtOrtho(eye, {eye.x + c.forward.x, eye.y + c.forward.y, eye.z + c.forward.z}, c.up, 1, 1, 0, 10);
        if (c.name == "looking along up") continue;  // the ortho camera picks another up there
        // The direction r, through the view rows alone (no translation).
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r.x * m.m[0][j] + r.y * m.m[1][j] + r.z * m.m[2][j], j == 0 ? 1.0f : 0.0f, 1e-6f) << j;
    }
}

// Looking along the up axis makes forward x up zero, so another axis has to step in. The result
// must equal the matrix built with that axis from the start.
TEST(BuildLookAtOrtho, LookingStraightDownAYUpWorldUsesZAsUp) {
    const Vec3 eye{3, 20, 4}, target{3, 0, 4};
    const Mat4 down = BuildLookAtOrtho(eye, target, {0, 1, 0}, 10.0f, 5.0f, 1.0f, 41.0f);
    const Mat4 zUp = BuildLookAtOrtho(eye, target, {0, 0, 1}, 10.0f, 5.0f, 1.0f, 41.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_TRUE(std::isfinite(down.m[i][j]));
            EXPECT_EQ(down.m[i][j], zUp.m[i][j]);
        }
    // +z of the world is up on screen; the box edges land on +-1.
    const Vec3 corner = Project(down, {3 - 10, 0, 4 + 5});
    // The half extents are 10 and 5, so a point 10 aside and 5 up lies on the corner. fabs accepts
    // either side for x.
    EXPECT_NEAR(std::fabs(corner.x), 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    // Depth runs from 0 at near to 1 at far.
    EXPECT_NEAR(Project(down, {3, 20 - 1, 4}).z, 0.0f, 1e-6f);
    // The eye is at height 20 and looks down, so near 1 and far 41 are the heights 19 and -21.
    EXPECT_NEAR(Project(down, {3, 20 - 41, 4}).z, 1.0f, 1e-6f);
}

// Here Z is the axis along the view, so falling back to Z would not help and Y takes its place.
TEST(BuildLookAtOrtho, LookingAlongZWithZUpUsesYAsUp) {
    const Mat4 m = BuildLookAtOrtho({0, 0, 10}, {0, 0, 0}, {0, 0, 1}, 2.0f, 2.0f, 1.0f, 20.0f);
    const Mat4 yUp = BuildLookAtOrtho({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 2.0f, 2.0f, 1.0f, 20.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], yUp.m[i][j]);
}

}  // namespace
