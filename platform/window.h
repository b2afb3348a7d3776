#pragma once
// Window and event queue internals. The flat VYR_ functions are declared in
// platform/vyr_platform.h; this header is for the platform layer and its tests.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/vyr_types.h"

struct SDL_Window;
union SDL_Event;

struct VYR_Window {
    int32_t width = 0;  // client size asked for; full screen does not change it
    int32_t height = 0;
    std::string title;
    SDL_Window* handle = nullptr;
    std::deque<VYR_Event> events;  // unbounded FIFO, polled once per frame
    int32_t captureCount = 0;      // buttons held since the capture was last released
    bool attached = false;         // nothing attaches to foreign windows on this platform
    bool cursorVisible = true;
    // The move event VYR_PollEvent handed out last, while it is the last event
    // handed out and its motion has not been taken (VYR_TakeMouseMotion).
    bool moveUntaken = false;
    VYR_Event lastMove{};
};

namespace vh::platform {

// Calls that reach the desktop beyond the event queue; tests count them.
struct WindowSystemHooks {
    void (*showCursor)(bool visible) = nullptr;    // null: SDL_ShowCursor
    void (*captureMouse)(bool capture) = nullptr;  // null: SDL_CaptureMouse
};
void SetWindowSystemHooks(WindowSystemHooks hooks);

// Turns one SDL event addressed to the window into queued VYR_Events.
// Returns true when it queued a quit event for a close request.
bool TranslateEvent(const SDL_Event& event, VYR_Window& window);

// A display mode as the system reports it.
struct RawDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    int bitsPerPixel = 0;
};

// Keeps modes of the desktop's colour depth and at least 640x480, one entry
// per size with its highest refresh rate, sorted by width, then height.
std::vector<VYR_DisplayMode> BuildDisplayModeList(std::span<const RawDisplayMode> modes, int desktopBitsPerPixel);

// Starts SDL's video subsystem once for the process; false when it cannot.
bool EnsureVideoSubsystem();

}  // namespace vh::platform
