#include "ui/grid_view.h"

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"

namespace vh::ui::test {
namespace {

using VYR::UIButton;
using VYR::UIGridView;

// Counts the layout passes that placed the items.
class CountingGrid : public UIGridView {
public:
    int Passes() const { return layoutPasses_; }
};

class GridTest : public UiTest {
protected:
    void Fill(int n) {
        for (int i = 0; i < n; ++i) {
            auto* b = new UIButton();
            b->SetTitle("item" + std::to_string(i));
            grid.AddItem(b);
        }
    }
    CountingGrid grid;
};

TEST_F(GridTest, ItemsFlowIntoRows) {
    grid.SetFrame({0, 0, 260, 400});
    Fill(5);
    const auto& items = grid.GetItems();
    ASSERT_EQ(items.size(), 5u);
    const float xs[] = {5, 90, 175, 5, 90}, ys[] = {5, 5, 5, 90, 90};
    for (size_t i = 0; i < 5; ++i) ExpectRect(items[i]->GetFrame(), xs[i], ys[i], 80, 80);
    EXPECT_FLOAT_EQ(grid.GetContentHeight(), 175);
    EXPECT_FLOAT_EQ(grid.GetContentWidth(), 260);

    // Too narrow for one item and its spacing: each item a row, the first row empty.
    grid.SetFrame({0, 0, 80, 400});
    ExpectRect(items[0]->GetFrame(), 5, 90, 80, 80);
    ExpectRect(items[1]->GetFrame(), 5, 175, 80, 80);
    EXPECT_FLOAT_EQ(grid.GetContentHeight(), 5 + 90 + 4 * 85 + 80);

    grid.SetSpacing(0);
    grid.SetItemSize(40, 20);
    grid.SetFrame({0, 0, 120, 400});
    ExpectRect(items[3]->GetFrame(), 0, 20, 40, 20);
    EXPECT_FLOAT_EQ(grid.GetContentHeight(), 40);

    // No items: content size and offset stay as they were.
    grid.RemoveAllItems();
    EXPECT_TRUE(grid.GetItems().empty());
    EXPECT_FLOAT_EQ(grid.GetContentHeight(), 40);
}

TEST_F(GridTest, LayoutRunsOnlyWhenSomethingChanged) {
    grid.SetFrame({0, 0, 260, 400});
    const int start = grid.Passes();
    grid.BeginUpdates();
    grid.BeginUpdates();
    Fill(1000);
    grid.EndUpdates();
    EXPECT_EQ(grid.Passes(), start);  // still deferred
    grid.EndUpdates();
    EXPECT_EQ(grid.Passes(), start + 1);
    ExpectRect(grid.GetItems()[999]->GetFrame(), 5, 5 + 333 * 85, 80, 80);

    grid.SetItemSize(80, 80);  // the same size: laid out once more
    EXPECT_EQ(grid.Passes(), start + 2);
    grid.SetItemSize(80, 80);
    EXPECT_EQ(grid.Passes(), start + 3);
    grid.SetFrame({10, 10, 260, 300});  // the width kept
    EXPECT_EQ(grid.Passes(), start + 3);
    grid.LayoutSubviews();
    EXPECT_EQ(grid.Passes(), start + 3);
    grid.SetFrame({10, 10, 250, 300});
    EXPECT_EQ(grid.Passes(), start + 4);
    grid.EndUpdates();                    // unbalanced: lays out when asked
    EXPECT_EQ(grid.Passes(), start + 4);  // nothing changed
}

TEST_F(GridTest, SingleSelectionAndClicks) {
    grid.SetFrame({0, 0, 260, 400});
    int oldClicks = 0;
    auto* first = new UIButton();
    first->SetTitle("first");
    first->onClick = [&oldClicks](VYR::UIControl*) { ++oldClicks; };
    grid.AddItem(first);
    grid.AddItem(new VYR::UIView());  // not a control: never selected by a click
    Fill(2);
    std::vector<std::pair<int, std::string>> changes;
    std::vector<int> clicks;
    grid.onSelectionChanged = [&](int i, const std::string& title) { changes.push_back({i, title}); };
    grid.onItemClicked = [&](int i) { clicks.push_back(i); };

    // A press on the first item: the grid's handler, not the old one.
    EXPECT_TRUE(grid.HandleEvent(MouseDown(20, 20)));
    EXPECT_EQ(oldClicks, 0);
    EXPECT_EQ(clicks, std::vector<int>{0});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (std::pair<int, std::string>{0, "first"}));
    EXPECT_TRUE(first->IsSelected());

    grid.SetSelectedIndex(3);
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(static_cast<UIButton*>(grid.GetItems()[3])->IsSelected());
    EXPECT_EQ(changes.back(), (std::pair<int, std::string>{3, "item1"}));
    grid.SetSelectedIndex(1);
    EXPECT_EQ(changes.back(), (std::pair<int, std::string>{1, ""}));

    changes.clear();
    grid.SetSelectedIndex(1);   // the current index
    grid.SetSelectedIndex(4);   // the count: ignored
    grid.SetSelectedIndex(-2);  // ignored
    EXPECT_EQ(grid.GetSelectedIndex(), 1);
    grid.SetSelectedIndex(-1);
    EXPECT_TRUE(changes.empty());
    for (VYR::UIView* v : grid.GetItems()) {
        if (auto* c = dynamic_cast<VYR::UIControl*>(v)) {
            EXPECT_FALSE(c->IsSelected());
        }
    }

    // An item deleted from outside leaves the grid; the selection follows.
    grid.SetSelectedIndex(3);
    delete grid.GetItems()[1];
    ASSERT_EQ(grid.GetItems().size(), 3u);
    EXPECT_EQ(grid.GetSelectedIndex(), 2);
    EXPECT_FLOAT_EQ(grid.GetItems()[2]->GetFrame().y, 90);  // moved up on the next pass
    grid.LayoutSubviews();
    EXPECT_FLOAT_EQ(grid.GetItems()[2]->GetFrame().x, 175);
    EXPECT_FLOAT_EQ(grid.GetItems()[1]->GetFrame().x, 90);
}

TEST_F(GridTest, FontReachesTheButtonsThereAreAndACallbackMayDeleteTheGrid) {
    Fill(1);
    VYR_Font* f = fake.Font();
    grid.SetFont(f);
    EXPECT_EQ(static_cast<UIButton*>(grid.GetItems()[0])->GetTitleLabel()->GetFont(), f);
    Fill(1);
    EXPECT_NE(static_cast<UIButton*>(grid.GetItems()[1])->GetTitleLabel()->GetFont(), f);

    auto* g = new UIGridView();
    g->SetFrame({0, 0, 200, 200});
    g->AddItem(new UIButton());
    int clicked = 0;
    g->onSelectionChanged = [g](int, const std::string&) { delete g; };
    g->onItemClicked = [&clicked](int) { ++clicked; };
    EXPECT_TRUE(g->HandleEvent(MouseDown(20, 20)));
    EXPECT_EQ(clicked, 0);
}

}  // namespace
}  // namespace vh::ui::test
