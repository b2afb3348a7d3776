#pragma once
// A windowed screen for UI drawn on the real headless window and graphics
// device: a temporary game folder with the UI fonts (Liberation Sans under the
// names the UI asks for) as the asset base, the dark theme, and the video
// settings the window is made from, all put back by Close.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::test {

class HeadlessUiScreen {
public:
    // Fails the calling test (wrap it in ASSERT_NO_FATAL_FAILURE) when the
    // window or the device cannot be made.
    void Open(const std::string& name, int width, int height, const char* title) {
        static std::atomic<int> serial{0};
        folder_ = std::filesystem::temp_directory_path() /
                  (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(folder_ / "assets/fonts");
        const std::filesystem::path fonts = "/usr/share/fonts/truetype/liberation2";
        std::filesystem::copy_file(fonts / "LiberationSans-Regular.ttf", folder_ / "assets/fonts/ARIAL.TTF");
        std::filesystem::copy_file(fonts / "LiberationSans-Bold.ttf", folder_ / "assets/fonts/ARIALBD.TTF");
        Assets::SetBaseDirectory(folder_);

        Game::Settings& settings = Game::GetSettings();
        savedMode_ = settings.videoMode;
        savedWidth_ = settings.windowWidth;
        savedHeight_ = settings.windowHeight;
        settings.videoMode = 0;
        settings.windowWidth = width;
        settings.windowHeight = height;
        VYR::UITheme::Dark().ApplyAsCurrent();
        opened_ = true;

        ASSERT_NE(Window::Create(width, height, title), nullptr);
        ASSERT_NE(Renderer::CreateGraphicsDevice(Window::GetWindow(), true, settings), nullptr);
    }

    void Close() {
        if (!opened_) return;
        opened_ = false;
        Renderer::DestroyGraphicsDevice();
        VYR_Window* window = Window::GetWindow();
        Window::Destroy();
        if (window) VYR_PumpMessages(window);  // takes the quit the close posted
        VYR::UIWindow::ClearActiveWindow();
        VYR::UITheme::Dark().ApplyAsCurrent();
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = savedMode_;
        settings.windowWidth = savedWidth_;
        settings.windowHeight = savedHeight_;
        Assets::ClearBaseDirectory();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool opened_ = false;
    int savedMode_ = 0, savedWidth_ = 0, savedHeight_ = 0;
};

}  // namespace vh::test
