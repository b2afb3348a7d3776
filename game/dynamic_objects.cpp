/*
 * Gives mesh props of the loaded level a physics body, moves the drawn props after their bodies,
 * and turns contacts into notifications. A sync pass walks the scene's props, picks a fixed or
 * movable profile from the sidecar lookup, and creates, corrects or removes bodies; the pose pass
 * then reads the bodies back and redraws props that moved. The passes share vectors indexed by
 * prop, which the sync sizes and fills, so it has to run before the pose pass. The raycast reads
 * the same movable flags to look past the boxes of movable props.
 */
#include "game/dynamic_objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "bspscene/bsp_world_raycast.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "game/game_layer.h"
#include "physics/vec3_ops.h"
#include "platform/assets/asset_paths.h"

namespace VantaHollow {
namespace {

constexpr std::string_view kSidecarSuffix = ".dynamic.json";
constexpr std::string_view kMaterialsSuffix = ".materials.json";

// Changes only the bytes A to Z, so the length stays the same, UTF-8 sequences pass through intact
// and the locale plays no part. AddCandidates depends on the equal length when it cuts the
// original name by a suffix matched on the lowered one.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Allocated on first use and never destroyed, so no static destructor can leave a late caller with
// a dead map. An empty optional is a stored answer too: it means the lookup found no usable
// sidecar.
std::unordered_map<std::string, std::optional<DynamicObjectProps>>& SidecarCache() {
    static auto* cache = new std::unordered_map<std::string, std::optional<DynamicObjectProps>>();
    return *cache;
}

// The three candidate rules applied to one spelling of the mesh path.
void AddCandidates(const std::string& path, std::vector<std::string>& out) {
    // Either separator ends the folder part. Without one, nameStart is 0 and the folder is empty,
    // so the candidates stay relative.
    const size_t slash = path.find_last_of("\\/");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    // The name must be longer than the suffix, or the stem would be empty.
    // "maps/Crate.Materials.json" yields, in order, "maps/Crate.dynamic.json",
    // "maps/Crate.Materials.dynamic.json" and "maps/Crate.Materials.json.dynamic.json": the match
    // ignores case, but the stem keeps its spelling.
    if (name.size() > kMaterialsSuffix.size() && LowerAscii(name).ends_with(kMaterialsSuffix))
        out.push_back(folder + name.substr(0, name.size() - kMaterialsSuffix.size()) + std::string(kSidecarSuffix));
    // A leading dot names a hidden file, not an extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) out.push_back(folder + name.substr(0, dot) + std::string(kSidecarSuffix));
    out.push_back(path + std::string(kSidecarSuffix));
}

// Backslashes are turned first because outside Windows they are ordinary name characters and would
// not separate folders.
std::filesystem::path OnDisk(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    // The bytes are UTF-8 whatever the platform's narrow encoding.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// The body of a prop without a usable sidecar. Read as bits, mask 6 is 2 + 4: it leaves out this
// profile's own layer 1 and takes in layer 4, which DynamicProfile uses, while that profile's mask
// 7 takes in layer 1.
DynamicBodyDesc StaticProfile(Vec3 halfExtents) {
    DynamicBodyDesc desc;
    desc.colliderKind = ColliderKind::MeshProxyBox;
    desc.halfExtents = halfExtents;
    desc.radius = 0.5f;
    desc.collisionLayer = 1;
    desc.collisionMask = 6;
    desc.mass = 1000000.0f;
    desc.linearDamping = 1.0f;
    desc.angularDamping = 1.0f;
    desc.gravityScale = 0.0f;
    desc.restitution = 0.0f;
    desc.friction = 0.2f;
    desc.material = "default";
    desc.sleeping = true;
    desc.objectWeight = 0.0f;
    desc.pickupEnabled = false;
    desc.throwMultiplier = 0.0f;
    desc.initialRotation = QuatIdentity();
    return desc;
}

DynamicBodyDesc DynamicProfile(const DynamicObjectProps& sidecar, Vec3 halfExtents) {
    DynamicBodyDesc desc;
    desc.colliderKind = ColliderKind::MeshProxyBox;
    desc.halfExtents = halfExtents;
    desc.radius = 0.5f;
    desc.collisionLayer = 4;
    desc.collisionMask = 7;
    desc.mass = 1.0f;
    desc.linearDamping = 0.04f;
    desc.angularDamping = 0.08f;
    desc.gravityScale = 1.0f;
    desc.restitution = 0.0f;
    desc.friction = 0.2f;
    desc.material = "default";
    desc.objectWeight = 1.0f;
    desc.pickupEnabled = true;
    desc.throwMultiplier = 1.0f;
    desc.initialRotation = QuatIdentity();
    // Applied after the defaults, so the record overrides them. What it may set for collider kind
    // or half extents does not last: the sync runs AlignDesc on a new body in the same pass.
    sidecar.ApplyTo(&desc);
    // A movable body starts awake whatever its sidecar says.
    desc.sleeping = false;
    return desc;
}

// Exact: a NaN on either side counts as a difference.
template <typename T>
bool CopyIfDifferent(T& current, const T& desired) {
    if (current == desired) return false;
    current = desired;
    return true;
}

// The tolerance keeps rounding in half extents from counting as a change on every sync. A NaN is
// never near anything, since the comparison is then false.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.0001f; }

// Brings the body's description in line with the profile and the placement's
// half extents (whatever a sidecar asked for); true when it changed anything.
bool AlignDesc(DynamicBodyDesc& current, const DynamicBodyDesc& desired, Vec3 halfExtents) {
    // Radius and initial rotation are not compared, so a difference in those alone leaves the body
    // as it is.
    bool changed = false;
    if (current.colliderKind != ColliderKind::MeshProxyBox) {
        current.colliderKind = ColliderKind::MeshProxyBox;
        changed = true;
    }
    // The call stands to the right of |=, which does not short-circuit. Written as "changed ||
    // CopyIfDifferent(...)", the first difference would stop all later fields from being copied.
    changed |= CopyIfDifferent(current.collisionLayer, desired.collisionLayer);
    changed |= CopyIfDifferent(current.collisionMask, desired.collisionMask);
    changed |= CopyIfDifferent(current.mass, desired.mass);
    changed |= CopyIfDifferent(current.linearDamping, desired.linearDamping);
    changed |= CopyIfDifferent(current.angularDamping, desired.angularDamping);
    changed |= CopyIfDifferent(current.gravityScale, desired.gravityScale);
    changed |= CopyIfDifferent(current.restitution, desired.restitution);
    changed |= CopyIfDifferent(current.friction, desired.friction);
    changed |= CopyIfDifferent(current.material, desired.material);
    // A fixed prop is put back to sleep; a movable body's sleep is the
    // world's: woken every frame, a body at rest would never sleep and would
    // report the fall of one step that its contact takes back.
    if (desired.sleeping) changed |= CopyIfDifferent(current.sleeping, desired.sleeping);
    changed |= CopyIfDifferent(current.objectWeight, desired.objectWeight);
    changed |= CopyIfDifferent(current.pickupEnabled, desired.pickupEnabled);
    changed |= CopyIfDifferent(current.throwMultiplier, desired.throwMultiplier);
    // Compared with the placement's extents, not desired.halfExtents, because the latter may
    // already carry a sidecar's value.
    const Vec3& h = current.halfExtents;
    const Vec3& want = halfExtents;
    if (!Near(h.x, want.x) || !Near(h.y, want.y) || !Near(h.z, want.z)) {
        current.halfExtents = want;
        changed = true;
    }
    return changed;
}

// The entry must hold an id, not -1; callers check that first. The body goes while its entity
// still exists, and the slot is set to -1 through the reference so that a later pass sees no body
// there.
void RemovePropBody(DynamicPhysics& physics, EntityRegistry& entities, int64_t& entry) {
    const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(entry));
    physics.RemoveBody(entity);
    entities.DestroyEntity(entity);
    entry = -1;
}

void AppendFloat(std::string& out, float value) {
    // 64 bytes are enough for every finite float: the largest has 39 digits before the point, and
    // sign, point and six decimals make 47. 0.5 becomes "0.500000".
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) out.append(buffer, r.ptr);
}

void AppendVec3(std::string& out, Vec3 v) {
    AppendFloat(out, v.x);
    out += ',';
    AppendFloat(out, v.y);
    out += ',';
    AppendFloat(out, v.z);
}

// Uses the same signed 64-bit form as the entries of propEntityIds, so an id in a payload can be
// matched with a prop's slot.
std::string SignedId(EntityId id) { return std::to_string(static_cast<int64_t>(EntityIdToU64(id))); }

}  // namespace

