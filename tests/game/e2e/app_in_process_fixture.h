#pragma once
// A 160 x 120 windowed application started inside the test process, in a
// temporary game folder that the test fills (scripts/startup.vhbc and the
// rest) before Start. Shut down and forgotten after each test.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "game/program_entry.h"
#include "platform/message_box.h"
#include "scripting/script_notifications.h"
#include "tests/game/e2e/script_programs.h"

namespace vh::test {

class AppInProcessTest : public ::testing::Test {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
        Game::ResetAppStateForTests();
        Game::ClearRunOnlySettings();
        vh::platform::SetMessageBoxHook(&NoBox);
        // Notifications an earlier test left waiting would reach this one.
        (void)Game::Scripting::scriptNotifRemoveAllObservers();
        (void)BrackwenFrameWork::NotificationHub::Instance().Pump(1 << 20);
    }
    void TearDown() override {
        Game::AppState& state = Game::GetAppState();
        if (state.initialized) {
            state.running = false;
            Game::ShutdownApplication();
        }
        vh::platform::SetMessageBoxHook(nullptr);
        // A program switched off after an error never ran its shutdown.
        (void)Game::Scripting::scriptNotifRemoveAllObservers();
        Game::ClearRunOnlySettings();
        Game::ResetAppStateForTests();
        std::filesystem::current_path(previousFolder_);
    }

    bool Start(const char* title) {
        Game::Settings settings;
        settings.videoMode = 0;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        return Game::InitApplication(title, settings, 0, nullptr, Game::MakeAppCallbacks());
    }

    TempDir dir_;
    std::filesystem::path previousFolder_;

private:
    static void NoBox(const char*, const char*, vh::platform::MessageBoxIcon) {}
};

}  // namespace vh::test
