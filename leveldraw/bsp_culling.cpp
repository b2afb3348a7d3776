/*
 * Decides which parts of a level are drawn, testing boxes first against the frustum and then
 * against what stands in front of them. World leaves pass as a list of leaf numbers through the
 * tree walk and then the CPU occluder test. Prop items are filtered batch by batch, either against
 * screen rectangles or through GPU queries whose answers are read on a later draw.
 * UpkeepOcclusionQueryCache must run before the GPU batches of a scene draw, because they stamp
 * the entries they use with its frame counter. The renderer's query pool at the end keeps its own
 * ids, apart from that cache.
 */
#include "leveldraw/bsp_culling.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/settings.h"
#include "leveldraw/bsp_draw_order.h"
#include "leveldraw/level_device_calls.h"
#include "platform/graphics_device.h"

// A null matrix gives all-zero planes, so callers then cull nothing.
FrustumPlanes ExtractFrustumPlanes(const float m[16]) {
    FrustumPlanes out;
    if (!m) return out;
    // Despite its name this gathers column j of the row-major matrix. With row vectors, clip x is
    // the dot product of the point with column 0, and clip w with column 3.
    auto row = [m](int j) { return std::array<float, 4>{m[j], m[4 + j], m[8 + j], m[12 + j]}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // A point is inside when -w <= x <= w, -w <= y <= w and 0 <= z <= w. Left is therefore w + x
    // >= 0, column 3 plus column 0. Near is z >= 0 and uses column 2 alone, because depth starts
    // at 0 and not at -w.
    for (int k = 0; k < 4; ++k) {
        out.planes[0][k] = r3[k] + r0[k];
        out.planes[1][k] = r3[k] - r0[k];
        out.planes[2][k] = r3[k] + r1[k];
        out.planes[3][k] = r3[k] - r1[k];
        out.planes[4][k] = r2[k];
        out.planes[5][k] = r3[k] - r2[k];
    }
    for (auto& p : out.planes) {
        const float len2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        // Scaling all four values by the same positive factor keeps the sign of the plane test and
        // makes d a distance in level units. A normal of almost no length is left as it is, which
        // avoids a division by zero.
        if (len2 > 1e-12f) {
            const float inv = 1.0f / std::sqrt(len2);
            for (float& v : p) v *= inv;
        }
    }
    return out;
}

// Takes for each plane the box corner farthest along its normal; if even that one is outside, the
// whole box is. With plane (1, 0, 0, -5), a box spanning x 1..4 gives 4 - 5 = -1 and fails, while
// 1..6 gives 1 and passes. The test errs towards visible: a box outside near a frustum edge can
// still pass when no single plane rejects it.
bool AabbInFrustum(Vec3 min, Vec3 max, const FrustumPlanes& planes) {
    for (const auto& p : planes.planes) {
        const float x = p[0] >= 0 ? max.x : min.x;
        const float y = p[1] >= 0 ? max.y : min.y;
        const float z = p[2] >= 0 ? max.z : min.z;
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) return false;
    }
    return true;
}

