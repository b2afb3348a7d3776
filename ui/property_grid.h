#pragma once
// An editor of named values in titled sections: a table that is its own data
// source and delegate. Each row shows a name and an editor for its kind (a
// check box, a text field or a button), reads the value through its getter
// when the row is built and writes edits back through its setter. Editors are
// pooled per kind of editor, and a pooled editor has its callbacks cleared
// before the new row's value is written, so no row's setter ever hears
// another row's value.

#include <functional>
#include <string>
#include <vector>

#include "ui/table_view.h"

namespace VYR {

inline constexpr int kPropertyBool = 0;
inline constexpr int kPropertyInt = 1;
inline constexpr int kPropertyFloat = 2;
inline constexpr int kPropertyText = 3;
inline constexpr int kPropertyAction = 6;

class UIPropertyGrid : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    UIPropertyGrid();

    void LayoutSubviews() override;

    // Rows join the section of that exact name, made at the end on first use.
    // The adders do not reload.
    void AddBoolProperty(const std::string& section, const std::string& name, std::function<bool()> getter,
                         std::function<void(bool)> setter);
    void AddIntProperty(const std::string& section, const std::string& name, std::function<int()> getter,
                        std::function<void(int)> setter);
    void AddFloatProperty(const std::string& section, const std::string& name, std::function<float()> getter,
                          std::function<void(float)> setter);
    void AddTextProperty(const std::string& section, const std::string& name, std::function<std::string()> getter,
                         std::function<void(const std::string&)> setter);
    void AddActionProperty(const std::string& section, const std::string& name, std::function<void()> action);
    void Clear();
    void ReloadData();

    UITableView* GetTableView() const { return tableView_; }
    int GetSectionCount() const { return static_cast<int>(sections_.size()); }

    int NumberOfSections(UITableView* table) override;
    int NumberOfRowsInSection(UITableView* table, int section) override;
    UITableViewCell* GetCell(UITableView* table, int section, int row) override;
    std::string TitleForHeaderInSection(UITableView* table, int section) override;
    float HeightForRow(UITableView* table, int section, int row) override;
    float HeightForHeaderInSection(UITableView* table, int section) override;
    UIView* ViewForHeaderInSection(UITableView* table, int section) override;

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    struct Row {
        std::string propertyName;
        int kind = kPropertyBool;
        std::function<bool()> boolGetter;
        std::function<int()> intGetter;
        std::function<float()> floatGetter;
        std::function<std::string()> textGetter;
        std::function<void(bool)> boolSetter;
        std::function<void(int)> intSetter;
        std::function<void(float)> floatSetter;
        std::function<void(const std::string&)> textSetter;
        std::function<void()> action;
    };
    struct Section {
        std::string sectionTitle;
        std::vector<Row> rows;
    };

    Section& FindOrAddSection(const std::string& title);
    const Row* RowAt(int section, int row) const;

    UITableView* tableView_ = nullptr;
    std::vector<Section> sections_;
};

// The leading decimal integer of a text (white space, optional sign, digits
// up to the first other character); false without digits or outside 32 bits.
bool ParseLeadingInt(const std::string& text, int* out);
// The leading decimal number (digits, optional point and exponent); false
// when the text does not start with one or it is outside the float range.
bool ParseLeadingFloat(const std::string& text, float* out);

}  // namespace VYR
