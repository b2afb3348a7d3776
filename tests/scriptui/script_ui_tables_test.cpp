// Script tables and layer lists: rows of one to five lines and the cells
// that show them, row heights, the growth cap, the layer-list row text, the
// visibility toggle record and the row colours on a bright selection.

#include "scriptui/script_ui_tables.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scriptui/script_ui_host.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/table_view.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;
using Game::Scripting::ScriptUiHostInternal::ScriptLayerListTableCell;
using Game::Scripting::ScriptUiHostInternal::ScriptMultiLineTableCell;
using Game::Scripting::ScriptUiHostInternal::ScriptParty5TableCell;
using vh::ui::test::MouseDown;
using vh::ui::test::MouseUp;

// Tests act through handles on the host and then look at the real table and its cells, found again
// through the same handles.
class ScriptUiTablesTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
        window = host.createWindow("W");
    }
    // A table with room for a dozen rows, its cells made.
    int64_t MakeTable(bool layerList = false) {
        const int64_t handle = layerList ? host.createLayerListView(window) : host.createTableView(window);
        // At the default row height of 28, the 400 pixels hold 14 whole rows; GetVisibleCell is
        // asked for rows within that range.
        EXPECT_TRUE(host.setFrame(handle, 0, 40, 600, 400));
        // Layout and cell creation happen in an update, so the table is ready for lookups on
        // return.
        host.update(0.016f);
        return handle;
    }
    VYR::UITableView* Table(int64_t handle) { return dynamic_cast<VYR::UITableView*>(host.findView(handle)); }
    // Runs an update before the lookup, because a changed row gets its fitting cell there. A
    // changed row may get a cell of another class, so tests fetch the cell again after a change
    // instead of keeping the pointer.
    VYR::UITableViewCell* Cell(int64_t handle, int row) {
        host.update(0.016f);
        return Table(handle)->GetVisibleCell(0, row);
    }
    // Counts layout entries, one per row, and so also covers rows scrolled out of view, such as
    // the 100000 of the growth test.
    int RowCount(int64_t handle) { return static_cast<int>(Table(handle)->GetLayout().size()); }

    ScriptUiHost host;
    int64_t window = -1;
};

TEST_F(ScriptUiTablesTest, RowTextsGrowTheTableAndPickTheirCell) {
    const int64_t table = MakeTable();
    EXPECT_EQ(RowCount(table), 0);
    EXPECT_EQ(host.getSelectedIndex(table), -1);

    // Writing past the end fills the gap: row 3 of an empty table makes rows 0 to 2 as well, with
    // empty texts.
    ASSERT_TRUE(host.setTableRowText(table, 3, "z"));
    ASSERT_EQ(RowCount(table), 4);
    for (int row = 0; row < 3; ++row) {
        VYR::UITableViewCell* cell = Cell(table, row);
        ASSERT_NE(cell, nullptr);
        // The reuse identifier tells which cell class serves a row; a wrong one would hand a row a
        // recycled cell with another set of labels.
        EXPECT_EQ(cell->GetReuseIdentifier(), "vh_script_table");
        EXPECT_EQ(cell->GetTextLabel()->GetText(), "");
    }
    EXPECT_EQ(Cell(table, 3)->GetTextLabel()->GetText(), "z");

    // Three lines go to the four-line cell, whose last label must be blank rather than keep old
    // text. The carriage return before a line feed is not part of the line.
    ASSERT_TRUE(host.setTableRowText(table, 0, "one\ntwo\r\nthree"));
    auto* four = dynamic_cast<ScriptMultiLineTableCell*>(Cell(table, 0));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetReuseIdentifier(), "vh_script_table_4line");
    const std::vector<std::string> shown4{"one", "two", "three", ""};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(four->GetLine(i)->GetText(), shown4[i]);

    // Six lines: five reach the labels of the five-line cell and "f" is dropped.
    ASSERT_TRUE(host.setTableRowText(table, 1, "a\nb\nc\nd\ne\nf"));
    auto* five = dynamic_cast<ScriptParty5TableCell*>(Cell(table, 1));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetReuseIdentifier(), "vh_script_table_party_5line");
    const std::vector<std::string> shown5{"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(five->GetLine(i)->GetText(), shown5[i]);

    // Back to one line: the plain cell again.
    ASSERT_TRUE(host.setTableRowText(table, 1, "flat\r"));
    // The row had a five-line cell a moment ago, so the table must give it up and not reuse it for
    // the short text.
    EXPECT_EQ(Cell(table, 1)->GetReuseIdentifier(), "vh_script_table");
    EXPECT_EQ(Cell(table, 1)->GetTextLabel()->GetText(), "flat");
}

