/*
 * Converts the settings of dynamic bodies to and from text split by '|', and contact events to
 * such text or to JSON. Getters and setters first resolve the id through BodyId. A setter then
 * reads the current description, changes only the fields its text covers and hands the whole
 * description back, so the other settings survive. Text that does not parse makes it return false
 * before SetBodyDesc, leaving the body as it was. Events are taken from the front of a queue the
 * caller owns.
 */
#include "fps/dynamic_object_text.h"

#include <cmath>
#include <optional>

#include "fps/packed_text.h"

namespace BrackwenFrameWork {

namespace {

// JSON has no literal for infinity or NaN, so null stands in and the text stays parseable.
void AppendJsonNumber(std::string& out, float value) {
    if (std::isfinite(value))
        AppendFloatField(out, value);
    else
        out += "null";
}

// Printed as signed, the type in which the functions here take their ids.
void AppendId(std::string& out, EntityId id) { out += std::to_string(static_cast<int64_t>(EntityIdToU64(id))); }

// Negative ids are refused before the cast, which would turn -1 into the largest unsigned value.
std::optional<EntityId> BodyId(const DynamicPhysics* physics, int64_t id) {
    if (!physics || id < 0) return std::nullopt;
    const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(id));
    if (!physics->HasBody(entity)) return std::nullopt;
    return entity;
}

// Comparisons written so that NaN takes the lower bound.
float AtLeastAbove(float value, float bound) { return value > bound ? value : bound; }

// The caller must have checked that pieces holds first + count entries. On failure the earlier
// values are already written to out, so out must not be used then.
bool ParseFloats(const std::vector<std::string_view>& pieces, size_t first, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i)
        if (!ParsePackedFloat(pieces[first + i], out[i])) return false;
    return true;
}

}  // namespace

// A weight that is zero, negative or NaN becomes 0.001; the other fields keep the defaults of
// DynamicBodyDesc.
DynamicBodyDesc DefaultDynamicObjectDesc(float objectWeight) {
    DynamicBodyDesc desc;
    desc.objectWeight = AtLeastAbove(objectWeight, 0.001f);
    return desc;
}

// The order is mass, linear damping, angular damping, gravity scale and sleeping flag, the same
// order the setter reads. An empty result means there is no such body.
std::string GetDynamicObjectRigidBodyText(const DynamicPhysics* physics, int64_t id) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return {};
    const std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return {};
    std::string out;
    for (const float value : {desc->mass, desc->linearDamping, desc->angularDamping, desc->gravityScale}) {
        AppendFloatField(out, value);
        out += '|';
    }
    out += desc->sleeping ? '1' : '0';
    return out;
}

bool SetDynamicObjectRigidBodyText(DynamicPhysics* physics, int64_t id, std::string_view text) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return false;
    std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return false;
    const std::vector<std::string_view> pieces = SplitPackedText(text, '|');
    // Must precede the indexing below. Pieces after the fifth are ignored.
    if (pieces.size() < 5) return false;
    float values[4] = {};
    int64_t sleeping = 0;
    if (!ParseFloats(pieces, 0, 4, values) || !ParsePackedInt64(pieces[4], sleeping)) return false;
    // Values out of range are raised to the bound instead of refused: "0|-1|0.5|1|0" gives mass
    // 0.001, linear damping 0, angular damping 0.5, gravity scale 1 and a body that is awake.
    desc->mass = AtLeastAbove(values[0], 0.001f);
    desc->linearDamping = AtLeastAbove(values[1], 0.0f);
    desc->angularDamping = AtLeastAbove(values[2], 0.0f);
    desc->gravityScale = AtLeastAbove(values[3], 0.0f);
    desc->sleeping = sleeping != 0;
    return physics->SetBodyDesc(*entity, *desc);
}

namespace {

// These names must stay equal to the ones SetDynamicObjectColliderText compares with. A kind not
// listed reads as "box".
const char* ColliderKindName(ColliderKind kind) {
    switch (kind) {
        case ColliderKind::Wedge:
            return "wedge";
        case ColliderKind::Cylinder:
            return "cylinder";
        case ColliderKind::Plane:
            return "plane";
        case ColliderKind::Sphere:
            return "sphere";
        case ColliderKind::MeshProxyBox:
            return "meshproxybox";
        default:
            return "box";
    }
}

}  // namespace

// Writes the kind, three half extents and the radius whatever the kind is, so the number of fields
// is constant.
std::string GetDynamicObjectColliderText(const DynamicPhysics* physics, int64_t id) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return {};
    const std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return {};
    std::string out = ColliderKindName(desc->colliderKind);
    for (const float value : {desc->halfExtents.x, desc->halfExtents.y, desc->halfExtents.z, desc->radius}) {
        out += '|';
        AppendFloatField(out, value);
    }
    return out;
}

