// The contact solver: pushes overlapping bodies apart and applies restitution
// and friction impulses to their linear velocities.
//
// Positions: in every pass a contact pushes its bodies apart by what is left
// of its recorded depth, the depth less how far the bodies have already
// moved apart along the normal during this solve (the other contacts of a
// stack move them too). Moving by the whole recorded depth in every pass
// would push a contact out by the pass count times its penetration and
// launch resting bodies; moving only in the first pass lets a contact higher
// in a stack push a body back into the one below it, and a stack of ten
// boxes sinks by metres. A pair keeps kPairSlop of its overlap, so bodies
// resting on each other stay in contact from step to step and keep receiving
// their impulses, as the skin keeps a body resting on the static world in
// contact with it.
//
// Velocities: a pair contact whose normal stands within about 45 degrees of
// the up axis is, in the last pass, solved with the lower body held still:
// the upper body alone takes the impulse and leaves with the lower body's
// velocity along the normal. Impulses shared between equal masses let the
// floor's stop travel up a stack of n bodies by halves, so four passes leave
// the bodies of a ten-box stack sinking at up to 1.8 m/s while their
// positions are held; no body of a stack could ever rest, let alone sleep.
//
// Sleeping: a contact in which no awake body takes part (a sleeper on the
// static world, two sleepers) is left alone, so a body at rest stays asleep
// while it keeps touching what it rests on. Two sleepers are disturbed, and
// their contact solved, when their pair began to touch in this step or they
// sink into each other deeper than bodies at rest do: a body grown or turned
// into another must not stay inside it for ever. A solved contact wakes a
// sleeping body; an awake body keeps its rest timer, so rest time can add up.
//
// Restitution applies to impacts only: a contact closing slower than
// kBounceSpeed stops dead, so a bouncy body comes to rest and can sleep.

#include <cmath>
#include <vector>

#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

constexpr float kPairSlop = 0.001f;  // metres of overlap a body pair keeps
// A contact normal this close to the up axis (cosine) means one body rests on
// the other.
constexpr float kSupportCosine = 0.7f;
// Metres two sleepers may overlap and still be at rest. The pairs of a
// settled stack of twelve unit boxes overlap by up to 0.008 (each body sinks
// a little under the ones above before the stack sleeps); a body made to
// reach this far into another was put there.
constexpr float kRestingOverlap = 0.05f;
// Contacts closing slower than this (m/s) do not bounce. A body at rest picks
// up one step of gravity (9.81 / 60, about 0.16 m/s) before its contact takes
// it back; bounced back by its restitution instead, it hops by a hair at every
// step for ever: it never counts as still, never sleeps, and reports a fall
// it does not make. The speed is about three steps of gravity: a body that
// falls 1.3 cm or more (v^2 = 2 g h) still bounces.
constexpr float kBounceSpeed = 0.5f;

// The restitution of a contact closing at speed closing (>= 0).
float Bounce(float restitution, float closing) { return closing >= kBounceSpeed ? restitution : 0.0f; }

}  // namespace

// The rest timer is kept: a body the world put to sleep has it at 0 already,
// and a body kept asleep from outside (the game layer puts its fixed props
// back to sleep every frame) must be able to rest as long as the group it
// touches needs, or nothing touching it would ever sleep.
bool DynamicPhysics::WakeIfSleeping(EntityId id) {
    DynamicBodyDesc* desc = bodies_.FindDesc(id);
    if (!desc || !desc->sleeping) return false;
    desc->sleeping = false;
    return true;
}

