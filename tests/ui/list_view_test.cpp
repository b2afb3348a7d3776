/*
 * Drives a list view through presses, keys and setters, and checks the callbacks, colours, frames
 * and keyboard focus that result. The fixture fills one list with three text items and hooks its
 * callbacks up to vectors, which the tests compare and clear between steps. Press times come from
 * the fake's tick counter, so double clicks are tested without waiting. Keyboard focus is static
 * state shared by the lists, which is why several tests look at a second list or at the focus
 * after a list is deleted.
 */
#include "ui/list_view.h"

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"

namespace vh::ui::test {
namespace {

using VYR::UIListView;
using VYR::UITheme;

class ListTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        list.SetFrame({0, 0, 200, 300});
        for (const char* t : {"zero", "one", "two"}) list.AddTextItem(t);
        list.onSelectionChanged = [this](int i, const std::string& title) { changes.push_back({i, title}); };
        list.onItemClicked = [this](int i) { clicks.push_back(i); };
        list.onItemDoubleClicked = [this](int i) { doubles.push_back(i); };
    }
    void TearDown() override {
        // Focus is held by the class rather than by the fixture's list, so it is dropped here
        // before the next test starts.
        UIListView::Focus(nullptr);
        UiTest::TearDown();
    }
    // Items are 30 high with one pixel between them.
    void ClickItemAt(int index, int64_t ms) {
        fake.ticksMs = ms;
        // The press lands in the middle of the item: index 2 gives y = 77, and that item spans 62
        // to 92. The press must be consumed, while the result of the release is left open.
        EXPECT_TRUE(list.HandleEvent(MouseDown(10, index * 31 + 15)));
        list.HandleEvent(MouseUp(10, index * 31 + 15));
    }
    UIListView list;
    std::vector<std::pair<int, std::string>> changes;
    std::vector<int> clicks, doubles;
};

