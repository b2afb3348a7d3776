// A confirm dialog on the real headless window and device: drawn over the
// game, answered by a click that arrives as an SDL event.

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "platform/assets/asset_paths.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/script_ui_dialogs.h"
#include "scriptui/script_ui_host.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::scriptui::test {
namespace {

namespace fs = std::filesystem;
namespace dialogs = BrackwenFrameWork::ScriptUiModalDialogsInternal;
using Rgba = std::array<int, 4>;

// On a 640 x 480 screen the message dialog is 400 x 170 at (120, 155); its
// "OK" button spans (130, 275) to (315, 315).
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kOkX = 222, kOkY = 295;

int gPresents = 0;
Rgba gDialogPixel{};
Rgba gOverlayPixel{};

Rgba Pixel(int x, int y) {
    const auto p = Renderer::GetGraphicsDevice()->ReadPixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

// Reads the first drawn frame before it is presented, then clicks "OK".
void PresentAndClick() {
    if (gPresents++ == 0) {
        // Both rows lie inside the dialog whichever way the rows are counted:
        // it is centred vertically.
        gDialogPixel = Pixel(125, 240);
        gOverlayPixel = Pixel(5, 5);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = SDL_GetWindowID(Window::GetWindow()->handle);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.clicks = 1;
        e.button.x = kOkX;
        e.button.y = kOkY;
        SDL_PushEvent(&e);
    }
    Renderer::Present();
}

// Colour only: what blending leaves in the target's alpha is no colour.
void ExpectNear(const Rgba& got, const Rgba& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2) << "channel " << i;
}

TEST(ConfirmDeviceTest, ADialogIsDrawnAndAnsweredOnTheRealPlatform) {
    const fs::path folder = fs::temp_directory_path() / ("vh_scriptui_device_" + std::to_string(::getpid()));
    fs::create_directories(folder / "assets/fonts");
    const fs::path fonts = "/usr/share/fonts/truetype/liberation2";
    fs::copy_file(fonts / "LiberationSans-Regular.ttf", folder / "assets/fonts/ARIAL.TTF");
    fs::copy_file(fonts / "LiberationSans-Bold.ttf", folder / "assets/fonts/ARIALBD.TTF");
    Assets::SetBaseDirectory(folder);

    Game::Settings& settings = Game::GetSettings();
    const int savedMode = settings.videoMode, savedWidth = settings.windowWidth, savedHeight = settings.windowHeight;
    settings.videoMode = 0;
    settings.windowWidth = kScreenWidth;
    settings.windowHeight = kScreenHeight;
    VYR::UITheme::Dark().ApplyAsCurrent();
    const VYR_Color savedClear = Renderer::clearColor;
    Renderer::clearColor = {1, 1, 1, 1};

    ASSERT_NE(Window::Create(kScreenWidth, kScreenHeight, "dialog test"), nullptr);
    ASSERT_NE(Renderer::CreateGraphicsDevice(Window::GetWindow(), true, settings), nullptr);
    const dialogs::DialogLoopCalls calls{.present = &PresentAndClick};
    dialogs::SetDialogLoopCalls(&calls);

    bool answer = false;
    {
        Game::Scripting::ScriptUiHost host;
        answer = BrackwenFrameWork::ScriptUiConfirmModal(nullptr, &host, "Quit?", "Leave the game now?");
        EXPECT_NE(host.getDefaultFont(), nullptr);
        EXPECT_NE(host.getBoldFont(), nullptr);
    }
    dialogs::SetDialogLoopCalls(nullptr);
    EXPECT_TRUE(answer);
    EXPECT_EQ(gPresents, 2);                          // drawn, then answered in the next frame
    ExpectNear(gDialogPixel, {46, 46, 46, 255});      // the dialog background, 0.18
    ExpectNear(gOverlayPixel, {115, 115, 115, 255});  // white under the 0.55 black overlay

    Renderer::DestroyGraphicsDevice();
    VYR_Window* window = Window::GetWindow();
    Window::Destroy();
    VYR_PumpMessages(window);  // takes the quit the close posted; the record is not read
    VYR::UIWindow::ClearActiveWindow();
    VYR::UITheme::Dark().ApplyAsCurrent();
    Renderer::clearColor = savedClear;
    settings.videoMode = savedMode;
    settings.windowWidth = savedWidth;
    settings.windowHeight = savedHeight;
    Assets::ClearBaseDirectory();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace vh::scriptui::test
