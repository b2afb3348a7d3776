#include "ui/window.h"

#include "tests/ui/ui_test_util.h"
#include "ui/text_input.h"
#include "ui/view_controller.h"

namespace vh::ui::test {
namespace {

using VYR::UITextInput;
using VYR::UITheme;
using VYR::UIView;
using VYR::UIWindow;
using VYR::ViewGuard;

class WindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UITheme::Current()->headerFont = fake.Font();
    }
    void TearDown() override {
        UIWindow::SetUseBitmapWindowFrames(false);
        UIWindow::ClearActiveWindow();
        UiTest::TearDown();
    }
    std::vector<DrawCall> Texts() const { return fake.Of(CallKind::Text); }
};

// Counts the updates that reach it.
class TickCounter : public UIView {
public:
    int updates = 0;
    void Update(float dt) override {
        ++updates;
        UIView::Update(dt);
    }
};

class TickController : public VYR::UIViewController {
public:
    void LoadView() override { view_ = new TickCounter(); }
};

TEST_F(WindowTest, BitmapFrameKeepsContentInsideTheUsableRectangle) {
    UITheme* t = UITheme::Current();
    t->windowFrameUsableRect[0] = 0.1f;
    t->windowFrameUsableRect[1] = 0.2f;
    t->windowFrameUsableRect[2] = 0.9f;
    t->windowFrameUsableRect[3] = 0.8f;
    UIWindow w;
    w.SetFrame({0, 0, 1000, 500});
    auto* controller = new TickController();
    w.SetRootViewController(controller);

    // The switch on without a frame texture: the plain layout and frame lines.
    UIWindow::SetUseBitmapWindowFrames(true);
    w.LayoutSubviews();
    ExpectRect(w.GetContentFrame(), 0, 0, 1000, 500);
    ExpectRect(controller->GetView()->GetFrame(), 0, 0, 1000, 500);
    w.Draw(fake.Device());
    EXPECT_TRUE(fake.Of(CallKind::Texture).empty());
    EXPECT_EQ(fake.Of(CallKind::Line).size(), 4u);

    t->windowFrameTexture = fake.MakeTexture(64, 64);
    w.LayoutSubviews();
    ExpectRect(w.GetContentFrame(), 100, 100, 800, 300);
    ExpectRect(controller->GetView()->GetFrame(), 100, 100, 800, 300);
    fake.Clear();
    w.Draw(fake.Device());
    const auto textures = fake.Of(CallKind::Texture);
    ASSERT_EQ(textures.size(), 1u);
    ExpectRect(textures[0].rect, 0, 0, 1000, 500);
    EXPECT_TRUE(SameColor(textures[0].color, t->border));
    ExpectRect(fake.Of(CallKind::Fill)[0].rect, 100, 100, 800, 300);  // the background inside only
    EXPECT_TRUE(fake.Of(CallKind::Line).empty());
    const auto clips = fake.Of(CallKind::Clip);
    ASSERT_EQ(clips.size(), 2u);  // children clipped to the usable area, then the clip off again
    EXPECT_EQ(clips[0].clip.x, 100);
    EXPECT_NEAR(clips[0].clip.width, 800, 1);  // 0.9 - 0.1 is a shade under 0.8 in floats
    EXPECT_FALSE(clips[1].clipOn);

    // A window whose frame width is 0 draws no bitmap but keeps the layout.
    w.SetFrameBorderWidth(0);
    fake.Clear();
    w.Draw(fake.Device());
    EXPECT_TRUE(fake.Of(CallKind::Texture).empty());
    ExpectRect(fake.Of(CallKind::Fill)[0].rect, 0, 0, 1000, 500);
}

TEST_F(WindowTest, BarsAndRootViewShareTheContentTopDown) {
    UIWindow w;
    w.SetFrame({0, 0, 400, 300});
    auto* menu = new UIView();
    auto* tools = new UIView();
    auto* status = new UIView();
    auto* controller = new TickController();
    w.SetRootViewController(controller);
    w.SetStatusBar(status);
    w.SetToolbar(tools);
    w.SetMenuBar(menu);
    // No title: the menu bar starts at the top.
    ExpectRect(menu->GetFrame(), 0, 0, 400, 30);
    ExpectRect(tools->GetFrame(), 0, 30, 400, 40);
    ExpectRect(status->GetFrame(), 0, 268, 400, 32);
    ExpectRect(controller->GetView()->GetFrame(), 0, 70, 400, 198);

    w.SetTitle("T");
    ExpectRect(menu->GetFrame(), 0, 40, 400, 30);
    ExpectRect(controller->GetView()->GetFrame(), 0, 110, 400, 158);

    // The same bar again: nothing moves, nothing is re-added.
    const auto before = w.GetSubviews();
    w.SetMenuBar(menu);
    EXPECT_EQ(w.GetSubviews(), before);

    // A replacement: the old bar leaves alive, the new one is the last child.
    auto* menu2 = new UIView();
    w.SetMenuBar(menu2);
    EXPECT_EQ(menu->GetParent(), nullptr);
    EXPECT_EQ(w.GetSubviews().back(), menu2);
    ExpectRect(menu2->GetFrame(), 0, 40, 400, 30);
    delete menu;

    // Null takes the bar away and the rest moves up.
    w.SetToolbar(nullptr);
    EXPECT_EQ(tools->GetParent(), nullptr);
    ExpectRect(controller->GetView()->GetFrame(), 0, 70, 400, 198);
    delete tools;

    // A bar deleted from outside is let go.
    delete status;
    EXPECT_EQ(w.GetStatusBar(), nullptr);
    w.LayoutSubviews();
    ExpectRect(controller->GetView()->GetFrame(), 0, 70, 400, 230);
}

