// The file dialog on temporary folder trees: the listing's order and
// filters, moving between directories, choosing, and the picker's own
// handlers keeping their state when the file system fails them.

#include "ui/file_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "core/log.h"
#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/text_input.h"

namespace vh::ui::test {
namespace {

namespace fs = std::filesystem;
using VYR::UIFileDialog;
using VYR::UIFilePickerContent;

// A fresh folder tree, removed afterwards (permissions restored first).
class FileDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id keeps test programs running at the same time apart; the removal clears
        // what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("vh_file_dialog_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "zdir");
        fs::create_directories(root / "Adir" / "inner");
        for (const char* name : {"B.txt", "a.txt", "A.PNG", "x.TAR.GZ", "noext", "Adir/inner.txt"})
            std::ofstream(root / name) << "x";
    }
    void TearDown() override {
        // A folder without permissions could not be listed, and so not emptied, by an ordinary
        // user. The removal after it takes an error code so that a failure cannot throw out of the
        // teardown.
        if (!locked.empty()) fs::permissions(locked, fs::perms::owner_all);
        std::error_code ec;
        fs::remove_all(root, ec);
        UiTest::TearDown();
    }
    // Directories get a leading slash, so one comparison covers the order and the kind of the
    // entries.
    static std::vector<std::string> Names(const UIFilePickerContent& picker) {
        std::vector<std::string> names;
        for (const auto& e : picker.GetEntries())
            names.push_back((e.isDirectory ? "/" : "") + e.path.filename().string());
        return names;
    }
    // A dialog with its view loaded, counting its answers.
    std::unique_ptr<UIFileDialog> MakeDialog(UIFileDialog::Mode mode, const fs::path& start) {
        auto dialog = std::make_unique<UIFileDialog>(mode);
        dialog->SetDirectory(start.string());
        // The callbacks write to the fixture's fields through `this`; the dialogs are locals of
        // the tests and so end before it.
        dialog->onFileChosen = [this](const std::string& path) { chosen.push_back(path); };
        dialog->onCancel = [this] { ++cancels; };
        dialog->onDismiss = [this] { ++dismissals; };
        dialog->GetView();
        return dialog;
    }
    // Runs the confirming button's action without a mouse event. Button 0 confirms and button 1
    // cancels.
    static void Confirm(UIFileDialog& dialog) { dialog.GetButtons().at(0).action(); }
    static void Type(UIFileDialog& dialog, const std::string& name) {
        dialog.GetPicker()->GetFileNameInput()->SetText(name);
    }
    fs::path root;
    // Set by a test that takes a folder's permissions away; empty means there is nothing to
    // restore.
    fs::path locked;
    std::vector<std::string> chosen;
    int cancels = 0;
    // Counts closings by a choice as well as by a cancel, so an unchanged count means the dialog
    // stayed open.
    int dismissals = 0;
};

TEST_F(FileDialogTest, DirectoriesFirstThenFilesInByteOrder) {
    UIFilePickerContent picker;
    picker.SetDirectory(root.string());
    // Byte order puts capitals before small letters: B.txt comes before a.txt, which an order
    // ignoring case would reverse.
    EXPECT_EQ(Names(picker),
              (std::vector<std::string>{"/Adir", "/zdir", "A.PNG", "B.txt", "a.txt", "noext", "x.TAR.GZ"}));
}

