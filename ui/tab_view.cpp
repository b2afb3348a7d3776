/*
 * Shows one content view at a time under rows of tab buttons. AddTab puts the buttons into the
 * header pane and the content into the container pane; ComputeTabFrames works out the tab sizes,
 * LayoutSubviews applies them, and SetSelectedIndex swaps the visible content and then lays out.
 * The tab list holds plain pointers to views living in the panes, so the panes report leaving
 * children and the pointers are nulled. Frame changes and callbacks may delete the tab view or
 * clear its tabs, hence the repeated guard and size checks.
 */
#include "ui/tab_view.h"

#include <algorithm>
#include <cmath>

#include "ui/button.h"
#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {

// The header and the content container: a tab's view taken out or deleted by
// someone else must not stay in the tab list.
class UITabView::Pane : public UIView {
public:
    explicit Pane(UITabView* owner) : owner(owner) {}
    // Null once the tab view is being destroyed or the pane has left it; the pane then reports
    // nothing.
    UITabView* owner;

protected:
    void WillRemoveSubview(UIView* child) override {
        if (owner) owner->Forget(child);
    }
};

UITabView::UITabView() {
    headerView_ = new Pane(this);
    contentContainer_ = new Pane(this);
    contentContainer_->SetBackgroundColor({0, 0, 0, 0});
    AddSubview(headerView_);
    AddSubview(contentContainer_);
}

// With the owner still set, a pane losing its children would call Forget on a tab list that is
// already destroyed.
UITabView::~UITabView() {
    // The panes outlive this object's members while the base deletes them.
    if (headerView_) static_cast<Pane*>(headerView_)->owner = nullptr;
    if (contentContainer_) static_cast<Pane*>(contentContainer_)->owner = nullptr;
}

void UITabView::WillRemoveSubview(UIView* child) {
    // A pane leaving takes its views with it; the tabs that used them lose them.
    if (child != headerView_ && child != contentContainer_) return;
    // The pane may live on elsewhere, and its later removals must not reach this tab view.
    static_cast<Pane*>(child)->owner = nullptr;
    for (Tab& tab : tabs_) {
        if (child == headerView_) tab.tabButton = tab.closeButton = nullptr;
        if (child == contentContainer_) tab.contentView = nullptr;
    }
    if (child == headerView_) headerView_ = nullptr;
    if (child == contentContainer_) contentContainer_ = nullptr;
}

// The entry itself stays, with a null pointer, so the other tabs keep their indexes, which the
// buttons' callbacks have captured.
void UITabView::Forget(UIView* view) {
    for (Tab& tab : tabs_) {
        if (tab.contentView == view) tab.contentView = nullptr;
        if (tab.tabButton == view) tab.tabButton = nullptr;
        if (tab.closeButton == view) tab.closeButton = nullptr;
    }
}

namespace {

void ApplyTabFills(UIButton* button) {
    const UITheme& t = *UITheme::Current();
    button->SetBackgroundColorForState(t.tabNormal, kControlStateNormal);
    button->SetBackgroundColorForState(t.tabHover, kControlStateHovered);
    button->SetBackgroundColorForState(t.tabSelected, kControlStateSelected);
}

}  // namespace

// The content belongs to the tab view from here on, and RemoveAllTabs deletes it. Null content
// adds no tab.
void UITabView::AddTab(const std::string& title, UIView* content) {
    if (!content) return;
    const int index = static_cast<int>(tabs_.size());
    Tab tab;
    tab.title = title;
    tab.contentView = content;

    tab.tabButton = new UIButton();
    tab.tabButton->SetTitle(title);
    tab.tabButton->SetTitleWordWrap(false);
    if (font_) tab.tabButton->SetFont(font_);
    ApplyTabFills(tab.tabButton);
    // The captured index stays right because tabs are added at the end and removed all together,
    // never singly.
    tab.tabButton->onClick = [this, index](UIControl*) { SetSelectedIndex(index); };

    tab.closeButton = new UIButton();
    tab.closeButton->SetTitle("");
    tab.closeButton->SetTitleWordWrap(false);
    if (closeIcon_) tab.closeButton->SetImage(closeIcon_);
    ApplyTabFills(tab.closeButton);
    tab.closeButton->SetPadding(0);
    tab.closeButton->SetVisible(showCloseButtons_);
    tab.closeButton->onClick = [this, index](UIControl*) {
        // The button just reports the request; closing the tab is left to the handler. The handler
        // is copied first because it may replace onTabCloseRequested or delete the tab view while
        // it runs.
        if (onTabCloseRequested) {
            auto callback = onTabCloseRequested;
            callback(index);
        }
    };

    // Hidden until SetSelectedIndex shows it, so a new tab does not cover the selected one.
    content->SetVisible(false);
    tabs_.push_back(tab);
    if (headerView_) {
        headerView_->AddSubview(tab.tabButton);
        headerView_->AddSubview(tab.closeButton);
    } else {
        delete tab.tabButton;
        delete tab.closeButton;
    }
    if (contentContainer_)
        contentContainer_->AddSubview(content);
    else
        delete content;

    // The first tab, also the first after RemoveAllTabs, is selected at once, which calls
    // onTabChanged with 0.
    if (selectedIndex_ == -1)
        SetSelectedIndex(0);
    else
        LayoutSubviews();
}

