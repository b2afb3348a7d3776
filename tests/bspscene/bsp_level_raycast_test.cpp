/*
 * Checks RaycastBspLevelMesh against answers worked out in other ways. Levels come from
 * LevelBuilder or a Bsp1File, are built into bytes and parsed by Image, and get a tree from
 * BuildBspCollisionBvh; Cast then runs the ray, with the tree or without one. Random rays are
 * compared with EveryFace, a plain loop over the triangles, or with the same raycast on a tree
 * stripped of its shortcuts for misses. Hand-made levels cover what random ones rarely meet: more
 * than sixteen candidate leaves, faces outside the leaves, damaged ranges and rays that end or
 * start at a surface. The Image has to outlive each use of its view.
 */
#include "bspscene/bsp_level_raycast.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/vec3_math.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {
namespace {

// A written level and its view; the view points into bytes.
struct Image {
    // A copied Image would have a view into the bytes of the one it was copied from, so the tests
    // construct each in place. The check is an EXPECT because an ASSERT returns from its function
    // and cannot be used in a constructor.
    explicit Image(const Bsp1File& file) : bytes(file.Build()) {
        std::ostringstream errors;
        view = ParseBsp1(bytes, errors);
        EXPECT_TRUE(view.valid) << errors.str();
    }
    std::vector<std::uint8_t> bytes;
    BspLevelView view;
};

BspRayHit Cast(const BspLevelView& view, const BspCollisionBvh* bvh, Vec3 o, Vec3 d, float maxDistance,
               const Vec3* lo = nullptr, const Vec3* hi = nullptr) {
    BspRayHit hit;
    // A miss has to report -1, so a raycast that left the result untouched would show up as 77.
    hit.faceIndex = 77;  // overwritten
    RaycastBspLevelMesh(hit, view, bvh, lo, hi, o.x, o.y, o.z, d.x, d.y, d.z, maxDistance);
    return hit;
}

// The reference: every triangle of every face, the nearest kept.
BspRayHit EveryFace(const BspLevelView& level, Vec3 o, Vec3 d, float maxDistance) {
    BspRayHit best;
    float limit = maxDistance;
    using vh::core::Cross;
    using vh::core::Dot;
    using vh::core::Sub;
    for (std::uint32_t f = 0; f < level.faceCount; ++f) {
        const BspFace face = level.FaceAt(f);
        // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 stays 0x100000010 instead of wrapping to
        // 0x10. A face whose range does not fit is dropped whole.
        if (std::uint64_t{face.firstIndex} + face.indexCount > level.indexCount) continue;
        // One or two indices left over after the last full triangle are ignored.
        for (std::uint32_t k = 0; k + 3 <= face.indexCount; k += 3) {
            const std::uint32_t i[3] = {level.IndexAt(face.firstIndex + k), level.IndexAt(face.firstIndex + k + 1),
                                        level.IndexAt(face.firstIndex + k + 2)};
            // A bad vertex index costs this triangle alone; the rest of the face is still tested.
            if (i[0] >= level.vertexCount || i[1] >= level.vertexCount || i[2] >= level.vertexCount) continue;
            const Vec3 a = level.VertexAt(i[0]).position, b = level.VertexAt(i[1]).position,
                       c = level.VertexAt(i[2]).position;
            const Vec3 e1 = Sub(b, a), e2 = Sub(c, a), p = Cross(d, e2);
            const float det = Dot(e1, p);
            // The determinant is near zero when the ray runs parallel to the triangle or the
            // triangle has no area. Taking the absolute value lets both sides of a triangle be
            // hit.
            if (std::fabs(det) < 1e-7f) continue;
            const Vec3 s = Sub(o, a);
            const float u = Dot(s, p) / det;
            if (u < 0 || u > 1) continue;
            const Vec3 q = Cross(s, e1);
            const float v = Dot(d, q) / det;
            if (v < 0 || u + v > 1) continue;
            const float t = Dot(e2, q) / det;
            // Written as a negation so that a NaN is rejected too. A hit exactly at the limit
            // counts, and so of two equal distances the later face wins.
            if (!(t > 1e-4f) || t > limit) continue;
            // Lowering the limit to the hit just found is what keeps the nearest one.
            limit = t;
            best.hit = true;
            best.distance = t;
            best.position = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
            best.faceIndex = static_cast<std::int32_t>(f);
        }
    }
    return best;
}

// Random triangles in random boxes; every face lies inside its leaf's box.
// Dense levels give each leaf a large box (set by hand) around a few small
// triangles, so that a ray crosses many boxes, often more than sixteen,
// before it meets a triangle.
LevelBuilder RandomLevel(std::mt19937& rng, bool dense) {
    std::uniform_real_distribution<float> centre(dense ? -10.0f : -20.0f, dense ? 10.0f : 20.0f),
        size(dense ? 4.0f : 0.5f, dense ? 10.0f : 6.0f), unit(0, 1), small(0.3f, 1.5f);
    std::uniform_int_distribution<int> leaves(dense ? 150 : 20, dense ? 250 : 60), triangles(1, 4);
    LevelBuilder b;
    const int n = leaves(rng);
    for (int l = 0; l < n; ++l) {
        const Vec3 c{centre(rng), centre(rng), centre(rng)};
        const Vec3 s{size(rng), size(rng), size(rng)};
        // A random point of the box: unit - 0.5 lies between -0.5 and 0.5, so the point is at most
        // half the size from the centre on each axis.
        auto inside = [&] {
            return Vec3{c.x + s.x * (unit(rng) - 0.5f), c.y + s.y * (unit(rng) - 0.5f), c.z + s.z * (unit(rng) - 0.5f)};
        };
        std::vector<LevelFace> group;
        const int faces = triangles(rng);
        for (int f = 0; f < faces; ++f) {
            if (!dense) {
                group.push_back({.corners = {inside(), inside(), inside()}});
                continue;
            }
            // A small triangle around a point of the box, clamped into it.
            const Vec3 p = inside();
            // The offset is at most 0.75 on an axis, half of the largest r, but p may lie at the
            // border of the box; without the clamp a corner could leave the box and the face would
            // stick out of its leaf.
            auto near = [&] {
                const float r = small(rng);
                auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
                return Vec3{clamp(p.x + r * (unit(rng) - 0.5f), c.x - s.x / 2, c.x + s.x / 2),
                            clamp(p.y + r * (unit(rng) - 0.5f), c.y - s.y / 2, c.y + s.y / 2),
                            clamp(p.z + r * (unit(rng) - 0.5f), c.z - s.z / 2, c.z + s.z / 2)};
            };
            group.push_back({.corners = {near(), near(), near()}});
        }
        const std::uint32_t leaf = b.AddFaces(std::move(group));
        if (dense) {
            // The leaf is addressed by the index AddFaces returned, because the empty leaves added
            // below make it differ from l. The margin of 0.01 keeps corners clamped onto the
            // border inside the box despite rounding.
            b.leaves[leaf].min = {c.x - s.x / 2 - 0.01f, c.y - s.y / 2 - 0.01f, c.z - s.z / 2 - 0.01f};
            b.leaves[leaf].max = {c.x + s.x / 2 + 0.01f, c.y + s.y / 2 + 0.01f, c.z + s.z / 2 + 0.01f};
        }
        // Leaves without faces are mixed in, so the walk also meets boxes that have nothing to
        // test.
        if (l % 10 == 0) b.AddEmptyLeaf({c.x - 1, c.y - 1, c.z - 1}, {c.x + 1, c.y + 1, c.z + 1});
    }
    return b;
}

TEST(BspLevelRaycast, MatchesEveryFaceOnRandomRays) {
    // The seed is fixed so that a failure can be repeated with the same standard library. The
    // distributions may give other numbers with another library, which is why the counts at the
    // end are loose lower bounds.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<float> origin(-26, 26), component(-1, 1), length(0.5f, 2), reach(2, 80);
    int hits[3] = {}, rays = 0;
    for (int levelNo = 0; levelNo < 12; ++levelNo) {
        // Levels 0 to 7 are sparse and 8 to 11 dense.
        const LevelBuilder builder = RandomLevel(rng, levelNo >= 8);
        const Image image(builder.Build());
        BspCollisionBvh tree;
        ASSERT_TRUE(BuildBspCollisionBvh(image.view, tree, {}));
        ASSERT_EQ(tree.root, 0);
        // The copy loses its nodes and leaf list but keeps whatever else the build stored. With
        // root at -1 there is no tree to walk, which makes this a third way through the raycast
        // besides a full tree and none.
        BspCollisionBvh faceBoxesOnly = tree;
        faceBoxesOnly.nodes.clear();
        faceBoxesOnly.leafIndices.clear();
        faceBoxesOnly.root = -1;
        const Vec3 lo = builder.WorldMin(), hi = builder.WorldMax();
        const BspCollisionBvh* modes[3] = {&tree, nullptr, &faceBoxesOnly};
        for (int r = 0; r < 1000; ++r, ++rays) {
            const Vec3 o{origin(rng), origin(rng), origin(rng)};
            Vec3 d{component(rng), component(rng), component(rng)};
            // Half of the rays are aimed, each at the centre of a face's first three corners, and
            // r / 2 steps through the faces one by one.
            if (r % 2 == 0) {
                // Aimed near the middle of a face, so that many rays hit.
                const LevelFace& face = builder.faces[static_cast<std::size_t>(r / 2) % builder.faces.size()];
                const Vec3 a = face.corners[0], b = face.corners[1], c = face.corners[2];
                const float jitter = 0.05f;
                d = {(a.x + b.x + c.x) / 3 - o.x + jitter * component(rng),
                     (a.y + b.y + c.y) / 3 - o.y + jitter * component(rng),
                     (a.z + b.z + c.z) / 3 - o.z + jitter * component(rng)};
            }
            // Gives the direction a length between 0.5 and 2, so that code which takes it for a
            // unit vector reports a wrong distance.
            const float scale = length(rng) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x * scale, d.y * scale, d.z * scale};
            const float maxDistance = r % 4 == 0 ? 1e30f : reach(rng);
            const BspRayHit expected = EveryFace(image.view, o, d, maxDistance);
            for (int m = 0; m < 3; ++m) {
                // The level's box is passed in mode 0 alone; the other two modes show that the
                // raycast works without it.
                const BspRayHit got =
                    Cast(image.view, modes[m], o, d, maxDistance, m == 0 ? &lo : nullptr, m == 0 ? &hi : nullptr);
                ASSERT_EQ(got.hit, expected.hit) << "level " << levelNo << " ray " << r << " mode " << m;
                if (!got.hit) {
                    EXPECT_EQ(got.faceIndex, -1);
                    continue;
                }
                ++hits[m];
                // The tolerance grows with the distance, 1e-5 up to a distance of 1 and 1e-3 at
                // 100, since the two sides may round differently. The face index is not compared,
                // as faces at almost the same distance could swap.
                ASSERT_NEAR(got.distance, expected.distance, 1e-5f * std::max(1.0f, expected.distance))
                    << "level " << levelNo << " ray " << r << " mode " << m;
                EXPECT_NEAR(got.position.x, expected.position.x, 1e-4f);
                EXPECT_NEAR(got.position.y, expected.position.y, 1e-4f);
                EXPECT_NEAR(got.position.z, expected.position.z, 1e-4f);
            }
        }
    }
    EXPECT_GE(rays, 10000);
    // The rays must test something: a good share of them hit.
    for (int m = 0; m < 3; ++m) EXPECT_GT(hits[m], rays / 4) << m;
}

