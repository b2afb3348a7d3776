// The audio engine driven through its flat interface, with the mixer's output
// pulled by hand from a manual device: what is heard is checked on buffers.

#include "platform/audio_engine.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "audio_media_fixture.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/audio_device.h"

namespace vh::platform {
namespace {

constexpr int kFrames = 480;      // 10 ms at the mix rate
// Samples are divided by 32768, so 16384 becomes exactly 0.5 and expected outputs can be worked
// out by hand.
constexpr int16_t kHalf = 16384;  // 0.5 after conversion

// Gives a test a running engine whose time advances only when Render pulls frames, so lengths can
// be checked to the exact frame. The engine owns the device; device_ is a borrowed pointer and is
// of no use after a shutdown.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        VYR_ShutdownAudio();  // an engine left running would keep its own device
        // Has to be installed before VYR_InitAudio, which creates the device. The lambda captures
        // this, so TearDown puts the default factory back before the fixture goes away.
        SetAudioDeviceFactory([this](std::string*) -> std::unique_ptr<AudioDevice> {
            auto d = std::make_unique<ManualAudioDevice>();
            device_ = d.get();
            return d;
        });
        // The levels are global and can be set while the engine is stopped. They are set here and
        // again in TearDown so that no test inherits another one's levels.
        VYR_SetMasterVolume(128);
        VYR_SetMusicVolume(96);
        VYR_SetSoundVolume(128);
        ASSERT_TRUE(VYR_InitAudio());
        ASSERT_NE(device_, nullptr);
        // Static and thus shared by the tests of this fixture, so it is reset for each.
        finishedCount = 0;
    }
    void TearDown() override {
        VYR_SetMusicFinishedCallback(nullptr);
        VYR_ShutdownAudio();
        SetAudioDeviceFactory({});
        VYR_SetMasterVolume(128);
        VYR_SetMusicVolume(96);
        VYR_SetSoundVolume(128);
    }

    std::string Wav(const std::string& name, int frames, int16_t value, int channels = 1, int rate = 48000) {
        const std::string path = dir_.File(name);
        EXPECT_TRUE(test::WriteWav(path, channels, rate, test::ConstantPcm(frames, channels, value)));
        return path;
    }
    // The temporary path string lives until the end of the full expression, so its pointer stays
    // valid throughout the load.
    VYR_Sound* Sound(const std::string& name, int frames = kFrames, int16_t value = kHalf) {
        return VYR_LoadSound(Wav(name, frames, value).c_str());
    }
    VYR_Music* Music(const std::string& name, int frames = kFrames, int16_t value = kHalf) {
        return VYR_LoadMusic(Wav(name, frames, value).c_str());
    }

    // Returns interleaved stereo, two floats per frame. The filler of -9 is neither silence nor an
    // expected level, so samples the mixer fails to write show up in the checks.
    std::vector<float> Render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -9.0f);
        device_->Pull(out.data(), frames);
        return out;
    }
    // Looks at the left sample of each pair, so it counts frames and not floats. This works
    // because the test sounds have a constant non-zero value and no zero crossings to be mistaken
    // for silence.
    static int AudibleFrames(const std::vector<float>& mix) {
        int n = 0;
        for (size_t i = 0; i < mix.size(); i += 2) n += mix[i] != 0.0f ? 1 : 0;
        return n;
    }

    static void OnFinished() { ++finishedCount; }
    static inline std::atomic<int> finishedCount{0};

    test::MediaDir dir_;
    ManualAudioDevice* device_ = nullptr;
};

