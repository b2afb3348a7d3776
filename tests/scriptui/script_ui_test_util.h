/*
 * Gives the script UI tests a complete environment without a real window, device or clock. The
 * fixture's SetUp saves the settings, routes the dialog loop to the fake platform and fills a
 * temporary game folder with fonts; TearDown undoes the global parts, and the members' destructors
 * remove the rest. Much of this state is process-wide, so a derived fixture must call the base
 * SetUp first and the base TearDown last. The game window and device stay unset until a test calls
 * AttachShell. An access struct lets tests put host records into states that are hard to reach
 * through the script functions.
 */
#pragma once
// The fixture of the script UI tests: the recording fake of the platform
// calls with its scripted frames and clock behind the dialog loop, a game
// folder holding the UI fonts, a windowed 1280 x 720 screen, and a fake game
// window and device for the shell's accessors. Everything is put back after
// each test.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "app/ui_layer.h"
#include "platform/assets/asset_paths.h"
#include "platform/window.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/script_ui_host.h"
#include "tests/support/ui_fake_platform.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace Game::Scripting {

// Reaches the host's internals that the widget functions use.
struct ScriptUiHostTestAccess {
    using Records = ScriptUiHost::WidgetRecords;
    static int64_t AddWindow(ScriptUiHost& host, VYR::UIWindow* window, VYR::UIView* content) {
        return host.addWindow(window, content);
    }
    static int64_t AddView(ScriptUiHost& host, VYR::UIView* view, Records records) {
        return host.addView(view, records);
    }
    static int64_t AddMenuItem(ScriptUiHost& host) { return host.addMenuItem(); }
    // Lets a test start handles at a chosen value, such as one near a limit, without creating that
    // many widgets.
    static void SetNextHandle(ScriptUiHost& host, int64_t next) { host.nextHandle_ = next; }
    static void QueueLayout(ScriptUiHost& host, VYR::UIWindow* window) { host.queueLayout(window); }
    // Registers a texture as if the host had made it; the window recorded with it is part of the
    // ownership entry.
    static void AddOwnedTexture(ScriptUiHost& host, VYR_Texture* texture, VYR::UIWindow* window) {
        host.ownedTextures_.push_back({texture, window});
    }
    // Uses at, which throws for a handle without an entry, so a test can't create a flag that the
    // widget's creation should have made.
    static void SetFlag(std::unordered_map<int64_t, bool>& map, int64_t handle) { map.at(handle) = true; }
    static std::unordered_map<int64_t, bool>& Clicked(ScriptUiHost& host) { return host.clickedFlags_; }
    static std::unordered_map<int64_t, bool>& Submitted(ScriptUiHost& host) { return host.submittedFlags_; }
    static std::unordered_map<int64_t, bool>& Selection(ScriptUiHost& host) { return host.selectionChangedFlags_; }
    static std::unordered_map<int64_t, bool>& DoubleClicked(ScriptUiHost& host) { return host.doubleClickedFlags_; }
    static std::unordered_map<int64_t, int64_t>& TabClose(ScriptUiHost& host) { return host.tabCloseRequests_; }
    // Hands out a reference into the host's map, so it is valid only while that handle's entry
    // exists.
    static std::string& PendingToggle(ScriptUiHost& host, int64_t handle) {
        return host.pendingLayerToggles_.at(handle);
    }
    static void PushChange(ScriptUiHost& host, int64_t handle, const std::string& record) {
        host.propertyChangeRecords_.at(handle).push_back(record);
    }
};

}  // namespace Game::Scripting

