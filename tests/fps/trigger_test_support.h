#pragma once
// A session with a META document and no level, walked through its volumes by
// placing the player and running the volume pass; an observer of every name
// records what each pass posted as "name|sender|payload".

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sound_registry.h"
#include "bspscene/bsp_meta.h"
#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {

using Seen = std::vector<std::string>;

class TriggerSessionTest : public LevelFilesTest {
protected:
    void SetUp() override {
        LevelFilesTest::SetUp();
        auto& hub = BrackwenFrameWork::NotificationHub::Instance();
        observer_ = hub.AddObserver("", [this](const BrackwenFrameWork::Notification& n) {
            seen_.push_back(n.name + "|" + n.sender + "|" + n.payload);
        });
        while (hub.Pump(4096) > 0) {
        }
        seen_.clear();
    }
    void TearDown() override {
        BrackwenFrameWork::NotificationHub::Instance().RemoveObserver(observer_);
        session_.Unload(nullptr);
        LevelFilesTest::TearDown();
    }

    void Use(const MetaBuilder& meta) {
        const std::string text = meta.Text();
        std::string error;
        auto parsed = ParseBspMeta(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error);
        ASSERT_TRUE(parsed) << error;
        // A fresh document, as a load gives: the sounds of the last one go.
        Game::AudioRegistries& audio = Game::GetAudioRegistries();
        for (const BrackwenFrameWork::BspFpsTriggerState& state : session_.triggerStates) {
            if (state.soundId < 0) continue;
            std::lock_guard lock(audio.audioMutex);
            Game::UnloadSoundById(audio, state.soundId);
        }
        session_.triggerStates.clear();
        session_.GetScene().meta = std::move(*parsed);
    }

    // Places the feet at pos, runs one volume pass and returns what it posted.
    Seen Walk(Vec3 pos, float dt = 0.016f) {
        session_.player.pos = pos;
        session_.RunTriggerVolumes(dt);
        return Pumped();
    }
    Seen Pumped() {
        seen_.clear();
        BrackwenFrameWork::NotificationHub::Instance().Pump(4096);
        return seen_;
    }

    BrackwenFrameWork::BspFpsSession session_;
    Seen seen_;
    int64_t observer_ = 0;
};

}  // namespace VantaHollow::Testing
