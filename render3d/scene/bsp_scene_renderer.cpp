/*
 * Keeps the sky dome matched to the current level and drops per-level render state when a level
 * goes away. SyncSkyDome takes the sky section and its path out of the scene and passes them to
 * LoadSkyDome, which compares them with what the dome already holds and replaces the texture only
 * on a difference. The destructor and ReleaseGpuResources tear down the same three things:
 * occlusion queries, dome and eye smoothing.
 */
#include "render3d/scene/bsp_scene_renderer.h"

#include <string>

#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_scene.h"
#include "platform/vyr_platform.h"

BspSceneRenderer::~BspSceneRenderer() {
    ReleaseOcclusionQueries(queries);
    skyDome.Reset();
    ClearSmoothing();
}

void BspSceneRenderer::ClearSmoothing() {
    smoothingValid = false;
    smoothedEye = {};
    smoothedHeight = 0.0f;
}

int BspSceneRenderer::ReleaseGpuResources() {
    ReleaseOcclusionQueries(queries);
    skyDome.Reset();
    ClearSmoothing();
    return 0;
}

void BspSceneRenderer::SyncSkyDome(GraphicsDevice* device, const BspScene* scene) {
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
    mesh.SetResolution(section ? section->slices.value_or(256) : 256, section ? section->rings.value_or(128) : 128);
    mesh.SetPhiMaxDeg(section ? section->phiMaxDeg.value_or(135.0f) : 135.0f);
    mesh.SetVMax(section ? section->vMax.value_or(0.5f) : 0.5f);

    if (section) dome.centerOffsetUp = section->centerOffsetUp.value_or(0.0f);
    // A section that leaves out its enabled value counts as enabled. The dome owns its texture, so
    // turning it off destroys the texture and clears the path, and a later level starts with a
    // fresh load.
    if (!section || !section->enabled.value_or(true)) {
        if (dome.texture) VYR_DestroyTexture(dome.texture);
        dome.texture = nullptr;
        dome.enabled = false;
        dome.texturePath.clear();
        return;
    }

    std::string name = section->texturePath.value_or("");
    if (name.empty()) name = kDefaultSkyDomeTexture;
    if (dome.enabled && dome.texture && dome.texturePath == name) return;
    if (dome.texture) VYR_DestroyTexture(dome.texture);
    dome.texture = nullptr;

    const SkyDomeTextureContext context{metaPath, device};
    std::string resolved;
    dome.texture = LoadSkyDomeTexture(context, name, &resolved);
    if (!dome.texture && name != kDefaultSkyDomeTexture) {
        // The name changes only when the default texture did load, so texturePath names the
        // texture the dome really holds.
        if ((dome.texture = LoadSkyDomeTexture(context, kDefaultSkyDomeTexture, &resolved)))
            name = kDefaultSkyDomeTexture;
    }
    dome.enabled = true;
    dome.texturePath = name;
}
