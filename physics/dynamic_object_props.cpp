/*
 * Reads an object's physics properties from JSON text and writes them onto a body description.
 * Parsing takes each key through a typed helper that answers nullopt for a missing or wrongly
 * typed value, limits the numbers to usable ranges, and hands the result over only once the whole
 * text has been read. ApplyTo is the later step: plain properties overwrite the description,
 * optional ones only where the JSON gave them. The collider type stays text until then, because
 * its fallback is the kind the body already has.
 */
#include "physics/dynamic_object_props.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

// A key missing from the JSON still overwrites the description here, with the default held in the
// props.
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
    // An unknown type name keeps the body's present kind instead of failing.
    if (colliderType) desc->colliderKind = ParseColliderKind(*colliderType, desc->colliderKind);
}

namespace {

using Json = nlohmann::json;

// The pointer refers into root, so it must not outlive it.
const Json* Member(const Json& root, const char* key) {
    const auto it = root.find(key);
    return it == root.end() ? nullptr : &*it;
}

std::optional<float> Number(const Json& root, const char* key) {
    const Json* value = Member(root, key);
    // No conversion is tried: the string "2" counts as missing, as null does.
    if (!value || !value->is_number()) return std::nullopt;
    return static_cast<float>(value->get<double>());
}

std::optional<bool> Boolean(const Json& root, const char* key) {
    const Json* value = Member(root, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> Text(const Json& root, const char* key) {
    const Json* value = Member(root, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Only a plain non-negative integer literal names collision bits: a sign or a
// fraction most likely means a mistyped value, which must not pick random bits.
std::optional<uint32_t> Bits(const Json& root, const char* key) {
    const Json* value = Member(root, key);
    // 4 passes; -4 and 4.0 give nullopt, so ApplyTo leaves the body's own bits alone.
    if (!value || !value->is_number_unsigned()) return std::nullopt;
    return static_cast<uint32_t>(value->get<uint64_t>());
}

std::optional<Vec3> Extents(const Json& root, const char* key) {
    const Json* value = Member(root, key);
    // Elements past the third are ignored, while one non-number among the first three rejects the
    // whole array.
    if (!value || !value->is_array() || value->size() < 3) return std::nullopt;
    float axes[3];
    for (size_t i = 0; i < 3; ++i) {
        const Json& element = (*value)[i];
        if (!element.is_number()) return std::nullopt;
        // [0, 2, -1] becomes 0.01, 2, 0.01, so no axis is flat or negative.
        axes[i] = std::max(0.01f, static_cast<float>(element.get<double>()));
    }
    return Vec3{axes[0], axes[1], axes[2]};
}

}  // namespace

bool ParseDynamicObjectProps(const char* data, size_t size, DynamicObjectProps* outData, std::string* error) {
    if (!outData) {
        if (error) *error = "outData is null";
        return false;
    }
    Json root;
    try {
        const char* begin = data ? data : "";
        // Null data gives an empty range whatever size says, which is a parse error. Comments in
        // the text are errors too. On failure outData keeps its old content.
        root = Json::parse(begin, begin + (data ? size : 0), nullptr, true, false);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }

    DynamicObjectProps props;
    // Valid JSON that is not an object, such as [1, 2], yields the defaults and still succeeds.
    if (root.is_object()) {
        props.dynamicEnabled = Boolean(root, "dynamicEnabled").value_or(props.dynamicEnabled);
        props.objectWeight = std::max(0.001f, Number(root, "objectWeight").value_or(props.objectWeight));
        props.pickupEnabled = Boolean(root, "pickupEnabled").value_or(props.pickupEnabled);
        props.throwMultiplier = std::max(0.0f, Number(root, "throwMultiplier").value_or(props.throwMultiplier));
        // The solver divides by mass with this same floor, so it uses a parsed mass unaltered.
        props.mass = std::max(0.001f, Number(root, "mass").value_or(props.mass));
        props.linearDamping = std::max(0.0f, Number(root, "linearDamping").value_or(props.linearDamping));
        props.angularDamping = std::max(0.0f, Number(root, "angularDamping").value_or(props.angularDamping));
        props.gravityScale = std::max(0.0f, Number(root, "gravityScale").value_or(props.gravityScale));
        // The limit must apply per body: the solver clamps only a pair's average, where 3 beside 0
        // would act as 1 instead of 0.5.
        props.restitution = std::clamp(Number(root, "restitution").value_or(props.restitution), 0.0f, 1.0f);
        props.friction = std::clamp(Number(root, "friction").value_or(props.friction), 0.0f, 1.0f);
        props.material = Text(root, "material").value_or(props.material);
        if (props.material.empty()) props.material = "default";
        // The optionals get no default, so that ApplyTo can tell an absent key from a given one.
        props.collisionLayer = Bits(root, "collisionLayer");
        props.collisionMask = Bits(root, "collisionMask");
        props.colliderType = Text(root, "colliderType");
        props.colliderExtents = Extents(root, "colliderExtents");
        if (const std::optional<float> radius = Number(root, "colliderRadius")) {
            props.colliderRadius = std::max(0.01f, *radius);
        }
    }
    *outData = std::move(props);
    if (error) error->clear();
    return true;
}

ColliderKind ParseColliderKind(const std::string& name, ColliderKind fallback) {
    std::string lower = name;
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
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
