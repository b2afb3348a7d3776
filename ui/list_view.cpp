#include "ui/list_view.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/keys.h"
#include "ui/platform_calls.h"
#include "ui/stack_view.h"
#include "ui/theme.h"

namespace VYR {
namespace {

UIListView* gFocusedList = nullptr;

const std::vector<UIView*> kNoItems;

}  // namespace

// The stack holds the items; its arranged list is the list's item order, so
// an item deleted from outside simply leaves it. The list lets go of the
// stack when something deletes it.
class UIListView::ItemStack : public UIStackView {
public:
    explicit ItemStack(UIListView* owner) : owner_(owner) {}
    ~ItemStack() override {
        if (owner_) owner_->stack_ = nullptr;
    }
    // SetFrame for a stack that grows along its axis and whose items do not
    // follow its size (AppendLaidOut checks): no item moves, so they are not
    // told one by one; when the layout is current before and after, a full
    // layout would move nothing either, so none runs.
    void Grow(const VYR_Rect& f) {
        const bool current = IsLayoutCurrent();
        const VYR_Rect old = frame_;
        if (f.x == old.x && f.y == old.y && f.width == old.width && f.height == old.height) return;
        frame_ = f;
        UIMarkDrawChanged();
        TellParentLayoutChanged();
        if (!current || !IsLayoutCurrent()) LayoutSubviews();
    }
    bool ItemsFollowItsSize() const { return HasResizeTrackingSubviews(); }
    std::vector<UIView*> TakeAll() { return TakeAllArrangedSubviews(); }
    UIListView* owner_;
};

UIListView::UIListView() {
    auto* stack = new ItemStack(this);
    stack_ = stack;
    stack_->SetAxis(kStackAxisVertical);
    stack_->SetAlignment(kStackAlignFill);
    stack_->SetDistribution(0);
    stack_->SetSpacing(1);
    contentView_->AddSubview(stack_);
    backgroundColor_ = UITheme::Current()->listBackground;
}

UIListView::~UIListView() {
    if (gFocusedList == this) gFocusedList = nullptr;
    // The stack dies with the tree below; it must not reach back here then.
    if (stack_) static_cast<ItemStack*>(stack_)->owner_ = nullptr;
}

const std::vector<UIView*>& UIListView::GetItems() const { return stack_ ? stack_->GetArrangedSubviews() : kNoItems; }

void UIListView::AddItem(UIView* item) {
    if (!item || !stack_) return;
    // The list or one of its ancestors can never be an item (nor deleted as one).
    for (const UIView* v = stack_; v; v = v->GetParent())
        if (v == item) return;
    if (AppendLaidOut(item)) return;
    stack_->AddArrangedSubview(item);
    if (auto* control = dynamic_cast<UIControl*>(item))
        control->onClick = [this](UIControl* clicked) { ItemClicked(clicked); };
    LayoutItems();
}

void UIListView::AddTextItem(const std::string& text) {
    const UITheme& t = *UITheme::Current();
    auto* button = new UIButton();
    button->SetTitle(text);
    if (font_) button->SetFont(font_);
    button->SetBackgroundColorForState(t.listItem, kControlStateNormal);
    button->SetBackgroundColorForState(t.listItemHover, kControlStateHovered);
    button->SetBackgroundColorForState(t.listItemSelected, kControlStateSelected);
    button->SetTitleAlignment(kTextAlignLeft);
    AddItem(button);
}

void UIListView::RemoveAllItems() {
    if (stack_) {
        // All out of the stack at once, then deleted: no layout of the items
        // that are about to go.
        const std::vector<UIView*> items = static_cast<ItemStack*>(stack_)->TakeAll();
        for (UIView* item : items) delete item;
    }
    selectedIndex_ = -1;
    LayoutItems();
}

void UIListView::SetSelectedIndex(int index) {
    if (index < -1 || index >= GetItemCount()) return;
    const bool changed = index != selectedIndex_;
    selectedIndex_ = index;
    RefreshItemColors();
    if (!changed || index == -1 || !onSelectionChanged) return;
    const auto* button = dynamic_cast<const UIButton*>(GetItems()[static_cast<size_t>(index)]);
    auto callback = onSelectionChanged;
    callback(index, button ? button->GetTitle() : std::string());
}

void UIListView::SetFont(VYR_Font* font) {
    font_ = font;
    for (UIView* item : GetItems())
        if (auto* button = dynamic_cast<UIButton*>(item)) button->SetFont(font);
}

void UIListView::SetItemHeight(float height) {
    itemHeight_ = height;
    LayoutItems();
}

void UIListView::Focus(UIListView* list) {
    if (gFocusedList && gFocusedList != list) gFocusedList->hasKeyboardFocus_ = false;
    gFocusedList = list;
    if (list) list->hasKeyboardFocus_ = true;
}

UIListView* UIListView::GetFocused() { return gFocusedList; }

void UIListView::ApplyTheme() {
    SetBackgroundColor(UITheme::Current()->listBackground);
    RefreshItemColors();
}

void UIListView::LayoutSubviews() { LayoutItems(); }

bool UIListView::AppendLaidOut(UIView* item) {
    const float w = frame_.width;
    const size_t n = GetItems().size();
    // A fresh item: it sits in no tree whose layout could depend on it.
    if (!itemsLaidOut_ || item->GetParent() || w != laidWidth_ || itemHeight_ != laidItemHeight_ || n != laidCount_ ||
        !stack_->IsLayoutCurrent() || static_cast<ItemStack*>(stack_)->ItemsFollowItsSize())
        return false;
    const VYR_Rect sf = stack_->GetFrame();
    if (sf.x != 0 || sf.y != 0 || sf.width != w || sf.height != static_cast<float>(n) * (itemHeight_ + 1)) return false;
    ViewGuard guard(this);
    // Sized before it joins the stack, so the stack places it once, below
    // the others, as a full layout would.
    const VYR_Rect f = item->GetFrame();
    item->SetFrame({f.x, f.y, w, itemHeight_});
    if (!guard.Alive()) return true;
    if (!stack_ || item->GetParent()) return false;
    stack_->AddArrangedSubview(item);
    if (!guard.Alive()) return true;
    if (auto* control = dynamic_cast<UIControl*>(item))
        control->onClick = [this](UIControl* clicked) { ItemClicked(clicked); };
    if (!stack_) return true;
    const float contentHeight = static_cast<float>(GetItems().size()) * (itemHeight_ + 1);
    static_cast<ItemStack*>(stack_)->Grow({0, 0, w, contentHeight});
    if (!guard.Alive()) return true;
    SetContentSize(w, contentHeight);
    laidCount_ = GetItems().size();
    return true;
}

void UIListView::LayoutItems() {
    itemsLaidOut_ = false;
    const float w = frame_.width;
    const std::vector<UIView*> items = GetItems();
    ViewGuard guard(this);
    for (UIView* item : items) {
        const VYR_Rect f = item->GetFrame();
        item->SetFrame({f.x, f.y, w, itemHeight_});
        if (!guard.Alive()) return;
    }
    const float contentHeight = static_cast<float>(items.size()) * (itemHeight_ + 1);
    if (stack_) {
        stack_->SetFrame({0, 0, w, contentHeight});
        if (!guard.Alive()) return;
        if (stack_) stack_->LayoutSubviews();
        if (!guard.Alive()) return;
    }
    SetContentSize(w, contentHeight);
    itemsLaidOut_ = stack_ != nullptr;
    laidWidth_ = w;
    laidItemHeight_ = itemHeight_;
    laidCount_ = items.size();
}

void UIListView::RefreshItemColors() {
    const UITheme& t = *UITheme::Current();
    const std::vector<UIView*>& items = GetItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const bool selected = static_cast<int>(i) == selectedIndex_;
        if (auto* button = dynamic_cast<UIButton*>(items[i])) {
            button->SetBackgroundColorForState(selected ? t.listItemSelected : t.listItem, kControlStateNormal);
            button->SetBackgroundColorForState(selected ? t.listItemSelectedHover : t.listItemHover,
                                               kControlStateHovered);
        } else if (auto* control = dynamic_cast<UIControl*>(items[i])) {
            control->SetBackgroundColor(selected ? t.listItemSelected : t.listBackground);
        }
    }
}

