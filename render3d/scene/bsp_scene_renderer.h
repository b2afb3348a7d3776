#pragma once
// BspSceneRenderer: the render state of the first-person BSP view, held by
// value in the game layer for its whole life: the sky dome, the occlusion
// query bookkeeping and the eye-height smoothing between frames.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/vec3.h"
#include "render3d/scene/bsp_culling.h"
#include "render3d/scene/bsp_sky_dome.h"

class BspScene;
struct BspSceneMeta;

class BspSceneRenderer {
public:
    BspSceneRenderer() = default;
    BspSceneRenderer(const BspSceneRenderer&) = delete;
    BspSceneRenderer& operator=(const BspSceneRenderer&) = delete;
    ~BspSceneRenderer();

    // Before another level is loaded: the queries are dropped, the sky dome
    // is reset and the next frame snaps the eye instead of easing it. 0.
    int ReleaseGpuResources();
    // After a level (re)load: the dome follows the scene's sky section and
    // the next frame snaps the eye.
    void SyncSkyDome(GraphicsDevice* device, const BspScene* scene);
    // Applies a level's sky section to the dome (meta may be null; metaPath
    // may be empty). The resolution settings are applied once, as the final
    // values, so the mesh is rebuilt only when one of them really changes;
    // the texture is kept while its name stays the same.
    static void LoadSkyDome(BspSkyDome& dome, GraphicsDevice* device, const BspSceneMeta* meta,
                            const std::filesystem::path& metaPath);

    BspSkyDome skyDome;
    OcclusionQueryPool queries;  // the device's queries and the frame count
    bool smoothingValid = false;
    Vec3 smoothedEye{};
    float smoothedHeight = 0.0f;

private:
    void ClearSmoothing();
};
