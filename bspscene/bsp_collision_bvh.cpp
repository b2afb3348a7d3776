#include "bspscene/bsp_collision_bvh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

void Grow(Vec3& lo, Vec3& hi, Vec3 p) {
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
    hi.z = std::max(hi.z, p.z);
}

bool BuildFaceBounds(const BspLevelView& level, std::vector<BspFaceBounds>& out) {
    if (level.faces == nullptr || level.indices == nullptr || level.vertices == nullptr || level.faceCount == 0 ||
        level.indexCount == 0 || level.vertexCount == 0)
        return false;
    out.resize(level.faceCount);
    for (std::uint32_t f = 0; f < level.faceCount; ++f) {
        const BspFace face = level.FaceAt(f);
        BspFaceBounds box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
        if (face.firstIndex < level.indexCount && face.indexCount > 0 &&
            std::uint64_t{face.firstIndex} + face.indexCount <= level.indexCount) {
            for (std::uint32_t k = 0; k < face.indexCount; ++k) {
                const std::uint32_t vertex = level.IndexAt(face.firstIndex + k);
                if (vertex < level.vertexCount) Grow(box.min, box.max, level.VertexAt(vertex).position);
            }
        }
        if (!std::isfinite(box.min.x)) box = BspFaceBounds{};
        out[f] = box;
    }
    return true;
}

struct TreeBuilder {
    TreeBuilder(std::vector<std::uint32_t>& order, std::vector<BspBvhNode>& nodes) : order(order), nodes(nodes) {}

    // Per level leaf, indexed by level-leaf number: its box and its centre.
    std::vector<BspFaceBounds> boxes;
    std::vector<Vec3> centres;
    std::vector<std::uint32_t>& order;  // the bvh's leafIndices, reordered in place
    std::vector<BspBvhNode>& nodes;
    std::uint32_t maxLeafSize = 1;

    std::int32_t Build(std::uint32_t first, std::uint32_t count) {
        BspBvhNode node;
        node.min = {kInf, kInf, kInf};
        node.max = {-kInf, -kInf, -kInf};
        for (std::uint32_t k = first; k < first + count; ++k) {
            const BspFaceBounds& box = boxes[order[k]];
            Grow(node.min, node.max, box.min);
            Grow(node.min, node.max, box.max);
        }
        const auto index = static_cast<std::int32_t>(nodes.size());
        nodes.push_back(node);
        if (count <= maxLeafSize) {
            nodes[index].first = first;
            nodes[index].count = count;
            return index;
        }

        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        for (std::uint32_t k = first; k < first + count; ++k) Grow(lo, hi, centres[order[k]]);
        const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
        int axis = 0;
        if (ey > ex) axis = 1;
        if (ez > std::max(ex, ey)) axis = 2;

        // A selection around the median, not a sort. Centres read from a
        // hostile file may be NaN; ordering NaN after every number keeps the
        // comparison a strict weak order, which nth_element needs to stay
        // inside the range.
        auto key = [this, axis](std::uint32_t leaf) {
            const Vec3& c = centres[leaf];
            return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
        };
        auto before = [&key](std::uint32_t a, std::uint32_t b) {
            const float ka = key(a), kb = key(b);
            return !std::isnan(ka) && (std::isnan(kb) || ka < kb);
        };
        const std::uint32_t half = count / 2;
        auto begin = order.begin() + first;
        std::nth_element(begin, begin + half, begin + count, before);

        const std::int32_t left = Build(first, half);
        const std::int32_t right = Build(first + half, count - half);
        nodes[index].left = left;
        nodes[index].right = right;
        return index;
    }
};

bool BuildTree(const BspLevelView& level, BspCollisionBvh& bvh, BvhBuildParams params) {
    if (level.leaves == nullptr || level.leafCount == 0) return false;
    TreeBuilder builder(bvh.leafIndices, bvh.nodes);
    builder.boxes.resize(level.leafCount);
    builder.centres.resize(level.leafCount);
    for (std::uint32_t i = 0; i < level.leafCount; ++i) {
        const BspLeaf leaf = level.LeafAt(i);
        builder.boxes[i] = {leaf.boundsMin, leaf.boundsMax};
        builder.centres[i] = {(leaf.boundsMin.x + leaf.boundsMax.x) / 2, (leaf.boundsMin.y + leaf.boundsMax.y) / 2,
                              (leaf.boundsMin.z + leaf.boundsMax.z) / 2};
        if (leaf.faceCount != 0 || !params.onlyLeavesWithFaces) bvh.leafIndices.push_back(i);
    }
    if (bvh.leafIndices.empty()) return false;
    builder.maxLeafSize = std::max<std::uint32_t>(params.maxLeafSize, 1);
    // A median split of n entries into leaves of at least one needs at most
    // 2n - 1 nodes: reserving that keeps the recursion from reallocating.
    bvh.nodes.reserve(2 * bvh.leafIndices.size());
    bvh.root = builder.Build(0, static_cast<std::uint32_t>(bvh.leafIndices.size()));
    return bvh.root >= 0 && !bvh.nodes.empty() && !bvh.leafIndices.empty();
}

// The face tree. Runs follow the face order, which keeps a leaf's faces
// together, and end at every leaf's first face so that a run stays within
// one part of the level; a face whose index range holds no whole triangle
// can never be hit and leaves its run's box alone.
void BuildFaceTree(const BspLevelView& level, BspCollisionBvh& bvh) {
    constexpr std::uint32_t kRunLength = 8;
    if (bvh.faceBounds.size() != level.faceCount) return;
    std::vector<bool> starts(level.faceCount, false);
    if (level.leaves != nullptr) {
        for (std::uint32_t i = 0; i < level.leafCount; ++i) {
            const std::uint32_t first = level.LeafAt(i).firstFace;
            if (first < level.faceCount) starts[first] = true;
        }
    }
    std::vector<BspFaceRun> runs;
    std::vector<std::uint32_t> order;
    TreeBuilder builder(order, bvh.faceNodes);
    BspFaceBounds box{};
    bool open = false;
    auto close = [&] {
        if (!open) return;
        builder.boxes.push_back(box);
        builder.centres.push_back(
            {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2});
        open = false;
    };
    for (std::uint32_t f = 0; f < level.faceCount; ++f) {
        const BspFace face = level.FaceAt(f);
        if (face.indexCount < 3 || std::uint64_t{face.firstIndex} + face.indexCount > level.indexCount) continue;
        if (open && (starts[f] || runs.back().count == kRunLength || runs.back().first + runs.back().count != f))
            close();
        const BspFaceBounds& b = bvh.faceBounds[f];
        if (!open) {
            runs.push_back({f, 0});
            box = b;
            open = true;
        }
        Grow(box.min, box.max, b.min);
        Grow(box.min, box.max, b.max);
        ++runs.back().count;
    }
    close();
    if (runs.empty()) return;
    order.resize(runs.size());
    for (std::uint32_t r = 0; r < runs.size(); ++r) order[r] = r;
    builder.maxLeafSize = 2;
    bvh.faceNodes.reserve(2 * runs.size());
    builder.Build(0, static_cast<std::uint32_t>(runs.size()));
    // The tree's leaves index the runs in the builder's order.
    bvh.faceRuns.resize(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) bvh.faceRuns[k] = runs[order[k]];
}

// A face that can be hit (its index range holds a whole triangle) must lie,
// by its box, inside the box of one of the tree's leaves whose face range
// lists it. NaN in either box fails the comparison, and with it the check.
bool LeavesHoldEveryFace(const BspLevelView& level, const BspCollisionBvh& bvh) {
    if (bvh.root < 0 || bvh.faceBounds.size() != level.faceCount) return false;
    std::vector<bool> held(level.faceCount, false);
    for (const std::uint32_t leafIndex : bvh.leafIndices) {
        if (leafIndex >= level.leafCount) continue;
        const BspLeaf leaf = level.LeafAt(leafIndex);
        if (std::uint64_t{leaf.firstFace} + leaf.faceCount > level.faceCount) continue;
        for (std::uint32_t f = leaf.firstFace; f < leaf.firstFace + leaf.faceCount; ++f) {
            const BspFaceBounds& box = bvh.faceBounds[f];
            held[f] = held[f] || (box.min.x >= leaf.boundsMin.x && box.min.y >= leaf.boundsMin.y &&
                                  box.min.z >= leaf.boundsMin.z && box.max.x <= leaf.boundsMax.x &&
                                  box.max.y <= leaf.boundsMax.y && box.max.z <= leaf.boundsMax.z);
        }
    }
    for (std::uint32_t f = 0; f < level.faceCount; ++f) {
        const BspFace face = level.FaceAt(f);
        const bool hittable =
            face.indexCount >= 3 && std::uint64_t{face.firstIndex} + face.indexCount <= level.indexCount;
        if (hittable && !held[f]) return false;
    }
    return true;
}

}  // namespace

bool BuildBspCollisionBvh(const BspLevelView& level, BspCollisionBvh& bvh, BvhBuildParams params) {
    bvh.Clear();
    const bool faces = BuildFaceBounds(level, bvh.faceBounds);
    if (faces) BuildFaceTree(level, bvh);
    const bool tree = BuildTree(level, bvh, params);
    if (!tree) {
        bvh.nodes.clear();
        bvh.leafIndices.clear();
        bvh.root = -1;
    }
    bvh.leavesHoldEveryFace = faces && tree && LeavesHoldEveryFace(level, bvh);
    return faces || tree;
}
