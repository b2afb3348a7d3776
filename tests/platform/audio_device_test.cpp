// The engine against real SDL output drivers, and its silent fallback.

#include "platform/audio_device.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "audio_media_fixture.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/audio_engine.h"

namespace vh::platform {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied because setenv may invalidate the pointer getenv returned. The name
    // is kept as a bare pointer and must outlive the object; the callers here pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        hadPrevious_ = std::getenv(name) != nullptr;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (hadPrevious_)
            setenv(name_, previous_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string previous_;
    // Tells a variable that was set to an empty text from one that was not set, which the saved
    // string alone cannot do.
    bool hadPrevious_ = false;
};

// Runs the body with the log redirected to a temporary file. The streams are detached before the
// file is read and closed, so the logger is not left holding a closed one.
std::string CaptureLog(const std::function<void()>& body) {
    std::FILE* out = std::tmpfile();
    SetLogConsoleStreams(out, out);
    body();
    SetLogConsoleStreams(nullptr, nullptr);
    std::rewind(out);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, out)) text += line;
    std::fclose(out);
    return text;
}

size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The callback takes no arguments, so its count has to live in a global.
std::atomic<int> gFinished{0};
void OnFinished() { ++gFinished; }

TEST(AudioDevice, WithoutAnOutputDeviceTheEngineRunsSilent) {
    struct Case {
        std::string_view name;
        AudioDeviceFactory factory;
        const char* driver;
    };
    // The first case fails in the factory itself, whatever the driver variable says. The second
    // passes an empty factory, which selects the SDL device, and makes SDL fail through the driver
    // name.
    const Case cases[] = {
        {"the device factory finds nothing",
         [](std::string* error) -> std::unique_ptr<AudioDevice> {
             *error = "no device here";
             return nullptr;
         },
         "dummy"},
        {"SDL has no such driver", AudioDeviceFactory{}, "no_such_audio_driver"},
    };
    test::MediaDir dir;
    ASSERT_TRUE(test::WriteWav(dir.File("m.wav"), 1, 48000, test::ConstantPcm(480, 1, 1000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the engine starts, because SDL looks up the driver when its audio is
        // initialised.
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
        SetAudioDeviceFactory(c.factory);
        std::string log = CaptureLog([] {
            EXPECT_TRUE(VYR_InitAudio());
            VYR_ShutdownAudio();
            EXPECT_TRUE(VYR_InitAudio());  // a second silent start says nothing more
        });
        EXPECT_TRUE(AudioEngineSilent());
        // The limit covers both starts together and also accepts no message at all. The second
        // start has no shutdown after it, so the engine is still running for the track below.
        EXPECT_LE(Count(log, "sound runs silent"), 1u) << log;

        // Handles work and the mix keeps time with nothing listening: a 10 ms
        // track ends and reports it.
        gFinished = 0;
        VYR_SetMusicFinishedCallback(&OnFinished);
        VYR_Music* music = VYR_LoadMusic(dir.File("m.wav").c_str());
        ASSERT_NE(music, nullptr);
        ASSERT_TRUE(VYR_PlayMusic(music, 0));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Real time passes here, so the loop polls and gives up after two seconds instead of
        // expecting the end at exactly 10 ms.
        while (gFinished == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            VYR_UpdateMusic();
        }
        EXPECT_EQ(gFinished, 1);
        VYR_SetMusicFinishedCallback(nullptr);
        VYR_UnloadMusic(music);
        VYR_ShutdownAudio();
        SetAudioDeviceFactory({});
    }
}

TEST(AudioDevice, TheMixReachesTheSdlDiskDevice) {
    test::MediaDir dir;
    const std::string output = dir.File("mix.raw");
    // The sound lasts 4800 / 48000 = 0.1 s, shorter than the wait below, so it is looped to keep
    // sounding.
    ASSERT_TRUE(test::WriteWav(dir.File("s.wav"), 1, 48000, test::ConstantPcm(4800, 1, 16384)));
    {
        // SDL's disk driver writes the output to the file named in the second variable. The block
        // shuts the engine down before the file is read, and restores both variables on leaving.
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", output.c_str());
        SetAudioDeviceFactory({});
        ASSERT_TRUE(VYR_InitAudio());
        ASSERT_FALSE(AudioEngineSilent());
        VYR_SetSoundVolume(128);
        VYR_SetMasterVolume(64);
        VYR_Sound* sound = VYR_LoadSound(dir.File("s.wav").c_str());
        VYR_PlaySoundLooped(sound, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        VYR_UnloadSound(sound);
        VYR_ShutdownAudio();
        VYR_SetMasterVolume(128);
    }
    std::ifstream in(output, std::ios::binary);
    std::vector<float> mix;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) mix.push_back(v);
    // 4800 floats are 2400 stereo frames or 50 ms, far below the 300 ms waited, which leaves room
    // for a slow start of the device.
    ASSERT_GT(mix.size(), 4800u) << "the device wrote " << mix.size() << " floats";
    size_t loud = 0;
    for (float s : mix) loud += std::fabs(s - 0.25f) < 1e-6f ? 1 : 0;  // 0.5 x master 0.5
    // Some frames may be written before the sound starts or after it is unloaded, so more than
    // half has to match and not the whole file.
    EXPECT_GT(loud, mix.size() / 2);
}

}  // namespace
}  // namespace vh::platform
