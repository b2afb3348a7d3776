#pragma once
// DynamicPhysics: the rigid-body world of a level's dynamic objects, one body
// per entity of an EntityRegistry (not owned; it must outlive the world). The
// level's static geometry is seen only through the installed raycast hook.
//
// Sections: the records; the world's public interface (bodies, velocities,
// carrying and throwing, candidate lists, events); the phases of one step
// (contact generation, the contact-pair cache, the solver, deferred
// commands), which the step runs in that order.
//
// While a step runs, every change is queued and applied in call order right
// after it.
//
// Main thread only; no locking.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "physics/body_store.h"
#include "physics/contact_keep.h"
#include "physics/dynamic_body.h"
#include "physics/dynamic_contact.h"
#include "physics/entity_registry.h"
#include "physics/physics_math.h"

struct StaticRaycastHit {
    bool hit = false;
    float distance = 0.0f;  // along the ray from its origin
    Vec3 point{};
    Vec3 normal{0.0f, 1.0f, 0.0f};
};

struct StaticRaycastHook {
    using Callback = StaticRaycastHit (*)(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                          float maxDistance);
    Callback callback = nullptr;
    void* context = nullptr;
    float skin = 0.05f;  // metres of clearance kept from static geometry
};

struct DynamicContactEvent {
    uint32_t phase = 0;  // 0 enter, 1 stay, 2 exit
    EntityId self{};
    EntityId other{};  // null for contact with static geometry
    Vec3 normal{};     // from self toward other
    Vec3 position{};
    float relativeSpeed = 0.0f;  // 0 for exit events
};

struct DynamicSolverParams {
    int32_t iterations = 4;
    float sleepLinearSpeed = 0.02f;   // m/s
    float sleepAngularSpeed = 0.02f;  // rad/s
    float staticRestitutionFloor = 0.0f;
    float staticFrictionFloor = 0.2f;
    float pairRestitutionFloor = 0.0f;
    float pairFrictionFloor = 0.1f;
};

struct DynamicThrowTuning {
    float abilityForce = 10.0f;
    float throwStrength = 6.0f;
    float minThrowSpeed = 0.0f;   // m/s
    float maxThrowSpeed = 30.0f;  // m/s
};

enum class DynamicCommandKind : uint32_t {
    AddBody = 0,
    RemoveBody = 1,
    SetDesc = 2,
    SetLinearVelocity = 3,
    SetAngularVelocity = 4,
    SetRotation = 5,
};

// One change requested while a step runs.
struct DynamicCommand {
    DynamicCommandKind kind = DynamicCommandKind::AddBody;
    EntityId entity{};
    DynamicBodyDesc desc{};  // AddBody and SetDesc
    Vec3 vector{};           // the velocity of the velocity commands
    Quat rotation{};         // SetRotation, normalised
};

// A pickup candidate.
struct DynamicBodySphere {
    EntityId entity{};
    Vec3 position{};
    float radius = 0.0f;
};

struct DynamicBodyPosition {
    EntityId entity{};
    Vec3 position{};
};

// The velocity after meeting a surface whose normal (taken as +Y when zero or
// not finite) faces it: the approaching part reflected with restitution, the
// sliding part scaled by 1 - friction. A velocity leaving the surface is kept.
[[nodiscard]] Vec3 SurfaceImpactVelocity(Vec3 velocity, Vec3 normal, float restitution, float friction);

// Body-to-body sweeps run only in steps with at most this many bodies:
// VH_LEGACY_DYNAMIC_CCD_MAX_BODIES, read once per process; 96 when unset.
[[nodiscard]] int32_t BodySweepLimit();
// The variable's text read as strtol does (leading digits, "12abc" is 12,
// letters alone 0), clamped to 0..8192; 96 for a null or empty text.
[[nodiscard]] int32_t ParseBodySweepLimit(const char* text);

class DynamicPhysics {
public:
    explicit DynamicPhysics(EntityRegistry* registry);

    // A negative skin is stored as 0.
    void SetStaticRaycast(StaticRaycastHook hook);
    const StaticRaycastHook& GetStaticRaycast() const { return staticRaycast_; }

    // Gravity (0, 0, -9.81) for Z-up levels, (0, -9.81, 0) otherwise (the
    // default). The ground plane that stands in for a missing hook lies at up
    // coordinate 0 of the same axis.
    void SetUpAxisZ(bool zUp);
    bool IsUpAxisZ() const { return upAxisZ_; }

