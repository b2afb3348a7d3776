/*
 * Walks the arranged views in order, gives each visible one a frame at a running position, and
 * remembers where the walk ended so that an append can go on from there. The remembered state
 * counts while layoutValid_ holds; list changes, the setters and changes reported by children
 * clear it, and LayoutFrom sets it again. During a walk, placing_ tells the layout's own frame
 * changes from those of others, and arrangedVersion_ reveals a list that changed meanwhile.
 */
#include "ui/stack_view.h"

#include <algorithm>

namespace VYR {

void UIStackView::AddArrangedSubview(UIView* view) {
    if (!view) return;
    // Arranged views are children, except an ancestor that AddSubview refused:
    // only then can the view already be in the list.
    bool known = view->GetParent() == this;
    for (const UIView* v = this; v && !known; v = v->GetParent()) known = v == view;
    // The list is searched just for a view that could be in it, so appending a new one costs no
    // scan.
    if (known && std::erase(arrangedSubviews_, view) != 0) layoutValid_ = false;
    // Asked before the push, since the new entry makes the list longer than laidOut_.
    const bool append = IsLayoutCurrent() && laidOut_ == arrangedSubviews_.size();
    arrangedSubviews_.push_back(view);
    ++arrangedVersion_;
    AddSubview(view);
    // A full layout would leave every earlier view where it is (the layout
    // is current and an appended view changes nothing before it): only the
    // new one is placed.
    if (append && distribution_ != kStackDistributeEqually)
        LayoutFrom(arrangedSubviews_.size() - 1, nextPos_);
    else
        LayoutSubviews();
}

void UIStackView::RemoveArrangedSubview(UIView* view) {
    if (!view || std::find(arrangedSubviews_.begin(), arrangedSubviews_.end(), view) == arrangedSubviews_.end()) return;
    // Erased before RemoveSubview, so that WillRemoveSubview finds nothing left to erase.
    std::erase(arrangedSubviews_, view);
    ++arrangedVersion_;
    layoutValid_ = false;
    RemoveSubview(view);
    LayoutSubviews();
}

std::vector<UIView*> UIStackView::TakeAllArrangedSubviews() {
    // The list is emptied before the views are detached, so the notices about leaving children
    // cannot alter the vector being handed back.
    std::vector<UIView*> views = std::move(arrangedSubviews_);
    arrangedSubviews_.clear();
    ++arrangedVersion_;
    layoutValid_ = false;
    DetachSubviews(views);
    return views;
}

void UIStackView::WillRemoveSubview(UIView* child) {
    if (std::erase(arrangedSubviews_, child) != 0) {
        ++arrangedVersion_;
        layoutValid_ = false;
    }
}

void UIStackView::SubviewLayoutDidChange(UIView* child) {
    // The frame LayoutFrom is setting right now is its own work and must not make the layout
    // stale.
    if (child != placing_) layoutValid_ = false;
}

bool UIStackView::IsLayoutCurrent() const {
    const bool vertical = axis_ == kStackAxisVertical;
    const float across = vertical ? frame_.width : frame_.height;
    const float along = vertical ? frame_.height : frame_.width;
    // Only an equal distribution reads the length along the axis.
    return layoutValid_ && laidOut_ == arrangedSubviews_.size() && across == laidAcross_ &&
           (distribution_ != kStackDistributeEqually || along == laidAlong_);
}

void UIStackView::SetAxis(int axis) {
    axis_ = axis;
    layoutValid_ = false;
    LayoutSubviews();
}

void UIStackView::SetSpacing(float spacing) {
    spacing_ = spacing;
    layoutValid_ = false;
    LayoutSubviews();
}

void UIStackView::SetAlignment(int alignment) {
    alignment_ = alignment;
    layoutValid_ = false;
    LayoutSubviews();
}

void UIStackView::SetDistribution(int distribution) {
    distribution_ = distribution;
    layoutValid_ = false;
    LayoutSubviews();
}

void UIStackView::LayoutSubviews() { LayoutFrom(0, 0); }

void UIStackView::LayoutFrom(size_t first, float pos) {
    const bool vertical = axis_ == kStackAxisVertical;
    const float W = frame_.width, H = frame_.height;
    const uint64_t version = arrangedVersion_;
    // Views changed by others while the walk runs (a view's layout may move a
    // sibling) clear this again.
    layoutValid_ = true;
    laidAcross_ = vertical ? W : H;
    laidAlong_ = vertical ? H : W;
    // The first append to an empty stack can then start from position 0 without a full layout.
    if (arrangedSubviews_.empty()) {
        laidOut_ = 0;
        nextPos_ = 0;
        return;
    }
    const float n = static_cast<float>(arrangedSubviews_.size());  // hidden views count
    const float along = vertical ? H : W;
    // A length of 100 with three views and a spacing of 5 gives (100 - 10) / 3 = 30 each.
    const float equal = (along - (n - 1) * spacing_) / n;
    // A view's layout may rearrange the stack: walk a snapshot and skip views
    // that died or left it meanwhile.
    std::vector<UIView*> tail;
    if (first > 0) tail.assign(arrangedSubviews_.begin() + static_cast<std::ptrdiff_t>(first), arrangedSubviews_.end());
    SubviewSnapshot views(first == 0 ? arrangedSubviews_ : tail);
    ViewGuard guard(this);
    for (size_t i = 0; i < views.Size(); ++i) {
        UIView* v = views[i];
        // Hidden views take neither length nor spacing here, though the equal share above counts
        // them.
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
        placing_ = v;
        v->SetFrame(f);
        // Setting a frame may run code that deletes the stack, so this comes before placing_ is
        // written again.
        if (!guard.Alive()) return;
        // Cleared before the view lays itself out: if that changes its frame, the position worked
        // out here no longer fits and the layout has to count as stale.
        placing_ = nullptr;
        // The snapshot is read again because the view may have died while its frame was set.
        if (views[i]) v->LayoutSubviews();
        if (!guard.Alive()) return;
        // Heights 20 and 30 with spacing 5 stand at 0 and 25 and leave pos at 60, where a third
        // view would begin.
        pos += (vertical ? f.height : f.width) + spacing_;
    }
    // Skipped views are counted too, so the number matches the list size when the list did not
    // change.
    laidOut_ = first + views.Size();
    nextPos_ = pos;
    // A nested layout may have set the flag again, but laidOut_ and nextPos_ now describe the
    // older snapshot, so the next append must lay out in full.
    if (arrangedVersion_ != version) layoutValid_ = false;
}

}  // namespace VYR