// Walks the tree from node 0 with an explicit stack, so a deep tree cannot exhaust the call stack.
// The counters add up over calls, except leavesVisible, which is set to this call's result.
void CullBspLeaves(const BspLevelView& view, const FrustumPlanes& planes, std::vector<uint32_t>& outLeaves,
                   LeafCullCounters* counters) {
    outLeaves.clear();
    LeafCullCounters local;
    LeafCullCounters& c = counters ? *counters : local;
    // outLeaves is already empty here, so a view without leaves never leaves the caller with an
    // old list.
    if (!view.leaves || view.leafCount == 0) return;

    auto testLeaf = [&](uint32_t leaf) {
        ++c.leavesTested;
        const BspLeaf l = view.LeafAt(leaf);
        if (AabbInFrustum(l.boundsMin, l.boundsMax, planes))
            outLeaves.push_back(leaf);
        else
            ++c.leavesCulled;
    };

    // Without a tree, each leaf is tested on its own, in index order.
    if (!view.nodes || view.nodeCount == 0) {
        for (uint32_t i = 0; i < view.leafCount; ++i) testLeaf(i);
    } else {
        // Child references are level data: a node met again is skipped, so a
        // loop in the table cannot keep the walk going.
        std::vector<bool> seen(view.nodeCount, false);
        std::vector<int32_t> stack;
        stack.reserve(64);
        stack.push_back(0);
        while (!stack.empty()) {
            const int32_t n = stack.back();
            stack.pop_back();
            // Rejects bad references before they index seen or the node table. This also covers
            // node 0, pushed without a check.
            if (n < 0 || static_cast<uint32_t>(n) >= view.nodeCount || seen[static_cast<size_t>(n)]) continue;
            seen[static_cast<size_t>(n)] = true;
            ++c.nodesVisited;
            const BspNode node = view.NodeAt(static_cast<size_t>(n));
            // A culled node drops its whole subtree, so the leaves below it appear in neither
            // leavesTested nor leavesCulled.
            if (!AabbInFrustum(node.boundsMin, node.boundsMax, planes)) {
                ++c.nodesCulled;
                continue;
            }
            for (const int32_t child : {node.front, node.back}) {
                if (child < 0) {
                    // A negative child names a leaf as -1 - leaf: -1 is leaf 0 and -5 is leaf 4.
                    // Numbers past the end of the leaf table are ignored.
                    const uint32_t leaf = static_cast<uint32_t>(-1 - static_cast<int64_t>(child));
                    if (leaf < view.leafCount) testLeaf(leaf);
                } else {
                    // The last child pushed is popped first, so when both children are nodes the
                    // back subtree is walked before the front one. The resulting list has no depth
                    // order; OccludeWorldLeaves sorts it itself.
                    stack.push_back(child);
                }
            }
        }
    }
    c.leavesVisible = outLeaves.size();
}

