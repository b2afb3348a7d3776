/*
 * Opens, uses and destroys dropdowns inside a 400 by 600 window and checks where the pop-up goes,
 * what a press does and who deletes what. While open, a dropdown lends the window two extra
 * children, a backdrop over the whole area and the list on top of it, and closing takes both out
 * again. Mouse presses go in through the window, so they meet the views in the order a user's
 * would. The fixture's window owns the dropdowns added to it, but a test may delete one earlier.
 */
#include "ui/dropdown.h"

#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/list_view.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using VYR::UIButton;
using VYR::UIDropdown;
using VYR::UIView;
using VYR::UIWindow;

class DropdownTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The active window is shared by the whole program; clearing it before and after keeps one
        // test's window out of the next.
        UIWindow::ClearActiveWindow();
        window = new UIWindow();
        window->SetFrame({0, 0, 400, 600});
    }
    void TearDown() override {
        delete window;
        UIWindow::ClearActiveWindow();
        UiTest::TearDown();
    }
    // The window owns the result. It covers 50 to 170 across and 30 down from `y`.
    UIDropdown* Add(float y, int items) {
        auto* d = new UIDropdown();
        d->SetFrame({50, y, 120, 30});
        for (int i = 0; i < items; ++i) d->AddItem("item " + std::to_string(i));
        window->AddSubview(d);
        return d;
    }
    UIWindow* window = nullptr;
};

TEST_F(DropdownTest, ListHeightAndPlace) {
    struct Case {
        std::string_view name;
        float y;
        int items;
        VYR_Rect list;
    };
    // Items are 30 high: three make 90, placed at 100 + 30 = 130, while ten would make 300 and are
    // held at 200. At 550 a list below would run from 580 to 670, past the window's 600, so it
    // goes up to 550 - 90 = 460.
    const Case cases[] = {
        {"three items below", 100, 3, {50, 130, 120, 90}},
        {"ten items held at 200 below", 100, 10, {50, 130, 120, 200}},
        {"no items still one item high", 100, 0, {50, 130, 120, 30}},
        {"near the bottom opens upward to the dropdown's top", 550, 3, {50, 460, 120, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIDropdown* d = Add(c.y, c.items);
        d->ShowDropdown();
        ASSERT_TRUE(d->IsOpen());
        const VYR_Rect r = d->GetListView()->GetFrame();
        ExpectRect(r, c.list.x, c.list.y, c.list.width, c.list.height);
        EXPECT_EQ(d->GetListView()->GetParent(), window);
        // Last among the children means in front, ahead of the backdrop too.
        EXPECT_EQ(window->GetSubviews().back(), d->GetListView());
        ExpectRect(d->GetBackdrop()->GetFrame(), 0, 0, 400, 600);
        if (c.items == 10) {
            EXPECT_GT(d->GetListView()->GetContentHeight(), 200);  // it scrolls
        }
        // Deleted while open: the list and backdrop have to leave the window with it, or the count
        // below would not be 0.
        delete d;  // closes first
        EXPECT_EQ(window->GetSubviews().size(), 0u);
    }
}

TEST_F(DropdownTest, ChoosingClosesAndBackdropOnlyCloses) {
    UIDropdown* d = Add(100, 3);
    auto* behind = new UIButton();
    behind->SetFrame({250, 300, 100, 30});
    int behindClicks = 0;
    behind->onClick = [&](VYR::UIControl*) { ++behindClicks; };
    window->AddSubview(behind);
    window->BringSubviewToFront(d);
    std::vector<std::pair<int, std::string>> changes;
    d->onSelectionChanged = [&](int i, const std::string& text) { changes.emplace_back(i, text); };

    EXPECT_TRUE(window->HandleEvent(MouseDown(60, 110)));  // the dropdown's button
    ASSERT_TRUE(d->IsOpen());
    // The list starts at 130, so 175 falls in the second row, 160 to 190.
    window->HandleEvent(MouseDown(60, 175));  // the second item
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(d->GetSelectedIndex(), 1);
    EXPECT_EQ(d->GetButton()->GetTitle(), "item 1");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (std::pair<int, std::string>{1, "item 1"}));
    EXPECT_EQ(d->GetListView()->GetParent(), nullptr);

    // The selected item again closes the list.
    window->HandleEvent(MouseDown(60, 110));
    window->HandleEvent(MouseDown(60, 175));
    EXPECT_FALSE(d->IsOpen());

    // A press outside the list closes it and reaches nothing under the backdrop.
    window->HandleEvent(MouseDown(60, 110));
    UIButton* backdrop = d->GetBackdrop();
    // This point is inside `behind` (250 to 350 by 300 to 330), which would count a click if the
    // press got past the backdrop.
    window->HandleEvent(MouseDown(300, 310));
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(behindClicks, 0);
    EXPECT_EQ(d->GetBackdrop(), backdrop);  // kept for the next opening
    EXPECT_EQ(backdrop->GetParent(), nullptr);
    // The same press with the backdrop detached now reaches the button.
    window->HandleEvent(MouseDown(300, 310));
    EXPECT_EQ(behindClicks, 1);
    // A press on the dropdown's own button while open closes it.
    window->HandleEvent(MouseDown(60, 110));
    // The backdrop covers this button as well; the press must close the list without opening it
    // again.
    window->HandleEvent(MouseDown(60, 110));
    EXPECT_FALSE(d->IsOpen());
}

TEST_F(DropdownTest, SelectionAndClearing) {
    UIDropdown* d = Add(100, 3);
    std::vector<int> changes;
    d->onSelectionChanged = [&](int i, const std::string&) { changes.push_back(i); };
    EXPECT_EQ(d->GetSelectedText(), "");
    // With three items the valid indexes are 0 to 2; 3 and -1 are ignored without a callback.
    d->SetSelectedIndex(3);
    d->SetSelectedIndex(-1);
    EXPECT_TRUE(changes.empty());
    d->SetSelectedIndex(2);
    d->SetSelectedIndex(2);  // the same index calls back again
    EXPECT_EQ(changes, (std::vector<int>{2, 2}));
    EXPECT_EQ(d->GetSelectedText(), "item 2");
    EXPECT_EQ(d->GetListView()->GetSelectedIndex(), 2);
    // Clearing drops the selection and restores the prompt, but is not reported as a change.
    d->ClearItems();
    EXPECT_EQ(changes, (std::vector<int>{2, 2}));
    EXPECT_EQ(d->GetSelectedIndex(), -1);
    EXPECT_EQ(d->GetButton()->GetTitle(), "Select...");
    EXPECT_EQ(d->GetListView()->GetItemCount(), 0);
}

TEST_F(DropdownTest, WithoutAnyWindowNothingOpens) {
    UIDropdown d;
    d.SetFrame({0, 0, 100, 30});
    d.AddItem("a");
    d.ShowDropdown();
    // The fixture's window exists, but it is neither this dropdown's parent nor the active window,
    // so there is nothing to put the list in.
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.GetBackdrop(), nullptr);
}