    // The owner of the hook names the world behind it with a number it
    // changes whenever that world changes (a level loaded or unloaded): a new
    // number makes sleeping bodies probe it again.
    void SetStaticWorldRevision(uint64_t revision);
    Vec3 GetGravity() const { return gravity_; }

    // The setters report false for a dead or null entity, a body that is
    // neither stored nor queued, and any NaN or infinite value; they then
    // change and queue nothing.
    bool AddBody(EntityId id, const DynamicBodyDesc& desc);
    // The entity stays alive in the registry.
    bool RemoveBody(EntityId id);
    // Replaces the whole description, sleeping flag included; the state stays,
    // except that a body the description puts to sleep stops: a sleeper has
    // no velocity, and wakes from rest.
    bool SetBodyDesc(EntityId id, const DynamicBodyDesc& desc);
    // Both wake the body.
    bool SetLinearVelocity(EntityId id, Vec3 velocity);
    bool SetAngularVelocity(EntityId id, Vec3 velocity);
    // Stored normalised; does not wake the body.
    bool SetRotation(EntityId id, Quat rotation);

    bool HasBody(EntityId id) const { return bodies_.Has(id); }
    // The store's answer after the queued additions and removals.
    bool HasBodyIncludingPending(EntityId id) const;
    // Copies of the stored values; queued changes are not looked at.
    std::optional<DynamicBodyDesc> GetBodyDesc(EntityId id) const;
    std::optional<Vec3> GetLinearVelocity(EntityId id) const;
    std::optional<Vec3> GetAngularVelocity(EntityId id) const;
    std::optional<Quat> GetRotation(EntityId id) const;

    // Pickup enabled and objectWeight within the ability force.
    bool CanCarry(EntityId id) const;
    // abilityForce / weight * throwStrength * throwMultiplier, clamped to the
    // tuning's range; 0 without a body.
    float GetMaxThrowSpeed(EntityId id) const;
    DynamicThrowTuning GetThrowTuning() const { return throwTuning_; }
    // Negative force and strength are stored as 0, and a maximum below the
    // minimum is raised to it. False, with nothing stored, for a NaN or
    // infinite value.
    bool SetThrowTuning(DynamicThrowTuning tuning);

    // Live bodies with objectWeight above 0, in body order.
    std::vector<DynamicBodySphere> CollectBodySpheres() const;
    std::vector<DynamicBodyPosition> CollectBodyPositions() const;

    // Seconds of frame time: runs whole fixed steps of 1/60 s, at most four a
    // call (a longer frame's rest is dropped), and keeps the remainder for the
    // next call. A call that runs steps first empties the event list; each of
    // its steps then appends its events.
    void Step(float dt);
    // One fixed step; both run the same simulation.
    void StepOnce(float dt);
    void StepLegacy(float dt);
    // The events gathered since the last call, in step order; the world's list
    // is empty afterwards.
    std::vector<DynamicContactEvent> TakeContactEvents();

    // The body store.
    // A pointer handed out here may be written through until the next step.
    bool InsertBody(EntityId id, const DynamicBodyDesc& desc) {
        Touch();
        return bodies_.Insert(id, desc);
    }
    bool EraseBody(EntityId id) {
        Touch();
        return bodies_.Erase(id);
    }
    DynamicBodyDesc* FindBodyDesc(EntityId id) {
        Touch();
        return bodies_.FindDesc(id);
    }
    DynamicBodyState* FindBodyState(EntityId id) {
        Touch();
        return bodies_.FindState(id);
    }
    std::vector<EntityId> ListBodyIds() const { return bodies_.ListIds(); }

    // The phases of one step. Contact generation reads the world and changes
    // nothing: static contacts first (body by body, in ray order), then body
    // pairs in discovery order.
    std::vector<DynamicContact> GenerateContacts() const;
    // The narrowphase: on true, a unit normal from a toward b, the depth and
    // the contact point.
    static bool CollideProxies(const DynamicBodyProxy& a, const DynamicBodyProxy& b, Vec3& normal, float& depth,
                               Vec3& point);
    // Appends the step's enter and stay events (in the order of each pair's
    // first contact), then its exit events (in the order the pairs began to
    // touch), and remembers the step's pairs. Returns, for each contact, 1
    // when its pair did not touch in the last step.
    std::vector<uint8_t> UpdateContactPairs(std::span<const DynamicContact> contacts);
    // Pushes overlapping bodies apart (each contact by its depth at most) and
    // applies restitution and friction impulses (every pass); changes
    // positions, linear velocities and the sleeping state of the bodies in
    // contact. A contact with an awake body wakes the sleeper it touches; one
    // between sleepers is left alone unless its pair began to touch (`began`,
    // as UpdateContactPairs returns it) or the sleepers sink deeper into each
    // other than resting bodies do.
    void SolveContacts(std::span<const DynamicContact> contacts, std::span<const uint8_t> began = {});
    // Applies the changes queued during a step, in call order.
    void ApplyPendingCommands();

private:
    friend struct DynamicPhysicsTestAccess;

