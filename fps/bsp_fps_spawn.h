#pragma once
// Placing the player at a level's start: the start read from the META
// document, and the de-overlap that lifts a start out of collider boxes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bspscene/bsp_scene.h"
#include "fps/bsp_fps_move.h"

namespace BrackwenFrameWork {

// The start of a loaded scene: the player record to begin with, its view
// angles and the level's up axis; or the reason there is none.
struct BspFpsLevelStart {
    bool found = false;
    std::string error;
    bool zUp = false;
    BspFpsPlayerState player;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The first META entity of type 1, with its offsets, snapped to the level's
// ground (props ignored) when the level is loaded.
BspFpsLevelStart BspFpsFindLevelStart(const BspScene& scene, BspFpsRaycastFn raycast, void* raycastContext);

// Lifts the feet above each collider box that holds them (bounds widened by
// 0.01), scanning again from the first box after each lift, at most 8 times.
// After a lift, when the level is loaded, the feet are snapped to the ground
// and the position logged. Returns the number of lifts.
int BspFpsSpawnDeOverlap(BspFpsPlayerState& player, Vec3 up, std::span<const ColliderBox> boxes, bool levelLoaded,
                         Vec3 worldMin, Vec3 worldMax, BspFpsRaycastFn raycast, void* raycastContext);

}  // namespace BrackwenFrameWork
