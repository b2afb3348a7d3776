/*
 * Lets the first-person player take hold of a dynamic physics body, carry it in front of the eye,
 * turn it, drop it or throw it. A pickup chooses a body, writes its id and hold distance through
 * the pointers of the host state, and has applyHeldDynamic put it in place; that function reads
 * the same two values again whenever it is called. A held id below 0 means that nothing is held.
 * While a body is carried, one bit of its collision mask is cleared, and drop and throw set it
 * again. Functions here return false or an empty candidate on failure and write most of the
 * reasons to the log.
 */
#include "fps/bsp_fps_pickup.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/log.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_fps_vec.h"
#include "fps/dynamic_interaction.h"
#include "physics/body_shape.h"

namespace BrackwenFrameWork {

using namespace FpsVec;

namespace {

constexpr float kReach = 4.5f;       // furthest pickup, and the largest hold from a pickup
constexpr float kMinAimDot = 0.45f;  // about 63 degrees off forward
// A body centre may lie this far behind the surface the ray meets and still count as visible.
constexpr float kOcclusionSlack = 0.12f;
constexpr float kHoldGap = 0.45f + 0.2f;  // between the body's front and the eye
// Matters only for bodies reaching less than 0.1 toward the eye: an extent of 0.05 gives 0.05 +
// 0.65 = 0.70, which is raised to 0.75.
constexpr float kMinHold = 0.75f;
// Added to the body's bounding radius and measured from the feet point, not from the eye.
constexpr float kPlayerClearance = 0.45f + 0.12f;
constexpr float kDefaultShapeSize = 0.25f;  // a body without a description
// A mask value to be or-ed in or masked out, not a bit index.
constexpr uint32_t kHeldMaskBit = 2u;

// Ids are carried as signed 64-bit numbers so that a negative one can mean none; the cast to
// unsigned keeps the bits of the id.
EntityId ToEntity(int64_t id) { return EntityIdFromU64(static_cast<uint64_t>(id)); }
unsigned long long AsUnsigned(int64_t id) { return static_cast<unsigned long long>(id); }

// The feet point raised along the session's up vector, so it holds for Y-up and Z-up levels alike.
// The session must not be null; callers test it first.
Vec3 Eye(const ScriptBspFpsHostState& state) {
    const float height = state.cameraHeight ? *state.cameraHeight : 1.6f;
    return Add(state.session->player.pos, Scale(state.session->Up(), height));
}

Vec3 UnitOr(Vec3 v, Vec3 fallback) { return Vec3NormalizeOr(v, fallback, 0.00001f); }
Vec3 Forward(const BspFpsSession& session) { return UnitOr(session.camera.forward, {0.0f, 0.0f, 1.0f}); }
Vec3 Right(const BspFpsSession& session) { return UnitOr(session.camera.right, {1.0f, 0.0f, 0.0f}); }

// How far the body reaches out along direction from its centre.
float ForwardExtent(const DynamicPhysics& physics, EntityId id, const DynamicBodyDesc& desc, Vec3 direction) {
    // The extent follows the body's present rotation, so turning a long body can change how near
    // it may be held. A body without a known rotation is measured as unrotated.
    return BodySupportExtent(desc, physics.GetRotation(id).value_or(QuatIdentity()), direction);
}

// The hold never brings the body's front nearer the eye than this.
float MinHoldDistance(float forwardExtent) { return std::max(forwardExtent + kHoldGap, kMinHold); }

// Used for log lines and interaction events only. GetHeldDynamicDistance answers 2.0 instead when
// no distance is stored.
float HeldDistanceOrZero(const ScriptBspFpsHostState& state) { return state.heldDistance ? *state.heldDistance : 0.0f; }

// The minimum hold and the player clearance push the body away from the
// player whatever lies there, and the clip's nearest point (0.35 from the eye)
// may itself lie beyond a wall right in front of the eye: pressed against a
// wall, the body would be put on its far side, and dropped there it falls
// out of the level. So the body's centre is kept on the eye's side of the
// first surface of the level between them, margin short of it where there
// is room, at the eye where there is none: the body then overlaps the wall
// on the player's side, and the physics pushes it back toward the player.
Vec3 KeepOnEyeSide(const BspFpsSession& session, Vec3 eye, Vec3 point, float margin) {
    const Vec3 toPoint = Sub(point, eye);
    const float length = Length(toPoint);
    // A point at the eye gives no direction to cast along, and a non-finite length cannot be cast
    // at all, so the point goes back unchanged.
    if (!(length > 0.0001f) || !std::isfinite(length)) return point;
    const Vec3 dir = Scale(toPoint, 1.0f / length);
    // The ray runs past the point by the margin, so that a wall just behind the point is found
    // too.
    const WorldRaycastHit wall =
        BspFpsSession::RaycastSceneNoProps(&session.GetScene(), eye, dir, length + std::max(margin, 0.0f));
    // With the point at 2.0 and a margin of 0.31, a wall at 2.1 is nearer than 2.31 and the body
    // is drawn back to 1.79. A wall at 0.2 would give -0.11, which becomes 0, the eye itself.
    if (!wall.hit || !(wall.distance < length + margin)) return point;
    return Add(eye, Scale(dir, std::max(wall.distance - margin, 0.0f)));
}

// The reasons a candidate is refused, in the order they are tested.
enum class Rejection { None, State, NotDynamic, NotCarryable, MissingPos, Distance, Aim, Occluded };

// For the log line of a refused request; the search over all bodies reports counts per reason
// instead.
const char* RejectionName(Rejection r) {
    switch (r) {
        case Rejection::State:
            return "missing-state";
        case Rejection::NotDynamic:
            return "not-dynamic";
        case Rejection::NotCarryable:
            return "not-carryable";
        case Rejection::MissingPos:
            return "missing-pos";
        case Rejection::Distance:
            return "distance";
        case Rejection::Aim:
            return "aim";
        case Rejection::Occluded:
            return "occluded";
        case Rejection::None:
            break;
    }
    return "";
}

// The measurements are filled only as far as the tests got: distance and aim stay 0 when an
// earlier test refused the body, and hitT stays -1 unless a wall hides it.
struct CandidateTest {
    Rejection rejection = Rejection::None;
    float distance = 0.0f;
    float aim = 0.0f;
    float hitT = -1.0f;  // the occluding wall's distance
};

// The first failing test decides the reason, and the raycast comes last, so it is spent only on
// bodies that passed all the others. Distance and aim are taken to the body's position, not to its
// surface.
CandidateTest TestCandidate(const ScriptBspFpsHostState& state, EntityId id, Vec3 eye, Vec3 forward) {
    CandidateTest test;
    if (!state.entities || !state.physics) {
        test.rejection = Rejection::State;
    } else if (!state.physics->HasBody(id)) {
        test.rejection = Rejection::NotDynamic;
    } else if (!state.physics->CanCarry(id)) {
        test.rejection = Rejection::NotCarryable;
    } else if (const std::optional<Vec3> pos = state.entities->GetPosition(id); !pos) {
        test.rejection = Rejection::MissingPos;
    } else {
        const Vec3 toBody = Sub(*pos, eye);
        test.distance = Length(toBody);
        // Written as a negated range so that a NaN distance is refused as well. The lower bound
        // also protects the division below.
        if (!(test.distance > 0.0001f && test.distance <= kReach)) {
            test.rejection = Rejection::Distance;
        } else {
            test.aim = Dot(Scale(toBody, 1.0f / test.distance), forward);
            if (!(test.aim >= kMinAimDot)) {
                test.rejection = Rejection::Aim;
            } else if (state.session) {
                // The ray ends at the body's position, so walls behind the body play no part.
                const WorldRaycastHit wall =
                    state.session->RaycastWorldStatic(eye, Scale(toBody, 1.0f / test.distance), test.distance);
                // With a wall at 2.0, a body at 2.1 is accepted and one at 2.2 is refused, since
                // the limit is 2.12.
                if (wall.hit && test.distance > wall.distance + kOcclusionSlack) {
                    test.rejection = Rejection::Occluded;
                    test.hitT = wall.distance;
                }
            }
        }
    }
    return test;
}

// A named body is taken or refused on its own; a refusal does not fall back to the search for
// another one.
PickupCandidate ResolveRequested(const ScriptBspFpsHostState& state, int64_t requested, Vec3 eye, Vec3 forward) {
    const CandidateTest test = TestCandidate(state, ToEntity(requested), eye, forward);
    if (test.rejection != Rejection::None) {
        VYR_Log("[pickup] requested=%lld rejected=%s hitT=%.3f", static_cast<long long>(requested),
                RejectionName(test.rejection), static_cast<double>(test.hitT));
        return {};
    }
    VYR_Log("[pickup] requested=%lld accepted dist=%.3f aimDot=%.3f", static_cast<long long>(requested),
            static_cast<double>(test.distance), static_cast<double>(test.aim));
    return PickupCandidate{.found = true, .id = requested, .distance = test.distance};
}

// Counts tests, not bodies: one that appears in both lists is counted twice when the first pass
// finds nothing.
struct FailCounts {
    int state = 0, notDyn = 0, carry = 0, pos = 0, dist = 0, aim = 0, occ = 0;

