#pragma once
// A prop's loose asset reference turned into a mesh file that exists, its
// material sidecar and its texture: the sidecar's mesh, source-model names,
// the other asset root, the other mesh format, the named textures and then
// the conventional texture names beside the mesh. Each miss is written to
// the texture log. Resolved paths are kept as text with '/' separators.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bspscene/bsp_materials_sidecar.h"
#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_prop_types.h"

class BspScene;

struct PropAssetResolution {
    bool meshFound = false;
    std::filesystem::path meshPath;
    std::string meshText;  // meshPath with '/' separators
    bool skinned = false;  // the mesh is a ".vhskmesh"
    bool assetIsSidecar = false;
    MaterialsSidecarInfo sidecar;  // defaults when there is none
    std::string texturePath;       // empty: untextured
};

// Resolves the mesh, sidecar and texture of prop propIndex and writes the
// missing and resolve lines to the texture log.
[[nodiscard]] PropAssetResolution ResolvePropAssets(const BspScene& scene, uint32_t propIndex,
                                                    const BspMetaEntity& prop);

// The sidecar's baseColorFactor when it has one, else white.
[[nodiscard]] std::array<float, 4> PropTint(const MaterialsSidecarInfo& sidecar);

// Whether v becomes 1 - v: the mesh's default, forced on by the entity's
// flipV and then set by a sidecar's flipV; never for a mesh whose file fixes
// the orientation.
[[nodiscard]] bool PropUvFlip(const PropMesh& mesh, const BspMetaEntity& prop, const MaterialsSidecarInfo& sidecar);

// The asset reference with its root swapped ("vhassets/x" <-> "assets/x"),
// '/'-separated; empty when it starts with neither root.
[[nodiscard]] std::string SwapAssetRoot(std::string reference);

// Test-only: forgets the ".vhskmesh" paths reported missing this run.
void ResetMissingSkinnedMeshPathsForTesting();
