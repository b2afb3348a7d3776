#pragma once
// The blocking script dialogs behind `ui.confirm`, `ui.confirm3`,
// `ui.promptText`, `ui.twoInputDialog`, `ui.comboDialog`,
// `ui.colorPickerDialog`, `ui.openFileDialog` and `ui.saveFileDialog`. Each runs its own frame loop (see dialog_loop.h)
// until the user answers and returns the answer; closing the game window cancels the dialog, and that close is
// consumed, so the game keeps running.
//
// Without a host, a game window or a graphics device, or when too many
// dialogs are already open inside one another, a call returns its fallback
// result at once and shows nothing (given with each call below), which is
// also the answer of a cancelled dialog unless said otherwise.
//
// Main thread only. The layer may be null: the host's windows are then drawn
// beneath the dialog instead of the whole game.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/file_dialog.h"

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

// The two fields under a message, with a row of buttons whose labels the
// ";"-separated list names (blank pieces dropped; none at all gives "OK").
// Answers "index|first|second", the fields as typed, "|" included. Closing
// the window answers the last button's index with the fields' texts; the
// fallback and a quit give that index with two empty texts.
std::string ScriptUiTwoInputDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                        std::string_view title, std::string_view message, std::string_view firstLabel,
                                        std::string_view firstText, std::string_view secondLabel,
                                        std::string_view secondText, std::string_view buttonList);

// Two dropdowns, "A" and "B", filled from ";"-separated item lists (an empty
// list shows "(none)"), with a button for each non-empty label answering 0,
// 1 or 2. Answers "index|first|second" with the selected indices. Closing the
// window answers the last non-empty label's index (0 when all are empty: the
// window's close is then the only way out). Fallback "2|0|0".
std::string ScriptUiComboDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                                     std::string_view message, std::string_view firstItems,
                                     std::string_view secondItems, std::string_view label0, std::string_view label1,
                                     std::string_view label2);

// The colour picker with an alpha row and a hexadecimal field, starting at
// the given "#RRGGBB" or "#RRGGBBAA" (opaque white when it does not parse).
// "OK" answers "#RRGGBBAA" in upper case; "Cancel", a quit and the fallback
// give no text.
std::optional<std::string> ScriptUiColorPickerDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                          std::string_view title, std::string_view initialColorText);

// The toolkit's file dialog ("Open" or "Save"), showing the files whose
// extensions the filter text lists (see ParseFileFilters), starting in the
// directory the last dialog of the same mode ended in. Answers the chosen
// path, which need not exist; "Cancel", a quit and the fallback give no text.
// When the first directory cannot be listed, the listing's
// std::filesystem::filesystem_error is thrown before the dialog shows.
std::optional<std::string> ScriptUiFileDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                   VYR::UIFileDialog::Mode mode, std::string_view title,
                                                   std::string_view filterText);

}  // namespace BrackwenFrameWork
