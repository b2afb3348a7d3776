/*
 * Passes text to and from SDL's clipboard, refusing while the video subsystem is down.
 */
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

bool VYR_SetClipboardText(const char* text) {
    if (!text || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_SetClipboardText(text) == 0;
}

std::string VYR_GetClipboardText() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return {};
    char* raw = SDL_GetClipboardText();  // never null in SDL 2.26, empty on failure
    if (!raw) return {};
    // Copied first, because SDL owns the buffer until SDL_free.
    std::string text(raw);
    SDL_free(raw);
    return text;
}