void UIListView::ItemClicked(UIControl* item) {
    const std::vector<UIView*>& items = GetItems();
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return;
    const int index = static_cast<int>(it - items.begin());
    // The low 32 bits as an unsigned difference: right across the wrap of the
    // 32-bit tick count.
    const uint32_t now = static_cast<uint32_t>(vh::ui::Platform().getTicks());
    const bool doubleClick = index == lastClickIndex_ && now - lastClickTime_ <= kDoubleClickMs;
    lastClickIndex_ = index;
    lastClickTime_ = now;
    ViewGuard guard(this);
    SetSelectedIndex(index);
    if (!guard.Alive()) return;
    if (onItemClicked) {
        auto callback = onItemClicked;
        callback(index);
        if (!guard.Alive()) return;
    }
    if (doubleClick && onItemDoubleClicked) {
        auto callback = onItemDoubleClicked;
        callback(index);
    }
}

bool UIListView::HandleEvent(const VYR_Event& e) {
    if (e.type == VYR_EVENT_MOUSE_DOWN) {
        if (RectContains(GetAbsoluteFrame(), e.mouseButton.x, e.mouseButton.y)) {
            Focus(this);
        } else if (hasKeyboardFocus_) {
            hasKeyboardFocus_ = false;
            if (gFocusedList == this) gFocusedList = nullptr;
        }
    } else if (e.type == VYR_EVENT_KEY_DOWN && hasKeyboardFocus_) {
        const int n = GetItemCount();
        if (e.key.key == kVirtualKeyUp) {
            SetSelectedIndex(std::max(selectedIndex_ - 1, 0));
            return true;
        }
        if (e.key.key == kVirtualKeyDown && n > 0) {
            SetSelectedIndex(selectedIndex_ == -1 ? 0 : std::min(selectedIndex_ + 1, n - 1));
            return true;
        }
    }
    return UIScrollView::HandleEvent(e);
}

}  // namespace VYR
