// Contact generation: each body against the static world (six probe rays
// through the hook, or a ground plane without one), then every nearby pair of
// bodies through a spatial hash and the narrowphase.

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "physics/body_shape.h"
#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

constexpr uint32_t kStaticWorldBit = 1;  // mask bit 0: the body meets the static world
constexpr uint32_t kTriggerBit = 8;      // layer bit 3: contacts are reported, never solved

Vec3 UnitAxisOr(Quat rotation, Vec3 axis) {
    const Vec3 rotated = QuatRotateVec3(rotation, axis);
    const float length = Length(rotated);
    if (!std::isfinite(length) || length <= 0.00001f) return axis;
    return rotated * (1.0f / length);
}

// floor(v / cell) as a 32-bit cell coordinate, saturated at the ends of the
// range; NaN gives 0.
int32_t CellCoord(float v, float cell) {
    const double c = std::floor(static_cast<double>(v) / static_cast<double>(cell));
    if (!(c == c)) return 0;
    if (c <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (c >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(c);
}

int64_t CellKey(int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); }

}  // namespace

DynamicBodyProxy MakeBodyProxy(EntityId id, const DynamicBodyDesc& desc, const DynamicBodyState& state, Vec3 position) {
    DynamicBodyProxy p;
    p.id = id;
    p.desc = &desc;
    p.state = &state;
    p.position = position;
    p.boundingRadius = BodyBoundingRadius(desc);
    p.radius = AtLeast(desc.radius, 0.001f);
    const Vec3 h{AtLeast(desc.halfExtents.x, 0.001f), AtLeast(desc.halfExtents.y, 0.001f),
                 AtLeast(desc.halfExtents.z, 0.001f)};
    switch (desc.colliderKind) {
        case ColliderKind::Cylinder:
            p.halfExtents = Vec3{p.radius, h.y, p.radius};
            break;
        case ColliderKind::Plane:
            p.halfExtents = Vec3{h.x, 0.01f, h.z};
            break;
        case ColliderKind::Sphere:
            p.halfExtents = Vec3{p.radius, p.radius, p.radius};
            break;
        default:
            p.halfExtents = h;
            break;
    }
    p.rotation = QuatNormalize(state.rotation);
    p.conjugate = Conjugate(p.rotation);
    p.axisX = UnitAxisOr(p.rotation, Vec3{1.0f, 0.0f, 0.0f});
    p.axisY = UnitAxisOr(p.rotation, Vec3{0.0f, 1.0f, 0.0f});
    p.axisZ = UnitAxisOr(p.rotation, Vec3{0.0f, 0.0f, 1.0f});
    p.sphere = desc.colliderKind == ColliderKind::Sphere;
    p.cylinder = desc.colliderKind == ColliderKind::Cylinder;
    p.wedge = desc.colliderKind == ColliderKind::Wedge;
    return p;
}

