/*
 * Builds menu bars in a window and plays mouse presses to check layout, opening and closing, item
 * actions and destruction. A test usually adds its menus to the bar, has the bar laid out so that
 * the titles have frames, then presses a title and looks up the items in the panel that opened.
 * Presses go to the window, not to the target view, so whatever lies on top gets them first,
 * including the backdrop of an open menu. The window owns the bar and the bar its menus, so tests
 * delete only what they never attached.
 */
#include "ui/menu.h"

#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/stack_view.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using VYR::UIButton;
using VYR::UIMenu;
using VYR::UIMenuBar;
using VYR::UIView;
using VYR::UIWindow;

class MenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The active window is static state, so it is cleared both before a test builds its window
        // and after that window is gone.
        UIWindow::ClearActiveWindow();
        window = new UIWindow();
        window->SetFrame({0, 0, 800, 600});
        bar = new UIMenuBar();
        bar->SetFrame({0, 0, 800, 30});
        window->AddSubview(bar);
    }
    void TearDown() override {
        delete window;
        UIWindow::ClearActiveWindow();
        UiTest::TearDown();
    }
    // The item buttons of an open menu's panel.
    static std::vector<UIView*> Items(const UIMenu* menu) {
        // The panel's first subview is the stack that holds the items. Neither the index nor the
        // cast is checked, so this must follow a change to the panel's structure.
        return static_cast<VYR::UIStackView*>(menu->GetPanel()->GetSubviews()[0])->GetArrangedSubviews();
    }
    static void Press(UIView* target, UIWindow* w) {
        // Two pixels in from the top left corner is inside the view and past a panel's one-pixel
        // border. The absolute frame is needed because the window receives the event.
        const VYR_Rect r = target->GetAbsoluteFrame();
        w->HandleEvent(MouseDown(int(r.x + 2), int(r.y + 2)));
    }
    UIWindow* window = nullptr;
    UIMenuBar* bar = nullptr;
};

TEST_F(MenuTest, BarLayoutAndPanelSize) {
    auto* file = new UIMenu("File", false);
    auto* edit = new UIMenu("Edit", false);
    bar->AddMenu(file);
    bar->AddMenu(edit);
    bar->LayoutSubviews();
    // Titles start at x = 8 with 6 pixels between them: 8 + 72 + 6 = 86. They are 29 high, which
    // leaves the last pixel of the 30 for the bottom line.
    ExpectRect(file->GetFrame(), 8, 0, 72, 29);
    ExpectRect(edit->GetFrame(), 86, 0, 72, 29);
    ExpectRect(file->GetTitleButton()->GetFrame(), 0, 0, 72, 29);
    ExpectRect(bar->GetBottomLine()->GetFrame(), 0, 29, 800, 1);

    EXPECT_FLOAT_EQ(file->GetMenuWidth(), 200);  // no items
    file->AddItem("Open", nullptr);
    file->AddSubMenu("Recent", new UIMenu("Recent", true));
    // The marker counts towards the width: "Recent  >" has 9 characters at 10.4 each, which is
    // 93.6. The 30 characters further down give 312.
    EXPECT_FLOAT_EQ(file->GetMenuWidth(), 200);  // 93.6 + 22 is below the minimum
    Press(file, window);
    ASSERT_TRUE(file->IsOpen());
    // The panel hangs below the title, at its x. Its height is two items of 24 plus a border pixel
    // at top and bottom, and the same border leaves the items 198 of the 200 in width.
    ExpectRect(file->GetPanel()->GetFrame(), 8, 29, 200, 50);
    const auto items = Items(file);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(static_cast<UIButton*>(items[0])->GetTitle(), "Open");
    EXPECT_EQ(static_cast<UIButton*>(items[1])->GetTitle(), "Recent  >");
    ExpectRect(items[1]->GetFrame(), 0, 24, 198, 24);

    auto* wide = new UIMenu("W", true);
    wide->AddItem(std::string(30, 'x'), nullptr);  // 312 + 22
    EXPECT_FLOAT_EQ(wide->GetMenuWidth(), 334);
    // This menu was never added to a bar or another menu, so nobody else deletes it.
    delete wide;
}

