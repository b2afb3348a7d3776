// The "audio" module: sounds and music tracks by registry id. Play and stop
// answer whether the id is registered, not whether a voice could start; only
// the volume setters run without the audio mutex (the platform keeps its levels
// in atomics).

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/sound_registry.h"
#include "bindings/host_api_binder.h"
#include "platform/audio.h"

namespace Game {
namespace {

// Percent 0..100 to the platform's 0..128, truncating.
int ScaleVolume(std::int64_t percent) {
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100) * 128 / 100);
}

template <typename Use>
bool WithSound(std::int64_t id, Use&& use) {
    AudioRegistries& audio = GetAudioRegistries();
    std::lock_guard lock(audio.audioMutex);
    auto it = audio.soundRegistry.find(id);
    if (it == audio.soundRegistry.end()) return false;
    use(it->second);
    return true;
}

template <typename Use>
bool WithMusic(std::int64_t id, Use&& use) {
    AudioRegistries& audio = GetAudioRegistries();
    std::lock_guard lock(audio.audioMutex);
    auto it = audio.musicRegistry.find(id);
    if (it == audio.musicRegistry.end()) return false;
    use(it->second);
    return true;
}

}  // namespace

void AttachHostApi(Scripting::HostApiAudio& api) {
    api.loadSound = [](std::string_view path) { return LoadSound(std::string(path).c_str()); };
    api.unloadSound = [](std::int64_t id) { return WithSound(id, [id](VYR_Sound*) { UnloadSoundById(id); }); };
    api.loadMusic = [](std::string_view path) { return LoadMusic(std::string(path).c_str()); };
    api.unloadMusic = [](std::int64_t id) { return WithMusic(id, [id](VYR_Music*) { UnloadMusicById(id); }); };
    api.playSound = [](std::int64_t id) { return WithSound(id, [](VYR_Sound* sound) { VYR_PlaySound(sound); }); };
    api.stopSound = [](std::int64_t id) { return WithSound(id, [](VYR_Sound* sound) { VYR_StopSound(sound); }); };
    api.playSoundEx = [](std::int64_t id, std::int64_t loops, std::int64_t volume, double pitch) {
        return WithSound(id, [&](VYR_Sound* sound) {
            VYR_PlaySoundEx(sound, static_cast<std::int32_t>(loops), static_cast<std::int32_t>(volume),
                            static_cast<float>(pitch));
        });
    };
    // Any nonzero loop argument plays the track endlessly.
    api.playMusic = [](std::int64_t id, std::int64_t loop) {
        return WithMusic(id, [loop](VYR_Music* music) { VYR_PlayMusic(music, loop != 0 ? -1 : 0); });
    };
    // There is one music voice: a registered id stops whatever track plays.
    api.stopMusic = [](std::int64_t id) { return WithMusic(id, [](VYR_Music*) { VYR_StopMusic(); }); };
    api.setMusicVolume = [](std::int64_t percent) {
        VYR_SetMusicVolume(ScaleVolume(percent));
        return true;
    };
    api.setSoundVolume = [](std::int64_t percent) {
        VYR_SetSoundVolume(ScaleVolume(percent));
        return true;
    };
}

}  // namespace Game
