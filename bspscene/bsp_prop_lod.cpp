// The per-frame LOD refresh: picks each prop's LOD range for the camera and,
// when a pick changed, re-emits the group index lists for the new ranges.
// Vertices, colliders and groups stay as the rebuild made them.
//
// The refresh re-emits from the items of the last rebuild, never from the
// lists an earlier refresh left: an item that falls outside one range is
// dropped from the drawn lists only, and comes back once the prop's range
// reaches it again. Which items exist at all is still the rebuild's choice.

#include "bspscene/bsp_prop_lod.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "app/settings.h"
#include "bspscene/bsp_prop_draw_groups.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scope_timer.h"
#include "core/vec3_math.h"
#include "platform/vyr_platform.h"

namespace {

PropLodClock g_clock = nullptr;
// When the process last wrote the profile line; -1: never.
int64_t g_lastProfileLineMs = -1;

// The gate lets a refresh through once the camera has moved this far or this
// long after the last real refresh.
constexpr float kCacheGateDistanceSquared = 0.0225f;  // 0.15 squared
constexpr int64_t kCacheGateMaxAgeMs = 119;

using vh::core::IsFinite;

// A non-finite or non-positive setting counts as 0.
float NonNegative(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

struct RefreshCounts {
    std::size_t changedEntities = 0;
    std::size_t prepassItems = 0;
    std::size_t rebuildItems = 0;
    std::size_t emittedItems = 0;
};

void WriteProfileLine(const BspScene& scene, const char* reason, bool changed, const RefreshCounts& counts,
                      int64_t now) {
    const Game::Settings& settings = Game::GetSettings();
    if (!settings.propMeshLodDebug) return;
    const auto interval = static_cast<int64_t>(NonNegative(settings.propMeshLodDebugMinIntervalSeconds) * 1000.0f);
    if (g_lastProfileLineMs != -1 && interval > 0 && now - g_lastProfileLineMs < interval) return;
    g_lastProfileLineMs = now;
    VYR_Log(
        "[prof] lod_refresh reason=%s changed=%d changedEntities=%zu prepassItems=%zu rebuildItems=%zu "
        "emittedItems=%zu props=%zu groups=%zu",
        reason, changed ? 1 : 0, counts.changedEntities, counts.prepassItems, counts.rebuildItems, counts.emittedItems,
        scene.props.size(), scene.propDrawGroups.size());
}

// One refresh's per-prop picks: each prop is evaluated at most once.
struct LodPicks {
    BspScene& scene;
    Vec3 reference;
    float hysteresis;
    std::vector<uint32_t> lodFirst, lodCount;
    std::vector<uint8_t> evaluated;
    bool changed = false;
    std::size_t changedEntities = 0;

    void Evaluate(uint32_t p, const PropMesh& mesh, const std::string& meshPath) {
        evaluated[p] = 1;
        int32_t& current = scene.propLodIndex[p];
        if (mesh.lodRanges.empty()) {
            lodFirst[p] = 0;
            lodCount[p] = static_cast<uint32_t>(mesh.indices.size());
            if (current != -1) {
                changed = true;
                current = -1;
            }
            return;
        }
        // The prop's entity position: grounding and floor snapping are left
        // out, so the distance does not depend on what lies below the prop.
        const BspMetaEntity& prop = scene.props[p];
        Vec3 at{prop.pos.x + prop.offset.x, prop.pos.y + prop.offset.y, prop.pos.z + prop.offset.z};
        (scene.zUp ? at.z : at.y) += prop.yOffset;
        const float dx = at.x - reference.x, dy = at.y - reference.y, dz = at.z - reference.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const uint32_t pick =
            std::isfinite(distance) ? PickPropLodBand(mesh.lodRanges, distance, current, hysteresis) : 0;
        const int32_t previous = current;
        current = static_cast<int32_t>(pick);
        if (previous != current) {
            changed = true;
            ++changedEntities;
            LogPropLodChange(scene, p, previous, current, distance, meshPath);
        }
        lodFirst[p] = mesh.lodRanges[pick].firstIndex;
        lodCount[p] = mesh.lodRanges[pick].indexCount;
    }
};

// Re-emits one rebuild item into indices for the prop's picked range; false
// when nothing of it is left in that range.
bool ReEmit(const PropDrawItem& old, const PropMesh& mesh, uint32_t lodFirst, uint32_t lodCount,
            std::vector<uint32_t>& indices, PropDrawItem& out) {
    const auto meshIndexCount = static_cast<uint32_t>(mesh.indices.size());
    const uint32_t count = old.rangeCount != 0 ? old.rangeCount : meshIndexCount;
    if (lodCount == 0 || count == 0) return false;
    const uint64_t lo = std::max(old.rangeFirst, lodFirst);
    const uint64_t hi = std::min(uint64_t{old.rangeFirst} + count, uint64_t{lodFirst} + lodCount);
    if (lo >= hi || lo >= meshIndexCount) return false;
    const uint64_t end = std::min<uint64_t>(hi, meshIndexCount);

    const std::size_t start = indices.size();
    const std::size_t vertexCount = mesh.vertices.size();
    for (uint64_t k = lo; k < end; ++k) {
        const uint32_t i = mesh.indices[k];
        if (i >= vertexCount) continue;
        const uint64_t sum = uint64_t{old.baseVertex} + i;
        if (sum > std::numeric_limits<uint32_t>::max()) {
            indices.resize(start);
            return false;
        }
        indices.push_back(static_cast<uint32_t>(sum));
    }
    out = old;
    out.firstIndex = static_cast<uint32_t>(start);
    out.indexCount = static_cast<uint32_t>(indices.size() - start);
    return true;
}

}  // namespace

int64_t PropLodNowMs() {
    if (g_clock) return g_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetPropLodClockForTesting(PropLodClock clock) { g_clock = clock; }

void ResetPropLodProfileLineForTesting() { g_lastProfileLineMs = -1; }

void BspScene::RefreshPropDrawItemsLodOnly(const Vec3* camera) {
    BspScopeTimer timer("RefreshPropDrawItemsLodOnly");
    const Game::Settings& settings = Game::GetSettings();
    if (propDrawGroups.empty() || propDrawItems.empty() || props.empty() || !settings.textureDistanceLodEnabled) return;

    const Vec3 reference = camera && IsFinite(*camera) ? *camera : worldCenter;
    const int64_t now = PropLodNowMs();
    RefreshCounts counts;
    {
        BspScopeTimer gate("RefreshPropDrawItemsLodOnly.CacheGate");
        const PropLodCacheState& cache = propLodCache;
        if (cache.valid && cache.timeMs >= 0) {
            const float dx = reference.x - cache.point[0], dy = reference.y - cache.point[1],
                        dz = reference.z - cache.point[2];
            if (dx * dx + dy * dy + dz * dz < kCacheGateDistanceSquared && now - cache.timeMs <= kCacheGateMaxAgeMs) {
                WriteProfileLine(*this, "cache_skip", false, counts, now);
                return;
            }
        }
    }
    // Only a rebuild or a reset leaves the gate invalid, so the lists are
    // then exactly what the rebuild made: keep them as the source of every
    // re-emission until the next rebuild.
    if (!propLodCache.valid) propDrawItemsOfRebuild = propDrawItems;

    if (propLodIndex.size() != props.size()) propLodIndex.resize(props.size(), -1);
    if (propLodLogTimeMs.size() != props.size()) propLodLogTimeMs.resize(props.size(), -1);
    const std::size_t propCount = props.size();
    LodPicks picks{*this,
                   reference,
                   NonNegative(settings.propMeshLodHysteresis),
                   std::vector<uint32_t>(propCount, 0),
                   std::vector<uint32_t>(propCount, 0),
                   std::vector<uint8_t>(propCount, 0)};

    {
        BspScopeTimer prepass("RefreshPropDrawItemsLodOnly.Prepass");
        for (const std::vector<PropDrawItem>& items : propDrawItemsOfRebuild)
            for (const PropDrawItem& item : items) {
                ++counts.prepassItems;
                if (item.propIndex >= propCount || picks.evaluated[item.propIndex]) continue;
                const auto mesh = propMeshCache.find(item.meshPath);
                if (mesh != propMeshCache.end()) picks.Evaluate(item.propIndex, mesh->second, item.meshPath);
            }
    }

    const char* reason = "no_lod_change";
    if (picks.changed) {
        BspScopeTimer rebuild("RefreshPropDrawItemsLodOnly.Rebuild");
        const std::size_t groups = std::min(propDrawGroups.size(), propDrawItemsOfRebuild.size());
        for (std::size_t g = 0; g < groups; ++g) {
            std::vector<uint32_t> indices;
            indices.reserve(propDrawGroups[g].indices.capacity());
            std::vector<PropDrawItem> kept;
            for (const PropDrawItem& old : propDrawItemsOfRebuild[g]) {
                ++counts.rebuildItems;
                if (old.propIndex >= propCount) continue;
                const auto mesh = propMeshCache.find(old.meshPath);
                if (mesh == propMeshCache.end() || mesh->second.indices.empty()) continue;
                if (!picks.evaluated[old.propIndex]) picks.Evaluate(old.propIndex, mesh->second, old.meshPath);
                PropDrawItem item;
                if (!ReEmit(old, mesh->second, picks.lodFirst[old.propIndex], picks.lodCount[old.propIndex], indices,
                            item))
                    continue;
                kept.push_back(std::move(item));
                ++counts.emittedItems;
            }
            propDrawGroups[g].indices = std::move(indices);
            if (g < propDrawItems.size()) propDrawItems[g] = std::move(kept);
        }
        reason = "lod_changed";
    }
    counts.changedEntities = picks.changedEntities;
    propLodCache.timeMs = now;
    propLodCache.point = {reference.x, reference.y, reference.z};
    propLodCache.valid = true;
    WriteProfileLine(*this, reason, picks.changed, counts, now);
}
