#pragma once
// Records the scene stores for its props, terrain, movers, particle emitters
// and skinned props. The scene only keeps, empties and destroys them here;
// their fields arrive with the code that builds and uses them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_prop_types.h"
#include "bspscene/bsp_terrain.h"
#include "bspscene/bsp_world_geometry.h"
#include "core/vec3.h"
#include "render3d/device3d.h"
#include "render3d/pfx_effect.h"
#include "render3d/pfx_runtime.h"
#include "render3d/skinned_mesh.h"

class GraphicsDevice;

// A meta particle emitter (bsp_meta_pfx.cpp).
struct MetaPfxEmitter {
    BspMetaEntity entity;                // copied when the list is built
    std::filesystem::path resolvedPath;  // empty: the effect file was not found
    PfxEffect effect;
    PfxInstance instance;
    PfxSimParams feedback{Vec3{0.0f, -9.0f, 0.0f}, 0.0f};
    bool started = false;        // the start burst was fired
    bool loadAttempted = false;  // once per emitter, never retried
};
// The run-time state of one movement controller (bsp_movers.cpp).
struct MovementControllerState {
    int32_t id = 0;
    float time = 0.0f;      // seconds along the path
    float progress = 0.0f;  // 0 to 1
    float duration = 1.0f;  // seconds
    float speed = 1.0f;     // path seconds per step second
    bool loop = false;
};

struct SkinnedProp {
    uint32_t propIndex = 0;
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::unique_ptr<SkinnedMesh> mesh;
    int32_t colliderIndex = -1;
};
