#include "physics/dynamic_object_props.h"

#include <cctype>

void DynamicObjectProps::ApplyTo(DynamicBodyDesc* desc) const {
    if (!desc) return;
    desc->objectWeight = objectWeight;
    desc->pickupEnabled = pickupEnabled;
    desc->throwMultiplier = throwMultiplier;
    desc->mass = mass;
    desc->linearDamping = linearDamping;
    desc->angularDamping = angularDamping;
    desc->gravityScale = gravityScale;
    desc->restitution = restitution;
    desc->friction = friction;
    desc->material = material;
    if (collisionLayer) desc->collisionLayer = *collisionLayer;
    if (collisionMask) desc->collisionMask = *collisionMask;
    if (colliderExtents) desc->halfExtents = *colliderExtents;
    if (colliderRadius) desc->radius = *colliderRadius;
    if (colliderType) desc->colliderKind = ParseColliderKind(*colliderType, desc->colliderKind);
}

// The sidecar reader arrives with the dynamic objects of levels; until then
// no sidecar enables a body, so every level object stays static.
bool ParseDynamicObjectProps(const char*, size_t, DynamicObjectProps* outData, std::string* error) {
    if (error) *error = outData ? "dynamic sidecars are not read in this build" : "outData is null";
    return false;
}

ColliderKind ParseColliderKind(const std::string& name, ColliderKind fallback) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "box") return ColliderKind::Box;
    if (lower == "wedge") return ColliderKind::Wedge;
    if (lower == "cylinder") return ColliderKind::Cylinder;
    if (lower == "plane") return ColliderKind::Plane;
    if (lower == "sphere") return ColliderKind::Sphere;
    if (lower == "meshproxybox" || lower == "mesh_proxy_box" || lower == "mesh-proxy-box")
        return ColliderKind::MeshProxyBox;
    return fallback;
}
