// Contact generation: each body against the static world (six probe rays
// through the hook, or a ground plane without one), then every nearby pair of
// bodies through a spatial hash and the narrowphase.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "physics/body_shape.h"
#include "physics/contact_grid.h"
#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

// Turns a unit axis and rescales the result to unit length. A degenerate or non-finite result
// falls back to the unturned axis, so the division never sees a length near zero.
Vec3 UnitAxisOr(Quat rotation, Vec3 axis) {
    const Vec3 rotated = QuatRotateVec3(rotation, axis);
    const float length = Length(rotated);
    if (!std::isfinite(length) || length <= 0.00001f) return axis;
    return rotated * (1.0f / length);
}

// floor(v / cell) as a 32-bit cell coordinate, saturated at the ends of the
// range; NaN gives 0.
int32_t CellCoord(float v, float cell) {
    // Floor rather than truncation, so the cells on either side of zero stay apart: with a cell of
    // 2.5, v = -1 falls in cell -1 and v = 1 in cell 0.
    const double c = std::floor(static_cast<double>(v) / static_cast<double>(cell));
    // NaN alone differs from itself. It must leave here, because both range tests below are false
    // for it and converting it to an integer is undefined.
    if (!(c == c)) return 0;
    if (c <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (c >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(c);
}

}  // namespace

// Gathers what the contact tests need of one body, with clamped sizes and a normalised rotation.
// The proxy points at desc and state instead of copying them, so both must outlive it.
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
            // A cylinder is sized across by its radius; the x and z half extents of the
            // description are ignored.
            p.halfExtents = Vec3{p.radius, h.y, p.radius};
            break;
        case ColliderKind::Plane:
            // A plane is a slab 0.02 thick along its own y axis, whatever the description's y half
            // extent.
            p.halfExtents = Vec3{h.x, 0.01f, h.z};
            break;
        case ColliderKind::Sphere:
            p.halfExtents = Vec3{p.radius, p.radius, p.radius};
            break;
        default:
            p.halfExtents = h;
            break;
    }
    p.sphere = desc.colliderKind == ColliderKind::Sphere;
    p.cylinder = desc.colliderKind == ColliderKind::Cylinder;
    p.wedge = desc.colliderKind == ColliderKind::Wedge;
    // A cylinder reaches as a capsule does, half height plus cap: with h.y = 1 and radius 0.5 that
    // is 1.5, more than the 1.22 of its half extents' length.
    p.reach = p.sphere ? p.radius : p.cylinder ? h.y + p.radius : Length(p.halfExtents);
    p.rotation = QuatNormalize(state.rotation);
    p.conjugate = Conjugate(p.rotation);
    p.axisX = UnitAxisOr(p.rotation, Vec3{1.0f, 0.0f, 0.0f});
    p.axisY = UnitAxisOr(p.rotation, Vec3{0.0f, 1.0f, 0.0f});
    p.axisZ = UnitAxisOr(p.rotation, Vec3{0.0f, 0.0f, 1.0f});
    return p;
}