bool isDynamicMeshExtension(const BspMetaEntity& prop) {
    if (prop.assetPath.empty()) return false;
    // The extension may stand anywhere in the path, so "crate.vhmesh.materials.json" counts as a
    // mesh as well.
    const std::string lower = LowerAscii(prop.assetPath);
    // ".vhmesh" also matches ".vhmesh2".
    return lower.find(".vhmesh") != std::string::npos || lower.find(".vhskmesh") != std::string::npos;
}

// The sync asks for every mesh prop on each pass, and the cache keeps that off the disk. An edited
// sidecar is therefore not noticed until the cache is cleared.
std::optional<DynamicObjectProps> getDynamicSidecarInfo(const std::string& meshPath) {
    auto& cache = SidecarCache();
    std::string key = LowerAscii(meshPath);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    // Loads with the caller's spelling, not the lowered key, since file systems may tell case
    // apart. Paths that differ only in case share the answer of whichever was asked first.
    std::optional<DynamicObjectProps> result = loadDynamicSidecars(meshPath);
    cache.emplace(std::move(key), result);
    return result;
}

std::optional<DynamicObjectProps> loadDynamicSidecars(const std::string& meshPath) {
    if (meshPath.empty()) return std::nullopt;
    std::vector<std::string> candidates;
    AddCandidates(meshPath, candidates);
    const std::string resolved = Assets::ResolvePath(meshPath);
    // Appended after the candidates of the path as given, so a sidecar beside the unresolved path
    // wins.
    if (!resolved.empty()) AddCandidates(resolved, candidates);

    for (const std::string& candidate : candidates) {
        const std::filesystem::path onDisk = OnDisk(candidate);
        // With an error code the existence check does not throw; a path that cannot be examined
        // counts as absent.
        std::error_code ec;
        if (!std::filesystem::exists(onDisk, ec)) continue;
        // A folder exists but cannot be read: skipped like an unreadable file.
        const std::optional<std::string> text = vh::core::ReadFileText(onDisk);
        if (!text || text->empty()) continue;
        DynamicObjectProps props;
        std::string error;
        if (!ParseDynamicObjectProps(text->data(), text->size(), &props, &error)) {
            VYR_LogError("dynamic sidecar parse failed for '%s': %s", candidate.c_str(), error.c_str());
            continue;
        }
        // A record that parses ends the search even when it is disabled, so a later candidate
        // cannot make the prop movable. The caller sees the same empty result as for a missing
        // sidecar and uses the static profile.
        if (!props.dynamicEnabled) return std::nullopt;
        return props;
    }
    return std::nullopt;
}