// Projects the eight corners and takes the rectangle around them. False means that no usable
// rectangle exists, not that the box is invisible, so the callers keep such a box and do not use
// it as an occluder.
bool ProjectAabbToScreen(const float* m, Vec3 min, Vec3 max, OcclusionRect& out, float& area) {
    if (!m) return false;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY, depth = 1.0f;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose max or min for x, y and z: i = 5 gives max.x, min.y,
        // max.z.
        const Vec3 p{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        // Dividing by a w at or below zero would mirror the corner or blow it up. The negated
        // comparison also catches NaN.
        if (!(w > 0.00001f)) return false;
        const float x = (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / w;
        const float y = (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / w;
        const float z = (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]) / w;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        depth = std::min(depth, std::clamp(z, 0.0f, 1.0f));
    }
    // A box wholly off one side collapses to zero width or height here and is refused below.
    minX = std::clamp(minX, -1.0f, 1.0f);
    maxX = std::clamp(maxX, -1.0f, 1.0f);
    minY = std::clamp(minY, -1.0f, 1.0f);
    maxY = std::clamp(maxY, -1.0f, 1.0f);
    if (!(minX < maxX) || !(minY < maxY)) return false;
    out = {minX, minY, maxX, maxY, depth};
    // The whole screen measures 2 by 2 in these coordinates, hence the quarter. A rectangle from
    // -0.5 to 0.5 both ways gives 1 * 1 * 0.25 = 0.25.
    area = (maxX - minX) * (maxY - minY) * 0.25f;
    return true;
}

// Both depths are those of the nearest corners. With a bias of 0.03 and an occluder at 0.50, a box
// at 0.52 stays visible and one at 0.54 counts as hidden. The bias keeps boxes at nearly equal
// depth from hiding one another.
bool IsHiddenBy(const OcclusionRect& r, const OcclusionRect& o, float depthBias) {
    return r.minX >= o.minX - 0.01f && r.maxX <= o.maxX + 0.01f && r.minY >= o.minY - 0.01f &&
           r.maxY <= o.maxY + 0.01f && r.depth > o.depth + depthBias;
}

namespace {

bool HiddenByAny(const OcclusionRect& r, const std::vector<OcclusionRect>& occluders, float depthBias) {
    for (const OcclusionRect& o : occluders)
        if (IsHiddenBy(r, o, depthBias)) return true;
    return false;
}

// Rejects NaN as well as infinity; either would spoil the comparisons in the box tests.
bool Finite6(const float* v) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool PropIndexValid(const std::vector<BspMetaEntity>& props, const PropDrawItem& item) {
    return item.propIndex < props.size();
}

// Folds only the ASCII letters of text, independent of the locale. The second argument must
// already be lower case, or nothing can match.
bool LowerEquals(const std::string& text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The item's range lies inside its batch's index list (64-bit sum).
bool RangeValid(const PropDrawGroup& group, const PropDrawItem& item) {
    // An empty range is refused too, so items without indices are neither drawn nor queried.
    return item.indexCount > 0 &&
           static_cast<uint64_t>(item.firstIndex) + item.indexCount <= static_cast<uint64_t>(group.indices.size());
}

// Occluded items go into the general culled counters as well as the occlusion ones. Frustum
// rejects raise only the general ones, so the difference between the two is the frustum's share.
void CountCulled(PropCullStats& stats, const PropDrawItem& item) {
    ++stats.propItemsCulled;
    ++stats.propOcclusionCulled;
    stats.propIndicesCulled += item.indexCount;
    stats.propIndicesOccluded += item.indexCount;
}

}  // namespace

void OccludeWorldLeaves(const BspLevelView& view, const float viewProj[16], Vec3 camera, std::vector<uint32_t>& leaves,
                        float minScreenArea, float depthBias, uint64_t* leavesOccluded) {
    // Near leaves must come first: a leaf is tested only against occluders gathered before it, so
    // in another order a near wall would come too late to hide what lies behind it.
    SortLeavesFrontToBack(view, leaves, camera);
    std::vector<OcclusionRect> occluders;
    occluders.reserve(64);
    std::vector<uint32_t> kept;
    kept.reserve(leaves.size());
    for (const uint32_t leaf : leaves) {
        // An invalid leaf number is dropped without being counted as occluded.
        if (leaf >= view.leafCount) continue;
        const BspLeaf l = view.LeafAt(leaf);
        OcclusionRect rect;
        float area = 0;
        const bool projected = ProjectAabbToScreen(viewProj, l.boundsMin, l.boundsMax, rect, area);
        if (projected && HiddenByAny(rect, occluders, depthBias)) {
            if (leavesOccluded) ++*leavesOccluded;
            continue;
        }
        // A leaf that could not be projected, for example because the camera is inside its box, is
        // kept.
        kept.push_back(leaf);
        // Only visible, large enough leaves become occluders. Small ones would rarely hide
        // anything, and the cap bounds the cost, since each leaf is compared with the whole list.
        if (projected && area >= minScreenArea && occluders.size() < kMaxWorldOccluders) occluders.push_back(rect);
    }
    leaves = std::move(kept);
}

// On false, min and max are left untouched, so callers must check the result before using them.
bool GetDrawItemBounds(const std::vector<ColliderBox>& propBounds, const PropDrawItem& item, Vec3& min, Vec3& max) {
    if (item.colliderIndex >= 0 && static_cast<size_t>(item.colliderIndex) < propBounds.size()) {
        const ColliderBox& b = propBounds[static_cast<size_t>(item.colliderIndex)];
        const float v[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        if (Finite6(v)) {
            min = b.min;
            max = b.max;
            return true;
        }
    }
    if (Finite6(item.bounds.data())) {
        min = {item.bounds[0], item.bounds[1], item.bounds[2]};
        max = {item.bounds[3], item.bounds[4], item.bounds[5]};
        return true;
    }
    return false;
}

// An item whose prop index is out of range has no kind and is culled like any ordinary item.
bool IsAlwaysDrawnKind(const std::vector<BspMetaEntity>& props, const PropDrawItem& item) {
    if (!PropIndexValid(props, item)) return false;
    const std::string& kind = props[item.propIndex].kind;
    return LowerEquals(kind, "npc_combat") || LowerEquals(kind, "weapon_pickup") || LowerEquals(kind, "powerup_pickup");
}

// This exemption covers occlusion only: a prop with an override box can still be rejected by the
// frustum, whereas the always-drawn kinds pass that test as well.
bool IsOcclusionExempt(const std::vector<BspMetaEntity>& props, const PropDrawItem& item) {
    if (!PropIndexValid(props, item)) return false;
    return props[item.propIndex].collisionUseOverride || IsAlwaysDrawnKind(props, item);
}

// GPU occlusion takes precedence and switches both CPU tests off, so the two never run together.
// CPU occlusion also needs frustum culling of the same category to be active.
CullingModes ChooseCullingModes(const CullingInputs& in) {
    CullingModes m;
    m.cullWorld = in.frustumCullWorld && in.hasViewProj;
    m.cullProps = in.frustumCullProps && in.hasViewProj;
    m.gpuOcclusion = in.gpuQueriesEnabled && in.queriesReady && in.preferGpuOcclusion;
    m.cpuWorldOcclusion = in.worldOcclusionEnabled && m.cullWorld && in.hasCameraPosition && !m.gpuOcclusion;
    m.cpuPropOcclusion = in.propOcclusionEnabled && m.cullProps && in.hasCameraPosition && !m.gpuOcclusion;
    m.levelTreeWalk = m.cullWorld && in.levelTreeAvailable;
    const bool requested =
        ((in.worldOcclusionEnabled && in.frustumCullWorld) || (in.propOcclusionEnabled && in.frustumCullProps)) &&
        in.hasViewProj && in.hasCameraPosition;
    // The reported flags stay false unless occlusion was asked for and a matrix and camera exist.
    // gpuFallback marks the case where GPU queries were preferred but could not be used, so the
    // CPU tests ran instead.
    if (requested) {
        m.occlusionCulling = true;
        m.statGpuOcclusion = m.gpuOcclusion;
        m.statCpuOcclusion = !m.gpuOcclusion;
        m.gpuFallback = !m.gpuOcclusion && in.preferGpuOcclusion;
    }
    return m;
}

bool PropItemPassesFrustum(const BspScene& scene, const PropDrawItem& item, bool cullProps,
                           const FrustumPlanes& planes) {
    if (!cullProps || IsAlwaysDrawnKind(scene.props, item)) return true;
    Vec3 min, max;
    // Without finite bounds nothing can be proved about the item, so it is drawn.
    if (!GetDrawItemBounds(scene.propColliders, item, min, max)) return true;
    return AabbInFrustum(min, max, planes);
}

// The pointers in kept refer to the scene's own item list and hold only as long as that list is
// not changed.
void CullPropBatch(const BspScene& scene, uint32_t batch, const PropCullParams& params, PropCullStats& stats,
                   std::vector<const PropDrawItem*>& kept) {
    kept.clear();
    // The two tables run in parallel by batch number, so the index must fit both.
    if (batch >= scene.propDrawGroups.size() || batch >= scene.propDrawItems.size()) return;
    const PropDrawGroup& group = scene.propDrawGroups[batch];
    std::vector<const PropDrawItem*> items;
    items.reserve(scene.propDrawItems[batch].size());
    for (const PropDrawItem& item : scene.propDrawItems[batch]) items.push_back(&item);
    const bool occlude = params.cpuPropOcclusion && params.cullProps;
    // Sorting is needed only for occlusion, where near items have to become occluders before far
    // ones are tested. Otherwise the scene's item order is kept.
    if (occlude) SortDrawItemsByDistance(scene.propColliders, items, params.camera);

    // All-zero planes stand in for missing ones and let every box through the frustum test.
    static const FrustumPlanes kNoPlanes;
    const FrustumPlanes& planes = params.planes ? *params.planes : kNoPlanes;
    std::vector<OcclusionRect> occluders;
    occluders.reserve(32);
    for (const PropDrawItem* item : items) {
        if (params.cullProps) {
            if (item->indexCount != 0) ++stats.propItemsConsidered;
            if (!PropItemPassesFrustum(scene, *item, true, planes)) {
                ++stats.propItemsCulled;
                stats.propIndicesCulled += item->indexCount;
                continue;
            }
        }
        // An item with a bad range was already counted as considered but ends up neither culled
        // nor drawn.
        if (!RangeValid(group, *item)) continue;
        // Exempt items skip the whole block, so they are not hidden and do not hide others either.
        if (occlude && !IsOcclusionExempt(scene.props, *item)) {
            ++stats.propOcclusionTests;
            Vec3 min, max;
            OcclusionRect rect;
            float area = 0;
            if (GetDrawItemBounds(scene.propColliders, *item, min, max) &&
                ProjectAabbToScreen(params.viewProj, min, max, rect, area)) {
                if (HiddenByAny(rect, occluders, params.depthBias)) {
                    CountCulled(stats, *item);
                    continue;
                }
                // Alpha-tested surfaces can have holes that show what is behind them, so they are
                // not used as occluders. The flag holds for the whole batch, and with it set the
                // list stays empty and nothing is hidden.
                if (area >= params.minScreenArea && !params.propAlphaTest && occluders.size() < kMaxPropOccluders)
                    occluders.push_back(rect);
            }
        }
        ++stats.propItemsDrawn;
        stats.propIndicesDrawn += item->indexCount;
        kept.push_back(item);
    }
}

// ---------------------------------------------------------------- GPU occlusion

namespace {

// Runs as a device teardown hook. Forgetting the device pointer as well keeps later upkeep from
// destroying queries through a dead device.
void ForgetDyingDevice(GraphicsDevice* dying) {
    OcclusionQueryCache& cache = GetOcclusionQueryCache();
    if (cache.device != dying) return;
    // The device's queries die with it; no call may reach its context now.
    cache.entries.clear();
    cache.device = nullptr;
    cache.scene = nullptr;
}

}  // namespace

OcclusionQueryCache& GetOcclusionQueryCache() {
    static OcclusionQueryCache cache;
    static std::once_flag hookOnce;
    // The hook is registered on first use and only once, however often the cache is fetched.
    std::call_once(hookOnce, [] { vh::platform::AddDeviceTeardownHook(ForgetDyingDevice); });
    return cache;
}

// Folds the four numbers into a running seed one after another, so their order matters: batch 1
// with prop 2 is mixed differently from batch 2 with prop 1.
uint64_t OcclusionQueryKey(uint64_t batch, uint64_t propIndex, uint64_t firstIndex, uint64_t indexCount) {
    uint64_t seed = 0x14650FB0739D0383ull;
    for (const uint64_t v : {batch, propIndex, firstIndex, indexCount})
        seed ^= v + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    return seed;
}

// The device must be the one the cached ids were created on. The cache's device and scene fields
// are left for the caller to update.
void DestroyCachedOcclusionQueries(GraphicsDevice* device) {
    OcclusionQueryCache& cache = GetOcclusionQueryCache();
    for (const auto& [key, entry] : cache.entries) LevelDevice3D().DestroyOcclusionQuery(device, entry.queryId);
    cache.entries.clear();
}

void UpkeepOcclusionQueryCache(GraphicsDevice* device, const BspScene* scene, bool gpuOcclusion) {
    OcclusionQueryCache& cache = GetOcclusionQueryCache();
    ++cache.frameCounter;
    if (!gpuOcclusion) {
        // With GPU occlusion off the queries are given back at once, through the device that made
        // them, and not through the one passed in.
        if (!cache.entries.empty() && cache.device) DestroyCachedOcclusionQueries(cache.device);
        cache.device = device;
        cache.scene = scene;
        return;
    }
    // Keys are built from batch and index numbers, which mean something else in another scene, so
    // old answers could hide the wrong items. The old queries must be destroyed before the new
    // device is recorded.
    if (device != cache.device || scene != cache.scene) {
        if (!cache.entries.empty()) DestroyCachedOcclusionQueries(cache.device);
        cache.device = device;
        cache.scene = scene;
    }
    const uint64_t now = cache.frameCounter;
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        // An entry last used at frame 100 survives frame 280, where its age is exactly 180, and
        // goes at 281. The first comparison keeps the unsigned subtraction from wrapping.
        if (it->second.lastUsedFrame <= now && now - it->second.lastUsedFrame > kOcclusionCacheMaxAge) {
            LevelDevice3D().DestroyOcclusionQuery(device, it->second.queryId);
            it = cache.entries.erase(it);
        } else {
            ++it;
        }
    }
    // The limit is enforced here and not on insertion, so the cache can exceed it while a scene is
    // being drawn.
    if (cache.entries.size() > kOcclusionCacheMaxEntries) {
        std::vector<std::pair<uint64_t, uint64_t>> byAge;  // last used frame, key
        byAge.reserve(cache.entries.size());
        for (const auto& [key, entry] : cache.entries) byAge.emplace_back(entry.lastUsedFrame, key);
        const size_t excess = cache.entries.size() - kOcclusionCacheMaxEntries;
        // A full sort is not needed: this only moves the least recently used entries to the front.
        // With 4100 entries the excess is 4, and the first four in byAge are removed.
        std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(excess), byAge.end());
        for (size_t i = 0; i < excess; ++i) {
            auto it = cache.entries.find(byAge[i].second);
            LevelDevice3D().DestroyOcclusionQuery(device, it->second.queryId);
            cache.entries.erase(it);
        }
    }
}

// Six faces of two triangles each, in the order min z, max z, min y, max y, min x, max x. The
// numbers depend on the corner order in DrawOcclusionProxyBox: 0 to 3 run around the min z face,
// and 4 to 7 lie opposite them at max z.
const uint32_t kProxyBoxIndices[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                       3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2};

void DrawOcclusionProxyBox(GraphicsDevice* device, Vec3 min, Vec3 max) {
    const Vec3 c[8] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, max.y, min.z}, {min.x, max.y, min.z},
                       {min.x, min.y, max.z}, {max.x, min.y, max.z}, {max.x, max.y, max.z}, {min.x, max.y, max.z}};
    VYR3D_Vertex v[8];
    for (int i = 0; i < 8; ++i) v[i] = VYR3D_Vertex{c[i].x, c[i].y, c[i].z, 0, 0, 1, 1, 1, 0};
    LevelDevice3D().DrawIndexedTriangles(device, nullptr, v, 8, kProxyBoxIndices, 36);
}