TEST_F(ScriptUiTablesTest, SplittingRowTexts) {
    struct Case {
        std::string_view name;
        std::string_view text;
        bool multiLine;
        int count;
        std::vector<std::string> lines;
    };
    // The multi-line flag follows from there being a line feed, while the count is at least 1,
    // even for an empty text. One carriage return is taken off a line's end, so "solo" with two of
    // them keeps one.
    const Case cases[] = {
        {"one line", "solo", false, 1, {"solo"}},
        {"one carriage return dropped", "solo\r\r", false, 1, {"solo\r"}},
        {"a final line feed counts an empty line", "a\nb\n", true, 3, {"a", "b", ""}},
        {"crlf lines", "a\r\nb", true, 2, {"a", "b"}},
        {"past five lines the rest is dropped", "1\n2\n3\n4\n5\n6\n7", true, 5, {"1", "2", "3", "4", "5"}},
        {"empty text", "", false, 1, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptUiHost::SplitLines split = ScriptUiHost::splitTableRowLines(c.text);
        EXPECT_EQ(split.multiLine, c.multiLine);
        EXPECT_EQ(split.count, c.count);
        // Looks at all five slots: those past the expected lines must be empty, since cells copy
        // them into their labels.
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(split.lines[i], i < c.lines.size() ? c.lines[i] : "");
    }
}

TEST_F(ScriptUiTablesTest, SelectedTextKeepsTheAddedTextOfAMultiLineRow) {
    const int64_t table = MakeTable();
    // Gives row 0 its own text, kept apart from the lines that setTableRowText shows in the cell.
    ASSERT_TRUE(host.addItem(table, "Knight"));
    ASSERT_TRUE(host.setTableRowText(table, 0, "HP 10\nMP 3"));
    // Row 1 is one past the end here, so the call appends a row that has lines but no added text.
    ASSERT_TRUE(host.setTableRowText(table, 1, "Mage\nMP 9"));
    ASSERT_TRUE(host.setSelectedIndex(table, 0));
    // A script can thus find "Knight" again although the row now displays "HP 10".
    EXPECT_EQ(host.getSelectedText(table), "Knight");
    EXPECT_EQ(dynamic_cast<ScriptMultiLineTableCell*>(Cell(table, 0))->GetLine(0)->GetText(), "HP 10");
    // A row that never had a text reports its first line.
    ASSERT_TRUE(host.setSelectedIndex(table, 1));
    EXPECT_EQ(host.getSelectedText(table), "Mage");
    ASSERT_TRUE(host.clearItems(table));
    EXPECT_EQ(RowCount(table), 0);
    // The selected row went with the items, so the selection must fall back to none and not point
    // at a missing row.
    EXPECT_EQ(host.getSelectedIndex(table), -1);
}

TEST_F(ScriptUiTablesTest, RowHeightsAreClampedAndOnlyScriptTablesTakeThem) {
    const int64_t table = MakeTable();
    const int64_t layers = MakeTable(true);
    ASSERT_TRUE(host.addItem(table, "r"));
    // The height before a script sets one. The checks after it show the limits: 5 is raised to 10
    // and 9999 cut to 500, and both calls still report success.
    EXPECT_FLOAT_EQ(Table(table)->GetLayout()[0].height, 28);
    ASSERT_TRUE(host.setTableRowHeight(table, 5));
    EXPECT_FLOAT_EQ(Table(table)->GetLayout()[0].height, 10);
    ASSERT_TRUE(host.setTableRowHeight(table, 9999));
    EXPECT_FLOAT_EQ(Table(table)->GetLayout()[0].height, 500);
    EXPECT_FALSE(host.setTableRowHeight(layers, 40));
    ASSERT_TRUE(host.layerListSetData(layers, "1|a|1"));
    // Layer rows have a fixed height of 26, untouched by the refused call above.
    EXPECT_FLOAT_EQ(Table(layers)->GetLayout()[0].height, 26);
    // The script-table functions refuse a layer list and the other way round.
    EXPECT_FALSE(host.setTableRowText(layers, 0, "x"));
    EXPECT_FALSE(host.clearItems(layers));
    EXPECT_FALSE(host.layerListSetData(table, "1|a|1"));
}

TEST_F(ScriptUiTablesTest, GrowingPastTheRowCapIsRefused) {
    const int64_t table = MakeTable();
    ASSERT_TRUE(host.addItem(table, "kept"));
    // The first index past the cap, two far beyond 32 bits and a negative one. Cut to 32 bits,
    // 2^40 would become 0 and overwrite "kept", so the range has to be checked on the full 64-bit
    // value.
    for (int64_t row : {int64_t{100000}, int64_t{1} << 40, INT64_MAX, int64_t{-1}}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(host.setTableRowText(table, row, "x"));
        EXPECT_EQ(RowCount(table), 1);
    }
    EXPECT_EQ(Cell(table, 0)->GetTextLabel()->GetText(), "kept");
    // The highest row allowed: indexes run from 0 to 99999, which makes 100000 rows.
    ASSERT_TRUE(host.setTableRowText(table, 99999, "last"));
    EXPECT_EQ(RowCount(table), 100000);
    // Existing rows can always be rewritten.
    EXPECT_TRUE(host.setTableRowText(table, 99999, "again"));
}

TEST_F(ScriptUiTablesTest, LayerListRowsAndTheirToggleRecord) {
    const int64_t layers = MakeTable(true);
    // Six lines give four rows: the one without bars and the empty one are skipped. An id that is
    // no number becomes 0. A check of "0" hides the layer, while "FALSE" and "a|b" count as
    // visible.
    ASSERT_TRUE(host.layerListSetData(layers, "3|Ground|1\nx|Sky|0\nno bars here\r\n7|Fog|FALSE\n\n-2|Deep|a|b"));
    ASSERT_EQ(RowCount(layers), 4);
    struct Expect {
        std::string id, name, check;
    };
    const Expect rows[] = {{"3", "Ground", "[X]"}, {"0", "Sky", "[ ]"}, {"7", "Fog", "[X]"}, {"-2", "Deep", "[X]"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto* cell = dynamic_cast<ScriptLayerListTableCell*>(Cell(layers, i));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->GetIdLabel()->GetText(), rows[i].id);
        EXPECT_EQ(cell->GetTextLabel()->GetText(), rows[i].name);
        EXPECT_EQ(cell->GetToggleButton()->GetTitle(), rows[i].check);
    }

    // Clicking the check of a visible row hides it; the record names the row.
    ASSERT_TRUE(host.layerListSetData(layers, "3|Ground|1\n5|Sky|1"));
    VYR::UIButton* check = dynamic_cast<ScriptLayerListTableCell*>(Cell(layers, 1))->GetToggleButton();
    // The click goes to the middle of the button in window coordinates and travels through the
    // host's event path, so hit testing is covered too.
    const VYR_Rect r = check->GetAbsoluteFrame();
    host.handleEvent(MouseDown(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2)));
    host.handleEvent(MouseUp(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2)));
    // Cells are fetched anew, as the click changed the row's data and the next update writes it
    // into the cell.
    EXPECT_EQ(dynamic_cast<ScriptLayerListTableCell*>(Cell(layers, 1))->GetToggleButton()->GetTitle(), "[ ]");
    EXPECT_EQ(dynamic_cast<ScriptLayerListTableCell*>(Cell(layers, 0))->GetToggleButton()->GetTitle(), "[X]");
    // Row index and new state, not the layer's id: row 1 has id 5, and 0 says hidden.
    EXPECT_EQ(host.layerListConsumeToggled(layers), "1|0");
    // Reading the record empties it, so one click is reported to the script once.
    EXPECT_EQ(host.layerListConsumeToggled(layers), "");
    ASSERT_TRUE(host.layerListSetData(layers, ""));
    EXPECT_EQ(RowCount(layers), 0);
}

