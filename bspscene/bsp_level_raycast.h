#pragma once
// The nearest triangle of a loaded level that a ray hits. With the level's
// collision tree, the BSP leaves the ray enters are visited nearest-first in
// batches of up to 16 and a hit is returned once nothing the ray enters
// before it is left untested; without a tree, leaves are taken in table
// order. When the first batch gives no hit every face is tested, so a face
// outside every leaf's box is still found. Triangles count from both sides.

#include <cstdint>

#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level_file.h"
#include "core/vec3.h"

struct BspRayHit {
    bool hit = false;
    float distance = 0.0f;  // position = origin + distance * direction
    Vec3 position{};
    Vec3 normal{};  // (B - A) x (C - A) of the triangle, unit length unless degenerate
    int32_t faceIndex = -1;
};

// The direction need not be unit length: distances are in its units. A hit
// at 1e-4 or less is refused, so a ray starting on a surface leaves it. bvh
// may be null; its tree is used when root >= 0 and it has nodes and leaf
// indices, its face boxes whenever it has them. levelMin/levelMax (both or
// neither) bound every level vertex and only let a ray that misses the level
// return early. Returns result, which is overwritten.
BspRayHit& RaycastBspLevelMesh(BspRayHit& result, const BspLevelView& level, const BspCollisionBvh* bvh,
                               const Vec3* levelMin, const Vec3* levelMax, float originX, float originY, float originZ,
                               float directionX, float directionY, float directionZ, float maxDistance);
