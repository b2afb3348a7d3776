/*
 * Rebuilds what the scene draws and collides with for its props. Static meshes are baked into
 * world space and appended to one vertex and index buffer per texture path, with a draw item for
 * each emitted index range. Skinned props keep their own mesh and model matrix instead. Each
 * collidable prop can also add a box, tested against the visible collision-BSP boxes, which must
 * therefore be gathered before the main loop. The distance to the camera picks a static mesh's
 * detail band, and the last pick is kept per prop so the next rebuild can apply hysteresis.
 */
#include "bspscene/bsp_prop_draw_groups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "bspscene/bsp_prop_lod.h"
#include "bspscene/bsp_prop_placement.h"
#include "bspscene/bsp_prop_textures.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "bspscene/bsp_scope_timer.h"
#include "core/log.h"
#include "core/vec3_math.h"
#include "platform/vyr_platform.h"

namespace {

using vh::core::IsFinite;

// Inside out on purpose, so the first point given to Grow sets both corners.
std::array<float, 6> EmptyBounds() {
    const float inf = std::numeric_limits<float>::infinity();
    return {inf, inf, inf, -inf, -inf, -inf};
}

// The stored bound is the first argument, so a NaN coordinate compares false and leaves the box as
// it was.
void Grow(std::array<float, 6>& b, float x, float y, float z) {
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::min(b[2], z);
    b[3] = std::max(b[3], x);
    b[4] = std::max(b[4], y);
    b[5] = std::max(b[5], z);
}

ColliderBox ToCollider(const std::array<float, 6>& b) { return {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}}; }

// The box around centre with the override half extents of a prop.
ColliderBox OverrideBox(const BspScene& scene, const BspMetaEntity& prop, Vec3 centre) {
    // Dereferences collisionHalfExtents, so callers check that it is set first.
    const Vec3 e =
        YawRotatedHalfExtents(*prop.collisionHalfExtents, EffectiveEntityScale(prop), prop.yawDeg, scene.zUp);
    return {{centre.x - e.x, centre.y - e.y, centre.z - e.z}, {centre.x + e.x, centre.y + e.y, centre.z + e.z}};
}

std::string DoorLine(const char* what, uint32_t propIndex, const BspMetaEntity& prop, int32_t collider,
                     const std::string& meshPath) {
    return std::string("[VHBSP] ") + what + ": ent=" + std::to_string(propIndex) +
           " collidable=" + (prop.collidable ? "1" : "0") + " override=" + (prop.collisionUseOverride ? "1" : "0") +
           " colliderIndex=" + std::to_string(collider) + " mesh='" + meshPath + "'";
}

// One rebuild's shared state: the texture-path to group table and the
// visible collision-BSP boxes.
struct RebuildContext {
    BspScene& scene;
    GraphicsDevice* device;
    // The empty path is a key too: all untextured props share one group.
    std::unordered_map<std::string, uint32_t> groupByTexture;
    std::vector<ColliderBox> bspBoxes;

    // Hands out an index and not a reference, because adding a further group can move the vector's
    // elements.
    uint32_t GroupOf(const std::string& texturePath) {
        if (const auto it = groupByTexture.find(texturePath); it != groupByTexture.end()) return it->second;
        PropDrawGroup group;
        if (!texturePath.empty()) {
            if (const auto it = scene.propTextureCache.find(texturePath); it != scene.propTextureCache.end()) {
                group.texture = it->second;
            } else {
                int width = 0, height = 0;
                group.texture = VYR_LoadTexture(device, texturePath.c_str(), &width, &height);
                // A failed load is cached as well, so the same path is not tried again for each
                // prop that uses it.
                scene.propTextureCache.emplace(texturePath, group.texture);
                if (group.texture)
                    BspScene::AppendTextureLog("[VHBSP] prop loaded texture " + std::to_string(width) + "x" +
                                               std::to_string(height) + ": '" + texturePath + "'");
                else
                    BspScene::AppendTextureLog("[VHBSP] prop failed to load texture: '" + texturePath + "'");
            }
        }
        const auto index = static_cast<uint32_t>(scene.propDrawGroups.size());
        scene.propDrawGroups.push_back(std::move(group));
        groupByTexture.emplace(texturePath, index);
        return index;
    }
};

