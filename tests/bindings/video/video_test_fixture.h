#pragma once
// The video module bound into a host API table and called the way scripts
// call it, on a headless device with the audio engine on the dummy driver.
// The clips are written once per test program: solid frames of a distinct
// colour each (FFV1, so the colours survive exactly), with a PCM soundtrack,
// without one, and a file that is not a video at all.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "bindings/video_playback.h"
#include "platform/audio_engine.h"
#include "tests/app/services_test_util.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/audio_media_fixture.h"
#include "tests/support/gl_fixture.h"

namespace VideoTesting {

using namespace BindingTesting;
using vh::platform::test::Rgba;

inline constexpr int kClipWidth = 16;
inline constexpr int kClipHeight = 12;
inline constexpr int kClipFrames = 12;    // 480 ms at 25 frames a second
inline constexpr double kFrameMs = 40.0;  // one frame at 25 frames a second

inline Rgba FrameColour(int i) { return {15 + 20 * i, 240 - 15 * i, (i * 53) % 256, 255}; }

inline vh::platform::test::VideoTrackSpec ClipFrames(int count) {
    vh::platform::test::VideoTrackSpec track{.width = kClipWidth, .height = kClipHeight, .fps = 25, .framesBgra = {}};
    for (int i = 0; i < count; ++i) {
        const Rgba c = FrameColour(i);
        std::vector<uint8_t> px(kClipWidth * kClipHeight * 4);
        for (size_t p = 0; p < px.size(); p += 4) {
            px[p] = static_cast<uint8_t>(c[2]);
            px[p + 1] = static_cast<uint8_t>(c[1]);
            px[p + 2] = static_cast<uint8_t>(c[0]);
            px[p + 3] = 255;
        }
        track.framesBgra.push_back(std::move(px));
    }
    return track;
}

// Holds the audio engine's lock on a thread of its own until Release: an
// opener that reaches the soundtrack waits there, before it publishes
// anything, so "the opener is still running" is a state a test can hold.
class AudioEngineGate {
public:
    AudioEngineGate() {
        thread_ = std::thread([this] {
            vh::platform::AudioVoiceLock lock(true);
            std::unique_lock state(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(state, [this] { return released_; });
        });
        std::unique_lock state(mutex_);
        changed_.wait(state, [this] { return held_; });
    }
    ~AudioEngineGate() { Release(); }
    AudioEngineGate(const AudioEngineGate&) = delete;
    AudioEngineGate& operator=(const AudioEngineGate&) = delete;

    void Release() {
        {
            std::lock_guard state(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread thread_;
};

class VideoBindingTest : public vh::platform::test::DeviceTest {
public:
    static void SetUpTestSuite() {
        clips = new vh::platform::test::MediaDir;
        const auto frames = ClipFrames(kClipFrames);
        // 1.5 s of sound: longer than the pictures, so the soundtrack drives the
        // clock to the end.
        const vh::platform::test::AudioTrackSpec sound{.codec = AV_CODEC_ID_PCM_S16LE,
                                                       .channels = 1,
                                                       .rate = 48000,
                                                       .samples = vh::platform::test::RampPcm(72000, 1)};
        ASSERT_TRUE(vh::platform::test::WriteMediaFile(clips->File("sound.mkv"), "matroska", &frames, &sound));
        ASSERT_TRUE(vh::platform::test::WriteMediaFile(clips->File("silent.mkv"), "matroska", &frames, nullptr));
        vh::test::WriteFile(clips->File("notes.mkv"), "these are notes, not a video\n");
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }
    static std::string Clip(const char* name) { return clips->File(name); }

    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(VYR_InitAudio());
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = 0;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        Renderer::graphicsDevice = device;
        Renderer::nextVideoId = 1;
        Renderer::AttachHostApi(api.renderer);
        Renderer::AttachHostApiVideo(api.video);
        log = std::make_unique<vh::test::LogCapture>();
    }
    void TearDown() override {
        Renderer::StopAllVideos();
        Game::SetOpenMediaStop(nullptr);
        log.reset();
        Renderer::DestroyGraphicsDevice();
        device = nullptr;
        VYR_ShutdownAudio();
        DeviceTest::TearDown();
    }

    Value V(std::string_view function, const Args& args = {}) { return Call(api, "video", function, args); }
    bool Update(std::int64_t id, double dtMs) { return V("update", {I(id), F(dtMs)}).asBool(); }

    static Renderer::VideoPlayback& Record(std::int64_t id) {
        Renderer::VideoPlayback* video = Renderer::FindVideo(id);
        if (!video) throw std::runtime_error("no such video");
        return *video;
    }
    static std::size_t Queued(std::int64_t id) {
        Renderer::VideoPlayback& video = Record(id);
        std::lock_guard lock(video.mutex);
        return video.frames.size();
    }
    // Polls until the condition holds; false after ten seconds.
    static bool WaitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Open and started: the first update after the opener has finished.
    std::int64_t OpenStarted(const char* clip) {
        const std::int64_t id = V("open", {S(Clip(clip))}).asInt();
        EXPECT_GE(id, 1);
        EXPECT_TRUE(WaitFor([&] { return V("width", {I(id)}).asInt() != 0; }));
        EXPECT_TRUE(Update(id, 0.0));
        EXPECT_TRUE(Record(id).started);
        return id;
    }
    // The colour the video's texture shows, drawn and read back.
    Rgba Shown(std::int64_t id) {
        ClearTo(vh::platform::test::kBlack);
        const std::int64_t texture = V("textureId", {I(id)}).asInt();
        EXPECT_TRUE(Call(api, "renderer", "drawTexture", {I(texture), I(0), I(0), I(32), I(32)}).asBool());
        return Pixel(8, 8);
    }
    static bool Near(const Rgba& a, const Rgba& b) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(a[i] - b[i]) > 2) return false;
        return true;
    }
    std::size_t LogCount(const std::string& text) const {
        const std::string out = log->Out();
        std::size_t n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

    static inline vh::platform::test::MediaDir* clips = nullptr;
    Game::Scripting::HostApi api;
    std::unique_ptr<vh::test::LogCapture> log;
};

}  // namespace VideoTesting
