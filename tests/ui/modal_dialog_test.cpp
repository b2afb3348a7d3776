// The modal dialog controller and its container: the layout arithmetic with
// the Dark values, buttons added while shown, following the parent's size,
// which events it consumes, and Dismiss.

#include "ui/modal_dialog.h"

#include <memory>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/text_input.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using VYR::UIModelDialogController;
using VYR::UIView;
using VYR::UIViewController;

// A content controller whose view has a fixed size.
class SizedContent : public UIViewController {
public:
    SizedContent(float w, float h) : w_(w), h_(h) {}
    void LoadView() override {
        view_ = new UIView();
        view_->SetFrame({0, 0, w_, h_});
    }

private:
    float w_, h_;
};

class ModalDialogTest : public UiTest {
protected:
    void TearDown() override {
        VYR::UIWindow::ClearActiveWindow();
        UiTest::TearDown();
    }
    // Shows the dialog in a 1280 x 720 parent and draws one frame.
    void Present(UIModelDialogController& dialog) {
        parent.SetFrame({0, 0, 1280, 720});
        parent.AddSubview(dialog.GetView());
        dialog.GetView()->Draw(fake.Device());
    }
    UIView parent;
};

TEST_F(ModalDialogTest, LayoutFollowsTheDarkValues) {
    struct Case {
        std::string_view name;
        std::string message;
        float contentWidth;  // 0: no content
        int buttons;
        float width, height, buttonWidth;
    };
    const Case cases[] = {
        {"message and two buttons", "Sure?", 0, 2, 400, 170, 185},
        {"message and three buttons", "Sure?", 0, 3, 400, 170, 120},
        {"no message, no content", "", 0, 1, 400, 90, 380},
        {"wide content widens the dialog", "", 500, 2, 500, 30 + 100 + 10 + 40 + 10, 235},
        {"narrow content is widened", "", 200, 0, 400, 130, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIModelDialogController> dialog =
            c.contentWidth > 0 ? std::make_unique<UIModelDialogController>(new SizedContent(c.contentWidth, 100))
                               : std::make_unique<UIModelDialogController>("Title", c.message);
        for (int i = 0; i < c.buttons; ++i) dialog->AddButton("B", nullptr);
        Present(*dialog);
        ExpectRect(dialog->GetOverlayView()->GetFrame(), 0, 0, 1280, 720);
        ExpectRect(dialog->GetDialogWindow()->GetFrame(), (1280 - c.width) / 2, (720 - c.height) / 2, c.width,
                   c.height);
        if (c.buttons > 0) {
            const float y = c.height - 10 - 40;
            ExpectRect(dialog->GetButtons()[0].button->GetFrame(), 10, y, c.buttonWidth, 40);
            ExpectRect(dialog->GetButtons().back().button->GetFrame(), 10 + (c.buttons - 1) * (c.buttonWidth + 10), y,
                       c.buttonWidth, 40);
        }
        if (c.contentWidth > 0) ExpectRect(dialog->GetContentView()->GetFrame(), 0, 30, c.width, 100);
        if (!c.message.empty()) ExpectRect(dialog->GetMessageLabel()->GetFrame(), 20, 50, 360, 40);
        EXPECT_EQ(dialog->GetMessageLabel() != nullptr, !c.message.empty());
    }
}

TEST_F(ModalDialogTest, ButtonsAddedWhileShownAndParentResizesAreLaidOut) {
    UIModelDialogController dialog("Title", "Message");
    int pressed = 0;
    dialog.AddButton("One", [&] { ++pressed; });
    Present(dialog);
    dialog.AddButton("Two", nullptr);
    ASSERT_EQ(dialog.GetButtons().size(), 2u);
    EXPECT_EQ(dialog.GetButtons()[1].button->GetParent(), dialog.GetDialogWindow());
    ExpectRect(dialog.GetButtons()[1].button->GetFrame(), 205, 120, 185, 40);
    ExpectRect(dialog.GetDialogWindow()->GetFrame(), 440, 275, 400, 170);

    // The container follows its parent at the next drawn frame.
    parent.SetFrame({0, 0, 800, 600});
    dialog.GetView()->Draw(fake.Device());
    ExpectRect(dialog.GetView()->GetFrame(), 0, 0, 800, 600);
    ExpectRect(dialog.GetOverlayView()->GetFrame(), 0, 0, 800, 600);
    ExpectRect(dialog.GetDialogWindow()->GetFrame(), 200, 215, 400, 170);

    // A press on the first button runs its action; the empty one does nothing.
    EXPECT_TRUE(dialog.HandleEvent(MouseDown(200 + 10 + 90, 215 + 120 + 20)));
    EXPECT_TRUE(dialog.HandleEvent(MouseDown(200 + 205 + 90, 215 + 120 + 20)));
    EXPECT_EQ(pressed, 1);
}

TEST_F(ModalDialogTest, ADialogInAWindowIsLaidOutToTheWindowsSize) {
    // A window sizes its root view itself, so the draw-time test finds the
    // container already sized.
    VYR::UIWindow window;
    window.SetFrame({0, 0, 1000, 500});
    auto* dialog = new UIModelDialogController("Title", "Message");
    dialog->AddButton("OK", nullptr);
    window.SetRootViewController(dialog);
    ExpectRect(dialog->GetDialogWindow()->GetFrame(), 300, 165, 400, 170);
    window.SetFrame({0, 0, 800, 500});
    ExpectRect(dialog->GetDialogWindow()->GetFrame(), 200, 165, 400, 170);
}

TEST_F(ModalDialogTest, MouseEventsNeverPassThrough) {
    auto* content = new SizedContent(400, 60);
    UIModelDialogController dialog(content);
    Present(dialog);
    auto* input = new VYR::UITextInput();
    input->SetFrame({10, 10, 200, 30});
    dialog.GetContentView()->AddSubview(input);

    struct Case {
        std::string_view name;
        VYR_Event event;
        bool consumed;
    };
    const Case outside[] = {
        {"move far away", MouseMove(5, 5), true},   {"press on the overlay", MouseDown(5, 5), true},
        {"release", MouseUp(5, 5), true},           {"wheel", Wheel(5, 5, 1), true},
        {"key nobody takes", KeyDown(0x41), false}, {"key up", KeyUp(0x41), false},
        {"text nobody takes", Text("a"), false},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialog.HandleEvent(c.event), c.consumed);
        EXPECT_EQ(dialog.GetView()->HandleEvent(c.event), c.consumed);
    }
    input->Focus();
    EXPECT_TRUE(dialog.HandleEvent(Text("a")));  // a focused field takes text
    EXPECT_EQ(input->GetText(), "a");
}

