/*
 * Turns colour text into bytes and back, keeps the colour controls in step, and runs the dialog as
 * a blocking call. The colour of record is four floats from 0 to 1; each control's handler updates
 * it and then writes the result to the other controls that show it. Those writes happen with
 * syncing_ set, which makes the handlers return at once if a write calls back into them. The
 * answer is formatted from the floats when the dialog is accepted, and passes through the result
 * callback into locals of the blocking function.
 */
#include "scriptui/color_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "scriptui/dialog_controllers.h"
#include "scriptui/script_ui_dialogs.h"
#include "ui/color_picker.h"
#include "ui/label.h"
#include "ui/slider.h"
#include "ui/text_input.h"

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {
namespace {

// Gives 0 to 15 for a digit in either letter case and -1 for anything else, which the parser takes
// as a failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The integer part of value × 255 + 0.5, as a byte.
uint8_t ToByte(float value) {
    // Adding 0.5 rounds to the nearest byte once the cast drops the fraction: 0.5 gives 128.0 and
    // so 128. 1.0 gives 255.5, which the cap below brings to 255 before the cast.
    const float scaled = value * 255.0f + 0.5f;
    // Written as a negation so that NaN also gives 0; casting NaN or a negative float out of range
    // to a byte is undefined.
    if (!(scaled > 0)) return 0;
    return static_cast<uint8_t>(std::min(scaled, 255.0f));
}

// The parent view holds the label from here on; callers keep the returned pointer only to reach it
// later. A null font leaves the theme's font in place.
VYR::UILabel* AddLabel(VYR::UIView* parent, const char* text, VYR_Font* font) {
    auto* label = new VYR::UILabel();
    label->SetText(text);
    label->SetAlignment(VYR::kTextAlignLeft);
    if (font) label->SetFont(font);
    parent->AddSubview(label);
    label->ApplyTheme();
    return label;
}

VYR::UITextInput* AddInput(VYR::UIView* parent, VYR_Font* font) {
    auto* input = new VYR::UITextInput();
    input->SetAlignment(VYR::kTextAlignLeft);
    if (font) input->SetFont(font);
    parent->AddSubview(input);
    input->ApplyTheme();
    return input;
}

}  // namespace

// The four outputs are written only after every digit has been checked, so a failed parse leaves
// the caller's values as they were.
bool ParseHexColor(std::string_view text, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) {
    // Must come first: front() on an empty view is undefined.
    if (text.empty()) return false;
    if (text.front() == '#') text.remove_prefix(1);
    // Both accepted lengths are even, so the loop below can read text[i + 1] without running past
    // the end.
    if (text.size() != 6 && text.size() != 8) return false;
    // Six digits fill only the first three bytes, and alpha keeps the 255 set here.
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // Two digits make one byte, high digit first: "C8" is 12 * 16 + 8 = 200, stored at i / 2.
        bytes[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    red = bytes[0];
    green = bytes[1];
    blue = bytes[2];
    alpha = bytes[3];
    return true;
}

std::string FormatHexColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "#";
    for (const uint8_t b : {red, green, blue, alpha}) {
        // The high four bits come first, the reverse of the parser's step: 200 gives 12 and 8,
        // written "C8".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// ---------------------------------------------------------------- content

ColorPickerContentController::ColorPickerContentController(std::string initialColorText, VYR_Font* bodyFont)
    : initialColorText_(std::move(initialColorText)), bodyFont_(bodyFont) {}

ColorPickerContentController::~ColorPickerContentController() = default;

// This size is what ViewDidLoad measures its layout from.
void ColorPickerContentController::LoadView() {
    view_ = new VYR::UIView();
    view_->SetFrame({0, 0, 560, 340});
}

// Creates the controls, connects their callbacks, writes the starting colour into them and places
// them once, from the view's size at this moment.
void ColorPickerContentController::ViewDidLoad() {
    if (!view_) return;
    picker_ = new VYR::UIColorPicker();
    if (bodyFont_) picker_->SetFont(bodyFont_);
    view_->AddSubview(picker_);
    picker_->ApplyTheme();
    alphaLabel_ = AddLabel(view_, "A", bodyFont_);
    alphaSlider_ = new VYR::UISlider();
    // The slider works in the same 0 to 1 scale as alpha_, so its value needs no conversion; only
    // the field beside it shows 0 to 255.
    alphaSlider_->SetRange(0, 1);
    view_->AddSubview(alphaSlider_);
    alphaSlider_->ApplyTheme();
    alphaInput_ = AddInput(view_, bodyFont_);
    hexLabel_ = AddLabel(view_, "Hex", bodyFont_);
    hexInput_ = AddInput(view_, bodyFont_);
    hexInput_->SetPlaceholder("#RRGGBB or #RRGGBBAA");

    // The callbacks capture this, so the controls must not report changes after the controller is
    // gone. They are connected before ApplyInitialColor writes to the controls, and syncing_ keeps
    // those writes from being handled as edits.
    picker_->onColorChanged = [this](VYR_Color color) { OnPickerColorChanged(color); };
    alphaSlider_->onValueChanged = [this](VYR::UIControl*) { OnAlphaSliderChanged(); };
    alphaInput_->onValueChanged = [this](VYR::UIControl*) { OnAlphaEdited(); };
    hexInput_->onValueChanged = [this](VYR::UIControl*) { OnHexEdited(); };
    ApplyInitialColor();

    const VYR_Rect f = view_->GetFrame();
    // The picker gets the height left after the margins and two rows. At 340 high that is 220, so
    // it ends at 236; the rows start at 246 and 290, and the last ends at 324, 16 above the
    // bottom.
    const float p = std::max(f.height - 32 - 68 - 20, 0.0f);
    // The slider takes the width left by the label and the field. At 560 wide that is 362, from 62
    // to 424; the field then runs from 434 to 544, 16 short of the edge.
    const float s = std::max(f.width - 32 - 36 - 110 - 20, 0.0f);
    const float y1 = p + 26, y2 = y1 + 44;
    picker_->SetFrame({16, 16, std::max(f.width - 32, 0.0f), p});
    picker_->LayoutSubviews();
    alphaLabel_->SetFrame({16, y1, 36, 34});
    alphaSlider_->SetFrame({62, y1, s, 34});
    alphaInput_->SetFrame({s + 72, y1, 110, 34});
    hexLabel_->SetFrame({16, y2, 36, 34});
    hexInput_->SetFrame({62, y2, std::max(f.width - 32 - 36 - 10, 0.0f), 34});
}

// Reads the colour of record, not the hexadecimal field, so a half-typed entry there never reaches
// the result.
std::string ColorPickerContentController::GetHexText() const {
    return FormatHexColor(ToByte(red_), ToByte(green_), ToByte(blue_), ToByte(alpha_));
}

std::string ColorPickerContentController::AlphaText() const { return std::to_string(ToByte(alpha_)); }

// Text that does not parse leaves the floats alone, which at load are still their opaque white
// defaults. The record is set even when the controls do not exist yet; only the writes to them are
// skipped.
void ColorPickerContentController::ApplyInitialColor() {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    if (ParseHexColor(initialColorText_, r, g, b, a)) {
        red_ = r / 255.0f;
        green_ = g / 255.0f;
        blue_ = b / 255.0f;
        alpha_ = a / 255.0f;
    }
    if (!picker_ || !alphaSlider_ || !alphaInput_ || !hexInput_) return;
    syncing_ = true;
    // The picker is given a fixed alpha of 1, as the slider and field carry the real one.
    picker_->SetColor({red_, green_, blue_, 1});
    alphaSlider_->SetValue(alpha_);
    alphaInput_->SetText(AlphaText());
    hexInput_->SetText(GetHexText());
    syncing_ = false;
}

// Takes only red, green and blue from the picker; its alpha is ignored and alpha_ stays as the
// user set it.
void ColorPickerContentController::OnPickerColorChanged(VYR_Color color) {
    if (syncing_) return;
    red_ = color.r;
    green_ = color.g;
    blue_ = color.b;
    syncing_ = true;
    alphaSlider_->SetValue(alpha_);
    // A field the user is typing in keeps what was typed.
    VYR::UITextInput* focused = VYR::UITextInput::GetFocused();
    if (focused != alphaInput_) alphaInput_->SetText(AlphaText());
    if (focused != hexInput_) hexInput_->SetText(GetHexText());
    syncing_ = false;
}

// The picker needs no update, as its colour does not depend on alpha. A slider at 0.5 shows 128 in
// the field and ends the hexadecimal text in "80".
void ColorPickerContentController::OnAlphaSliderChanged() {
    if (syncing_) return;
    syncing_ = true;
    alpha_ = std::clamp(alphaSlider_->GetValue(), 0.0f, 1.0f);
    VYR::UITextInput* focused = VYR::UITextInput::GetFocused();
    if (focused != alphaInput_) alphaInput_->SetText(AlphaText());
    if (focused != hexInput_) hexInput_->SetText(GetHexText());
    syncing_ = false;
}

void ColorPickerContentController::OnAlphaEdited() {
    if (syncing_) return;
    syncing_ = true;
    float a = alphaSlider_->GetValue();
    const std::string text = alphaInput_->GetText();
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // An unmoved end pointer means no number was found. Trailing characters are ignored, so "12x"
    // counts as 12. A number outside the 32-bit range is handled like text without a number.
    if (end != text.c_str() && errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX) {
        // A number above 255 stays as typed while the alpha becomes 1.
        a = static_cast<float>(std::clamp<long long>(number, 0, 255)) / 255.0f;
        alphaSlider_->SetValue(a);
    } else {
        // Without a usable number the field goes back to the slider's value, and alpha_ below
        // takes that value too.
        alphaInput_->SetText(std::to_string(ToByte(alphaSlider_->GetValue())));
    }
    alpha_ = std::clamp(a, 0.0f, 1.0f);
    if (VYR::UITextInput::GetFocused() != hexInput_) hexInput_->SetText(GetHexText());
    syncing_ = false;
}

// An entry counts once it has six or eight digits: "#33669" is ignored, while "#336699" is applied
// and becomes "#336699FF". Six digits therefore also set the alpha to 1.
void ColorPickerContentController::OnHexEdited() {
    if (syncing_) return;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    // Partial input changes nothing.
    if (!ParseHexColor(hexInput_->GetText(), r, g, b, a)) return;
    syncing_ = true;
    red_ = r / 255.0f;
    green_ = g / 255.0f;
    blue_ = b / 255.0f;
    alpha_ = a / 255.0f;
    picker_->SetColor({red_, green_, blue_, 1});
    alphaSlider_->SetValue(alpha_);
    alphaInput_->SetText(AlphaText());
    // Rewritten at once, focused or not: a valid entry shows in its full form.
    hexInput_->SetText(GetHexText());
    syncing_ = false;
}

// ---------------------------------------------------------------- dialog

ColorPickerDialogController::ColorPickerDialogController(const std::string& title, const std::string& initialColorText,
                                                         VYR_Font* titleFont, VYR_Font* bodyFont, float width,
                                                         float height, Result onResult)
    : ContentDialogController(new ColorPickerContentController(initialColorText, bodyFont), title, titleFont, bodyFont,
                              width, height, std::move(onResult)) {}

// A cancelled dialog reports an empty text.
void ColorPickerDialogController::Finish(bool accepted) {
    std::string text;
    if (accepted) {
        if (auto* content = dynamic_cast<ColorPickerContentController*>(contentController_))
            text = content->GetHexText();
    }
    if (onResult_) {
        // A copy, so the function being run stays alive even if the callback leads to onResult_
        // being cleared or replaced.
        const Result result = onResult_;
        result(accepted, text);
    }
    Dismiss();
}

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal

namespace BrackwenFrameWork {

// Returns the colour text only when the user accepted. An unready session, Cancel, or a run that
// ends in any way other than an answer gives nullopt.
std::optional<std::string> ScriptUiColorPickerDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                          std::string_view title, std::string_view initialColorText) {
    using ScriptUiModalDialogsInternal::ColorPickerDialogController;
    using ScriptUiModalDialogsInternal::DialogEnd;
    ScriptUiModalDialogsInternal::DialogSession session(host);
    if (!session.Ready()) return std::nullopt;
    bool done = false, accepted = false;
    std::string text;
    // The callback writes to the locals above by reference, so they are declared before the
    // controller and outlive it.
    auto controller = std::make_unique<ColorPickerDialogController>(
        std::string(title), std::string(initialColorText), session.TitleFont(), session.BodyFont(),
        session.ScreenWidth(), session.ScreenHeight(), [&](bool ok, const std::string& value) {
            done = true;
            accepted = ok;
            text = value;
        });
    ColorPickerDialogController* dialog = controller.get();
    // The order of these two matters: DialogKeys presses the first button for Enter and the last
    // for Esc. The raw pointer is valid because the dialog itself holds the actions.
    dialog->AddButton("OK", [dialog] { dialog->Finish(true); });
    dialog->AddButton("Cancel", [dialog] { dialog->Finish(false); });
    // The callback may have stored an answer before the run ended otherwise; it is discarded here.
    if (ScriptUiModalDialogsInternal::RunController(session, layer, *dialog, done) != DialogEnd::Answered) {
        accepted = false;
        text.clear();
    }
    // The previous window is restored while the dialog still exists, and the dialog is destroyed
    // while the session is still alive.
    session.RestorePreviousWindow();
    controller.reset();
    if (!accepted) return std::nullopt;
    return text;
}

}  // namespace BrackwenFrameWork
