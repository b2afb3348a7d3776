// Dynamic-object sidecars: the bytes as a mesh's ".dynamic.json", found and
// read from disk, and the body they describe added to a physics world and
// synchronised as a level prop.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/dynamic_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string sidecar = vh::fuzz::WriteScratchFile("props/crate.dynamic.json", data, size);
    const std::string mesh = sidecar.substr(0, sidecar.size() - std::string(".dynamic.json").size()) + ".vhmesh";
    VantaHollow::clearDynamicSidecarCache();

    BspScene scene;
    BspMetaEntity prop;
    prop.assetPath = mesh;
    prop.pos = {0.0f, 2.0f, 0.0f};
    scene.props.push_back(prop);
    scene.propColliderIndex.push_back(-1);
    EntityRegistry entities;
    DynamicPhysics physics(&entities);
    std::vector<int64_t> ids;
    std::vector<bool> movable;
    uint64_t synced = 0;
    const VantaHollow::DynamicPropWorld world{.physics = &physics,
                                              .entities = &entities,
                                              .scene = &scene,
                                              .levelLoaded = true,
                                              .propEntityIds = &ids,
                                              .movableProps = &movable,
                                              .syncedUnloadCount = &synced};
    for (int frame = 0; frame < 3; ++frame) {
        VantaHollow::syncDynamicPropBodies(world);
        physics.Step(1.0f / 60.0f);
    }
    // Whatever the sidecar says, a prop body is the placement's box.
    if (!ids.empty() && ids[0] >= 0) {
        const std::optional<DynamicBodyDesc> desc = physics.GetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(ids[0])));
        if (!desc || desc->colliderKind != ColliderKind::MeshProxyBox || desc->halfExtents.x != 0.5f) std::abort();
    }
    VantaHollow::clearDynamicPropBodies(world);
    if (!ids.empty() || !physics.ListBodyIds().empty()) std::abort();
    return 0;
}
