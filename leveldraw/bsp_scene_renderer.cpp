/*
 * Draws one first-person frame from state kept between frames: the sky dome, the occlusion query
 * pool and the smoothed eye height. Each frame loads the dome if its request changed, settles the
 * eye and the clip planes, and sends the camera. It then draws the sky and sets fog, lights and
 * shadows before RenderBspScene3D draws the level. The order matters, because the eased eye feeds
 * the fog clipping, and the resulting far plane feeds both the projection and the dome's radius.
 * On a level change, ReleaseGpuResources and SyncSkyDome keep old state out of the next frame.
 */
#include "leveldraw/bsp_scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/settings.h"
#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_scene.h"
#include "core/vec3_math.h"
#include "leveldraw/bsp_atmosphere.h"
#include "leveldraw/bsp_blob_shadows.h"
#include "leveldraw/level_device_calls.h"
#include "platform/vyr_platform.h"
#include "render3d/math3d.h"

using vh::core::Add;
using vh::core::Dot;
using vh::core::Scale;

// The dome's own destructor calls Reset again afterwards and finds both textures already null.
BspSceneRenderer::~BspSceneRenderer() {
    ReleaseOcclusionQueries(queries);
    skyDome.Reset();
    ClearSmoothing();
}

void BspSceneRenderer::ClearSmoothing() {
    smoothingValid = false;
    smoothedEye = {};
    smoothedHeight = 0.0f;
    unsmoothedHeight = 0.0f;
}

