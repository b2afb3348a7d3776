/*
 * Checks the pairwise collision test against hand-worked contacts, one pair of shapes at a time
 * and with no world being stepped. A shape is turned into a body description and state,
 * MakeBodyProxy combines these with an id and a position, and CollideProxies then reports whether
 * two proxies touch and fills in normal, depth and point. The table covers unrotated pairs, often
 * in both orders, since swapping the bodies must flip the normal. Two further tests cover a
 * rotated box and sizes, rotations or positions that are zero or NaN.
 */
#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace {

// The helpers below fill this by position, so reordering the fields would silently change what
// they build.
struct Shape {
    ColliderKind kind = ColliderKind::Box;
    Vec3 half{0.5f, 0.5f, 0.5f};
    float radius = 0.5f;
    Vec3 position{};
    Quat rotation{};
};

Shape Ball(Vec3 p, float r = 0.5f) { return {ColliderKind::Sphere, {}, r, p, {}}; }
Shape Cyl(Vec3 p, float r = 0.5f, float hy = 0.5f) { return {ColliderKind::Cylinder, {r, hy, r}, r, p, {}}; }
Shape Cube(Vec3 p, Vec3 half = {0.5f, 0.5f, 0.5f}) { return {ColliderKind::Box, half, 0.5f, p, {}}; }
// The slope falls along +X, from the top at -half.x to the bottom at +half.x. With half extents of
// 1 its height at x = 0.5 is -0.5.
Shape Wedge(Vec3 p, Vec3 half = {1, 1, 1}) { return {ColliderKind::Wedge, half, 0.5f, p, {}}; }

struct Built {
    DynamicBodyDesc desc;
    DynamicBodyState state;
};

// The position is left out, because MakeBodyProxy takes it as a separate argument; callers must
// pass the shape's own.
Built Build(const Shape& s) {
    Built b;
    b.desc.colliderKind = s.kind;
    b.desc.halfExtents = s.half;
    b.desc.radius = s.radius;
    b.state.rotation = s.rotation;
    return b;
}