// Three numbers are required for every kind, and what they mean depends on it. "sphere|0.5|0|0"
// uses only the first, as the radius; "cylinder|0.4|1.2|0" sets radius 0.4 and half height 1.2.
// Sizes the kind does not use keep their former values in the description.
bool SetDynamicObjectColliderText(DynamicPhysics* physics, int64_t id, std::string_view text) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return false;
    std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return false;
    const std::vector<std::string_view> pieces = SplitPackedText(text, '|');
    if (pieces.size() < 4) return false;
    float v[3] = {};
    if (!ParseFloats(pieces, 1, 3, v)) return false;
    // Keeps each size above zero, including one given as negative or NaN.
    for (float& size : v) size = AtLeastAbove(size, 0.001f);

    const std::string_view kind = pieces[0];
    if (kind == "box" || kind == "wedge" || kind == "plane" || kind == "meshproxybox") {
        desc->colliderKind = kind == "box"     ? ColliderKind::Box
                             : kind == "wedge" ? ColliderKind::Wedge
                             : kind == "plane" ? ColliderKind::Plane
                                               : ColliderKind::MeshProxyBox;
        desc->halfExtents = {v[0], v[1], v[2]};
    } else if (kind == "sphere") {
        desc->colliderKind = ColliderKind::Sphere;
        desc->radius = v[0];
    } else if (kind == "cylinder") {
        desc->colliderKind = ColliderKind::Cylinder;
        desc->radius = v[0];
        desc->halfExtents.y = v[1];
    } else {
        // Only the local copy of the description exists at this point, so an unknown kind changes
        // nothing on the body.
        return false;
    }
    return physics->SetBodyDesc(*entity, *desc);
}

std::string GetDynamicObjectCollisionFilterText(const DynamicPhysics* physics, int64_t id) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return {};
    const std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return {};
    return std::to_string(desc->collisionLayer) + '|' + std::to_string(desc->collisionMask);
}

bool SetDynamicObjectCollisionFilterText(DynamicPhysics* physics, int64_t id, std::string_view text) {
    const std::optional<EntityId> entity = BodyId(physics, id);
    if (!entity) return false;
    std::optional<DynamicBodyDesc> desc = physics->GetBodyDesc(*entity);
    if (!desc) return false;
    const std::vector<std::string_view> pieces = SplitPackedText(text, '|');
    if (pieces.size() < 2) return false;
    int64_t layer = 0, mask = 0;
    // Parsed as 64-bit because a mask with all 32 bits set, 4294967295, does not fit a signed
    // 32-bit number.
    if (!ParsePackedInt64(pieces[0], layer) || !ParsePackedInt64(pieces[1], mask)) return false;
    if (layer < 0 || mask < 0) return false;
    desc->collisionLayer = static_cast<uint32_t>(static_cast<uint64_t>(layer) & 0xffffffffu);
    desc->collisionMask = static_cast<uint32_t>(static_cast<uint64_t>(mask) & 0xffffffffu);
    return physics->SetBodyDesc(*entity, *desc);
}

// Phase 0 and values above 2 both give "collisionEnter".
std::string_view ContactEventTypeName(uint32_t phase) {
    switch (phase) {
        case 1:
            return "collisionStay";
        case 2:
            return "collisionExit";
        default:
            return "collisionEnter";
    }
}

// Gives ten fields: type, both ids, normal, position and relative speed. Each separator goes
// before its field, so none trails. Unlike the JSON form, values that are not finite go through
// AppendFloatField too.
std::string FormatContactEventPacked(const DynamicContactEvent& event) {
    std::string out;
    out.reserve(196);
    out += ContactEventTypeName(event.phase);
    out += '|';
    AppendId(out, event.self);
    out += '|';
    AppendId(out, event.other);
    for (const float value : {event.normal.x, event.normal.y, event.normal.z, event.position.x, event.position.y,
                              event.position.z, event.relativeSpeed}) {
        out += '|';
        AppendFloatField(out, value);
    }
    return out;
}

// Built by hand without escaping, which works because the only string value is one of the fixed
// names from ContactEventTypeName.
std::string FormatContactEventJson(const DynamicContactEvent& event) {
    std::string out;
    out.reserve(256);
    out += R"({"type":")";
    out += ContactEventTypeName(event.phase);
    out += R"(","selfId":)";
    AppendId(out, event.self);
    out += R"(,"otherId":)";
    AppendId(out, event.other);
    out += R"(,"normal":{"x":)";
    AppendJsonNumber(out, event.normal.x);
    out += R"(,"y":)";
    AppendJsonNumber(out, event.normal.y);
    out += R"(,"z":)";
    AppendJsonNumber(out, event.normal.z);
    out += R"(},"position":{"x":)";
    AppendJsonNumber(out, event.position.x);
    out += R"(,"y":)";
    AppendJsonNumber(out, event.position.y);
    out += R"(,"z":)";
    AppendJsonNumber(out, event.position.z);
    out += R"(},"relativeSpeed":)";
    AppendJsonNumber(out, event.relativeSpeed);
    out += '}';
    return out;
}

namespace {

// Copies the event out before erasing, since a reference to the front would no longer refer to it
// afterwards. Erasing shifts the remaining events, so they keep their order at a cost that grows
// with the queue's length.
std::optional<DynamicContactEvent> PopFront(std::vector<DynamicContactEvent>* queue) {
    if (!queue || queue->empty()) return std::nullopt;
    const DynamicContactEvent event = queue->front();
    queue->erase(queue->begin());
    return event;
}

}  // namespace

// An empty string means a null or empty queue; a formatted event always starts with its type name.
std::string PopDynamicEventPacked(std::vector<DynamicContactEvent>* queue) {
    const std::optional<DynamicContactEvent> event = PopFront(queue);
    return event ? FormatContactEventPacked(*event) : std::string();
}

// Removes the event just as the packed variant does, so calls to both on one queue share its
// events out between them.
std::string PopDynamicEventJson(std::vector<DynamicContactEvent>* queue) {
    const std::optional<DynamicContactEvent> event = PopFront(queue);
    return event ? FormatContactEventJson(*event) : std::string();
}

}  // namespace BrackwenFrameWork