void UITabView::RemoveAllTabs() {
    // Taken out of the list first, so the panes' notices find nothing to
    // forget and nothing is deleted twice.
    std::vector<Tab> old;
    old.swap(tabs_);
    selectedIndex_ = -1;
    for (Tab& tab : old) {
        delete tab.tabButton;
        delete tab.closeButton;
        // A view that was taken out earlier has a null pointer here, so the delete does nothing
        // and the view stays with whoever took it.
        delete tab.contentView;
    }
    LayoutSubviews();
}

UIButton* UITabView::GetTabButton(int index) const {
    return index >= 0 && index < GetTabCount() ? tabs_[index].tabButton : nullptr;
}

UIButton* UITabView::GetCloseButton(int index) const {
    return index >= 0 && index < GetTabCount() ? tabs_[index].closeButton : nullptr;
}

// LayoutSubviews passes selectedIndex_, which is -1 without a selection, and relies on getting
// null back. A tab whose content was taken out gives null too.
UIView* UITabView::GetContentView(int index) const {
    return index >= 0 && index < GetTabCount() ? tabs_[index].contentView : nullptr;
}

std::string UITabView::GetTabTitle(int index) const {
    return index >= 0 && index < GetTabCount() ? tabs_[index].title : std::string();
}

// A close button hidden on its own takes no width, even while close buttons are shown in general.
bool UITabView::CloseShown(const Tab& tab) const {
    return showCloseButtons_ && tab.closeButton && tab.closeButton->IsVisible();
}

std::vector<UITabView::TabFrame> UITabView::ComputeTabFrames(int* rows) const {
    const UITheme& t = *UITheme::Current();
    const float w = frame_.width, tabH = t.tabHeight, minW = t.tabMinWidth;
    const int n = GetTabCount();
    std::vector<TabFrame> frames;
    frames.reserve(tabs_.size());
    *rows = 0;
    if (n == 0) return frames;
    if (autoSize_) {
        // The width is estimated from the title's bytes, not measured, so characters of several
        // bytes make a tab wider. At font size 16, a title of 5 bytes takes 5 * 10.4 = 52, plus
        // the padding on both sides and the close button.
        const float perByte = std::max(0.65f * t.fontSize, 10.0f);
        const float pad = std::max(t.padding, 6.0f);
        float x = 0, y = 0;
        *rows = 1;
        for (const Tab& tab : tabs_) {
            const float closeW = CloseShown(tab) ? tabH : 0;
            float width = pad * 2 + static_cast<float>(tab.title.size()) * perByte + closeW;
            width = std::max(width, minW);
            // The order decides who wins: the view's width beats the theme's minimum, and the
            // floor of 1 beats both.
            width = std::min(width, w);
            width = std::max(width, 1.0f);
            // Testing x keeps a row's first tab from wrapping, which would leave an empty row in a
            // view narrower than 1.
            if (x > 0 && x + width > w) {
                x = 0;
                y += tabH;
                ++*rows;
            }
            frames.push_back({x, y, width, closeW});
            x += width;
        }
        return frames;
    }
    // Even widths. A NaN or non-positive width still gives one tab per row.
    const float ratio = minW > 0 ? w / minW : 0;
    // Limited to the tab count before the cast, as converting a float too large for an int is
    // undefined. A width of 350 with a minimum of 100 and 5 tabs gives 3 per row and 2 rows.
    int perRow = ratio >= 1 ? static_cast<int>(std::min(ratio, static_cast<float>(n))) : 1;
    perRow = std::clamp(perRow, 1, n);
    *rows = (n + perRow - 1) / perRow;
    const float width = w / static_cast<float>(perRow);
    for (int i = 0; i < n; ++i) {
        // The close button stops one pixel short of the tab's width, so a narrow tab keeps
        // something to click for selecting it.
        const float closeW = CloseShown(tabs_[i]) ? std::min(tabH, std::max(width - 1, 0.0f)) : 0;
        // With 3 per row, tab 4 lands in column 1 of row 1, both counted from 0.
        frames.push_back({(i % perRow) * width, (i / perRow) * tabH, width, closeW});
    }
    return frames;
}