TEST_F(FileDialogTest, FiltersMatchExtensionsAndSuffixesIgnoringCase) {
    struct Case {
        std::string_view name;
        std::vector<std::string> patterns;
        std::vector<std::string> files;
    };
    const std::vector<std::string> all{"A.PNG", "B.txt", "a.txt", "noext", "x.TAR.GZ"};
    // A pattern is compared with the end of the name, so .tar.gz works while *.png is taken
    // literally and finds nothing. Only * and *.* stand for everything, wherever they are in the
    // list.
    const Case cases[] = {
        {".png matches A.PNG", {".png"}, {"A.PNG"}},
        {"a multi-dot suffix", {".tar.gz"}, {"x.TAR.GZ"}},
        {"upper-case patterns are lowered", {".TXT"}, {"B.txt", "a.txt"}},
        {"two patterns", {".png", ".txt"}, {"A.PNG", "B.txt", "a.txt"}},
        {"no dot matches nothing", {"png"}, {}},
        {"a star pattern matches nothing", {"*.png"}, {}},
        {"* last shows all", {".png", "*"}, all},
        {"*.* first shows all", {"*.*", ".png"}, all},
        {"no patterns shows all", {}, all},
    };
    UIFilePickerContent picker;
    picker.SetDirectory(root.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One picker serves all the rows, so new patterns have to replace the old ones and list
        // the folder again by themselves.
        picker.SetFilters(c.patterns);
        std::vector<std::string> want{"/Adir", "/zdir"};  // directories whatever the patterns
        want.insert(want.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(Names(picker), want);
    }
}

TEST_F(FileDialogTest, SetDirectoryOpensAFolder) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string_view name;
        std::string text;
        std::string opened;
    };
    // A path that is no directory falls back to its parent folder if that exists, and otherwise to
    // the working directory. A bare name has no parent part, so it ends in the working directory
    // too.
    const Case cases[] = {
        {"a directory", (root / "zdir").string(), (root / "zdir").string()},
        {"a file opens its folder", (root / "Adir/inner.txt").string(), (root / "Adir").string()},
        {"a missing name in a folder", (root / "nothing.txt").string(), root.string()},
        {"empty", "", cwd},
        {"a missing folder", (root / "no/such/file").string(), cwd},
        {"a bare missing name", "nothing-here", cwd},
    };
    UIFilePickerContent picker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picker still shows the previous row's folder here; the empty text, for one, must
        // lead to the working directory and not stay in `root`.
        picker.SetDirectory(c.text);
        EXPECT_EQ(picker.GetCurrentDirectory(), c.opened);
    }

    // At a root the up button stays there and lists it again.
    auto dialog = MakeDialog(UIFileDialog::Mode::Open, "/");
    UIFilePickerContent* p = dialog->GetPicker();
    // The parent of "/" is "/" itself, so this is an ordinary move that ends where it began.
    p->GoUp();
    EXPECT_EQ(p->GetCurrentDirectory(), "/");
    EXPECT_EQ(p->GetPathLabel()->GetText(), "/");
    EXPECT_FALSE(p->GetEntries().empty());
    // Elsewhere it goes up one level.
    p->SetDirectory((root / "Adir/inner").string());
    p->GoUp();
    EXPECT_EQ(p->GetCurrentDirectory(), (root / "Adir").string());
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"/inner", "inner.txt"}));
}

TEST_F(FileDialogTest, SettingsBeforeTheDialogIsShownAlreadyList) {
    // Built by hand because the order is the point: the folder and filters are set first and the
    // view is loaded later.
    UIFileDialog dialog(UIFileDialog::Mode::Save);
    dialog.SetDirectory(root.string());
    dialog.SetFilters({".txt"});
    // The picker already lists before any view exists; loading the view must then show this same
    // listing.
    EXPECT_EQ(Names(*dialog.GetPicker()), (std::vector<std::string>{"/Adir", "/zdir", "B.txt", "a.txt"}));
    dialog.GetView();
    UIFilePickerContent* picker = dialog.GetPicker();
    EXPECT_EQ(Names(*picker), (std::vector<std::string>{"/Adir", "/zdir", "B.txt", "a.txt"}));
    EXPECT_EQ(picker->GetPathLabel()->GetText(), root.string());
    // Two directories and two .txt files make four rows.
    EXPECT_EQ(picker->GetTableView()->GetLayout().size(), 4u);
    ASSERT_EQ(dialog.GetButtons().size(), 2u);
    EXPECT_EQ(dialog.GetButtons()[0].button->GetTitle(), "Save");
    EXPECT_EQ(dialog.GetButtons()[1].button->GetTitle(), "Cancel");
    // The Dark layout.
    ExpectRect(picker->GetUpButton()->GetFrame(), 10, 10, 30, 30);
    // The label, the field and the table all end at 590, 10 short of a width of 600. Downwards the
    // table runs from 50 to 350 and the field from 360 to 390.
    ExpectRect(picker->GetPathLabel()->GetFrame(), 45, 5, 545, 40);
    ExpectRect(picker->GetFileNameInput()->GetFrame(), 10, 360, 580, 30);
    ExpectRect(picker->GetTableView()->GetFrame(), 10, 50, 580, 300);
    // A directory row shows its marker in the directory colour.
    VYR::UITableViewCell* cell = picker->GetCell(picker->GetTableView(), 0, 0);
    EXPECT_EQ(cell->GetTextLabel()->GetText(), "[DIR] Adir");
    EXPECT_TRUE(SameColor(cell->GetTextLabel()->GetTextColor(), VYR::UITheme::Current()->directoryText));
    delete cell;
}

