#include "render3d/scene/bsp_scene_renderer.h"

#include <algorithm>

BspSceneRenderer::~BspSceneRenderer() { ReleaseGpuResources(); }

void BspSceneRenderer::SetSkyDomeMaxPolarDegrees(float degrees) {
    skyDome_.maxPolarDegrees = std::clamp(degrees, 30.0f, 179.0f);
    skyDomeDirty_ = true;
}

void BspSceneRenderer::SetSkyDomeTextureVMax(float vMax) {
    skyDome_.textureVMax = std::clamp(vMax, 0.05f, 1.0f);
    skyDomeDirty_ = true;
}

void BspSceneRenderer::ReleaseGpuResources() {
    occlusionQueries_.clear();
    gpuHandles_.clear();
}
