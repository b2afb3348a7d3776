#pragma once
// The colour dialog's controllers and its colour text, "#RRGGBBAA" in
// upper-case hexadecimal. The blocking call is declared in
// script_ui_dialogs.h. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "scriptui/dialog_controllers.h"
#include "ui/modal_dialog.h"

struct VYR_Font;

namespace VYR {
class UIColorPicker;
class UILabel;
class UISlider;
class UITextInput;
}  // namespace VYR

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

// Six or eight hexadecimal digits after an optional "#"; six give alpha 255.
// Nothing else (no blanks) is accepted.
[[nodiscard]] bool ParseHexColor(std::string_view text, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha);
// Always nine characters.
std::string FormatHexColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

// The picker with an alpha row ("A": slider and field 0 to 255) and a
// hexadecimal field, all kept in step with one colour of record.
class ColorPickerContentController : public VYR::UIViewController {
public:
    ColorPickerContentController(std::string initialColorText, VYR_Font* bodyFont);
    ~ColorPickerContentController() override;
    void LoadView() override;
    void ViewDidLoad() override;

    // The colour of record as text.
    std::string GetHexText() const;
    // The initial text, or opaque white when it does not parse.
    void ApplyInitialColor();
    void OnPickerColorChanged(VYR_Color color);
    void OnAlphaSliderChanged();
    void OnAlphaEdited();
    void OnHexEdited();

    VYR::UIColorPicker* Picker() const { return picker_; }
    VYR::UISlider* AlphaSlider() const { return alphaSlider_; }
    VYR::UITextInput* AlphaInput() const { return alphaInput_; }
    VYR::UITextInput* HexInput() const { return hexInput_; }
    VYR::UILabel* AlphaLabel() const { return alphaLabel_; }
    VYR::UILabel* HexLabel() const { return hexLabel_; }
    VYR_Color Color() const { return {red_, green_, blue_, alpha_}; }

private:
    std::string AlphaText() const;

    std::string initialColorText_;
    VYR_Font* bodyFont_ = nullptr;
    // Owned through the view.
    VYR::UIColorPicker* picker_ = nullptr;
    VYR::UILabel* alphaLabel_ = nullptr;
    VYR::UISlider* alphaSlider_ = nullptr;
    VYR::UITextInput* alphaInput_ = nullptr;
    VYR::UILabel* hexLabel_ = nullptr;
    VYR::UITextInput* hexInput_ = nullptr;
    float red_ = 1, green_ = 1, blue_ = 1, alpha_ = 1;
    // Set while the controller writes into its own controls.
    bool syncing_ = false;
};

class ColorPickerDialogController
    : public ContentDialogController<std::function<void(bool accepted, const std::string& text)>> {
public:
    ColorPickerDialogController(const std::string& title, const std::string& initialColorText, VYR_Font* titleFont,
                                VYR_Font* bodyFont, float width, float height, Result onResult);

    // Hands the colour text (only when accepted) to the result callback, then
    // dismisses the dialog.
    void Finish(bool accepted);
};

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal
