#include "bspscene/bsp_level_raycast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/vec3_math.h"
#include "render3d/math3d.h"

// Why batches: a fixed list of the 16 nearest leaves seen so far can miss a
// nearer face. Nodes still waiting on the heap, leaves pushed out of a full
// list, or (without a tree) leaves after the first 16 in table order may be
// entered before the first hit found. So the first batch is exactly the 16
// nearest leaves of the classic walk, and a hit from it is returned only when
// nothing the ray enters before that hit is left; otherwise the walk goes on
// in further batches, each bounded by the best distance so far. A hit is thus
// never farther than the classic walk's, and is the true nearest for every
// level whose faces lie inside the boxes of the leaves that list them.

namespace {

constexpr float kFarLimit = 1e30f;
constexpr float kParallelEpsilon = 1e-8f;
constexpr float kMinHitDistance = 1e-4f;
constexpr float kMinDeterminant = 1e-7f;
constexpr std::size_t kBatchSize = 16;

// A node or leaf the ray enters at t; seq keeps equal distances in order of
// arrival.
struct Entry {
    float t = 0.0f;
    std::uint32_t seq = 0;
    std::uint32_t index = 0;
};

// Heap order: the smallest (t, seq) on top.
bool After(const Entry& a, const Entry& b) { return a.t > b.t || (a.t == b.t && a.seq > b.seq); }

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;

class Caster {
public:
    Caster(BspRayHit& result, const BspLevelView& level, const BspCollisionBvh* bvh, Ray ray, float maxDistance)
        : result_(result),
          level_(level),
          faceBounds_(bvh != nullptr && !bvh->faceBounds.empty() ? &bvh->faceBounds : nullptr),
          ray_(ray),
          best_(maxDistance) {
        const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        for (int a = 0; a < 3; ++a) {
            o_[a] = o[a];
            d_[a] = d[a];
            flat_[a] = std::fabs(d[a]) < kParallelEpsilon;
            inv_[a] = flat_[a] ? 0.0f : 1.0f / d[a];
        }
    }

    // The ray's entry into the box, as IntersectRayAabb gives it with the
    // near limit 0, the far limit 1e30 and the parallel epsilon 1e-8 (the
    // same operations in the same order, so the same bits), kept here so
    // that the walks can inline it.
    bool BoxEntry(Vec3 lo, Vec3 hi, float& t) const {
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        float enter = 0.0f, exit = kFarLimit;
        for (int a = 0; a < 3; ++a) {
            if (flat_[a]) {
                if (o_[a] < l[a] || o_[a] > h[a]) return false;
                continue;
            }
            float t1 = (l[a] - o_[a]) / d_[a];
            float t2 = (h[a] - o_[a]) / d_[a];
            if (t1 > t2) std::swap(t1, t2);
            enter = std::fmax(enter, t1);
            exit = std::fmin(exit, t2);
            if (enter > exit) return false;
        }
        t = enter;
        return true;
    }

    // False only when BoxEntry would miss the box or enter it beyond limit.
    // Multiplies by the reciprocal, which may differ from BoxEntry's division
    // by an ulp or two, so it refuses only with a margin; NaN anywhere keeps
    // the box. entry is a near guess of BoxEntry's, for ordering only.
    bool MayEnter(Vec3 lo, Vec3 hi, float limit, float& entry) const {
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        float t0 = 0.0f, t1 = kFarLimit;
        for (int a = 0; a < 3; ++a) {
            if (flat_[a]) {
                if (o_[a] < l[a] || o_[a] > h[a]) return false;
                continue;
            }
            float n = (l[a] - o_[a]) * inv_[a], f = (h[a] - o_[a]) * inv_[a];
            if (n > f) std::swap(n, f);
            t0 = n > t0 ? n : t0;
            t1 = f < t1 ? f : t1;
        }
        entry = t0;
        if (t0 > t1 + (1e-5f * (t0 + std::fabs(t1)) + 1e-30f)) return false;
        return !(t0 > limit + (1e-5f * std::fabs(limit) + 1e-30f));
    }