TEST_F(AudioEngineTest, LoopCountsSetHowLongASoundPlays) {
    struct Case {
        std::string_view name;
        int loops;
        int expectedFrames;  // of 10 x kFrames rendered
    };
    // The loop count gives the repeats after the first play: 2 means three plays, 3 x 480 = 1440
    // audible frames out of the 4800 rendered. The endless case fills the whole buffer.
    const Case cases[] = {
        {"0 plays once", 0, kFrames},
        {"2 plays three times", 2, 3 * kFrames},
        {"negative loops until stopped", -1, 10 * kFrames},
    };
    VYR_Sound* sound = Sound("s.wav");
    ASSERT_NE(sound, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR_PlaySoundLooped(sound, c.loops);
        const std::vector<float> mix = Render(10 * kFrames);
        EXPECT_EQ(AudibleFrames(mix), c.expectedFrames);
        EXPECT_FLOAT_EQ(mix[0], 0.5f);
        EXPECT_FLOAT_EQ(mix[1], 0.5f);  // mono reaches both sides
        // The endless case would otherwise sound on into the next one; the silent render checks
        // that the stop takes effect from the next frame.
        VYR_StopSound(sound);
        EXPECT_EQ(AudibleFrames(Render(kFrames)), 0);
    }
    VYR_UnloadSound(sound);
}

TEST_F(AudioEngineTest, PlayingAgainRestartsTheSoundOnOneVoice) {
    VYR_Sound* sound = Sound("s.wav");
    ASSERT_TRUE(VYR_PlaySound(sound));
    // Half the sound, 240 frames, is played before the restart. Had the second play merely
    // continued, 240 frames would remain audible instead of 480; on a second voice the first frame
    // would sum to 1.0.
    EXPECT_EQ(AudibleFrames(Render(kFrames / 2)), kFrames / 2);
    ASSERT_TRUE(VYR_PlaySound(sound));
    const std::vector<float> mix = Render(2 * kFrames);
    EXPECT_EQ(AudibleFrames(mix), kFrames);  // a whole play from the start
    EXPECT_FLOAT_EQ(mix[0], 0.5f);           // one voice, not two summed
    VYR_UnloadSound(sound);
}

TEST_F(AudioEngineTest, MusicReplacesMusic) {
    // The tracks differ in level so that the output tells which one plays: 0.5 for the first and
    // 0.25 for the second. Both running at once would add up to more.
    VYR_Music* first = Music("a.wav", 10 * kFrames, kHalf);
    VYR_Music* second = Music("b.wav", 10 * kFrames, kHalf / 2);
    ASSERT_TRUE(VYR_PlayMusic(first, -1));
    // 0.5625 is 0.75 x 0.75: the music level 96 / 128 times the track's own volume 96 / 128.
    EXPECT_FLOAT_EQ(Render(1)[0], 0.5f * 0.5625f);
    ASSERT_TRUE(VYR_PlayMusic(second, 0));
    EXPECT_FLOAT_EQ(Render(1)[0], 0.25f * 0.5625f);
    EXPECT_EQ(CurrentMusicForTest(), second);
    ASSERT_TRUE(VYR_PlayMusic(second, 0));  // the current track restarts
    // One frame of this track was rendered above, so a track that just went on would have 4799
    // frames left. The full 4800 prove that it started over.
    EXPECT_EQ(AudibleFrames(Render(10 * kFrames)), 10 * kFrames);
    VYR_StopMusic();
    EXPECT_EQ(CurrentMusicForTest(), nullptr);
    EXPECT_EQ(AudibleFrames(Render(kFrames)), 0);
    VYR_UnloadMusic(first);
    VYR_UnloadMusic(second);
}

