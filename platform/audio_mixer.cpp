/*
 * Turns queued PCM blocks into output frames by pulling. Render has each voice add its share to a
 * zeroed buffer, and the voice reads at its position in the front block, then steps that position
 * on, using up loops and dropping finished blocks. The position is a whole frame index plus a
 * fraction, both relative to the front block, so code that changes the front must also reset or
 * carry the index.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace vh::platform {

// A channel count of 0 would pin each read to the first sample, and a rate of 0 would give a step
// of 0 that never finishes a block.
SourceVoice::SourceVoice(uint32_t channels, uint32_t sampleRate)
    : channels_(channels == 0 ? 1 : channels), sampleRate_(sampleRate == 0 ? kMixRate : sampleRate) {}

bool SourceVoice::Submit(const VoiceBuffer& buffer) {
    // Advance relies on this: an endless block of 0 frames would keep it looping forever.
    if (!buffer.samples || buffer.frames == 0) return false;
    queue_.push_back(Queued{buffer, buffer.loopCount});
    return true;
}

void SourceVoice::Flush() {
    queue_.clear();
    frameIndex_ = 0;
    fraction_ = 0.0;
}

void SourceVoice::FrameAt(const Queued& q, uint32_t frame, float& left, float& right) const {
    constexpr float kScale = 1.0f / 32768.0f;
    const int16_t* s = q.buffer.samples + static_cast<size_t>(frame) * channels_;
    left = s[0] * kScale;
    right = channels_ > 1 ? s[1] * kScale : left;
}

void SourceVoice::NextFrame(uint32_t frame, float& left, float& right) const {
    const Queued& front = queue_.front();
    if (frame + 1 < front.buffer.frames) return FrameAt(front, frame + 1, left, right);
    // Not equal to 0 covers both a remaining count and the endless -1.
    if (front.loopsLeft != 0) return FrameAt(front, 0, left, right);
    if (queue_.size() > 1) return FrameAt(queue_[1], 0, left, right);
    FrameAt(front, frame, left, right);
}

// With 100 frames, index 98, one loop left and 5 to move, 2 finish the pass, the loop is used up
// and the index ends at 3.
void SourceVoice::Advance(uint64_t wholeFrames) {
    while (wholeFrames > 0 && !queue_.empty()) {
        Queued& front = queue_.front();
        const uint64_t remaining = front.buffer.frames - frameIndex_;
        if (wholeFrames < remaining) {
            frameIndex_ += static_cast<uint32_t>(wholeFrames);
            samplesPlayed_ += wholeFrames;
            return;
        }
        wholeFrames -= remaining;
        samplesPlayed_ += remaining;
        frameIndex_ = 0;
        if (front.loopsLeft == VoiceBuffer::kLoopEndless) continue;
        if (front.loopsLeft > 0) {
            --front.loopsLeft;
            continue;
        }
        queue_.pop_front();
    }
    // The next block submitted then starts exactly on its first frame.
    if (queue_.empty()) fraction_ = 0.0;
}

void SourceVoice::MixInto(float* out, int frames) {
    if (!running_) return;
    // Linear interpolation between neighbouring source frames; at equal rates and
    // ratio 1 the step is exactly 1, so the source samples come through unchanged.
    const double step = static_cast<double>(frequencyRatio_) * sampleRate_ / kMixRate;
    for (int i = 0; i < frames && !queue_.empty(); ++i) {
        float l0, r0;
        FrameAt(queue_.front(), frameIndex_, l0, r0);
        float l = l0, r = r0;
        // A 24000 Hz voice at ratio 1 steps by 0.5, so every second output frame is a midpoint.
        if (fraction_ > 0.0) {
            float l1, r1;
            NextFrame(frameIndex_, l1, r1);
            const float t = static_cast<float>(fraction_);
            l = l0 + (l1 - l0) * t;
            r = r0 + (r1 - r0) * t;
        }
        out[2 * i] += l * volume_;
        out[2 * i + 1] += r * volume_;
        fraction_ += step;
        const double whole = std::floor(fraction_);
        fraction_ -= whole;
        Advance(static_cast<uint64_t>(whole));
    }
}

void Mixer::AddVoice(SourceVoice* voice) {
    // A voice listed twice would be mixed twice and run at double speed.
    if (voice && std::find(voices_.begin(), voices_.end(), voice) == voices_.end()) voices_.push_back(voice);
}

void Mixer::RemoveVoice(SourceVoice* voice) {
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

uint32_t Mixer::ActiveVoiceCount() const {
    uint32_t n = 0;
    for (const SourceVoice* v : voices_)
        if (v->Running() && v->BuffersQueued() > 0) ++n;
    return n;
}

void Mixer::Render(float* out, int frames) {
    if (frames <= 0) return;
    std::fill(out, out + static_cast<size_t>(frames) * kMixChannels, 0.0f);
    for (SourceVoice* v : voices_) v->MixInto(out, frames);
    // Clipping follows the gain: 0.8 + 0.6 at gain 0.5 gives 0.7, unclipped.
    for (size_t i = 0; i < static_cast<size_t>(frames) * kMixChannels; ++i)
        out[i] = std::clamp(out[i] * masterGain_, -1.0f, 1.0f);
}

}  // namespace vh::platform
