// The contact solver: pushes overlapping bodies apart and applies restitution
// and friction impulses to their linear velocities.
//
// Each contact moves its bodies by its recorded depth once, in the first
// pass; the later passes only refine the velocity impulses, which read the
// velocities the earlier contacts left. (Moving by the depth in every pass
// would push a contact out by the pass count times its penetration and
// launch resting bodies.)
//
// Sleeping: a contact in which no awake body takes part (a sleeper on the
// static world, two sleepers) is left alone, so a body at rest stays asleep
// while it keeps touching what it rests on. A solved contact wakes a sleeping
// body; an awake body keeps its rest timer, so rest time can add up.

#include <cmath>

#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

bool DynamicPhysics::WakeIfSleeping(EntityId id) {
    DynamicBodyDesc* desc = bodies_.FindDesc(id);
    if (!desc || !desc->sleeping) return false;
    desc->sleeping = false;
    if (DynamicBodyState* state = bodies_.FindState(id)) state->restTimer = 0.0f;
    return true;
}

void DynamicPhysics::SolveContacts(std::span<const DynamicContact> contacts) {
    if (contacts.empty() || solver_.iterations <= 0 || !registry_) return;
    const DynamicSolverParams& p = solver_;
    for (int32_t pass = 0; pass < p.iterations; ++pass) {
        const bool movePositions = pass == 0;
        for (const DynamicContact& c : contacts) {
            if (!(c.depth > 0.0f) || c.trigger) continue;
            DynamicBodyDesc* descA = bodies_.FindDesc(c.a);
            DynamicBodyState* stateA = bodies_.FindState(c.a);
            const std::optional<Vec3> posA = registry_->GetPosition(c.a);
            if (!descA || !stateA || !posA) continue;

            const float length = Length(c.normal);
            const Vec3 n = (length > 0.000001f && std::isfinite(length)) ? c.normal * (1.0f / length) : c.normal;
            const bool isStatic = c.b.index == 0;

            DynamicBodyDesc* descB = nullptr;
            DynamicBodyState* stateB = nullptr;
            std::optional<Vec3> posB;
            if (!isStatic) {
                descB = bodies_.FindDesc(c.b);
                stateB = bodies_.FindState(c.b);
                posB = registry_->GetPosition(c.b);
            }
            const bool hasB = descB && stateB && posB;
            const bool awakeA = !descA->sleeping;
            const bool awakeB = hasB && !descB->sleeping;
            if (!awakeA && !awakeB) continue;

            WakeIfSleeping(c.a);
            if (isStatic) {
                if (movePositions) registry_->SetPosition(c.a, *posA + n * c.depth);
                const float e = Clamp(AtLeast(descA->restitution, p.staticRestitutionFloor), 0.0f, 1.0f);
                const float mu = Clamp(AtLeast(descA->friction, p.staticFrictionFloor), 0.0f, 1.0f);
                const Vec3 nn = Vec3NormalizeOr(n, Vec3{0.0f, 1.0f, 0.0f}, 0.00001f);
                const Vec3 v = stateA->linearVelocity;
                const float vn = Dot(v, nn);
                if (vn < 0.0f) {
                    // Normal part reflected and scaled by restitution,
                    // tangential part scaled by 1 - friction.
                    stateA->linearVelocity = (v - nn * vn) * AtLeast(1.0f - mu, 0.0f) + nn * (e * -vn);
                }
                continue;
            }
            if (!hasB) continue;
            WakeIfSleeping(c.b);

            const float wa = 1.0f / AtLeast(descA->mass, 0.001f);
            const float wb = 1.0f / AtLeast(descB->mass, 0.001f);
            const float w = wa + wb;
            if (w <= 1e-8f) continue;
            if (movePositions) {
                // Split by inverse mass: the lighter body moves further.
                const float share = c.depth / w;
                registry_->SetPosition(c.a, *posA - n * (share * wa));
                registry_->SetPosition(c.b, *posB + n * (share * wb));
            }
            Vec3& va = stateA->linearVelocity;
            Vec3& vb = stateB->linearVelocity;
            const float vn = Dot(vb - va, n);
            if (!(vn < 0.0f)) continue;
            const float e =
                Clamp(AtLeast((descA->restitution + descB->restitution) * 0.5f, p.pairRestitutionFloor), 0.0f, 1.0f);
            const float j = -(1.0f + e) * vn / w;
            va = va - n * (j * wa);
            vb = vb + n * (j * wb);

            const Vec3 rel = vb - va;
            const Vec3 tangent = rel - n * Dot(rel, n);
            const float speed = Length(tangent);
            if (speed > 0.000001f) {
                const float mu =
                    Clamp(AtLeast((descA->friction + descB->friction) * 0.5f, p.pairFrictionFloor), 0.0f, 1.0f);
                const float jt = Clamp(-speed / w, -j * mu, j * mu);
                const Vec3 dir = tangent * (1.0f / speed);
                va = va - dir * (jt * wa);
                vb = vb + dir * (jt * wb);
            }
        }
    }
}
