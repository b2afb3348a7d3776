#pragma once
// A prop's world transform and collider. Props nobody moves and whose author
// gave no vertical adjustment are grounded: lifted so their lowest point sits
// on their position, then dropped by a downward raycast onto the first
// surface below where the author put them (FirstSurfaceBelow, which the
// first-person player's ground snap shares). Collidable props get an
// axis-aligned box in the scene's collider list, unless it touches a visible
// "collision_bsp" volume, where the level's own collision takes over.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_scene.h"

// The entity's model matrix (row vectors; row 3 the translation and 1):
// scale (1 when not finite or not above 0), yaw about the scene's up axis,
// translation pos + offset with yOffset added on the up axis.
[[nodiscard]] std::array<float, 16> EntityTransform(const BspScene& scene, const BspMetaEntity& entity);

// The box of a collision entity from collisionHalfExtents (editor-placed
// entities unscaled) or else halfExtents (scaled); nothing with neither.
// Negative extents become 0; the extents turn with the yaw.
[[nodiscard]] std::optional<ColliderBox> EntityCollisionBox(const BspScene& scene, const BspMetaEntity& entity);

// True when box overlaps (or touches) any box of the list.
[[nodiscard]] bool BoxOverlapsAny(const ColliderBox& box, std::span<const ColliderBox> boxes);

// Kind "door", a doorTag above 0, or a collision override.
[[nodiscard]] bool IsDoorProp(const BspMetaEntity& prop);

// No movers, not a door, not placed by the editor.
[[nodiscard]] bool IsGroundableProp(const BspMetaEntity& prop);

struct PropPlacement {
    Vec3 translation{};
    std::array<float, 16> model{};  // EntityTransform's rows with translation in row 3
};

// The placement of a prop whose mesh's lowest up coordinate (before scaling)
// is lowestUp (nothing or not finite: no lift). Casts the floor-snap ray.
[[nodiscard]] PropPlacement PlaceProp(const BspScene& scene, const BspMetaEntity& prop, std::optional<float> lowestUp);

// A ray cast against the level: the hit with the normal its face has (a
// floor wound the other way round faces down).
using FloorRayFn = WorldRaycastHit (*)(void* context, Vec3 origin, Vec3 direction, float maxDistance);

// Metres above a point at which the search for its floor starts: a point
// authored on its floor, or a little into it, still finds that floor.
inline constexpr float kFloorSearchLift = 0.5f;

// The first surface below a point along the unit vector up: one ray down from
// kFloorSearchLift above the point to 25 below bottomUp (the up coordinate of
// the world's bottom). A point just under a slab, closer to it than the lift,
// would meet the slab's underside first and stick to it: an underside
// (normal against up by at least 0.8) that near is passed over. A face at the
// point's own height is its floor whichever way it faces. A miss when nothing
// lies below. Read the hit's point and normal: its distance counts from
// where the last ray began.
[[nodiscard]] WorldRaycastHit FirstSurfaceBelow(Vec3 point, Vec3 up, float bottomUp, FloorRayFn ray, void* context);

// Widens box by 0.01 and appends it as prop propIndex's collider unless it
// overlaps one of bspBoxes; returns the new index or -1.
int32_t AddPropCollider(BspScene& scene, uint32_t propIndex, ColliderBox box, std::span<const ColliderBox> bspBoxes);

// A point under the prop transform (row vectors).
[[nodiscard]] Vec3 TransformPoint(const std::array<float, 16>& m, Vec3 p);
