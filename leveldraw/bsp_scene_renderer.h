#pragma once
// BspSceneRenderer: the render state of the first-person BSP view, held by
// value in the game layer for its whole life: the sky dome, the occlusion
// query bookkeeping and the eye-height smoothing between frames.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "leveldraw/bsp_culling.h"
#include "leveldraw/bsp_scene_passes.h"
#include "leveldraw/bsp_sky_dome.h"

class BspScene;
struct BspSceneMeta;
namespace Game {
class Settings;
}

// What the first-person view hands over for one frame.
struct BspSceneRenderInput {
    GraphicsDevice* device = nullptr;          // required
    BspScene* scene = nullptr;                 // required
    const Game::Settings* settings = nullptr;  // required
    Vec3 feetPosition{};
    Vec3 up{0, 1, 0};
    Vec3 forward{0, 0, 1};  // need not be normalised
    Vec3 right{1, 0, 0};
    float eyeHeight = 1.6f;   // along up, above the feet
    float fovY = 1.0471975f;  // radians
    float aspect = 1.0f;
    float nearPlane = 0.0f;  // 0 or less: derived from the level's size
    float farPlane = 0.0f;
    bool useTextures = true;
    bool drawBatches = true;
    bool depthTest = true;
    bool drawSkinnedProps = true;
    int32_t debugVisualizeMode = 0;
    bool allowFog = true;
    bool frustumCull = true;
    float stepTime = 0.0f;  // seconds the feet moved over since the last frame; 0 or less counts as 1/60
};

// What a frame did; a frame that could not run returns it as constructed.
struct BspSceneFrameResult {
    bool shadowEnabled = false;
    bool lightMatrixValid = false;
    std::array<float, 16> lightViewProj{};
    bool skyDrawn = false;
    bool skyLoaded = false;  // the dome is enabled
    std::string skyTexturePath;
    BspSceneFrameStats stats;
};

// Eye height easing. Only a step-up is eased: a rise of the eye between two
// frames of more than kEyeHeightJitter and at most kEyeStepUpMax, faster than
// kEyeContinuousRiseSpeed over the step time (the movement goes up a step
// within one of its steps; ladders, lifts and jumps rise slower). The eye then starts at the
// height it had and catches up at most kEyeRiseSpeed per fixed 1/60 s step.
// Every other change of height moves the eye with the feet at once, so the
// eye is never above feet + eye height, and never lags by more than half the
// eye height: it stays in the player's own room above the feet.
inline constexpr float kEyeRiseSpeed = 1.25f;
inline constexpr float kEyeHeightJitter = 0.02f;
inline constexpr float kEyeStepUpMax = 1.0f;
inline constexpr float kEyeContinuousRiseSpeed = 10.0f;

class BspSceneRenderer {
public:
    BspSceneRenderer() = default;
    BspSceneRenderer(const BspSceneRenderer&) = delete;
    BspSceneRenderer& operator=(const BspSceneRenderer&) = delete;
    ~BspSceneRenderer();

    // One frame inside VYR3D_Begin / VYR3D_End: the query pool, the sky
    // section, the camera with the eye height eased over steps, the sky
    // without depth or fog, then fog, lights, shadows and the level draw.
    BspSceneFrameResult RenderFrame(const BspSceneRenderInput& input);

    // Before another level is loaded: the queries are dropped, the sky dome
    // is reset and the next frame snaps the eye instead of easing it. 0.
    int ReleaseGpuResources();
    // After a level (re)load: the dome follows the scene's sky section and
    // the next frame snaps the eye.
    void SyncSkyDome(GraphicsDevice* device, const BspScene* scene);
    // Applies a level's sky section to the dome (meta may be null; metaPath
    // may be empty). The resolution settings are applied once, as the final
    // values, so the mesh is rebuilt only when one of them really changes;
    // the texture is kept while the level asks for the same one, also when it
    // could not be loaded (so a missing file is not looked for every frame).
    static void LoadSkyDome(BspSkyDome& dome, GraphicsDevice* device, const BspSceneMeta* meta,
                            const std::filesystem::path& metaPath);

    BspSkyDome skyDome;
    OcclusionQueryPool queries;  // the device's queries and the frame count
    bool smoothingValid = false;
    Vec3 smoothedEye{};
    float smoothedHeight = 0.0f;
    float unsmoothedHeight = 0.0f;  // the previous frame's eye height before easing

private:
    void ClearSmoothing();
};
