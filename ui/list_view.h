#pragma once
// A vertical, scrollable list of item views, usually text items made as
// buttons. It keeps one selected index, colours the items by selection and
// reports selection changes, clicks and double clicks (a second click on the
// same item within 350 ms). While it has keyboard focus, Up and Down move the
// selection; at most one list in the process has it. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/scroll_view.h"

struct VYR_Font;

namespace VYR {

class UIStackView;

class UIListView : public UIScrollView {
public:
    static constexpr uint32_t kDoubleClickMs = 350;

    std::function<void(int index, const std::string& title)> onSelectionChanged;  // to a valid index
    std::function<void(int index)> onItemClicked;                                 // every click on an item
    std::function<void(int index)> onItemDoubleClicked;

    UIListView();
    // Stops being the keyboard-focused list.
    ~UIListView() override;

    bool HandleEvent(const VYR_Event& e) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;

    // The list owns the item from here on. A control item's onClick becomes
    // the list's click handler.
    void AddItem(UIView* item);
    // A left-aligned button in the list's item colours.
    void AddTextItem(const std::string& text);
    // Deletes every item; the selection becomes -1 without a callback.
    void RemoveAllItems();
    const std::vector<UIView*>& GetItems() const;
    int GetItemCount() const { return static_cast<int>(GetItems().size()); }

    int GetSelectedIndex() const { return selectedIndex_; }
    // -1 to the item count - 1; anything else is ignored. A change to a valid
    // index is reported. The list does not scroll to the item.
    void SetSelectedIndex(int index);
    void SetFont(VYR_Font* font);
    float GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(float height);

    bool HasKeyboardFocus() const { return hasKeyboardFocus_; }
    // The list (null allowed) takes the keyboard focus from any other.
    static void Focus(UIListView* list);
    static UIListView* GetFocused();

protected:
    class ItemStack;

    void LayoutItems();
    // Appends a fresh item when the last LayoutItems is still in force,
    // placing only that item; false (nothing done) otherwise.
    bool AppendLaidOut(UIView* item);
    void RefreshItemColors();
    void ItemClicked(UIControl* item);

    bool hasKeyboardFocus_ = false;
    UIStackView* stack_ = nullptr;
    int selectedIndex_ = -1;
    float itemHeight_ = 30;
    VYR_Font* font_ = nullptr;
    uint32_t lastClickTime_ = 0;
    int lastClickIndex_ = -1;
    // What the last complete LayoutItems used.
    bool itemsLaidOut_ = false;
    float laidWidth_ = 0;
    float laidItemHeight_ = 0;
    size_t laidCount_ = 0;
};

}  // namespace VYR
