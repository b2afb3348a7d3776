// The audio engine: the engine's start and stop, the sound and music caches,
// sound and music voices, volume levels and the end of a music track.
//
// Sections: engine state and locking; start and stop; caches; create and
// destroy steps; playing; volumes and the per-frame music step.
//
// Gains: a voice carries the gain of its own levels (sound level x play
// volume, or music level x track volume); the master level is applied once,
// by the mixer, to the whole output.

#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "platform/audio_decode.h"
#include "platform/audio_device.h"
#include "platform/audio_engine.h"
#include "platform/graphics_device.h"
#include "platform/resource_cache.h"

namespace vh::platform {
namespace {

constexpr int kMusicTrackVolume = 96;

// ---------------------------------------------------------------- engine state and locking

struct AudioEngineState {
    std::mutex mutex;  // everything below but the levels
    std::unique_ptr<AudioDevice> device;
    Mixer mixer;
    bool started = false;
    bool silent = false;
    bool loggedSilent = false;
    VYR_Music* currentMusic = nullptr;
    void (*musicFinished)() = nullptr;
    std::atomic<int> masterVolume{128};
    std::atomic<int> musicVolume{96};
    std::atomic<int> soundVolume{128};
};

AudioEngineState& Engine() {
    static AudioEngineState state;
    return state;
}

int ClampLevel(int level) { return std::clamp(level, 0, 128); }

// ---------------------------------------------------------------- start and stop

// Under the engine lock. Never fails: without an output device the engine runs
// on the silent device, because the application treats a failed start as fatal.
void StartLocked(AudioEngineState& e) {
    if (e.started) return;
    // Set before any device can pull from the mixer.
    e.mixer.SetMasterGain(VolumeLevelFactor(e.masterVolume));
    std::string error;
    std::unique_ptr<AudioDevice> device = OpenConfiguredAudioDevice(&error);
    Mixer* mixer = &e.mixer;
    auto render = [mixer](float* out, int frames) { mixer->Render(out, frames); };
    e.silent = false;
    if (!device || !device->Start(render)) {
        if (!e.loggedSilent) {
            VYR_Log("Audio: no output device (%s); sound runs silent",
                    error.empty() ? "device did not start" : error.c_str());
            e.loggedSilent = true;
        }
        device = MakeSilentAudioDevice();
        device->Start(render);
        e.silent = true;
    }
    e.device = std::move(device);
    e.started = true;
}

void StopLocked(AudioEngineState& e) {
    if (!e.started) return;
    {
        e.device->Lock();
        if (e.currentMusic && e.currentMusic->voice) {
            e.mixer.RemoveVoice(e.currentMusic->voice.get());
            e.currentMusic->voice.reset();
        }
        e.currentMusic = nullptr;
        e.device->Unlock();
    }
    e.device.reset();  // closes the device; its thread is gone afterwards
    e.started = false;
    e.silent = false;
}

// ---------------------------------------------------------------- caches

template <class Handle>
struct AudioCache {
    struct Entry {
        Handle* resource = nullptr;
        int refCount = 0;
    };
    std::unordered_map<std::string, Entry> byPath;
    std::unordered_map<Handle*, std::string> pathOf;
};

// The caches' lock is a leaf: decoding and freeing run outside it, so a job
// worker's load never holds up the main thread's plays.
struct AudioCaches {
    std::mutex mutex;
    AudioCache<VYR_Sound> sounds;
    AudioCache<VYR_Music> music;
};

AudioCaches& Caches() {
    static AudioCaches caches;
    return caches;
}

void RegisterTeardownOnce() {
    static const int id = AddDeviceTeardownHook(&ReleaseAllCachedAudio);
    (void)id;
}

template <class Handle, class Create, class Destroy>
Handle* LoadCached(AudioCache<Handle>& cache, const char* path, Create create, Destroy destroy) {
    if (!path) return nullptr;
    RegisterTeardownOnce();
    std::mutex& mutex = Caches().mutex;
    {
        std::lock_guard lock(mutex);
        auto it = cache.byPath.find(path);
        if (it != cache.byPath.end()) {
            ++it->second.refCount;
            return it->second.resource;
        }
    }
    Handle* made = create(path);
    if (!made) return nullptr;
    Handle* result = made;
    {
        std::lock_guard lock(mutex);
        auto [it, inserted] = cache.byPath.try_emplace(path, typename AudioCache<Handle>::Entry{made, 1});
        if (inserted) {
            cache.pathOf.emplace(made, path);
            made = nullptr;
        } else {
            // Another thread loaded the same path meanwhile: share its entry.
            ++it->second.refCount;
            result = it->second.resource;
        }
    }
    if (made) destroy(made);
    return result;
}

template <class Handle, class Destroy>
void ReleaseCached(AudioCache<Handle>& cache, Handle* handle, Destroy destroy) {
    if (!handle) return;
    {
        std::lock_guard lock(Caches().mutex);
        auto p = cache.pathOf.find(handle);
        if (p == cache.pathOf.end()) return;
        auto it = cache.byPath.find(p->second);
        if (--it->second.refCount > 0) return;
        cache.byPath.erase(it);
        cache.pathOf.erase(p);
    }
    destroy(handle);
}

template <class Handle>
std::vector<Handle*> TakeAll(AudioCache<Handle>& cache) {
    std::vector<Handle*> all;
    for (auto& [path, entry] : cache.byPath) all.push_back(entry.resource);
    cache.byPath.clear();
    cache.pathOf.clear();
    return all;
}

template <class Handle>
int RefCount(const AudioCache<Handle>& cache, const std::string& path) {
    std::lock_guard lock(Caches().mutex);
    auto it = cache.byPath.find(path);
    return it == cache.byPath.end() ? 0 : it->second.refCount;
}

// ---------------------------------------------------------------- create steps

template <class Handle>
Handle* CreateFromFile(const char* path) {
    if (!path) return nullptr;
    {
        AudioEngineState& e = Engine();
        std::lock_guard lock(e.mutex);
        StartLocked(e);
    }
    auto handle = std::make_unique<Handle>();
    if (!DecodeAudioFileToPcm(path, handle->data, handle->channels, handle->sampleRate)) return nullptr;
    handle->byteCount = static_cast<uint32_t>(handle->data.size() * sizeof(int16_t));
    return handle.release();
}

// ---------------------------------------------------------------- playing

// A fresh voice reading the whole PCM block with the loop count; null when the
// block holds no whole frame.
template <class Handle>
std::unique_ptr<SourceVoice> MakeVoice(const Handle& h, int loops) {
    auto voice = std::make_unique<SourceVoice>(h.channels, h.sampleRate);
    VoiceBuffer buffer;
    buffer.samples = h.data.data();
    buffer.frames = h.channels == 0 ? 0 : static_cast<uint32_t>(h.data.size() / h.channels);
    buffer.loopCount = loops < 0 ? VoiceBuffer::kLoopEndless : loops;
    if (!voice->Submit(buffer)) return nullptr;
    return voice;
}

bool PlaySoundStep(VYR_Sound* sound, int loops, int volume, float pitch) {
    if (!sound || sound->data.empty() || sound->byteCount == 0) return false;
    AudioVoiceLock lock(true);
    lock.DestroyVoice(sound->voice);
    std::unique_ptr<SourceVoice> voice = MakeVoice(*sound, loops);
    if (!voice) return false;
    voice->SetVolume(VolumeLevelFactor(Engine().soundVolume) * VolumeLevelFactor(ClampLevel(volume)));
    // A pitch that is not a number plays at the file's own pitch rather than
    // poisoning the mixer's read position.
    voice->SetFrequencyRatio(std::isnan(pitch) ? 1.0f : std::clamp(pitch, 0.25f, 4.0f));
    lock.GetMixer().AddVoice(voice.get());
    voice->Start();
    sound->voice = std::move(voice);
    return true;
}

bool PlayMusicStep(VYR_Music* music, int loops, int trackVolume) {
    if (!music || music->data.empty() || music->byteCount == 0) return false;
    AudioEngineState& e = Engine();
    AudioVoiceLock lock(true);
    // The previous track stays the current music until this one starts, so a
    // failed play leaves it current but silent.
    if (e.currentMusic && e.currentMusic != music) lock.DestroyVoice(e.currentMusic->voice);
    lock.DestroyVoice(music->voice);
    std::unique_ptr<SourceVoice> voice = MakeVoice(*music, loops);
    if (!voice) return false;
    music->looping = loops != 0;
    music->trackGain = VolumeLevelFactor(trackVolume);
    voice->SetVolume(VolumeLevelFactor(e.musicVolume) * music->trackGain);
    lock.GetMixer().AddVoice(voice.get());
    voice->Start();
    music->voice = std::move(voice);
    e.currentMusic = music;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- internals shared with video audio

float VolumeLevelFactor(int level) {
    if (level < 0) return 0.0f;
    if (level > 128) return 1.0f;
    return static_cast<float>(level) / 128.0f;
}

int SoundVolumeLevel() { return Engine().soundVolume; }
int MusicVolumeLevel() { return Engine().musicVolume; }

AudioVoiceLock::AudioVoiceLock(bool startEngine) : engine_(Engine().mutex) {
    AudioEngineState& e = Engine();
    if (startEngine) StartLocked(e);
    if (e.device) {
        e.device->Lock();
        deviceLocked_ = true;
    }
}

AudioVoiceLock::~AudioVoiceLock() {
    if (deviceLocked_) Engine().device->Unlock();
}

bool AudioVoiceLock::EngineRunning() const { return Engine().started; }

Mixer& AudioVoiceLock::GetMixer() { return Engine().mixer; }

void AudioVoiceLock::DestroyVoice(std::unique_ptr<SourceVoice>& voice) {
    if (!voice) return;
    Engine().mixer.RemoveVoice(voice.get());
    voice.reset();
}

void ReleaseAllCachedAudio() {
    std::vector<VYR_Sound*> sounds;
    std::vector<VYR_Music*> music;
    {
        std::lock_guard lock(Caches().mutex);
        sounds = TakeAll(Caches().sounds);
        music = TakeAll(Caches().music);
    }
    for (VYR_Sound* s : sounds) VYR_DestroySound(s);
    for (VYR_Music* m : music) VYR_DestroyMusic(m);
}

int CachedSoundRefCount(const std::string& path) { return RefCount(Caches().sounds, path); }
int CachedMusicRefCount(const std::string& path) { return RefCount(Caches().music, path); }

bool AudioEngineRunning() {
    std::lock_guard lock(Engine().mutex);
    return Engine().started;
}

bool AudioEngineSilent() {
    std::lock_guard lock(Engine().mutex);
    return Engine().started && Engine().silent;
}

VYR_Music* CurrentMusicForTest() {
    std::lock_guard lock(Engine().mutex);
    return Engine().currentMusic;
}

}  // namespace vh::platform

using namespace vh::platform;

// ---------------------------------------------------------------- flat interface

bool VYR_InitAudio() {
    AudioEngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    StartLocked(e);
    return true;
}

void VYR_ShutdownAudio() {
    // Every cached resource goes first: sounds and music here, textures and
    // fonts through their own caches.
    ReleaseAllCachedAudio();
    ReleaseAllCachedResources();
    AudioEngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    StopLocked(e);
}

VYR_Sound* VYR_CreateSoundFromFile(const char* path) { return CreateFromFile<VYR_Sound>(path); }
VYR_Music* VYR_CreateMusicFromFile(const char* path) { return CreateFromFile<VYR_Music>(path); }

void VYR_DestroySound(VYR_Sound* sound) {
    if (!sound) return;
    {
        AudioVoiceLock lock(false);
        lock.DestroyVoice(sound->voice);
    }
    delete sound;
}

void VYR_DestroyMusic(VYR_Music* music) {
    if (!music) return;
    {
        AudioVoiceLock lock(false);
        if (Engine().currentMusic == music) Engine().currentMusic = nullptr;
        lock.DestroyVoice(music->voice);
    }
    delete music;
}

VYR_Sound* VYR_LoadSound(const char* path) {
    return LoadCached(Caches().sounds, path, VYR_CreateSoundFromFile, VYR_DestroySound);
}

VYR_Music* VYR_LoadMusic(const char* path) {
    return LoadCached(Caches().music, path, VYR_CreateMusicFromFile, VYR_DestroyMusic);
}

void VYR_UnloadSound(VYR_Sound* sound) { ReleaseCached(Caches().sounds, sound, VYR_DestroySound); }
void VYR_UnloadMusic(VYR_Music* music) { ReleaseCached(Caches().music, music, VYR_DestroyMusic); }

bool VYR_PlaySound(VYR_Sound* sound) { return PlaySoundStep(sound, 0, 128, 1.0f); }

void VYR_PlaySoundLooped(VYR_Sound* sound, int loops) { PlaySoundStep(sound, loops, 128, 1.0f); }

void VYR_PlaySoundEx(VYR_Sound* sound, int loops, int volume, float pitch) {
    PlaySoundStep(sound, loops, volume, pitch);
}

void VYR_StopSound(VYR_Sound* sound) {
    if (!sound) return;
    AudioVoiceLock lock(false);
    lock.DestroyVoice(sound->voice);
}

bool VYR_PlayMusic(VYR_Music* music, int loops) { return PlayMusicStep(music, loops, kMusicTrackVolume); }

void VYR_StopMusic() {
    AudioEngineState& e = Engine();
    AudioVoiceLock lock(false);
    if (!e.currentMusic || !e.currentMusic->voice) return;
    lock.DestroyVoice(e.currentMusic->voice);
    e.currentMusic = nullptr;
}

void VYR_UpdateMusic() {
    AudioEngineState& e = Engine();
    void (*finished)() = nullptr;
    bool ended = false;
    {
        AudioVoiceLock lock(false);
        VYR_Music* m = e.currentMusic;
        if (m && m->voice && !m->looping && m->voice->BuffersQueued() == 0) {
            lock.DestroyVoice(m->voice);
            e.currentMusic = nullptr;
            ended = true;
            finished = e.musicFinished;
        }
    }
    // Outside the locks: the callback may call back into the engine.
    if (ended && finished) finished();
}

void VYR_SetMusicFinishedCallback(void (*callback)()) {
    std::lock_guard lock(Engine().mutex);
    Engine().musicFinished = callback;
}

void VYR_SetMasterVolume(int volume) {
    AudioEngineState& e = Engine();
    e.masterVolume = ClampLevel(volume);
    AudioVoiceLock lock(false);
    e.mixer.SetMasterGain(VolumeLevelFactor(e.masterVolume));
}

void VYR_SetMusicVolume(int volume) {
    AudioEngineState& e = Engine();
    e.musicVolume = ClampLevel(volume);
    AudioVoiceLock lock(false);
    // The track keeps the gain its play gave it; only the music level changes.
    if (e.currentMusic && e.currentMusic->voice)
        e.currentMusic->voice->SetVolume(VolumeLevelFactor(e.musicVolume) * e.currentMusic->trackGain);
}

void VYR_SetSoundVolume(int volume) { Engine().soundVolume = ClampLevel(volume); }

void VYR_LogAudioPerformance(const char* tag) {
    AudioEngineState& e = Engine();
    unsigned latency = 0;
    unsigned active = 0;
    {
        AudioVoiceLock lock(false);
        if (!lock.EngineRunning()) return;
        latency = e.device->LatencyFrames();
        active = e.mixer.ActiveVoiceCount();
    }
    // The mixer reads PCM from memory inside the device's own callback, so it
    // has no way to fall behind the device that it could count as a glitch.
    VYR_Log("[xaudio] %s: glitches %u latency %u samples active voices %u", tag ? tag : "", 0u, latency, active);
}