// Sixteen far walls at x = 50 to 65 and one near wall at x = 5, each a quad
// across the ray in a leaf of its own.
LevelBuilder FarWallsThenNearWall() {
    LevelBuilder b;
    auto wall = [&b](float x) { b.AddQuad({x, -1, -1}, {x, 1, -1}, {x, 1, 1}, {x, -1, 1}); };
    // These walls take faces and leaves 0 to 15, which makes the near wall number 16, the
    // seventeenth.
    for (int i = 0; i < 16; ++i) wall(50.0f + static_cast<float>(i));
    wall(5);
    return b;
}

TEST(BspLevelRaycast, ANearerFaceBeyondTheFirstBatchIsFound) {
    const LevelBuilder builder = FarWallsThenNearWall();
    const Image image(builder.Build());
    // A hand-made tree: the root's first child lists the sixteen far leaves and
    // its box starts at the ray's origin, so a walk that stops at sixteen
    // candidates never opens the second child, which holds the near wall.
    BspCollisionBvh tree;
    // The regular build comes first to fill the rest of the tree; the nodes and the leaf list are
    // then replaced by hand.
    ASSERT_TRUE(BuildBspCollisionBvh(image.view, tree, {}));
    tree.nodes = {{.min = {-1, -2, -2}, .max = {70, 2, 2}, .left = 1, .right = 2},
                  {.min = {-1, -2, -2}, .max = {70, 2, 2}, .first = 0, .count = 16},
                  {.min = {4.9f, -1.1f, -1.1f}, .max = {5.1f, 1.1f, 1.1f}, .first = 16, .count = 1}};
    tree.leafIndices.resize(17);
    // The list maps each position to the same leaf, so first and count in the nodes above are
    // plain leaf ranges: 0 to 15 for the far walls and 16 for the near one.
    for (std::uint32_t i = 0; i < 17; ++i) tree.leafIndices[i] = i;
    tree.root = 0;
    struct Case {
        std::string_view name;
        const BspCollisionBvh* bvh;
    };
    const Case cases[] = {{"hand-made tree", &tree}, {"no tree: the near leaf is 17th in the table", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At y = 0.1 and z = 0.2 the ray crosses the walls off both diagonals, away from the edge
        // shared by a quad's two triangles. Stopping after the far walls would give 50 instead of
        // 5.
        const BspRayHit hit = Cast(image.view, c.bvh, {0, 0.1f, 0.2f}, {1, 0, 0}, 1000);
        ASSERT_TRUE(hit.hit);
        EXPECT_FLOAT_EQ(hit.distance, 5);
        EXPECT_EQ(hit.faceIndex, 16);
    }
}

TEST(BspLevelRaycast, AFaceOutsideEveryLeafIsFoundByTheFullScan) {
    LevelBuilder b;
    b.AddQuad({10, 5, -1}, {10, 6, -1}, {10, 6, 1}, {10, 5, 1});  // leaf 0, off the ray
    // Pushed straight into the face list, so no leaf refers to it and a walk through the leaves
    // cannot reach it.
    b.faces.push_back(FacingPolygon({{20, -1, -1}, {20, 1, -1}, {20, 1, 1}, {20, -1, 1}}, {-1, 0, 0}));
    const Image image(b.Build());
    BspCollisionBvh tree;
    ASSERT_TRUE(BuildBspCollisionBvh(image.view, tree, {}));
    // Both elements are cast to one pointer type because the braced list needs a single element
    // type; &tree and a bare nullptr would not compile.
    for (const BspCollisionBvh* bvh : {static_cast<const BspCollisionBvh*>(&tree), (const BspCollisionBvh*)nullptr}) {
        const BspRayHit hit = Cast(image.view, bvh, {0, 0, 0}, {1, 0, 0}, 100);
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.faceIndex, 1);
        EXPECT_FLOAT_EQ(hit.distance, 20);
        EXPECT_FLOAT_EQ(hit.normal.x, -1);  // the winding's normal
    }
}

