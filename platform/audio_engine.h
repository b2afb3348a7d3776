#pragma once
// Audio engine internals shared by the sound, music and video-soundtrack code
// of the platform layer and by its tests. Callers above the platform use the
// flat functions of platform/audio.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"

struct VYR_Sound {
    std::vector<int16_t> data;  // interleaved PCM; empty when the file held no samples
    uint32_t byteCount = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    std::unique_ptr<vh::platform::SourceVoice> voice;  // of the latest play
};

struct VYR_Music {
    std::vector<int16_t> data;
    uint32_t byteCount = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    std::unique_ptr<vh::platform::SourceVoice> voice;
    bool looping = false;    // last started with a loop count other than 0
    float trackGain = 1.0f;  // the level the play gave it, kept across music-volume changes
};

namespace vh::platform {

// 0 below 0, 1 above 128, else level / 128.
float VolumeLevelFactor(int level);
int SoundVolumeLevel();
int MusicVolumeLevel();

// Holds the engine lock and, while a device runs, the device lock: the mixer
// and every voice may be changed while one of these lives. Lock order: a
// caller's own locks (a video stream's) first, then this; nothing is called out
// of the platform while it is held.
class AudioVoiceLock {
public:
    // startEngine: starts the engine first when none runs.
    explicit AudioVoiceLock(bool startEngine);
    ~AudioVoiceLock();
    AudioVoiceLock(const AudioVoiceLock&) = delete;
    AudioVoiceLock& operator=(const AudioVoiceLock&) = delete;

    bool EngineRunning() const;
    Mixer& GetMixer();
    // Takes a voice out of the mixer and frees it; null is ignored.
    void DestroyVoice(std::unique_ptr<SourceVoice>& voice);

private:
    std::unique_lock<std::mutex> engine_;
    bool deviceLocked_ = false;
};

// Frees every cached sound and music track and empties both caches.
void ReleaseAllCachedAudio();

// Test seams.
int CachedSoundRefCount(const std::string& path);
int CachedMusicRefCount(const std::string& path);
bool AudioEngineRunning();
// True when the running engine fell back to the silent device.
bool AudioEngineSilent();
VYR_Music* CurrentMusicForTest();

}  // namespace vh::platform
