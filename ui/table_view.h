#pragma once
// A scrolling list of sections and rows driven by a data source (counts and
// row views) and a delegate (heights, header views, notifications). Only rows
// that meet the visible area have views; rows scrolled away park their cells
// in a first-in-first-out pool per reuse identifier, from which the data
// source takes them back. The layout is rebuilt only by ReloadData, and the
// first visible entry is found by binary search, so a frame costs the visible
// rows, not the row count.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/scroll_view.h"

namespace VYR {

class UILabel;
class UITableView;
class UITableViewCell;

// The table never deletes its data source or delegate.
class UITableViewDataSource {
public:
    virtual int NumberOfSections(UITableView* /*table*/) { return 1; }
    virtual int NumberOfRowsInSection(UITableView* table, int section) = 0;
    // A pooled cell (DequeueReusableCell) or a new one, which the table then
    // owns; null leaves the row without a view.
    virtual UITableViewCell* GetCell(UITableView* table, int section, int row) = 0;
    // For the implementer's own header views; the table never asks.
    virtual std::string TitleForHeaderInSection(UITableView* /*table*/, int /*section*/) { return {}; }

protected:
    ~UITableViewDataSource() = default;
};

class UITableViewDelegate {
public:
    virtual void DidSelectRow(UITableView* /*table*/, int /*section*/, int /*row*/) {}
    virtual void DidDoubleClickRow(UITableView* /*table*/, int /*section*/, int /*row*/) {}
    virtual float HeightForRow(UITableView* table, int section, int row) = 0;
    // 0 or less: the section has no header.
    virtual float HeightForHeaderInSection(UITableView* /*table*/, int /*section*/) { return 0; }
    // The table owns a returned view and deletes it when it leaves the
    // visible area and at every reload.
    virtual UIView* ViewForHeaderInSection(UITableView* /*table*/, int /*section*/) { return nullptr; }

protected:
    ~UITableViewDelegate() = default;
};

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(const std::string& reuseIdentifier);

    void LayoutSubviews() override;
    void ApplyTheme() override;

    const std::string& GetReuseIdentifier() const { return reuseIdentifier_; }
    UILabel* GetTextLabel() const { return textLabel_; }
    bool IsSelected() const { return selected_; }
    // Recolours the fill and the label.
    void SetSelected(bool selected);
    int GetSection() const { return section_; }
    int GetRow() const { return row_; }
    void SetPosition(int section, int row) {
        section_ = section;
        row_ = row;
    }

protected:
    void WillRemoveSubview(UIView* child) override;
    void RecolorLabel();

    std::string reuseIdentifier_;
    UILabel* textLabel_ = nullptr;
    bool selected_ = false;
    int section_ = -1;
    int row_ = -1;
};

inline constexpr int kTableSelectionNone = 0;
inline constexpr int kTableSelectionSingle = 1;
inline constexpr int kTableSelectionMultiple = 2;

class UITableView : public UIScrollView {
public:
    // A release this close to its press, in pixels, is a click.
    static constexpr float kClickSlop = 5;
    static constexpr uint32_t kDoubleClickMs = 500;

    struct LayoutEntry {
        int32_t kind;  // 0 section header, 1 row
        int32_t section;
        int32_t row;  // -1 for a header
        float y;
        float height;
    };

    UITableView() = default;
    // Deletes the pooled cells; visible cells and headers go with the tree.
    ~UITableView() override;

    bool HandleEvent(const VYR_Event& e) override;
    void Update(float dt) override;
    void ApplyTheme() override;

    void SetDataSource(UITableViewDataSource* dataSource) { dataSource_ = dataSource; }
    void SetDelegate(UITableViewDelegate* delegate) { delegate_ = delegate; }
    // While a text input inside the table has the keyboard focus the reload
    // is held back, and runs at the first update after the focus left.
    void ReloadData();
    bool IsReloadHeldForFocus() const { return reloadHeldForFocus_; }
    // The oldest pooled cell of that identifier, shown and unselected; null
    // when there is none.
    UITableViewCell* DequeueReusableCell(const std::string& reuseIdentifier);
    void EnqueueReusableCell(UITableViewCell* cell);
    void UpdateVisibleCells();

    // 0 none, 1 single, 2 multiple; other values select nothing.
    void SetSelectionMode(int mode);
    int GetSelectionMode() const { return selectionMode_; }
    void SetRowSelected(int section, int row, bool selected);
    void ClearSelection();
    bool IsRowSelected(int section, int row) const;
    std::vector<std::pair<int, int>> GetSelectedRows() const;

    const std::vector<LayoutEntry>& GetLayout() const { return rowLayout_; }
    float GetLayoutHeight() const { return layoutHeight_; }
    // The visible cell of a row, else null.
    UITableViewCell* GetVisibleCell(int section, int row) const;
    int GetVisibleCellCount() const { return static_cast<int>(visibleCells_.size()); }
    int GetHeaderViewCount() const { return static_cast<int>(headerViews_.size()); }
    size_t GetPooledCount(const std::string& reuseIdentifier) const;

private:
    struct VisibleCell {
        int32_t section;
        int32_t row;
        UITableViewCell* cell;
    };
    struct HeaderView {
        int32_t section;
        UIView* view;
    };

    void Click(int section, int row);
    bool HoldsFocusedInput() const;

    UITableViewDataSource* dataSource_ = nullptr;
    UITableViewDelegate* delegate_ = nullptr;
    std::vector<VisibleCell> visibleCells_;
    std::vector<HeaderView> headerViews_;
    std::map<std::string, std::deque<UITableViewCell*>> reusePool_;
    std::vector<LayoutEntry> rowLayout_;
    float layoutHeight_ = 0;
    float pressX_ = 0, pressY_ = 0;
    int32_t pressedSection_ = -1, pressedRow_ = -1;
    bool pressing_ = false;
    uint32_t lastClickTime_ = 0;
    int32_t lastClickSection_ = -1, lastClickRow_ = -1;
    int32_t selectionMode_ = kTableSelectionSingle;
    int32_t anchorSection_ = -1, anchorRow_ = -1;
    std::set<std::pair<int, int>> selectedRows_;
    bool reloadHeldForFocus_ = false;
};

}  // namespace VYR
