/*
 * Lets the user pick a path in the toolkit's file dialog while a modal loop runs, and turns a
 * script's filter text into a list of extensions. ScriptUiFileDialogModal opens a DialogSession,
 * gives a FileDialogController the title, the parsed filters and the remembered directory, and
 * runs it through RunController. Afterwards it stores the directory the dialog ended in for the
 * next call of the same kind. The two remembered directories are process-wide strings, held in
 * memory only.
 */
#include "scriptui/file_dialog_modal.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/ascii_text.h"
#include "scriptui/dialog_controllers.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/script_ui_dialogs.h"
#include "ui/file_dialog.h"
#include "ui/window.h"

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {
namespace {

namespace fs = std::filesystem;

std::string gLastOpenDirectory;
std::string gLastSaveDirectory;

// Returns a reference so that the modal call can read and later overwrite the same string. Any
// mode other than 0 shares the save directory.
std::string& Remembered(int mode) { return mode == 0 ? gLastOpenDirectory : gLastSaveDirectory; }

// The toolkit's file dialog in a full-screen container of its own.
class FileDialogController : public VYR::UIFileDialog {
public:
    FileDialogController(Mode mode, float width, float height)
        : UIFileDialog(mode), containerWidth_(width), containerHeight_(height) {}
    ~FileDialogController() override = default;

    // Calls UIModelDialogController's version directly, passing over UIFileDialog, then stretches
    // the view over the screen size given at construction.
    void LoadView() override {
        UIModelDialogController::LoadView();
        if (view_) view_->SetFrame({0, 0, containerWidth_, containerHeight_});
    }
    void ViewDidLoad() override {
        UIFileDialog::ViewDidLoad();
        LayoutDialog();
    }

private:
    float containerWidth_ = 0;
    float containerHeight_ = 0;
};

// The error_code overloads turn a failed lookup into false instead of an exception, so a
// remembered directory that has since been deleted is simply passed over.
bool UsableDirectory(const std::string& directory) {
    std::error_code ec;
    return !directory.empty() && fs::exists(directory, ec) && !ec && fs::is_directory(directory, ec) && !ec;
}

}  // namespace

// For example, "*.PNG;(.jpg) txt" appends ".png" and ".jpg" and drops "txt", which has no leading
// dot. An empty list changes neither output, and acceptAll is never set back to false, so one flag
// can serve several lists.
void ParseFilterPatterns(std::string_view patternList, std::vector<std::string>& out, bool& acceptAll) {
    std::string lowered = vh::core::ToLowerAscii(patternList);
    if (lowered.empty()) return;
    if (lowered == "*.*" || lowered == "*") {
        acceptAll = true;
        return;
    }
    constexpr std::string_view kSeparators = "\t\n\r ,;|";
    size_t start = 0;
    while (start < lowered.size()) {
        // With no separator left, npos is cut to the text's length; start then lands one past the
        // end and the loop stops after this last token.
        const size_t end = std::min(lowered.find_first_of(kSeparators, start), lowered.size());
        std::string token = lowered.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        // Parentheses go before the wildcard test, so "(*.*)" counts as "*.*". A token of
        // parentheses alone becomes empty here, hence the second empty test below.
        std::erase_if(token, [](char c) { return c == '(' || c == ')'; });
        if (token == "*.*" || token == "*") {
            acceptAll = true;
            continue;
        }
        if (token.size() > 1 && token.starts_with("*.")) token.erase(0, 1);
        if (!token.empty() && token.front() == '.') out.push_back(std::move(token));
    }
}

std::vector<std::string> ParseFileFilters(std::string_view filterText) {
    std::vector<std::string> out;
    bool acceptAll = false;
    if (!filterText.empty() && filterText.find('|') != std::string_view::npos) {
        // Descriptions and pattern lists alternate; only the lists count.
        size_t start = 0;
        // Odd pieces are the pattern lists: "Images|*.png;*.jpg|Text|*.txt" reads pieces 1 and 3
        // and ends as ".jpg", ".png", ".txt". The exit is in the middle so that the last piece,
        // which no "|" follows, is still read.
        for (size_t piece = 0;; ++piece) {
            const size_t end = filterText.find('|', start);
            const std::string_view text =
                filterText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (piece % 2 == 1) ParseFilterPatterns(text, out, acceptAll);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    } else {
        ParseFilterPatterns(filterText, out, acceptAll);
    }
    // Waits until every list is read, because a wildcard in one list also cancels extensions found
    // in the others.
    if (acceptAll) out.clear();
    std::sort(out.begin(), out.end());
    // unique removes only neighbouring duplicates, so it relies on the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string RememberedFileDialogDirectory(int mode) { return Remembered(mode); }

void ForgetFileDialogDirectories() {
    gLastOpenDirectory.clear();
    gLastSaveDirectory.clear();
}

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal

namespace BrackwenFrameWork {

std::optional<std::string> ScriptUiFileDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                   VYR::UIFileDialog::Mode mode, std::string_view title,
                                                   std::string_view filterText) {
    namespace internal = ScriptUiModalDialogsInternal;
    std::string& remembered = internal::Remembered(static_cast<int>(mode));
    // The dialog uses the theme's fonts, which the session loads.
    internal::DialogSession session(host, false);
    if (!session.Ready()) return std::nullopt;

    bool done = false, chosen = false;
    std::string chosenPath;
    // Declared after done, chosen and chosenPath, which its callbacks capture by reference, so it
    // is destroyed before them even when an exception leaves the function.
    auto controller =
        std::make_unique<internal::FileDialogController>(mode, session.ScreenWidth(), session.ScreenHeight());
    internal::FileDialogController* dialog = controller.get();
    dialog->SetTitle(std::string(title));
    // Lists the process's directory: an error there reaches the caller.
    dialog->SetFilters(internal::ParseFileFilters(filterText));
    if (internal::UsableDirectory(remembered)) {
        // A directory can exist and still refuse to be listed, for instance for lack of
        // permission, so the check above does not make this catch needless.
        try {
            dialog->SetDirectory(remembered);
        } catch (const std::filesystem::filesystem_error&) {
            // Starts in its own default directory instead.
        }
    }
    dialog->onFileChosen = [&](const std::string& path) {
        done = true;
        chosen = true;
        chosenPath = path;
    };
    dialog->onCancel = [&] {
        done = true;
        chosen = false;
        chosenPath.clear();
    };
    // Any other end discards a path that onFileChosen may already have stored.
    if (internal::RunController(session, layer, *dialog, done) != internal::DialogEnd::Answered) {
        chosen = false;
        chosenPath.clear();
    }
    session.RestorePreviousWindow();

    // A path the user picks is a real file-system path: on this platform
    // only "/" separates its names.
    if (chosen && !chosenPath.empty()) {
        // "/home/a/b.txt" remembers "/home/a"; a bare "b.txt" has no parent and leaves the
        // remembered directory as it was.
        const std::string parent = std::filesystem::path(chosenPath).parent_path().string();
        if (!parent.empty()) remembered = parent;
    } else {
        // A cancelled dialog also moves the starting point, to the directory it last showed. This
        // must be read before the controller is destroyed.
        const std::string shown = dialog->GetCurrentDirectory();
        if (!shown.empty()) remembered = shown;
    }
    controller.reset();
    if (!chosen) return std::nullopt;
    return chosenPath;
}

}  // namespace BrackwenFrameWork
