#pragma once
// What a rigid body of the physics world is (its description) and how it moves
// (its state). Positions are not here: they live in the EntityRegistry.
// Units: metres, seconds, kilograms, radians.

#include <cstdint>
#include <string>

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
    uint32_t collisionLayer = 4;  // bit 3 (8): a trigger, reported but never solved
    uint32_t collisionMask = 15;  // bit 0 (1): meets the static world
    Quat initialRotation{};
};

struct DynamicBodyState {
    EntityId entity{};
    Quat rotation{};
    Vec3 linearVelocity{};   // m/s
    Vec3 angularVelocity{};  // rad/s
    float restTimer = 0.0f;  // seconds spent resting
};
