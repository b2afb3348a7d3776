// Window lifetime, the message pump and the window operations of the flat
// interface. Everything here runs on the main thread.
#include "platform/window.h"

#include <algorithm>

#include <SDL2/SDL.h>

#include "core/log.h"
#include "platform/message_box.h"
#include "platform/vyr_platform.h"

namespace vh::platform {

WindowSystemHooks& WindowHooks() {
    static WindowSystemHooks hooks;
    return hooks;
}

void SetWindowSystemHooks(WindowSystemHooks hooks) { WindowHooks() = hooks; }

bool EnsureVideoSubsystem() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        VYR_LogError("SDL video init failed: %s", SDL_GetError());
        return false;
    }
    return true;
}

namespace {

// Windows of this thread, for routing events by window id.
std::vector<VYR_Window*> gWindows;
// Destroying a window posts the quit message: the next pump takes it and
// returns false, which ends the main loop.
bool gQuitPosted = false;

bool IsLive(const VYR_Window* window) { return std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end(); }

Uint32 EventWindowId(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            return 0;
    }
}

// Events that name a window go to it; those that do not (synthetic ones, the
// process-wide quit) go to the window being pumped.
VYR_Window* RouteTarget(const SDL_Event& e, VYR_Window* pumped) {
    const Uint32 id = EventWindowId(e);
    if (id != 0) {
        for (VYR_Window* w : gWindows)
            if (w->handle && SDL_GetWindowID(w->handle) == id) return w;
        if (e.type == SDL_WINDOWEVENT) return nullptr;  // a window we do not own
    }
    if (IsLive(pumped)) return pumped;
    return gWindows.empty() ? nullptr : gWindows.front();
}

