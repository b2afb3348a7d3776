#pragma once
// The audio and thread modules bound into a host API table and called the way
// scripts call them, in a temporary working folder with two real sound files,
// the log captured and the audio registries empty at the start.

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/sound_registry.h"
#include "bindings/host_api_binder.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tools/wav_file.h"

namespace JobBindingTesting {

using namespace BindingTesting;

class JobBindingTest : public VantaHollow::Testing::AssetLayerTest {
protected:
    void SetUp() override {
        AssetLayerTest::SetUp();
        Game::AttachHostApi(api.audio);
        Game::AttachHostApi(api.threading);
        ASSERT_TRUE(VantaHollow::Testing::WriteWav("click.wav", 1, 48000, std::vector<int16_t>(480, 1000)));
        ASSERT_TRUE(VantaHollow::Testing::WriteWav("tune.wav", 2, 44100, std::vector<int16_t>(8820, -2000)));
    }
    void TearDown() override {
        Game::AudioRegistries& audio = Game::GetAudioRegistries();
        {
            std::lock_guard lock(audio.audioMutex);
            Game::UnloadAllAudio(audio);
        }
        AssetLayerTest::TearDown();
    }

    Value A(std::string_view function, const Args& args = {}) { return Call(api, "audio", function, args); }
    Value T(std::string_view function, const Args& args = {}) { return Call(api, "thread", function, args); }

    // How often text occurs in the log so far.
    std::size_t LogCount(const std::string& text) const {
        const std::string log = LogText();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    Game::Scripting::HostApi api;
};

}  // namespace JobBindingTesting
