// The fixed-step loop: the accumulator that turns frame times into steps of
// 1/60 s, and one legacy step with its per-body motion, the static sweep and
// the sleep test.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "physics/body_shape.h"
#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

// Outside the anonymous namespace: SweepData holds these, and it is a member
// type of a class with linkage.
struct SweepRecord {
    EntityId entity{};
    Vec3 start{};
    // Where the body would get at its recorded velocity alone, without gravity, damping or any
    // sweep.
    Vec3 end{};
    Vec3 velocity{};
    // Bounding radius of the whole shape, used to size the grid. The shapeRadius below is the
    // description's own radius and goes into the support extent.
    float radius = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    ColliderKind kind = ColliderKind::Box;
    Vec3 halfExtents{};
    float shapeRadius = 0.0f;
    Quat rotation{};
};

namespace {

struct Cell {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const Cell&) const = default;
};

// Far beyond the range of a level, so clamping only keeps the conversion
// defined for huge or NaN positions.
int32_t SweepCellCoord(float value, float cell) {
    // Floor rather than truncation: with cells of 2, the value -0.5 belongs to cell -1, while
    // truncating would put it in cell 0 along with +0.5.
    const double c = std::floor(static_cast<double>(value) / cell);
    // The negated test also catches NaN, which ends up at the lower bound.
    if (!(c > -2.0e9)) return c > 0.0 ? 2000000000 : -2000000000;
    if (c > 2.0e9) return 2000000000;
    return static_cast<int32_t>(c);
}

Cell CellOf(Vec3 p, float cell) {
    return {SweepCellCoord(p.x, cell), SweepCellCoord(p.y, cell), SweepCellCoord(p.z, cell)};
}

// Different cells can share a key. That only adds candidates, which the distance tests in
// SweepBodies sort out. Clamped coordinates of 2e9 give products near 1.7e17, well inside 64 bits.
int64_t SweepCellKey(int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); }

// Beyond this the (2k + 1)^3 lookups per visited cell cost more than testing
// every record, and a body thrown at absurd speed would stall the step.
constexpr int64_t kMaxNeighbourhood = 7;

}  // namespace

int32_t ParseBodySweepLimit(const char* text) {
    if (!text || !*text) return 96;
    const long value = std::strtol(text, nullptr, 10);
    // A negative number acts as 0, which PrepareSweeps takes as body sweeps switched off: "-5"
    // gives 0 and "99999" gives 8192. The bounds are applied before the value is narrowed to 32
    // bits.
    if (value < 0) return 0;
    if (value > 8192) return 8192;
    return static_cast<int32_t>(value);
}

// The environment is read on the first call, and later changes to the variable have no effect in
// this process.
int32_t BodySweepLimit() {
    static std::once_flag once;
    static int32_t limit = 96;
    std::call_once(once, [] { limit = ParseBodySweepLimit(std::getenv("VH_LEGACY_DYNAMIC_CCD_MAX_BODIES")); });
    return limit;
}

// One step's snapshot of the bodies plus the scratch space of the queries. PrepareSweeps fills it
// once; SweepBodies then reuses stamps, counter and candidates for each moving body, so two
// queries must not run on it at the same time.
struct DynamicPhysics::SweepData {
    std::vector<SweepRecord> records;
    // Starting at 0.5 keeps the cell size at 1.25 or more, even in a world of tiny bodies.
    float largestRadius = 0.5f;
    bool enabled = false;
    float cell = 1.0f;
    // Cell key to indices into records. A record is listed under its start cell and, when the key
    // differs, its end cell.
    std::unordered_map<int64_t, std::vector<uint32_t>> hash;
    // One per record. A stamp equal to counter means the current query has already listed that
    // record.
    std::vector<uint32_t> stamps;
    uint32_t counter = 1;
    std::vector<uint32_t> candidates;

