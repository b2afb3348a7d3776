// The two-input and combo dialogs over scripted frames: the list splitter,
// the buttons they show, what they answer for a button, a closed window and
// the fallback, and the layout of their content.

#include "scriptui/choice_dialogs.h"

#include <string>
#include <vector>

#include "scriptui/script_ui_dialogs.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/dropdown.h"

namespace vh::scriptui::test {
namespace {

using BrackwenFrameWork::ScriptUiComboDialogModal;
using BrackwenFrameWork::ScriptUiTwoInputDialogModal;
using Game::Scripting::ScriptUiHost;
using vh::ui::test::MouseDown;
using vh::ui::test::Quit;
namespace internal = BrackwenFrameWork::ScriptUiModalDialogsInternal;

// Searches the whole tree below view and also matches classes derived from T. The pointers belong
// to the view tree, so use them only while the dialog is still up.
template <typename T>
std::vector<T*> Find(VYR::UIView* view) {
    std::vector<VYR::UIView*> all;
    ScriptUiHost::collectSubviewsRecursive(view, all);
    std::vector<T*> out;
    for (VYR::UIView* v : all)
        if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
    return out;
}

class ChoiceDialogTest : public ScriptUiTest {
protected:
    // Attaches the shell so that the dialogs really open. The fallback tests detach it again to
    // reach the path without a window.
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
    }
    // At the dialog's first frame: notes the button titles, runs `inspect`,
    // then presses the button titled `press` (when given) in the next frame,
    // or closes the window when `press` is empty.
    void Answer(std::string press, std::function<void()> inspect = nullptr) {
        // The modal call blocks until the dialog ends, so Answer has to be called before it. This
        // frame makes the dialog render once, and that render queues the input which ends it.
        fake.QueueFrame();
        // The flag lives inside the mutable lambda, so each Answer starts afresh and later renders
        // of the same dialog do nothing.
        layer.onRender = [this, press, inspect, first = true]() mutable {
            if (!first) return;
            first = false;
            titles.clear();
            VYR::UIWindow* window = VYR::UIWindow::GetActiveWindow();
            // A dropdown contains a button of its own. Those are left out, so that titles holds
            // only the dialog's answer buttons.
            for (VYR::UIButton* b : Find<VYR::UIButton>(window))
                if (!dynamic_cast<VYR::UIDropdown*>(b->GetParent())) titles.push_back(b->GetTitle());
            // Runs before the press is queued, so edits made by inspect are in place when the
            // dialog reads its fields.
            if (inspect) inspect();
            if (press.empty()) {
                fake.QueueFrame({Quit()});
                return;
            }
            for (VYR::UIButton* b : Find<VYR::UIButton>(window)) {
                if (b->GetTitle() != press || dynamic_cast<VYR::UIDropdown*>(b->GetParent())) continue;
                // The absolute frame is needed because a view's own frame is relative to its
                // parent. The click goes to the middle of the button.
                const VYR_Rect a = b->GetAbsoluteFrame();
                fake.QueueFrame({MouseDown(static_cast<int>(a.x + a.width / 2), static_cast<int>(a.y + a.height / 2))});
                return;
            }
            ADD_FAILURE() << "no button " << press;
        };
    }
    ScriptUiHost host;
    RecordingLayer layer;
    std::vector<std::string> titles;
};

TEST(ChoiceListTest, SplitsTrimsAndFillsIn) {
    struct Case {
        std::string_view name, text;
        std::vector<std::string> labels, items;
    };
    // Both parsers split at semicolons, trim each piece and drop empty ones; they differ only in
    // what stands in for an empty list. The first text splits into " Save ", a Discard with blanks
    // around it and an empty piece, which leaves two entries.
    const Case cases[] = {
        {"blanks and a trailing separator", " Save ;\tDiscard\r\n;", {"Save", "Discard"}, {"Save", "Discard"}},
        {"empty", "", {"OK"}, {"(none)"}},
        {"only blanks and separators", " ; \t;\n", {"OK"}, {"(none)"}},
        {"no escaping or quoting", "\"a;b\"|c", {"\"a", "b\"|c"}, {"\"a", "b\"|c"}},
        {"inner blanks stay", "a b;;c", {"a b", "c"}, {"a b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(internal::ParseButtonLabels(c.text), c.labels);
        EXPECT_EQ(internal::ParseComboItems(c.text), c.items);
    }
}

TEST_F(ChoiceDialogTest, TwoInputAnswers) {
    struct Case {
        std::string_view name;
        std::string_view buttons;
        std::string press;  // empty: the window is closed
        std::vector<std::string> titles;
        std::string result;
    };
    // The answer is the button's index and the two texts, joined by "|" without escaping, so the
    // field "tw|o" appears as it is. Closing the window counts as the last button and drops the
    // texts: two buttons give "1||".
    const Case cases[] = {
        {"first of two", " Save ; Discard ;", "Save", {"Save", "Discard"}, "0|one|tw|o"},
        {"second of two", " Save ; Discard ;", "Discard", {"Save", "Discard"}, "1|one|tw|o"},
        {"closed: the last button, no texts", " Save ; Discard ;", "", {"Save", "Discard"}, "1||"},
        {"an empty list gives OK", "", "OK", {"OK"}, "0|one|tw|o"},
        {"a blank list, closed", " ; ", "", {"OK"}, "0||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.press);
        EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "First", "one", "Second", "tw|o", c.buttons),
                  c.result);
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(ChoiceDialogTest, TwoInputReturnsTheEditedFields) {
    // An ASSERT inside the lambda leaves only the lambda, so the button is still pressed and the
    // modal call still returns.
    Answer("Go", [] {
        const auto inputs = Find<VYR::UITextInput>(VYR::UIWindow::GetActiveWindow());
        ASSERT_EQ(inputs.size(), 2u);
        inputs[0]->SetText("a|b");
        inputs[1]->SetText("");
    });
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "L1", "x", "L2", "y", "Go;Stop"), "0|a|b|");
}

TEST_F(ChoiceDialogTest, TwoInputLayout) {
    Answer("OK", [] {
        const auto inputs = Find<VYR::UITextInput>(VYR::UIWindow::GetActiveWindow());
        ASSERT_EQ(inputs.size(), 2u);
        // The margin is 16 on each side, so 520 - 2 * 16 leaves a width of 488. The second field
        // ends at 172 + 36 = 208, and the bottom margin brings the content height to 224.
        ExpectRect(inputs[0]->GetFrame(), 16, 98, 488, 36);
        ExpectRect(inputs[1]->GetFrame(), 16, 172, 488, 36);
        VYR::UIView* content = inputs[0]->GetParent();
        ExpectRect(content->GetFrame(), 0, 30, 520, 224);
        // Message, first and second label in this order.
        std::vector<VYR_Rect> labels;
        for (VYR::UIView* v : content->GetSubviews())
            if (dynamic_cast<VYR::UILabel*>(v)) labels.push_back(v->GetFrame());
        ASSERT_EQ(labels.size(), 3u);
        ExpectRect(labels[0], 16, 16, 488, 44);
        ExpectRect(labels[1], 16, 70, 488, 22);
        ExpectRect(labels[2], 16, 144, 488, 22);
    });
    // An empty button list still gives an OK button, which is the one pressed above. The empty
    // fields then leave only the separators.
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "L1", "", "L2", "", ""), "0||");
}

