// The world's interface: bodies and their setters and getters, the queue of
// changes made while a step runs, carrying and throwing, candidate lists.

#include "physics/dynamic_physics.h"

#include <cmath>
#include <utility>

#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

// Refuses a description that holds a NaN or infinite number, for AddBody and SetBodyDesc alike.
// Only finiteness is tested: zero and negative sizes, weights or dampings pass, so code that
// divides by them or scales with them needs its own floor.
bool IsFiniteDesc(const DynamicBodyDesc& d) {
    return IsFinite(d.halfExtents) && std::isfinite(d.radius) && std::isfinite(d.mass) &&
           std::isfinite(d.linearDamping) && std::isfinite(d.angularDamping) && std::isfinite(d.gravityScale) &&
           std::isfinite(d.restitution) && std::isfinite(d.friction) && std::isfinite(d.objectWeight) &&
           std::isfinite(d.throwMultiplier) && IsFinite(d.initialRotation);
}

}  // namespace

DynamicPhysics::DynamicPhysics(EntityRegistry* registry) : registry_(registry) {}

// Counts as a touch, so a world at rest works out its next step in full instead of replaying the
// last one.
void DynamicPhysics::SetStaticRaycast(StaticRaycastHook hook) {
    Touch();
    if (!(hook.skin >= 0.0f)) hook.skin = 0.0f;  // negative (or NaN) skin keeps no clearance
    staticRaycast_ = hook;
    // Contacts kept for sleepers were computed against the previous hook and must not be reused
    // with this one.
    keep_.Drop();
}

// The game layer passes its revision every frame: only a new one counts.
void DynamicPhysics::SetStaticWorldRevision(uint64_t revision) {
    // The test has to come before Touch: a touch every frame would keep a resting world from ever
    // replaying its step.
    if (revision == staticWorldRevision_) return;
    Touch();
    staticWorldRevision_ = revision;
    keep_.Drop();
}

// Also set every frame by the game layer; the same axis again changes nothing.
void DynamicPhysics::SetUpAxisZ(bool zUp) {
    if (zUp != upAxisZ_) {
        Touch();
        keep_.Drop();
    }
    upAxisZ_ = zUp;
    gravity_ = zUp ? Vec3{0.0f, 0.0f, -9.81f} : Vec3{0.0f, -9.81f, 0.0f};
}

// While a step runs, true means only that the addition was queued. The entity can still die before
// the queue is applied, which is why ApplyPendingCommands tests it again.
bool DynamicPhysics::AddBody(EntityId id, const DynamicBodyDesc& desc) {
    Touch();
    if (!registry_ || !registry_->IsAlive(id) || !IsFiniteDesc(desc)) return false;
    if (stepping_) {
        pendingCommands_.push_back(DynamicCommand{.kind = DynamicCommandKind::AddBody, .entity = id, .desc = desc});
        return true;
    }
    return bodies_.Insert(id, desc);
}

bool DynamicPhysics::RemoveBody(EntityId id) {
    Touch();
    if (stepping_) {
        // A body whose addition is still queued counts as present, so adding and then removing it
        // within one step is accepted and both changes are applied in that order.
        if (!HasBodyIncludingPending(id)) return false;
        pendingCommands_.push_back(DynamicCommand{.kind = DynamicCommandKind::RemoveBody, .entity = id});
        return true;
    }
    return bodies_.Erase(id);
}

// Both the direct and the queued path end in StoreDesc, so a description that puts the body to
// sleep clears its velocities either way.
bool DynamicPhysics::SetBodyDesc(EntityId id, const DynamicBodyDesc& desc) {
    Touch();
    if (!IsFiniteDesc(desc)) return false;
    if (stepping_) {
        if (!HasBodyIncludingPending(id)) return false;
        pendingCommands_.push_back(DynamicCommand{.kind = DynamicCommandKind::SetDesc, .entity = id, .desc = desc});
        return true;
    }
    return StoreDesc(id, desc);
}

bool DynamicPhysics::StoreDesc(EntityId id, const DynamicBodyDesc& desc) {
    DynamicBodyDesc* stored = bodies_.FindDesc(id);
    if (!stored) return false;
    *stored = desc;
    // As the sleep test leaves a body it puts to sleep: a sleeper reports no
    // motion, and whatever wakes it starts it from rest.
    if (desc.sleeping) {
        if (DynamicBodyState* state = bodies_.FindState(id)) {
            state->linearVelocity = Vec3{};
            state->angularVelocity = Vec3{};
        }
    }
    return true;
}

