/*
 * Keeps loaded sounds and music behind numeric ids. Loading resolves a path, loads a platform
 * handle and stores it under the next id; playing, stopping and unloading look the id up again.
 * The forms without an AudioRegistries argument pass on the process-wide one. Locking is split:
 * loading, playing and stopping take audioMutex themselves, while the unload functions count on
 * the caller holding it.
 */
#include "app/sound_registry.h"

#include <string>

#include "core/log.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/extraction_cache.h"
#include "platform/audio.h"

namespace Game {

AudioRegistries& GetAudioRegistries() {
    static AudioRegistries audio;
    return audio;
}

int64_t LoadSound(const char* path) { return LoadSound(GetAudioRegistries(), path); }

int64_t LoadSound(AudioRegistries& audio, const char* path) {
    // Resolving may extract from a pack under the mount lock, and decoding is
    // slow: both happen before audioMutex is taken.
    const std::string resolved = Assets::ResolvePathOrExtract(path ? path : "");
    VYR_Sound* sound = VYR_LoadSound(resolved.c_str());
    if (!sound) {
        VYR_LogError("Failed to load sound: %s (resolved to: %s)", path ? path : "<null>", resolved.c_str());
        return -1;
    }
    std::lock_guard lock(audio.audioMutex);
    // With nextSoundId at 4, this sound gets 4 and the counter moves to 5; unloading it later does
    // not lower the counter.
    int64_t id = audio.nextSoundId++;
    audio.soundRegistry[id] = sound;
    return id;
}

namespace {

// Shared by both kinds of music load, which differ only in how they resolve the path. path serves
// the log message alone; resolved is the file that is opened.
int64_t RegisterMusicFile(AudioRegistries& audio, const char* path, const std::string& resolved) {
    VYR_Music* music = VYR_LoadMusic(resolved.c_str());
    if (!music) {
        VYR_LogError("Failed to load music: %s (resolved to: %s)", path ? path : "<null>", resolved.c_str());
        return -1;
    }
    // Taken only once the track is loaded, so a slow load does not hold up sounds being played.
    std::lock_guard lock(audio.audioMutex);
    int64_t id = audio.nextMusicId++;
    audio.musicRegistry[id] = music;
    return id;
}

}  // namespace

int64_t LoadMusic(const char* path) { return LoadMusic(GetAudioRegistries(), path); }

int64_t LoadMusic(AudioRegistries& audio, const char* path) {
    return RegisterMusicFile(audio, path, Assets::ResolvePathOrExtract(path ? path : ""));
}

int64_t LoadMusicWithoutExtraction(AudioRegistries& audio, const char* path) {
    return RegisterMusicFile(audio, path, Assets::ResolvePath(path ? path : ""));
}

void PlaySoundById(int64_t id, int loops, int volume, float pitch) {
    PlaySoundById(GetAudioRegistries(), id, loops, volume, pitch);
}

void PlaySoundById(AudioRegistries& audio, int64_t id, int loops, int volume, float pitch) {
    // Held through the platform call: otherwise another thread could unload the sound between the
    // lookup and its use.
    std::lock_guard lock(audio.audioMutex);
    auto it = audio.soundRegistry.find(id);
    if (it != audio.soundRegistry.end()) VYR_PlaySoundEx(it->second, loops, volume, pitch);
}

void StopSoundById(int64_t id) { StopSoundById(GetAudioRegistries(), id); }

void StopSoundById(AudioRegistries& audio, int64_t id) {
    std::lock_guard lock(audio.audioMutex);
    auto it = audio.soundRegistry.find(id);
    if (it != audio.soundRegistry.end()) VYR_StopSound(it->second);
}

void UnloadSoundById(int64_t id) { UnloadSoundById(GetAudioRegistries(), id); }

void UnloadSoundById(AudioRegistries& audio, int64_t id) {
    // No lock here: audioMutex is not recursive, so taking it again under the caller's lock could
    // deadlock.
    auto it = audio.soundRegistry.find(id);
    if (it == audio.soundRegistry.end()) return;
    // The handle is released before the erase, which invalidates it.
    VYR_UnloadSound(it->second);
    audio.soundRegistry.erase(it);
}

void UnloadMusicById(int64_t id) { UnloadMusicById(GetAudioRegistries(), id); }

void UnloadMusicById(AudioRegistries& audio, int64_t id) {
    auto it = audio.musicRegistry.find(id);
    if (it == audio.musicRegistry.end()) return;
    VYR_UnloadMusic(it->second);
    audio.musicRegistry.erase(it);
}

void UnloadAllAudio(AudioRegistries& audio) {
    // Each entry gives back its own reference, so a file loaded under two ids is released twice.
    // Clearing the map afterwards makes old ids unknown, and playing one then does nothing.
    for (auto& [id, sound] : audio.soundRegistry) VYR_UnloadSound(sound);
    audio.soundRegistry.clear();
    for (auto& [id, music] : audio.musicRegistry) VYR_UnloadMusic(music);
    audio.musicRegistry.clear();
}

}  // namespace Game
