// Video files made inside the tests (FFV1, lossless, with a PCM soundtrack)
// decoded frame by frame and streamed through the mixer.

#include "platform/video.h"

#include <atomic>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "audio_media_fixture.h"
#include "platform/audio.h"
#include "platform/audio_device.h"
#include "platform/audio_engine.h"

namespace vh::platform {
namespace {

// At these sizes the formulas in FrameBgra stay inside a byte, so no cast wraps: blue reaches at
// most 72, green at most 106, and red runs from 163 to 200.
constexpr int kWidth = 8;
constexpr int kHeight = 6;
constexpr int kFrameCount = 3;

// Frame i: every pixel distinct, alpha 128 in the source.
std::vector<uint8_t> FrameBgra(int i) {
    std::vector<uint8_t> px(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Rows are packed without padding. Pixel (2, 1) starts at byte (1 * 8 + 2) * 4 = 40,
            // and in frame 1 it holds 21, 23, 197, 128.
            uint8_t* p = &px[(y * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(10 * x + i);       // B
            p[1] = static_cast<uint8_t>(20 * y + 3 * i);   // G
            p[2] = static_cast<uint8_t>(200 - x * y - i);  // R
            p[3] = 128;
        }
    return px;
}

// Builds the decoder's expected output from the source frame: red and blue trade places and alpha
// becomes 255, since the source's 128 must not come through. The source pixel 21, 23, 197, 128
// turns into 197, 23, 21, 255.
std::vector<uint8_t> ExpectedRgba(int i) {
    std::vector<uint8_t> bgra = FrameBgra(i);
    for (size_t p = 0; p < bgra.size(); p += 4) {
        std::swap(bgra[p], bgra[p + 2]);
        bgra[p + 3] = 255;
    }
    return bgra;
}

// Writes the media files once per suite. The derived fixture is a suite of its own and inherits
// the static setup, so gtest runs it again there and the teardown has to leave `dir` ready for a
// new directory.
class VideoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::MediaDir;
        // At 25 fps a frame lasts 40 ms, so the three frames give the timestamps 0, 40 and 80 and
        // the duration of 120 ms checked below.
        test::VideoTrackSpec video{.width = kWidth, .height = kHeight, .fps = 25, .framesBgra = {}};
        for (int i = 0; i < kFrameCount; ++i) video.framesBgra.push_back(FrameBgra(i));
        ASSERT_TRUE(test::WriteMediaFile(dir->File("silent.mkv"), "matroska", &video, nullptr));
        test::AudioTrackSpec audio{
            .codec = AV_CODEC_ID_PCM_S16LE, .channels = 1, .rate = 48000, .samples = test::RampPcm(72000, 1)};  // 1.5 s
        ASSERT_TRUE(test::WriteMediaFile(dir->File("sound.mkv"), "matroska", &video, &audio));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string File(const char* name) { return dir->File(name); }
    static inline test::MediaDir* dir = nullptr;
};

// Runs the same open video to its end twice. The second pass shows that a rewind brings back both
// the pictures and the timestamps, even after decoding has hit the end.
TEST_F(VideoTest, FramesDecodePixelExactWithTimestampsFromZero) {
    VYR_Video* video = VYR_OpenVideo(File("silent.mkv").c_str());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(VYR_GetVideoWidth(video), kWidth);
    EXPECT_EQ(VYR_GetVideoHeight(video), kHeight);
    EXPECT_EQ(video->stride, kWidth * 4);
    EXPECT_NEAR(video->durationMs, 120.0, 1.0);
    VYR_VideoFrame frame;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first pass" : "after rewind");
        for (int i = 0; i < kFrameCount; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(VYR_DecodeVideoFrame(video, &frame));
            EXPECT_DOUBLE_EQ(frame.timestampMs, 40.0 * i);
            EXPECT_EQ(frame.pixels, ExpectedRgba(i));
        }
        // No decoded frame can carry this value, as timestamps start at 0, so it reveals a failed
        // decode that writes to the frame.
        frame.timestampMs = -1.0;
        EXPECT_FALSE(VYR_DecodeVideoFrame(video, &frame));
        EXPECT_FALSE(VYR_DecodeVideoFrame(video, &frame)) << "stays at the end until a rewind";
        EXPECT_EQ(frame.timestampMs, -1.0) << "a failed decode leaves the frame alone";
        ASSERT_TRUE(VYR_RewindVideo(video));
    }
    VYR_CloseVideo(video);
}

TEST_F(VideoTest, FilesWithoutPictureDoNotOpen) {
    test::MediaDir local;
    // A readable sound file, so opening it has to fail for want of a picture and not for want of a
    // file.
    ASSERT_TRUE(test::WriteWav(local.File("a.wav"), 1, 48000, test::ConstantPcm(100, 1, 5)));
    struct Case {
        std::string_view name;
        std::string path;
    };
    const Case cases[] = {
        {"audio only", local.File("a.wav")},
        {"missing file", local.File("none.mkv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VYR_OpenVideo(c.path.c_str()), nullptr);
    }
    EXPECT_EQ(VYR_OpenVideo(nullptr), nullptr);
    EXPECT_EQ(VYR_OpenVideoAudio(File("silent.mkv").c_str()), nullptr) << "no soundtrack";
}

// 4:2:0 pictures of every width from 1 to 33: the scaler stores whole blocks
// past a row's end for most of them. The frame is exactly width x height x 4
// and nothing is written past it: the frame vector starts out longer, filled
// with a guard pattern, and shrinking it keeps its storage, so the guard sits
// right behind the frame's last byte.
TEST(VideoFrameSize, OddWidthsConvertWithinTheFrame) {
    test::MediaDir local;
    constexpr size_t kGuard = 256;
    constexpr uint8_t kGuardByte = 0xA5;
    // 4:2:0 halves the chroma in both directions, so odd heights matter as well as odd widths.
    for (int height = 1; height <= 3; ++height)
        for (int width = 1; width <= 33; ++width) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            test::VideoTrackSpec spec{.width = width, .height = height, .fps = 25, .framesBgra = {}};
            spec.storedFormat = AV_PIX_FMT_YUV420P;
            // Every byte of a frame is equal, 100 in the first and 101 in the second, which makes
            // the picture a uniform grey.
            for (int i = 0; i < 2; ++i)
                spec.framesBgra.emplace_back(static_cast<size_t>(width * height * 4), static_cast<uint8_t>(100 + i));
            const std::string path = local.File(std::to_string(width) + "x" + std::to_string(height) + ".mkv");
            ASSERT_TRUE(test::WriteMediaFile(path, "matroska", &spec, nullptr));
            VYR_Video* video = VYR_OpenVideo(path.c_str());
            ASSERT_NE(video, nullptr);
            const size_t bytes = static_cast<size_t>(width * height * 4);
            VYR_VideoFrame frame;
            for (int i = 0; i < 2; ++i) {
                // Refilled for each frame, because the decode before it shrank the vector and
                // overwrote the front of the storage.
                frame.pixels.assign(bytes + kGuard, kGuardByte);
                const uint8_t* storage = frame.pixels.data();
                ASSERT_TRUE(VYR_DecodeVideoFrame(video, &frame)) << "frame " << i;
                ASSERT_EQ(frame.pixels.size(), bytes);
                // The guard check below reads through `storage`, so it means something only if the
                // decode kept this buffer and did not allocate another.
                ASSERT_EQ(frame.pixels.data(), storage);
                // Ends up one past the last changed guard byte, so a failure prints how far the
                // write reached: a change at offset 11 gives 12. The grey near 100 and the alpha
                // of 255 both differ from the guard's 165.
                size_t touched = 0;
                for (size_t g = 0; g < kGuard; ++g)
                    if (storage[bytes + g] != kGuardByte) touched = g + 1;
                EXPECT_EQ(touched, 0u) << "bytes written past the frame";
                // Grey in, grey out through 4:2:0, within a step or two; an
                // odd width's last chroma column is the codecs' guess.
                for (size_t p = 0; p < bytes; p += 4) {
                    if (width % 2 == 0) {
                        EXPECT_NEAR(frame.pixels[p], 100 + i, 3);
                    }
                    EXPECT_EQ(frame.pixels[p + 3], 255);
                }
            }
            VYR_CloseVideo(video);
        }
}

// Swaps the output device for one that renders only when the test pulls from it, so playback time
// moves by exact frame counts and not by the wall clock.
class VideoAudioTest : public VideoTest {
protected:
    void SetUp() override {
        VYR_ShutdownAudio();  // an engine left running would keep its own device
        // Must be in place before VYR_InitAudio below. Ownership of the device goes to the caller
        // of the factory; device_ only borrows it for Pull.
        SetAudioDeviceFactory([this](std::string*) -> std::unique_ptr<AudioDevice> {
            auto d = std::make_unique<ManualAudioDevice>();
            device_ = d.get();
            return d;
        });
        ASSERT_TRUE(VYR_InitAudio());
    }
    void TearDown() override {
        // Shut down first, then drop the factory, which captures this fixture and must not outlive
        // it.
        VYR_ShutdownAudio();
        SetAudioDeviceFactory({});
    }
    // Renders `frames` output frames in small steps, pumping between them as the
    // decode worker would; returns the left channel.
    std::vector<float> Play(VYR_VideoAudio* audio, int frames, bool pump = true) {
        std::vector<float> left;
        // Interleaved stereo, two floats per frame; 480 frames are 10 ms at 48000 Hz.
        std::vector<float> out(2 * 480);
        for (int done = 0; done < frames; done += 480) {
            if (pump) VYR_PumpVideoAudio(audio);
            // The last step is cut to what is left, so Play(audio, 2) renders two frames and the
            // position checks come out exact.
            const int n = std::min(480, frames - done);
            device_->Pull(out.data(), n);
            for (int i = 0; i < n; ++i) left.push_back(out[2 * i]);
        }
        return left;
    }
    ManualAudioDevice* device_ = nullptr;
};

TEST_F(VideoAudioTest, PositionDrainAndRestart) {
    const std::vector<int16_t> pcm = test::RampPcm(72000, 1);
    VYR_VideoAudio* audio = VYR_OpenVideoAudio(File("sound.mkv").c_str());
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(VYR_IsVideoAudioDrained(audio)) << "never played: no voice";
    EXPECT_EQ(VYR_GetVideoAudioPositionMs(audio), 0.0);
    VYR_PumpVideoAudio(audio);  // before a play: nothing
    EXPECT_EQ(Play(audio, 480, false), std::vector<float>(480, 0.0f));

    ASSERT_TRUE(VYR_PlayVideoAudio(audio, 128));
    EXPECT_EQ(VYR_GetVideoAudioPositionMs(audio), 0.0);
    EXPECT_FALSE(VYR_IsVideoAudioDrained(audio));
    // 48000 frames are exactly one second. At volume 128 the samples arrive unscaled, as the
    // comparison with pcm / 32768 shows.
    std::vector<float> heard = Play(audio, 48000);
    EXPECT_DOUBLE_EQ(VYR_GetVideoAudioPositionMs(audio), 1000.0);
    // Picks the first two samples, one inside the second 480-frame step and the very last, so a
    // gap or shift between pumps shows up.
    for (int i : {0, 1, 777, 47999}) EXPECT_FLOAT_EQ(heard[i], pcm[i] / 32768.0f) << i;

    VYR_PauseVideoAudio(audio);
    VYR_PumpVideoAudio(audio);  // still fills while paused
    EXPECT_EQ(Play(audio, 4800), std::vector<float>(4800, 0.0f));
    EXPECT_DOUBLE_EQ(VYR_GetVideoAudioPositionMs(audio), 1000.0) << "paused streams keep their position";
    VYR_ResumeVideoAudio(audio);

    // Only 24000 of the 72000 samples are left, so the final 6000 frames run past the end and the
    // position has to stop at 1500 ms.
    Play(audio, 30000);  // past the end of the 1.5 s track
    EXPECT_DOUBLE_EQ(VYR_GetVideoAudioPositionMs(audio), 1500.0);
    EXPECT_TRUE(VYR_IsVideoAudioDrained(audio));

    // Works on a drained stream without another VYR_PlayVideoAudio. The 960 frames that follow are
    // 20 ms from the start of the track.
    ASSERT_TRUE(VYR_RestartVideoAudio(audio));
    EXPECT_EQ(VYR_GetVideoAudioPositionMs(audio), 0.0);
    EXPECT_FALSE(VYR_IsVideoAudioDrained(audio));
    heard = Play(audio, 960);
    EXPECT_FLOAT_EQ(heard[0], pcm[0] / 32768.0f);
    EXPECT_FLOAT_EQ(heard[959], pcm[959] / 32768.0f);
    EXPECT_DOUBLE_EQ(VYR_GetVideoAudioPositionMs(audio), 20.0);
    VYR_CloseVideoAudio(audio);
}

TEST_F(VideoAudioTest, VolumeScalesWithTheSoundLevel) {
    VYR_VideoAudio* audio = VYR_OpenVideoAudio(File("sound.mkv").c_str());
    ASSERT_NE(audio, nullptr);
    const float first = test::RampPcm(2, 1)[1] / 32768.0f;
    VYR_SetSoundVolume(64);
    ASSERT_TRUE(VYR_PlayVideoAudio(audio, 64));
    std::vector<float> heard = Play(audio, 2);
    // The two levels multiply: 64/128 * 64/128 = 0.25.
    EXPECT_FLOAT_EQ(heard[1], first * 0.25f);
    // The sound level is not tied to this stream, so it is put back to full for the tests that
    // follow.
    VYR_SetSoundVolume(128);
    VYR_SetVideoAudioVolume(audio, 128);
    VYR_CloseVideoAudio(audio);
}

// The decode worker pumps and restarts while the main thread plays, pauses and
// reads the clock; the mixer renders on a third thread.
TEST_F(VideoAudioTest, CallsOnOneStreamMayOverlap) {
    VYR_VideoAudio* audio = VYR_OpenVideoAudio(File("sound.mkv").c_str());
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(VYR_PlayVideoAudio(audio, 100));
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        std::vector<float> out(2 * 256);
        while (!stop) device_->Pull(out.data(), 256);
    });
    std::thread worker([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            VYR_PumpVideoAudio(audio);
            // Restarts at i = 49, 99 and so on up to 299, six times among the 300 pumps.
            if (i % 50 == 49) {
                EXPECT_TRUE(VYR_RestartVideoAudio(audio));
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        EXPECT_GE(VYR_GetVideoAudioPositionMs(audio), 0.0);
        if (i % 2) {
            VYR_PauseVideoAudio(audio);
        } else {
            VYR_ResumeVideoAudio(audio);
        }
        // Runs through the whole volume range, 0 to 128.
        VYR_SetVideoAudioVolume(audio, i % 129);
        (void)VYR_IsVideoAudioDrained(audio);
    }
    // The worker is joined before `stop` is set, so it finishes all 300 rounds while the mixer
    // still renders. The stream is closed only once both threads have ended, as each of them may
    // be using it until then.
    worker.join();
    stop = true;
    mixer.join();
    VYR_CloseVideoAudio(audio);
}

}  // namespace
}  // namespace vh::platform