// Refuses non-finite input before anything is stored or queued. The direct path below and the
// velocity cases of ApplyPendingCommands must make the same three changes: velocity, rest timer
// and sleeping flag.
bool DynamicPhysics::SetLinearVelocity(EntityId id, Vec3 velocity) {
    Touch();
    if (!IsFinite(velocity)) return false;
    if (stepping_) {
        if (!HasBodyIncludingPending(id)) return false;
        pendingCommands_.push_back(
            DynamicCommand{.kind = DynamicCommandKind::SetLinearVelocity, .entity = id, .vector = velocity});
        return true;
    }
    DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return false;
    state->linearVelocity = velocity;
    // The rest time starts over. With 0.24 s left on the timer, a slow nudge could otherwise make
    // the body ready to sleep again in the very next step.
    state->restTimer = 0.0f;
    if (DynamicBodyDesc* desc = bodies_.FindDesc(id)) desc->sleeping = false;
    return true;
}

// Follows SetLinearVelocity step for step. Linear and angular motion share one rest timer and one
// sleeping flag, so a new spin alone wakes the body too.
bool DynamicPhysics::SetAngularVelocity(EntityId id, Vec3 velocity) {
    Touch();
    if (!IsFinite(velocity)) return false;
    if (stepping_) {
        if (!HasBodyIncludingPending(id)) return false;
        pendingCommands_.push_back(
            DynamicCommand{.kind = DynamicCommandKind::SetAngularVelocity, .entity = id, .vector = velocity});
        return true;
    }
    DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return false;
    state->angularVelocity = velocity;
    state->restTimer = 0.0f;
    if (DynamicBodyDesc* desc = bodies_.FindDesc(id)) desc->sleeping = false;
    return true;
}

bool DynamicPhysics::SetRotation(EntityId id, Quat rotation) {
    Touch();
    if (!IsFinite(rotation)) return false;
    // Normalised ahead of the branch, so the stored value and the queued command carry the same
    // unit rotation.
    const Quat unit = QuatNormalize(rotation);
    if (stepping_) {
        if (!HasBodyIncludingPending(id)) return false;
        pendingCommands_.push_back(
            DynamicCommand{.kind = DynamicCommandKind::SetRotation, .entity = id, .rotation = unit});
        return true;
    }
    DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return false;
    state->rotation = unit;
    return true;
}

// Starts from the store's answer and replays the queue over it, so the last addition or removal of
// this entity decides. A stored body with a queued removal and then a queued addition goes true,
// false, true. Other kinds of command leave the answer alone.
bool DynamicPhysics::HasBodyIncludingPending(EntityId id) const {
    bool present = bodies_.Has(id);
    for (const DynamicCommand& command : pendingCommands_) {
        if (command.entity != id) continue;
        if (command.kind == DynamicCommandKind::AddBody) present = true;
        if (command.kind == DynamicCommandKind::RemoveBody) present = false;
    }
    return present;
}

// Returns a copy and does not count as a touch, unlike FindBodyDesc, so it can be called every
// frame without ending the replay of a resting world.
std::optional<DynamicBodyDesc> DynamicPhysics::GetBodyDesc(EntityId id) const {
    const DynamicBodyDesc* desc = bodies_.FindDesc(id);
    if (!desc) return std::nullopt;
    return *desc;
}

std::optional<Vec3> DynamicPhysics::GetLinearVelocity(EntityId id) const {
    const DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return std::nullopt;
    return state->linearVelocity;
}

std::optional<Vec3> DynamicPhysics::GetAngularVelocity(EntityId id) const {
    const DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return std::nullopt;
    return state->angularVelocity;
}

std::optional<Quat> DynamicPhysics::GetRotation(EntityId id) const {
    const DynamicBodyState* state = bodies_.FindState(id);
    if (!state) return std::nullopt;
    return state->rotation;
}

bool DynamicPhysics::CanCarry(EntityId id) const {
    const DynamicBodyDesc* desc = bodies_.FindDesc(id);
    // Equality is enough: with the default ability force of 10, a weight of 10 can be carried and
    // 10.5 cannot.
    return desc && desc->pickupEnabled && throwTuning_.abilityForce >= desc->objectWeight;
}

float DynamicPhysics::GetMaxThrowSpeed(EntityId id) const {
    const DynamicBodyDesc* desc = bodies_.FindDesc(id);
    if (!desc) return 0.0f;
    // The floor on the weight keeps a zero or negative weight from dividing by zero or turning the
    // throw around. With the default tuning and a multiplier of 1, weight 4 gives 10 / 4 * 6 = 15
    // m/s, while weight 1 gives 60, which is cut to 30 below.
    const float s = throwTuning_.abilityForce / AtLeast(desc->objectWeight, 0.001f) * throwTuning_.throwStrength *
                    desc->throwMultiplier;
    if (s > throwTuning_.maxThrowSpeed) return throwTuning_.maxThrowSpeed;
    if (throwTuning_.minThrowSpeed > s) return throwTuning_.minThrowSpeed;
    return s;
}

