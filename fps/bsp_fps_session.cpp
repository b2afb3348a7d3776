#include "fps/bsp_fps_session.h"

namespace BrackwenFrameWork {

WorldRaycastHit BspFpsSession::RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance) const {
    if (!levelLoaded_) return WorldRaycastHit{};
    return scene_.RaycastWorld(origin, direction, maxDistance, true);
}

}  // namespace BrackwenFrameWork