// Lookups hand out copies, so clearing does not invalidate a record that a caller still holds.
void clearDynamicSidecarCache() { SidecarCache().clear(); }

size_t dynamicSidecarCacheSize() { return SidecarCache().size(); }

DynamicPropPlacement dynamicPropPlacement(const BspScene& scene, size_t propIndex) {
    // propIndex must be below scene.props.size(); it is not checked here. The collider tables are
    // checked, and a prop missing from them takes the fallback at the end.
    const BspMetaEntity& prop = scene.props[propIndex];
    const int32_t box = propIndex < scene.propColliderIndex.size() ? scene.propColliderIndex[propIndex] : -1;
    if (box >= 0 && static_cast<size_t>(box) < scene.propColliders.size()) {
        const ColliderBox& b = scene.propColliders[static_cast<size_t>(box)];
        // The floor gives flat props some thickness: 1 to 3 gives 1, while 0 to 0.04 gives 0.02
        // and is raised to 0.05.
        const auto half = [](float lo, float hi) { return std::max((hi - lo) * 0.5f, 0.05f); };
        return DynamicPropPlacement{
            .centre = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f},
            .halfExtents = {half(b.min.x, b.max.x), half(b.min.y, b.max.y), half(b.min.z, b.max.z)},
        };
    }
    Vec3 centre{prop.pos.x + prop.offset.x, prop.pos.y + prop.offset.y, prop.pos.z + prop.offset.z};
    if (scene.zUp)
        centre.z += prop.yOffset;
    else
        centre.y += prop.yOffset;
    return DynamicPropPlacement{.centre = centre, .halfExtents = {0.5f, 0.5f, 0.5f}};
}

