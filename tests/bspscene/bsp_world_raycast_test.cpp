/*
 * Casts rays at box lists, at a level with prop boxes and at nested level instances, and checks
 * the distance, normal and indices of the hits. The first test calls RaycastBoxList directly; the
 * others go through BspScene::RaycastWorld, which picks the nearest hit among the scene's own
 * faces, its prop boxes and its instances. Tests replace propColliders and propColliderOwner as a
 * pair, since the owner list is indexed by collider. The last test compares a turned and scaled
 * instance with a brute force search over its transformed triangles.
 */
#include "bspscene/bsp_world_raycast.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_prop_placement.h"
#include "core/vec3_math.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/bspscene/prop_scene_support.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Unit length, so a hit distance equals the drop in y.
constexpr Vec3 kDown{0, -1, 0};

TEST(RaycastBoxList, HitsEntriesInsideAndTies) {
    const std::vector<ColliderBox> unit{{{0, 0, 0}, {1, 1, 1}}};
    // The limit is 10 in each case. Distance counts multiples of the direction, not length: the
    // diagonal ray (0.1, 0, 1) from z = -1 enters at 1, though it has travelled about 1.005. For
    // an origin inside the box the normal is that of the nearest face whatever the direction, so
    // (0.9, 0.5, 0.4) gives +x for a ray along +y. A ray parallel to a pair of faces can hit only
    // if it starts between them.
    const struct {
        const char* name;
        Vec3 o, d;
        // When true, a box that holds the origin is passed over; when false it is a hit at
        // distance 0.
        bool skipInside;
        bool hit;
        float distance;
        Vec3 normal;
    } cases[] = {
        {"from -x", {-2, 0.5f, 0.5f}, {1, 0, 0}, false, true, 2, {-1, 0, 0}},
        {"from +y", {0.5f, 3, 0.5f}, {0, -1, 0}, false, true, 2, {0, 1, 0}},
        {"beyond the limit", {-20, 0.5f, 0.5f}, {1, 0, 0}, false, false, 0, {}},
        {"on a face, pointing away", {1, 0.5f, 0.5f}, {1, 0, 0}, true, false, 0, {}},
        {"inside, nearest +x", {0.9f, 0.5f, 0.4f}, {0, 1, 0}, false, true, 0, {1, 0, 0}},
        {"inside, nearest -z", {0.5f, 0.5f, 0.05f}, {0, 1, 0}, false, true, 0, {0, 0, -1}},
        {"inside, nearest +y", {0.5f, 0.95f, 0.5f}, {1, 0, 0}, false, true, 0, {0, 1, 0}},
        {"inside, skipped", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, false, 0, {}},
        {"parallel to x, between its faces", {0.5f, -3, 0.5f}, {0, 1, 0}, false, true, 3, {0, -1, 0}},
        {"parallel to x, outside", {1.5f, -3, 0.5f}, {0, 1, 0}, false, false, 0, {}},
        {"diagonal entry on z", {0.5f, 0.5f, -1}, {0.1f, 0, 1}, false, true, 1, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        const BoxRayHit hit = RaycastBoxList(unit, c.o, c.d, 10.0f, c.skipInside);
        EXPECT_EQ(hit.hit, c.hit) << c.name;
        // Distance and normal mean something only for a hit, and a wrong hit flag has been
        // reported above.
        if (!hit.hit || !c.hit) continue;
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f) << c.name;
        ExpectVec3Near(hit.normal, c.normal, 1e-5f);
        EXPECT_EQ(hit.boxIndex, 0u) << c.name;
    }

    // Two boxes holding the origin: the later one. Two at the same distance:
    // the later one. A nearer one before a farther one stays.
    const std::vector<ColliderBox> nested{{{-1, -1, -1}, {1, 1, 1}}, {{-2, -2, -2}, {2, 2, 2}}};
    EXPECT_EQ(RaycastBoxList(nested, {0, 0, 0}, {1, 0, 0}, 10, false).boxIndex, 1u);
    // The boxes are entered at 2, 2 and 5: an equal distance replaces the earlier result, a
    // greater one does not.
    const std::vector<ColliderBox> twins{{{2, 0, 0}, {3, 1, 1}}, {{2, 0, 0}, {4, 1, 1}}, {{5, 0, 0}, {6, 1, 1}}};
    const BoxRayHit tie = RaycastBoxList(twins, {0, 0.5f, 0.5f}, {1, 0, 0}, 10, false);
    EXPECT_EQ(tie.boxIndex, 1u);
    EXPECT_FLOAT_EQ(tie.distance, 2.0f);
    EXPECT_FALSE(RaycastBoxList({}, {0, 0, 0}, {1, 0, 0}, 10, false).hit);
}

class WorldRaycastTest : public LevelFilesTest {
protected:
    // A floor slab with its top at y = 0.
    static LevelBuilder Floor() {
        LevelBuilder b;
        b.AddBox({-10, -1, -10}, {10, 0, 10});
        return b;
    }
};

TEST_F(WorldRaycastTest, PropsLevelAndTheirTies) {
    BspScene scene;
    // A miss.
    WorldRaycastHit miss = scene.RaycastWorld({0, 5, 0}, kDown, 100, true);
    EXPECT_FALSE(miss.hit);
    // A miss leaves faceIndex at 0, which is also a valid face, so callers must look at hit first.
    EXPECT_EQ(miss.faceIndex, 0);
    EXPECT_EQ(miss.propIndex, -1);

    LoadSceneLevel(scene, root_ / "maps/floor.vhbsp", Floor());
    const WorldRaycastHit floor = scene.RaycastWorld({0, 5, 0}, kDown, 100, true);
    ASSERT_TRUE(floor.hit);
    EXPECT_NEAR(floor.distance, 5.0f, 1e-5f);
    EXPECT_EQ(floor.propIndex, -1);
    ExpectVec3Near(floor.normal, {0, 1, 0}, 1e-5f);
    // The odd fallback would show up if the returned index were not a face of this level.
    ExpectVec3Near(scene.level.GetFaceNormal(static_cast<uint32_t>(floor.faceIndex), {9, 9, 9}), {0, 1, 0}, 1e-5f);
    EXPECT_FALSE(scene.RaycastWorld({0, 5, 0}, kDown, 4.5f, true).hit);

    // A prop box above the floor, owned by prop 3.
    scene.propColliders = {{{-1, 1, -1}, {1, 2, 1}}};
    // Entry i names the prop that owns collider i. The value 3 differs from the collider's own
    // index 0, so mixing up the two would fail below.
    scene.propColliderOwner = {3};
    const WorldRaycastHit prop = scene.RaycastWorld({0, 5, 0}, kDown, 100, true);
    EXPECT_TRUE(prop.hit);
    EXPECT_NEAR(prop.distance, 3.0f, 1e-5f);
    // A prop hit sets faceIndex to -1, which tells it apart from a face hit.
    EXPECT_EQ(prop.faceIndex, -1);
    EXPECT_EQ(prop.propIndex, 3);
    ExpectVec3Near(prop.point, {0, 2, 0}, 1e-5f);
    // Without props the box is not there.
    EXPECT_NEAR(scene.RaycastWorld({0, 5, 0}, kDown, 100, false).distance, 5.0f, 1e-5f);
    // Inside the box: distance 0 with the nearest face's normal; the floor is farther.
    const WorldRaycastHit inside = scene.RaycastWorld({0, 1.9f, 0.5f}, kDown, 100, true);
    // RaycastWorld does not skip boxes around the origin. The start is 0.1 below the top at y = 2,
    // closer than to any other side, hence the normal +y.
    EXPECT_EQ(inside.distance, 0.0f);
    ExpectVec3Near(inside.normal, {0, 1, 0}, 1e-5f);
    EXPECT_EQ(inside.propIndex, 3);
    // A collider index outside the owner list names no prop.
    scene.propColliderOwner.clear();
    EXPECT_EQ(scene.RaycastWorld({0, 5, 0}, kDown, 100, true).propIndex, -1);

    // A prop box whose top is the floor: the face wins the tie.
    scene.propColliders = {{{-1, -1, -1}, {1, 0, 1}}};
    scene.propColliderOwner = {0};
    const WorldRaycastHit tie = scene.RaycastWorld({0.25f, 5, 0.25f}, kDown, 100, true);
    EXPECT_NEAR(tie.distance, 5.0f, 1e-5f);
    // A prop box has to be strictly nearer to replace a face, unlike in RaycastBoxList, where the
    // later of two equal entries wins.
    EXPECT_GE(tie.faceIndex, 0);
    EXPECT_EQ(tie.propIndex, -1);

    // Face normals: the face count itself and an out-of-table plane fall back.
    const Vec3 fallback{7, 8, 9};
    // faceCount is one past the last face, the smallest index that must give the fallback.
    ExpectVec3Near(scene.level.GetFaceNormal(scene.level.view.faceCount, fallback), fallback, 1e-5f);
    EXPECT_EQ(BspLevel{}.GetFaceNormal(0, fallback).x, 7.0f);
}