    [[nodiscard]] float Best() const { return best_; }

    // Stands in for testing faces 0 to F - 1 in order, through the face tree,
    // with the same answer: faces are visited in another order, so a tie in
    // distance goes to the later face (and, within a face, to the later
    // triangle) as that scan gives it. False when the tree is too deep to
    // walk: the caller then scans every face, which ends with the same answer
    // whatever the walk accepted before it gave up.
    bool WalkFaceTree(const BspCollisionBvh& bvh) {
        const std::vector<BspBvhNode>& nodes = bvh.faceNodes;
        const std::vector<BspFaceRun>& runs = bvh.faceRuns;
        auto enters = [&](const BspBvhNode& node, float& entry) { return MayEnter(node.min, node.max, best_, entry); };

        constexpr int kStack = 64;
        std::int32_t stack[kStack];
        int depth = 0;
        float entry = 0.0f;
        if (!enters(nodes[0], entry)) return true;
        stack[depth++] = 0;
        lastFaceWinsTies_ = true;
        while (depth > 0) {
            const BspBvhNode& node = nodes[static_cast<std::size_t>(stack[--depth])];
            if (node.left < 0 || node.right < 0) {
                const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{node.first} + node.count, runs.size());
                for (std::uint64_t k = node.first; k < end; ++k) {
                    const BspFaceRun run = runs[static_cast<std::size_t>(k)];
                    const std::uint64_t last =
                        std::min<std::uint64_t>(std::uint64_t{run.first} + run.count, level_.faceCount);
                    for (std::uint64_t f = run.first; f < last; ++f) TestFace(static_cast<std::uint32_t>(f));
                }
                continue;
            }
            if (static_cast<std::size_t>(node.left) >= nodes.size() ||
                static_cast<std::size_t>(node.right) >= nodes.size())
                continue;
            float tl = 0.0f, tr = 0.0f;
            const bool l = enters(nodes[static_cast<std::size_t>(node.left)], tl);
            const bool r = enters(nodes[static_cast<std::size_t>(node.right)], tr);
            if (depth + 2 > kStack) {
                lastFaceWinsTies_ = false;
                return false;
            }
            // The nearer child on top, so that a hit there shortens the rest.
            if (l && r) {
                const bool leftFirst = !(tr < tl);
                stack[depth++] = leftFirst ? node.right : node.left;
                stack[depth++] = leftFirst ? node.left : node.right;
            } else if (l) {
                stack[depth++] = node.left;
            } else if (r) {
                stack[depth++] = node.right;
            }
        }
        lastFaceWinsTies_ = false;
        return true;
    }

    void TestFace(std::uint32_t f) {
        if (faceBounds_ != nullptr && f < faceBounds_->size()) {
            const BspFaceBounds& box = (*faceBounds_)[f];
            float t = 0.0f;
            if (!MayEnter(box.min, box.max, best_, t) || !BoxEntry(box.min, box.max, t) || t > best_) return;
        }
        const BspFace face = level_.FaceAt(f);
        // 64-bit: a crafted first index near 2^32 must not wrap into range.
        if (std::uint64_t{face.firstIndex} + face.indexCount > level_.indexCount) return;
        const std::uint32_t triangles = face.indexCount / 3;
        for (std::uint32_t k = 0; k < triangles; ++k) {
            const std::size_t at = std::size_t{face.firstIndex} + 3 * std::size_t{k};
            const std::uint32_t ia = level_.IndexAt(at), ib = level_.IndexAt(at + 1), ic = level_.IndexAt(at + 2);
            if (ia >= level_.vertexCount || ib >= level_.vertexCount || ic >= level_.vertexCount) continue;
            TestTriangle(f, level_.VertexAt(ia).position, level_.VertexAt(ib).position, level_.VertexAt(ic).position);
        }
    }

