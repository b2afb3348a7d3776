// The particle effect runtime: stepping, bursts, the burst requests and the
// process-wide particle texture caches (emptied when a device goes, so a later
// device never receives a dead device's textures).
#include "render3d/pfx_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/ascii_text.h"
#include "core/vec3_math.h"
#include "platform/audio.h"
#include "platform/graphics_device.h"
#include "platform/texture_files.h"

namespace {

using vh::core::Scale;
using vh::core::ToLowerAscii;

// Most particles one emitter may ask for in its warm-up: 60 seconds at 100 per second would be
// 6000 and is cut to 2048.
constexpr int kWarmupLimit = 2048;
// Most particles in one request from a rate emitter or a warm-up chunk. Bursts fired by a step are
// sent whole.
constexpr int kRequestLimit = 256;
// Most bursts one emitter fires in a step; time for further ones stays in its accumulator.
constexpr int kBurstsPerStep = 8;

// Optional observer of spawn requests; while it is empty, nothing is called.
std::function<void(GraphicsDevice*, const VYR3D_GpuParticleBurst&)> gBurstRecorder;

// Both maps are keyed by the lower-case path. A path can have a texture but no slot, when the load
// worked and the registration did not.
struct TextureCaches {
    std::unordered_map<std::string, VYR_Texture*> textures;
    std::unordered_map<std::string, int> slots;
};

TextureCaches& Caches() {
    static TextureCaches caches;
    static std::once_flag hook;
    // The hook is added once, at first use, and empties the maps for whichever device goes, as the
    // keys do not name a device. Only this registration is guarded; the maps have no lock, so
    // calls that change them must not overlap.
    std::call_once(hook, [] {
        vh::platform::AddDeviceTeardownHook([](GraphicsDevice*) {
            caches.textures.clear();
            caches.slots.clear();
        });
    });
    return caches;
}

// Non-finite or out-of-range counts take the nearest int end (NaN none).
int ToCount(double v) {
    if (!(v == v)) return 0;
    // Negative values give 0 and fractions are cut off, so the result can go straight into a spawn
    // count.
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

bool IsAdditive(const std::string& lower) { return lower == "add" || lower == "additive"; }

// Gives 1 for additive and 2 for premultiplied; all other text, "alpha" included, gives 0.
float BlendCode(const std::string& text) {
    const std::string b = ToLowerAscii(text);
    if (IsAdditive(b)) return 1.0f;
    if (b == "premul" || b == "premultiplied" || b == "premultiplied-alpha" || b == "premultipliedalpha" ||
        b == "premult")
        return 2.0f;
    return 0.0f;
}

float NoiseCode(const std::string& text) {
    const std::string n = ToLowerAscii(text);
    return n == "simplex" ? 1.0f : n == "curl" ? 2.0f : 0.0f;
}

// Writes only the values the type uses, so the caller must pass a zeroed array; the burst is
// value-initialised for this.
void PutCurve(const PfxCurve& c, float& type, float values[4]) {
    if (c.type == 1) {
        type = 1;
        values[0] = c.a;
        values[1] = c.b;
    } else if (c.type == 2) {
        type = 2;
        values[0] = c.p0;
        values[1] = c.p1;
        values[2] = c.p2;
        values[3] = c.p3;
    } else {
        type = 0;
        values[0] = c.a;
    }
}

// The key's age is not copied: the middle keys' ages travel in gradientT1 and gradientT2, and
// those of the start and end keys are not sent.
void PutColor(const PfxColorKey& k, float out[4]) {
    out[0] = k.r;
    out[1] = k.g;
    out[2] = k.b;
    out[3] = k.a;
}

// Centre and half range of two ends in either order.
void CentreAndHalf(float x, float y, float& centre, float& half) {
    // Sorting first keeps the half range from going negative: 2 and 1 give a centre of 1.5 and a
    // half range of 0.5.
    const float lo = std::min(x, y), hi = std::max(x, y);
    centre = (lo + hi) / 2;
    half = (hi - lo) / 2;
}

// An explicit period wins; otherwise the rate is read as bursts per second, so 4 gives 0.25 s.
// Zero means there is no period, and callers must test for it before dividing or looping.
float BurstPeriod(const PfxEmitter& e) {
    if (e.burstPeriod > 0) return e.burstPeriod;
    if (e.rate > 0) return 1.0f / e.rate;
    return 0;
}

void SpawnInChunks(GraphicsDevice* device, const PfxEmitter& e, int total, const Vec3& position, const Vec3& direction,
                   const Vec3& up) {
    // A total of 600 goes out as 256, 256 and 88. The emitter velocity is zero, as a warm-up has
    // no movement to inherit.
    for (int left = total; left > 0; left -= kRequestLimit)
        SpawnPfxParticles(device, e, std::min(left, kRequestLimit), position, direction, up, Vec3{});
}

void PlayOnce(const PfxEffect& effect) {
    // Returns before loading anything unless the effect has a path and the mode "once". A sound
    // that fails to load is simply not played.
    if (effect.soundPath.empty() || ToLowerAscii(effect.soundMode) != "once") return;
    if (VYR_Sound* sound = VYR_LoadSound(effect.soundPath.c_str())) VYR_PlaySound(sound);
}

// Runs on every step and brings the instance's loop in line with the effect, so a sound changed
// between steps is swapped here.
void UpdateLoopSound(const PfxEffect& effect, PfxInstance& in) {
    const std::string mode = ToLowerAscii(effect.soundMode);
    if (in.loopSoundPath != effect.soundPath || in.loopSoundMode != mode) {
        // The old sound must be stopped before its pointer is dropped, or nothing could stop it
        // later. Control then goes on, so the new loop can start in the same call.
        if (in.loopSound) VYR_StopSound(in.loopSound);
        in.loopSound = nullptr;
        in.loopPlaying = false;
        in.loopSoundPath = effect.soundPath;
        in.loopSoundMode = mode;
    }
    const bool wanted = !effect.soundPath.empty() && mode == "loop";
    if (!wanted) {
        if (in.loopPlaying) VYR_StopSound(in.loopSound);
        in.loopSound = nullptr;
        in.loopPlaying = false;
        return;
    }
    // After a failed load the pointer is still null, so the next step tries again.
    if (!in.loopSound) in.loopSound = VYR_LoadSound(effect.soundPath.c_str());
    // loopPlaying keeps the loop from being started anew on each step.
    if (in.loopSound && !in.loopPlaying) {
        VYR_PlaySoundLooped(in.loopSound, -1);
        in.loopPlaying = true;
    }
}

// Requests at once what the warm-up time would have produced, all at the current position, and
// leaves the unused part of that time in the accumulators. These must already have one entry per
// emitter.
void Warmup(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
            const Vec3& up, PfxInstance& in) {
    for (size_t i = 0; i < effect.emitters.size(); ++i) {
        const PfxEmitter& e = effect.emitters[i];
        const double w = e.warmupSeconds;
        if (!e.enabled || !(w > 0)) continue;
        if (e.spawnMode == "rate" && e.rate > 0) {
            const double total = w * e.rate;
            const double n = std::floor(total);
            // 2.5 s at 3 per second is 7.5: seven particles now and 0.5 carried on. An infinite
            // total minus itself is not a number and would stay in the accumulator, hence the 0.
            in.rateAccumulators[i] = std::isfinite(total) ? static_cast<float>(total - n) : 0.0f;
            SpawnInChunks(device, e, std::min(ToCount(n), kWarmupLimit), position, direction, up);
        } else if (e.spawnMode == "burst") {
            const double p = BurstPeriod(e);
            if (!(p > 0)) continue;
            // Whole periods that fit: 2.5 s with a period of 1 s gives two bursts and leaves 0.5 s
            // towards the next.
            const double k = std::floor(w / p);
            in.burstAccumulators[i] = static_cast<float>(w - k * p);
            // Computed as a double, so a large count times many periods cannot overflow an int
            // before the limit is applied. A negative burstCount fails the test below.
            const double count = static_cast<double>(e.burstCount) * k;
            if (count > 0) SpawnInChunks(device, e, std::min(ToCount(count), kWarmupLimit), position, direction, up);
        }
    }
}

}  // namespace

namespace vh::render3d {
void SetPfxBurstRecorder(std::function<void(GraphicsDevice*, const VYR3D_GpuParticleBurst&)> recorder) {
    // Replaces any earlier recorder; an empty function turns recording off.
    gBurstRecorder = std::move(recorder);
}
}  // namespace vh::render3d

void PfxInstance::Reset() {
    // The loop has to stop before the assignment wipes the only pointer this instance has to it.
    // Afterwards the warm-up is due again.
    if (loopPlaying) VYR_StopSound(loopSound);
    *this = PfxInstance{};
}

void StepPfxEmitters(GraphicsDevice* device, const PfxEffect& effect, float dt, const Vec3& position,
                     const Vec3& direction, const Vec3& up, PfxInstance& in, PfxSimParams* out) {
    // The loop sound is updated first and does not depend on whether any emitter is enabled.
    UpdateLoopSound(effect, in);
    // Sized before Warmup, which writes into both by emitter index. Entries already there keep
    // their value.
    in.rateAccumulators.resize(effect.emitters.size(), 0.0f);
    in.burstAccumulators.resize(effect.emitters.size(), 0.0f);
    if (!in.warmedUp) {
        // Marked before the call, so the warm-up happens once until Reset.
        in.warmedUp = true;
        Warmup(device, effect, position, direction, up, in);
    }

    // Negative time counts as none. The order of the arguments matters: with 0 first, std::max
    // also gives 0 for a dt that is NaN.
    const float d = std::max(0.0f, dt);
    // After a pause of more than 0.25 s the distance moved says little about the present speed, so
    // the velocity is taken as zero.
    const float velocityStep = d > 0.25f ? 0.0f : d;
    // Guards the division against a zero step, and the first step against measuring a jump from
    // the default position.
    if (velocityStep > 0.000001f && in.hasLastPosition)
        in.velocity = {(position.x - in.lastPosition.x) / velocityStep, (position.y - in.lastPosition.y) / velocityStep,
                       (position.z - in.lastPosition.z) / velocityStep};
    else
        in.velocity = Vec3{};
    // Stored even when the velocity was forced to zero, so the next step measures only its own
    // movement.
    in.lastPosition = position;
    in.hasLastPosition = true;

    // Spawning sees at most 0.1 s per step: after a 2 s stall an emitter of 100 per second adds 10
    // particles, not 200.
    const float step = std::min(0.1f, d);
    bool spawned = false;
    for (size_t i = 0; i < effect.emitters.size(); ++i) {
        const PfxEmitter& e = effect.emitters[i];
        if (!e.enabled) continue;
        // Overwritten by each enabled emitter, so the caller ends up with the last one's values;
        // with none enabled, out is left as it was.
        if (out) *out = PfxSimParams{Scale(up, e.gravity), e.drag};
        if (e.spawnMode == "rate" && e.rate > 0) {
            float& acc = in.rateAccumulators[i];
            // Fractions add up across steps: 30 per second at 0.016 s is 0.48 a step, so the third
            // step reaches 1.44, spawns one and keeps 0.44.
            acc += e.rate * step;
            const float n = std::floor(acc);
            if (n > 0) {
                // The whole number is taken off even when the request is cut to the limit, so the
                // excess is dropped rather than spawned later.
                acc -= n;
                SpawnPfxParticles(device, e, std::min(ToCount(n), kRequestLimit), position, direction, up, in.velocity);
                spawned = true;
            }
        } else if (e.spawnMode == "burst") {
            const float p = BurstPeriod(e);
            // Without a period the loop below could not use up its time, so such an emitter is
            // skipped and gathers none.
            if (!(p > 0) || e.burstCount <= 0) continue;
            float& acc = in.burstAccumulators[i];
            acc += step;
            // With a period of 0.005 s, a step of 0.1 s makes 20 bursts due: 8 fire, and the time
            // of the other 12 waits for later steps.
            for (int fired = 0; acc >= p && fired < kBurstsPerStep; ++fired) {
                acc -= p;
                SpawnPfxParticles(device, e, e.burstCount, position, direction, up, in.velocity);
                spawned = true;
            }
        }
    }
    // One sound for the step, however many emitters or bursts fired.
    if (spawned) PlayOnce(effect);
}

void SpawnPfxBurst(GraphicsDevice* device, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                   const Vec3& up, PfxSimParams* out) {
    // A direct burst keeps no instance state: the sound plays once, then each enabled burst
    // emitter fires one burstCount, whatever its period or warm-up. Rate emitters are passed over.
    PlayOnce(effect);
    for (const PfxEmitter& e : effect.emitters) {
        if (!e.enabled || e.spawnMode != "burst") continue;
        if (out) *out = PfxSimParams{Scale(up, e.gravity), e.drag};
        SpawnPfxParticles(device, e, e.burstCount, position, direction, up, Vec3{});
    }
}

void SpawnPfxParticles(GraphicsDevice* device, const PfxEmitter& e, int count, const Vec3& position,
                       const Vec3& direction, const Vec3& up, const Vec3& emitterVelocity) {
    if (!device || count <= 0) return;
    // Caps this one request: a maxAlive of 50 turns 80 into 50, and 0 leaves the count alone.
    if (e.maxAlive > 0 && e.maxAlive < count) count = e.maxAlive;

    VYR3D_GpuParticleBurst b{};
    b.count = count;
    b.posX = position.x;
    b.posY = position.y;
    b.posZ = position.z;
    b.dirX = direction.x;
    b.dirY = direction.y;
    b.dirZ = direction.z;
    // The spread is sent as the sine of the angle, with degrees turned into radians: 45 gives
    // about 0.707 and 90 gives 1.
    b.spread = std::clamp(std::sin(e.spreadDeg * 0.017453292f), 0.0f, 1.0f);
    const std::string shape = ToLowerAscii(e.shapeType);
    // Codes are 1 sphere, 2 box and 3 disc; "point" and unknown names give 0.
    b.shape = shape == "sphere" ? 1.0f : shape == "box" ? 2.0f : (shape == "disc" || shape == "disk") ? 3.0f : 0.0f;
    b.radius = e.radius;
    b.boxX = e.extents[0];
    b.boxY = e.extents[1];
    b.boxZ = e.extents[2];
    b.discNormalX = e.normal[0];
    b.discNormalY = e.normal[1];
    b.discNormalZ = e.normal[2];
    const Vec3 inherited = Scale(emitterVelocity, e.inheritVelocityScale);
    b.baseVelX = inherited.x;
    b.baseVelY = inherited.y;
    b.baseVelZ = inherited.z;
    // The burst takes a centre and a variance, not two ends: the default speed of 1 to 2 becomes
    // 1.5 and 0.5.
    CentreAndHalf(e.speedMin, e.speedMax, b.speed, b.speedVariance);
    CentreAndHalf(e.lifetimeMin, e.lifetimeMax, b.lifetime, b.lifetimeVariance);
    b.size = 1;
    b.sizeVariance = 0;
    PutColor(e.colorStart, b.color0);
    PutCurve(e.size, b.sizeCurveType, b.sizeCurve);
    PutCurve(e.alpha, b.alphaCurveType, b.alphaCurve);
    PutColor(e.colorEnd, b.color3);
    b.gradientT1 = e.colorMid1.t;
    PutColor(e.colorMid1, b.color1);
    b.gradientT2 = e.colorMid2.t;
    PutColor(e.colorMid2, b.color2);
    // One signed number along up: -9 with up (0, 0, 1) gives (0, 0, -9), so the effect files need
    // not know which axis is up.
    const Vec3 gravity = Scale(up, e.gravity);
    b.gravity[0] = gravity.x;
    b.gravity[1] = gravity.y;
    b.gravity[2] = gravity.z;
    b.drag = e.drag;
    b.noiseType = NoiseCode(e.noiseType);
    b.noiseStrength = e.noiseStrength;
    b.noiseFrequency = e.noiseFrequency;

    const std::string texture = ToLowerAscii(e.texture);
    const bool additive = BlendCode(e.blend) == 1.0f;
    const int slot = RegisterPfxTexture(device, e.texture);
    // Searches the whole lower-case path, so a folder name can match as well.
    const bool hot = texture.find("spark") != std::string::npos || texture.find("ember") != std::string::npos ||
                     texture.find("fire") != std::string::npos;
    // Without a registered slot the particle still gets an index: 1 for additive or hot-looking
    // textures, otherwise 0.
    b.texIndex = slot >= 0 ? static_cast<float>(slot) : (additive || hot ? 1.0f : 0.0f);
    b.blendMode = BlendCode(e.blend);
    b.billboardMode = e.billboard == "velocity" ? 1.0f : 0.0f;
    CentreAndHalf(e.rotationDegMin, e.rotationDegMax, b.rotation, b.rotationVariance);
    CentreAndHalf(e.rotationSpeedDegMin, e.rotationSpeedDegMax, b.rotationSpeed, b.rotationSpeedVariance);

    const std::string collision = ToLowerAscii(e.collisionType);
    b.collisionMode = (collision == "ground" || collision == "groundplane" || collision == "plane") ? 1.0f
                      : (collision == "world" || collision == "bsp")                                ? 2.0f
                                                                                                    : 0.0f;
    b.groundHeight = e.groundY;
    // The loader has already limited these, but a PfxEmitter is a plain struct that code can also
    // fill by hand.
    b.bounce = std::clamp(e.bounce, 0.0f, 1.0f);
    b.friction = std::clamp(e.friction, 0.0f, 1.0f);
    b.killOnCollision = e.killOnCollision ? 1.0f : 0.0f;

    const std::string sub = ToLowerAscii(e.subMode);
    // 1 is on death, 2 on impact and 3 both; "none" and unknown text give 0.
    b.subMode = (sub == "ondeath" || sub == "death")                                ? 1.0f
                : (sub == "onimpact" || sub == "impact")                            ? 2.0f
                : (sub == "both" || sub == "death+impact" || sub == "impact+death") ? 3.0f
                                                                                    : 0.0f;
    b.subOnce = e.subOnce ? 1.0f : 0.0f;
    // Only the midpoint is sent, with no variance: 0.25 to 0.5 gives 0.375. The same holds for the
    // sub-emission speed.
    b.subLife = (e.subLifetimeMin + e.subLifetimeMax) / 2;
    b.subSizeScale = std::max(e.subSizeScale, 0.0f);
    b.subAlphaScale = std::max(e.subAlphaScale, 0.0f);
    b.subSpeed = (e.subSpeedMin + e.subSpeedMax) / 2;
    b.velocityInheritance = e.subInheritVelocityScale;
    // An empty sub texture asks for the emitter's own path again, which the slot cache answers if
    // the first call got a slot.
    const int subSlot = RegisterPfxTexture(device, e.subTexture.empty() ? e.texture : e.subTexture);
    b.subTexIndex = subSlot >= 0 ? static_cast<float>(subSlot) : b.texIndex;
    b.subBlendMode = BlendCode(e.subBlend.empty() ? e.blend : e.subBlend);
    b.subBillboardMode =
        ToLowerAscii(e.subBillboard.empty() ? e.billboard : e.subBillboard) == "velocity" ? 1.0f : 0.0f;
    const Vec3 subGravity = Scale(up, e.subGravity);
    // A sub gravity of practically zero counts as not given and takes the emitter's, so the
    // default 0 means "same as the parent" rather than weightless.
    const bool ownSubGravity =
        std::fabs(subGravity.x) + std::fabs(subGravity.y) + std::fabs(subGravity.z) >= 0.0000001f;
    b.subGravity[0] = ownSubGravity ? subGravity.x : gravity.x;
    b.subGravity[1] = ownSubGravity ? subGravity.y : gravity.y;
    b.subGravity[2] = ownSubGravity ? subGravity.z : gravity.z;
    b.subDrag = std::max(e.subDrag, 0.0f);
    b.subNoiseType = NoiseCode(e.subNoiseType);
    b.subNoiseStrength = e.subNoiseStrength;
    b.subNoiseFrequency = e.subNoiseFrequency;
    // No noise type of its own means all three values come from the emitter; a sub strength or
    // frequency given without a type is replaced.
    if (b.subNoiseType == 0.0f) {
        b.subNoiseType = b.noiseType;
        b.subNoiseStrength = b.noiseStrength;
        b.subNoiseFrequency = b.noiseFrequency;
    }

    // Called last, so the recorder gets the finished burst, the same one that is then submitted.
    if (gBurstRecorder) gBurstRecorder(device, b);
    VYR3D_GpuParticlesSpawnBurst(device, &b);
}

int RegisterPfxTexture(GraphicsDevice* device, const std::string& path) {
    if (!device || path.empty()) return -1;
    TextureCaches& caches = Caches();
    // Spellings that differ only in case share one entry, while the load below uses the path as
    // the first caller wrote it.
    const std::string key = ToLowerAscii(path);
    if (auto it = caches.slots.find(key); it != caches.slots.end()) return it->second;
    VYR_Texture* texture = nullptr;
    if (auto it = caches.textures.find(key); it != caches.textures.end()) {
        texture = it->second;
    } else {
        texture = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
        // A failure is not remembered, so the next spawn with this path tries the load again.
        if (!texture) return -1;
        caches.textures.emplace(key, texture);
    }
    const int slot = VYR3D_GpuParticlesRegisterTexture(device, texture);
    // Only a valid slot is cached. After a refusal the texture stays in its own map, so a later
    // call registers it again without reloading the file.
    if (slot >= 0) caches.slots.emplace(key, slot);
    return slot;
}
