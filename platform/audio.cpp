#include "platform/audio.h"

#include "platform/log.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The silent engine: files are read whole and kept as the handle's data, plays
// succeed for handles with data and produce no sound. The device, the decoder
// and the mixer replace the bodies here without changing the interface.

struct VYR_Sound {
  std::vector<char> data;
};

struct VYR_Music {
  std::vector<char> data;
  bool looping = false;
};

namespace {

template <class Handle>
struct CacheEntry {
  Handle* resource = nullptr;
  int refCount = 0;
};

// Loads can come from the job worker as well as the main thread, so the
// caches and the engine state share one lock.
struct AudioState {
  std::mutex mutex;
  bool started = false;
  std::unordered_map<std::string, CacheEntry<VYR_Sound>> sounds;
  std::unordered_map<std::string, CacheEntry<VYR_Music>> music;
  VYR_Music* currentMusic = nullptr;
  void (*musicFinished)() = nullptr;
  int masterVolume = 128;
  int musicVolume = 96;
  int soundVolume = 128;
};

AudioState& State() {
  static AudioState state;
  return state;
}

bool ReadWholeFile(const char* path, std::vector<char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int ClampLevel(int v) { return std::clamp(v, 0, 128); }

template <class Handle, class Create>
Handle* LoadCached(std::unordered_map<std::string, CacheEntry<Handle>>& cache, const char* path, Create create) {
  if (!path) return nullptr;
  auto it = cache.find(path);
  if (it != cache.end()) {
    ++it->second.refCount;
    return it->second.resource;
  }
  Handle* h = create(path);
  if (h) cache.emplace(path, CacheEntry<Handle>{h, 1});
  return h;
}

// Drops one reference; returns the handle when that was its last one (the
// caller frees it), else null. A handle the cache does not hold is ignored.
template <class Handle>
Handle* Release(std::unordered_map<std::string, CacheEntry<Handle>>& cache, Handle* h) {
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->second.resource != h) continue;
    if (--it->second.refCount > 0) return nullptr;
    cache.erase(it);
    return h;
  }
  return nullptr;
}

VYR_Sound* CreateSoundLocked(const char* path) {
  AudioState& s = State();
  s.started = true;
  auto* sound = new VYR_Sound;
  if (!ReadWholeFile(path, sound->data)) {
    delete sound;
    return nullptr;
  }
  return sound;
}

VYR_Music* CreateMusicLocked(const char* path) {
  AudioState& s = State();
  s.started = true;
  auto* music = new VYR_Music;
  if (!ReadWholeFile(path, music->data)) {
    delete music;
    return nullptr;
  }
  return music;
}

void DestroyMusicLocked(VYR_Music* music) {
  if (!music) return;
  AudioState& s = State();
  if (s.currentMusic == music) s.currentMusic = nullptr;
  delete music;
}

}  // namespace

bool VYR_InitAudio() {
  std::lock_guard lock(State().mutex);
  State().started = true;
  return true;
}

void VYR_ShutdownAudio() {
  AudioState& s = State();
  std::lock_guard lock(s.mutex);
  for (auto& [path, entry] : s.sounds) delete entry.resource;
  s.sounds.clear();
  for (auto& [path, entry] : s.music) DestroyMusicLocked(entry.resource);
  s.music.clear();
  s.currentMusic = nullptr;
  s.started = false;
}

VYR_Sound* VYR_CreateSoundFromFile(const char* path) {
  if (!path) return nullptr;
  std::lock_guard lock(State().mutex);
  return CreateSoundLocked(path);
}

VYR_Music* VYR_CreateMusicFromFile(const char* path) {
  if (!path) return nullptr;
  std::lock_guard lock(State().mutex);
  return CreateMusicLocked(path);
}

void VYR_DestroySound(VYR_Sound* sound) { delete sound; }

void VYR_DestroyMusic(VYR_Music* music) {
  std::lock_guard lock(State().mutex);
  DestroyMusicLocked(music);
}

VYR_Sound* VYR_LoadSound(const char* path) {
  std::lock_guard lock(State().mutex);
  return LoadCached(State().sounds, path, CreateSoundLocked);
}

VYR_Music* VYR_LoadMusic(const char* path) {
  std::lock_guard lock(State().mutex);
  return LoadCached(State().music, path, CreateMusicLocked);
}

void VYR_UnloadSound(VYR_Sound* sound) {
  if (!sound) return;
  std::lock_guard lock(State().mutex);
  delete Release(State().sounds, sound);
}

void VYR_UnloadMusic(VYR_Music* music) {
  if (!music) return;
  std::lock_guard lock(State().mutex);
  DestroyMusicLocked(Release(State().music, music));
}

bool VYR_PlaySound(VYR_Sound* sound) { return sound && !sound->data.empty(); }

void VYR_PlaySoundLooped(VYR_Sound* sound, int loops) {
  (void)loops;
  VYR_PlaySound(sound);
}

void VYR_PlaySoundEx(VYR_Sound* sound, int loops, int volume, float pitch) {
  (void)loops;
  (void)volume;
  (void)pitch;
  VYR_PlaySound(sound);
}

void VYR_StopSound(VYR_Sound*) {}

bool VYR_PlayMusic(VYR_Music* music, int loops) {
  if (!music || music->data.empty()) return false;
  std::lock_guard lock(State().mutex);
  music->looping = loops != 0;
  State().currentMusic = music;
  return true;
}

void VYR_StopMusic() {
  std::lock_guard lock(State().mutex);
  State().currentMusic = nullptr;
}

void VYR_UpdateMusic() {}

void VYR_SetMusicFinishedCallback(void (*callback)()) {
  std::lock_guard lock(State().mutex);
  State().musicFinished = callback;
}

void VYR_SetMasterVolume(int volume) {
  std::lock_guard lock(State().mutex);
  State().masterVolume = ClampLevel(volume);
}

void VYR_SetMusicVolume(int volume) {
  std::lock_guard lock(State().mutex);
  State().musicVolume = ClampLevel(volume);
}

void VYR_SetSoundVolume(int volume) {
  std::lock_guard lock(State().mutex);
  State().soundVolume = ClampLevel(volume);
}

void VYR_LogAudioPerformance(const char* tag) {
  std::lock_guard lock(State().mutex);
  if (!State().started) return;
  VYR_Log("[xaudio] %s: glitches %u latency %u samples active voices %u", tag ? tag : "", 0u, 0u, 0u);
}