    // Gathers the records listed in the cube of cells within k of c, 27 lookups for k = 1 and 3375
    // for k = 7. The cubes of neighbouring cells overlap and a record can sit in two cells; the
    // stamp lets each one into the candidates once.
    void Visit(Cell c, int64_t k) {
        for (int64_t dz = -k; dz <= k; ++dz) {
            for (int64_t dy = -k; dy <= k; ++dy) {
                for (int64_t dx = -k; dx <= k; ++dx) {
                    const auto listed = hash.find(SweepCellKey(c.x + dx, c.y + dy, c.z + dz));
                    if (listed == hash.end()) continue;
                    for (const uint32_t i : listed->second) {
                        if (stamps[i] == counter) continue;
                        stamps[i] = counter;
                        candidates.push_back(i);
                    }
                }
            }
        }
    }

    // Visits the cells along the segment from s to e in order. next holds, per axis, the fraction
    // of the segment at which it crosses its next cell border, and delta the fraction between
    // borders. With cells of 2 and x going from 1 to 7, the borders come at 1/6, 1/2 and 5/6, so
    // the walk passes cells 0, 1, 2 and 3.
    void Walk(Vec3 s, Vec3 e, int64_t k) {
        Cell current = CellOf(s, cell);
        const Cell target = CellOf(e, cell);
        int32_t* coord[3] = {&current.x, &current.y, &current.z};
        const float from[3] = {s.x, s.y, s.z};
        const float to[3] = {e.x, e.y, e.z};
        int32_t step[3] = {};
        float next[3] = {1e30f, 1e30f, 1e30f};
        float delta[3] = {1e30f, 1e30f, 1e30f};
        for (int a = 0; a < 3; ++a) {
            const float span = to[a] - from[a];
            if (span > 0.0f) {
                step[a] = 1;
                next[a] = ((static_cast<float>(*coord[a]) + 1.0f) * cell - from[a]) / span;
            } else if (span < 0.0f) {
                step[a] = -1;
                // Going down, the next border is the cell's own lower edge: from 5 to 1 with cells
                // of 2 it is 4, reached at (4 - 5) / -4 = 0.25.
                next[a] = (static_cast<float>(*coord[a]) * cell - from[a]) / span;
            } else {
                // An axis without motion keeps a step of 0 and a border at 1e30, so the axes that
                // do move are chosen ahead of it.
                continue;
            }
            delta[a] = cell / std::fabs(span);
        }
        Visit(current, k);
        // Rounding can carry the walk past the target cell, which the equality test would then not
        // meet. The cap ends the loop in that case.
        for (int advances = 0; !(current == target) && advances < 2048; ++advances) {
            int a = 2;
            // Advances the axis whose border comes first; ties go to x, then y, then z.
            if (next[0] <= next[1] && next[0] <= next[2]) {
                a = 0;
            } else if (next[0] >= next[1] && next[1] <= next[2]) {
                a = 1;
            }
            *coord[a] += step[a];
            next[a] += delta[a];
            Visit(current, k);
        }
    }
};