TEST_F(ListTest, DoubleClicksNeedTheSameItemWithin350Milliseconds) {
    // Exactly 350 ms still counts as a double click. Three quick clicks give two doubles, because
    // the third pairs with the second. In the wrap case the times lie 0x110 = 272 ms apart,
    // although the second one cut to 32 bits is smaller than the first.
    const struct {
        const char* name;
        std::vector<std::pair<int, int64_t>> clicks;  // item, time
        size_t doubles;
    } cases[] = {
        {"300 ms apart", {{0, 1000}, {0, 1300}}, 1},
        {"350 ms apart", {{0, 1000}, {0, 1350}}, 1},
        {"400 ms apart", {{0, 1000}, {0, 1400}}, 0},
        {"three quick clicks", {{1, 1000}, {1, 1100}, {1, 1200}}, 2},
        {"different items", {{0, 1000}, {1, 1050}, {0, 1100}}, 0},
        {"across the 32-bit wrap", {{2, 0xFFFFFF00LL}, {2, 0x100000010LL}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, a case starting on the item that the previous case left selected
        // would report no change for its first click, while the count below starts from -1 and
        // expects one. The vectors are cleared afterwards so they hold this case's calls alone.
        list.SetSelectedIndex(-1);
        changes.clear();
        clicks.clear();
        doubles.clear();
        for (const auto& [item, ms] : c.clicks)
            ClickItemAt(item, ms);  // earlier cases lie later in time: never a double
        EXPECT_EQ(clicks.size(), c.clicks.size());
        EXPECT_EQ(doubles.size(), c.doubles);
        // A click reports a selection change only when the index changes.
        size_t expectedChanges = 0;
        int last = -1;
        // The comma makes this two steps: add 1 if the item differs from the previous one, then
        // remember it. Items 0, 1, 0 give 3 and three clicks on item 1 give 1.
        for (const auto& [item, ms] : c.clicks) expectedChanges += item != last, last = item;
        EXPECT_EQ(changes.size(), expectedChanges);
    }
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().second, "two");  // the title comes along
}

TEST_F(ListTest, SelectionBoundsColoursAndRemoval) {
    const UITheme& t = *UITheme::Current();
    list.SetSelectedIndex(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (std::pair<int, std::string>{1, "one"}));
    auto* item1 = static_cast<VYR::UIButton*>(list.GetItems()[1]);
    auto* item0 = static_cast<VYR::UIButton*>(list.GetItems()[0]);
    EXPECT_TRUE(SameColor(item1->GetBackgroundColorForState(VYR::kControlStateNormal), t.listItemSelected));
    EXPECT_TRUE(SameColor(item1->GetBackgroundColorForState(VYR::kControlStateHovered), t.listItemSelectedHover));
    EXPECT_TRUE(SameColor(item0->GetBackgroundColorForState(VYR::kControlStateNormal), t.listItem));

    // None of these four calls reports a change. The -1 clears the selection silently, so item 1
    // must be back in its normal colour below.
    list.SetSelectedIndex(1);   // the current index
    list.SetSelectedIndex(-1);  // none
    list.SetSelectedIndex(3);   // the count: ignored
    list.SetSelectedIndex(-2);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    EXPECT_TRUE(SameColor(item1->GetBackgroundColorForState(VYR::kControlStateNormal), t.listItem));

    // A control item that is not a button takes the background colours.
    auto* plain = new VYR::UIControl();
    list.AddItem(plain);
    // Index 3 was ignored above while the count was 3; the added control makes it valid. Having no
    // button title, the item is reported with an empty one.
    list.SetSelectedIndex(3);
    EXPECT_TRUE(SameColor(plain->GetBackgroundColor(), t.listItemSelected));
    EXPECT_EQ(changes.back(), (std::pair<int, std::string>{3, ""}));

    // The list itself is refused as an item.
    list.AddItem(&list);
    EXPECT_EQ(list.GetItemCount(), 4);

    // Item 3 is still selected here, so the empty vector below shows that removing the items drops
    // the selection without a report.
    changes.clear();
    list.RemoveAllItems();
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FLOAT_EQ(list.GetContentHeight(), 0);
    EXPECT_TRUE(changes.empty());

    // An item deleted from outside leaves the list.
    list.AddTextItem("a");
    list.AddTextItem("b");
    // The remaining item moves up, so "b" answers to index 0 afterwards.
    delete list.GetItems()[0];
    ASSERT_EQ(list.GetItemCount(), 1);
    list.SetSelectedIndex(0);
    EXPECT_EQ(changes.back().second, "b");
}

TEST_F(ListTest, ItemsFillTheWidthAtTheirHeight) {
    list.RemoveAllItems();
    for (int i = 0; i < 5; ++i) list.AddTextItem("x");
    // The gap is counted after the last item too: 5 * (30 + 1) = 155, and the fifth item starts at
    // 4 * 31 = 124. With a height of 20 the same sums give 5 * 21 = 105 and 4 * 21 = 84.
    EXPECT_FLOAT_EQ(list.GetContentHeight(), 155);
    ExpectRect(list.GetItems()[4]->GetFrame(), 0, 124, 200, 30);
    list.SetItemHeight(20);
    EXPECT_FLOAT_EQ(list.GetContentHeight(), 105);
    list.SetFrame({0, 0, 150, 300});
    ExpectRect(list.GetItems()[4]->GetFrame(), 0, 84, 150, 20);
}

TEST_F(ListTest, KeyboardFocusFollowsPressesAndMovesTheSelection) {
    UIListView other;
    other.SetFrame({300, 0, 100, 100});
    // Keys do nothing before a press.
    EXPECT_FALSE(list.HandleEvent(KeyDown(0x28)));
    EXPECT_EQ(list.GetSelectedIndex(), -1);

    // The three items end at y = 93, so this press hits the empty part of the list; that is enough
    // to take the focus.
    list.HandleEvent(MouseDown(10, 250));
    EXPECT_TRUE(list.HasKeyboardFocus());
    EXPECT_EQ(UIListView::GetFocused(), &list);
    EXPECT_TRUE(list.HandleEvent(KeyDown(0x26)));  // Up with nothing selected
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    EXPECT_TRUE(list.HandleEvent(KeyDown(0x26)));
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    // From item 0 the selection goes 1, 2 and then stays at 2, yet the keys at the end are still
    // consumed.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(list.HandleEvent(KeyDown(0x28)));
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    list.SetSelectedIndex(-1);
    list.HandleEvent(KeyDown(0x28));
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    EXPECT_FALSE(list.HandleEvent(KeyDown(0x41)));

    // A press inside the other list moves the focus there; presses outside
    // reach the first list too and end nothing more.
    const VYR_Event press = MouseDown(310, 10);
    // The order matters: the other list already holds the focus when the first one sees a press
    // outside itself. Ending the focus without checking who holds it would leave nobody focused.
    other.HandleEvent(press);
    list.HandleEvent(press);
    EXPECT_TRUE(other.HasKeyboardFocus());
    EXPECT_FALSE(list.HasKeyboardFocus());
    EXPECT_EQ(UIListView::GetFocused(), &other);
    // Down on an empty list is not taken.
    EXPECT_FALSE(other.HandleEvent(KeyDown(0x28)));
    // A press outside a focused list ends its focus.
    other.HandleEvent(MouseDown(0, 500));
    EXPECT_FALSE(other.HasKeyboardFocus());
    EXPECT_EQ(UIListView::GetFocused(), nullptr);

    // A dying list must withdraw from the static focus, or GetFocused would return a dangling
    // pointer.
    auto* dying = new UIListView();
    UIListView::Focus(dying);
    delete dying;
    EXPECT_EQ(UIListView::GetFocused(), nullptr);
}

TEST_F(ListTest, ACallbackMayDeleteTheList) {
    auto* l = new UIListView();
    l->SetFrame({0, 0, 100, 100});
    l->AddTextItem("a");
    int after = 0;
    l->onSelectionChanged = [l](int, const std::string&) { delete l; };
    l->onItemClicked = [&after](int) { ++after; };
    // The selection is reported before the click, so the list is gone by the time the click
    // callback would be due. The press still counts as handled, and nothing may be read from the
    // list after the callback; the counter lives on the stack so that it can be checked.
    EXPECT_TRUE(l->HandleEvent(MouseDown(10, 10)));
    EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace vh::ui::test
