/*
 * Offers input to the children first and scrolls with what they leave untaken, then paints the
 * content and the bars over it. Wheel and drag both end in SetScrollOffset, which clamps the
 * offset and moves the content view to its negative, so Draw needs no shift for the content. The
 * bars are just painted; no event code tests for them. Size and offset are set separately, so
 * after shrinking the content a caller sets the offset again to bring it back into range.
 */
#include "ui/scroll_view.h"

#include <algorithm>

#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {
namespace {

// Content of 500 in a view of 200 allows 0 to 300, so 350 becomes 300. Content smaller than the
// view has an upper bound of 0 and does not scroll.
float ClampOffset(float v, float content, float own) {
    // The upper bound first, then 0; a NaN lands on 0.
    v = std::min(v, std::max(0.0f, content - own));
    // std::min hands back a NaN given as its first argument; the comparison is then false and
    // yields 0.
    return v > 0 ? v : 0.0f;
}

constexpr int32_t kFarAway = -99999;

}  // namespace

UIScrollView::UIScrollView() {
    backgroundColor_ = {0.15f, 0.15f, 0.15f, 1};
    contentView_ = new UIView();
    contentView_->SetBackgroundColor({0, 0, 0, 0});
    AddSubview(contentView_);
}

// The content view is an ordinary child and can be taken out like one. SetScrollOffset,
// SetContentSize and Draw test the pointer for null because of this.
void UIScrollView::WillRemoveSubview(UIView* child) {
    if (child == contentView_) contentView_ = nullptr;
}

void UIScrollView::SetScrollOffset(float x, float y) {
    // The bars' thumbs stand at the offset.
    SetDrawnValue(scrollX_, ClampOffset(x, contentWidth_, frame_.width));
    SetDrawnValue(scrollY_, ClampOffset(y, contentHeight_, frame_.height));
    // An offset of 50 puts the content's edge at -50.
    if (contentView_) contentView_->SetFrame({-scrollX_, -scrollY_, contentWidth_, contentHeight_});
}

void UIScrollView::SetContentSize(float width, float height) {
    SetDrawnValue(contentWidth_, width);
    SetDrawnValue(contentHeight_, height);
    if (contentView_) contentView_->SetFrame({-scrollX_, -scrollY_, width, height});
}

bool UIScrollView::HandleEvent(const VYR_Event& e) {
    if (!visible_) return false;
    const VYR_Rect a = GetAbsoluteFrame();
    // A child's handler may delete this view, so the members are not touched after an offer until
    // the guard has been asked.
    ViewGuard guard(this);
    switch (e.type) {
        case VYR_EVENT_MOUSE_MOVE:
            if (RectContains(a, e.mouseMove.x, e.mouseMove.y)) {
                if (OfferToSubviews(e)) return true;
            } else {
                // Hovered controls inside learn that the pointer left.
                VYR_Event away = e;
                away.mouseMove.x = kFarAway;
                away.mouseMove.y = kFarAway;
                OfferToSubviews(away);
            }
            break;
        case VYR_EVENT_MOUSE_DOWN:
        case VYR_EVENT_MOUSE_UP:
            // During a drag, presses and releases outside the rectangle are still offered to the
            // children.
            if ((RectContains(a, e.mouseButton.x, e.mouseButton.y) || dragging_) && OfferToSubviews(e)) return true;
            break;
        default:
            if (OfferToSubviews(e)) return true;
            break;
    }
    if (!guard.Alive()) return false;

    switch (e.type) {
        case VYR_EVENT_MOUSE_WHEEL:
            if (!RectContains(a, e.mouseWheel.x, e.mouseWheel.y) && !dragging_) return false;
            // From offset 50, a wheelY of 1 scrolls to 30 and a wheelY of -1 to 70.
            SetScrollOffset(scrollX_, scrollY_ - static_cast<float>(e.mouseWheel.wheelY) * kWheelStep);
            return true;
        case VYR_EVENT_MOUSE_DOWN:
            if (!RectContains(a, e.mouseButton.x, e.mouseButton.y)) return false;
            // The button is not looked at, so whichever one is pressed starts the drag.
            dragging_ = true;
            lastMouseX_ = e.mouseButton.x;
            lastMouseY_ = e.mouseButton.y;
            return true;
        case VYR_EVENT_MOUSE_UP:
            dragging_ = false;
            return false;
        case VYR_EVENT_MOUSE_MOVE:
            if (!dragging_) return false;
            // The content follows the pointer.
            SetScrollOffset(static_cast<float>(lastMouseX_ - e.mouseMove.x) + scrollX_,
                            static_cast<float>(lastMouseY_ - e.mouseMove.y) + scrollY_);
            // Measured from the last move rather than from the press: movement past a clamped end
            // is not saved up, and the content turns back as soon as the pointer does.
            lastMouseX_ = e.mouseMove.x;
            lastMouseY_ = e.mouseMove.y;
            return true;
        default:
            return false;
    }
}