    void Count(Rejection r) {
        switch (r) {
            case Rejection::State:
                ++state;
                break;
            case Rejection::NotDynamic:
                ++notDyn;
                break;
            case Rejection::NotCarryable:
                ++carry;
                break;
            case Rejection::MissingPos:
                ++pos;
                break;
            case Rejection::Distance:
                ++dist;
                break;
            case Rejection::Aim:
                ++aim;
                break;
            case Rejection::Occluded:
                ++occ;
                break;
            case Rejection::None:
                break;
        }
    }
};

// Scores the bodies that pass TestCandidate and returns the highest. The physics pointer must be
// set, which ResolvePickupCandidate has checked.
PickupCandidate ResolveBest(const ScriptBspFpsHostState& state, Vec3 eye, Vec3 forward) {
    const DynamicPhysics& physics = *state.physics;
    const std::vector<DynamicBodySphere> spheres = physics.CollectBodySpheres();
    const std::vector<DynamicBodyPosition> positions = physics.CollectBodyPositions();

    // For the failure line only: what was there to pick from.
    int dyn = 0, carryable = 0;
    uint64_t nearestId = 0;
    float nearestDist = -1.0f, nearestAim = -1.0f;
    for (const DynamicBodyPosition& body : positions) {
        if (!physics.HasBody(body.entity)) continue;
        ++dyn;
        if (physics.CanCarry(body.entity)) ++carryable;
        const Vec3 toBody = Sub(body.position, eye);
        const float distance = Length(toBody);
        // A negative nearestDist means none seen yet. The nearest body is recorded whether or not
        // it could be carried, so the failure line can show what the player was probably standing
        // at.
        if (distance > 0.0001f && (nearestDist < 0.0f || distance < nearestDist)) {
            nearestId = EntityIdToU64(body.entity);
            nearestDist = distance;
            nearestAim = Dot(Scale(toBody, 1.0f / distance), forward);
        }
    }

    FailCounts fails;
    int attempts = 0;
    PickupCandidate best;
    float bestScore = 0.0f;
    const auto consider = [&](EntityId entity) {
        ++attempts;
        const CandidateTest test = TestCandidate(state, entity, eye, forward);
        if (test.rejection != Rejection::None) {
            fails.Count(test.rejection);
            return;
        }
        // Aim counts for more than nearness: a body in the middle of the view
        // wins over a nearer one at its edge.
        const float score = 3.0f * test.aim - 0.25f * test.distance;
        // Straight ahead at 4.0 the score is 3.0 - 1.0 = 2.0, while a body at 1.0 with an aim of
        // 0.5 gets 1.5 - 0.25 = 1.25 and loses. On equal scores the earlier body stays.
        if (!best.found || score > bestScore) {
            best = PickupCandidate{
                .found = true, .id = static_cast<int64_t>(EntityIdToU64(entity)), .distance = test.distance};
            bestScore = score;
        }
    };
    // The position list is tried only when no body of the sphere list passed, so a body found only
    // there never competes with an accepted one from the first list.
    for (const DynamicBodySphere& body : spheres) consider(body.entity);
    if (!best.found)
        for (const DynamicBodyPosition& body : positions) consider(body.entity);

    // In the log, obstacles is the size of the sphere list and snapshots that of the position
    // list.
    const auto obstacles = static_cast<unsigned long long>(spheres.size());
    const auto snapshots = static_cast<unsigned long long>(positions.size());
    if (best.found) {
        VYR_Log("[pickup] resolved entity=%llu dist=%.3f attempts=%d obstacles=%llu snapshots=%llu",
                AsUnsigned(best.id), static_cast<double>(best.distance), attempts, obstacles, snapshots);
        return best;
    }
    VYR_Log(
        "[pickup] resolve failed attempts=%d obstacles=%llu snapshots=%llu dyn=%d carryable=%d "
        "nearest{id=%llu dist=%.3f aim=%.3f} fail{state=%d notDyn=%d carry=%d pos=%d dist=%d aim=%d occ=%d}",
        attempts, obstacles, snapshots, dyn, carryable, static_cast<unsigned long long>(nearestId),
        static_cast<double>(nearestDist), static_cast<double>(nearestAim), fails.state, fails.notDyn, fails.carry,
        fails.pos, fails.dist, fails.aim, fails.occ);
    return {};
}

}  // namespace

// A requested id of 0 or more is tested alone; a negative one starts the search for the best body
// in view. The held state is not changed here.
PickupCandidate ResolvePickupCandidate(const ScriptBspFpsHostState& state, int64_t requested) {
    if (!state.physics) {
        VYR_Log("[pickup] resolve failed: missing dynamicPhysics");
        return {};
    }
    if (!state.session) {
        VYR_Log("[pickup] resolve failed: missing eye/fwd");
        return {};
    }
    const Vec3 eye = Eye(state);
    const Vec3 forward = Forward(*state.session);
    return requested >= 0 ? ResolveRequested(state, requested, eye, forward) : ResolveBest(state, eye, forward);
}

// Returns either the target itself or a nearer point on the line from the eye to it. Without a
// session or a usable direction the target is not clipped.
Vec3 ClipHoldPoint(const BspFpsSession* session, Vec3 eye, Vec3 target, float margin, float probeOffset) {
    const Vec3 toTarget = Sub(target, eye);
    const float length = Length(toTarget);
    if (!session || !(length > 0.0001f)) return target;
    const Vec3 dir = Scale(toTarget, 1.0f / length);

    float nearest = length;
    bool hit = false;
    // The rays share one direction and one length, so their hit distances can be compared directly
    // and the shortest one sets the clip.
    const auto cast = [&](Vec3 origin) {
        const WorldRaycastHit h = session->RaycastWorld(origin, dir, length);
        if (h.hit && h.distance < nearest) {
            nearest = h.distance;
            hit = true;
        }
    };
    cast(eye);

    // Parallel rays around the centre one catch a wall edge that the body's
    // side would touch while the centre ray slips past it.
    const float offset = std::max(probeOffset, 0.0f);
    // Without a sideways offset the eight extra rays would repeat the centre one.
    if (offset > 0.0001f) {
        const Vec3 right = Right(*session);
        const Vec3 up = session->Up();
        const Vec3 d1 = Vec3NormalizeOr(Add(right, up), right, 0.00001f);
        const Vec3 d2 = Vec3NormalizeOr(Sub(right, up), right, 0.00001f);
        // The diagonals were normalised, so these rays start at the same distance from the eye as
        // those along right and up.
        for (const Vec3 side : {right, up, d1, d2}) {
            cast(Add(eye, Scale(side, offset)));
            cast(Sub(eye, Scale(side, offset)));
        }
    }

    if (!hit || !(nearest < length)) return target;
    // The margin is at least 0.05 and the result at least 0.35 from the eye. A hit at 2.0 with a
    // margin of 0.31 gives 1.69; a hit at 0.5 would give 0.19 and is raised to 0.35, which leaves
    // less than the margin to the wall.
    return Add(eye, Scale(dir, std::max(nearest - std::max(margin, 0.05f), 0.35f)));
}

// The flag is the state of the mask bit, not of the hold: false when a body is taken, true when it
// is let go. The other mask bits are kept. Returns false when there is no physics or no
// description to change.
bool SetHeldCollisionBit(DynamicPhysics* physics, EntityId id, bool on) {
    if (!physics) return false;
    std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(id);
    if (!desc) return false;
    const uint32_t mask = on ? (desc->collisionMask | kHeldMaskBit) : (desc->collisionMask & ~kHeldMaskBit);
    // applyHeldDynamic clears the bit on each placing, so an unchanged mask is a success and the
    // description is not written again.
    if (mask == desc->collisionMask) return true;
    desc->collisionMask = mask;
    return physics->SetBodyDesc(id, *desc);
}

bool PickupDynamicObject(const ScriptBspFpsHostState& state, int64_t requested) {
    if (!state.physics || !state.heldObjectId) {
        VYR_Log("[pickup] pickupDynamicObject blocked: missing physics or held-state ptr");
        return false;
    }
    // One body at a time: the held one must be dropped or thrown before another can be taken.
    if (*state.heldObjectId >= 0) {
        VYR_Log("[pickup] pickupDynamicObject blocked: already holding id=%lld",
                static_cast<long long>(*state.heldObjectId));
        return false;
    }
    VYR_Log("[pickup] pickupDynamicObject begin requested=%lld", static_cast<long long>(requested));
    const PickupCandidate candidate = ResolvePickupCandidate(state, requested);
    if (!candidate.found) {
        VYR_Log("[pickup] pickupDynamicObject failed: no resolvable candidate (requested=%lld)",
                static_cast<long long>(requested));
        return false;
    }
    *state.heldObjectId = candidate.id;

    if (state.heldDistance) {
        // Held a little nearer than it lay, never inside the minimum hold and
        // never beyond reach.
        float extent = kDefaultShapeSize;
        const EntityId entity = ToEntity(candidate.id);
        if (const std::optional<DynamicBodyDesc> desc = state.physics->GetBodyDesc(entity); desc && state.session)
            extent = ForwardExtent(*state.physics, entity, *desc, Forward(*state.session));
        // A body 3.0 away is held at 2.7. One at 0.8 with an extent of 0.25 would come to 0.72 and
        // is raised to its minimum hold of 0.9.
        const float closer = 0.9f * candidate.distance;
        *state.heldDistance = closer > kReach ? kReach : std::max(closer, MinHoldDistance(extent));
    }

    // The id and distance must be stored before this call, which reads both. If the placing fails
    // the id goes back to -1, or the next pickup would be refused as already holding.
    if (!applyHeldDynamic(state)) {
        *state.heldObjectId = -1;
        VYR_Log("[pickup] pickupDynamicObject failed: applyHeldDynamic failed id=%llu", AsUnsigned(candidate.id));
        return false;
    }
    VYR_Log("[pickup] pickupDynamicObject success id=%llu holdDistance=%.3f pickupDistance=%.3f",
            AsUnsigned(candidate.id), static_cast<double>(HeldDistanceOrZero(state)),
            static_cast<double>(candidate.distance));
    PostDynamicInteraction("pickup", candidate.id, 1.0f, 0.0f, candidate.distance);
    return true;
}

// Puts the held body on the view line and stops its motion. The point is corrected in a fixed
// order: clipped at walls, pushed out to the minimum hold, pushed clear of the player, then kept
// on the eye's side of the level. A later step may undo an earlier one, so changing the order
// changes which rule wins.
bool applyHeldDynamic(const ScriptBspFpsHostState& state) {
    if (!state.session || !state.entities || !state.physics || !state.heldObjectId) {
        VYR_Log("[pickup] applyHeldDynamic failed: missing state pointers");
        return false;
    }
    const int64_t id = *state.heldObjectId;
    if (id < 0) {
        VYR_Log("[pickup] applyHeldDynamic skipped: no held entity");
        return false;
    }
    const EntityId entity = ToEntity(id);
    // The body may have gone since it was picked up. Clearing the id ends the hold, so that later
    // calls do not keep asking for it.
    if (!state.physics->HasBody(entity)) {
        VYR_Log("[pickup] applyHeldDynamic failed: held entity missing in dynamic set id=%llu", AsUnsigned(id));
        *state.heldObjectId = -1;
        return false;
    }
    (void)SetHeldCollisionBit(state.physics, entity, false);

    const BspFpsSession& session = *state.session;
    const Vec3 eye = Eye(state);
    const Vec3 forward = Forward(session);
    float radius = kDefaultShapeSize;
    float extent = kDefaultShapeSize;
    // The radius serves the margins and the player clearance, whatever the rotation; the extent
    // along the view serves only the minimum hold.
    if (const std::optional<DynamicBodyDesc> desc = state.physics->GetBodyDesc(entity)) {
        radius = BodyBoundingRadius(*desc);
        extent = ForwardExtent(*state.physics, entity, *desc, forward);
    }

    const float minHold = MinHoldDistance(extent);
    float hold = 0.0f;
    // A distance below the minimum is raised and stored. What the walls take off further down is
    // not stored, so the body moves back out to the full hold once the way is free.
    if (state.heldDistance) {
        hold = *state.heldDistance > minHold ? *state.heldDistance : minHold;
        *state.heldDistance = hold;
    } else {
        // The same default that GetHeldDynamicDistance reports.
        hold = std::max(2.0f, minHold);
    }

    // A radius of 0.25 gives a margin of 0.31; the floor of 0.15 applies to radii below 0.09.
    const float margin = std::max(radius + 0.06f, 0.15f);
    Vec3 point = ClipHoldPoint(&session, eye, Add(eye, Scale(forward, hold)), margin, 0.7f * radius);
    // A wall close ahead would pull the body into the player's face: keep the
    // minimum hold even if the body then touches the wall, as long as the
    // wall leaves room for it (the last step below).
    if (Dot(Sub(point, eye), forward) < minHold) point = Add(eye, Scale(forward, minHold));

    // So that the body does not overlap the player whatever the view.
    const Vec3 feet = session.player.pos;
    // Looking straight down from an eye height of 1.6 with a hold of 0.9, the point lies 0.7 above
    // the feet. For a radius of 0.25 the clearance is 0.82, so the body is moved up to that
    // height.
    const Vec3 fromFeet = Sub(point, feet);
    const float reach = Length(fromFeet);
    const float clearance = radius + kPlayerClearance;
    if (reach < clearance) {
        // A point at the feet has no direction of its own, so the view direction is used to push
        // it out.
        const Vec3 away = (reach > 0.00001f && std::isfinite(reach)) ? Scale(fromFeet, 1.0f / reach) : forward;
        point = Add(feet, Scale(away, clearance));
    }
    // Last of all, so that nothing above carries the body through the level.
    point = KeepOnEyeSide(session, eye, point, margin);

    // Both calls are made before either result is tested, so the body is stopped even if it could
    // not be moved. Without the stop, speed it already had would carry it off the hold point.
    const bool placed = state.entities->SetPosition(entity, point);
    const bool stopped = state.physics->SetLinearVelocity(entity, Vec3{});
    if (placed && stopped) return true;
    VYR_Log("[pickup] applyHeldDynamic failed: setPos=%s setLinearVelocity=%s id=%llu", placed ? "ok" : "failed",
            stopped ? "ok" : "failed", AsUnsigned(id));
    return false;
}

// Releases the body where it is, without giving it a velocity. It also works when the physics is
// missing or the body is gone: the mask change then fails unheeded and the id is cleared all the
// same.
bool DropHeldDynamicObject(const ScriptBspFpsHostState& state) {
    if (!state.heldObjectId || *state.heldObjectId < 0) return false;
    const int64_t id = *state.heldObjectId;
    (void)SetHeldCollisionBit(state.physics, ToEntity(id), true);
    *state.heldObjectId = -1;
    PostDynamicInteraction("drop", id, 1.0f, 0.0f, HeldDistanceOrZero(state));
    return true;
}

// Unlike a drop, a throw needs the body to exist, since its speed is asked from the physics.
bool ThrowHeldDynamicObject(const ScriptBspFpsHostState& state, float strength) {
    if (!state.session || !state.physics || !state.heldObjectId || *state.heldObjectId < 0) return false;
    const int64_t id = *state.heldObjectId;
    const EntityId entity = ToEntity(id);
    if (!state.physics->HasBody(entity)) {
        *state.heldObjectId = -1;
        return false;
    }
    // Zero, negative and non-finite strengths count as 1. Others are limited: 0.05 becomes 0.1 and
    // 10 becomes 4, so a throw can exceed the speed the physics reports.
    const float scale = std::clamp(std::isfinite(strength) && strength > 0.0f ? strength : 1.0f, 0.1f, 4.0f);
    const float speed = state.physics->GetMaxThrowSpeed(entity) * scale;
    // The stored forward, not normalised, and a little lift so that a throw
    // along the floor still clears it.
    const Vec3 velocity = Add(Scale(state.session->camera.forward, speed), Scale(state.session->Up(), 0.2f * speed));
    // The velocity is set before the hold is given up, so a failure here leaves the body held with
    // its mask bit still cleared.
    if (!state.physics->SetLinearVelocity(entity, velocity)) return false;
    (void)SetHeldCollisionBit(state.physics, entity, true);
    *state.heldObjectId = -1;
    PostDynamicInteraction("throw", id, scale, speed, HeldDistanceOrZero(state));
    return true;
}

// Turns the body about the player's axes: yaw about up, pitch about the camera's right, roll about
// its forward. The body is not placed again here; the next applyHeldDynamic takes its new extent
// into account.
bool RotateHeldDynamicObject(const ScriptBspFpsHostState& state, float yaw, float pitch, float roll) {
    if (!state.session || !state.physics || !state.heldObjectId || *state.heldObjectId < 0) return false;
    const int64_t id = *state.heldObjectId;
    const EntityId entity = ToEntity(id);
    const std::optional<Quat> current = state.physics->GetRotation(entity);
    if (!current || !std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll)) return false;
    // Too small a turn to apply: it succeeds without touching the body or posting an event.
    if (std::fabs(yaw) < 0.000001f && std::fabs(pitch) < 0.000001f && std::fabs(roll) < 0.000001f) return true;

