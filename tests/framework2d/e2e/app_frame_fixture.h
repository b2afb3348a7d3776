#pragma once
// A 160 x 120 windowed application started in this process from a program
// placed as scripts/startup.vhbc, run one frame at a time by the program's
// own frame callbacks (the ones the executable uses) on a headless device.
// The 2D modules keep process-wide state, including copies of the renderer
// group that would outlive their device: each test starts and ends with them
// reset.

#include <array>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "framework2d/entity2d.h"
#include "framework2d/screen_effects.h"
#include "game/program_entry.h"
#include "platform/graphics_device.h"
#include "platform/message_box.h"
#include "tests/game/e2e/script_programs.h"

namespace AppFrameTesting {

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;

class AppFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
        Game::ResetAppStateForTests();
        Game::ClearRunOnlySettings();
        vh::platform::SetMessageBoxHook(&NoBox);
        ResetModules();
    }
    void TearDown() override {
        Game::AppState& state = Game::GetAppState();
        if (state.initialized) {
            state.running = false;
            Game::ShutdownApplication();
        }
        vh::platform::SetMessageBoxHook(nullptr);
        Game::ClearRunOnlySettings();
        Game::ResetAppStateForTests();
        ResetModules();
        std::filesystem::current_path(previousFolder_);
    }

    static void ResetModules() {
        BrackwenFrameWork::Entity2D::State() = BrackwenFrameWork::Entity2D::ModuleState{};
        BrackwenFrameWork::Effects::GetState() = BrackwenFrameWork::Effects::State{};
        BrackwenFrameWork::Effects::ResetRandomForTesting();
    }

    bool Start(const VantaHollow::Testing::ProgramBuilder& program) {
        vh::test::PlaceProgram(dir_.path, "scripts/startup.vhbc", program.build());
        Game::Settings settings;
        settings.videoMode = 0;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        return Game::InitApplication("frame test", settings, 0, nullptr, Game::MakeAppCallbacks());
    }

    // One frame as the loop runs it, read back before it is presented.
    std::vector<uint8_t> Frame() {
        Game::AppState& state = Game::GetAppState();
        state.callbacks.update(state.userData, state.gameLayer.get(), 1.0f / 60.0f);
        Renderer::BeginFrame();
        state.callbacks.render(state.userData, state.gameLayer.get());
        std::vector<uint8_t> pixels = Renderer::GetGraphicsDevice()->ReadPixels(0, 0, kWidth, kHeight);
        Renderer::Present();
        return pixels;
    }

    vh::test::TempDir dir_;

private:
    static void NoBox(const char*, const char*, vh::platform::MessageBoxIcon) {}

    std::filesystem::path previousFolder_;
};

inline std::array<uint8_t, 4> PixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

}  // namespace AppFrameTesting
