/*
 * Shows a modal SDL message box, hands the text to an installed hook, or only logs it under a
 * headless video driver. The hook is tried first, so it also runs when headless.
 */
#include "platform/message_box.h"

#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "core/log.h"

namespace vh::platform {
namespace {

MessageBoxFn gHook = nullptr;

bool HeadlessVideoDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL names no driver until its video subsystem is initialised, so the one requested in the
    // environment is checked instead.
    if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
    if (!caption) caption = "";
    if (!text) text = "";
    if (gHook) {
        gHook(caption, text, icon);
        return;
    }
    if (HeadlessVideoDriver()) {
        VYR_Log("Message box skipped (headless video driver): %s: %s", caption, text);
        return;
    }
    // An icon other than the two tested below is shown as an error.
    Uint32 flags = SDL_MESSAGEBOX_ERROR;
    if (icon == MessageBoxIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
    if (icon == MessageBoxIcon::Information) flags = SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0)
        VYR_LogError("Message box failed (%s): %s: %s", SDL_GetError(), caption, text);
}

void SetMessageBoxHook(MessageBoxFn hook) { gHook = hook; }

}  // namespace vh::platform
