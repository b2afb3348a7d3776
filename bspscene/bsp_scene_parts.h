#pragma once
// Records the scene stores for its props, terrain, movers, particle emitters
// and skinned props. The scene only keeps, empties and destroys them here;
// their fields arrive with the code that builds and uses them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "bspscene/bsp_prop_types.h"
#include "bspscene/bsp_terrain.h"
#include "bspscene/bsp_world_geometry.h"
#include "core/vec3.h"
#include "render3d/device3d.h"
#include "render3d/skinned_mesh.h"

struct GraphicsDevice;

// A meta particle emitter.
struct MetaPfxEmitter {};
// The run-time state of one movement controller.
struct MovementControllerState {};

struct SkinnedProp {
    uint32_t propIndex = 0;
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::unique_ptr<SkinnedMesh> mesh;
    int32_t colliderIndex = -1;
};
