#pragma once
// The software mixer behind the audio engine: source voices that play queued
// blocks of interleaved signed 16-bit PCM at their own rate and channel count,
// summed into the device's 48 kHz stereo float stream and scaled once by the
// master gain.
//
// The mixer takes no lock of its own. Render runs inside the device callback,
// which holds the device lock; every other call here changes state that Render
// reads, so its caller holds that same lock (AudioDevice::Lock). Voices do not
// own the PCM they read: a buffer's owner keeps it alive until the voice is
// flushed or removed, and removing a voice under the lock is what makes freeing
// its PCM safe afterwards.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vh::platform {

inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;

// One block queued on a voice. loopCount: 0 plays once, n plays n + 1 times,
// kLoopEndless until the voice is stopped or flushed.
struct VoiceBuffer {
    static constexpr int64_t kLoopEndless = -1;
    const int16_t* samples = nullptr;  // interleaved, frames x channels values
    uint32_t frames = 0;
    int64_t loopCount = 0;
};

class SourceVoice {
public:
    // channels 1 or 2 (more are read as their first two); sampleRate > 0.
    SourceVoice(uint32_t channels, uint32_t sampleRate);

    // False for an empty block: it would never play and never end.
    bool Submit(const VoiceBuffer& buffer);
    // Drops every queued block; the played-sample count keeps counting.
    void Flush();
    void Start() { running_ = true; }
    void Stop() { running_ = false; }

    void SetVolume(float gain) { volume_ = gain; }
    // Source frames per output frame at equal rates; 1 plays at the file's pitch.
    void SetFrequencyRatio(float ratio) { frequencyRatio_ = ratio; }

    bool Running() const { return running_; }
    float Volume() const { return volume_; }
    float FrequencyRatio() const { return frequencyRatio_; }
    size_t BuffersQueued() const { return queue_.size(); }
    // Source frames consumed since the voice was made (not reset by Flush).
    uint64_t SamplesPlayed() const { return samplesPlayed_; }
    uint32_t Channels() const { return channels_; }
    uint32_t SampleRate() const { return sampleRate_; }

    // Adds this voice's next `frames` output frames into `out` (stereo,
    // interleaved). Silent and unchanged while stopped or without blocks.
    void MixInto(float* out, int frames);

private:
    struct Queued {
        VoiceBuffer buffer;
        int64_t loopsLeft = 0;
    };
    // One source frame as a stereo pair, already in -1..1.
    void FrameAt(const Queued& q, uint32_t frame, float& left, float& right) const;
    // The frame after `frame` for interpolation: the loop's start, the next
    // block's first frame, or the frame itself at the very end.
    void NextFrame(uint32_t frame, float& left, float& right) const;
    // Moves the read position by whole frames, across loops and blocks.
    void Advance(uint64_t wholeFrames);

    uint32_t channels_;
    uint32_t sampleRate_;
    std::deque<Queued> queue_;
    uint32_t frameIndex_ = 0;  // inside the front block
    double fraction_ = 0.0;    // 0..1 between frameIndex and the next frame
    float volume_ = 1.0f;
    float frequencyRatio_ = 1.0f;
    bool running_ = false;
    uint64_t samplesPlayed_ = 0;
};

class Mixer {
public:
    void AddVoice(SourceVoice* voice);
    void RemoveVoice(SourceVoice* voice);
    void SetMasterGain(float gain) { masterGain_ = gain; }
    float MasterGain() const { return masterGain_; }
    // Voices that are running and still have a block queued.
    uint32_t ActiveVoiceCount() const;

    // Overwrites `out` (frames x 2 floats) with the mix, clipped to -1..1.
    void Render(float* out, int frames);

private:
    std::vector<SourceVoice*> voices_;
    float masterGain_ = 1.0f;
};

}  // namespace vh::platform
