// The script file dialog: the filter text, and the directories remembered
// per mode across calls, over scripted frames and a temporary folder tree.

#include "scriptui/file_dialog_modal.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scriptui/script_ui_dialogs.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/keys.h"
#include "ui/label.h"

namespace vh::scriptui::test {
namespace {

using BrackwenFrameWork::ScriptUiFileDialogModal;
using Game::Scripting::ScriptUiHost;
using vh::ui::test::MouseDown;
using vh::ui::test::Quit;
using Mode = VYR::UIFileDialog::Mode;
namespace internal = BrackwenFrameWork::ScriptUiModalDialogsInternal;

// Patterns from every description and pattern pair end up in one list, lower-cased, sorted and
// without repeats: "A|*.PNG;*.png|B|.Png" gives just ".png". An empty list means no restriction,
// so one "*" or "*.*" anywhere empties the whole result, as do texts that hold no pattern at all.
TEST(FileFilterTest, ExtensionsFromTheFilterText) {
    struct Case {
        std::string_view name, text;
        std::vector<std::string> extensions;
    };
    const Case cases[] = {
        {"description and patterns", "Images|*.PNG;*.jpg", {".jpg", ".png"}},
        {"two pairs", "Text|*.txt|Archives (*.tar.gz)|*.tar.gz", {".tar.gz", ".txt"}},
        {"all files", "*.*", {}},
        {"a star", "*", {}},
        {"empty", "", {}},
        {"all files among others", "Images|*.png|All|*.*", {}},
        {"descriptions only", "Images|", {}},
        {"a lone description", "Pictures of cats", {}},
        {"case variants and repeats", "A|*.PNG;*.png|B|.Png", {".png"}},
        {"blanks, commas and brackets", "(*.a) , *.b\t.c\n*.d", {".a", ".b", ".c", ".d"}},
        {"bare names are ignored", "png;x;foo.bar", {}},
        {"a star and a dot", "*.", {"."}},
        {"a bare star token among patterns", "*.png *", {}},
        {"a dot alone", "*.png;.", {".", ".png"}},
    };
    // The vectors are compared element by element, so the expected extensions must be written in
    // sorted order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(internal::ParseFileFilters(c.text), c.extensions);
    }
}

// The dialog call blocks until the dialog ends, so a test can't act between frames from outside.
// It first hands a script to Steps, then makes the call; the layer's render hook runs one step per
// frame, and a step looks at the widgets of the active window and queues the input for the next
// frame. A script has to finish with a step that ends the dialog.
class FileDialogModalTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
        // The remembered directories are looked up by mode number alone, not through the host or
        // the layer, so they would carry over from one test to the next unless dropped here and in
        // TearDown.
        internal::ForgetFileDialogDirectories();
        // The process id keeps test processes running at the same time out of each other's tree.
        // Ids come round again, so a tree left by an earlier run is removed before the new one is
        // built.
        root = fs::temp_directory_path() / ("vh_file_dialog_modal_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "pics/sub");
        fs::create_directories(root / "docs");
        // The temporary stream is closed at the end of the statement, so the file is on disk
        // before a dialog lists the folder.
        std::ofstream(root / "pics/cat.png") << "x";
        std::ofstream(root / "docs/a.txt") << "x";
    }
    void TearDown() override {
        internal::ForgetFileDialogDirectories();
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, so a tree that
        // can't be removed doesn't keep the base TearDown from running.
        fs::remove_all(root, ec);
        ScriptUiTest::TearDown();
    }
    // Flattens the view tree under the active window and keeps the views whose dynamic type fits
    // T. Steps call it afresh each time instead of holding on to pointers from an earlier frame.
    template <typename T>
    static std::vector<T*> Find() {
        std::vector<VYR::UIView*> all;
        ScriptUiHost::collectSubviewsRecursive(VYR::UIWindow::GetActiveWindow(), all);
        std::vector<T*> out;
        for (VYR::UIView* v : all)
            if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
        return out;
    }
    // Runs one step at the end of each frame; each step queues the next frame.
    void Steps(std::vector<std::function<void()>> steps) {
        // The first step needs a frame to run in, and no step has queued one yet. From then on
        // each step supplies the frame for its successor.
        fake.QueueFrame();
        // The hook owns copies of the steps and of the index, which is why the lambda is mutable.
        // Once the index reaches the end, later renders run nothing.
        layer.onRender = [steps, i = size_t{0}]() mutable {
            if (i < steps.size()) steps[i++]();
        };
    }
    // The directory the dialog shows.
    std::string Shown() {
        // The directory is recognised by its leading slash, so this relies on absolute POSIX paths
        // and on no earlier label starting with one. Without such a label the result is empty and
        // ExpectShown fails.
        for (VYR::UILabel* l : Find<VYR::UILabel>())
            if (l->GetText().starts_with("/")) return l->GetText();
        return {};
    }
    // The strings are captured by value because the step runs later, inside the dialog call. Press
    // is built and run at once, so typing and clicking count as one step and queue one frame.
    std::function<void()> TypeAndPress(std::string name, std::string button) {
        return [this, name, button] {
            Find<VYR::UITextInput>().at(0)->SetText(name);
            Press(button)();
        };
    }
    std::function<void()> Press(std::string button) {
        return [this, button] {
            for (VYR::UIButton* b : Find<VYR::UIButton>()) {
                if (b->GetTitle() != button) continue;
                // The click goes to the centre of the button as currently laid out: a button at x
                // 100 with width 50 is hit at x 125. The position is read when the step runs, not
                // when the script is written.
                const VYR_Rect a = b->GetAbsoluteFrame();
                fake.QueueFrame({MouseDown(static_cast<int>(a.x + a.width / 2), static_cast<int>(a.y + a.height / 2))});
                return;
            }
            // No frame is queued on this path; the failure names the button that was looked for.
            ADD_FAILURE() << "no button " << button;
        };
    }
    std::function<void()> Close() {
        return [this] { fake.QueueFrame({Quit()}); };
    }
    std::function<void()> ExpectShown(std::string directory) {
        // Checking queues no input of its own, so an empty frame is added to let the next step
        // run.
        return [this, directory] {
            EXPECT_EQ(Shown(), directory);
            fake.QueueFrame();
        };
    }
    ScriptUiHost host;
    RecordingLayer layer;
    fs::path root;
};