void DynamicPhysics::PrepareSweeps(SweepData& data, float dt) const {
    // Records are made only when the sweeps run: a world beyond the limit
    // would build them for nothing every step.
    const int32_t limit = BodySweepLimit();
    // Counts with the same conditions as the record loop below, so the limit is compared with the
    // number of records that would be made.
    size_t count = 0;
    for (const EntityId id : bodies_.ListIds()) {
        if (registry_ && registry_->IsAlive(id) && bodies_.FindDesc(id) && bodies_.FindState(id) &&
            registry_->GetPosition(id)) {
            ++count;
        }
    }
    // All or nothing for the step: with a limit of 96, 96 bodies are swept and 97 leave the body
    // sweeps off for every one of them.
    data.enabled = limit >= 1 && count <= static_cast<size_t>(limit);
    if (!data.enabled) return;
    data.records.reserve(count);
    for (const EntityId id : bodies_.ListIds()) {
        const DynamicBodyDesc* desc = bodies_.FindDesc(id);
        const DynamicBodyState* state = bodies_.FindState(id);
        if (!registry_ || !registry_->IsAlive(id) || !desc || !state) continue;
        const std::optional<Vec3> position = registry_->GetPosition(id);
        if (!position) continue;
        SweepRecord record;
        record.entity = id;
        // Taken before the body loop moves anything, so what a sweep sees of the other bodies does
        // not depend on the order in which they are moved.
        record.start = *position;
        record.end = *position + state->linearVelocity * dt;
        record.velocity = state->linearVelocity;
        record.radius = BodyBoundingRadius(*desc);
        record.restitution = Clamp(desc->restitution, 0.0f, 1.0f);
        record.friction = Clamp(desc->friction, 0.0f, 1.0f);
        record.kind = desc->colliderKind;
        record.halfExtents = desc->halfExtents;
        record.shapeRadius = desc->radius;
        record.rotation = state->rotation;
        data.largestRadius = AtLeast(record.radius, data.largestRadius);
        data.records.push_back(record);
    }
    // Scaled to the largest body so that short sweeps need few cells around the path: a radius of
    // 2 gives cells of 5.
    data.cell = AtLeast(2.5f * data.largestRadius, 1.0f);
    // Zero stands for not listed yet. SweepBodies raises the counter before each query, so a live
    // counter is never 0.
    data.stamps.assign(data.records.size(), 0);
    data.candidates.reserve(128);
    for (uint32_t i = 0; i < data.records.size(); ++i) {
        const Cell a = CellOf(data.records[i].start, data.cell);
        const Cell b = CellOf(data.records[i].end, data.cell);
        const int64_t keyA = SweepCellKey(a.x, a.y, a.z);
        const int64_t keyB = SweepCellKey(b.x, b.y, b.z);
        data.hash[keyA].push_back(i);
        if (keyB != keyA) data.hash[keyB].push_back(i);
    }
}