TEST_F(WindowTest, RootControllerReplacedDeletedAndUpdatedOnce) {
    auto* w = new UIWindow();
    auto* first = new TickController();
    w->SetRootViewController(first);
    auto* firstView = static_cast<TickCounter*>(first->GetView());
    EXPECT_EQ(firstView->GetParent(), w);
    w->Update(0.1f);
    EXPECT_EQ(firstView->updates, 1);  // not a second time through the child walk
    w->SetVisible(false);
    w->Update(0.1f);
    EXPECT_EQ(firstView->updates, 2);  // the controller ticks while hidden

    ViewGuard firstGuard(firstView);
    auto* second = new TickController();
    w->SetRootViewController(second);
    EXPECT_FALSE(firstGuard.Alive());  // the old controller went with its view
    EXPECT_EQ(w->GetSubviews().size(), 1u);
    EXPECT_EQ(w->GetSubviews()[0], second->GetView());

    ViewGuard secondGuard(second->GetView());
    delete w;
    EXPECT_FALSE(secondGuard.Alive());
}

TEST_F(WindowTest, TitleTruncatesToExactWidthsAndDimsWhenInactive) {
    // 8 pixels a byte; the bar keeps 10 pixels of padding on either side.
    struct Case {
        float windowWidth;
        const char* title;
        const char* drawn;  // null: no text
    } cases[] = {
        {100, "ABCDEFGHIJ", "ABCDEFGHIJ"},  // 80 of 80
        {99, "ABCDEFGHIJ", "ABCDEF..."},    // 79: 6 bytes and "..." make 72
        {44, "ABCDEFGHIJ", "..."},          // 24: only the dots
        {43, "ABCDEFGHIJ", nullptr},        // 23: not even the dots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        UIWindow w;
        w.SetFrame({20, 30, c.windowWidth, 200});
        w.SetTitle(c.title);
        fake.Clear();
        w.Draw(fake.Device());
        const auto texts = Texts();
        if (!c.drawn) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.drawn);
        // Padding from the left; the 16-high line centred in the 40-high bar,
        // baseline at its top plus the 12 of "M".
        EXPECT_FLOAT_EQ(texts[0].from.x, 30);
        EXPECT_FLOAT_EQ(texts[0].from.y, 30 + 12 + 12);
    }

    // Bytes, but never half a character: a 2-byte character that does not fit
    // whole goes entirely.
    GraphicsDevice* d = fake.Device();
    VYR_Font* f = fake.Font();
    EXPECT_EQ(VYR::TruncateTextToWidth(d, f, "ab\xC3\xA9wxyz", 56), "ab\xC3\xA9...");
    EXPECT_EQ(VYR::TruncateTextToWidth(d, f, "ab\xC3\xA9wxyz", 55), "ab...");
    EXPECT_EQ(VYR::TruncateTextToWidth(d, f, "abc", 0), "");
    EXPECT_EQ(VYR::TruncateTextToWidth(nullptr, f, "abc", 1), "abc");

    for (const UITheme& preset : {UITheme::Dark(), UITheme::Light()}) {
        SCOPED_TRACE(preset.name);
        preset.ApplyAsCurrent();
        UITheme::Current()->headerFont = fake.Font();
        UIWindow w;
        w.SetFrame({0, 0, 300, 200});
        w.SetTitle("T");
        fake.Clear();
        w.Draw(fake.Device());
        const VYR_Color bar = preset.barBackground;
        const VYR_Color dim{bar.r * 0.5f, bar.g * 0.5f, bar.b * 0.5f, bar.a};
        ASSERT_GE(fake.Of(CallKind::Fill).size(), 2u);
        EXPECT_TRUE(SameColor(fake.Of(CallKind::Fill)[1].color, dim));
        w.MakeKeyAndVisible();
        fake.Clear();
        w.Draw(fake.Device());
        EXPECT_TRUE(SameColor(fake.Of(CallKind::Fill)[1].color, bar));
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(SameColor(texts[0].color, preset.text));
    }
}