DynamicBodyDesc dynamicPropBodyDesc(const std::optional<DynamicObjectProps>& sidecar, Vec3 halfExtents) {
    // The presence of a record alone decides, which works because the loader returns nothing for a
    // disabled one.
    return sidecar ? DynamicProfile(*sidecar, halfExtents) : StaticProfile(halfExtents);
}

void syncDynamicPropBodies(const DynamicPropWorld& world) {
    // propEntityIds is not tested here, yet it is dereferenced below, so it must be set whenever a
    // level is loaded. movableProps, poses and syncedUnloadCount may be null.
    if (!world.physics || !world.entities || !world.scene || !world.levelLoaded) {
        clearDynamicPropBodies(world);
        return;
    }
    // Bodies belong to the level they were made for: after another level was
    // loaded every prop starts afresh, at its own place, with its sidecar read
    // again. A reload never unloads, so it keeps the bodies.
    if (world.syncedUnloadCount && *world.syncedUnloadCount != world.unloadCount) {
        // Clearing also empties the id list, so the resize below gives every prop -1 and the loop
        // makes new bodies.
        clearDynamicPropBodies(world);
        *world.syncedUnloadCount = world.unloadCount;
    }
    DynamicPhysics& physics = *world.physics;
    EntityRegistry& entities = *world.entities;
    std::vector<int64_t>& ids = *world.propEntityIds;
    const BspScene& scene = *world.scene;
    const size_t n = scene.props.size();

    // Surplus bodies must go before the resize, which would drop their ids and leave nobody able
    // to remove them. With five slots and three props, slots 3 and 4 are released.
    for (size_t i = n; i < ids.size(); ++i)
        if (ids[i] >= 0) RemovePropBody(physics, entities, ids[i]);
    ids.resize(n, -1);
    // Flags are rebuilt from false on each pass, so a prop that the loop skips or fails to give a
    // body does not count as movable. Poses are only resized, because they must outlive the pass.
    if (world.movableProps) world.movableProps->assign(n, false);
    if (world.poses) world.poses->resize(n);
    const auto resetPose = [&world](size_t i) {
        if (world.poses) (*world.poses)[i] = DynamicPropPose{};
    };

    for (size_t i = 0; i < n; ++i) {
        int64_t& entry = ids[i];
        if (!isDynamicMeshExtension(scene.props[i])) {
            // After a reload this index may hold a prop that is no longer a mesh; its old body
            // would otherwise stay in the world.
            if (entry >= 0) RemovePropBody(physics, entities, entry);
            resetPose(i);
            continue;
        }
        const std::optional<DynamicObjectProps> sidecar = getDynamicSidecarInfo(scene.props[i].assetPath);
        EntityId entity = entry >= 0 ? EntityIdFromU64(static_cast<uint64_t>(entry)) : EntityId{};
        // An id alone proves nothing: the entity may have died or lost its body since the last
        // pass. The default id above is never looked up, as the test of entry comes first.
        const bool hasBody = entry >= 0 && entities.IsAlive(entity) && physics.HasBody(entity);
        // A drawn movable prop's collider follows its body: its box no longer
        // says where the body was made or how big it is.
        DynamicPropPlacement placement;
        if (sidecar && hasBody && world.poses && (*world.poses)[i].placed)
            placement = (*world.poses)[i].rest;
        else
            placement = dynamicPropPlacement(scene, i);
        const DynamicBodyDesc desired = dynamicPropBodyDesc(sidecar, placement.halfExtents);

        bool created = false;
        if (!hasBody) {
            entity = entities.CreateEntity();
            entry = static_cast<int64_t>(EntityIdToU64(entity));
            // On failure the flag stays false and the pose is not touched. An older pose left in
            // the slot is not used for placement, as that requires a body.
            if (!physics.AddBody(entity, desired)) {
                // Tried again next frame.
                entities.DestroyEntity(entity);
                entry = -1;
                continue;
            }
            created = true;
        }
        // Runs for bodies made just above as well, which is where a sidecar's own box size gives
        // way to the placement's. SetBodyDesc is called only on a real difference.
        if (std::optional<DynamicBodyDesc> current = physics.GetBodyDesc(entity)) {
            if (AlignDesc(*current, desired, placement.halfExtents)) physics.SetBodyDesc(entity, *current);
        }
        // A fixed prop is put back at its place on every pass. A movable one is placed once, at
        // creation; after that its position belongs to the physics, and setting it again would
        // undo its motion.
        if (!sidecar || created) entities.SetPosition(entity, placement.centre);
        if (world.movableProps) (*world.movableProps)[i] = sidecar.has_value();
        // The pose is recorded only when the body is made, with the drawn position at the body's
        // centre, so the pose pass has nothing to do until the body moves or turns.
        if (!sidecar) {
            resetPose(i);
        } else if (created && world.poses) {
            (*world.poses)[i] = DynamicPropPose{.placed = true,
                                                .rest = placement,
                                                .restTransform = PropRestTransform(scene, i),
                                                .drawnPosition = placement.centre,
                                                .drawnRotation = QuatIdentity()};
        }
    }
}