// Works in the scene's item order, since no item's result depends on another item's rectangle. The
// frustum test always runs here, whatever the prop culling mode is.
void DrawPropBatchGpuOccluded(GraphicsDevice* device, const BspScene& scene, uint32_t batch,
                              const FrustumPlanes& planes, PropCullStats& stats,
                              const std::function<void(const PropDrawItem&)>& drawItem) {
    if (batch >= scene.propDrawGroups.size() || batch >= scene.propDrawItems.size()) return;
    const PropDrawGroup& group = scene.propDrawGroups[batch];
    OcclusionQueryCache& cache = GetOcclusionQueryCache();
    LevelDeviceCalls& calls = LevelDevice3D();
    for (const PropDrawItem& item : scene.propDrawItems[batch]) {
        if (item.indexCount != 0) ++stats.propItemsConsidered;
        if (!PropItemPassesFrustum(scene, item, true, planes)) {
            ++stats.propItemsCulled;
            stats.propIndicesCulled += item.indexCount;
            continue;
        }
        if (!RangeValid(group, item)) continue;
        ++stats.propOcclusionTests;

        const uint64_t key = OcclusionQueryKey(batch, item.propIndex, item.firstIndex, item.indexCount);
        OcclusionQueryCacheEntry* entry = nullptr;
        bool fresh = false;
        if (auto it = cache.entries.find(key); it != cache.entries.end()) {
            // Refreshing the stamp is what protects an entry from the age limit. Items outside the
            // frustum never get here, so their entries grow old.
            it->second.lastUsedFrame = cache.frameCounter;
            entry = &it->second;
        } else {
            int id = 0;
            // If no query can be created, entry stays null and the item is drawn without an
            // occlusion test.
            if (calls.CreateOcclusionQuery(device, &id) && id != 0) {
                entry = &cache.entries[key];
                *entry = OcclusionQueryCacheEntry{id, cache.frameCounter, false, 0};
                fresh = true;
            }
        }

        Vec3 min, max;
        const bool queried =
            entry && !IsOcclusionExempt(scene.props, item) && GetDrawItemBounds(scene.propColliders, item, min, max);
        bool hidden = false;
        // A query made in this pass has not been issued yet and has no answer to read, so a new
        // item is drawn the first time.
        if (queried && !fresh) {
            uint64_t samples = 0;
            if (calls.GetOcclusionQueryResult(device, entry->queryId, &samples, false)) {
                ++stats.queryResultsAvailable;
                ++(samples == 0 ? stats.queryResultsZero : stats.queryResultsVisible);
                entry->answered = true;
                entry->samples = samples;
            } else {
                ++stats.queryResultsPending;
            }
            // A pending re-test keeps the last answer: an item hidden by it
            // stays hidden until a new answer says otherwise.
            hidden = entry->answered && entry->samples == 0;
        }

        if (hidden) {
            CountCulled(stats, item);
        } else {
            ++stats.propItemsDrawn;
            stats.propIndicesDrawn += item.indexCount;
            // An item without a valid prop casts shadows by default.
            const bool casts = item.propIndex >= scene.props.size() || scene.props[item.propIndex].castShadow;
            calls.SetCastShadows(device, casts ? 1 : 0);
        }
        // The box is drawn before the item itself, so the item's own surface is not yet in the way
        // when samples are counted. The answer just read must also be fetched before the same
        // query is begun again.
        if (queried) {
            // Hidden items are queried too: that is how they come back.
            calls.BeginOcclusionQuery(device, entry->queryId);
            ++stats.queriesIssued;
            calls.SetWorldAlphaBlend(device, 1);
            DrawOcclusionProxyBox(device, min, max);
            // Blending is set back to 0 before drawItem runs, so the item is not drawn with the
            // proxy's state.
            calls.SetWorldAlphaBlend(device, 0);
            calls.EndOcclusionQuery(device, entry->queryId);
        }
        if (!hidden) {
            if (drawItem) drawItem(item);
            ++stats.propDrawCalls;
        }
    }
}

