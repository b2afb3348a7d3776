/*
 * Turns preset names into short-lived visuals and sounds, all kept in the one State behind
 * GetState. Spawn looks up a preset, adds records and particles, starts shake and flash, and plays
 * the sounds. Update then ages and removes what was spawned, and Render draws the current state
 * without changing it. The host functions inside State may be unset, so they are tested before
 * use. Particles, shake and sound pitch draw from one random generator, so adding or moving a draw
 * changes the values that follow.
 */
#include "framework2d/screen_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/log.h"

namespace BrackwenFrameWork::Effects {

namespace {

// A fixed seed makes the sequence repeatable: the same calls in the same order give the same
// particles and pitches.
constexpr std::uint32_t kRandomSeed = 0x1234567u;
std::uint32_t g_random = kRandomSeed;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Must end in a slash, because PlaySfx appends the file name directly.
constexpr const char* kSfxFolder = "assets/audio/tinkrel_revenge/sfx/";

// Clamps first, because converting a float outside 0 to 255 into a byte is undefined.
std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

struct DrawPoint {
    float x;
    float y;
};

// Maps a world position to drawing coordinates: with cameraX 100 and zoom 2, x 130 becomes 60.
// Sizes are not covered; callers multiply those by the zoom themselves.
DrawPoint ToDrawing(const State& s, float x, float y) {
    return {(x - s.cameraX) * s.cameraZoom, (y - s.cameraY) * s.cameraZoom};
}

// The core always starts white. The flash colour and the second sound keep their Preset defaults,
// and MakePresets sets them afterwards where an explosion needs others.
Preset Explosion(float lifetime, float radius, Rgb end, std::int32_t sparks, std::int32_t debris, std::int32_t smoke,
                 bool ring, float shake, float shakeSeconds, float flash, float flashSeconds, std::string sound,
                 float volume) {
    Preset p;
    p.kind = EffectKind::Explosion;
    p.lifetime = lifetime;
    p.radius = radius;
    p.startColour = {255, 255, 255};
    p.endColour = end;
    p.sparks = sparks;
    p.debris = debris;
    p.smoke = smoke;
    p.ring = ring;
    p.shakeMagnitude = shake;
    p.shakeDuration = shakeSeconds;
    p.flashAlpha = flash;
    p.flashDuration = flashSeconds;
    p.sound = std::move(sound);
    p.soundVolume = volume;
    return p;
}

// For presets without ring, shake or flash: those fields stay at their zero defaults, so Spawn
// skips these steps. The end colour is the same for all of them.
Preset Plain(EffectKind kind, float lifetime, float radius, Rgb start, std::int32_t sparks, std::int32_t debris,
             std::int32_t smoke, std::string sound, float volume) {
    Preset p;
    p.kind = kind;
    p.lifetime = lifetime;
    p.radius = radius;
    p.startColour = start;
    p.endColour = {255, 170, 40};
    p.sparks = sparks;
    p.debris = debris;
    p.smoke = smoke;
    p.sound = std::move(sound);
    p.soundVolume = volume;
    return p;
}

// Several names may share one set of values; a spawned record still keeps the name it was asked
// for.
NameMap<Preset> MakePresets() {
    NameMap<Preset> t;
    t.emplace("small_explosion",
              Explosion(0.34f, 20, {255, 170, 40}, 8, 3, 2, false, 2, 0.15f, 40, 0.06f, "small_explosion.wav", 0.8f));
    const Preset medium =
        Explosion(0.46f, 40, {255, 170, 40}, 16, 6, 3, true, 4, 0.25f, 70, 0.08f, "bazooka_explosion.wav", 0.88f);
    for (const char* name : {"medium_explosion", "bazooka_explosion", "bomber_explosion"}) t.emplace(name, medium);
    Preset large =
        Explosion(0.6f, 62, {255, 130, 30}, 26, 11, 5, true, 8, 0.4f, 100, 0.1f, "large_explosion.wav", 0.92f);
    // emplace stores a copy, so these fields must be set before the loop below puts the preset
    // into the table.
    large.secondSound = "screen_shake_impact.wav";
    large.secondSoundVolume = 0.55f;
    for (const char* name : {"large_explosion", "tank_death_explosion"}) t.emplace(name, large);
    Preset mega =
        Explosion(0.85f, 92, {255, 120, 30}, 38, 18, 9, true, 12, 0.6f, 150, 0.14f, "mega_boss_explosion.wav", 1.0f);
    mega.flashColour = {255, 200, 160};
    mega.secondSound = "screen_shake_impact.wav";
    mega.secondSoundVolume = 0.7f;
    for (const char* name : {"mega_explosion", "boss_death_explosion"}) t.emplace(name, mega);
    t.emplace("shockwave_small",
              Plain(EffectKind::Shockwave, 0.34f, 42, {255, 255, 220}, 0, 0, 0, "shockwave_pulse.wav", 0.6f));
    t.emplace("shockwave_medium",
              Plain(EffectKind::Shockwave, 0.46f, 72, {255, 245, 200}, 0, 0, 0, "shockwave_pulse.wav", 0.7f));
    t.emplace("spark_burst",
              Plain(EffectKind::SparkBurst, 0.35f, 32, {255, 255, 255}, 24, 0, 0, "spark_burst.wav", 0.55f));
    t.emplace("debris_burst",
              Plain(EffectKind::DebrisBurst, 0.7f, 32, {255, 255, 255}, 0, 16, 0, "debris_scatter.wav", 0.6f));
    t.emplace("smoke_puff", Plain(EffectKind::SmokePuff, 0.9f, 32, {255, 255, 255}, 0, 0, 8, "smoke_puff.wav", 0.5f));
    return t;
}

}  // namespace

// The byte is made unsigned before the xor, so the hash of a non-ASCII name does not depend on
// whether char is signed. The multiplication wraps at 64 bits on purpose.
std::size_t NameHash::operator()(std::string_view name) const {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

State& GetState() {
    static State state;
    return state;
}

// A linear congruential generator whose 32-bit state wraps on overflow.
float NextRandom() {
    g_random = g_random * 1664525u + 1013904223u;
    // The upper 24 bits are used because a float holds them exactly. The largest result is
    // 16777215 / 16777216, so 1 is never reached.
    return static_cast<float>(g_random >> 8) / 16777216.0f;
}

void ResetRandomForTesting() { g_random = kRandomSeed; }

// Built on the first call and constant afterwards, so references to its presets stay valid while
// the program runs.
const NameMap<Preset>& BuildPresetTable() {
    static const NameMap<Preset> table = MakePresets();
    return table;
}

// The pointer goes into the effects vector, so a later spawn, erase or Update can invalidate it.
// Ids start at 1, so looking up the -1 of a failed Spawn gives null.
EffectRecord* FindRecord(std::int64_t id) {
    for (EffectRecord& r : GetState().effects)
        if (r.id == id) return &r;
    return nullptr;
}

// Removes this one record and keeps the order of the rest, which is also their drawing order. A
// ring spawned with it has its own id and lives on.
bool EraseRecord(std::int64_t id) {
    auto& effects = GetState().effects;
    const auto it = std::find_if(effects.begin(), effects.end(), [id](const EffectRecord& r) { return r.id == id; });
    if (it == effects.end()) return false;
    effects.erase(it);
    return true;
}

bool SetValue(std::int64_t id, std::string_view key, std::string_view value) {
    EffectRecord* r = FindRecord(id);
    if (!r) return false;
    r->values.insert_or_assign(std::string(key), std::string(value));
    return true;
}

// An unknown id, an unknown key and a stored empty value all give an empty string, so a caller
// cannot tell them apart.
std::string GetValue(std::int64_t id, std::string_view key) {
    const EffectRecord* r = FindRecord(id);
    if (!r) return {};
    const auto found = r->values.find(key);
    return found != r->values.end() ? found->second : std::string();
}

// Adds sparks, debris and smoke around a world position. The draws are separate statements, which
// fixes their order and keeps the result repeatable from a given generator state.
void SpawnParticles(const Preset& preset, float x, float y) {
    auto& particles = GetState().particles;
    for (std::int32_t i = 0; i < preset.sparks; ++i) {
        // A random direction over the full circle and a speed from 120 up to 360 units per second,
        // split into x and y below.
        const float angle = NextRandom() * kTwoPi;
        const float speed = NextRandom() * 240.0f + 120.0f;
        Particle p;
        p.kind = ParticleKind::Spark;
        p.x = x;
        p.y = y;
        p.velocityX = std::cos(angle) * speed;
        p.velocityY = std::sin(angle) * speed;
        // Both start equal, so life / maxLife runs from 1 down to 0 in Render. The range here is
        // 0.18 to 0.45 seconds.
        p.life = p.maxLife = NextRandom() * 0.27f + 0.18f;
        p.size = NextRandom() * 2.0f + 2.0f;
        p.gravity = 0;
        p.drag = 2.5f;
        p.r = 255;
        p.g = Byte(NextRandom() * 55.0f + 200.0f);
        p.b = Byte(NextRandom() * 80.0f + 40.0f);
        particles.push_back(p);
    }
    for (std::int32_t i = 0; i < preset.debris; ++i) {
        const float angle = NextRandom() * kTwoPi;
        const float speed = NextRandom() * 150.0f + 90.0f;
        Particle p;
        p.kind = ParticleKind::Debris;
        p.x = x;
        p.y = y;
        p.velocityX = std::cos(angle) * speed;
        // The extra 40 to 120 is subtracted, which throws debris towards negative y before its
        // positive gravity pulls it back.
        p.velocityY = std::sin(angle) * speed - (NextRandom() * 80.0f + 40.0f);
        p.life = p.maxLife = NextRandom() * 0.4f + 0.4f;
        p.size = NextRandom() * 3.0f + 3.0f;
        p.gravity = 520;
        p.drag = 0.6f;
        const std::uint8_t v = Byte(NextRandom() * 70.0f + 90.0f);
        p.r = v;
        p.g = v;
        // v stays below 160, so adding 10 cannot overflow the byte.
        p.b = static_cast<std::uint8_t>(v + 10);
        particles.push_back(p);
    }
    for (std::int32_t i = 0; i < preset.smoke; ++i) {
        const float angle = NextRandom() * kTwoPi;
        const float speed = NextRandom() * 50.0f + 20.0f;
        Particle p;
        p.kind = ParticleKind::Smoke;
        // Spreads the start points by up to 6 units to each side, so the puffs do not all begin in
        // one spot.
        p.x = x + NextRandom() * 12.0f - 6.0f;
        p.y = y + NextRandom() * 12.0f - 6.0f;
        p.velocityX = std::cos(angle) * speed;
        p.velocityY = std::sin(angle) * speed - (NextRandom() * 30.0f + 20.0f);
        p.life = p.maxLife = NextRandom() * 0.5f + 0.6f;
        p.size = NextRandom() * 6.0f + 7.0f;
        // Negative, so smoke is pulled the opposite way to debris.
        p.gravity = -20;
        p.drag = 1.2f;
        const std::uint8_t v = Byte(NextRandom() * 50.0f + 60.0f);
        p.r = p.g = p.b = v;
        particles.push_back(p);
    }
}

void StartShake(float magnitude, float duration) {
    State& s = GetState();
    // An equal or stronger shake replaces the running one completely. Update sets the magnitude to
    // 0 when a shake ends, so a weak shake can start again after a strong one.
    if (magnitude >= s.shakeMagnitude) {
        s.shakeMagnitude = magnitude;
        s.shakeDuration = duration;
        s.shakeTimeLeft = duration;
    } else if (duration > s.shakeTimeLeft) {
        s.shakeTimeLeft = duration;
    }
}

void StartFlash(Rgb colour, float alpha, float duration) {
    State& s = GetState();
    // flashAlpha keeps its value after a flash ends, so the time must be tested too. Without that,
    // an old flash of 160 would block every later one of 60.
    if (alpha >= s.flashAlpha || s.flashTimeLeft <= 0) {
        s.flashColour = colour;
        s.flashAlpha = alpha;
        s.flashDuration = duration;
        s.flashTimeLeft = duration;
    }
}

// Loads a file on first use and then plays from the cache. An entry without ids is cached as well,
// so a missing file is logged once and not loaded again.
void PlaySfx(std::string_view fileName, float volume) {
    if (fileName.empty()) return;
    State& s = GetState();
    auto found = s.sfxCache.find(fileName);
    if (found == s.sfxCache.end()) {
        // Before the binder has handed in the sound calls nothing can be
        // loaded; caching that as "missing" would silence the file for good.
        if (!s.sound.load) return;
        const std::string path = kSfxFolder + std::string(fileName);
        SfxEntry entry;
        // Asks for the same file up to four times and stops at the first failure; fewer than four
        // ids still work.
        for (int i = 0; i < 4; ++i) {
            const std::int64_t id = s.sound.load(path);
            if (id < 0) break;
            entry.ids.push_back(id);
        }
        if (entry.ids.empty())
            VYR_LogError("effects: SFX '%s' missing or failed to load; effect will be silent", path.c_str());
        found = s.sfxCache.emplace(std::string(fileName), std::move(entry)).first;
    }
    SfxEntry& entry = found->second;
    if (entry.ids.empty()) return;
    // Takes the ids in turn: with four ids, counter 5 picks index 1. The empty check above also
    // guards this modulo against zero.
    const std::int64_t id = entry.ids[entry.counter % entry.ids.size()];
    ++entry.counter;
    const float u = NextRandom();
    // Maps 0 to 1 onto 0 to 128 with rounding: 0.8 gives 102.4, plus 0.5 is 102.9, cut to 102.
    const int level = static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * 128.0f + 0.5f);
    // The pitch varies from 0.94 to just under 1.06, so repeated sounds differ slightly.
    if (s.sound.play) s.sound.play(id, 0, level, u * 0.119999945f + 0.94f);
}

// An unknown name returns -1 before anything changes: no id is used and no random number is drawn.
std::int64_t Spawn(std::string_view presetName, float x, float y) {
    const NameMap<Preset>& table = BuildPresetTable();
    const auto found = table.find(presetName);
    if (found == table.end()) {
        const std::string name(presetName);
        VYR_LogError("effects.spawn: unknown preset '%s'", name.c_str());
        return -1;
    }
    const Preset& preset = found->second;
    State& s = GetState();
    EffectRecord main;
    main.id = s.nextId++;
    main.presetName = std::string(presetName);
    main.kind = preset.kind;
    main.lifetime = preset.lifetime;
    main.radius = preset.radius;
    main.startColour = preset.startColour;
    main.endColour = preset.endColour;
    main.x = x;
    main.y = y;
    // Stores a copy. The local main stays usable for the ring and the returned id even if a later
    // push_back moves the vector's contents.
    s.effects.push_back(main);

    SpawnParticles(preset, x, y);

    if (preset.ring) {
        // The ring is a second record with its own id. For medium_explosion it lives 0.46 * 0.8 =
        // 0.368 seconds and grows to 40 * 1.4 = 56.
        EffectRecord ring = main;
        ring.id = s.nextId++;
        ring.kind = EffectKind::Shockwave;
        ring.lifetime = preset.lifetime * 0.8f;
        ring.radius = preset.radius * 1.4f;
        ring.startColour = {255, 240, 200};
        s.effects.push_back(std::move(ring));
    }
    if (preset.shakeMagnitude > 0) StartShake(preset.shakeMagnitude, preset.shakeDuration);
    if (preset.flashAlpha > 0) StartFlash(preset.flashColour, preset.flashAlpha, preset.flashDuration);
    PlaySfx(preset.sound, preset.soundVolume);
    if (!preset.secondSound.empty()) PlaySfx(preset.secondSound, preset.secondSoundVolume);
    return main.id;
}

// The position is read once for the spawn, and Update refreshes it from then on. An axis whose
// getter is unset starts at 0.
std::int64_t SpawnAtEntity(std::string_view presetName, std::int64_t entity) {
    State& s = GetState();
    if (!s.entity.exists || !s.entity.exists(entity)) return -1;
    const float x = s.entity.get_pos_x ? static_cast<float>(s.entity.get_pos_x(entity)) : 0.0f;
    const float y = s.entity.get_pos_y ? static_cast<float>(s.entity.get_pos_y(entity)) : 0.0f;
    const std::int64_t id = Spawn(presetName, x, y);
    // Links the main record alone. After an unknown preset the id is -1, no record is found and -1
    // is returned.
    if (EffectRecord* r = FindRecord(id)) r->followEntity = entity;
    return id;
}

// Any other name, an empty one included, gets the default of 4 for 0.25 seconds, so the result is
// always true.
bool ShakeCamera(std::string_view strength) {
    float magnitude = 4;
    float duration = 0.25f;
    if (strength == "small") {
        magnitude = 2;
        duration = 0.15f;
    } else if (strength == "large") {
        magnitude = 8;
        duration = 0.4f;
    } else if (strength == "mega") {
        magnitude = 12;
        duration = 0.6f;
    }
    StartShake(magnitude, duration);
    return true;
}

// An unknown name gives a white flash of 80 for 0.1 seconds, so this always returns true.
// StartFlash may still keep a stronger flash that is running.
bool FlashScreen(std::string_view name) {
    Rgb colour{255, 255, 255};
    float alpha = 80;
    float duration = 0.1f;
    if (name == "small_flash") {
        alpha = 60;
        duration = 0.07f;
    } else if (name == "medium_flash") {
        alpha = 110;
        duration = 0.1f;
    } else if (name == "large_flash") {
        alpha = 160;
        duration = 0.14f;
    } else if (name == "boss_flash") {
        colour = {255, 220, 180};
        alpha = 200;
        duration = 0.2f;
    }
    StartFlash(colour, alpha, duration);
    return true;
}

void Update(float dt) {
    // NaN fails both comparisons of a clamp; it must not reach the ages.
    if (!(dt > 0)) dt = 0;
    // Caps one step after a long pause between calls, so particles do not jump far and effects do
    // not end all at once.
    dt = std::min(dt, 0.1f);
    State& s = GetState();

    // The index moves on only when nothing was erased; after an erase the next record already sits
    // at i.
    for (std::size_t i = 0; i < s.effects.size();) {
        EffectRecord& r = s.effects[i];
        // A paused record still follows its entity; only its age stands still.
        if (r.followEntity >= 0) {
            if (s.entity.exists && s.entity.exists(r.followEntity)) {
                if (s.entity.get_pos_x) r.x = static_cast<float>(s.entity.get_pos_x(r.followEntity));
                if (s.entity.get_pos_y) r.y = static_cast<float>(s.entity.get_pos_y(r.followEntity));
            } else {
                // The entity is gone: the record stays at its last position and plays out from
                // there.
                r.followEntity = -1;
            }
        }
        if (!r.paused) r.age += dt;
        if (r.age >= r.lifetime) {
            s.effects.erase(s.effects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }

    for (std::size_t i = 0; i < s.particles.size();) {
        Particle& p = s.particles[i];
        p.life -= dt;
        if (p.life <= 0) {
            s.particles.erase(s.particles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Drag takes a share of the speed: drag 2.5 with dt 0.1 leaves 0.75 of it. The lower bound
        // of 0 stops a large drag from reversing the motion.
        const float f = std::max(0.0f, 1.0f - dt * p.drag);
        p.velocityX *= f;
        p.velocityY = p.velocityY * f + p.gravity * dt;
        p.x += p.velocityX * dt;
        p.y += p.velocityY * dt;
        ++i;
    }

    if (s.shakeTimeLeft > 0) {
        s.shakeTimeLeft -= dt;
        // The shake fades with the time left: magnitude 8 and duration 0.4 with 0.2 left give an
        // amplitude of 4, so offsets lie from -4 up to 4.
        const float ratio = s.shakeDuration > 0 ? s.shakeTimeLeft / s.shakeDuration : 0.0f;
        const float amplitude = std::max(0.0f, ratio) * s.shakeMagnitude;
        // Two separate statements fix which draw goes to x and which to y.
        const float u1 = NextRandom();
        const float u2 = NextRandom();
        s.shakeOffsetX = u1 * 2.0f * amplitude - amplitude;
        s.shakeOffsetY = u2 * 2.0f * amplitude - amplitude;
        if (s.shakeTimeLeft <= 0) {
            // Clearing the magnitude lets StartShake accept a shake of any strength next.
            s.shakeMagnitude = 0;
            s.shakeOffsetX = 0;
            s.shakeOffsetY = 0;
        }
    } else {
        s.shakeOffsetX = 0;
        s.shakeOffsetY = 0;
    }

    if (s.flashTimeLeft > 0) s.flashTimeLeft -= dt;
}

// Draws a circle around a world position, or a square of the same width if no circle call is set.
// size is a radius in world units.
void DrawDot(float x, float y, float size, Rgb colour, std::uint8_t alpha) {
    const State& s = GetState();
    const DrawPoint at = ToDrawing(s, x, y);
    const float radius = size * s.cameraZoom;
    if (s.renderer.drawFilledCircleRGBA) {
        s.renderer.drawFilledCircleRGBA(at.x, at.y, radius, colour.r, colour.g, colour.b, alpha);
    } else if (s.renderer.drawFilledRectRGBA) {
        s.renderer.drawFilledRectRGBA(at.x - radius, at.y - radius, 2 * radius, 2 * radius, colour.r, colour.g,
                                      colour.b, alpha);
    }
}

void Render() {
    const State& s = GetState();
    // The filled rectangle is the minimum for drawing: it serves the flash and is the fallback of
    // DrawDot. Without it nothing is drawn, even if circle calls exist.
    if (!s.renderer.drawFilledRectRGBA) return;

    for (const Particle& p : s.particles) {
        // Falls from 1 at birth to 0 at the end and sets the opacity directly.
        const float t = p.maxLife > 0 ? p.life / p.maxLife : 0.0f;
        const auto alpha = static_cast<std::uint8_t>(std::clamp(std::min(1.0f, t), 0.0f, 1.0f) * 255.0f);
        // Smoke grows as it fades: from 0.6 of its size at birth towards 1.6 at the end.
        const float size = p.kind == ParticleKind::Smoke ? (1.6f - t) * p.size : p.size;
        DrawDot(p.x, p.y, size, {p.r, p.g, p.b}, alpha);
    }

    for (const EffectRecord& r : s.effects) {
        // A record without a lifetime counts as finished, which avoids dividing by zero.
        const float t = r.lifetime > 0 ? r.age / r.lifetime : 1.0f;
        const float c = std::clamp(t, 0.0f, 1.0f);
        if (r.kind == EffectKind::Shockwave) {
            // The ring widens evenly from 0 to its full radius. The inner line runs 3 world units
            // inside and is held at 0 while the ring is smaller than that.
            const float big = r.scale * r.radius * c;
            const float outer = big * s.cameraZoom;
            const float inner = std::max(0.0f, (big - 3.0f) * s.cameraZoom);
            const auto a = static_cast<std::uint8_t>((1.0f - c) * 220.0f);
            // Half the opacity of the outer line: halfway through, a is 110 and the inner value is
            // 55.
            const auto innerAlpha = static_cast<std::uint8_t>((a >> 1) & 127);
            const DrawPoint at = ToDrawing(s, r.x, r.y);
            const Rgb k = r.startColour;
            if (s.renderer.drawCircleRGBA) {
                s.renderer.drawCircleRGBA(at.x, at.y, outer, k.r, k.g, k.b, a);
                s.renderer.drawCircleRGBA(at.x, at.y, inner, k.r, k.g, k.b, innerAlpha);
            } else if (s.renderer.drawRectRGBA) {
                s.renderer.drawRectRGBA(at.x - outer, at.y - outer, 2 * outer, 2 * outer, k.r, k.g, k.b, a);
                s.renderer.drawRectRGBA(at.x - inner, at.y - inner, 2 * inner, 2 * inner, k.r, k.g, k.b, innerAlpha);
            }
            continue;
        }
        // The blast reaches full size in the first 40 percent of its life at full opacity, then
        // keeps its size and fades. At c 0.7 the fade is about 0.5.
        const float growth = c < 0.4f ? c / 0.4f : 1.0f;
        const float fade = c < 0.4f ? 1.0f : 1.0f - (c - 0.4f) / 0.6f;
        const float size = r.scale * r.radius * growth;
        // Drawn from the largest to the smallest, so the core lies on top of the middle and outer
        // discs.
        DrawDot(r.x, r.y, size, r.endColour, static_cast<std::uint8_t>(fade * 200.0f));
        DrawDot(r.x, r.y, size * 0.62f, {255, 210, 70}, static_cast<std::uint8_t>(fade * 235.0f));
        DrawDot(r.x, r.y, size * 0.3f, r.startColour, static_cast<std::uint8_t>(fade * 255.0f));
    }

    // Comes last, so the flash covers particles and records. It fades evenly with the time left
    // and uses fixed drawing coordinates, independent of the camera.
    if (s.flashTimeLeft > 0 && s.flashDuration > 0) {
        const float level = std::clamp(s.flashTimeLeft / s.flashDuration, 0.0f, 1.0f);
        const auto alpha = static_cast<std::uint8_t>(level * s.flashAlpha);
        s.renderer.drawFilledRectRGBA(0, 0, 10000, 10000, s.flashColour.r, s.flashColour.g, s.flashColour.b, alpha);
    }
}

}  // namespace BrackwenFrameWork::Effects
