#pragma once
// The sound and music registries: scripts and engine code name loaded sounds
// and music tracks by 64-bit ids (0, 1, 2, ... per registry, never reused; -1
// is failure) instead of platform handles. Each entry owns one reference of its
// platform handle, so two ids of one file share one decoded sound.
//
// Lock order, for every lock that more than one part of the engine takes:
//   audioMutex  before  Renderer::engineMutex  before nothing else,
//   audioMutex  before  the asset mount lock (Assets::AssetMountMutex),
// and Renderer::engineMutex together with the world-quad cache mutex only
// jointly (std::scoped_lock). Never the other way round: code holding the
// engine or the mount lock must not take audioMutex. The notification hub's
// lock and the script notification queue's lock are never held together, nor
// while a callback or script code runs. The job system's locks sit outside
// all of these: a job body may take audioMutex, but the job system never holds
// its own locks while a body runs. The platform's own locks (log, audio caches)
// are leaves: taken last, and nothing is called while they are held.
// LoadSound keeps to the order the cheap way: it resolves and decodes the file
// before it takes audioMutex, so it never holds two of these locks at once.
// A job body holds at most one of audioMutex and Renderer::engineMutex, and
// neither together with its own job's mutex.

#include <cstdint>
#include <mutex>
#include <unordered_map>

struct VYR_Sound;
struct VYR_Music;

namespace Game {

struct AudioRegistries {
    std::unordered_map<int64_t, VYR_Sound*> soundRegistry;
    std::unordered_map<int64_t, VYR_Music*> musicRegistry;
    int64_t nextSoundId = 0;
    int64_t nextMusicId = 0;
    // Guards the four fields above. Not recursive: code holding it must not call
    // LoadSound, PlaySoundById or StopSoundById.
    std::mutex audioMutex;
};

// The application's registries.
AudioRegistries& GetAudioRegistries();

// Resolves the asset path (a pack entry is extracted to a real file), loads it
// and registers it. -1 when it cannot be loaded, logged; the counter does not
// move then. A null path stands for the empty one.
int64_t LoadSound(const char* path);
int64_t LoadSound(AudioRegistries& audio, const char* path);
// The same for music, logged as "Failed to load music: ...".
int64_t LoadMusic(const char* path);
int64_t LoadMusic(AudioRegistries& audio, const char* path);
// A music load that looks only at loose files (ResolvePath): a track that
// exists only inside a mounted pack is not found.
int64_t LoadMusicWithoutExtraction(AudioRegistries& audio, const char* path);

// Unknown ids do nothing, silently. The platform clamps volume and pitch.
void PlaySoundById(int64_t id, int loops, int volume, float pitch);
void PlaySoundById(AudioRegistries& audio, int64_t id, int loops, int volume, float pitch);
void StopSoundById(int64_t id);
void StopSoundById(AudioRegistries& audio, int64_t id);

// The caller holds audioMutex (the bindings unload inside their own critical
// sections). Release the id's reference and erase it; unknown ids do nothing.
void UnloadSoundById(int64_t id);
void UnloadSoundById(AudioRegistries& audio, int64_t id);
void UnloadMusicById(int64_t id);
void UnloadMusicById(AudioRegistries& audio, int64_t id);

// The caller holds audioMutex. Releases every sound and music entry and empties
// both registries; the counters keep counting.
void UnloadAllAudio(AudioRegistries& audio);

}  // namespace Game
