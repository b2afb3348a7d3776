#pragma once
// The ".dynamic.json" sidecar of a level object: the physical properties that
// override its body's description. The first eleven fields always hold a
// value; the optional ones only when the file gave them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "physics/dynamic_physics.h"

struct DynamicObjectProps {
    bool dynamicEnabled = true;
    float objectWeight = 1.0f;
    bool pickupEnabled = true;
    float throwMultiplier = 1.0f;
    float mass = 1.0f;
    float linearDamping = 0.04f;
    float angularDamping = 0.08f;
    float gravityScale = 1.0f;
    float restitution = 0.0f;
    float friction = 0.2f;
    std::string material = "default";
    std::optional<uint32_t> collisionLayer;
    std::optional<uint32_t> collisionMask;
    std::optional<std::string> colliderType;
    std::optional<Vec3> colliderExtents;
    std::optional<float> colliderRadius;

    // Copies the always-present properties and those optional ones that are
    // present into desc; nothing for a null desc.
    void ApplyTo(DynamicBodyDesc* desc) const;
};

// Overrides outData's fields from the sidecar bytes. False with a message in
// error (when given) when the text is no valid sidecar.
bool ParseDynamicObjectProps(const char* data, size_t size, DynamicObjectProps* outData, std::string* error);

// The kind named (case-insensitively), or fallback for any other name.
ColliderKind ParseColliderKind(const std::string& name, ColliderKind fallback);