TEST_F(FileDialogTest, SelectingConfirmingAndDoubleClicking) {
    auto dialog = MakeDialog(UIFileDialog::Mode::Open, root);
    UIFilePickerContent* picker = dialog->GetPicker();
    VYR::UITableView* table = picker->GetTableView();
    EXPECT_EQ(dialog->GetButtons().at(0).button->GetTitle(), "Open");

    // An empty name keeps the dialog open.
    Confirm(*dialog);
    EXPECT_EQ(dismissals, 0);

    // A directory row puts its bare name in the field; confirming enters it.
    picker->DidSelectRow(table, 0, 0);
    EXPECT_EQ(picker->GetFileNameInput()->GetText(), "Adir");
    Confirm(*dialog);
    EXPECT_EQ(dismissals, 0);
    // The name was resolved against the folder shown. Entering also empties the field; otherwise
    // the next confirm would look for Adir inside Adir.
    EXPECT_EQ(picker->GetCurrentDirectory(), (root / "Adir").string());
    EXPECT_EQ(picker->GetFileNameInput()->GetText(), "");
    EXPECT_EQ(picker->GetPathLabel()->GetText(), (root / "Adir").string());

    // A double click on a directory enters it, on a file chooses it.
    picker->DidSelectRow(table, 0, 0);
    picker->DidDoubleClickRow(table, 0, 0);
    EXPECT_EQ(picker->GetCurrentDirectory(), (root / "Adir/inner").string());
    EXPECT_EQ(dismissals, 0);
    picker->GoUp();
    picker->DidSelectRow(table, 0, 1);
    picker->DidDoubleClickRow(table, 0, 1);
    EXPECT_EQ(chosen, (std::vector<std::string>{(root / "Adir/inner.txt").string()}));
    EXPECT_EQ(dismissals, 1);

    // Cancel.
    dialog->GetButtons().at(1).action();
    EXPECT_EQ(cancels, 1);
    // Cancelling dismisses as well, on top of the 1 from the file chosen above.
    EXPECT_EQ(dismissals, 2);
}

TEST_F(FileDialogTest, TypedNamesComeBackAsPaths) {
    for (const auto mode : {UIFileDialog::Mode::Open, UIFileDialog::Mode::Save}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The fixture's list lasts through both turns of the loop.
        chosen.clear();
        auto dialog = MakeDialog(mode, root / "zdir");
        // A relative name is joined to the folder shown, and the file need not exist, in Open mode
        // either.
        Type(*dialog, "missing.txt");
        Confirm(*dialog);
        // An absolute path replaces the folder shown instead of being joined to it.
        Type(*dialog, (root / "B.txt").string());
        Confirm(*dialog);
        EXPECT_EQ(chosen, (std::vector<std::string>{(root / "zdir/missing.txt").string(), (root / "B.txt").string()}));
        // An absolute directory is entered.
        Type(*dialog, (root / "Adir").string());
        Confirm(*dialog);
        EXPECT_EQ(dialog->GetCurrentDirectory(), (root / "Adir").string());
        EXPECT_EQ(chosen.size(), 2u);
    }
}

// Captures the log while it lives.
class LogCapture {
public:
    // Both console streams go to one temporary file, so a line is caught whichever of them it is
    // written to.
    LogCapture() : file_(std::tmpfile()) { vh::platform::SetLogConsoleStreams(file_, file_); }
    ~LogCapture() {
        // The log has to let go of the file before it is closed, or a later message would be
        // written to a closed stream.
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(file_);
    }
    std::vector<std::string> Lines() {
        // The same stream is written and read, and C requires a flush or a reposition between the
        // two.
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> lines;
        // A log line longer than this buffer would come back as more than one entry.
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, file_)) lines.emplace_back(buffer);
        return lines;
    }

private:
    std::FILE* file_;
};

