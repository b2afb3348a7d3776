#pragma once
// One of several content views at a time under a header of tab buttons, each
// optionally followed by a close button. The header either shares its width
// evenly among the tabs or sizes each tab to an estimate of its title and
// wraps the tabs into rows. A close button only reports; it removes nothing.

#include <functional>
#include <string>
#include <vector>

#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UIButton;

class UITabView : public UIView {
public:
    std::function<void(int)> onTabChanged;
    std::function<void(int)> onTabCloseRequested;

    UITabView();
    ~UITabView() override;

    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;

    // The tab view takes the content; a null content adds no tab. The first
    // tab is selected as it is added.
    void AddTab(const std::string& title, UIView* content);
    // Deletes every tab's buttons and content; no callback.
    void RemoveAllTabs();
    // Out-of-range indices are ignored; a change calls onTabChanged.
    void SetSelectedIndex(int index);
    int GetSelectedIndex() const { return selectedIndex_; }
    int GetTabCount() const { return static_cast<int>(tabs_.size()); }
    // Empty when the index is out of range.
    std::string GetTabTitle(int index) const;
    float GetHeaderHeight() const;

    void SetAutoSize(bool autoSize);
    void SetShowCloseButtons(bool show);
    void SetCloseIcon(VYR_Texture* icon);
    void SetFont(VYR_Font* font);

    UIView* GetHeaderView() const { return headerView_; }
    UIView* GetContentContainer() const { return contentContainer_; }
    // Null when the index is out of range.
    UIButton* GetTabButton(int index) const;
    UIButton* GetCloseButton(int index) const;
    UIView* GetContentView(int index) const;

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    struct Tab {
        std::string title;
        UIView* contentView = nullptr;
        UIButton* tabButton = nullptr;
        UIButton* closeButton = nullptr;
    };
    struct TabFrame {
        float x, y, width, closeWidth;
    };
    class Pane;

    // Frames of every tab in header coordinates and the number of rows.
    std::vector<TabFrame> ComputeTabFrames(int* rows) const;
    bool CloseShown(const Tab& tab) const;
    // A tab's view leaving its pane by other hands: forget it.
    void Forget(UIView* view);

    std::vector<Tab> tabs_;
    int selectedIndex_ = -1;
    VYR_Font* font_ = nullptr;
    bool showCloseButtons_ = false;
    VYR_Texture* closeIcon_ = nullptr;
    bool autoSize_ = false;
    UIView* headerView_ = nullptr;
    UIView* contentContainer_ = nullptr;
};

}  // namespace VYR