TEST(BspLevelRaycast, EdgeCases) {
    // One floor quad at y = 0 whose winding faces up.
    LevelBuilder floor;
    floor.AddFaces({FacingPolygon({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}, {0, 1, 0})});
    const Bsp1File floorFile = floor.Build();

    struct Case {
        std::string_view name;
        Bsp1File file;
        Vec3 origin, direction;
        float maxDistance;
        bool hit;
        // The cases that miss leave these two out; the loop moves on before reading them.
        float distance = 0;
        Vec3 normal{};
    };
    // Edits a copy, so the damage done for one case does not reach the next.
    auto edited = [&](auto edit) {
        Bsp1File f = floorFile;
        edit(f);
        return f;
    };
    const Case cases[] = {
        {"from above", floorFile, {0.2f, 3, 0.1f}, {0, -1, 0}, 10, true, 3, {0, 1, 0}},
        {"from behind, the normal follows the winding", floorFile, {0.2f, -2, 0.1f}, {0, 1, 0}, 10, true, 2, {0, 1, 0}},
        {"a direction of length 2 measures in its units",
         floorFile,
         {0.2f, 3, 0.1f},
         {0, -2, 0},
         10,
         true,
         1.5f,
         {0, 1, 0}},
        {"a ray starting on the surface leaves it", floorFile, {0.2f, 0, 0.1f}, {0, -1, 0}, 10, false},
        {"a ray starting just above it", floorFile, {0.2f, 5e-5f, 0.1f}, {0, -1, 0}, 10, false},
        {"max distance short of the triangle", floorFile, {0.2f, 3, 0.1f}, {0, -1, 0}, 2.9f, false},
        {"max distance exactly at it", floorFile, {0.2f, 3, 0.1f}, {0, -1, 0}, 3, true, 3, {0, 1, 0}},
        {"a degenerate triangle is never hit",
         [] {
             LevelBuilder b;
             // The corners lie on one line, so the triangle has no area, although the ray passes
             // straight through its middle corner.
             b.AddTriangle({-1, 0, -1}, {0, 0, 0}, {1, 0, 1});
             return b.Build();
         }(),
         {0, 1, 0},
         {0, -1, 0},
         10,
         false},
        {"a face range past the index table",
         edited([](Bsp1File& f) { f.faces[0].indexCount = 9; }),
         {0.2f, 3, 0.1f},
         {0, -1, 0},
         10,
         false},
        {"a face range that wraps in 32 bits",
         edited([](Bsp1File& f) {
             f.faces[0].firstIndex = 0xFFFFFFF0u;
             f.faces[0].indexCount = 0x20;
         }),
         {0.2f, 3, 0.1f},
         {0, -1, 0},
         10,
         false},
        {"a vertex index past the table skips only its triangle",
         edited([](Bsp1File& f) { f.indices[1] = 9999; }),
         {0.5f, 3, -0.5f},
         {0, -1, 0},
         10,
         true,
         3,
         {0, 1, 0}},
        {"the triangle with the bad index is not hit",
         edited([](Bsp1File& f) { f.indices[1] = 9999; }),
         {-0.5f, 3, 0.5f},
         {0, -1, 0},
         10,
         false},
        {"leaf face ranges past the face table",
         edited([](Bsp1File& f) {
             // With one face in the file, both leaves now point past the face table. The floor
             // must still be found, which takes a search that does not depend on the leaves.
             f.leaves[0].firstFace = 5;
             f.leaves.push_back({{-2, -2, -2}, {2, 2, 2}, 0xFFFFFFF0u, 0x20});
         }),
         {0.2f, 3, 0.1f},
         {0, -1, 0},
         10,
         true,
         3,
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image(c.file);
        // Whether a tree gets built is not asserted, because some of these files are damaged; the
        // answer has to be the same either way.
        BspCollisionBvh tree;
        (void)BuildBspCollisionBvh(image.view, tree, {});
        for (const BspCollisionBvh* bvh :
             {static_cast<const BspCollisionBvh*>(&tree), (const BspCollisionBvh*)nullptr}) {
            const BspRayHit hit = Cast(image.view, bvh, c.origin, c.direction, c.maxDistance);
            EXPECT_EQ(hit.hit, c.hit);
            if (!c.hit) {
                EXPECT_EQ(hit.faceIndex, -1);
                continue;
            }
            EXPECT_EQ(hit.faceIndex, 0);
            EXPECT_FLOAT_EQ(hit.distance, c.distance);
            EXPECT_FLOAT_EQ(hit.normal.x, c.normal.x);
            EXPECT_FLOAT_EQ(hit.normal.y, c.normal.y);
            EXPECT_FLOAT_EQ(hit.normal.z, c.normal.z);
            // The position is the origin plus distance times direction: in the case of length 2, y
            // = 3 + 1.5 * -2 = 0.
            EXPECT_FLOAT_EQ(hit.position.x, c.origin.x + c.distance * c.direction.x);
            EXPECT_FLOAT_EQ(hit.position.y, c.origin.y + c.distance * c.direction.y);
        }
    }

    // A default view has no tables, and the result must still be reset to a clean miss.
    const BspRayHit none = Cast(BspLevelView{}, nullptr, {}, {1, 0, 0}, 10);
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.faceIndex, -1);
}

