#pragma once
// A square box with a label beside it; checked is the control's selected
// flag, and a click toggles it.

#include "ui/label.h"
#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UICheckBox : public UIControl {
public:
    UICheckBox();

    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;

    bool IsChecked() const { return IsSelected(); }
    void SetChecked(bool checked) { SetSelected(checked); }
    void SetFont(VYR_Font* font);
    UILabel* GetLabel() const { return label_; }
    float GetBoxSize() const { return boxSize_; }

protected:
    void WillRemoveSubview(UIView* child) override;

    UILabel* label_ = nullptr;
    float boxSize_;
    VYR_Color boxColor_;
    VYR_Color boxBorderColor_;
    VYR_Color checkColor_;
};

}  // namespace VYR