// The master level is applied once, and a music-level change keeps the gain
// the track was started with.
TEST_F(AudioEngineTest, GainProducts) {
    struct Case {
        std::string_view name;
        std::function<void(VYR_Sound*, VYR_Music*)> play;
        float expected;  // the output for a full-scale-half source (0.5)
    };
    // Levels count as fractions of 128 and are multiplied. Music under master 64 gives 0.5 x 0.75
    // x 0.75 x 0.5 = 0.140625. Raising the music level to 128 during a track replaces one factor
    // of 0.75 by 1 and keeps the track's own, so 0.375 is expected.
    const Case cases[] = {
        {"sound at the initial levels", [](VYR_Sound* s, VYR_Music*) { VYR_PlaySound(s); }, 0.5f},
        {"play volume 64 halves", [](VYR_Sound* s, VYR_Music*) { VYR_PlaySoundEx(s, 0, 64, 1.0f); }, 0.25f},
        {"play volume 300 clamps to 128", [](VYR_Sound* s, VYR_Music*) { VYR_PlaySoundEx(s, 0, 300, 1.0f); }, 0.5f},
        {"play volume -5 clamps to 0", [](VYR_Sound* s, VYR_Music*) { VYR_PlaySoundEx(s, 0, -5, 1.0f); }, 0.0f},
        {"sound level 64 halves later plays",
         [](VYR_Sound* s, VYR_Music*) {
             // Set before the play, because the case is about plays started after the change.
             VYR_SetSoundVolume(64);
             VYR_PlaySound(s);
         },
         0.25f},
        {"master 64 before the play halves once",
         [](VYR_Sound* s, VYR_Music*) {
             VYR_SetMasterVolume(64);
             VYR_PlaySound(s);
         },
         0.25f},
        {"master 64 during the play halves at once",
         [](VYR_Sound* s, VYR_Music*) {
             VYR_PlaySound(s);
             // Here the order is reversed: the voice already exists, and the new master level must
             // still reach it.
             VYR_SetMasterVolume(64);
         },
         0.25f},
        {"music: music level x track volume 96", [](VYR_Sound*, VYR_Music* m) { VYR_PlayMusic(m, 0); }, 0.5f * 0.5625f},
        {"music level 96 again keeps the track gain",
         [](VYR_Sound*, VYR_Music* m) {
             VYR_PlayMusic(m, 0);
             VYR_SetMusicVolume(96);
         },
         0.5f * 0.5625f},
        {"music level 128 during the track",
         [](VYR_Sound*, VYR_Music* m) {
             VYR_PlayMusic(m, 0);
             VYR_SetMusicVolume(128);
         },
         0.5f * 0.75f},
        {"music under master 64",
         [](VYR_Sound*, VYR_Music* m) {
             VYR_SetMasterVolume(64);
             VYR_PlayMusic(m, 0);
         },
         0.5f * 0.5625f * 0.5f},
    };
    VYR_Sound* sound = Sound("s.wav");
    VYR_Music* music = Music("m.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.play(sound, music);
        // One frame is enough, as a level applies in full from the first frame rendered, without a
        // fade.
        EXPECT_FLOAT_EQ(Render(1)[0], c.expected);
        VYR_StopSound(sound);
        VYR_StopMusic();
        // Cases change the global levels, so the initial ones are restored before the next case
        // runs.
        VYR_SetMasterVolume(128);
        VYR_SetMusicVolume(96);
        VYR_SetSoundVolume(128);
    }
    VYR_UnloadSound(sound);
    VYR_UnloadMusic(music);
}

TEST_F(AudioEngineTest, PitchIsClampedAndPlaysAtItsRatio) {
    struct Case {
        std::string_view name;
        float pitch;
        int expectedFrames;  // output frames a 4 x kFrames sound lasts
    };
    // The length is 1920 frames divided by the clamped pitch: 10 becomes 4 and gives 480 frames,
    // 0.1 becomes 0.25 and gives 7680.
    const Case cases[] = {
        {"1 plays at the file's rate", 1.0f, 4 * kFrames}, {"2 plays twice as fast", 2.0f, 2 * kFrames},
        {"4 plays four times as fast", 4.0f, kFrames},     {"10 is clamped to 4", 10.0f, kFrames},
        {"0.1 is clamped to 0.25", 0.1f, 16 * kFrames},
    };
    VYR_Sound* sound = Sound("s.wav", 4 * kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR_PlaySoundEx(sound, 0, 128, c.pitch);
        // 9600 frames are more than the longest case needs, so each play has ended by itself
        // before the next begins.
        EXPECT_EQ(AudibleFrames(Render(20 * kFrames)), c.expectedFrames);
    }
    VYR_UnloadSound(sound);
}