// One static prop baked into world space, emitted range by range.
struct BakedProp {
    uint32_t propIndex = 0;
    // Borrowed from the mesh that LoadPropMesh returned; used only within the same pass of the
    // prop loop.
    const PropMesh* mesh = nullptr;
    std::string meshPath;
    std::string texturePath;
    int32_t colliderIndex = -1;
    bool uvFlipped = false;
    std::vector<PropVertex> vertices;
    std::vector<PropVertexNT> verticesNT;
    // Where this prop's vertices start in each group. It lets several ranges of one prop share a
    // single copy of the vertices.
    std::unordered_map<uint32_t, uint32_t> baseByGroup;

    // Appends one index range of the prop to its texture's group and records a draw item for it.
    // rangeFirst and rangeCount name the source range before it was clipped to the detail band.
    // Returns false, with no item added, when the range yields no triangle.
    bool Emit(RebuildContext& ctx, uint32_t first, uint32_t count, uint32_t rangeFirst, uint32_t rangeCount) {
        const std::vector<uint32_t>& indices = mesh->indices;
        const auto indexCount = static_cast<uint32_t>(indices.size());
        if (indices.empty() || count == 0 || first >= indexCount) return false;
        // Clamped by subtraction, since first + count could overflow before being compared. After
        // this the sum stays within the index buffer.
        count = std::min(count, indexCount - first);
        const std::size_t vertexCount = vertices.size();
        std::array<float, 6> bounds = EmptyBounds();
        bool usable = false;
        for (uint32_t k = first; k < first + count; ++k) {
            const uint32_t i = indices[k];
            if (i >= vertexCount) continue;
            Grow(bounds, vertices[i].x, vertices[i].y, vertices[i].z);
            usable = true;
        }
        // Checked before GroupOf, so a range without a valid index neither creates a group nor
        // loads a texture.
        if (!usable) return false;

        const uint32_t groupIndex = ctx.GroupOf(texturePath);
        PropDrawGroup& group = ctx.scene.propDrawGroups[groupIndex];
        if (texturePath.empty())
            BspScene::AppendTextureLog("[VHBSP] prop untextured group: ent=" + std::to_string(propIndex) + " mesh='" +
                                       meshPath + "'");
        else if (!group.texture)
            BspScene::AppendTextureLog("[VHBSP] prop texture unresolved in GPU: ent=" + std::to_string(propIndex) +
                                       " tex='" + texturePath + "'");
        // The base is the group's size before this prop's vertices go in. With 100 vertices
        // already there, the mesh's index 3 becomes 103. A later range of the same prop finds the
        // entry and copies nothing.
        auto [baseIt, fresh] = baseByGroup.emplace(groupIndex, static_cast<uint32_t>(group.vertices.size()));
        if (fresh) {
            group.vertices.insert(group.vertices.end(), vertices.begin(), vertices.end());
            group.verticesNT.insert(group.verticesNT.end(), verticesNT.begin(), verticesNT.end());
        }
        const uint32_t base = baseIt->second;
        const auto firstIndex = static_cast<uint32_t>(group.indices.size());
        for (uint32_t k = first; k < first + count; ++k)
            if (indices[k] < vertexCount) group.indices.push_back(base + indices[k]);
        const uint32_t appended = static_cast<uint32_t>(group.indices.size()) - firstIndex;
        // Fewer than three indices make no triangle, so they are taken back. The vertices stay,
        // because baseByGroup already points at them and a later range may use them.
        if (appended < 3) {
            group.indices.resize(firstIndex);
            return false;
        }
        auto& items = ctx.scene.propDrawItems;
        // The item lists run parallel to the groups, and GroupOf may just have added one.
        if (items.size() < ctx.scene.propDrawGroups.size()) items.resize(ctx.scene.propDrawGroups.size());
        PropDrawItem item;
        item.group = groupIndex;
        // Counts into the group's shared index buffer, unlike rangeFirst, which counts into the
        // mesh's own indices.
        item.firstIndex = firstIndex;
        item.indexCount = appended;
        item.rangeFirst = rangeFirst;
        item.rangeCount = rangeCount;
        item.baseVertex = base;
        item.meshVertexCount = static_cast<uint32_t>(vertexCount);
        item.propIndex = propIndex;
        item.colliderIndex = colliderIndex;
        item.enabled = 1;
        item.bounds = bounds;
        item.meshPath = meshPath;
        item.uvFlipped = uvFlipped ? 1 : 0;
        items[groupIndex].push_back(std::move(item));
        return true;
    }
};

