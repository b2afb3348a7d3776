/*
 * Builds drop-down menus from a list of items and lines their title buttons up on a bar. A click
 * on a title opens a panel in the host window; a click on an item either opens a sub-menu in that
 * same window or closes the whole chain and then runs the action. The open flag, the host and the
 * link to the open sub-menu are kept in step by showing and hiding. Hiding only detaches the panel
 * and backdrop; the next opening or the destructor deletes the old panel.
 */
#include "ui/menu.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/stack_view.h"
#include "ui/theme.h"

namespace VYR {
namespace {

constexpr const char* kSubMenuMarker = "  >";

// Estimates the width of one byte of text without measuring. Size 14 gives 9.1 and so the floor of
// 10; size 20 gives 13. A multi-byte character counts once per byte.
float PerByte(const UITheme& t) { return std::max(0.65f * t.fontSize, 10.0f); }

void ApplyItemFills(UIButton* button) {
    const UITheme& t = *UITheme::Current();
    button->SetBackgroundColorForState(t.listBackground, kControlStateNormal);
    for (int state : {kControlStateHovered, kControlStateSelected, kControlStateFocused})
        button->SetBackgroundColorForState(t.buttonHover, state);
    button->SetBackgroundColor(t.listBackground);
    button->SetBorderWidth(0);
}

}  // namespace

UIMenu::UIMenu(const std::string& title, bool isSubMenu) : title_(title), isSubMenu_(isSubMenu) {
    // A sub-menu has no title button, so code that uses titleButton_ must allow for null.
    if (isSubMenu) return;
    titleButton_ = new UIButton();
    titleButton_->SetTitle(title);
    titleButton_->SetAutoresizingMask(15);
    ApplyItemFills(titleButton_);
    titleButton_->onClick = [this](UIControl*) {
        if (isOpen_) {
            HideMenu();
            return;
        }
        UIWindow* window = GetWindow();
        if (!window) window = UIWindow::GetActiveWindow();
        if (!window) return;
        // Turns absolute positions into window coordinates, just under the title: a title at (110,
        // 50), 24 high, in a window at (100, 20) opens its panel at (10, 54).
        const VYR_Rect own = GetAbsoluteFrame(), win = window->GetAbsoluteFrame();
        ShowMenuInternal(window, own.x - win.x, own.y - win.y + own.height, true);
    };
    AddSubview(titleButton_);
}

UIMenu::~UIMenu() {
    // Comes first because it detaches the panel and backdrop, which leaves them to be deleted
    // here.
    HideMenu();
    // Only views held detached are ours to delete.
    if (panel_ && !panel_->GetParent()) delete panel_;
    if (backdrop_ && !backdrop_->GetParent()) delete backdrop_;
    // Several items may share one sub-menu, so repeats are dropped before anything is deleted.
    std::vector<UIMenu*> subMenus;
    for (const Item& item : items_)
        if (item.subMenu && std::find(subMenus.begin(), subMenus.end(), item.subMenu) == subMenus.end())
            subMenus.push_back(item.subMenu);
    items_.clear();
    for (UIMenu* sub : subMenus) {
        sub->parentMenu_ = nullptr;
        delete sub;
    }
}

void UIMenu::WillRemoveSubview(UIView* child) {
    if (child == titleButton_) titleButton_ = nullptr;
}

void UIMenu::LayoutSubviews() {
    if (isSubMenu_ || !titleButton_) return;
    // Resizing may run code that deletes the menu or drops the button, so both are checked again.
    ViewGuard guard(this);
    titleButton_->SetFrame({0, 0, frame_.width, frame_.height});
    if (guard.Alive() && titleButton_) titleButton_->LayoutSubviews();
}

void UIMenu::AddItem(const std::string& label, std::function<void()> action) {
    items_.push_back({label, std::move(action), nullptr});
}

void UIMenu::AddSubMenu(const std::string& label, UIMenu* subMenu) {
    if (subMenu == this) subMenu = nullptr;  // a menu inside itself would be deleted by itself
    if (subMenu) subMenu->parentMenu_ = this;
    items_.push_back({label, nullptr, subMenu});
}

float UIMenu::GetMenuWidth() const {
    const UITheme& t = *UITheme::Current();
    if (items_.empty()) return t.menuMinWidth;
    float widest = 0;
    for (const Item& item : items_) {
        size_t bytes = item.label.size();
        if (item.subMenu) bytes += 3;  // the marker
        widest = std::max(widest, static_cast<float>(bytes) * PerByte(t));
    }
    // The 20 is twice the item padding of 10. At 10 per byte and an inset of 2, a sub-menu item
    // "Open" needs (4 + 3) * 10 + 20 + 4 = 94.
    return std::max(t.menuMinWidth, widest + 20 + 2 * t.menuInset);
}

void UIMenu::SetFont(VYR_Font* font) {
    font_ = font;
    if (titleButton_) titleButton_->SetFont(font);
}

void UIMenu::ShowMenuInternal(UIWindow* window, float x, float y, bool withBackdrop) {
    if (isOpen_ || !window) return;
    const UITheme& t = *UITheme::Current();
    const VYR_Rect win = window->GetFrame();
    if (withBackdrop) {
        if (!backdrop_) {
            backdrop_ = new UIButton();
            for (int state : {kControlStateNormal, kControlStateHovered, kControlStateSelected, kControlStateFocused})
                backdrop_->SetBackgroundColorForState(t.popupBackdrop, state);
            backdrop_->SetBackgroundColor(t.popupBackdrop);
            backdrop_->onClick = [this](UIControl*) { HideMenu(); };
        }
        // The backdrop is reused, so it is fitted to the window at each opening. It is added
        // before the panel, which has to lie over it.
        backdrop_->SetFrame({0, 0, win.width, win.height});
        window->AddSubview(backdrop_);
    }

    delete panel_;
    panel_ = nullptr;
    auto* stack = new UIStackView();
    stack->SetAxis(kStackAxisVertical);
    stack->SetSpacing(0);
    const float w = GetMenuWidth(), inset = t.menuInset, itemH = t.menuItemHeight;
    for (const Item& item : items_) {
        auto* button = new UIButton();
        button->SetTitle(item.subMenu ? item.label + kSubMenuMarker : item.label);
        if (font_) button->SetFont(font_);
        button->SetTitleAlignment(kTextAlignLeft);
        button->SetPadding(10);
        ApplyItemFills(button);
        // The action item is captured by copy because a later AddItem may reallocate items_.
        if (UIMenu* sub = item.subMenu)
            button->onClick = [this, sub](UIControl* c) { OpenSubMenu(sub, static_cast<UIButton*>(c)); };
        else
            button->onClick = [this, copy = item](UIControl*) { RunAction(copy); };
        button->SetFrame({0, 0, w - 2 * inset, itemH});
        stack->AddArrangedSubview(button);
    }
    panel_ = new UIView();
    panel_->SetBackgroundColor(t.barBackground);
    panel_->SetBorderWidth(t.borderWidth);
    panel_->SetBorderColor(t.border);
    panel_->AddSubview(stack);
    // Holds only while the stack's spacing is 0.
    const float stackH = static_cast<float>(items_.size()) * itemH;
    stack->SetFrame({inset, inset, w - 2 * inset, stackH});
    stack->LayoutSubviews();
    panel_->SetFrame({x, y, w, stackH + 2 * inset});
    window->AddSubview(panel_);
    host_ = window;
    window->AddOpenPopup(this);
    isOpen_ = true;
}

void UIMenu::OpenSubMenu(UIMenu* subMenu, UIButton* itemButton) {
    if (openSubMenu_ == subMenu && subMenu->IsOpen()) return;
    UIWindow* window = host_;
    if (!window || !itemButton) return;
    if (openSubMenu_) {
        UIMenu* previous = openSubMenu_;
        openSubMenu_ = nullptr;
        previous->HideMenu();
    }
    const VYR_Rect item = itemButton->GetAbsoluteFrame(), win = window->GetAbsoluteFrame();
    const float rel = item.x - win.x, subW = subMenu->GetMenuWidth();
    // Right of the item if it fits, else left of it, but not beyond the window's left edge. In a
    // window 800 wide, an item at 650, 140 wide, would put a sub-menu of 160 at 790, ending at
    // 950, so it goes to 490.
    float x = rel + item.width;
    if (window->GetFrame().width < x + subW) x = rel - subW;
    x = std::max(x, 0.0f);
    subMenu->ShowMenuInternal(window, x, item.y - win.y, false);
    openSubMenu_ = subMenu;
}

void UIMenu::RunAction(const Item& item) {
    UIMenu* top = this;
    while (top->parentMenu_) top = top->parentMenu_;
    // Hidden first, so the action starts with the menus closed. Hiding deletes no panel, so the
    // clicked button still holds the item for the call below.
    top->HideMenu();
    if (item.action) item.action();
}

void UIMenu::HideMenu() {
    if (openSubMenu_) {
        UIMenu* sub = openSubMenu_;
        openSubMenu_ = nullptr;
        sub->HideMenu();
    }
    if (!isOpen_) return;
    // Cleared before the window is told, so a ClosePopup coming back from there would return at
    // the test above.
    isOpen_ = false;
    if (host_) host_->RemoveOpenPopup(this);
    host_ = nullptr;
    // Kept, not deleted: this may run inside a click handler of either.
    if (backdrop_) backdrop_->RemoveFromSuperview();
    if (panel_) panel_->RemoveFromSuperview();
}

UIMenuBar::UIMenuBar() {
    const UITheme& t = *UITheme::Current();
    backgroundColor_ = t.barBackground;
    borderWidth_ = 0;
    bottomLine_ = new UIView();
    bottomLine_->SetBackgroundColor(t.border);
    bottomLine_->SetFrame({0, t.menuBarHeight - t.menuBarLineWidth, 0, t.menuBarLineWidth});
    AddSubview(bottomLine_);
}

void UIMenuBar::WillRemoveSubview(UIView* child) {
    if (child == bottomLine_) bottomLine_ = nullptr;
    // Compares pointers only; a child that is not a menu matches nothing.
    menus_.erase(std::remove(menus_.begin(), menus_.end(), child), menus_.end());
}

void UIMenuBar::AddMenu(UIMenu* menu) {
    if (!menu) return;
    if (std::find(menus_.begin(), menus_.end(), menu) == menus_.end()) menus_.push_back(menu);
    AddSubview(menu);
}

void UIMenuBar::LayoutSubviews() {
    const UITheme& t = *UITheme::Current();
    const float line = t.menuBarLineWidth, h = frame_.height;
    ViewGuard guard(this);
    if (bottomLine_) bottomLine_->SetFrame({0, h - line, frame_.width, line});
    float x = t.menuBarLeftInset;
    // Laying out a menu may change menus_, so the loop walks a copy and skips, without touching
    // it, a menu that has left the bar.
    const std::vector<UIMenu*> menus = menus_;
    for (UIMenu* menu : menus) {
        if (!guard.Alive()) return;
        if (std::find(menus_.begin(), menus_.end(), menu) == menus_.end()) continue;
        // At 10 per byte and a theme padding of 4, "File" gets 2 * 6 + 40 = 52, or the theme's
        // minimum if larger.
        const float width =
            std::max(t.menuBarItemMinWidth,
                     std::max(t.padding, 6.0f) * 2 + static_cast<float>(menu->GetTitle().size()) * PerByte(t));
        menu->SetFrame({x, 0, width, h - line});
        if (guard.Alive()) menu->LayoutSubviews();
        x += t.menuBarItemGap + width;
    }
}

}  // namespace VYR
