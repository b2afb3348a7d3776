#pragma once
// The level's dynamic objects: while the first-person mode has a level, every
// mesh prop becomes a body of the game layer's physics world, and the world's
// contact events become "dynamic.collision" notifications. The operations on
// the layer's members are BrackwenGameLayer::syncDynamicObjects,
// clearDynamicObjects and postCollisionNotifications (dynamic_objects.cpp);
// they work through the free functions below, which tests drive directly.
//
// Main thread only: the sidecar cache has no lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bspscene/bsp_prop_pose.h"
#include "bspscene/bsp_scene.h"
#include "physics/dynamic_object_props.h"
#include "physics/dynamic_physics.h"
#include "physics/entity_registry.h"

namespace BrackwenFrameWork {
class BspFpsSession;
}

namespace VantaHollow {

// The prop's asset path is not empty and, lower-cased, contains ".vhmesh",
// ".vhmesh2" or ".vhskmesh".
bool isDynamicMeshExtension(const BspMetaEntity& prop);

// The mesh's sidecar record, looked for on disk once per lower-cased path
// (a missing sidecar is remembered too) until the cache is emptied.
std::optional<DynamicObjectProps> getDynamicSidecarInfo(const std::string& meshPath);
// Reads the first sidecar candidate of the path, then of its resolved path,
// that parses: the record when it leaves dynamicEnabled true. A candidate
// that does not parse is logged and the next one tried; a missing, unreadable
// or empty one (a folder included) is skipped silently.
std::optional<DynamicObjectProps> loadDynamicSidecars(const std::string& meshPath);
void clearDynamicSidecarCache();
size_t dynamicSidecarCacheSize();

// Where a prop's body goes: the centre of its collider box with half its size
// (at least 0.05 an axis), or pos + offset with yOffset on the scene's up
// axis and half extents 0.5 when it has no box.
struct DynamicPropPlacement {
    Vec3 centre{};
    Vec3 halfExtents{};
};
DynamicPropPlacement dynamicPropPlacement(const BspScene& scene, size_t propIndex);

// The description of a new prop body: the movable profile with the sidecar
// record applied when there is one, the heavy sleeping static profile
// otherwise.
DynamicBodyDesc dynamicPropBodyDesc(const std::optional<DynamicObjectProps>& sidecar, Vec3 halfExtents);

// A movable prop's place when its body was made (the body keeps the box it
// was made with, wherever the prop is drawn since) and the body pose the prop
// was last drawn at.
struct DynamicPropPose {
    bool placed = false;
    DynamicPropPlacement rest{};
    std::optional<PropTransform> restTransform;  // the baked one; nothing: never re-posed
    Vec3 drawnPosition{};
    Quat drawnRotation = QuatIdentity();
};

// Where a movable prop is drawn: its baked transform taken relative to the
// rest centre, then turned by the body's rotation and moved to its position.
PropTransform dynamicPropTransform(const PropTransform& rest, Vec3 restCentre, Vec3 position, Quat rotation);

// The game layer's members that the prop bodies live in.
struct DynamicPropWorld {
    DynamicPhysics* physics = nullptr;
    EntityRegistry* entities = nullptr;
    const BspScene* scene = nullptr;
    bool levelLoaded = false;
    // How many times the session has unloaded a level: a changed count means
    // another level was loaded since the last sync.
    uint64_t unloadCount = 0;
    std::vector<int64_t>* propEntityIds = nullptr;  // per prop; -1: no body
    std::vector<bool>* movableProps = nullptr;      // per prop; true: a movable body
    uint64_t* syncedUnloadCount = nullptr;          // the count the bodies were made under
    std::vector<DynamicPropPose>* poses = nullptr;  // per prop; used for movable bodies only
};

// One frame's synchronisation of the prop bodies with the scene's props.
void syncDynamicPropBodies(const DynamicPropWorld& world);
// After a physics step: draws every movable prop whose body moved or turned
// since it was last drawn where its body now is (vertices, culling box and
// collider); props at rest are left alone.
void poseDynamicProps(const DynamicPropWorld& world, BspScene& scene);
// Removes every prop body and its entity and empties the sidecar cache.
void clearDynamicPropBodies(const DynamicPropWorld& world);

// "dynamic.collision.enter", ".stay", ".exit", or "dynamic.collision" for any
// other phase.
const char* dynamicCollisionName(uint32_t phase);
// "selfId=..;otherId=..;normal=x,y,z;position=x,y,z;relativeSpeed=..", the
// floats in fixed notation with six decimals and "." whatever the locale.
std::string dynamicCollisionPayload(const DynamicContactEvent& event);
// Posts the phase's notification, then "dynamic.collision", both from the
// self id with the same payload.
void postDynamicCollision(const DynamicContactEvent& event);

// What the physics world's static raycast sees: the session's level with the
// collider boxes of props that have a movable body left out (such a body
// starts inside its own box, which follows it).
struct PhysicsRaycastContext {
    const BrackwenFrameWork::BspFpsSession* session = nullptr;
    const std::vector<bool>* movableProps = nullptr;
};
StaticRaycastHit physicsStaticRaycast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                      float maxDistance);

}  // namespace VantaHollow
