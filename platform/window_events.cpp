// SDL event -> VYR_Event translation for created windows.
#include <cmath>
#include <cstring>

#include <SDL2/SDL.h>

#include "platform/key_map.h"
#include "platform/window.h"

namespace vh::platform {

WindowSystemHooks& WindowHooks();

namespace {

void Queue(VYR_Window& window, const VYR_Event& event) { window.events.push_back(event); }

VYR_Event MakeEvent(int32_t type) {
    VYR_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

void CaptureMouse(bool capture) {
    if (WindowHooks().captureMouse)
        WindowHooks().captureMouse(capture);
    else
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

// The first press captures the mouse so drags that leave the window still
// report; the last release frees it. A release with nothing held still frees
// it and never drives the count negative.
void PressStep(VYR_Window& window) {
    if (window.captureCount++ == 0) CaptureMouse(true);
}

void ReleaseStep(VYR_Window& window) {
    if (window.captureCount > 0) {
        if (--window.captureCount == 0) CaptureMouse(false);
    } else {
        CaptureMouse(false);
    }
}

void ResetCapture(VYR_Window& window) {
    window.captureCount = 0;
    CaptureMouse(false);
}

int ButtonNumber(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_RIGHT:
            return 3;
        default:
            return 0;  // extra buttons reach only attached windows
    }
}

// Alt, F10 and keys pressed while Alt (without Ctrl) is held are system keys;
// they belong to the window manager and give no key events.
bool IsSystemKey(int virtualKey, Uint16 mod) {
    if (virtualKey == 0x12 || virtualKey == 0x79) return true;
    return (mod & KMOD_ALT) && !(mod & KMOD_CTRL);
}

// A chord is read from the key's own event: typed faster than a frame, Ctrl
// may be up again before the frame looks at the keyboard.
int32_t ModifiersOf(Uint16 mod) {
    int32_t modifiers = 0;
    if (mod & KMOD_SHIFT) modifiers |= VYR_MOD_SHIFT;
    if (mod & KMOD_CTRL) modifiers |= VYR_MOD_CTRL;
    if (mod & KMOD_ALT) modifiers |= VYR_MOD_ALT;
    return modifiers;
}

// Length of the UTF-8 sequence starting at s (0 when malformed).
size_t Utf8SequenceLength(const unsigned char* s, uint32_t& codePoint) {
    const unsigned char c = s[0];
    size_t len;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        codePoint = c & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
    }
    return len;
}

void QueueText(VYR_Window& window, const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t avail = strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    size_t i = 0;
    while (i < avail) {
        uint32_t cp = 0;
        size_t len = Utf8SequenceLength(s + i, cp);
        if (len == 0 || i + len > avail) {
            ++i;  // a malformed byte is dropped, the rest still arrives
            continue;
        }
        if (cp >= 32) {  // control characters never arrive as text
            VYR_Event e = MakeEvent(VYR_EVENT_TEXT);
            std::memcpy(e.text.text, s + i, len);
            Queue(window, e);
        }
        i += len;
    }
}

}  // namespace

bool TranslateEvent(const SDL_Event& event, VYR_Window& window) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                // The window stays open; the application decides and destroys it.
                Queue(window, MakeEvent(VYR_EVENT_QUIT));
                return true;
            }
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ResetCapture(window);
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int vk = VirtualKeyFromScancode(event.key.keysym.scancode);
            if (vk == 0 || IsSystemKey(vk, event.key.keysym.mod)) return false;
            VYR_Event e = MakeEvent(event.type == SDL_KEYDOWN ? VYR_EVENT_KEY_DOWN : VYR_EVENT_KEY_UP);
            e.key.key = vk;  // auto-repeat queues another key-down
            e.key.modifiers = ModifiersOf(event.key.keysym.mod);
            Queue(window, e);
            return false;
        }
        case SDL_TEXTINPUT:
            QueueText(window, event.text.text);
            return false;
        case SDL_MOUSEMOTION: {
            VYR_Event e = MakeEvent(VYR_EVENT_MOUSE_MOVE);
            e.mouseMove.x = event.motion.x;
            e.mouseMove.y = event.motion.y;
            e.mouseMove.dx = event.motion.xrel;
            e.mouseMove.dy = event.motion.yrel;
            Queue(window, e);
            return false;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = ButtonNumber(event.button.button);
            if (button == 0) return false;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            VYR_Event e = MakeEvent(down ? VYR_EVENT_MOUSE_DOWN : VYR_EVENT_MOUSE_UP);
            e.mouseButton.x = event.button.x;
            e.mouseButton.y = event.button.y;
            e.mouseButton.button = button;
            Queue(window, e);
            if (down)
                PressStep(window);
            else
                ReleaseStep(window);
            return false;
        }
        case SDL_MOUSEWHEEL: {
            float notches = event.wheel.preciseY;
            if (notches == 0.0f) notches = static_cast<float>(event.wheel.y);
            // A purely horizontal wheel gives nothing.
            if (notches == 0.0f && (event.wheel.preciseX != 0.0f || event.wheel.x != 0)) return false;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            VYR_Event e = MakeEvent(VYR_EVENT_MOUSE_WHEEL);
            e.mouseWheel.wheelX = 0;
            // Whole notches only, truncated toward zero: half a notch reads as 0.
            e.mouseWheel.wheelY = static_cast<int32_t>(std::trunc(notches));
            e.mouseWheel.x = event.wheel.mouseX;
            e.mouseWheel.y = event.wheel.mouseY;
            Queue(window, e);
            return false;
        }
        default:
            return false;
    }
}

}  // namespace vh::platform
