/*
 * Checks the tree built over a level's leaves, and the boxes, runs and tree built over its faces.
 * Each test edits a level description, which is turned into bytes and parsed back into a view, and
 * the builder reads that view. Small levels with known answers pin down the splits, the filtering
 * of leaves and the handling of bad index ranges. Random levels then go through a recursive walk
 * that checks node numbering, boxes and ranges together. The view reads from the bytes it was
 * parsed from, so both have to stay alive while the tree is checked.
 */
#include "bspscene/bsp_collision_bvh.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_bytes.h"
#include "tools/level_writer.h"

namespace {

using namespace VantaHollow::Testing;

// Owns the level bytes for the life of its view.
struct Level {
    // A constructor cannot use the ASSERT macros, since they return from the function, so a level
    // that fails to parse is reported with EXPECT and the test goes on.
    explicit Level(const Bsp1File& file) : bytes(file.Build()) {
        std::ostringstream errors;
        view = ParseBsp1(bytes.Span(), errors);
        EXPECT_TRUE(view.valid) << errors.str();
    }
    ExactBytes bytes;
    BspLevelView view;
};

// n unit-box leaves in a row along x, each with faceCount faces (the face
// table itself is left empty: the tree reads only the leaf table).
Bsp1File RowOfLeaves(std::uint32_t n, std::uint32_t faceCount = 1) {
    // A new file description already holds two rooms, so its tables are emptied first. Tests that
    // add their own leaves call this with n = 0 to get a bare start.
    Bsp1File f;
    f.faces.clear();
    f.vertices.clear();
    f.indices.clear();
    f.leaves.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i);
        // Leaf i runs from x = i to i + 1, so neighbours touch and the centres differ along x
        // only.
        f.leaves.push_back({{x, 0, 0}, {x + 1, 1, 1}, 0, faceCount});
    }
    return f;
}

// Shared sides count as enclosed. There is no tolerance, so a parent box has to be at least the
// exact union of what lies below it.
bool Encloses(const BspBvhNode& outer, Vec3 lo, Vec3 hi) {
    return outer.min.x <= lo.x && outer.min.y <= lo.y && outer.min.z <= lo.z && outer.max.x >= hi.x &&
           outer.max.y >= hi.y && outer.max.z >= hi.z;
}

// Walks the subtree at `index`, checking depth-first numbering, boxes and
// ranges; returns the index after the subtree's last node.
std::int32_t CheckSubtree(const BspCollisionBvh& bvh, const BspLevelView& level, std::int32_t index,
                          std::uint32_t maxLeafSize, std::vector<int>& seen) {
    // The checked access makes a wrong child index throw instead of reading past the nodes.
    const BspBvhNode& node = bvh.nodes.at(index);
    // Testing either child catches a node with only one of them, which then fails the two checks
    // for -1.
    if (node.left < 0 || node.right < 0) {
        EXPECT_EQ(node.left, -1);
        EXPECT_EQ(node.right, -1);
        EXPECT_GE(node.count, 1u);
        EXPECT_LE(node.count, maxLeafSize);
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const BspLeaf leaf = level.LeafAt(bvh.leafIndices.at(k));
            EXPECT_TRUE(Encloses(node, leaf.boundsMin, leaf.boundsMax));
            // Counts positions in the leaf index list, not leaf numbers, so the caller has to size
            // the vector to that list. Two tree leaves that overlap show up as a count of 2.
            ++seen.at(k);
        }
        return index + 1;
    }
    // With three single-leaf ranges the root is 0, its left leaf 1, its right child 2, and that
    // child's leaves 3 and 4. The walk then returns 5, the number of nodes.
    EXPECT_EQ(node.left, index + 1);  // the left subtree follows its parent
    const std::int32_t afterLeft = CheckSubtree(bvh, level, node.left, maxLeafSize, seen);
    EXPECT_EQ(node.right, afterLeft);  // then the right one
    for (std::int32_t child : {node.left, node.right}) {
        const BspBvhNode& c = bvh.nodes.at(child);
        EXPECT_TRUE(Encloses(node, c.min, c.max));
    }
    return CheckSubtree(bvh, level, node.right, maxLeafSize, seen);
}

