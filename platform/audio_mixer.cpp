#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace vh::platform {

SourceVoice::SourceVoice(uint32_t channels, uint32_t sampleRate)
    : channels(channels == 0 ? 1 : channels), sampleRate(sampleRate == 0 ? kMixRate : sampleRate) {}

bool SourceVoice::Submit(const VoiceBuffer& buffer) {
  if (!buffer.samples || buffer.frames == 0) return false;
  queue.push_back(Queued{buffer, buffer.loopCount});
  return true;
}

void SourceVoice::Flush() {
  queue.clear();
  frameIndex = 0;
  fraction = 0.0;
}

void SourceVoice::FrameAt(const Queued& q, uint32_t frame, float& left, float& right) const {
  constexpr float kScale = 1.0f / 32768.0f;
  const int16_t* s = q.buffer.samples + static_cast<size_t>(frame) * channels;
  left = s[0] * kScale;
  right = channels > 1 ? s[1] * kScale : left;
}

void SourceVoice::NextFrame(uint32_t frame, float& left, float& right) const {
  const Queued& front = queue.front();
  if (frame + 1 < front.buffer.frames) return FrameAt(front, frame + 1, left, right);
  if (front.loopsLeft != 0) return FrameAt(front, 0, left, right);
  if (queue.size() > 1) return FrameAt(queue[1], 0, left, right);
  FrameAt(front, frame, left, right);
}

void SourceVoice::Advance(uint64_t wholeFrames) {
  while (wholeFrames > 0 && !queue.empty()) {
    Queued& front = queue.front();
    const uint64_t remaining = front.buffer.frames - frameIndex;
    if (wholeFrames < remaining) {
      frameIndex += static_cast<uint32_t>(wholeFrames);
      samplesPlayed += wholeFrames;
      return;
    }
    wholeFrames -= remaining;
    samplesPlayed += remaining;
    frameIndex = 0;
    if (front.loopsLeft == VoiceBuffer::kLoopEndless) continue;
    if (front.loopsLeft > 0) {
      --front.loopsLeft;
      continue;
    }
    queue.pop_front();
  }
  if (queue.empty()) fraction = 0.0;
}

void SourceVoice::MixInto(float* out, int frames) {
  if (!running) return;
  // Linear interpolation between neighbouring source frames; at equal rates and
  // ratio 1 the step is exactly 1, so the source samples come through unchanged.
  const double step = static_cast<double>(frequencyRatio) * sampleRate / kMixRate;
  for (int i = 0; i < frames && !queue.empty(); ++i) {
    float l0, r0;
    FrameAt(queue.front(), frameIndex, l0, r0);
    float l = l0, r = r0;
    if (fraction > 0.0) {
      float l1, r1;
      NextFrame(frameIndex, l1, r1);
      const float t = static_cast<float>(fraction);
      l = l0 + (l1 - l0) * t;
      r = r0 + (r1 - r0) * t;
    }
    out[2 * i] += l * volume;
    out[2 * i + 1] += r * volume;
    fraction += step;
    const double whole = std::floor(fraction);
    fraction -= whole;
    Advance(static_cast<uint64_t>(whole));
  }
}

void Mixer::AddVoice(SourceVoice* voice) {
  if (voice && std::find(voices.begin(), voices.end(), voice) == voices.end()) voices.push_back(voice);
}

void Mixer::RemoveVoice(SourceVoice* voice) {
  voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
}

uint32_t Mixer::ActiveVoiceCount() const {
  uint32_t n = 0;
  for (const SourceVoice* v : voices)
    if (v->Running() && v->BuffersQueued() > 0) ++n;
  return n;
}

void Mixer::Render(float* out, int frames) {
  if (frames <= 0) return;
  std::fill(out, out + static_cast<size_t>(frames) * kMixChannels, 0.0f);
  for (SourceVoice* v : voices) v->MixInto(out, frames);
  for (size_t i = 0; i < static_cast<size_t>(frames) * kMixChannels; ++i)
    out[i] = std::clamp(out[i] * masterGain, -1.0f, 1.0f);
}

}  // namespace vh::platform
