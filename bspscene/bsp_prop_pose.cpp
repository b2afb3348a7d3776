// Re-posing baked props in place: a moved prop keeps its slot in its draw
// group, so only its own vertices, its culling box and its collider change.

#include "bspscene/bsp_prop_pose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "bspscene/bsp_prop_placement.h"
#include "bspscene/bsp_scene_helpers.h"
#include "core/vec3_math.h"

namespace {

// A true result lets PoseOverrideBox dereference collisionHalfExtents unchecked, so the has_value
// test has to stay part of this condition.
bool PoseHasOverrideBox(const BspMetaEntity& prop) {
    return prop.collidable && prop.collisionUseOverride && prop.collisionHalfExtents.has_value();
}

using vh::core::Add;
using vh::core::Sub;

// Builds the box from the entity's own fields and takes no transform, so prop.pos must already
// hold the new position when RePoseProps runs. The centre is pos plus offset, with yOffset added
// along whichever axis is up.
ColliderBox PoseOverrideBox(const BspMetaEntity& prop, bool zUp) {
    Vec3 c = Add(prop.pos, prop.offset);
    (zUp ? c.z : c.y) += prop.yOffset;
    const Vec3 h = YawRotatedHalfExtents(*prop.collisionHalfExtents, EffectiveEntityScale(prop), prop.yawDeg, zUp);
    // The 0.01 is added on both sides, so a half extent of 0 still gives a box 0.02 thick.
    const Vec3 pad{h.x + 0.01f, h.y + 0.01f, h.z + 0.01f};
    return {Sub(c, pad), Add(c, pad)};
}

// The first point replaces the box instead of widening it; otherwise the default contents of the
// box would be counted as a point and could stretch it.
void PoseGrow(ColliderBox& box, Vec3 p, bool first) {
    if (first) {
        box = {p, p};
        return;
    }
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

ColliderBox PoseWidened(ColliderBox box) {
    box.min = Sub(box.min, {0.01f, 0.01f, 0.01f});
    box.max = Add(box.max, {0.01f, 0.01f, 0.01f});
    return box;
}

// The transform's turn alone: normals and tangents keep their length.
PropTransform TurnOnly(const PropTransform& m) {
    PropTransform r = m;
    // Only row 0 is measured, so this relies on one scale shared by all three axes. A uniform
    // scale of 2 gives s = 2 and inv = 0.5, which brings the rows back to length 1. A zero or
    // non-finite length falls back to 1 rather than dividing by it.
    const float s = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const float inv = std::isfinite(s) && s > 0.0f ? 1.0f / s : 1.0f;
    for (int k = 0; k < 12; ++k) r[k] *= inv;
    // With the translation cleared, RePoseProps can send directions through TransformPoint just
    // like positions without shifting them.
    r[3] = r[7] = r[11] = 0.0f;
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
    return r;
}

// The culling box of an item: the posed vertices its indices reach.
void RefreshItemBounds(const PropDrawGroup& group, PropDrawItem& item) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 6> b{kInf, kInf, kInf, -kInf, -kInf, -kInf};
    // Clamped to the index list, so a range reaching past the end is cut short. One operand is
    // widened first so the sum is done in size_t.
    const std::size_t end = std::min<std::size_t>(group.indices.size(), std::size_t{item.firstIndex} + item.indexCount);
    for (std::size_t i = item.firstIndex; i < end; ++i) {
        const uint32_t v = group.indices[i];
        if (v >= group.vertices.size()) continue;
        const PropVertex& p = group.vertices[v];
        b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y), b[2] = std::min(b[2], p.z);
        b[3] = std::max(b[3], p.x), b[4] = std::max(b[4], p.y), b[5] = std::max(b[5], p.z);
    }
    // When no vertex was reached, b[0] is still +infinity and b[3] -infinity, the test fails and
    // the item keeps its earlier box.
    if (b[0] <= b[3]) item.bounds = b;
}

}  // namespace

// Plain row-by-column product. With a moving by (1, 0, 0) and b scaling by 2, out[12] = a[12] *
// b[0] + a[15] * b[12] = 1 * 2 + 1 * 0 = 2: the scale also acts on the earlier move.
PropTransform MultiplyTransforms(const PropTransform& a, const PropTransform& b) {
    PropTransform out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return out;
}