TEST(BspLevelRaycast, MoreThanSixteenLeavesWithoutAHit) {
    const LevelBuilder corridor = CorridorLevel(24);
    const Image image(corridor.Build());
    ASSERT_EQ(image.view.leafCount, 24u);
    BspCollisionBvh tree;
    ASSERT_TRUE(BuildBspCollisionBvh(image.view, tree, {}));
    const Vec3 lo = corridor.WorldMin(), hi = corridor.WorldMax();
    for (const BspCollisionBvh* bvh : {static_cast<const BspCollisionBvh*>(&tree), (const BspCollisionBvh*)nullptr}) {
        const BspRayHit hit = Cast(image.view, bvh, {1, 1.5f, 0.25f}, {1, 0, 0}, 1000, &lo, &hi);
        ASSERT_TRUE(hit.hit);
        // The ray starts at x = 1 and passes all the leaves before it meets the end wall at x =
        // 48, so the first sixteen leaves alone yield nothing.
        EXPECT_FLOAT_EQ(hit.distance, 47);
        EXPECT_EQ(hit.faceIndex, static_cast<std::int32_t>(image.view.faceCount - 1));
        EXPECT_FLOAT_EQ(hit.normal.x, -1);
    }
    // A ray that leaves the level's box misses at once, and one that never
    // reaches it too.
    EXPECT_FALSE(Cast(image.view, &tree, {1, 1.5f, 0.25f}, {0, 0, 1}, 0.5f, &lo, &hi).hit);
    EXPECT_FALSE(Cast(image.view, &tree, {-5, 1.5f, 0}, {-1, 0, 0}, 1000, &lo, &hi).hit);
}

