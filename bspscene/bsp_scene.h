#pragma once
// BspScene: a loaded BSP level with its props and their collider boxes, as the
// first-person session holds it. This build has no level loader yet: a scene
// stays empty.

#include <cstdint>
#include <string>
#include <vector>

#include "bspscene/bsp_meta.h"
#include "physics/physics_math.h"

// A world-space axis-aligned box.
struct ColliderBox {
    Vec3 min{};
    Vec3 max{};
};

struct WorldRaycastHit {
    bool hit = false;
    float distance = 0.0f;
    Vec3 point{};
    Vec3 normal{};
    int32_t faceIndex = 0;
    int32_t propIndex = -1;
};

class BspScene {
public:
    bool zUp = false;  // the level's vertical axis is Z
    std::vector<BspMetaEntity> props;
    std::vector<int32_t> propColliderIndex;  // per prop; -1 or out of range: no box
    std::vector<ColliderBox> propColliders;

    // Casts a ray against the level; an empty scene never hits.
    WorldRaycastHit RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance, bool includeProps) const;
};
