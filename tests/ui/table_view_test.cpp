/*
 * Runs a table view against a scripted data source that also acts as its delegate and logs what it
 * is asked and told. The table asks the source for counts and heights to build a layout, then
 * makes cells and headers only for what the scroll offset brings into view. Cells that leave go to
 * a pool under their identifier and are taken from there before new ones are made, while headers
 * are deleted and made anew. Scroll changes are followed by an Update before the cells are
 * checked.
 */
#include "ui/table_view.h"

#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/label.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace vh::ui::test {
namespace {

using VYR::UITableView;
using VYR::UITableViewCell;
using VYR::UIView;

using Row = std::pair<int, int>;

struct Source : VYR::UITableViewDataSource, VYR::UITableViewDelegate {
    int sections = 1;
    int rows = 100;
    float headerHeight = 0;
    std::vector<Row> built;  // rows whose cell was made new
    std::vector<Row> asked;  // every GetCell
    std::vector<int> headersAsked;
    std::vector<Row> selected, doubled;
    int headersDeleted = 0;

    int NumberOfSections(UITableView*) override { return sections; }
    int NumberOfRowsInSection(UITableView*, int) override { return rows; }
    // Tries the pool first and creates a cell only when the pool has none, so comparing built with
    // asked tells a reused cell from a new one.
    UITableViewCell* GetCell(UITableView* table, int s, int r) override {
        asked.push_back({s, r});
        UITableViewCell* cell = table->DequeueReusableCell("row");
        if (!cell) {
            cell = new UITableViewCell("row");
            built.push_back({s, r});
        }
        return cell;
    }
    float HeightForRow(UITableView*, int, int) override { return 44; }
    float HeightForHeaderInSection(UITableView*, int) override { return headerHeight; }
    UIView* ViewForHeaderInSection(UITableView*, int section) override {
        headersAsked.push_back(section);
        // Counts its own destruction through a pointer into the source, which shows when the table
        // drops a header it was given.
        struct Header : UIView {
            int* deleted;
            explicit Header(int* d) : deleted(d) {}
            ~Header() override { ++*deleted; }
        };
        return new Header(&headersDeleted);
    }
    void DidSelectRow(UITableView*, int s, int r) override { selected.push_back({s, r}); }
    void DidDoubleClickRow(UITableView*, int s, int r) override { doubled.push_back({s, r}); }
};

class TableViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        table.SetFrame({0, 0, 300, 440});
        table.SetDataSource(&source);
        table.SetDelegate(&source);
    }
    void Click(int x, int y, int releaseDx = 0) {
        table.HandleEvent(MouseDown(x, y));
        table.HandleEvent(MouseUp(x + releaseDx, y));
    }
    // The source is declared before the table so that it is destroyed after it: headers hold a
    // pointer into the source and write to it when they die.
    Source source;
    UITableView table;
};

TEST_F(TableViewTest, VisibleRangeAndFifoPool) {
    table.ReloadData();
    EXPECT_FLOAT_EQ(table.GetLayoutHeight(), 4400);
    EXPECT_EQ(table.GetVisibleCellCount(), 11);  // rows 0 to 10: row 10 starts at 440
    EXPECT_NE(table.GetVisibleCell(0, 10), nullptr);
    ExpectRect(table.GetVisibleCell(0, 3)->GetFrame(), 0, 132, 300, 44);
    EXPECT_EQ(table.GetVisibleCell(0, 3)->GetRow(), 3);

    UITableViewCell* row0 = table.GetVisibleCell(0, 0);
    // The view now spans 44 to 484. Both edges count as visible, so row 0, ending at 44, stays,
    // and row 11, starting at 484, already comes in. Nothing has been parked yet, so its cell has
    // to be new.
    table.SetScrollOffset(0, 44);
    table.Update(0);
    EXPECT_EQ(table.GetVisibleCell(0, 0), row0);  // its bottom equals the offset
    table.SetScrollOffset(0, 50);
    table.Update(0);
    EXPECT_EQ(source.built.back(), Row(0, 11));  // made new: the pool was empty
    EXPECT_EQ(table.GetVisibleCell(0, 0), nullptr);
    EXPECT_EQ(table.GetPooledCount("row"), 1u);
    EXPECT_FALSE(row0->IsVisible());
    EXPECT_EQ(row0->GetParent(), nullptr);

    // The next row in takes the parked cell.
    table.SetScrollOffset(0, 100);
    table.Update(0);
    EXPECT_EQ(table.GetVisibleCell(0, 12), row0);
    EXPECT_TRUE(row0->IsVisible());

    // First in, first out per identifier.
    auto* a = new UITableViewCell("x");
    auto* b = new UITableViewCell("x");
    table.EnqueueReusableCell(a);
    table.EnqueueReusableCell(b);
    table.EnqueueReusableCell(a);  // twice: listed once, deleted once
    EXPECT_EQ(table.GetPooledCount("x"), 2u);
    EXPECT_EQ(table.DequeueReusableCell("x"), a);
    EXPECT_EQ(table.DequeueReusableCell("none"), nullptr);
    table.EnqueueReusableCell(a);
    EXPECT_EQ(table.DequeueReusableCell("x"), b);
    EXPECT_EQ(table.DequeueReusableCell("x"), a);
    // A cell taken from the pool belongs to the caller, so the test deletes both itself.
    delete a;
    delete b;
}