namespace vh::scriptui::test {

using Access = Game::Scripting::ScriptUiHostTestAccess;
using Records = Game::Scripting::ScriptUiHost::WidgetRecords;
namespace fs = std::filesystem;

// These fonts must be installed on the test machine: a missing file makes copy_file throw and the
// test fail in SetUp.
inline const fs::path kFontFolder = "/usr/share/fonts/truetype/liberation2";

// A temporary game folder with assets/fonts, made the assets' base folder.
class GameFolder {
public:
    GameFolder() {
        path = fs::temp_directory_path() /
               ("vh_scriptui_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path / "assets/fonts");
        Assets::SetBaseDirectory(path);
    }
    ~GameFolder() {
        // The base is dropped before the files go, so nothing resolves assets in a removed folder.
        Assets::ClearBaseDirectory();
        std::error_code ec;
        // The overload with an error code reports failure instead of throwing, which a destructor
        // must not do.
        fs::remove_all(path, ec);
    }
    void AddRegularFont() { Copy("LiberationSans-Regular.ttf", "ARIAL.TTF"); }
    void AddBoldFont() { Copy("LiberationSans-Bold.ttf", "ARIALBD.TTF"); }
    void Copy(const char* from, const char* to) {
        // Overwriting lets a test add a font that is already there; without the option the copy
        // would throw.
        fs::copy_file(kFontFolder / from, path / "assets/fonts" / to, fs::copy_options::overwrite_existing);
    }
    fs::path path;
};

// The game layer's stand-in: counts renders and runs a hook in each.
class RecordingLayer : public Game::UILayer {
public:
    void init() override {}
    void update(float) override { ++updates; }
    void render() override {
        // Counted before the hook runs, so a hook that reads the counter sees 1 in the first
        // frame.
        ++renders;
        // Calling an empty std::function throws, hence the test.
        if (onRender) onRender();
    }
    void shutdown() override {}
    void handleEvents(VYR_Event*) override { ++events; }

    int renders = 0;
    int updates = 0;
    int events = 0;
    std::function<void()> onRender;
};

// Counts the frames the loop begins and presents.
inline int gBeginFrames = 0;
// Inline gives all test files that include the header one shared counter; globals are needed
// because the lambdas below capture nothing.
inline int gPresents = 0;

class ScriptUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        VYR::UITheme::Dark().ApplyAsCurrent();
        Game::Settings& settings = Game::GetSettings();
        // Saved before the overwrite, so TearDown can put the shared settings back.
        savedVideoMode_ = settings.videoMode;
        savedWidth_ = settings.windowWidth;
        savedHeight_ = settings.windowHeight;
        settings.videoMode = 0;
        settings.windowWidth = 1280;
        settings.windowHeight = 720;
        gBeginFrames = 0;
        gPresents = 0;
        const BrackwenFrameWork::ScriptUiModalDialogsInternal::DialogLoopCalls calls{
            .pumpMessages = &vh::ui::test::FakePumpMessages,
            .pollEvent = &vh::ui::test::FakePollEvent,
            .updateInput = &vh::ui::test::FakeUpdateInput,
            .getTicks = &vh::ui::test::FakeTicks,
            .delay = &vh::ui::test::FakeDelay,
            .beginFrame = [] { ++gBeginFrames; },
            .present = [] { ++gPresents; },
        };
        BrackwenFrameWork::ScriptUiModalDialogsInternal::SetDialogLoopCalls(&calls);
        folder.AddRegularFont();
        folder.AddBoldFont();
    }
    void TearDown() override {
        BrackwenFrameWork::ScriptUiModalDialogsInternal::SetDialogLoopCalls(nullptr);
        // Removes the pointer to gameWindow before that member is destroyed.
        DetachShell();
        VYR::UIWindow::ClearActiveWindow();
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = savedVideoMode_;
        settings.windowWidth = savedWidth_;
        settings.windowHeight = savedHeight_;
        // Tests write into the current theme, so it is reset for the next one.
        VYR::UITheme::Dark().ApplyAsCurrent();
    }

    // The shell's game window and device, as the fake stands them in.
    void AttachShell() {
        Renderer::graphicsDevice = fake.Device();
        Window::gameWindow = &gameWindow;
    }
    void DetachShell() {
        Renderer::graphicsDevice = nullptr;
        Window::gameWindow = nullptr;
    }

    // Declared first among the members, so it is built first and destroyed last.
    vh::ui::test::FakePlatform fake;
    GameFolder folder;
    VYR_Window gameWindow;

private:
    int savedVideoMode_ = 2;
    int savedWidth_ = 0;
    int savedHeight_ = 0;
};

inline void ExpectRect(const VYR_Rect& got, float x, float y, float w, float h) {
    // Compares within a hundredth of a pixel, so float sums from layout need not be exact.
    EXPECT_NEAR(got.x, x, 0.01f);
    EXPECT_NEAR(got.y, y, 0.01f);
    EXPECT_NEAR(got.width, w, 0.01f);
    EXPECT_NEAR(got.height, h, 0.01f);
}

}  // namespace vh::scriptui::test
