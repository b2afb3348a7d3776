/*
 * Turns sections and rows into a flat list of entries with running y positions, and gives views to
 * those entries that meet the scroll window. ReloadData builds the list; UpdateVisibleCells, run
 * by it and again by Update, asks for views coming into sight and parks or deletes those leaving.
 * Selection is stored by section and row, apart from the cells, so it outlasts their reuse. A
 * press remembers the row under it, and a release close by goes to Click, which changes the
 * selection before telling the delegate.
 */
#include "ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "ui/button.h"
#include "ui/label.h"
#include "ui/platform_calls.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace VYR {

// ------------------------------------------------------------ UITableViewCell

UITableViewCell::UITableViewCell(const std::string& reuseIdentifier) : reuseIdentifier_(reuseIdentifier) {
    const UITheme& t = *UITheme::Current();
    textLabel_ = new UILabel();
    textLabel_->SetFrame({t.tableCellInset, 0, t.tableCellLabelWidth, t.tableRowHeight});
    textLabel_->SetAlignment(kTextAlignLeft);
    AddSubview(textLabel_);
    backgroundColor_ = t.listBackground;
}

// Clears the pointer as the label leaves the cell; the other methods test it for null.
void UITableViewCell::WillRemoveSubview(UIView* child) {
    if (child == textLabel_) textLabel_ = nullptr;
}

void UITableViewCell::RecolorLabel() {
    if (textLabel_) textLabel_->SetTextColor(TextColorOnFill(backgroundColor_));
}

// The fill is set before RecolorLabel, which derives the text colour from it. Colours are read
// from the theme at each call, so ApplyTheme refreshes a cell by passing its own state back in.
void UITableViewCell::SetSelected(bool selected) {
    const UITheme& t = *UITheme::Current();
    SetDrawnValue(selected_, selected);
    SetBackgroundColor(selected ? t.listItemSelected : t.listItem);
    RecolorLabel();
}

void UITableViewCell::ApplyTheme() {
    const UITheme& t = *UITheme::Current();
    if (textLabel_ && t.defaultFont) textLabel_->SetFont(t.defaultFont);
    SetSelected(selected_);
}

void UITableViewCell::LayoutSubviews() {
    const float p = UITheme::Current()->tableCellInset;
    if (textLabel_) textLabel_->SetFrame({p, 0, frame_.width - 2 * p, frame_.height});
}

// ---------------------------------------------------------------- UITableView

UITableView::~UITableView() {
    // Parked cells were taken out of the view tree, so the tree will not delete them.
    for (auto& [id, queue] : reusePool_)
        for (UITableViewCell* cell : queue) delete cell;
    reusePool_.clear();
}

