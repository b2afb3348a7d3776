#pragma once
// A control with a centred title label and an optional icon; its fill and
// title colour follow the control state. A press inside calls onClick.

#include <string>

#include "ui/label.h"
#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UIImage;

class UIButton : public UIControl {
public:
    UIButton();

    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;
    // State fills and background from the theme again; the title font becomes
    // the theme's default font (one set with SetFont is dropped).
    void ApplyTheme() override;

    std::string GetTitle() const;
    void SetTitle(const std::string& title);
    void SetFont(VYR_Font* font);
    void SetTitleAlignment(int alignment);
    void SetTitleWordWrap(bool wrap);

    // States 0 to 4; any other state is ignored.
    void SetBackgroundColorForState(VYR_Color color, int state);
    VYR_Color GetBackgroundColorForState(int state) const;
    // States 0 to 4; the title takes it at once when the state is current.
    void SetTitleColorForState(VYR_Color color, int state);
    // The icon view is made on first use; a null texture lays the button out
    // as one without icon.
    void SetImage(VYR_Texture* texture);
    void SetPadding(float padding);
    // Sets the width from the title's byte count, the icon and the padding.
    void SizeToFit();

    UILabel* GetTitleLabel() const { return titleLabel_; }
    UIImage* GetIconImage() const { return iconImage_; }

protected:
    void WillRemoveSubview(UIView* child) override;
    bool HasIcon() const;
    VYR_Color TitleColorForState(int state) const;

    UILabel* titleLabel_ = nullptr;
    UIImage* iconImage_ = nullptr;
    float horizontalPadding_ = 0;
    VYR_Color stateBackgroundColors_[kControlStateCount];
    VYR_Color stateTitleColors_[kControlStateCount];
    bool hasStateTitleColor_[kControlStateCount] = {};

private:
    void ReadThemeFills();
};

// 0.2126 R + 0.7152 G + 0.0722 B.
float Luminance(const VYR_Color& c);
// Black on fills of luminance 0.6 and above, else the theme's text colour.
VYR_Color TextColorOnFill(const VYR_Color& fill);

}  // namespace VYR
