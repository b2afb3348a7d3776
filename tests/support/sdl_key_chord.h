#pragma once
// Key presses as SDL delivers them, pushed onto SDL's queue so that they all
// arrive in one pump: each key event carries the modifiers SDL reports for
// it, while SDL's keyboard state (never touched by pushed events) shows
// nothing held.

#include <SDL2/SDL.h>

namespace vh::test {

inline void PushSdlKey(Uint32 windowId, Uint32 type, SDL_Scancode scancode, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = windowId;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Ctrl down, A down, A up, Ctrl up, then Backspace: select everything and
// delete it, typed faster than a frame.
inline void PushSelectAllThenBackspace(Uint32 windowId) {
    PushSdlKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    PushSdlKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL);
    PushSdlKey(windowId, SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL);
    PushSdlKey(windowId, SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
    PushSdlKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, KMOD_NONE);
    PushSdlKey(windowId, SDL_KEYUP, SDL_SCANCODE_BACKSPACE, KMOD_NONE);
}

}  // namespace vh::test