TEST_F(FileDialogTest, FileSystemErrorsInTheHandlersKeepTheDialogAsItWas) {
    auto dialog = MakeDialog(UIFileDialog::Mode::Save, root);
    UIFilePickerContent* picker = dialog->GetPicker();
    const auto before = Names(*picker);
    {
        // A name longer than the file system allows.
        LogCapture log;
        // Linux file systems commonly allow 255 bytes in a name, so merely asking about this one
        // fails with an error instead of answering "not found".
        const std::string longName(300, 'n');
        Type(*dialog, longName);
        Confirm(*dialog);
        EXPECT_EQ(dismissals, 0);
        EXPECT_TRUE(chosen.empty());
        EXPECT_EQ(picker->GetCurrentDirectory(), root.string());
        EXPECT_EQ(Names(*picker), before);
        // The typed name stays in the field, so the user can shorten it.
        EXPECT_EQ(picker->GetFileNameInput()->GetText(), longName);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    {
        // The parent removed meanwhile (and with it the directory shown).
        picker->SetDirectory((root / "Adir/inner").string());
        // Without this file the listing would be empty, and a picker that wrongly cleared its
        // entries after the failure would still match.
        std::ofstream(root / "Adir/inner/left.txt") << "x";
        // The file was made after the folder had been listed, so it has to be listed again.
        picker->RefreshDirectory();
        const auto shown = Names(*picker);
        fs::remove_all(root / "Adir");
        LogCapture log;
        // The target, Adir, is gone, so the move fails; the picker keeps the path, label and
        // entries it had, even though that folder no longer exists either.
        picker->GoUp();
        EXPECT_EQ(dismissals, 0);
        EXPECT_EQ(picker->GetCurrentDirectory(), (root / "Adir/inner").string());
        EXPECT_EQ(Names(*picker), shown);
        EXPECT_EQ(picker->GetPathLabel()->GetText(), (root / "Adir/inner").string());
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    // Called directly, the same operations throw.
    picker->SetDirectory(root.string());
    picker->GetFileNameInput()->SetText(std::string(300, 'n'));
    // The error reaches the caller here, whereas the button handlers above turn it into one log
    // line.
    EXPECT_THROW(picker->ResolveSelection(), fs::filesystem_error);
}

// Root passes every permission check through two capabilities; with them
// out of its effective set (this thread only, put back at the end) a
// folder's mode refuses root like anyone else.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        // An ordinary user is already held to a folder's mode, so there is nothing to lower and
        // nothing to put back.
        if (::geteuid() != 0) {
            applies_ = true;
            return;
        }
        // On failure both flags stay false: the test is skipped and the destructor restores
        // nothing.
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of this interface spreads the sets over two 32-bit words. Both capabilities
        // have numbers below 32, so their bits are in the first.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Only the effective set is lowered. The permitted set keeps both bits, and that is what
        // lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = applies_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would put the saved sets back a second time, possibly in the middle of another
    // object's scope.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
    // False when root could not lay the capabilities down.
    bool Applies() const { return applies_; }

private:
    // Process id 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    // Kept apart from `applies_`: for an ordinary user the mode applies although nothing was
    // dropped.
    bool dropped_ = false;
    bool applies_ = false;
};

TEST_F(FileDialogTest, AnUnreadableDirectoryIsEnteredAsAnEmptyListing) {
    // Recorded before the permissions go, so the teardown can restore them however the test ends.
    locked = root / "zdir";
    // Written while the folder is still open, so an empty listing later means that it could not be
    // read, not that it had nothing in it.
    std::ofstream(locked / "hidden.txt") << "x";
    fs::permissions(locked, fs::perms::none);
    // Lives to the end of the test, so the dialog works without the override throughout, and the
    // capabilities are back before the teardown.
    const WithoutPermissionOverride asUser;
    if (!asUser.Applies()) GTEST_SKIP() << "root here cannot give up reading every directory";
    auto dialog = MakeDialog(UIFileDialog::Mode::Open, root);
    UIFilePickerContent* picker = dialog->GetPicker();
    // Row 1 is zdir, after Adir.
    picker->DidSelectRow(picker->GetTableView(), 0, 1);
    ASSERT_EQ(picker->GetFileName(), "zdir");
    picker->DidDoubleClickRow(picker->GetTableView(), 0, 1);
    // Being unable to list the folder does not stop the move into it: the path changes and the
    // dialog stays open.
    EXPECT_EQ(picker->GetCurrentDirectory(), locked.string());
    EXPECT_TRUE(picker->GetEntries().empty());
    EXPECT_EQ(dismissals, 0);
}

}  // namespace
}  // namespace vh::ui::test