// The window deletes its children with the list and backdrop still among
// them; each view must die once (the sanitizer build checks).
TEST_F(DropdownTest, DestroyingTheWindowWithTheListOpen) {
    for (bool dropdownFirst : {true, false}) {
        SCOPED_TRACE(dropdownFirst ? "dropdown before the pop-up" : "dropdown nested after");
        auto* w = new UIWindow();
        w->SetFrame({0, 0, 400, 600});
        auto* holder = new UIView();
        holder->SetFrame({0, 0, 400, 600});
        auto* d = new UIDropdown();
        d->SetFrame({10, 10, 100, 30});
        d->AddItem("a");
        if (dropdownFirst) {
            w->AddSubview(d);
        } else {
            w->AddSubview(holder);
            holder->AddSubview(d);
        }
        d->ShowDropdown();
        ASSERT_TRUE(d->IsOpen());
        // Opening put the pop-up behind `holder` in the child list; moving `holder` to the end
        // makes the window meet the pop-up before the dropdown that owns it.
        if (!dropdownFirst) w->BringSubviewToFront(holder);  // the pop-up before its owner
        delete w;
        // In this case `holder` was never added to the window, so it is still the test's to
        // delete.
        if (dropdownFirst) delete holder;
    }
}

TEST_F(DropdownTest, DeletingTheDropdownFromItsOwnCallbacks) {
    UIDropdown* d = Add(100, 3);
    // The callback is a member of the dropdown it deletes, so nothing of the dropdown may be
    // touched once it returns.
    d->onSelectionChanged = [&](int, const std::string&) { delete d; };
    window->HandleEvent(MouseDown(60, 110));
    // 145 is in the first row, 130 to 160.
    window->HandleEvent(MouseDown(60, 145));
    EXPECT_TRUE(window->GetSubviews().empty());
}

}  // namespace
}  // namespace vh::ui::test
