#pragma once
// The toolkit's own file dialog: a small directory browser (a button to the
// parent directory, the current directory as text, a table of the directory
// with directories first and files filtered by name patterns, and a file-name
// field) inside a dialog in open or save mode. The dialog reports a chosen
// path through onFileChosen or a cancellation through onCancel, and dismisses
// itself in both cases. The file system is only read.
//
// Paths are file-system paths; their narrow form is UTF-8. Main thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/modal_dialog.h"
#include "ui/table_view.h"

struct VYR_Font;

namespace VYR {

class UIButton;
class UILabel;
class UITextInput;

class UIFilePickerContent : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // A path chosen by a double click on a file row.
    std::function<void(const std::string&)> onChoose;

    // Lists the process's current working directory (nothing when that
    // cannot be read).
    UIFilePickerContent();
    ~UIFilePickerContent() override;
    void ViewDidLoad() override;

    // A directory opens itself, a file path (or a missing name in an existing
    // folder) its folder, anything else the current working directory. The
    // file-system errors of the queries and the listing are thrown.
    void SetDirectory(const std::string& directory);
    // Lower-case extensions (".png") or multi-dot suffixes (".tar.gz"); a "*"
    // or "*.*" anywhere shows every file. Lists again (and may throw as
    // RefreshDirectory does).
    void SetFilters(const std::vector<std::string>& patterns);
    // Lists the current directory: directories always, files through the
    // filters; directories first, each group in byte order of the name.
    // Entries whose status cannot be read are left out. A directory that
    // cannot be opened or read throws std::filesystem::filesystem_error,
    // leaving the listing half built and the table and label as they were.
    void RefreshDirectory();
    // The current directory joined with the file name: an existing directory
    // is entered (empty result, the field cleared), anything else comes back
    // as a path, whether it exists or not. Empty name: empty result. Throws
    // the file-system errors of the status query and the listing.
    std::string ResolveSelection();
    // ResolveSelection for the picker's own handlers: a file-system error
    // leaves the directory, the listing and the name as they were before,
    // is logged in one line and gives an empty result.
    std::string ResolveSelectionKeepingState();
    // The up button's action, with the same protection.
    void GoUp();
    std::string GetCurrentDirectory() const { return currentDirectory_.string(); }
    // Applied to the up button, the path label, the field and the cells.
    void SetFont(VYR_Font* font);

    int NumberOfSections(UITableView* table) override;
    int NumberOfRowsInSection(UITableView* table, int section) override;
    UITableViewCell* GetCell(UITableView* table, int section, int row) override;
    std::string TitleForHeaderInSection(UITableView* table, int section) override;
    void DidSelectRow(UITableView* table, int section, int row) override;
    void DidDoubleClickRow(UITableView* table, int section, int row) override;
    float HeightForRow(UITableView* table, int section, int row) override;
    float HeightForHeaderInSection(UITableView* table, int section) override;
    UIView* ViewForHeaderInSection(UITableView* table, int section) override;

    struct Entry {
        std::filesystem::path path;
        bool isDirectory = false;
    };
    const std::vector<Entry>& GetEntries() const { return entries_; }
    const std::vector<std::string>& GetFilters() const { return filters_; }
    const std::string& GetFileName() const { return fileName_; }
    UITableView* GetTableView() const { return tableView_; }
    UITextInput* GetFileNameInput() const { return fileNameInput_; }
    UILabel* GetPathLabel() const { return pathLabel_; }
    UIButton* GetUpButton() const { return upButton_; }

private:
    bool Matches(const std::filesystem::path& path) const;
    // Runs an action of the user; see ResolveSelectionKeepingState.
    template <typename Action>
    void KeepingStateOnError(const char* what, Action action);

    std::filesystem::path currentDirectory_;
    std::vector<Entry> entries_;
    std::vector<std::string> filters_;
    std::string fileName_;
    // Owned through the view.
    UITableView* tableView_ = nullptr;
    UITextInput* fileNameInput_ = nullptr;
    UILabel* pathLabel_ = nullptr;
    UIButton* upButton_ = nullptr;
    VYR_Font* font_ = nullptr;
};

class UIFileDialog : public UIModelDialogController {
public:
    enum class Mode { Open = 0, Save = 1 };

    std::function<void(const std::string&)> onFileChosen;
    std::function<void()> onCancel;

    explicit UIFileDialog(Mode mode);
    ~UIFileDialog() override;
    // The dialog around the picker, then the fonts, the confirm button
    // ("Open" or "Save") and "Cancel".
    void ViewDidLoad() override;

    void SetDirectory(const std::string& directory) { picker_->SetDirectory(directory); }
    void SetFilters(const std::vector<std::string>& patterns) { picker_->SetFilters(patterns); }
    std::string GetCurrentDirectory() const { return picker_->GetCurrentDirectory(); }
    UIFilePickerContent* GetPicker() const { return picker_; }
    Mode GetMode() const { return mode_; }

protected:
    UIFilePickerContent* picker_ = nullptr;  // owned as the content controller
    Mode mode_ = Mode::Open;
    bool buttonsAdded_ = false;
};

}  // namespace VYR
