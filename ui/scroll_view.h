#pragma once
// Shows a larger content view through its own rectangle: the content view is
// moved by the scroll offset; the wheel (20 pixels a notch) and dragging with
// the mouse scroll; drawing is clipped to the visible area; 12-pixel bars
// show when the content is larger than the view.

#include "ui/view.h"

namespace VYR {

class UIScrollView : public UIView {
public:
    static constexpr float kBarSize = 12;
    static constexpr float kWheelStep = 20;
    static constexpr float kMinThumb = 18;

    UIScrollView();

    void Draw(GraphicsDevice* device) override;
    bool HandleEvent(const VYR_Event& e) override;

    UIView* GetContentView() const { return contentView_; }
    float GetContentWidth() const { return contentWidth_; }
    float GetContentHeight() const { return contentHeight_; }
    float GetScrollX() const { return scrollX_; }
    float GetScrollY() const { return scrollY_; }
    bool IsDragging() const { return dragging_; }
    // Clamped to 0 .. content size - own size; moves the content view.
    void SetScrollOffset(float x, float y);
    // The offset is not clamped again here.
    void SetContentSize(float width, float height);

protected:
    void WillRemoveSubview(UIView* child) override;

    UIView* contentView_ = nullptr;
    float contentWidth_ = 0;
    float contentHeight_ = 0;
    float scrollX_ = 0;
    float scrollY_ = 0;
    bool dragging_ = false;
    int32_t lastMouseY_ = 0;
    int32_t lastMouseX_ = 0;
};

}  // namespace VYR
