/*
 * Holds one colour and keeps the swatch, the sliders and the text fields in step with it. An edit
 * in a slider or a field reads the three channels back from that kind of control, rewrites every
 * control through SyncControls and then reports the result. While the rewrite runs, syncing_ is
 * set, so change callbacks it sets off return at once instead of starting another round.
 */
#include "ui/color_picker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/label.h"
#include "ui/slider.h"
#include "ui/stack_view.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace VYR {

float ParseChannelText(std::string_view text) {
    // strtoll needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    // strtoll reports overflow through errno and leaves errno alone on success, so an old ERANGE
    // would spoil a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
    // "300" is clamped to 255 and gives 1, "-5" gives 0 and "12abc" gives 12 / 255. "3000000000"
    // has already returned 0 above, not 1.
    return static_cast<float>(std::clamp<long long>(value, 0, 255)) / 255.0f;
}

UIColorPicker::UIColorPicker() {
    const UITheme& t = *UITheme::Current();
    // The pointers to the stack, the swatch and the row parts are not reset on removal, so these
    // views must stay in the tree as long as the picker lives.
    stackView_ = new UIStackView();
    stackView_->SetAxis(kStackAxisVertical);
    stackView_->SetSpacing(t.colorPickerSpacing);
    stackView_->SetAlignment(kStackAlignFill);
    AddSubview(stackView_);

    swatchView_ = new UIView();
    swatchView_->SetBackgroundColor(color_);
    swatchView_->SetBorderColor(t.border);
    swatchView_->SetBorderWidth(t.borderWidth);
    stackView_->AddArrangedSubview(swatchView_);

    const char* names[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        Channel& c = channels_[i];
        c.label = new UILabel();
        c.label->SetText(names[i]);
        c.slider = new UISlider();
        c.slider->SetRange(0, 1);
        c.input = new UITextInput();
        c.row = new UIStackView();
        c.row->SetAxis(kStackAxisHorizontal);
        c.row->SetSpacing(t.colorPickerSpacing);
        c.row->SetAlignment(kStackAlignCenter);
        c.row->AddArrangedSubview(c.label);
        c.row->AddArrangedSubview(c.slider);
        c.row->AddArrangedSubview(c.input);
        stackView_->AddArrangedSubview(c.row);
        c.slider->onValueChanged = [this](UIControl*) { SliderChanged(); };
        c.input->onValueChanged = [this](UIControl*) { ApplyTextInputs(); };
    }
    SyncControls();
}

UIColorPicker::~UIColorPicker() {
    // The children die after this body: their callbacks must not reach back.
    for (Channel& c : channels_) {
        if (c.slider) c.slider->onValueChanged = nullptr;
        if (c.input) c.input->onValueChanged = nullptr;
    }
}

void UIColorPicker::SetColor(VYR_Color color) {
    color_ = color;
    SyncControls();
}

void UIColorPicker::SetFont(VYR_Font* font) {
    for (Channel& c : channels_) {
        c.label->SetFont(font);
        c.input->SetFont(font);
    }
}

void UIColorPicker::SyncControls() {
    if (syncing_) return;
    syncing_ = true;
    swatchView_->SetBackgroundColor(color_);
    const float values[] = {color_.r, color_.g, color_.b};
    for (int i = 0; i < 3; ++i) {
        channels_[i].slider->SetValue(values[i]);
        // Truncated toward zero (0.5 shows 127); in single precision v / 255
        // reads back as v for every byte v.
        const auto shown = static_cast<int64_t>(values[i] * 255.0f);
        channels_[i].input->SetText(std::to_string(shown));
    }
    syncing_ = false;
}

void UIColorPicker::SliderChanged() {
    if (syncing_) return;
    // The sliders hold the unrounded values from the last sync, so channels the user did not move
    // keep their precision.
    color_.r = channels_[0].slider->GetValue();
    color_.g = channels_[1].slider->GetValue();
    color_.b = channels_[2].slider->GetValue();
    SyncControls();
    if (onColorChanged) {
        // The copy keeps the running function alive if the handler replaces onColorChanged.
        // Nothing of the picker is touched after the call.
        const auto report = onColorChanged;
        report(color_);
    }
}

void UIColorPicker::ApplyTextInputs() {
    if (syncing_) return;
    // The fields hold whole bytes, so an edit in one also rounds the others: a red of 0.5 shows
    // 127 and comes back as 127 / 255, about 0.498.
    color_.r = ParseChannelText(channels_[0].input->GetText());
    color_.g = ParseChannelText(channels_[1].input->GetText());
    color_.b = ParseChannelText(channels_[2].input->GetText());
    // Also tidies what was typed: "007" becomes "7" and "300" becomes "255".
    SyncControls();
    if (onColorChanged) {
        const auto report = onColorChanged;
        report(color_);
    }
}

void UIColorPicker::LayoutSubviews() {
    const UITheme& t = *UITheme::Current();
    const float w = frame_.width, h = frame_.height;
    stackView_->SetFrame({0, 0, w - t.colorPickerRightMargin, h});
    // The zero widths here and on the rows are left to the vertical stack, whose fill alignment
    // sets them.
    swatchView_->SetFrame({0, 0, 0, t.colorPickerSwatchHeight});
    // The slider gets what the fixed parts leave: 300 wide with margin 10, label 20, value 50 and
    // two gaps of 5 gives 210. A picker too narrow for them gets 0, not a negative width.
    float sliderWidth =
        w - t.colorPickerRightMargin - t.colorPickerLabelWidth - t.colorPickerValueWidth - 2 * t.colorPickerSpacing;
    if (sliderWidth < 0) sliderWidth = 0;
    for (Channel& c : channels_) {
        c.row->SetFrame({0, 0, 0, t.colorPickerRowHeight});
        c.label->SetFrame({0, 0, t.colorPickerLabelWidth, t.colorPickerRowHeight});
        c.slider->SetFrame({0, 0, sliderWidth, t.colorPickerRowHeight});
        c.input->SetFrame({0, 0, t.colorPickerValueWidth, t.colorPickerRowHeight});
    }
    stackView_->LayoutSubviews();
    // The rows are laid out after the stack sized them.
    for (Channel& c : channels_) c.row->LayoutSubviews();
}

}  // namespace VYR
