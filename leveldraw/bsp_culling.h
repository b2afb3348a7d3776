#pragma once
// Visibility culling of a level: frustum planes and the box test, the walk of
// the level's bounding tree, screen rectangles and the CPU occluder tests,
// the prop kinds that are always drawn, GPU occlusion of prop draw items with
// its process-wide query cache, and the renderer's query pool.
//
// Matrices are 16 floats, row-major for row vectors; depth runs 0..1.
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_scene.h"
#include "core/vec3.h"

namespace Game {
class Settings;
}

// Left, right, bottom, top, near, far; (a, b, c, d) with p inside when
// a x + b y + c z + d >= 0. All zero (culling off) passes every box.
struct FrustumPlanes {
    std::array<std::array<float, 4>, 6> planes{};
};

[[nodiscard]] FrustumPlanes ExtractFrustumPlanes(const float m[16]);
[[nodiscard]] bool AabbInFrustum(Vec3 min, Vec3 max, const FrustumPlanes& planes);

struct LeafCullCounters {
    uint64_t nodesVisited = 0;
    uint64_t nodesCulled = 0;
    uint64_t leavesTested = 0;
    uint64_t leavesCulled = 0;
    uint64_t leavesVisible = 0;
};

// The visible leaves in walk order. Child references come from the level
// file: each node is visited at most once, so a tree that loops still ends.
void CullBspLeaves(const BspLevelView& view, const FrustumPlanes& planes, std::vector<uint32_t>& outLeaves,
                   LeafCullCounters* counters = nullptr);

// A box on screen in normalised device coordinates (each clamped to -1..1);
// depth is its nearest corner's, in 0..1.
struct OcclusionRect {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float depth = 1;
};

// False without a matrix, when a corner lies at or behind the eye plane, or
// when the rectangle is empty after clamping. area: the fraction of the screen.
[[nodiscard]] bool ProjectAabbToScreen(const float* viewProj, Vec3 min, Vec3 max, OcclusionRect& out, float& area);

// r lies within o (with a 0.01 margin) and beyond o's depth plus the bias.
[[nodiscard]] bool IsHiddenBy(const OcclusionRect& r, const OcclusionRect& o, float depthBias);

inline constexpr size_t kMaxWorldOccluders = 96;
inline constexpr size_t kMaxPropOccluders = 64;

// CPU occlusion of world leaves: sorts leaves front to back, drops the hidden
// ones (counted in *leavesOccluded) and keeps the rest in that order.
void OccludeWorldLeaves(const BspLevelView& view, const float viewProj[16], Vec3 camera, std::vector<uint32_t>& leaves,
                        float minScreenArea, float depthBias, uint64_t* leavesOccluded = nullptr);

// The item's box: its prop's collider when named and finite, else its own
// bounds when finite; false when neither.
[[nodiscard]] bool GetDrawItemBounds(const std::vector<ColliderBox>& propBounds, const PropDrawItem& item, Vec3& min,
                                     Vec3& max);
// Props of these kinds are never culled: "npc_combat", "weapon_pickup",
// "powerup_pickup" in any case.
[[nodiscard]] bool IsAlwaysDrawnKind(const std::vector<BspMetaEntity>& props, const PropDrawItem& item);
// Never occlusion-culled: always-drawn kinds and props whose collider is an override box.
[[nodiscard]] bool IsOcclusionExempt(const std::vector<BspMetaEntity>& props, const PropDrawItem& item);

// Which tests a scene draw runs.
struct CullingInputs {
    bool frustumCullWorld = false;
    bool frustumCullProps = false;
    bool hasViewProj = false;
    bool hasCameraPosition = false;
    bool gpuQueriesEnabled = false;
    bool queriesReady = false;  // the device's queries were probed and work
    bool preferGpuOcclusion = false;
    bool worldOcclusionEnabled = false;
    bool propOcclusionEnabled = false;
    bool levelTreeAvailable = false;  // a valid view with leaves, faces and indices
};
struct CullingModes {
    bool cullWorld = false;
    bool cullProps = false;
    bool gpuOcclusion = false;
    bool cpuWorldOcclusion = false;
    bool cpuPropOcclusion = false;
    bool levelTreeWalk = false;
    // Reported in the frame statistics.
    bool occlusionCulling = false;
    bool statGpuOcclusion = false;
    bool statCpuOcclusion = false;
    bool gpuFallback = false;
};
[[nodiscard]] CullingModes ChooseCullingModes(const CullingInputs& in);