bool DynamicPhysics::SetThrowTuning(DynamicThrowTuning tuning) {
    // Must come first, because a NaN would slip through each of the comparisons that follow.
    if (!std::isfinite(tuning.abilityForce) || !std::isfinite(tuning.throwStrength) ||
        !std::isfinite(tuning.minThrowSpeed) || !std::isfinite(tuning.maxThrowSpeed)) {
        return false;
    }
    if (tuning.abilityForce < 0.0f) tuning.abilityForce = 0.0f;
    if (tuning.throwStrength < 0.0f) tuning.throwStrength = 0.0f;
    // The minimum wins: 12 with a maximum of 8 is stored as 12 and 12. GetMaxThrowSpeed can
    // therefore test its two bounds in either order.
    if (tuning.minThrowSpeed > tuning.maxThrowSpeed) tuning.maxThrowSpeed = tuning.minThrowSpeed;
    throwTuning_ = tuning;
    return true;
}

std::vector<DynamicBodySphere> DynamicPhysics::CollectBodySpheres() const {
    std::vector<DynamicBodySphere> spheres;
    if (!registry_) return spheres;
    for (const EntityId id : bodies_.ListIds()) {
        const DynamicBodyDesc* desc = bodies_.FindDesc(id);
        // Written as a negated comparison so that a NaN weight is left out as well.
        if (!desc || !(desc->objectWeight > 0.0f)) continue;
        const std::optional<Vec3> position = registry_->GetPosition(id);
        if (!position) continue;
        float radius = 0.0f;
        if (desc->colliderKind == ColliderKind::Cylinder || desc->colliderKind == ColliderKind::Sphere) {
            radius = desc->radius;
        } else {
            // Boxes and other kinds take the wider of x and z: half extents (0.3, 1.0, 0.5) give
            // 0.5.
            radius = desc->halfExtents.z > desc->halfExtents.x ? desc->halfExtents.z : desc->halfExtents.x;
        }
        // A collider without a usable size still gets a sphere of half a metre, so the body
        // remains a candidate.
        if (radius <= 0.001f) radius = 0.5f;
        spheres.push_back(DynamicBodySphere{id, *position, radius});
    }
    return spheres;
}

// Has no weight filter, so weightless bodies that CollectBodySpheres leaves out are listed here.
std::vector<DynamicBodyPosition> DynamicPhysics::CollectBodyPositions() const {
    std::vector<DynamicBodyPosition> positions;
    if (!registry_) return positions;
    for (const EntityId id : bodies_.ListIds()) {
        if (const std::optional<Vec3> position = registry_->GetPosition(id)) {
            positions.push_back(DynamicBodyPosition{id, *position});
        }
    }
    return positions;
}

// Moves the list out and leaves an empty one. Step clears the list whenever it runs steps, so
// events not taken by then are gone.
std::vector<DynamicContactEvent> DynamicPhysics::TakeContactEvents() { return std::exchange(contactEvents_, {}); }

void DynamicPhysics::ApplyPendingCommands() {
    // Returning before Touch matters: Step calls this after each step, and a touch with nothing
    // queued would disarm the resting replay every time.
    if (pendingCommands_.empty()) return;
    Touch();
    // The queue is emptied before the first change is applied, so the loop works on a list of its
    // own.
    const std::vector<DynamicCommand> commands = std::exchange(pendingCommands_, {});
    for (const DynamicCommand& command : commands) {
        const EntityId id = command.entity;
        switch (command.kind) {
            case DynamicCommandKind::AddBody:
                // The entity was alive when the addition was queued but may have died during the
                // step.
                if (registry_ && registry_->IsAlive(id)) bodies_.Insert(id, command.desc);
                break;
            case DynamicCommandKind::RemoveBody:
                bodies_.Erase(id);
                break;
            // The body may have been erased since the request, for instance by the step dropping a
            // dead entity. The change then has no effect.
            case DynamicCommandKind::SetDesc:
                (void)StoreDesc(id, command.desc);
                break;
            // Both velocity commands share the waking and the timer reset, as the setters do
            // outside a step.
            case DynamicCommandKind::SetLinearVelocity:
            case DynamicCommandKind::SetAngularVelocity:
                if (DynamicBodyState* state = bodies_.FindState(id)) {
                    if (command.kind == DynamicCommandKind::SetLinearVelocity) {
                        state->linearVelocity = command.vector;
                    } else {
                        state->angularVelocity = command.vector;
                    }
                    state->restTimer = 0.0f;
                }
                if (DynamicBodyDesc* desc = bodies_.FindDesc(id)) desc->sleeping = false;
                break;
            case DynamicCommandKind::SetRotation:
                if (DynamicBodyState* state = bodies_.FindState(id)) state->rotation = QuatNormalize(command.rotation);
                break;
        }
    }
}