    void TestLeaf(std::uint32_t leafIndex) {
        const BspLeaf leaf = level_.LeafAt(leafIndex);
        if (leaf.firstFace >= level_.faceCount || std::uint64_t{leaf.firstFace} + leaf.faceCount > level_.faceCount)
            return;
        for (std::uint32_t f = leaf.firstFace; f < leaf.firstFace + leaf.faceCount; ++f) TestFace(f);
    }

private:
    // Moller-Trumbore, both sides.
    void TestTriangle(std::uint32_t face, Vec3 a, Vec3 b, Vec3 c) {
        const Vec3 e1 = Sub(b, a);
        const Vec3 e2 = Sub(c, a);
        const Vec3 p = Cross(ray_.direction, e2);
        const float det = Dot(e1, p);
        if (std::fabs(det) < kMinDeterminant) return;
        const Vec3 s = Sub(ray_.origin, a);
        const float u = Dot(s, p) / det;
        if (u < 0.0f || u > 1.0f) return;
        const Vec3 q = Cross(s, e1);
        const float v = Dot(ray_.direction, q) / det;
        if (v < 0.0f || u + v > 1.0f) return;
        const float t = Dot(e2, q) / det;
        if (!(t > kMinHitDistance) || t > best_) return;
        if (lastFaceWinsTies_ && result_.hit && t == best_ && static_cast<std::int32_t>(face) < result_.faceIndex)
            return;
        best_ = t;
        result_.hit = true;
        result_.distance = t;
        result_.position = {ray_.origin.x + t * ray_.direction.x, ray_.origin.y + t * ray_.direction.y,
                            ray_.origin.z + t * ray_.direction.z};
        result_.faceIndex = static_cast<std::int32_t>(face);
        const Vec3 n = Cross(e1, e2);
        const float length = std::sqrt(Dot(n, n));
        result_.normal = length > 1e-6f ? Vec3{n.x / length, n.y / length, n.z / length} : n;
    }

    BspRayHit& result_;
    const BspLevelView& level_;
    const std::vector<BspFaceBounds>* faceBounds_;
    Ray ray_;
    float best_;
    bool lastFaceWinsTies_ = false;
    float o_[3]{}, d_[3]{}, inv_[3]{};
    bool flat_[3]{};
};

// Scratch kept per thread so that a ray allocates nothing once warm.
struct Scratch {
    std::vector<Entry> nodes;  // heap
    std::vector<Entry> pool;   // heap of leaves waiting to be tested
    std::vector<Entry> batch;
};

}  // namespace

