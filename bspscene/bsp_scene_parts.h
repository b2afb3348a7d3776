#pragma once
// Records the scene stores for its props, terrain, movers, particle emitters
// and skinned props. The scene only keeps, empties and destroys them here;
// their fields arrive with the code that builds and uses them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bspscene/bsp_world_geometry.h"
#include "render3d/device3d.h"
#include "render3d/skinned_mesh.h"

struct GraphicsDevice;

// The rest pose of a prop before movers move it.
struct PropRestPose {};
// A meta particle emitter.
struct MetaPfxEmitter {};
// A loaded prop mesh.
struct PropMesh {};
// Prop vertices in the layouts the 3D layer draws.
using PropVertex = VYR3D_Vertex;
using PropVertexNT = VYR3D_VertexNT;

// Prop triangles sharing one texture.
struct PropDrawGroup {
    VYR_Texture* texture = nullptr;
    std::vector<PropVertex> vertices;
    std::vector<PropVertexNT> verticesNT;
    std::vector<uint32_t> indices;
};
// One drawn index range of a prop.
struct PropDrawItem {
    uint32_t group = 0;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t rangeFirst = 0;
    uint32_t rangeCount = 0;
    uint32_t baseVertex = 0;
    uint32_t meshVertexCount = 0;
    uint32_t propIndex = 0;
    int32_t colliderIndex = -1;
    uint8_t enabled = 1;
    std::array<float, 6> bounds{};  // min x, y, z, max x, y, z
    std::string meshPath;
    uint8_t uvFlipped = 0;
};
// A drawable terrain chunk.
struct TerrainRenderChunk {
    VYR_Texture* albedoTexture = nullptr;
    VYR_Texture* normalTexture = nullptr;
    std::vector<BspWorldVertexNT> vertices;
    std::vector<uint32_t> indices;
    float boundsMin[3] = {0, 0, 0};
    float boundsMax[3] = {0, 0, 0};
};
// The run-time state of one movement controller.
struct MovementControllerState {};

struct SkinnedProp {
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::unique_ptr<SkinnedMesh> mesh;
};