void DynamicPhysics::SolveContacts(std::span<const DynamicContact> contacts, std::span<const uint8_t> began) {
    Touch();
    if (contacts.empty() || solver_.iterations <= 0 || !registry_) return;
    const DynamicSolverParams& p = solver_;
    const Vec3 up = Vec3NormalizeOr(-gravity_, Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    // Where each contact's bodies stood when the contact was generated.
    std::vector<Vec3> startA(contacts.size()), startB(contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
        startA[i] = registry_->GetPosition(contacts[i].a).value_or(Vec3{});
        if (contacts[i].b.index != 0) startB[i] = registry_->GetPosition(contacts[i].b).value_or(Vec3{});
    }
    for (int32_t pass = 0; pass < p.iterations; ++pass) {
        for (size_t i = 0; i < contacts.size(); ++i) {
            const DynamicContact& c = contacts[i];
            if (!(c.depth > 0.0f) || c.trigger) continue;
            const bool isStatic = c.b.index == 0;
            DynamicBodyDesc* descA = bodies_.FindDesc(c.a);
            DynamicBodyDesc* descB = isStatic ? nullptr : bodies_.FindDesc(c.b);
            const bool disturbed = descB && (c.depth > kRestingOverlap || (i < began.size() && began[i] != 0));
            // Most contacts of a world at rest join sleepers only: they are
            // passed over before the rest of their bodies is looked up.
            if (!descA || (descA->sleeping && (!descB || descB->sleeping) && !disturbed)) continue;
            DynamicBodyState* stateA = bodies_.FindState(c.a);
            const std::optional<Vec3> posA = registry_->GetPosition(c.a);
            if (!stateA || !posA) continue;

            const float length = Length(c.normal);
            const Vec3 n = (length > 0.000001f && std::isfinite(length)) ? c.normal * (1.0f / length) : c.normal;

            DynamicBodyState* stateB = nullptr;
            std::optional<Vec3> posB;
            if (!isStatic) {
                stateB = bodies_.FindState(c.b);
                posB = registry_->GetPosition(c.b);
            }
            const bool hasB = descB && stateB && posB;
            const bool awakeA = !descA->sleeping;
            const bool awakeB = hasB && !descB->sleeping;
            if (!awakeA && !awakeB && !(hasB && disturbed)) continue;

            WakeIfSleeping(c.a);
            if (isStatic) {
                const float left = c.depth - Dot(*posA - startA[i], n);
                if (left > 0.0f) registry_->SetPosition(c.a, *posA + n * left);
                const float mu = Clamp(AtLeast(descA->friction, p.staticFrictionFloor), 0.0f, 1.0f);
                const Vec3 nn = Vec3NormalizeOr(n, Vec3{0.0f, 1.0f, 0.0f}, 0.00001f);
                const Vec3 v = stateA->linearVelocity;
                const float vn = Dot(v, nn);
                if (vn < 0.0f) {
                    const float e =
                        Bounce(Clamp(AtLeast(descA->restitution, p.staticRestitutionFloor), 0.0f, 1.0f), -vn);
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
            const float left = c.depth - kPairSlop - Dot((*posB - startB[i]) - (*posA - startA[i]), n);
            if (left > 0.0f) {
                // Split by inverse mass: the lighter body moves further.
                const float share = left / w;
                registry_->SetPosition(c.a, *posA - n * (share * wa));
                registry_->SetPosition(c.b, *posB + n * (share * wb));
            }
            Vec3& va = stateA->linearVelocity;
            Vec3& vb = stateB->linearVelocity;
            const float vn = Dot(vb - va, n);
            if (!(vn < 0.0f)) continue;
            float ia = wa, ib = wb;  // inverse masses for the impulses
            if (pass == p.iterations - 1) {
                const float rise = Dot(n, up);  // n points from a toward b
                if (rise >= kSupportCosine) ia = 0.0f;
                if (rise <= -kSupportCosine) ib = 0.0f;
            }
            const float iw = ia + ib;
            const float e = Bounce(
                Clamp(AtLeast((descA->restitution + descB->restitution) * 0.5f, p.pairRestitutionFloor), 0.0f, 1.0f),
                -vn);
            const float j = -(1.0f + e) * vn / iw;
            va = va - n * (j * ia);
            vb = vb + n * (j * ib);

            const Vec3 rel = vb - va;
            const Vec3 tangent = rel - n * Dot(rel, n);
            const float speed = Length(tangent);
            if (speed > 0.000001f) {
                const float mu =
                    Clamp(AtLeast((descA->friction + descB->friction) * 0.5f, p.pairFrictionFloor), 0.0f, 1.0f);
                const float jt = Clamp(-speed / iw, -j * mu, j * mu);
                const Vec3 dir = tangent * (1.0f / speed);
                va = va - dir * (jt * ia);
                vb = vb + dir * (jt * ib);
            }
        }
    }
}
