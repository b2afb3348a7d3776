#pragma once
// BspSceneRenderer: the render state of the first-person BSP view, held by
// value in the game layer: the sky dome, lights, occlusion queries and the
// map of GPU handles. The scene drawing itself arrives with the 3D renderer.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SkyDomeParams {
    int32_t slices = 256;
    int32_t rings = 128;
    float maxPolarDegrees = 135.0f;  // kept within 30..179
    float textureVMax = 0.5f;        // kept within 0.05..1
    std::string texturePath;
    std::string lowTexturePath;
};

class BspSceneRenderer {
public:
    BspSceneRenderer() = default;
    BspSceneRenderer(const BspSceneRenderer&) = delete;
    BspSceneRenderer& operator=(const BspSceneRenderer&) = delete;
    ~BspSceneRenderer();

    const SkyDomeParams& GetSkyDome() const { return skyDome_; }
    void SetSkyDomeMaxPolarDegrees(float degrees);
    void SetSkyDomeTextureVMax(float vMax);
    bool SkyDomeNeedsRebuild() const { return skyDomeDirty_; }

    // Releases the occlusion queries, GPU handles and sky dome textures.
    void ReleaseGpuResources();

private:
    SkyDomeParams skyDome_;
    bool skyDomeDirty_ = true;
    std::vector<uint32_t> occlusionQueries_;
    std::unordered_map<uint64_t, uint32_t> gpuHandles_;
};