void UIScrollView::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const auto& p = vh::ui::Platform();
    const UITheme& t = *UITheme::Current();
    const VYR_Rect a = GetAbsoluteFrame();
    const float w = a.width, h = a.height;
    p.fillRect(device, &a, &backgroundColor_);

    VYR_Rect visibleArea = a;
    // Both tests use the full size, so the strip one bar takes does not make the other bar appear.
    if (contentHeight_ > h) visibleArea.width = std::max(0.0f, visibleArea.width - kBarSize);
    if (contentWidth_ > w) visibleArea.height = std::max(0.0f, visibleArea.height - kBarSize);
    {
        // The clip must end with this block, or the bars, which lie outside the visible area,
        // would be cut away.
        vh::ui::ClipScope clip(device, visibleArea);
        if (contentView_) contentView_->Draw(device);
        for (size_t i = 0; i < children_.size(); ++i)
            if (children_[i] != contentView_) children_[i]->Draw(device);
    }

    const VYR_Color trackFill{t.border.r, t.border.g, t.border.b, 0.25f};
    const VYR_Color trackLine{t.border.r, t.border.g, t.border.b, 0.8f};
    const VYR_Color thumbFill{t.accentFill.r, t.accentFill.g, t.accentFill.b, 1};
    const VYR_Color thumbLine{t.border.r, t.border.g, t.border.b, 0.9f};
    if (h < contentHeight_) {
        const VYR_Rect track{a.x + w - kBarSize, a.y, kBarSize, h};
        p.fillRect(device, &track, &trackFill);
        p.drawRect(device, &track, &trackLine);
        // A view of 200 over content of 800 gets a thumb of 50 and a travel of 150; offset 300 of
        // the possible 600 puts it at 75.
        const float len = std::min(h, std::max(kMinThumb, h / contentHeight_ * h));
        const float travel = std::max(0.0f, h - len);
        // The divisor is at least 1 for content barely larger than the view. The clamp keeps the
        // thumb on its track when SetContentSize has left the offset out of range.
        const float pos = std::clamp(scrollY_ / std::max(1.0f, contentHeight_ - h) * travel, 0.0f, travel);
        const VYR_Rect thumb{a.x + w - kBarSize + 2, a.y + pos, 8, len};
        p.fillRect(device, &thumb, &thumbFill);
        p.drawRect(device, &thumb, &thumbLine);
    }
    if (w < contentWidth_) {
        const VYR_Rect track{a.x, a.y + h - kBarSize, w, kBarSize};
        p.fillRect(device, &track, &trackFill);
        p.drawRect(device, &track, &trackLine);
        const float len = std::min(w, std::max(kMinThumb, w / contentWidth_ * w));
        const float travel = std::max(0.0f, w - len);
        const float pos = std::clamp(scrollX_ / std::max(1.0f, contentWidth_ - w) * travel, 0.0f, travel);
        const VYR_Rect thumb{a.x + pos, a.y + h - kBarSize + 2, len, 8};
        p.fillRect(device, &thumb, &thumbFill);
        p.drawRect(device, &thumb, &thumbLine);
    }
}

}  // namespace VYR
