/*
 * Turns a scene entity's position, offset, yaw and scale into a model matrix, a collision box and,
 * for props, a resting place on the level. PlaceProp works out a lift from the mesh's lowest
 * point, lets FirstSurfaceBelow search for a floor through a ray callback, then writes the final
 * position over the translation row of EntityTransform's matrix. AddPropCollider is the step that
 * changes the scene: it appends to the collider lists, which must stay parallel.
 */
#include "bspscene/bsp_prop_placement.h"

#include <algorithm>
#include <cmath>

#include "bspscene/bsp_scene_helpers.h"

namespace {

float SafeScale(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

float& Up(Vec3& v, bool zUp) { return zUp ? v.z : v.y; }
float Up(const Vec3& v, bool zUp) { return zUp ? v.z : v.y; }

Vec3 EntityCentre(const BspMetaEntity& e) { return {e.pos.x + e.offset.x, e.pos.y + e.offset.y, e.pos.z + e.offset.z}; }

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Along(Vec3 p, Vec3 d, float t) { return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t}; }

// The level and nested instances; props are not floors of other props.
WorldRaycastHit SceneRayNoProps(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
    return static_cast<const BspScene*>(context)->RaycastWorld(origin, direction, maxDistance, false);
}

}  // namespace

std::array<float, 16> EntityTransform(const BspScene& scene, const BspMetaEntity& e) {
    const float s = SafeScale(e.scale);
    const float a = e.yawDeg * 0.017453292f;
    const float c = std::cos(a), n = std::sin(a);
    Vec3 t = EntityCentre(e);
    Up(t, scene.zUp) += e.yOffset;
    // With row vectors, row 0 is where the local x axis goes: at yaw 90 and scale 2, (1,0,0)
    // becomes (0,2,0) here and (0,0,2) in the y-up matrix below.
    if (scene.zUp) return {c * s, n * s, 0, 0, -n * s, c * s, 0, 0, 0, 0, s, 0, t.x, t.y, t.z, 1};
    return {c * s, 0, n * s, 0, 0, s, 0, 0, -n * s, 0, c * s, 0, t.x, t.y, t.z, 1};
}

std::optional<ColliderBox> EntityCollisionBox(const BspScene& scene, const BspMetaEntity& e) {
    Vec3 half;
    float scale = 1.0f;
    if (e.collisionHalfExtents) {
        half = *e.collisionHalfExtents;
        scale = EffectiveEntityScale(e);
    } else if (e.halfExtents) {
        half = *e.halfExtents;
        scale = SafeScale(e.scale);
    } else {
        return std::nullopt;
    }
    const Vec3 ext = YawRotatedHalfExtents(half, scale, e.yawDeg, scene.zUp);
    Vec3 centre = EntityCentre(e);
    // The box follows the authored position, without the lift or floor snap that PlaceProp
    // applies.
    Up(centre, scene.zUp) += e.yOffset;
    return ColliderBox{{centre.x - ext.x, centre.y - ext.y, centre.z - ext.z},
                       {centre.x + ext.x, centre.y + ext.y, centre.z + ext.z}};
}

bool BoxOverlapsAny(const ColliderBox& a, std::span<const ColliderBox> boxes) {
    for (const ColliderBox& b : boxes)
        if (a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
            a.min.z <= b.max.z && a.max.z >= b.min.z)
            return true;
    return false;
}

bool IsDoorProp(const BspMetaEntity& prop) {
    return ToLowerAscii(prop.kind) == "door" || prop.doorTag > 0 || prop.collisionUseOverride;
}

bool IsGroundableProp(const BspMetaEntity& prop) {
    // A controller id of 0 already counts as a mover; only negative ids mean none.
    return prop.movementControllerIds.empty() && prop.movementControllerId < 0 && !IsDoorProp(prop) &&
           ToLowerAscii(prop.source) != "editor";
}

