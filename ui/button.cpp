/*
 * Keeps a fill and a title colour per control state and picks among them at draw time, so a change
 * of state needs no colour work of its own. Setters write the state tables; Draw looks up the
 * current state, hands its colours to the background, the label and the icon, and lets the base
 * class paint. Layout has three cases: no icon, icon alone, icon beside a title. Label and icon
 * live in the view tree, and their pointers turn null when they are removed from it.
 */
#include "ui/button.h"

#include <algorithm>

#include "ui/image.h"
#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {

float Luminance(const VYR_Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

VYR_Color TextColorOnFill(const VYR_Color& fill) {
    // Pure green has luminance 0.7152 and gets black; pure red has 0.2126 and gets the theme's
    // text colour.
    return Luminance(fill) >= 0.6f ? VYR_Color{0, 0, 0, 1} : UITheme::Current()->text;
}

UIButton::UIButton() {
    // These blacks are starting values: TitleColorForState reads an entry only once its
    // hasStateTitleColor_ flag is set.
    for (VYR_Color& c : stateTitleColors_) c = {0, 0, 0, 1};
    ReadThemeFills();
    backgroundColor_ = UITheme::Current()->buttonNormal;
    titleLabel_ = new UILabel();
    titleLabel_->SetAlignment(kTextAlignCenter);
    titleLabel_->SetFont(UITheme::Current()->defaultFont);
    AddSubview(titleLabel_);
}

void UIButton::ReadThemeFills() {
    const UITheme& t = *UITheme::Current();
    SetDrawnValue(stateBackgroundColors_[kControlStateNormal], t.buttonNormal);
    SetDrawnValue(stateBackgroundColors_[kControlStateHovered], t.buttonHover);
    SetDrawnValue(stateBackgroundColors_[kControlStateDisabled], t.buttonDisabled);
    SetDrawnValue(stateBackgroundColors_[kControlStateSelected], t.buttonSelected);
    // Focused takes the hover fill, so the two look alike until SetBackgroundColorForState sets
    // them apart.
    SetDrawnValue(stateBackgroundColors_[kControlStateFocused], t.buttonHover);
}

// Fills set through SetBackgroundColorForState are overwritten here, while title colours set per
// state keep their values and flags.
void UIButton::ApplyTheme() {
    ReadThemeFills();
    backgroundColor_ = UITheme::Current()->buttonNormal;
    if (titleLabel_) titleLabel_->SetFont(UITheme::Current()->defaultFont);
}

void UIButton::WillRemoveSubview(UIView* child) {
    // A part handed back to someone else is no longer ours to draw or lay out.
    if (child == titleLabel_) titleLabel_ = nullptr;
    if (child == iconImage_) iconImage_ = nullptr;
}

std::string UIButton::GetTitle() const { return titleLabel_ ? titleLabel_->GetText() : std::string(); }

void UIButton::SetTitle(const std::string& title) {
    if (titleLabel_) titleLabel_->SetText(title);
}

void UIButton::SetFont(VYR_Font* font) {
    if (titleLabel_) titleLabel_->SetFont(font);
}

void UIButton::SetTitleAlignment(int alignment) {
    if (titleLabel_) titleLabel_->SetAlignment(alignment);
}

void UIButton::SetTitleWordWrap(bool wrap) {
    if (titleLabel_) titleLabel_->SetWordWrap(wrap);
}

void UIButton::SetBackgroundColorForState(VYR_Color color, int state) {
    if (state < 0 || state >= kControlStateCount) return;
    SetDrawnValue(stateBackgroundColors_[state], color);
}

VYR_Color UIButton::GetBackgroundColorForState(int state) const {
    if (state < 0 || state >= kControlStateCount) return {0, 0, 0, 0};
    return stateBackgroundColors_[state];
}

void UIButton::SetTitleColorForState(VYR_Color color, int state) {
    if (state < 0 || state >= kControlStateCount) return;
    SetDrawnValue(stateTitleColors_[state], color);
    SetDrawnValue(hasStateTitleColor_[state], true);
    if (state == GetControlState() && titleLabel_) titleLabel_->SetTextColor(color);
}

// The order decides: the theme's colour for disabled, then a colour set for the state, then black
// or theme text by the fill's luminance. The index is not checked here, so callers must pass a
// valid state.
VYR_Color UIButton::TitleColorForState(int s) const {
    if (s == kControlStateDisabled) return UITheme::Current()->disabledText;
    if (hasStateTitleColor_[s]) return stateTitleColors_[s];
    return TextColorOnFill(stateBackgroundColors_[s]);
}

void UIButton::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const int s = GetControlState();
    // Replaces whatever background was set directly, so a fill that should last belongs in the
    // state table.
    backgroundColor_ = stateBackgroundColors_[s];
    const VYR_Color title = TitleColorForState(s);
    if (titleLabel_) titleLabel_->SetTextColor(title);
    if (iconImage_) iconImage_->SetTint(title);
    UIView::Draw(device);
}