TEST_F(AudioEngineTest, SoundsAtOtherRatesKeepTheirDuration) {
    // 2400 frames at 24 kHz last 0.1 s, which is 4800 frames at the 48 kHz mix rate. Played
    // without conversion, the sound would end after 2400.
    VYR_Sound* sound = VYR_LoadSound(Wav("s24.wav", 2400, kHalf, 2, 24000).c_str());
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(VYR_PlaySound(sound));
    EXPECT_EQ(AudibleFrames(Render(10000)), 4800);
    VYR_UnloadSound(sound);
}

TEST_F(AudioEngineTest, ZeroByteFilesGiveHandlesThatNeverPlay) {
    // The file is a WAV with no frames. It still loads, so both handles are real and have to be
    // unloaded; refusing is left to the play calls.
    VYR_Sound* sound = VYR_LoadSound(Wav("empty.wav", 0, 0).c_str());
    VYR_Music* music = VYR_LoadMusic(dir_.File("empty.wav").c_str());
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_FALSE(VYR_PlaySound(sound));
    EXPECT_FALSE(VYR_PlayMusic(music, 0));
    // An endless loop over no samples is the hard case for a mixer: it must come back from the
    // render and add nothing to the mix.
    VYR_PlaySoundEx(sound, -1, 128, 1.0f);
    EXPECT_EQ(AudibleFrames(Render(kFrames)), 0);
    VYR_UnloadSound(sound);
    VYR_UnloadMusic(music);
}

TEST_F(AudioEngineTest, MusicEndRunsTheCallbackOnlyForTracksWithoutLoops) {
    VYR_SetMusicFinishedCallback(&OnFinished);
    VYR_Music* music = Music("m.wav");

    ASSERT_TRUE(VYR_PlayMusic(music, 0));
    // 240 of the track's 480 frames are played here. The 480 rendered next go past the end, so the
    // following update finds the track finished.
    Render(kFrames / 2);
    VYR_UpdateMusic();
    EXPECT_EQ(finishedCount, 0) << "still playing";
    Render(kFrames);
    VYR_UpdateMusic();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(CurrentMusicForTest(), nullptr);
    // The previous update cleared the current track, so there is no end left to report.
    VYR_UpdateMusic();
    EXPECT_EQ(finishedCount, 1) << "once per end";

    ASSERT_TRUE(VYR_PlayMusic(music, 2));
    // 3 x 480 = 1440 frames of music fit well within the 4800 rendered.
    Render(10 * kFrames);  // all three plays are over
    VYR_UpdateMusic();
    EXPECT_EQ(finishedCount, 1) << "a finite loop count never reports the end";
    // A track with a loop count stays the current one even after it has fallen silent; the stop
    // below is what releases it.
    EXPECT_EQ(CurrentMusicForTest(), music);

    VYR_StopMusic();
    VYR_StopMusic();  // nothing playing: nothing happens
    VYR_StopSound(nullptr);
    VYR_UnloadMusic(music);
}