Vec3 TransformPoint(const std::array<float, 16>& m, Vec3 p) {
    // Leaves out the fourth column, so the matrix must be affine, as EntityTransform's are.
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

PropPlacement PlaceProp(const BspScene& scene, const BspMetaEntity& prop, std::optional<float> lowestUp) {
    const bool zUp = scene.zUp;
    const float s = SafeScale(prop.scale);
    const Vec3 centre = EntityCentre(prop);
    const bool grounded =
        IsGroundableProp(prop) && std::fabs(prop.yOffset) < 1e-6f && std::fabs(Up(prop.offset, zUp)) < 1e-6f;
    float g = 0.0f;
    // A mesh reaching down to -0.4 at scale 2 is lifted by 0.8; one starting above its origin is
    // lowered instead.
    if (grounded && lowestUp && std::isfinite(*lowestUp)) g = -*lowestUp * s;

    PropPlacement out;
    out.translation = centre;
    Up(out.translation, zUp) += prop.yOffset + g;

    if (grounded && scene.level.view.valid) {
        // From where the author put the prop, not from the top of the world:
        // a prop in a roofed room finds the room's floor, not the roof, and
        // one on a balcony stays there.
        Vec3 up{};
        Up(up, zUp) = 1.0f;
        const WorldRaycastHit hit =
            FirstSurfaceBelow(centre, up, Up(scene.worldMin, zUp), &SceneRayNoProps, const_cast<BspScene*>(&scene));
        // The absolute value accepts floors wound either way, while faces tilted more than about
        // 37 degrees are ignored and leave the prop at its lifted height. The lift is added again
        // because the hit replaces the whole up coordinate: a floor at 3 with lift 0.8 gives 3.8.
        if (hit.hit && std::fabs(Up(hit.normal, zUp)) >= 0.8f)
            Up(out.translation, zUp) = Up(hit.point, zUp) + prop.yOffset + g;
    }

    out.model = EntityTransform(scene, prop);
    out.model[12] = out.translation.x;
    out.model[13] = out.translation.y;
    out.model[14] = out.translation.z;
    return out;
}

WorldRaycastHit FirstSurfaceBelow(Vec3 point, Vec3 up, float bottomUp, FloorRayFn ray, void* context) {
    if (!ray) return {};
    const Vec3 down{-up.x, -up.y, -up.z};
    Vec3 origin = Along(point, up, kFloorSearchLift);
    // For a point at height 2 over a bottom of -10, the ray starts at 2.5 and is 37.5 long, ending
    // at -35. A start below the bottom still gets 25.
    float length = std::max(Dot(origin, up) - bottomUp, 0.0f) + 25.0f;
    WorldRaycastHit hit = ray(context, origin, down, length);
    constexpr float kPast = 0.01f;
    // An underside 0.2 above the point is hit at 0.3, so the second ray starts 0.31 down, just
    // past it, and is shortened to end at the same depth. A face at the point's own height is hit
    // at 0.5, beyond the 0.49 limit, and is kept. The second hit is not tested again.
    if (hit.hit && hit.distance < kFloorSearchLift - kPast && Dot(hit.normal, up) <= -0.8f) {
        origin = Along(origin, down, hit.distance + kPast);
        length -= hit.distance + kPast;
        hit = ray(context, origin, down, length);
    }
    if (hit.hit && !std::isfinite(hit.distance)) return {};
    return hit;
}

int32_t AddPropCollider(BspScene& scene, uint32_t propIndex, ColliderBox box, std::span<const ColliderBox> bspBoxes) {
    box.min = {box.min.x - 0.01f, box.min.y - 0.01f, box.min.z - 0.01f};
    box.max = {box.max.x + 0.01f, box.max.y + 0.01f, box.max.z + 0.01f};
    // Tested after widening, so a gap smaller than 0.01 already counts as contact.
    if (BoxOverlapsAny(box, bspBoxes)) return -1;
    const auto index = static_cast<int32_t>(scene.propColliders.size());
    scene.propColliders.push_back(box);
    scene.propColliderOwner.push_back(static_cast<int32_t>(propIndex));
    // A prop index beyond this table still gets its collider and owner entry, just no link back
    // from the prop.
    if (propIndex < scene.propColliderIndex.size()) scene.propColliderIndex[propIndex] = index;
    return index;
}