// Works in three passes: baked items, then the rebuild list's copies of those items, then skinned
// props. Vertices are recomputed from the cached mesh and not from their present world positions,
// so repeated moves do not pile up rounding error.
void RePoseProps(BspScene& scene, const std::vector<bool>& moved,
                 const std::function<PropTransform(std::size_t)>& transformOf) {
    // Indices beyond the end of moved count as not moved, so a short or empty vector is accepted.
    const auto isMoved = [&](std::size_t p) { return p < scene.props.size() && p < moved.size() && moved[p]; };
    std::vector<ColliderBox>& colliders = scene.propColliders;
    // Each posed piece's whole box, by group and first vertex, for the LOD
    // pass's copies of the items: it re-emits from them after a LOD switch.
    std::map<std::pair<std::size_t, uint32_t>, std::array<float, 6>> posedBoxes;
    // Groups and item lists are matched by index, so the walk stops at the shorter of the two.
    const std::size_t groups = std::min(scene.propDrawGroups.size(), scene.propDrawItems.size());
    for (std::size_t g = 0; g < groups; ++g) {
        PropDrawGroup& group = scene.propDrawGroups[g];
        std::vector<PropVertex>& vertices = group.vertices;
        for (PropDrawItem& item : scene.propDrawItems[g]) {
            if (!isMoved(item.propIndex)) continue;
            const BspMetaEntity& prop = scene.props[item.propIndex];
            const bool colliderValid =
                item.colliderIndex >= 0 && static_cast<std::size_t>(item.colliderIndex) < colliders.size();
            const bool overrideBox = PoseHasOverrideBox(prop);
            // Done ahead of the mesh checks below, because this box needs no vertices: the
            // collider follows even when the mesh is absent from the cache.
            if (overrideBox && colliderValid)
                colliders[static_cast<std::size_t>(item.colliderIndex)] = PoseOverrideBox(prop, scene.zUp);

            const auto mesh = scene.propMeshCache.find(item.meshPath);
            if (mesh == scene.propMeshCache.end() || mesh->second.vertices.empty()) continue;
            const std::size_t n = std::min<std::size_t>(item.meshVertexCount, mesh->second.vertices.size());
            // The prop's whole vertex block must lie inside the group. If it does not, the item is
            // skipped before anything is written, so no half-posed mesh results.
            if (vertices.size() < static_cast<std::size_t>(item.baseVertex) + n) continue;
            // Asked once per item, so a prop with several items asks repeatedly; the callback must
            // give the same answer for the same index or the pieces come apart.
            const PropTransform transform = transformOf(item.propIndex);
            ColliderBox bounds;
            for (std::size_t v = 0; v < n; ++v) {
                const PropVertex& src = mesh->second.vertices[v];
                PropVertex& dst = vertices[item.baseVertex + v];
                const Vec3 world = TransformPoint(transform, {src.x, src.y, src.z});
                // Copies colour and uv along with the position, which undoes an earlier flip; the
                // flip is therefore applied again below, from src.v. A source v of 0.25 gives 0.75
                // however many times the prop is re-posed.
                dst = src;
                dst.x = world.x;
                dst.y = world.y;
                dst.z = world.z;
                if (item.uvFlipped) dst.v = 1.0f - src.v;
                PoseGrow(bounds, world, v == 0);
            }
            // The lit layout is the one drawn when present; its tint and uv
            // were baked at load and do not depend on the pose.
            const std::vector<PropVertexNT>& srcNT = mesh->second.verticesNT;
            // Skipped as a whole when either list is too short for this prop. Inside, only
            // position, normal and the tangent's xyz are assigned, which leaves tw untouched.
            if (group.verticesNT.size() >= static_cast<std::size_t>(item.baseVertex) + n && srcNT.size() >= n) {
                const PropTransform turn = TurnOnly(transform);
                for (std::size_t v = 0; v < n; ++v) {
                    const PropVertexNT& src = srcNT[v];
                    PropVertexNT& dst = group.verticesNT[item.baseVertex + v];
                    const Vec3 world = TransformPoint(transform, {src.x, src.y, src.z});
                    const Vec3 normal = TransformPoint(turn, {src.nx, src.ny, src.nz});
                    const Vec3 tangent = TransformPoint(turn, {src.tx, src.ty, src.tz});
                    dst.x = world.x, dst.y = world.y, dst.z = world.z;
                    dst.nx = normal.x, dst.ny = normal.y, dst.nz = normal.z;
                    dst.tx = tangent.x, dst.ty = tangent.y, dst.tz = tangent.z;
                }
            }
            // Has to follow the vertex loop, since it reads the new positions back out of
            // group.vertices.
            RefreshItemBounds(group, item);
            // This box spans all n vertices rather than those one index range reaches, so it
            // encloses the prop whichever range an item copy draws.
            if (n > 0)
                posedBoxes[{g, item.baseVertex}] = {bounds.min.x, bounds.min.y, bounds.min.z,
                                                    bounds.max.x, bounds.max.y, bounds.max.z};
            // With n at 0 the bounds were never grown and hold nothing usable, so the old collider
            // stays.
            if (!overrideBox && n > 0 && colliderValid)
                colliders[static_cast<std::size_t>(item.colliderIndex)] = PoseWidened(bounds);
        }
    }

    if (!posedBoxes.empty()) {
        for (std::size_t g = 0; g < scene.propDrawItemsOfRebuild.size(); ++g)
            for (PropDrawItem& item : scene.propDrawItemsOfRebuild[g]) {
                if (!isMoved(item.propIndex)) continue;
                const auto found = posedBoxes.find({g, item.baseVertex});
                // Items whose piece was skipped above have no entry and keep the box they had.
                if (found != posedBoxes.end()) item.bounds = found->second;
            }
    }

    for (SkinnedProp& skinned : scene.skinnedProps) {
        if (!isMoved(skinned.propIndex)) continue;
        const BspMetaEntity& prop = scene.props[skinned.propIndex];
        // Set before the collider checks, so a skinned prop without a collider still moves.
        skinned.model = transformOf(skinned.propIndex);
        if (skinned.colliderIndex < 0 || static_cast<std::size_t>(skinned.colliderIndex) >= colliders.size()) continue;
        ColliderBox& box = colliders[static_cast<std::size_t>(skinned.colliderIndex)];
        if (PoseHasOverrideBox(prop)) {
            box = PoseOverrideBox(prop, scene.zUp);
            continue;
        }
        Vec3 lo, hi;
        // Without a mesh or bounds the model has moved but the collider keeps its previous box.
        if (!skinned.mesh || !skinned.mesh->GetBounds(&lo, &hi)) continue;
        ColliderBox bounds;
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of corner picks the high or low side of one axis: 5 is binary 101, giving
            // hi.x, lo.y, hi.z. All eight are needed because after a turn any of them may be the
            // outermost.
            const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
            PoseGrow(bounds, TransformPoint(skinned.model, p), corner == 0);
        }
        box = PoseWidened(bounds);
    }
}