TEST_F(AudioEngineTest, CachesShareHandlesByPath) {
    const std::string path = Wav("s.wav", kFrames, kHalf);
    VYR_Sound* a = VYR_LoadSound(path.c_str());
    VYR_Sound* b = VYR_LoadSound(path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Loading the same path again returns the same handle with a higher count, so each load needs
    // its own unload. The handle may be used until the last of them.
    EXPECT_EQ(CachedSoundRefCount(path), 2);
    VYR_UnloadSound(a);
    EXPECT_EQ(CachedSoundRefCount(path), 1);
    VYR_UnloadSound(b);
    EXPECT_EQ(CachedSoundRefCount(path), 0);
    EXPECT_EQ(VYR_LoadSound(dir_.File("missing.wav").c_str()), nullptr);
    // A failed load must not leave an entry in the cache; a count of 0 stands for a path that is
    // not cached.
    EXPECT_EQ(CachedSoundRefCount(dir_.File("missing.wav")), 0);
    EXPECT_EQ(VYR_LoadMusic(nullptr), nullptr);
}

TEST_F(AudioEngineTest, ShutdownFreesCachedAudioAndPlaysStartTheEngineAgain) {
    VYR_Music* music = Music("m.wav", 10 * kFrames);
    ASSERT_TRUE(VYR_PlayMusic(music, -1));
    VYR_ShutdownAudio();
    EXPECT_FALSE(AudioEngineRunning());
    // The shutdown frees the track although it was never unloaded, so the music pointer is
    // dangling from here on and must not be passed to any call.
    EXPECT_EQ(CachedMusicRefCount(dir_.File("m.wav")), 0);
    EXPECT_EQ(CurrentMusicForTest(), nullptr);
    // Cleared so that a non-null value below proves the factory was called again and the new
    // device was stored.
    device_ = nullptr;
    VYR_Sound* sound = Sound("s.wav");  // a load starts the engine itself
    EXPECT_TRUE(AudioEngineRunning());
    ASSERT_NE(device_, nullptr);
    EXPECT_TRUE(VYR_PlaySound(sound));
    EXPECT_EQ(AudibleFrames(Render(2 * kFrames)), kFrames);
    VYR_UnloadSound(sound);
}

// The mixer reads a sound's PCM in place; freeing a sound that is playing
// must take it out of the mix first. Rendering runs on its own thread here,
// as the device's would.
TEST_F(AudioEngineTest, DestroyingPlayingSoundsWhileTheMixerRuns) {
    const std::string path = Wav("s.wav", 4 * kFrames, kHalf);
    std::atomic<bool> stop{false};
    // Pulls continuously while the main thread loads, plays and unloads, so a free may fall in the
    // middle of a mix.
    std::thread mixerThread([&] {
        std::vector<float> out(256 * 2);
        while (!stop) device_->Pull(out.data(), 256);
    });
    for (int i = 0; i < 200; ++i) {
        VYR_Sound* sound = VYR_LoadSound(path.c_str());
        ASSERT_NE(sound, nullptr);
        // The endless loop keeps the sound from ending by itself before the unload. The pitch runs
        // through 1, 2 and 3, so the mixer also steps through the samples at different speeds.
        VYR_PlaySoundEx(sound, -1, 100, 1.0f + (i % 3));
        VYR_UnloadSound(sound);  // last reference: destroyed while playing
    }
    stop = true;
    // Joined before the last render, because two threads would otherwise pull from the same
    // device. The thread also refers to local variables here and must end before they do.
    mixerThread.join();
    // Silence shows that none of the 200 looped voices was left in the mix.
    EXPECT_EQ(AudibleFrames(Render(kFrames)), 0);
}

TEST_F(AudioEngineTest, PerformanceLineNamesTheTag) {
    std::FILE* out = std::tmpfile();
    SetLogConsoleStreams(out, out);
    VYR_Sound* sound = Sound("s.wav");
    // Looped so that one voice is active when the line is logged, whatever has been rendered.
    VYR_PlaySoundLooped(sound, -1);
    VYR_LogAudioPerformance("frame");
    VYR_ShutdownAudio();
    // With the engine stopped the call must write nothing, which the last check confirms by
    // looking for the tag.
    VYR_LogAudioPerformance("after");
    SetLogConsoleStreams(nullptr, nullptr);
    std::rewind(out);
    char line[256] = {};
    std::string text;
    while (std::fgets(line, sizeof line, out)) text += line;
    std::fclose(out);
    EXPECT_NE(text.find("[xaudio] frame: glitches 0 latency 0 samples active voices 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("after"), std::string::npos);
}

}  // namespace
}  // namespace vh::platform
