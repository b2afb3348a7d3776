#pragma once
// BspFpsMove: one movement step of the first-person player, a vertical
// cylinder standing on its feet point. Horizontal motion with wall sliding and
// automatic step-up, jumping with a jump buffer and coyote time, gravity,
// ceiling stops, landing, ground following on walkable slopes, holding the
// height over short ground gaps, and a rescue when the player is wedged.
//
// The geometry is reached only through the raycast callback (and an optional
// face-normal lookup), and the up axis is a parameter: the up coordinate of a
// point is its dot product with the up vector, so one step serves Y-up and
// Z-up levels. All arithmetic is in 32-bit floats.

#include "bspscene/bsp_scene.h"
#include "physics/physics_math.h"

namespace BrackwenFrameWork {

struct BspFpsMoveTuning {
    float radius = 0.3f;
    float stepHeight = 0.45f;  // highest step climbed without a jump; also the ground-follow allowance
    float height = 1.75f;
    float maxWalkableSlopeDeg = 53.1301f;  // used clamped to [1, 89]
    float gravity = -20.0f;                // along up, units per second squared
    float jumpSpeed = 8.0f;
    float coyoteTime = 0.12f;  // seconds after leaving the ground that a jump or step-up is still allowed
};

struct BspFpsPlayerState {
    Vec3 pos{};  // the feet point
    float vUp = 0.0f;
    bool onGround = false;
    float stepHoldTime = 0.0f;  // seconds the height has been held without confirmed ground
    float jumpBuffer = 0.0f;    // seconds a jump request stays valid
    float airTime = 0.0f;       // seconds since the player last stood on ground
    bool hasLastGround = false;
    Vec3 lastGroundPos{};
};

struct BspFpsMoveInput {
    float forward = 0.0f;  // wish along the camera's forward
    float right = 0.0f;    // wish along the camera's right
    float up = 0.0f;       // vertical wish, free flight only
    float speed = 0.0f;    // units per second
    bool fly = false;
    // A ladder lifts the player this step: the ground probes must not put the
    // feet back on the floor the climb has just left.
    bool climbing = false;
};

// pos and velUp are always filled; the six values from prevUp to castLen only
// when a ground miss is reported.
struct BspFpsMoveResult {
    bool groundMiss = false;
    bool wasOnGround = false;
    Vec3 pos{};
    float prevUp = 0.0f;
    float newUp = 0.0f;
    float fallDist = 0.0f;
    float castStartUp = 0.0f;
    float castLen = 0.0f;
    float velUp = 0.0f;
};

// A hit whose distance is not finite counts as a miss.
using BspFpsRaycastFn = WorldRaycastHit (*)(void* context, Vec3 origin, Vec3 direction, float maxDistance);
// The normal of the hit's face; the hit's own normal when there is none.
using BspFpsFaceNormalFn = Vec3 (*)(void* context, const WorldRaycastHit& hit);

// Without a raycast the player flies. A dt that is not above 0 only reports
// the position and the vertical speed; longer steps count as 0.05 s.
void BspFpsMove(BspFpsMoveResult& result, const BspFpsMoveTuning& tuning, BspFpsPlayerState& player,
                const BspFpsMoveInput& input, float dt, Vec3 up, Vec3 cameraForward, Vec3 cameraRight,
                BspFpsRaycastFn raycast, void* raycastContext, BspFpsFaceNormalFn faceNormal, void* faceNormalContext);

}  // namespace BrackwenFrameWork
