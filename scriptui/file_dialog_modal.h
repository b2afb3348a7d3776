#pragma once
// The script file dialog's pieces: the filter text reader and the
// directories remembered per mode for the rest of the process. The blocking
// call is declared in script_ui_dialogs.h. Main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

// "description|patterns|description|patterns..." or one pattern list: the
// extensions to show, each starting with ".", lower case, sorted, without
// duplicates. Empty means every file (also when any list holds "*" or "*.*").
std::vector<std::string> ParseFileFilters(std::string_view filterText);
// One pattern list (tokens split at blanks, ",", ";" and "|"): appends the
// ".ext" and "*.ext" tokens, sets acceptAll for "*" and "*.*", ignores the
// rest.
void ParseFilterPatterns(std::string_view patternList, std::vector<std::string>& out, bool& acceptAll);

// The directory the next open (mode 0) or save dialog starts in; empty when
// none is remembered.
std::string RememberedFileDialogDirectory(int mode);
// Forgets both: a fresh process, for tests.
void ForgetFileDialogDirectories();

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal
