/*
 * Lets the user walk through directories and settle on a path. The picker reads a directory into
 * entries_, serves those entries to the table as its data source and delegate, and keeps the name
 * field and fileName_ in step. A double click and the dialog's confirm button both resolve
 * fileName_ against the current directory: a directory is entered, anything else goes to
 * onFileChosen, and then the dialog is dismissed. Moves the user makes run inside
 * KeepingStateOnError, which brings back the earlier directory, entries and name when the file
 * system throws.
 */
#include "ui/file_dialog.h"

#include <algorithm>
#include <system_error>

#include "core/ascii_text.h"
#include "core/log.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace VYR {

namespace fs = std::filesystem;

using vh::core::ToLowerAscii;

// ---------------------------------------------------------------- picker

UIFilePickerContent::UIFilePickerContent() {
    std::error_code ec;
    // With the error code, a failure leaves an empty path instead of throwing out of the
    // constructor.
    currentDirectory_ = fs::current_path(ec);
}

UIFilePickerContent::~UIFilePickerContent() {
    // The table may outlive the picker in a tree that is not yet torn down.
    if (tableView_) {
        tableView_->SetDataSource(nullptr);
        tableView_->SetDelegate(nullptr);
    }
}

void UIFilePickerContent::ViewDidLoad() {
    UIViewController::ViewDidLoad();
    if (!view_) return;
    const UITheme& t = *UITheme::Current();
    VYR_Font* bodyFont = font_ ? font_ : t.defaultFont;
    // A font set on the picker wins, then the theme's header font, then its default. The result
    // can still be null, hence the test before it is used.
    VYR_Font* headerFont = font_ ? font_ : (t.headerFont ? t.headerFont : t.defaultFont);
    const float pad = t.padding;
    view_->SetFrame({0, 0, t.filePickerWidth, t.filePickerHeight});
    view_->SetBackgroundColor(t.windowBackground);
    const float width = t.filePickerWidth, height = t.filePickerHeight;

    upButton_ = new UIButton();
    upButton_->SetTitle("^");
    if (bodyFont) upButton_->SetFont(bodyFont);
    upButton_->SetFrame({pad, pad, t.filePickerUpButtonWidth, t.controlHeight});
    upButton_->onClick = [this](UIControl*) { GoUp(); };
    view_->AddSubview(upButton_);

    pathLabel_ = new UILabel();
    const float labelX = pad + t.filePickerUpButtonWidth + 5;
    // The label's middle lines up with the up button's: with control height 24, padding 8 and
    // title bar height 20 it starts at 10, and both are centred on 20.
    pathLabel_->SetFrame(
        {labelX, t.controlHeight / 2 + pad - t.titleBarHeight / 2, width - labelX - pad, t.titleBarHeight});
    pathLabel_->SetText(GetCurrentDirectory());
    if (headerFont) pathLabel_->SetFont(headerFont);
    view_->AddSubview(pathLabel_);

    fileNameInput_ = new UITextInput();
    // Centres the field in the footer: height 400, footer 40 and input 24 put it at 368.
    fileNameInput_->SetFrame({pad, height - t.filePickerFooterHeight + (t.filePickerFooterHeight - t.inputHeight) / 2,
                              width - 2 * pad, t.inputHeight});
    if (bodyFont) fileNameInput_->SetFont(bodyFont);
    fileNameInput_->onValueChanged = [this](UIControl*) {
        // Typed text has to reach fileName_, because that is what ResolveSelection reads, not the
        // field.
        if (fileNameInput_) fileName_ = fileNameInput_->GetText();
    };
    view_->AddSubview(fileNameInput_);

    tableView_ = new UITableView();
    const float listTop = t.filePickerListTop + pad;
    tableView_->SetFrame({pad, listTop, width - 2 * pad, height - t.filePickerFooterHeight - listTop});
    tableView_->SetBackgroundColor(t.barBackground);
    tableView_->SetDataSource(this);
    tableView_->SetDelegate(this);
    view_->AddSubview(tableView_);

    // Comes last, when the table has its data source and the path label exists to be refreshed.
    RefreshDirectory();
}

void UIFilePickerContent::SetFont(VYR_Font* font) {
    font_ = font;
    if (upButton_) upButton_->SetFont(font);
    if (pathLabel_) pathLabel_->SetFont(font);
    if (fileNameInput_) fileNameInput_->SetFont(font);
    // GetCell picks the font as it makes a cell, so the rows need a reload to show the new one.
    if (tableView_) tableView_->ReloadData();
}

// Patterns are compared as lower-case text and must begin with a dot: ".png" accepts "Photo.PNG",
// while "png" accepts nothing, since an extension includes its dot. Wildcards are not expanded
// here.
bool UIFilePickerContent::Matches(const fs::path& path) const {
    if (filters_.empty()) return true;
    const std::string name = ToLowerAscii(path.filename().string());
    const std::string ext = ToLowerAscii(path.extension().string());
    for (const std::string& pattern : filters_) {
        if (pattern.empty()) continue;
        // The search skips the leading dot, so a hit means a second one. The extension of
        // "a.tar.gz" is just ".gz", so such a pattern is compared with the end of the whole name.
        if (pattern.find('.', 1) != std::string::npos) {
            // A multi-dot suffix such as .tar.gz.
            if (name.size() >= pattern.size() &&
                name.compare(name.size() - pattern.size(), pattern.size(), pattern) == 0)
                return true;
        } else if (ext == pattern) {
            return true;
        }
    }
    return false;
}

void UIFilePickerContent::RefreshDirectory() {
    // The old entries are gone before the directory is opened, so a caller that wants them back
    // after an error needs its own copy, as KeepingStateOnError takes.
    entries_.clear();
    // Subdirectories without permission are skipped; a directory that cannot
    // be opened or read throws.
    for (fs::directory_iterator it(currentDirectory_, fs::directory_options::skip_permission_denied), end; it != end;
         ++it) {
        std::error_code ec;
        const fs::file_status status = it->status(ec);
        // An entry whose status cannot be read is left out, and the rest of the listing goes on.
        if (ec) continue;
        const bool isDirectory = fs::is_directory(status);
        if (isDirectory || Matches(it->path())) entries_.push_back({it->path(), isDirectory});
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        // Directories come first, then names in byte order, where capitals sort before small
        // letters: "src" as a directory, then "Zeta.txt", then "alpha.txt".
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.path.filename().string() < b.path.filename().string();
    });
    if (tableView_) {
        // An offset from the previous directory could lie beyond the end of a shorter one.
        tableView_->SetScrollOffset(0, 0);
        tableView_->ReloadData();
    }
    if (pathLabel_) pathLabel_->SetText(GetCurrentDirectory());
}

// A path that is not a directory opens its parent if that is one, so a file's full path opens the
// folder it is in; failing that, the process's working directory is used. Unlike the user's own
// moves, errors here reach the caller.
void UIFilePickerContent::SetDirectory(const std::string& directory) {
    const fs::path p(directory);
    if (!p.empty() && fs::is_directory(fs::status(p))) {
        currentDirectory_ = p;
    } else if (!p.empty() && p.has_parent_path() && fs::is_directory(fs::status(p.parent_path()))) {
        currentDirectory_ = p.parent_path();
    } else {
        currentDirectory_ = fs::current_path();
    }
    if (pathLabel_) pathLabel_->SetText(GetCurrentDirectory());
    RefreshDirectory();
}

void UIFilePickerContent::SetFilters(const std::vector<std::string>& patterns) {
    filters_.clear();
    for (const std::string& pattern : patterns) {
        std::string lowered = ToLowerAscii(pattern);
        // One catch-all pattern cancels the whole list: ".png" with "*.*" leaves filters_ empty,
        // which Matches takes as everything.
        if (lowered == "*" || lowered == "*.*") {
            filters_.clear();
            break;
        }
        filters_.push_back(std::move(lowered));
    }
    RefreshDirectory();
}

std::string UIFilePickerContent::ResolveSelection() {
    if (fileName_.empty()) return {};
    const fs::path p = currentDirectory_ / fileName_;  // an absolute name replaces the directory
    if (fs::is_directory(fs::status(p))) {
        // Entering a directory gives an empty path, which tells the callers to keep the dialog
        // open. The name is cleared because it would otherwise be looked up again inside the
        // directory just entered.
        currentDirectory_ = p;
        fileName_.clear();
        if (fileNameInput_) fileNameInput_->SetText("");
        RefreshDirectory();
        return {};
    }
    // The path is not checked for existence, so the name of a file yet to be created passes.
    return p.string();
}

template <typename Action>
void UIFilePickerContent::KeepingStateOnError(const char* what, Action action) {
    // The action runs inside the dialog's event handling: an error must not
    // unwind through the dialog's frame loop into its caller and lose it.
    const fs::path directory = currentDirectory_;
    const std::vector<Entry> entries = entries_;
    const std::string name = fileName_;
    try {
        action();
    } catch (const fs::filesystem_error& e) {
        currentDirectory_ = directory;
        // RefreshDirectory reloads the table after it has read the directory, so when reading
        // throws the table was not yet reloaded and putting the entries back makes the two agree.
        entries_ = entries;
        fileName_ = name;
        if (fileNameInput_ && fileNameInput_->GetText() != name) fileNameInput_->SetText(name);
        if (pathLabel_) pathLabel_->SetText(GetCurrentDirectory());
        VYR_LogError("File dialog: %s failed, staying in %s: %s", what, directory.string().c_str(), e.what());
    }
}

// After an error the path stays empty, the same answer as for a directory entered, so callers need
// one test for both.
std::string UIFilePickerContent::ResolveSelectionKeepingState() {
    std::string path;
    KeepingStateOnError("opening the selection", [&] { path = ResolveSelection(); });
    return path;
}