TEST_F(WorldRaycastTest, InstancesAreCastInTheirOwnCoordinates) {
    BspScene scene;
    LoadSceneLevel(scene, root_ / "maps/floor.vhbsp", Floor());
    // A nested level: one slab whose top is y = 1 in its coordinates.
    LevelBuilder nestedLevel;
    nestedLevel.AddBox({-1, 0, -1}, {1, 1, 1});
    BspLevelInstance& instance = scene.instances.emplace_back();
    // The instance owns its nested scene, which has a level and prop boxes of its own.
    instance.scene = std::make_unique<BspScene>();
    LoadSceneLevel(*instance.scene, root_ / "maps/sub.vhbsp", nestedLevel);
    instance.scene->propColliders = {{{-0.5f, 1, -0.5f}, {0.5f, 3, 0.5f}}};
    instance.scene->propColliderOwner = {0};
    BspMetaEntity placement;
    placement.scale = 2;
    instance.transform = EntityTransform(scene, placement);  // top at y = 2

    // The nested slab at 5 beats the parent floor at 7.
    const WorldRaycastHit hit = scene.RaycastWorld({1.5f, 7, 0}, kDown, 100, false);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
    EXPECT_EQ(hit.propIndex, -1);
    EXPECT_GE(hit.faceIndex, 0);
    ExpectVec3Near(hit.point, {1.5f, 2, 0}, 1e-4f);
    // The normal must come back at unit length, without the instance's scale in it.
    ExpectVec3Near(hit.normal, {0, 1, 0}, 1e-5f);
    // Nested props count only with includeProps: the box top is at 3 * 2 = 6.
    EXPECT_NEAR(scene.RaycastWorld({0, 7, 0}, kDown, 100, false).distance, 5.0f, 1e-4f);
    const WorldRaycastHit nestedProp = scene.RaycastWorld({0, 7, 0}, kDown, 100, true);
    EXPECT_NEAR(nestedProp.distance, 1.0f, 1e-4f);
    EXPECT_EQ(nestedProp.faceIndex, -1);
    // The nested owner list says 0, but that number refers to the nested scene's props, so the
    // parent reports -1. A hit with both indices at -1 is thus possible.
    EXPECT_EQ(nestedProp.propIndex, -1);

    // A zero scale, and a non-finite one, skip the instance.
    instance.transform.fill(0.0f);
    // Keeps the last matrix element as in a normal transform, so that only the scale is degenerate
    // and the matrix has no inverse.
    instance.transform[15] = 1;
    EXPECT_NEAR(scene.RaycastWorld({1.5f, 7, 0}, kDown, 100, false).distance, 7.0f, 1e-4f);
    instance.transform = EntityTransform(scene, placement);
    // Ordering comparisons with NaN are false, so a bare test for a too small determinant would
    // not catch this. The ray must pass on to the parent floor at 7.
    instance.transform[0] = std::nanf("");
    EXPECT_NEAR(scene.RaycastWorld({1.5f, 7, 0}, kDown, 100, false).distance, 7.0f, 1e-4f);
}

// The expected result of one ray. Near a shared edge or where surfaces touch, several faces are
// equally good answers, so all are kept and the test accepts any of them.
struct Reference {
    bool hit = false;
    float distance = 0.0f;
    Vec3 normal{};
    std::vector<int32_t> faces;  // every face within a hair of the nearest distance
};

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;

