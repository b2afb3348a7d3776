#pragma once
// The themes a script can choose with ui.setTheme: "dark", "light", "jrpg",
// "transparent" and "bright". The last three are the dark theme with a few
// colours and border widths changed.

#include <optional>
#include <string_view>

#include "ui/theme.h"

namespace Game::Scripting {
class ScriptUiHost;
}

namespace BrackwenFrameWork {

// The preset's theme as it stands before the current theme's frame settings
// and fonts are carried into it; nothing for a name that is no preset (the
// names are case-sensitive).
std::optional<VYR::UITheme> ScriptUiThemePreset(std::string_view name);

// ui.setTheme: makes the preset current with the current frame settings and
// the host's fonts, and re-themes every view of the host. False, changing
// nothing, without a host (no log line) or for an unknown name (one line).
bool ApplyScriptUiTheme(Game::Scripting::ScriptUiHost* host, std::string_view name);

}  // namespace BrackwenFrameWork
