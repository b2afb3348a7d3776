#pragma once
// BrackwenFrameWork::BspFpsSession: the first-person session over one BSP
// level, held by value in the game layer. The session's loading, stepping and
// player arrive with the first-person mode; until then no level is loaded.

#include "bspscene/bsp_scene.h"
#include "physics/physics_math.h"

namespace BrackwenFrameWork {

class BspFpsSession {
public:
    BspFpsSession() = default;
    BspFpsSession(const BspFpsSession&) = delete;
    BspFpsSession& operator=(const BspFpsSession&) = delete;

    bool IsLevelLoaded() const { return levelLoaded_; }
    const BspScene& GetScene() const { return scene_; }
    BspScene& GetScene() { return scene_; }

    // The ray against the loaded level, props included; a miss without a level.
    WorldRaycastHit RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance) const;

private:
    bool levelLoaded_ = false;
    BspScene scene_;
};

}  // namespace BrackwenFrameWork