// Maps the rest centre exactly onto position. Take centre (2,0,0), position (5,0,0) and a turn
// taking x to y and y to -x: turned is (0,2,0), the translation (5,-2,0), and the point (3,0,0)
// lands on (5,1,0), still one unit from the centre.
PropTransform dynamicPropTransform(const PropTransform& rest, Vec3 restCentre, Vec3 position, Quat rotation) {
    // Rotated axes are only sure to be unit length for a unit quaternion; without this the prop
    // could be scaled as well as turned.
    const Quat q = QuatNormalize(rotation);
    const Vec3 ax = QuatRotateVec3(q, {1.0f, 0.0f, 0.0f});
    const Vec3 ay = QuatRotateVec3(q, {0.0f, 1.0f, 0.0f});
    const Vec3 az = QuatRotateVec3(q, {0.0f, 0.0f, 1.0f});
    // x -> (x - centre) turned + position, as row vectors.
    const Vec3 c = restCentre;
    const Vec3 turned{c.x * ax.x + c.y * ay.x + c.z * az.x, c.x * ax.y + c.y * ay.y + c.z * az.y,
                      c.x * ax.z + c.y * ay.z + c.z * az.z};
    // Zero-initialised, so elements 3, 7 and 11 stay 0 and the matrix remains affine.
    PropTransform body{};
    const Vec3 axes[3] = {ax, ay, az};
    for (int r = 0; r < 3; ++r) {
        body[r * 4] = axes[r].x;
        body[r * 4 + 1] = axes[r].y;
        body[r * 4 + 2] = axes[r].z;
    }
    body[12] = position.x - turned.x;
    body[13] = position.y - turned.y;
    body[14] = position.z - turned.z;
    body[15] = 1.0f;
    // With row vectors the left factor acts first: the baked transform, then the body's motion.
    // Swapped, the prop would turn about the wrong point.
    return MultiplyTransforms(rest, body);
}