void DynamicPhysics::StaticContacts(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const {
    static constexpr Vec3 kRays[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const bool trigger = (proxy.desc->collisionLayer & kTriggerBit) != 0;
    DynamicContact found[6];
    int count = 0;
    for (const Vec3 dir : kRays) {
        // Each ray reaches the shape's own surface along it plus the skin, so
        // a body resting at skin distance reports exactly the skin as depth.
        const float extent = BodySupportExtent(*proxy.desc, proxy.rotation, dir);
        const float reach = AtLeast(staticRaycast_.skin + extent, 0.01f);
        StaticRaycastHit result;
        const StaticRaycastHit hit =
            staticRaycast_.callback(result, staticRaycast_.context, proxy.position, dir, reach);
        const float t = hit.distance;
        if (!hit.hit || !(t >= 0.0f) || !(t < reach) || !(reach - t > 0.0001f)) continue;

        const Vec3 back = -dir;
        Vec3 normal = back;
        const float length = Length(hit.normal);
        if (std::isfinite(length) && length > 0.00001f) normal = hit.normal * (1.0f / length);
        if (Dot(normal, back) < 0.0f) normal = -normal;

        DynamicContact c;
        c.a = proxy.id;
        c.normal = normal;
        c.position = hit.point;
        c.depth = reach - t;
        c.relativeSpeed = AtLeast(-Dot(normal, proxy.state->linearVelocity), 0.0f);
        c.trigger = trigger;

        // Two rays that meet one surface at one spot (a corner, a seam) report
        // one contact, the deeper one.
        bool merged = false;
        for (int i = 0; i < count; ++i) {
            const Vec3 gap = c.position - found[i].position;
            if (Dot(c.normal, found[i].normal) >= 0.985f && LengthSq(gap) <= 0.0016f) {
                if (c.depth > found[i].depth) found[i] = c;
                merged = true;
                break;
            }
        }
        if (!merged) found[count++] = c;
    }
    out.insert(out.end(), found, found + count);
}

void DynamicPhysics::GroundPlaneContact(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const {
    const Vec3 up = upAxisZ_ ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const float height = Dot(proxy.position, up);
    const float extent = BodySupportExtent(*proxy.desc, proxy.rotation, -up);
    if (!(height - extent < 0.0f)) return;
    DynamicContact c;
    c.a = proxy.id;
    c.normal = up;
    c.position = proxy.position - up * height;
    c.depth = extent - height;
    c.relativeSpeed = AtLeast(-Dot(proxy.state->linearVelocity, up), 0.0f);
    c.trigger = (proxy.desc->collisionLayer & kTriggerBit) != 0;
    out.push_back(c);
}

std::vector<DynamicContact> DynamicPhysics::GenerateContacts() const {
    std::vector<DynamicContact> contacts;
    if (!registry_) return contacts;

    const std::vector<EntityId> ids = bodies_.ListIds();
    std::vector<DynamicBodyProxy> proxies;
    proxies.reserve(ids.size());
    for (const EntityId id : ids) {
        const DynamicBodyDesc* desc = bodies_.FindDesc(id);
        const DynamicBodyState* state = bodies_.FindState(id);
        const std::optional<Vec3> position = registry_->GetPosition(id);
        // A body placed at a NaN or infinite position takes no part, so it
        // cannot push NaN into the bodies it would touch.
        if (!desc || !state || !position || !IsFinite(*position)) continue;
        proxies.push_back(MakeBodyProxy(id, *desc, *state, *position));
    }

    for (const DynamicBodyProxy& proxy : proxies) {
        if ((proxy.desc->collisionMask & kStaticWorldBit) == 0) continue;
        if (staticRaycast_.callback) {
            StaticContacts(proxy, contacts);
        } else {
            GroundPlaneContact(proxy, contacts);
        }
    }

    // Broadphase. A cell at least twice the largest bounding radius keeps
    // every touching pair within the 3 x 3 x 3 block around either body.
    float largestRadius = 0.0f;
    for (const DynamicBodyProxy& proxy : proxies) largestRadius = AtLeast(proxy.boundingRadius, largestRadius);
    const float cell = AtLeast(2.0f * largestRadius, 2.5f);

    std::vector<int64_t> cellX(proxies.size()), cellY(proxies.size()), cellZ(proxies.size());
    std::unordered_map<int64_t, std::vector<uint32_t>> grid;
    for (size_t i = 0; i < proxies.size(); ++i) {
        cellX[i] = CellCoord(proxies[i].position.x, cell);
        cellY[i] = CellCoord(proxies[i].position.y, cell);
        cellZ[i] = CellCoord(proxies[i].position.z, cell);
        grid[CellKey(cellX[i], cellY[i], cellZ[i])].push_back(static_cast<uint32_t>(i));
    }

    std::unordered_set<uint64_t> seen;
    for (size_t i = 0; i < proxies.size(); ++i) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    const auto listed = grid.find(CellKey(cellX[i] + dx, cellY[i] + dy, cellZ[i] + dz));
                    if (listed == grid.end()) continue;
                    for (const uint32_t j : listed->second) {
                        if (j == i) continue;
                        const uint32_t lo = j < i ? j : static_cast<uint32_t>(i);
                        const uint32_t hi = j < i ? static_cast<uint32_t>(i) : j;
                        if (!seen.insert((static_cast<uint64_t>(lo) << 32) | hi).second) continue;

                        const DynamicBodyProxy& a = proxies[lo];
                        const DynamicBodyProxy& b = proxies[hi];
                        // Each body must accept the other's layer.
                        if ((b.desc->collisionLayer & a.desc->collisionMask) == 0 ||
                            (b.desc->collisionMask & a.desc->collisionLayer) == 0) {
                            continue;
                        }
                        Vec3 normal;
                        float depth = 0.0f;
                        Vec3 point;
                        if (!CollideProxies(a, b, normal, depth, point)) continue;
                        DynamicContact c;
                        c.a = a.id;
                        c.b = b.id;
                        c.normal = normal;
                        c.position = point;
                        c.depth = depth;
                        c.relativeSpeed = std::fabs(Dot(normal, b.state->linearVelocity - a.state->linearVelocity));
                        c.trigger = ((a.desc->collisionLayer | b.desc->collisionLayer) & kTriggerBit) != 0;
                        contacts.push_back(c);
                    }
                }
            }
        }
    }
    return contacts;
}