// Source range clipped to the LOD range; false when nothing is left.
bool ClipToLod(uint32_t first, uint32_t count, uint32_t lodFirst, uint32_t lodCount, uint32_t& lo, uint32_t& hi) {
    if (lodCount == 0) return false;
    // Summed in 64 bits so that a range near the 32-bit limit cannot wrap. Source 300 + 600
    // against detail range 600 + 900 gives min(900, 1500) = 900, leaving 600 to 900.
    const uint64_t end = uint64_t{first} + count, lodEnd = uint64_t{lodFirst} + lodCount;
    lo = std::max(first, lodFirst);
    const uint64_t h = std::min(end, lodEnd);
    if (lo >= h) return false;
    hi = static_cast<uint32_t>(h);
    return true;
}

}  // namespace

// Repacks the ranges into the type PickLodBand takes, so props use the same band choice as that
// function's other input.
uint32_t PickPropLodBand(std::span<const PropLodRange> ranges, float distance, int32_t previous, float hysteresis) {
    std::vector<Mesh2LodRange> converted(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        converted[i].firstIndex = ranges[i].firstIndex;
        converted[i].indexCount = ranges[i].indexCount;
        // The switch distance travels as raw bytes at offset 4 of passedOn; memcpy avoids reading
        // or writing a float through a byte array's address.
        std::memcpy(converted[i].passedOn + 4, &ranges[i].switchDistance, sizeof(float));
    }
    return PickLodBand(converted, distance, previous, hysteresis);
}

// Logs a band change when debugging is on, at most once per interval for each prop. Unchanged
// bands and props without a time slot are passed over.
void LogPropLodChange(BspScene& scene, uint32_t propIndex, int32_t prev, int32_t next, float distance,
                      const std::string& meshPath) {
    const Game::Settings& settings = Game::GetSettings();
    if (!settings.propMeshLodDebug || prev == next) return;
    float seconds = settings.propMeshLodDebugMinIntervalSeconds;
    // Zero turns the throttle off, and a NaN, infinite or negative setting ends up there too. A
    // setting of 0.25 gives 250 ms, while anything below one millisecond truncates to 0.
    if (!std::isfinite(seconds) || seconds <= 0.0f) seconds = 0.0f;
    const auto interval = static_cast<int64_t>(seconds * 1000.0f);
    if (propIndex >= scene.propLodLogTimeMs.size()) return;
    int64_t& last = scene.propLodLogTimeMs[propIndex];
    const int64_t now = PropLodNowMs();
    // A last time of -1 means nothing has been logged for this prop yet, so its first change is
    // let through.
    if (last != -1 && interval >= 1 && now - last < interval) return;
    last = now;
    std::ostringstream line;
    line << "[VHBSP] prop LOD change: ent=" << propIndex << " prev=" << prev << " next=" << next << " dist=" << distance
         << " mesh='" << meshPath << "'";
    VYR_Log("%s", line.str().c_str());
}

