/*
 * Builds a starting player record from a loaded scene and moves such a record out of collider
 * boxes. BspFpsFindLevelStart fills a BspFpsLevelStart from the entity and, when the level
 * geometry is valid, settles it with BspFpsSnapToGround. BspFpsSpawnDeOverlap works on a player
 * record and a box list handed in by the caller, raising the feet until no box holds them. Both
 * reach the level only through the raycast callback and its context.
 */
#include "fps/bsp_fps_spawn.h"

#include <cmath>

#include "core/log.h"
#include "fps/bsp_fps_camera.h"
#include "fps/bsp_fps_vec.h"

namespace BrackwenFrameWork {

using namespace FpsVec;

namespace {

constexpr int kMaxSpawnLifts = 8;

bool Holds(const ColliderBox& box, Vec3 p) {
    constexpr float kMargin = 0.01f;
    return p.x >= box.min.x - kMargin && p.x <= box.max.x + kMargin && p.y >= box.min.y - kMargin &&
           p.y <= box.max.y + kMargin && p.z >= box.min.z - kMargin && p.z <= box.max.z + kMargin;
}

const ColliderBox* FirstHolding(std::span<const ColliderBox> boxes, Vec3 p) {
    for (const ColliderBox& box : boxes)
        if (Holds(box, p)) return &box;
    return nullptr;
}

}  // namespace

BspFpsLevelStart BspFpsFindLevelStart(const BspScene& scene, BspFpsRaycastFn raycast, void* raycastContext) {
    BspFpsLevelStart start;
    start.zUp = scene.zUp;
    const BspMetaEntity* entity = nullptr;
    if (scene.meta) {
        for (const BspMetaEntity& e : scene.meta->entities) {
            if (e.type == 1) {
                entity = &e;
                break;
            }
        }
    }
    if (!entity) {
        // Without a start entity, found stays false and the player record keeps its defaults.
        // Callers must test found first.
        start.error = scene.metaPath
                          ? "Missing playerStart entity (type=1) in VHBSP_META1: " + scene.metaPath->string()
                          : std::string("Missing playerStart entity (type=1) in VHBSP_META1 (meta sidecar not found)");
        return start;
    }
    start.found = true;
    Vec3 pos = Add(entity->pos, entity->offset);
    if (entity->yOffset != 0.0f || std::isnan(entity->yOffset)) (scene.zUp ? pos.z : pos.y) += entity->yOffset;
    start.player.pos = pos;
    start.yaw = entity->yawDeg * 0.017453292f;
    if (scene.level.view.valid) {
        const Vec3 up = scene.zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        BspFpsSnapToGround(start.player, up, scene.worldMin, scene.worldMax, raycast, raycastContext);
    }
    return start;
}

int BspFpsSpawnDeOverlap(BspFpsPlayerState& player, Vec3 up, std::span<const ColliderBox> boxes, bool levelLoaded,
                         Vec3 worldMin, Vec3 worldMax, BspFpsRaycastFn raycast, void* raycastContext) {
    if (boxes.empty()) return 0;
    int lifts = 0;
    while (lifts < kMaxSpawnLifts) {
        const ColliderBox* box = FirstHolding(boxes, player.pos);
        if (!box) break;
        // The feet go 0.35 above the box top, clear of the 0.01 margin, so the same box cannot
        // hold them on the next scan. With boxes spanning 0 to 1 and 1.2 to 2 along up, feet at
        // 0.5 go to 1.35, then to 2.35.
        player.pos = WithUp(player.pos, up, Dot(box->max, up) + 0.35f);
        player.vUp = 0.0f;
        player.onGround = false;
        ++lifts;
    }
    if (lifts > 0 && levelLoaded) {
        // The snap sees only the level, not the boxes: landing back inside one
        // would undo the lifts, so such a landing is not taken.
        BspFpsPlayerState snapped = player;
        // The snap works on a copy, so a refused landing leaves the lifted player as it was.
        if (BspFpsSnapToGround(snapped, up, worldMin, worldMax, raycast, raycastContext) &&
            !FirstHolding(boxes, snapped.pos))
            player = snapped;
        VYR_Log("FPS session spawn de-overlap applied: pos=(%.3f, %.3f, %.3f)", player.pos.x, player.pos.y,
                player.pos.z);
    }
    return lifts;
}

}  // namespace BrackwenFrameWork
