/*
 * Turns lists of getters and setters, grouped by section title, into table rows with live editors.
 * The adders only append to sections_; the table asks for counts, headers and cells when it
 * reloads, and GetCell then reads each value through its getter and connects the setter to the
 * editor. Number fields pass their text through the two parsers, so a setter hears only text that
 * parsed. After adding rows, call ReloadData to have the table ask again; Clear and a new layout
 * do so themselves.
 */
#include "ui/property_grid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/label.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace VYR {

// Reads by hand instead of through a library call, so text after the digits is ignored and range
// errors show in the result: " -12px" gives -12, while "px" and "-" give false. On failure out is
// left untouched.
bool ParseLeadingInt(const std::string& text, int* out) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Testing after every digit keeps value at 2147483648 or less before the next
        // multiplication, so the 64-bit sum cannot overflow however long the text is. The extra 1
        // lets the digits of -2147483648 through; the same digits without a minus fail the range
        // test below.
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ParseLeadingFloat(const std::string& text, float* out) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Only decimal forms: strtof alone would also take "inf", "nan" and hex.
    size_t j = i;
    // j only looks ahead past the sign. The conversion below starts again at i, so strtof reads
    // the sign itself.
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const bool digitNext = j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]));
    // Accepts ".5" and "-.5" but refuses a lone ".", which has no digit after the point.
    const bool pointDigit =
        j + 1 < text.size() && text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[j + 1]));
    if (!digitNext && !pointDigit) return false;
    if (digitNext && text[j] == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
        *out = 0;  // "0x..." reads as the 0 before the letter
        return true;
    }
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    const char* start = text.c_str() + i;
    char* end = nullptr;
    const float value = std::strtof(start, &end);
    // Text such as "1e99" is too large for a float and is refused here, leaving out untouched.
    if (end == start || errno == ERANGE || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

UIPropertyGrid::UIPropertyGrid() {
    tableView_ = new UITableView();
    tableView_->SetDataSource(this);
    tableView_->SetDelegate(this);
    tableView_->SetSelectionMode(kTableSelectionNone);
    tableView_->SetBackgroundColor({0, 0, 0, 0});
    AddSubview(tableView_);
}

// Forgets the table when it leaves the tree, which is why the other methods test tableView_ before
// using it.
void UIPropertyGrid::WillRemoveSubview(UIView* child) {
    if (child == tableView_) tableView_ = nullptr;
}

void UIPropertyGrid::LayoutSubviews() {
    if (!tableView_) return;
    // Setting the frame can run other code, so the guard is asked whether the grid still exists
    // before tableView_ is read again.
    ViewGuard guard(this);
    tableView_->SetFrame({0, 0, frame_.width, frame_.height});
    // GetCell works out editor widths from the table's frame, so the rows are rebuilt only after
    // the new frame is set.
    if (guard.Alive() && tableView_) tableView_->ReloadData();
}

// Compares titles exactly, so "View" and "view" are two sections. The reference points into
// sections_ and holds only until the next section is added or the list is cleared; the adders use
// it at once.
UIPropertyGrid::Section& UIPropertyGrid::FindOrAddSection(const std::string& title) {
    for (Section& s : sections_)
        if (s.sectionTitle == title) return s;
    sections_.push_back({title, {}});
    return sections_.back();
}

void UIPropertyGrid::AddBoolProperty(const std::string& section, const std::string& name, std::function<bool()> getter,
                                     std::function<void(bool)> setter) {
    // Only the functions for this kind are filled in; the others stay empty, and row.kind tells
    // GetCell which ones to use.
    Row row;
    row.propertyName = name;
    row.kind = kPropertyBool;
    row.boolGetter = std::move(getter);
    row.boolSetter = std::move(setter);
    FindOrAddSection(section).rows.push_back(std::move(row));
}

void UIPropertyGrid::AddIntProperty(const std::string& section, const std::string& name, std::function<int()> getter,
                                    std::function<void(int)> setter) {
    Row row;
    row.propertyName = name;
    row.kind = kPropertyInt;
    row.intGetter = std::move(getter);
    row.intSetter = std::move(setter);
    FindOrAddSection(section).rows.push_back(std::move(row));
}

void UIPropertyGrid::AddFloatProperty(const std::string& section, const std::string& name,
                                      std::function<float()> getter, std::function<void(float)> setter) {
    Row row;
    row.propertyName = name;
    row.kind = kPropertyFloat;
    row.floatGetter = std::move(getter);
    row.floatSetter = std::move(setter);
    FindOrAddSection(section).rows.push_back(std::move(row));
}

void UIPropertyGrid::AddTextProperty(const std::string& section, const std::string& name,
                                     std::function<std::string()> getter,
                                     std::function<void(const std::string&)> setter) {
    Row row;
    row.propertyName = name;
    row.kind = kPropertyText;
    row.textGetter = std::move(getter);
    row.textSetter = std::move(setter);
    FindOrAddSection(section).rows.push_back(std::move(row));
}

void UIPropertyGrid::AddActionProperty(const std::string& section, const std::string& name,
                                       std::function<void()> action) {
    Row row;
    row.propertyName = name;
    row.kind = kPropertyAction;
    row.action = std::move(action);
    FindOrAddSection(section).rows.push_back(std::move(row));
}

// Editors hold their own copies of the setters, so a cell still in the table between these two
// steps does not refer to an erased row.
void UIPropertyGrid::Clear() {
    sections_.clear();
    ReloadData();
}

void UIPropertyGrid::ReloadData() {
    if (tableView_) tableView_->ReloadData();
}

// The pointer goes stale as soon as rows or sections change; null means either index is out of
// range.
const UIPropertyGrid::Row* UIPropertyGrid::RowAt(int section, int row) const {
    if (section < 0 || section >= GetSectionCount()) return nullptr;
    const std::vector<Row>& rows = sections_[section].rows;
    return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[row] : nullptr;
}

int UIPropertyGrid::NumberOfSections(UITableView*) { return GetSectionCount(); }

int UIPropertyGrid::NumberOfRowsInSection(UITableView*, int section) {
    return section >= 0 && section < GetSectionCount() ? static_cast<int>(sections_[section].rows.size()) : 0;
}

std::string UIPropertyGrid::TitleForHeaderInSection(UITableView*, int section) {
    return section >= 0 && section < GetSectionCount() ? sections_[section].sectionTitle : std::string();
}

// Must stay the same theme value that GetCell uses for rowH, or labels and centred editors no
// longer fit their rows.
float UIPropertyGrid::HeightForRow(UITableView*, int, int) { return UITheme::Current()->propertyRowHeight; }

float UIPropertyGrid::HeightForHeaderInSection(UITableView*, int) { return UITheme::Current()->propertyHeaderHeight; }

UIView* UIPropertyGrid::ViewForHeaderInSection(UITableView* table, int section) {
    if (section < 0 || section >= GetSectionCount()) return nullptr;
    const UITheme& t = *UITheme::Current();
    auto* header = new UIView();
    header->SetBackgroundColor(t.barBackground);
    auto* label = new UILabel();
    label->SetText(sections_[section].sectionTitle);
    label->SetFont(t.smallFont);
    label->SetTextColor(t.sectionHeaderText);
    // Without a table the grid's own width serves, since the table is laid out to fill the grid.
    const float width = table ? table->GetFrame().width : frame_.width;
    label->SetFrame({t.propertyHeaderInset, 0, width - 2 * t.propertyHeaderInset, t.propertyHeaderHeight});
    header->AddSubview(label);
    return header;
}

// Builds or refills the cell for one row in two stages: a pooled or new cell with the right type
// of editor, then the values, frames and callbacks of this row. The second stage runs for new
// cells too, so whatever differs between rows belongs there.
UITableViewCell* UIPropertyGrid::GetCell(UITableView* table, int section, int rowIndex) {
    const Row* found = RowAt(section, rowIndex);
    if (!found || !table) return nullptr;
    // The copy also matters within this call: a getter run below may add or clear rows, which
    // would leave found dangling.
    const Row row = *found;  // the editors' callbacks hold this copy
    const UITheme& t = *UITheme::Current();
    const float rowH = t.propertyRowHeight, nameW = t.propertyNameWidth, pad = t.propertyPadding;
    const float editorH = t.propertyEditorHeight, minW = t.propertyEditorMinWidth, box = t.checkBoxSize;
    const float w = table->GetFrame().width;
    const float editorX = pad + nameW + t.propertyColumnGap;
    // With w 400, pad 8, nameW 120, a column gap of 10 and a right margin of 12, editorX is 138
    // and the editor gets 400 - 138 - 8 - 12 = 242. In a narrow table minW wins and the editor may
    // reach past the edge.
    const float editorW = std::max(minW, w - editorX - pad - t.propertyRightMargin);
    const float editorY = (rowH - editorH) / 2, boxY = (rowH - box) / 2;

    // Integer, float and text rows share one pool because they all use a UITextInput. The id
    // decides which static_cast below is valid, so a kind with another editor type needs its own
    // id.
    const char* id = row.kind == kPropertyBool ? "Bool" : row.kind == kPropertyAction ? "Action" : "Text";
    UITableViewCell* cell = table->DequeueReusableCell(id);
    // A pooled cell whose editor went missing is replaced, not trusted.
    if (cell && cell->GetSubviews().size() < 2) {
        delete cell;
        cell = nullptr;
    }
    if (!cell) {
        cell = new UITableViewCell(id);
        if (UILabel* label = cell->GetTextLabel()) {
            label->SetFrame({pad, 0, nameW, rowH});
            label->SetFont(t.defaultFont);
        }
        UIView* editor = nullptr;
        if (row.kind == kPropertyBool) {
            auto* check = new UICheckBox();
            check->SetFrame({editorX, boxY, box, box});
            check->SetFont(t.defaultFont);
            editor = check;
        } else if (row.kind == kPropertyAction) {
            auto* button = new UIButton();
            button->SetFrame({editorX, editorY, editorW, editorH});
            button->SetFont(t.defaultFont);
            editor = button;
        } else {
            auto* input = new UITextInput();
            input->SetFrame({editorX, editorY, editorW, editorH});
            input->SetFont(t.defaultFont);
            editor = input;
        }
        cell->AddSubview(editor);
    }
    // The code relies on the editor being the second subview, after the one the cell is expected
    // to have already. Adding another subview before it would make the casts below wrong.
    UIView* editor = cell->GetSubviews()[1];
    if (UILabel* label = cell->GetTextLabel()) {
        label->SetText(row.propertyName);
        // The frame and text are set again because a pooled action cell had its label emptied and
        // shrunk to no width, and the table may have changed width since.
        label->SetFrame({pad, 0, nameW, rowH});
        label->SetBackgroundColor({0, 0, 0, 0});
    }

    if (row.kind == kPropertyBool) {
        auto* check = static_cast<UICheckBox*>(editor);
        check->SetFrame({editorX, boxY, box, box});
        check->onValueChanged = nullptr;
        // The setter is connected only after this, so showing a row does not write its value back.
        // A row without a getter shows as unchecked.
        check->SetChecked(row.boolGetter && row.boolGetter());
        if (row.boolSetter)
            check->onValueChanged = [setter = row.boolSetter](UIControl* c) {
                setter(static_cast<UICheckBox*>(c)->IsChecked());
            };
    } else if (row.kind == kPropertyAction) {
        auto* button = static_cast<UIButton*>(editor);
        // The button carries the name itself, so the label is emptied and the button starts at
        // pad, across the name column.
        if (UILabel* label = cell->GetTextLabel()) {
            label->SetText("");
            label->SetFrame({0, 0, 0, rowH});
        }
        button->SetFrame({pad, editorY, std::max(minW, w - 2 * pad - t.propertyRightMargin), editorH});
        // Colours and border are applied at each refill, so pooled buttons pick up the current
        // theme's values.
        button->SetBackgroundColorForState(t.buttonNormal, kControlStateNormal);
        button->SetBackgroundColorForState(t.buttonHover, kControlStateHovered);
        button->SetBackgroundColorForState(t.buttonSelected, kControlStateSelected);
        button->SetBackgroundColorForState(t.buttonDisabled, kControlStateDisabled);
        button->SetBorderWidth(t.borderWidth);
        button->SetBorderColor(t.accentBorder);
        button->SetTitle(row.propertyName);
        button->onClick = nullptr;
        if (row.action) button->onClick = [action = row.action](UIControl*) { action(); };
    } else {
        auto* input = static_cast<UITextInput*>(editor);
        input->SetFrame({editorX, editorY, editorW, editorH});
        // Both callbacks are cleared because the field may come from any of the three text kinds:
        // number rows use onValueChanged and text rows use onSubmit. Clearing one alone would
        // leave an earlier row's setter connected.
        input->onValueChanged = nullptr;
        input->onSubmit = nullptr;
        if (row.kind == kPropertyInt) {
            input->SetText(row.intGetter ? std::to_string(row.intGetter()) : std::string());
            if (row.intSetter)
                input->onValueChanged = [setter = row.intSetter](UIControl* c) {
                    int value = 0;
                    // Runs at each change, so half-typed text is normal: an empty field or a lone
                    // "-" does not parse, and the property keeps its last value until a digit
                    // follows.
                    if (ParseLeadingInt(static_cast<UITextInput*>(c)->GetText(), &value)) setter(value);
                };
        } else if (row.kind == kPropertyFloat) {
            std::string text;
            if (row.floatGetter) {
                char buffer[64];
                // Three decimals are shown, so 0.12345 appears as 0.123; the property keeps its
                // full value until the field is edited. The largest float needs 39 digits, a sign,
                // a point, 3 decimals and the terminator, 45 bytes in all, so 64 are enough.
                std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(row.floatGetter()));
                text = buffer;
            }
            input->SetText(text);
            if (row.floatSetter)
                input->onValueChanged = [setter = row.floatSetter](UIControl* c) {
                    float value = 0;
                    if (ParseLeadingFloat(static_cast<UITextInput*>(c)->GetText(), &value)) setter(value);
                };
        } else {
            input->SetText(row.textGetter ? row.textGetter() : std::string());
            // Text is written back on submit and not at each change, so the setter does not see
            // half-typed strings.
            if (row.textSetter) input->onSubmit = [setter = row.textSetter](UITextInput* in) { setter(in->GetText()); };
        }
    }
    return cell;
}

}  // namespace VYR