BspSceneFrameResult BspSceneRenderer::RenderFrame(const BspSceneRenderInput& input) {
    BspSceneFrameResult result;
    // Leaves before the frame counter or the smoothing is touched, so a skipped frame changes no
    // state.
    if (!input.device || !input.scene || !input.settings) return result;
    GraphicsDevice* device = input.device;
    BspScene& scene = *input.scene;
    const Game::Settings& settings = *input.settings;
    const BspSceneMeta* meta = scene.meta ? &*scene.meta : nullptr;
    LevelDeviceCalls& calls = LevelDevice3D();

    ++queries.frameCounter;
    UpdateOcclusionQueryPool(queries, device, settings);
    LoadSkyDome(skyDome, device, meta, scene.metaPath ? *scene.metaPath : std::filesystem::path{});

    // The planes grow with the level: a radius of 200 gives near 0.2 and far 10000, while a radius
    // of 10 falls back to the minimums, 0.05 and 500.
    const float scale = std::max(scene.worldRadius, 1.0f);
    const float nearPlane = input.nearPlane > 0 ? input.nearPlane : std::max(0.05f, scale * 0.001f);
    float farPlane = input.farPlane > 0 ? input.farPlane : std::max(500.0f, scale * 50.0f);

    // The feet follow the floor exactly; only a step-up's rise is eased, in
    // fixed steps so the easing does not depend on the frame rate.
    Vec3 eye = Add(input.feetPosition, Scale(input.up, input.eyeHeight));
    // Height is measured along up, not along a fixed axis, so the easing works for y-up and z-up
    // levels alike.
    const float h = Dot(eye, input.up);
    if (!smoothingValid) {
        smoothingValid = true;
        smoothedEye = eye;
        smoothedHeight = h;
    } else {
        // The easing itself uses this fixed step; stepTime only decides whether a rise was fast
        // enough to be a step-up.
        constexpr float kStep = 1.0f / 60.0f;
        const float stepTime = input.stepTime > 0.0f ? input.stepTime : kStep;
        const float rise = h - unsmoothedHeight;
        // How far the eye sits below feet + eye height.
        float lag = unsmoothedHeight - smoothedHeight;
        // With a stepTime of 1/60 a rise must exceed about 0.167 to count as a step. Smaller rises
        // and drops leave the current lag as it is, so the eye moves with the feet while an
        // earlier step is still being caught up.
        if (rise > kEyeHeightJitter && rise <= kEyeStepUpMax && rise > kEyeContinuousRiseSpeed * stepTime)
            lag += rise;
        else if (std::fabs(rise) > kEyeStepUpMax)
            lag = 0.0f;  // put somewhere else: no easing across it
        // A lag that is not finite becomes 0, because smoothedHeight would otherwise carry it on
        // into later frames. The upper limit is 0.8 for an eye height of 1.6.
        lag = std::isfinite(lag) ? std::clamp(lag, 0.0f, std::max(input.eyeHeight, 0.0f) * 0.5f) : 0.0f;
        const float k = 1.0f - std::exp(-7.0f * kStep);
        // A step of 0.3 with no earlier lag would lose 11% (0.033), but the speed limit allows
        // only 0.021, leaving 0.279. Below a lag of about 0.19 the percentage is the smaller
        // amount, so the eye slows down as it arrives; the last 0.02 is dropped at once.
        lag = lag <= kEyeHeightJitter ? 0.0f : lag - std::min(lag * k, kEyeRiseSpeed * kStep);
        smoothedHeight = h - lag;
        eye = Add(eye, Scale(input.up, -lag));
        smoothedEye = eye;
    }
    // Keeps the height before easing, since the next rise must be measured from the feet's
    // movement and not from the eye's own catching up.
    unsmoothedHeight = h;

    if (input.allowFog && meta) farPlane = ClipFarPlaneByFog(*meta, eye, nearPlane, farPlane);

    const Vec3 target = Add(eye, input.forward);
    const vh::platform::Mat4 viewProjM =
        BuildLookAtPerspective(eye, target, input.up, input.fovY, input.aspect, nearPlane, farPlane);
    std::array<float, 16> viewProj{};
    // Flattens row by row: element 6 comes from m[1][2].
    for (int i = 0; i < 16; ++i) viewProj[static_cast<size_t>(i)] = viewProjM.m[i / 4][i % 4];
    calls.SetViewProj(device, viewProj.data());
    calls.SetCameraPos(device, eye.x, eye.y, eye.z);

    // The sky first, without depth or fog, so everything else covers it.
    result.skyLoaded = skyDome.enabled;
    result.skyTexturePath = skyDome.texturePath;
    if (skyDome.enabled) {
        // Slightly less than the far plane, so that far clipping does not cut the dome: a far
        // plane of 500 gives 490. A large centerOffsetUp uses up that margin.
        float radius = farPlane * 0.98f;
        if (radius < 5.0f) radius = 5.0f;
        calls.SetFog(device, nullptr);
        calls.SetFogVolumes(device, nullptr, 0);
        calls.SetWorldMode(device, 0);
        calls.SetDepthTest(device, 0);
        // The dome needs two horizontal axes. The first is x in both cases; the second is y when
        // up is mainly z, and z otherwise.
        const bool zUp = std::fabs(input.up.z) > 0.5f && std::fabs(input.up.y) <= 0.5f;
        calls.DrawSkyDome(skyDome, device, eye, input.up, Vec3{1, 0, 0}, zUp ? Vec3{0, 1, 0} : Vec3{0, 0, 1}, radius);
        result.skyDrawn = true;
    }

    // Also runs when no sky was drawn, so the level starts without fog unless ApplySceneFog sets
    // it.
    calls.SetFog(device, nullptr);
    calls.SetFogVolumes(device, nullptr, 0);
    if (input.allowFog && meta) ApplySceneFog(device, meta, eye, input.forward, nearPlane, farPlane, scene.zUp);

    // Puts back the world mode and depth test that the sky turned off.
    calls.SetWorldMode(device, 1);
    calls.SetDepthTest(device, input.depthTest ? 1 : 0);
    calls.SetDebugVisualizeMode(device, input.debugVisualizeMode);

    if (meta) {
        const auto points = BuildPointLights(*meta);
        const auto spots = BuildSpotLights(*meta, settings);
        calls.SetPointLights(device, points.empty() ? nullptr : points.data(), static_cast<int>(points.size()));
        calls.SetSpotLights(device, spots.empty() ? nullptr : spots.data(), static_cast<int>(spots.size()));
    } else {
        // Sends explicit zero counts, so a level without meta does not depend on lights set
        // earlier.
        calls.SetPointLights(device, nullptr, 0);
        calls.SetSpotLights(device, nullptr, 0);
    }

    // Takes the feet and not the eased eye, so the shadow setup does not shift while the eye
    // catches up after a step.
    const ShadowSetupResult shadow =
        ApplyShadowSetup(device, settings, MakeShadowSetup(settings, meta), input.feetPosition, input.up, input.forward,
                         input.right, input.eyeHeight);
    result.shadowEnabled = shadow.shadowEnabled;
    result.lightMatrixValid = shadow.lightMatrixValid;
    result.lightViewProj = shadow.lightViewProj;

    const BlobShadowCaster player = PlayerBlobShadowCaster(input.feetPosition, settings);
    BspSceneDrawParams params;
    params.useTextures = input.useTextures;
    params.drawBatches = input.drawBatches;
    params.depthTest = input.depthTest;
    params.shadowsActive = shadow.shadowEnabled;
    params.isTopLevel = true;
    params.propAlphaTest = settings.propAlphaTestEnabled;
    params.drawSkinnedProps = input.drawSkinnedProps;
    params.frustumCullWorld = params.frustumCullProps = input.frustumCull;
    // Must be the matrix sent to the device above, or culling would test against a different view
    // from the one drawn. Like cameraPosition, casters and stats, it points at a local of this
    // function, so params must not be kept beyond the call.
    params.viewProj = viewProj.data();
    // Settings outside the range are limited here: a minimum screen area of 1.7 becomes 1, and a
    // depth bias of 0.4 becomes 0.25.
    params.worldOcclusion = {settings.worldOcclusionCullEnabled,
                             std::clamp(settings.worldOcclusionCullMinScreenArea, 0.0f, 1.0f),
                             std::clamp(settings.worldOcclusionCullDepthBias, 0.0f, 0.25f)};
    params.propOcclusion = {settings.propOcclusionCullEnabled,
                            std::clamp(settings.propOcclusionCullMinScreenArea, 0.0f, 1.0f),
                            std::clamp(settings.propOcclusionCullDepthBias, 0.0f, 0.25f)};
    params.preferGpuOcclusion = settings.preferGpuOcclusion ? 1 : 0;
    params.gpuQueriesEnabled = settings.gpuOcclusionQueriesEnabled;
    params.queriesProbed = calls.ProbeOcclusionQueries(device);
    params.queriesSupported = calls.IsOcclusionQuerySupported(device);
    params.cameraPosition = &eye;
    params.blobShadows = settings.blobShadowsEnabled;
    params.propBlobShadows = settings.propBlobShadowsEnabled;
    params.propBlobShadowRadiusScale = settings.propBlobShadowRadiusScale;
    params.propBlobShadowOpacity = settings.propBlobShadowOpacity;
    params.blobShadowLift = settings.blobShadowLift;
    params.casters = &player;
    params.casterCount = 1;
    params.stats = &result.stats;
    RenderBspScene3D(device, &scene, params);
    return result;
}

