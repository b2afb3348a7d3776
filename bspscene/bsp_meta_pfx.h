#pragma once
// The particle calls of the level's meta emitters, replaceable by tests.

#include <string>

#include "core/vec3.h"
#include "render3d/pfx_effect.h"
#include "render3d/pfx_runtime.h"

class GraphicsDevice;

struct MetaPfxCalls {
    PfxEffect (*load)(const std::string& path, std::string* error) = nullptr;
    void (*burst)(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                  const Vec3& up, PfxSimParams* feedback) = nullptr;
    void (*step)(GraphicsDevice* device, const PfxEffect& effect, float dt, const Vec3& position, const Vec3& direction,
                 const Vec3& up, PfxInstance& instance, PfxSimParams* feedback) = nullptr;
};

// Test-only: null restores the renderer's particle functions.
void SetMetaPfxCallsForTesting(const MetaPfxCalls* calls);
