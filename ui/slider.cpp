/*
 * Turns a pointer position into a value and the value back into a knob position. A left press
 * inside starts a drag, moves pass through ValueAt to SetValue, and a left release ends it.
 * SetValue is where the value is clamped, marked for redrawing and reported; its callback may
 * delete the slider, so members are not touched after it without a guard.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {

UISlider::UISlider() : knobColor_(UITheme::Current()->buttonSelected) {}

void UISlider::ApplyTheme() {
    SetDrawnValue(trackColor_, VYR_Color{0.3f, 0.3f, 0.3f, 1});
    SetDrawnValue(knobColor_, UITheme::Current()->buttonSelected);
}

void UISlider::SetValue(float v) {
    if (std::isnan(v)) return;
    const float clamped = std::max(std::min(v, maxValue_), minValue_);
    // This also stops the recursion when a handler sets the same value again.
    if (clamped == value_) return;  // an old NaN always counts as a change
    value_ = clamped;
    UIMarkDrawChanged();
    Fire(onValueChanged);
}

void UISlider::SetRange(float minValue, float maxValue) {
    // The knob stands where the value lies in the range.
    SetDrawnValue(minValue_, minValue);
    SetDrawnValue(maxValue_, maxValue);
    // With the value at 0.5, a new range of 2 to 10 lifts it to 2 and calls onValueChanged.
    SetValue(value_);
}

float UISlider::ValueAt(int32_t x) const {
    const VYR_Rect a = GetAbsoluteFrame();
    // For a slider at x 100, 200 wide, with range 0 to 10, a pointer at 150 gives 2.5. Pointers
    // beyond the ends give values outside the range, which SetValue clamps.
    const float fraction = a.width > 0 ? (static_cast<float>(x) - a.x) / a.width : 0.0f;
    return minValue_ + fraction * (maxValue_ - minValue_);
}

bool UISlider::HandleEvent(const VYR_Event& e) {
    if (!enabled_ || !visible_) return false;
    switch (e.type) {
        case VYR_EVENT_MOUSE_DOWN:
            if (e.mouseButton.button != 1 || !RectContains(GetAbsoluteFrame(), e.mouseButton.x, e.mouseButton.y))
                return false;
            SetDrawnValue(dragging_, true);  // the knob lights up
            SetValue(ValueAt(e.mouseButton.x));
            return true;
        case VYR_EVENT_MOUSE_UP:
            // The position is not tested, so a release outside the slider still ends the drag.
            if (e.mouseButton.button != 1 || !dragging_) return false;
            SetDrawnValue(dragging_, false);
            return true;
        case VYR_EVENT_MOUSE_MOVE: {
            // Kept in a local because the callback may change dragging_ before the result is
            // formed.
            const bool wasDragging = dragging_;
            ViewGuard guard(this);
            if (wasDragging) {
                SetValue(ValueAt(e.mouseMove.x));
                if (!guard.Alive()) return true;
            }
            const bool taken = UIControl::HandleEvent(e);
            return taken || wasDragging;
        }
        default:
            return false;
    }
}

void UISlider::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const auto& p = vh::ui::Platform();
    const VYR_Rect a = GetAbsoluteFrame();
    const VYR_Rect track{a.x, a.y + (a.height - 4) / 2, a.width, 4};
    p.fillRect(device, &track, &trackColor_);
    const float range = maxValue_ - minValue_;
    // An empty or crossed range puts the knob at the left end.
    const float t = range > 0 ? (value_ - minValue_) / range : 0.0f;
    const VYR_Color knobColor = dragging_ || hovered_ ? VYR_Color{0.9f, 0.9f, 0.9f, 1} : knobColor_;
    const float kh = std::min(24.0f, a.height);
    // The 16-pixel knob is centred on the value and so reaches 8 pixels past the track at either
    // end.
    const VYR_Rect knob{a.x + t * a.width - 8, a.y + (a.height - kh) / 2, 16, kh};
    p.fillRect(device, &knob, &knobColor);
}

}  // namespace VYR