// A hidden icon, or one without a texture, counts as no icon for both layout and width.
bool UIButton::HasIcon() const { return iconImage_ && iconImage_->IsVisible() && iconImage_->GetTexture(); }

void UIButton::SetImage(VYR_Texture* texture) {
    if (!iconImage_) {
        iconImage_ = new UIImage();
        AddSubview(iconImage_);
    }
    iconImage_->SetVisible(true);
    iconImage_->SetTexture(texture);
    // The tint each draw gives it, so the same icon again marks nothing.
    iconImage_->SetTint(TitleColorForState(GetControlState()));
    // Gaining or losing a texture switches the layout case, so the title has to be placed again.
    LayoutSubviews();
}

void UIButton::SetPadding(float padding) {
    horizontalPadding_ = padding;
    LayoutSubviews();
}

void UIButton::LayoutSubviews() {
    const UITheme& t = *UITheme::Current();
    const float w = frame_.width, h = frame_.height, p = horizontalPadding_;
    const float s = t.buttonIconSize, g = t.buttonIconSpacing;
    if (!HasIcon()) {
        if (titleLabel_) titleLabel_->SetFrame({p, 0, w - 2 * p, h});
        return;
    }
    // An icon alone is centred at its texture's size, with width and height capped separately: a
    // 64 by 64 texture in a 100 by 40 button becomes 64 by 40 at x 18, y 0. A texture size below 1
    // falls back to the theme's icon size.
    if (GetTitle().empty()) {
        int tw = 0, th = 0;
        vh::ui::Platform().getTextureSize(iconImage_->GetTexture(), &tw, &th);
        float iw = s, ih = s;
        if (tw >= 1 && th >= 1) {
            iw = static_cast<float>(tw);
            ih = static_cast<float>(th);
        }
        iw = std::min(iw, w);
        ih = std::min(ih, h);
        iconImage_->SetFrame({(w - iw) / 2, (h - ih) / 2, iw, ih});
    } else {
        iconImage_->SetFrame({p, (h - s) / 2, s, s});
    }
    // The title starts after padding, icon and gap and keeps the padding on its right: with w 120,
    // padding 8, icon 16 and gap 4 it starts at 28 and is 84 wide.
    if (titleLabel_) titleLabel_->SetFrame({p + s + g, 0, w - (p + s + g) - p, h});
}

void UIButton::SizeToFit() {
    const UITheme& t = *UITheme::Current();
    const bool icon = HasIcon();
    const std::string title = GetTitle();
    // Counts 10 units per byte without measuring the font: "Open" with padding 8 and no icon asks
    // for 56, which the theme's minimum width may still raise.
    float width = 2 * horizontalPadding_ + 10.0f * static_cast<float>(title.size());
    if (icon) width += t.buttonIconSize;
    if (icon && !title.empty()) width += t.buttonIconSpacing;
    SetFrame({frame_.x, frame_.y, std::max(t.buttonMinWidth, width), frame_.height});
}

}  // namespace VYR
