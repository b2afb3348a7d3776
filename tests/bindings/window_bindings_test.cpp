// The "window" module called as scripts call it, on a real window and device
// started from a settings file in a temporary game folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "tests/app/services_test_util.h"
#include "tests/bindings/binding_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace BindingTesting;
using HostApiTesting::sameValue;

// The hook is a plain function with no context argument, so its record has to live at file scope.
// SetUp empties it, or one test would count the cursor calls of the test before it.
std::vector<bool> gCursorCalls;
void CountCursor(bool visible) { gCursorCalls.push_back(visible); }

// The game folder is the current folder, where the settings are saved.
class WindowModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // Settings are read and written under the relative name "game_settings.json", so this
        // change of folder is what sends them to the temporary one. The old folder has to be
        // remembered first.
        fs::current_path(dir_.path);
        Game::ResetAppStateForTests();
        Game::ClearRunOnlySettings();
        Window::AttachHostApi(api_.window);
        // Measured before any window exists. The -1 entries of the case table are replaced by
        // these two numbers.
        screenWidth_ = VYR_GetScreenMetric(0);
        screenHeight_ = VYR_GetScreenMetric(1);
        gCursorCalls.clear();
        vh::platform::SetWindowSystemHooks({.showCursor = &CountCursor});
    }
    void TearDown() override {
        // Stopping comes first, while the hooks and the temporary folder are still in place.
        Stop();
        vh::platform::SetWindowSystemHooks({});
        // WithoutAWindow writes straight into the shared settings object, so the defaults are put
        // back for whichever test runs next.
        Game::GetSettings() = Game::Settings();
        fs::current_path(previous_);
    }

    // Starts the application on the settings file's text.
    bool Start(const std::string& settingsJson) {
        // The text goes through a real file and the real loader. If loading fails, the result is
        // false and the application is never initialised.
        vh::test::WriteFile("game_settings.json", settingsJson);
        Game::Settings settings;
        if (!settings.load("game_settings.json")) return false;
        return Game::InitApplication("window test", settings, 0, nullptr, {});
    }
    void Stop() {
        // This may run with nothing started: TearDown calls it again after a test has already
        // stopped, and after tests that never called Start. Hence the check on the initialised
        // flag.
        Game::AppState& state = Game::GetAppState();
        if (state.initialized) {
            state.running = false;
            Game::ShutdownApplication();
        }
        // The device goes before the window it presents to.
        Renderer::DestroyGraphicsDevice();
        Window::Destroy();
        VYR_ShutdownAudio();
        Game::ClearRunOnlySettings();
        Game::ResetAppStateForTests();
    }

    Value W(std::string_view function, const Args& args = {}) { return Call(api_, "window", function, args); }
    // Parses the file afresh on each call, so a check sees what reached the disk and not the
    // settings in memory. A missing or broken file makes the parse throw.
    static nlohmann::json Saved() { return nlohmann::json::parse(vh::test::ReadFile("game_settings.json")); }

    vh::test::TempDir dir_;
    fs::path previous_;
    Game::Scripting::HostApi api_;
    int screenWidth_ = 0, screenHeight_ = 0;
};

TEST_F(WindowModuleTest, ApplyingAModeResizesTheWindowAndDeviceAndSavesTheChoice) {
    // The 640 by 480 cases expect their size unchanged, so the screen has to be larger than that.
    ASSERT_GT(screenWidth_, 700);
    ASSERT_GT(screenHeight_, 500);
    struct Case {
        std::string_view name;
        std::string settings;
        std::int64_t mode, width, height;
        int wantWidth, wantHeight;  // of the window and the back buffer; -1: the screen's
        int savedWidth, savedHeight;
        bool borderless;
    };
    const std::string windowed = R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240})";
    const std::string fullScreen = R"({"videoMode": 1, "windowWidth": 320, "windowHeight": 240})";
    // The screen limits each side on its own. On a 1024 by 768 screen a request for 1280 by 720
    // gives 1024 by 720, and that clamped size is also the one saved.
    const std::vector<Case> cases = {
        {"full screen keeps the saved size", windowed, 2, 800, 600, -1, -1, 320, 240, true},
        {"size 0 takes the screen's", windowed, 0, 0, 0, -1, -1, -1, -1, false},
        {"too wide takes the screen's width", windowed, 0, 5000, 600, -1, 600, -1, 600, false},
        {"larger than this screen is clamped", windowed, 0, 1280, 720, std::min(1280, screenWidth_),
         std::min(720, screenHeight_), std::min(1280, screenWidth_), std::min(720, screenHeight_), false},
        {"a size that fits", windowed, 0, 640, 480, 640, 480, 640, 480, false},
        {"a size chosen after a full-screen start is saved", fullScreen, 0, 640, 480, 640, 480, 640, 480, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts the application anew from its own file, so the mode left by the case
        // before has no influence.
        ASSERT_TRUE(Start(c.settings));
        EXPECT_TRUE(W("applyVideoMode", {I(c.mode), I(c.width), I(c.height)}).asBool());
        const int wantWidth = c.wantWidth < 0 ? screenWidth_ : c.wantWidth;
        const int wantHeight = c.wantHeight < 0 ? screenHeight_ : c.wantHeight;
        EXPECT_TRUE(sameValue(W("getWidth"), I(wantWidth)));
        EXPECT_TRUE(sameValue(W("getHeight"), I(wantHeight)));
        EXPECT_TRUE(sameValue(W("getVideoMode"), I(c.mode)));
        const GraphicsDevice* device = Renderer::GetGraphicsDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->BackBufferWidth(), wantWidth);
        EXPECT_EQ(device->BackBufferHeight(), wantHeight);
        SDL_Window* native = Window::GetWindow()->handle;
        if (!c.borderless) {
            int w = 0, h = 0;
            SDL_GetWindowSize(native, &w, &h);
            EXPECT_EQ(w, wantWidth);
            EXPECT_EQ(h, wantHeight);
        }
        // SDL's desktop full-screen flag is made of several bits and includes the plain
        // full-screen bit. Only comparing the masked value with the whole constant tells the two
        // kinds apart.
        EXPECT_EQ((SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP,
                  c.borderless);

        const nlohmann::json saved = Saved();
        EXPECT_EQ(saved["videoMode"], c.mode);
        // For the full-screen case this is the 320 by 240 from the settings file, not the 800 by
        // 600 in the call.
        EXPECT_EQ(saved["windowWidth"], c.savedWidth < 0 ? screenWidth_ : c.savedWidth);
        EXPECT_EQ(saved["windowHeight"], c.savedHeight < 0 ? screenHeight_ : c.savedHeight);
        Stop();
    }
}

