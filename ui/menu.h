#pragma once
// Drop-down menus and the bar that lines them up.
//
// A top-level menu is a title button that opens a pop-up panel of item
// buttons on its window over a clear backdrop; an item runs an action or
// opens a sub-menu beside it. The panel is rebuilt from the items at each
// opening. The menu owns its panel, backdrop and sub-menus; while open, the
// panel and backdrop are also the window's children, and the window closes
// the menu before deleting them (UIPopupOwner), so each dies once.

#include <functional>
#include <string>
#include <vector>

#include "ui/view.h"
#include "ui/window.h"

struct VYR_Font;

namespace VYR {

class UIButton;

class UIMenu : public UIControl, private UIPopupOwner {
public:
    UIMenu(const std::string& title, bool isSubMenu);
    // Closes the menu, then deletes the panel, the backdrop and each distinct
    // sub-menu once.
    ~UIMenu() override;

    void LayoutSubviews() override;

    void AddItem(const std::string& label, std::function<void()> action);
    // The menu takes the sub-menu; a null one makes an item without action.
    void AddSubMenu(const std::string& label, UIMenu* subMenu);
    // Opens the panel at (x, y) in the window's coordinates; nothing when open
    // or without a window.
    void ShowMenuInternal(UIWindow* window, float x, float y, bool withBackdrop);
    // Closes the open sub-menu chain, then this menu.
    void HideMenu();
    float GetMenuWidth() const;
    const std::string& GetTitle() const { return title_; }
    void SetFont(VYR_Font* font);

    bool IsOpen() const { return isOpen_; }
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    UIButton* GetTitleButton() const { return titleButton_; }
    // The panel of the last opening, null before the first.
    UIView* GetPanel() const { return panel_; }
    UIButton* GetBackdrop() const { return backdrop_; }
    UIMenu* GetOpenSubMenu() const { return openSubMenu_; }
    UIMenu* GetParentMenu() const { return parentMenu_; }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    struct Item {
        std::string label;
        std::function<void()> action;
        UIMenu* subMenu = nullptr;
    };

    void ClosePopup() override { HideMenu(); }
    void OpenSubMenu(UIMenu* subMenu, UIButton* itemButton);
    void RunAction(const Item& item);

    UIButton* titleButton_ = nullptr;
    std::string title_;
    UIView* panel_ = nullptr;
    UIButton* backdrop_ = nullptr;
    std::vector<Item> items_;
    bool isOpen_ = false;
    VYR_Font* font_ = nullptr;
    bool isSubMenu_ = false;
    UIMenu* openSubMenu_ = nullptr;
    UIMenu* parentMenu_ = nullptr;
    UIWindow* host_ = nullptr;
};

class UIMenuBar : public UIView {
public:
    UIMenuBar();

    void LayoutSubviews() override;
    // The bar takes the menu as a child; null is ignored.
    void AddMenu(UIMenu* menu);
    const std::vector<UIMenu*>& GetMenus() const { return menus_; }
    UIView* GetBottomLine() const { return bottomLine_; }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    std::vector<UIMenu*> menus_;
    UIView* bottomLine_ = nullptr;
};

}  // namespace VYR
