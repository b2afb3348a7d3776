/*
 * Builds tab views in different widths and modes, clicks them, removes or deletes their parts and
 * draws them, checking frames, callbacks and clip calls. Adding a tab takes a content view and
 * gives the tab a button and a close button, the latter hidden unless asked for. The buttons fill
 * rows of 30 pixels in the header, and the content container gets the height that is left.
 * Selecting a tab shows its content and hides the one before.
 */
#include "ui/tab_view.h"

#include <array>
#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"

namespace vh::ui::test {
namespace {

using VYR::UIButton;
using VYR::UITabView;
using VYR::UIView;

using TabViewTest = UiTest;

// One layout to check: the settings, the titles to add in order, and the frames they should
// produce. There must be one frame per title, since the tab count is compared with the number of
// frames.
struct LayoutCase {
    std::string_view name;
    float width;
    bool autoSize;
    bool closeButtons;
    std::vector<std::string> titles;
    // Per tab: x, y, tab button width, close button width.
    std::vector<std::array<float, 4>> frames;
    float headerHeight;
};

TEST_F(TabViewTest, LayoutEvenAndAutoSized) {
    // An auto-sized tab is 10.4 per title byte plus 20 wide, and at least 80 in all: 8 bytes give
    // 103.2, one byte gives 80. In the wrapping case 80 + 103.2 + 82.4 = 265.6 is more than 200,
    // so the third tab starts a new row. With close buttons the minimum covers both parts: 30.4 +
    // 30 is below 80, so the tab button is widened to 50. Sixteen bytes would need 186.4 and are
    // cut to 100.
    const LayoutCase cases[] = {
        {"even widths share one row",
         600,
         false,
         false,
         {"a", "b", "c"},
         {{{0, 0, 200, 0}}, {{200, 0, 200, 0}}, {{400, 0, 200, 0}}},
         30},
        {"narrow view puts one tab per row",
         150,
         false,
         false,
         {"a", "b", "c"},
         {{{0, 0, 150, 0}}, {{0, 30, 150, 0}}, {{0, 60, 150, 0}}},
         90},
        {"auto size from title bytes, third wraps",
         200,
         true,
         false,
         {"a", "abcdefgh", "abcdef"},
         {{{0, 0, 80, 0}}, {{80, 0, 103.2f, 0}}, {{0, 30, 82.4f, 0}}},
         60},
        {"close buttons add their width before the minimum",
         600,
         true,
         true,
         {"a", "abcdefgh"},
         {{{0, 0, 50, 30}}, {{80, 0, 103.2f, 30}}},
         30},
        {"even widths keep the last pixels for the close button",
         600,
         false,
         true,
         {"a", "b"},
         {{{0, 0, 270, 30}}, {{300, 0, 270, 30}}},
         30},
        {"a long title is cut to the view on its own row",
         100,
         true,
         false,
         {"a", "abcdefghijklmnop", "b"},
         {{{0, 0, 80, 0}}, {{0, 30, 100, 0}}, {{0, 60, 80, 0}}},
         90},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        UITabView tabs;
        tabs.SetFrame({0, 0, c.width, 300});
        tabs.SetAutoSize(c.autoSize);
        tabs.SetShowCloseButtons(c.closeButtons);
        for (const std::string& title : c.titles) tabs.AddTab(title, new UIView());
        ASSERT_EQ(tabs.GetTabCount(), static_cast<int>(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const auto& f = c.frames[i];
            ExpectRect(tabs.GetTabButton(int(i))->GetFrame(), f[0], f[1], f[2], 30);
            if (c.closeButtons) {
                // The close button begins where its tab button ends, so the two together make up
                // the tab's share of the row: 270 + 30 = 300 for two even tabs in 600.
                ExpectRect(tabs.GetCloseButton(int(i))->GetFrame(), f[0] + f[2], f[1], f[3], 30);
                EXPECT_TRUE(tabs.GetCloseButton(int(i))->IsVisible());
            } else {
                EXPECT_FALSE(tabs.GetCloseButton(int(i))->IsVisible());
            }
        }
        EXPECT_FLOAT_EQ(tabs.GetHeaderHeight(), c.headerHeight);
        ExpectRect(tabs.GetHeaderView()->GetFrame(), 0, 0, c.width, c.headerHeight);
        ExpectRect(tabs.GetContentContainer()->GetFrame(), 0, c.headerHeight, c.width, 300 - c.headerHeight);
        // Content frames are relative to the container, not to the tab view, so they start at 0, 0
        // even though the container sits below the header.
        ExpectRect(tabs.GetContentView(0)->GetFrame(), 0, 0, c.width, 300 - c.headerHeight);
    }
}

TEST_F(TabViewTest, SelectionShowsContentAndCallsBackOnChangeOnly) {
    UITabView tabs;
    tabs.SetFrame({0, 0, 600, 300});
    std::vector<int> changes;
    tabs.onTabChanged = [&](int i) { changes.push_back(i); };
    EXPECT_EQ(tabs.GetSelectedIndex(), -1);
    EXPECT_FLOAT_EQ(tabs.GetHeaderHeight(), 0);
    tabs.AddTab("one", nullptr);  // no tab
    EXPECT_EQ(tabs.GetTabCount(), 0);
    tabs.AddTab("one", new UIView());
    tabs.AddTab("two", new UIView());
    // The first tab added selects itself and reports 0; the second one leaves the selection alone.
    // The tab refused for its null content counted for neither.
    EXPECT_EQ(changes, (std::vector<int>{0}));
    EXPECT_TRUE(tabs.GetContentView(0)->IsVisible());
    EXPECT_FALSE(tabs.GetContentView(1)->IsVisible());
    EXPECT_TRUE(tabs.GetTabButton(0)->IsSelected());

    // A click on the second tab's button.
    EXPECT_TRUE(tabs.HandleEvent(MouseDown(350, 10)));
    EXPECT_EQ(tabs.GetSelectedIndex(), 1);
    EXPECT_FALSE(tabs.GetContentView(0)->IsVisible());
    EXPECT_TRUE(tabs.GetContentView(1)->IsVisible());
    EXPECT_FALSE(tabs.GetTabButton(0)->IsSelected());
    EXPECT_TRUE(tabs.GetTabButton(1)->IsSelected());
    tabs.SetSelectedIndex(1);   // same tab: no call
    tabs.SetSelectedIndex(2);   // out of range
    tabs.SetSelectedIndex(-1);  // out of range
    EXPECT_EQ(changes, (std::vector<int>{0, 1}));
    EXPECT_EQ(tabs.GetSelectedIndex(), 1);
    EXPECT_EQ(tabs.GetTabTitle(1), "two");
    EXPECT_EQ(tabs.GetTabTitle(2), "");
    EXPECT_EQ(tabs.GetTabTitle(-1), "");

    // Removing all the tabs resets the selection to -1 without a callback, so the list of changes
    // stays as it was. The next tab added is a first tab again and reports index 0.
    tabs.RemoveAllTabs();
    EXPECT_EQ(tabs.GetTabCount(), 0);
    EXPECT_EQ(tabs.GetSelectedIndex(), -1);
    EXPECT_TRUE(tabs.GetHeaderView()->GetSubviews().empty());
    EXPECT_TRUE(tabs.GetContentContainer()->GetSubviews().empty());
    EXPECT_EQ(changes, (std::vector<int>{0, 1}));
    tabs.AddTab("again", new UIView());
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 0}));
}