// A grid of boxes 1 m wide, 2 m apart, of random heights, with 1 m corridors
// between the rows and no floor: a ray down a corridor hits nothing.
LevelBuilder BoxGrid(std::mt19937& rng, int cells) {
    std::uniform_real_distribution<float> height(0.5f, 3.0f);
    LevelBuilder b;
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            // Box 0 covers 0.5 to 1.5 and box 1 covers 2.5 to 3.5, which leaves a corridor centred
            // on 2. In general the corridor centres are the even numbers.
            const Vec3 lo{2.0f * static_cast<float>(i) + 0.5f, 0.0f, 2.0f * static_cast<float>(j) + 0.5f};
            b.AddBox(lo, {lo.x + 1.0f, height(rng), lo.z + 1.0f});
        }
    }
    return b;
}

// The same tree with the two aids to rays that hit nothing taken away: the
// walk through the leaves then hands a ray whose first batch finds nothing
// to the test of every face, as it always did.
BspCollisionBvh WithoutMissAids(const BspCollisionBvh& tree) {
    BspCollisionBvh old = tree;
    // The flag has to go together with the face tree: while it is set, finding nothing in the
    // leaves can already count as a miss, and the scan of every face would not run.
    old.leavesHoldEveryFace = false;
    old.faceNodes.clear();
    old.faceRuns.clear();
    return old;
}