void poseDynamicProps(const DynamicPropWorld& world, BspScene& scene) {
    if (!world.physics || !world.entities || !world.propEntityIds || !world.movableProps || !world.poses) return;
    const std::vector<int64_t>& ids = *world.propEntityIds;
    const std::vector<bool>& movable = *world.movableProps;
    std::vector<DynamicPropPose>& poses = *world.poses;
    // The scene may have changed size since the last sync, so only indices present in all four
    // lists are visited.
    const size_t n = std::min({scene.props.size(), ids.size(), movable.size(), poses.size()});
    std::vector<bool> moved;
    std::vector<PropTransform> transforms;
    for (size_t i = 0; i < n; ++i) {
        DynamicPropPose& pose = poses[i];
        if (!movable[i] || ids[i] < 0 || !pose.placed || !pose.restTransform) continue;
        const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(ids[i]));
        const std::optional<Vec3> position = world.entities->GetPosition(entity);
        const std::optional<Quat> rotation = world.physics->GetRotation(entity);
        // A NaN or infinite pose would spread into the prop's vertices and collider; skipping it
        // keeps the last drawn pose.
        if (!position || !rotation || !vh::physics::IsFinite(*position) || !vh::physics::IsFinite(*rotation)) continue;
        const Vec3& p = *position;
        const Quat& q = *rotation;
        const Vec3& dp = pose.drawnPosition;
        const Quat& dq = pose.drawnRotation;
        // An exact comparison with the pose last drawn, not with the previous step, so slow motion
        // is not lost below a threshold and a resting body costs nothing.
        if (p.x == dp.x && p.y == dp.y && p.z == dp.z && q.x == dq.x && q.y == dq.y && q.z == dq.z && q.w == dq.w)
            continue;
        // Allocated at the first moved prop, so a non-empty list also tells the end of the
        // function that there is work. Both lists cover the whole scene because they are indexed
        // by prop.
        if (moved.empty()) {
            moved.assign(scene.props.size(), false);
            transforms.resize(scene.props.size());
        }
        // Computed from the rest transform each time, not from the last drawn one, so rounding
        // errors do not build up over frames.
        transforms[i] = dynamicPropTransform(*pose.restTransform, pose.rest.centre, p, q);
        moved[i] = true;
        // Stores the values as read, before any normalising, so that next frame's exact comparison
        // can match.
        pose.drawnPosition = p;
        pose.drawnRotation = q;
    }
    if (!moved.empty()) RePoseProps(scene, moved, [&transforms](size_t p) { return transforms[p]; });
}

void clearDynamicPropBodies(const DynamicPropWorld& world) {
    // The cache is emptied even if the world has no physics or entities. Each list below is
    // checked on its own, so a partly filled world can be cleared too.
    clearDynamicSidecarCache();
    if (world.physics && world.entities && world.propEntityIds) {
        for (int64_t& entry : *world.propEntityIds)
            if (entry >= 0) RemovePropBody(*world.physics, *world.entities, entry);
    }
    if (world.propEntityIds) world.propEntityIds->clear();
    if (world.movableProps) world.movableProps->clear();
    if (world.poses) world.poses->clear();
}

const char* dynamicCollisionName(uint32_t phase) {
    switch (phase) {
        case 0:
            return "dynamic.collision.enter";
        case 1:
            return "dynamic.collision.stay";
        case 2:
            return "dynamic.collision.exit";
        // An unknown phase gets the general name, so postDynamicCollision posts that name twice
        // for it.
        default:
            return "dynamic.collision";
    }
}

std::string dynamicCollisionPayload(const DynamicContactEvent& event) {
    std::string payload = "selfId=" + SignedId(event.self) + ";otherId=" + SignedId(event.other) + ";normal=";
    AppendVec3(payload, event.normal);
    payload += ";position=";
    AppendVec3(payload, event.position);
    payload += ";relativeSpeed=";
    AppendFloat(payload, event.relativeSpeed);
    return payload;
}

void postDynamicCollision(const DynamicContactEvent& event) {
    const std::string sender = SignedId(event.self);
    std::string payload = dynamicCollisionPayload(event);
    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    // The first post takes a copy because the second still needs the payload; only the last one
    // may move it.
    hub.Post(BrackwenFrameWork::Notification{
        .name = dynamicCollisionName(event.phase), .sender = sender, .payload = payload});
    hub.Post(
        BrackwenFrameWork::Notification{.name = "dynamic.collision", .sender = sender, .payload = std::move(payload)});
}