TEST_F(TabViewTest, CloseButtonOnlyReports) {
    UITabView tabs;
    tabs.SetFrame({0, 0, 600, 300});
    tabs.SetShowCloseButtons(true);
    tabs.AddTab("one", new UIView());
    tabs.AddTab("two", new UIView());
    std::vector<int> closes;
    tabs.onTabCloseRequested = [&](int i) { closes.push_back(i); };
    // The second tab's close button covers x 570 to 600.
    EXPECT_TRUE(tabs.HandleEvent(MouseDown(585, 10)));
    // The view only passes the request on: the owner decides whether to remove the tab. The press
    // does not select the tab either, so index 0 stays selected although tab 1 was hit.
    EXPECT_EQ(closes, (std::vector<int>{1}));
    EXPECT_EQ(tabs.GetTabCount(), 2);
    EXPECT_EQ(tabs.GetSelectedIndex(), 0);

    // Deleting the tab view from the close callback is safe.
    auto* owned = new UITabView();
    owned->SetFrame({0, 0, 600, 300});
    owned->SetShowCloseButtons(true);
    owned->AddTab("x", new UIView());
    // The lambda still writes to its captured variable after the delete, so the callback has to
    // outlive the tab view for the length of this call. The null pointer afterwards proves that it
    // ran.
    owned->onTabCloseRequested = [&](int) {
        delete owned;
        owned = nullptr;
    };
    owned->HandleEvent(MouseDown(585, 10));
    EXPECT_EQ(owned, nullptr);
}

TEST_F(TabViewTest, ContentDeletedElsewhereLeavesTheTabEmpty) {
    UITabView tabs;
    tabs.SetFrame({0, 0, 600, 300});
    tabs.AddTab("one", new UIView());
    tabs.AddTab("two", new UIView());
    // The content view is deleted behind the tab view's back. The tab must forget the pointer but
    // keep its place, so that index 1 can still be selected and RemoveAllTabs does not delete the
    // view a second time.
    delete tabs.GetContentView(1);
    EXPECT_EQ(tabs.GetContentView(1), nullptr);
    tabs.SetSelectedIndex(1);  // nothing to show, nothing dangling
    EXPECT_EQ(tabs.GetSelectedIndex(), 1);
    tabs.RemoveAllTabs();
    EXPECT_EQ(tabs.GetTabCount(), 0);
}

TEST_F(TabViewTest, DrawClipsToTheIntersectionAndRestores) {
    UIView root;
    root.SetFrame({0, 0, 800, 600});
    auto* tabs = new UITabView();
    tabs->SetFrame({100, 50, 400, 300});
    root.AddSubview(tabs);
    tabs->AddTab("one", new UIView());
    const VYR_Rect outer{0, 0, 300, 200};
    SetClip(fake.Device(), &outer);
    // Drops the record of the SetClip call above but not the clip itself, which is still in force
    // when drawing starts.
    fake.Clear();
    root.Draw(fake.Device());
    const auto clips = fake.Of(CallKind::Clip);
    // The tab view covers x 100 to 500 and y 50 to 350, the outer clip x 0 to 300 and y 0 to 200.
    // They overlap in x 100 to 300 and y 50 to 200, which is 200 by 150. The second call puts the
    // outer clip back, so that views drawn later are not cut to the tab view.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_TRUE(clips[0].clipOn);
    EXPECT_EQ(clips[0].clip.x, 100);
    EXPECT_EQ(clips[0].clip.y, 50);
    EXPECT_EQ(clips[0].clip.width, 200);
    EXPECT_EQ(clips[0].clip.height, 150);
    EXPECT_TRUE(clips[1].clipOn);
    EXPECT_EQ(clips[1].clip.width, 300);
    EXPECT_EQ(clips[1].clip.height, 200);
    // With no clip before, none after.
    SetClip(fake.Device(), nullptr);
    fake.Clear();
    root.Draw(fake.Device());
    const auto again = fake.Of(CallKind::Clip);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[1].clipOn);
}

}  // namespace
}  // namespace vh::ui::test
