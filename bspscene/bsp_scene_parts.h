#pragma once
// Records the scene stores for its props, terrain, movers, particle emitters
// and skinned props. The scene only keeps, empties and destroys them here;
// their fields arrive with the code that builds and uses them.

#include <array>
#include <cstdint>
#include <memory>

#include "render3d/skinned_mesh.h"

struct GraphicsDevice;

// The rest pose of a prop before movers move it.
struct PropRestPose {};
// A meta particle emitter.
struct MetaPfxEmitter {};
// A loaded prop mesh.
struct PropMesh {};
// Prop triangles sharing one texture.
struct PropDrawGroup {};
// One drawn index range of a prop.
struct PropDrawItem {};
// A drawable terrain chunk.
struct TerrainRenderChunk {};
// The run-time state of one movement controller.
struct MovementControllerState {};

struct SkinnedProp {
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::unique_ptr<SkinnedMesh> mesh;
};