// Casts six rays along the world axes, not the body's own, from the body's centre. Contacts
// collect in a local array first, so merging compares only this body's hits and never those
// already in out.
void DynamicPhysics::StaticContacts(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const {
    static constexpr Vec3 kRays[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const bool trigger = (proxy.desc->collisionLayer & kTriggerBit) != 0;
    DynamicContact found[6];
    int count = 0;
    const BodyAxes axes = RotatedBodyAxes(proxy.rotation);
    for (const Vec3 dir : kRays) {
        // Each ray reaches the shape's own surface along it plus the skin, so
        // a body resting at skin distance reports exactly the skin as depth.
        const float extent = BodySupportExtent(*proxy.desc, axes, dir);
        // The floor keeps the ray from having zero or negative length if the skin is negative.
        const float reach = AtLeast(staticRaycast_.skin + extent, 0.01f);
        StaticRaycastHit result;
        const StaticRaycastHit hit =
            staticRaycast_.callback(result, staticRaycast_.context, proxy.position, dir, reach);
        const float t = hit.distance;
        // The comparisons are written so that a NaN distance fails them and the hit is dropped, as
        // is a depth of 0.0001 or less.
        if (!hit.hit || !(t >= 0.0f) || !(t < reach) || !(reach - t > 0.0001f)) continue;

        const Vec3 back = -dir;
        Vec3 normal = back;
        const float length = Length(hit.normal);
        // A hit without a usable normal keeps the reverse of the ray as its normal.
        if (std::isfinite(length) && length > 0.00001f) normal = hit.normal * (1.0f / length);
        // A surface normal facing along the ray is flipped, so the contact normal points back
        // toward the body's side.
        if (Dot(normal, back) < 0.0f) normal = -normal;

        DynamicContact c;
        c.a = proxy.id;
        c.normal = normal;
        c.position = hit.point;
        // With extent 0.5 and skin 0.02 the reach is 0.52, so a hit at 0.45 gives a depth of 0.07.
        c.depth = reach - t;
        // Speed into the surface; a body moving away from it reports 0.
        c.relativeSpeed = AtLeast(-Dot(normal, proxy.state->linearVelocity), 0.0f);
        c.trigger = trigger;

        // Two rays that meet one surface at one spot (a corner, a seam) report
        // one contact, the deeper one.
        bool merged = false;
        for (int i = 0; i < count; ++i) {
            const Vec3 gap = c.position - found[i].position;
            // Same spot means normals within about 10 degrees and points within 0.04 of each other
            // (0.0016 is 0.04 squared).
            if (Dot(c.normal, found[i].normal) >= 0.985f && LengthSq(gap) <= 0.0016f) {
                // The deeper contact takes over the slot, so the output order stays that of the
                // first hits.
                if (c.depth > found[i].depth) found[i] = c;
                merged = true;
                break;
            }
        }
        if (!merged) found[count++] = c;
    }
    out.insert(out.end(), found, found + count);
}

// The plane passes through the origin across the up axis. The contact point is the body's centre
// dropped onto it, not the lowest corner of the shape.
void DynamicPhysics::GroundPlaneContact(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const {
    const Vec3 up = upAxisZ_ ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const float height = Dot(proxy.position, up);
    const float extent = BodySupportExtent(*proxy.desc, proxy.rotation, -up);
    // Mere touching gives no contact, nor does a NaN height. With extent 0.5, a height of 0.3 goes
    // on to a depth of 0.2.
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

// Static contacts of every proxy come first, in body order, then the pairs. Without a registry
// there are no positions, and the list is empty.
std::vector<DynamicContact> DynamicPhysics::GenerateContacts() const {
    std::vector<DynamicContact> contacts;
    if (!registry_) return contacts;

    const std::vector<DynamicBodyProxy> proxies = ContactProxies();
    for (const DynamicBodyProxy& proxy : proxies) AppendStaticContacts(proxy, contacts);
    AppendPairContacts(proxies, contacts);
    return contacts;
}

// Proxies follow insertion order and point into the body store, so they hold only until their body
// is erased. A body the registry has no position for is left out, so an index here need not match
// one in ListIds.
std::vector<DynamicBodyProxy> DynamicPhysics::ContactProxies() const {
    std::vector<DynamicBodyProxy> proxies;
    if (!registry_) return proxies;
    const std::vector<EntityId> ids = bodies_.ListIds();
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
    return proxies;
}

void DynamicPhysics::AppendStaticContacts(const DynamicBodyProxy& proxy, std::vector<DynamicContact>& out) const {
    // Only the body's mask decides this; its layer is not asked.
    if ((proxy.desc->collisionMask & kStaticWorldBit) == 0) return;
    if (staticRaycast_.callback) {
        StaticContacts(proxy, out);
    } else {
        GroundPlaneContact(proxy, out);
    }
}

namespace vh::physics {

PairGrid::PairGrid(std::span<const DynamicBodyProxy> proxies) {
    // A cell at least twice the largest bounding radius keeps every touching
    // pair within the 3 x 3 x 3 block around either body.
    float largestRadius = 0.0f;
    for (const DynamicBodyProxy& proxy : proxies) largestRadius = AtLeast(proxy.boundingRadius, largestRadius);
    // A largest radius of 3 gives cells of 6; a largest radius of 1 gives the minimum, 2.5.
    cell = AtLeast(2.0f * largestRadius, 2.5f);
    const size_t count = proxies.size();
    cellX.resize(count);
    cellY.resize(count);
    cellZ.resize(count);
    position.resize(count);
    reach.resize(count);
    float largestReach = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        cellX[i] = CellCoord(proxies[i].position.x, cell);
        cellY[i] = CellCoord(proxies[i].position.y, cell);
        cellZ[i] = CellCoord(proxies[i].position.z, cell);
        position[i] = proxies[i].position;
        reach[i] = proxies[i].reach;
        largestReach = AtLeast(reach[i], largestReach);
    }
    // Uses the same margins as ReachesMeet, so when this holds, any pair that passes there is at
    // most one cell apart on each axis. A largest reach of 1 needs 2.012 and fits a cell of 2.5; a
    // reach of 3 needs 6.016 and does not fit a cell of 6, so VisitPairs then also looks at bodies
    // of lower index.
    neighboursOnly = 2.0f * largestReach * 1.001f + 0.01f <= cell;
}

// Compares keys, not cells, because the visit finds bodies by key. Cells that share a key by
// chance therefore count here just as they do in the visit.
bool PairGrid::ListedNear(size_t from, size_t body) const {
    const int64_t key = Key(body);
    for (int offset = 0; offset < 27; ++offset)
        if (BlockKey(from, offset) == key) return true;
    return false;
}

bool PairGrid::ReachesMeet(size_t i, size_t j) const {
    const float apart = (reach[i] + reach[j]) * 1.001f + 0.01f;
    // Squared lengths save a root, and the negated test lets a NaN or overflowed distance through
    // to the narrowphase instead of dropping the pair. Reaches of 0.5 and 0.5 meet up to 1.011
    // apart.
    return !(LengthSq(position[j] - position[i]) > apart * apart);
}

// The grid must be sorted by key: equal keys have to be adjacent to form one run, or a key would
// take several slots and Find would return only the first.
PairCellTable::PairCellTable(const std::vector<std::pair<int64_t, uint32_t>>& grid) {
    // A power of two, so that masking with size - 1 picks a slot. At least twice the entries
    // leaves empty slots, which end each probe: 100 entries get 256 slots.
    size_t size = 16;
    while (size < 2 * grid.size()) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (uint32_t k = 0; k < grid.size();) {
        uint32_t end = k + 1;
        while (end < grid.size() && grid[end].first == grid[k].first) ++end;
        size_t at = Hash(grid[k].first) & mask_;
        while (slots_[at].last != 0) at = (at + 1) & mask_;
        slots_[at] = {grid[k].first, k, end};
        k = end;
    }
}

std::pair<uint32_t, uint32_t> PairCellTable::Find(int64_t key) const {
    // Follows the same probe order as the constructor. Slots are never freed, so the first empty
    // one proves the key absent.
    for (size_t at = Hash(key) & mask_; slots_[at].last != 0; at = (at + 1) & mask_) {
        if (slots_[at].key == key) return {slots_[at].first, slots_[at].last};
    }
    // An empty range, so the caller's loop over the run does nothing.
    return {0, 0};
}

// Runs the cheap layer test before the collision test. When it returns false, out is left as it
// was.
bool TestBodyPair(const DynamicBodyProxy& a, const DynamicBodyProxy& b, DynamicContact& out) {
    if ((b.desc->collisionLayer & a.desc->collisionMask) == 0 ||
        (b.desc->collisionMask & a.desc->collisionLayer) == 0) {
        return false;
    }
    Vec3 normal;
    float depth = 0.0f;
    Vec3 point;
    if (!DynamicPhysics::CollideProxies(a, b, normal, depth, point)) return false;
    out = DynamicContact{};
    out.a = a.id;
    out.b = b.id;
    out.normal = normal;
    out.position = point;
    out.depth = depth;
    // The normal points from a toward b, so b closing in on a has a negative
    // component along it; bodies moving apart report 0, not their parting speed.
    out.relativeSpeed = AtLeast(-Dot(normal, b.state->linearVelocity - a.state->linearVelocity), 0.0f);
    // One trigger body is enough to make the whole contact a trigger.
    out.trigger = ((a.desc->collisionLayer | b.desc->collisionLayer) & kTriggerBit) != 0;
    return true;
}

std::vector<std::pair<int64_t, uint32_t>> SortedPairCells(const PairGrid& grid) {
    std::vector<std::pair<int64_t, uint32_t>> cells(grid.position.size());
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = {grid.Key(i), static_cast<uint32_t>(i)};
    // Pairs compare by key, then by index, so an unstable sort still leaves each run in body
    // order.
    std::sort(cells.begin(), cells.end());
    return cells;
}

}  // namespace vh::physics

void DynamicPhysics::AppendPairContacts(std::span<const DynamicBodyProxy> proxies,
                                        std::vector<DynamicContact>& contacts) const {
    const PairGrid grid(proxies);
    // Cells sorted by key, each key's proxies in proxy order, and a table
    // from each key to its run of entries.
    const std::vector<std::pair<int64_t, uint32_t>> cells = SortedPairCells(grid);
    // The table stores positions in cells, so cells must keep its order while the two are used
    // together.
    const PairCellTable table(cells);

    VisitPairs(
        grid, cells, table, [](size_t) { return false; },
        [&](size_t i, int, size_t j) {
            DynamicContact c;
            // A visit can report j below i, when a shared key hid the pair from j's own visit.
            // Ordering the two here keeps the lower index as a, and with it the direction of the
            // normal.
            if (TestBodyPair(proxies[std::min(i, j)], proxies[std::max(i, j)], c)) contacts.push_back(c);
        });
}
