#pragma once
// DynamicPhysics: the rigid-body world of a level's dynamic objects, one body
// per entity of an EntityRegistry (not owned; it must outlive the world). The
// level's static geometry is seen only through the installed raycast hook.
//
// This build keeps the bodies' descriptions but does not simulate yet: Step
// advances nothing and no contact events arise.
//
// Main thread only; no locking.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "physics/entity_registry.h"
#include "physics/physics_math.h"

enum class ColliderKind : int32_t {
    Box = 0,
    Wedge = 1,
    Cylinder = 2,
    Plane = 3,
    Sphere = 4,
    MeshProxyBox = 5,
};

struct DynamicBodyDesc {
    ColliderKind colliderKind = ColliderKind::Box;
    Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // also the half height of a cylinder (y)
    float radius = 0.5f;
    float mass = 1.0f;             // kg
    float linearDamping = 0.04f;   // per second
    float angularDamping = 0.08f;  // per second
    float gravityScale = 1.0f;
    float restitution = 0.0f;  // used clamped to 0..1
    float friction = 0.2f;     // used clamped to 0..1
    std::string material = "default";
    bool sleeping = false;
    float objectWeight = 1.0f;  // 0 or less: never a pickup candidate
    bool pickupEnabled = true;
    float throwMultiplier = 1.0f;
    uint32_t collisionLayer = 4;
    uint32_t collisionMask = 15;
    Quat initialRotation{};
};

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
    Vec3 normal{};
    Vec3 position{};
    float relativeSpeed = 0.0f;
};

class DynamicPhysics {
public:
    explicit DynamicPhysics(EntityRegistry* registry);

    // A negative skin is stored as 0.
    void SetStaticRaycast(StaticRaycastHook hook);
    const StaticRaycastHook& GetStaticRaycast() const { return staticRaycast_; }

    // False when the entity is not alive or already has a body.
    bool AddBody(EntityId id, const DynamicBodyDesc& desc);
    // The entity stays alive in the registry.
    bool RemoveBody(EntityId id);
    bool SetBodyDesc(EntityId id, const DynamicBodyDesc& desc);
    bool HasBody(EntityId id) const;
    std::optional<DynamicBodyDesc> GetBodyDesc(EntityId id) const;

    // Seconds; a step not above 0 is ignored.
    void Step(float dt);
    // The events gathered since the last call, in order; the world's list is
    // empty afterwards.
    std::vector<DynamicContactEvent> TakeContactEvents();

private:
    EntityRegistry* registry_;
    StaticRaycastHook staticRaycast_;
    std::unordered_map<uint64_t, DynamicBodyDesc> bodies_;  // by EntityIdToU64
    std::vector<DynamicContactEvent> contactEvents_;
};
