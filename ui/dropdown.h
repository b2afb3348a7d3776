#pragma once
// A button showing the selected item ("Select..." when none) that opens a
// pop-up list of its items on top of its window, over a transparent backdrop
// that takes any click outside the list and only closes it.
//
// The dropdown owns the list and the backdrop and keeps them while closed;
// the backdrop is made at the first opening. While open they are children of
// the window too, which closes them before it deletes its children.

#include <functional>
#include <string>
#include <vector>

#include "ui/view.h"
#include "ui/window.h"

struct VYR_Font;

namespace VYR {

class UIButton;
class UIListView;

class UIDropdown : public UIControl, private UIPopupOwner {
public:
    std::function<void(int index, const std::string& text)> onSelectionChanged;

    UIDropdown();
    // Closes an open pop-up first.
    ~UIDropdown() override;

    void LayoutSubviews() override;

    void AddItem(const std::string& text);
    // No callback.
    void ClearItems();
    // Out-of-range indices are ignored; any valid one calls back, even the
    // current.
    void SetSelectedIndex(int index);
    int GetSelectedIndex() const { return selectedIndex_; }
    std::string GetSelectedText() const;
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    void SetFont(VYR_Font* font);

    // Without a window of its own or an active one, nothing opens.
    void ShowDropdown();
    void HideDropdown();
    bool IsOpen() const { return isOpen_; }

    UIButton* GetButton() const { return button_; }
    UIListView* GetListView() const { return listView_; }
    // Null before the first opening.
    UIButton* GetBackdrop() const { return backdrop_; }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    void ClosePopup() override { HideDropdown(); }
    void Select(int index);

    UIButton* button_ = nullptr;
    UIListView* listView_ = nullptr;
    UIButton* backdrop_ = nullptr;
    std::vector<std::string> items_;
    int selectedIndex_ = -1;
    bool isOpen_ = false;
    bool syncingList_ = false;
    VYR_Font* font_ = nullptr;
    UIWindow* host_ = nullptr;
};

}  // namespace VYR
