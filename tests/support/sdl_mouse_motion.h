#pragma once
// A mouse motion as SDL delivers it, pushed onto SDL's queue: where the
// cursor now is and how far it moved since the previous report. SDL's own
// mouse state is not touched by pushed events.

#include <SDL2/SDL.h>

namespace vh::test {

inline void PushSdlMouseMotion(Uint32 windowId, int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

}  // namespace vh::test
