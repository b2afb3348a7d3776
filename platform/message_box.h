#pragma once
// Modal message boxes. Under a headless video driver ("offscreen", "dummy") a
// box would block forever with nobody to click it, so the text is only logged.

namespace vh::platform {

enum class MessageBoxIcon { Error, Warning, Information };

using MessageBoxFn = void (*)(const char* caption, const char* text, MessageBoxIcon icon);

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon);
// Replaces what ShowMessageBox does (tests); null restores the SDL box.
void SetMessageBoxHook(MessageBoxFn hook);

}  // namespace vh::platform
