#pragma once
// The seam between the mixer and whatever plays its output. A device pulls
// 48 kHz stereo float frames through the render function from its own thread
// and guards that pull with its lock; the engine takes the same lock around
// every voice change, so a render never sees a half-made change or freed PCM.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vh::platform {

class AudioDevice {
public:
    // Fills frames x 2 interleaved floats. Called with the device lock held.
    using Render = std::function<void(float* out, int frames)>;

    virtual ~AudioDevice() = default;
    // Begins pulling; false when the device cannot run.
    virtual bool Start(Render render) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Frames the device holds between a render and the speaker.
    virtual unsigned LatencyFrames() const = 0;
};

// The system's output through SDL (its own audio subsystem reference);
// null with the reason in `error` when no device opens.
std::unique_ptr<AudioDevice> OpenSdlAudioDevice(std::string* error);

// Stands in when no output device opens: a thread renders in real time and
// drops the result, so voices still advance and end, and clocks taken from
// played samples still run.
std::unique_ptr<AudioDevice> MakeSilentAudioDevice();

// Renders only when the test asks, on the test's thread.
class ManualAudioDevice : public AudioDevice {
public:
    bool Start(Render r) override {
        std::lock_guard lock(mutex_);
        render_ = std::move(r);
        return true;
    }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }
    unsigned LatencyFrames() const override { return 0; }
    // Renders `frames` frames into `out` (frames x 2 floats) under the lock.
    void Pull(float* out, int frames) {
        std::lock_guard lock(mutex_);
        if (render_) render_(out, frames);
    }

private:
    std::mutex mutex_;
    Render render_;
};

// What the engine opens at start. The default opens the SDL device. A factory
// that returns null (or a device that will not start) leaves the engine silent.
using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>(std::string* error)>;
void SetAudioDeviceFactory(AudioDeviceFactory factory);  // empty restores the default
// Runs the current factory.
std::unique_ptr<AudioDevice> OpenConfiguredAudioDevice(std::string* error);

}  // namespace vh::platform
