#pragma once
// Pickup, carry and throw of the physics world's bodies by the first-person
// player. The held-object state (held id, hold distance, camera height) and
// the engine objects it needs come through the game layer's host-state
// record; any pointer may be missing, and every operation then refuses with
// a "[pickup]" log line instead of failing loudly. Nothing here throws.
//
// While a body is held its collisionMask lacks bit 1 (value 2), so it does
// not knock into the other bodies it is carried through; drop and throw give
// the bit back. The eye is the player's feet raised by the camera height
// along the level's up axis; forward is the camera's, normalised.
//
// Successful pickups, drops, throws and turns post the interaction
// notifications on the process-wide hub. Main thread only.

#include <cstdint>

#include "core/vec3.h"
#include "fps/script_host_states.h"

namespace BrackwenFrameWork {

struct PickupCandidate {
    bool found = false;
    int64_t id = -1;
    float distance = 0.0f;  // from the eye
};

// A requested id (>= 0) is checked and accepted or rejected with a reason;
// -1 picks the best-scoring body within reach and aim that no wall hides.
PickupCandidate ResolvePickupCandidate(const ScriptBspFpsHostState& state, int64_t requested);

// The target pulled back toward the eye to keep a body of the given margin
// out of the world; probeOffset widens the test by eight parallel rays.
Vec3 ClipHoldPoint(const BspFpsSession* session, Vec3 eye, Vec3 target, float margin, float probeOffset);

// Sets or clears collisionMask bit 1; true when the mask already was so.
bool SetHeldCollisionBit(DynamicPhysics* physics, EntityId id, bool on);

bool PickupDynamicObject(const ScriptBspFpsHostState& state, int64_t requested);
// Places the held body in front of the eye; run after every session step.
// The body never goes through the level: its centre stays on the eye's side
// of the first surface between them, even where that brings it nearer than
// the minimum hold or the player clearance.
bool applyHeldDynamic(const ScriptBspFpsHostState& state);
bool DropHeldDynamicObject(const ScriptBspFpsHostState& state);
// The strength scale: 1 when not finite or not above 0, then kept in [0.1, 4].
bool ThrowHeldDynamicObject(const ScriptBspFpsHostState& state, float strength);
// Radians about the level's up, the camera's right and its forward.
bool RotateHeldDynamicObject(const ScriptBspFpsHostState& state, float yaw, float pitch, float roll);
// Stored clamped to [0.5, 5]; infinity and NaN are refused.
bool SetHeldDynamicDistance(const ScriptBspFpsHostState& state, float distance);
float GetHeldDynamicDistance(const ScriptBspFpsHostState& state);
// -1 when nothing is held; a held body that has left the world is let go.
int64_t GetHeldDynamicObjectId(const ScriptBspFpsHostState& state);
float GetDynamicObjectMaxThrowSpeed(const ScriptBspFpsHostState& state, int64_t id);

}  // namespace BrackwenFrameWork
