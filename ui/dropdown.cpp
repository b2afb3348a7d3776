/*
 * Ties a button, a list and a backdrop to one selected index, with items_ holding the texts beside
 * the list's own rows. The button toggles the pop-up, a selection in the list goes through Select,
 * and a click on an item closes the list. ShowDropdown puts list and backdrop into the window and
 * registers the dropdown there as an open pop-up; HideDropdown undoes both. While closed the two
 * views normally have no parent, which is the test the destructor uses before deleting them.
 */
#include "ui/dropdown.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/list_view.h"
#include "ui/theme.h"

namespace VYR {
namespace {

constexpr const char* kPlaceholder = "Select...";

}  // namespace

UIDropdown::UIDropdown() {
    const UITheme& t = *UITheme::Current();
    button_ = new UIButton();
    button_->SetTitle(kPlaceholder);
    button_->SetAutoresizingMask(15);
    button_->onClick = [this](UIControl*) {
        if (isOpen_)
            HideDropdown();
        else
            ShowDropdown();
    };
    AddSubview(button_);

    listView_ = new UIListView();
    listView_->SetBackgroundColor(t.barBackground);
    listView_->SetBorderWidth(t.borderWidth);
    listView_->SetBorderColor(t.border);
    listView_->onSelectionChanged = [this](int index, const std::string&) {
        // The list echoes the index the dropdown gives it; one call per choice.
        if (!syncingList_) Select(index);
    };
    listView_->onItemClicked = [this](int) { HideDropdown(); };
}

UIDropdown::~UIDropdown() {
    // Must come first: it takes both views out of the window, so the parent tests below find them
    // detached. Left in the window, they would keep handlers that point at a dead dropdown.
    HideDropdown();
    // Only views held detached are ours to delete; one still in a tree (put
    // there by other hands) dies with that tree.
    if (listView_ && !listView_->GetParent()) delete listView_;
    if (backdrop_ && !backdrop_->GetParent()) delete backdrop_;
}

void UIDropdown::WillRemoveSubview(UIView* child) {
    if (child == button_) button_ = nullptr;
}

void UIDropdown::LayoutSubviews() {
    if (!button_) return;
    ViewGuard guard(this);
    button_->SetFrame({0, 0, frame_.width, frame_.height});
    if (guard.Alive() && button_) button_->LayoutSubviews();
}

void UIDropdown::AddItem(const std::string& text) {
    items_.push_back(text);
    // Rows and items_ must keep the same order, because an index from one is used in the other.
    if (listView_) listView_->AddTextItem(text);
}

void UIDropdown::ClearItems() {
    // Emptied before the list, so an index the list might report meanwhile is out of range and
    // Select ignores it.
    items_.clear();
    if (listView_) listView_->RemoveAllItems();
    selectedIndex_ = -1;
    if (button_) button_->SetTitle(kPlaceholder);
}

void UIDropdown::Select(int index) {
    if (index < 0 || index >= GetItemCount()) return;
    selectedIndex_ = index;
    // A copy, since the list or the callback may lead to a change of items_ while the text is
    // still needed.
    const std::string text = items_[index];
    if (button_) button_->SetTitle(text);
    ViewGuard guard(this);
    if (listView_ && listView_->GetSelectedIndex() != index) {
        syncingList_ = true;
        listView_->SetSelectedIndex(index);
        // The flag belongs to the dropdown, so once that is gone there is nothing to reset.
        if (!guard.Alive()) return;
        syncingList_ = false;
    }
    if (onSelectionChanged) {
        // The copy outlives a handler that replaces onSelectionChanged or deletes the dropdown; no
        // member is used after the call.
        auto callback = onSelectionChanged;
        callback(index, text);
    }
}

void UIDropdown::SetSelectedIndex(int index) { Select(index); }

std::string UIDropdown::GetSelectedText() const {
    return selectedIndex_ >= 0 && selectedIndex_ < GetItemCount() ? items_[selectedIndex_] : std::string();
}

void UIDropdown::SetFont(VYR_Font* font) {
    font_ = font;
    if (button_) button_->SetFont(font);
    if (listView_) listView_->SetFont(font);
}

void UIDropdown::ShowDropdown() {
    if (isOpen_ || !listView_) return;
    UIWindow* window = GetWindow();
    if (!window) window = UIWindow::GetActiveWindow();
    if (!window) return;
    const UITheme& t = *UITheme::Current();

    if (!backdrop_) {
        backdrop_ = new UIButton();
        // One colour for these states keeps the backdrop looking the same when it is pointed at or
        // focused.
        for (int state : {kControlStateNormal, kControlStateHovered, kControlStateSelected, kControlStateFocused})
            backdrop_->SetBackgroundColorForState(t.popupBackdrop, state);
        backdrop_->SetBackgroundColor(t.popupBackdrop);
        backdrop_->onClick = [this](UIControl*) { HideDropdown(); };
    }
    const VYR_Rect win = window->GetFrame();
    const VYR_Rect winAbs = window->GetAbsoluteFrame();
    const VYR_Rect own = GetAbsoluteFrame();
    backdrop_->SetFrame({0, 0, win.width, win.height});

    const float itemH = t.controlHeight, maxH = t.dropdownMaxListHeight, margin = t.padding;
    const float relY = own.y - winAbs.y, bottom = relY + own.height, winH = win.height;
    // As high as the items, up to the theme's limit and at least one row: with rows of 24 and a
    // limit of 200, 3 items give 72, 20 items give 200 and none gives 24.
    const float desired = std::max(std::min(static_cast<float>(items_.size()) * itemH, maxH), itemH);
    const float below = std::max(winH - bottom - margin, 0.0f);
    float y = bottom, available = below;
    // The list opens upwards only when not even one row fits below and there is more room above.
    // In a window 300 high with margin 4, a dropdown from 260 to 284 leaves 12 below, so 3 rows of
    // 24 go above it, from 188 to 260.
    if (itemH > below) {
        const float above = std::max(relY - margin, 0.0f);
        if (above > below) {
            y = relY - std::min(above, desired);
            available = above;
        }
    }
    float height = available > 0 ? std::min(available, desired) : desired;
    height = std::max(height, itemH);
    // The one-row minimum can still overrun the bottom edge; the list then moves up, but not past
    // the window's top.
    if (y + height > winH) y = std::max(winH - height, 0.0f);

    ViewGuard guard(this);
    listView_->SetFrame({own.x - winAbs.x, y, own.width, height});
    listView_->SetItemHeight(itemH);
    if (!guard.Alive() || !listView_ || !backdrop_) return;
    // The list has to end up above the backdrop, or the backdrop would take the clicks meant for
    // its items.
    window->AddSubview(backdrop_);
    window->AddSubview(listView_);
    window->BringSubviewToFront(listView_);
    host_ = window;
    window->AddOpenPopup(this);
    isOpen_ = true;
}

void UIDropdown::HideDropdown() {
    if (!isOpen_) return;
    // Cleared before the window and the views are touched, so a nested call returns at once.
    isOpen_ = false;
    if (host_) host_->RemoveOpenPopup(this);
    host_ = nullptr;
    // Kept, not deleted: this may run inside the backdrop's or the list's own
    // click handler.
    if (listView_) listView_->RemoveFromSuperview();
    if (backdrop_) backdrop_->RemoveFromSuperview();
}

}  // namespace VYR