// Everything derived is cleared first and then built anew from props. Each prop takes one of these
// ways: hidden, collision only, skinned or static. Groups, items and colliders from before the
// call are no longer valid afterwards.
void BspScene::RebuildPropDrawGroups(GraphicsDevice* device, bool highlight, uint32_t highlightIndex,
                                     const Vec3* camera) {
    BspScopeTimer timer("RebuildPropDrawGroups");
    propDrawGroups.clear();
    propDrawItems.clear();
    if (device)
        for (auto& entry : propTextureCache) ReleaseBspSceneTexture(entry.second);
    propTextureCache.clear();
    propColliders.clear();
    propColliderOwner.clear();
    // One entry per prop, with -1 for a prop that has no collider.
    propColliderIndex.assign(props.size(), -1);
    skinnedProps.clear();
    // Comes after the clearing, so without a device, meta or props the scene is left with no
    // groups, colliders or skinned props. The counters then keep their former values.
    if (!device || !meta || props.empty()) return;

    // Resized only when the prop count differs, so that the previous bands survive a rebuild for
    // the hysteresis and the log.
    if (propLodIndex.size() != props.size()) propLodIndex.resize(props.size(), -1);
    if (propLodLogTimeMs.size() != props.size()) propLodLogTimeMs.resize(props.size(), -1);

    RebuildContext ctx{*this, device, {}, {}};
    // A pass of its own, so that AddPropCollider sees the full set of boxes wherever the collision
    // props stand in the list.
    for (const BspMetaEntity& prop : props)
        if (prop.visible && ToLowerAscii(prop.kind) == "collision_bsp")
            if (const auto box = EntityCollisionBox(*this, prop)) ctx.bspBoxes.push_back(*box);

    const Game::Settings& settings = Game::GetSettings();
    // Without a usable camera, distances are measured from the centre of the world.
    const Vec3 reference = camera && IsFinite(*camera) ? *camera : worldCenter;
    uint32_t built = 0, skipped = 0;

    for (uint32_t i = 0; i < props.size(); ++i) {
        const BspMetaEntity& prop = props[i];
        const std::string kind = ToLowerAscii(prop.kind);
        if (!prop.visible) {
            ++skipped;
            continue;
        }
        if (kind == "collision_bsp") {
            ++built;
            continue;
        }
        if (kind == "collision_aabb") {
            // A terrain chunk collides through its ground, not its box.
            const bool terrainBox =
                prop.source == kTerrainPropSource && i < propEntityIndex.size() && propEntityIndex[i] < 0;
            if (prop.collidable && !terrainBox)
                if (const auto box = EntityCollisionBox(*this, prop)) AddPropCollider(*this, i, *box, ctx.bspBoxes);
            ++built;
            continue;
        }
        // Counted neither as built nor as skipped.
        if (prop.assetPath.empty()) continue;

        const PropAssetResolution assets = ResolvePropAssets(*this, i, prop);
        if (!assets.meshFound) {
            ++skipped;
            continue;
        }

        if (assets.skinned) {
            auto mesh = std::make_unique<SkinnedMesh>();
            // Loaded before anything is added to the scene, so a failure leaves no collider or
            // skinned entry behind.
            if (!mesh->Load(device, assets.meshPath, assets.texturePath, {})) {
                ++skipped;
                continue;
            }
            Vec3 boundsMin{}, boundsMax{};
            const bool hasBounds = mesh->GetBounds(&boundsMin, &boundsMax);
            // The lowest point on the vertical axis is passed only when the mesh has bounds;
            // otherwise placement is told there is none.
            const PropPlacement place = PlaceProp(
                *this, prop, hasBounds ? std::optional<float>(zUp ? boundsMin.z : boundsMin.y) : std::nullopt);
            const Vec3 t = place.translation;
            VYR_Log("[VHBSP] skinned prop ent=%u worldT=(%.3f, %.3f, %.3f) mesh='%s'", i, t.x, t.y, t.z,
                    assets.meshText.c_str());
            int32_t collider = -1;
            if (prop.collidable) {
                if (prop.collisionUseOverride && prop.collisionHalfExtents) {
                    collider = AddPropCollider(*this, i, OverrideBox(*this, prop, t), ctx.bspBoxes);
                } else if (hasBounds) {
                    std::array<float, 6> box = EmptyBounds();
                    // The bits of c choose max or min per axis: 5 is max x, min y, max z. All
                    // eight corners are transformed because a turned box can have its extremes at
                    // any of them.
                    for (int c = 0; c < 8; ++c) {
                        const Vec3 corner{c & 1 ? boundsMax.x : boundsMin.x, c & 2 ? boundsMax.y : boundsMin.y,
                                          c & 4 ? boundsMax.z : boundsMin.z};
                        const Vec3 w = TransformPoint(place.model, corner);
                        Grow(box, w.x, w.y, w.z);
                    }
                    collider = AddPropCollider(*this, i, ToCollider(box), ctx.bspBoxes);
                }
            }
            // A skinned prop keeps its model matrix and adds nothing to the draw groups, since its
            // vertices are not baked.
            SkinnedProp& skinned = skinnedProps.emplace_back();
            skinned.propIndex = i;
            skinned.model = place.model;
            skinned.mesh = std::move(mesh);
            skinned.colliderIndex = collider;
            if (IsDoorProp(prop)) AppendTextureLog(DoorLine("door skinned prop", i, prop, collider, assets.meshText));
            ++built;
            continue;
        }

        const PropMesh& mesh = LoadPropMesh(assets.meshPath);
        if (mesh.vertices.empty() || mesh.indices.empty()) {
            ++skipped;
            continue;
        }
        float lowest = std::numeric_limits<float>::infinity();
        // Measured over the whole mesh and not the chosen detail band, so the prop stands at the
        // same height in every band.
        for (const PropVertex& v : mesh.vertices) lowest = std::min(lowest, zUp ? v.z : v.y);
        const PropPlacement place = PlaceProp(*this, prop, lowest);

        BakedProp baked;
        baked.propIndex = i;
        baked.mesh = &mesh;
        baked.meshPath = assets.meshText;
        baked.texturePath = assets.texturePath;
        baked.uvFlipped = PropUvFlip(mesh, prop, assets.sidecar);
        const std::array<float, 4> tint = PropTint(assets.sidecar);
        const bool magenta = highlight && i == highlightIndex;
        // Normals and tangents turn with the yaw alone.
        const float s = std::isfinite(prop.scale) && prop.scale > 0.0f ? prop.scale : 1.0f;
        std::array<float, 16> rotation = place.model;
        // TransformPoint also applies the scale and the translation of a matrix. Dividing the
        // first twelve elements by the scale and zeroing the translation leaves directions
        // unscaled and unshifted.
        for (int k = 0; k < 12; ++k) rotation[k] /= s;
        rotation[12] = rotation[13] = rotation[14] = 0.0f;
        std::array<float, 6> worldBox = EmptyBounds();
        baked.vertices.resize(mesh.vertices.size());
        baked.verticesNT.resize(mesh.verticesNT.size());
        for (std::size_t k = 0; k < mesh.vertices.size(); ++k) {
            PropVertex v = mesh.vertices[k];
            PropVertexNT nt = mesh.verticesNT[k];
            v.r *= tint[0], v.g *= tint[1], v.b *= tint[2], v.a *= tint[3];
            nt.r *= tint[0], nt.g *= tint[1], nt.b *= tint[2], nt.a *= tint[3];
            if (baked.uvFlipped) v.v = 1.0f - v.v, nt.v = 1.0f - nt.v;
            // Applied after the tint so that the highlight colour replaces it, alpha included.
            if (magenta) {
                v.r = v.b = v.a = nt.r = nt.b = nt.a = 1.0f;
                v.g = nt.g = 0.0f;
            }
            const Vec3 p = TransformPoint(place.model, {v.x, v.y, v.z});
            // Both vertex streams get the same world position and must stay in step, since one set
            // of indices serves them.
            v.x = nt.x = p.x, v.y = nt.y = p.y, v.z = nt.z = p.z;
            const Vec3 n = TransformPoint(rotation, {nt.nx, nt.ny, nt.nz});
            const Vec3 t = TransformPoint(rotation, {nt.tx, nt.ty, nt.tz});
            nt.nx = n.x, nt.ny = n.y, nt.nz = n.z;
            nt.tx = t.x, nt.ty = t.y, nt.tz = t.z;
            Grow(worldBox, p.x, p.y, p.z);
            baked.vertices[k] = v;
            if (k < baked.verticesNT.size()) baked.verticesNT[k] = nt;
        }

        // An override box is centred on the placed translation; otherwise the box holds every
        // baked vertex. Either way the collider does not change with the detail band.
        if (prop.collidable) {
            if (prop.collisionUseOverride && prop.collisionHalfExtents)
                baked.colliderIndex =
                    AddPropCollider(*this, i, OverrideBox(*this, prop, place.translation), ctx.bspBoxes);
            else
                baked.colliderIndex = AddPropCollider(*this, i, ToCollider(worldBox), ctx.bspBoxes);
        }

        const auto indexCount = static_cast<uint32_t>(mesh.indices.size());
        uint32_t lodFirst = 0, lodCount = indexCount;
        // A mesh without detail ranges draws its full index buffer, and its stored band becomes
        // -1.
        if (!mesh.lodRanges.empty()) {
            const int32_t prev = propLodIndex[i];
            float distance = -1.0f;
            // With distance detail switched off, band 0 is used and the log shows a distance of
            // -1.
            uint32_t pick = 0;
            if (settings.textureDistanceLodEnabled) {
                const Vec3 t = place.translation;
                const float dx = t.x - reference.x, dy = t.y - reference.y, dz = t.z - reference.z;
                distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                // First chosen without a previous band. The choice is repeated with hysteresis
                // only when the stored band still exists in this mesh, as the prop may have had
                // another one before.
                pick = PickPropLodBand(mesh.lodRanges, distance, -1, 0.0f);
                if (std::isfinite(distance) && prev >= 0 && static_cast<std::size_t>(prev) < mesh.lodRanges.size())
                    pick = PickPropLodBand(mesh.lodRanges, distance, prev, settings.propMeshLodHysteresis);
            }
            propLodIndex[i] = static_cast<int32_t>(pick);
            LogPropLodChange(*this, i, prev, static_cast<int32_t>(pick), distance, assets.meshText);
            lodFirst = mesh.lodRanges[pick].firstIndex;
            lodCount = mesh.lodRanges[pick].indexCount;
        } else {
            propLodIndex[i] = -1;
        }

        bool made = false;
        // Generic so that it accepts both cluster and submesh ranges. Each range is cut to the
        // detail band, and one that lies outside it is passed over.
        const auto emitRanges = [&](const auto& ranges) {
            for (const auto& range : ranges) {
                uint32_t lo = 0, hi = 0;
                if (range.indexCount == 0 || !ClipToLod(range.firstIndex, range.indexCount, lodFirst, lodCount, lo, hi))
                    continue;
                // Emit stands to the left of the "or" so that it runs for each range; the other
                // way round, the first success would short-circuit the rest.
                made = baked.Emit(ctx, lo, hi - lo, range.firstIndex, range.indexCount) || made;
            }
        };
        // Clusters win over submeshes when a mesh has both; emitting both would draw the same
        // triangles twice.
        if (!mesh.clusterRanges.empty())
            emitRanges(mesh.clusterRanges);
        else if (!mesh.submeshRanges.empty())
            emitRanges(mesh.submeshRanges);
        // One item for the whole detail band when the mesh has no ranges or none of them gave a
        // triangle. Its source range is then the full index buffer.
        if (!made) made = baked.Emit(ctx, lodFirst, lodCount, 0, indexCount);
        if (!made) {
            // A prop that draws nothing must not block either. Removing from the back relies on
            // this prop's collider being the newest, so no other may be added between there and
            // here.
            if (baked.colliderIndex >= 0) {
                propColliders.pop_back();
                propColliderOwner.pop_back();
                propColliderIndex[i] = -1;
            }
            VYR_LogError("[VHBSP] prop draw assembly failed: ent=%u mesh='%s' idx=%zu lodFirst=%u lodCount=%u", i,
                         assets.meshText.c_str(), mesh.indices.size(), lodFirst, lodCount);
            ++skipped;
            continue;
        }
        if (IsDoorProp(prop)) AppendTextureLog(DoorLine("door prop", i, prop, baked.colliderIndex, assets.meshText));
        ++built;
    }

    // Built also counts the collision-only props, which draw nothing, so it can exceed the number
    // of props with items.
    propStats.counters = {built,
                          skipped,
                          static_cast<uint32_t>(propDrawGroups.size()),
                          static_cast<uint32_t>(propMeshCache.size()),
                          static_cast<uint32_t>(propTextureCache.size()),
                          static_cast<uint32_t>(propColliders.size())};
    // The draw items have been replaced, so a cached detail choice no longer applies to them.
    propLodCache.valid = false;
    propLodCache.timeMs = -1;
    AppendTextureLog("[VHBSP] prop collider count=" + std::to_string(propColliders.size()));
}
