/*
 * Provides the outputs that pull mixed audio: one driven by SDL's callback, the other by a thread
 * that follows the clock and discards the samples. Both call the stored render function with their
 * lock held, so whoever holds that lock can change what it reads. A replaceable factory chooses
 * what is opened, with SDL as the default.
 */
#include "platform/audio_device.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio_mixer.h"

namespace vh::platform {
namespace {

constexpr int kDeviceFrames = 1024;  // about 21 ms at 48 kHz

class SdlAudioDevice : public AudioDevice {
public:
    // Closing the device ends its callbacks while the render function still exists, and must come
    // before the subsystem reference is given back. The checks cover an opening that failed
    // halfway.
    ~SdlAudioDevice() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = SDL_GetError();
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_F32SYS;
        want.channels = kMixChannels;
        want.samples = kDeviceFrames;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the hardware takes, so the
        // callback always sees our own format.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            if (error) *error = SDL_GetError();
            return false;
        }
        // The buffer size SDL reports, which may differ from the one requested.
        latency_ = have.samples;
        return true;
    }

    bool Start(Render r) override {
        Lock();
        render_ = std::move(r);
        Unlock();
        // SDL opens devices paused, so no callback runs until the render function is in place.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }
    void Lock() override { SDL_LockAudioDevice(device_); }
    void Unlock() override { SDL_UnlockAudioDevice(device_); }
    unsigned LatencyFrames() const override { return latency_; }

private:
    // SDL holds the device lock around this call.
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        // A stereo float frame is 8 bytes, so 8192 bytes make 1024 frames.
        const int frames = len / static_cast<int>(sizeof(float) * kMixChannels);
        auto* out = reinterpret_cast<float*>(stream);
        if (self->render_) {
            self->render_(out, frames);
        } else {
            SDL_memset(stream, 0, static_cast<size_t>(len));
        }
    }

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    unsigned latency_ = 0;
    Render render_;
};

class SilentAudioDevice : public AudioDevice {
public:
    // The worker must be joined before the members it uses go away. Don't destroy the device while
    // holding its lock: the worker could be waiting for it and the join would never return.
    ~SilentAudioDevice() override {
        stopping_ = true;
        if (worker_.joinable()) worker_.join();
    }

    bool Start(Render r) override {
        {
            std::lock_guard lock(mutex_);
            render_ = std::move(r);
        }
        // A second start only swaps the render function; the running thread picks it up at its
        // next block.
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        return true;
    }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }
    unsigned LatencyFrames() const override { return kDeviceFrames; }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        uint64_t rendered = 0;
        std::vector<float> scratch(static_cast<size_t>(kDeviceFrames) * kMixChannels);
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
            // Counted from the beginning rather than per sleep, so late wakeups don't add up.
            // After 30 ms 1440 frames are due, rendered as 1024 and then 416.
            const auto due = static_cast<uint64_t>(elapsed * kMixRate);
            while (rendered < due && !stopping_) {
                const int frames = static_cast<int>(std::min<uint64_t>(due - rendered, kDeviceFrames));
                // Taken per block, so other threads can get the lock between blocks while the
                // worker catches up.
                std::lock_guard lock(mutex_);
                if (render_) render_(scratch.data(), frames);
                rendered += static_cast<uint64_t>(frames);
            }
        }
    }

    std::mutex mutex_;
    Render render_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};

AudioDeviceFactory& Factory() {
    static AudioDeviceFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudioDevice(std::string* error) {
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->Open(error)) return nullptr;
    return device;
}

std::unique_ptr<AudioDevice> MakeSilentAudioDevice() { return std::make_unique<SilentAudioDevice>(); }

void SetAudioDeviceFactory(AudioDeviceFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<AudioDevice> OpenConfiguredAudioDevice(std::string* error) {
    // A null result is passed on as it is, without trying SDL instead.
    if (Factory()) return Factory()(error);
    return OpenSdlAudioDevice(error);
}

}  // namespace vh::platform
