/*
 * Lists the modes of display 0, one entry per size, and reads the refresh rate of a window's
 * display. Asking for the count enumerates again into a list shared under a mutex, while reading
 * by index enumerates only if that list is empty. Callers ask for the count first, then walk the
 * indices.
 */
#include <algorithm>
#include <mutex>

#include <SDL2/SDL.h>

#include "platform/vyr_platform.h"
#include "platform/window.h"

namespace vh::platform {

std::vector<VYR_DisplayMode> BuildDisplayModeList(std::span<const RawDisplayMode> modes, int desktopBitsPerPixel) {
    std::vector<VYR_DisplayMode> list;
    for (const RawDisplayMode& m : modes) {
        if (m.bitsPerPixel != desktopBitsPerPixel || m.width < 640 || m.height < 480) continue;
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const VYR_DisplayMode& e) { return e.width == m.width && e.height == m.height; });
        // One entry per size, with the highest rate: 1920x1080 at 60 and then 144 Hz leaves a
        // single entry at 144.
        if (same != list.end())
            same->refreshRate = std::max(same->refreshRate, m.refreshRate);
        else
            list.push_back({m.width, m.height, m.refreshRate});
    }
    std::stable_sort(list.begin(), list.end(), [](const VYR_DisplayMode& a, const VYR_DisplayMode& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    return list;
}

namespace {

std::mutex gModesMutex;
std::vector<VYR_DisplayMode> gModes;

// The caller holds gModesMutex; std::mutex is not recursive, so locking it again here would be an
// error.
void EnumerateLocked() {
    gModes.clear();
    if (!EnsureVideoSubsystem()) return;
    SDL_DisplayMode desktop;
    const int desktopBpp = SDL_GetDesktopDisplayMode(0, &desktop) == 0 ? int(SDL_BITSPERPIXEL(desktop.format)) : 32;
    std::vector<RawDisplayMode> raw;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // A failed read ends the list but keeps the modes already gathered.
        if (SDL_GetDisplayMode(0, i, &mode) != 0) break;
        raw.push_back({mode.w, mode.h, mode.refresh_rate, int(SDL_BITSPERPIXEL(mode.format))});
    }
    gModes = BuildDisplayModeList(raw, desktopBpp);
}

}  // namespace
}  // namespace vh::platform

int VYR_GetDisplayModeCount() {
    std::lock_guard lock(vh::platform::gModesMutex);
    vh::platform::EnumerateLocked();
    return static_cast<int>(vh::platform::gModes.size());
}

bool VYR_GetDisplayMode(int index, int* width, int* height, int* hz) {
    std::lock_guard lock(vh::platform::gModesMutex);
    auto& modes = vh::platform::gModes;
    if (modes.empty()) vh::platform::EnumerateLocked();
    if (index < 0 || index >= static_cast<int>(modes.size())) return false;
    if (width) *width = modes[index].width;
    if (height) *height = modes[index].height;
    if (hz) *hz = modes[index].refreshRate;
    return true;
}

int VYR_GetRefreshRate(VYR_Window* window) {
    if (!window || !window->handle) return 0;
    const int display = SDL_GetWindowDisplayIndex(window->handle);
    SDL_DisplayMode mode;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    // A rate SDL does not know is 0, so callers must expect 0 even for a valid window.
    return std::max(mode.refresh_rate, 0);
}
