#pragma once
// Edits the red, green and blue channels of a colour: a swatch above one row
// per channel, each a label, a slider from 0 to 1 and a decimal field from 0
// to 255. Sliders and fields follow the colour; every edit the user makes
// through them is reported once through onColorChanged. Alpha is carried
// along unchanged and shown by nothing. Main thread only.

#include <functional>
#include <string_view>

#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UILabel;
class UISlider;
class UIStackView;
class UITextInput;

// A field's text as a channel: a decimal integer after optional blanks and a
// sign (the rest ignored), clamped to 0..255, over 255. No digits, or a
// number beyond 32 bits, gives 0.
float ParseChannelText(std::string_view text);

class UIColorPicker : public UIControl {
public:
    std::function<void(VYR_Color)> onColorChanged;

    // Shows opaque white.
    UIColorPicker();
    ~UIColorPicker() override;
    void LayoutSubviews() override;

    // Stores all four channels; does not call onColorChanged.
    void SetColor(VYR_Color color);
    VYR_Color GetColor() const { return color_; }
    // The labels' and the fields' font.
    void SetFont(VYR_Font* font);
    // Copies the colour into the swatch, sliders and fields.
    void SyncControls();
    // Reads the three fields into the colour, rewrites them and reports it.
    void ApplyTextInputs();

    UIView* GetSwatchView() const { return swatchView_; }
    // Channel 0 red, 1 green, 2 blue.
    UISlider* GetSlider(int channel) const { return channels_[channel].slider; }
    UITextInput* GetInput(int channel) const { return channels_[channel].input; }
    UILabel* GetLabel(int channel) const { return channels_[channel].label; }
    UIStackView* GetRow(int channel) const { return channels_[channel].row; }

private:
    struct Channel {
        UIStackView* row = nullptr;
        UILabel* label = nullptr;
        UISlider* slider = nullptr;
        UITextInput* input = nullptr;
    };
    void SliderChanged();

    VYR_Color color_{1, 1, 1, 1};
    bool syncing_ = false;
    // All owned through the control's tree.
    UIStackView* stackView_ = nullptr;
    UIView* swatchView_ = nullptr;
    Channel channels_[3];
};

}  // namespace VYR
