#include <climits>
#include <cstdint>
#include <string>

#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "platform/vyr_platform.h"

// The "window" module. The window mode lives in the window and in the
// settings record; applying a mode saves the settings at once, so the next
// start begins in the mode last applied.
namespace Window {

namespace {

struct WindowSize {
    int width = 0;
    int height = 0;
};

// Full-screen modes cover the screen whatever the stored size says.
WindowSize CurrentSize() {
    const Game::Settings& settings = Game::GetSettings();
    WindowSize size{settings.windowWidth, settings.windowHeight};
    if (settings.videoMode != 0) size = {VYR_GetScreenMetric(0), VYR_GetScreenMetric(1)};
    if (size.width < 0) size.width = 0;
    if (size.height < 0) size.height = 0;
    return size;
}

// One field of display mode index; 0 outside the list.
template <typename Pick>
std::int64_t DisplayModeField(std::int64_t index, Pick pick) {
    // Checked before narrowing: index 2^32 must not read entry 0.
    if (index < 0 || index > INT32_MAX) return 0;
    int width = 0, height = 0, hz = 0;
    if (!VYR_GetDisplayMode(static_cast<std::int32_t>(index), &width, &height, &hz)) return 0;
    return pick(width, height, hz);
}

bool ApplyVideoMode(std::int32_t mode, std::int32_t width, std::int32_t height) {
    VYR_Window* window = GetWindow();
    if (!window) return false;
    const int screenWidth = VYR_GetScreenMetric(0);
    const int screenHeight = VYR_GetScreenMetric(1);
    int newWidth = screenWidth;
    int newHeight = screenHeight;
    if (mode == 0) {
        if (width > 0 && width <= screenWidth) newWidth = width;
        if (height > 0 && height <= screenHeight) newHeight = height;
        VYR_SetWindowSize(window, newWidth, newHeight);
        VYR_SetFullscreen(window, 0);
    } else {
        VYR_SetFullscreen(window, mode);
    }
    if (GraphicsDevice* device = Renderer::GetGraphicsDevice()) VYR_ResizeGraphicsDevice(device, newWidth, newHeight);

    Game::Settings& settings = Game::GetSettings();
    settings.videoMode = mode;
    if (mode == 0) {
        settings.windowWidth = newWidth;
        settings.windowHeight = newHeight;
        // A start in full screen made the screen's size run-only; the size
        // chosen here is the user's and belongs in the file.
        Game::ReleaseRunOnlySetting("windowWidth");
        Game::ReleaseRunOnlySetting("windowHeight");
    }
    Game::PersistSettings();
    return true;
}

}  // namespace

void AttachHostApi(Game::Scripting::HostApiWindow& api) {
    api.getSize = [](float* width, float* height) {
        const WindowSize size = CurrentSize();
        if (width) *width = static_cast<float>(size.width);
        if (height) *height = static_cast<float>(size.height);
        return true;
    };
    api.getWidth = []() -> std::int64_t { return CurrentSize().width; };
    api.getHeight = []() -> std::int64_t { return CurrentSize().height; };
    api.setTitle = [](std::string_view title) {
        VYR_Window* window = GetWindow();
        if (!window) return false;
        VYR_SetWindowTitle(window, std::string(title).c_str());
        return true;
    };
    api.setCursorVisible = [](bool visible) {
        VYR_SetCursorVisible(GetWindow(), visible ? 1 : 0);
        return true;
    };
    api.getDisplayModeCount = []() -> std::int64_t { return VYR_GetDisplayModeCount(); };
    api.getDisplayModeWidth = [](std::int64_t index) {
        return DisplayModeField(index, [](int width, int, int) { return width; });
    };
    api.getDisplayModeHeight = [](std::int64_t index) {
        return DisplayModeField(index, [](int, int height, int) { return height; });
    };
    api.getDisplayModeHz = [](std::int64_t index) {
        return DisplayModeField(index, [](int, int, int hz) { return hz; });
    };
    api.getVideoMode = []() -> std::int64_t { return Game::GetSettings().videoMode; };
    api.applyVideoMode = [](std::int64_t mode, std::int64_t width, std::int64_t height) {
        return ApplyVideoMode(static_cast<std::int32_t>(mode), static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height));
    };
}

}  // namespace Window
