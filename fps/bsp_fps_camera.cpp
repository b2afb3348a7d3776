#include "fps/bsp_fps_camera.h"

#include <algorithm>
#include <cmath>

#include "bspscene/bsp_prop_placement.h"
#include "fps/bsp_fps_vec.h"
#include "platform/vyr_platform.h"
#include "render3d/view_right.h"

namespace BrackwenFrameWork {

using namespace FpsVec;

void BspFpsCamera::SetZUp(bool flag) {
    zUp = flag;
    UpdateBasis();
}

void BspFpsCamera::SetAngles(float newYaw, float newPitch) {
    yaw = newYaw;
    pitch = std::clamp(newPitch, -pitchLimit, pitchLimit);
    UpdateBasis();
}

void BspFpsCamera::OnMouseMotion(int32_t x, int32_t y, VYR_Window* window) {
    BspFpsMouseLook& look = mouseLook;
    if (look.active) {
        if (!look.hasLast) {
            // The first motion after the button only sets the reference point.
            look.lastX = x;
            look.lastY = y;
            look.hasLast = true;
        } else {
            // A move event's own motion, when (x, y) is the move being
            // handled: the events queued in one frame all left the cursor
            // before it was put back in the middle, so their positions,
            // measured from the middle, would count every earlier event of
            // the frame again. A position with no such event (a script's
            // own) counts from the last one.
            int measuredX = 0;
            int measuredY = 0;
            const bool measured = VYR_TakeMouseMotion(window, x, y, &measuredX, &measuredY);
            const int64_t dx = measured ? measuredX : static_cast<int64_t>(x) - look.lastX;
            const int64_t dy = measured ? measuredY : static_cast<int64_t>(y) - look.lastY;
            look.lastX = x;
            look.lastY = y;
            // Yaw turns +x toward +y in a Z-up level, which the right-handed
            // view shows as a turn to the left; toward +z in a Y-up level, a
            // turn to the right. The mouse turns the view the way it moves.
            const float turn = static_cast<float>(dx) * look.sensitivity;
            yaw += zUp ? -turn : turn;
            pitch -= static_cast<float>(dy) * look.sensitivity;
            pitch = std::clamp(pitch, -look.pitchLimit, look.pitchLimit);
            int centreX = 0;
            int centreY = 0;
            if (window && VYR_CenterMouseCursor(window, &centreX, &centreY)) {
                look.lastX = centreX;
                look.lastY = centreY;
            }
        }
    }
    pitch = std::clamp(pitch, -pitchLimit, pitchLimit);
    UpdateBasis();
}

void BspFpsCamera::UpdateBasis() {
    const float cp = std::cos(pitch);
    const float sp = std::sin(pitch);
    const float cy = std::cos(yaw);
    const float sy = std::sin(yaw);
    forward = zUp ? Vec3{cy * cp, sy * cp, sp} : Vec3{cy * cp, sp, sy * cp};
    // Taken from the view matrix's own rule, so strafing, carrying and
    // everything else that goes "right" goes where the picture's right is.
    right = ViewRight(forward, zUp ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f});
}

bool BspFpsSnapToGround(BspFpsPlayerState& player, Vec3 up, Vec3 worldMin, Vec3 worldMax, BspFpsRaycastFn raycast,
                        void* raycastContext) {
    if (!raycast) return false;
    const float top = Dot(worldMax, up);
    const float bottom = Dot(worldMin, up);
    // The floor under where the player is put, not the highest surface of the
    // column: in a roofed room that would be the roof, and a start authored
    // on a balcony stays on the balcony.
    WorldRaycastHit hit = FirstSurfaceBelow(player.pos, up, bottom, raycast, raycastContext);
    if (!hit.hit) {
        // Nothing below (a position given under the level): the highest
        // surface of the column, from a little below the top of the world so
        // that a ceiling face at the very top is not the first thing met.
        const float h = std::max(top - bottom, 0.0f);
        const float start = std::max(top - std::max(h * 0.01f, 0.25f), bottom);
        hit = raycast(raycastContext, WithUp(player.pos, up, start), Scale(up, -1.0f), h + 20.0f);
    }
    if (!hit.hit || !std::isfinite(hit.distance)) return false;
    player.pos = WithUp(player.pos, up, Dot(hit.point, up));
    player.vUp = 0.0f;
    player.onGround = true;
    return true;
}

BspFpsPlacement BspFpsPlaceAtStart(BspFpsPlayerState& player, float& yaw, float& pitch, Vec3 up,
                                   const BspFpsStart& start, Vec3 worldMin, Vec3 worldMax, Vec3 worldCenter,
                                   BspFpsRaycastFn raycast, void* raycastContext) {
    player.vUp = 0.0f;
    player.onGround = false;
    player.stepHoldTime = 0.0f;
    player.jumpBuffer = 0.0f;
    player.airTime = 0.0f;
    BspFpsPlacement placement;
    if (start.pos) {
        player.pos = *start.pos;
        yaw = start.yaw;
        pitch = start.pitch;
        placement.startUsed = true;
    } else {
        player.pos = worldCenter;
    }
    placement.snapped = BspFpsSnapToGround(player, up, worldMin, worldMax, raycast, raycastContext);
    return placement;
}

}  // namespace BrackwenFrameWork