BspRayHit& RaycastBspLevelMesh(BspRayHit& result, const BspLevelView& level, const BspCollisionBvh* bvh,
                               const Vec3* levelMin, const Vec3* levelMax, float originX, float originY, float originZ,
                               float directionX, float directionY, float directionZ, float maxDistance) {
    result = BspRayHit{};
    if (level.faces == nullptr || level.indices == nullptr || level.vertices == nullptr || level.faceCount == 0 ||
        level.indexCount == 0 || level.vertexCount == 0)
        return result;
    const Ray ray{{originX, originY, originZ}, {directionX, directionY, directionZ}};
    Caster caster(result, level, bvh, ray, maxDistance);
    if (levelMin != nullptr && levelMax != nullptr) {
        // Every vertex lies in this box: a ray that misses it hits nothing.
        float t = 0.0f;
        if (!caster.BoxEntry(*levelMin, *levelMax, t) || t > maxDistance) return result;
    }

    const bool useTree = bvh != nullptr && bvh->root >= 0 && !bvh->nodes.empty() && !bvh->leafIndices.empty();
    // Every face inside the box of a leaf that lists it: the walk through the
    // leaves the ray enters then holds the whole answer, and goes on past a
    // first batch without a hit instead of handing over to the scan of every
    // face (so a ray that hits nothing costs the nodes it passes).
    const bool leavesSettle = useTree && bvh->leavesHoldEveryFace && bvh->faceBounds.size() == level.faceCount;
    const bool haveLeaves = level.leaves != nullptr && level.leafCount != 0;
    thread_local Scratch scratch;
    std::vector<Entry>& nodes = scratch.nodes;
    std::vector<Entry>& pool = scratch.pool;
    std::vector<Entry>& batch = scratch.batch;
    nodes.clear();
    pool.clear();
    std::uint32_t seq = 0;

    auto pushNode = [&](std::int32_t index) {
        if (index < 0 || static_cast<std::size_t>(index) >= bvh->nodes.size()) return;
        const BspBvhNode& node = bvh->nodes[static_cast<std::size_t>(index)];
        float t = 0.0f;
        if (!caster.MayEnter(node.min, node.max, kFarLimit, t) || !caster.BoxEntry(node.min, node.max, t)) return;
        nodes.push_back({t, seq++, static_cast<std::uint32_t>(index)});
        std::push_heap(nodes.begin(), nodes.end(), After);
    };
    auto addLeaf = [&](std::uint32_t leafIndex) {
        const BspLeaf leaf = level.LeafAt(leafIndex);
        float t = 0.0f;
        if (!caster.MayEnter(leaf.boundsMin, leaf.boundsMax, caster.Best(), t) ||
            !caster.BoxEntry(leaf.boundsMin, leaf.boundsMax, t) || t < 0.0f || t > caster.Best())
            return;
        pool.push_back({t, seq++, leafIndex});
        std::push_heap(pool.begin(), pool.end(), After);
    };
    // Fills the pool to a batch: nearest-first through the tree, else on
    // through the leaf table.
    std::uint32_t nextLeaf = 0;
    auto collect = [&] {
        if (useTree) {
            while (!nodes.empty() && pool.size() < kBatchSize) {
                std::pop_heap(nodes.begin(), nodes.end(), After);
                const Entry entry = nodes.back();
                nodes.pop_back();
                if (entry.t > caster.Best()) continue;
                const BspBvhNode& node = bvh->nodes[entry.index];
                if (node.left < 0 && node.right < 0) {
                    const std::uint64_t end =
                        std::min<std::uint64_t>(std::uint64_t{node.first} + node.count, bvh->leafIndices.size());
                    for (std::uint64_t r = node.first; r < end; ++r) {
                        const std::uint32_t leafIndex = bvh->leafIndices[static_cast<std::size_t>(r)];
                        if (leafIndex < level.leafCount) addLeaf(leafIndex);
                    }
                } else {
                    pushNode(node.left);
                    pushNode(node.right);
                }
            }
        } else if (haveLeaves) {
            for (; nextLeaf < level.leafCount && pool.size() < kBatchSize; ++nextLeaf)
                if (level.LeafAt(nextLeaf).faceCount != 0) addLeaf(nextLeaf);
        }
    };
    // Before any hit, what the ray enters at the maximum distance itself is
    // still pending: a triangle there would be taken.
    auto pending = [&] {
        const float best = caster.Best();
        auto before = [&](float t) { return t < best || (!result.hit && t == best); };
        if (useTree) {
            if (!nodes.empty() && before(nodes.front().t)) return true;
        } else if (haveLeaves && nextLeaf < level.leafCount) {
            return true;
        }
        return !pool.empty() && before(pool.front().t);
    };

    if (useTree) pushNode(bvh->root);
    for (bool first = true;; first = false) {
        collect();
        batch.clear();
        while (!pool.empty() && batch.size() < kBatchSize) {
            std::pop_heap(pool.begin(), pool.end(), After);
            if (pool.back().t <= caster.Best()) batch.push_back(pool.back());
            pool.pop_back();
        }
        if (batch.empty() && first) break;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            caster.TestLeaf(batch[i].index);
            if (result.hit && (i + 1 == batch.size() || result.distance <= batch[i + 1].t)) break;
        }
        if (!result.hit) {
            if (first && !leavesSettle) break;
            if (!pending()) break;
            continue;
        }
        if (!pending()) return result;
    }
    if (result.hit || leavesSettle) return result;
    // Nothing from the first batch: the nearest of all faces, through the
    // face tree when it was built for this level.
    if (bvh != nullptr && !bvh->faceNodes.empty() && bvh->faceBounds.size() == level.faceCount &&
        caster.WalkFaceTree(*bvh))
        return result;
    for (std::uint32_t f = 0; f < level.faceCount; ++f) caster.TestFace(f);
    return result;
}