TEST_F(MenuTest, ActionsCloseTheWholeChainFirst) {
    auto* file = new UIMenu("File", false);
    bar->AddMenu(file);
    bar->LayoutSubviews();
    auto* recent = new UIMenu("Recent", true);
    auto* deeper = new UIMenu("More", true);
    std::vector<std::string> ran;
    // The action looks at the three menus at the moment it runs, so "closed" is recorded only if
    // the whole chain has shut beforehand.
    deeper->AddItem("Deep",
                    [&] { ran.push_back(file->IsOpen() || recent->IsOpen() || deeper->IsOpen() ? "open" : "closed"); });
    recent->AddSubMenu("More", deeper);
    file->AddSubMenu("Recent", recent);
    file->AddSubMenu("Nothing", nullptr);  // an item without action
    file->AddItem("Quit", nullptr);

    Press(file, window);
    Press(Items(file)[0], window);
    ASSERT_TRUE(recent->IsOpen());
    EXPECT_EQ(file->GetOpenSubMenu(), recent);
    // The item starts at 8 + 1 = 9 and is 198 wide, so the sub-menu begins at 207. Its top is
    // level with the item's, at 29 + 1 = 30, and one item gives a height of 24 + 2.
    ExpectRect(recent->GetPanel()->GetFrame(), 9 + 198, 30, 200, 26);  // right of the item
    Press(Items(recent)[0], window);
    ASSERT_TRUE(deeper->IsOpen());
    Press(Items(deeper)[0], window);
    EXPECT_EQ(ran, (std::vector<std::string>{"closed"}));
    // Closing takes the panel and the backdrop out of the window but keeps both objects, so they
    // can still be asked for their parent.
    EXPECT_EQ(file->GetPanel()->GetParent(), nullptr);
    EXPECT_EQ(file->GetBackdrop()->GetParent(), nullptr);
    EXPECT_EQ(window->GetSubviews().size(), 1u);  // the bar alone

    // A null sub-menu shows without marker and only closes.
    Press(file, window);
    EXPECT_EQ(static_cast<UIButton*>(Items(file)[1])->GetTitle(), "Nothing");
    Press(Items(file)[1], window);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(MenuTest, SubMenusOpenLeftNearTheEdgeAndReplaceEachOther) {
    auto* menu = new UIMenu("Far", false);
    bar->AddMenu(menu);
    bar->LayoutSubviews();
    // Moved by hand after the layout, which would have put it at x = 8. The items now run from 701
    // to 899, so a sub-menu 200 wide has no room on the right of an 800 wide window and goes to
    // 701 - 200 = 501.
    menu->SetFrame({700, 0, 72, 29});
    auto* a = new UIMenu("A", true);
    auto* aa = new UIMenu("AA", true);
    aa->AddItem("x", nullptr);
    a->AddSubMenu("AA", aa);
    auto* b = new UIMenu("B", true);
    b->AddItem("y", nullptr);
    menu->AddSubMenu("A", a);
    menu->AddSubMenu("B", b);

    Press(menu, window);
    Press(Items(menu)[0], window);
    ASSERT_TRUE(a->IsOpen());
    ExpectRect(a->GetPanel()->GetFrame(), 701 - 200, 30, 200, 26);  // to the left
    Press(Items(a)[0], window);
    ASSERT_TRUE(aa->IsOpen());
    // Opening A afresh would close its own sub-menu, so AA still being open shows that the press
    // changed nothing.
    Press(Items(menu)[0], window);  // the open one again: unchanged
    EXPECT_TRUE(aa->IsOpen());
    // Switching to B has to close A together with what is open beneath it.
    Press(Items(menu)[1], window);
    EXPECT_TRUE(b->IsOpen());
    EXPECT_FALSE(a->IsOpen());
    EXPECT_FALSE(aa->IsOpen());
    EXPECT_EQ(menu->GetOpenSubMenu(), b);
}

TEST_F(MenuTest, BackdropTakesTheClickThatCloses) {
    auto* a = new UIMenu("Aaaa", false);
    auto* b = new UIMenu("Bbbb", false);
    bar->AddMenu(a);
    bar->AddMenu(b);
    bar->LayoutSubviews();
    auto* below = new UIButton();
    below->SetFrame({400, 300, 100, 30});
    int belowClicks = 0;
    below->onClick = [&](VYR::UIControl*) { ++belowClicks; };
    window->AddSubview(below);
    a->AddItem("one", nullptr);

    Press(a, window);
    ASSERT_TRUE(a->IsOpen());
    Press(b, window);  // closes A, does not open B
    EXPECT_FALSE(a->IsOpen());
    EXPECT_FALSE(b->IsOpen());
    Press(a, window);
    // The button lies outside the panel, but the backdrop covers it and uses the press up for
    // closing, so its click count stays at 0.
    Press(below, window);
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(belowClicks, 0);

    // An item added while open shows at the next opening.
    Press(a, window);
    // A panel gets its items when it opens. The new item is stored with the menu at once and
    // appears after closing and reopening.
    a->AddItem("two", nullptr);
    EXPECT_EQ(Items(a).size(), 1u);
    a->HideMenu();
    Press(a, window);
    EXPECT_EQ(Items(a).size(), 2u);
}

TEST_F(MenuTest, WithoutAnyWindowNothingOpens) {
    UIMenu menu("Lone", false);
    menu.SetFrame({0, 0, 72, 29});
    menu.AddItem("x", nullptr);
    // The menu has no parent, so the event is handed to it directly. The fixture's window exists
    // but does not contain this menu, and the menu must stay closed.
    menu.HandleEvent(MouseDown(5, 5));
    EXPECT_FALSE(menu.IsOpen());
}

// Panels and backdrop are the window's children while open; each view must
// die once, whichever goes first (the sanitizer build checks).
TEST_F(MenuTest, DestroyingOpenMenusIsClean) {
    struct Case {
        std::string_view name;
        bool deleteWindow;
    };
    for (const Case c :
         {Case{"the window with a menu and its sub-menu open", true}, Case{"the open menu alone", false}}) {
        SCOPED_TRACE(c.name);
        auto* w = new UIWindow();
        w->SetFrame({0, 0, 800, 600});
        auto* b = new UIMenuBar();
        b->SetFrame({0, 0, 800, 30});
        w->AddSubview(b);
        auto* menu = new UIMenu("File", false);
        auto* sub = new UIMenu("Sub", true);
        sub->AddItem("x", nullptr);
        menu->AddSubMenu("Sub", sub);
        menu->AddSubMenu("Again", sub);  // one sub-menu, two items: deleted once
        b->AddMenu(menu);
        b->LayoutSubviews();
        Press(menu, w);
        Press(Items(menu)[0], w);
        ASSERT_TRUE(sub->IsOpen());
        if (c.deleteWindow) {
            delete w;
        } else {
            // The panels and the backdrop are the window's children at this point, not the menu's.
            // The single subview left, the bar, shows that the menu took its own and its
            // sub-menu's views out, and the bar must have dropped its pointer before the window is
            // deleted.
            delete menu;
            EXPECT_EQ(w->GetSubviews().size(), 1u);
            EXPECT_TRUE(b->GetMenus().empty());
            delete w;
        }
    }
}

}  // namespace
}  // namespace vh::ui::test