void UIFilePickerContent::GoUp() {
    KeepingStateOnError("going up", [&] {
        // "/home/user/" has no file name; its first parent is "/home/user", and without this extra
        // step going up would seem to do nothing. With it the result is "/home".
        fs::path directory = currentDirectory_;
        // A trailing separator names the same directory.
        if (!directory.has_filename() && directory.has_relative_path()) directory = directory.parent_path();
        // A one-part relative path such as "docs" has no parent, so the picker stays where it is.
        if (!directory.has_parent_path()) return;
        currentDirectory_ = directory.parent_path();  // a root is its own parent
        RefreshDirectory();
    });
}

int UIFilePickerContent::NumberOfSections(UITableView*) { return 1; }

int UIFilePickerContent::NumberOfRowsInSection(UITableView*, int) { return static_cast<int>(entries_.size()); }

UITableViewCell* UIFilePickerContent::GetCell(UITableView*, int, int row) {
    const UITheme& t = *UITheme::Current();
    auto* cell = new UITableViewCell("FileCell");
    UILabel* label = cell->GetTextLabel();
    if (!label) return cell;
    VYR_Font* font = font_ ? font_ : t.defaultFont;
    if (font) label->SetFont(font);
    label->SetWordWrap(false);
    // A row outside the entries gets a cell without text instead of a read past the end.
    if (row >= 0 && static_cast<size_t>(row) < entries_.size()) {
        const Entry& entry = entries_[static_cast<size_t>(row)];
        const std::string name = entry.path.filename().string();
        if (entry.isDirectory) {
            // The prefix is for display; DidSelectRow takes the name from entries_, so it does not
            // end up in the path.
            label->SetText("[DIR] " + name);
            label->SetTextColor(t.directoryText);
        } else {
            label->SetText(name);
            label->SetTextColor(t.text);
        }
    }
    return cell;
}

std::string UIFilePickerContent::TitleForHeaderInSection(UITableView*, int) { return {}; }

void UIFilePickerContent::DidSelectRow(UITableView*, int, int row) {
    if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return;
    // A directory's name is put in the field like a file's; entering it takes a double click or
    // the confirm button.
    fileName_ = entries_[static_cast<size_t>(row)].path.filename().string();
    if (fileNameInput_) fileNameInput_->SetText(fileName_);
}

void UIFilePickerContent::DidDoubleClickRow(UITableView*, int, int) {
    // The click before has put the row's name in the field already.
    const std::string path = ResolveSelectionKeepingState();
    if (!path.empty() && onChoose) {
        const auto choose = onChoose;  // may end the dialog and this picker
        choose(path);
    }
}

float UIFilePickerContent::HeightForRow(UITableView*, int, int) { return UITheme::Current()->filePickerRowHeight; }

float UIFilePickerContent::HeightForHeaderInSection(UITableView*, int) { return 0; }

UIView* UIFilePickerContent::ViewForHeaderInSection(UITableView*, int) { return nullptr; }

// ---------------------------------------------------------------- dialog

UIFileDialog::UIFileDialog(Mode mode) : UIModelDialogController(new UIFilePickerContent()), mode_(mode) {
    // The cast relies on the base class keeping, as its content, the picker handed to it in the
    // initializer.
    picker_ = static_cast<UIFilePickerContent*>(contentController_);
    picker_->onChoose = [this](const std::string& path) {
        if (onFileChosen) {
            // The copy lets the handler replace onFileChosen while it runs. Dismiss is called on
            // this dialog afterwards, so the handler must not delete it.
            const auto chosen = onFileChosen;
            chosen(path);
        }
        Dismiss();
    };
}

UIFileDialog::~UIFileDialog() = default;

void UIFileDialog::ViewDidLoad() {
    UIModelDialogController::ViewDidLoad();
    VYR_Font* font = font_ ? font_ : UITheme::Current()->defaultFont;
    // SetFont stores the font and tests each part, so it works whether or not the picker's view is
    // loaded. It reaches the path label too, in place of the theme's header font.
    if (font) picker_->SetFont(font);
    // A second load (after the view died in its tree) keeps the buttons made
    // the first time: the base moves them into the new window.
    if (buttonsAdded_) return;
    buttonsAdded_ = true;
    AddButton(mode_ == Mode::Open ? "Open" : "Save", [this] {
        const std::string path = picker_->ResolveSelectionKeepingState();
        if (path.empty()) return;  // nothing chosen, or a directory entered
        if (onFileChosen) {
            const auto chosen = onFileChosen;
            chosen(path);
        }
        Dismiss();
    });
    AddButton("Cancel", [this] {
        // The handler runs before Dismiss, so here too it must leave the dialog alive.
        if (onCancel) {
            const auto cancel = onCancel;
            cancel();
        }
        Dismiss();
    });
}

}  // namespace VYR