// Every nested triangle moved into the parent's coordinates and tested
// there, in double precision.
Reference BruteForce(const BspLevelView& level, const std::array<float, 16>& m, Vec3 o, Vec3 d, float maxDistance) {
    struct Candidate {
        double t;
        Vec3 normal;
        int32_t face;
    };
    std::vector<Candidate> candidates;
    for (uint32_t f = 0; f < level.faceCount; ++f) {
        const BspFace face = level.FaceAt(f);
        // Written as a sum because indexCount is unsigned: indexCount - 3 would wrap for a face
        // with fewer than three indices.
        for (uint32_t k = 0; k + 3 <= face.indexCount; k += 3) {
            Vec3 p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = TransformPoint(m, level.VertexAt(level.IndexAt(face.firstIndex + k + j)).position);
            // The Möller-Trumbore test: u and v are the hit's weights along the two edges and t
            // its distance along the ray.
            const Vec3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]), q = Cross(d, e2);
            const double det = Dot(e1, q);
            // A determinant near zero means that the ray runs parallel to the triangle. Its sign
            // is not tested, so triangles count from both sides.
            if (std::fabs(det) < 1e-9) continue;
            const Vec3 s = Sub(o, p[0]);
            const double u = Dot(s, q) / det;
            // The small slack lets a ray through a shared edge hit both triangles and not slip
            // between them.
            if (u < -1e-6 || u > 1 + 1e-6) continue;
            const Vec3 r = Cross(s, e1);
            const double v = Dot(d, r) / det;
            if (v < -1e-6 || u + v > 1 + 1e-6) continue;
            const double t = Dot(e2, r) / det;
            if (t <= 1e-3 || t > maxDistance) continue;
            // Taken from the transformed corners, so rotation is already included. The length
            // cannot be zero here, since a triangle without area would have failed the determinant
            // test.
            Vec3 n = Cross(e1, e2);
            const float len = std::sqrt(Dot(n, n));
            n = {n.x / len, n.y / len, n.z / len};
            candidates.push_back({t, n, static_cast<int32_t>(f)});
        }
    }
    Reference ref;
    if (candidates.empty()) return ref;
    const Candidate* best = &candidates[0];
    for (const Candidate& c : candidates)
        if (c.t < best->t) best = &c;
    ref.hit = true;
    ref.distance = static_cast<float>(best->t);
    ref.normal = best->normal;
    // The best candidate passes its own test, so faces is never empty after a hit.
    for (const Candidate& c : candidates)
        if (c.t - best->t < 1e-3) ref.faces.push_back(c.face);
    return ref;
}

TEST_F(WorldRaycastTest, RotatedScaledInstanceAgreesWithTransformedGeometry) {
    BspScene scene;  // no level of its own: every hit is the instance's
    LevelBuilder nestedLevel;
    nestedLevel.AddBox({0, 0, 0}, {1, 1, 1});
    nestedLevel.AddBox({2, 0, -1}, {3, 2, 0});
    nestedLevel.AddBox({-3, 0.5f, 1}, {-1, 1.5f, 2.5f});
    nestedLevel.AddRamp({-2, 0, -3}, 2.0f, 1.5f, 30.0f);
    BspLevelInstance& instance = scene.instances.emplace_back();
    instance.scene = std::make_unique<BspScene>();
    LoadSceneLevel(*instance.scene, root_ / "maps/sub.vhbsp", nestedLevel);
    BspMetaEntity placement;
    // Position, turn and scale all differ from the identity, so leaving one out or applying them
    // in the wrong order moves the geometry.
    placement.pos = {10, 1, -4};
    placement.yawDeg = 90;
    placement.scale = 2;
    instance.transform = EntityTransform(scene, placement);

    // A fixed seed gives the same rays on each run, so a ray number in a failure message can be
    // found again.
    std::mt19937 rng(4321);
    std::uniform_real_distribution<float> around(-9, 9), unit(-1, 1);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        // Origins are scattered around the placement (10, 1, -4). The braces fix the order of the
        // random calls from left to right.
        const Vec3 o{10 + around(rng), 1 + around(rng) * 0.5f, -4 + around(rng)};
        Vec3 d{unit(rng), unit(rng), unit(rng)};
        const float len = std::sqrt(Dot(d, d));
        // Very short vectors are dropped, as dividing by a length near zero would give a poor
        // direction.
        if (len < 0.1f) continue;
        d = {d.x / len, d.y / len, d.z / len};
        const WorldRaycastHit got = scene.RaycastWorld(o, d, 40, true);
        const Reference want = BruteForce(instance.scene->level.view, instance.transform, o, d, 40);
        // Fatal, because the checks below compare details that exist only when both sides agree on
        // a hit.
        ASSERT_EQ(got.hit, want.hit) << "ray " << i;
        if (!want.hit) continue;
        ++hits;
        EXPECT_NEAR(got.distance, want.distance, 2e-3f) << "ray " << i;
        ExpectVec3Near(got.point, {o.x + d.x * want.distance, o.y + d.y * want.distance, o.z + d.z * want.distance},
                       4e-3f);
        EXPECT_NE(std::find(want.faces.begin(), want.faces.end(), got.faceIndex), want.faces.end()) << "ray " << i;
        // With several candidate faces the normal may belong to any of them, so it is compared
        // only when the face is unambiguous.
        if (want.faces.size() == 1) ExpectVec3Near(got.normal, want.normal, 1e-3f);
        EXPECT_EQ(got.propIndex, -1);
    }
    // Guards against a hollow pass: if nearly all rays missed, the comparisons above would hardly
    // run.
    EXPECT_GT(hits, 40);
}

}  // namespace
}  // namespace VantaHollow::Testing