// The cell leaves the pool, so the caller holds it until GetCell hands it to the table. Its
// selection is reset because it still shows that of its former row.
UITableViewCell* UITableView::DequeueReusableCell(const std::string& reuseIdentifier) {
    auto it = reusePool_.find(reuseIdentifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    UITableViewCell* cell = it->second.front();
    it->second.pop_front();
    cell->SetVisible(true);
    cell->SetSelected(false);
    return cell;
}

void UITableView::EnqueueReusableCell(UITableViewCell* cell) {
    if (!cell) return;
    // A cell handed back twice would be deleted twice.
    std::deque<UITableViewCell*>& queue = reusePool_[cell->GetReuseIdentifier()];
    if (std::find(queue.begin(), queue.end(), cell) != queue.end()) return;
    cell->RemoveFromSuperview();
    cell->SetVisible(false);
    queue.push_back(cell);
}

size_t UITableView::GetPooledCount(const std::string& reuseIdentifier) const {
    auto it = reusePool_.find(reuseIdentifier);
    return it == reusePool_.end() ? 0 : it->second.size();
}

UITableViewCell* UITableView::GetVisibleCell(int section, int row) const {
    for (const VisibleCell& v : visibleCells_)
        if (v.section == section && v.row == row) return v.cell;
    return nullptr;
}

bool UITableView::HoldsFocusedInput() const {
    for (const UIView* v = UITextInput::GetFocused(); v; v = v->GetParent())
        if (v == this) return true;
    return false;
}

void UITableView::ReloadData() {
    if (!dataSource_) return;
    // A reload never destroys the editor that has the keyboard; remembered,
    // it shows the caller's new data once the edit is over.
    if (HoldsFocusedInput()) {
        reloadHeldForFocus_ = true;
        return;
    }
    reloadHeldForFocus_ = false;

    // The list is emptied before any cell is detached, so code reached by the detaching finds no
    // entry for a cell already bound for the pool.
    std::vector<VisibleCell> cells;
    cells.swap(visibleCells_);
    for (const VisibleCell& v : cells) EnqueueReusableCell(v.cell);
    std::vector<HeaderView> headers;
    headers.swap(headerViews_);
    for (const HeaderView& h : headers) delete h.view;

    rowLayout_.clear();
    layoutHeight_ = 0;
    const float defaultHeight = UITheme::Current()->tableRowHeight;
    const int sections = dataSource_->NumberOfSections(this);
    for (int s = 0; s < sections; ++s) {
        if (delegate_) {
            const float h = delegate_->HeightForHeaderInSection(this, s);
            if (h > 0) {
                // Each entry starts where the last one ended: a header of 30 and two rows of 20
                // get y 0, 30 and 50, with a total of 70. UpdateVisibleCells searches by this
                // order.
                rowLayout_.push_back({0, s, -1, layoutHeight_, h});
                layoutHeight_ += h;
            }
        }
        const int rows = dataSource_->NumberOfRowsInSection(this, s);
        for (int r = 0; r < rows; ++r) {
            const float h = delegate_ ? delegate_->HeightForRow(this, s, r) : defaultHeight;
            rowLayout_.push_back({1, s, r, layoutHeight_, h});
            layoutHeight_ += h;
        }
    }
    SetContentSize(frame_.width, layoutHeight_);
    UpdateVisibleCells();
}

void UITableView::UpdateVisibleCells() {
    if (!dataSource_ || rowLayout_.empty() || !contentView_) return;
    const float top = scrollY_, span = frame_.height, width = contentWidth_;
    ViewGuard guard(this);
    // Finds the first entry whose bottom is not above the window. With bottoms at 30, 50 and 70
    // and a scroll of 50 it is the second, as 50 < 50 is false. The test named outside below
    // treats a touching edge the same way, so a new view is not removed at once. Negative heights
    // would break the search order.
    auto first = std::lower_bound(rowLayout_.begin(), rowLayout_.end(), top,
                                  [](const LayoutEntry& e, float t) { return e.y + e.height < t; });
    // By index: the data source may reload from inside GetCell.
    for (size_t i = static_cast<size_t>(first - rowLayout_.begin()); i < rowLayout_.size(); ++i) {
        // A copy, because a reload inside GetCell rebuilds the vector and would invalidate a
        // reference.
        const LayoutEntry e = rowLayout_[i];
        if (e.y > top + span) break;
        if (e.kind == 1) {
            if (GetVisibleCell(e.section, e.row)) continue;
            UITableViewCell* cell = dataSource_->GetCell(this, e.section, e.row);
            if (!guard.Alive() || !contentView_) return;
            // A row answered with null is not recorded, so it is asked for again at the next
            // update.
            if (!cell) continue;
            cell->SetPosition(e.section, e.row);
            cell->SetFrame({0, e.y, width, e.height});
            cell->SetSelected(IsRowSelected(e.section, e.row));
            contentView_->AddSubview(cell);
            visibleCells_.push_back({e.section, e.row, cell});
        } else {
            bool have = false;
            for (const HeaderView& h : headerViews_) have = have || h.section == e.section;
            if (have || !delegate_) continue;
            UIView* view = delegate_->ViewForHeaderInSection(this, e.section);
            if (!guard.Alive() || !contentView_) return;
            if (!view) continue;
            view->SetFrame({0, e.y, width, e.height});
            contentView_->AddSubview(view);
            headerViews_.push_back({e.section, view});
        }
        if (i >= rowLayout_.size()) break;
    }
    for (const HeaderView& h : headerViews_)
        for (const LayoutEntry& e : rowLayout_)
            if (e.kind == 0 && e.section == h.section) {
                h.view->SetFrame({0, e.y, width, e.height});
                break;
            }
    const auto outside = [&](const VYR_Rect& f) { return f.y + f.height < top || f.y > top + span; };
    std::vector<UITableViewCell*> leaving;
    // Leaving cells are only collected here and parked afterwards, so no view is detached while
    // erase_if is still moving the vector's elements.
    std::erase_if(visibleCells_, [&](const VisibleCell& v) {
        if (!outside(v.cell->GetFrame())) return false;
        leaving.push_back(v.cell);
        return true;
    });
    for (UITableViewCell* cell : leaving) EnqueueReusableCell(cell);
    std::vector<UIView*> gone;
    std::erase_if(headerViews_, [&](const HeaderView& h) {
        if (!outside(h.view->GetFrame())) return false;
        gone.push_back(h.view);
        return true;
    });
    for (UIView* view : gone) delete view;
}

void UITableView::Update(float dt) {
    ViewGuard guard(this);
    UIScrollView::Update(dt);
    if (!guard.Alive()) return;
    // A reload held back for an edit runs here once the focus has left. Otherwise each frame
    // checks the window, which brings in rows after scrolling.
    if (reloadHeldForFocus_ && !HoldsFocusedInput())
        ReloadData();
    else
        UpdateVisibleCells();
}

void UITableView::ApplyTheme() {
    SetBackgroundColor(UITheme::Current()->listBackground);
    for (const VisibleCell& v : visibleCells_) {
        v.cell->ApplyTheme();
        v.cell->SetSelected(IsRowSelected(v.section, v.row));
    }
    for (const HeaderView& h : headerViews_) h.view->ApplyTheme();
}

bool UITableView::HandleEvent(const VYR_Event& e) {
    if (!visible_) return false;
    const bool wasDragging = dragging_;
    ViewGuard guard(this);
    const bool consumed = UIScrollView::HandleEvent(e);
    if (!guard.Alive()) return consumed;
    // A press that starts a drag in the base class may still turn out to be a click, so it is
    // recorded below although it was consumed.
    const bool startedDrag = e.type == VYR_EVENT_MOUSE_DOWN && !wasDragging && dragging_;
    if (consumed && !startedDrag) return true;

    if (e.type == VYR_EVENT_MOUSE_DOWN) {
        const VYR_Rect a = GetAbsoluteFrame();
        if (!RectContains(a, e.mouseButton.x, e.mouseButton.y)) return false;
        pressing_ = true;
        pressX_ = static_cast<float>(e.mouseButton.x);
        pressY_ = static_cast<float>(e.mouseButton.y);
        pressedSection_ = pressedRow_ = -1;
        // Converts to content coordinates: a press at y 130, with the table's top at 100 and a
        // scroll of 40, lands at 70. An edge shared by two entries belongs to the lower one. A
        // press on a header leaves the row at -1.
        const float contentY = pressY_ - a.y + scrollY_;
        for (const LayoutEntry& entry : rowLayout_) {
            if (entry.y <= contentY && contentY < entry.y + entry.height) {
                if (entry.kind == 1) {
                    pressedSection_ = entry.section;
                    pressedRow_ = entry.row;
                }
                break;
            }
        }
    } else if (e.type == VYR_EVENT_MOUSE_UP && pressing_) {
        const float dx = static_cast<float>(e.mouseButton.x) - pressX_;
        const float dy = static_cast<float>(e.mouseButton.y) - pressY_;
        // Copied and reset before Click, because the delegate may destroy the table there.
        const int section = pressedSection_, row = pressedRow_;
        pressing_ = false;
        pressedSection_ = pressedRow_ = -1;
        // The straight-line distance must stay below the limit: 3 across and 4 down gives 5, which
        // is no click.
        if (std::sqrt(dx * dx + dy * dy) < kClickSlop && row >= 0) Click(section, row);
    }
    return false;
}

void UITableView::Click(int section, int row) {
    ViewGuard guard(this);
    if (selectionMode_ == kTableSelectionSingle)
        SetRowSelected(section, row, true);
    else if (selectionMode_ == kTableSelectionMultiple)
        SetRowSelected(section, row, !IsRowSelected(section, row));
    // The low 32 bits as an unsigned difference: right across the wrap.
    const uint32_t now = static_cast<uint32_t>(vh::ui::Platform().getTicks());
    // A last click at 0xFFFFFF00 and a new one at 100 are 356 ms apart, so they still pair up.
    const bool doubleClick =
        section == lastClickSection_ && row == lastClickRow_ && now - lastClickTime_ < kDoubleClickMs;
    if (doubleClick) {
        // A third quick click is then compared with 0, and counts as single once the ticks have
        // reached 500.
        lastClickTime_ = 0;
    } else {
        lastClickTime_ = now;
        lastClickSection_ = section;
        lastClickRow_ = row;
    }
    if (!delegate_) return;
    UITableViewDelegate* delegate = delegate_;
    delegate->DidSelectRow(this, section, row);
    // Skipped if DidSelectRow destroyed the table or changed its delegate; the guard is asked
    // before delegate_ is read.
    if (doubleClick && guard.Alive() && delegate_ == delegate) delegate->DidDoubleClickRow(this, section, row);
}

void UITableView::SetRowSelected(int section, int row, bool selected) {
    if (selectionMode_ != kTableSelectionSingle && selectionMode_ != kTableSelectionMultiple) return;
    if (selected) {
        // The one selected row again: clearing and selecting it would change
        // nothing but the draw revision.
        const bool alone = selectedRows_.size() == 1 && selectedRows_.count({section, row}) == 1;
        if (selectionMode_ == kTableSelectionSingle && !alone) ClearSelection();
        selectedRows_.insert({section, row});
        anchorSection_ = section;
        anchorRow_ = row;
    } else {
        selectedRows_.erase({section, row});
        if (anchorSection_ == section && anchorRow_ == row) anchorSection_ = anchorRow_ = -1;
    }
    for (const VisibleCell& v : visibleCells_)
        if (v.section == section && v.row == row) v.cell->SetSelected(selected);
}

void UITableView::ClearSelection() {
    selectedRows_.clear();
    anchorSection_ = anchorRow_ = -1;
    for (const VisibleCell& v : visibleCells_) v.cell->SetSelected(false);
}

bool UITableView::IsRowSelected(int section, int row) const { return selectedRows_.count({section, row}) > 0; }

std::vector<std::pair<int, int>> UITableView::GetSelectedRows() const {
    // The set keeps its pairs ordered, so rows come out by section and row, not in order of
    // selection.
    return {selectedRows_.begin(), selectedRows_.end()};
}

void UITableView::SetSelectionMode(int mode) {
    selectionMode_ = mode;
    if (mode == kTableSelectionNone) ClearSelection();
    if (mode == kTableSelectionSingle && selectedRows_.size() > 1) {
        // Read before ClearSelection resets the anchor, which is the row selected last. After
        // selecting rows 1, 4 and 7, row 7 stays; had 7 been deselected again, no row would.
        const int s = anchorSection_, r = anchorRow_;
        ClearSelection();
        if (s != -1 && r != -1) SetRowSelected(s, r, true);
    }
    UpdateVisibleCells();
}

}  // namespace VYR
