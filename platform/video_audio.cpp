// A video's soundtrack streamed through the mixer: decoded blocks go into a
// ring of 32 buffers of which at most 30 are queued on the stream's voice, so
// the slot being refilled is never one the voice still reads.
//
// Each stream has its own lock, since the decode worker pumps and restarts it
// while the main thread plays, pauses, sets the volume and reads the clock.
// Lock order: the stream's lock, then the engine's voice lock. Decoding runs
// under the stream's lock only.

#include <array>
#include <memory>
#include <mutex>

#include "platform/audio_decode.h"
#include "platform/audio_engine.h"
#include "platform/video.h"

namespace {

constexpr size_t kRingSize = 32;
constexpr size_t kMaxQueued = 30;

}  // namespace

struct VYR_VideoAudio {
    std::mutex mutex;
    vh::platform::PcmStreamReader reader;
    std::unique_ptr<vh::platform::SourceVoice> voice;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    bool endOfStream = false;
    std::array<std::vector<int16_t>, kRingSize> ring;
    uint32_t ringIndex = 0;
    uint64_t sampleBase = 0;
    bool started = false;
};

using vh::platform::AudioVoiceLock;
using vh::platform::VolumeLevelFactor;

namespace {

float StreamGain(int volume) { return VolumeLevelFactor(vh::platform::SoundVolumeLevel()) * VolumeLevelFactor(volume); }

// Under the stream's lock.
void PumpLocked(VYR_VideoAudio& a) {
    if (!a.voice || a.endOfStream || !a.started) return;
    for (;;) {
        {
            AudioVoiceLock lock(false);
            if (a.voice->BuffersQueued() >= kMaxQueued) return;
        }
        std::vector<int16_t>& slot = a.ring[a.ringIndex];
        slot.clear();  // keeps its capacity for the next refill
        while (slot.empty()) {
            if (a.reader.Read(slot) != vh::platform::PcmStreamReader::ReadResult::Data) {
                a.endOfStream = true;
                return;
            }
        }
        vh::platform::VoiceBuffer buffer;
        buffer.samples = slot.data();
        buffer.frames = static_cast<uint32_t>(slot.size() / a.channels);
        bool queued;
        {
            AudioVoiceLock lock(false);
            queued = a.voice->Submit(buffer);
        }
        if (!queued) {
            a.endOfStream = true;
            return;
        }
        a.ringIndex = static_cast<uint32_t>((a.ringIndex + 1) % kRingSize);
    }
}

}  // namespace

VYR_VideoAudio* VYR_OpenVideoAudio(const char* path) {
    if (!path) return nullptr;
    {
        AudioVoiceLock lock(true);  // starts the engine when none runs
    }
    auto a = std::make_unique<VYR_VideoAudio>();
    if (!a->reader.Open(path)) return nullptr;
    a->channels = a->reader.Channels();
    a->sampleRate = a->reader.SampleRate();
    return a.release();
}

bool VYR_PlayVideoAudio(VYR_VideoAudio* audio, int volume) {
    if (!audio) return false;
    std::lock_guard stream(audio->mutex);
    AudioVoiceLock lock(true);
    if (!audio->voice) {
        audio->voice = std::make_unique<vh::platform::SourceVoice>(audio->channels, audio->sampleRate);
        lock.GetMixer().AddVoice(audio->voice.get());
    }
    audio->voice->SetVolume(StreamGain(volume));
    audio->sampleBase = audio->voice->SamplesPlayed();
    audio->voice->Start();
    audio->started = true;
    return true;
}

void VYR_PumpVideoAudio(VYR_VideoAudio* audio) {
    if (!audio) return;
    std::lock_guard stream(audio->mutex);
    PumpLocked(*audio);
}

void VYR_PauseVideoAudio(VYR_VideoAudio* audio) {
    if (!audio) return;
    std::lock_guard stream(audio->mutex);
    AudioVoiceLock lock(false);
    if (audio->voice) audio->voice->Stop();
}

void VYR_ResumeVideoAudio(VYR_VideoAudio* audio) {
    if (!audio) return;
    std::lock_guard stream(audio->mutex);
    AudioVoiceLock lock(false);
    if (audio->voice) audio->voice->Start();
}

bool VYR_RestartVideoAudio(VYR_VideoAudio* audio) {
    if (!audio) return false;
    std::lock_guard stream(audio->mutex);
    if (audio->voice) {
        // The mixer drops flushed blocks under the lock, so nothing queued is left
        // to wait for once this returns.
        AudioVoiceLock lock(false);
        audio->voice->Stop();
        audio->voice->Flush();
    }
    if (!audio->reader.Rewind()) return false;
    audio->endOfStream = false;
    if (!audio->voice) return true;
    {
        AudioVoiceLock lock(false);
        audio->sampleBase = audio->voice->SamplesPlayed();
        audio->voice->Start();
    }
    audio->started = true;
    PumpLocked(*audio);
    return true;
}

void VYR_SetVideoAudioVolume(VYR_VideoAudio* audio, int volume) {
    if (!audio) return;
    std::lock_guard stream(audio->mutex);
    AudioVoiceLock lock(false);
    if (audio->voice) audio->voice->SetVolume(StreamGain(volume));
}

double VYR_GetVideoAudioPositionMs(VYR_VideoAudio* audio) {
    if (!audio) return 0.0;
    std::lock_guard stream(audio->mutex);
    if (!audio->voice || audio->sampleRate == 0) return 0.0;
    uint64_t played;
    {
        AudioVoiceLock lock(false);
        played = audio->voice->SamplesPlayed();
    }
    played = played < audio->sampleBase ? 0 : played - audio->sampleBase;
    return static_cast<double>(played) * 1000.0 / audio->sampleRate;
}

bool VYR_IsVideoAudioDrained(VYR_VideoAudio* audio) {
    if (!audio) return true;
    std::lock_guard stream(audio->mutex);
    if (!audio->voice) return true;
    if (!audio->endOfStream) return false;
    AudioVoiceLock lock(false);
    return audio->voice->BuffersQueued() == 0;
}

void VYR_CloseVideoAudio(VYR_VideoAudio* audio) {
    if (!audio) return;
    {
        // Waits for a call in flight on another thread; the voice leaves the
        // mixer before the ring it reads is freed.
        std::lock_guard stream(audio->mutex);
        AudioVoiceLock lock(false);
        lock.DestroyVoice(audio->voice);
    }
    delete audio;
}
