// Script property grids: the row text, the typed values the editors show,
// the change records of edits and actions, and edits that go on while the
// script sends new rows.

#include <cstdint>
#include <string>
#include <string_view>

#include "scriptui/script_ui_host.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/property_grid.h"
#include "ui/table_view.h"
#include "ui/text_input.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;

class ScriptUiPropertyGridTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
        window = host.createWindow("W");
        grid = host.createPropertyGrid(window);
        EXPECT_TRUE(host.setFrame(grid, 0, 40, 600, 500));
    }
    void TearDown() override {
        VYR::UITextInput::ClearFocus();
        ScriptUiTest::TearDown();
    }
    VYR::UIPropertyGrid* Grid() { return dynamic_cast<VYR::UIPropertyGrid*>(host.findView(grid)); }
    int Rows() {
        int rows = 0;
        for (int s = 0; s < Grid()->GetSectionCount(); ++s) rows += Grid()->NumberOfRowsInSection(nullptr, s);
        return rows;
    }
    // The editor of a row: a check box, a text input or a button.
    VYR::UIView* Editor(int section, int row) {
        host.update(0.016f);
        VYR::UITableViewCell* cell = Grid()->GetTableView()->GetVisibleCell(section, row);
        return cell && cell->GetSubviews().size() > 1 ? cell->GetSubviews()[1] : nullptr;
    }
    VYR::UITextInput* Input(int section, int row) { return dynamic_cast<VYR::UITextInput*>(Editor(section, row)); }

    ScriptUiHost host;
    int64_t window = -1;
    int64_t grid = -1;
};

TEST_F(ScriptUiPropertyGridTest, RowLinesAndTheValuesTheyGive) {
    struct Case {
        std::string_view name;
        std::string_view line;
        int rows;
        std::string shown;  // the input's text, "checked"/"unchecked", or "button"
    };
    const Case cases[] = {
        {"two bars are not a row", "s|n|int", 0, ""},
        {"an action needs its third bar", "s|go|action", 0, ""},
        {"an action with an empty value", "s|go|action|", 1, "button"},
        {"the second bar may not end the line", "s|n|", 0, ""},
        {"int reads the leading number", "s|n|int|12abc", 1, "12"},
        {"int without digits is 0", "s|n|int|x", 1, "0"},
        {"int past 32 bits is 0", "s|n|int|99999999999", 1, "0"},
        {"int takes blanks and a sign", "s|n|int|  -7", 1, "-7"},
        {"type names are case-sensitive: Int is text", "s|n|Int|12abc", 1, "12abc"},
        {"an empty type is text", "s|n||v", 1, "v"},
        {"a text value keeps further bars", "s|n|text|a|b", 1, "a|b"},
        {"bool yes is false", "s|n|bool|yes", 1, "unchecked"},
        {"bool TRUE is true", "s|n|bool|TRUE", 1, "checked"},
        {"bool 1 is true", "s|n|bool|1", 1, "checked"},
        {"float", "s|n|float|2.5", 1, "2.500"},
        {"float without a number is 0", "s|n|float|abc", 1, "0.000"},
        {"a carriage return ends the line", "s|n|text|v\r", 1, "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.propertyGridSetData(grid, c.line));
        ASSERT_EQ(Rows(), c.rows);
        if (!c.rows) continue;
        VYR::UIView* editor = Editor(0, 0);
        if (auto* check = dynamic_cast<VYR::UICheckBox*>(editor))
            EXPECT_EQ(check->IsChecked() ? "checked" : "unchecked", c.shown);
        else if (auto* input = dynamic_cast<VYR::UITextInput*>(editor))
            EXPECT_EQ(input->GetText(), c.shown);
        else
            EXPECT_EQ(dynamic_cast<VYR::UIButton*>(editor) ? "button" : "none", c.shown);
    }
}

TEST_F(ScriptUiPropertyGridTest, EditsAndActionsQueueRecordsOldestFirst) {
    ASSERT_TRUE(host.propertyGridSetData(
        grid, "Stats|hp|int|10\n\nStats|speed|float|1\nStats|name|text|Ann\nFlags|on|bool|0\nFlags|go|action|"));
    ASSERT_EQ(Rows(), 5);
    Input(0, 0)->SetText("-5");
    Input(0, 1)->SetText("0.5");
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "Stats|hp|-5");
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "Stats|speed|0.500000");
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "");

    VYR::UITextInput* name = Input(0, 2);
    name->SetText("Bo");
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "");  // text rows take the value on Enter
    name->Focus();
    name->HandleEvent(vh::ui::test::KeyDown(VYR::kVirtualKeyEnter));
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "Stats|name|Bo");
    VYR::UITextInput::ClearFocus();
    dynamic_cast<VYR::UICheckBox*>(Editor(1, 0))->SetChecked(true);
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "Flags|on|true");
    auto* go = dynamic_cast<VYR::UIButton*>(Editor(1, 1));
    ASSERT_NE(go, nullptr);
    go->onClick(go);
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "Flags|go|action");

    // New rows forget records that were not read.
    Input(0, 0)->SetText("3");
    ASSERT_TRUE(host.propertyGridSetData(grid, "S|a|int|1"));
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "");
}