TEST_F(TableViewTest, ClicksAndDoubleClicks) {
    table.ReloadData();
    struct Case {
        std::string_view name;
        int releaseDx;
        bool selects;
    };
    for (const Case& c : {Case{"4 pixels away is a click", 4, true}, Case{"5 pixels away is not", 5, false}}) {
        SCOPED_TRACE(c.name);
        table.ClearSelection();
        source.selected.clear();
        Click(10, 100, c.releaseDx);  // row 2
        EXPECT_EQ(table.IsRowSelected(0, 2), c.selects);
        EXPECT_EQ(source.selected.size(), c.selects ? 1u : 0u);
    }
    source.selected.clear();
    fake.ticksMs = 10000;
    Click(10, 200);  // row 4
    // The second click is 499 ms after the first and makes a double click. That uses the pair up:
    // the third, only 100 ms later, starts afresh and counts as a single. A further click exactly
    // 500 ms on is again a single. Clicks that form a double click are still reported as
    // selections too.
    fake.ticksMs += 499;
    Click(10, 200);
    fake.ticksMs += 100;
    Click(10, 200);
    EXPECT_EQ(source.selected, (std::vector<Row>{{0, 4}, {0, 4}, {0, 4}}));
    EXPECT_EQ(source.doubled, (std::vector<Row>{{0, 4}}));
    fake.ticksMs += 500;  // 500 apart is two singles
    Click(10, 200);
    EXPECT_EQ(source.doubled.size(), 1u);
    EXPECT_TRUE(table.GetVisibleCell(0, 4)->IsSelected());
    EXPECT_FALSE(table.GetVisibleCell(0, 2)->IsSelected());
}

TEST_F(TableViewTest, SelectionModes) {
    table.ReloadData();
    table.SetSelectionMode(VYR::kTableSelectionNone);
    Click(10, 20);
    EXPECT_TRUE(table.GetSelectedRows().empty());
    EXPECT_EQ(source.selected.size(), 1u);  // still told

    table.SetSelectionMode(VYR::kTableSelectionMultiple);
    Click(10, 50);   // row 1
    Click(10, 140);  // row 3
    Click(10, 20);   // row 0
    Click(10, 20);   // row 0 again: off, and it was the anchor
    EXPECT_EQ(table.GetSelectedRows(), (std::vector<Row>{{0, 1}, {0, 3}}));
    // Switching to single selection keeps only the anchor, the row touched last. Row 0 was the
    // anchor and has been switched off, so rows 1 and 3 are dropped as well. Below, row 3 is set
    // last and survives the switch.
    table.SetSelectionMode(VYR::kTableSelectionSingle);
    EXPECT_TRUE(table.GetSelectedRows().empty());  // no anchor left to keep

    table.SetSelectionMode(VYR::kTableSelectionMultiple);
    table.SetRowSelected(0, 1, true);
    table.SetRowSelected(0, 3, true);
    table.SetSelectionMode(VYR::kTableSelectionSingle);
    EXPECT_EQ(table.GetSelectedRows(), (std::vector<Row>{{0, 3}}));
    EXPECT_TRUE(table.GetVisibleCell(0, 3)->IsSelected());
    EXPECT_FALSE(table.GetVisibleCell(0, 1)->IsSelected());
}