TEST_F(ChoiceDialogTest, TwoInputQuitAndFallback) {
    fake.QueueFrame({Quit()});
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "L1", "x", "L2", "y", "a;b;c"), "2||");
    // The frames run out without a click or a quit. The dialog must still end, with the same
    // answer as a closed window.
    fake.QueuePumpEnd();
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "L1", "x", "L2", "y", "a;b"), "1||");
    DetachShell();
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "L1", "x", "L2", "y", "a;b;c"), "2||");
    EXPECT_EQ(ScriptUiTwoInputDialogModal(&layer, nullptr, "T", "M", "L1", "x", "L2", "y", ""), "0||");
    // Only the first two calls ran the frame loop; the ones without a shell or host returned at
    // once.
    EXPECT_EQ(fake.pumps, 2);
}

TEST_F(ChoiceDialogTest, ComboAnswers) {
    struct Case {
        std::string_view name;
        std::string_view labels[3];
        std::string press;
        std::vector<std::string> titles;
        std::string result;
    };
    // A button keeps the index of its label's position, so "Go" in the middle answers 1 although
    // it is the only button. Closing answers the last label that is not empty, or 0 when there is
    // none, and reports both selections as 0.
    const Case cases[] = {
        {"a middle label alone answers 1", {"", "Go", ""}, "Go", {"Go"}, "1|1|2"},
        {"closed with a middle label alone", {"", "Go", ""}, "", {"Go"}, "1|0|0"},
        {"no labels: only closing ends it", {"", "", ""}, "", {}, "0|0|0"},
        {"third", {"Yes", "No", "Later"}, "Later", {"Yes", "No", "Later"}, "2|1|2"},
        {"first", {"Yes", "No", "Later"}, "Yes", {"Yes", "No", "Later"}, "0|1|2"},
        {"closed with three labels", {"Yes", "No", "Later"}, "", {"Yes", "No", "Later"}, "2|0|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chooses the second item on the left and the third on the right. The cases that close the
        // window thus also show that choices already made are dropped.
        Answer(c.press, [] {
            const auto dropdowns = Find<VYR::UIDropdown>(VYR::UIWindow::GetActiveWindow());
            ASSERT_EQ(dropdowns.size(), 2u);
            EXPECT_EQ(dropdowns[0]->GetSelectedIndex(), 0);
            dropdowns[0]->SetSelectedIndex(1);
            dropdowns[1]->SetSelectedIndex(2);
        });
        EXPECT_EQ(
            ScriptUiComboDialogModal(&layer, &host, "T", "M", "a;b", "x;y;z", c.labels[0], c.labels[1], c.labels[2]),
            c.result);
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(ChoiceDialogTest, ComboItemsAndLayout) {
    Answer("OK", [] {
        const auto dropdowns = Find<VYR::UIDropdown>(VYR::UIWindow::GetActiveWindow());
        ASSERT_EQ(dropdowns.size(), 2u);
        // A list with nothing but blanks and separators still gets one entry, so the dropdown has
        // something to select.
        EXPECT_EQ(dropdowns[0]->GetItemCount(), 1);
        EXPECT_EQ(dropdowns[0]->GetSelectedText(), "(none)");
        EXPECT_EQ(dropdowns[1]->GetItemCount(), 2);
        EXPECT_EQ(dropdowns[1]->GetSelectedText(), "p");
        // The two columns share the 488 of inner width with a gap of 10: (488 - 10) / 2 = 239, and
        // the right one starts at 16 + 239 + 10 = 265. The content ends at 98 + 36 + 16 = 150.
        ExpectRect(dropdowns[0]->GetFrame(), 16, 98, 239, 36);
        ExpectRect(dropdowns[1]->GetFrame(), 265, 98, 239, 36);
        VYR::UIView* content = dropdowns[0]->GetParent();
        ExpectRect(content->GetFrame(), 0, 30, 520, 150);
        std::vector<VYR::UILabel*> labels;
        for (VYR::UIView* v : content->GetSubviews())
            if (auto* l = dynamic_cast<VYR::UILabel*>(v)) labels.push_back(l);
        ASSERT_EQ(labels.size(), 3u);
        ExpectRect(labels[0]->GetFrame(), 16, 16, 488, 44);
        EXPECT_EQ(labels[1]->GetText(), "A");
        ExpectRect(labels[1]->GetFrame(), 16, 70, 239, 22);
        EXPECT_EQ(labels[2]->GetText(), "B");
        ExpectRect(labels[2]->GetFrame(), 265, 70, 239, 22);
    });
    EXPECT_EQ(ScriptUiComboDialogModal(&layer, &host, "T", "M", " ; ", "p;q", "OK", "", ""), "0|0|0");
}

TEST_F(ChoiceDialogTest, ComboQuitAndFallback) {
    fake.QueuePumpEnd();
    // The dialog did open here, so the answer follows its buttons: y is the last label that is not
    // empty and has index 1.
    EXPECT_EQ(ScriptUiComboDialogModal(&layer, &host, "T", "M", "a", "b", "x", "y", ""), "1|0|0");
    DetachShell();
    // Without a window the answer is 2 whatever the labels are, even with the third one or all of
    // them empty. In this the combo dialog differs from the two-input dialog, whose fallback
    // depends on its labels.
    EXPECT_EQ(ScriptUiComboDialogModal(&layer, &host, "T", "M", "a", "b", "x", "y", ""), "2|0|0");
    EXPECT_EQ(ScriptUiComboDialogModal(&layer, nullptr, "T", "M", "a", "b", "", "", ""), "2|0|0");
}

}  // namespace
}  // namespace vh::scriptui::test
