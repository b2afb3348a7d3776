#include "ui/stack_view.h"

#include <algorithm>

namespace VYR {

void UIStackView::AddArrangedSubview(UIView* view) {
    if (!view) return;
    std::erase(arrangedSubviews_, view);
    arrangedSubviews_.push_back(view);
    AddSubview(view);
    LayoutSubviews();
}

void UIStackView::RemoveArrangedSubview(UIView* view) {
    if (!view || std::find(arrangedSubviews_.begin(), arrangedSubviews_.end(), view) == arrangedSubviews_.end()) return;
    std::erase(arrangedSubviews_, view);
    RemoveSubview(view);
    LayoutSubviews();
}

void UIStackView::WillRemoveSubview(UIView* child) { std::erase(arrangedSubviews_, child); }

void UIStackView::SetAxis(int axis) {
    axis_ = axis;
    LayoutSubviews();
}

void UIStackView::SetSpacing(float spacing) {
    spacing_ = spacing;
    LayoutSubviews();
}

void UIStackView::SetAlignment(int alignment) {
    alignment_ = alignment;
    LayoutSubviews();
}

void UIStackView::SetDistribution(int distribution) {
    distribution_ = distribution;
    LayoutSubviews();
}

void UIStackView::LayoutSubviews() {
    if (arrangedSubviews_.empty()) return;
    const bool vertical = axis_ == kStackAxisVertical;
    const float W = frame_.width, H = frame_.height;
    const float n = static_cast<float>(arrangedSubviews_.size());  // hidden views count
    const float along = vertical ? H : W;
    const float equal = (along - (n - 1) * spacing_) / n;
    float pos = 0;
    // A view's layout may rearrange the stack: walk a snapshot and skip views
    // that died or left it meanwhile.
    SubviewSnapshot views(arrangedSubviews_);
    ViewGuard guard(this);
    for (size_t i = 0; i < views.Size(); ++i) {
        UIView* v = views[i];
        if (!v || v->GetParent() != this || !v->IsVisible()) continue;
        VYR_Rect f = v->GetFrame();
        if (vertical) {
            f.y = pos;
            if (distribution_ == kStackDistributeEqually) f.height = equal;
            switch (alignment_) {
                case kStackAlignFill:
                    f.x = 0, f.width = W;
                    break;
                case kStackAlignLeading:
                    f.x = 0;
                    break;
                case kStackAlignCenter:
                    f.x = (W - f.width) / 2;
                    break;
                case kStackAlignTrailing:
                    f.x = W - f.width;
                    break;
                default:
                    break;
            }
        } else {
            f.x = pos;
            if (distribution_ == kStackDistributeEqually) f.width = equal;
            switch (alignment_) {
                case kStackAlignFill:
                    f.y = 0, f.height = H;
                    break;
                case kStackAlignLeading:
                    f.y = 0;
                    break;
                case kStackAlignCenter:
                    f.y = (H - f.height) / 2;
                    break;
                case kStackAlignTrailing:
                    f.y = H - f.height;
                    break;
                default:
                    break;
            }
        }
        v->SetFrame(f);
        if (!guard.Alive()) return;
        if (views[i]) v->LayoutSubviews();
        if (!guard.Alive()) return;
        pos += (vertical ? f.height : f.width) + spacing_;
    }
}

}  // namespace VYR