// Counters of the prop draw that culling feeds.
struct PropCullStats {
    uint64_t propItemsConsidered = 0;
    uint64_t propItemsCulled = 0;
    uint64_t propIndicesCulled = 0;
    uint64_t propOcclusionTests = 0;
    uint64_t propOcclusionCulled = 0;
    uint64_t propIndicesOccluded = 0;
    uint64_t propItemsDrawn = 0;
    uint64_t propIndicesDrawn = 0;
    uint64_t propDrawCalls = 0;
    uint64_t queriesIssued = 0;
    uint64_t queryResultsAvailable = 0;
    uint64_t queryResultsZero = 0;
    uint64_t queryResultsVisible = 0;
    uint64_t queryResultsPending = 0;
};

// The frustum test of one prop item (prop draw and shadow prepass).
[[nodiscard]] bool PropItemPassesFrustum(const BspScene& scene, const PropDrawItem& item, bool cullProps,
                                         const FrustumPlanes& planes);

struct PropCullParams {
    bool cullProps = false;
    bool cpuPropOcclusion = false;
    const FrustumPlanes* planes = nullptr;
    const float* viewProj = nullptr;
    const Vec3* camera = nullptr;
    float minScreenArea = 0.08f;
    float depthBias = 0.03f;
    bool propAlphaTest = false;
};

// The items of one prop batch the prop draw keeps, in draw order (front to
// back when CPU occlusion runs). Occluders belong to this batch only.
void CullPropBatch(const BspScene& scene, uint32_t batch, const PropCullParams& params, PropCullStats& stats,
                   std::vector<const PropDrawItem*>& kept);

// ---------------------------------------------------------------- GPU occlusion

struct OcclusionQueryCacheEntry {
    int32_t queryId = 0;
    uint64_t lastUsedFrame = 0;
    // The last answer that arrived; a hidden item stays hidden until a new one does.
    bool answered = false;
    uint64_t samples = 0;
};

// The process-wide cache of GPU queries, following the most recent device
// and scene. A destroyed device's entries are forgotten without GL calls.
struct OcclusionQueryCache {
    std::unordered_map<uint64_t, OcclusionQueryCacheEntry> entries;
    uint64_t frameCounter = 0;
    GraphicsDevice* device = nullptr;
    const BspScene* scene = nullptr;
};
OcclusionQueryCache& GetOcclusionQueryCache();

inline constexpr uint64_t kOcclusionCacheMaxAge = 180;
inline constexpr size_t kOcclusionCacheMaxEntries = 4096;

[[nodiscard]] uint64_t OcclusionQueryKey(uint64_t batch, uint64_t propIndex, uint64_t firstIndex, uint64_t indexCount);
void DestroyCachedOcclusionQueries(GraphicsDevice* device);
// Once per scene draw (nested ones included): ages the cache, and empties it
// when GPU occlusion is off or the device or scene changed.
void UpkeepOcclusionQueryCache(GraphicsDevice* device, const BspScene* scene, bool gpuOcclusion);

// The prop draw of one batch under GPU occlusion: frustum test, the item's
// cached query, its proxy box, and drawItem for each item drawn (after which
// propDrawCalls counts one). A hidden item keeps issuing its proxy query
// without being drawn, so it shows again once an answer with samples arrives.
void DrawPropBatchGpuOccluded(GraphicsDevice* device, const BspScene& scene, uint32_t batch,
                              const FrustumPlanes& planes, PropCullStats& stats,
                              const std::function<void(const PropDrawItem&)>& drawItem);

// The 36 indices of the proxy box over its 8 corners.
extern const uint32_t kProxyBoxIndices[36];
void DrawOcclusionProxyBox(GraphicsDevice* device, Vec3 min, Vec3 max);

// ---------------------------------------------------------------- renderer pool

struct QueryResultRecord {
    uint64_t samples = 0;
    uint64_t frame = 0;
    bool valid = false;
};

// The occlusion queries a frame renderer keeps for its device.
struct OcclusionQueryPool {
    GraphicsDevice* queryDevice = nullptr;
    uint64_t frameCounter = 0;
    bool gpuQueriesActive = false;
    std::vector<int> pendingQueryIds;
    std::vector<int> queryPool;
    std::unordered_map<int, QueryResultRecord> queryResults;
};
inline constexpr size_t kOcclusionQueryPoolSize = 64;

void UpdateOcclusionQueryPool(OcclusionQueryPool& pool, GraphicsDevice* device, const Game::Settings& settings);
void ReleaseOcclusionQueries(OcclusionQueryPool& pool);
