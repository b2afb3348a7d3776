#pragma once
// The blocking script dialogs behind `ui.confirm`, `ui.confirm3` and
// `ui.promptText`. Each runs its own frame loop (see dialog_loop.h) until the
// user answers and returns the answer; closing the game window cancels the
// dialog, and that close is consumed, so the game keeps running.
//
// Without a host, a game window or a graphics device, or when too many
// dialogs are already open inside one another, a call returns its fallback
// result at once and shows nothing: false, 2 and no text respectively, which
// are also the answers of a cancelled dialog.
//
// Main thread only. The layer may be null: the host's windows are then drawn
// beneath the dialog instead of the whole game.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Game {
class UILayer;
namespace Scripting {
class ScriptUiHost;
}  // namespace Scripting
}  // namespace Game

namespace BrackwenFrameWork {

// "OK" answers true, "Cancel" false.
bool ScriptUiConfirmModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                          std::string_view message);

// The index (0, 1, 2) of the pressed button; labels are used as given, an
// empty one still makes a button.
int64_t ScriptUiConfirm3Modal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                              std::string_view message, std::string_view label0, std::string_view label1,
                              std::string_view label2);

// The field's text after "OK" (possibly empty); no text after "Cancel".
std::optional<std::string> ScriptUiPromptTextModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                   std::string_view title, std::string_view label,
                                                   std::string_view initialText);

}  // namespace BrackwenFrameWork
