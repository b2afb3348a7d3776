/*
 * Draws the box and its mark straight to the device and leaves the caption to a child label. A
 * click runs onClick, which flips the selected flag that Draw then reads to decide on the mark.
 * Box size and colours are copies of theme values, renewed by ApplyTheme, while the hover border
 * and the mark's inset are read from the current theme at each draw.
 */
#include "ui/check_box.h"

#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {

UICheckBox::UICheckBox()
    : boxSize_(UITheme::Current()->checkBoxSize),
      boxColor_(UITheme::Current()->buttonNormal),
      boxBorderColor_(UITheme::Current()->border),
      checkColor_(UITheme::Current()->accentFill) {
    label_ = new UILabel();
    label_->SetAlignment(kTextAlignLeft);
    AddSubview(label_);
    // Works on whichever control calls it, so a copy handed to another
    // control is harmless.
    onClick = [](UIControl* c) {
        // For any other kind of control the cast gives null and the click changes nothing.
        if (auto* box = dynamic_cast<UICheckBox*>(c)) box->SetChecked(!box->IsChecked());
    };
}

void UICheckBox::ApplyTheme() {
    const UITheme& t = *UITheme::Current();
    SetDrawnValue(boxSize_, t.checkBoxSize);
    SetDrawnValue(boxColor_, t.buttonNormal);
    SetDrawnValue(boxBorderColor_, t.border);
    SetDrawnValue(checkColor_, t.accentFill);
}

void UICheckBox::WillRemoveSubview(UIView* child) {
    if (child == label_) label_ = nullptr;
}

void UICheckBox::SetFont(VYR_Font* font) {
    if (label_) label_->SetFont(font);
}

void UICheckBox::LayoutSubviews() {
    // The label begins after the box and the theme's padding: a box of 16 and padding of 4 put it
    // at 20.
    const float left = UITheme::Current()->padding + boxSize_;
    if (label_) label_->SetFrame({left, 0, frame_.width - left, frame_.height});
}

void UICheckBox::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const UITheme& t = *UITheme::Current();
    const auto& p = vh::ui::Platform();
    const VYR_Rect a = GetAbsoluteFrame();
    const float s = boxSize_;
    // Device calls take absolute coordinates, hence the absolute frame. In a height of 24 a box of
    // 16 sits 4 below the top, and an inset of 3 leaves a mark 10 wide.
    const VYR_Rect box{a.x, a.y + (a.height - s) / 2, s, s};
    p.fillRect(device, &box, &boxColor_);
    p.drawRect(device, &box, hovered_ ? &t.accentBorder : &boxBorderColor_);
    if (selected_) {
        const float i = t.checkBoxMarkInset;
        const VYR_Rect mark{a.x + i, box.y + i, s - 2 * i, s - 2 * i};
        p.fillRect(device, &mark, &checkColor_);
    }
    UIView::Draw(device);
}

}  // namespace VYR
