/*
 * Flows item views into rows inside a scroll view's content and keeps one selected index. The
 * items are children of a holder view, while items_ lists them in display order; the holder's
 * removal hook keeps that list and the index in step when an item goes away. Adding items or
 * changing sizes marks the layout dirty and lays out at once, or leaves it to the closing
 * EndUpdates. Handlers run from here may destroy items or the grid itself, so the layout and
 * selection loops walk a snapshot and test a guard after each call out.
 */
#include "ui/grid_view.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/theme.h"

namespace VYR {

// Holds the items; an item that leaves it (deleted or taken away from
// outside) leaves the grid's item list too.
class UIGridView::ItemHolder : public UIView {
public:
    explicit ItemHolder(UIGridView* owner) : owner_(owner) {}
    ~ItemHolder() override {
        if (owner_) owner_->gridContent_ = nullptr;
    }
    UIGridView* owner_;

protected:
    void WillRemoveSubview(UIView* child) override {
        // Null once the grid is being destroyed: its members must not be touched then.
        if (!owner_) return;
        auto& items = owner_->items_;
        const auto it = std::find(items.begin(), items.end(), child);
        if (it == items.end()) return;
        const int index = static_cast<int>(it - items.begin());
        items.erase(it);
        // Removing item 2 while 4 is selected makes the index 3; removing item 4 itself makes it
        // -1. Neither calls onSelectionChanged.
        if (owner_->selectedIndex_ == index)
            owner_->selectedIndex_ = -1;
        else if (owner_->selectedIndex_ > index)
            --owner_->selectedIndex_;
        owner_->layoutDirty_ = true;
    }
};

UIGridView::UIGridView() {
    const UITheme& t = *UITheme::Current();
    itemSpacing_ = t.spacing;
    gridContent_ = new ItemHolder(this);
    gridContent_->SetBackgroundColor(t.gridBackground);
    contentView_->AddSubview(gridContent_);
}

UIGridView::~UIGridView() {
    // The holder dies with the tree below; it must not reach back here then.
    if (gridContent_) static_cast<ItemHolder*>(gridContent_)->owner_ = nullptr;
}

void UIGridView::LayOutUnlessDeferred() {
    layoutDirty_ = true;
    if (updateDepth_ == 0) LayoutSubviews();
}

void UIGridView::AddItem(UIView* item) {
    if (!item || !gridContent_ || item == this) return;
    // Only an item already in the grid needs looking up: adding many new
    // items stays linear.
    const bool moving = item->GetParent() == gridContent_;
    // moving has to be read before this call: afterwards a new item has the same parent as a moved
    // one.
    gridContent_->AddSubview(item);
    if (item->GetParent() != gridContent_) return;  // refused: an ancestor of the grid
    if (moving) std::erase(items_, item);
    items_.push_back(item);
    if (auto* control = dynamic_cast<UIControl*>(item))
        control->onClick = [this](UIControl* clicked) { ItemClicked(clicked); };
    LayOutUnlessDeferred();
}

void UIGridView::RemoveAllItems() {
    // A dying item may take others with it: the snapshot reads those as null.
    SubviewSnapshot items(items_);
    // Emptied before the deletes, so the removal hook finds nothing to erase or shift.
    items_.clear();
    for (size_t i = 0; i < items.Size(); ++i) delete items[i];
    selectedIndex_ = -1;
    LayOutUnlessDeferred();
}

void UIGridView::EndUpdates() {
    if (updateDepth_ > 0) {
        if (--updateDepth_ == 0) LayoutSubviews();
    } else if (updateDepth_ == 0) {
        LayoutSubviews();
    }
}

void UIGridView::SetItemSize(float width, float height) {
    itemWidth_ = width;
    itemHeight_ = height;
    LayOutUnlessDeferred();
}

void UIGridView::SetSpacing(float spacing) {
    itemSpacing_ = spacing;
    LayOutUnlessDeferred();
}

void UIGridView::SetFont(VYR_Font* font) {
    font_ = font;
    for (UIView* item : items_)
        if (auto* button = dynamic_cast<UIButton*>(item)) button->SetFont(font);
}

void UIGridView::LayoutSubviews() {
    if (items_.empty()) return;
    const float w = frame_.width;
    const int count = static_cast<int>(items_.size());
    // The height is not compared, because the flow depends on the width alone.
    if (!layoutDirty_ && w == lastWidth_ && count == lastItemCount_ && itemWidth_ == lastItemWidth_ &&
        itemHeight_ == lastItemHeight_ && itemSpacing_ == lastItemSpacing_)
        return;
    // Recorded first: an item's layout may call back into the grid.
    layoutDirty_ = false;
    lastWidth_ = w;
    lastItemCount_ = count;
    lastItemWidth_ = itemWidth_;
    lastItemHeight_ = itemHeight_;
    lastItemSpacing_ = itemSpacing_;
    ++layoutPasses_;

    const float s = itemSpacing_;
    float x = s, y = s, bottom = 0;
    SubviewSnapshot items(items_);
    ViewGuard guard(this);
    // With width 260, items of 80 by 80 and spacing 5, x runs 5, 90, 175; the third item just fits
    // (80 + 175 + 5 = 260) and the fourth wraps to x 5, y 90. Its bottom is 170, so the content is
    // 175 high.
    for (size_t i = 0; i < items.Size(); ++i) {
        if (itemWidth_ + x + s > w) {
            x = s;
            y += itemHeight_ + s;
        }
        // Null when an earlier SetFrame led to the item's deletion. Its slot stays empty in this
        // pass, and the removal hook has marked the layout dirty for the next.
        if (UIView* item = items[i]) item->SetFrame({x, y, itemWidth_, itemHeight_});
        if (!guard.Alive()) return;
        bottom = std::max(bottom, y + itemHeight_);
        x += s + itemWidth_;
    }
    SetContentSize(w, s + bottom);
    if (gridContent_) gridContent_->SetFrame({0, 0, contentWidth_, contentHeight_});
}

void UIGridView::SetSelectedIndex(int index) {
    if (index < -1 || index >= static_cast<int>(items_.size())) return;
    const bool changed = index != selectedIndex_;
    selectedIndex_ = index;
    SubviewSnapshot items(items_);
    ViewGuard guard(this);
    for (size_t i = 0; i < items.Size(); ++i) {
        if (auto* control = dynamic_cast<UIControl*>(items[i])) {
            control->SetSelected(static_cast<int>(i) == index);  // may run onValueChanged
            if (!guard.Alive()) return;
        }
    }
    // The size is tested again because handlers run by SetSelected may have removed items.
    if (!changed || index == -1 || !onSelectionChanged || index >= static_cast<int>(items_.size())) return;
    const auto* button = dynamic_cast<const UIButton*>(items_[static_cast<size_t>(index)]);
    // A copy, so the function outlives a handler that replaces the member or deletes the grid.
    auto callback = onSelectionChanged;
    callback(index, button ? button->GetTitle() : std::string());
}

void UIGridView::ItemClicked(UIControl* item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    const int index = static_cast<int>(it - items_.begin());
    ViewGuard guard(this);
    SetSelectedIndex(index);
    if (!guard.Alive() || !onItemClicked) return;
    auto callback = onItemClicked;
    callback(index);
}

}  // namespace VYR