TEST(BspLevelRaycast, RaysThatMissAnswerAsTheScanOfEveryFace) {
    struct Case {
        std::string_view name;
        int cells;
        bool shrinkLeaves;  // every third leaf box cut to its lower half: faces stick out
        bool dense;         // RandomLevel's large boxes instead of the grid
    };
    const Case cases[] = {{"grid: every face inside its leaf", 14, false, false},
                          {"grid: faces outside their leaves, the face tree answers", 14, true, false},
                          {"random triangles in large overlapping boxes", 0, false, true}};
    std::mt19937 rng(790079);
    std::uniform_real_distribution<float> unit(0, 1), reach(1, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelBuilder builder = c.dense ? RandomLevel(rng, true) : BoxGrid(rng, c.cells);
        // Done before the level is built, so the file and the tree both see the cut boxes and the
        // upper parts of those faces lie outside their leaves.
        if (c.shrinkLeaves) {
            for (std::size_t l = 0; l < builder.leaves.size(); l += 3)
                builder.leaves[l].max.y = (builder.leaves[l].min.y + builder.leaves[l].max.y) / 2;
        }
        const Image image(builder.Build());
        BspCollisionBvh tree;
        ASSERT_TRUE(BuildBspCollisionBvh(image.view, tree, {}));
        EXPECT_EQ(tree.leavesHoldEveryFace, !c.shrinkLeaves);
        ASSERT_FALSE(tree.faceNodes.empty());
        const BspCollisionBvh old = WithoutMissAids(tree);
        const Vec3 lo = builder.WorldMin(), hi = builder.WorldMax();
        auto within = [&](float a, float b) { return a + (b - a) * unit(rng); };
        int hits = 0, misses = 0;
        for (int r = 0; r < 3000; ++r) {
            Vec3 o{within(lo.x - 2, hi.x + 2), within(lo.y - 1, hi.y + 2), within(lo.z - 2, hi.z + 2)};
            Vec3 d{within(-1, 1), within(-1, 1), within(-1, 1)};
            // The dense case has cells = 0 and no corridors, so it must stay out of this branch.
            if (!c.dense && r % 3 == 0) {
                // Down a corridor, rising or falling a little: these miss.
                const bool alongZ = r % 2 == 0;
                // With 14 cells the centre is one of 2, 4 up to 26. The shift of at most 0.4
                // leaves 0.1 to the boxes on both sides, and the direction has no part across the
                // corridor, so the ray cannot drift into them.
                const float across =
                    2.0f * static_cast<float>(1 + static_cast<int>(unit(rng) * (c.cells - 1))) + within(-0.4f, 0.4f);
                const float along = within(0, 2.0f * static_cast<float>(c.cells));
                o = alongZ ? Vec3{across, within(0.1f, 0.5f), along} : Vec3{along, within(0.1f, 0.5f), across};
                const float a = within(0, 6.2831853f);
                d = alongZ ? Vec3{0, 0.5f * std::sin(a), std::cos(a)} : Vec3{std::cos(a), 0.5f * std::sin(a), 0};
            }
            if (r % 3 == 1) {
                // At the middle of a face's first triangle: most of these hit.
                const LevelFace& face = builder.faces[static_cast<std::size_t>(r) % builder.faces.size()];
                const Vec3 a = face.corners[0], b = face.corners[1], e = face.corners[2];
                // The direction is not normalised, so the aimed point lies at distance 1, which is
                // also the smallest reach drawn below.
                d = {(a.x + b.x + e.x) / 3 - o.x, (a.y + b.y + e.y) / 3 - o.y, (a.z + b.z + e.z) / 3 - o.z};
            }
            const float maxDistance = r % 5 == 0 ? 1e30f : reach(rng);
            const BspRayHit expected = Cast(image.view, &old, o, d, maxDistance, &lo, &hi);
            const BspRayHit got = Cast(image.view, &tree, o, d, maxDistance, &lo, &hi);
            // Distances and normals are compared exactly here, without a tolerance: both results
            // come from the same raycast, and the shortcuts may change which faces are tested but
            // not the answer.
            ASSERT_EQ(got.hit, expected.hit) << "ray " << r;
            EXPECT_EQ(got.faceIndex, expected.faceIndex) << "ray " << r;
            EXPECT_EQ(got.distance, expected.distance) << "ray " << r;
            EXPECT_EQ(got.normal.x, expected.normal.x) << "ray " << r;
            EXPECT_EQ(got.normal.y, expected.normal.y) << "ray " << r;
            EXPECT_EQ(got.normal.z, expected.normal.z) << "ray " << r;
            ++(got.hit ? hits : misses);
        }
        // Both kinds of ray in good numbers.
        EXPECT_GT(hits, 500);
        EXPECT_GT(misses, 500);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