TEST_F(WindowModuleTest, TitleCursorAndDisplayModes) {
    ASSERT_TRUE(Start(R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240})"));
    EXPECT_TRUE(W("setTitle", {S("Ünïcode title")}).asBool());
    EXPECT_STREQ(SDL_GetWindowTitle(Window::GetWindow()->handle), "Ünïcode title");

    EXPECT_TRUE(W("setCursorVisible", {I(0)}).asBool());
    EXPECT_TRUE(W("setCursorVisible", {I(0)}).asBool());
    // The second hide changes nothing, so it must not reach the hook: two calls leave one entry.
    EXPECT_EQ(gCursorCalls, std::vector<bool>{false}) << "hidden with one call";
    // A number other than 0 or 1 still counts as visible, and the hook receives a plain true.
    EXPECT_TRUE(W("setCursorVisible", {I(7)}).asBool());
    EXPECT_EQ(gCursorCalls, (std::vector<bool>{false, true}));

    // The offscreen driver's list may well be empty; the answers outside it
    // hold whatever it holds.
    const std::int64_t count = W("getDisplayModeCount").asInt();
    EXPECT_GE(count, 0);
    // One before the list, one past its end, and 2^32, which would turn into index 0 if it were
    // cut to 32 bits.
    for (std::int64_t index : {std::int64_t{-1}, count, std::int64_t{1} << 32}) {
        SCOPED_TRACE(index);
        for (const char* field : {"getDisplayModeWidth", "getDisplayModeHeight", "getDisplayModeHz"})
            EXPECT_TRUE(sameValue(W(field, {I(index)}), I(0))) << field;
    }
    for (std::int64_t index = 0; index < count; ++index) {
        EXPECT_GE(W("getDisplayModeWidth", {I(index)}).asInt(), 640);
        EXPECT_GE(W("getDisplayModeHeight", {I(index)}).asInt(), 480);
    }

    float width = 0, height = 0;
    // Either output pointer may be null, so a caller can ask for one side alone.
    EXPECT_TRUE(api_.window.getSize(&width, nullptr));
    EXPECT_TRUE(api_.window.getSize(nullptr, &height));
    EXPECT_EQ(width, 320.0f);
    EXPECT_EQ(height, 240.0f);
}

TEST_F(WindowModuleTest, WithoutAWindow) {
    Game::Settings& settings = Game::GetSettings();
    settings.videoMode = 0;
    settings.windowWidth = -5;
    settings.windowHeight = 90;
    // With no window the sizes come from the settings: a negative width is reported as 0, while
    // the height of 90 comes through unchanged.
    EXPECT_TRUE(sameValue(W("getWidth"), I(0)));
    EXPECT_TRUE(sameValue(Call(api_, "engine", "getWindowHeight"), I(90)));
    EXPECT_FALSE(W("setTitle", {S("nobody sees this")}).asBool());
    EXPECT_FALSE(W("applyVideoMode", {I(0), I(640), I(480)}).asBool());
    EXPECT_TRUE(W("setCursorVisible", {I(0)}).asBool());
    // The call above succeeds, yet without a window it does not reach the hook.
    EXPECT_TRUE(gCursorCalls.empty());
    EXPECT_FALSE(fs::exists("game_settings.json")) << "nothing saved";
    // The refused mode change must not have put its 640 into the settings.
    EXPECT_EQ(settings.windowWidth, -5);
}

}  // namespace
