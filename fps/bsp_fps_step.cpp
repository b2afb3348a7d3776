// One frame of the first-person session.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bspscene/bsp_scene_helpers.h"
#include "core/ascii_text.h"
#include "core/log.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_fps_triggers.h"
#include "fps/bsp_fps_vec.h"

namespace BrackwenFrameWork {

using namespace FpsVec;

namespace {

// Longest time one step may advance. A frame of 0.2 s moves the session by 0.05 s, so a hitch
// slows play instead of carrying the player far in one move.
constexpr float kMaxStep = 0.05f;
constexpr float kGroundMissLogInterval = 0.25f;
// Smallest up part of a surface normal that counts as ground for safe positions and recovery. For
// a unit normal, 0.35 is a slope of about 69.5 degrees.
constexpr float kWalkableNormalUp = 0.35f;

bool IsLadderAt(const BspMetaEntity& entity, bool zUp, Vec3 pos) {
    return entity.halfExtents && vh::core::ToLowerAscii(entity.kind) == "ladder" &&
           TriggerBoxContains(entity, zUp, pos);
}

}  // namespace

// The ladder's vertical move meets floors and ceilings as the movement's own
// vertical motion does: rays from the feet (down) or from below the head (up)
// at the centre and four points around it, and the feet stop on the nearest
// surface, or the head 0.05 under it.
Vec3 BspFpsSession::LadderMove(Vec3 pos, float d) const {
    const Vec3 up = Up();
    const float start = Dot(pos, up);
    // Written as a negated test so that a NaN move, like a zero one, returns the position
    // unchanged.
    if (!(std::fabs(d) > 0.0f)) return pos;
    const Vec3 side = Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 across = Cross(up, side);
    // Keeps the outer rays inside the body: a radius of 0.3 gives 0.21, while 0.4 would give 0.28
    // and is held to 0.22.
    const float m = std::min(tuning.radius * 0.7f, 0.22f);
    const Vec3 offsets[] = {Vec3{}, Scale(side, m), Scale(side, -m), Scale(across, m), Scale(across, -m)};
    float target = start + d;
    if (d < 0.0f) {
        constexpr float kAbove = 0.06f;  // a floor the feet rest on is met, not started under
        for (const Vec3& offset : offsets) {
            const Vec3 origin = WithUp(Add(pos, offset), up, start + kAbove);
            // The ray ends 0.01 below the wanted height: for d = -0.1 it is 0.17 long and starts
            // 0.06 above the feet, so it reaches 0.11 under them.
            const WorldRaycastHit hit = RaycastWorldStatic(origin, Scale(up, -1.0f), kAbove - d + 0.01f);
            if (!hit.hit || !std::isfinite(hit.distance)) continue;
            // Taking the maximum over the five rays lets the highest floor win; the feet stay
            // 0.005 above it.
            target = std::max(target, Dot(hit.point, up) + 0.005f);
        }
    } else {
        // Rays start 0.1 below the head and run d + 0.15, which ends 0.05 above the head's new
        // height, the gap kept under a ceiling.
        const float eye = start + tuning.height - 0.1f;
        for (const Vec3& offset : offsets) {
            const Vec3 origin = WithUp(Add(pos, offset), up, eye);
            const WorldRaycastHit hit = RaycastWorldStatic(origin, up, d + 0.15f);
            if (!hit.hit || !std::isfinite(hit.distance)) continue;
            // The inner max with start means a ceiling already too close stops the climb but does
            // not push the feet down.
            target = std::min(target, std::max(Dot(hit.point, up) - tuning.height - 0.05f, start));
        }
    }
    return WithUp(pos, up, target);
}

void BspFpsSession::StepFromAxes(float dt, float moveX, float moveY, float moveUp, bool sprint) {
    BspFpsSessionInput input;
    input.moveX = moveX;
    input.moveY = moveY;
    const bool upPressed = moveUp > 0.5f;
    if (noclip) {
        input.moveUp = moveUp;
    } else if (upPressed && !upHeld) {
        // Only a fresh press fills the jump buffer; holding the key does not refill it. A buffer
        // already longer than 0.15 is kept.
        player.jumpBuffer = std::max(0.15f, player.jumpBuffer);
    }
    // Updated in noclip too, so a key still held when noclip ends is not taken for a new press.
    upHeld = upPressed;
    input.sprint = sprint;
    Step(dt, input);
}

void BspFpsSession::Step(float dt, const BspFpsSessionInput& input) {
    // A zero, negative or NaN time step changes nothing.
    if (!(dt > 0.0f)) return;
    dt = std::min(dt, kMaxStep);

    scene_.UpdateSkinnedProps(dt);
    scene_.UpdateMovementControllers(dt);

    if (groundMissLogCooldown > 0.0f) groundMissLogCooldown = std::max(groundMissLogCooldown - dt, 0.0f);
    camera.SetZUp(zUp);
    const Vec3 up = Up();

    // Walking speed follows the level's size: a radius of 1000 gives 20, and a radius of 250 or
    // less gives the minimum of 5. Sprint doubles the result.
    float speed = std::max(scene_.worldRadius * 0.02f, 5.0f);
    if (input.sprint) speed *= 2.0f;

    bool onLadder = false;
    float climb = 0.0f;
    if (scene_.meta) {
        for (const BspMetaEntity& entity : scene_.meta->entities) {
            if (!IsLadderAt(entity, zUp, player.pos)) continue;
            onLadder = true;
            // Both the up and the forward axis climb; the clamp keeps pressing both from climbing
            // faster than one.
            climb = std::clamp(input.moveUp + input.moveX, -1.0f, 1.0f);
            break;
        }
    }

    // On a ladder the forward axis is spent on climbing, so no sideways or forward wish remains.
    float wishForward = onLadder ? 0.0f : input.moveX;
    float wishRight = onLadder ? 0.0f : input.moveY;
    const float wishLength = std::sqrt(wishForward * wishForward + wishRight * wishRight);
    // Scales the wish to length 1, so a diagonal (1, 1) becomes about (0.707, 0.707) and is no
    // faster than straight ahead. The threshold avoids dividing by zero.
    if (wishLength > 1e-6f) {
        wishForward /= wishLength;
        wishRight /= wishLength;
    }

    const bool fly = noclip || !IsLevelLoaded();
    BspFpsMoveResult result;
    const BspFpsMoveInput move{.forward = wishForward,
                               .right = wishRight,
                               .up = input.moveUp,
                               .speed = speed,
                               .fly = fly,
                               .climbing = onLadder && climb > 0.0f};
    BspFpsMove(result, tuning, player, move, dt, up, camera.forward, camera.right, &MovementRaycastCallback, this,
               &FaceNormalCallback, this);

    // Runs after BspFpsMove and overrides its vertical state, so fall speed does not build up on a
    // ladder. At speed 5 and full climb, a 0.05 s step moves 0.2125.
    if (onLadder && !fly) {
        const float d = std::max(speed * 0.85f, 1.0f) * climb * dt;
        player.pos = LadderMove(player.pos, d);
        player.vUp = 0.0f;
        player.onGround = false;
        player.stepHoldTime = 0.0f;
        player.airTime = 0.0f;
    }

    // Volumes are tested at the position after the ladder move, and before the fly return, so they
    // also fire in noclip.
    if (scene_.meta) RunTriggerVolumes(dt);
    if (fly) return;

    if (debugGroundProbes && result.groundMiss && groundMissLogCooldown <= 0.0f) {
        groundMissLogCooldown = kGroundMissLogInterval;
        char line[512];  // longer lines are cut at 511 characters
        std::snprintf(line, sizeof line,
                      "GROUND_MISS up=%s wasOnGround=%s pos=(%.3f,%.3f,%.3f) prevUp=%.3f newUp=%.3f velUp=%.3f "
                      "castStartUp=%.3f castLen=%.3f fallDist=%.3f",
                      zUp ? "Z" : "Y", result.wasOnGround ? "true" : "false", static_cast<double>(player.pos.x),
                      static_cast<double>(player.pos.y), static_cast<double>(player.pos.z),
                      static_cast<double>(result.prevUp), static_cast<double>(result.newUp),
                      static_cast<double>(result.velUp), static_cast<double>(result.castStartUp),
                      static_cast<double>(result.castLen), static_cast<double>(result.fallDist));
        VYR_Log("%s", line);
        AppendLineToTextFile("VantaHollow_PosLog.txt", line);
        AppendLineToTextFile("bin/VantaHollow_PosLog.txt", line);
    }

    if (!IsFinite(player.pos)) {
        // Never the place recovery returns to.
        Recover("nan");
        return;
    }

    // Ground that only the height hold reports may be a gap: recording it
    // would send every recovery back over the hole.
    if (player.onGround && player.stepHoldTime <= 0.0f) {
        RecordSafePos();
    } else {
        // In the air or on a held height, walkable ground up to 1.2 below the feet still makes the
        // position a safe one.
        const WorldRaycastHit below = RaycastWorldStatic(Add(player.pos, Scale(up, 0.05f)), Scale(up, -1.0f), 1.25f);
        if (below.hit && Dot(below.normal, up) > kWalkableNormalUp) RecordSafePos();
    }

    // The recovery height lies below the level's lowest bound by 5% of its radius, at least 2: a
    // radius of 100 gives 5.
    const float floor = (zUp ? scene_.worldMin.z : scene_.worldMin.y) - std::max(scene_.worldRadius * 0.05f, 2.0f);
    const WorldRaycastHit ground = RaycastWorldStatic(Add(player.pos, Scale(up, 0.05f)), Scale(up, -1.0f), 3.0f);
    const bool groundNear = ground.hit && Dot(ground.normal, up) > kWalkableNormalUp;
    // Being below that height is not enough: walkable ground up to 2.95 under the feet prevents
    // the recovery.
    if (Dot(player.pos, up) < floor && !groundNear) Recover("belowWorld");
}

}  // namespace BrackwenFrameWork