TEST_F(ModalDialogTest, DismissAndASecondLoad) {
    // Never shown: the handler runs first, then the view loads.
    UIModelDialogController dialog("Title", "Message");
    dialog.AddButton("OK", nullptr);
    bool loadedDuringHandler = true;
    dialog.onDismiss = [&] { loadedDuringHandler = dialog.IsViewLoaded(); };
    dialog.Dismiss();
    EXPECT_FALSE(loadedDuringHandler);
    ASSERT_TRUE(dialog.IsViewLoaded());
    EXPECT_EQ(dialog.GetView()->GetParent(), nullptr);

    // Shown, then dismissed: out of its parent, still loaded.
    Present(dialog);
    ASSERT_EQ(dialog.GetView()->GetParent(), &parent);
    bool shownDuringHandler = false;
    dialog.onDismiss = [&] { shownDuringHandler = dialog.GetView()->GetParent() == &parent; };
    dialog.Dismiss();
    EXPECT_TRUE(shownDuringHandler);
    EXPECT_EQ(dialog.GetView()->GetParent(), nullptr);

    // A second load builds a second overlay and window; the buttons move.
    VYR::UIWindow* first = dialog.GetDialogWindow();
    dialog.ViewDidLoad();
    EXPECT_NE(dialog.GetDialogWindow(), first);
    EXPECT_EQ(dialog.GetView()->GetSubviews().size(), 4u);
    EXPECT_EQ(dialog.GetButtons()[0].button->GetParent(), dialog.GetDialogWindow());
}

TEST_F(ModalDialogTest, ButtonsNeverShownDieWithTheController) {
    // Under AddressSanitizer: nothing leaks, nothing is freed twice.
    auto dialog = std::make_unique<UIModelDialogController>("Title", "Message");
    dialog->AddButton("OK", nullptr);
    dialog->SetFont(fake.Font());
    EXPECT_EQ(dialog->GetButtons()[0].button->GetTitleLabel()->GetFont(), dialog->GetFont());
    dialog.reset();
}

}  // namespace
}  // namespace vh::ui::test