// The renderer stays usable: Reset also forgets the last texture request, so the next LoadSkyDome
// loads again even for the same name.
int BspSceneRenderer::ReleaseGpuResources() {
    ReleaseOcclusionQueries(queries);
    skyDome.Reset();
    ClearSmoothing();
    return 0;
}

void BspSceneRenderer::SyncSkyDome(GraphicsDevice* device, const BspScene* scene) {
    // A null scene or one without meta gives null here, which makes LoadSkyDome disable the dome.
    const BspSceneMeta* meta = scene && scene->meta ? &*scene->meta : nullptr;
    const std::filesystem::path metaPath = scene && scene->metaPath ? *scene->metaPath : std::filesystem::path{};
    LoadSkyDome(skyDome, device, meta, metaPath);
    smoothingValid = false;
}

void BspSceneRenderer::LoadSkyDome(BspSkyDome& dome, GraphicsDevice* device, const BspSceneMeta* meta,
                                   const std::filesystem::path& metaPath) {
    const BspMetaSkydome* section = meta && meta->skydome ? &*meta->skydome : nullptr;

    // The frame calls this every frame: restoring the defaults first and then
    // applying the level's values would mark the mesh dirty twice per frame
    // for any level with its own resolution, rebuilding it every frame.
    BspSkyDomeMesh& mesh = dome.mesh;
    // The defaults match those in BspSkyDome::Reset, so a level without a sky section leaves a
    // freshly reset mesh unchanged.
    mesh.SetResolution(section ? section->slices.value_or(256) : 256, section ? section->rings.value_or(128) : 128);
    mesh.SetPhiMaxDeg(section ? section->phiMaxDeg.value_or(135.0f) : 135.0f);
    mesh.SetVMax(section ? section->vMax.value_or(0.5f) : 0.5f);

    if (section) dome.centerOffsetUp = section->centerOffsetUp.value_or(0.0f);
    // A section that does not mention enabled counts as on. Clearing lastRequest makes a later
    // enabled section load its texture again.
    if (!section || !section->enabled.value_or(true)) {
        if (dome.texture) VYR_DestroyTexture(dome.texture);
        dome.texture = nullptr;
        dome.enabled = false;
        dome.texturePath.clear();
        dome.lastRequest = {};
        return;
    }

    std::string name = section->texturePath.value_or("");
    if (name.empty()) name = kDefaultSkyDomeTexture;
    // Compared by the request, not by the name set up: a missing texture
    // ends as the fallback's name (or none), which never equals the level's,
    // and would otherwise be searched for on disk at every frame.
    const BspSkyDome::TextureRequest request{name, metaPath, device, true};
    if (dome.enabled && dome.lastRequest == request) return;
    if (dome.texture) VYR_DestroyTexture(dome.texture);
    dome.texture = nullptr;

    const SkyDomeTextureContext context{metaPath, device};
    std::string resolved;
    dome.texture = LoadSkyDomeTexture(context, name, &resolved);
    // The request was copied before name can change here, so it still holds the level's own name.
    if (!dome.texture && name != kDefaultSkyDomeTexture) {
        if ((dome.texture = LoadSkyDomeTexture(context, kDefaultSkyDomeTexture, &resolved)))
            name = kDefaultSkyDomeTexture;
    }
    // Enabled even when both loads failed: the dome then draws its gradient over the white
    // texture, and texturePath keeps the level's name.
    dome.enabled = true;
    dome.texturePath = name;
    dome.lastRequest = request;
}
