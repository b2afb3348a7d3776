#pragma once
// BspFpsCamera: two view angles turned into the forward and right vectors
// that the movement, the renderer and pickup use, for either up axis; mouse
// look while the right button is held. Also the ground snap, which drops a
// position onto the first surface below it, and the placement at a start
// that recovery uses.

#include <cstdint>
#include <optional>

#include "fps/bsp_fps_move.h"
#include "physics/physics_math.h"

struct VYR_Window;

namespace BrackwenFrameWork {

struct BspFpsMouseLook {
    bool active = false;  // the right button is held
    bool hasLast = false;
    int32_t lastX = 0;  // last cursor position in window pixels
    int32_t lastY = 0;
    float sensitivity = 0.0025f;  // radians per pixel
    float pitchLimit = 1.45f;
};

class BspFpsCamera {
public:
    bool zUp = false;
    float yaw = 0.0f;    // radians, not wrapped
    float pitch = 0.0f;  // radians, positive looks up
    float pitchLimit = 1.45f;
    Vec3 forward{0.0f, 0.0f, 1.0f};  // until the first basis computation
    Vec3 right{1.0f, 0.0f, 0.0f};    // what the picture shows on its right, horizontal
    BspFpsMouseLook mouseLook;

    void SetZUp(bool flag);
    // The pitch is clamped to [-pitchLimit, pitchLimit]; the yaw kept as given.
    void SetAngles(float newYaw, float newPitch);
    // Turns the view by the motion since the last one while the right button
    // is held: the move event's own motion when (x, y) is the move the window
    // handed out last, else the distance from the last position. With a
    // window, recentres the cursor and counts the next position from there.
    void OnMouseMotion(int32_t x, int32_t y, VYR_Window* window);
    void UpdateBasis();
};

// Drops the feet onto the first surface below them (FirstSurfaceBelow: from a
// little above the feet, passing an underside met within that lift), so a
// player put in a roofed room stands on its floor. With nothing below, the
// highest surface of the column below the top of the world box. The raycast
// must report each face's own normal. False, and nothing changed, without a
// raycast or without a hit.
bool BspFpsSnapToGround(BspFpsPlayerState& player, Vec3 up, Vec3 worldMin, Vec3 worldMax, BspFpsRaycastFn raycast,
                        void* raycastContext);

struct BspFpsStart {
    std::optional<Vec3> pos;  // none: the world box centre, angles kept
    float yaw = 0.0f;
    float pitch = 0.0f;
};

struct BspFpsPlacement {
    bool startUsed = false;
    bool snapped = false;
};

// Resets the vertical motion, moves the feet to the start (or the world
// centre) and snaps them to the ground.
BspFpsPlacement BspFpsPlaceAtStart(BspFpsPlayerState& player, float& yaw, float& pitch, Vec3 up,
                                   const BspFpsStart& start, Vec3 worldMin, Vec3 worldMax, Vec3 worldCenter,
                                   BspFpsRaycastFn raycast, void* raycastContext);

}  // namespace BrackwenFrameWork
