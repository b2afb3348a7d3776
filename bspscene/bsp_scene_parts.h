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
#include "core/vec3.h"

struct GraphicsDevice;

// A meta particle emitter.
struct MetaPfxEmitter {};
// The run-time state of one movement controller.
struct MovementControllerState {};

// A skinned mesh as the skinned props draw it. Drawing is a no-op until the
// skinned mesh renderer lands.
class SkinnedMesh {
public:
    virtual ~SkinnedMesh() = default;
    virtual void Draw(GraphicsDevice* device, const float model[16], bool withBaseTexture, bool withNormalTexture);
    // Stand-in: reads the file's header bounds; needs a device and a mesh
    // file that parses. Textures are not loaded.
    virtual bool Load(GraphicsDevice* device, const std::filesystem::path& mesh,
                      const std::filesystem::path& baseTexture, const std::filesystem::path& normalTexture);
    // False until a load succeeded; else the bind-pose bounds.
    virtual bool GetBounds(Vec3* min, Vec3* max) const;

private:
    bool loaded_ = false;
    Vec3 boundsMin_{};
    Vec3 boundsMax_{};
};

struct SkinnedProp {
    uint32_t propIndex = 0;
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::unique_ptr<SkinnedMesh> mesh;
    int32_t colliderIndex = -1;
};
