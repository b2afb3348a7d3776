#pragma once
// One animated mesh from a ".vhskmesh" file: its vertices in the skinned GPU
// layout with joints and weights repaired, an optional base texture and
// normal map, a play time, and the baked frame that time selects, drawn
// through the 3D layer's skinned draw. The level scene owns one per skinned
// prop; Draw, GetBounds and AdvanceTime are virtual so the scene's tests can
// stand in for a loaded file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/vec3.h"
#include "render3d/device3d.h"
#include "render3d/skinned_mesh_file.h"

// The 3D layer's joint palette holds this many matrices; joints beyond it
// take no part in a draw.
inline constexpr std::uint32_t kSkinnedPaletteJoints = 128;

// Repairs one vertex's influences against a palette of paletteJoints matrices:
// a joint at or above it loses its influence (joint 0, weight 0); the weights
// are then brought to a sum of exactly 255 (all zero: the whole weight on
// joint 0). Returns whether a joint was out of range.
bool RepairSkinInfluences(std::uint16_t joints[4], std::uint8_t weights[4], std::uint32_t paletteJoints);

// The baked frame shown at a play time: 0 for fewer than two frames, else
// floor(time x fps) modulo frameCount, with 30 fps when fps is not above 0.
[[nodiscard]] std::uint32_t SkinnedFrameAt(float time, float framesPerSecond, std::uint32_t frameCount);

class SkinnedMesh {
public:
    SkinnedMesh() = default;
    SkinnedMesh(const SkinnedMesh&) = delete;
    SkinnedMesh& operator=(const SkinnedMesh&) = delete;
    virtual ~SkinnedMesh();

    // Releases, then loads through the asset layer. Texture paths may be
    // empty; a texture that fails is logged and drawn without. False, with
    // nothing kept, for a null device, an unreadable or damaged file
    // ("VHSKMESH: parse failed: ..." is logged) or an empty mesh.
    bool Load(GraphicsDevice* device, const std::filesystem::path& mesh, const std::filesystem::path& baseTexture,
              const std::filesystem::path& normalTexture);
    virtual void Draw(GraphicsDevice* device, const float model[16], bool withBaseTexture, bool withNormalTexture);
    // The file's bounds; false (writing nothing) when no mesh is loaded.
    virtual bool GetBounds(Vec3* min, Vec3* max) const;
    // Moves the play time on by dt seconds (positive and finite only), held
    // in [0, duration) when the file gives a duration.
    virtual void AdvanceTime(float dt);
    // Destroys the textures and empties the mesh, keeping list capacity.
    void Release();

    std::filesystem::path meshPath, baseTexturePath, normalTexturePath;
    VYR_Texture* baseTexture = nullptr;
    VYR_Texture* normalTexture = nullptr;
    std::vector<std::uint8_t> fileBytes;  // data points into these
    SkinnedMeshData data;                 // data.ok: a mesh is loaded
    std::vector<VYR3D_VertexSkinnedNT> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::array<float, 16>> palette;  // min(J, 128) joints of the drawn frame
    float time = 0.0f;
    bool playing = true;
};