// For a skinned prop this hands back the stored model, which RePoseProps overwrites, so take the
// rest transform before the first move. For a baked prop the placement is worked out afresh from
// the entity's current fields.
std::optional<PropTransform> PropRestTransform(const BspScene& scene, std::size_t propIndex) {
    if (propIndex >= scene.props.size()) return std::nullopt;
    for (const SkinnedProp& skinned : scene.skinnedProps)
        if (skinned.propIndex == propIndex && skinned.mesh) return skinned.model;
    for (const std::vector<PropDrawItem>& items : scene.propDrawItems)
        for (const PropDrawItem& item : items) {
            if (item.propIndex != propIndex) continue;
            const auto mesh = scene.propMeshCache.find(item.meshPath);
            if (mesh == scene.propMeshCache.end() || mesh->second.vertices.empty()) continue;
            // The lowest point along the up axis, in the mesh's own space, is what PlaceProp needs
            // to place the prop; an empty mesh was passed over above, so this does not stay
            // infinite for lack of vertices.
            float lowest = std::numeric_limits<float>::infinity();
            for (const PropVertex& v : mesh->second.vertices) lowest = std::min(lowest, scene.zUp ? v.z : v.y);
            return PlaceProp(scene, scene.props[propIndex], lowest).model;
        }
    return std::nullopt;
}