TEST_F(ScriptUiPropertyGridTest, OnlyPropertyGridsTakeRows) {
    const int64_t label = host.createLabel(window, "L");
    ASSERT_TRUE(host.propertyGridSetData(grid, "S|a|int|1"));
    EXPECT_FALSE(host.propertyGridSetData(label, "S|b|int|2"));
    EXPECT_FALSE(host.propertyGridClear(label));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(host.getText(label), "L");
    ASSERT_TRUE(host.propertyGridClear(grid));
    EXPECT_EQ(Rows(), 0);
}

// A script that sends its rows again after every change refreshes the grid
// while the user types: what is typed reaches the rows, and the refresh held
// back for the focused field shows once the focus leaves.
TEST_F(ScriptUiPropertyGridTest, TypingGoesOnThroughARefreshOfTheSameRows) {
    using vh::ui::test::KeyDown;
    using vh::ui::test::Text;
    ASSERT_TRUE(host.propertyGridSetData(grid, "S|hp|int|0\nS|speed|float|1"));
    VYR::UITextInput* hp = Input(0, 0);
    ASSERT_NE(hp, nullptr);
    hp->Focus();
    hp->HandleEvent(KeyDown(VYR::kVirtualKeyBackspace));
    hp->HandleEvent(Text("5"));
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "S|hp|5");

    ASSERT_TRUE(host.propertyGridSetData(grid, "S|hp|int|5\nS|speed|float|2"));
    host.update(0.016f);
    EXPECT_EQ(VYR::UITextInput::GetFocused(), hp);  // the field keeps the keyboard
    hp->HandleEvent(Text("7"));
    EXPECT_EQ(hp->GetText(), "57");
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "S|hp|57");

    EXPECT_FALSE(hp->HandleEvent(KeyDown(VYR::kVirtualKeyTab)));
    EXPECT_EQ(Input(0, 1)->GetText(), "2.000");  // the held-back refresh ran
    Grid()->ReloadData();
    EXPECT_EQ(Input(0, 0)->GetText(), "57");  // what the rows hold
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "");
}

// Rows that lose the field being edited, by new rows or by clear: the edit
// ends with what was typed written, and the grid shows the new rows.
TEST_F(ScriptUiPropertyGridTest, ARefreshWithoutTheEditedRowEndsTheEditAndWritesIt) {
    using vh::ui::test::Text;
    struct Case {
        std::string_view name;
        std::string_view rows;  // "" clears
        std::string record;
    };
    const Case cases[] = {
        {"the row is gone", "S|hp|int|3", "S|name|Anne"},
        {"the row changed its kind", "S|name|int|4", "S|name|Anne"},
        {"cleared", "", "S|name|Anne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.propertyGridSetData(grid, "S|name|text|Ann\nS|hp|int|1"));
        VYR::UITextInput* name = Input(0, 0);
        ASSERT_NE(name, nullptr);
        name->Focus();
        name->HandleEvent(Text("e"));  // text rows take their value on Enter
        if (c.rows.empty())
            ASSERT_TRUE(host.propertyGridClear(grid));
        else
            ASSERT_TRUE(host.propertyGridSetData(grid, c.rows));
        EXPECT_EQ(host.propertyGridConsumeChanged(grid), c.record);
        EXPECT_EQ(host.propertyGridConsumeChanged(grid), "");
        EXPECT_EQ(VYR::UITextInput::GetFocused(), nullptr);
        if (!c.rows.empty()) {
            VYR::UITextInput* shown = Input(0, 0);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->GetText(), c.rows.substr(c.rows.size() - 1));
        }
    }
}

TEST_F(ScriptUiPropertyGridTest, RecordsOutliveClear) {
    ASSERT_TRUE(host.propertyGridSetData(grid, "S|a|int|1"));
    Input(0, 0)->SetText("4");
    ASSERT_TRUE(host.clear());
    EXPECT_FALSE(host.propertyGridSetData(grid, "S|a|int|1"));
    EXPECT_EQ(host.propertyGridConsumeChanged(grid), "S|a|4");
}

}  // namespace
}  // namespace vh::scriptui::test
