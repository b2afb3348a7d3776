// Times BuildBspCollisionBvh over 100,000 synthetic level leaves beside
// Bullet's top-down tree build over the same boxes (btDbvt::optimizeTopDown)
// and beside the same median-split tree built with a full sort at each split
// instead of a selection. All three run in this one process, alternating
// their order each round; the figures are the medians. bench/compare-bullet.sh
// runs it pinned to one core.
//
//   vh_bvh_bench [rounds] [leaves]     (default 7 100000)
//
// Each round checks the sides against each other: every tree covers every
// leaf once under a root box equal to the union of all leaf boxes, and the
// full-sort tree has exactly our nodes and tree-leaf sets.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include "bench/round_log.h"
#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level_file.h"
#include "tools/level_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using VantaHollow::Bench::LogRatio;
using VantaHollow::Bench::LogRound;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's round order alone. An even count averages the
// middle two: 1, 2, 4, 9 gives 3. The list must not be empty; main ensures this by running at
// least one round.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median-split build with std::sort in place of the selection: the same
// partition at every node (centres are distinct here), at a sort's cost.
struct SortedBuilder {
    std::vector<BspFaceBounds> boxes;
    std::vector<Vec3> centres;
    // Level leaf indices. Each tree node owns one contiguous range of this list, and a split only
    // reorders entries inside its own range.
    std::vector<std::uint32_t> order;
    std::vector<BspBvhNode> nodes;
    std::uint32_t maxLeafSize = 8;

    static void Grow(Vec3& lo, Vec3& hi, Vec3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }

    // Turns order[first, first + count) into a subtree and returns its root's index. A node is
    // appended before its children, so numbering runs parent, left subtree, right subtree, with
    // the whole tree's root at 0. With 20 leaves and a limit of 8, the root splits 10 and 10, each
    // of those 5 and 5: seven nodes, where the root's children are 1 and 4.
    std::int32_t Build(std::uint32_t first, std::uint32_t count) {
        constexpr float kInf = 1e30f;
        BspBvhNode node;
        // An inside-out box, so the first point grown into it sets both corners. An empty range
        // would keep it as it is.
        node.min = {kInf, kInf, kInf};
        node.max = {-kInf, -kInf, -kInf};
        for (std::uint32_t k = first; k < first + count; ++k) {
            Grow(node.min, node.max, boxes[order[k]].min);
            Grow(node.min, node.max, boxes[order[k]].max);
        }
        const auto index = static_cast<std::int32_t>(nodes.size());
        nodes.push_back(node);
        if (count <= maxLeafSize) {
            nodes[index].first = first;
            nodes[index].count = count;
            return index;
        }
        // The axis comes from the spread of the centres, not from the node's box, so one long leaf
        // box cannot decide it alone.
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        for (std::uint32_t k = first; k < first + count; ++k) Grow(lo, hi, centres[order[k]]);
        const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
        // Strict comparisons settle ties in favour of the earlier axis: extents 4, 4, 4 pick x and
        // 2, 5, 5 pick y. The choice has to agree with BuildBspCollisionBvh, or the node
        // comparison in main fails.
        int axis = 0;
        if (ey > ex) axis = 1;
        if (ez > std::max(ex, ey)) axis = 2;
        auto key = [&](std::uint32_t i) { return axis == 0 ? centres[i].x : axis == 1 ? centres[i].y : centres[i].z; };
        std::sort(order.begin() + first, order.begin() + first + count,
                  [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        // An odd count puts the extra leaf on the right: 25 splits into 12 and 13. Neither half is
        // empty, because a range that gets here holds at least two leaves.
        const std::uint32_t half = count / 2;
        const std::int32_t left = Build(first, half);
        const std::int32_t right = Build(first + half, count - half);
        // The children are stored through the index, which stays valid even if the recursive
        // push_back calls move the nodes.
        nodes[index].left = left;
        nodes[index].right = right;
        return index;
    }

    // Rebuilds everything from the level, so the time of a call includes reading the leaves and
    // working out their centres, not just the sorting.
    void Run(const BspLevelView& level, std::uint32_t leafSize) {
        boxes.resize(level.leafCount);
        centres.resize(level.leafCount);
        order.clear();
        nodes.clear();
        for (std::uint32_t i = 0; i < level.leafCount; ++i) {
            const BspLeaf leaf = level.LeafAt(i);
            boxes[i] = {leaf.boundsMin, leaf.boundsMax};
            centres[i] = {(leaf.boundsMin.x + leaf.boundsMax.x) / 2, (leaf.boundsMin.y + leaf.boundsMax.y) / 2,
                          (leaf.boundsMin.z + leaf.boundsMax.z) / 2};
            // Boxes and centres stay indexed by level leaf; only the order list skips leaves
            // without faces. This matches the onlyLeavesWithFaces option main passes to the other
            // build.
            if (leaf.faceCount != 0) order.push_back(i);
        }
        // A limit of 0 would never end: a single leaf would split into 0 and 1 again and again.
        maxLeafSize = std::max<std::uint32_t>(leafSize, 1);
        // A binary tree with n non-empty leaves has at most 2n - 1 nodes, so the node list need
        // not grow during the build.
        nodes.reserve(2 * order.size());
        Build(0, static_cast<std::uint32_t>(order.size()));
    }
};

// Counts visits per level leaf during Bullet's enumeration. The index is read back from the data
// slot that main filled on insertion, and at() throws if it is out of range.
struct LeafCounter : btDbvt::ICollide {
    std::vector<int> seen;
    void Process(const btDbvtNode* leaf) override { ++seen.at(static_cast<std::size_t>(leaf->dataAsInt)); }
};

// Exact comparison works here because both root boxes come from taking minima and maxima of the
// same floats, with no rounding step between.
bool SameBox(Vec3 lo, Vec3 hi, const btDbvtVolume& v) {
    return lo.x == v.Mins().x() && lo.y == v.Mins().y() && lo.z == v.Mins().z() && hi.x == v.Maxs().x() &&
           hi.y == v.Maxs().y() && hi.z == v.Maxs().z();
}

// Ends the process with status 1 at once, so the closing medians are not printed for trees that
// disagree.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vh_bvh_bench: results disagree: %s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The limit is applied while the number is still signed, so a negative argument becomes 2
    // instead of a huge unsigned count.
    const std::uint32_t leafCount = argc > 2 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[2]))) : 100000;

    // Leaves of a level: small boxes scattered through a large volume, as the
    // rooms and corridors of a big map are.
    VantaHollow::Testing::Bsp1File file;
    // Drops whatever a new file object starts with, so the level's leaves are just the generated
    // ones and leafCount matches.
    file.faces.clear();
    file.vertices.clear();
    file.indices.clear();
    file.leaves.clear();
    // A fixed seed gives the same boxes on each run with the same standard library, so timings can
    // be compared between runs.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<float> place(-2000.0f, 2000.0f), size(0.5f, 40.0f);
    for (std::uint32_t i = 0; i < leafCount; ++i) {
        // Heights are an eighth of the spread, -250 to 250, which makes the volume wide and flat.
        // Braces evaluate left to right, so the order of the random draws is fixed.
        const Vec3 lo{place(rng), place(rng) / 8, place(rng)};
        // Each leaf needs a nonzero face count: both median-split builds leave out leaves without
        // faces, and the checks below expect to see all of them.
        file.leaves.push_back({lo, {lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)}, 0, 1});
    }
    const std::vector<std::uint8_t> bytes = file.Build();
    std::ostringstream errors;
    const BspLevelView level = ParseBsp1(bytes, errors);
    if (!level.valid) Fail(errors.str().c_str());

    const std::string row = "tree build, " + std::to_string(leafCount) + " leaves (ms)";
    LogRatio(row, "ours", "bullet");
    LogRatio(row, "ours", "full sort");
    std::vector<double> ours, sorted, bullet;
    for (int round = 0; round < rounds; ++round) {
        // New trees each round, so no side gains from memory grown in an earlier one.
        BspCollisionBvh bvh;
        SortedBuilder reference;
        btDbvt tree;
        for (std::uint32_t i = 0; i < leafCount; ++i) {
            const BspLeaf leaf = level.LeafAt(i);
            const btVector3 lo(leaf.boundsMin.x, leaf.boundsMin.y, leaf.boundsMin.z);
            const btVector3 hi(leaf.boundsMax.x, leaf.boundsMax.y, leaf.boundsMax.z);
            // Inserting is not timed, because optimizeTopDown rebuilds the tree from leaves it
            // already holds. The level leaf index travels in the data pointer for LeafCounter to
            // read.
            tree.insert(btDbvtVolume::FromMM(lo, hi), reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
        }
        for (int turn = 0; turn < 3; ++turn) {
            // Rotates who goes first: round 0 runs cases 0, 1, 2, round 1 runs 1, 2, 0 and round 2
            // runs 2, 0, 1. Effects of cache state or running order are thus spread over the
            // sides.
            switch ((round + turn) % 3) {
                case 0: {
                    const auto start = Clock::now();
                    if (!BuildBspCollisionBvh(level, bvh, {.maxLeafSize = 8, .onlyLeavesWithFaces = true}))
                        Fail("BuildBspCollisionBvh built nothing");
                    // The clock is read before the result is logged, so output does not count
                    // towards the time.
                    ours.push_back(Milliseconds(Clock::now() - start));
                    LogRound(row, "ours", ours.back());
                    break;
                }
                case 1: {
                    const auto start = Clock::now();
                    reference.Run(level, 8);
                    sorted.push_back(Milliseconds(Clock::now() - start));
                    LogRound(row, "full sort", sorted.back());
                    break;
                }
                case 2: {
                    const auto start = Clock::now();
                    tree.optimizeTopDown();
                    bullet.push_back(Milliseconds(Clock::now() - start));
                    LogRound(row, "bullet", bullet.back());
                    break;
                }
            }
        }

        // Bullet's tree: every leaf once, the same root box.
        LeafCounter counter;
        counter.seen.assign(leafCount, 0);
        // The checks start after all three builds, outside the timed spans.
        btDbvt::enumLeaves(tree.m_root, counter);
        if (std::any_of(counter.seen.begin(), counter.seen.end(), [](int s) { return s != 1; }))
            Fail("Bullet's tree does not hold every leaf once");
        const BspBvhNode& root = bvh.nodes.at(0);
        if (!SameBox(root.min, root.max, tree.m_root->volume)) Fail("root boxes differ from Bullet's");
        // Ours: every leaf once.
        std::vector<int> seen(leafCount, 0);
        // A negative left child marks a tree leaf, whose first and count select a range of
        // leafIndices.
        for (const BspBvhNode& n : bvh.nodes)
            if (n.left < 0)
                for (std::uint32_t k = n.first; k < n.first + n.count; ++k) ++seen.at(bvh.leafIndices.at(k));
        if (std::any_of(seen.begin(), seen.end(), [](int s) { return s != 1; }))
            Fail("our tree does not hold every leaf once");
        // The full-sort tree: the same nodes and the same leaf set per tree leaf.
        if (reference.nodes.size() != bvh.nodes.size()) Fail("node counts differ from the full-sort tree");
        // Nodes are compared index by index, so both builders must number them in the same order,
        // not merely produce the same shape. The size check above keeps the reference index in
        // range.
        for (std::size_t i = 0; i < bvh.nodes.size(); ++i) {
            const BspBvhNode &a = bvh.nodes[i], &b = reference.nodes[i];
            if (a.left != b.left || a.right != b.right || a.first != b.first || a.count != b.count ||
                a.min.x != b.min.x || a.min.y != b.min.y || a.min.z != b.min.z || a.max.x != b.max.x ||
                a.max.y != b.max.y || a.max.z != b.max.z)
                Fail("a node differs from the full-sort tree");
            if (a.left < 0) {
                std::vector<std::uint32_t> x(bvh.leafIndices.begin() + a.first,
                                             bvh.leafIndices.begin() + a.first + a.count);
                std::vector<std::uint32_t> y(reference.order.begin() + b.first,
                                             reference.order.begin() + b.first + b.count);
                // Selection fixes which leaves fall on each side of a split but not their order,
                // so both lists are sorted first: 7, 2, 5 and 2, 5, 7 count as equal.
                std::sort(x.begin(), x.end());
                std::sort(y.begin(), y.end());
                if (x != y) Fail("a tree leaf holds other leaves than the full-sort tree's");
            }
        }
    }

    const double o = Median(ours), s = Median(sorted), b = Median(bullet);
    std::printf("%u leaves, %d rounds, medians:\n", leafCount, rounds);
    std::printf("  BuildBspCollisionBvh (selection)   %8.2f ms\n", o);
    std::printf("  same tree, full sort at each split %8.2f ms\n", s);
    std::printf("  Bullet btDbvt::optimizeTopDown     %8.2f ms\n", b);
    // Below 1 means our build was faster: 10 ms against 20 ms prints 0.50.
    std::printf("  ratio ours / Bullet %.2f, ours / full sort %.2f\n", o / b, o / s);
    return 0;
}
