#pragma once
// The particle calls of the session's debug particle presets
// (BspFpsSession::DebugSpawnPfxPreset, in bsp_fps_debug_pfx.cpp), replaceable
// by tests.

#include <string>

#include "core/vec3.h"
#include "render3d/device3d.h"
#include "render3d/pfx_effect.h"
#include "render3d/pfx_runtime.h"

class GraphicsDevice;

namespace BrackwenFrameWork {

struct BspFpsDebugPfxCalls {
    PfxEffect (*load)(const std::string& path, std::string* error) = nullptr;
    void (*burst)(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                  const Vec3& up, PfxSimParams* feedback) = nullptr;
    void (*gpuBurst)(GraphicsDevice* device, const VYR3D_GpuParticleBurst* burst) = nullptr;
};

// Test-only: a null member, or null calls, keeps the renderer's function.
void SetBspFpsDebugPfxCallsForTesting(const BspFpsDebugPfxCalls* calls);

}  // namespace BrackwenFrameWork