TEST_F(WindowTest, TitleIsClippedToTheBarInsideTheClipInForce) {
    UIWindow w;
    w.SetFrame({0, 0, 300, 200});
    w.SetTitle("Title");
    const VYR_IntRect outer{0, 10, 100, 100};
    Platform().setClipRect(fake.Device(), &outer);
    fake.Clear();
    w.Draw(fake.Device());
    const auto clips = fake.Of(CallKind::Clip);
    ASSERT_GE(clips.size(), 2u);
    // The bar (0, 0, 300, 40) cut by the clip; then the clip in force again.
    EXPECT_EQ(clips[0].clip.y, 10);
    EXPECT_EQ(clips[0].clip.width, 100);
    EXPECT_EQ(clips[0].clip.height, 30);
    EXPECT_TRUE(clips[1].clipOn);
    EXPECT_EQ(clips[1].clip.height, 100);
    EXPECT_TRUE(fake.clipOn);
    EXPECT_EQ(fake.clip.height, 100);
}

TEST_F(WindowTest, DeletingTheActiveWindowLeavesNone) {
    auto* w = new UIWindow();
    w->MakeKeyAndVisible();
    EXPECT_EQ(UIWindow::GetActiveWindow(), w);
    delete w;
    EXPECT_EQ(UIWindow::GetActiveWindow(), nullptr);
}

class FocusTest : public WindowTest {
protected:
    // Window a at (0, 0, 300, 200) with inputs a1 and a2; window b at
    // (400, 0, 300, 200) with input b1.
    void SetUp() override {
        WindowTest::SetUp();
        a.SetFrame({0, 0, 300, 200});
        b.SetFrame({400, 0, 300, 200});
        a1 = AddInput(a, {10, 10, 100, 30});
        a2 = AddInput(a, {10, 50, 100, 30});
        b1 = AddInput(b, {10, 10, 100, 30});
    }
    static UITextInput* AddInput(UIWindow& w, VYR_Rect frame) {
        auto* input = new UITextInput();
        input->SetFrame(frame);
        w.AddSubview(input);
        return input;
    }
    // What the script host does: windows in order, the top one first.
    bool Press(int x, int y) {
        const VYR_Event e = MouseDown(x, y);
        return b.HandleEvent(e) || a.HandleEvent(e);
    }
    UIWindow a, b;
    UITextInput *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
};

TEST_F(FocusTest, PressInAnotherWindowActivatesItAndClearsTheFocus) {
    EXPECT_TRUE(Press(20, 20));
    EXPECT_EQ(UITextInput::GetFocused(), a1);
    EXPECT_EQ(UIWindow::GetActiveWindow(), &a);

    EXPECT_TRUE(Press(600, 150));  // in b, on no input
    EXPECT_EQ(UIWindow::GetActiveWindow(), &b);
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);
    EXPECT_FALSE(a1->IsFocused());

    // SetActiveWindow keeps a focus inside the window it activates.
    b1->Focus();
    UIWindow::SetActiveWindow(&b);
    EXPECT_EQ(UITextInput::GetFocused(), b1);
    UIWindow::SetActiveWindow(&a);
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);

    // A press in the window that is already active leaves a focus given
    // elsewhere by code alone.
    b1->Focus();
    EXPECT_TRUE(a.HandleEvent(MouseDown(250, 150)));
    EXPECT_EQ(UITextInput::GetFocused(), b1);
}

TEST_F(FocusTest, PressInTheSameWindowMovesTheFocusToAnotherInput) {
    Press(20, 20);
    ASSERT_EQ(UITextInput::GetFocused(), a1);
    EXPECT_TRUE(Press(20, 60));
    EXPECT_EQ(UITextInput::GetFocused(), a2);
    EXPECT_FALSE(a1->IsFocused());
    EXPECT_TRUE(a2->IsFocused());

    // A press on the window's empty area clears it and is still consumed.
    EXPECT_TRUE(Press(250, 150));
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);

    // A press outside the active window clears its input and falls through.
    Press(20, 20);
    ASSERT_EQ(UITextInput::GetFocused(), a1);
    EXPECT_FALSE(a.HandleEvent(MouseDown(900, 500)));
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);
}

TEST_F(FocusTest, HiddenWindowTakesNoPressAndDoesNotBecomeActive) {
    Press(20, 20);
    ASSERT_EQ(UITextInput::GetFocused(), a1);
    // b hidden on top of a's area.
    b.SetFrame({0, 0, 300, 200});
    b.SetVisible(false);
    EXPECT_FALSE(b.HandleEvent(MouseDown(20, 60)));
    EXPECT_EQ(UIWindow::GetActiveWindow(), &a);
    EXPECT_EQ(UITextInput::GetFocused(), a1);
    // So the press reaches the window under it.
    EXPECT_TRUE(Press(20, 60));
    EXPECT_EQ(UITextInput::GetFocused(), a2);
}

TEST_F(WindowTest, OnlyExistingWindowsAreLive) {
    EXPECT_FALSE(UIWindow::IsLive(nullptr));
    auto* window = new UIWindow();
    const UIWindow* address = window;
    EXPECT_TRUE(UIWindow::IsLive(address));
    delete window;
    EXPECT_FALSE(UIWindow::IsLive(address));
}

}  // namespace
}  // namespace vh::ui::test