TEST_F(ScriptUiTablesTest, ABrightSelectionTurnsOnlyTheSelectedRowsTextBlack) {
    // Writes into the shared current theme; the fixture's TearDown applies the dark theme again.
    VYR::UITheme::Current()->listItemSelected = {1, 1, 0.8f, 1};
    const VYR_Color themeText = VYR::UITheme::Current()->text;
    const int64_t table = MakeTable();
    ASSERT_TRUE(host.addItem(table, "plain"));
    ASSERT_TRUE(host.setTableRowText(table, 1, "multi\nline"));
    const auto colour = [&](int row, int line) {
        VYR::UITableViewCell* cell = Cell(table, row);
        if (line == 0) return cell->GetTextLabel()->GetTextColor();
        return dynamic_cast<ScriptMultiLineTableCell*>(cell)->GetLine(line)->GetTextColor();
    };
    // Leaves alpha out; the rule tested is about the colour itself.
    const auto expectColour = [](VYR_Color got, VYR_Color want) {
        EXPECT_FLOAT_EQ(got.r, want.r);
        EXPECT_FLOAT_EQ(got.g, want.g);
        EXPECT_FLOAT_EQ(got.b, want.b);
    };
    const VYR_Color black{0, 0, 0, 1};
    // Row 1 first, then row 0: in the second round row 1 has to return from black to the theme's
    // text colour, which a cell that merely turns black would miss.
    for (int selected : {1, 0}) {
        SCOPED_TRACE(selected);
        ASSERT_TRUE(host.setSelectedIndex(table, selected));
        host.render(fake.Device());  // the rows recolour as they draw
        expectColour(colour(0, 0), selected == 0 ? black : themeText);
        expectColour(colour(1, 0), selected == 1 ? black : themeText);
        expectColour(colour(1, 1), selected == 1 ? black : themeText);
    }
}

}  // namespace
}  // namespace vh::scriptui::test
