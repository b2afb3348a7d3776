#pragma once
// A horizontal value slider dragged with the left mouse button.

#include "ui/view.h"

namespace VYR {

class UISlider : public UIControl {
public:
    UISlider();

    void Draw(GraphicsDevice* device) override;
    bool HandleEvent(const VYR_Event& e) override;
    void ApplyTheme() override;

    float GetValue() const { return value_; }
    // Clamped to the range (minValue wins when the ends are crossed); a change
    // calls onValueChanged. A NaN is refused: the value stays.
    void SetValue(float value);
    // Stored as given, then the current value is clamped into it.
    void SetRange(float minValue, float maxValue);
    float GetMinValue() const { return minValue_; }
    float GetMaxValue() const { return maxValue_; }
    bool IsDragging() const { return dragging_; }

protected:
    // The value under a pointer x; a slider without width gives the minimum.
    float ValueAt(int32_t x) const;

    float minValue_ = 0;
    float maxValue_ = 1;
    float value_ = 0.5f;
    bool dragging_ = false;
    VYR_Color trackColor_{0.3f, 0.3f, 0.3f, 1};
    VYR_Color knobColor_;
};

}  // namespace VYR
