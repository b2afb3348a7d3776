#pragma once
// The row views, data sources and delegates behind script tables and layer
// lists. Internal to scriptui: the host owns the data sources and delegates,
// the table views own the cells, and the row storages are shared by all
// three.

#include <functional>
#include <memory>
#include <string>

#include "scriptui/script_ui_host.h"
#include "ui/table_view.h"

struct VYR_Font;

namespace VYR {
class UIButton;
class UILabel;
}  // namespace VYR

namespace Game::Scripting {

namespace ScriptUiHostInternal {

inline constexpr const char* kTableCellId = "vh_script_table";
inline constexpr const char* kTableCell4Id = "vh_script_table_4line";
inline constexpr const char* kTableCell5Id = "vh_script_table_party_5line";
inline constexpr const char* kLayerCellId = "vh_layer_list";

// The text colour on a row: black on a bright fill (the selected colour of
// some themes), else the theme's text colour.
VYR_Color RowTextColor(bool selected);

// The cells below colour their own labels when themed; the table only
// recolours a cell's text label when the selection moves, so each checks at
// draw time whether its colours still match its selected state.
class ScriptLayerListTableCell : public VYR::UITableViewCell {
public:
    explicit ScriptLayerListTableCell(VYR_Font* font);
    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;
    void SetData(int id, const std::string& name, bool visible);

    std::function<void(int row)> onToggle;
    VYR::UIButton* GetToggleButton() const { return toggleButton_; }
    VYR::UILabel* GetIdLabel() const { return idLabel_; }
    bool IsVisibleFlag() const { return visibleFlag_; }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    VYR_Font* font_;
    VYR::UIButton* toggleButton_ = nullptr;
    VYR::UILabel* idLabel_ = nullptr;
    bool visibleFlag_ = true;
    bool themedSelected_ = false;
};

// Lines 1 to 4 of a multi-line row (line 1 in the text label).
class ScriptMultiLineTableCell : public VYR::UITableViewCell {
public:
    explicit ScriptMultiLineTableCell(VYR_Font* font);
    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;
    // 0 is the text label.
    VYR::UILabel* GetLine(int index) const;

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    VYR_Font* font_;
    VYR::UILabel* lines_[3] = {};
    bool themedSelected_ = false;
};

// Lines 1 to 5, the first in the title font.
class ScriptParty5TableCell : public VYR::UITableViewCell {
public:
    ScriptParty5TableCell(VYR_Font* font, VYR_Font* titleFont);
    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;
    VYR::UILabel* GetLine(int index) const;

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    VYR_Font* font_;
    VYR_Font* titleFont_;
    VYR::UILabel* lines_[4] = {};
    bool themedSelected_ = false;
};

}  // namespace ScriptUiHostInternal

class ScriptUiHost::TableViewDataSource : public VYR::UITableViewDataSource {
public:
    TableViewDataSource(std::shared_ptr<TableViewStorage> storage, VYR_Font* font, VYR_Font* titleFont)
        : storage_(std::move(storage)), font_(font), titleFont_(titleFont) {}
    virtual ~TableViewDataSource() = default;
    int NumberOfSections(VYR::UITableView*) override { return 1; }
    int NumberOfRowsInSection(VYR::UITableView* table, int section) override;
    VYR::UITableViewCell* GetCell(VYR::UITableView* table, int section, int row) override;

private:
    std::shared_ptr<TableViewStorage> storage_;
    VYR_Font* font_;
    VYR_Font* titleFont_;
};

class ScriptUiHost::TableViewDelegate : public VYR::UITableViewDelegate {
public:
    TableViewDelegate(ScriptUiHost* host, int64_t handle, std::shared_ptr<TableViewStorage> storage)
        : host_(host), handle_(handle), storage_(std::move(storage)) {}
    virtual ~TableViewDelegate() = default;
    void DidSelectRow(VYR::UITableView* table, int section, int row) override;
    void DidDoubleClickRow(VYR::UITableView* table, int section, int row) override;
    float HeightForRow(VYR::UITableView* table, int section, int row) override;

private:
    ScriptUiHost* host_;
    int64_t handle_;
    std::shared_ptr<TableViewStorage> storage_;
};

class ScriptUiHost::LayerListDataSource : public VYR::UITableViewDataSource {
public:
    LayerListDataSource(ScriptUiHost* host, int64_t handle, std::shared_ptr<LayerListStorage> storage, VYR_Font* font)
        : host_(host), handle_(handle), storage_(std::move(storage)), font_(font) {}
    virtual ~LayerListDataSource() = default;
    int NumberOfSections(VYR::UITableView*) override { return 1; }
    int NumberOfRowsInSection(VYR::UITableView* table, int section) override;
    VYR::UITableViewCell* GetCell(VYR::UITableView* table, int section, int row) override;

private:
    ScriptUiHost* host_;
    int64_t handle_;
    std::shared_ptr<LayerListStorage> storage_;
    VYR_Font* font_;
};

class ScriptUiHost::LayerListDelegate : public VYR::UITableViewDelegate {
public:
    LayerListDelegate(ScriptUiHost* host, int64_t handle, std::shared_ptr<LayerListStorage> storage)
        : host_(host), handle_(handle), storage_(std::move(storage)) {}
    virtual ~LayerListDelegate() = default;
    void DidSelectRow(VYR::UITableView* table, int section, int row) override;
    void DidDoubleClickRow(VYR::UITableView* table, int section, int row) override;
    float HeightForRow(VYR::UITableView* table, int section, int row) override;

private:
    ScriptUiHost* host_;
    int64_t handle_;
    std::shared_ptr<LayerListStorage> storage_;
};

}  // namespace Game::Scripting