float UITabView::GetHeaderHeight() const {
    // Written as a negation so that a NaN width gives 0 as well.
    if (tabs_.empty() || !(frame_.width > 0)) return 0;
    int rows = 0;
    ComputeTabFrames(&rows);
    return rows * UITheme::Current()->tabHeight;
}

void UITabView::LayoutSubviews() {
    if (tabs_.empty()) return;
    const float tabH = UITheme::Current()->tabHeight;
    int rows = 0;
    const std::vector<TabFrame> frames = ComputeTabFrames(&rows);
    ViewGuard guard(this);
    // Both sizes are tested on each pass because setting a frame may change the tab list, while
    // frames was computed before.
    for (size_t i = 0; i < frames.size() && i < tabs_.size(); ++i) {
        const TabFrame& f = frames[i];
        float buttonW = f.width - f.closeWidth;
        // Automatic sizing does not cap the close button's width, so it could use up a narrow tab
        // completely.
        if (autoSize_) buttonW = std::max(buttonW, 1.0f);
        if (UIButton* b = tabs_[i].tabButton) b->SetFrame({f.x, f.y, buttonW, tabH});
        if (!guard.Alive()) return;
        if (i >= tabs_.size()) break;
        if (UIButton* c = tabs_[i].closeButton) c->SetFrame({f.x + buttonW, f.y, f.closeWidth, tabH});
        if (!guard.Alive()) return;
    }
    const float headerH = rows * tabH;
    if (headerView_) headerView_->SetFrame({0, 0, frame_.width, headerH});
    if (!guard.Alive()) return;
    if (contentContainer_) contentContainer_->SetFrame({0, headerH, frame_.width, frame_.height - headerH});
    if (!guard.Alive() || !contentContainer_) return;
    // Just the selected content is sized; a hidden one gets its frame when SetSelectedIndex
    // selects it and lays out.
    if (UIView* content = GetContentView(selectedIndex_)) {
        const VYR_Rect c = contentContainer_->GetFrame();
        content->SetFrame({0, 0, c.width, c.height});
        if (guard.Alive()) content->LayoutSubviews();
    }
}

void UITabView::SetSelectedIndex(int index) {
    if (index < 0 || index >= GetTabCount()) return;
    const int previous = selectedIndex_;
    ViewGuard guard(this);
    // The selected tab again: hiding and showing it would change nothing
    // but the draw revision.
    if (index == previous) {
        // Choosing the current tab again refreshes the layout but does not call onTabChanged.
        LayoutSubviews();
        return;
    }
    if (previous >= 0 && previous < GetTabCount()) {
        if (UIView* content = tabs_[previous].contentView) content->SetVisible(false);
        if (UIButton* b = tabs_[previous].tabButton) b->SetSelected(false);
        if (!guard.Alive()) return;
    }
    if (index >= GetTabCount()) return;  // a callback above cleared the tabs
    // Set before the new content is shown, so code run by the changes below already sees the new
    // selection.
    selectedIndex_ = index;
    if (UIView* content = tabs_[index].contentView) content->SetVisible(true);
    if (UIButton* b = tabs_[index].tabButton) b->SetSelected(true);
    if (!guard.Alive()) return;
    LayoutSubviews();
    if (!guard.Alive()) return;
    if (onTabChanged && index != previous) {
        // Called last, with selection and layout complete, and through a copy, since the handler
        // may replace onTabChanged or delete the tab view.
        auto callback = onTabChanged;
        callback(index);
    }
}

void UITabView::SetAutoSize(bool autoSize) {
    if (autoSize == autoSize_) return;
    autoSize_ = autoSize;
    LayoutSubviews();
}

void UITabView::SetShowCloseButtons(bool show) {
    // Kept for tabs added later. The loop also overrides the visibility of close buttons that were
    // shown or hidden singly.
    showCloseButtons_ = show;
    for (Tab& tab : tabs_)
        if (tab.closeButton) tab.closeButton->SetVisible(show);
    LayoutSubviews();
}

void UITabView::SetCloseIcon(VYR_Texture* icon) {
    closeIcon_ = icon;
    // A null icon affects just the tabs added later; existing close buttons keep their image.
    if (icon)
        for (Tab& tab : tabs_)
            if (tab.closeButton) tab.closeButton->SetImage(icon);
    LayoutSubviews();
}

// No layout follows because tab widths come from the theme's font size, not from this font.
void UITabView::SetFont(VYR_Font* font) {
    font_ = font;
    for (Tab& tab : tabs_)
        if (tab.tabButton) tab.tabButton->SetFont(font);
}

void UITabView::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    DrawBackground(device);
    // Cuts off header rows that do not fit when the view is lower than its header.
    vh::ui::ClipScope clip(device, GetAbsoluteFrame());
    DrawSubviews(device);
}

}  // namespace VYR