void OuterBorders(SDL_Window* handle, int& top, int& left, int& bottom, int& right) {
    top = left = bottom = right = 0;
    if (SDL_GetWindowBordersSize(handle, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
}

void ShowCursorNow(bool visible) {
    if (WindowHooks().showCursor)
        WindowHooks().showCursor(visible);
    else
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace
}  // namespace vh::platform

using namespace vh::platform;

VYR_Window* VYR_CreateWindow(const char* title, int width, int height) {
    if (!title) {
        VYR_LogError("VYR_CreateWindow: null title");
        return nullptr;
    }
    if (!EnsureVideoSubsystem()) {
        ShowMessageBox("Error!", "Window Creation Failed!", MessageBoxIcon::Warning);
        return nullptr;
    }
    // The device draws straight into the window's surface when it has what the
    // device's own framebuffers have (alpha, depth, stencil); a window without
    // them still opens, and the device then renders offscreen and copies.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    auto surfaceBits = [](int alpha, int depth, int stencil) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    };

    SDL_Window* handle = nullptr;
    if (width > 0 && height > 0) {
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        surfaceBits(8, 24, 8);
        handle = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
        if (!handle) {
            surfaceBits(0, 0, 0);
            handle = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
        }
    }
    if (!handle) {
        VYR_LogError("VYR_CreateWindow: %s", width > 0 && height > 0 ? SDL_GetError() : "bad size");
        ShowMessageBox("Error!", "Window Creation Failed!", MessageBoxIcon::Warning);
        return nullptr;
    }
    auto* window = new VYR_Window;
    window->width = width;
    window->height = height;
    window->title = title;
    window->handle = handle;
    gWindows.push_back(window);

    SDL_ShowWindow(handle);
    SDL_RaiseWindow(handle);
    SDL_StartTextInput();
    return window;
}

void VYR_DestroyWindow(VYR_Window* window) {
    if (!window) return;
    std::erase(gWindows, window);
    if (window->captureCount > 0) SDL_CaptureMouse(SDL_FALSE);
    if (window->handle) {
        SDL_DestroyWindow(window->handle);
        gQuitPosted = true;
    }
    delete window;  // events still queued are dropped with it
}

bool VYR_PumpMessages(VYR_Window* window) {
    if (!window) return false;
    if (gQuitPosted) {
        gQuitPosted = false;  // taken; later events stay queued in SDL
        return false;
    }
    // A real close request arrives as the window's close event followed by
    // SDL's own quit for the last window; together they are one quit event.
    bool closeQueued = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        VYR_Window* target = RouteTarget(e, window);
        if (!target) continue;
        if (e.type == SDL_QUIT) {
            if (closeQueued) {
                closeQueued = false;
                continue;
            }
            VYR_Event quit{};
            quit.type = VYR_EVENT_QUIT;
            target->events.push_back(quit);
            continue;
        }
        if (TranslateEvent(e, *target)) closeQueued = true;
    }
    return true;
}

bool VYR_PollEvent(VYR_Window* window, VYR_Event* out) {
    if (!window || !out || window->events.empty()) return false;
    *out = window->events.front();
    window->events.pop_front();
    window->moveUntaken = out->type == VYR_EVENT_MOUSE_MOVE;
    if (window->moveUntaken) window->lastMove = *out;
    return true;
}

bool VYR_TakeMouseMotion(VYR_Window* window, int x, int y, int* outDx, int* outDy) {
    if (!window || !window->moveUntaken) return false;
    const VYR_Event& move = window->lastMove;
    if (move.mouseMove.x != x || move.mouseMove.y != y) return false;
    window->moveUntaken = false;
    if (outDx) *outDx = move.mouseMove.dx;
    if (outDy) *outDy = move.mouseMove.dy;
    return true;
}

void VYR_RunMainLoop(VYR_Window* window, int (*frame)(void* userData), void* userData) {
    while (VYR_PumpMessages(window)) {
        if (frame && frame(userData) == 0) break;
    }
}

void* VYR_GetWindowHandle(VYR_Window* window) { return window ? window->handle : nullptr; }

void VYR_GetWindowRect(VYR_Window* window, VYR_Rect* out) {
    if (!window || !out || !window->handle) return;
    int x = 0, y = 0, w = 0, h = 0, top, left, bottom, right;
    SDL_GetWindowPosition(window->handle, &x, &y);
    SDL_GetWindowSize(window->handle, &w, &h);
    OuterBorders(window->handle, top, left, bottom, right);
    out->x = static_cast<float>(x - left);
    out->y = static_cast<float>(y - top);
    out->width = static_cast<float>(w + left + right);
    out->height = static_cast<float>(h + top + bottom);
}

void VYR_SetWindowTitle(VYR_Window* window, const char* title) {
    if (!window || !title) return;
    window->title = title;
    if (window->handle) SDL_SetWindowTitle(window->handle, title);
}

void VYR_SetWindowPosition(VYR_Window* window, int x, int y) {
    if (!window || !window->handle) return;
    int top, left, bottom, right;
    OuterBorders(window->handle, top, left, bottom, right);
    SDL_SetWindowPosition(window->handle, x + left, y + top);
}

void VYR_SetWindowSize(VYR_Window* window, int width, int height) {
    if (!window) return;
    window->width = width;
    window->height = height;
    if (window->handle && width > 0 && height > 0) SDL_SetWindowSize(window->handle, width, height);
}

void VYR_SetFullscreen(VYR_Window* window, int on) {
    if (!window || !window->handle) return;
    if (on) {
        SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(window->handle, 0);
    if (window->width > 0 && window->height > 0) SDL_SetWindowSize(window->handle, window->width, window->height);
    // Centred on the primary screen; a window larger than the screen sits at 0.
    int x = (VYR_GetScreenMetric(0) - window->width) / 2;
    int y = (VYR_GetScreenMetric(1) - window->height) / 2;
    if (x < 1) x = 0;
    if (y < 1) y = 0;
    VYR_SetWindowPosition(window, x, y);
}

void VYR_SetCursorVisible(VYR_Window* window, int visible) {
    if (!window) return;
    const bool want = visible != 0;
    if (want == window->cursorVisible) return;
    window->cursorVisible = want;
    ShowCursorNow(want);
}

bool VYR_CenterMouseCursor(VYR_Window* window, int* outX, int* outY) {
    if (!window || !window->handle) return false;
    VYR_Rect rect{};
    VYR_GetWindowRect(window, &rect);
    // Half the outer size, measured from the client origin.
    const int cx = static_cast<int>(rect.width * 0.5f);
    const int cy = static_cast<int>(rect.height * 0.5f);
    SDL_WarpMouseInWindow(window->handle, cx, cy);
    if (outX) *outX = cx;
    if (outY) *outY = cy;
    return true;
}

int VYR_GetScreenMetric(int which) {
    if (which != 0 && which != 1) return 0;
    if (!EnsureVideoSubsystem()) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    return which == 0 ? mode.w : mode.h;
}
