#pragma once
// Screen effects: short-lived explosions, rings, particle bursts, a camera
// shake, a full-screen flash and sounds, spawned by preset name. The effects
// never reach the renderer, the entity store or the audio registries
// directly: they go through copies of the script host groups and two sound
// function objects that the effects binder hands in, so this folder never
// links the application layer. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scripting/host_api.h"

namespace BrackwenFrameWork::Effects {

enum class EffectKind : std::int32_t { Explosion = 0, Shockwave = 1, SparkBurst = 2, DebrisBurst = 3, SmokePuff = 4 };
enum class ParticleKind : std::int32_t { Spark = 0, Debris = 1, Smoke = 2 };

struct Rgb {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    bool operator==(const Rgb&) const = default;
};

// FNV-1a over the bytes of a name; accepts string views without copying.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
};
template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct EffectRecord {
    std::int64_t id = 0;
    std::string presetName;
    EffectKind kind = EffectKind::Explosion;
    float x = 0;
    float y = 0;
    float age = 0;
    float lifetime = 0;
    float radius = 0;
    float scale = 1;
    float rotation = 0;
    std::int32_t layer = 0;
    bool paused = false;
    std::int64_t followEntity = -1;
    Rgb startColour;
    Rgb endColour;
    NameMap<std::string> values;
};

struct Particle {
    float x = 0;
    float y = 0;
    float velocityX = 0;
    float velocityY = 0;
    float life = 0;
    float maxLife = 0;
    float size = 0;
    float gravity = 0;
    float drag = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    ParticleKind kind = ParticleKind::Spark;
};

struct SfxEntry {
    std::vector<std::int64_t> ids;  // at most four
    std::uint64_t counter = 0;
};

struct Preset {
    EffectKind kind = EffectKind::Explosion;
    float lifetime = 0;
    float radius = 0;
    Rgb startColour;
    Rgb endColour;
    std::int32_t sparks = 0;
    std::int32_t debris = 0;
    std::int32_t smoke = 0;
    bool ring = false;
    float shakeMagnitude = 0;
    float shakeDuration = 0;
    Rgb flashColour{255, 220, 150};
    float flashAlpha = 0;
    float flashDuration = 0;
    std::string sound;
    float soundVolume = 1;
    std::string secondSound;  // empty: none
    float secondSoundVolume = 1;
};

// The application's sound calls, handed in by the effects binder: load a file
// (negative id on failure) and play an id with loops, volume 0..128 and pitch.
struct SoundFunctions {
    std::function<std::int64_t(const std::string& path)> load;
    std::function<void(std::int64_t id, int loops, int volume, float pitch)> play;
};

struct State {
    Game::Scripting::HostApiRenderer renderer;
    Game::Scripting::HostApiEntity2D entity;
    std::vector<EffectRecord> effects;
    std::vector<Particle> particles;
    std::int64_t nextId = 1;
    float shakeMagnitude = 0;
    float shakeTimeLeft = 0;
    float shakeDuration = 0;
    float shakeOffsetX = 0;
    float shakeOffsetY = 0;
    float flashAlpha = 0;
    float flashTimeLeft = 0;
    float flashDuration = 0;
    Rgb flashColour;
    float cameraX = 0;
    float cameraY = 0;
    float cameraZoom = 1;
    NameMap<SfxEntry> sfxCache;
    SoundFunctions sound;
};

// The process-wide state, created on first use.
State& GetState();

// Advances every effect by dt seconds (clamped to 0..0.1).
void Update(float dt);
// Draws particles, records and the flash; the game layer calls it after the UI windows.
void Render();

// Id of the main record, or -1 for a name that is not a preset (logged).
std::int64_t Spawn(std::string_view presetName, float x, float y);
// Spawns at the entity's position and follows it; -1 when the entity is gone.
std::int64_t SpawnAtEntity(std::string_view presetName, std::int64_t entity);
bool ShakeCamera(std::string_view strength);
bool FlashScreen(std::string_view name);

void StartShake(float magnitude, float duration);
void StartFlash(Rgb colour, float alpha, float duration);
void PlaySfx(std::string_view fileName, float volume);
void SpawnParticles(const Preset& preset, float x, float y);
void DrawDot(float x, float y, float size, Rgb colour, std::uint8_t alpha);

const NameMap<Preset>& BuildPresetTable();

EffectRecord* FindRecord(std::int64_t id);
bool EraseRecord(std::int64_t id);
bool SetValue(std::int64_t id, std::string_view key, std::string_view value);
std::string GetValue(std::int64_t id, std::string_view key);

// One draw of the process-wide generator, in [0, 1).
float NextRandom();
// Puts the generator back to its seed; the engine never calls it, tests do so
// that every case starts from the same sequence in one process.
void ResetRandomForTesting();

}  // namespace BrackwenFrameWork::Effects
