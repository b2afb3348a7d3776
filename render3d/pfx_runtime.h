#pragma once
// Running particle effects: a stepped effect keeps its rate and burst
// accumulators, one-time warm-up, emitter velocity and looping sound in a
// PfxInstance; a one-shot effect fires its burst emitters once. Both hand
// burst requests to the GPU particles of the 3D device layer. Main thread.

#include <functional>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "platform/vyr_types.h"
#include "render3d/device3d.h"
#include "render3d/pfx_effect.h"

struct VYR_Sound;

struct PfxInstance {
    bool warmedUp = false;
    std::vector<float> rateAccumulators;   // fractional particles, one per emitter
    std::vector<float> burstAccumulators;  // seconds since the last burst, one per emitter
    bool hasLastPosition = false;
    Vec3 lastPosition;
    Vec3 velocity;  // the emitter velocity of the last step
    VYR_Sound* loopSound = nullptr;
    bool loopPlaying = false;
    std::string loopSoundPath, loopSoundMode;  // what the loop state was made for

    // Stops the loop sound and returns to the new state.
    void Reset();
};

// Gravity and drag of the last enabled emitter a call processed.
struct PfxSimParams {
    Vec3 gravity;
    float drag = 0;
};

// One frame of a running effect. up scales each emitter's gravity.
void StepPfxEmitters(GraphicsDevice* device, const PfxEffect& effect, float dt, const Vec3& position,
                     const Vec3& direction, const Vec3& up, PfxInstance& instance, PfxSimParams* out);
// Fires the "burst" emitters of an effect once (and its "once" sound).
void SpawnPfxBurst(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                   const Vec3& up, PfxSimParams* out);
// One burst request of count particles (at most the emitter's maxAlive).
void SpawnPfxParticles(GraphicsDevice* device, const PfxEmitter& emitter, int count, const Vec3& position,
                       const Vec3& direction, const Vec3& up, const Vec3& emitterVelocity);
// A particle texture slot (2..7) for the path, loaded and registered once per
// path in any letter case; -1 when it cannot be loaded or the slots are full.
int RegisterPfxTexture(GraphicsDevice* device, const std::string& path);

namespace vh::render3d {
// Test seam: sees every burst request before it goes to the device.
void SetPfxBurstRecorder(std::function<void(GraphicsDevice*, const VYR3D_GpuParticleBurst&)> recorder);
}  // namespace vh::render3d