// Every shape pair with its expected normal (from A toward B), depth and point.
TEST(Narrowphase, PairTable) {
    struct Case {
        std::string_view name;
        Shape a;
        Shape b;
        bool touching;
        // Points from a toward b, so a row with its shapes swapped expects the opposite sign. On
        // the wedge's slope it is straight up or down, not perpendicular to the slope.
        Vec3 normal;
        // How far the shapes must part along the normal. For a centre already inside, the way out
        // counts too: 0.5 to the box's face plus a radius of 0.1 gives 0.6.
        float depth;
        // The place depends on the pair: midway through the overlap for two spheres, on the core
        // segment when a capsule is a and meets a sphere, midway between the centres for two
        // boxes.
        Vec3 point;
    };
    // Box pairs part along the axis of least overlap: the wedge and the small box overlap by 1.25
    // - 0.7 = 0.55 in Y but 0.75 in X, so Y is chosen. A wedge also needs the other shape to reach
    // below its slope. The box at (0.6, 0.1) overlaps the wedge's bounds, yet its lowest corner at
    // x = 0.35 is at y = -0.15, above the slope's -0.35, so it misses. Parallel capsule cores tie
    // along their length, and the lower end at y = -0.5 is expected.
    const Case cases[] = {
        {"sphere-sphere", Ball({0, 0, 0}), Ball({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.45f, 0, 0}},
        {"sphere-sphere exactly touching", Ball({0, 0, 0}), Ball({1, 0, 0}), false, {}, 0, {}},
        // The distance is floored at 1e-4, so coinciding centres report 0.9999.
        {"sphere-sphere same centre", Ball({1, 1, 1}), Ball({1, 1, 1}), true, {1, 0, 0}, 0.9999f, {1.00005f, 1, 1}},
        {"sphere-capsule", Ball({0, 0, 0}), Cyl({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.9f, 0, 0}},
        {"capsule-sphere", Cyl({0, 0, 0}), Ball({0.9f, 0.2f, 0}), true, {1, 0, 0}, 0.1f, {0, 0.2f, 0}},
        {"capsule-capsule", Cyl({0, 0, 0}), Cyl({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.45f, -0.5f, 0}},
        {"capsule reaches hy + radius", Cyl({0, 0, 0}), Ball({0, 1.4f, 0}), true, {0, 1, 0}, 0.1f, {0, 0.5f, 0}},
        {"box-sphere", Cube({0, 0, 0}), Ball({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.5f, 0, 0}},
        {"sphere-box", Ball({0, 0, 0}), Cube({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.4f, 0, 0}},
        {"sphere centre inside: X face wins a tie with Y",
         Cube({0, 0, 0}, {1, 1, 2}),
         Ball({0.5f, 0.5f, 0}, 0.1f),
         true,
         {1, 0, 0},
         0.6f,
         {1, 0, 0}},
        {"capsule-box", Cyl({0, 0, 0}), Cube({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.4f, -0.5f, 0}},
        {"box-capsule", Cube({0, 0, 0}), Cyl({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.5f, -0.5f, 0}},
        {"capsule lying on a box face", Cube({0, 0, 0}), Cyl({1.0f, 0, 0}), false, {}, 0, {}},
        {"box-box", Cube({0, 0, 0}), Cube({0.9f, 0, 0}), true, {1, 0, 0}, 0.1f, {0.45f, 0, 0}},
        {"box-box from the other side", Cube({0, 0, 0}), Cube({0, -0.9f, 0}), true, {0, -1, 0}, 0.1f, {0, -0.45f, 0}},
        {"box-box sharing a centre", Cube({0, 0, 0}, {1, 2, 3}), Cube({0, 0, 0}), true, {1, 0, 0}, 1.5f, {0, 0, 0}},
        {"box-box apart", Cube({0, 0, 0}), Cube({0, 0, 5}), false, {}, 0, {}},
        {"wedge-sphere on the slope",
         Wedge({0, 0, 0}),
         Ball({0.5f, -0.1f, 0}),
         true,
         {0, 1, 0},
         0.1f,
         {0.5f, -0.5f, 0}},
        {"sphere-wedge on the slope",
         Ball({0.5f, -0.1f, 0}),
         Wedge({0, 0, 0}),
         true,
         {0, -1, 0},
         0.1f,
         {0.5f, -0.5f, 0}},
        {"sphere inside a wedge leaves through the bottom",
         Wedge({0, 0, 0}),
         Ball({0.2f, -0.9f, 0}, 0.1f),
         true,
         {0, -1, 0},
         0.2f,
         {0.2f, -0.9f, 0}},
        {"sphere above the slope misses the wedge", Wedge({0, 0, 0}), Ball({0.5f, 0.5f, 0}, 0.5f), false, {}, 0, {}},
        {"wedge-capsule", Wedge({0, 0, 0}), Cyl({0.5f, 0, 0}, 0.3f, 0.3f), true, {0, 1, 0}, 0.1f, {0.5f, -0.5f, 0}},
        {"capsule-wedge", Cyl({0.5f, 0, 0}, 0.3f, 0.3f), Wedge({0, 0, 0}), true, {0, -1, 0}, 0.1f, {0.5f, -0.5f, 0}},
        {"wedge-box inside the solid",
         Wedge({0, 0, 0}),
         Cube({0.5f, -0.7f, 0}, {0.25f, 0.25f, 0.25f}),
         true,
         {0, -1, 0},
         0.55f,
         {0.25f, -0.35f, 0}},
        {"wedge-box above the slope is rejected",
         Wedge({0, 0, 0}),
         Cube({0.6f, 0.1f, 0}, {0.25f, 0.25f, 0.25f}),
         false,
         {},
         0,
         {}},
        {"box-wedge above the slope is rejected",
         Cube({0.6f, 0.1f, 0}, {0.25f, 0.25f, 0.25f}),
         Wedge({0, 0, 0}),
         false,
         {},
         0,
         {}},
        {"wedge-wedge overlapping", Wedge({0, 0, 0}), Wedge({0, 0, 0}), true, {1, 0, 0}, 2.0f, {0, 0, 0}},
        {"wedge-wedge above the slope is rejected",
         Wedge({0, 0, 0}),
         Wedge({0.6f, 0.1f, 0}, {0.25f, 0.25f, 0.25f}),
         false,
         {},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built a = Build(c.a);
        const Built b = Build(c.b);
        const DynamicBodyProxy pa = MakeBodyProxy(EntityId{1, 1}, a.desc, a.state, c.a.position);
        const DynamicBodyProxy pb = MakeBodyProxy(EntityId{2, 1}, b.desc, b.state, c.b.position);
        // Starting values that no row expects, so a hit that leaves an output unwritten fails the
        // checks below.
        Vec3 normal{9, 9, 9};
        float depth = -1.0f;
        Vec3 point{9, 9, 9};
        const bool touching = DynamicPhysics::CollideProxies(pa, pb, normal, depth, point);
        // A wrong answer here ends the whole test, leaving later rows unrun, as the outputs would
        // mean nothing.
        ASSERT_EQ(touching, c.touching);
        // Rows without contact hold only placeholders for normal, depth and point.
        if (!touching) continue;
        EXPECT_NEAR(normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-4f);
        EXPECT_NEAR(depth, c.depth, 1e-4f);
        EXPECT_NEAR(point.x, c.point.x, 1e-4f);
        EXPECT_NEAR(point.y, c.point.y, 1e-4f);
        EXPECT_NEAR(point.z, c.point.z, 1e-4f);
    }
}

TEST(Narrowphase, RotatedBoxesUseTheirAxes) {
    // A unit cube turned 45 degrees about Y reaches 0.7071 along X, so a
    // sphere 1.1 away touches it only when the turn is honoured.
    Built a = Build(Cube({0, 0, 0}));
    // Set after Build, since Cube leaves the rotation at its default.
    a.state.rotation = QuatFromAxisAngle({0, 1, 0}, 3.14159265f / 4);
    const Built b = Build(Ball({1.1f, 0, 0}));
    const DynamicBodyProxy pa = MakeBodyProxy(EntityId{1, 1}, a.desc, a.state, {0, 0, 0});
    const DynamicBodyProxy pb = MakeBodyProxy(EntityId{2, 1}, b.desc, b.state, {1.1f, 0, 0});
    Vec3 normal;
    float depth = 0.0f;
    Vec3 point;
    ASSERT_TRUE(DynamicPhysics::CollideProxies(pa, pb, normal, depth, point));
    // The corner edge at 0.70711 leaves a gap of 0.39289 to the centre, so the depth is about
    // 0.10711. Unturned, the gap would be 0.6, more than the radius, and the assertion above would
    // fail.
    EXPECT_NEAR(depth, 0.5f - (1.1f - 0.70711f), 1e-4f);
    EXPECT_NEAR(normal.x, 1.0f, 1e-4f);
}

TEST(Narrowphase, DegenerateShapesStaySafe) {
    // Zero sizes are clamped, NaN rotations become the identity, and a NaN
    // capsule length never reaches an integer conversion.
    Built a = Build(Cyl({0, 0, 0}, 0.0f, 0.0f));
    a.state.rotation = Quat{std::nanf(""), 0, 0, 1};
    const Built w = Build(Wedge({0, 0, 0}, {0, 0, 0}));
    const DynamicBodyProxy pa = MakeBodyProxy(EntityId{1, 1}, a.desc, a.state, {0, 0, 0});
    EXPECT_EQ(pa.axisY.y, 1.0f);
    // The zero radius is raised to this minimum, which keeps later divisions and directions away
    // from a shape of no size.
    EXPECT_EQ(pa.radius, 0.001f);
    const DynamicBodyProxy pw = MakeBodyProxy(EntityId{2, 1}, w.desc, w.state, {0, 0, 0});
    Vec3 normal;
    float depth = 0.0f;
    Vec3 point;
    // Both shapes share a centre, so even at their clamped sizes they must touch.
    EXPECT_TRUE(DynamicPhysics::CollideProxies(pa, pw, normal, depth, point));
    EXPECT_TRUE(std::isfinite(depth));
    // Here the NaN is in the position, which no size clamp catches. The id repeats pw's, which is
    // harmless as the two are never paired.
    const DynamicBodyProxy far = MakeBodyProxy(EntityId{2, 1}, w.desc, w.state, {std::nanf(""), 0, 0});
    DynamicPhysics::CollideProxies(pa, far, normal, depth, point);  // must not crash or hang
}

}  // namespace
