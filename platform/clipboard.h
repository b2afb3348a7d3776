#pragma once
// The system clipboard as UTF-8 text. Main thread only; the video subsystem
// must be up (a window has been created), otherwise both calls fail quietly.

#include <string>

// Replaces the clipboard text; false when the system refused it (nothing
// changed then). A null text is refused.
bool VYR_SetClipboardText(const char* text);
// The clipboard text; empty when there is none or it cannot be read.
std::string VYR_GetClipboardText();
