// A file dialog on the real headless window and device: a directory entered
// by a double click and a file chosen by another, both arriving as SDL
// events.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "platform/assets/asset_paths.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/file_dialog_modal.h"
#include "scriptui/script_ui_dialogs.h"
#include "scriptui/script_ui_host.h"
#include "ui/table_view.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::scriptui::test {
namespace {

namespace fs = std::filesystem;
namespace dialogs = BrackwenFrameWork::ScriptUiModalDialogsInternal;

// Counts the calls of the present hook, which is a plain function and has no object to keep state
// in.
int fileDialogDeviceGPresents = 0;

// SDL copies the event into its queue, so the local may go out of scope. `clicks` stays 1 for both
// presses, so the double click must be recognised from the pair of presses.
void PushButton(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(Window::GetWindow()->handle);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Double-clicks the first row of the dialog's table after each of the first
// two drawn frames: the directory, then the file inside it.
void PresentAndDoubleClick() {
    Renderer::Present();
    // The counter is raised even when nothing is clicked: calls one and two see 0 and 1 and click,
    // call three sees 2 and returns, which leaves 3 for the test to check.
    if (fileDialogDeviceGPresents++ >= 2) return;
    std::vector<VYR::UIView*> all;
    // The views are collected anew on each call, so no pointer is kept from one frame to the next.
    Game::Scripting::ScriptUiHost::collectSubviewsRecursive(VYR::UIWindow::GetActiveWindow(), all);
    for (VYR::UIView* v : all) {
        auto* table = dynamic_cast<VYR::UITableView*>(v);
        if (!table) continue;
        const VYR_Rect a = table->GetAbsoluteFrame();
        const int x = static_cast<int>(a.x + 40), y = static_cast<int>(a.y + 15);
        // All four events are queued together at one point, so both presses reach the dialog
        // without a wait between them.
        for (int i = 0; i < 2; ++i) {
            PushButton(SDL_MOUSEBUTTONDOWN, x, y);
            PushButton(SDL_MOUSEBUTTONUP, x, y);
        }
        return;
    }
    ADD_FAILURE() << "no table";
}

TEST(FileDialogDeviceTest, DoubleClicksEnterADirectoryAndChooseAFile) {
    // The process id keeps the folders of test runs going on at the same time apart.
    const fs::path folder = fs::temp_directory_path() / ("vh_file_dialog_device_" + std::to_string(::getpid()));
    fs::create_directories(folder / "assets/fonts");
    fs::create_directories(folder / "tree/dir");
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // dialog lists the folder. It is the only entry in "dir", so the first row there is the file
    // to choose.
    std::ofstream(folder / "tree/dir/pick.txt") << "x";
    std::ofstream(folder / "tree/other.txt") << "x";
    const fs::path fonts = "/usr/share/fonts/truetype/liberation2";
    // Without an error code argument, copy_file throws if the font is not installed or the target
    // already exists.
    fs::copy_file(fonts / "LiberationSans-Regular.ttf", folder / "assets/fonts/ARIAL.TTF");
    fs::copy_file(fonts / "LiberationSans-Bold.ttf", folder / "assets/fonts/ARIALBD.TTF");
    Assets::SetBaseDirectory(folder);
    const fs::path savedCwd = fs::current_path();
    fs::current_path(folder / "tree");  // where a dialog without a remembered folder starts
    dialogs::ForgetFileDialogDirectories();

    Game::Settings& settings = Game::GetSettings();
    const int savedMode = settings.videoMode, savedWidth = settings.windowWidth, savedHeight = settings.windowHeight;
    settings.videoMode = 0;
    settings.windowWidth = 800;
    settings.windowHeight = 600;
    VYR::UITheme::Dark().ApplyAsCurrent();

    ASSERT_NE(Window::Create(800, 600, "file dialog test"), nullptr);
    ASSERT_NE(Renderer::CreateGraphicsDevice(Window::GetWindow(), true, settings), nullptr);
    // The hook table is passed by address, so it has to outlive the dialog; it is unset again
    // right after the dialog returns.
    const dialogs::DialogLoopCalls calls{.present = &PresentAndDoubleClick};
    dialogs::SetDialogLoopCalls(&calls);

    std::optional<std::string> chosen;
    {
        // The inner scope destroys the host while the graphics device still exists.
        Game::Scripting::ScriptUiHost host;
        chosen = BrackwenFrameWork::ScriptUiFileDialogModal(nullptr, &host, VYR::UIFileDialog::Mode::Open, "Open",
                                                            "Text|*.txt");
    }
    dialogs::SetDialogLoopCalls(nullptr);
    EXPECT_EQ(chosen, (folder / "tree/dir/pick.txt").string());
    EXPECT_EQ(fileDialogDeviceGPresents, 3);  // the answering frame is drawn too
    EXPECT_EQ(dialogs::RememberedFileDialogDirectory(0), (folder / "tree/dir").string());

    Renderer::DestroyGraphicsDevice();
    // Fetched before Destroy, because the message pump is still called with it afterwards.
    VYR_Window* window = Window::GetWindow();
    Window::Destroy();
    VYR_PumpMessages(window);
    VYR::UIWindow::ClearActiveWindow();
    VYR::UITheme::Dark().ApplyAsCurrent();
    settings.videoMode = savedMode;
    settings.windowWidth = savedWidth;
    settings.windowHeight = savedHeight;
    dialogs::ForgetFileDialogDirectories();
    // The working directory lies inside the test folder, so it is restored before that folder is
    // removed.
    fs::current_path(savedCwd);
    Assets::ClearBaseDirectory();
    // With an error code, a failed removal does not throw out of the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace vh::scriptui::test