// ---------------------------------------------------------------- renderer pool

void UpdateOcclusionQueryPool(OcclusionQueryPool& pool, GraphicsDevice* device, const Game::Settings& settings) {
    if (device != pool.queryDevice) {
        // Ids belong to the device that made them, so they are released first. The new device is
        // stored afterwards because the release resets queryDevice to null.
        ReleaseOcclusionQueries(pool);
        pool.queryDevice = device;
    }
    LevelDeviceCalls& calls = LevelDevice3D();
    if (settings.preferGpuOcclusion && calls.ProbeOcclusionQueries(device)) {
        pool.gpuQueriesActive = true;
        while (pool.queryPool.size() < kOcclusionQueryPoolSize) {
            int id = 0;
            // A failed creation ends the top-up with a smaller pool, and the next call tries
            // again. Without the break, a device that keeps failing would loop here forever.
            if (!calls.CreateOcclusionQuery(device, &id) || id == 0) break;
            pool.queryPool.push_back(id);
            pool.queryResults[id] = QueryResultRecord{};
        }
        for (const int id : pool.pendingQueryIds) {
            uint64_t samples = 0;
            // A query with no answer yet keeps its previous record; a new one is stamped with the
            // pool's frame and marked valid.
            if (calls.GetOcclusionQueryResult(device, id, &samples, false))
                pool.queryResults[id] = QueryResultRecord{samples, pool.frameCounter, true};
        }
    } else {
        pool.gpuQueriesActive = false;
        for (const int id : pool.queryPool) calls.DestroyOcclusionQuery(device, id);
        pool.queryPool.clear();
    }
}

// Puts the pool back into its initial state. Without a device the ids are only forgotten, and a
// second call finds nothing left to destroy.
void ReleaseOcclusionQueries(OcclusionQueryPool& pool) {
    if (pool.queryDevice) {
        LevelDeviceCalls& calls = LevelDevice3D();
        for (const int id : pool.pendingQueryIds) calls.DestroyOcclusionQuery(pool.queryDevice, id);
        for (const int id : pool.queryPool) calls.DestroyOcclusionQuery(pool.queryDevice, id);
    }
    pool.pendingQueryIds.clear();
    pool.queryPool.clear();
    pool.queryResults.clear();
    pool.frameCounter = 0;
    pool.gpuQueriesActive = false;
    pool.queryDevice = nullptr;
}