    const BspFpsSession& session = *state.session;
    const Quat delta = QuatNormalize(
        QuatMultiply(QuatMultiply(QuatFromAxisAngle(session.Up(), yaw), QuatFromAxisAngle(Right(session), pitch)),
                     QuatFromAxisAngle(Forward(session), roll)));
    // The turn is multiplied on the left of the present rotation, so it acts about the player's
    // axes rather than the body's own. Normalising keeps rounding errors from building up over
    // many small turns.
    if (!state.physics->SetRotation(entity, QuatNormalize(QuatMultiply(delta, *current)))) return false;
    PostDynamicInteraction("rotate", id, 1.0f, 0.0f, 0.0f);
    return true;
}

// Stores a distance between 0.5 and 5.0. With nothing held it lasts only until the next successful
// pickup choice, which overwrites it.
bool SetHeldDynamicDistance(const ScriptBspFpsHostState& state, float distance) {
    if (!state.heldDistance || !std::isfinite(distance)) return false;
    *state.heldDistance = std::clamp(distance, 0.5f, 5.0f);
    // The held body moves at once, and the placing may raise the stored value again to the body's
    // minimum hold. The result is then that of the placing.
    if (state.heldObjectId && *state.heldObjectId >= 0) return applyHeldDynamic(state);
    return true;
}

float GetHeldDynamicDistance(const ScriptBspFpsHostState& state) {
    return state.heldDistance ? *state.heldDistance : 2.0f;
}

// Not a pure query: when the body no longer exists, the held id is cleared as well. Without
// physics the id cannot be checked and is returned as it stands.
int64_t GetHeldDynamicObjectId(const ScriptBspFpsHostState& state) {
    if (!state.heldObjectId || *state.heldObjectId < 0) return -1;
    const int64_t id = *state.heldObjectId;
    if (state.physics && !state.physics->HasBody(ToEntity(id))) {
        VYR_Log("[pickup] held id cleared: dynamic entity missing id=%llu", AsUnsigned(id));
        *state.heldObjectId = -1;
        return -1;
    }
    return id;
}

// Answers for any body, held or not; a negative id or missing physics gives 0.
float GetDynamicObjectMaxThrowSpeed(const ScriptBspFpsHostState& state, int64_t id) {
    if (!state.physics || id < 0) return 0.0f;
    return state.physics->GetMaxThrowSpeed(ToEntity(id));
}

}  // namespace BrackwenFrameWork