// Treats the two bodies as spheres whose radii are their support extents along the relative
// motion, and finds the earliest time within dt at which they meet. Only the moving body's end and
// velocity change; the other body keeps its motion, as its record is only read.
void DynamicPhysics::SweepBodies(SweepData& data, EntityId id, const DynamicBodyDesc& desc, Quat rotation, Vec3 start,
                                 Vec3& end, Vec3& velocity, float dt) const {
    const float travel = Length(end - start);
    const float r = BodyBoundingRadius(desc);
    // Short moves are left to ordinary contacts. A bounding radius of 0.5 needs more than 0.25 m
    // in a step, which is 15 m/s at 1/60 s.
    if (travel <= AtLeast(0.5f * r, 0.03f)) return;  // NaN travel sweeps too
    const Vec3 m = std::isfinite(travel) ? (end - start) * (1.0f / travel) : Vec3{1.0f, 0.0f, 0.0f};
    // Stands for no hit, since accepted times are at most dt.
    float best = dt + 1.0f;
    Vec3 n{0.0f, 1.0f, 0.0f};
    Vec3 u{};
    float otherRestitution = 0.0f;
    float otherFriction = 0.2f;

    // How many cells away a body that matters can be listed. Radius 0.5, travel 0.4 and largest
    // radius 0.5 in cells of 1.25 give 1.6 / 1.25, rounded up to 2.
    const float reach = std::ceil((r + travel + data.largestRadius + 0.2f) / data.cell);
    // When the counter wraps to 0, old stamps could match new counts, so they are cleared and
    // counting restarts at 1.
    if (++data.counter == 0) {
        std::fill(data.stamps.begin(), data.stamps.end(), 0u);
        data.counter = 1;
    }
    data.candidates.clear();
    if (std::isfinite(reach) && reach <= static_cast<float>(kMaxNeighbourhood)) {
        data.Walk(start, end, static_cast<int64_t>(AtLeast(reach, 1.0f)));
    } else {
        for (uint32_t i = 0; i < data.records.size(); ++i) data.candidates.push_back(i);
    }

    for (const uint32_t i : data.candidates) {
        const SweepRecord& other = data.records[i];
        if (other.entity == id) continue;
        // Working with the relative velocity lets the other body be treated as standing still at
        // its start.
        const Vec3 w = velocity - other.velocity;
        const float w2 = LengthSq(w);
        const Vec3 wHat = Vec3NormalizeOr(w, m, 1e-6f);
        const float sum = BodySupportExtent(desc, rotation, wHat) +
                          BodySupportExtent(other.kind, other.halfExtents, other.shapeRadius, other.rotation, -wHat);
        const Vec3 d = other.start - start;
        const float d2 = LengthSq(d);
        // Two bodies moving together with a gap between them cannot meet in this step.
        if (w2 <= 1e-8f && d2 > (sum + 0.02f) * (sum + 0.02f)) continue;
        // More than 5 cm apart and not closing in, so no meeting lies ahead.
        if (d2 > (sum + 0.05f) * (sum + 0.05f) && Dot(w, d) <= 0.0f) continue;
        const float near = sum + travel + 0.2f;
        if (AtMost(LengthSq(other.end - end), d2) > near * near) continue;

        const Vec3 p = start - other.start;
        const float rho = AtLeast(sum, 0.001f);
        // The meeting time solves w2 * t^2 + b * t + c = 0. A c of 0 or less means the bodies
        // already overlap, which is the contact solver's work. Centres 3 apart, radii summing to 1
        // and a closing speed of 240 give w2 = 57600, b = -1440, c = 8 and a root of 480, so t =
        // 960 / 115200 = 1/120 s.
        const float c = LengthSq(p) - rho * rho;
        if (!(c > 0.0f) || w2 <= 1e-10f) continue;
        const float b = 2.0f * Dot(w, p);
        const float disc = b * b - 4.0f * w2 * c;
        if (!(disc >= 0.0f)) continue;
        const float root = std::sqrt(disc);
        float t = (-b - root) / (2.0f * w2);
        // With c above zero both roots have the same sign, so a negative first root puts the
        // meeting in the past and the second test drops it.
        if (!(t >= 0.0f)) {
            t = (root - b) / (2.0f * w2);
            if (!(t >= 0.0f)) continue;
        }
        if (t > dt || t >= best) continue;
        best = t;
        // Points from the other body toward this one at the moment they meet; if the centres
        // coincide, it faces against the relative motion instead.
        n = Vec3NormalizeOr((start + velocity * t) - (other.start + other.velocity * t), -wHat, 1e-6f);
        u = other.velocity;
        otherRestitution = other.restitution;
        otherFriction = other.friction;
    }
    if (!(best <= dt)) return;

    // Stops a centimetre short so that the body does not end the step touching: 60 m/s for 1/120 s
    // gives 0.49 instead of 0.5.
    const float advance = AtLeast(Length(velocity * best) - 0.01f, 0.0f);
    end = start + m * advance;
    // The bounce is worked out relative to the other body and its velocity is added back at the
    // end, so hitting a moving body passes on its speed.
    Vec3 w = velocity - u;
    const Vec3 normal = Vec3NormalizeOr(n, Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    const float wn = Dot(w, normal);
    if (wn < 0.0f) {
        const float ownFriction = Clamp(desc.friction, 0.0f, 1.0f);
        const float ownRestitution = Clamp(desc.restitution, 0.0f, 1.0f);
        // Averages both frictions with a floor of 0.1: 0.2 and 0.4 keep 0.7 of the sliding speed.
        // The bounce below averages restitution in the same way, with a floor of 0.03.
        const float keep = AtLeast(1.0f - AtLeast((otherFriction + ownFriction) * 0.5f, 0.1f), 0.0f);
        const float bounce = AtLeast((otherRestitution + ownRestitution) * 0.5f, 0.03f) * -wn;
        w = (w - normal * wn) * keep + normal * bounce;
    }
    velocity = w + u;
}

Vec3 SurfaceImpactVelocity(Vec3 velocity, Vec3 normal, float restitution, float friction) {
    const Vec3 n = Vec3NormalizeOr(normal, Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    const float vn = Dot(velocity, n);
    if (vn >= 0.0f) return velocity;
    // Velocity (3, -4, 0) on a +Y surface with restitution 0.5 and friction 0.2 becomes (2.4, 2,
    // 0). The floors keep a negative restitution from pushing into the surface and a friction
    // above 1 from reversing the slide.
    return n * (AtLeast(restitution, 0.0f) * -vn) + (velocity - n * vn) * AtLeast(1.0f - friction, 0.0f);
}

// A frame of 0.04 s on an empty accumulator runs two steps and carries about 0.0067 s over to the
// next call.
void DynamicPhysics::Step(float dt) {
    // The negated test turns away NaN together with zero and negative times.
    if (!(dt > 0.0f)) return;
    const int32_t n = maxSubsteps_ < 2 ? 1 : maxSubsteps_;
    const float h = fixedTimeStep_;
    accumulator_ += dt;
    // Time beyond n steps is dropped, so one long frame cannot make the next
    // frames ever longer.
    if (!(accumulator_ <= static_cast<float>(n) * h)) accumulator_ = static_cast<float>(n) * h;
    // Returning before the clear keeps the events of the last call that ran steps available
    // through short frames.
    if (accumulator_ < h) return;
    // Every step appends its events; the list holds those of the last call
    // that ran steps, so a contact that begins and ends within one call is
    // still seen.
    contactEvents_.clear();
    for (int32_t i = 0; i < n; ++i) {
        // The flag makes setters called during the step queue their changes. It must be down again
        // before the queue is applied, and applying it inside the loop lets the next step of the
        // same call see those changes.
        stepping_ = true;
        StepOnce(h);
        stepping_ = false;
        ApplyPendingCommands();
        accumulator_ -= h;
        if (accumulator_ < h) break;
    }
}

// Neither this nor StepLegacy raises stepping_, clears the events or applies queued commands; Step
// does that around the call.
void DynamicPhysics::StepOnce(float dt) { StepLegacy(dt); }

// The order is fixed by what each phase reads: placed sleepers wake before contacts are generated,
// the solver corrects velocities and positions before bodies are moved, and sleep is decided once
// every body has moved.
void DynamicPhysics::StepLegacy(float dt) {
    if (ReplayRestingStep()) return;
    // Events of earlier steps in the same Step call lie before this index and must not enter the
    // copy kept for replay.
    const size_t firstEvent = contactEvents_.size();
    bool anyBodyMoved = false;

    WakePlacedSleepers();
    const std::vector<DynamicContact> contacts = GenerateContactsKeeping();
    const std::vector<uint8_t> began = UpdateContactPairs(contacts);
    SolveContacts(contacts, began);

    // The resting set, sorted for lookups.
    std::vector<uint64_t> resting;
    resting.reserve(contacts.size() * 2);
    for (const DynamicContact& c : contacts) {
        // Triggers and contacts without depth hold nothing up, so they do not count as rest.
        if (!(c.depth > 0.0f) || c.trigger) continue;
        resting.push_back(EntityIdToU64(c.a));
        // Index 0 stands for static geometry, which is no body to look up.
        if (c.b.index != 0) resting.push_back(EntityIdToU64(c.b));
    }
    std::sort(resting.begin(), resting.end());
    resting.erase(std::unique(resting.begin(), resting.end()), resting.end());

    SweepData sweeps;
    // Runs after the solver, so the records carry the corrected positions and velocities.
    PrepareSweeps(sweeps, dt);

    // Squared because the test compares squared lengths: 0.02 m/s becomes 0.0004.
    const float sleepLinear = solver_.sleepLinearSpeed * solver_.sleepLinearSpeed;
    const float sleepAngular = solver_.sleepAngularSpeed * solver_.sleepAngularSpeed;
    std::vector<EntityId> ready;  // rested long enough to sleep
    for (const EntityId id : bodies_.ListIds()) {
        if (!registry_ || !registry_->IsAlive(id)) {
            bodies_.Erase(id);
            // Losing a body changes the world, so this step must not be kept for replay.
            anyBodyMoved = true;
            continue;
        }
        DynamicBodyDesc* desc = bodies_.FindDesc(id);
        DynamicBodyState* state = bodies_.FindState(id);
        if (!desc || !state || desc->sleeping) continue;
        const std::optional<Vec3> start = registry_->GetPosition(id);
        if (!start) continue;
        // Set for each awake body, even one that ends up where it was: its timer or velocity may
        // still change.
        anyBodyMoved = true;

        // The sleep test judges the motion the solver left: gravity adds
        // 9.81/60 m/s to a resting body every step, far above the threshold,
        // and the next step's contacts take it away again.
        const Vec3 solvedLinear = state->linearVelocity;
        const Vec3 solvedAngular = state->angularVelocity;

        // Gravity goes in first and the position then uses the new velocity. A body falling from
        // rest gains about 0.16 m/s and drops about 2.7 mm in the first step.
        Vec3 v = state->linearVelocity + gravity_ * (dt * desc->gravityScale);
        // Without the floor, a damping above 60 at 1/60 s would turn the motion around.
        v = v * AtLeast(1.0f - dt * desc->linearDamping, 0.0f);
        state->angularVelocity = state->angularVelocity * AtLeast(1.0f - dt * desc->angularDamping, 0.0f);

        const Vec3 s = *start;
        Vec3 e = s + v * dt;
        // Static geometry comes first, so the body sweep starts from a path already cut short at a
        // wall.
        if (staticRaycast_.callback) SweepStatic(*desc, state->rotation, s, e, v);
        if (sweeps.enabled) SweepBodies(sweeps, id, *desc, state->rotation, s, e, v, dt);

        state->linearVelocity = v;
        registry_->SetPosition(id, e);
        state->rotation = QuatIntegrate(state->rotation, state->angularVelocity, dt);

        const bool isResting = std::binary_search(resting.begin(), resting.end(), EntityIdToU64(id));
        const float linear = LengthSq(solvedLinear);
        const float angular = LengthSq(solvedAngular);
        // There is a band between resting and moving: above the threshold but within 1.5 times its
        // square, about 0.0245 m/s for 0.02, a supported body neither gains nor loses rest time.
        // Small jitter therefore does not restart the count.
        if (isResting && linear <= sleepLinear && angular <= sleepAngular) {
            state->restTimer += dt;
            // About fifteen steps of rest. The body only becomes a candidate here;
            // SleepRestedGroups decides.
            if (state->restTimer >= 0.25f) ready.push_back(id);
        } else if (!(linear <= 1.5f * sleepLinear) || !(angular <= 1.5f * sleepAngular)) {
            desc->sleeping = false;
            state->restTimer = 0.0f;
        } else if (!isResting) {
            // Slow but unsupported, like a body at the top of its throw, which must not fall
            // asleep in the air.
            state->restTimer = 0.0f;
        }
    }
    SleepRestedGroups(contacts, ready);
    // Both notes come after the last position is written: the first records the final positions,
    // the second the registry revision that the next step compares.
    NoteSteppedPositions();
    NoteRestingStep(firstEvent, anyBodyMoved);
}

void DynamicPhysics::WakePlacedSleepers() {
    if (!registry_) return;
    for (const EntityId id : bodies_.ListIds()) {
        const DynamicBodyDesc* desc = bodies_.FindDesc(id);
        if (!desc || !desc->sleeping) continue;
        // A sleeper without a noted position has nothing to be compared with and stays asleep.
        const std::optional<Vec3> stepped = bodies_.SteppedPosition(id);
        const std::optional<Vec3> position = registry_->GetPosition(id);
        // Bit for bit, as the registry counts a change.
        if (stepped && position && std::memcmp(&*stepped, &*position, sizeof(Vec3)) != 0) WakeIfSleeping(id);
    }
}

void DynamicPhysics::NoteSteppedPositions() {
    if (!registry_) return;
    for (const EntityId id : bodies_.ListIds()) {
        if (const std::optional<Vec3> position = registry_->GetPosition(id)) bodies_.SetSteppedPosition(id, *position);
    }
}

// A body that the solver touches is awake when the body loop reaches it, so a
// step in which the loop moved nothing began with every body asleep and left
// every body, position and velocity as it found them. With no pair beginning
// or ending either, the pair cache holds the same pairs in the same order.
void DynamicPhysics::NoteRestingStep(size_t firstEvent, bool anyBodyMoved) {
    // Disarmed first, so each early return leaves no step to replay.
    resting_.armed = false;
    // With reuse switched off every step is worked out in full.
    if (anyBodyMoved || !registry_ || !keep_.enabled) return;
    for (size_t i = firstEvent; i < contactEvents_.size(); ++i) {
        // An enter or exit event would be wrong the second time; only stay events can be repeated.
        if (contactEvents_[i].phase != 1) return;
    }
    resting_.events.assign(contactEvents_.begin() + static_cast<ptrdiff_t>(firstEvent), contactEvents_.end());
    // Both counters are taken at the end of the step, so changes made by the step itself do not
    // count against the replay, while any later one does.
    resting_.touches = touches_;
    resting_.registryRevision = registry_->Revision();
    resting_.armed = true;
}

bool DynamicPhysics::ReplayRestingStep() {
    if (!resting_.armed || !registry_ || !keep_.enabled || resting_.touches != touches_ ||
        resting_.registryRevision != registry_->Revision()) {
        // A mismatch disarms the record for good: a full step has to arm it again.
        resting_.armed = false;
        return false;
    }
    // Appended rather than assigned, so several resting steps in one Step call each add their own
    // stay events, as full steps would.
    contactEvents_.insert(contactEvents_.end(), resting_.events.begin(), resting_.events.end());
    return true;
}

// Bodies that touch fall asleep together or not at all. A sleeper that an
// awake body touches is woken by the next step's solver; were each body of a
// stack put to sleep on its own once its rest time is up, the bodies whose
// time comes later would wake the earlier ones, and those the later ones in
// turn, for ever. So a body whose rest time is up waits, its timer running
// on, until every body joined to it by this step's solid body contacts is
// asleep or has rested as long.
void DynamicPhysics::SleepRestedGroups(std::span<const DynamicContact> contacts, std::span<const EntityId> ready) {
    if (ready.empty()) return;
    const std::vector<EntityId> ids = bodies_.ListIds();
    std::unordered_map<uint64_t, uint32_t> index;
    index.reserve(ids.size());
    for (uint32_t i = 0; i < ids.size(); ++i) index.emplace(EntityIdToU64(ids[i]), i);
    std::vector<uint32_t> parent(ids.size());
    for (uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    // Climbs to the body that stands for the group, shortening the chain on the way so that later
    // lookups are quick.
    auto root = [&parent](uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const DynamicContact& c : contacts) {
        // Contacts with static geometry join nothing; otherwise all the stacks on one floor would
        // have to come to rest together.
        if (!(c.depth > 0.0f) || c.trigger || c.b.index == 0) continue;
        const auto a = index.find(EntityIdToU64(c.a));
        const auto b = index.find(EntityIdToU64(c.b));
        if (a == index.end() || b == index.end()) continue;
        const uint32_t ra = root(a->second), rb = root(b->second);
        // The lower index becomes the root, so parents never point upward and no loop can form.
        // Contacts 2-5 and 5-7 put all three bodies under 2.
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
    std::vector<uint8_t> isReady(ids.size(), 0);
    for (const EntityId id : ready) {
        if (const auto found = index.find(EntityIdToU64(id)); found != index.end()) isReady[found->second] = 1;
    }
    std::vector<uint8_t> blocked(ids.size(), 0);
    for (uint32_t i = 0; i < ids.size(); ++i) {
        const DynamicBodyDesc* desc = bodies_.FindDesc(ids[i]);
        // One awake body that has not rested long enough holds back its whole group. Bodies
        // already asleep do not.
        if (desc && !desc->sleeping && !isReady[i]) blocked[root(i)] = 1;
    }
    for (uint32_t i = 0; i < ids.size(); ++i) {
        if (!isReady[i] || blocked[root(i)]) continue;
        // Marked bodies came from the step's loop, which had found their description and state, so
        // the lookups are not tested here.
        bodies_.FindDesc(ids[i])->sleeping = true;
        DynamicBodyState* state = bodies_.FindState(ids[i]);
        state->linearVelocity = Vec3{};
        state->angularVelocity = Vec3{};
        // After waking, the body has to rest the full time again.
        state->restTimer = 0.0f;
    }
}

// Casts a bundle of parallel rays along the motion and stops the body at the nearest hit. One ray
// from the centre would miss an edge that only the side of the body strikes.
void DynamicPhysics::SweepStatic(const DynamicBodyDesc& desc, Quat rotation, Vec3 start, Vec3& end,
                                 Vec3& velocity) const {
    const float travel = Length(end - start);
    const float r = BodyBoundingRadius(desc);
    // With a radius of 0.5 the sweep starts above 0.2 m a step, which is 12 m/s at 1/60 s.
    if (travel <= AtLeast(0.4f * r, 0.02f)) return;  // NaN travel sweeps too

    const Vec3 dir = std::isfinite(travel) ? (end - start) * (1.0f / travel) : Vec3{1.0f, 0.0f, 0.0f};
    const float support = BodySupportExtent(desc, rotation, dir);
    const float clearance = AtLeast(staticRaycast_.skin, 0.01f);
    const float reach = r + travel + clearance;

    // The helper axis must not be nearly parallel to the motion, or the cross product would vanish
    // and leave no sideways direction.
    const Vec3 ref = std::fabs(dir.y) < 0.95f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 u1 = Vec3NormalizeOr(Cross(ref, dir), Vec3{1.0f, 0.0f, 0.0f}, 1e-6f);
    const Vec3 u2 = Vec3NormalizeOr(Cross(dir, u1), Vec3{0.0f, 1.0f, 0.0f}, 1e-6f);
    // Distance of the side rays from the centre. A sphere of radius 0.5 has a support of 0.5 and
    // gets rays 0.25 out.
    const float o = AtLeast(r - 0.5f * support, 0.0f);
    const bool sides = o > 0.02f;
    // The four extra rays are spent only on larger bodies moving fast: for that sphere, above
    // 0.375 m in a step.
    const bool diagonals = sides && o > 0.1f && travel > AtLeast(0.75f * r, 0.08f);
    // Scaled by one over the square root of two, so the diagonal rays lie as far out as the side
    // rays.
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
        // How far the centre may go before the front of the body is within the clearance of the
        // surface: a hit at 1.0 with clearance 0.05 and support 0.5 leaves 0.45.
        const float t = hit.distance - (clearance + support);
        if (t < best) {
            best = t;
            normal = Vec3NormalizeOr(hit.normal, -dir, 1e-6f);
        }
    }
    if (!(best < travel)) return;
    // A body already closer than its clearance gives a negative distance. It then stays where it
    // started instead of being pushed back.
    end = start + dir * AtLeast(best, 0.0f);
    velocity = SurfaceImpactVelocity(velocity, normal, AtLeast(Clamp(desc.restitution, 0.0f, 1.0f), 0.05f),
                                     AtLeast(Clamp(desc.friction, 0.0f, 1.0f), 0.2f));
}