StaticRaycastHit physicsStaticRaycast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                      float maxDistance) {
    // Set to a miss first, so each early return and a cast without a hit leave defined values. The
    // same result goes out through the reference and as the return value.
    result = StaticRaycastHit{.hit = false, .distance = 0.0f, .point = {}, .normal = {0.0f, 1.0f, 0.0f}};
    const auto* ctx = static_cast<const PhysicsRaycastContext*>(context);
    if (!ctx || !ctx->session || !ctx->session->IsLevelLoaded()) return result;
    WorldRaycastHit hit = ctx->session->RaycastWorld(origin, direction, maxDistance);
    const std::vector<bool>* movable = ctx->movableProps;
    // False for a negative index, for one beyond the list and when there is no list; without flags
    // the first cast's answer stands.
    const auto isMovable = [movable](int32_t prop) {
        return movable && prop >= 0 && static_cast<size_t>(prop) < movable->size() &&
               (*movable)[static_cast<size_t>(prop)];
    };
    // A cast reports just the nearest hit and says nothing about what lies behind a movable box,
    // hence the second search. Other rays pay for one cast only.
    if (hit.hit && isMovable(hit.propIndex)) {
        // The nearest hit was a movable prop's box: cast again without the
        // props, then against the boxes of the props that stay put.
        const BspScene& scene = ctx->session->GetScene();
        hit = scene.RaycastWorld(origin, direction, maxDistance, false);
        std::vector<ColliderBox> boxes;
        boxes.reserve(scene.propColliders.size());
        for (size_t b = 0; b < scene.propColliders.size(); ++b) {
            // A box without a known owner gets -1, is not movable and so still blocks the ray.
            const int32_t owner = b < scene.propColliderOwner.size() ? scene.propColliderOwner[b] : -1;
            if (!isMovable(owner)) boxes.push_back(scene.propColliders[b]);
        }
        // A level hit shortens the box search. With the level at 8, a fixed box at 5 replaces it,
        // while one at 8 does not, as the comparison below is strict.
        const float reach = hit.hit ? hit.distance : maxDistance;
        const BoxRayHit box = RaycastBoxList(boxes, origin, direction, reach, false);
        // The level wins a tie, as in the scene's own cast.
        if (box.hit && (!hit.hit || box.distance < hit.distance)) {
            // Only the fields copied into the result are updated; hit.propIndex is not refreshed
            // and must not be read after this.
            hit.hit = true;
            hit.distance = box.distance;
            hit.point = {origin.x + direction.x * box.distance, origin.y + direction.y * box.distance,
                         origin.z + direction.z * box.distance};
            hit.normal = box.normal;
        }
    }
    if (hit.hit) {
        result.hit = true;
        result.point = hit.point;
        result.distance = hit.distance;
        result.normal = hit.normal;
    }
    return result;
}

void BrackwenGameLayer::syncDynamicObjects() { syncDynamicPropBodies(propWorld()); }

void BrackwenGameLayer::poseDynamicObjects() {
    // The level check belongs here because poseDynamicProps does not look at levelLoaded itself.
    if (levelLoaded_) poseDynamicProps(propWorld(), fpsSession_.GetScene());
}

void BrackwenGameLayer::clearDynamicObjects() { clearDynamicPropBodies(propWorld()); }

void BrackwenGameLayer::postCollisionNotifications(const DynamicContactEvent& event) { postDynamicCollision(event); }

DynamicPropWorld BrackwenGameLayer::propWorld() {
    // Holds raw pointers into the layer and copies of the level flag and unload count, so it is
    // built anew for each call; a stored one would go stale. physics_ may be empty, and the
    // functions that take this test for that.
    return DynamicPropWorld{
        .physics = physics_.get(),
        .entities = &entities_,
        .scene = &fpsSession_.GetScene(),
        .levelLoaded = levelLoaded_,
        .unloadCount = fpsSession_.UnloadCount(),
        .propEntityIds = &propEntityIds_,
        .movableProps = &movableProps_,
        .syncedUnloadCount = &propBodiesUnloadCount_,
        .poses = &propPoses_,
    };
}

}  // namespace VantaHollow