TEST_F(FileDialogModalTest, AChoiceStartsTheNextDialogOfItsModeInItsFolder) {
    const std::string cwd = fs::current_path().string();
    const std::string cat = (root / "pics/cat.png").string();
    Steps({ExpectShown(cwd), TypeAndPress(cat, "Open")});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", "Images|*.png"), cat);
    // Index 0 is the memory of Mode::Open and index 1 that of Mode::Save. An empty string means
    // nothing has been remembered for the mode.
    EXPECT_EQ(internal::RememberedFileDialogDirectory(0), (root / "pics").string());
    EXPECT_EQ(internal::RememberedFileDialogDirectory(1), "");

    // The save dialog's start is untouched; a missing name is chosen there.
    const std::string missing = (root / "docs/new.txt").string();
    Steps({ExpectShown(cwd), TypeAndPress(missing, "Save")});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Save, "Save", ""), missing);
    // The parent folder is remembered even though new.txt was never created.
    EXPECT_EQ(internal::RememberedFileDialogDirectory(1), (root / "docs").string());

    // The next open dialog starts in the folder of the last open choice;
    // cancelling remembers where the user browsed to.
    Steps({ExpectShown((root / "pics").string()), TypeAndPress("sub", "Open"), Press("Cancel")});
    // "sub" is taken relative to the folder shown, and Open on a folder enters it instead of
    // returning it. The empty answer therefore comes from Cancel, after the dialog has moved to
    // pics/sub.
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), std::nullopt);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(0), (root / "pics/sub").string());

    // A remembered folder that is gone is not used; a quit answers nothing
    // and remembers the folder shown.
    fs::remove_all(root / "pics");
    // Removing pics took the remembered pics/sub with it, so the dialog falls back to the current
    // directory.
    Steps({ExpectShown(cwd), Close()});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), std::nullopt);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(0), cwd);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(1), (root / "docs").string());
}

