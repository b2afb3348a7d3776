/*
 * Checks how a property grid turns getters and setters into table rows with a fitting editor: a
 * text input, a button or a check box. Tests add properties, give the grid a frame so that rows
 * become visible, then fetch the editor from its cell and edit it. Number editors call their
 * setter on each change that parses, while text editors wait for Enter. Editors are pooled and
 * reused, so one must not keep the setter of the property it served before.
 */
#include "ui/property_grid.h"

#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/keys.h"
#include "ui/label.h"
#include "ui/text_input.h"

namespace vh::ui::test {
namespace {

using VYR::UIPropertyGrid;
using VYR::UITableViewCell;
using VYR::UITextInput;

class PropertyGridTest : public UiTest {
protected:
    void TearDown() override {
        // Text focus is static, so an input focused by one test must not stay focused into the
        // next.
        UITextInput::ClearFocus();
        UiTest::TearDown();
    }
    // The editor of a visible row.
    template <class T>
    T* Editor(int section, int row) {
        // Rows that are not visible have no cell, hence the null result. The editor is the cell's
        // second subview and the cast is unchecked, so the caller must name the type that fits the
        // property.
        UITableViewCell* cell = grid.GetTableView()->GetVisibleCell(section, row);
        return cell ? static_cast<T*>(cell->GetSubviews()[1]) : nullptr;
    }
    UIPropertyGrid grid;
};

TEST_F(PropertyGridTest, EditorGeometry) {
    struct Case {
        std::string_view name;
        float width;
        float editorW;
        float actionW;
    };
    // Editors start at x = 140 and end 30 before the right edge: 400 - 140 - 30 = 230. At 150 that
    // would be -20, so the minimum of 50 applies. Action buttons start at 10 instead, giving 360
    // and 110.
    for (const Case& c : {Case{"400 wide", 400, 230, 360}, Case{"150 wide: editors at the minimum", 150, 50, 110}}) {
        SCOPED_TRACE(c.name);
        // The grid is shared by both cases; without this the second case's rows would follow the
        // first's and the row numbers below would be wrong.
        grid.Clear();
        grid.AddIntProperty(
            "S", "n", [] { return 1; }, nullptr);
        grid.AddActionProperty("S", "Go", [] {});
        grid.AddBoolProperty(
            "S", "b", [] { return true; }, nullptr);
        grid.SetFrame({0, 0, c.width, 400});
        auto* input = Editor<UITextInput>(0, 0);
        ASSERT_NE(input, nullptr);
        ExpectRect(input->GetFrame(), 140, 5, c.editorW, 30);
        auto* button = Editor<VYR::UIButton>(0, 1);
        ExpectRect(button->GetFrame(), 10, 5, c.actionW, 30);
        EXPECT_EQ(button->GetTitle(), "Go");
        // An action shows its name on the button, so the cell's own label stays empty. The check
        // box row below keeps its name in the label.
        EXPECT_EQ(grid.GetTableView()->GetVisibleCell(0, 1)->GetTextLabel()->GetText(), "");
        auto* check = Editor<VYR::UICheckBox>(0, 2);
        ExpectRect(check->GetFrame(), 140, 10, 20, 20);
        EXPECT_TRUE(check->IsChecked());
        EXPECT_EQ(grid.GetTableView()->GetVisibleCell(0, 2)->GetTextLabel()->GetText(), "b");
    }
}

TEST_F(PropertyGridTest, IntFloatAndTextEdits) {
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> texts;
    grid.AddIntProperty(
        "S", "i", [] { return 0; }, [&](int v) { ints.push_back(v); });
    grid.AddFloatProperty(
        "S", "f", [] { return 0.5f; }, [&](float v) { floats.push_back(v); });
    grid.AddTextProperty(
        "S", "t", [] { return std::string("old"); }, [&](const std::string& v) { texts.push_back(v); });
    grid.SetFrame({0, 0, 400, 400});
    EXPECT_TRUE(ints.empty());  // writing the initial value calls nothing
    EXPECT_EQ(Editor<UITextInput>(0, 0)->GetText(), "0");
    EXPECT_EQ(Editor<UITextInput>(0, 1)->GetText(), "0.500");
    EXPECT_TRUE(floats.empty());

    UITextInput* in = Editor<UITextInput>(0, 0);
    in->SetText("");
    ints.clear();
    in->Focus();
    in->HandleEvent(Text("1"));
    in->HandleEvent(Text("2"));
    // With the caret at the start, the minus goes in front of "12". The setter gets the whole text
    // parsed anew after each key: 1, 12, -12.
    in->SetCaret(0, 0);
    in->HandleEvent(Text("-"));
    EXPECT_EQ(ints, (std::vector<int>{1, 12, -12}));

    struct Case {
        std::string_view text;
        bool calls;
        int value;
    };
    // A leading number is enough and the rest is ignored; leading spaces and a plus sign are
    // accepted. Text without digits calls nothing, and neither does a number too large for an int,
    // which is dropped rather than clamped.
    for (const Case& c : {Case{"12abc", true, 12}, Case{"abc", false, 0}, Case{"-", false, 0}, Case{"  +7", true, 7},
                          Case{"99999999999", false, 0}}) {
        SCOPED_TRACE(c.text);
        ints.clear();
        in->SetText(std::string(c.text));
        EXPECT_EQ(ints.size(), c.calls ? 1u : 0u);
        // A failed EXPECT does not stop the test, so the vector is checked again before its first
        // element is read.
        if (c.calls && !ints.empty()) {
            EXPECT_EQ(ints[0], c.value);
        }
    }
    UITextInput::ClearFocus();

    // Of the three texts only the first reaches the setter, as 25. Not-a-number and a value beyond
    // the range of a float are dropped.
    UITextInput* f = Editor<UITextInput>(0, 1);
    f->SetText("2.5e1x");
    f->SetText("nan");
    f->SetText("1e99");
    EXPECT_EQ(floats, (std::vector<float>{25.0f}));

    UITextInput* t = Editor<UITextInput>(0, 2);
    t->Focus();
    t->HandleEvent(Text("!"));
    EXPECT_TRUE(texts.empty());
    t->HandleEvent(KeyDown(VYR::kVirtualKeyEnter));
    EXPECT_EQ(texts, (std::vector<std::string>{"old!"}));
}

TEST_F(PropertyGridTest, PooledTextEditorForgetsTheIntSetter) {
    int intCalls = 0;
    std::vector<std::string> texts;
    grid.AddIntProperty(
        "A", "i", [] { return 3; }, [&](int) { ++intCalls; });
    grid.SetFrame({0, 0, 400, 400});
    UITextInput* pooled = Editor<UITextInput>(0, 0);
    grid.Clear();
    grid.AddTextProperty(
        "A", "t", [] { return std::string("77"); }, [&](const std::string& v) { texts.push_back(v); });
    grid.ReloadData();
    // This has to stop the test on failure: with a different input, the checks below would say
    // nothing about a leftover setter.
    ASSERT_EQ(Editor<UITextInput>(0, 0), pooled);  // the same input, pooled under "Text"
    EXPECT_EQ(pooled->GetText(), "77");
    // "78" is a valid int on purpose, so an int setter still attached would be called. The text
    // setter stays silent because Enter was not pressed.
    pooled->SetText("78");
    EXPECT_EQ(intCalls, 0);
    EXPECT_TRUE(texts.empty());
}

TEST_F(PropertyGridTest, SectionsAndReloadWhileEditing) {
    grid.AddIntProperty(
        "One", "a", [] { return 1; }, nullptr);
    grid.AddIntProperty(
        "Two", "b", [] { return 2; }, nullptr);
    // Sections are ordered by first use, so this row joins "One" as its second row although "Two"
    // was added in between.
    grid.AddIntProperty(
        "One", "c", [] { return 3; }, nullptr);
    EXPECT_EQ(grid.GetSectionCount(), 2);
    EXPECT_EQ(grid.NumberOfRowsInSection(nullptr, 0), 2);
    // Indices past the last section are answered with 0, an empty title or no view. The table
    // argument may be null in these calls.
    EXPECT_EQ(grid.NumberOfRowsInSection(nullptr, 5), 0);
    EXPECT_EQ(grid.TitleForHeaderInSection(nullptr, 1), "Two");
    EXPECT_EQ(grid.TitleForHeaderInSection(nullptr, 2), "");
    EXPECT_EQ(grid.ViewForHeaderInSection(nullptr, 2), nullptr);
    grid.SetFrame({0, 0, 400, 400});
    EXPECT_EQ(grid.GetTableView()->GetHeaderViewCount(), 2);

    UITextInput* in = Editor<UITextInput>(0, 1);
    in->Focus();
    in->HandleEvent(Text("9"));
    // The property has no setter and its getter still returns 3, so a rebuilt field would show "3"
    // and lose the typed 9.
    grid.ReloadData();  // kept: the field being edited is not rebuilt
    EXPECT_EQ(Editor<UITextInput>(0, 1), in);
    EXPECT_EQ(in->GetText(), "39");
}

}  // namespace
}  // namespace vh::ui::test
