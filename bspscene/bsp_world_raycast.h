#pragma once
// The ray test against a list of prop boxes that the world raycast's prop
// stage uses. BspScene::RaycastWorld and BspLevel::GetFaceNormal live in
// bsp_world_raycast.cpp.

#include <cstdint>
#include <span>

#include "bspscene/bsp_scene.h"

struct BoxRayHit {
    bool hit = false;
    float distance = 0.0f;
    Vec3 normal{};          // an axis direction, or zero
    uint64_t boxIndex = 0;  // meaningful only on a hit
};

// The nearest box the ray enters within maxDistance; an entry closer than
// 1e-4 is not a hit, so a ray leaving a face it starts on misses that box.
// An origin inside a box (bounds included) is a hit at 0 with the normal of
// the nearest face, unless skipInside. At equal distances the later box wins.
[[nodiscard]] BoxRayHit RaycastBoxList(std::span<const ColliderBox> boxes, Vec3 origin, Vec3 direction,
                                       float maxDistance, bool skipInside);