TEST(BuildBspCollisionBvh, TreeShapeByLeafCount) {
    struct Case {
        std::string_view name;
        std::uint32_t leaves;
        std::uint32_t maxLeafSize;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> treeLeafRanges;  // in node order
        std::size_t nodes;
    };
    // An odd count gives the smaller half to the left, so 9 becomes 4 and 5, and 3 becomes 1 and
    // 2. Since each inner node has two children, k tree leaves need 2k - 1 nodes: 2 give 3, 3 give
    // 5 and 4 give 7.
    const Case cases[] = {
        {"8 leaves fit one tree leaf", 8, 8, {{0, 8}}, 1},
        {"9 leaves split into 4 and 5", 9, 8, {{0, 4}, {4, 5}}, 3},
        {"a max leaf size of 0 acts as 1", 3, 0, {{0, 1}, {1, 1}, {2, 1}}, 5},
        {"a max leaf size of 1", 4, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 7},
        {"one leaf", 1, 8, {{0, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Level level(RowOfLeaves(c.leaves));
        BspCollisionBvh bvh;
        ASSERT_TRUE(BuildBspCollisionBvh(level.view, bvh, {.maxLeafSize = c.maxLeafSize, .onlyLeavesWithFaces = true}));
        EXPECT_EQ(bvh.root, 0);
        EXPECT_EQ(bvh.nodes.size(), c.nodes);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        // Nodes are numbered depth first with the left side leading, so the ranges come out in
        // rising order without sorting.
        for (const BspBvhNode& n : bvh.nodes)
            if (n.left < 0) ranges.emplace_back(n.first, n.count);
        EXPECT_EQ(ranges, c.treeLeafRanges);
        // Splitting may reorder the indices, so they are sorted before checking that each leaf is
        // present.
        std::vector<std::uint32_t> sorted = bvh.leafIndices;
        std::sort(sorted.begin(), sorted.end());
        for (std::uint32_t i = 0; i < c.leaves; ++i) EXPECT_EQ(sorted.at(i), i);
    }
}

TEST(BuildBspCollisionBvh, SplitsAlongTheWidestSpreadOfCentres) {
    struct Case {
        std::string_view name;
        Vec3 step;      // between consecutive leaf centres
        int lowerHalf;  // the axis on which the left child holds the lower centres
    };
    // Ten centres spread over nine steps. A step of {3, 1, 2} gives spreads of 27, 9 and 18, so x
    // is split. In the tie x and y both spread over 18, and x wins.
    const Case cases[] = {
        {"x", {3, 1, 2}, 0},
        {"y", {1, 3, 2}, 1},
        {"z", {1, 2, 3}, 2},
        {"a tie keeps the earlier axis", {2, 2, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bsp1File f = RowOfLeaves(0);
        // Centres are visited out of order so that the split has to move them.
        for (std::uint32_t i : {5u, 1u, 7u, 0u, 3u, 8u, 2u, 6u, 4u, 9u}) {
            const float k = static_cast<float>(i);
            const Vec3 c0{c.step.x * k, c.step.y * k, c.step.z * k};
            // The boxes are all the same size, so their lower corners sort just as their centres
            // do. The coordinate helper below relies on this.
            f.leaves.push_back({c0, {c0.x + 1, c0.y + 1, c0.z + 1}, 0, 1});
        }
        const Level level(f);
        BspCollisionBvh bvh;
        // Ten leaves with at most five in each tree leaf force exactly one split, into positions 0
        // to 4 and 5 to 9 of the index list.
        ASSERT_TRUE(BuildBspCollisionBvh(level.view, bvh, {.maxLeafSize = 5}));
        ASSERT_EQ(bvh.nodes.size(), 3u);
        auto coordinate = [&](std::uint32_t leafIndex) {
            const BspLeaf leaf = level.view.LeafAt(leafIndex);
            return c.lowerHalf == 0 ? leaf.boundsMin.x : c.lowerHalf == 1 ? leaf.boundsMin.y : leaf.boundsMin.z;
        };
        float leftMax = -1e30f, rightMin = 1e30f;
        for (std::uint32_t k = 0; k < 5; ++k) leftMax = std::max(leftMax, coordinate(bvh.leafIndices[k]));
        for (std::uint32_t k = 5; k < 10; ++k) rightMin = std::min(rightMin, coordinate(bvh.leafIndices[k]));
        // The order inside each half is left open; only the halves must not mix. In the tie case
        // the left side ends at 8 and the right one starts at 10.
        EXPECT_LT(leftMax, rightMin);
    }
}

TEST(BuildBspCollisionBvh, LeavesWithoutFaces) {
    const Level level(RowOfLeaves(5, 0));
    BspCollisionBvh bvh;
    // Stale contents are planted on purpose: a build that fails must still clear what the tree
    // held before.
    bvh.root = 3;
    bvh.nodes.resize(2);
    // No faces and no qualifying leaves: nothing was built.
    EXPECT_FALSE(BuildBspCollisionBvh(level.view, bvh, {.maxLeafSize = 8, .onlyLeavesWithFaces = true}));
    EXPECT_EQ(bvh.root, -1);
    EXPECT_TRUE(bvh.nodes.empty());
    EXPECT_TRUE(bvh.leafIndices.empty());
    EXPECT_TRUE(bvh.faceBounds.empty());

    // The same leaves qualify once the filter is off. The tree object is reused, so a build has to
    // replace old contents and not add to them.
    EXPECT_TRUE(BuildBspCollisionBvh(level.view, bvh, {.maxLeafSize = 8, .onlyLeavesWithFaces = false}));
    EXPECT_EQ(bvh.root, 0);
    EXPECT_EQ(bvh.leafIndices.size(), 5u);

    // Only the leaves with faces take part.
    Bsp1File mixed = RowOfLeaves(6, 0);
    mixed.leaves[1].faceCount = 2;
    mixed.leaves[4].faceCount = 1;
    const Level some(mixed);
    ASSERT_TRUE(BuildBspCollisionBvh(some.view, bvh, {.maxLeafSize = 8, .onlyLeavesWithFaces = true}));
    // Compared without sorting: the two leaves fit in one tree leaf, so nothing is split and they
    // keep the order of the level.
    EXPECT_EQ(bvh.leafIndices, (std::vector<std::uint32_t>{1, 4}));
    // Leaf 1 starts at x = 1 and leaf 4 ends at x = 5. A box over all six leaves would run from 0
    // to 6.
    EXPECT_EQ(bvh.nodes.at(0).min.x, 1.0f);
    EXPECT_EQ(bvh.nodes.at(0).max.x, 5.0f);
}

TEST(BuildBspCollisionBvh, FaceBoxes) {
    Bsp1File f;  // two rooms; face 0 covers vertices 0..2, face 1 vertices 3..5
    f.leaves.clear();
    f.vertices.push_back({.position = {9, 9, 9}});                // vertex 6, named by no face yet
    // Index 7 is the first one past the seven vertices, so it checks the exact limit, while 100
    // and the largest 32-bit value are far outside.
    f.indices = {0, 1, 2, 3, 4, 5, 100, 7, 0xFFFFFFFFu, 100, 6};  // X = 11, V = 7
    // A range past the end is dropped as a whole: the face at 9 gets an empty box although entry
    // 10 names a real vertex. The face at 6 with five indices keeps its range and skips the
    // missing vertices, so vertex 6 alone makes its box. In the last face the sum wraps to 1,
    // which would pass a check done in 32 bits.
    f.faces = {
        {0, 0, 3, 0},            // a triangle
        {0, 3, 3, 0},            // another
        {0, 9, 3, 0},            // runs one index past X
        {0, 11, 0, 0},           // starts at X
        {0, 0, 0, 0},            // no indices
        {0, 6, 3, 0},            // only indices of missing vertices
        {0, 6, 5, 0},            // missing vertices and vertex 6
        {0, 0xFFFFFFFFu, 2, 0},  // first index plus count wraps 32 bits
    };
    const Level level(f);
    BspCollisionBvh bvh;
    // No leaves: the face boxes alone make the call succeed, without a tree.
    ASSERT_TRUE(BuildBspCollisionBvh(level.view, bvh, {}));
    EXPECT_EQ(bvh.root, -1);
    EXPECT_TRUE(bvh.nodes.empty());
    ASSERT_EQ(bvh.faceBounds.size(), 8u);
    struct Expect {
        std::string_view name;
        Vec3 min, max;
    };
    // A face without a usable vertex gets a box of zeros, not an inverted one, and still keeps its
    // place, so boxes and faces share the same index.
    const Expect expected[] = {
        {"triangle 0", {0, 0, 0}, {1, 0, 1}},
        {"triangle 1", {1, 0, 0}, {2, 0, 1}},
        {"range past X", {0, 0, 0}, {0, 0, 0}},
        {"first index at X", {0, 0, 0}, {0, 0, 0}},
        {"no indices", {0, 0, 0}, {0, 0, 0}},
        {"only missing vertices", {0, 0, 0}, {0, 0, 0}},
        {"missing vertices skipped", {9, 9, 9}, {9, 9, 9}},
        {"wrapping range", {0, 0, 0}, {0, 0, 0}},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(expected[i].name);
        const BspFaceBounds& b = bvh.faceBounds[i];
        EXPECT_EQ(b.min.x, expected[i].min.x);
        EXPECT_EQ(b.min.y, expected[i].min.y);
        EXPECT_EQ(b.min.z, expected[i].min.z);
        EXPECT_EQ(b.max.x, expected[i].max.x);
        EXPECT_EQ(b.max.y, expected[i].max.y);
        EXPECT_EQ(b.max.z, expected[i].max.z);
    }
}

// What the ray query leans on for rays that hit nothing: whether every face
// lies inside a leaf of the tree that lists it, and the runs of faces under
// the face tree.
TEST(BuildBspCollisionBvh, LeafCoverAndFaceRuns) {
    struct Case {
        std::string_view name;
        void (*edit)(Bsp1File&);
        bool held;
    };
    // Triangle 1 reaches from x = 1 to 2, so a leaf ending at 1.5 cuts it. Setting the second
    // leaf's first face to 0 makes both leaves list face 0 and leaves face 1 out. With two indices
    // that face has no triangle and no longer counts. Without leaves the build still succeeds on
    // the faces, but the flag stays false.
    const Case cases[] = {
        {"both faces inside their leaves", [](Bsp1File&) {}, true},
        {"face 1 sticks out of its leaf", [](Bsp1File& f) { f.leaves[1].boundsMax.x = 1.5f; }, false},
        {"face 1 listed by no leaf", [](Bsp1File& f) { f.leaves[1].firstFace = 0; }, false},
        {"an unlisted face that holds no triangle",
         [](Bsp1File& f) {
             f.leaves[1].firstFace = 0;
             f.faces[1].indexCount = 2;
         },
         true},
        {"no leaves, no tree", [](Bsp1File& f) { f.leaves.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bsp1File f;
        c.edit(f);
        const Level level(f);
        BspCollisionBvh bvh;
        ASSERT_TRUE(BuildBspCollisionBvh(level.view, bvh, {}));
        EXPECT_EQ(bvh.leavesHoldEveryFace, c.held);
    }

    // 21 triangles, leaves over faces 0 to 9 and 10 to 19; face 20 in no
    // leaf, face 3 without a whole triangle.
    Bsp1File f = Bsp1File::Empty();
    // The triangles form a grid of seven columns and three rows: face 9 sits at x = 2, z = 1. Each
    // has its own three vertices, so face i uses indices 3i to 3i + 2.
    for (std::uint32_t i = 0; i < 21; ++i) {
        const float x = static_cast<float>(i % 7), z = static_cast<float>(i / 7);
        for (const Vec3 p : {Vec3{x, 0, z}, Vec3{x + 1, 0, z}, Vec3{x, 0, z + 1}})
            f.vertices.push_back({.position = p});
        f.indices.insert(f.indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        f.faces.push_back({0, 3 * i, i == 3 ? 2u : 3u, 0});
    }
    // The two boxes overlap between z = 1 and 2, because faces 7 to 13 share the middle row. Face
    // 20 lies inside the second box but is not in its list, and that alone makes the flag false.
    f.leaves = {{{0, 0, 0}, {7, 1, 2}, 0, 10}, {{0, 0, 1}, {7, 1, 3}, 10, 10}};
    const Level level(f);
    BspCollisionBvh bvh;
    ASSERT_TRUE(BuildBspCollisionBvh(level.view, bvh, {}));
    EXPECT_FALSE(bvh.leavesHoldEveryFace);  // face 20
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const BspFaceRun& run : bvh.faceRuns) runs.emplace_back(run.first, run.count);
    // The runs may be stored in the order of the face tree, so they are sorted to compare them by
    // first face.
    std::sort(runs.begin(), runs.end());
    // Never past eight faces, never across a leaf's first face, face 3 left out.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 3}, {4, 6}, {10, 8}, {18, 3}};
    // The first run stops before face 3 and the second before face 10, where the second leaf
    // begins. The third is cut at eight faces, 10 to 17. The last takes 18 to 20, so the face that
    // no leaf lists still belongs to a run.
    EXPECT_EQ(runs, expected);
    // Every run's faces lie in the box of each tree node above it.
    for (std::size_t n = 0; n < bvh.faceNodes.size(); ++n) {
        const BspBvhNode& node = bvh.faceNodes[n];
        if (node.left >= 0) {
            for (const std::int32_t child : {node.left, node.right}) {
                const BspBvhNode& c = bvh.faceNodes.at(static_cast<std::size_t>(child));
                EXPECT_TRUE(Encloses(node, c.min, c.max)) << n;
            }
            // Inner nodes are checked against their children only. Boxes that nest at each step
            // also hold the runs further down.
            continue;
        }
        // There are two levels of ranges here: a node's range picks runs, and each run's range
        // picks faces.
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const BspFaceRun run = bvh.faceRuns.at(k);
            for (std::uint32_t face = run.first; face < run.first + run.count; ++face) {
                if (face == 3) continue;
                EXPECT_TRUE(Encloses(node, bvh.faceBounds[face].min, bvh.faceBounds[face].max)) << face;
            }
        }
    }
}

TEST(BuildBspCollisionBvh, NothingToBuildFromAnEmptyLevel) {
    Bsp1File f;
    f.faces.clear();
    f.leaves.clear();
    const Level level(f);
    BspCollisionBvh bvh;
    // Faces alone or qualifying leaves alone are enough for success, so both have to be missing
    // for the build to report false.
    EXPECT_FALSE(BuildBspCollisionBvh(level.view, bvh, {}));
    EXPECT_TRUE(bvh.faceBounds.empty());
    EXPECT_EQ(bvh.root, -1);
}

TEST(BuildBspCollisionBvh, RandomLevelsKeepEveryInvariant) {
    // The fixed seed gives the same levels on each run with the same standard library, so a
    // failing round can be repeated by its number.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f), extent(0.0f, 5.0f);
    for (std::uint32_t round = 0; round < 40; ++round) {
        const std::uint32_t n = 1 + rng() % 300;
        // Goes from 0 to 9, so the size of 0 that acts as 1 is covered too.
        const std::uint32_t maxLeafSize = rng() % 10;
        const bool onlyWithFaces = rng() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " leaves, max leaf size " << maxLeafSize);
        Bsp1File f = RowOfLeaves(0);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Braces evaluate their entries from left to right, which fixes the order of the
            // random draws. With function arguments the order would be up to the compiler.
            const Vec3 lo{coord(rng), coord(rng), coord(rng)};
            f.leaves.push_back({lo,
                                {lo.x + extent(rng), lo.y + extent(rng), lo.z + extent(rng)},
                                0,
                                static_cast<std::uint32_t>(rng() % 3)});
        }
        const Level level(f);
        BspCollisionBvh bvh;
        const bool built = BuildBspCollisionBvh(level.view, bvh, {maxLeafSize, onlyWithFaces});
        // The expected leaves are worked out from the level description itself, independently of
        // the builder. The list is in rising order, as the comparison below needs.
        std::vector<std::uint32_t> qualifying;
        for (std::uint32_t i = 0; i < n; ++i)
            if (!onlyWithFaces || f.leaves[i].faceCount != 0) qualifying.push_back(i);
        // Even with at least one leaf the filter can reject them all, and then a result of false
        // is the correct one. The round ends there, since there is no root to walk.
        ASSERT_EQ(built, !qualifying.empty());
        if (!built) continue;
        std::vector<std::uint32_t> sorted = bvh.leafIndices;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, qualifying);
        std::vector<int> seen(bvh.leafIndices.size(), 0);
        // The walk has to end exactly at the node count, which shows that no node is left
        // unreachable. The size limit is raised to 1 to match how the builder treats 0.
        EXPECT_EQ(CheckSubtree(bvh, level.view, 0, std::max(maxLeafSize, 1u), seen),
                  static_cast<std::int32_t>(bvh.nodes.size()));
        // Exactly one visit to each position means the tree leaves share no entry and skip none.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
        // Each tree leaf holds at least one level leaf, so n of them allow at most 2n - 1 nodes.
        EXPECT_LE(bvh.nodes.size(), 2 * bvh.leafIndices.size());
    }
}

}  // namespace
