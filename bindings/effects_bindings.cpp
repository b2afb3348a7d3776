// The "effects" module: 20 thin members over the process-wide effects state.
// Rebinding refreshes the copied groups and the sound calls only, so effects
// spawned by an earlier program finish normally and keep their ids.

#include <cstdint>
#include <string>

#include "app/sound_registry.h"
#include "bindings/host_api_binder.h"
#include "framework2d/screen_effects.h"

namespace BrackwenFrameWork::Effects {

namespace {

// Runs body on the record with the id; answers fallback when there is none.
template <typename Result, typename Body>
Result WithRecord(std::int64_t id, Result fallback, Body body) {
    EffectRecord* r = FindRecord(id);
    return r ? body(*r) : fallback;
}

}  // namespace

void AttachHostApi(Game::Scripting::HostApiEffects& api, const Game::Scripting::HostApiRenderer& renderer,
                   const Game::Scripting::HostApiEntity2D& entity2d) {
    State& state = GetState();
    state.renderer = renderer;
    state.entity = entity2d;
    // The effects folder sits below the application layer; the sound calls
    // reach it only through these two objects.
    state.sound.load = [](const std::string& path) { return Game::LoadSound(path.c_str()); };
    state.sound.play = [](std::int64_t id, int loops, int volume, float pitch) {
        Game::PlaySoundById(id, loops, volume, pitch);
    };

    api.spawn = [](std::string_view name, double x, double y) {
        return Spawn(name, static_cast<float>(x), static_cast<float>(y));
    };
    api.spawn_at_entity = [](std::string_view name, std::int64_t entity) { return SpawnAtEntity(name, entity); };
    api.destroy = [](std::int64_t id) { return EraseRecord(id); };
    api.exists = [](std::int64_t id) { return FindRecord(id) != nullptr; };
    api.is_finished = [](std::int64_t id) {
        return WithRecord(id, true, [](EffectRecord& r) { return r.age >= r.lifetime; });
    };
    api.set_scale = [](std::int64_t id, double scale) {
        return WithRecord(id, false, [&](EffectRecord& r) {
            r.scale = static_cast<float>(scale);
            return true;
        });
    };
    api.set_rotation = [](std::int64_t id, double rotation) {
        return WithRecord(id, false, [&](EffectRecord& r) {
            r.rotation = static_cast<float>(rotation);
            return true;
        });
    };
    api.set_layer = [](std::int64_t id, std::int64_t layer) {
        return WithRecord(id, false, [&](EffectRecord& r) {
            r.layer = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(layer)));
            return true;
        });
    };
    api.set_follow_entity = [](std::int64_t id, std::int64_t entity) {
        return WithRecord(id, false, [&](EffectRecord& r) {
            r.followEntity = entity;
            return true;
        });
    };
    api.detach = [](std::int64_t id) {
        return WithRecord(id, false, [](EffectRecord& r) {
            r.followEntity = -1;
            return true;
        });
    };
    api.play = [](std::int64_t id) {
        return WithRecord(id, false, [](EffectRecord& r) {
            r.paused = false;
            return true;
        });
    };
    api.pause = [](std::int64_t id) {
        return WithRecord(id, false, [](EffectRecord& r) {
            r.paused = true;
            return true;
        });
    };
    api.stop = [](std::int64_t id) {
        return WithRecord(id, false, [](EffectRecord& r) {
            r.age = r.lifetime;
            return true;
        });
    };
    api.set_value = [](std::int64_t id, std::string_view key, std::string_view value) {
        return SetValue(id, key, value);
    };
    api.get_value = [](std::int64_t id, std::string_view key) { return GetValue(id, key); };
    api.shake_camera = [](std::string_view strength, double, double) { return ShakeCamera(strength); };
    api.flash_screen = [](std::string_view name) { return FlashScreen(name); };
    api.set_camera = [](double x, double y, double zoom) {
        State& s = GetState();
        s.cameraX = static_cast<float>(x);
        s.cameraY = static_cast<float>(y);
        // NaN fails the test too and falls back to 1, like a zoom of 0.
        s.cameraZoom = zoom > 0 ? static_cast<float>(zoom) : 1.0f;
        return true;
    };
    api.camera_offset_x = [] { return static_cast<double>(GetState().shakeOffsetX); };
    api.camera_offset_y = [] { return static_cast<double>(GetState().shakeOffsetY); };
}

}  // namespace BrackwenFrameWork::Effects