    struct PairKey {
        uint64_t low = 0;
        uint64_t high = 0;
        bool operator==(const PairKey&) const = default;
    };
    struct PairKeyHash {
        size_t operator()(const PairKey& key) const;
    };
    struct CachedPair {
        PairKey key;
        DynamicContact contact;
    };

    bool WakeIfSleeping(EntityId id);
    // SetBodyDesc's change, at once or from the queue: false without a body.
    bool StoreDesc(EntityId id, const DynamicBodyDesc& desc);
    // A sleeper that is not where the last step left it was put there from
    // outside (a script, or the prop its body follows): it wakes, so its
    // contacts are solved and wake what they touch.
    void WakePlacedSleepers();
    // Where this step leaves every body, for the next step's check above.
    void NoteSteppedPositions();
    // Every way into the world's bodies, hook and pair cache from outside a
    // step counts as a change: a world at rest replays its last step only
    // while nothing was touched.
    void Touch() { ++touches_; }
    bool ReplayRestingStep();
    void NoteRestingStep(size_t firstEvent, bool anyBodyMoved);
    // Every pair of nearby bodies through the spatial hash, in discovery order.
    void AppendPairContacts(std::span<const DynamicBodyProxy> proxies, std::vector<DynamicContact>& out) const;
    // GenerateContacts' list, with the contacts of unchanged sleepers copied
    // from the step that last computed them.
    std::vector<DynamicContact> GenerateContactsKeeping();
    // The bodies that take part in contact generation, in body order.
    std::vector<DynamicBodyProxy> ContactProxies() const;
    // The body's contacts with the static world (the hook, or the ground
    // plane without one), unless its mask leaves the static world out.
    void AppendStaticContacts(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const;
    void StaticContacts(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const;
    void GroundPlaneContact(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const;
    // Shortens the motion from start to end at the first static surface the
    // hook reports, keeping the skin, and bounces velocity off it.
    void SweepStatic(const DynamicBodyDesc& desc, Quat rotation, Vec3 start, Vec3& end, Vec3& velocity) const;
    // The sweep of one moving body against the other bodies as they were at
    // the start of the step, found through a hash of cells near its path.
    struct SweepData;
    void PrepareSweeps(SweepData& data, float dt) const;
    // Puts the ready bodies to sleep whose whole group of touching bodies is
    // asleep or ready.
    void SleepRestedGroups(std::span<const DynamicContact> contacts, std::span<const EntityId> ready);
    void SweepBodies(SweepData& data, EntityId id, const DynamicBodyDesc& desc, Quat rotation, Vec3 start, Vec3& end,
                     Vec3& velocity, float dt) const;

    EntityRegistry* registry_;
    float fixedTimeStep_ = 1.0f / 60.0f;
    Vec3 gravity_{0.0f, -9.81f, 0.0f};
    bool upAxisZ_ = false;
    int32_t maxSubsteps_ = 4;
    BodyStore bodies_;
    StaticRaycastHook staticRaycast_;
    std::vector<CachedPair> pairCache_;  // in the order the pairs began to touch
    std::vector<DynamicContactEvent> contactEvents_;
    DynamicSolverParams solver_;
    DynamicThrowTuning throwTuning_;
    float accumulator_ = 0.0f;
    bool stepping_ = false;
    std::vector<DynamicCommand> pendingCommands_;
    ContactKeep keep_;
    uint64_t staticWorldRevision_ = 0;
    uint64_t touches_ = 0;
    // A step in which every body slept from its start, nothing moved and
    // every pair stayed in touch: the next step, begun from the same world,
    // gives the same contacts, the same events and changes nothing, so while
    // the world and the registry stay untouched it is those events again.
    struct RestingStep {
        bool armed = false;
        uint64_t touches = 0;
        uint64_t registryRevision = 0;
        std::vector<DynamicContactEvent> events;
    };
    RestingStep resting_;
};