TEST_F(TableViewTest, ReloadsAndHeaders) {
    source.sections = 2;
    source.rows = 3;
    table.ReloadData();
    EXPECT_TRUE(source.headersAsked.empty());  // header height 0: no entry, no question
    EXPECT_EQ(table.GetLayout().size(), 6u);

    source.headerHeight = 20;
    table.ReloadData();
    ASSERT_EQ(table.GetLayout().size(), 8u);
    // Entry 4 is the second section's header, after one header and three rows. It starts at 20 + 3
    // * 44 = 152.
    EXPECT_EQ(table.GetLayout()[4].kind, 0);
    EXPECT_FLOAT_EQ(table.GetLayout()[4].y, 20 + 3 * 44);
    EXPECT_EQ(source.headersAsked, (std::vector<int>{0, 1}));
    table.ReloadData();
    EXPECT_EQ(source.headersDeleted, 2);
    EXPECT_EQ(table.GetHeaderViewCount(), 2);
    table.SetFrame({0, 0, 300, 100});
    // The view now spans 160 to 260. The first header ended at 20 and is deleted, the third
    // deletion after the two from the reload. The second one covers 152 to 172 and stays.
    table.SetScrollOffset(0, 160);  // section 0's header leaves
    table.Update(0);
    EXPECT_EQ(source.headersDeleted, 3);
    EXPECT_EQ(table.GetHeaderViewCount(), 1);

    // Shorter content keeps the offset; rows past the end make no cells.
    source.headerHeight = 0;
    source.sections = 1;
    source.rows = 2;
    table.ReloadData();
    EXPECT_FLOAT_EQ(table.GetScrollY(), 160);
    EXPECT_EQ(table.GetVisibleCellCount(), 0);
    EXPECT_EQ(table.GetHeaderViewCount(), 0);
}

// Rebuilding the rows could take the input away from under the user's typing, so a reload is put
// off while the focus is inside a cell. The old three rows stay in place until the focus has left;
// then either an Update or another ReloadData carries out the reload.
TEST_F(TableViewTest, AReloadWaitsWhileAnInnerInputHasTheFocus) {
    for (bool byUpdate : {true, false}) {
        SCOPED_TRACE(byUpdate ? "the next update after the focus left" : "a reload after the focus left");
        // The pass before left one row behind, and the test needs row 1 to exist.
        source.rows = 3;
        table.ReloadData();
        auto* input = new VYR::UITextInput();
        table.GetVisibleCell(0, 1)->AddSubview(input);
        input->Focus();
        source.rows = 1;
        table.ReloadData();
        table.Update(0.016f);
        EXPECT_EQ(table.GetLayout().size(), 3u);
        EXPECT_EQ(input->GetParent(), table.GetVisibleCell(0, 1));
        EXPECT_TRUE(table.IsReloadHeldForFocus());
        VYR::UITextInput::ClearFocus();
        if (byUpdate)
            table.Update(0.016f);
        else
            table.ReloadData();
        EXPECT_EQ(table.GetLayout().size(), 1u);
        EXPECT_FALSE(table.IsReloadHeldForFocus());
        // The table lives on into the second pass and may use the same cell again, so the input
        // must be out of it before it is deleted.
        input->RemoveFromSuperview();
        delete input;
    }
}

TEST_F(TableViewTest, CellColoursFollowSelection) {
    const VYR::UITheme& t = *VYR::UITheme::Current();
    UITableViewCell cell("x");
    EXPECT_TRUE(SameColor(cell.GetBackgroundColor(), t.listBackground));
    cell.SetSelected(true);
    EXPECT_TRUE(SameColor(cell.GetBackgroundColor(), t.listItemSelected));
    cell.SetFrame({0, 0, 300, 44});
    // The label is inset by 10 on the left and right: 300 - 20 = 280.
    ExpectRect(cell.GetTextLabel()->GetFrame(), 10, 0, 280, 44);
}

}  // namespace
}  // namespace vh::ui::test
