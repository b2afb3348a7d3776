#pragma once
// A scrolling view that flows equally sized item views left to right into
// rows, with a single selection; control items select themselves when
// clicked. Layout runs only when something it depends on changed, and
// callers adding many items can defer it between BeginUpdates and
// EndUpdates. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "ui/scroll_view.h"

struct VYR_Font;

namespace VYR {

class UIGridView : public UIScrollView {
public:
    std::function<void(int index, const std::string& title)> onSelectionChanged;  // to a valid index
    std::function<void(int index)> onItemClicked;

    UIGridView();
    ~UIGridView() override;

    void LayoutSubviews() override;

    // The grid owns the item from here on. A control item's onClick becomes
    // the grid's: select the item, then report the click.
    void AddItem(UIView* item);
    void RemoveAllItems();
    const std::vector<UIView*>& GetItems() const { return items_; }

    void BeginUpdates() { ++updateDepth_; }
    // The outermost one lays out.
    void EndUpdates();
    void SetItemSize(float width, float height);
    void SetSpacing(float spacing);
    float GetItemWidth() const { return itemWidth_; }
    float GetItemHeight() const { return itemHeight_; }
    float GetSpacing() const { return itemSpacing_; }

    int GetSelectedIndex() const { return selectedIndex_; }
    // -1 to the item count - 1; anything else is ignored.
    void SetSelectedIndex(int index);
    // Given to the button items there are now; later ones keep their own.
    void SetFont(VYR_Font* font);

protected:
    class ItemHolder;

    void ItemClicked(UIControl* item);
    void LayOutUnlessDeferred();

    UIView* gridContent_ = nullptr;
    std::vector<UIView*> items_;
    int selectedIndex_ = -1;
    float itemWidth_ = 80;
    float itemHeight_ = 80;
    float itemSpacing_ = 5;
    VYR_Font* font_ = nullptr;
    int updateDepth_ = 0;
    bool layoutDirty_ = true;
    float lastWidth_ = -1;
    int lastItemCount_ = -1;
    float lastItemWidth_ = -1;
    float lastItemHeight_ = -1;
    float lastItemSpacing_ = -1;
    // Layout passes that placed the items, for diagnostics.
    int layoutPasses_ = 0;
};

}  // namespace VYR
