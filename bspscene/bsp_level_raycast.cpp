#include "bspscene/bsp_level_raycast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class Caster {
public:
    Caster(BspRayHit& result, const BspLevelView& level, const BspCollisionBvh* bvh, Ray ray, float maxDistance)
        : result_(result),
          level_(level),
          faceBounds_(bvh != nullptr && !bvh->faceBounds.empty() ? &bvh->faceBounds : nullptr),
          ray_(ray),
          best_(maxDistance) {}

    bool BoxEntry(Vec3 lo, Vec3 hi, float& t) const {
        return IntersectRayAabb(ray_, lo, hi, t, 0.0f, kFarLimit, kParallelEpsilon);
    }

    [[nodiscard]] float Best() const { return best_; }

    void TestFace(std::uint32_t f) {
        if (faceBounds_ != nullptr && f < faceBounds_->size()) {
            const BspFaceBounds& box = (*faceBounds_)[f];
            float t = 0.0f;
            if (!BoxEntry(box.min, box.max, t) || t > best_) return;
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
        if (!caster.BoxEntry(node.min, node.max, t)) return;
        nodes.push_back({t, seq++, static_cast<std::uint32_t>(index)});
        std::push_heap(nodes.begin(), nodes.end(), After);
    };
    auto addLeaf = [&](std::uint32_t leafIndex) {
        const BspLeaf leaf = level.LeafAt(leafIndex);
        float t = 0.0f;
        if (!caster.BoxEntry(leaf.boundsMin, leaf.boundsMax, t) || t < 0.0f || t > caster.Best()) return;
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
    auto pending = [&] {
        const float best = caster.Best();
        if (useTree) {
            if (!nodes.empty() && nodes.front().t < best) return true;
        } else if (haveLeaves && nextLeaf < level.leafCount) {
            return true;
        }
        return !pool.empty() && pool.front().t < best;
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
            if (first) break;
            if (!pending()) break;
            continue;
        }
        if (!pending()) return result;
    }
    if (result.hit) return result;
    for (std::uint32_t f = 0; f < level.faceCount; ++f) caster.TestFace(f);
    return result;
}
