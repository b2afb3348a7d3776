// Debug particle presets: three effects fired in front of the player to check
// the particle system in a level. Each effect file is loaded once and kept in
// the session; while it cannot be loaded, a built-in GPU burst stands in so
// that a request always shows something.

#include "fps/bsp_fps_debug_pfx.h"

#include <array>
#include <cstdint>

#include "core/log.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_fps_vec.h"
#include "platform/assets/asset_paths.h"

namespace BrackwenFrameWork {
namespace {

using namespace FpsVec;

const BspFpsDebugPfxCalls* g_calls = nullptr;

PfxEffect LoadEffect(const std::string& path, std::string* error) {
    return g_calls && g_calls->load ? g_calls->load(path, error) : LoadPfxEffect(path, error);
}

void BurstEffect(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                 const Vec3& up, PfxSimParams* feedback) {
    if (g_calls && g_calls->burst)
        g_calls->burst(device, effect, position, direction, up, feedback);
    else
        SpawnPfxBurst(device, effect, position, direction, up, feedback);
}

void BurstGpu(GraphicsDevice* device, const VYR3D_GpuParticleBurst& burst) {
    if (g_calls && g_calls->gpuBurst)
        g_calls->gpuBurst(device, &burst);
    else
        VYR3D_GpuParticlesSpawnBurst(device, &burst);
}

// The eye of the presets sits this far above the feet, whatever the camera
// height setting says.
constexpr float kEyeHeight = 1.6f;

// One preset: its effect file and the GPU burst that stands in for it.
struct Preset {
    const char* file;
    int32_t count;
    float spread;  // the device clamps it to 0..1, so 180 spreads all round
    float speed, speedHalfRange;
    float lifetime, lifetimeHalfRange;  // seconds
    std::array<float, 4> color;
    // The look of the stand-in: the billboard's half size in level units
    // (sparks small, dust and fire large enough to read as clouds).
    float size, sizeHalfRange;
};

constexpr std::array<Preset, 3> kPresets{{
    {"assets/particles/effects/pfx_sparks_burst.pfx.json",
     512,
     0.45f,
     12.0f,
     6.0f,
     0.9f,
     0.4f,
     {1.0f, 0.8f, 0.25f, 1.0f},
     0.05f,
     0.02f},
    {"assets/particles/effects/pfx_dust_puff.pfx.json",
     384,
     180.0f,
     2.0f,
     1.5f,
     1.25f,
     0.5f,
     {0.55f, 0.5f, 0.45f, 0.8f},
     0.3f,
     0.1f},
    {"assets/particles/effects/pfx_explosion.pfx.json",
     768,
     180.0f,
     6.0f,
     4.0f,
     1.1f,
     0.5f,
     {1.0f, 0.55f, 0.15f, 1.0f},
     0.25f,
     0.1f},
}};

VYR3D_GpuParticleBurst FallbackBurst(const Preset& preset, Vec3 position, Vec3 direction) {
    VYR3D_GpuParticleBurst b{};
    b.count = preset.count;
    b.posX = position.x, b.posY = position.y, b.posZ = position.z;
    b.dirX = direction.x, b.dirY = direction.y, b.dirZ = direction.z;
    b.spread = preset.spread;
    b.speed = preset.speed;
    b.speedVariance = preset.speedHalfRange;
    b.lifetime = preset.lifetime;
    b.lifetimeVariance = preset.lifetimeHalfRange;
    b.size = preset.size;
    b.sizeVariance = preset.sizeHalfRange;
    for (int i = 0; i < 4; ++i) b.color0[i] = preset.color[i];
    // Constant size; the alpha falls linearly to 0, so every stand-in fades
    // out over its life instead of vanishing at once.
    b.sizeCurveType = 0.0f;
    b.sizeCurve[0] = 1.0f;
    b.alphaCurveType = 1.0f;
    b.alphaCurve[0] = 1.0f;
    b.alphaCurve[1] = 0.0f;
    return b;
}

}  // namespace

void SetBspFpsDebugPfxCallsForTesting(const BspFpsDebugPfxCalls* calls) { g_calls = calls; }

bool BspFpsSession::LoadPresetEffect(std::size_t slot, const std::string& path) {
    if (slot >= presetEffects.size()) return false;
    if (presetEffects[slot]) return true;
    std::string resolved = Assets::ResolvePath(path);
    if (resolved.empty()) resolved = path;
    std::string error;
    PfxEffect effect = LoadEffect(resolved, &error);
    if (!effect.loaded) {
        // Not cached: the file may appear later, so every request tries again.
        VYR_LogError("BspFpsSession::DebugSpawnPfxPreset: failed to load '%s': %s", resolved.c_str(), error.c_str());
        return false;
    }
    presetEffects[slot] = std::move(effect);
    return true;
}

bool BspFpsSession::DebugSpawnPfxPreset(GraphicsDevice* device, int64_t preset) {
    if (!device || !IsLevelLoaded()) return false;
    if (preset < 1 || preset > 3) {
        VYR_Log("BspFpsSession::DebugSpawnPfxPreset: unknown preset %lld", static_cast<long long>(preset));
        return false;
    }
    const auto slot = static_cast<std::size_t>(preset - 1);
    const Vec3 up = Up();
    const Vec3 eye = Add(player.pos, Scale(up, kEyeHeight));
    const Vec3 forward = camera.forward;
    // The effects go by the level's up axis; the stand-in bursts and the dust
    // puff's drop are laid out along Y.
    Vec3 position = eye, direction = up, fallbackDirection{0.0f, 1.0f, 0.0f};
    switch (slot) {
        case 0:
            direction = Add(forward, Scale(up, 0.35f));
            fallbackDirection = {forward.x, forward.y + 0.35f, forward.z};
            break;
        case 1:
            position = Sub(eye, {0.0f, 0.9f, 0.0f});
            break;
        default:
            position = Add(eye, Scale(forward, 2.25f));
            break;
    }
    if (LoadPresetEffect(slot, kPresets[slot].file)) {
        BurstEffect(device, *presetEffects[slot], position, direction, up, &presetSimParams);
        return true;
    }
    BurstGpu(device, FallbackBurst(kPresets[slot], position, fallbackDirection));
    return true;
}

}  // namespace BrackwenFrameWork