TEST_F(FileDialogModalTest, EnterOpensWhatIsTypedAndEscCancels) {
    using vh::ui::test::KeyDown;
    using vh::ui::test::KeyUp;
    // Key down and key up go into the same frame, so one step is a whole key stroke on the text
    // just set.
    const auto typeThenKey = [this](std::string name, int key) {
        return [this, name, key] {
            Find<VYR::UITextInput>().at(0)->SetText(name);
            fake.QueueFrame({KeyDown(key), KeyUp(key)});
        };
    };
    // Enter on a folder goes into it and keeps the dialog open, as Open does.
    const std::string cat = (root / "pics/cat.png").string();
    Steps({typeThenKey((root / "pics").string(), VYR::kVirtualKeyEnter), ExpectShown((root / "pics").string()),
           typeThenKey(cat, VYR::kVirtualKeyEnter)});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), cat);
    // The field holds a path that Enter has just accepted, so the empty answer shows that Escape
    // ignores the typed text.
    Steps({typeThenKey(cat, VYR::kVirtualKeyEscape)});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), std::nullopt);
}

TEST_F(FileDialogModalTest, OnlySlashesSeparateTheChosenPath) {
    // A backslash is a file-name character here: the folder remembered is
    // the one holding the file named a\b.png, not a folder "a".
    const std::string chosen = (root / "docs").string() + "/a\\b.png";
    Steps({TypeAndPress(chosen, "Open")});
    // The tree holds no such file, yet Open returns the path as typed: the open dialog does not
    // insist that a file exists.
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), chosen);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(0), (root / "docs").string());
}

TEST_F(FileDialogModalTest, TheFilterDecidesTheFilesListed) {
    std::vector<std::string> rows;
    // The first step enters docs, whose only file is a.txt. The second gathers the labels that sit
    // directly in table cells, which leaves out the path label and other text of the dialog.
    Steps({TypeAndPress((root / "docs").string(), "Open"), [&] {
               for (VYR::UILabel* l : Find<VYR::UILabel>())
                   if (l->GetParent() && dynamic_cast<VYR::UITableViewCell*>(l->GetParent()))
                       rows.push_back(l->GetText());
               fake.QueueFrame({Quit()});
           }});
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", "Pictures|*.png"), std::nullopt);
    EXPECT_TRUE(rows.empty());

    rows.clear();
    Steps({TypeAndPress((root / "docs").string(), "Open"), [&] {
               for (VYR::UILabel* l : Find<VYR::UILabel>())
                   if (dynamic_cast<VYR::UITableViewCell*>(l->GetParent())) rows.push_back(l->GetText());
               fake.QueueFrame({Quit()});
           }});
    // The text has a description but no pattern, so all files are listed. Finding a.txt here also
    // shows that the gathering works, and that the empty list above was the filter's doing.
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", "Only words|"), std::nullopt);
    EXPECT_EQ(rows, (std::vector<std::string>{"a.txt"}));
}

TEST_F(FileDialogModalTest, WithoutTheShellNothingShowsAndNothingIsRemembered) {
    // The pump ends before any step can act. The call answers nothing, but the dialog had started,
    // so the folder it began in is remembered for the save mode.
    fake.QueuePumpEnd();
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Save, "Save", ""), std::nullopt);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(1), fs::current_path().string());
    // Clears what the first half stored; otherwise the empty strings expected below could not tell
    // whether the later calls remembered something.
    internal::ForgetFileDialogDirectories();
    DetachShell();
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, &host, Mode::Open, "Open", ""), std::nullopt);
    EXPECT_EQ(ScriptUiFileDialogModal(&layer, nullptr, Mode::Save, "Save", ""), std::nullopt);
    EXPECT_EQ(internal::RememberedFileDialogDirectory(0), "");
    EXPECT_EQ(internal::RememberedFileDialogDirectory(1), "");
}

}  // namespace
}  // namespace vh::scriptui::test
