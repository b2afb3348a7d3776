// The fixed-step loop: the accumulator that turns frame times into steps of
// 1/60 s, and one legacy step with its per-body motion, the static sweep and
// the sleep test.

#include <cmath>
#include <unordered_set>
#include <utility>

#include "physics/body_shape.h"
#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

Vec3 SurfaceImpactVelocity(Vec3 velocity, Vec3 normal, float restitution, float friction) {
    const Vec3 n = Vec3NormalizeOr(normal, Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    const float vn = Dot(velocity, n);
    if (vn >= 0.0f) return velocity;
    return n * (AtLeast(restitution, 0.0f) * -vn) + (velocity - n * vn) * AtLeast(1.0f - friction, 0.0f);
}

void DynamicPhysics::Step(float dt) {
    if (!(dt > 0.0f)) return;
    const int32_t n = maxSubsteps_ < 2 ? 1 : maxSubsteps_;
    const float h = fixedTimeStep_;
    accumulator_ += dt;
    // Time beyond n steps is dropped, so one long frame cannot make the next
    // frames ever longer.
    if (!(accumulator_ <= static_cast<float>(n) * h)) accumulator_ = static_cast<float>(n) * h;
    if (accumulator_ < h) return;
    // Every step appends its events; the list holds those of the last call
    // that ran steps, so a contact that begins and ends within one call is
    // still seen.
    contactEvents_.clear();
    for (int32_t i = 0; i < n; ++i) {
        stepping_ = true;
        StepOnce(h);
        stepping_ = false;
        ApplyPendingCommands();
        accumulator_ -= h;
        if (accumulator_ < h) break;
    }
}

void DynamicPhysics::StepOnce(float dt) { StepLegacy(dt); }

void DynamicPhysics::StepLegacy(float dt) {
    const std::vector<DynamicContact> contacts = GenerateContacts();
    UpdateContactPairs(contacts);
    SolveContacts(contacts);

    std::unordered_set<uint64_t> resting;
    for (const DynamicContact& c : contacts) {
        if (!(c.depth > 0.0f) || c.trigger) continue;
        resting.insert(EntityIdToU64(c.a));
        if (c.b.index != 0) resting.insert(EntityIdToU64(c.b));
    }

    const float sleepLinear = solver_.sleepLinearSpeed * solver_.sleepLinearSpeed;
    const float sleepAngular = solver_.sleepAngularSpeed * solver_.sleepAngularSpeed;
    for (const EntityId id : bodies_.ListIds()) {
        if (!registry_ || !registry_->IsAlive(id)) {
            bodies_.Erase(id);
            continue;
        }
        DynamicBodyDesc* desc = bodies_.FindDesc(id);
        DynamicBodyState* state = bodies_.FindState(id);
        if (!desc || !state || desc->sleeping) continue;
        const std::optional<Vec3> start = registry_->GetPosition(id);
        if (!start) continue;

        // The sleep test judges the motion the solver left: gravity adds
        // 9.81/60 m/s to a resting body every step, far above the threshold,
        // and the next step's contacts take it away again.
        const Vec3 solvedLinear = state->linearVelocity;
        const Vec3 solvedAngular = state->angularVelocity;

        Vec3 v = state->linearVelocity + gravity_ * (dt * desc->gravityScale);
        v = v * AtLeast(1.0f - dt * desc->linearDamping, 0.0f);
        state->angularVelocity = state->angularVelocity * AtLeast(1.0f - dt * desc->angularDamping, 0.0f);

        const Vec3 s = *start;
        Vec3 e = s + v * dt;
        if (staticRaycast_.callback) SweepStatic(*desc, state->rotation, s, e, v);

        state->linearVelocity = v;
        registry_->SetPosition(id, e);
        state->rotation = QuatIntegrate(state->rotation, state->angularVelocity, dt);

        const bool isResting = resting.contains(EntityIdToU64(id));
        const float linear = LengthSq(solvedLinear);
        const float angular = LengthSq(solvedAngular);
        if (isResting && linear <= sleepLinear && angular <= sleepAngular) {
            state->restTimer += dt;
            if (state->restTimer >= 0.25f) {
                desc->sleeping = true;
                state->linearVelocity = Vec3{};
                state->angularVelocity = Vec3{};
                state->restTimer = 0.0f;
            }
        } else if (!(linear <= 1.5f * sleepLinear) || !(angular <= 1.5f * sleepAngular)) {
            desc->sleeping = false;
            state->restTimer = 0.0f;
        } else if (!isResting) {
            state->restTimer = 0.0f;
        }
    }
}

void DynamicPhysics::SweepStatic(const DynamicBodyDesc& desc, Quat rotation, Vec3 start, Vec3& end,
                                 Vec3& velocity) const {
    const float travel = Length(end - start);
    const float r = BodyBoundingRadius(desc);
    if (travel <= AtLeast(0.4f * r, 0.02f)) return;  // NaN travel sweeps too

    const Vec3 dir = std::isfinite(travel) ? (end - start) * (1.0f / travel) : Vec3{1.0f, 0.0f, 0.0f};
    const float support = BodySupportExtent(desc, rotation, dir);
    const float clearance = AtLeast(staticRaycast_.skin, 0.01f);
    const float reach = r + travel + clearance;

    const Vec3 ref = std::fabs(dir.y) < 0.95f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 u1 = Vec3NormalizeOr(Cross(ref, dir), Vec3{1.0f, 0.0f, 0.0f}, 1e-6f);
    const Vec3 u2 = Vec3NormalizeOr(Cross(dir, u1), Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    const float o = AtLeast(r - 0.5f * support, 0.0f);
    const bool sides = o > 0.02f;
    const bool diagonals = sides && o > 0.1f && travel > AtLeast(0.75f * r, 0.08f);
    const float k = o * 0.70710677f;

    Vec3 offsets[9];
    int count = 0;
    offsets[count++] = Vec3{};
    if (sides) {
        offsets[count++] = u1 * o;
        offsets[count++] = u1 * -o;
        offsets[count++] = u2 * o;
        offsets[count++] = u2 * -o;
    }
    if (diagonals) {
        offsets[count++] = (u1 + u2) * k;
        offsets[count++] = (u1 - u2) * k;
        offsets[count++] = (u2 - u1) * k;
        offsets[count++] = (u1 + u2) * -k;
    }

    float best = travel;
    Vec3 normal = -dir;
    for (int i = 0; i < count; ++i) {
        StaticRaycastHit result;
        const StaticRaycastHit hit =
            staticRaycast_.callback(result, staticRaycast_.context, start + offsets[i], dir, reach);
        if (!hit.hit || !(hit.distance >= 0.0f)) continue;
        const float t = hit.distance - (clearance + support);
        if (t < best) {
            best = t;
            normal = Vec3NormalizeOr(hit.normal, -dir, 1e-6f);
        }
    }
    if (!(best < travel)) return;
    end = start + dir * AtLeast(best, 0.0f);
    velocity = SurfaceImpactVelocity(velocity, normal, AtLeast(Clamp(desc.restitution, 0.0f, 1.0f), 0.05f),
                                     AtLeast(Clamp(desc.friction, 0.0f, 1.0f), 0.2f));
}
