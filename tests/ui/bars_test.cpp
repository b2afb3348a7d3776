/*
 * Pins the pixel layout, theme colours and default text of the toolbar and the status bar. Two
 * tests size a bar directly through SetFrame and read its parts back, and the last lets a window
 * do the placing. The expected numbers belong to the theme current when a bar is made, so changed
 * bar metrics fail here.
 */
#include "ui/bars.h"

#include "tests/ui/ui_test_util.h"
#include "ui/label.h"
#include "ui/stack_view.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using VYR::UIStatusBar;
using VYR::UITheme;
using VYR::UIToolbar;

using BarsTest = UiTest;

TEST_F(BarsTest, ToolbarStackLineAndCentredSeparator) {
    const UITheme& t = *UITheme::Current();
    UIToolbar bar;
    EXPECT_TRUE(SameColor(bar.GetBackgroundColor(), t.barBackground));
    auto* item = new VYR::UIView();
    item->SetFrame({0, 0, 32, 32});
    bar.AddItem(item);
    bar.AddSeparator();
    bar.SetFrame({0, 0, 500, 40});
    // 4 in from the left, top and right gives 500 - 8 = 492 wide; the 1-pixel line at 39 and 4
    // above it leave 40 - 4 - 4 - 1 = 31 high.
    ExpectRect(bar.GetStack()->GetFrame(), 4, 4, 492, 31);
    ExpectRect(bar.GetBottomLine()->GetFrame(), 0, 39, 500, 1);
    EXPECT_TRUE(SameColor(bar.GetBottomLine()->GetBackgroundColor(), t.border));
    const auto& items = bar.GetStack()->GetArrangedSubviews();
    ASSERT_EQ(items.size(), 2u);
    // Centred in the 31-pixel stack: (31 - 32) / 2 = -0.5, and (31 - 20) / 2 = 5.5 for the
    // separator.
    ExpectRect(items[0]->GetFrame(), 0, -0.5f, 32, 32);
    ExpectRect(items[1]->GetFrame(), 36, 5.5f, 1, 20);  // after the item and the 4-pixel spacing
    EXPECT_TRUE(SameColor(items[1]->GetBackgroundColor(), t.border));
}

TEST_F(BarsTest, StatusBarHalvesAndReadyUntilSetText) {
    UIStatusBar bar;
    EXPECT_EQ(bar.GetTextLabel()->GetText(), "Ready");
    bar.SetFrame({0, 0, 600, 32});
    ExpectRect(bar.GetTopLine()->GetFrame(), 0, 0, 600, 1);
    ExpectRect(bar.GetTextLabel()->GetFrame(), 5, 0, 300, 32);
    // The right half starts at 300 and stops 5 short of the edge: 600 - 300 - 5 = 295.
    ExpectRect(bar.GetRightStack()->GetFrame(), 300, 0, 295, 32);
    EXPECT_EQ(bar.GetSubviews()[0], bar.GetTopLine());
    EXPECT_EQ(bar.GetSubviews()[2], bar.GetRightStack());
    EXPECT_TRUE(SameColor(bar.GetTextLabel()->GetTextColor(), UITheme::Current()->statusBarText));
    bar.SetText("Saved");
    EXPECT_EQ(bar.GetTextLabel()->GetText(), "Saved");

    // The Light preset pads by 4.
    UITheme::Light().ApplyAsCurrent();
    // A new bar is made after the switch, so the check does not rest on an existing bar following
    // the theme.
    UIStatusBar light;
    light.SetFrame({0, 0, 600, 32});
    ExpectRect(light.GetTextLabel()->GetFrame(), 4, 0, 300, 32);
    ExpectRect(light.GetRightStack()->GetFrame(), 300, 0, 296, 32);
}

TEST_F(BarsTest, WindowPlacesBothBars) {
    VYR::UIWindow w;
    w.SetFrame({0, 0, 600, 400});
    auto* tools = new UIToolbar();
    auto* status = new UIStatusBar();
    w.SetToolbar(tools);
    w.SetStatusBar(status);
    // No bar gets a frame from the test: the window supplies the width, and 400 - 32 = 368 for the
    // status bar.
    ExpectRect(tools->GetFrame(), 0, 0, 600, 40);
    ExpectRect(tools->GetStack()->GetFrame(), 4, 4, 592, 31);
    ExpectRect(status->GetFrame(), 0, 368, 600, 32);
    ExpectRect(status->GetTextLabel()->GetFrame(), 5, 0, 300, 32);
}

}  // namespace
}  // namespace vh::ui::test
